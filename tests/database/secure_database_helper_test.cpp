/*
 * Checks the helper that builds statements from table and column names chosen at run time. Names
 * can't be bound, so they are tested against a strict rule before the database is opened, while
 * values are bound and may hold any text. The Identifiers cases with a bad name use a helper that
 * must stay unopened; the SafeStatements tests open theirs in SetUp and rely on that open to
 * provide the tables they fill.
 */
#include "db_fixtures.h"
#include "harness.h"
#include "helpers/secure_database_helper.h"
#include "platform/folder_services.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* name;
    bool valid;
};

class Identifiers : public ::testing::TestWithParam<NameCase> {};

// A good name is only tested against the rule. A bad one is then tried as a table and as a column
// in select, insert and update, and each call must answer with its own refusal text.
TEST_P(Identifiers, FollowTheRuleAndRefuseBeforeAnythingRuns)
{
    const QString name = QString::fromUtf8(GetParam().name);
    EXPECT_EQ(SecureDatabaseHelper::isValidIdentifier(name), GetParam().valid);
    if (GetParam().valid) {
        return;
    }
    SecureDatabaseHelper helper;
    const QString refusal = QStringLiteral("Invalid table name: ") + name;
    EXPECT_EQ(kbtest::wait(helper.safeSelect(name)).error, refusal);
    EXPECT_EQ(kbtest::wait(helper.safeInsert(name, {{QStringLiteral("one"), 1}})).error, refusal);
    EXPECT_EQ(kbtest::wait(helper.safeUpdate(name, {{QStringLiteral("one"), 1}}, {1})).error,
              refusal);
    const QString asColumn = QStringLiteral("Invalid column name: ") + name;
    if (!name.isEmpty()) { // an empty condition column means no condition
        // The table name is valid in this call and in the two after it, so the refusal can only be
        // about the column.
        EXPECT_EQ(kbtest::wait(helper.safeSelect(QStringLiteral("users"), name, 1)).error,
                  asColumn);
    }
    EXPECT_EQ(kbtest::wait(helper.safeInsert(QStringLiteral("kavro"), {{name, 1}})).error,
              asColumn);
    EXPECT_EQ(
        kbtest::wait(helper.safeUpdate(QStringLiteral("users"), {{name, 1}}, {1})).error,
        asColumn);
    // Nothing ran: the database was not even opened.
    EXPECT_TRUE(QDir(kbtest::appFolders().support())
                    .entryList({QStringLiteral("*.sqlite")}, QDir::Files)
                    .isEmpty());
    EXPECT_FALSE(helper.db().isInitialised());
}

// The rule seen here is an ASCII letter or underscore, followed by ASCII letters, digits or
// underscores. "users\n" is in the list because a pattern ending in $ can still match before a
// final newline; the whole string has to fit.
INSTANTIATE_TEST_SUITE_P(Names, Identifiers,
                         ::testing::Values(NameCase{"users", true},
                                           NameCase{"moneris_payment_setting", true},
                                           NameCase{"_x", true}, NameCase{"A9_", true},
                                           NameCase{"", false}, NameCase{"1a", false},
                                           NameCase{"a;b", false}, NameCase{"a b", false},
                                           NameCase{"é", false}, NameCase{"a.b", false},
                                           NameCase{"a`b", false}, NameCase{"users\n", false}));

// Characters outside the rule are dropped, not escaped: the backtick, the space, the semicolon and
// é vanish, which leaves firstnam. Two different names can therefore end up the same, so quoting
// does not replace the validity check.
TEST(SecureDatabaseHelper, QuotesOnlyIdentifierCharacters)
{
    EXPECT_EQ(SecureDatabaseHelper::quoteIdentifier(QStringLiteral("first_name")),
              QStringLiteral("`first_name`"));
    EXPECT_EQ(SecureDatabaseHelper::quoteIdentifier(QStringLiteral("fi`rst na;mé")),
              QStringLiteral("`firstnam`"));
}

class SafeStatements : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture, and so a new helper, for each test. A fatal failure here
    // keeps the test body from running on a database that did not open.
    void SetUp() override { ASSERT_TRUE(kbtest::wait(helper.getDB()).ok()); }

    QList<qint64> userIdsLike(const QString& text)
    {
        const auto r = kbtest::wait(helper.safeLikeSearch(text));
        // This is EXPECT and not ASSERT because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(r.ok());
        QList<qint64> ids;
        for (const DbRow& row : r.value) {
            ids << row.value(QStringLiteral("id")).toLongLong();
        }
        // Sorted so that the comparison doesn't depend on the order in which the rows come back.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    SecureDatabaseHelper helper;
};

TEST_F(SafeStatements, LikeSearchBindsTheTextAndKeepsItsWildcards)
{
    // User 5 has no name. LIKE on NULL yields NULL, which is not a match, so this row is missing
    // even from the search with an empty text.
    const QList<std::pair<int, QVariant>> users = {
        {1, QStringLiteral("Ann")},  {2, QStringLiteral("O'Brien")}, {3, QStringLiteral("Jan")},
        {4, QStringLiteral("Jon")},  {5, QVariant()},                {6, QStringLiteral("Joan")},
        {7, QStringLiteral("OBrien")}};
    for (const auto& [id, name] : users) {
        ASSERT_TRUE(kbtest::wait(helper.safeInsert(QStringLiteral("users"),
                                                   {{QStringLiteral("id"), id},
                                                    {QStringLiteral("first_name"), name}}))
                        .ok());
    }
    // The underscore stands for exactly one character, so J_n finds Jan and Jon, while J%n also
    // finds Joan. ANN finds Ann because LIKE ignores ASCII case. The text with the OR would return
    // every user if it were pasted into the SQL; bound, it is just a name nobody has.
    const QList<std::pair<QString, QList<qint64>>> cases = {
        {QString(), {1, 2, 3, 4, 6, 7}},
        {QStringLiteral("O'Brien"), {2}},
        {QStringLiteral("J_n"), {3, 4}},
        {QStringLiteral("J%n"), {3, 4, 6}},
        {QStringLiteral("ANN"), {1}},
        {QStringLiteral("x' OR '1'='1"), {}},
    };
    for (const auto& [text, ids] : cases) {
        EXPECT_EQ(userIdsLike(text), ids) << text.toStdString();
    }
}

TEST_F(SafeStatements, SettingsRowsAreKeyedByUserAndValuesStoredVerbatim)
{
    const QString table = QStringLiteral("moneris_payment_setting");
    for (int user : {5, 6}) {
        ASSERT_TRUE(kbtest::wait(helper.safeInsert(table, {{QStringLiteral("user"), user},
                                                           {QStringLiteral("terminal_id"),
                                                            QStringLiteral("T%1").arg(user)}}))
                        .ok());
    }
    // Holds a quote and a semicolon. It has to come back unchanged, and the later select on users
    // shows that the DROP was stored as text and not run.
    const QString hostile = QStringLiteral("a'b; DROP TABLE users");
    ASSERT_TRUE(kbtest::wait(helper.safeUpdate(table, {{QStringLiteral("terminal_id"), hostile}},
                                               {5}))
                    .ok());

    const auto five = kbtest::wait(helper.safeSelect(table, QStringLiteral("user"), 5));
    ASSERT_EQ(five.value.size(), 1);
    EXPECT_EQ(five.value.first().value(QStringLiteral("terminal_id")), hostile);
    // The user column keeps its number: the bound text took the column's affinity.
    EXPECT_EQ(five.value.first().value(QStringLiteral("user")).metaType().id(),
              QMetaType::LongLong);
    const auto six = kbtest::wait(helper.safeSelect(table, QStringLiteral("user"), 6));
    // The update named only user 5, so the row of user 6 keeps its first value.
    EXPECT_EQ(six.value.first().value(QStringLiteral("terminal_id")), QStringLiteral("T6"));
    EXPECT_EQ(kbtest::wait(helper.safeSelect(table)).value.size(), 2);
    EXPECT_TRUE(kbtest::wait(helper.safeSelect(QStringLiteral("users"))).ok());
    // An empty list of users is refused with an error, so it can't turn into an update of every
    // row.
    EXPECT_EQ(kbtest::wait(helper.safeUpdate(table, {{QStringLiteral("port"), 1}}, {})).error,
              QStringLiteral("No user given for the update of moneris_payment_setting"));
}

TEST_F(SafeStatements, DeleteEmptiesTheLegacySignInTable)
{
    // Clears the table first, so that the count of 1 below comes from this test's insert alone.
    // safeDelete is given no table name; the selects show that kavro is the one it empties.
    ASSERT_TRUE(kbtest::wait(helper.safeDelete({})).ok());
    ASSERT_TRUE(kbtest::wait(helper.safeInsert(QStringLiteral("kavro"),
                                               {{QStringLiteral("one"), QStringLiteral("ann")},
                                                {QStringLiteral("two"), QStringLiteral("pw")}}))
                    .ok());
    ASSERT_EQ(kbtest::wait(helper.safeSelect(QStringLiteral("kavro"))).value.size(), 1);
    ASSERT_TRUE(kbtest::wait(helper.safeDelete({})).ok());
    EXPECT_TRUE(kbtest::wait(helper.safeSelect(QStringLiteral("kavro"))).value.isEmpty());
}

} // namespace
