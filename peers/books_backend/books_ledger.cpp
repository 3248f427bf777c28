/*
 * Keeps double-entry books in whole cents and turns sales into journals. A sale's JSON is read
 * through lenient text and number helpers, split into a sale journal plus one for each payment and
 * for change, and handed to post, which checks a journal before postUnchecked numbers and stores
 * it. A list of documents with their amount and paid sum is kept beside the journals and has to be
 * updated along with them. Sales are undone by adding mirrored journals, not by removing any, and
 * what a contact owes is summed from the journal lines on each call.
 */
#include "books_backend/books_ledger.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace books {

namespace accounts {
// The account is found by this text, so two rates with the same name share one tax account.
QString taxPayable(const QString& rateName)
{
    return QStringLiteral("Tax Payable: ") + rateName;
}
QString deposit(const QString& accountId)
{
    return QStringLiteral("Deposit account ") + accountId;
}
} // namespace accounts

namespace {

// Lets ids and flags compare alike whether sent as 12 or "12": whole numbers lose their fraction
// and strings are trimmed. Any other type, null included, gives an empty string.
QString textOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double n = v.toDouble();
        return n == std::floor(n) ? QString::number(qint64(n)) : QString::number(n);
    }
    return v.isString() ? v.toString().trimmed() : QString();
}

// Accepts thousands commas, so "1,234.50" reads as 1234.5. Text that is missing, unreadable or not
// finite counts as 0.
double numberOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double n = textOf(v).remove(QLatin1Char(',')).toDouble(&ok);
    return ok && std::isfinite(n) ? n : 0;
}

// Rounds instead of truncating, because 19.99 * 100 comes out just below 1999 in floating point
// and would lose a cent.
qint64 cents(double amount)
{
    return qint64(std::llround(amount * 100.0));
}

// A negative amount moves to the other side, since post refuses negative figures: debit of -500
// becomes a credit of 500.
JournalLine debit(const QString& account, qint64 amount, const QString& contact = {})
{
    return amount >= 0 ? JournalLine{account, amount, 0, contact}
                       : JournalLine{account, 0, -amount, contact};
}

JournalLine credit(const QString& account, qint64 amount, const QString& contact = {})
{
    return amount >= 0 ? JournalLine{account, 0, amount, contact}
                       : JournalLine{account, -amount, 0, contact};
}

} // namespace

// A missing status counts as final. Quotations, suspended sales and held ones stay out of the
// books whatever their status.
bool Ledger::posts(const QJsonObject& sale)
{
    const QString status = textOf(sale.value(QStringLiteral("status")));
    return textOf(sale.value(QStringLiteral("is_quotation"))) != QLatin1String("1") &&
           textOf(sale.value(QStringLiteral("is_suspend"))) != QLatin1String("1") &&
           sale.value(QStringLiteral("sub_status")).toString() != QLatin1String("Hold") &&
           (status.isEmpty() || status == QLatin1String("final"));
}

// Nothing is stored unless every line is non-negative, names a known account id or none, and
// debits equal credits. Lines with zero on both sides are dropped, so a journal made up only of
// those is refused too.
std::optional<int> Ledger::post(Journal journal)
{
    qint64 debits = 0;
    qint64 credits = 0;
    QList<JournalLine> kept;
    for (const JournalLine& line : journal.lines) {
        if (line.debit < 0 || line.credit < 0 || (line.accountId != 0 && !account(line.accountId))) {
            return std::nullopt;
        }
        debits += line.debit;
        credits += line.credit;
        if (line.debit != 0 || line.credit != 0) {
            kept.append(line);
        }
    }
    if (kept.isEmpty() || debits != credits) {
        return std::nullopt;
    }
    journal.lines = kept;
    return postUnchecked(journal);
}

// Does not check the balance, so the caller answers for it.
int Ledger::postUnchecked(Journal journal)
{
    for (JournalLine& line : journal.lines) {
        if (line.accountId == 0) {
            // Must come before the name is set: the line below follows the account pointer and
            // needs a real id. The stored name is then the account's own, whatever the caller
            // wrote.
            line.accountId = accountIdFor(line.account);
        }
        line.account = account(line.accountId)->name;
    }
    journal.id = ++m_lastJournalId;
    m_journals.append(journal);
    keepDocument(journal);
    return journal.id;
}

// The pointer leads into the journal list, so look the journal up again after anything that adds
// or removes one.
Journal* Ledger::journal(int id)
{
    for (Journal& j : m_journals) {
        if (j.id == id) {
            return &j;
        }
    }
    return nullptr;
}

// Takes out the journal alone; documents stay as they are, and the last id is not lowered, so the
// number is not used again.
bool Ledger::removeJournal(int id)
{
    for (qsizetype i = 0; i < m_journals.size(); ++i) {
        if (m_journals.at(i).id == id) {
            m_journals.removeAt(i);
            return true;
        }
    }
    return false;
}

// Handles credit notes and refunds only; postSale and openReceivable add their own documents.
void Ledger::keepDocument(const Journal& journal)
{
    const bool note = journal.kind == QLatin1String("credit_note");
    const bool refund = journal.kind == QLatin1String("refund");
    if (!note && !refund) {
        return;
    }
    qint64 receivable = 0;
    QString contact;
    for (const JournalLine& line : journal.lines) {
        if (line.accountId == systemAccountId(QStringLiteral("accounts_receivable"))) {
            receivable += line.debit - line.credit;
            contact = line.contactId;
        }
    }
    if (note) {
        m_documents.append(Document{QStringLiteral("credit_note"), journal.saleId, contact,
                                    receivable, 0, false});
        return;
    }
    // A refund pays the latest credit note of its sale back.
    for (qsizetype i = m_documents.size() - 1; i >= 0; --i) {
        Document& d = m_documents[i];
        if (d.kind == QLatin1String("credit_note") && d.saleId == journal.saleId) {
            // A refund debits the receivable, so paid goes negative like the note's amount: a note
            // of -500 refunded by 300 has paid -300, which leaves -200.
            d.paid -= receivable;
            return;
        }
    }
}

void Ledger::postSale(qint64 saleId, const QJsonObject& sale)
{
    if (!posts(sale)) {
        return;
    }
    QString contact = textOf(sale.value(QStringLiteral("contact_id")));
    if (contact.isEmpty()) {
        contact = QStringLiteral("1");
    }
    const qint64 total = cents(numberOf(sale.value(QStringLiteral("final_total"))));
    const qint64 shipping = cents(numberOf(sale.value(QStringLiteral("shipping_charges"))));
    const qint64 surcharge = cents(numberOf(sale.value(QStringLiteral("surcharge"))));
    // Only the exact word "excludes" makes prices net; a missing value means tax is included.
    const bool inclusive =
        sale.value(QStringLiteral("sell_price_tax")).toString() != QLatin1String("excludes");
    const QDate date = QDate::fromString(textOf(sale.value(QStringLiteral("transaction_date"))).left(10),
                                         QStringLiteral("yyyy-MM-dd"));

    // Tax per rate from the lines (prices including tax unless the sale says otherwise).
    QMap<QString, qint64> taxes;
    const QJsonArray products = sale.value(QStringLiteral("products")).toArray();
    for (const QJsonValue& v : products) {
        const QJsonObject line = v.toObject();
        bool ok = false;
        const qint64 rateId = textOf(line.value(QStringLiteral("tax_rate_id"))).toLongLong(&ok);
        // A line without a known rate adds no tax, and its value stays in the sales figure.
        if (!ok || !m_rates.contains(rateId)) {
            continue;
        }
        const TaxRate rate = m_rates.value(rateId);
        const double gross = numberOf(line.value(QStringLiteral("unit_price"))) *
                             numberOf(line.value(QStringLiteral("quantity")));
        // At 10 percent, a gross of 11.00 holds 11 * 10 / 110 = 1.00 of tax; as a net price it
        // would bear 1.10.
        const double tax = inclusive ? gross * rate.percent / (100.0 + rate.percent)
                                     : gross * rate.percent / 100.0;
        // Each line is rounded to cents before it is added to its rate.
        taxes[accounts::taxPayable(rate.name)] += cents(tax);
    }
    qint64 taxTotal = 0;
    for (qint64 t : taxes) {
        taxTotal += t;
    }

    Journal journal;
    journal.kind = QStringLiteral("sale");
    journal.saleId = saleId;
    journal.lines.append(debit(accounts::kReceivable, total, contact));
    // Sales take whatever the other credits leave, so the journal balances by construction and
    // rounding differences end up here. A total of 115.00 with 10.00 tax and 5.00 shipping gives
    // 100.00.
    journal.lines.append(credit(accounts::kSales, total - taxTotal - shipping - surcharge));
    for (auto it = taxes.cbegin(); it != taxes.cend(); ++it) {
        journal.lines.append(credit(it.key(), it.value()));
    }
    journal.lines.append(credit(accounts::kShipping, shipping));
    journal.lines.append(credit(accounts::kSurcharge, surcharge));
    journal.date = date;
    Document document{QStringLiteral("sale"), saleId, contact, total, 0, false};
    // With posting off, the document is still recorded, as unpaid, and the payments are not read.
    if (!m_postingEnabled) {
        m_documents.append(document);
        return;
    }
    post(journal);

    // Payments: into their deposit account, else undeposited funds; change given back leaves
    // the first payment's account again.
    const QJsonArray payments = sale.value(QStringLiteral("payments")).toArray();
    QString firstAccount;
    for (const QJsonValue& v : payments) {
        const QJsonObject payment = v.toObject();
        const qint64 amount = cents(numberOf(payment.value(QStringLiteral("amount"))));
        if (amount == 0) {
            continue;
        }
        const QString depositId = textOf(payment.value(QStringLiteral("deposit_account_id")));
        const QString account =
            depositId.isEmpty() ? accounts::kUndeposited : accounts::deposit(depositId);
        if (firstAccount.isEmpty()) {
            firstAccount = account;
        }
        Journal paid;
        paid.kind = QStringLiteral("payment");
        paid.saleId = saleId;
        paid.lines = {debit(account, amount), credit(accounts::kReceivable, amount, contact)};
        paid.date = date;
        post(paid);
        document.paid += amount;
    }
    const qint64 change = cents(numberOf(sale.value(QStringLiteral("change_return"))));
    // Change lowers the paid sum again: 20.00 handed over with 2.50 back leaves 17.50 paid.
    if (change > 0 && !firstAccount.isEmpty()) {
        Journal back;
        back.kind = QStringLiteral("payment");
        back.saleId = saleId;
        back.lines = {debit(accounts::kReceivable, change, contact), credit(firstAccount, change)};
        back.date = date;
        post(back);
        document.paid -= change;
    }
    // The list takes a copy, so this has to follow the payments and change that alter paid.
    m_documents.append(document);
}

void Ledger::reverseSale(qint64 saleId)
{
    for (Document& d : m_documents) {
        if (saleId != 0 && d.saleId == saleId) {
            d.voided = true;
        }
    }
    // The count is fixed up front so the reversals appended below are not visited themselves.
    const int count = int(m_journals.size());
    for (int i = 0; i < count; ++i) {
        Journal& original = m_journals[i];
        if (original.saleId != saleId || original.reversed || original.kind == "reversal") {
            continue;
        }
        // Posting appends to the list that original refers into, so the mark is set and the lines
        // and date are read before post. The mark also makes a second call pass over this journal.
        original.reversed = true;
        Journal reversal;
        reversal.kind = QStringLiteral("reversal");
        reversal.saleId = saleId;
        for (const JournalLine& line : original.lines) {
            // Debit and credit swap places, and the account id goes along so the line hits the
            // same account.
            reversal.lines.append(
                JournalLine{line.account, line.credit, line.debit, line.contactId, line.accountId});
        }
        reversal.date = original.date;
        post(reversal);
    }
}

void Ledger::repostSale(qint64 saleId, const QJsonObject& sale)
{
    // Reversing must come first, or the new journals would be cancelled as well. If the changed
    // sale no longer posts, only the reversal remains.
    reverseSale(saleId);
    postSale(saleId, sale);
}

void Ledger::openReceivable(const QString& contactId, qint64 amount)
{
    Journal opening;
    opening.kind = QStringLiteral("opening");
    opening.lines = {debit(accounts::kReceivable, amount, contactId),
                     credit(accounts::kOpening, amount)};
    // A zero amount is refused by post and so leaves no document either.
    if (post(opening)) {
        m_documents.append(Document{QStringLiteral("opening"), 0, contactId, amount, 0, false});
    }
}

// Reversed journals are still counted and cancel against their reversals. An excluded sale drops
// out whole, payments included.
qint64 Ledger::receivable(const QString& contactId, std::optional<qint64> excludeSaleId) const
{
    const int receivableId = systemAccountId(QStringLiteral("accounts_receivable"));
    qint64 owed = 0;
    for (const Journal& journal : m_journals) {
        if (excludeSaleId && journal.saleId == *excludeSaleId) {
            continue;
        }
        for (const JournalLine& line : journal.lines) {
            if (line.accountId == receivableId && line.contactId == contactId) {
                owed += line.debit - line.credit;
            }
        }
    }
    return owed;
}

// A contact who has settled stays in the map with 0.
QMap<QString, qint64> Ledger::receivables() const
{
    const int receivableId = systemAccountId(QStringLiteral("accounts_receivable"));
    QMap<QString, qint64> out;
    for (const Journal& journal : m_journals) {
        for (const JournalLine& line : journal.lines) {
            if (line.accountId == receivableId) {
                out[line.contactId] += line.debit - line.credit;
            }
        }
    }
    return out;
}

qint64 Ledger::balance(const QString& name) const
{
    const int id = findAccountId(name);
    return id != 0 ? balanceOf(id) : 0;
}

// Each journal is tested by itself, because a grand total would let one that is 5 over hide
// another that is 5 under.
bool Ledger::balanced() const
{
    for (const Journal& journal : m_journals) {
        qint64 d = 0;
        qint64 c = 0;
        for (const JournalLine& line : journal.lines) {
            d += line.debit;
            c += line.credit;
        }
        if (d != c) {
            return false;
        }
    }
    return true;
}

} // namespace books
