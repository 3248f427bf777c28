// The relay's reading and writing operations, the cloud path's enablement and the device
// reference restored after a sign-in.

#include "cloud_fixture.h"
#include "services/terminal_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using cloudtest::drive;

namespace {

using Course = books::GpRelay::Course;

class RelayOperationsTest : public cloudtest::CloudTest {};

TEST_F(RelayOperationsTest, BatchSummaryAsksForThisTillsTerminalAndTakesOnlyASuccess)
{
    // One approved sale, one declined sale and one approved refund. Only approved ones count as
    // money: net is 2000 - 500 = 1500, and the declined 1000 appears only in declined_count and
    // total_count.
    relay().addFinished(QStringLiteral("SALE"), 2000, Course::Approved, QStringLiteral("INV-1"));
    relay().addFinished(QStringLiteral("SALE"), 1000, Course::Declined, QStringLiteral("INV-2"));
    relay().addFinished(QStringLiteral("REFUND"), 500, Course::Approved, QStringLiteral("INV-3"));
    const auto summary = drive(GlobalPayCloudService::batchSummary());
    ASSERT_TRUE(summary);
    EXPECT_EQ(relayCalls(QStringLiteral("batch-summary")).last().query, "device_reference=GP-T1");
    EXPECT_EQ(summary->value(u"sale_count").text(), "1");
    EXPECT_EQ(summary->value(u"total_count").text(), "3");
    EXPECT_EQ(summary->value(u"declined_count").text(), "1");
    EXPECT_EQ(summary->value(u"refund_cents").text(), "500");
    EXPECT_EQ(summary->value(u"net_cents").text(), "1500");
    EXPECT_TRUE(summary->value(u"by_brand").isArray());

    // Unlike a sale or a ping, the summary is still asked for without a terminal; the request just
    // carries no device filter.
    unbind();
    drive(GlobalPayCloudService::batchSummary());
    EXPECT_EQ(relayCalls(QStringLiteral("batch-summary")).last().query, "");

    // An error page's figures are no batch, even with a `data` object.
    backend->script(QStringLiteral("gp-uci/batch-summary"),
                    {books::Answer::json(500, QJsonObject{{"success", 0},
                                                          {"data", QJsonObject{{"sale_count", 4}}}})});
    EXPECT_FALSE(drive(GlobalPayCloudService::batchSummary()));
}

TEST_F(RelayOperationsTest, OriginalSaleAndCommandHistory)
{
    // addFinished returns the dvcId of the command it stores, which the lookup by invoice must
    // find again.
    const QString sold =
        relay().addFinished(QStringLiteral("SALE"), 2000, Course::Approved, QStringLiteral("INV-1"));
    // The invoice number is trimmed before it is sent; with its spaces it would not match INV-1.
    const auto original = drive(GlobalPayCloudService::originalFor(QStringLiteral(" INV-1 ")));
    ASSERT_TRUE(original);
    EXPECT_EQ(original->dvcId, sold);
    EXPECT_FALSE(original->trnId.isEmpty());
    EXPECT_FALSE(drive(GlobalPayCloudService::originalFor(QStringLiteral("INV-404"))));
    // A blank invoice number is answered locally, so the number of relay calls must not change.
    const int before = relayCallCount();
    EXPECT_FALSE(drive(GlobalPayCloudService::originalFor(QStringLiteral("  "))));
    EXPECT_EQ(relayCallCount(), before);

    // Added after the sale, so that the order of the returned history can be told.
    relay().addFinished(QStringLiteral("PING"), 0, Course::Approved);
    const QList<GpCloudResult> list = drive(GlobalPayCloudService::commands());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].actionType, "PING"); // newest first
    EXPECT_EQ(relayCalls(QStringLiteral("commands")).last().query, "limit=100");

    // A successful reply whose data is a single object and not a list gives an empty history
    // rather than one entry.
    backend->script(QStringLiteral("gp-uci/commands"),
                    {books::Answer::json(200, QJsonObject{{"success", 1},
                                                          {"data", QJsonObject{{"dvc_id", "X"}}}})});
    EXPECT_TRUE(drive(GlobalPayCloudService::commands()).isEmpty());
}

// The list is taken whole or not at all: the number 7 among the entries also discards the
// well-formed device A, and the failure is logged.
TEST_F(RelayOperationsTest, DevicesWithAnEntryThatIsNoObjectAreNone)
{
    // The fixture's relay starts with one device, which shows that an ordinary list is read before
    // the broken one is scripted.
    EXPECT_EQ(drive(GlobalPayCloudService::devices()).size(), 1);
    backend->script(QStringLiteral("gp-uci/devices"),
                    {books::Answer::json(200, QJsonObject{{"success", 1},
                                                          {"data", QJsonArray{QJsonObject{{"device_reference", "A"}}, 7}}})});
    EXPECT_TRUE(drive(GlobalPayCloudService::devices()).isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[GP_CLOUD] devices EXCEPTION: ")));
}

TEST_F(RelayOperationsTest, SavingSettingsAnswersTheRelaysWords)
{
    OrderedJson settings = OrderedJson::object();
    settings.insert(QStringLiteral("app_id"), QStringLiteral("app-1"));
    settings.insert(QStringLiteral("app_key"), QStringLiteral("secret-key-1"));
    settings.insert(QStringLiteral("merchant_id"), QStringLiteral("M-77"));
    // An empty optional means the settings were saved; otherwise it holds the text to show the
    // user.
    EXPECT_EQ(drive(GlobalPayCloudService::saveSettings(settings)), std::nullopt);
    EXPECT_EQ(relay().appKey(), "secret-key-1");
    const auto loaded = drive(GlobalPayCloudService::loadSettings());
    ASSERT_TRUE(loaded);
    // Loading tells only that a key is stored. The key itself must not come back to the till.
    EXPECT_EQ(loaded->value(u"app_key_set"), OrderedJson(true));
    EXPECT_FALSE(loaded->contains(u"app_key"));

    // Without a merchant id the relay refuses, and its own sentence is passed on unchanged.
    OrderedJson incomplete = OrderedJson::object();
    incomplete.insert(QStringLiteral("app_id"), QStringLiteral("app-1"));
    EXPECT_EQ(drive(GlobalPayCloudService::saveSettings(incomplete)),
              QStringLiteral("The app id and the merchant id are required."));
    // With no body there are no words to pass on, so the message is built from the status instead.
    backend->script(QStringLiteral("gp-uci/settings"),
                    {books::Answer::text(502, QByteArray(), "text/plain")});
    EXPECT_EQ(drive(GlobalPayCloudService::saveSettings(settings)),
              QStringLiteral("Could not save (HTTP 502)."));
    // Covers the accepted save and the one that failed with 502; both sent the key, and neither
    // may leave it in the log.
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret-key-1"))) << line.toStdString();
    }
}

TEST_F(RelayOperationsTest, ClaimingATerminalBindsItTrimmed)
{
    unbind();
    // The device is known to the relay but belongs to no till yet, as its second field, the till
    // id, is empty.
    relay().addDevice({QStringLiteral("D1"), QString(), QString(), false});
    EXPECT_EQ(drive(GlobalPayCloudService::claimDevice(QStringLiteral("  D1  "))), std::nullopt);
    // The request is parsed and compared field by field, so the order of its fields does not
    // matter here.
    const QJsonObject body = QJsonDocument::fromJson(relayCalls(QStringLiteral("device/claim")).last().body).object();
    EXPECT_EQ(body.value("device_reference").toString(), "D1");
    EXPECT_EQ(body.value("till_id").toString(), kbtest::wait(TerminalIdentity::id()).value_or(""));
    EXPECT_EQ(body.value("verify"), QJsonValue(true));
    // The claim also stores the reference on the till, in the same trimmed form that was sent.
    EXPECT_EQ(GlobalPayCloudService::deviceReference(), "D1");
    // Both sides must agree: the relay now holds the till id that TerminalIdentity gave the
    // request.
    EXPECT_EQ(relay().devices().last().tillId, body.value("till_id").toString());

    const QString error = drive(GlobalPayCloudService::claimDevice(QStringLiteral("NOPE"))).value_or("");
    EXPECT_EQ(error, "Unknown device reference \"NOPE\".");
    // A refused claim must not touch the binding, or the till would lose a working terminal
    // through a typing error.
    EXPECT_EQ(GlobalPayCloudService::deviceReference(), "D1");
}

// Reads and writes the enablement through the preferences. setSwitch stores the value directly and
// so leaves the service's kept answer in place, which is what makes the 30-second reuse visible.
class CloudEnablementTest : public cloudtest::CloudTest {
protected:
    bool enabled() { return kbtest::wait(GlobalPayCloudService::isEnabled()); }
    void setSwitch(bool on) { kbtest::wait(kbtest::prefs().setBool(GlobalPayCloudService::kEnabledKey, on)); }
};

TEST_F(CloudEnablementTest, OnNeedsTheSwitchAndATerminalAndIsReusedFor30Seconds)
{
    setSwitch(true);
    // A reference of blanks counts as no terminal, so the switch alone does not enable the cloud
    // path.
    kbtest::wait(kbtest::prefs().setString(GlobalPayCloudService::kDeviceReferenceKey, "   "));
    EXPECT_FALSE(enabled());
    kbtest::wait(kbtest::prefs().setString(GlobalPayCloudService::kDeviceReferenceKey, "GP-T1"));
    EXPECT_FALSE(enabled()); // kept
    // The answer kept at the first question expires at exactly 30 seconds, and the terminal stored
    // meanwhile is seen.
    kbtest::clock().advance(std::chrono::seconds(30));
    EXPECT_TRUE(enabled());
    setSwitch(false);
    // A second short of expiry: the switch is already off, but the kept answer is still the one
    // given.
    kbtest::clock().advance(std::chrono::seconds(29));
    EXPECT_TRUE(enabled());
    // Gives the last kept answer without waiting for the preferences, so it may lag behind the
    // switch in the same way.
    EXPECT_TRUE(GlobalPayCloudService::lastAnswer());
}

TEST_F(CloudEnablementTest, TheUsersSwitchIsStoredAndAppliedAfterSignIn)
{
    // Asked first so that a false answer is kept; otherwise the later check could not show that
    // storing the switch drops it.
    EXPECT_FALSE(enabled());
    kbtest::wait(GlobalPayCloudService::setForSignedInUser(true));
    // The fixture's signed-in user is 5, and the choice is stored under a key of its own for that
    // user.
    EXPECT_EQ(kbtest::prefs().getBool("isGlobalCloudEnabled:u5"), true);
    EXPECT_TRUE(enabled()); // the kept answer was forgotten

    // Another user signs in on this till: their own (unset) switch applies at once.
    kbtest::wait(kbtest::prefs().setInt("logged_user_id", 6));
    kbtest::wait(GlobalPayCloudService::applyForSignedInUser());
    // The clock has not moved, so this can only be false if applying the switch also dropped the
    // kept true.
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(GlobalPayCloudService::lastAnswer());
}

TEST_F(CloudEnablementTest, WithoutAUserOnlyTheTillsSwitchIsWritten)
{
    kbtest::wait(kbtest::prefs().remove("logged_user_id"));
    // Taken after the user id is removed, so the comparison shows only what the call itself adds.
    const QStringList before = kbtest::prefs().keys();
    kbtest::wait(GlobalPayCloudService::setForSignedInUser(true));
    QStringList added;
    for (const QString& key : kbtest::prefs().keys()) {
        if (!before.contains(key)) {
            added << key;
        }
    }
    // The whole list is compared: a key with a user suffix would be a second entry and fail the
    // test.
    EXPECT_EQ(added, QStringList{"isGlobalCloudEnabled"});
}

// Starts each test with an active relay and an unbound till, the state in which a restore has
// something to do.
class RestoreTest : public cloudtest::CloudTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first, since the lines below change the binding and the relay
        // settings it prepares.
        cloudtest::CloudTest::SetUp();
        unbind();
        // The blanks around the default reference are deliberate: a restore has to store it
        // trimmed.
        relay().setSettings(QJsonObject{{"app_id", "app-1"},
                                        {"merchant_id", "M-77"},
                                        {"default_device_reference", " GP-DEFAULT "},
                                        {"is_active", 1}},
                            true);
    }
};

TEST_F(RestoreTest, ABindingMadeOnTheTillIsKept)
{
    kbtest::wait(kbtest::prefs().setString(GlobalPayCloudService::kDeviceReferenceKey, "GP-T1"));
    // False means nothing was restored. A local binding ends the restore before the server is even
    // asked, as the call count shows.
    EXPECT_FALSE(kbtest::wait(GlobalPayCloudService::restoreFromServer()));
    EXPECT_EQ(relayCallCount(), 0);
}

TEST_F(RestoreTest, TheDefaultTerminalWhenThisTillsEntryIsBlank)
{
    const QString till = kbtest::wait(TerminalIdentity::id()).value_or("");
    // The server has an entry for this till, but its reference is blank, so it must not win over
    // the default terminal.
    relay().addDevice({QStringLiteral("  "), till, QStringLiteral("This till"), true});
    kbtest::wait(kbtest::prefs().setBool(GlobalPayCloudService::kEnabledKey, true));
    // Asked on purpose before the restore, so that a false answer is kept. The last check, with
    // the clock unmoved, then proves that the restore drops it.
    EXPECT_FALSE(kbtest::wait(GlobalPayCloudService::isEnabled())); // no terminal yet, kept
    EXPECT_TRUE(kbtest::wait(GlobalPayCloudService::restoreFromServer()));
    EXPECT_EQ(GlobalPayCloudService::deviceReference(), "GP-DEFAULT");
    EXPECT_TRUE(kbtest::logged("[GP_CLOUD] settings restored from server, device=GP-DEFAULT"));
    EXPECT_TRUE(kbtest::wait(GlobalPayCloudService::isEnabled())); // read afresh
}

TEST_F(RestoreTest, ThisTillsOwnTerminalWinsAndAnInactiveRelayGivesNothing)
{
    const QString till = kbtest::wait(TerminalIdentity::id()).value_or("");
    // Both a default terminal and one of this till's own are now on offer; the till's own has
    // priority.
    relay().addDevice({QStringLiteral("GP-MINE"), till, QStringLiteral("This till"), true});
    EXPECT_TRUE(kbtest::wait(GlobalPayCloudService::restoreFromServer()));
    EXPECT_EQ(GlobalPayCloudService::deviceReference(), "GP-MINE");

    // The binding just restored would end the next restore early, so it has to go before the
    // inactive relay is tried.
    unbind();
    relay().setSettings(QJsonObject{{"app_id", "app-1"},
                                    {"merchant_id", "M-77"},
                                    {"default_device_reference", "GP-DEFAULT"},
                                    {"is_active", 0}},
                        true);
    // An inactive relay gives no terminal even though its settings still name a default one.
    EXPECT_FALSE(kbtest::wait(GlobalPayCloudService::restoreFromServer()));
    EXPECT_EQ(GlobalPayCloudService::deviceReference(), "");
}

} // namespace
