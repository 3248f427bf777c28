/*
 * Pins down what CommonFunctions::refreshApp leaves behind when it starts a fresh order. Most
 * tests store values of a running order as preferences, run the reset to its end and compare the
 * keys, some of which must be gone, some emptied and some set to a default. The widget passed as
 * context decides how the reset treats the screens: a page above the home is closed, while the
 * home itself gets its static customer and table values put back. Later tests cover the request to
 * the open register to reset its menu, a sign-out under way and a database without the optional
 * tables.
 */
#include "functions/common_functions.h"
#include "functions/paytm_status.h"
#include "harness.h"
#include "home_shells_fixture.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "screens/cart_screen.h"
#include "screens/home_screen.h"
#include "shell_window.h"
#include "tab/home_tab.h"
#include "tab/register_totals.h"
#include "tab/waiter_picker.h"

#include <QTimer>

#include <gtest/gtest.h>

using hsfix::ShellWindow;

namespace {

class RegisterReset : public ::testing::Test {
protected:
    void SetUp() override { hsfix::loadStaff(); }
    static MemoryPreferenceStore& prefs() { return kbtest::prefs(); }
    // Without a context there is no screen to close or put back, which suits the tests that only
    // look at preferences. The wait covers the whole reset, so the results can be read straight
    // after it.
    static void reset(QWidget* context = nullptr)
    {
        kbtest::wait(CommonFunctions::refreshApp(context, {}));
    }
};

} // namespace

TEST_F(RegisterReset, ClearsTheLineKeysAndTellsTheCustomerDisplay)
{
    // The two kinds of line keys end differently. Numbered keys such as "12" and "12price" are
    // removed, while a name listed under "selected", here "Size", leads to "Size" and "Sizeprice",
    // which are left as empty lists.
    const QStringList list{QStringLiteral("Cheese")};
    kbtest::wait(prefs().setStringList(QStringLiteral("12"), list));
    kbtest::wait(prefs().setStringList(QStringLiteral("12price"), list));
    kbtest::wait(prefs().setStringList(QStringLiteral("7"), list));
    kbtest::wait(prefs().setStringList(QStringLiteral("selected"), {QStringLiteral("Size")}));
    kbtest::wait(prefs().setStringList(QStringLiteral("Size"), {QStringLiteral("Large")}));
    kbtest::wait(prefs().setStringList(QStringLiteral("Sizeprice"), {QStringLiteral("2")}));
    kbtest::wait(prefs().setDouble(QStringLiteral("balance"), 12.5));
    kbtest::wait(prefs().setString(QStringLiteral("currencyCode"), QStringLiteral("CAD")));
    kbtest::wait(prefs().setString(QStringLiteral("customer_name"), QStringLiteral("Gold")));
    kbtest::wait(prefs().setString(QStringLiteral("selected_waiter"), QStringLiteral("Bo")));
    kbtest::wait(prefs().setInt(QStringLiteral("selected_waiter_id"), 3));
    kbtest::wait(prefs().setString(QStringLiteral("Moneris_payment_data"), QStringLiteral("x")));

    reset();

    // "7price" was never stored, so this also shows that the reset does not create a missing
    // partner key.
    for (const char* key : {"12", "12price", "7", "7price"}) {
        EXPECT_FALSE(prefs().contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(prefs().getStringList(QStringLiteral("Size")), QStringList());
    EXPECT_EQ(prefs().getStringList(QStringLiteral("Sizeprice")), QStringList());
    EXPECT_EQ(prefs().getStringList(QStringLiteral("selected")), QStringList());
    // The event still carries the old balance, 12.5 written as "12.50", although the balance
    // itself reads 0 afterwards. The reset therefore has to build the event before it clears the
    // balance.
    EXPECT_EQ(prefs().getString(QStringLiteral("display_event")),
              QStringLiteral(R"({"type":"payment","total":"12.50","currency":"CAD"})"));
    EXPECT_EQ(prefs().getDouble(QStringLiteral("balance")), 0.0);
    EXPECT_EQ(prefs().getString(QStringLiteral("customer_name")), QString());
    // Id 1 is the walk-in contact loaded by the fixture, so the next order starts with a customer
    // set even though the name is empty.
    EXPECT_EQ(prefs().getString(QStringLiteral("customer_id")), QStringLiteral("1"));
    EXPECT_EQ(prefs().getString(QStringLiteral("total")), QStringLiteral("0"));
    EXPECT_EQ(prefs().getString(QStringLiteral("method")), QStringLiteral("cash"));
    EXPECT_EQ(prefs().getString(QStringLiteral("Moneris_payment_data")), QString());
    // The waiter's id goes with the name, so the next order carries no stale waiter.
    EXPECT_EQ(prefs().getString(QStringLiteral("selected_waiter")), QString());
    EXPECT_EQ(prefs().getInt(QStringLiteral("selected_waiter_id")), 0);
    EXPECT_FALSE(prefs().contains(QStringLiteral("cart_state_v2")));
}

TEST_F(RegisterReset, CustomerDisplayDefaultsWithoutBalanceOrCurrency)
{
    reset();
    // A missing balance is shown as zero with two decimals, and a missing currency code as a
    // dollar sign.
    EXPECT_EQ(prefs().getString(QStringLiteral("display_event")),
              QStringLiteral(R"({"type":"payment","total":"0.00","currency":"$"})"));
}

// The flag is worked out again on every reset: false while the groups' table is empty, true after
// one row is added, with no other change between the two calls.
TEST_F(RegisterReset, KitchenTicketButtonFollowsTheKitchenTicketGroups)
{
    reset();
    EXPECT_EQ(prefs().getBool(QStringLiteral("show_kot_button")), false);
    hsfix::addKot();
    reset();
    EXPECT_EQ(prefs().getBool(QStringLiteral("show_kot_button")), true);
}

TEST_F(RegisterReset, TerminalFlagsBecomeFalseWhenMissingAndTrueStays)
{
    // Only one of the three flags is stored beforehand. This one must keep its value, while the
    // two missing ones are written as false.
    kbtest::wait(prefs().setBool(QStringLiteral("isGlobalEnabled"), true));
    reset();
    EXPECT_EQ(prefs().getBool(QStringLiteral("isMonerisEnabled")), false);
    EXPECT_EQ(prefs().getBool(QStringLiteral("isGravityEnabled")), false);
    EXPECT_EQ(prefs().getBool(QStringLiteral("isGlobalEnabled")), true);
}

TEST_F(RegisterReset, StopsThePaytmPoll)
{
    QTimer poll;
    // With an interval of one minute the timer is still active after the reset unless the reset
    // stopped it.
    poll.start(60000);
    paytm::paytmStatusTimer() = &poll;
    reset();
    EXPECT_FALSE(poll.isActive());
    // The shared pointer to the timer has to be dropped too, since the timer itself lives on this
    // test's stack.
    EXPECT_TRUE(paytm::paytmStatusTimer().isNull());
}

struct ModeCase {
    const char* name;
    bool retail;
    bool qsr;
    qint64 index;
};

class ResetIndex : public RegisterReset, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ResetIndex, SelectsTheRegisterTabOnlyInRetailOrQuickService)
{
    const ModeCase& c = GetParam();
    kbtest::wait(prefs().setBool(QStringLiteral("isRetail"), c.retail));
    kbtest::wait(prefs().setBool(QStringLiteral("isQsrMode"), c.qsr));
    // The start value 2 is none of the expected results, so a pass means that the reset wrote the
    // index.
    kbtest::wait(prefs().setInt(QStringLiteral("index"), 2));
    reset();
    EXPECT_EQ(prefs().getInt(QStringLiteral("index")), c.index);
}

// Either mode alone selects index 1; with both off the reset goes to 0.
INSTANTIATE_TEST_SUITE_P(Table, ResetIndex,
                         ::testing::Values(ModeCase{"Retail", true, false, 1},
                                           ModeCase{"QuickService", false, true, 1},
                                           ModeCase{"Restaurant", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterReset, APageOverTheHomeClosesAndTheHomeValuesStay)
{
    ShellWindow w(400);
    w.pushOn(0);
    // The page is fetched before the reset because the reset closes it, which brings the stack
    // from depth 2 back to 1.
    QWidget* payment = w.stack(0)->currentScreen();
    HomeScreen::homeCustomerName = QStringLiteral("Gold");
    CartScreen::cartTableName = QStringLiteral("T7");
    reset(payment);
    EXPECT_EQ(w.stack(0)->depth(), 1);
    EXPECT_EQ(HomeScreen::homeCustomerName, QStringLiteral("Gold"));
    EXPECT_EQ(CartScreen::cartTableName, QStringLiteral("T7"));

    // Called from the first page of its stack, the homes' values go back to the walk-in.
    HomeScreen::typeAheadController.text = QStringLiteral("Gol");
    // These are static values that outlive any one screen, so each is given a value unlike its
    // default before the second reset.
    HomeTab::tabCustomerId = QStringLiteral("2");
    RegisterTotals::returnedAmount = 4.5;
    reset(w.stack(0)->currentScreen());
    EXPECT_EQ(HomeScreen::homeCustomerName, QStringLiteral("Walk-In Customer"));
    // The screens use "0" for the walk-in customer, while the stored customer_id becomes "1" in
    // the first test. The two must not be mixed up.
    EXPECT_EQ(HomeScreen::homeCustomerId, QStringLiteral("0"));
    EXPECT_EQ(HomeScreen::typeAheadController.text, QString());
    EXPECT_EQ(HomeTab::tabCustomerId, QStringLiteral("0"));
    EXPECT_EQ(CartScreen::cartTableName, QString());
    EXPECT_EQ(RegisterTotals::returnedAmount, 0.0);
}

TEST_F(RegisterReset, AsksForTheMenuResetOnTheTabletOnly)
{
    {
        // The inner scope destroys the phone window before the tablet window is built, so only one
        // register module is alive at a time.
        ShellWindow phone(400);
        reset(phone.phone());
        EXPECT_FALSE(AppState::instance().menuResetRequested());
    }
    ShellWindow tablet(1000);
    int notices = 0;
    QObject::connect(&AppState::instance(), &AppState::changed, tablet.module.get(), [&] {
        if (AppState::instance().menuResetRequested()) {
            ++notices;
            // Lowering the flag inside the handler keeps the same request from being counted again
            // on a later change.
            AppState::instance().clearMenuReset();
        }
    });
    reset(tablet.tablet());
    // Either the open register took it at once, or this listener saw it.
    const int taken = kbtest::loggedContaining(QStringLiteral("[REGISTER] menu reset")) ? 1 : 0;
    // A request taken at once gives 0 + 1, and one seen by the listener gives 1 + 0. Neither or
    // both would fail.
    EXPECT_EQ(notices + taken, 1);
}

TEST_F(RegisterReset, ASignOutMeanwhileStaysAndNothingIsAskedOfTheRegister)
{
    ShellWindow tablet(1000);
    AppState::instance().clearMenuReset(); // the reset of the home's opening
    // The sign-out flag is set after the window has opened and had its own reset, so only the
    // reset below runs under it.
    kbtest::wait(prefs().setBool(QStringLiteral("is_logout"), true));
    reset(tablet.tablet());
    EXPECT_EQ(prefs().getBool(QStringLiteral("is_logout")), true);
    EXPECT_FALSE(AppState::instance().menuResetRequested());
}

// This test uses no fixture, because RegisterReset would call loadStaff and create the very tables
// that must be missing here.
TEST(RegisterResetBareTill, ReadsNoTableThatIsNotThereYet)
{
    // A till without the kitchen-ticket and held-order tables (they arrive with their own
    // work): the reset and the picker's counts ask first instead of failing a query.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    kbtest::wait(CommonFunctions::refreshApp(nullptr, {}));
    const DbRows counted = kbtest::wait(waiter_picker::withOrderCounts(
        DbRows{DbRow{{QStringLiteral("username"), QStringLiteral("ann")}}}));
    // The row is kept even though there are no held orders to count for it.
    EXPECT_EQ(counted.size(), 1);
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("show_kot_button")), false);
    // A failed query could go unnoticed in the results, so the log is searched for its error text
    // as well.
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("no such table")));
}
