/*
 * Follows a login token through saving, reading, clearing and a registry reset. A saved token can
 * be had both from memory and through the asynchronous read, and clearing takes it out of memory
 * and the secure store. A missing, blank or failing store reads as no token.
 */
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"

#include <gtest/gtest.h>

namespace {

TEST(SecureAuthHelper, ReadsNoneWhenAbsentEmptyOrUnreadable)
{
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getToken()).has_value());
    kbtest::secureStore().values.insert(SecureAuthHelper::kTokenKey, QStringLiteral("  "));
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getToken()).has_value());
    // A usable token is put in first, so only the store's failure can explain the empty read that
    // follows.
    kbtest::secureStore().values.insert(SecureAuthHelper::kTokenKey, QStringLiteral("Bearer x"));
    kbtest::secureStore().failWith = QStringLiteral("locked");
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getToken()).has_value());
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());
}

TEST(SecureAuthHelper, SaveReadClearKeepsTheSecretOutOfPreferences)
{
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer abc"))));
    EXPECT_EQ(SecureAuthHelper::memoryToken(), QStringLiteral("Bearer abc"));
    EXPECT_EQ(kbtest::wait(SecureAuthHelper::getToken()), QStringLiteral("Bearer abc"));
    // Checked while the token is still saved; after clearing, empty preferences would prove
    // nothing.
    EXPECT_TRUE(kbtest::prefs().keys().isEmpty());

    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::clearToken()));
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());
    EXPECT_FALSE(kbtest::secureStore().values.contains(SecureAuthHelper::kTokenKey));
}

// The held credential never survives into the next test.
TEST(SecureAuthHelper, HeldTokenIsDroppedAtReset)
{
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer one"))));
    platform::resetRegistry();
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());
}

} // namespace
