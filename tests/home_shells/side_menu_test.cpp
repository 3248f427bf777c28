// The side menu: its entries by edition, mode, window width, scale switch and companies; the
// lock marks and approvals; the sign-out and the manual sync.

#include "Local_db/local_db.h"
#include "drawer/drawer_actions.h"
#include "drawer/main_drawer.h"
#include "harness.h"
#include "models/app_state.h"
#include "services/app_product_service.h"
#include "services/master_data_completeness.h"
#include "navigator.h"
#include "screens/login.h"
#include "tab/plain_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test starts from business 1 with the scale switched on, an admin signed in, no product
// loaded and retail mode off, so a test body states just what it changes. Changes must be made
// before openMenu(), which builds a new drawer.
class SideMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This id must match the business row inserted below.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        LocalDB db;
        // The scale switch is the text "TRUE" inside the JSON, not a JSON boolean. The JSON is
        // bound as a parameter, which keeps its quotes out of the SQL.
        const auto r = kbtest::wait(db.updateTable(
            QStringLiteral("INSERT INTO business (id, name, is_active, pos_settings) VALUES "
                           "(1, 'Harbour Bean', 1, ?)"),
            {QStringLiteral("{\"enable_weighing_scale\":\"TRUE\"}")}));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing business.
        ASSERT_FALSE(r.failed) << r.error.toStdString();
        // With this on, the entry tests are not about rights; the two permission tests set it to
        // false before they open the menu.
        kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_admin"), true));
        kbtest::wait(AppProductService::clear());
        // The mode lives in a singleton that outlives the fixture, and the entries test leaves it
        // on, so it has to be lowered before every test.
        AppState::instance().setRetailMode(false);
    }

    // Replaces `page`, which destroys the previous page; a drawer from an earlier call must not be
    // used after the next one. The page gets its width before the drawer is built on it.
    MainDrawer* openMenu(int width)
    {
        page = std::make_unique<QWidget>();
        page->resize(width, 800);
        page->show();
        auto* drawer = new MainDrawer(page.get());
        drawer->open();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // pointer. On a timeout the test is marked failed, yet the caller still gets the drawer.
        EXPECT_TRUE(kbtest::waitUntil([&] { return drawer->isLoaded(); }));
        return drawer;
    }

    std::unique_ptr<QWidget> page;
};

TEST_F(SideMenu, TheEntriesFollowTheEditionTheModeTheWidthAndTheCompanies)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("kavrobooks_companies_server_count"), 2));
    // Comparing whole lists pins the order as well as the presence of the 18 entries.
    EXPECT_EQ(openMenu(1280)->entryLabels(),
              (QStringList{"DSR(Daily Sale Report)", "Add/Edit Printer", "Add Weighing Scale",
                           "Multi Monitor", "KOT Mapping", "Recent Transaction",
                           "Open/Close Register", "Clock In/Clock Out", "Admin", "Knowledgebase",
                           "Sync DataBase", "Floor Plan Designer", "Switch Company", "Settings",
                           "KDS Cleanup", "App Theme", "Clear DB", "Logout"}));

    // The books edition.
    kbtest::wait(AppProductService::load());
    // Stops here if loading did not select the books edition, since the next list would then be
    // judged against the wrong one. Against the 18 entries above it lacks seven: DSR, Multi
    // Monitor, KOT Mapping, Recent Transaction, Open/Close Register, Floor Plan Designer and KDS
    // Cleanup.
    ASSERT_TRUE(AppProductService::isBooks());
    EXPECT_EQ(openMenu(1280)->entryLabels(),
              (QStringList{"Add/Edit Printer", "Add Weighing Scale", "Clock In/Clock Out", "Admin",
                           "Knowledgebase", "Sync DataBase", "Switch Company", "Settings",
                           "App Theme", "Clear DB", "Logout"}));

    // Retail mode, a narrow window, one company and no scale.
    kbtest::wait(AppProductService::clear());
    AppState::instance().setRetailMode(true);
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("kavrobooks_companies_server_count"), 1));
    LocalDB db;
    // An empty object drops the switch altogether, so this covers a missing key and not a "FALSE"
    // value.
    kbtest::wait(db.updateTable(QStringLiteral("UPDATE business SET pos_settings = '{}'")));
    const QStringList narrow = openMenu(600)->entryLabels();
    // All four conditions changed together, so a failure here names the entry but not the
    // condition behind it.
    for (const char* gone : {"KOT Mapping", "Floor Plan Designer", "KDS Cleanup", "Multi Monitor",
                             "Switch Company", "Add Weighing Scale"}) {
        EXPECT_FALSE(narrow.contains(QLatin1String(gone))) << gone;
    }
    // Guards the loop above, which an empty list would also pass.
    EXPECT_TRUE(narrow.contains(QStringLiteral("Open/Close Register")));
}

TEST_F(SideMenu, TheHeaderNamesTheSignedInUserOnlyWhenKnown)
{
    MainDrawer* drawer = openMenu(1280);
    EXPECT_FALSE(drawer->nameLabel()->isVisible());
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("_name"), QStringLiteral("Sam")));
    // The name was stored while the menu was open, so the menu is reopened to pick it up. There is
    // no wait after open(): the label must be right when it returns.
    drawer->close();
    drawer->open();
    EXPECT_TRUE(drawer->nameLabel()->isVisible());
    EXPECT_TRUE(drawer->nameLabel()->text().endsWith(QStringLiteral("Sam")));
}

TEST_F(SideMenu, ALockedEntryShowsItsLockAndAsksForApproval)
{
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_admin"), false));
    // The rights are a JSON array held as text. This single right unlocks the printer entry, while
    // dsr and settings stay locked; clockInOut is open without any right listed for it.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("all_permissions"),
                                           QStringLiteral("[\"pos.printer_setup\"]")));
    MainDrawer* drawer = openMenu(1280);
    EXPECT_TRUE(drawer->isLocked(QStringLiteral("dsr")));
    EXPECT_TRUE(drawer->isLocked(QStringLiteral("settings")));
    EXPECT_FALSE(drawer->isLocked(QStringLiteral("addEditPrinter")));
    EXPECT_FALSE(drawer->isLocked(QStringLiteral("clockInOut")));
    // A locked entry has to stay enabled, or the click below would not reach it and no approval
    // could be asked for.
    EXPECT_TRUE(drawer->entry(QStringLiteral("dsr"))->isEnabled());

    drawer->entry(QStringLiteral("dsr"))->click();
    QWidget* approval = nullptr;
    // The lambda stores what it finds on each poll, and waits for the panel to be visible as well
    // as created.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        approval = page->findChild<QWidget*>(QStringLiteral("kb_admin_auth"));
        return approval && approval->isVisible();
    }));
    auto* title = page->findChild<QLabel*>(QStringLiteral("kb_admin_auth_title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Manager Approval"));
    auto* cancel = page->findChild<QAbstractButton*>(QStringLiteral("kb_admin_auth_cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Nothing signals that the menu stayed open, so a fixed pause gives a wrong close the time to
    // happen.
    QTest::qWait(50);
    EXPECT_TRUE(drawer->isOpen()) << "a refusal leaves the menu open";
}

TEST_F(SideMenu, AnAdminTileRightOpensTheAdminHubWithoutAsking)
{
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_admin"), false));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("all_permissions"),
                                           QStringLiteral("[\"pos.admin_products\"]")));
    MainDrawer* drawer = openMenu(1280);
    bool opened = false;
    // Replaces the real opener with one that records the call and reports success, so the test
    // needs no admin hub.
    DrawerActions::booksAdminOpener = [&] {
        opened = true;
        return true;
    };
    drawer->entry(QStringLiteral("admin"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return opened; }));
    // Checked after the opener ran, when a prompt raised on the way would already have been
    // created.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("kb_admin_auth")), nullptr);
    EXPECT_FALSE(drawer->isOpen());
}

TEST_F(SideMenu, ASyncWithoutALastSyncTimeRunsTheCompletenessStepAndEnds)
{
    MainDrawer* drawer = openMenu(1280);
    // The counters are static and may have been raised by other tests, so the checks below compare
    // with these starting values.
    const int reconciles = MasterDataCompleteness::reconcileCount();
    const int checks = MasterDataCompleteness::checkNowCount();
    bool done = false;
    // No session here: the completeness step's page tries wait their seconds on the fake clock.
    auto sync = DrawerActions::syncCompanyData(page.get(), [&] { done = true; });
    // Each poll moves the fake clock one second, so the retries' delays pass without the test
    // waiting them out.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(std::chrono::seconds(1));
        return done;
    }));
    EXPECT_EQ(MasterDataCompleteness::reconcileCount(), reconciles + 1);
    EXPECT_EQ(MasterDataCompleteness::checkNowCount(), checks + 1);
    QTest::qWait(20);
    const QWidget* progress = page->findChild<QWidget*>(QStringLiteral("syncProgress"));
    // The progress widget may be deleted or just hidden; both count as ended.
    EXPECT_TRUE(progress == nullptr || !progress->isVisible());
    (void)drawer;
}

// The visible button labelled `text` in the window of `page`, or null.
QAbstractButton* shownButton(QWidget* page, const QString& text)
{
    // Searches the whole window, so a dialog placed outside `page` is found too. Hidden buttons
    // are skipped, as a closed dialog may still exist with the same text.
    for (QAbstractButton* b : page->window()->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

TEST_F(SideMenu, ClearDbAsksFirstAndLogoutAsksNothing)
{
    // This test needs screens that replace one another, so it builds its own stack for the
    // navigator and does not use the fixture's page.
    QStackedWidget root;
    root.resize(1280, 800);
    root.show();
    Navigator& nav = navigatorKey();
    nav.attach(&root);
    nav.registerRoute(Login::kRoute, [](const QVariantMap&) { return new Login; });
    // Becomes null by itself when the navigator deletes the screen.
    QPointer<QWidget> home;
    nav.replaceAll([&] {
        home = new QWidget;
        return home.data();
    });
    // The builder must have run inside replaceAll(), as `home` is used at once.
    ASSERT_TRUE(home);
    // This setting is the probe for all three cases: kept on cancel, gone after the wipe, kept on
    // logout.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("printer_name"), QStringLiteral("Front")));
    auto* drawer = new MainDrawer(home);
    drawer->open();

    // Cancelled: nothing changes.
    drawer->entry(QStringLiteral("clearDb"))->click();
    QAbstractButton* cancel = nullptr;
    // Waits for both buttons, so that the Cancel found belongs to the clear question.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        cancel = shownButton(home, QStringLiteral("Cancel"));
        return cancel && shownButton(home, DrawerActions::kClearConfirm);
    }));
    cancel->click();
    QTest::qWait(50);
    EXPECT_TRUE(kbtest::prefs().contains(QStringLiteral("printer_name")));
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("is_logout")));

    // Confirmed: the till is wiped and the sign-in screen is the only page.
    drawer->entry(QStringLiteral("clearDb"))->click();
    QAbstractButton* confirm = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        confirm = shownButton(home, DrawerActions::kClearConfirm);
        return confirm != nullptr;
    }));
    confirm->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return qobject_cast<Login*>(nav.currentScreen()) != nullptr; }));
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("printer_name")));
    // A single screen means there is no earlier page to go back to.
    EXPECT_EQ(nav.screens().size(), 1);

    // Logout: no question, the sign-in screen at once, the till's settings kept.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("printer_name"), QStringLiteral("Front")));
    // Sign-in replaced the first home, so logout needs a new home and a new drawer.
    nav.replaceAll([&] {
        home = new QWidget;
        return home.data();
    });
    auto* again = new MainDrawer(home);
    again->open();
    again->entry(QStringLiteral("logOut"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return qobject_cast<Login*>(nav.currentScreen()) != nullptr; }));
    EXPECT_TRUE(kbtest::prefs().contains(QStringLiteral("printer_name")));
    // The navigator outlives `root`, a local, and must let go of it before it is destroyed.
    nav.attach(nullptr);
}

} // namespace
