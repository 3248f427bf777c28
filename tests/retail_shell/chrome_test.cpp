/*
 * Exercises the navigation state and the frame drawn around a retail screen. A RetailNavState
 * records the current place and a stack of drill pages; the sub-tab bar and the desk take a
 * pointer to it, and the desk swaps between a workspace and a hint as it changes. A help id waits
 * in one static slot until a page without an id of its own takes it. That slot, the signed-in user
 * and the window mode are not held by the objects under test, so the tests set them before
 * building widgets.
 */
#include "retail/nav/retail_nav.h"
#include "retail/retail_chrome.h"
#include "retail/retail_shell_nav.h"
#include "retail/retail_workspace.h"
#include "retail/windows/r_window_mode.h"
#include "workspace_fixture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "helpers/event_loop_yield.h"

namespace {

using shelltest::signIn;
using shelltest::signInOwner;

// The builder may run long after this call, so it captures the title by value. Without a help id
// of its own, the page can be given the waiting one.
RetailDrillPage page(const QString& title, std::optional<QString> helpId = std::nullopt)
{
    return RetailDrillPage(title, [title] { return new QLabel(title); }, std::move(helpId));
}

// A lambda coroutine reads its captures from the closure, so body is a named local that lives in
// this frame until the await has finished. The 7 shows that run hands the body's result back.
QCoro::Task<int> pushUnder(QString id, RetailNavState* nav)
{
    std::function<QCoro::Task<int>()> body = [nav]() -> QCoro::Task<int> {
        nav->pushDrill(page(QStringLiteral("first")));
        nav->pushDrill(page(QStringLiteral("second")));
        co_return 7;
    };
    QCoro::Task<int> task = RetailHelpContext::run<int>(id, body);
    const int result = co_await task;
    co_return result;
}

TEST(HelpContext, OnlyTheFirstPageOpenedByACommandTakesItsHelp)
{
    RetailNavState nav;
    EXPECT_EQ(kbtest::wait(pushUnder(QStringLiteral("command:write_cheque"), &nav)), 7);
    ASSERT_EQ(nav.drill().size(), 2);
    // The first push takes the waiting id and empties the slot, so the second push finds none.
    EXPECT_EQ(nav.drill()[0].helpId(), QStringLiteral("command:write_cheque"));
    EXPECT_EQ(nav.drill()[1].helpId(), std::nullopt);
    EXPECT_EQ(RetailHelpContext::pending(), std::nullopt);

    // A page with a help id of its own keeps it, and the pending id waits for the next page.
    RetailNavState::setPendingHelpId(QStringLiteral("page:terms"));
    const RetailDrillPage own = page(QStringLiteral("own"), QStringLiteral("page:own"));
    EXPECT_EQ(RetailHelpContext::stamp(own), own);
    EXPECT_EQ(RetailHelpContext::pending(), QStringLiteral("page:terms"));
    const RetailDrillPage taken = RetailHelpContext::stamp(page(QStringLiteral("next")));
    EXPECT_EQ(taken.helpId(), QStringLiteral("page:terms"));
    EXPECT_EQ(RetailHelpContext::pending(), std::nullopt);
}

// Yields to the event loop before throwing, so the exception comes after a suspension and run has
// to put the old id back on resumption, not just on a direct return.
QCoro::Task<void> failing()
{
    co_await EventLoopYield{};
    throw std::runtime_error("refused");
}

// Turns the exception into text for the test to compare. The last return is reached only if run
// swallowed the exception, and the comparison with "refused" then fails.
QCoro::Task<QString> runFailing()
{
    try {
        std::function<QCoro::Task<void>()> body = &failing;
        QCoro::Task<void> task = RetailHelpContext::run<void>(QStringLiteral("command:post"), body);
        co_await task;
    } catch (const std::runtime_error& e) {
        QString message = QString::fromLatin1(e.what());
        co_return message;
    }
    co_return QString();
}

TEST(HelpContext, AFailingCommandPutsBackTheIdItFound)
{
    RetailNavState::setPendingHelpId(QStringLiteral("page:outer"));
    EXPECT_EQ(kbtest::wait(runFailing()), QStringLiteral("refused"));
    EXPECT_EQ(RetailHelpContext::pending(), QStringLiteral("page:outer"));
    // The slot outlives this test; left full, it would give its id to the next page opened in the
    // process.
    RetailNavState::setPendingHelpId(std::nullopt);
}

TEST(Chrome, TitleBarHoldsTheBuildersContentOrAnEmptyStrip)
{
    BooksTitleBar empty;
    EXPECT_EQ(empty.content()->objectName(), QStringLiteral("titleFiller"));

    QWidget* handed = nullptr;
    BooksTitleBar withMenu([&](QWidget* filler) {
        handed = filler;
        auto* bar = new QWidget;
        auto* row = new QHBoxLayout(bar);
        row->addWidget(new QLabel(QStringLiteral("Lists")));
        // The builder has to place the filler in the widget it returns. Adding it to the bar's
        // layout also makes the bar its parent, which the check below relies on.
        row->addWidget(filler);
        return bar;
    });
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->parentWidget(), withMenu.content());
    EXPECT_EQ(withMenu.content()->height(), BooksTitleBar::kHeight);
}

TEST(Chrome, TopBarMenuButtonAndHelpPillWidth)
{
    int menus = 0;
    int searches = 0;
    int clears = 0;
    int helps = 0;
    _TopBar withMenu([&] { ++menus; }, [&] { ++searches; }, [&] { ++clears; }, [&] { ++helps; });
    ASSERT_NE(withMenu.menuButton(), nullptr);
    EXPECT_EQ(withMenu.menuButton()->toolTip(), QStringLiteral("Menu"));
    EXPECT_EQ(withMenu.searchButton()->toolTip(),
              QStringLiteral("Search products, invoices, customers  (Ctrl K)"));
    QTest::mouseClick(withMenu.menuButton(), Qt::LeftButton);
    QTest::mouseClick(withMenu.searchButton(), Qt::LeftButton);
    QTest::mouseClick(withMenu.clearButton(), Qt::LeftButton);
    QTest::mouseClick(withMenu.helpPill(), Qt::LeftButton);
    EXPECT_EQ(std::tuple(menus, searches, clears, helps), std::tuple(1, 1, 1, 1));

    _TopBar noMenu({}, {}, {}, {});
    EXPECT_EQ(noMenu.menuButton(), nullptr);
    EXPECT_EQ(noMenu.helpPill()->toolTip(), QStringLiteral("Help for this screen (F1)"));
    QWidget window;
    noMenu.setParent(&window);
    // Only the window is resized, not the bar, so the pill must take its cue from the window's
    // width: its text is hidden at 599 and shown at 600.
    window.resize(599, 300);
    window.show();
    EXPECT_FALSE(noMenu.helpPill()->showsText());
    window.resize(600, 300);
    EXPECT_TRUE(noMenu.helpPill()->showsText());
    // window is declared after noMenu and so destroyed first. Were the bar still its child, window
    // would delete an object that lives on the stack.
    noMenu.setParent(nullptr);

    // The location picker goes into its place, replacing what was there.
    auto* picker = new QLabel(QStringLiteral("Main St"));
    noMenu.setLocationPicker(picker);
    EXPECT_EQ(picker->parentWidget(), noMenu.locationPickerSlot());
}

TEST(Chrome, SubTabChipsShowSelectionLocksAndLetters)
{
    // The clerk may only view invoices but also holds the allow right for sales orders, so one
    // chip is locked and the other is not.
    signIn(QStringLiteral("Clerk#1"),
           {QStringLiteral("books.sales.view"), QStringLiteral("books.sales.invoices.view"),
            QStringLiteral("books.sales.sales_orders.view"),
            QStringLiteral("books.sales.sales_orders.allow")});
    RetailNavState nav;
    nav.go(RetailModule::sales, QStringLiteral("sales_orders"));
    const QList<RetailSubTab> tabs{retailSubTabFor(RetailModule::sales, "invoices"),
                                   retailSubTabFor(RetailModule::sales, "sales_orders")};
    QStringList picked;
    _SubTabBar bar(tabs, &nav, [&](const QString& id) { picked << id; });
    bar.resize(800, 40);
    bar.show();

    QWidget* invoices = bar.chip(QStringLiteral("invoices"));
    QWidget* orders = bar.chip(QStringLiteral("sales_orders"));
    ASSERT_TRUE(invoices && orders);
    EXPECT_FALSE(invoices->property("selected").toBool());
    EXPECT_TRUE(orders->property("selected").toBool());
    // View only: a lock before the label, and still selectable.
    EXPECT_NE(invoices->findChild<QLabel*>(QStringLiteral("lock")), nullptr);
    EXPECT_EQ(orders->findChild<QLabel*>(QStringLiteral("lock")), nullptr);
    QTest::mouseClick(invoices, Qt::LeftButton);
    EXPECT_EQ(picked, QStringList{QStringLiteral("invoices")});

    const QHash<QString, QChar> keys = subTabAccessKeys(tabs);
    for (QWidget* chip : {invoices, orders}) {
        const QString id = chip->property("subTabId").toString();
        auto* letter = chip->findChild<QLabel*>(QStringLiteral("accessKey"));
        // Comparing the two conditions checks both directions: a tab without a key must have no
        // letter either.
        ASSERT_EQ(letter != nullptr, keys.contains(id)) << id.toStdString();
        if (letter) {
            EXPECT_EQ(letter->text(), QStringLiteral("⎇") + keys.value(id));
        }
    }
}

TEST(Chrome, StatusBarVersionOnlyWithAVersion)
{
    EXPECT_EQ(_StatusBar::versionLine(QString()), QString());
    EXPECT_EQ(_StatusBar::versionLine(QStringLiteral("3.4.1")), QStringLiteral("Version 3.4.1"));
    EXPECT_EQ(_StatusBar::hints().last().first, QStringLiteral("Ctrl + \u2212"));
}

TEST(Chrome, DeskShowsTheOneWindowHintOnlyWithoutDrillPages)
{
    signInOwner();
    RetailNavState nav;
    nav.go(RetailModule::accounting, QStringLiteral("coa"));
    RetailWindowMode::set(false);

    _Desk single(&nav);
    // A QPointer turns null when the workspace is deleted, so the later comparison cannot be
    // misled by a new workspace placed at the old address.
    const QPointer<RetailWorkspace> before = single.workspace();
    ASSERT_TRUE(before);
    EXPECT_FALSE(single.showsHint());
    nav.goSubTab(QStringLiteral("trial_balance"));
    EXPECT_EQ(single.workspace(), before.data());
    nav.restartWorkspace();
    EXPECT_NE(single.workspace(), nullptr);
    EXPECT_NE(single.workspace(), before.data());

    RetailWindowMode::set(true);
    std::optional<std::pair<RetailModule, QString>> opened;
    _Desk desk(&nav, [&](RetailModule m, const QString& id) { opened = std::pair(m, id); });
    EXPECT_TRUE(desk.showsHint());
    EXPECT_EQ(desk.workspace(), nullptr);
    QPushButton* open = desk.openButton();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(),
              QStringLiteral("Open ") + retailSubTabFor(RetailModule::accounting, "trial_balance").label());
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, RetailModule::accounting);
    EXPECT_EQ(opened->second, QStringLiteral("trial_balance"));

    nav.pushDrill(page(QStringLiteral("Account 1200")));
    // An open page needs a workspace to hold it, so the desk makes one even in the mode that
    // otherwise shows the hint.
    EXPECT_FALSE(desk.showsHint());
    ASSERT_NE(desk.workspace(), nullptr);
    auto* host = qobject_cast<_DrillHost*>(desk.workspace()->content());
    ASSERT_NE(host, nullptr);
    // Back from the last page drops the workspace that holds the pressed button.
    QTest::mouseClick(host->backButton(), Qt::LeftButton);
    EXPECT_FALSE(nav.isDrilledIn());
    EXPECT_TRUE(desk.showsHint());
    // Deferred deletions wait for an event loop, and none runs here, so they are carried out now
    // while desk and nav still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
