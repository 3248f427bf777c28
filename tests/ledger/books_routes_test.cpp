// The books stand-in's ledger, read and changed through the program's own requests: the chart
// computed from the postings, account upkeep, the account types, the trial balance for a
// period and the ledger health.
#include "../retail/books_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using books::Journal;
using books::JournalLine;
namespace accounts = books::accounts;

namespace {

// The helpers send real requests through api() and wait for the answer. A failed request is
// recorded as a test failure, and the helper hands back an empty value, so a test goes on past it
// and may report further mismatches that follow from the first.
class BooksRoutes : public retailtest::BooksTest {
protected:
    // EXPECT is used here because the fatal ASSERT macros need a function that returns void. A
    // failed request gives an empty array.
    QJsonArray chart(RetailApi::AccountsQuery query = {})
    {
        const auto r = kbtest::wait(api().accountingAccounts(query));
        EXPECT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        return r.data().value_or(QJsonArray());
    }

    // Each call fetches the chart again, so the row shows the books as they stand at that moment,
    // after any posting or update made before it. The name must match exactly, including case.
    // Many tests dereference the result without a check, which needs the account to be in the
    // chart.
    std::optional<QJsonObject> row(const QString& name, RetailApi::AccountsQuery query = {})
    {
        for (const QJsonValue& v : chart(query)) {
            if (v[QStringLiteral("name")].toString() == name) {
                return v.toObject();
            }
        }
        return std::nullopt;
    }

    // A name that is not in the chart gives 0, since a missing "id" converts to 0. The id is
    // looked up by the current name, so take it before a rename or a merge.
    int idOf(const QString& name) { return row(name).value_or(QJsonObject())[QStringLiteral("id")].toInt(); }

    // The default period is the whole of 2026; tests that depend on a cut-off pass their own
    // dates.
    QJsonObject trialBalance(const QString& start = QStringLiteral("2026-01-01"),
                             const QString& end = QStringLiteral("2026-12-31"))
    {
        const auto r = kbtest::wait(api().accountingTrialBalance(start, end));
        EXPECT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        return r.data().value_or(QJsonObject());
    }

    // The trial balance's row of an account: {debit, credit}, none when it has no row.
    std::optional<std::pair<double, double>> tbRow(const QJsonObject& tb, const QString& name)
    {
        // Rows are found by exact name. An account without a row gives no value, which is not the
        // same as a row of {0, 0}; the tests use this to tell that nothing was posted by a date.
        for (const QJsonValue& v : tb[QStringLiteral("rows")].toArray()) {
            if (v[QStringLiteral("name")].toString() == name) {
                return std::pair{v[QStringLiteral("debit_balance")].toDouble(),
                                 v[QStringLiteral("credit_balance")].toDouble()};
            }
        }
        return std::nullopt;
    }

    QJsonObject health()
    {
        const auto r = kbtest::wait(api().accountingHealth());
        EXPECT_TRUE(r.ok());
        return r.data().value_or(QJsonObject());
    }

    // The default key is made anew for each call, so two plain calls are two separate writes. A
    // test of a retry has to pass the same key both times.
    RetailResult<QJsonObject> create(QJsonObject body, QString key = RetailApi::newWriteKey())
    {
        return kbtest::wait(api().createAccount(std::move(body), std::move(key)));
    }

    // A cash sale of 113.00 (13 % tax included) for customer 5, dated `date`.
    void recordSale(const QString& date = {})
    {
        // The payment equals the total, so the sale is settled at once: its 113.00 goes on and off
        // the receivable and leaves that balance unchanged.
        QJsonObject sale{{"contact_id", "5"},
                         {"sell_price_tax", "includes"},
                         {"products", QJsonArray{QJsonObject{{"variation_id", 1},
                                                             {"quantity", 1},
                                                             {"unit_price", "113.00"},
                                                             {"tax_rate_id", 4}}}},
                         {"final_total", "113.00"},
                         {"payments", QJsonArray{QJsonObject{{"amount", "113.00"}, {"method", "cash"}}}},
                         {"is_suspend", "0"}};
        // Without a date the field is left out of the request altogether, rather than sent empty.
        if (!date.isEmpty()) {
            sale.insert("transaction_date", date);
        }
        const auto r = kbtest::wait(
            api().postForMap(QStringLiteral("sell"), QJsonObject{{"sells", QJsonArray{sale}}}));
        // A fatal failure here ends this helper, not the test that called it; the test still runs
        // on, without the sale.
        ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    }
};

// Builds the fields the tests share and leaves out balance, detail type, parent and currency,
// which callers insert when they need them. The fixed date of 10 January 2026 matters: the opening
// balance test sets its periods on either side of it.
QJsonObject newAccount(const QString& name, const QString& type, int subType)
{
    return QJsonObject{{"name", name},
                       {"account_primary_type", type},
                       {"account_sub_type_id", subType},
                       {"balance_as_of", "2026-01-10"}};
}

} // namespace

TEST_F(BooksRoutes, TheChartIsTheBooksWithBalancesFromThePostings)
{
    recordSale();
    const QJsonArray rows = chart();
    // The sizes must agree before single rows are looked at, since the last part of the test
    // measures the active accounts against this count.
    ASSERT_EQ(rows.size(), backend->ledger().accounts().size());

    // The shapes the chart view reads: the heading and its sub-accounts, a grandchild, the
    // account that names itself as parent, system and inactive accounts, cash and bank keys.
    const QJsonObject heading = *row(QStringLiteral("Cash and Bank"));
    EXPECT_EQ(heading["sub_type"], QJsonValue("cash_and_cash_equivalents"));
    EXPECT_EQ(heading["detail_type"], QJsonValue("bank_accounts"));
    // An empty QJsonValue is null, while reading a missing key from a const object gives
    // undefined, and the two are not equal. The heading must therefore carry the key with a null
    // in it.
    EXPECT_EQ(heading["parent_account_id"], QJsonValue());
    EXPECT_EQ((*row("Petty Cash"))["parent_account_id"], heading["id"]);
    EXPECT_EQ((*row("Petty Cash"))["detail_type"], QJsonValue("petty_cash"));
    EXPECT_EQ((*row("Laptops"))["parent_account_id"], (*row("Computer Equipment"))["id"]);
    EXPECT_EQ((*row("Computer Equipment"))["parent_account_id"], (*row("Equipment"))["id"]);
    EXPECT_EQ((*row("Prepaid Rent"))["parent_account_id"], (*row("Prepaid Rent"))["id"]);
    EXPECT_EQ((*row("Advertising (old)"))["status"], QJsonValue("deactivated"));
    EXPECT_EQ((*row("Flyers"))["status"], QJsonValue("active"));
    EXPECT_EQ((*row("Sales"))["system_key"], QJsonValue("sales"));
    EXPECT_EQ((*row("Rent"))["system_key"], QJsonValue());
    EXPECT_EQ((*row("Rent"))["account_primary_type"], QJsonValue("expenses"));

    // 113.00 of which 13.00 tax: Sales is credited 100.00 and shows it in its own sign; the
    // cash went to undeposited funds; the receivable holds the three opening balances.
    EXPECT_DOUBLE_EQ((*row("Sales"))["balance"].toDouble(), 100.0);
    // The price includes 13 % tax, so the net is 113.00 / 1.13 = 100.00 and the tax is 13.00. It
    // is posted to the account of the rate, below the "Tax Payable" heading.
    EXPECT_DOUBLE_EQ((*row("Tax Payable: HST ON"))["balance"].toDouble(), 13.0);
    EXPECT_EQ((*row("Tax Payable: HST ON"))["parent_account_id"], (*row("Tax Payable"))["id"]);
    // The heading has no postings of its own, so its balance is 0.00, while balance_total adds the
    // 13.00 of its sub-account.
    EXPECT_DOUBLE_EQ((*row("Tax Payable"))["balance"].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ((*row("Tax Payable"))["balance_total"].toDouble(), 13.0);
    EXPECT_DOUBLE_EQ((*row("Undeposited Funds"))["balance"].toDouble(), 113.0);
    // The sum is 154.80. The cash sale does not show in it because the sale and its payment cancel
    // out on the receivable.
    EXPECT_DOUBLE_EQ((*row("Accounts Receivable"))["balance"].toDouble(), 125.0 - 25.0 + 54.8);

    // A heading's total takes in every level below it; a self-parented account only itself.
    auto& ledger = backend->ledger();
    // Ledger amounts are whole hundredths, debit first and then credit: 90000 is 900.00. The
    // debits of 900.00 and 100.00 equal the credit of 1000.00, so the journal balances.
    Journal bought;
    bought.kind = "journal";
    bought.lines = {JournalLine{"Laptops", 90000, 0, {}}, JournalLine{"Prepaid Rent", 10000, 0, {}},
                    JournalLine{"Operating Chequing", 0, 100000, {}}};
    ASSERT_TRUE(ledger.post(bought));
    // Laptops lies two levels down, under Computer Equipment, so a total that added direct
    // children alone would show 0.00 here instead of 900.00.
    EXPECT_DOUBLE_EQ((*row("Equipment"))["balance_total"].toDouble(), 900.0);
    EXPECT_DOUBLE_EQ((*row("Equipment"))["balance"].toDouble(), 0.0);
    // The credit of 1000.00 to Operating Chequing comes up to its heading as a negative total. The
    // sale's 113.00 in Undeposited Funds is not part of it.
    EXPECT_DOUBLE_EQ((*row("Cash and Bank"))["balance_total"].toDouble(), -1000.0);
    EXPECT_DOUBLE_EQ((*row("Prepaid Rent"))["balance_total"].toDouble(), 100.0);

    // The pickers' question: active accounts only, without balances.
    RetailApi::AccountsQuery picking;
    picking.onlyActive = true;
    picking.noBalances = true;
    const QJsonArray active = chart(picking);
    // One account in the starting chart is inactive, "Advertising (old)", so the active list is
    // shorter by one. Another inactive account in the fixture would change this number.
    EXPECT_EQ(active.size(), rows.size() - 1);
    EXPECT_FALSE(row("Advertising (old)", picking));
    EXPECT_FALSE(active.first().toObject().contains("balance"));
    EXPECT_FALSE(active.first().toObject().contains("balance_total"));
}

TEST_F(BooksRoutes, ACreatedAccountWithAnOpeningBalancePostsABalancedJournalOnItsDate)
{
    // The blanks around the name are there to be trimmed; the created account is expected as
    // "Float Account".
    QJsonObject body = newAccount(QStringLiteral("  Float Account "), "asset", 1);
    body.insert("detail_type_id", 102);
    body.insert("parent_account_id", idOf("Cash and Bank"));
    body.insert("gl_code", "1040");
    body.insert("balance", 250.5);
    const auto made = create(body);
    ASSERT_TRUE(made.ok()) << made.msg().value_or(QString()).toStdString();
    const QJsonObject created = (*made.data())["data"].toObject();
    EXPECT_EQ(created["name"], QJsonValue("Float Account"));
    EXPECT_EQ(created["detail_type"], QJsonValue("petty_cash"));
    EXPECT_EQ(created["gl_code"], QJsonValue("1040"));
    EXPECT_DOUBLE_EQ(created["balance"].toDouble(), 250.5);

    // On its date and after, the opening balance stands against opening balance equity.
    const QJsonObject tb = trialBalance(QStringLiteral("2026-01-01"), QStringLiteral("2026-01-10"));
    EXPECT_EQ(tbRow(tb, "Float Account"), std::pair(250.5, 0.0));
    EXPECT_EQ(tb["balanced"], QJsonValue(true));
    // This period ends one day before the account's opening date, so its journal must not count
    // yet and the account has no row.
    const QJsonObject before = trialBalance(QStringLiteral("2026-01-01"), QStringLiteral("2026-01-09"));
    EXPECT_FALSE(tbRow(before, "Float Account"));
    // The two periods differ by their last day alone, so the change in total debit singles out
    // this opening journal: 250.50 more with it than without it.
    EXPECT_DOUBLE_EQ(tb["total_debit"].toDouble() - before["total_debit"].toDouble(), 250.5);

    // A liability's opening balance is a credit in its own sign; a negative one a debit.
    QJsonObject owed = newAccount(QStringLiteral("Shop Loan"), "liability", 9);
    owed.insert("balance", 1000);
    ASSERT_TRUE(create(owed).ok());
    QJsonObject overpaid = newAccount(QStringLiteral("Supplier Credit"), "liability", 8);
    // This balance is sent as text and the earlier ones as numbers; both forms must be read. For a
    // liability, -40 in its own sign turns into a debit of 40.00.
    overpaid.insert("balance", "-40");
    ASSERT_TRUE(create(overpaid).ok());
    const QJsonObject after = trialBalance(QStringLiteral("2026-01-01"), QStringLiteral("2026-01-10"));
    EXPECT_EQ(tbRow(after, "Shop Loan"), std::pair(0.0, 1000.0));
    EXPECT_EQ(tbRow(after, "Supplier Credit"), std::pair(40.0, 0.0));
    EXPECT_EQ(after["balanced"], QJsonValue(true));

    // Without a balance nothing posts.
    const int journals = int(backend->ledger().journals().size());
    // The body still carries balance_as_of, so this also shows that a date without a balance does
    // not post a journal.
    ASSERT_TRUE(create(newAccount(QStringLiteral("Quiet"), "expenses", 14)).ok());
    EXPECT_EQ(backend->ledger().journals().size(), journals);
}

TEST_F(BooksRoutes, ACreateTheBooksCannotReadIsRefusedAndMakesNothing)
{
    // The body is taken by value, so the insert changes a copy and the base stays as it was for
    // the next case.
    const auto with = [](QJsonObject body, const char* key, const QJsonValue& value) {
        body.insert(QLatin1String(key), value);
        return body;
    };
    // Every case below is this body with one field changed, so a refusal points to that field.
    // Keep the base acceptable in all other respects, or a case could pass for the wrong reason.
    const QJsonObject base = newAccount(QStringLiteral("Good"), "asset", 3);
    const struct {
        const char* name;
        QJsonObject body;
    } cases[] = {
        {"blank name", with(base, "name", "  ")},
        {"name already used, another case", with(base, "name", "petty cash")},
        {"unknown type", with(base, "account_primary_type", "assets")},
        {"sub-type of another type", with(base, "account_sub_type_id", 14)},
        {"no sub-type", with(base, "account_sub_type_id", QJsonValue())},
        {"detail type of another sub-type", with(base, "detail_type_id", 101)},
        {"parent of another type", with(base, "parent_account_id", 22)},
        {"unknown parent", with(base, "parent_account_id", 999)},
        {"balance not a number", with(base, "balance", "1,000")},
        {"date not a date", with(base, "balance_as_of", "10/01/2026")},
        {"currency not a code", with(base, "currency_code", "US$")},
    };
    // The count is taken once before all the cases and compared once after them, so an account
    // made by any of them shows up, though without the name of the case.
    const qsizetype before = backend->ledger().accounts().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = create(c.body);
        EXPECT_FALSE(r.ok());
        // A refusal must also bring a message that can be shown to the user, not just a failed
        // result.
        EXPECT_FALSE(r.msg().value_or(QString()).isEmpty());
    }
    EXPECT_EQ(backend->ledger().accounts().size(), before);
}

TEST_F(BooksRoutes, ACreateRetriedAfterALostAnswerMakesOneAccount)
{
    // Set before the first create is sent, so that this is the request whose answer goes missing.
    backend->loseAccountAnswers(1, 25'000);
    QJsonObject body = newAccount(QStringLiteral("Deposits Held"), "liability", 8);
    body.insert("balance", 75);
    const QString key = RetailApi::newWriteKey();
    auto first = api().createAccount(body, key);
    // The clock must not move until the backend has recorded the request. Otherwise the call could
    // time out before reaching the books, and the retry would simply be a first create.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return backend->exchanges(QStringLiteral("accounting/accounts")).size() == 1; }));
    // The test clock jumps 21 seconds without real waiting, which is enough for the first call to
    // end as failed.
    kbtest::clock().advance(std::chrono::seconds(21));
    EXPECT_FALSE(kbtest::wait(std::move(first)).ok());

    // Body and key are both the same as before. The name is already taken by now, and a create
    // with a used name is refused, so success here means the key was recognised and the first
    // result given again.
    const auto retry = create(body, key);
    ASSERT_TRUE(retry.ok());
    EXPECT_EQ((*retry.data())["data"]["name"], QJsonValue("Deposits Held"));
    int made = 0;
    for (const auto& a : backend->ledger().accounts()) {
        made += a.name == QLatin1String("Deposits Held") ? 1 : 0;
    }
    EXPECT_EQ(made, 1);
    // The opening balance must have been posted once too: 75.00, where a second posting would give
    // 150.00.
    EXPECT_EQ(tbRow(trialBalance(), "Deposits Held"), std::pair(0.0, 75.0));
}

TEST_F(BooksRoutes, AnUpdateRefilesTheAccountButNeverUnderItself)
{
    // Both ids are taken before the rename, because "Equipment" can no longer be looked up by that
    // name afterwards.
    const int equipment = idOf("Equipment");
    const int laptops = idOf("Laptops");
    const QJsonObject renamed{{"name", "Office Equipment"},
                              {"account_sub_type_id", 4},
                              {"gl_code", ""},
                              {"description", "Desks and tills"},
                              {"default_tax_rate_id", 4}};
    const auto r = kbtest::wait(api().updateAccount(equipment, renamed));
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    const QJsonObject now = *row("Office Equipment");
    // The empty text sent for gl_code comes back as null, so an empty field clears the code rather
    // than storing a blank one.
    EXPECT_EQ(now["gl_code"], QJsonValue());
    EXPECT_EQ(now["description"], QJsonValue("Desks and tills"));
    EXPECT_EQ(now["default_tax_rate_id"], QJsonValue(4));
    // The form sends the detail type only when one is chosen.
    EXPECT_EQ(now["detail_type_id"], QJsonValue());
    // The update did not send a primary type; the account keeps the one it had.
    EXPECT_EQ(now["account_primary_type"], QJsonValue("asset"));

    // The expected status tells the two kinds of refusal apart: 422 for a body that breaks a rule,
    // 404 for an account that does not exist. Laptops is under Computer Equipment, which is under
    // Equipment, so making Laptops the parent of Equipment would close a loop.
    const struct {
        const char* name;
        qint64 id;
        QJsonObject body;
        std::optional<int> status;
    } refused[] = {
        {"under its own grandchild", equipment,
         QJsonObject{{"name", "Office Equipment"}, {"account_sub_type_id", 4}, {"parent_account_id", laptops}}, 422},
        {"under itself", laptops,
         QJsonObject{{"name", "Laptops"}, {"account_sub_type_id", 4}, {"parent_account_id", laptops}}, 422},
        {"onto another type's sub-type", laptops, QJsonObject{{"name", "Laptops"}, {"account_sub_type_id", 6}}, 422},
        {"an account that is not there", 9999, QJsonObject{{"name", "Ghost"}}, 404},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto u = kbtest::wait(api().updateAccount(c.id, c.body));
        EXPECT_FALSE(u.ok());
        EXPECT_EQ(u.status(), c.status);
    }
    // After the refused updates Laptops must still have its old parent, which shows that a refusal
    // leaves nothing half changed.
    EXPECT_EQ((*row("Laptops"))["parent_account_id"], QJsonValue(idOf("Computer Equipment")));

    // A currency can be set while the account has no entries, never after.
    const int savings = idOf("Savings");
    const QJsonObject usd{{"name", "Savings"}, {"account_sub_type_id", 1}, {"currency_code", "usd"}};
    ASSERT_TRUE(kbtest::wait(api().updateAccount(savings, usd)).ok());
    // The code was sent as "usd" and is stored in capitals.
    EXPECT_EQ((*row("Savings"))["currency_code"], QJsonValue("USD"));
    Journal moved;
    // A single entry of 1.00 is enough to fix the account's currency.
    moved.lines = {JournalLine{"Savings", 100, 0, {}}, JournalLine{"Operating Chequing", 0, 100, {}}};
    ASSERT_TRUE(backend->ledger().post(moved));
    QJsonObject home = usd;
    // Clearing the currency counts as a change as well, so it is refused once the account has an
    // entry.
    home.insert("currency_code", "");
    EXPECT_FALSE(kbtest::wait(api().updateAccount(savings, home)).ok());
}

TEST_F(BooksRoutes, AMergeMovesThePostingsAndTheTrialBalanceKeepsItsTotals)
{
    auto& ledger = backend->ledger();
    Journal spent;
    spent.kind = "journal";
    // 42.00 on Utilities and 8.00 on Bank Charges, paid with 50.00 from the bank. The merge must
    // join the first two into one row of 50.00.
    spent.lines = {JournalLine{"Utilities", 4200, 0, {}}, JournalLine{"Bank Charges", 800, 0, {}},
                   JournalLine{"Operating Chequing", 0, 5000, {}}};
    ASSERT_TRUE(ledger.post(spent));
    const QJsonObject before = trialBalance();
    const int utilities = idOf("Utilities");
    const int charges = idOf("Bank Charges");

    const auto merged = kbtest::wait(api().mergeAccounts(charges, utilities));
    ASSERT_TRUE(merged.ok()) << merged.msg().value_or(QString()).toStdString();
    EXPECT_EQ((*merged.data())["msg"], QJsonValue(QStringLiteral("Merged “Bank Charges” into “Utilities”.")));
    // Bank Charges had one journal line, and "moved" counts what was carried over.
    EXPECT_EQ((*merged.data())["data"]["moved"], QJsonValue(1));

    const QJsonObject after = trialBalance();
    // Both accounts stand on the debit side, so 42.00 + 8.00 as two rows and 50.00 as one row give
    // the same total.
    EXPECT_EQ(after["total_debit"], before["total_debit"]);
    EXPECT_EQ(after["total_credit"], before["total_credit"]);
    EXPECT_EQ(tbRow(after, "Utilities"), std::pair(50.0, 0.0));
    EXPECT_FALSE(tbRow(after, "Bank Charges"));
    EXPECT_FALSE(row("Bank Charges"));

    // A heading merged away hands its sub-accounts to the account that stays.
    ASSERT_TRUE(kbtest::wait(api().mergeAccounts(idOf("Computer Equipment"), idOf("Equipment"))).ok());
    EXPECT_EQ((*row("Laptops"))["parent_account_id"], QJsonValue(idOf("Equipment")));

    // The ids are looked up after the merges above, so the accounts named here must be ones that
    // those merges left in the chart.
    const struct {
        const char* name;
        int from;
        int into;
    } refused[] = {
        {"a system account", idOf("Undeposited Funds"), idOf("Savings")},
        {"another primary type", idOf("Rent"), idOf("Savings")},
        {"the account itself", idOf("Rent"), idOf("Rent")},
        {"an account that is not there", 9999, idOf("Rent")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto r = kbtest::wait(api().mergeAccounts(c.from, c.into));
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.msg().value_or(QString()).isEmpty());
    }
    // The accounts that were to be merged away must still be in the chart, so a refusal did not
    // remove them first.
    EXPECT_TRUE(row("Undeposited Funds"));
    EXPECT_TRUE(row("Rent"));
}

TEST_F(BooksRoutes, StatusChangesAndTheirRefusals)
{
    // The id is kept for the whole test, since the hand-built paths further down need it as well.
    const int rent = idOf("Rent");
    const auto off = kbtest::wait(api().setAccountStatus(false, rent));
    ASSERT_TRUE(off.ok()) << off.msg().value_or(QString()).toStdString();
    EXPECT_EQ((*row("Rent"))["status"], QJsonValue("deactivated"));
    ASSERT_TRUE(kbtest::wait(api().setAccountStatus(true, rent)).ok());
    EXPECT_EQ((*row("Rent"))["status"], QJsonValue("active"));

    // A system account stays active; an unknown status text, or a path id that is not all
    // digits, changes nothing.
    EXPECT_FALSE(kbtest::wait(api().setAccountStatus(false, idOf("Sales"))).ok());
    EXPECT_EQ((*row("Sales"))["status"], QJsonValue("active"));
    // setAccountStatus takes a bool and cannot send a text of its own, so the request is built by
    // hand.
    const auto odd = kbtest::wait(api().postJson(QStringLiteral("accounting/accounts/%1/status").arg(rent),
                                                 QJsonObject{{"status", "inactive"}}));
    EXPECT_FALSE(odd.ok());
    // arg() fills the lowest numbered marker, which is %1, and leaves %20 in place as the encoded
    // blank. With an id of 12 the path holds "12%20or%201". It must not be read as account 12 by
    // its leading digits.
    const auto spliced = kbtest::wait(api().postJson(
        QStringLiteral("accounting/accounts/%1%20or%201/status").arg(rent),
        QJsonObject{{"status", "deactivated"}}));
    EXPECT_FALSE(spliced.ok());
    EXPECT_EQ(spliced.status(), 404);
    // Both odd requests aimed at switching Rent off, so it has to be active still.
    EXPECT_EQ((*row("Rent"))["status"], QJsonValue("active"));
}

TEST_F(BooksRoutes, AccountTypesOfferSubTypesThenDetailTypesAndParents)
{
    const auto subs = kbtest::wait(api().accountingTypes(QStringLiteral("asset")));
    ASSERT_TRUE(subs.ok());
    QStringList keys;
    for (const QJsonValue& v : (*subs.data())["sub_types"].toArray()) {
        keys << v["name"].toString();
    }
    // The lists are compared in order, so the sequence in which the sub-types are offered is part
    // of what is checked.
    EXPECT_EQ(keys, (QStringList{"cash_and_cash_equivalents", "accounts_receivable",
                                 "current_assets", "fixed_assets", "non_current_assets"}));

    // Without a primary type and with a sub-type id, the same request answers with the next level:
    // the detail types and the possible parents.
    const auto children = kbtest::wait(api().accountingTypes(std::nullopt, 1));
    ASSERT_TRUE(children.ok());
    const QJsonObject data = *children.data();
    EXPECT_EQ(data["detail_types"][0]["name"], QJsonValue("bank_accounts"));
    QStringList parents;
    for (const QJsonValue& v : data["parents"].toArray()) {
        parents << v["name"].toString();
    }
    // Every active asset account may be a parent; the inactive expense heading is not offered.
    EXPECT_TRUE(parents.contains("Cash and Bank"));
    EXPECT_TRUE(parents.contains("Laptops"));
    EXPECT_FALSE(parents.contains("Rent"));
    EXPECT_FALSE(parents.contains("Advertising (old)"));

    // An unknown type is answered here with an empty list and success, whereas creating an account
    // with that same type is refused.
    const auto none = kbtest::wait(api().accountingTypes(QStringLiteral("assets")));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE((*none.data())["sub_types"].toArray().isEmpty());
}

TEST_F(BooksRoutes, TheTrialBalanceVerdictIsComputedWithheldOrLeftOut)
{
    // One sale falls in each of two months, so a period that ends in January must show 100.00 of
    // sales and a longer one 200.00.
    recordSale(QStringLiteral("2026-01-05"));
    recordSale(QStringLiteral("2026-02-05"));
    const QJsonObject january = trialBalance(QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31"));
    EXPECT_EQ(january["balanced"], QJsonValue(true));
    EXPECT_EQ(tbRow(january, "Sales"), std::pair(0.0, 100.0));
    EXPECT_DOUBLE_EQ(january["difference"].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(january["total_debit"].toDouble(), january["total_credit"].toDouble());
    // As at the end of February both sales count.
    EXPECT_EQ(tbRow(trialBalance(), "Sales"), std::pair(0.0, 200.0));

    backend->setBooksLocation(3);
    const QJsonObject oneLocation = trialBalance();
    // The presence of the key is checked on its own, because a verdict that is withheld (null) and
    // one that is left out (no key) are two different answers.
    EXPECT_TRUE(oneLocation.contains("balanced"));
    EXPECT_EQ(oneLocation["balanced"], QJsonValue());
    // Each setting is put back before the next step; a location left set would keep the verdict
    // null in the checks that follow.
    backend->setBooksLocation(std::nullopt);

    backend->setTrialBalanceVerdictOmitted(true);
    EXPECT_FALSE(trialBalance().contains("balanced"));
    backend->setTrialBalanceVerdictOmitted(false);

    // A one-sided row of 12.50 credit puts the books out by -12.50.
    Journal broken;
    broken.kind = "journal";
    broken.lines = {JournalLine{"Rent", 0, 1250, {}}};
    // The journal has a credit and no debit, so it goes in through postUnchecked instead of post.
    backend->ledger().postUnchecked(broken);
    const QJsonObject out = trialBalance();
    EXPECT_EQ(out["balanced"], QJsonValue(false));
    // The difference is debit less credit: 0.00 - 12.50 = -12.50.
    EXPECT_DOUBLE_EQ(out["difference"].toDouble(), -12.5);

    // A month that does not exist, a start after the end, and an empty start: each must fail the
    // request instead of giving an empty balance.
    const struct {
        const char* start;
        const char* end;
    } unreadable[] = {{"2026-13-01", "2026-12-31"}, {"2026-02-01", "2026-01-01"}, {"", "2026-01-01"}};
    for (const auto& period : unreadable) {
        SCOPED_TRACE(period.start);
        EXPECT_FALSE(kbtest::wait(api().accountingTrialBalance(period.start, period.end)).ok());
    }
}

TEST_F(BooksRoutes, HealthComparesTheDocumentsWithTheJournals)
{
    const QJsonObject fresh = health();
    EXPECT_EQ(fresh["enabled"], QJsonValue(true));
    EXPECT_EQ(fresh["healthy"], QJsonValue(true));
    EXPECT_EQ(fresh["control_accounts"][0]["balanced"], QJsonValue(true));
    EXPECT_TRUE(fresh["notes"].toArray().isEmpty());

    // A sale recorded while posting is off is a document without a journal; the receivable is
    // held against the posted documents, so it still ties.
    recordSale();
    // The first sale was posted before this switch and the second comes after it, which is why
    // exactly one document counts as unposted.
    backend->setPostingEnabled(false);
    recordSale();
    const QJsonObject off = health();
    EXPECT_EQ(off["enabled"], QJsonValue(false));
    EXPECT_EQ(off["healthy"], QJsonValue(false));
    EXPECT_EQ(off["unposted_count"], QJsonValue(1));
    EXPECT_EQ(off["control_accounts"][0]["balanced"], QJsonValue(true));
    backend->setPostingEnabled(true);

    // 25.00 put on a customer's receivable by hand, with no document behind it.
    auto& ledger = backend->ledger();
    Journal byHand;
    byHand.kind = "journal";
    // The journal itself balances, so post accepts it. The fault shows only when the receivable is
    // compared with the customer documents.
    byHand.lines = {JournalLine{accounts::kReceivable, 2500, 0, "5"}, JournalLine{accounts::kSales, 0, 2500, {}}};
    ASSERT_TRUE(ledger.post(byHand));
    const QJsonObject untied = health();
    EXPECT_EQ(untied["control_accounts"][0]["label"], QJsonValue("Accounts receivable"));
    EXPECT_EQ(untied["control_accounts"][0]["balanced"], QJsonValue(false));
    // The gap between the two figures is checked rather than the figures themselves, so the
    // opening balances do not matter here.
    EXPECT_DOUBLE_EQ(untied["control_accounts"][0]["ledger"].toDouble() -
                         untied["control_accounts"][0]["documents"].toDouble(),
                     25.0);

    // A sale posted for 40.00 less than its total, and two rows posted the older way.
    ledger.addDocument(books::Document{"sale", 777, "5", 10000, 0, false});
    // The document above is for 100.00 and this journal posts 60.00. The sale id 777 ties the two
    // together, so the shortfall of 40.00 can be found.
    Journal short_;
    short_.kind = "sale";
    short_.saleId = 777;
    short_.lines = {JournalLine{accounts::kReceivable, 6000, 0, "5"}, JournalLine{accounts::kSales, 0, 6000, {}}};
    ASSERT_TRUE(ledger.post(short_));
    // One journal with two lines counts as two legacy rows, so the count is of lines and not of
    // journals.
    Journal legacy;
    legacy.kind = "legacy";
    legacy.lines = {JournalLine{accounts::kUndeposited, 500, 0, {}}, JournalLine{accounts::kSales, 0, 500, {}}};
    ASSERT_TRUE(ledger.post(legacy));
    const QJsonObject found = health();
    EXPECT_EQ(found["mismatched_count"], QJsonValue(1));
    EXPECT_DOUBLE_EQ(found["mismatched_total"].toDouble(), 40.0);
    EXPECT_EQ(found["legacy_rows"], QJsonValue(2));
    // One note a problem: unposted, mismatched, the receivable, the older rows.
    EXPECT_EQ(found["notes"].toArray().size(), 4);
}

TEST_F(BooksRoutes, TheDemoCompanysYearBalancesAndShowsItsHealthProblems)
{
    backend->addDemoBooks(QDate(2026, 1, 15));
    const QJsonObject tb = trialBalance(QStringLiteral("2026-01-01"), QStringLiteral("2026-01-15"));
    EXPECT_EQ(tb["balanced"], QJsonValue(true));
    // A lower bound is enough here: it shows that the demo year has real volume without tying the
    // test to exact demo amounts.
    EXPECT_GT(tb["total_debit"].toDouble(), 20000.0);
    for (const char* name : {"Sales", "Rent", "Cost of Goods Sold", "Laptops", "Owner's Draw",
                             "Equipment Loan", "Tax Payable: HST ON"}) {
        EXPECT_TRUE(tbRow(tb, name)) << name;
    }
    // A year back, before the first sale, the books held only the openings.
    const QJsonObject start = trialBalance(QStringLiteral("2025-01-01"), QStringLiteral("2025-01-31"));
    EXPECT_FALSE(tbRow(start, "Sales"));
    EXPECT_TRUE(tbRow(start, "Laptops"));

    // The receivable still ties although three documents are unposted, as it is held against the
    // posted ones. The books are unhealthy even with no mismatch, so a balanced control account
    // alone does not make them healthy.
    const QJsonObject h = health();
    EXPECT_EQ(h["unposted_count"], QJsonValue(3));
    EXPECT_EQ(h["legacy_rows"], QJsonValue(2));
    EXPECT_EQ(h["mismatched_count"], QJsonValue(0));
    EXPECT_EQ(h["control_accounts"][0]["balanced"], QJsonValue(true));
    EXPECT_EQ(h["healthy"], QJsonValue(false));
}
