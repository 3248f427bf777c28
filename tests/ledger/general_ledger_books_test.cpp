// The books stand-in's general ledger, read through the program's own request: lines of the
// period with running balances, the window, one account on its own, and the all-history search.
#include "../retail/books_fixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using books::Journal;
using books::JournalLine;

namespace {

// Posts small journals straight into the backend's ledger and reads them back through the API.
// post() writes one journal, postRent() lays five of them around March 2026, read() asks for that
// month, and entry() picks one account out of the answer. Amounts go in as whole cents and come
// back in full currency units, so 50000 is read as 500.0. Journals have to be posted before
// read(), and the expected balances, totals and counts are sums worked out by hand.
class GeneralLedgerBooks : public retailtest::BooksTest {
protected:
    void post(const QString& date, const QString& memo, QList<JournalLine> lines)
    {
        Journal j;
        j.kind = QStringLiteral("journal");
        j.date = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
        j.memo = memo;
        j.lines = std::move(lines);
        ASSERT_TRUE(backend->ledger().post(j));
    }

    // Rent paid from the chequing account: one before the period, three inside, one after.
    void postRent()
    {
        // February reaches the March report as Rent's opening balance of 500.00. The 1st and the
        // 31st of March are the period's own first and last day and 1 April is the day after, so
        // both borders are tested.
        post("2026-02-20", "February rent", {{"Rent", 50000, 0, {}}, {"Operating Chequing", 0, 50000, {}}});
        post("2026-03-01", "March rent", {{"Rent", 50000, 0, {}}, {"Operating Chequing", 0, 50000, {}}});
        post("2026-03-15", "Rent rebate", {{"Operating Chequing", 12550, 0, {}}, {"Rent", 0, 12550, {}}});
        post("2026-03-31", "Late fee", {{"Rent", 2500, 0, {}}, {"Operating Chequing", 0, 2500, {}}});
        post("2026-04-01", "April rent", {{"Rent", 50000, 0, {}}, {"Operating Chequing", 0, 50000, {}}});
    }

    RetailResult<QJsonObject> read(std::optional<qint64> account = {}, int limit = 2000,
                                   const QString& search = {})
    {
        return kbtest::wait(api().accountingGeneralLedger(QStringLiteral("2026-03-01"),
                                                          QStringLiteral("2026-03-31"), account,
                                                          limit, search));
    }

    QJsonObject entry(const QJsonObject& data, const QString& account)
    {
        for (const QJsonValue& v : data["accounts"].toArray()) {
            if (v["account"].toString() == account) {
                return v.toObject();
            }
        }
        // Noted without stopping, since a fatal ASSERT_ cannot be used in a function that returns
        // a value; the caller goes on with an empty object.
        ADD_FAILURE() << "no entry for " << account.toStdString();
        return {};
    }

    int idOf(const QString& name)
    {
        const books::Account* a = backend->ledger().accountNamed(name);
        return a ? a->id : 0;
    }
};

} // namespace

TEST_F(GeneralLedgerBooks, ThePeriodsLinesCarryRunningBalancesFromTheOpeningBalance)
{
    postRent();
    const auto r = read();
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    const QJsonObject data = *r.data();

    const QJsonObject rent = entry(data, "Rent");
    EXPECT_TRUE(rent["carries_balance"].toBool());
    EXPECT_DOUBLE_EQ(rent["opening_balance"].toDouble(), 500.0);
    const QJsonArray rows = rent["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["date"], QJsonValue("2026-03-01"));
    EXPECT_EQ(rows[0]["memo"], QJsonValue("March rent"));
    EXPECT_EQ(rows[0]["split"], QJsonValue("Operating Chequing"));
    EXPECT_EQ(rows[0]["document_type"], QJsonValue(""));
    // 500.00 brought forward and March's 500.00 give 1000.00; the rebate of 125.50 takes it to
    // 874.50 and the late fee of 25.00 to 899.50.
    EXPECT_DOUBLE_EQ(rows[0]["balance"].toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(rows[1]["credit"].toDouble(), 125.5);
    EXPECT_DOUBLE_EQ(rows[1]["balance"].toDouble(), 874.5);
    EXPECT_DOUBLE_EQ(rows[2]["balance"].toDouble(), 899.5);
    EXPECT_DOUBLE_EQ(rent["debit"].toDouble(), 525.0);
    EXPECT_DOUBLE_EQ(rent["credit"].toDouble(), 125.5);
    EXPECT_DOUBLE_EQ(rent["closing_balance"].toDouble(), 899.5);

    // Chequing is credited for the rent: in its own (debit) sign it falls.
    const QJsonObject chequing = entry(data, "Operating Chequing");
    EXPECT_DOUBLE_EQ(chequing["closing_balance"].toDouble(),
                     chequing["opening_balance"].toDouble() - 525.0 + 125.5);

    // April's rent is outside; every line of the period is in the totals, which balance.
    EXPECT_DOUBLE_EQ(data["total_debit"].toDouble(), 650.5);
    // Rent's debits of 525.00 and chequing's of 125.50 make 650.50; the credits are the same two
    // sums the other way round.
    EXPECT_DOUBLE_EQ(data["total_credit"].toDouble(), 650.5);
    EXPECT_EQ(data["balanced"], QJsonValue(true));
    EXPECT_EQ(data["scoped"], QJsonValue(false));
    EXPECT_EQ(data["truncated"], QJsonValue(false));
    // Three journals of two lines each; February and April are not counted.
    EXPECT_EQ(data["row_count"].toInt(), 6);
    EXPECT_EQ(data["rows_shown"].toInt(), 6);
}

TEST_F(GeneralLedgerBooks, AWindowReturnsPartOfTheLinesAndSaysSoWhileTotalsCoverThemAll)
{
    postRent();
    const QJsonObject data = *read(std::nullopt, 4).data();
    EXPECT_EQ(data["truncated"], QJsonValue(true));
    EXPECT_EQ(data["row_count"].toInt(), 6);
    EXPECT_EQ(data["rows_shown"].toInt(), 4);
    int lines = 0;
    for (const QJsonValue& e : data["accounts"].toArray()) {
        // Counted over all accounts, because the limit of 4 applies to the answer as a whole and
        // not to each account.
        lines += int(e["rows"].toArray().size());
    }
    EXPECT_EQ(lines, 4);
    EXPECT_DOUBLE_EQ(data["total_debit"].toDouble(), 650.5);
    // Still 899.50, so the balance comes from the full period and not from the lines returned.
    EXPECT_DOUBLE_EQ(entry(data, "Rent")["closing_balance"].toDouble(), 899.5);
}

TEST_F(GeneralLedgerBooks, OneAccountIsScopedAndItsVerdictWithheld)
{
    postRent();
    const QJsonObject data = *read(idOf("Rent")).data();
    EXPECT_EQ(data["scoped"], QJsonValue(true));
    EXPECT_EQ(data["account_name"], QJsonValue("Rent"));
    ASSERT_TRUE(data.contains("balanced"));
    // One account's debits and credits need not match, here 525.00 against 125.50, so the verdict
    // is null rather than false.
    EXPECT_TRUE(data["balanced"].isNull());
    ASSERT_EQ(data["accounts"].toArray().size(), 1);
    EXPECT_DOUBLE_EQ(data["total_debit"].toDouble(), 525.0);
    EXPECT_DOUBLE_EQ(data["total_credit"].toDouble(), 125.5);

    const auto unknown = read(999999);
    EXPECT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.status(), 404);
}

TEST_F(GeneralLedgerBooks, ASearchReadsAllHistoryAndIgnoresThePeriod)
{
    postRent();
    // Blanks around the term and its case do not matter.
    const QJsonObject data = *read(std::nullopt, 2000, QStringLiteral("  RENT ")).data();
    // "rent" is in the account's name: every Rent line, April's and February's too, and the
    // chequing lines whose split is Rent.
    EXPECT_EQ(data["found"].toInt(), 10);
    // Five rent journals of two lines each match, on either the account name or the split.
    EXPECT_EQ(data["shown"].toInt(), 10);
    const QJsonArray matches = data["matches"].toArray();
    ASSERT_EQ(matches.size(), 10);
    // Matches come from different accounts and periods, so they carry no running balance.
    EXPECT_FALSE(matches[0].toObject().contains("balance"));
    EXPECT_FALSE(matches[0]["account"].toString().isEmpty());
    // Both lines of all five journals match, so each side comes to 1,650.50.
    EXPECT_DOUBLE_EQ(data["match_debit"].toDouble(), data["match_credit"].toDouble());

    // A window smaller than the matches shows part of them; a memo word finds its journal only.
    const QJsonObject few = *read(std::nullopt, 3, QStringLiteral("rent")).data();
    EXPECT_EQ(few["found"].toInt(), 10);
    EXPECT_EQ(few["shown"].toInt(), 3);
    const QJsonObject fee = *read(idOf("Rent"), 2000, QStringLiteral("late fee")).data();
    // The memo belongs to the journal and so to both its lines; the account filter leaves the Rent
    // line with its 25.00.
    EXPECT_EQ(fee["found"].toInt(), 1);
    EXPECT_DOUBLE_EQ(fee["match_debit"].toDouble(), 25.0);
    const QJsonObject none = *read(std::nullopt, 2000, QStringLiteral("zzz-nothing")).data();
    EXPECT_EQ(none["found"].toInt(), 0);
    EXPECT_TRUE(none["matches"].toArray().isEmpty());
}

TEST_F(GeneralLedgerBooks, ASaleAndItsCreditNoteOpenByTheirTransaction)
{
    Journal sale;
    sale.kind = QStringLiteral("sale");
    sale.saleId = 4711;
    sale.date = QDate(2026, 3, 5);
    sale.lines = {{"Accounts Receivable", 2000, 0, "5"}, {"Sales", 0, 2000, {}}};
    ASSERT_TRUE(backend->ledger().post(sale));
    // Copying keeps the date of 5 March, so both documents fall in the period read() asks for;
    // kind, id and lines are replaced.
    Journal note = sale;
    note.kind = QStringLiteral("credit_note");
    note.saleId = 4712;
    note.lines = {{"Sales", 500, 0, {}}, {"Accounts Receivable", 0, 500, "5"}};
    ASSERT_TRUE(backend->ledger().post(note));

    const QJsonArray rows = entry(*read().data(), "Sales")["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    // The journal's kind decides the document type, sale giving sell and credit_note giving
    // sell_return, and the transaction is the saleId it was posted with.
    EXPECT_EQ(rows[0]["document_type"], QJsonValue("sell"));
    EXPECT_EQ(rows[0]["transaction_id"].toInt(), 4711);
    EXPECT_EQ(rows[1]["document_type"], QJsonValue("sell_return"));
    EXPECT_EQ(rows[1]["transaction_id"].toInt(), 4712);
}
