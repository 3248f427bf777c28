// The drill host's bar and pages, the close-on-drill wrapper, the remembered view places of
// pages, sub-tab access letters, the New command's targets and the Amazon health answer.

#include "retail/retail_shell_nav.h"
#include "retail/services/books_country.h"
#include "retail/widgets/r_page_storage.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The label's object name lets a test find the page's content inside the widget the host wraps
// round it. The title is captured by value because the screen is built later.
RetailDrillPage labelPage(const QString& title)
{
    return RetailDrillPage(title, [title] {
        auto* label = new QLabel(title);
        label->setObjectName(QStringLiteral("page:") + title);
        return label;
    });
}

// A crumb is a tool button if it leads somewhere and a label if it names the current page. Another
// widget type would give a null pointer here, so a new kind of crumb needs a branch of its own.
QString crumbText(QWidget* crumb)
{
    if (auto* button = qobject_cast<QToolButton*>(crumb)) {
        return button->text();
    }
    return qobject_cast<QLabel*>(crumb)->text();
}

bool tappable(QWidget* crumb)
{
    return qobject_cast<QToolButton*>(crumb) != nullptr;
}

RetailSubTab tabLabelled(const char* id, const char* label)
{
    return RetailSubTab{RetailModule::reports, QString::fromLatin1(id), QString::fromLatin1(label)};
}

} // namespace

TEST(DrillHost, BarShowsBackAndTheBreadcrumbOfTheStack)
{
    RetailNavState nav;
    nav.go(RetailModule::accounting, "coa");
    _DrillHost host(&nav);
    host.resize(600, 400);
    host.show();
    EXPECT_EQ(host.topScreen(), nullptr);
    EXPECT_TRUE(host.crumbs().isEmpty());

    nav.pushDrill(labelPage("Account 1000"));
    EXPECT_EQ(host.backButton()->text(), "Back");
    EXPECT_EQ(host.backButton()->toolTip(), QStringLiteral("Back (Alt+\u2190)"));
    // The trail has one crumb more than the stack has pages, because the sub-tab comes first, and
    // one separator fewer than it has crumbs.
    ASSERT_EQ(host.crumbs().size(), 2);
    EXPECT_EQ(crumbText(host.crumbs().at(0)), nav.subTab().label());
    EXPECT_TRUE(tappable(host.crumbs().at(0)));
    EXPECT_EQ(crumbText(host.crumbs().at(1)), "Account 1000");
    EXPECT_FALSE(tappable(host.crumbs().at(1)));
    EXPECT_TRUE(host.crumbs().at(1)->font().bold());
    const QList<QLabel*> separators =
        host.findChildren<QLabel*>(QStringLiteral("DrillCrumbSeparator"));
    ASSERT_EQ(separators.size(), 1);
    EXPECT_EQ(separators.first()->text(), QStringLiteral("\u25B8"));
    ASSERT_NE(host.topScreen(), nullptr);
    // findChild searches descendants only, so topScreen has to be a wrapper around the page's
    // widget and not that widget itself.
    EXPECT_NE(host.topScreen()->findChild<QLabel*>("page:Account 1000"), nullptr);

    // Tapping the sub-tab crumb returns to the sub-tab.
    QTest::mouseClick(qobject_cast<QToolButton*>(host.crumbs().at(0)), Qt::LeftButton);
    EXPECT_FALSE(nav.isDrilledIn());
    EXPECT_TRUE(host.crumbs().isEmpty());
}

TEST(DrillHost, TappingTheFirstPageCrumbOfThreeLeavesOneAndBackPopsOne)
{
    RetailNavState nav;
    _DrillHost host(&nav);
    nav.pushDrill(labelPage("A"));
    nav.pushDrill(labelPage("B"));
    nav.pushDrill(labelPage("C"));
    ASSERT_EQ(host.crumbs().size(), 4);
    EXPECT_TRUE(tappable(host.crumbs().at(1)));
    EXPECT_TRUE(tappable(host.crumbs().at(2)));
    EXPECT_FALSE(tappable(host.crumbs().at(3)));

    // Tapping crumb n leaves n pages on the stack: 0 is the sub-tab and 1 is A, so this drops B
    // and C in one go.
    QTest::mouseClick(qobject_cast<QToolButton*>(host.crumbs().at(1)), Qt::LeftButton);
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "A");

    nav.pushDrill(labelPage("B"));
    QTest::mouseClick(host.backButton(), Qt::LeftButton);
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), "A");
    QTest::mouseClick(host.backButton(), Qt::LeftButton);
    EXPECT_FALSE(nav.isDrilledIn());
    EXPECT_EQ(host.topScreen(), nullptr);
}

TEST(DrillHost, APageUnderTheTopKeepsItsScreenAndItsPlaces)
{
    RetailNavState nav;
    _DrillHost host(&nav);
    const RetailDrillPage list = labelPage("List");
    nav.pushDrill(list);
    QPointer<QWidget> listScreen = host.topScreen();
    ASSERT_TRUE(listScreen);
    // A part of the list's screen keeps its scroll place in the page's storage.
    RPageStorage* storage = RPageStorage::nearest(listScreen->findChild<QLabel*>("page:List"));
    ASSERT_NE(storage, nullptr);
    storage->write(QStringLiteral("rows"), 240);

    nav.pushDrill(labelPage("Invoice 12"));
    // The list's screen stays alive under the invoice, so going back returns the same widget with
    // the state it had, not a rebuilt one.
    EXPECT_NE(host.topScreen(), listScreen.data());
    nav.popDrill();
    EXPECT_EQ(host.topScreen(), listScreen.data());
    EXPECT_EQ(RPageStorage::nearest(listScreen)->read(QStringLiteral("rows")).toInt(), 240);

    // The same page in a new host (the workspace made again) finds its places.
    _DrillHost again(&nav);
    RPageStorage* rebuilt = RPageStorage::nearest(again.topScreen());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->read(QStringLiteral("rows")).toInt(), 240);

    // A page taken off the stack loses its screen.
    nav.popAllDrill();
    // Deferred deletes have to run before the pointer can be checked. The local list copy still
    // holds the page, which shows that a screen follows the stack and not the page's lifetime.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(listScreen.isNull());
}

TEST(DrillPlaces, ABucketLivesAsLongAsItsKey)
{
    RetailDrillPlaces places;
    auto page = std::make_unique<RetailDrillPage>(labelPage("P"));
    const RetailDrillPage copy = *page;
    auto bucket = places.bucketFor(*page);
    bucket->insert(QStringLiteral("offset"), 10);
    EXPECT_EQ(places.bucketFor(copy), bucket); // copies are the same page
    // A page is not identified by its title: a second page called P gets its own bucket. That page
    // is a temporary, so its bucket no longer counts below, where 2 stands for one page and one
    // nav.
    EXPECT_NE(places.bucketFor(labelPage("P")), bucket);

    auto nav = std::make_unique<RetailNavState>();
    auto navBucket = places.bucketFor(nav.get());
    EXPECT_EQ(places.bucketFor(nav.get()), navBucket);
    EXPECT_NE(navBucket, bucket);
    EXPECT_EQ(places.liveBuckets(), 2);

    page.reset();
    EXPECT_EQ(places.liveBuckets(), 2); // a copy still holds the page
    nav.reset();
    // navBucket is still in scope here, so the count follows the life of the key and not of the
    // bucket variables.
    EXPECT_EQ(places.liveBuckets(), 1);
}

TEST(CloseOnDrill, StandsAsideOnDrillingDeeperOrMovingButNotOnOtherChanges)
{
    RetailNavState nav;
    nav.go(RetailModule::reports, "report_centre");
    nav.pushDrill(labelPage("Report"));
    int asides = 0;
    _CloseOnDrill wrapper(&nav, new QLabel(QStringLiteral("quick keys")), nullptr,
                          [&asides](QWidget*) { ++asides; });

    nav.restartWorkspace();               // notifies, same depth and place
    nav.replaceDrill(labelPage("Other")); // same depth
    EXPECT_EQ(asides, 0);
    nav.popDrill(); // shallower, same place
    EXPECT_EQ(asides, 0);

    nav.pushDrill(labelPage("Invoice"));
    nav.pushDrill(labelPage("Deeper"));
    // Two pushes take the stack from 0 to 2 pages but give a single call, so the wrapper must not
    // answer once per push.
    EXPECT_EQ(asides, 1);
    nav.popAllDrill();
    // Cleared after the pops so that the next count comes from the move to another sub-tab alone,
    // with the depth staying at 0.
    asides = 0;
    nav.goSubTab("sales_reports");
    EXPECT_EQ(asides, 1);
}

TEST(CloseOnDrill, ByDefaultItsWindowStandsAsideAndIsNoLongerActive)
{
    RWindowManager::instance().reset();
    RetailNavState nav;
    QWidget frame;
    // The wrapper is built before its window has an entry, so the entry must be looked up when the
    // drill happens. nav is declared before frame and therefore outlives the wrapper, which
    // depends on it.
    auto* wrapper = new _CloseOnDrill(&nav, new QLabel(QStringLiteral("quick keys")), &frame);
    frame.show();
    auto entry = std::make_shared<RWindowEntry>(QStringLiteral("quick:keys"), &frame);
    RWindowManager::instance().open(entry);
    ASSERT_EQ(RWindows::of(wrapper), entry.get());
    ASSERT_EQ(RWindowManager::instance().active(), entry.get());

    nav.pushDrill(labelPage("Invoice 3"));
    EXPECT_TRUE(entry->minimized);
    EXPECT_EQ(RWindowManager::instance().active(), nullptr);
    // The manager is a singleton and the entry points at a frame on this stack, so it is emptied
    // before that frame is destroyed.
    RWindowManager::instance().reset();
}

TEST(DrillHost, TheTrailStartsScrolledToItsNewestCrumb)
{
    RetailNavState nav;
    _DrillHost host(&nav);
    host.resize(260, 300);
    host.show();
    for (int i = 1; i <= 8; ++i) {
        nav.pushDrill(labelPage(QStringLiteral("A rather long page title %1").arg(i)));
    }
    QScrollArea* trail = host.findChild<QScrollArea*>(QStringLiteral("DrillCrumbs"));
    ASSERT_NE(trail, nullptr);
    QScrollBar* bar = trail->horizontalScrollBar();
    // The scroll range is known only after layout, hence the wait. Requiring a maximum above 0
    // keeps the check from passing too early, while both values are still 0.
    EXPECT_TRUE(
        QTest::qWaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
}

TEST(SubTabAccessKeys, LettersSkipSAndATakenLettersAndNonLetters)
{
    // Tabs choose in list order, taking the first letter still free. "Sales Orders" skips S and A
    // and takes L; "1099 L-T" comes fourth, finds L and T taken and gets no entry. Were it first,
    // it would take L, and "Sales Orders" would move on to E.
    const QHash<QString, QChar> keys = subTabAccessKeys({
        tabLabelled("a", "Sales Orders"),
        tabLabelled("b", "Statements"),
        tabLabelled("c", "Aging"),
        tabLabelled("d", "1099 L-T"), // only taken letters and digits
        tabLabelled("e", "Écart 2"),  // accented letters never become keys
        tabLabelled("f", "Overview"),
    });
    EXPECT_EQ(keys.value("a"), QLatin1Char('L'));
    EXPECT_EQ(keys.value("b"), QLatin1Char('T'));
    EXPECT_EQ(keys.value("c"), QLatin1Char('G'));
    EXPECT_FALSE(keys.contains("d"));
    EXPECT_EQ(keys.value("e"), QLatin1Char('C'));
    EXPECT_EQ(keys.value("f"), QLatin1Char('O'));
}

TEST(SubTabAccessKeys, UseTheShownLabels)
{
    // "Customer Centre" (shown) not "Customers" (stored); "Vendor Centre" for suppliers.
    CountryVocabulary::reset();
    const QHash<QString, QChar> keys = subTabAccessKeys(retailSubTabsOf(RetailModule::contacts));
    EXPECT_EQ(keys.value("customers"), QLatin1Char('C'));
    // V cannot come from the word "suppliers", so this line proves that the shown label is used;
    // for customers both labels start with C.
    EXPECT_EQ(keys.value("suppliers"), QLatin1Char('V'));
    EXPECT_EQ(keys.value("customer_groups"), QLatin1Char('P')); // "Price Levels"
}

TEST(NewDocumentFor, TargetsByModuleAndSubTab)
{
    using T = RetailNewDocumentTarget;
    struct Case {
        RetailModule module;
        const char* subTab;
        bool writingQuotation;
        std::optional<T> expected;
    };
    // writingQuotation matters on the new_invoice tab, where it decides the second field; on
    // invoices that field stays false even with the flag on, and quotations sets it with the flag
    // off. A target can also lie on another tab, as suppliers leads to customers.
    const Case cases[] = {
        {RetailModule::sales, "invoices", true, T{true, false, "new_invoice"}},
        {RetailModule::sales, "new_invoice", true, T{true, true, "new_invoice"}},
        {RetailModule::sales, "new_invoice", false, T{true, false, "new_invoice"}},
        {RetailModule::sales, "quotations", false, T{true, true, "new_estimate"}},
        {RetailModule::sales, "new_sales_order", false, T{true, false, "new_sales_order"}},
        {RetailModule::purchases, "purchase_orders", false, T{true, false, "new_po"}},
        {RetailModule::purchases, "new_expense", false, T{true, false, "new_expense"}},
        {RetailModule::purchases, "grns", false, T{true, false, "new_purchase"}},
        {RetailModule::transfers, "all_transfers", false, T{true, false, "new_transfer"}},
        {RetailModule::contacts, "suppliers", false, T{false, false, "customers"}},
        {RetailModule::inventory, "labels", false, T{false, false, "products"}},
        {RetailModule::payments, "cheques", false, T{false, false, "receive_payment"}},
        {RetailModule::dashboard, "overview", false, std::nullopt},
        {RetailModule::reports, "report_centre", true, std::nullopt},
        {RetailModule::accounting, "coa", false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(newDocumentFor(c.module, c.subTab, c.writingQuotation), c.expected)
            << retailModuleName(c.module).toStdString() << "/" << c.subTab;
    }
}

TEST(AmazonIsConnected, OnlyASucceededAnswerSayingTrue)
{
    const QJsonObject yes{{"connected", true}};
    EXPECT_TRUE(amazonIsConnected(true, yes));
    EXPECT_FALSE(amazonIsConnected(false, yes));
    EXPECT_FALSE(amazonIsConnected(true, QJsonObject{}));
    EXPECT_FALSE(amazonIsConnected(true, QJsonObject{{"connected", false}}));
    // The text "true" is not a JSON boolean, so it counts as not connected, just as a missing
    // entry does.
    EXPECT_FALSE(amazonIsConnected(true, QJsonObject{{"connected", "true"}}));
}
