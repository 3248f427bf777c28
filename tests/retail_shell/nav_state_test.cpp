// The back office's modules, sub-tabs and navigation state: where a switch lands, what history,
// drill pages, return points and overlay resumes keep, and the labels the user sees.

#include "retail/nav/retail_nav.h"
#include "retail/services/books_country.h"

#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Place = RetailNavState::Place;

// The builder captures the title by value, because it may run long after the argument of this
// function has gone.
RetailDrillPage page(const QString& title)
{
    return RetailDrillPage(title, [title] { return new QLabel(title); });
}

// Reads a drill stack from the bottom up, so the last title is the page on top. Comparing titles
// avoids comparing pages, where two pages with the same title can still be unequal.
QStringList titles(const QList<RetailDrillPage>& pages)
{
    QStringList out;
    for (const RetailDrillPage& p : pages) {
        out << p.title();
    }
    return out;
}

Place at(RetailModule module, const char* id)
{
    return Place{module, QString::fromLatin1(id)};
}

} // namespace

TEST(RetailSubTabTable, EveryModuleHasItsOrderedSubTabsWithUniqueIds)
{
    // The sizes add up to the 121 checked below (8 + 9 + 10 + 9 + 2 + 6 + 3 + 7 + 31 + 11 + 4 + 6
    // + 15). A sub-tab added or removed needs both its row here and that total changed.
    const QList<std::pair<RetailModule, int>> sizes = {
        {RetailModule::dashboard, 8}, {RetailModule::sales, 9},     {RetailModule::purchases, 10},
        {RetailModule::inventory, 9}, {RetailModule::transfers, 2}, {RetailModule::payments, 6},
        {RetailModule::contacts, 3},  {RetailModule::reports, 7},   {RetailModule::accounting, 31},
        {RetailModule::payroll, 11},  {RetailModule::forecast, 4},  {RetailModule::edi, 6},
        {RetailModule::amazon, 15},
    };
    int all = 0;
    for (const auto& [module, size] : sizes) {
        const QList<RetailSubTab>& tabs = retailSubTabsOf(module);
        EXPECT_EQ(tabs.size(), size) << retailModuleName(module).toStdString();
        // A set drops repeats, so it ends up smaller than the list when an id occurs twice. Ids
        // are unique within a module only: "products" belongs to edi and to amazon, so a lookup
        // needs the module as well.
        QSet<QString> ids;
        for (const RetailSubTab& tab : tabs) {
            EXPECT_EQ(tab.module, module);
            EXPECT_FALSE(tab.storedLabel.isEmpty()) << tab.id.toStdString();
            ids.insert(tab.id);
        }
        EXPECT_EQ(ids.size(), tabs.size()) << retailModuleName(module).toStdString();
        all += tabs.size();
    }
    EXPECT_EQ(all, 121);
    EXPECT_EQ(retailSubTabs().size(), 13);

    // Defaults and a few rows read back as written, ends of lists included.
    EXPECT_EQ(retailSubTabsOf(RetailModule::sales).first().id, "invoices");
    EXPECT_EQ(retailSubTabsOf(RetailModule::accounting).last().id, "migrate");
    EXPECT_EQ(retailSubTabFor(RetailModule::accounting, "billables").storedLabel, "Time & Costs");
    EXPECT_EQ(retailSubTabFor(RetailModule::forecast, "seasonal_calendar").storedLabel,
              "What's Coming");
    EXPECT_EQ(retailSubTabFor(RetailModule::edi, "products").storedLabel, "Part Numbers");
    EXPECT_EQ(retailSubTabFor(RetailModule::amazon, "products").storedLabel, "Products");
    // An unknown or empty id falls back to the module's first sub-tab.
    EXPECT_EQ(retailSubTabFor(RetailModule::payroll, "bogus").id, "runs");
    EXPECT_EQ(retailSubTabFor(RetailModule::payroll, QString()).id, "runs");
}

TEST(RetailSubTabTable, ModulesInBarOrderWithNamesLabelsAndHelpKeys)
{
    const QList<RetailModule>& modules = retailModules();
    ASSERT_EQ(modules.size(), 13);
    EXPECT_EQ(modules.first(), RetailModule::dashboard);
    EXPECT_EQ(modules.last(), RetailModule::amazon);
    EXPECT_EQ(retailModuleLabel(RetailModule::edi), "EDI");
    // The lookup by name is exact, case included, and gives an empty optional for a name it does
    // not know; unlike the sub-tab lookup, it has no fallback.
    EXPECT_EQ(retailModuleByName("payroll"), RetailModule::payroll);
    EXPECT_FALSE(retailModuleByName("Payroll").has_value());
    EXPECT_EQ(retailHelpKey(RetailModule::reports, "report_centre"), "reports/report_centre");
    for (RetailModule module : modules) {
        EXPECT_FALSE(retailModuleIcon(module).isEmpty());
    }
}

TEST(RetailSubTabLabel, ShownLabelsFollowTheCountry)
{
    // Both vocabularies are passed in explicitly, so the expected labels do not depend on the
    // country currently in use.
    const CountryVocabulary& us = CountryVocabulary::unitedStates();
    const CountryVocabulary& ca = CountryVocabulary::canada();
    struct Case {
        RetailModule module;
        const char* id;
        const char* inUs;
        const char* inCanada;
    };
    const Case cases[] = {
        {RetailModule::dashboard, "clients", "My accountant", "My accountant"},
        {RetailModule::accounting, "tax_filing", "Income Tax", "T2 / GIFI"},
        {RetailModule::reports, "tax_reports", "Tax", "Tax (GST/PST)"},
        {RetailModule::accounting, "write_checks", "Write Checks", "Write Cheques"},
        {RetailModule::contacts, "customers", "Customer Center", "Customer Centre"},
        {RetailModule::sales, "quotations", "Estimates", "Estimates"},
        {RetailModule::purchases, "purchase_invoices", "Bills", "Bills"},
        {RetailModule::accounting, "journal", "General Journal Entries", "General Journal Entries"},
        // Payroll's year-end screen is the slips screen, named after the country's slip.
        {RetailModule::payroll, "year_end", "W-2s", "T4s"},
        // Accounting's year-end is another screen and keeps its stored label.
        {RetailModule::accounting, "year_end", "Year-End", "Year-End"},
        {RetailModule::sales, "held", "Held", "Held"},
    };
    for (const Case& c : cases) {
        const RetailSubTab& tab = retailSubTabFor(c.module, c.id);
        // An unknown id silently resolves to the module's first sub-tab. This stops on a mistyped
        // id in the table before the labels of the wrong tab are compared.
        ASSERT_EQ(tab.id, c.id);
        EXPECT_EQ(tab.labelFor(us), c.inUs) << c.id;
        EXPECT_EQ(tab.labelFor(ca), c.inCanada) << c.id;
    }
}

TEST(RetailNavState, StartsOnNewInvoiceWithNothingToGoBackTo)
{
    RetailNavState nav;
    QSignalSpy changed(&nav, &RetailNavState::changed);
    EXPECT_EQ(nav.module(), RetailModule::sales);
    // The starting place is not the module's default: the first sub-tab of sales is "invoices",
    // and that is where an unknown id leads.
    EXPECT_EQ(nav.subTabId(), "new_invoice");
    EXPECT_EQ(nav.subTab().storedLabel, "New Invoice");
    EXPECT_FALSE(nav.back());
    EXPECT_EQ(changed.count(), 0);
}

TEST(RetailNavState, GoResolvesUnknownIdsAndRecordsThePlaceLeft)
{
    RetailNavState nav;
    QSignalSpy changed(&nav, &RetailNavState::changed);
    // The id is resolved before it is stored, so "bogus" lands on "invoices", and the place left,
    // new_invoice, becomes the one history entry.
    nav.go(RetailModule::sales, "bogus");
    EXPECT_EQ(nav.subTabId(), "invoices");
    EXPECT_EQ(nav.history(), QList<Place>{at(RetailModule::sales, "new_invoice")});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(nav.drillGeneration(), 1);

    // The place already shown: no history, but the drill stack is cleared and it still notifies.
    nav.pushDrill(page("Invoice 7"));
    nav.go(RetailModule::sales, "invoices");
    EXPECT_EQ(nav.history().size(), 1);
    EXPECT_FALSE(nav.isDrilledIn());
    // Three steps raised the generation: the first go, the push and the second go. The signal
    // count runs alongside, with one notification for each of them.
    EXPECT_EQ(nav.drillGeneration(), 3);
    EXPECT_EQ(changed.count(), 3);

    nav.goSubTab("held");
    EXPECT_EQ(nav.module(), RetailModule::sales);
    EXPECT_EQ(nav.subTabId(), "held");
}

TEST(RetailNavState, HistoryKeepsTheLastTenPlacesLeft)
{
    RetailNavState nav;
    const QList<RetailSubTab>& tabs = retailSubTabsOf(RetailModule::accounting);
    // Eleven switches leave eleven places: sales/new_invoice, then tabs 0 to 9, with tab 10 being
    // shown. The limit of ten drops the oldest.
    for (int i = 0; i < 11; ++i) {
        nav.go(RetailModule::accounting, tabs.at(i).id);
    }
    const QList<Place> history = nav.history();
    ASSERT_EQ(history.size(), 10);
    // The first place left (sales/new_invoice) is gone; the oldest kept is the first switch.
    EXPECT_EQ(history.first(), Place({RetailModule::accounting, tabs.at(0).id}));
    EXPECT_EQ(history.last(), Place({RetailModule::accounting, tabs.at(9).id}));
}

TEST(RetailNavState, DrillStackHoldsTwelveAndDropsTheBottom)
{
    RetailNavState nav;
    // Thirteen pushes against a limit of twelve: page "1" falls off the bottom, and the newest
    // page always gets its place on top.
    for (int i = 1; i <= 13; ++i) {
        nav.pushDrill(page(QString::number(i)));
    }
    const QList<RetailDrillPage> pages = nav.drill();
    ASSERT_EQ(pages.size(), 12);
    EXPECT_EQ(pages.first().title(), "2");
    EXPECT_EQ(pages.last().title(), "13");
    EXPECT_EQ(nav.topDrill().title(), "13");
}

TEST(RetailNavState, DrillOperations)
{
    RetailNavState nav;
    QSignalSpy changed(&nav, &RetailNavState::changed);
    // On an empty stack popDrill() reports false and popAllDrill() does nothing. Neither may
    // notify, since listeners would rebuild for no change.
    EXPECT_FALSE(nav.popDrill());
    nav.popAllDrill();
    EXPECT_EQ(changed.count(), 0);

    nav.pushDrill(page("A"));
    nav.pushDrill(page("B"));
    nav.pushDrill(page("C"));
    // Taken after the three pushes, as the base for showing which operations leave the generation
    // alone.
    const int generation = nav.drillGeneration();

    // Outside the stack nothing changes.
    nav.popDrillTo(-1);
    nav.popDrillTo(3);
    EXPECT_EQ(titles(nav.drill()), QStringList({"A", "B", "C"}));
    EXPECT_EQ(changed.count(), 3);

    nav.replaceDrill(page("C2"));
    EXPECT_EQ(titles(nav.drill()), QStringList({"A", "B", "C2"}));
    EXPECT_TRUE(nav.popDrill());
    EXPECT_EQ(nav.drillGeneration(), generation); // popping and replacing keep the generation

    // Index 0 keeps the bottom page and drops those above it, so this does not empty the stack;
    // popAllDrill() does that.
    nav.popDrillTo(0);
    EXPECT_EQ(titles(nav.drill()), QStringList({"A"}));
    nav.popAllDrill();
    EXPECT_FALSE(nav.isDrilledIn());

    // Replacing on an empty stack pushes.
    nav.replaceDrill(page("D"));
    EXPECT_EQ(titles(nav.drill()), QStringList({"D"}));
    // Just one higher than after the three pushes: the replace on the empty stack counted as a
    // push, while the pops in between, popDrillTo() and popAllDrill() included, added nothing.
    EXPECT_EQ(nav.drillGeneration(), generation + 1);
}

// back() tries its sources in a fixed order: open drill pages, then the return point, then the
// history, and it returns false once all are used up. The steps below build on each other's state,
// so their order matters.
TEST(RetailNavState, BackInItsFourCases)
{
    RetailNavState nav;
    nav.go(RetailModule::contacts, "customers");
    nav.go(RetailModule::accounting, "coa");
    nav.pushDrill(page("Account 1000"));
    nav.pushDrill(page("Ledger"));

    // 1. Drill pages pop one at a time.
    EXPECT_TRUE(nav.back());
    EXPECT_EQ(titles(nav.drill()), QStringList({"Account 1000"}));

    // 2. With a return point: its place and saved pages come back, no history is added.
    nav.goRemembering(RetailModule::reports, "report_centre");
    // With drill pages open, the return label is the title of the page on top, not the label of
    // the sub-tab beneath it.
    EXPECT_EQ(nav.returnLabel(), "Account 1000");
    // Both values are read after the jump, so the checks below measure the return alone and not
    // what the jump itself changed.
    const int historyBefore = nav.history().size();
    const int generation = nav.drillGeneration();
    EXPECT_TRUE(nav.back());
    EXPECT_EQ(nav.module(), RetailModule::accounting);
    EXPECT_EQ(nav.subTabId(), "coa");
    EXPECT_EQ(titles(nav.drill()), QStringList({"Account 1000"}));
    EXPECT_EQ(nav.history().size(), historyBefore);
    EXPECT_EQ(nav.drillGeneration(), generation);
    EXPECT_FALSE(nav.hasReturnPoint());

    // 3. Otherwise the history walks back without growing.
    nav.popAllDrill();
    const QList<Place> history = nav.history();
    EXPECT_TRUE(nav.back());
    EXPECT_EQ(Place({nav.module(), nav.subTabId()}), history.last());
    // The entry used is taken off the end and the place left is not recorded, so two back() calls
    // in a row cannot swing between the same two places.
    EXPECT_EQ(nav.history(), history.mid(0, history.size() - 1));
    while (nav.back()) {
    }

    // 4. Nothing left: false, and nothing notifies.
    EXPECT_TRUE(nav.history().isEmpty());
    // Created after the loop, so it counts nothing but the last, fruitless call.
    QSignalSpy changed(&nav, &RetailNavState::changed);
    EXPECT_FALSE(nav.back());
    EXPECT_EQ(changed.count(), 0);
}

TEST(RetailNavState, ReturnPointLabelAndGoForgettingIt)
{
    RetailNavState nav;
    nav.go(RetailModule::contacts, "customers");
    nav.goRemembering(RetailModule::sales, "invoices");
    // Without drill pages the label is the shown label of the place left.
    EXPECT_EQ(nav.returnLabel(), retailSubTabFor(RetailModule::contacts, "customers").label());
    // A plain go drops the return point. goBack() works through the return point alone and so
    // reports false here, although the history still has places in it.
    nav.go(RetailModule::payments, "payables");
    EXPECT_FALSE(nav.hasReturnPoint());
    EXPECT_FALSE(nav.goBack());
}

TEST(RetailNavState, OverlayResumeComesBackOnceOnReturningToItsPlace)
{
    RetailNavState nav;
    nav.go(RetailModule::inventory, "products");
    int reopened = 0;
    // The resume is tied to the place, the drill depth and the generation at this moment. It is
    // handed out when place and depth match again and the generation has moved on.
    nav.rememberOverlay([&reopened](QWidget*) { ++reopened; });

    // Same generation: not yet.
    EXPECT_FALSE(nav.takeOverlayResume());

    // Deeper than it was left: not yet.
    nav.pushDrill(page("Item"));
    EXPECT_FALSE(nav.takeOverlayResume());

    // Back at its place and depth after a change: once.
    nav.popDrill();
    // Taking hands the callback over and clears it in the state; the second call further down
    // finds nothing, so an overlay cannot reopen twice.
    RetailNavState::Reopen reopen = nav.takeOverlayResume();
    ASSERT_TRUE(reopen);
    reopen(nullptr);
    EXPECT_EQ(reopened, 1);
    EXPECT_FALSE(nav.takeOverlayResume());

    // Another place keeps it; go forgets it.
    nav.rememberOverlay([](QWidget*) {});
    // A remembering jump keeps the resume waiting but does not release it while another place is
    // shown; a plain go, as at the end of this test, throws it away.
    nav.goRemembering(RetailModule::sales, "invoices");
    EXPECT_FALSE(nav.takeOverlayResume());
    // Coming back through the return point is coming back.
    nav.goBack();
    EXPECT_TRUE(nav.takeOverlayResume());

    nav.rememberOverlay([](QWidget*) {});
    // Place and depth are the very ones remembered, yet go still forgets the resume: navigating
    // anew is not the same as coming back.
    nav.go(RetailModule::inventory, "products");
    EXPECT_FALSE(nav.takeOverlayResume());
}

TEST(RetailNavState, RedirectTakesSwitchesInsteadOfTheState)
{
    RetailNavState nav;
    QList<Place> asked;
    // With a redirect set, go hands over the target and leaves this state untouched: place,
    // history, generation and signal count all stay as they were. Page windows depend on this, as
    // their own place must not move when a link leads elsewhere.
    nav.setRedirect([&asked](RetailModule module, const QString& id) {
        asked << Place{module, id};
    });
    QSignalSpy changed(&nav, &RetailNavState::changed);
    const int generation = nav.drillGeneration();

    nav.go(RetailModule::accounting, "coa");
    EXPECT_EQ(asked, QList<Place>{at(RetailModule::accounting, "coa")});
    EXPECT_EQ(nav.module(), RetailModule::sales);
    EXPECT_EQ(nav.subTabId(), "new_invoice");
    EXPECT_TRUE(nav.history().isEmpty());
    EXPECT_EQ(nav.drillGeneration(), generation);
    EXPECT_EQ(changed.count(), 0);

    // A remembering jump is handed on too, and still keeps its return point here.
    nav.goRemembering(RetailModule::reports, "report_centre");
    EXPECT_EQ(asked.size(), 2);
    // The return point is held by the state the user left, not by whoever handled the redirect.
    EXPECT_TRUE(nav.hasReturnPoint());
}

TEST(RetailNavState, SyncToAndRestartWorkspace)
{
    RetailNavState nav;
    // The open page makes the difference to go visible: syncTo() changes the place but keeps the
    // drill stack, the history and the generation.
    nav.pushDrill(page("kept"));
    QSignalSpy changed(&nav, &RetailNavState::changed);
    const int generation = nav.drillGeneration();

    // The place already shown, so nothing is emitted. go, by contrast, notifies even then.
    nav.syncTo(RetailModule::sales, "new_invoice");
    EXPECT_EQ(changed.count(), 0);
    nav.syncTo(RetailModule::purchases, "new_po");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(nav.module(), RetailModule::purchases);
    EXPECT_EQ(nav.subTabId(), "new_po");
    EXPECT_EQ(nav.drill().size(), 1);
    EXPECT_TRUE(nav.history().isEmpty());
    EXPECT_EQ(nav.drillGeneration(), generation);

    // A restart changes no place; it raises a counter and notifies, so that listeners can tell it
    // from a switch.
    nav.restartWorkspace();
    EXPECT_EQ(nav.workspaceRestarts(), 1);
    EXPECT_EQ(changed.count(), 2);
}

// The pending help id is static and so shared by all states. The first page put on a stack without
// a help id of its own takes it and clears it.
TEST(RetailNavState, PendingHelpIdStampsTheNextPageOnce)
{
    RetailNavState nav;
    RetailNavState::setPendingHelpId(QStringLiteral("command:write_cheque"));
    const RetailDrillPage plain = page("Cheque");
    nav.pushDrill(plain);
    EXPECT_EQ(nav.topDrill().helpId(), "command:write_cheque");
    EXPECT_EQ(nav.topDrill().title(), "Cheque");
    EXPECT_NE(nav.topDrill(), plain); // a stamped copy is another page
    EXPECT_FALSE(RetailNavState::pendingHelpId().has_value());

    // A page with its own help id keeps it and leaves the pending one alone.
    RetailNavState::setPendingHelpId(QStringLiteral("command:other"));
    // The empty builder is enough here, because the page is compared but never built.
    const RetailDrillPage own(QStringLiteral("Report"), {}, QStringLiteral("report:ar_aging"));
    nav.replaceDrill(own);
    EXPECT_EQ(nav.topDrill(), own);
    EXPECT_EQ(RetailNavState::pendingHelpId(), "command:other");
    // Cleared by hand because no page has used it up; left in place, it would stamp the next push
    // here or in another test.
    RetailNavState::setPendingHelpId(std::nullopt);

    nav.pushDrill(plain);
    EXPECT_EQ(nav.topDrill(), plain);
    // Stamping worked on a copy, so the page object handed in earlier is unchanged and can be
    // pushed again without a help id.
    EXPECT_FALSE(plain.helpId().has_value());
}

// The lookup climbs from a widget through its parents to the nearest attached state, so screens
// need not be given their state.
TEST(RetailNavScope, FindsTheStateAboveAScreenWhileItLives)
{
    QWidget workspace;
    auto* screen = new QWidget(&workspace);
    auto nav = std::make_unique<RetailNavState>();
    EXPECT_EQ(RetailNavScope::maybeOf(screen), nullptr);

    // Attaching does not take ownership: the unique_ptr still owns the state and destroys it
    // further down while it is attached.
    RetailNavScope::attach(&workspace, nav.get());
    EXPECT_EQ(RetailNavScope::maybeOf(screen), nav.get());
    EXPECT_EQ(&RetailNavScope::of(screen), nav.get());

    // An inner workspace (a page window) has its own state.
    auto* inner = new QWidget(screen);
    RetailNavState innerNav;
    RetailNavScope::attach(inner, &innerNav);
    EXPECT_EQ(RetailNavScope::maybeOf(new QWidget(inner)), &innerNav);

    // A disposed state is never handed out.
    nav.reset();
    // The attachment was not removed, only the state destroyed, and the lookup answers null
    // instead of a dangling pointer.
    EXPECT_EQ(RetailNavScope::maybeOf(screen), nullptr);
    // Attaching null takes the inner state away. The outer one is gone by now too, so the climb
    // ends with nothing.
    RetailNavScope::attach(inner, nullptr);
    EXPECT_EQ(RetailNavScope::maybeOf(inner), nullptr);
}
