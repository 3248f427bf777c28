// The back-office shell against the books stand-in: what the edition, the rights and the link
// checks let it show, its chrome for one or several modules, the start page, the setup-wizard
// offer, the desk emptying, the navigation hooks and what it leaves behind when it closes.
//
// A screenshot of the shell after the menu pick is saved when KB_SHELL_SCREENSHOT names a file
// (the command is in the README's back-office shell section).

#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "retail/accounting/accounting_screen.h"
#include "drawer/main_drawer.h"
#include "platform/preference_store.h"
#include "admin/services/pos_permissions.h"
#include "retail/theme/retail_theme.h"
#include "retail/nav/qb_menu.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/retail_nav_hooks.h"
#include "retail/retail_page_windows.h"
#include "retail/retail_shell.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_selection.h"
#include "retail/widgets/location_picker.h"
#include "retail/widgets/retail_shortcuts.h"
#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_window_strip.h"
#include "retail/windows/r_windows.h"
#include "services/app_product_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QTest>

#include <memory>

namespace {

// Runs one statement on the local database and blocks until it is done. The ASSERT leaves just
// this function, so a caller such as seedRoles carries on with its next statement after a failure;
// the failed statement's error text is in the report.
void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
}

// The demo owner (an "admin#" role: every right) and a clerk who may only work in sales.
void seedRoles()
{
    // Order matters: tables come before their rows. The ids tie the rows together, so user 2 has
    // role 11, which holds permissions 100, 101 and 102, while user 3 has role 12 with 103 alone.
    // Roles 10 and 13 get no permission rows here. The inserts use fixed primary keys and would
    // collide if they ran twice on one database.
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, username TEXT, email TEXT)",
          "CREATE TABLE IF NOT EXISTS roles (id INTEGER PRIMARY KEY, name TEXT)",
          "CREATE TABLE IF NOT EXISTS model_has_roles (model_id INTEGER, role_id INTEGER)",
          "CREATE TABLE IF NOT EXISTS permissions (id INTEGER PRIMARY KEY, name TEXT)",
          "CREATE TABLE IF NOT EXISTS role_has_permissions (role_id INTEGER, permission_id INTEGER)",
          "INSERT INTO users (id, username, email) VALUES (1, 'owner@demo.test', 'owner@demo.test'), "
          "(2, 'clerk', 'clerk@demo.test')",
          "INSERT INTO roles (id, name) VALUES (10, 'Admin#1'), (11, 'Clerk#1')",
          "INSERT INTO model_has_roles (model_id, role_id) VALUES (1, 10), (2, 11)",
          "INSERT INTO permissions (id, name) VALUES (100, 'books.sales.view'), "
          "(101, 'books.sales.invoices.allow'), (102, 'books.sales.quotations.view')",
          "INSERT INTO role_has_permissions (role_id, permission_id) VALUES (11, 100), (11, 101), "
          "(11, 102)",
          // A cashier whose role predates the books rights, and a manager who approves.
          "INSERT INTO users (id, username, email) VALUES (3, 'cashier', 'cashier@demo.test'), "
          "(4, 'manager', 'manager@demo.test')",
          "INSERT INTO roles (id, name) VALUES (12, 'Till#1'), (13, 'Manager#1')",
          "INSERT INTO model_has_roles (model_id, role_id) VALUES (3, 12), (4, 13)",
          "INSERT INTO permissions (id, name) VALUES (103, 'sell.create')",
          "INSERT INTO role_has_permissions (role_id, permission_id) VALUES (12, 103)"}) {
        exec(QString::fromLatin1(sql));
    }
}

// Fixture for tests that open a real RetailShell. The window manager, window mode, menus and
// cached rights are process-wide, so they are put back around each test. A test first sets the
// edition, the backend's answers and the user, then calls open(), because the shell reads them
// while it loads.
class ShellFrame : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // Windows, window mode and open menus left by an earlier test would change what the new
        // shell shows, so they go before the roles are seeded.
        RWindowManager::instance().reset();
        RetailWindowMode::set(false);
        QbMenus::reset();
        seedRoles();
        edition(QStringLiteral("Both"));
    }

    void TearDown() override
    {
        // The shell goes first, while the window manager and the base fixture it works with are
        // still in place; events it left pending get their turn before those are reset.
        shell.reset();
        kbtest::processEvents();
        RetailWindowMode::set(false);
        RWindowManager::instance().reset();
        BooksTest::TearDown();
    }

    void edition(const QString& appType)
    {
        kbtest::wait(kbtest::prefs().setString(AppProductService::kBusinessAppTypeKey, appType));
    }

    // Switches the user and drops the rights cached for the previous one in both stores. Without
    // the two resets a second sign-in within one test, such as clerk then owner, could still be
    // judged by the first user's rights. Call it before open().
    void signInAs(const QString& login)
    {
        retailtest::storeSignedInUser(login);
        BooksAccess::instance().reset();
        PosPermissions::instance().invalidate();
    }

    // The manager approval dialog over the shell, once it shows.
    QWidget* approval() const
    {
        QWidget* found = nullptr;
        // The dialog appears some time after the call that asks for it, so the widgets are polled.
        // The outcome of the wait is not reported here: on a timeout found stays null, and the
        // caller has to check for that.
        kbtest::waitUntil([&] {
            for (QWidget* w : QApplication::allWidgets()) {
                if (w->objectName() == QLatin1String("kb_admin_auth") && w->isVisible()) {
                    found = w;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Answers the dialog that approval() finds: approving types the manager's login and password
    // and presses the action button, declining presses cancel with the fields left empty. The
    // login has to exist in the backend already, as the approval test arranges with addUser.
    void answerApproval(bool approve)
    {
        QWidget* panel = approval();
        ASSERT_NE(panel, nullptr);
        // The fields and buttons are searched from the panel's top-level window, so they need not
        // be children of the panel itself.
        QWidget* root = panel->window();
        if (approve) {
            root->findChild<QLineEdit*>(QStringLiteral("kb_admin_auth_login"))->setText(QStringLiteral("manager"));
            root->findChild<QLineEdit*>(QStringLiteral("kb_admin_auth_password"))->setText(QStringLiteral("m-pass"));
        }
        auto* button = root->findChild<QAbstractButton*>(
            approve ? QStringLiteral("kb_admin_auth_action") : QStringLiteral("kb_admin_auth_cancel"));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    // Opens the shell and waits for its rights and its link checks.
    RetailShell& open()
    {
        // The assignment builds the new shell before it destroys an old one. Tests that open a
        // second shell therefore call shell.reset() first, so that two shells do not exist at
        // once.
        shell = std::make_unique<RetailShell>();
        shell->resize(1200, 800);
        shell->show();
        // Visible modules and sub-tabs depend on both loads, so neither may be skipped. These are
        // EXPECTs because a function returning a reference cannot use ASSERT; after a timeout the
        // test goes on with a half-loaded shell and a recorded failure.
        EXPECT_TRUE(kbtest::waitUntil([&] { return shell->locksLoaded(); }));
        EXPECT_TRUE(kbtest::waitUntil([&] { return shell->availabilityLoaded(); }));
        return *shell;
    }

    // Valid only while a shell exists, that is between open() and shell.reset(); it dereferences
    // the pointer without a check.
    RetailNavState& nav() { return *shell->nav(); }

    // Owned by the fixture. Tests reset it midway to look at what a closed shell leaves behind,
    // and TearDown's reset then has nothing left to do.
    std::unique_ptr<RetailShell> shell;
};

TEST_F(ShellFrame, RegisterOnlyEditionHidesTheBooksScreens)
{
    // The owner has every right, so whatever is missing below is hidden by the edition and not by
    // the role.
    signInAs(QStringLiteral("owner@demo.test"));
    edition(QStringLiteral("DirarIZI"));
    RetailShell& s = open();
    EXPECT_FALSE(RetailShell::businessHasBooks());
    EXPECT_FALSE(s.visibleSubTabs(RetailModule::dashboard).contains(QStringLiteral("home")));
    EXPECT_FALSE(s.visibleSubTabs(RetailModule::inventory).contains(QStringLiteral("assemblies")));
    for (const char* id : {"classes", "billables", "registers"}) {
        EXPECT_FALSE(s.visibleSubTabs(RetailModule::accounting).contains(QLatin1String(id))) << id;
    }
    // No home to land on: the start page stays on a module's landing place.
    EXPECT_FALSE(s.homeAvailable());
    EXPECT_FALSE(RetailNavHooks::booksAdmin());

    shell.reset();
    edition(QStringLiteral("Both"));
    RetailShell& books = open();
    // Polled, because the edition's answer may settle after open() has returned.
    EXPECT_TRUE(kbtest::waitUntil([&] { return RetailShell::businessHasBooks(); }));
    EXPECT_TRUE(books.visibleSubTabs(RetailModule::dashboard).contains(QStringLiteral("home")));
    EXPECT_TRUE(books.visibleSubTabs(RetailModule::accounting).contains(QStringLiteral("classes")));
}

TEST_F(ShellFrame, AmazonWithoutConnectedShowsOnlyItsSettingsAndAFailingLinkStaysOut)
{
    // The two links start in different states: an account that is not connected keeps its settings
    // page reachable so it can be linked, while a failing link takes its module away.
    backend->setAmazonHealth(books::LinkHealth::NotConnected);
    backend->setSpsHealth(books::LinkHealth::Failing);
    // An earlier session had the account linked.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("retail_amazon_connected"), true));
    signInAs(QStringLiteral("owner@demo.test"));
    RetailShell& s = open();
    EXPECT_TRUE(s.visibleModules().contains(RetailModule::amazon));
    EXPECT_EQ(s.visibleSubTabs(RetailModule::amazon), QStringList{QStringLiteral("settings")});
    EXPECT_FALSE(s.visibleSubTabs(RetailModule::forecast).contains(QStringLiteral("fba_shipping")));
    EXPECT_FALSE(s.visibleModules().contains(RetailModule::edi));
    // The stale true from the earlier session must have been overwritten. value_or(true) makes a
    // missing preference fail as well, so the shell has to have stored false.
    EXPECT_FALSE(kbtest::prefs().getBool(QStringLiteral("retail_amazon_connected")).value_or(true));

    shell.reset();
    // The states are swapped round: a failing Amazon link now hides the whole module, settings
    // included, and the connected SPS link brings the EDI module in.
    backend->setAmazonHealth(books::LinkHealth::Failing);
    backend->setSpsHealth(books::LinkHealth::Connected);
    RetailShell& again = open();
    EXPECT_FALSE(again.visibleModules().contains(RetailModule::amazon));
    EXPECT_TRUE(again.visibleModules().contains(RetailModule::edi));
    ASSERT_NE(again.menuBar(), nullptr);
    // Looks at two levels, the module of each top menu and that of each entry flattened out of it,
    // since an entry for a hidden module could sit under another module's menu.
    for (const QbMenu& menu : again.menuBar()->shownContent().menus) {
        EXPECT_NE(menu.module, std::optional<RetailModule>(RetailModule::amazon)) << menu.label.toStdString();
        for (const QbFlatItem& flat : qbAllItems({menu})) {
            EXPECT_NE(flat.item.module, std::optional<RetailModule>(RetailModule::amazon))
                << flat.path.toStdString();
        }
    }
}

TEST_F(ShellFrame, OneVisibleModuleGetsTheDrawerAndSubTabsSeveralGetTheMenuBar)
{
    // The clerk's three permissions all lie in sales, which leaves exactly one visible module and
    // so the drawer layout.
    signInAs(QStringLiteral("clerk"));
    RetailShell& one = open();
    EXPECT_EQ(one.visibleModules(), QList<RetailModule>{RetailModule::sales});
    EXPECT_EQ(one.menuBar(), nullptr);
    ASSERT_NE(one.drawerButton(), nullptr);
    EXPECT_NE(one.subTabBar(), nullptr);
    // Settled on the sales sub-tab the clerk may work in.
    EXPECT_EQ(nav().module(), RetailModule::sales);
    // The clerk holds the allow right for invoices but just the view right for quotations, so
    // invoices is where the shell settles.
    EXPECT_EQ(nav().subTabId(), QStringLiteral("invoices"));
    QTest::mouseClick(one.drawerButton(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return one.drawer()->isOpen(); }));

    shell.reset();
    signInAs(QStringLiteral("owner@demo.test"));
    RetailShell& many = open();
    // More than one module swaps the whole chrome: the menu bar exists, and the drawer button and
    // sub-tab bar are not built, which is why their getters return null.
    EXPECT_GT(many.visibleModules().size(), 1);
    EXPECT_NE(many.menuBar(), nullptr);
    EXPECT_EQ(many.drawerButton(), nullptr);
    EXPECT_EQ(many.subTabBar(), nullptr);
}

TEST_F(ShellFrame, RightsThatCannotLoadHideEveryModule)
{
    // This login has no row in the seeded users table, so no role can be found for it. Having no
    // rights hides modules; it does not fall back to showing them.
    signInAs(QStringLiteral("nobody@demo.test"));
    RetailShell& s = open();
    EXPECT_TRUE(s.visibleModules().isEmpty());
    // Stays where it started.
    EXPECT_EQ(nav().module(), RetailModule::sales);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("new_invoice"));
}

TEST_F(ShellFrame, AStoredFiscalMonthOutsideOneToTwelveIsIgnored)
{
    // Puts a known month in place first. If 13 were accepted or turned into a default, the value
    // would no longer be 4.
    kbtest::wait(RetailApi::instance().adoptFiscalYearStart(QJsonValue(4)));
    ASSERT_EQ(RetailApi::instance().fiscalYearStartMonth(), 4);
    kbtest::wait(kbtest::prefs().setInt(RetailApi::kFiscalYearStartKey, 13));
    signInAs(QStringLiteral("owner@demo.test"));
    open();
    EXPECT_EQ(RetailApi::instance().fiscalYearStartMonth(), 4);

    shell.reset();
    // 7 lies within 1 to 12, so the same path now takes it. This shows that 13 was turned down for
    // its value and not because the preference went unread.
    kbtest::wait(kbtest::prefs().setInt(RetailApi::kFiscalYearStartKey, 7));
    open();
    EXPECT_TRUE(kbtest::waitUntil([] { return RetailApi::instance().fiscalYearStartMonth() == 7; }));
}

TEST_F(ShellFrame, StartPageIsHomeAndTheSetupWizardIsOfferedOnlyWhereTheUserStill)
{
    backend->setBooksSetup({true, true, 0});
    signInAs(QStringLiteral("owner@demo.test"));
    open();
    ASSERT_TRUE(kbtest::waitUntil([&] { return shell->setupWizardOffered(); }));
    // Being offered and being opened are two steps, so the move to the wizard is waited for
    // separately.
    EXPECT_TRUE(kbtest::waitUntil([&] { return nav().subTabId() == QLatin1String("setup_wizard"); }));
    EXPECT_EQ(nav().module(), RetailModule::dashboard);

    // The answer comes late and the user has moved meanwhile: no wizard.
    shell.reset();
    backend->setBooksSetup({true, true, 600});
    bool answered = false;
    shell = std::make_unique<RetailShell>();
    // Connected before show() and without open(), so that the signal cannot fire before the test
    // listens and the user's move can be made while the answer is still on its way.
    QObject::connect(shell.get(), &RetailShell::setupOfferDone, [&] { answered = true; });
    shell->show();
    // setupWizardOffered() turns true when the shell asks, ahead of the answer: the place is still
    // home here and answered is set later.
    ASSERT_TRUE(kbtest::waitUntil([&] { return shell->setupWizardOffered(); }));
    EXPECT_EQ(nav().subTabId(), QStringLiteral("home"));
    nav().go(RetailModule::sales, QStringLiteral("invoices"));
    // Waiting for the signal matters: checking the place any earlier would pass simply because the
    // answer had not come yet.
    ASSERT_TRUE(kbtest::waitUntil([&] { return answered; }));
    EXPECT_EQ(nav().module(), RetailModule::sales);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("invoices"));
}

TEST_F(ShellFrame, ClosingTheLastWindowBringsHomeBack)
{
    signInAs(QStringLiteral("owner@demo.test"));
    RetailWindowMode::set(true);
    open();
    auto* frame = new QWidget(shell.get());
    // The id spells the place: "page:sales:invoices" stands for module sales, sub-tab invoices.
    // That is the place the shell is expected to take over when the window becomes active.
    RWindowManager::instance().open(
        std::make_shared<RWindowEntry>(QStringLiteral("page:sales:invoices"), frame, true));
    // The shell follows the active page window.
    EXPECT_EQ(nav().module(), RetailModule::sales);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("invoices"));
    // The last window going (the start page's home window included) brings home back in a window.
    RWindowManager::closeAll();
    // Both halves are needed: the shell's place returns to home, and a window for it is really
    // opened. In window mode a place without a window would leave the desk empty.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return nav().module() == RetailModule::dashboard && nav().subTabId() == QLatin1String("home");
    }));
    EXPECT_TRUE(kbtest::waitUntil([] {
        return bool(RWindowManager::instance().find(QStringLiteral("page:dashboard:home")));
    }));
}

TEST_F(ShellFrame, APressOnTheDeskOutsideEveryWindowLeavesNoneActiveAndHoldsRefreshes)
{
    signInAs(QStringLiteral("owner@demo.test"));
    open();
    QWidget* desk = shell->findChild<QWidget*>(QStringLiteral("retailDesk"));
    ASSERT_NE(desk, nullptr);
    auto* frame = new QWidget(desk);
    frame->setGeometry(10, 10, 200, 150);
    frame->show();
    RWindowManager::instance().open(std::make_shared<RWindowEntry>(QStringLiteral("w1"), frame));
    ASSERT_NE(RWindowManager::instance().active(), nullptr);

    // Inside the window: it stays active.
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(RetailSelection::active());
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(RetailSelection::active());
    EXPECT_NE(RWindowManager::instance().active(), nullptr);

    // Five pixels in from the desk's lower right corner, clear of the window, which covers x 10 to
    // 209 and y 10 to 159.
    QTest::mousePress(desk, Qt::LeftButton, {}, QPoint(desk->width() - 5, desk->height() - 5));
    // Checked before the release, so it is the press alone that takes the active window away.
    EXPECT_EQ(RWindowManager::instance().active(), nullptr);
    QTest::mouseRelease(desk, Qt::LeftButton, {}, QPoint(desk->width() - 5, desk->height() - 5));
}

TEST_F(ShellFrame, GoingToAModuleWithWindowsFocusesItsPageWindowButNotAMenuPage)
{
    signInAs(QStringLiteral("owner@demo.test"));
    RetailWindowMode::set(true);
    open();
    RWindowManager& windows = RWindowManager::instance();
    const auto window = [&](const char* id) {
        windows.open(std::make_shared<RWindowEntry>(QString::fromLatin1(id),
                                                    new QWidget(shell.get()), true));
    };
    window("page:sales:invoices");
    // This id also starts with sales but carries a "#menu:" part. It is opened after the invoices
    // window, so picking simply the newest sales window would land here and fail the test.
    window("page:sales:new_invoice#menu:Terms List");
    // Opened last and from another module, so the focus has to move for the sales check below to
    // hold.
    window("page:accounting:coa");
    kbtest::wait(shell->goModule(RetailModule::sales));
    ASSERT_NE(windows.active(), nullptr);
    EXPECT_EQ(windows.active()->id, QStringLiteral("page:sales:invoices"));
    // The shell's place follows the focused window.
    EXPECT_EQ(nav().subTabId(), QStringLiteral("invoices"));
    // With no page window of the module, the module's landing sub-tab is opened.
    kbtest::wait(shell->goModule(RetailModule::contacts));
    EXPECT_EQ(nav().module(), RetailModule::contacts);
    EXPECT_EQ(nav().subTabId(), shell->landingSubTab(RetailModule::contacts).value_or(QString()));
}

TEST_F(ShellFrame, RegisterRightOfAModuleAsksForApprovalAndAMoveMeanwhileDropsTheSwitch)
{
    // The approval is checked against the backend's users, so the manager needs an entry there
    // with approver set; the name and password match what answerApproval types.
    books::DemoUser manager;
    manager.username = QStringLiteral("manager");
    manager.password = QStringLiteral("m-pass");
    manager.approver = true;
    backend->addUser(manager);
    // The cashier's role has the register right sell.create and none of the books rights, which is
    // the case where goModule asks for approval rather than refusing.
    signInAs(QStringLiteral("cashier"));
    open();
    nav().go(RetailModule::sales, QStringLiteral("invoices"));

    // Declined: nothing changes.
    auto declined = shell->goModule(RetailModule::payments);
    answerApproval(false);
    kbtest::wait(std::move(declined));
    EXPECT_EQ(nav().module(), RetailModule::sales);

    // Approved after the user went elsewhere: the switch is dropped.
    auto late = shell->goModule(RetailModule::payments);
    // Waits until the dialog is really up, so that the move below falls between the question and
    // the answer. nav().go changes the place directly, without the approval that goModule asks
    // for.
    ASSERT_NE(approval(), nullptr);
    nav().go(RetailModule::contacts, shell->landingSubTab(RetailModule::contacts).value_or(QString()));
    answerApproval(true);
    // The place is checked after the task has ended; before that, a switch still on its way would
    // go unnoticed.
    kbtest::wait(std::move(late));
    EXPECT_EQ(nav().module(), RetailModule::contacts);

    // Approved where the user still is: the module opens.
    auto approved = shell->goModule(RetailModule::payments);
    answerApproval(true);
    kbtest::wait(std::move(approved));
    EXPECT_EQ(nav().module(), RetailModule::payments);
}

TEST_F(ShellFrame, GoingToAModuleChecksTheSubTabAndHooksDieWithTheShell)
{
    signInAs(QStringLiteral("clerk"));
    open();
    ASSERT_TRUE(RetailNavHooks::hasRetailGoHook());
    // A sub-tab the clerk may not view is passed over; a viewable one is reached.
    RetailNavHooks::retailGo(QStringLiteral("sales"), QStringLiteral("sales_orders"));
    kbtest::processEvents();
    EXPECT_EQ(nav().subTabId(), QStringLiteral("invoices"));
    RetailNavHooks::retailGo(QStringLiteral("sales"), QStringLiteral("quotations"));
    // Viewable but the clerk may not work in it: the check refuses.
    kbtest::processEvents();
    EXPECT_EQ(nav().subTabId(), QStringLiteral("invoices"));

    int backSteps = 0;
    // The callback counts its calls and reports the step as handled. It is registered for the
    // fixture, which outlives the shell, so its removal can be put down to the shell closing. The
    // counter staying at 0 shows that it was not run.
    RetailShortcuts::instance().registerBackStep(this, [&] { return ++backSteps > 0; }, nullptr);
    shell.reset();
    EXPECT_FALSE(RetailNavHooks::hasRetailGoHook());
    EXPECT_FALSE(RetailNavHooks::hasRetailPageHook());
    EXPECT_FALSE(RetailNavHooks::hasBooksAdminHook());
    EXPECT_FALSE(RetailNavHooks::hasAdminScreenHook());
    EXPECT_FALSE(RetailNavHooks::booksAdmin());
    // Every back step went with the shell.
    EXPECT_FALSE(RetailShortcuts::instance().stepBack());
    EXPECT_EQ(backSteps, 0);
    EXPECT_FALSE(RetailShell::booksShellActive());
}

TEST_F(ShellFrame, ClosingTheShellClosesEveryWindowWithoutAsking)
{
    signInAs(QStringLiteral("owner@demo.test"));
    open();
    bool asked = false;
    // Answers no to discarding. If closing the shell did ask, the refusal would be recorded in
    // asked, and the window with unsaved work would have a reason to stay.
    RWindowManager::instance().setDiscardQuestion([&](QWidget*, QString) -> QCoro::Task<bool> {
        asked = true;
        co_return false;
    });
    auto entry = std::make_shared<RWindowEntry>(QStringLiteral("page:sales:invoices"),
                                                new QWidget(shell.get()), true);
    // Marks the window as holding unsaved work, the condition under which the discard question
    // would matter.
    entry->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
    RWindowManager::instance().open(entry);
    shell.reset();
    EXPECT_TRUE(RWindowManager::instance().windows().isEmpty());
    EXPECT_FALSE(asked);
}

TEST_F(ShellFrame, OwnerPicksChartOfAccountsAndStepsBackWithEscape)
{
    signInAs(QStringLiteral("owner@demo.test"));
    RetailShell& s = open();
    // The start page must be reached first, because Escape at the end is expected to step back
    // from the chart of accounts to it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav().subTabId() == QLatin1String("home"); }));
    ASSERT_NE(s.menuBar(), nullptr);
    // The top bar carries the location scope's picker.
    QWidget* slot = s.findChild<QWidget*>(QStringLiteral("locationPickerSlot"));
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot->findChild<RetailLocationPicker*>(), nullptr);
    QMenu* lists = s.menuBar()->menuFor(QStringLiteral("Lists"));
    ASSERT_NE(lists, nullptr);
    QAction* chart = nullptr;
    for (QAction* a : lists->actions()) {
        // The entry carries its key hint after a tab.
        if (a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0) == QLatin1String("Chart of Accounts")) {
            chart = a;
        }
    }
    ASSERT_NE(chart, nullptr);
    chart->trigger();
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return nav().module() == RetailModule::accounting && nav().subTabId() == QLatin1String("coa");
    }));
    const QString shot = qEnvironmentVariable("KB_SHELL_SCREENSHOT");
    if (!shot.isEmpty()) {
        // Lets pending painting and layout run, so the picture shows the page just opened.
        kbtest::processEvents();
        EXPECT_TRUE(s.grab().save(shot)) << shot.toStdString();
    }
    s.activateWindow();
    QTest::keyClick(&s, Qt::Key_Escape);
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return nav().module() == RetailModule::dashboard && nav().subTabId() == QLatin1String("home");
    }));
}

TEST_F(ShellFrame, DemoBookkeeperOpensBankingOnceTheDemoManagerApproves)
{
    // Backend users and local roles are both put in place before signInAs, which drops cached
    // rights; the shell then loads this user's rights afresh.
    backend->addDemoRoleUsers();
    retailtest::storeStandInRoles();
    signInAs(QStringLiteral("books@demo.test"));
    open();
    // Looks the field up anew at each call and gives null until the dialog exists, which is what
    // the wait below polls for. This dialog uses other object names than the one answerApproval
    // handles and sits within the shell's window.
    const auto field = [&](const char* name) {
        return shell->window()->findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    auto opening = shell->goModule(RetailModule::accounting, QStringLiteral("banking"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return field("kb_permission_auth_login") != nullptr; }));
    EXPECT_NE(nav().subTabId(), QStringLiteral("banking")); // not before the approval
    field("kb_permission_auth_login")->setText(QStringLiteral("manager@demo.test"));
    field("kb_permission_auth_password")->setText(QStringLiteral("demo-manager-1"));
    shell->window()->findChild<QAbstractButton*>(QStringLiteral("kb_permission_auth_approve"))->click();
    kbtest::wait(std::move(opening));
    EXPECT_EQ(nav().module(), RetailModule::accounting);
    EXPECT_EQ(nav().subTabId(), QStringLiteral("banking"));
}

TEST_F(ShellFrame, DemoBookkeeperOpensTheChartOfAccountsAndTheTrialBalance)
{
    backend->addDemoRoleUsers();
    retailtest::storeStandInRoles();
    signInAs(QStringLiteral("books@demo.test"));
    open();
    kbtest::wait(shell->goModule(RetailModule::accounting, QStringLiteral("coa")));
    ASSERT_EQ(nav().subTabId(), QStringLiteral("coa"));
    // QPointer turns null if the screen is destroyed, so the second wait can test it again after
    // the sub-tab changes instead of using a dangling pointer.
    QPointer<AccountingScreen> screen;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        screen = shell->findChild<AccountingScreen*>();
        return screen && !screen->loading;
    }));
    ASSERT_FALSE(screen->error) << screen->error->toStdString();
    EXPECT_FALSE(screen->accounts.isEmpty());
    EXPECT_EQ(screen->periodText()->text(), QString::number(screen->accounts.size()) + QStringLiteral(" accounts"));

    kbtest::wait(shell->goModule(RetailModule::accounting, QStringLiteral("trial_balance")));
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The view and the loading flag are checked together: the flag alone could still be
        // describing the chart of accounts.
        return screen && screen->view() == AccountingView::trialBalance && !screen->loading;
    }));
    ASSERT_FALSE(screen->error) << screen->error->toStdString();
    EXPECT_FALSE(screen->data.isEmpty());
    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("accounting/trial-balance"));
    ASSERT_FALSE(asked.isEmpty());
    // The last request counts, as earlier ones may precede it. The query has both ends of the
    // period, while the header below gives just the closing date, since a trial balance is a
    // position on one day.
    EXPECT_EQ(asked.last().query, QStringLiteral("start_date=2026-01-01&end_date=2026-01-15"));
    EXPECT_EQ(screen->periodText()->text(), QStringLiteral("as at 2026-01-15"));
    const QString shot = qEnvironmentVariable("KB_LEDGER_SCREENSHOT");
    if (!shot.isEmpty()) {
        kbtest::processEvents();
        EXPECT_TRUE(shell->grab().save(shot)) << shot.toStdString();
    }
}

} // namespace

TEST_F(ShellFrame, ModulePagesOpenAsWindowsOverTheDeskAndOneWindowModeClosesThem)
{
    signInAs(QStringLiteral("owner@demo.test"));
    // Awaited, so the mode is settled before the shell is built and its first page already opens
    // as a window.
    kbtest::wait(RetailWindowMode::set(true));
    open();
    QWidget* area = shell->findChild<QWidget*>(QStringLiteral("retailDeskArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_NE(area->findChild<RWindowLayer*>(), nullptr);
    EXPECT_NE(shell->findChild<RWindowStrip*>(), nullptr);
    RWindowManager& windows = RWindowManager::instance();
    EXPECT_EQ(windows.layers(), 1);

    nav().go(RetailModule::accounting, QStringLiteral("coa"));
    const QString id = QStringLiteral("page:accounting:coa");
    ASSERT_TRUE(kbtest::waitUntil([&] { return bool(windows.find(id)); }));
    EXPECT_EQ(windows.active()->id, id);
    // The page window navigates with a RetailNavState of its own, registered under the window's
    // id, and not with the shell's.
    EXPECT_NE(_pageNavs().value(id), &nav());

    // One window: the page windows close and the place shows in the desk; back to multiple, the
    // shell's place opens in a window again.
    kbtest::wait(RetailWindowMode::set(false));
    EXPECT_FALSE(windows.find(id));
    EXPECT_TRUE(_pageNavs().isEmpty());
    EXPECT_EQ(nav().subTabId(), QStringLiteral("coa"));
    kbtest::wait(RetailWindowMode::set(true));
    EXPECT_TRUE(kbtest::waitUntil([&] { return bool(windows.find(id)); }));

    // The shell going leaves no window and no layer behind.
    shell.reset();
    kbtest::processEvents();
    EXPECT_TRUE(windows.windows().isEmpty());
    // The layer count is back to 0 from the 1 seen after opening, so the shell's layer has signed
    // off from the manager.
    EXPECT_EQ(windows.layers(), 0);
}

TEST_F(ShellFrame, WindowBarsTakeTheAccentOnlyWhileTheShellIsOpen)
{
    signInAs(QStringLiteral("owner@demo.test"));
    EXPECT_EQ(RetailTheme::windowHue(), RetailTheme::nav2());
    open();
    EXPECT_EQ(RetailTheme::windowHue(), RetailTheme::primary());
    EXPECT_EQ(RetailTheme::windowTint(), RetailTheme::primary());
    // Corporate blue's accent 0x2C3AA8 at 42 % over white.
    EXPECT_EQ(RetailTheme::windowBarInactive().rgba(), 0xFFA6ACDAu);
    shell.reset();
    // While the shell is open hue and tint share the primary colour; once it closes they part
    // again, the hue to nav2 and the tint to nav.
    EXPECT_EQ(RetailTheme::windowHue(), RetailTheme::nav2());
    EXPECT_EQ(RetailTheme::windowTint(), RetailTheme::nav());
}
