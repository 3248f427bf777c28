/*
 * Checks how a till works out its role and its identity from stored preferences. The tests write
 * keys straight into kbtest::prefs() and then ask AppTypeDetector or TerminalIdentity, so the
 * preference store is the state they share. Cases such as NothingStored and the first-id test
 * depend on those keys being absent when they start.
 */
#include "harness.h"
#include "services/terminal_identity.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Three optional preferences and the role they should give. An absent optional means that the key
// is not written at all, which is a different case from writing an empty string.
struct RoleCase {
    const char* name;
    std::optional<QString> appType;
    std::optional<bool> serverMode;
    std::optional<QString> serverUrl;
    QString expected;
};

class TillRole : public ::testing::TestWithParam<RoleCase> {};

// Writes just the keys the case supplies and asks for the role after the last write, so the
// detector sees the complete combination.
TEST_P(TillRole, FollowsStoredRoleThenLegacyFlags)
{
    const RoleCase& c = GetParam();
    auto& prefs = kbtest::prefs();
    if (c.appType) {
        kbtest::wait(prefs.setString(AppTypeDetector::kAppTypeKey, *c.appType));
    }
    if (c.serverMode) {
        kbtest::wait(prefs.setBool(AppTypeDetector::kServerModeKey, *c.serverMode));
    }
    if (c.serverUrl) {
        kbtest::wait(prefs.setString(AppTypeDetector::kServerUrlKey, *c.serverUrl));
    }
    EXPECT_EQ(kbtest::wait(AppTypeDetector::instance().getAppType()), c.expected);
}

// A valid stored role wins. "Server" with a capital is not one, so the older flags decide: server
// mode without a URL gives server, server mode with a URL gives client, and server mode off gives
// standalone even if a URL is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, TillRole,
    ::testing::Values(RoleCase{"StoredClientWithoutUrl", QStringLiteral("client"), std::nullopt,
                               QString(), QStringLiteral("client")},
                      RoleCase{"CapitalServerFallsToLegacyServer", QStringLiteral("Server"), true,
                               QString(), QStringLiteral("server")},
                      RoleCase{"LegacyServerModeWithUrlIsClient", std::nullopt, true,
                               QStringLiteral("http://127.0.0.1:19091"), QStringLiteral("client")},
                      RoleCase{"UrlWithoutServerModeIsStandalone", std::nullopt, false,
                               QStringLiteral("http://127.0.0.1:19091"),
                               QStringLiteral("standalone")},
                      RoleCase{"NothingStored", std::nullopt, std::nullopt, std::nullopt,
                               QStringLiteral("standalone")}),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

// A role outside the known set returns an error that names it and leaves the earlier value in the
// store.
TEST(TillRoleSetting, RefusesUnknownRoleAndKeepsStoredOne)
{
    auto& detector = AppTypeDetector::instance();
    ASSERT_TRUE(kbtest::wait(detector.setAppType(QStringLiteral("server"))).ok);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("🔧 App type set to: server")));

    const auto refused = kbtest::wait(detector.setAppType(QStringLiteral("kiosk")));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("Invalid app type: kiosk"));
    EXPECT_EQ(kbtest::prefs().getString(AppTypeDetector::kAppTypeKey), QStringLiteral("server"));
}

// A client keeps kds_data and the general sync away from the cloud but still syncs products; a
// standalone till syncs kds_data too.
TEST(TillRoleSetting, ClientTillLeavesSharedServicesToTheServer)
{
    auto& detector = AppTypeDetector::instance();
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, QStringLiteral("client")));
    EXPECT_FALSE(kbtest::wait(detector.shouldServiceSyncToCloud(QStringLiteral("kds_data"))));
    EXPECT_TRUE(kbtest::wait(detector.shouldServiceSyncToCloud(QStringLiteral("products"))));
    EXPECT_FALSE(kbtest::wait(detector.shouldSyncToCloud()));

    // Changes the role behind the detector's back. The next answer must follow the store, so a
    // role remembered from the earlier calls would fail here.
    kbtest::wait(
        kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, QStringLiteral("standalone")));
    EXPECT_TRUE(kbtest::wait(detector.shouldServiceSyncToCloud(QStringLiteral("kds_data"))));
}

// With no id stored, the first request makes one of three digits or capital letters and saves it.
TEST(TillIdentity, FirstIdIsStoredAndKept)
{
    const auto id = kbtest::wait(TerminalIdentity::id());
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Z]{3}$")).match(*id).hasMatch())
        << id->toStdString();
    EXPECT_EQ(kbtest::prefs().getString(TerminalIdentity::kTerminalIdKey), *id);
    // The write count is taken after the first request; an unchanged count shows that the second
    // one returned the same id without saving again.
    const int writes = kbtest::prefs().writeCount;
    EXPECT_EQ(kbtest::wait(TerminalIdentity::id()), id);
    EXPECT_EQ(kbtest::prefs().writeCount, writes);
}

// An id already in the store must be taken over by warmUp() and not replaced by a fresh one.
TEST(TillIdentity, StoredIdSurvivesARestart)
{
    kbtest::wait(
        kbtest::prefs().setString(TerminalIdentity::kTerminalIdKey, QStringLiteral("7QK")));
    kbtest::wait(TerminalIdentity::warmUp());
    EXPECT_EQ(kbtest::wait(TerminalIdentity::id()), QStringLiteral("7QK"));
    EXPECT_EQ(kbtest::prefs().getString(TerminalIdentity::kTerminalIdKey), QStringLiteral("7QK"));
}

TEST(TillIdentity, DisplayNameIsTrimmedNameElseTillAndId)
{
    kbtest::wait(
        kbtest::prefs().setString(TerminalIdentity::kTerminalIdKey, QStringLiteral("A1B")));
    kbtest::wait(
        kbtest::prefs().setString(TerminalIdentity::kTerminalNameKey, QStringLiteral("  Front  ")));
    EXPECT_EQ(kbtest::wait(TerminalIdentity::displayName()), QStringLiteral("Front"));

    // A name of blanks alone is empty after trimming and counts as no name, so the display falls
    // back to "Till " plus the id.
    kbtest::wait(
        kbtest::prefs().setString(TerminalIdentity::kTerminalNameKey, QStringLiteral("   ")));
    EXPECT_EQ(kbtest::wait(TerminalIdentity::displayName()), QStringLiteral("Till A1B"));
}

} // namespace

// Reading is repeatable, while drawNew() replaces the id. The new one must show up both in the
// next id() and in the store, so a remembered id has to change together with the saved key.
TEST(TillIdentity, RepeatedReadsKeepTheIdAndADrawReplacesIt)
{
    kbtest::wait(
        kbtest::prefs().setString(TerminalIdentity::kTerminalIdKey, QStringLiteral("7QK")));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kbtest::wait(TerminalIdentity::id()), QStringLiteral("7QK"));
    }
    const auto drawn = kbtest::wait(TerminalIdentity::drawNew());
    ASSERT_TRUE(drawn.has_value());
    EXPECT_NE(*drawn, QStringLiteral("7QK"));
    EXPECT_EQ(kbtest::wait(TerminalIdentity::id()), drawn);
    EXPECT_EQ(kbtest::prefs().getString(TerminalIdentity::kTerminalIdKey), *drawn);
}
