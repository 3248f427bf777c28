// The company's chart of accounts: the account types, the starting chart, and the accounts the
// posters name being found (or made) by name.
#include "books_backend/books_accounting.h"
#include "books_backend/books_ledger.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace books {

// The list is built on the first call and shared afterwards, so callers may keep the reference.
// The same spellings are repeated in the rows of subTypes() and in Account::debitNatural(), so a
// key changed here has to change there too.
const QStringList& primaryTypes()
{
    static const QStringList keys{QStringLiteral("asset"), QStringLiteral("liability"),
                                  QStringLiteral("equity"), QStringLiteral("income"),
                                  QStringLiteral("expenses")};
    return keys;
}

const QList<SubType>& subTypes()
{
    // The id is what detailTypes() and chartAccount() refer to, and it is found by value, so rows
    // may be reordered but not renumbered. The second field settles the primary type of each
    // account made through chartAccount().
    static const QList<SubType> list{
        {1, QStringLiteral("asset"), QStringLiteral("cash_and_cash_equivalents")},
        {2, QStringLiteral("asset"), QStringLiteral("accounts_receivable")},
        {3, QStringLiteral("asset"), QStringLiteral("current_assets")},
        {4, QStringLiteral("asset"), QStringLiteral("fixed_assets")},
        {5, QStringLiteral("asset"), QStringLiteral("non_current_assets")},
        {6, QStringLiteral("liability"), QStringLiteral("accounts_payable")},
        {7, QStringLiteral("liability"), QStringLiteral("credit_card")},
        {8, QStringLiteral("liability"), QStringLiteral("current_liabilities")},
        {9, QStringLiteral("liability"), QStringLiteral("non_current_liabilities")},
        {10, QStringLiteral("equity"), QStringLiteral("owners_equity")},
        {11, QStringLiteral("income"), QStringLiteral("income")},
        {12, QStringLiteral("income"), QStringLiteral("other_income")},
        {13, QStringLiteral("expenses"), QStringLiteral("cost_of_sale")},
        {14, QStringLiteral("expenses"), QStringLiteral("expenses")},
        {15, QStringLiteral("expenses"), QStringLiteral("other_expense")},
    };
    return list;
}

const QList<DetailType>& detailTypes()
{
    // Ids follow the sub-type: 1001 to 1003 belong to sub-type 10. The link itself is the second
    // field, and nothing here works it out from the id, so the two have to be kept in step by
    // hand.
    static const QList<DetailType> list{
        {101, 1, QStringLiteral("bank_accounts")},
        {102, 1, QStringLiteral("petty_cash")},
        {103, 1, QStringLiteral("undeposited_funds")},
        {201, 2, QStringLiteral("accounts_receivable")},
        {301, 3, QStringLiteral("inventory")},
        {302, 3, QStringLiteral("prepaid_expenses")},
        {401, 4, QStringLiteral("furniture_and_fixtures")},
        {402, 4, QStringLiteral("machinery_and_equipment")},
        {501, 5, QStringLiteral("intangible_assets")},
        {601, 6, QStringLiteral("accounts_payable")},
        {701, 7, QStringLiteral("credit_card")},
        {801, 8, QStringLiteral("sales_tax_payable")},
        {802, 8, QStringLiteral("payroll_liabilities")},
        {901, 9, QStringLiteral("long_term_loans")},
        {1001, 10, QStringLiteral("opening_balance_equity")},
        {1002, 10, QStringLiteral("retained_earnings")},
        {1003, 10, QStringLiteral("owners_draw")},
        {1101, 11, QStringLiteral("sales_of_product_income")},
        {1102, 11, QStringLiteral("service_fee_income")},
        {1201, 12, QStringLiteral("other_miscellaneous_income")},
        {1301, 13, QStringLiteral("supplies_materials_cogs")},
        {1401, 14, QStringLiteral("bank_charges")},
        {1402, 14, QStringLiteral("rent_or_lease")},
        {1403, 14, QStringLiteral("utilities")},
        {1404, 14, QStringLiteral("advertising_promotional")},
        {1501, 15, QStringLiteral("depreciation")},
    };
    return list;
}

// Returns a copy of the row, or nullopt for an id outside the table, such as 0 or 16.
std::optional<SubType> subTypeById(int id)
{
    for (const SubType& t : subTypes()) {
        if (t.id == id) {
            return t;
        }
    }
    return std::nullopt;
}

// Detail id 0 has no row, so the current asset accounts that accountIdFor() makes give nullopt
// here.
std::optional<DetailType> detailTypeById(int id)
{
    for (const DetailType& t : detailTypes()) {
        if (t.id == id) {
            return t;
        }
    }
    return std::nullopt;
}

bool Account::debitNatural() const
{
    // Assets and expenses grow by debits, the other three types by credits. Ledger::balanceOf()
    // gives debits less credits for each account alike, so a sales account credited with 500
    // stands at -500 there, and this tells a caller when the sign needs turning.
    return primaryType == QLatin1String("asset") || primaryType == QLatin1String("expenses");
}

namespace {

// The ids of the chart's headings that the posters' own accounts sit under.
constexpr int kBankHeading = 1;
// These are account ids from the list in Ledger's constructor, not sub-type ids: 13 here is Tax
// Payable, while sub-type 13 is cost_of_sale. Renumbering that list means changing both constants.
constexpr int kTaxHeading = 13;

// Builds one account, taking the primary type from the sub-type so that the two cannot disagree:
// sub-type 8 gives "liability". An account without a system key is an ordinary one that the
// posters reach by name only.
Account chartAccount(int id, const char* code, const char* name, int subType, int detail,
                     std::optional<int> parent = {}, const char* systemKey = "")
{
    Account a;
    a.id = id;
    a.code = QString::fromUtf8(code);
    a.name = QString::fromUtf8(name);
    a.subTypeId = subType;
    // The lookup is dereferenced unchecked, so subType has to be an id listed in subTypes().
    a.primaryType = subTypeById(subType)->primaryType;
    a.detailTypeId = detail;
    a.parentId = parent;
    a.systemKey = QString::fromUtf8(systemKey);
    return a;
}

} // namespace

Ledger::Ledger()
{
    // A bank heading with its bank accounts and petty cash; equipment with a sub-account and a
    // grandchild; prepaid rent that names itself as parent; an inactive heading that still has
    // an active sub-account; system accounts the posters use.
    m_accounts = {
        chartAccount(1, "1000", "Cash and Bank", 1, 101),
        chartAccount(2, "1010", "Operating Chequing", 1, 101, 1),
        chartAccount(3, "1020", "Savings", 1, 101, 1),
        chartAccount(4, "1030", "Petty Cash", 1, 102, 1),
        chartAccount(5, "1050", "Undeposited Funds", 1, 103, {}, "undeposited_funds"),
        chartAccount(6, "1100", "Accounts Receivable", 2, 201, {}, "accounts_receivable"),
        chartAccount(7, "1200", "Inventory", 3, 301, {}, "inventory"),
        chartAccount(8, "1300", "Prepaid Rent", 3, 302, 8),
        chartAccount(9, "1500", "Equipment", 4, 402),
        chartAccount(10, "1510", "Computer Equipment", 4, 402, 9),
        chartAccount(11, "1511", "Laptops", 4, 402, 10),
        chartAccount(12, "2000", "Accounts Payable", 6, 601, {}, "accounts_payable"),
        chartAccount(13, "2100", "Tax Payable", 8, 801, {}, "sales_tax"),
        chartAccount(14, "2200", "Business Card", 7, 701),
        chartAccount(15, "2500", "Equipment Loan", 9, 901),
        chartAccount(16, "3000", "Opening Balance Equity", 10, 1001, {}, "opening_balance_equity"),
        chartAccount(17, "3100", "Owner's Draw", 10, 1003),
        chartAccount(18, "4000", "Sales", 11, 1101, {}, "sales"),
        chartAccount(19, "4100", "Shipping Income", 11, 1102, {}, "shipping_income"),
        chartAccount(20, "4200", "Card Surcharge Income", 12, 1201, {}, "card_surcharge"),
        chartAccount(21, "5000", "Cost of Goods Sold", 13, 1301, {}, "cost_of_goods_sold"),
        chartAccount(22, "6000", "Rent", 14, 1402),
        chartAccount(23, "6100", "Bank Charges", 14, 1401),
        chartAccount(24, "6200", "Advertising (old)", 14, 1404),
        chartAccount(25, "6210", "Flyers", 14, 1404, 24),
        chartAccount(26, "6300", "Utilities", 14, 1403),
    };
    // The index counts from 0, so position 23 holds the account with id 24. A row added above it
    // in the list would make this line switch off a different account.
    m_accounts[23].active = false; // Advertising (old)
}

// The pointer leads into m_accounts itself, so edits through it change the ledger. It must not be
// kept across addAccount() or mergeAccounts(), which can move or remove the elements.
Account* Ledger::account(int id)
{
    for (Account& a : m_accounts) {
        if (a.id == id) {
            return &a;
        }
    }
    return nullptr;
}

const Account* Ledger::account(int id) const
{
    return const_cast<Ledger*>(this)->account(id);
}

// Two passes are needed so that an exact match late in the list beats a match by case earlier on.
// "RENT" finds Rent on the second pass. Where several names match in the same pass, the first in
// the list wins.
const Account* Ledger::accountNamed(const QString& name) const
{
    // Exact first, then without case.
    for (const Account& a : m_accounts) {
        if (a.name == name) {
            return &a;
        }
    }
    for (const Account& a : m_accounts) {
        if (a.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &a;
        }
    }
    return nullptr;
}

// The id passed in is ignored and replaced by one above the highest in use: 27 after the starting
// chart. If the highest account is merged away its number is given out again, which leaves no
// mix-up in the journals because the merge has already moved its lines.
int Ledger::addAccount(Account account)
{
    int next = 1;
    for (const Account& a : m_accounts) {
        next = std::max(next, a.id + 1);
    }
    account.id = next;
    m_accounts.append(account);
    return next;
}

// Returns 0 when no account has the key, which is free to mean "none" because ids start at 1.
// Several accounts can carry "sales_tax", since accountIdFor() gives it to new tax accounts; the
// first in the list is returned, normally Tax Payable.
int Ledger::systemAccountId(const QString& systemKey) const
{
    for (const Account& a : m_accounts) {
        if (a.systemKey == systemKey) {
            return a.id;
        }
    }
    return 0;
}

int Ledger::findAccountId(const QString& name) const
{
    // The posters' own accounts are found by their system key, so a renamed one still gets them.
    static const QHash<QString, QString> systemKeys{
        {accounts::kReceivable, QStringLiteral("accounts_receivable")},
        {accounts::kSales, QStringLiteral("sales")},
        {accounts::kShipping, QStringLiteral("shipping_income")},
        {accounts::kSurcharge, QStringLiteral("card_surcharge")},
        {accounts::kUndeposited, QStringLiteral("undeposited_funds")},
        {accounts::kOpening, QStringLiteral("opening_balance_equity")}};
    // This match is case-sensitive. If the key is known but no account carries it, the search goes
    // on by name below.
    if (const auto key = systemKeys.constFind(name); key != systemKeys.constEnd()) {
        if (const int id = systemAccountId(*key)) {
            return id;
        }
    }
    const Account* known = accountNamed(name);
    return known ? known->id : 0;
}

// Finds the account or makes it, so the result is always a usable id. A second call with the same
// name finds the account made by the first instead of adding another.
int Ledger::accountIdFor(const QString& name)
{
    if (const int known = findAccountId(name)) {
        return known;
    }
    // A tax rate's payable sits under the tax heading; a deposit account under the bank
    // heading; anything else the posters name is a current asset of its own.
    Account made;
    made.name = name;
    // The helper called with an empty rate gives the text that tax payable names start with; the
    // deposit test below works the same way.
    if (name.startsWith(accounts::taxPayable(QString()))) {
        made = chartAccount(0, "", "", 8, 801, kTaxHeading, "sales_tax");
    } else if (name.startsWith(accounts::deposit(QString()))) {
        made = chartAccount(0, "", "", 1, 101, kBankHeading);
    } else {
        // Detail type 0 means none, and with no parent the account stands at the top of the chart.
        made = chartAccount(0, "", "", 3, 0);
    }
    // Each branch replaced the whole account with one whose name is blank, so the name has to be
    // set after them.
    made.name = name;
    return addAccount(made);
}

// A line counts even when its debit and credit are both zero, so this is not the same as asking
// for a balance other than 0.
bool Ledger::hasPostings(int accountId) const
{
    for (const Journal& journal : m_journals) {
        for (const JournalLine& line : journal.lines) {
            if (line.accountId == accountId) {
                return true;
            }
        }
    }
    return false;
}

// Moves the journal lines and sub-accounts of one account to another, then drops the first. The
// result is the number of lines moved, so 0 can mean either a refused merge or an account that had
// no lines.
int Ledger::mergeAccounts(int from, int into)
{
    const Account* target = account(into);
    if (!target || !account(from) || from == into) {
        return 0;
    }
    // Only this copy of the name is used from here on, since the removal below shifts the accounts
    // that target points into.
    const QString intoName = target->name;
    int moved = 0;
    for (Journal& journal : m_journals) {
        for (JournalLine& line : journal.lines) {
            if (line.accountId == from) {
                line.accountId = into;
                // Lines store the account's name beside its id, so both have to change together.
                line.account = intoName;
                ++moved;
            }
        }
    }
    for (Account& a : m_accounts) {
        if (a.parentId == from && a.id != from) {
            // An account that takes over from its own parent becomes top level, otherwise it would
            // be its own parent. Merging 1 into 2 leaves 2 without a parent and puts 3 and 4 under
            // it.
            a.parentId = a.id == into ? std::optional<int>() : std::optional<int>(into);
        }
    }
    m_accounts.removeIf([from](const Account& a) { return a.id == from; });
    return moved;
}

// Sums debits less credits for this account alone; sub-accounts are not added in. Debits of 700
// and credits of 200 give 500.
qint64 Ledger::balanceOf(int accountId, const QDate& asOf) const
{
    qint64 sum = 0;
    for (const Journal& journal : m_journals) {
        // Journals dated on asOf itself count. An invalid asOf means no cut-off, and a journal
        // without a valid date is counted whatever the cut-off.
        if (asOf.isValid() && journal.date.isValid() && journal.date > asOf) {
            continue;
        }
        for (const JournalLine& line : journal.lines) {
            if (line.accountId == accountId) {
                sum += line.debit - line.credit;
            }
        }
    }
    return sum;
}

} // namespace books
