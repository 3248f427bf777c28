// Terminal+ mode: switching it on and off through this till's binding, the flag after a restart,
// the loopback texts, and the card-terminal set-up that puts the demo till on it.

#include "lan_fixture.h"

#include "config/card_terminal_setup.h"
#include "functions/card_terminal_binding.h"
#include "functions/global_terminal_link.h"
#include "functions/global_terminal_service.h"
#include "functions/terminal_plus.h"
#include "main.h"
#include "models/app_enums.h"
#include "platform/app_lifecycle.h"
#include "services/global_pay_cloud_service.h"
#include "platform/preference_store.h"
#include "recording_view.h"
#include "startup_sequence.h"

namespace {

using Binding = CardTerminalBinding::Binding;

// An ordinary shop-network binding. It differs from the Terminal+ one in address, port and ecrId,
// so a partial restore would be noticed.
const Binding kShopBinding{{"ipAddress", "192.168.1.40"}, {"port", "8080"}, {"ecrId", "1"}};

// Gives this till's own LAN binding. An empty optional means the till has none, in which case the
// shared settings row applies.
std::optional<Binding> lanBinding()
{
    return CardTerminalBinding::binding(CardProcessor::globalPay);
}

TEST(TerminalPlus, EnableKeepsTheFirstEarlierBindingAndDisableRestoresIt)
{
    kbtest::wait(CardTerminalBinding::setBinding(CardProcessor::globalPay, kShopBinding));
    // The blanks around the id are dropped before it is stored.
    kbtest::wait(TerminalPlus::enable(" 7 ", "8600"));
    EXPECT_EQ(lanBinding(), (Binding{{"ipAddress", "127.0.0.1"}, {"port", "8600"}, {"ecrId", "7"}}));
    EXPECT_TRUE(TerminalPlus::flag());
    EXPECT_EQ(kbtest::prefs().getBool(TerminalPlus::kEnabledKey), true);
    EXPECT_TRUE(TerminalPlus::hasLifecycleObserver());

    // Enabling again while the mode is on may change the port, but must not save the current
    // loopback binding as the earlier one. The check after disable() relies on this: it expects
    // the shop binding, not port 8600.
    kbtest::wait(TerminalPlus::enable("8", "8601"));
    EXPECT_EQ(lanBinding()->value("port"), "8601");

    // Set by hand so that its removal by disable() can be seen.
    kbtest::wait(kbtest::prefs().setBool(TerminalPlus::kLinkedKey, true));
    kbtest::wait(TerminalPlus::disable());
    EXPECT_EQ(lanBinding(), kShopBinding);
    EXPECT_FALSE(TerminalPlus::flag());
    EXPECT_EQ(kbtest::prefs().getBool(TerminalPlus::kEnabledKey), false);
    EXPECT_FALSE(kbtest::prefs().contains(TerminalPlus::kPrevBindingKey));
    EXPECT_FALSE(kbtest::prefs().contains(TerminalPlus::kLinkedKey));
}

TEST(TerminalPlus, WithoutAnEarlierBindingDisableFallsBackToTheSharedRow)
{
    kbtest::wait(TerminalPlus::enable("7", "8600"));
    // With nothing to restore, no earlier binding is recorded.
    EXPECT_FALSE(kbtest::prefs().contains(TerminalPlus::kPrevBindingKey));
    // A saved binding that cannot be parsed is treated like a missing one: disable() still
    // succeeds and leaves the till without its own binding.
    kbtest::wait(kbtest::prefs().setString(TerminalPlus::kPrevBindingKey, "{not json"));
    kbtest::wait(TerminalPlus::disable());
    EXPECT_EQ(lanBinding(), std::nullopt);
}

TEST(TerminalPlus, IsEnabledNeedsTheModeAndALoopbackBinding)
{
    // The mode is written straight to the preferences, bypassing enable(), so the in-memory flag
    // changes only when isEnabled() works it out.
    kbtest::wait(kbtest::prefs().setBool(TerminalPlus::kEnabledKey, true));
    kbtest::wait(CardTerminalBinding::setBinding(CardProcessor::globalPay, kShopBinding));
    // The saved mode alone is not enough: with the binding on a shop address the answer is no, and
    // the flag stays off.
    EXPECT_FALSE(kbtest::wait(TerminalPlus::isEnabled()));
    EXPECT_FALSE(TerminalPlus::flag());

    // Blanks around the address do not stop it from counting as loopback.
    kbtest::wait(CardTerminalBinding::setBinding(
        CardProcessor::globalPay, {{"ipAddress", " 127.0.0.1 "}, {"port", "8600"}}));
    EXPECT_TRUE(kbtest::wait(TerminalPlus::isEnabled()));
    EXPECT_TRUE(TerminalPlus::flag());
    // A loopback address is a mistake only while the mode is off. The same kind of address is
    // reported as misconfigured below, once isEnabled() has cleared the flag; blanks and letter
    // case do not matter there.
    EXPECT_FALSE(TerminalPlus::isMisconfiguredLoopback("127.0.0.1"));

    kbtest::wait(kbtest::prefs().setBool(TerminalPlus::kEnabledKey, false));
    EXPECT_FALSE(kbtest::wait(TerminalPlus::isEnabled()));
    EXPECT_TRUE(TerminalPlus::isMisconfiguredLoopback(" LocalHost "));
}

TEST(TerminalPlus, LoopbackTextsAndTheStubsAnswers)
{
    // A shop address has no special text, so the caller uses its own.
    EXPECT_EQ(TerminalPlus::connectFailureMessage("10.0.0.5"), std::nullopt);
    EXPECT_EQ(TerminalPlus::connectFailureMessage("127.0.0.1"), TerminalPlus::kMisconfiguredText);
    // The mode is off here, yet passing true selects the text for an unreachable app. The IPv6
    // loopback address counts as loopback too.
    EXPECT_EQ(TerminalPlus::connectFailureMessage("::1", true), TerminalPlus::kUnreachableText);
    EXPECT_TRUE(TerminalPlus::kUnreachableText.contains("\n\nMake sure the Payments app"));
    EXPECT_FALSE(kbtest::wait(TerminalPlus::announceReady()));

    const GlobalTerminalResult r = kbtest::wait(TerminalPlus::registerWithPaymentApp());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, "Could not read this app's package name.");
    EXPECT_TRUE(r.data.isEmpty());

    // A missing or empty error counts as unreachable, and known texts match whatever their letter
    // case. "EMPTY BATCH" does not count, because a terminal that sends it has been reached.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, true},
        {QString(), true},
        {TerminalPlus::kUnreachableText.toUpper(), true},
        {"Connection refused", true},
        {GlobalTerminalService::kIdle, true},
        {"Payments app unreachable", true},
        {GlobalTerminalService::kNotConfigured, true},
        {TerminalPlus::kPackageNameText, false},
        {"EMPTY BATCH", false},
    };
    for (const auto& [error, unreachable] : cases) {
        EXPECT_EQ(TerminalPlus::isUnreachableError(error), unreachable)
            << error.value_or("(none)").toStdString();
    }
}

TEST(TerminalPlus, SwitchingDropsTheLink)
{
    lanterm::LanTerminal terminal;
    ASSERT_NE(terminal.start(), 0);
    // The link is opened first and checked to be live; otherwise its absence after enable() would
    // prove nothing.
    auto r = lantest::startTask(GlobalTerminalLink::ensure("127.0.0.1", terminal.port()));
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    ASSERT_TRUE(GlobalTerminalLink::isLive());
    // The link is dropped although the new binding names the same address and port, so switching
    // the mode does not keep an old connection.
    kbtest::wait(TerminalPlus::enable("7", QString::number(terminal.port())));
    EXPECT_FALSE(GlobalTerminalLink::isLive());
    EXPECT_TRUE(kbtest::loggedContaining("[TERMINAL_LINK] drop live=true"));
}

TEST(TerminalPlus, AfterARestartTheFlagFollowsTheSavedModeOnceStartUpRan)
{
    kbtest::wait(kbtest::prefs().setBool(TerminalPlus::kEnabledKey, true));
    // The binding is stored as raw JSON under its preference key, the state an earlier run would
    // have left behind.
    kbtest::wait(kbtest::prefs().setString(
        "card_binding_globalPay", R"({"ipAddress":"127.0.0.1","port":"8600","ecrId":"7"})"));
    EXPECT_FALSE(TerminalPlus::flag()); // a new process
    RecordingView view;
    kbtest::wait(app::main({}, view));
    // The flag is polled because it may still be unset when main() has finished.
    ASSERT_TRUE(kbtest::waitUntil([] { return TerminalPlus::flag(); }));
    EXPECT_TRUE(StartupSequence::ranSteps().contains(24));
    // With the mode on, a failed loopback connection is put down to the payments app and no longer
    // to the settings.
    EXPECT_EQ(TerminalPlus::connectFailureMessage("127.0.0.1"), TerminalPlus::kUnreachableText);
}

// One set-up text and the exact error it must give.
struct BadSetup {
    const char* text;
    const char* error;
};

class CardTerminalSetupRefuses : public ::testing::TestWithParam<BadSetup> {};

TEST_P(CardTerminalSetupRefuses, AndStoresNothing)
{
    const CardTerminalSetup::Result r =
        kbtest::wait(CardTerminalSetup::apply(QString::fromUtf8(GetParam().text)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QString::fromUtf8(GetParam().error));
    // No key at all may be stored. In "lan_enabled=on" followed by an unknown key, the valid first
    // line must not take effect before the second is refused.
    EXPECT_TRUE(kbtest::prefs().keys().isEmpty()) << kbtest::prefs().keys().join(",").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CardTerminalSetupRefuses,
    ::testing::Values(
        BadSetup{"", "no settings given"},
        BadSetup{"lan_enabled=on\ncolour=blue", "line 2: unknown key \"colour\""},
        BadSetup{"lan_enabled=maybe", "line 1: lan_enabled is on or off"},
        BadSetup{"terminal_plus=on\nport=0", "line 2: port is a number from 1 to 65535"},
        BadSetup{"terminal_plus=on", "port is needed with terminal_plus=on or ip_address"},
        BadSetup{"ip_address=127.0.0.1\nport=8600", "a loopback ip_address needs terminal_plus=on"},
        BadSetup{"terminal_plus=on\nip_address=10.0.0.5\nport=1",
                 "terminal_plus=on sets the address itself; leave out ip_address"},
        BadSetup{"lan_enabled", "line 1: expected key=value"},
        BadSetup{"cloud_enabled=on", "cloud_enabled and cloud_user go together"},
        BadSetup{"cloud_enabled=on\ncloud_user=owner", "line 2: cloud_user is a user id"}));

TEST(CardTerminalSetup, PutsTheTillOnATerminalOnThisDevice)
{
    lanterm::LanTerminal terminal;
    ASSERT_NE(terminal.start(), 0);
    const QString input = QStringLiteral("# the demo till\nlan_enabled=on\nterminal_plus=on\n"
                                         "port=%1\necr_id=1\n")
                              .arg(terminal.port());
    const CardTerminalSetup::Result r = kbtest::wait(CardTerminalSetup::apply(input));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Only the switches are listed as stored; the port and ecr_id go into the binding.
    EXPECT_EQ(r.stored, (QStringList{"lan_enabled", "terminal_plus"}));
    EXPECT_TRUE(kbtest::wait(TerminalPlus::isEnabled()));

    // The shared row as the settings sync leaves it: the loopback address blanked.
    lantest::writeTerminalSettings(QString(), "9110", "9");
    // The shared row has no address now, so the LAN path can be on only through the till's own
    // binding.
    EXPECT_TRUE(kbtest::wait(GlobalTerminalService::isEnabled()));
    const GlobalTerminalResult report = kbtest::wait(GlobalTerminalService::getBatchReport());
    EXPECT_TRUE(report.success) << report.errorMessage.value_or("").toStdString();
    ASSERT_EQ(terminal.framesOf("MSG").size(), 1);
    // The command carries id 1 from the till's binding, not 9 from the shared row.
    EXPECT_EQ(terminal.framesOf("MSG")[0].message.value("data").toObject().value("EcrId").toString(),
              "1");

    const CardTerminalSetup::Result off =
        kbtest::wait(CardTerminalSetup::apply("terminal_plus=off\nlan_enabled=off"));
    ASSERT_TRUE(off.ok);
    // The till had no binding before the set-up, so switching off leaves it with none.
    EXPECT_EQ(lanBinding(), std::nullopt);
    EXPECT_FALSE(TerminalPlus::flag());
}

// The cloud switch belongs to one user: it is stored for that user only, and the till's own
// switch waits for that user's sign-in.
TEST(CardTerminalSetup, StoresTheCloudSwitchForItsUserOnly)
{
    const CardTerminalSetup::Result r =
        kbtest::wait(CardTerminalSetup::apply("cloud_enabled=on\ncloud_user=4"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.stored, QStringList{"cloud_enabled"});
    // The user id is appended to the key prefix, so each user has a separate switch.
    EXPECT_EQ(kbtest::prefs().getBool(GlobalPayCloudService::kUserSwitchPrefix + "4"), true);
    EXPECT_FALSE(kbtest::prefs().contains(GlobalPayCloudService::kEnabledKey));
}

TEST(CardTerminalSetup, BindsAShopNetworkTerminal)
{
    const CardTerminalSetup::Result r = kbtest::wait(
        CardTerminalSetup::apply("ip_address= 10.0.0.5 \nport=8600\necr_id=3"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(lanBinding(), (Binding{{"ipAddress", "10.0.0.5"}, {"port", "8600"}, {"ecrId", "3"}}));
    // Binding a shop terminal leaves the Terminal+ switch unwritten, not even stored as off.
    EXPECT_FALSE(kbtest::prefs().contains(TerminalPlus::kEnabledKey));
}

} // namespace
