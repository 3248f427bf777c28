// The back office's house formats and its one search rule, in memory and in SQL.

#include "Local_db/local_db.h"
#include "harness.h"
#include "retail/services/business_name.h"
#include "retail/services/phone_format.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/search_match.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct FmtCase {
    const char* what;
    QString (*format)(double);
    double value;
    const char* expected;
};

class RetailFmtCases : public ::testing::TestWithParam<FmtCase> {
protected:
    // RetailFmt::symbol is static and the load test below changes it, so each case first puts the
    // dollar sign back.
    void SetUp() override { RetailFmt::symbol = QStringLiteral("$"); }
};

TEST_P(RetailFmtCases, Formats)
{
    EXPECT_EQ(GetParam().format(GetParam().value), QString::fromUtf8(GetParam().expected))
        << GetParam().what;
}

// The sign is that of the rounded value: -0.001 becomes zero cents and prints without a minus.
// 2.675001 lies just above the half cent, so it goes to $2.68. qty rounds to four decimals and
// drops trailing zeros (1.23456 gives 1.2346), pct rounds to three (1234.5678 gives 1,234.568%),
// and qtyEdit leaves out the thousands comma that qty writes.
INSTANTIATE_TEST_SUITE_P(
    HouseStyle, RetailFmtCases,
    ::testing::Values(FmtCase{"money -0", &RetailFmt::money, -0.0, "$0.00"},
                      FmtCase{"money -5", &RetailFmt::money, -5, "-$5.00"},
                      FmtCase{"money -1234.5", &RetailFmt::money, -1234.5, "-$1,234.50"},
                      FmtCase{"money 1234.5", &RetailFmt::money, 1234.5, "$1,234.50"},
                      FmtCase{"money rounds to cents", &RetailFmt::money, 2.675001, "$2.68"},
                      FmtCase{"money tiny negative", &RetailFmt::money, -0.001, "$0.00"},
                      FmtCase{"money millions", &RetailFmt::money, 1234567.891, "$1,234,567.89"},
                      FmtCase{"amount", &RetailFmt::amount, 1234567.891, "1,234,567.89"},
                      FmtCase{"amount -12", &RetailFmt::amount, -12, "-12.00"},
                      FmtCase{"amount -0", &RetailFmt::amount, -0.0, "0.00"},
                      FmtCase{"qty 3", &RetailFmt::qty, 3, "3"},
                      FmtCase{"qty 1.23456", &RetailFmt::qty, 1.23456, "1.2346"},
                      FmtCase{"qty 1234", &RetailFmt::qty, 1234, "1,234"},
                      FmtCase{"qty 0.125", &RetailFmt::qty, 0.125, "0.125"},
                      FmtCase{"qty -2.5", &RetailFmt::qty, -2.5, "-2.5"},
                      FmtCase{"qtyEdit 1234.5", &RetailFmt::qtyEdit, 1234.5, "1234.5"},
                      FmtCase{"qtyEdit 1234", &RetailFmt::qtyEdit, 1234, "1234"},
                      FmtCase{"pct 12.5", &RetailFmt::pct, 12.5, "12.5%"},
                      FmtCase{"pct 1234.5678", &RetailFmt::pct, 1234.5678, "1,234.568%"},
                      FmtCase{"pct 0", &RetailFmt::pct, 0, "0%"}));

TEST(RetailFmtLoad, KeepsTheSymbolForNullOrBlankAndTakesARealOne)
{
    RetailFmt::symbol = QStringLiteral("$");
    // The word null, blanks and an empty string all count as no symbol, so load() must leave the
    // dollar sign as it was.
    for (const QString& stored : {QStringLiteral("null"), QStringLiteral("   "), QString()}) {
        kbtest::wait(kbtest::prefs().setString(RetailFmt::kCurrencySymbolKey, stored));
        kbtest::wait(RetailFmt::load());
        EXPECT_EQ(RetailFmt::symbol, "$") << stored.toStdString();
    }
    // The stored symbol is trimmed before use, and the minus sign goes ahead of it.
    kbtest::wait(kbtest::prefs().setString(RetailFmt::kCurrencySymbolKey, QStringLiteral(" € ")));
    kbtest::wait(RetailFmt::load());
    EXPECT_EQ(RetailFmt::money(-5), "-€5.00");
    // The symbol outlives this test, so the euro sign must not be left for the tests that follow.
    RetailFmt::symbol = QStringLiteral("$");
}

struct ReferenceCase {
    const char* payment; // JSON
    const char* expected;
};

class PaymentReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(PaymentReference, PicksTheOneWorthShowing)
{
    const QJsonObject payment = QJsonDocument::fromJson(GetParam().payment).object();
    EXPECT_EQ(paymentReferenceOf(payment), QString::fromUtf8(GetParam().expected))
        << GetParam().payment;
}

// A transaction_no that merely repeats the method is passed over, whatever its case or outer
// blanks: Card with method card yields the approval code A1B2, and CARD alone yields nothing. A
// note can count for cheque and card but not for cash, and for up to 24 characters: A to X is
// taken, A to Y with 25 is not. The JSON number 1042 is turned into text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaymentReference,
    ::testing::Values(
        ReferenceCase{R"({"transaction_no":"Card","method":"card","approval_code":"A1B2"})",
                      "A1B2"},
        ReferenceCase{R"({"note":"CHQ-88","method":"cheque"})", "CHQ-88"},
        ReferenceCase{R"({"note":"paid in full","method":"cheque"})", ""},
        ReferenceCase{R"({"note":"CHQ-88","method":"cash"})", ""},
        ReferenceCase{R"({"note":"ABCDEFGHIJKLMNOPQRSTUVWX","method":"card"})",
                      "ABCDEFGHIJKLMNOPQRSTUVWX"},
        ReferenceCase{R"({"note":"ABCDEFGHIJKLMNOPQRSTUVWXY","method":"card"})", ""},
        ReferenceCase{R"({"cheque_number":" null ","transaction_no_1":" T-9 ","method":"card"})",
                      "T-9"},
        ReferenceCase{R"({"cheque_number":1042,"method":"cheque"})", "1042"},
        ReferenceCase{R"({"transaction_no":"CARD","method":" card "})", ""},
        ReferenceCase{R"({"note":"null","method":"card"})", ""}));

struct PhoneCase {
    const char* input;
    const char* expected;
};

class NaPhone : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(NaPhone, Formats)
{
    EXPECT_EQ(formatNaPhone(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}

// Ten digits, or eleven that begin with 1, are rewritten, and an extension such as x 7 or #3 is
// kept as typed. 26045551234 also has eleven digits but begins with 2, so it is only trimmed. The
// seven digits of 555-1234 come back as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, NaPhone,
    ::testing::Values(PhoneCase{"+1 604-555-1234", "(604) 555-1234"},
                      PhoneCase{"16045551234", "(604) 555-1234"},
                      PhoneCase{"604.555.1234 x 7", "(604) 555-1234 x 7"},
                      PhoneCase{"604 555 1234 ext. 12", "(604) 555-1234 ext. 12"},
                      PhoneCase{"(604) 555-1234 #3", "(604) 555-1234 #3"},
                      PhoneCase{"+44 20 7946 0958", "+44 20 7946 0958"},
                      PhoneCase{"555-1234", "555-1234"}, PhoneCase{" 26045551234 ", "26045551234"},
                      PhoneCase{"   ", ""}));

TEST(PhoneDigits, KeepsOnlyAsciiDigitsInOrder)
{
    EXPECT_EQ(phoneDigits(QStringLiteral("+1 (604) 555-1234")), "16045551234");
    // The first character is an Arabic-Indic three. Unicode counts it as a digit, so
    // QChar::isDigit would let it through where a range check from 0 to 9 does not.
    EXPECT_EQ(phoneDigits(QStringLiteral("٣abc")), "");
}

// The name is sought in three places in turn: the business_name preference, the business row whose
// id is bid, and the location row whose id is location_id. The test starts with the first two
// blank or null and then fills them from the back, so each step shows the nearer source winning.
TEST(LocalBusinessName, FallsThroughToTheLocationName)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 4));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 9));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("business_name"), QStringLiteral(" ")));
    LocalDB db;
    ASSERT_TRUE(kbtest::wait(db.insertToDB(QStringLiteral(
                                 "INSERT INTO business (id, name) VALUES (4, 'null')")))
                    .ok());
    ASSERT_TRUE(
        kbtest::wait(db.insertToDB(QStringLiteral(
                         "INSERT INTO business_locations (id, name) VALUES (9, ' Main St ')")))
            .ok());
    EXPECT_EQ(kbtest::wait(localBusinessName()), "Main St");

    ASSERT_TRUE(
        kbtest::wait(db.updateTable(QStringLiteral("UPDATE business SET name = ? WHERE id = 4"),
                                    {QStringLiteral("Corner Shop")}))
            .ok());
    EXPECT_EQ(kbtest::wait(localBusinessName()), "Corner Shop");

    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("business_name"), QStringLiteral("Kavro")));
    EXPECT_EQ(kbtest::wait(localBusinessName()), "Kavro");
}

// One table through both forms of the rule.
struct SearchCase {
    const char* what;
    const char* search;
    QVariantList values;
    // Memory and SQL have separate expected results because they can differ. For a&b, memory
    // compacts A & B Foods to abfoods and finds ab, while the database keeps the ampersand and
    // finds nothing.
    bool inMemory;
    bool inSql;
};

class SearchRule : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchRule, MemoryAndSqlAgree)
{
    const SearchCase& c = GetParam();
    const QString search = QString::fromUtf8(c.search);
    EXPECT_EQ(matchesSearch(search, c.values), c.inMemory) << c.what;

    LocalDB db;
    // CREATE TABLE has no IF NOT EXISTS, so every case needs a database in which the table of the
    // case before is gone.
    ASSERT_TRUE(
        kbtest::wait(db.updateTable(QStringLiteral("CREATE TABLE search_probe (a TEXT, b TEXT)")))
            .ok());
    QVariantList row = c.values;
    // The insert binds exactly two values, so a case with fewer fields is filled up with NULLs;
    // one with three would not fit the statement.
    while (row.size() < 2) {
        row << QVariant();
    }
    ASSERT_TRUE(
        kbtest::wait(
            db.insertToDB(QStringLiteral("INSERT INTO search_probe (a, b) VALUES (?, ?)"), row))
            .ok());
    const SqlSearch where = sqlSearch(search, {QStringLiteral("p.a"), QStringLiteral("p.b")});
    ASSERT_TRUE(where.ok());
    const DbResult<DbRows> hits = kbtest::wait(db.getDataTable(
        QStringLiteral("SELECT count(*) AS n FROM search_probe p WHERE ") + where.condition,
        where.args));
    ASSERT_TRUE(hits.error.isEmpty()) << hits.error.toStdString();
    // One row was inserted, so the count is 1 on a match and 0 otherwise.
    EXPECT_EQ(hits.value.value(0).value(QStringLiteral("n")).toInt() == 1, c.inSql) << c.what;
}

// A word can match as typed or in compact form: ab-12 and AB 12 both compact to ab12, and 50%
// becomes 50, which 150 units contains. A lone dash compacts to nothing, so just the typed form
// can match. Every word must be found, though different fields may hold them: john in the name,
// 604 in the phone number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRule,
    ::testing::Values(
        SearchCase{"blank", "   ", {QStringLiteral("anything")}, true, true},
        SearchCase{"blank, no values", "", {}, true, true},
        SearchCase{"ab-12 finds AB 12", "ab-12", {QStringLiteral("AB 12")}, true, true},
        SearchCase{"AB12 finds ab-12", "AB12", {QStringLiteral("ab-12")}, true, true},
        SearchCase{"a lone - needs a -", "-", {QStringLiteral("ab 12")}, false, false},
        SearchCase{"a lone - finds a -", "-", {QStringLiteral("ab-12")}, true, true},
        SearchCase{"50% is literal", "50%", {QStringLiteral("Save 50% today")}, true, true},
        SearchCase{"50% compacts to 50", "50%", {QStringLiteral("150 units")}, true, true},
        SearchCase{"a_b is not a wildcard", "a_b", {QStringLiteral("axb")}, false, false},
        SearchCase{"a_b finds a_b", "a_b", {QStringLiteral("A_B")}, true, true},
        SearchCase{"the text null is ignored", "nul", {QStringLiteral("null")}, false, false},
        SearchCase{"NULL text beside a value",
                   "smith",
                   {QStringLiteral("NULL"), QStringLiteral("Smith")},
                   true,
                   true},
        SearchCase{"two words, two fields",
                   "john 604",
                   {QStringLiteral("John Smith"), QStringLiteral("604-555-1234")},
                   true,
                   true},
        SearchCase{"two words, one missing",
                   "john 778",
                   {QStringLiteral("John Smith"), QStringLiteral("604-555-1234")},
                   false,
                   false},
        // The database compacts only spaces, dashes, points and slashes.
        SearchCase{"a&b differs", "a&b", {QStringLiteral("A & B Foods")}, true, false},
        SearchCase{"a&b as typed", "a&b", {QStringLiteral("A&B Foods")}, true, true}));

TEST(SqlSearch, BindsEscapedPatternsAndWritesNoValue)
{
    const SqlSearch s = sqlSearch(QStringLiteral("50% a\\b"), {QStringLiteral("name")});
    ASSERT_TRUE(s.ok());
    // One column and two words, each as typed and compact, give four arguments. In the typed
    // patterns the percent sign and the backslash are escaped, so they match themselves; the
    // compact patterns have lost both and need no escape.
    EXPECT_EQ(s.args, (QVariantList{"%50\\%%", "%50%", "%a\\\\b%", "%ab%"}));
    // The typed text must travel in args alone; inside the condition it would become part of the
    // SQL.
    EXPECT_FALSE(s.condition.contains(QStringLiteral("50")));
    EXPECT_EQ(s.condition.count(QLatin1Char('?')), 4);
    // With no words or no columns there is nothing to restrict, and the condition 1 lets every row
    // through while still being valid after WHERE.
    EXPECT_EQ(sqlSearch(QStringLiteral(" "), {QStringLiteral("name")}).condition, "1");
    EXPECT_EQ(sqlSearch(QStringLiteral("x"), {}).condition, "1");
}

TEST(SqlSearch, RefusesAnythingButAColumnName)
{
    for (const QString& bad :
         {QStringLiteral("name; drop"), QStringLiteral("a.b.c"), QStringLiteral("lower(name)"),
          QStringLiteral("1name"), QStringLiteral("p."), QString()}) {
        // One bad name beside a good one spoils the whole search: the condition 0 matches no row,
        // and no arguments are left over without a placeholder.
        const SqlSearch s = sqlSearch(QStringLiteral("x"), {QStringLiteral("p.name"), bad});
        EXPECT_FALSE(s.ok()) << bad.toStdString();
        EXPECT_EQ(s.condition, "0");
        EXPECT_TRUE(s.args.isEmpty());
    }
    // Refused even for a blank search: the caller learns of its mistake at once.
    EXPECT_FALSE(sqlSearch(QString(), {QStringLiteral("name; drop")}).ok());

    LocalDB db;
    ASSERT_TRUE(
        kbtest::wait(db.updateTable(QStringLiteral("CREATE TABLE probe (name TEXT)"))).ok());
    ASSERT_TRUE(kbtest::wait(db.insertToDB(QStringLiteral("INSERT INTO probe VALUES ('x')"))).ok());
    // The probe row holds x, so a condition that let OR 1=1 through would return it; the refused
    // search has to return nothing.
    const SqlSearch s =
        sqlSearch(QStringLiteral("x"), {QStringLiteral("name) OR 1=1; DROP TABLE probe; --")});
    EXPECT_FALSE(s.condition.contains(QStringLiteral("DROP")));
    const DbResult<DbRows> rows = kbtest::wait(
        db.getDataTable(QStringLiteral("SELECT name FROM probe WHERE ") + s.condition, s.args));
    EXPECT_TRUE(rows.value.isEmpty());
    const DbResult<DbRows> still =
        kbtest::wait(db.getDataTable(QStringLiteral("SELECT count(*) AS n FROM probe")));
    EXPECT_EQ(still.value.value(0).value(QStringLiteral("n")).toInt(), 1);
}

TEST(SearchWords, LowerCasesAndSplitsAtWhitespace)
{
    // A tab and a newline separate words as a space does, and leading, trailing or repeated
    // whitespace gives no empty words.
    EXPECT_EQ(searchWords(QStringLiteral("  John\tSMITH \n 604 ")),
              (QStringList{"john", "smith", "604"}));
    EXPECT_TRUE(searchWords(QStringLiteral(" \t ")).isEmpty());
}

} // namespace
