/*
 * Follows the way a user takes to the printer list: the drawer entry is clicked, the navigator
 * shows the screen, and the star on a card is pressed. Navigation and loading are asynchronous, so
 * the test waits for a visible condition after these steps before it looks up widgets.
 */
#include "printer_setup_fixture.h"

#include "admin/services/pos_permissions.h"
#include "drawer/add/edit_printer/printer_list.h"
#include "drawer/main_drawer.h"
#include "navigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

using namespace setupfix;

namespace {

class SideMenuEntry : public PrinterSetupTest {
protected:
    void SetUp() override
    {
        PrinterSetupTest::SetUp();
        kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_admin"), true));
        // Comes after the is_admin write, so that permissions worked out before it are not used
        // for the drawer.
        PosPermissions::instance().invalidate();
        host.resize(900, 700);
        navigatorKey().attach(&host);
        host.show();
    }
    // The navigator is reached through a global function and was given a pointer to `host`. It has
    // to let go here, before `host` is destroyed with the fixture.
    void TearDown() override { navigatorKey().reset(); }

    QStackedWidget host;
};

TEST_F(SideMenuEntry, AddEditPrinterOpensThePrinterListWithItsCards)
{
    addPrinter({1, "Front Counter", "network", "127.0.0.1", 9100, "80mm", 1});
    addPrinter({2, "Bar", "bluetooth", "AA:BB:CC:DD:EE:FF", QVariant()});
    auto* page = new QWidget;
    ASSERT_TRUE(navigatorKey().push([page] { return page; }));
    auto* drawer = new MainDrawer(page);
    QAbstractButton* entry = drawer->entry(QStringLiteral("addEditPrinter"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Add/Edit Printer"));
    drawer->open();
    entry->click();
    // The cast gives null until the current screen is the printer list, so this waits for the
    // right screen and not just for any change.
    ASSERT_TRUE(kbtest::waitUntil([] { return qobject_cast<AddEditPrinter*>(navigatorKey().currentScreen()); }));
    auto* list = qobject_cast<AddEditPrinter*>(navigatorKey().currentScreen());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !list->state().loading(); }));
    kbtest::processEvents();
    const QList<QWidget*> cards = list->findChildren<QWidget*>("printerCard");
    ASSERT_EQ(cards.size(), 2);
    // One badge for two cards, as "Bar" is not the default.
    EXPECT_EQ(list->findChildren<QLabel*>("defaultBadge").size(), 1);
    QStringList types;
    for (QLabel* l : list->findChildren<QLabel*>("typeLine")) {
        types << l->text();
    }
    // Sorted so that the check does not depend on the order of the cards.
    types.sort();
    EXPECT_EQ(types, (QStringList{"Bluetooth Printer", "Network Printer"}));
    // The star of the default printer leaves the till without one, on screen too.
    QPushButton* star = nullptr;
    // Both cards may have a star, so the right one is found through the badge on the same card.
    for (QWidget* card : cards) {
        if (card->findChild<QLabel*>("defaultBadge")) {
            star = card->findChild<QPushButton*>("defaultAction");
        }
    }
    ASSERT_NE(star, nullptr);
    star->click();
    // Looks the badges up afresh in each round instead of using `cards`, whose widgets may have
    // been replaced after the click.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::processEvents();
        return list->findChildren<QLabel*>("defaultBadge").isEmpty();
    }));
    EXPECT_EQ(rows("SELECT * FROM printers WHERE is_default = 1").size(), 0);
}

} // namespace
