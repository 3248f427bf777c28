// The server-till set-up behind `--server-till-setup`: settings from standard input, role, token.

#include "Local_db/database_server.h"
#include "Local_db/server_initialization_service.h"
#include "Local_db/server_link_config.h"
#include "harness.h"
#include "services/terminal_identity.h"
#include "till_link_setup.h"

#include <gtest/gtest.h>

namespace {

// Feeds settings text to the server-till set-up and compares its result with what is left in the
// preferences and the secure store. A refused text must give one exact error, an empty token and
// no stored value. An accepted text must leave the role, the address, the port and the token
// behind, and a second run must find the same token again. The last test makes the secure store
// fail, which fails the set-up as a whole.
struct BadSettings {
    const char* text;
    const char* error;
};

class ServerTillSetupRefuses : public ::testing::TestWithParam<BadSettings> {};

TEST_P(ServerTillSetupRefuses, AndStoresNothing)
{
    const TillLinkSetup::ServerTill r =
        kbtest::wait(TillLinkSetup::serverTill(QString::fromUtf8(GetParam().text)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QString::fromUtf8(GetParam().error) + "; nothing was stored");
    EXPECT_TRUE(r.token.isEmpty());
    // The first row has a valid address ahead of its bad port, so this also shows that no line is
    // stored until the whole text has been accepted.
    for (const QString& key :
         {AppTypeDetector::kAppTypeKey, DatabaseServer::kBindAddressKey,
          ServerInitializationService::kServerPortKey}) {
        EXPECT_FALSE(kbtest::prefs().contains(key)) << key.toStdString();
    }
    EXPECT_TRUE(kbtest::secureStore().values.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ServerTillSetupRefuses,
    ::testing::Values(
        BadSettings{"bind_address=127.0.0.1\nport=0\n", "port is not a port number: 0"},
        BadSettings{"port=70000", "port is not a port number: 70000"},
        BadSettings{"port=19091x", "port is not a port number: 19091x"},
        BadSettings{"port=19091\nbind_address=::1", "bind_address is not an IPv4 address: ::1"},
        BadSettings{"bind_address=till-one.local", "bind_address is not an IPv4 address: till-one.local"},
        BadSettings{"bind_address=127.0.0.1\ncolour=blue", "unknown setting: colour"}));

TEST(ServerTillSetup, StoresRoleAndSettingsAndKeepsOneToken)
{
    const TillLinkSetup::ServerTill first =
        kbtest::wait(TillLinkSetup::serverTill(" bind_address = 127.0.0.1 \n\nport=19391\n"));
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_TRUE(ServerLinkConfig::isTokenShaped(first.token));
    EXPECT_EQ(kbtest::secureStore().values.value(ServerLinkConfig::kTokenKey), first.token);
    EXPECT_EQ(kbtest::prefs().getString(AppTypeDetector::kAppTypeKey), AppTypeDetector::kServer);
    EXPECT_EQ(kbtest::prefs().getString(DatabaseServer::kBindAddressKey), "127.0.0.1");
    EXPECT_EQ(kbtest::prefs().getInt(ServerInitializationService::kServerPortKey), 19391);

    // Without settings the role and the token stay; the settings stored before are kept.
    const TillLinkSetup::ServerTill again = kbtest::wait(TillLinkSetup::serverTill(QString()));
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.token, first.token);
    EXPECT_EQ(kbtest::prefs().getInt(ServerInitializationService::kServerPortKey), 19391);
}

TEST(ServerTillSetup, ALockedSecureStoreIsAFailure)
{
    // With no settings to refuse, the token is the only thing left that can go wrong.
    kbtest::secureStore().failWith = QStringLiteral("locked");
    const TillLinkSetup::ServerTill r = kbtest::wait(TillLinkSetup::serverTill(QString()));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the access token could not be stored");
    EXPECT_TRUE(r.token.isEmpty());
}

} // namespace
