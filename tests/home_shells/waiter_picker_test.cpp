/*
 * Checks how the till lists its service staff, counts their held orders and asks who is serving.
 * The first tests call the staff and count queries directly; later ones drive them through a
 * ShellWindow, where showPicker() waits for the staff, raises the due flag and waits for the
 * counts. The flags sit in the WaiterPickerState singleton and the choice in the preferences, and
 * refreshApp() decides whether the picker comes back. The last test runs without the fixture, and
 * so without its staff.
 */
#include "functions/common_functions.h"
#include "harness.h"
#include "home_shells_fixture.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "shell_window.h"
#include "tab/waiter_picker.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using hsfix::ShellWindow;

namespace {

class WaiterPickerTest : public ::testing::Test {
protected:
    void SetUp() override { hsfix::loadStaff(); }

    // The texts come in the order of the widget tree, so callers sort them or look for one text.
    static QStringList cardTexts(const QWidget* picker)
    {
        QStringList texts;
        const auto cards = picker->findChildren<QToolButton*>(QStringLiteral("waiterCard"));
        for (const QToolButton* card : cards) {
            texts << card->text();
        }
        return texts;
    }

    // A tablet whose picker is due and on screen with its counts loaded.
    static void showPicker(ShellWindow& w)
    {
        // The staff must be loaded before the flag is raised, because a picker that is due with no
        // staff is skipped. An ASSERT in this helper leaves the helper but not the calling test.
        ASSERT_TRUE(kbtest::waitUntil([&] { return w.tablet()->waiters().size() == 3; }));
        WaiterPickerState::instance().setWaiterPickerDue(true);
        // ": 2" is the end of Ann Lee's count line and fits both "Total Orders: 2" and "Total
        // Sales: 2", so the wait works in either mode.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            return w.tablet()->picker() && cardTexts(w.tablet()->picker())
                                               .join(QLatin1Char('|'))
                                               .contains(QStringLiteral(": 2"));
        }));
    }
};

} // namespace

TEST_F(WaiterPickerTest, ListsPermission49InServiceStaffRolesOnly)
{
    const DbRows staff = kbtest::wait(waiter_picker::serviceStaff());
    QStringList ids;
    for (const DbRow& row : staff) {
        ids << row.value(QStringLiteral("id")).toString();
        EXPECT_EQ(row.value(QStringLiteral("permission_id")).toInt(), 49);
    }
    // Sorted as text, so the order the query returns is left untested.
    ids.sort();
    // Not Cy (49 outside a service role), not Di (a service role without 49).
    EXPECT_EQ(ids, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("9")}));
}

TEST_F(WaiterPickerTest, CountsHeldOrdersUnderTheDisplayName)
{
    const DbRows staff = kbtest::wait(waiter_picker::serviceStaff());
    const DbRows counted = kbtest::wait(waiter_picker::withOrderCounts(staff));
    // Keyed by display name. A name that is missing reads as 0 and so fails the checks below.
    QMap<QString, QVariant> byName;
    for (const DbRow& row : counted) {
        byName.insert(waiter_picker::displayName(row), row.value(QStringLiteral("total_order")));
    }
    // "null" as a last name shows the first name alone, and her holds are found under it.
    EXPECT_EQ(byName.value(QStringLiteral("Bo")).toInt(), 1);
    EXPECT_EQ(byName.value(QStringLiteral("Ann Lee")).toInt(), 2);
}

TEST_F(WaiterPickerTest, AWaiterWithoutHoldsHasNoCountLine)
{
    // Removes Bo's one hold. His card must then show the bare name, not a count of 0.
    hsfix::exec(QStringLiteral("DELETE FROM hold_sales_local WHERE waiter_name = 'Bo'"));
    ShellWindow w(1000);
    showPicker(w);
    WaiterPicker* picker = w.tablet()->picker();
    EXPECT_EQ(picker->title(), QStringLiteral("SELECT WAITER"));
    QStringList texts = cardTexts(picker);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Ann Lee\nTotal Orders: 2"), QStringLiteral("Bo"),
                                  QStringLiteral("Wes Hall")}));
}

TEST_F(WaiterPickerTest, RetailRegisterAsksForTheCashier)
{
    // Set before the window is built. The count stays 2; the title and the count's label change.
    AppState::instance().setRetailMode(true);
    ShellWindow w(1000);
    showPicker(w);
    EXPECT_EQ(w.tablet()->picker()->title(), QStringLiteral("SELECT CASHIER"));
    EXPECT_TRUE(
        cardTexts(w.tablet()->picker()).contains(QStringLiteral("Ann Lee\nTotal Sales: 2")));
}

TEST_F(WaiterPickerTest, AChoiceHidesItUntilAResetOnAMultiUserTill)
{
    // This preference makes the reset raise the picker again; the next test shows the flag lowered
    // without it.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isMultipleUser"), true));
    ShellWindow w(1000);
    showPicker(w);
    const auto cards =
        w.tablet()->picker()->findChildren<QToolButton*>(QStringLiteral("waiterCard"));
    // Stays null if no card matches, which the ASSERT below catches before the click. The match is
    // on part of the text, since the card also carries a count line.
    QToolButton* bo = nullptr;
    for (QToolButton* card : cards) {
        if (card->text().contains(QStringLiteral("Bo"))) {
            bo = card;
        }
    }
    ASSERT_NE(bo, nullptr);
    QTest::mouseClick(bo, Qt::LeftButton);
    ShellWindow::turn();
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("selected_waiter")), QStringLiteral("Bo"));
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("selected_waiter_id")), 3);
    EXPECT_EQ(w.tablet()->shown(), DashboardTab::Shown::Pages);

    // The order ends (a sale lowers the choice): still hidden until the reset raises it.
    WaiterPickerState::instance().setWaiterChosen(false);
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->shown(), DashboardTab::Shown::Pages);
    // The reset, and not the end of the order, brings the picker back.
    kbtest::wait(CommonFunctions::refreshApp(w.tablet(), {}));
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->shown(), DashboardTab::Shown::WaiterPicker);
}

TEST_F(WaiterPickerTest, WithMultipleUserOffTheResetLowersIt)
{
    WaiterPickerState::instance().setWaiterPickerDue(true);
    // No window is needed here, as the test reads just the flag.
    kbtest::wait(CommonFunctions::refreshApp(nullptr, {}));
    EXPECT_FALSE(WaiterPickerState::instance().waiterPickerDue());
}

TEST(WaiterPickerEmpty, NoServiceStaffSkipsItWithAWarning)
{
    // loadStaff() is not run here, so the business id is set by hand.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    ShellWindow w(1000);
    WaiterPickerState::instance().setWaiterPickerDue(true);
    ShellWindow::turn();
    EXPECT_EQ(w.tablet()->shown(), DashboardTab::Shown::Pages);
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("no service staff")));
}
