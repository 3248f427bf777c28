// The classic menu bar: what it offers, how it draws titles and entries, the hover timers, the
// mnemonics and moving between menus with Left and Right.

#include "harness.h"
#include "qb_menu_fixture.h"
#include "retail/nav/qb_menu_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

using qbtest::labelsOf;

namespace {

// Fills in a place entry, the kind that reachability judges by its module and sub-tab. Its page,
// command, children and shortcut keep their defaults, so a test that needs a page entry sets page
// on the result.
QbItem place(const QString& label, RetailModule module, const QString& subTab)
{
    QbItem item;
    item.label = label;
    item.module = module;
    item.subTab = subTab;
    return item;
}

// With a label alone the entry counts as a caption and is dropped when nothing follows it in its
// group. Tests turn the same value into another kind by setting children, command or subTab
// afterwards.
QbItem heading(const QString& label)
{
    QbItem item;
    item.label = label;
    return item;
}

// Everything reachable unless a test says otherwise.
struct Reach {
    QSet<RetailModule> hiddenModules;
    QSet<QString> closedPlaces; // "module/subTab"
    QSet<QString> hiddenCommands;
    // Holds command names such as "view_one" as well as "window:" plus a window id, as in
    // "window:w2".
    QSet<QString> checked;
    // Filled by onPick in the order of picking, so a test can check both how many entries were
    // handed over and which.
    QList<QbItem> picked;

    // The callbacks capture this and read the sets at call time. A test can therefore change a set
    // after handing the inputs over and see the change on the next refresh(). It also means the
    // Reach must stay at the same address and outlive whatever holds the inputs.
    QbMenuBarInputs inputs(QList<QbMenu> menus = qbMenus({}))
    {
        QbMenuBarInputs in;
        in.menus = std::move(menus);
        in.moduleVisible = [this](RetailModule m) { return !hiddenModules.contains(m); };
        in.canOpen = [this](RetailModule m, const QString& sub) {
            return !closedPlaces.contains(retailModuleName(m) + "/" + sub);
        };
        in.commandVisible = [this](const QString& c) { return !hiddenCommands.contains(c); };
        in.isChecked = [this](const QString& c) { return checked.contains(c); };
        // The return type is spelled out because the two returns have different types, QString and
        // nullopt, which a lambda cannot deduce on its own. One place has a quick key,
        // accounting/coa, so a hint seen on another entry must come from the entry itself.
        in.quickKeyFor = [](RetailModule m, const QString& sub) -> std::optional<QString> {
            if (m == RetailModule::accounting && sub == "coa") {
                return QString("Ctrl A");
            }
            return std::nullopt;
        };
        in.onPick = [this](const QbItem& item) { picked.append(item); };
        return in;
    }
};

const QbMenu* shownMenu(const QbBarContent& content, const QString& label)
{
    return qbtest::named(content.menus, label);
}

// Gives null when no entry has the label, which a test uses to show that an entry was dropped.
// Where the entry is expected, the result is dereferenced directly.
const QbItem* entryOf(const QList<QbItem>& items, const QString& label)
{
    return qbtest::named(items, label);
}

} // namespace

// Each case gives a raw list and the labels left after tidying. Unreachable entries have to be
// gone before separators are judged: in {a, sep, shut, sep, b} dropping shut leaves two separators
// side by side, which then become one, giving A, -, B.
TEST(QbMenuContentTest, TidyingDropsStrayAndDoubledSeparatorsAndEmptyHeadings)
{
    Reach reach;
    reach.closedPlaces = {"sales/closed"};
    const QbItem sep = qbSeparator();
    const QbItem a = place("A", RetailModule::sales, "a");
    const QbItem b = place("B", RetailModule::sales, "b");
    const QbItem shut = place("Shut", RetailModule::sales, "closed");
    // This submenu's single child is closed, so the parent must go too. The other submenu keeps
    // one open child and stays.
    QbItem sub = heading("Sub");
    sub.children = {shut};
    QbItem openSub = heading("Open sub");
    openSub.children = {shut, a};

    struct Case {
        const char* name;
        QList<QbItem> items;
        QStringList expected;
    };
    const Case cases[] = {
        {"leading and doubled separators", {sep, a, sep, sep, b, sep}, {"A", "-", "B"}},
        {"separator around unreachable entries", {a, sep, shut, sep, b}, {"A", "-", "B"}},
        {"heading with nothing under it", {a, sep, heading("H"), shut}, {"A"}},
        {"heading before a separator", {a, heading("H"), sep, b}, {"A", "-", "B"}},
        {"heading with entries", {a, sep, heading("H"), b}, {"A", "-", "H", "B"}},
        {"unreachable submenu", {sub, sep, a}, {"A"}},
        {"submenu with one reachable child", {openSub}, {"Open sub"}},
        {"only captions", {sep, heading("H"), sep}, {}},
    };
    const QbMenuBarInputs in = reach.inputs();
    const QbMenuContent content(in);
    for (const Case& c : cases) {
        // The labels are those of the top level, with "-" for a separator, so the submenu that
        // stays is expected as its own label without its children.
        EXPECT_EQ(labelsOf(content.visibleItems(c.items)), c.expected) << c.name;
    }
}

TEST(QbMenuContentTest, ReachabilityFollowsModulesPlacesAndCommands)
{
    Reach reach;
    reach.hiddenModules = {RetailModule::payroll};
    reach.closedPlaces = {"contacts/customers"};
    reach.hiddenCommands = {"payment_methods"};
    const QbMenuBarInputs in = reach.inputs();
    const QbMenuContent content(in);

    // Starts on the closed place contacts/customers and is then moved to customer_groups with its
    // page unchanged, so the change of host place alone turns the answer from false to true.
    QbItem page = place("Terms List", RetailModule::contacts, "customers");
    page.page = "terms_list";
    EXPECT_FALSE(content.reachable(page)) << "a page is judged by its host place";
    page.subTab = "customer_groups";
    EXPECT_TRUE(content.reachable(page));
    EXPECT_FALSE(content.reachable(place("Pay", RetailModule::payroll, "runs")));
    // Has no module, so the answer comes from commandVisible: "payment_methods" is in the hidden
    // set and "tax_codes" is not.
    QbItem command = heading("Pay methods");
    command.command = "payment_methods";
    EXPECT_FALSE(content.reachable(command));
    command.command = "tax_codes";
    EXPECT_TRUE(content.reachable(command));
    // A sub-tab without a module names no place. It must be refused even though nothing in
    // closedPlaces matches it.
    QbItem moduleless = heading("Nowhere");
    moduleless.subTab = "x";
    EXPECT_FALSE(content.reachable(moduleless));

    // Without any command test every command entry stays hidden.
    QbMenuBarInputs noCommands = reach.inputs();
    // The entry still carries "tax_codes", which was reachable just above, so the missing callback
    // is the one thing that can change the answer.
    noCommands.commandVisible = nullptr;
    EXPECT_FALSE(QbMenuContent(noCommands).reachable(command));
}

TEST(QbMenuContentTest, MenusShowOnlyWithTheirModuleAndAReachableEntry)
{
    Reach reach;
    // Hides every module but accounting and sales by walking the full list, so a module added
    // later is hidden here as well.
    for (RetailModule m : retailModules()) {
        if (m != RetailModule::accounting && m != RetailModule::sales) {
            reach.hiddenModules.insert(m);
        }
    }
    const QbMenuBarInputs in = reach.inputs();
    const QStringList shown = labelsOf(QbMenuContent(in).visibleMenus());
    for (const char* hidden : {"Employees", "Inventory", "Forecast", "Amazon"}) {
        EXPECT_FALSE(shown.contains(hidden)) << hidden;
    }
    EXPECT_TRUE(shown.contains("Window"));
    EXPECT_TRUE(shown.contains("Lists"));

    // With every command hidden, View (commands only) is not shown and Window has nothing left.
    reach.hiddenCommands = {"view_one",         "view_multiple", "stretch_monitors",
                            "fit_home_page",    "app_theme",     "close_all",
                            "tile_vertical",    "tile_horizontal", "cascade"};
    const QbMenuBarInputs noViews = reach.inputs();
    const QStringList fewer = labelsOf(QbMenuContent(noViews).visibleMenus());
    EXPECT_FALSE(fewer.contains("View"));
    EXPECT_FALSE(fewer.contains("Window"));
    // Edit has entries that do not depend on the commands hidden above, so it shows that hiding
    // them did not empty the whole bar.
    EXPECT_TRUE(fewer.contains("Edit"));

    // The Customers menu's Transactions heading goes with the entries under it.
    reach.hiddenModules.insert(RetailModule::payments);
    for (const char* sub : {"invoices", "quotations", "sales_orders", "credit_notes"}) {
        // Builds the same "module/subTab" key that canOpen looks up, for example "sales/invoices".
        // The payments module is hidden as well, because entries under the heading would otherwise
        // still be reachable and keep it.
        reach.closedPlaces.insert(QString("sales/") + sub);
    }
    const QbMenuBarInputs closed = reach.inputs();
    const QbBarContent content = QbMenuContent(closed).content();
    const QbMenu* customers = shownMenu(content, "Customers");
    ASSERT_NE(customers, nullptr);
    EXPECT_EQ(entryOf(customers->items, "Transactions"), nullptr);
    // Dropping the heading and its entries must not leave the separator that set them apart at the
    // end of the menu.
    EXPECT_FALSE(customers->items.last().isSeparator());
}

TEST(QbMenuContentTest, KeyHintsAndCheckMarks)
{
    Reach reach;
    reach.checked = {"view_one", "window:w2"};
    // The pairs are window ids and titles. The id is what the check mark is matched on, so
    // "window:w2" marks the Bills entry.
    const QbMenuBarInputs in = reach.inputs(qbMenus({{"w1", "Invoices"}, {"w2", "Bills"}}));
    const QbBarContent content = QbMenuContent(in).content();

    const QbMenu* help = shownMenu(content, "Help");
    ASSERT_NE(help, nullptr);
    // quickKeyFor knows nothing of this entry, so F1 is a hint the menu entry brings with it. The
    // Edit hints below are of the same kind.
    EXPECT_EQ(entryOf(help->items, "KavroBooks Help")->shortcut, "F1");
    const QbMenu* edit = shownMenu(content, "Edit");
    ASSERT_NE(edit, nullptr);
    // Collected in menu order, skipping entries without a hint, so the comparison fixes the order
    // of the hints as well as their text.
    QStringList chips;
    for (const QbItem& item : edit->items) {
        if (item.shortcut) {
            chips.append(*item.shortcut);
        }
    }
    EXPECT_EQ(chips, (QStringList{"Ctrl H", "Ctrl Y", "Ctrl M", "Ctrl F", "Ctrl K"}));

    // A place entry takes its quick key; a page entry on the same place does not.
    const QbMenu* lists = shownMenu(content, "Lists");
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(entryOf(lists->items, "Chart of Accounts")->shortcut, "Ctrl A");
    EXPECT_FALSE(entryOf(lists->items, "Item List")->shortcut);

    // Compares the whole set, so a check mark on an entry that is not in reach.checked would fail
    // too.
    EXPECT_EQ(content.checked, (QSet<QString>{"view_one", "window:w2"}));
}

// The search ignores case and marks the first match: 'u' in "Customers" is found at index 1,
// giving "C&ustomers". A letter that does not occur leaves the label unmarked. A literal ampersand
// is doubled, since Qt would otherwise take it as the mnemonic marker, so "Tax & Fees" with 'F'
// becomes "Tax && &Fees".
TEST(QbMenuContentTest, TitlesUnderlineTheFirstOccurrenceOfTheMnemonic)
{
    struct Case {
        QString label;
        QChar mnemonic;
        QString text;
    } const cases[] = {
        {"File", 'F', "&File"},
        {"Customers", 'u', "C&ustomers"},
        {"Vendors", 'n', "Ve&ndors"},
        {"Forecast", 'o', "F&orecast"},
        {"Lists", 'l', "&Lists"},
        {"Help", 'z', "Help"},
        {"Tax & Fees", 'F', "Tax && &Fees"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qbTitleText(c.label, c.mnemonic), c.text) << c.label.toStdString();
    }
}

TEST(QbMenuContentTest, PlacePickOpensPagesAndPlacesAndLeavesCommandsAlone)
{
    QStringList went;
    // Writes each call as "module/subTab page label", with "-" standing for no page, so that one
    // string shows whether a page was passed.
    const auto pick = qbPlacePick([&went](RetailModule m, const QString& sub,
                                          const std::optional<QString>& page, const QString& label) {
        went.append(QString("%1/%2 %3 %4").arg(retailModuleName(m), sub, page.value_or("-"), label));
    });
    const QList<QbFlatItem> all = qbAllItems();
    // Finds an entry by its labels joined with " ▸ ". A wrong path is recorded as a failure and
    // yields an empty item. The fatal ASSERT macros cannot be used here, because they return
    // without a value and this lambda returns an item.
    const auto byPath = [&all](const QString& path) {
        for (const QbFlatItem& flat : all) {
            if (flat.path == path) {
                return flat.item;
            }
        }
        ADD_FAILURE() << path.toStdString();
        return QbItem{};
    };
    pick(byPath("Lists ▸ Chart of Accounts"));
    pick(byPath("Lists ▸ Customer & Vendor Profile Lists ▸ Terms List"));
    pick(byPath("File ▸ Sign Out"));
    pick(heading("Transactions"));
    // Four picks give two calls. The command and the bare heading add nothing, and a place without
    // a page passes an empty optional.
    EXPECT_EQ(went, (QStringList{"accounting/coa - Chart of Accounts",
                                 "contacts/customers terms_list Terms List"}));
}

// Runs the bar in a real window while QbMenus keeps the open menu as static state shared between
// tests. That state is reset before the bar is made and again after it is destroyed, so one test
// cannot affect the next.
class QbMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QbMenus::reset();
        window = std::make_unique<QWidget>();
        window->resize(1600, 400);
        // The window is the parent and owns the bar, so the bar must not be deleted separately and
        // the pointer is dead once the window is reset.
        bar = new QbMenuBar(window.get());
        bar->setGeometry(0, 0, 1600, QbMenuBar::kHeight);
        // The window has to be on screen, because menus do not open from a hidden bar.
        window->show();
    }
    void TearDown() override
    {
        QbMenus::close();
        window.reset();
        QbMenus::reset();
    }
    // Work done in the first pass can post further events, and the second pass picks those up
    // before the test looks at visibility or focus.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Delivers the key straight to the given widget, so the result does not depend on which window
    // has the focus. The event is sent synchronously and can live on the stack.
    void press(QWidget* target, int key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        settle();
    }

    // Declared before the window so that it is destroyed after it, since the bar's callbacks point
    // into it.
    Reach reach;
    std::unique_ptr<QWidget> window;
    QbMenuBar* bar = nullptr;
};

TEST_F(QbMenuBarTest, RebuildsOnlyWhenWhatItShowsChanged)
{
    EXPECT_TRUE(bar->setInputs(reach.inputs()));
    EXPECT_FALSE(bar->refresh());
    // These are new callback objects, yet nothing is rebuilt: what counts is the content they
    // produce, not the inputs themselves.
    EXPECT_FALSE(bar->setInputs(reach.inputs()));
    EXPECT_EQ(bar->rebuildCount(), 1);

    reach.hiddenModules.insert(RetailModule::amazon);
    EXPECT_TRUE(bar->refresh());
    EXPECT_EQ(bar->menuFor("Amazon"), nullptr);
    reach.checked.insert("view_multiple");
    EXPECT_TRUE(bar->refresh());
    EXPECT_TRUE(bar->setInputs(reach.inputs(qbMenus({{"w1", "Invoices"}}))));
    // One rebuild for the first inputs, then one each for the hidden module, the new check mark
    // and the added window. The two calls that returned false add nothing.
    EXPECT_EQ(bar->rebuildCount(), 4);
}

TEST_F(QbMenuBarTest, DrawsTitlesEntriesChecksAndTheDivider)
{
    reach.checked = {"view_one"};
    bar->setInputs(reach.inputs());
    QAction* customers = bar->titleFor("Customers");
    ASSERT_NE(customers, nullptr);
    EXPECT_EQ(customers->text(), "C&ustomers");
    EXPECT_EQ(customers->objectName(), "qbmenubar-Customers");

    QMenu* view = bar->menuFor("View");
    ASSERT_NE(view, nullptr);
    QAction* one = view->findChild<QAction*>("qbmenu-One Window");
    QAction* many = view->findChild<QAction*>("qbmenu-Multiple Windows");
    ASSERT_TRUE(one && many);
    EXPECT_TRUE(one->isChecked());
    EXPECT_FALSE(many->isChecked());

    QMenu* edit = bar->menuFor("Edit");
    QAction* history = edit->findChild<QAction*>("qbmenu-Transaction History…");
    ASSERT_NE(history, nullptr);
    // QMenu draws the text after a tab in its shortcut column, so the hint is part of the action's
    // text.
    EXPECT_EQ(history->text(), "Transaction History…\tCtrl H");

    QMenu* customersPanel = bar->menuFor("Customers");
    // The heading is drawn in capitals, so it is searched for by its drawn text. It must be
    // disabled so that it cannot be picked.
    QAction* caption = nullptr;
    for (QAction* action : customersPanel->actions()) {
        if (action->text() == "TRANSACTIONS") {
            caption = action;
        }
    }
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->isEnabled());

    // One divider, between Reports and Inventory, and another before Window.
    QStringList row;
    for (QAction* action : bar->actions()) {
        row.append(action->objectName() == "qbmenubar-divider" ? QString("|")
                                                               : action->objectName());
    }
    const qsizetype inventory = row.indexOf("qbmenubar-Inventory");
    // Rules out both a missing title (-1) and one in first place (0), as the next check reads the
    // element before it.
    ASSERT_GT(inventory, 0);
    EXPECT_EQ(row[inventory - 1], "|");
    EXPECT_EQ(row[row.indexOf("qbmenubar-Window") - 1], "|");
    EXPECT_EQ(row.count("|"), 2);

    // With the module menus gone there is no divider at all.
    reach.hiddenModules = {RetailModule::inventory, RetailModule::forecast, RetailModule::amazon};
    bar->refresh();
    for (QAction* action : bar->actions()) {
        EXPECT_NE(action->objectName(), "qbmenubar-divider");
    }
}

TEST_F(QbMenuBarTest, PickingAnEntryClosesTheMenuAndHandsItOver)
{
    bar->setInputs(reach.inputs());
    QbMenus::openIt("Lists");
    settle();
    ASSERT_EQ(QbMenus::open(), "Lists");
    QMenu* lists = bar->menuFor("Lists");
    QAction* coa = lists->findChild<QAction*>("qbmenu-Chart of Accounts");
    ASSERT_NE(coa, nullptr);
    // Fires the action as a choice by the user would, without needing a pointer position.
    coa->trigger();
    settle();
    // The shared state and the panel are checked separately, since either could be left open
    // without the other.
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_FALSE(lists->isVisible());
    ASSERT_EQ(reach.picked.size(), 1);
    EXPECT_EQ(reach.picked[0].module, RetailModule::accounting);
    EXPECT_EQ(reach.picked[0].subTab, "coa");
    // The drawn key hint is not carried into what is picked from the tree's entry.
    EXPECT_EQ(qbItemKey(reach.picked[0]), "screen:accounting:coa");
}

// Time comes from a fake clock, so both edges can be tested exactly: 179 ms is too early and one
// more opens the menu. settle() follows so that Qt has handled the resulting events before the
// check.
TEST_F(QbMenuBarTest, HoverOpensAfter180msSwitchesAtOnceAndClosesAfter350ms)
{
    bar->setInputs(reach.inputs());
    FakeClock& clock = kbtest::clock();

    QbMenus::hoverTitle("File");
    clock.advance(179ms);
    settle();
    EXPECT_FALSE(QbMenus::anyOpen());
    clock.advance(1ms);
    settle();
    EXPECT_EQ(QbMenus::open(), "File");
    EXPECT_TRUE(bar->menuFor("File")->isVisible());

    // The clock is not moved here. With a menu already open, moving to another title must switch
    // without the 180 ms wait.
    QbMenus::hoverTitle("Edit");
    settle();
    EXPECT_EQ(QbMenus::open(), "Edit");
    EXPECT_FALSE(bar->menuFor("File")->isVisible());

    // Leaving, then reaching the panel in time, keeps the menu.
    QbMenus::hoverLeave();
    // 200 ms is inside the 350 ms allowed. Reaching the panel cancels the pending close, so the
    // further 1000 ms change nothing.
    clock.advance(200ms);
    QbMenus::hoverMenu();
    clock.advance(1000ms);
    settle();
    EXPECT_EQ(QbMenus::open(), "Edit");

    QbMenus::hoverLeave();
    clock.advance(349ms);
    settle();
    EXPECT_EQ(QbMenus::open(), "Edit");
    clock.advance(1ms);
    settle();
    EXPECT_FALSE(QbMenus::anyOpen());

    // Passing over a title on the way elsewhere opens nothing.
    QbMenus::hoverTitle("Help");
    clock.advance(100ms);
    // Leaves 100 ms into the 180 ms wait, which must cancel the pending open rather than merely
    // start a close.
    QbMenus::hoverLeave();
    clock.advance(1000ms);
    settle();
    EXPECT_FALSE(QbMenus::anyOpen());
    // No timer may be left on the shared clock, where it could still fire later.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(QbMenuBarTest, PointerOverTheBarDrivesTheHoverTimers)
{
    bar->setInputs(reach.inputs());
    FakeClock& clock = kbtest::clock();
    const QPoint overFile = bar->actionGeometry(bar->titleFor("File")).center();
    // The position is needed in the bar's own coordinates and in global ones. No button is held,
    // so this counts as hovering and not as a press or a drag.
    QMouseEvent move(QEvent::MouseMove, overFile, bar->mapToGlobal(overFile), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    clock.advance(180ms);
    settle();
    EXPECT_EQ(QbMenus::open(), "File");

    // Into the panel, out again and back onto the open menu's title: it stays open.
    QMenu* file = bar->menuFor("File");
    QEvent enterPanel(QEvent::Enter);
    QApplication::sendEvent(file, &enterPanel);
    QEvent leavePanel(QEvent::Leave);
    QApplication::sendEvent(file, &leavePanel);
    // 100 ms after leaving the panel the close is still pending. Moving onto File's title must
    // cancel it, or the menu would close during the next 1000 ms.
    clock.advance(100ms);
    QApplication::sendEvent(bar, &move);
    clock.advance(1000ms);
    settle();
    EXPECT_EQ(QbMenus::open(), "File");

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    clock.advance(350ms);
    settle();
    EXPECT_FALSE(QbMenus::anyOpen());
    // A click opens a menu with its first entry focused; a second click closes it.
    const QPoint overLists = bar->actionGeometry(bar->titleFor("Lists")).center();
    // Unlike hovering, a click needs no clock advance to open the menu.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, overLists);
    settle();
    EXPECT_EQ(QbMenus::open(), "Lists");
    ASSERT_NE(bar->menuFor("Lists")->activeAction(), nullptr);
    EXPECT_EQ(bar->menuFor("Lists")->activeAction()->objectName(), "qbmenu-Chart of Accounts");
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, overLists);
    settle();
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(QbMenuBarTest, LeftAndRightWrapAroundTheShownMenus)
{
    reach.hiddenModules = {RetailModule::payroll};
    bar->setInputs(reach.inputs());
    const QStringList shown = QbMenus::shown();
    // Wrapping is tested from these two ends, so the test stops here if the order of the menus is
    // different.
    ASSERT_EQ(shown.first(), "File");
    ASSERT_EQ(shown.last(), "Help");
    EXPECT_FALSE(shown.contains("Employees"));

    QbMenus::openIt("Help");
    settle();
    press(bar->menuFor("Help"), Qt::Key_Right);
    EXPECT_EQ(QbMenus::open(), "File");
    QMenu* file = bar->menuFor("File");
    EXPECT_TRUE(file->isVisible());
    ASSERT_NE(file->activeAction(), nullptr);
    // A menu reached by key must have its first entry active, so that the next key press has
    // something to act on.
    EXPECT_EQ(file->activeAction()->objectName(), "qbmenu-Open Company…");

    press(file, Qt::Key_Left);
    EXPECT_EQ(QbMenus::open(), "Help");

    // Banking is followed by Reports now that Employees is hidden.
    QbMenus::openIt("Vendors");
    settle();
    press(bar->menuFor("Vendors"), Qt::Key_Right);
    EXPECT_EQ(QbMenus::open(), "Banking");

    // Right on a submenu entry opens the submenu instead.
    QbMenus::openIt("Lists");
    settle();
    QMenu* lists = bar->menuFor("Lists");
    QAction* profiles = lists->findChild<QAction*>("qbmenu-Customer & Vendor Profile Lists");
    ASSERT_NE(profiles, nullptr);
    // Makes the submenu entry the active one, because Right is judged by the active entry. On a
    // plain entry it would move on to the next menu and Lists would no longer be open.
    lists->setActiveAction(profiles);
    press(lists, Qt::Key_Right);
    EXPECT_EQ(QbMenus::open(), "Lists");
}

TEST_F(QbMenuBarTest, MnemonicsOpenShownMenusOnly)
{
    // These are the commands that make up View. With them hidden the menu has no title, and its
    // letter must be refused instead of opening an empty panel.
    reach.hiddenCommands = {"view_one",      "view_multiple", "stretch_monitors",
                            "fit_home_page", "app_theme"};
    bar->setInputs(reach.inputs());
    EXPECT_EQ(bar->titleFor("View"), nullptr);

    EXPECT_FALSE(QbMenus::openByMnemonic("v"));
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_TRUE(QbMenus::openByMnemonic("L"));
    EXPECT_EQ(QbMenus::open(), "Lists");
    settle();
    EXPECT_TRUE(bar->menuFor("Lists")->isVisible());
    EXPECT_EQ(bar->menuFor("Lists")->activeAction()->objectName(), "qbmenu-Chart of Accounts");
    // Lower-case mnemonics match either case.
    EXPECT_TRUE(QbMenus::openByMnemonic("U"));
    // Lists was still open, so this also shows that a mnemonic replaces the open menu and hides
    // its panel.
    EXPECT_EQ(QbMenus::open(), "Customers");
    EXPECT_FALSE(bar->menuFor("Lists")->isVisible());

    QbMenus::close();
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_FALSE(bar->menuFor("Customers")->isVisible());
    EXPECT_FALSE(RibbonMenus::anyOpen());

    // Nothing opens from a bar that is off screen, and a closed bar leaves no menu open.
    window->hide();
    EXPECT_FALSE(QbMenus::openByMnemonic("l"));
    // Opening by name has to respect the hidden bar too, not just opening by mnemonic.
    QbMenus::openIt("Lists");
    EXPECT_FALSE(QbMenus::anyOpen());
    window->show();
    // A menu must really be open before the window is destroyed, otherwise the check after it
    // would prove nothing.
    ASSERT_TRUE(QbMenus::openByMnemonic("l"));
    // Destroys the bar along with the window, so from here on the test uses the static QbMenus
    // calls and no longer touches bar. The reset in TearDown then finds an empty pointer and does
    // nothing.
    window.reset();
    EXPECT_FALSE(QbMenus::anyOpen());
    EXPECT_FALSE(QbMenus::openByMnemonic("l"));
}
