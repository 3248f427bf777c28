// The general ledger laid out from an answer: the banner, the account rows, the cells of a line,
// which lines open a document, and the search view's texts.
#include "retail/accounting/general_ledger_view.h"
#include "retail/services/retail_fmt.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a literal below
// behaves like the answer {}.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Expected amounts go through the program's own formatter, so these tests pin which number is
// shown and not how money is written.
QString m(double v)
{
    return RetailFmt::money(v);
}

// The expected text is a plain function pointer, so each lambda in the table must capture nothing.
// It is called inside the test body, which puts the formatting off until the test runs.
struct BannerCase {
    const char* name;
    const char* answer;
    GlBanner::Kind kind;
    QString (*text)();
};

class GlBannerTest : public ::testing::TestWithParam<BannerCase> {};

TEST_P(GlBannerTest, ReadsTheVerdictOrTheScope)
{
    const GlBanner b = glVerdictBanner(json(GetParam().answer));
    EXPECT_EQ(b.kind, GetParam().kind);
    EXPECT_EQ(b.text, GetParam().text());
}

// Debits are the "in" side and credits the "out" side. The net is passed without a sign, and the
// side word says which of the two is larger.
QString neutral(const QString& who, double in, double out, double net, const char* side)
{
    return who +
           " on its own — debits and credits are not expected to match inside one account. " +
           m(in) + " in, " + m(out) + " out, a net " + m(net) + " " + side +
           " this period. Clear the account filter to check the whole ledger balances.";
}

// Amounts may come as text or numbers, and a missing one counts as 0. Scoped Rent has 525 in and
// 125.5 out, a net of 399.5 on the debit side; 10 against 30 gives 20 credit; equal sides give 0
// debit. A null "balanced" is read as one account's view, but a missing one is a problem. In the
// last case "yes" and 1 are not the boolean true, so the banner is out of balance by 5 − 0 = 5.
INSTANTIATE_TEST_SUITE_P(
    Answers, GlBannerTest,
    ::testing::Values(
        BannerCase{"Balanced", R"({"balanced": true, "total_debit": "1250.5", "total_credit": 1250.5})",
                   GlBanner::Kind::ok,
                   [] { return "Balanced — debits equal credits at " + m(1250.5); }},
        BannerCase{"Unbalanced", R"({"balanced": false, "total_debit": 100, "total_credit": 140})",
                   GlBanner::Kind::problem, [] { return "OUT OF BALANCE by " + m(40); }},
        BannerCase{"Empty", R"({})", GlBanner::Kind::problem,
                   [] { return "OUT OF BALANCE by " + m(0); }},
        BannerCase{"ScopedNamed",
                   R"({"scoped": true, "balanced": true, "account_name": "Rent", "total_debit": 525, "total_credit": 125.5})",
                   GlBanner::Kind::neutral, [] { return neutral("Rent", 525, 125.5, 399.5, "debit"); }},
        BannerCase{"WithheldUnnamed", R"({"balanced": null, "total_debit": 10, "total_credit": 30})",
                   GlBanner::Kind::neutral,
                   [] { return neutral("This account", 10, 30, 20, "credit"); }},
        BannerCase{"ZeroNetIsDebit", R"({"scoped": true, "total_debit": 7, "total_credit": 7})",
                   GlBanner::Kind::neutral,
                   [] { return neutral("This account", 7, 7, 0, "debit"); }},
        BannerCase{"ScopedOnlyWhenExactlyTrue", R"({"scoped": "yes", "balanced": 1, "total_debit": 5})",
                   GlBanner::Kind::problem, [] { return "OUT OF BALANCE by " + m(5); }}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty target means the line opens nothing.
struct OpenCase {
    const char* name;
    const char* line;
    std::optional<qint64> target;
};

class GlOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(GlOpenTest, OnlySalesAndCreditNotesWithAWholeNumberIdOpen)
{
    EXPECT_EQ(glInvoiceTarget(json(GetParam().line)), GetParam().target);
}

// Both the type and the id have to fit. The id 77 and the text "123" are whole numbers and open,
// while "12a" and 12.5 are refused, not cut down to 12. The purchase and the journal have usable
// ids but the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Lines, GlOpenTest,
    ::testing::Values(OpenCase{"Sale", R"({"document_type": "sell", "transaction_id": 77})", 77},
                      OpenCase{"CreditNoteIdAsText", R"({"document_type": "sell_return", "transaction_id": "123"})", 123},
                      OpenCase{"IdNotWhole", R"({"document_type": "sell_return", "transaction_id": "12a"})", std::nullopt},
                      OpenCase{"IdFraction", R"({"document_type": "sell", "transaction_id": 12.5})", std::nullopt},
                      OpenCase{"NoId", R"({"document_type": "sell"})", std::nullopt},
                      OpenCase{"Purchase", R"({"document_type": "purchase", "transaction_id": 123})", std::nullopt},
                      OpenCase{"Journal", R"({"document_type": "", "transaction_id": 9})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A cell without text and a cell with empty text both come out as "", so comparisons made through
// this helper do not tell them apart.
QString textOf(const RCell& c)
{
    return _textOf(c).value_or(QString());
}

// The texts of a full-width row's parts, joined by "|".
QString partsOf(const RRow& r)
{
    QStringList out;
    // A row without content falls back to an empty cell with no parts, which gives an empty
    // string.
    for (const RCell& p : r.content.value_or(RCell()).parts) {
        out << textOf(p);
    }
    return out.join('|');
}

// Rent checks the full shape of an account, and Sales the smallest one: no lines and no balance
// carried. The bare strings among the accounts and the lines check that entries which are not
// objects are passed over.
TEST(GlTable, AccountsGiveAHeaderTheirLinesAndATotal)
{
    const QJsonObject data = json(R"({
        "accounts": [
          {"account": "Rent", "carries_balance": true, "opening_balance": 500, "debit": 525,
           "credit": 125.5, "closing_balance": 899.5,
           "rows": [{"date": "2026-03-01", "document_type": "sell_return", "num": "CN-4",
                     "name": "Ada", "memo": "March", "split": "Chequing", "debit": 0.005,
                     "credit": "0.0051", "balance": 1000, "transaction_id": 4},
                    {"date": "2026-03-02", "document_type": "", "debit": 12, "balance": 1012},
                    "not a line"]},
          {"account": "Sales", "carries_balance": false, "rows": []},
          "not an entry"],
        "total_debit": 1, "total_credit": 1})");
    // Stays empty until a row's callback runs, so the later comparison with 4 shows both that it
    // ran and which id it passed.
    std::optional<qint64> opened;
    const RDataTableOptions o = glTableOptions(
        data, "2026-03-01", "2026-03-31", [&](qint64 id) { opened = id; }, {});
    // Rent gives a header, two lines and a total, and Sales a header and a total: 4 + 2 = 6. The
    // two stray strings add no row.
    ASSERT_EQ(o.rows.size(), 6);
    for (const RColumn& c : o.columns) {
        // Sorting by a column would pull lines away from the header and total they belong between.
        EXPECT_FALSE(c.sortable) << c.label.toStdString();
    }
    EXPECT_EQ(o.subtitle, "2026-03-01 to 2026-03-31");

    ASSERT_TRUE(o.rows[0].fullWidth);
    EXPECT_EQ(partsOf(o.rows[0]), "Rent|Beginning balance  |" + m(500));

    const QList<RCell>& line = o.rows[1].cells;
    ASSERT_EQ(line.size(), 9);
    const QStringList shown{textOf(line[0]), textOf(line[1]), textOf(line[2]), textOf(line[3]),
                            textOf(line[4]), textOf(line[5]), textOf(line[6]), textOf(line[7]),
                            textOf(line[8])};
    // Cells 6, 7 and 8 are debit, credit and balance. A debit of 0.005 leaves its cell empty,
    // while a credit of 0.0051 is just above half a cent and shows as 0.01. The underscore in the
    // document type becomes a space.
    EXPECT_EQ(shown, (QStringList{"2026-03-01", "sell return", "CN-4", "Ada", "March", "Chequing",
                                  "", m(0.01), m(1000)}));
    EXPECT_EQ(line[2].kind, RCellKind::code);
    // Checked before the call, because calling an empty std::function throws.
    ASSERT_TRUE(o.rows[1].onOpen);
    o.rows[1].onOpen();
    EXPECT_EQ(opened, 4);

    // A journal line: "Journal", dashes for what is absent, an empty memo; it opens nothing.
    const QList<RCell>& journal = o.rows[2].cells;
    EXPECT_EQ(textOf(journal[1]), "Journal");
    EXPECT_EQ(textOf(journal[2]), "—");
    EXPECT_EQ(textOf(journal[3]), "—");
    EXPECT_EQ(textOf(journal[4]), "");
    EXPECT_EQ(textOf(journal[5]), "—");
    EXPECT_FALSE(o.rows[2].onOpen);

    EXPECT_TRUE(o.rows[3].fullWidth);
    // The total comes from the account's own fields and is not added up from the rows, whose
    // debits here are only 0.005 and 12. The closing balance agrees with 500 + 525 − 125.5 =
    // 899.5.
    EXPECT_EQ(partsOf(o.rows[3]), "Total for Rent|" + m(525) + "  /  " + m(125.5) + "|" + m(899.5));
    // No balance carried in: the header is the name alone.
    EXPECT_EQ(partsOf(o.rows[4]), "Sales");
    // An account without lines still gets its total row.
    EXPECT_TRUE(o.rows[5].fullWidth);
}

TEST(GlTable, ATruncatedAnswerSaysSoInTheSubtitleAndTheFooter)
{
    // The shown count comes as the text "2000.9" and has to read as 2000: the fraction is dropped,
    // not rounded up to 2001.
    const QJsonObject data =
        json(R"({"truncated": true, "rows_shown": "2000.9", "row_count": 5312, "total_debit": 10, "total_credit": 4})");
    EXPECT_EQ(glTableOptions(data, "2026-01-01", "2026-01-31", {}, {}).subtitle,
              "2026-01-01 to 2026-01-31  ·  PARTIAL — 2000 of 5312 lines. Filter by account or "
              "shorten the period for a complete export.");
    EXPECT_EQ(glShownText(data), "2000 of 5312 lines");
    EXPECT_EQ(glPeriodTotalText(data), "Period total  " + m(10) + "  /  " + m(4));
    // An empty answer still yields usable options, with a text to show in place of rows.
    EXPECT_EQ(glTableOptions(json("{}"), "a", "b", {}, {}).emptyText,
              "No journal lines in this period.");
}

TEST(GlSearch, BannerTableAndTotalsOfTheMatches)
{
    EXPECT_EQ(glSearchBannerText(json(R"({"found": 0})"), "rent"),
              "Nothing anywhere in the books matches \"rent\".");
    const QString tail =
        " match(es). The period above does not apply to a search, and a running balance cannot "
        "be shown for scattered lines. Clear the search to go back to the ledger.";
    // The "showing 500 of 812" form appears when fewer lines are shown than were found; when both
    // are 3, the count stands alone.
    EXPECT_EQ(glSearchBannerText(json(R"({"found": 812, "shown": 500})"), "rent"),
              "Searching ALL history for \"rent\" — showing 500 of 812" + tail);
    EXPECT_EQ(glSearchBannerText(json(R"({"found": 3, "shown": 3})"), "rent"),
              "Searching ALL history for \"rent\" — 3" + tail);

    // The match has no credit of its own, while the totals for all matches are given separately as
    // match_debit and match_credit.
    const QJsonObject data = json(R"({"found": 1, "shown": 1, "match_debit": 25, "match_credit": 0,
        "matches": [{"date": "2026-03-31", "account": "Rent", "document_type": "sell",
                     "transaction_id": 8, "debit": 25}]})");
    std::optional<qint64> opened;
    const RDataTableOptions o =
        glSearchTableOptions(data, "late", [&](qint64 id) { opened = id; }, {});
    EXPECT_EQ(o.title, "General Ledger — search");
    EXPECT_EQ(o.subtitle, "All history · \"late\" · 1 match(es)");
    EXPECT_EQ(o.emptyText, "No match anywhere in the books.");
    EXPECT_TRUE(o.alwaysSearch);
    ASSERT_EQ(o.rows.size(), 1);
    // Guards the fixed cell positions used below: a column added without its cell, or the other
    // way round, fails here first.
    ASSERT_EQ(o.rows[0].cells.size(), o.columns.size());
    EXPECT_EQ(textOf(o.rows[0].cells[1]), "Rent");
    EXPECT_TRUE(o.rows[0].cells[1].strong);
    // The debit sits at 7 here and at 6 in the ledger table, since a search mixes accounts and
    // each line names its own in cell 1.
    EXPECT_EQ(textOf(o.rows[0].cells[7]), m(25));
    o.rows[0].onOpen();
    EXPECT_EQ(opened, 8);
    // A zero side is written out as money in the totals, unlike the empty cell a line gets for a
    // missing side.
    EXPECT_EQ(glMatchTotalText(data), "These matches  " + m(25) + "  /  " + m(0));
}

// Four outcomes have to stay distinct: no filter gives no name, a listed account gives its name, a
// listed account without a name gives an empty string, and an id that is not in the list gives
// "One account".
TEST(GlAccountButton, NamesTheFilteredAccount)
{
    // One id is text and the other a number; both must match the integer passed in.
    const QJsonArray accounts{QJsonObject{{"id", "12"}, {"name", "Rent"}},
                              QJsonObject{{"id", 13}}};
    EXPECT_EQ(glAccountName(accounts, std::nullopt), std::nullopt);
    EXPECT_EQ(glAccountName(accounts, 12), "Rent");
    EXPECT_EQ(glAccountName(accounts, 13), "");
    EXPECT_EQ(glAccountName(accounts, 99), "One account");
}

} // namespace
