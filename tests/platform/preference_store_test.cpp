/*
 * Checks that stored preferences keep their value and type, and that writes really reach the
 * SQLite file. Several checks write through one store and read through another on the same path,
 * since a store also holds its values in memory and could answer from there. A write returns a
 * task, and only awaiting it tells whether the value was saved or the save failed.
 */
#include "harness.h"
#include "platform/sqlite_preference_store.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString prefsFile()
{
    return QDir(kbtest::home()).filePath(QStringLiteral("prefs/preferences.sqlite"));
}

// `name` becomes the end of the test's name, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates; hence words like minus_one.
struct RoundTripCase {
    const char* name;
    QString key;
    PreferenceValue value;
};

class PreferenceRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Every value comes back with its own type from a new store on the same file.
TEST_P(PreferenceRoundTrip, KeepsValueAndTypeAcrossRestart)
{
    const RoundTripCase& c = GetParam();
    {
        // The inner scope destroys the first store, so the second can only get the value from the
        // file.
        SqlitePreferenceStore store(prefsFile());
        ASSERT_TRUE(kbtest::wait(store.set(c.key, c.value)));
    }
    SqlitePreferenceStore reopened(prefsFile());
    const auto back = reopened.value(c.key);
    ASSERT_TRUE(back.has_value());
    // The index is compared on its own to tell a changed type from a changed value: 3.0 coming
    // back as the integer 3 fails here.
    EXPECT_EQ(back->index(), c.value.index());
    EXPECT_TRUE(*back == c.value);
}

// The values are ones a loose format would mix up: 3.0 and 3, the text "1" and true, 2^40 which
// needs more than 32 bits, and a list whose item holds a comma beside an empty item.
INSTANTIATE_TEST_SUITE_P(
    Values, PreferenceRoundTrip,
    ::testing::Values(
        RoundTripCase{"true", "flag", PreferenceValue(true)},
        RoundTripCase{"false", "flag", PreferenceValue(false)},
        RoundTripCase{"zero", "n", PreferenceValue(qint64(0))},
        RoundTripCase{"minus_one", "n", PreferenceValue(qint64(-1))},
        RoundTripCase{"two_pow_40", "bid", PreferenceValue(qint64(1) << 40)},
        RoundTripCase{"three_point_zero", "d", PreferenceValue(3.0)},
        RoundTripCase{"point_one", "d", PreferenceValue(0.1)},
        RoundTripCase{"empty_text", "s", PreferenceValue(QString())},
        RoundTripCase{"digit_text", "s", PreferenceValue(QStringLiteral("1"))},
        RoundTripCase{"non_ascii", "s", PreferenceValue(QStringLiteral("Grüße"))},
        RoundTripCase{"empty_list", "l", PreferenceValue(QStringList())},
        RoundTripCase{"list_with_comma", "l",
                      PreferenceValue(QStringList{QStringLiteral("a,b"), QString()})},
        RoundTripCase{"spaced_key", "Redeemed Points Amount", PreferenceValue(qint64(250))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferenceStore, TypedReadsOfAbsentOrOtherTypeAnswerNone)
{
    SqlitePreferenceStore store(prefsFile());
    ASSERT_TRUE(kbtest::wait(store.setString(QStringLiteral("one"), QStringLiteral("1"))));
    ASSERT_TRUE(kbtest::wait(store.setDouble(QStringLiteral("three"), 3.0)));

    // Typed reads do not convert: the text "1" is neither an int nor a bool, and 3.0 is no int
    // although it is whole.
    EXPECT_FALSE(store.getInt(QStringLiteral("one")).has_value());
    EXPECT_FALSE(store.getBool(QStringLiteral("one")).has_value());
    EXPECT_EQ(store.getString(QStringLiteral("one")), QStringLiteral("1"));
    EXPECT_FALSE(store.getInt(QStringLiteral("three")).has_value());
    EXPECT_EQ(store.getDouble(QStringLiteral("three")), 3.0);
    EXPECT_FALSE(store.getString(QStringLiteral("absent")).has_value());
    EXPECT_FALSE(store.value(QStringLiteral("absent")).has_value());
}

TEST(PreferenceStore, RemoveAndClearReachTheFile)
{
    {
        SqlitePreferenceStore store(prefsFile());
        kbtest::wait(store.setBool(QStringLiteral("a"), true));
        kbtest::wait(store.setInt(QStringLiteral("b"), 2));
        kbtest::wait(store.setInt(QStringLiteral("c"), 3));
        ASSERT_TRUE(kbtest::wait(store.remove(QStringLiteral("a"))));
    }
    {
        // The key removed through the first store must be gone from the file while b stays.
        SqlitePreferenceStore store(prefsFile());
        EXPECT_FALSE(store.contains(QStringLiteral("a")));
        EXPECT_EQ(store.getInt(QStringLiteral("b")), 2);
        ASSERT_TRUE(kbtest::wait(store.clear()));
    }
    SqlitePreferenceStore store(prefsFile());
    EXPECT_TRUE(store.keys().isEmpty());
}

// An awaited write is on disk: a second store opened on the file right away sees it, while the
// first store is still alive (no destructor flush to lean on).
TEST(PreferenceStore, AwaitedWriteIsSeenByAnotherStoreOnTheFile)
{
    SqlitePreferenceStore first(prefsFile());
    ASSERT_TRUE(kbtest::wait(first.setString(QStringLiteral("payment_invoice_ref"),
                                             QStringLiteral("INV-7"))));
    SqlitePreferenceStore second(prefsFile());
    EXPECT_EQ(second.getString(QStringLiteral("payment_invoice_ref")), QStringLiteral("INV-7"));

    // A write from the second store reaches the first after it reloads.
    ASSERT_TRUE(kbtest::wait(second.setInt(QStringLiteral("bid"), 12)));
    kbtest::wait(first.reload());
    EXPECT_EQ(first.getInt(QStringLiteral("bid")), 12);
}

TEST(PreferenceStore, WritesOfOneTurnShareOneTransaction)
{
    SqlitePreferenceStore store(prefsFile());
    int flushes = 0;
    QObject::connect(&store, &SqlitePreferenceStore::flushed, [&](bool) { ++flushes; });
    // Both writes are queued before either is waited for, so they fall into the same turn and one
    // commit; waiting after the first would split them.
    auto a = store.setInt(QStringLiteral("a"), 1);
    auto b = store.setInt(QStringLiteral("b"), 2);
    EXPECT_TRUE(kbtest::wait(std::move(a)));
    EXPECT_TRUE(kbtest::wait(std::move(b)));
    EXPECT_EQ(flushes, 1);
}

TEST(PreferenceStore, UnwritableFileReportsFailure)
{
    // A directory where the file should be: the save cannot succeed.
    QDir().mkpath(prefsFile());
    SqlitePreferenceStore store(prefsFile());
    EXPECT_FALSE(kbtest::wait(store.setInt(QStringLiteral("a"), 1)));
}

} // namespace
