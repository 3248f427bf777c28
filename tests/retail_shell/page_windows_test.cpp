/*
 * Exercises back-office pages opened as windows, where a page id stands for one window with a
 * navigation state of its own. The fixture turns the multiple-window mode on and attaches a window
 * layer, since page windows need both. Opening a page puts an entry in the shared RWindowManager
 * and a state under the same id in _pageNavs(); closing removes both, and the state object itself
 * is deleted once events run. The tests follow that path through ids, titles, the window limit,
 * Escape, unsaved work, restarts and leaving the session. The manager, the mode and the document
 * hooks are shared by the whole process, so each test starts by resetting them.
 */
#include "retail/nav/retail_nav.h"
#include "retail/retail_page_windows.h"
#include "retail/retail_workspace.h"
#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_window_strip.h"
#include "retail/windows/r_windows.h"
#include "widgets/overlay_layer.h"
#include "workspace_fixture.h"

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The title is captured by value, so the label can still be built after this call has returned.
RetailDrillPage labelPage(const QString& title)
{
    return RetailDrillPage(title, [title] { return new QLabel(title); });
}

// The window layer's place: page windows open only while one is attached.
class PageWindows : public ::testing::Test {
protected:
    // Manager, page registry and document hooks are cleared before the mode is switched on and the
    // host is set, so nothing left by an earlier test can react to either.
    void SetUp() override
    {
        shelltest::signInOwner();
        RWindowManager::instance().reset();
        resetRetailPageWindows();
        RetailPageDocuments::clear();
        kbtest::wait(RetailWindowMode::set(true));
        desk = std::make_unique<QWidget>();
        desk->resize(1200, 800);
        setRetailPageWindowHost(desk.get());
        layer = new RWindowLayer(desk.get());
        layer->resize(desk->size());
    }
    // Windows are closed while the desk still exists, since their widgets live on it. The last
    // processEvents() lets deletions that were put off run now and not in the middle of the next
    // test.
    void TearDown() override
    {
        RWindowManager::closeAll();
        resetRetailPageWindows();
        RetailPageDocuments::clear();
        RWindowManager::instance().reset();
        setRetailPageWindowHost(nullptr);
        desk.reset();
        kbtest::processEvents();
    }

    // Gives the ids in the manager's order, where a newly opened window comes last; several tests
    // rely on that when they look at last().
    static QStringList openIds()
    {
        QStringList ids;
        for (const auto& entry : RWindowManager::instance().windows()) {
            ids.append(entry->id);
        }
        return ids;
    }

    // A window straight in the manager, as another opener would leave it.
    static std::shared_ptr<RWindowEntry> plainWindow(const QString& id, bool dirty = false)
    {
        auto entry = std::make_shared<RWindowEntry>(id, nullptr, true);
        if (dirty) {
            entry->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
        }
        RWindowManager::instance().open(entry);
        return entry;
    }

    std::unique_ptr<QWidget> desk;
    // Owned by the desk through Qt's parent link, so it is a plain pointer. The test that deletes
    // it early sets it to null and creates another.
    RWindowLayer* layer = nullptr;
};

TEST(PageWindowIds, NamingAndReading)
{
    // A page id reads page:module:sub-tab, with the document after "#". Different documents
    // therefore get windows of their own, while the same document finds its existing one.
    EXPECT_EQ(retailPageWindowId(RetailModule::sales, QStringLiteral("edit_invoice"), QStringLiteral("104")),
              QStringLiteral("page:sales:edit_invoice#104"));
    EXPECT_EQ(retailPageWindowId(RetailModule::purchases, QStringLiteral("edit_purchase"), QStringLiteral("9")),
              QStringLiteral("page:purchases:edit_purchase#9"));
    // Only the two editors carry a document.
    EXPECT_EQ(retailPageWindowId(RetailModule::sales, QStringLiteral("invoices"), QStringLiteral("104")),
              QStringLiteral("page:sales:invoices"));
    // Menu pages have no sub-tab of their own: they share the place dashboard/home and are told
    // apart by the title behind "#menu:".
    EXPECT_EQ(retailMenuPageWindowId(QStringLiteral("Terms List")),
              QStringLiteral("page:dashboard:home#menu:Terms List"));

    struct Case {
        const char* id;
        std::optional<std::pair<RetailModule, const char*>> place;
    };
    const Case cases[] = {
        {"page:sales:edit_invoice#104", std::pair(RetailModule::sales, "edit_invoice")},
        {"page:accounting:coa", std::pair(RetailModule::accounting, "coa")},
        {"page:dashboard:home#menu:A: B", std::pair(RetailModule::dashboard, "home")},
        {"page:sales", std::nullopt},
        {"page:nosuch:invoices", std::nullopt},
        {"window:sales:invoices", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto place = retailPageOf(QString::fromUtf8(c.id));
        // Must stop on a mismatch, because the checks below read the expected pair as soon as a
        // place was found.
        ASSERT_EQ(place.has_value(), c.place.has_value()) << c.id;
        if (place) {
            EXPECT_EQ(place->module, c.place->first) << c.id;
            EXPECT_EQ(place->subTabId, QString::fromUtf8(c.place->second)) << c.id;
        }
    }
    EXPECT_TRUE(retailIsMenuPageWindow(QStringLiteral("page:dashboard:home#menu:Terms List")));
    EXPECT_FALSE(retailIsMenuPageWindow(QStringLiteral("page:sales:edit_invoice#104")));
}

TEST_F(PageWindows, AModulePageOpensOnceWithItsOwnStateAndLetsItGoOnClosing)
{
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    const QString id = QStringLiteral("page:accounting:coa");
    ASSERT_EQ(openIds(), QStringList{id});
    // value() gives null for an id that is not in the map, so the next line checks that opening
    // registered a state.
    RetailNavState* nav = _pageNavs().value(id);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->module(), RetailModule::accounting);
    EXPECT_EQ(nav->subTabId(), QStringLiteral("coa"));
    EXPECT_EQ(retailPageWindowIdForNav(nav), id);
    const auto entry = RWindowManager::instance().find(id);
    ASSERT_TRUE(entry && entry->child);
    EXPECT_TRUE(entry->isPage);
    EXPECT_TRUE(entry->maximized);
    EXPECT_EQ(entry->geometryKey, QStringLiteral("page_window"));
    EXPECT_EQ(entry->title, retailSubTabFor(RetailModule::accounting, QStringLiteral("coa")).label());
    // Starts from a widget inside the window, as a screen would, and must reach the window's own
    // state.
    EXPECT_EQ(RetailNavScope::maybeOf(entry->child->findChild<QWidget*>()), nav);

    // Again: raised, not doubled; an unknown sub-tab falls back to the module's first.
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    EXPECT_EQ(openIds().size(), 1);
    openRetailPage(RetailModule::accounting, QStringLiteral("no_such_tab"));
    EXPECT_EQ(openIds().last(),
              retailPageWindowId(RetailModule::accounting, retailSubTabsOf(RetailModule::accounting).first().id));

    // Going elsewhere from inside the window opens that page in its own window.
    nav->go(RetailModule::accounting, QStringLiteral("trial_balance"));
    EXPECT_TRUE(RWindowManager::instance().find(QStringLiteral("page:accounting:trial_balance")));
    EXPECT_EQ(nav->subTabId(), QStringLiteral("coa"));

    // A QPointer turns null when its object is deleted. It shows the two stages of closing: the
    // map entry goes at once, the state object when events are processed.
    const QPointer<RetailNavState> held(nav);
    RWindowManager::instance().close(id);
    EXPECT_FALSE(_pageNavs().contains(id));
    kbtest::processEvents();
    EXPECT_TRUE(held.isNull());
}

TEST_F(PageWindows, NothingOpensInOneWindowModeOrWithoutALayer)
{
    kbtest::wait(RetailWindowMode::set(false));
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    EXPECT_FALSE(retailOpenPageWindow(labelPage(QStringLiteral("Terms List"))));
    EXPECT_TRUE(openIds().isEmpty());
    RetailNavState shellNav;
    // Where no window can open, the caller gets back the state it passed in and navigates there.
    // With windows available, the same call opens the page and returns that window's state, as
    // checked at the end.
    EXPECT_EQ(retailOpeningNav(&shellNav, RetailModule::accounting, QStringLiteral("coa")), &shellNav);

    kbtest::wait(RetailWindowMode::set(true));
    delete layer;
    // Cleared at once, as the member would otherwise point to the deleted layer.
    layer = nullptr;
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    EXPECT_TRUE(openIds().isEmpty());
    layer = new RWindowLayer(desk.get());
    RetailNavState* opened = retailOpeningNav(&shellNav, RetailModule::accounting, QStringLiteral("coa"));
    EXPECT_EQ(opened, _pageNavs().value(QStringLiteral("page:accounting:coa")));
    EXPECT_NE(opened, &shellNav);
}

TEST_F(PageWindows, DocumentWindowsTitlesAndWhatClosingThemLetsGo)
{
    QStringList discarded;
    QStringList forgotten;
    // The "edit:" prefix keeps the two hooks apart in one list: "edit:7" is an edited invoice,
    // "new_invoice" a new document.
    RetailPageDocuments::setDiscardEditSlot([&](const QString& doc) { discarded << QStringLiteral("edit:") + doc; });
    RetailPageDocuments::setDiscardNewSlot([&](const QString& tab) { discarded << tab; });
    RetailPageDocuments::setForgetBill([&](const QString& bill) { forgotten << bill; });
    // The reference is trimmed before it goes into a title, so " INV-0007 " gives "Invoice
    // INV-0007". When nothing remains, the document key stands in: an empty reference gives
    // "Invoice 8", and a blank bill number gives "Bill 55".
    RetailPageDocuments::setEditInvoiceReference([](const QString& doc) {
        return doc == QLatin1String("7") ? QStringLiteral(" INV-0007 ") : QString();
    });
    RetailPageDocuments::setBillRefNo([](const QString&) { return QStringLiteral("  "); });
    RetailPageDocuments::setCurrentEditBill([] { return std::optional<QString>(QStringLiteral("55")); });

    EXPECT_EQ(_editWindowTitle(QStringLiteral("7")), QStringLiteral("Invoice INV-0007"));
    EXPECT_EQ(_editWindowTitle(QStringLiteral("8")), QStringLiteral("Invoice 8"));
    EXPECT_EQ(_billWindowTitle(QStringLiteral("55")), QStringLiteral("Bill 55"));

    // The plain editor window gives way to the document's own.
    plainWindow(QStringLiteral("page:sales:edit_invoice"));
    // Opening document 7 closes the editor window that carries no document, so the list holds one
    // window and not two.
    openRetailPage(RetailModule::sales, QStringLiteral("edit_invoice"), QStringLiteral("7"));
    EXPECT_EQ(openIds(), QStringList{QStringLiteral("page:sales:edit_invoice#7")});
    EXPECT_EQ(RWindowManager::instance().find(QStringLiteral("page:sales:edit_invoice#7"))->title,
              QStringLiteral("Invoice INV-0007"));
    EXPECT_EQ(_pageNavs().value(QStringLiteral("page:sales:edit_invoice#7"))->documentKey(), QStringLiteral("7"));
    // Without a given document the bill being edited names the window.
    openRetailPage(RetailModule::purchases, QStringLiteral("edit_purchase"));
    EXPECT_TRUE(RWindowManager::instance().find(QStringLiteral("page:purchases:edit_purchase#55")));

    RWindowManager::instance().close(QStringLiteral("page:sales:edit_invoice#7"));
    RWindowManager::instance().close(QStringLiteral("page:purchases:edit_purchase#55"));
    // Each editor lets go through its own hook: the invoice window discards its edit, the bill
    // window makes its bill forgotten. Neither touches the other's list.
    EXPECT_EQ(discarded, QStringList{QStringLiteral("edit:7")});
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("55")});

    // A new document goes with its window in the multiple-window mode ...
    discarded.clear();
    openRetailPage(RetailModule::sales, QStringLiteral("new_invoice"));
    RWindowManager::instance().close(QStringLiteral("page:sales:new_invoice"));
    EXPECT_EQ(discarded, QStringList{QStringLiteral("new_invoice")});

    // ... but switching to one window closes the page windows and keeps every document.
    discarded.clear();
    openRetailPage(RetailModule::sales, QStringLiteral("new_estimate"));
    openRetailPage(RetailModule::sales, QStringLiteral("edit_invoice"), QStringLiteral("8"));
    plainWindow(QStringLiteral("tool:calculator"));
    // The mode is switched before the windows are closed, and that order decides the outcome:
    // closing under the multiple-window mode would discard both documents.
    kbtest::wait(RetailWindowMode::set(false));
    closeAllRetailPages();
    // The calculator's id does not name a page, so closing the pages passes it by.
    EXPECT_EQ(openIds(), QStringList{QStringLiteral("tool:calculator")});
    EXPECT_TRUE(_pageNavs().isEmpty());
    EXPECT_TRUE(discarded.isEmpty()) << discarded.join(',').toStdString();
}

TEST_F(PageWindows, MakingRoomClosesTheOldestCleanInactivePageWindowOnly)
{
    // Opens exactly as many page windows as the limit allows, r0 being the oldest.
    const auto fill = [](bool dirty) {
        for (int i = 0; i < kRetailPageWindowLimit; ++i) {
            plainWindow(QStringLiteral("page:reports:r%1").arg(i), dirty);
        }
    };
    // Tool windows do not count; menu page windows do.
    plainWindow(QStringLiteral("tool:calculator"));
    fill(false);
    // The oldest window is made the active one on purpose. An active window is never the one to
    // go, so the choice has to fall on r1.
    RWindowManager::instance().activate(QStringLiteral("page:reports:r0"));
    // Only makes room and does not open the named page. Twelve pages and the calculator are
    // thirteen windows, and after one page is closed twelve remain, which happens to equal the
    // limit.
    _makeRoomFor(QStringLiteral("page:sales:invoices"));
    QStringList ids = openIds();
    EXPECT_EQ(ids.size(), kRetailPageWindowLimit);
    EXPECT_TRUE(ids.contains(QStringLiteral("tool:calculator")));
    EXPECT_TRUE(ids.contains(QStringLiteral("page:reports:r0"))); // active
    EXPECT_FALSE(ids.contains(QStringLiteral("page:reports:r1")));

    // Eleven page windows: nothing to make room for.
    _makeRoomFor(QStringLiteral("page:sales:invoices"));
    EXPECT_EQ(openIds().size(), kRetailPageWindowLimit);

    // Twelve with unsaved work: none is closed, the thirteenth still opens.
    RWindowManager::closeAll();
    fill(true);
    // The limit gives way to unsaved work: with twelve dirty windows nothing can be closed, and
    // the count goes to thirteen.
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    EXPECT_EQ(openIds().size(), kRetailPageWindowLimit + 1);

    // The oldest clean window goes even behind dirty ones.
    RWindowManager::closeAll();
    // The oldest window is dirty and the eleven after it, r1 to r11, are clean. The search has to
    // step over the first one and close r1 instead of giving up.
    plainWindow(QStringLiteral("page:dashboard:home#menu:Dirty"), true);
    for (int i = 1; i < kRetailPageWindowLimit; ++i) {
        plainWindow(QStringLiteral("page:reports:r%1").arg(i));
    }
    _makeRoomFor(QStringLiteral("page:sales:invoices"));
    ids = openIds();
    EXPECT_TRUE(ids.contains(QStringLiteral("page:dashboard:home#menu:Dirty")));
    EXPECT_FALSE(ids.contains(QStringLiteral("page:reports:r1")));
}

TEST_F(PageWindows, MenuPageWindowReturnsToTheWindowItCameFrom)
{
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    ASSERT_TRUE(retailOpenPageWindow(labelPage(QStringLiteral("Terms List"))));
    const QString id = retailMenuPageWindowId(QStringLiteral("Terms List"));
    RWindowManager& manager = RWindowManager::instance();
    ASSERT_NE(manager.active(), nullptr);
    EXPECT_EQ(manager.active()->id, id);
    RetailNavState* nav = _pageNavs().value(id);
    ASSERT_NE(nav, nullptr);
    // A menu page is itself the first drill page of its window's state, so a depth of one means
    // that nothing lies on top of it.
    EXPECT_EQ(nav->drill().size(), 1);

    // Its one page is the window: Escape leaves it to the manager, which closes it.
    EXPECT_FALSE(retailPageEscapeStep(id));
    nav->pushDrill(labelPage(QStringLiteral("Detail")));
    // The window title follows the page on top of the drill stack, also after the window has been
    // opened.
    EXPECT_EQ(manager.find(id)->title, QStringLiteral("Detail"));
    EXPECT_TRUE(retailPageEscapeStep(id));
    EXPECT_EQ(nav->drill().size(), 1);

    // Going back out of its last page closes it and brings the list back.
    nav->popDrill();
    // The window does not have to be gone when popDrill() returns, so the test waits for it. The
    // manager then activates the page from which the menu page was opened.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !manager.find(id); }));
    ASSERT_NE(manager.active(), nullptr);
    EXPECT_EQ(manager.active()->id, QStringLiteral("page:accounting:coa"));
}

TEST_F(PageWindows, ADirtyPageAsksBeforeItsEscapeStepPops)
{
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    const QString id = QStringLiteral("page:accounting:coa");
    RetailNavState* nav = _pageNavs().value(id);
    // Two pages, so that a refused step leaves two and a permitted one leaves one; a step taken
    // twice would leave none.
    nav->pushDrill(labelPage(QStringLiteral("Account")));
    nav->pushDrill(labelPage(QStringLiteral("Entry")));
    RWindowManager::instance().find(id)->unsavedWork =
        std::make_shared<std::function<bool()>>([] { return true; });

    desk->show();
    // The layer the question is shown on, not the window layer; this local name hides the
    // fixture's member.
    OverlayLayer* layer = OverlayLayer::of(desk.get());
    ASSERT_NE(layer, nullptr);
    // Runs one full question: Escape, the dialog, an answer, and the wait until the dialog is
    // gone. Both Escape calls return true, the second because the question is already open.
    const auto answer = [&](const QString& label) {
        EXPECT_TRUE(retailPageEscapeStep(id));
        EXPECT_TRUE(retailPageEscapeStep(id)); // asked once only
        ASSERT_TRUE(kbtest::waitUntil([&] { return layer->top() != nullptr; }));
        QWidget* dialog = layer->top()->content();
        EXPECT_EQ(nav->drill().size(), 2); // nothing popped while asking
        QAbstractButton* pick = nullptr;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            if (b->text() == label) {
                pick = b;
            }
        }
        // The empty label used for the second answer is meant to match no button, so that the
        // click beside the dialog is tried, which counts as keeping the changes.
        if (pick) {
            QTest::mouseClick(pick, Qt::LeftButton);
        } else {
            QTest::mouseClick(layer->top(), Qt::LeftButton, {}, QPoint(2, 2)); // beside the dialog
        }
        kbtest::waitUntil([&] { return layer->top() == nullptr; });
        kbtest::processEvents();
    };
    answer(QStringLiteral("Keep editing"));
    EXPECT_EQ(nav->drill().size(), 2);
    answer(QString());
    EXPECT_EQ(nav->drill().size(), 2);
    answer(QStringLiteral("Discard changes"));
    // Discarding pops a single page although Escape was pressed twice, because the second press
    // neither asked again nor queued another step.
    EXPECT_EQ(nav->drill().size(), 1);
    EXPECT_FALSE(RWindowManager::instance().find(id)->isDirty()); // its probe was let go
}

TEST_F(PageWindows, AnEditorClosesItsOwnWindowButNotHomeOrAMenuPage)
{
    openRetailPage(RetailModule::dashboard, QStringLiteral("home"));
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    // The hook names invoice 3 as the one being edited, so the window opened next has the id
    // "page:sales:edit_invoice#3".
    RetailPageDocuments::setCurrentEditInvoice([] { return std::optional<QString>(QStringLiteral("3")); });
    openRetailPage(RetailModule::sales, QStringLiteral("edit_invoice"));
    retailOpenPageWindow(labelPage(QStringLiteral("Terms List")));
    RWindowManager& manager = RWindowManager::instance();
    // Returns some widget from inside the window, as an editor would pass itself, or null when the
    // window is not open.
    const auto contentOf = [&](const QString& id) -> QWidget* {
        const auto entry = manager.find(id);
        return entry && entry->child ? entry->child->findChild<QWidget*>() : nullptr;
    };
    EXPECT_FALSE(retailCloseOwnPageWindow(contentOf(QStringLiteral("page:dashboard:home"))));
    EXPECT_FALSE(retailCloseOwnPageWindow(contentOf(retailMenuPageWindowId(QStringLiteral("Terms List")))));
    EXPECT_FALSE(retailCloseOwnPageWindow(nullptr));
    // Home, coa, the invoice editor and the menu page: the three refused calls closed none of
    // them.
    EXPECT_EQ(manager.windows().size(), 4);

    const QString editor = QStringLiteral("page:sales:edit_invoice#3");
    // The probe reports unsaved work, and the window still closes at once: an editor that closes
    // its own window is not asked about it.
    manager.find(editor)->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
    EXPECT_TRUE(retailCloseOwnPageWindow(contentOf(editor)));
    EXPECT_FALSE(manager.find(editor));
    EXPECT_TRUE(retailCloseOwnPageWindow(contentOf(QStringLiteral("page:accounting:coa"))));
    EXPECT_EQ(manager.windows().size(), 2);
}

TEST_F(PageWindows, RestoredNewDocumentsReopenWhenTheyHoldLines)
{
    QStringList discarded;
    // Two new documents were restored, but only the invoice holds lines. It is reopened, while the
    // empty estimate is discarded instead of coming back as a blank window.
    RetailPageDocuments::setNewSlotExists([](const QString& tab) {
        return tab == QLatin1String("new_invoice") || tab == QLatin1String("new_estimate");
    });
    RetailPageDocuments::setNewSlotHoldsLines([](const QString& tab) { return tab == QLatin1String("new_invoice"); });
    RetailPageDocuments::setDiscardNewSlot([&](const QString& tab) { discarded << tab; });

    // The result names the kind of document, "invoice", and not the sub-tab id "new_invoice" that
    // the hooks and the window id use.
    EXPECT_EQ(reopenRestoredNewDocuments(), QStringList{QStringLiteral("invoice")});
    EXPECT_EQ(discarded, QStringList{QStringLiteral("new_estimate")});
    EXPECT_EQ(openIds(), QStringList{QStringLiteral("page:sales:new_invoice")});

    // One window: nothing reopened, nothing discarded.
    discarded.clear();
    kbtest::wait(RetailWindowMode::set(false));
    EXPECT_TRUE(reopenRestoredNewDocuments().isEmpty());
    EXPECT_TRUE(discarded.isEmpty());
}

TEST_F(PageWindows, RestartingBuildsTheWorkspaceAfresh)
{
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    openRetailPage(RetailModule::purchases, QStringLiteral("purchase_invoices"));
    // Looks the workspace up afresh on each call, because a restart puts another one into the same
    // window.
    const auto workspaceOf = [](const QString& id) {
        return RWindowManager::instance().find(id)->child->findChild<RetailWorkspace*>();
    };
    const QPointer<RetailWorkspace> coa(workspaceOf(QStringLiteral("page:accounting:coa")));
    const QPointer<RetailWorkspace> invoices(workspaceOf(QStringLiteral("page:purchases:purchase_invoices")));
    // Takes a sub-tab id, not a window id, and restarts the page showing it; the coa workspace has
    // to survive this call.
    restartRetailPage(QStringLiteral("purchase_invoices"));
    kbtest::processEvents();
    EXPECT_TRUE(invoices.isNull());
    EXPECT_FALSE(coa.isNull());
    restartAllRetailPages();
    kbtest::processEvents();
    EXPECT_TRUE(coa.isNull());
    // The window is still open under its old id, now with a new workspace whose key contains that
    // id.
    EXPECT_TRUE(workspaceOf(QStringLiteral("page:accounting:coa"))->key().startsWith(
        QStringLiteral("page-page:accounting:coa-")));
}

} // namespace

namespace {

// The named widget sits two levels below the part that takes the drag, so this climbs two parents.
// It depends on how the layer nests its title bar and returns null when the window has no widget
// there.
QWidget* titleBarOf(RWindowLayer* layer, const QString& id)
{
    auto* title = layer->findChild<QWidget*>(QStringLiteral("rwindow-title-") + id);
    return title ? title->parentWidget()->parentWidget() : nullptr;
}

void dragTitle(QWidget* title, QPoint by)
{
    const QPoint from(100, 10);
    QTest::mousePress(title, Qt::LeftButton, {}, from);
    // Built by hand so that the left button counts as held during the move. The local point stays
    // at the press point, as it does when a window follows the pointer, and the global point
    // carries the distance.
    QMouseEvent move(QEvent::MouseMove, QPointF(from), title->mapToGlobal(QPointF(from + by)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &move);
    QTest::mouseRelease(title, Qt::LeftButton, {}, from + by);
}

TEST_F(PageWindows, TwoPageWindowsAreDraggedMinimisedFromTheStripAndClosedWithCloseAll)
{
    desk->show();
    // The strip takes the 34 pixels right below the layer, so the two do not overlap and clicks
    // reach the one they are meant for.
    layer->setGeometry(0, 0, 1200, 760);
    auto* strip = new RWindowStrip(desk.get());
    strip->setGeometry(0, 760, 1200, 34);
    strip->show();
    RWindowManager& manager = RWindowManager::instance();
    const QStringList ids{QStringLiteral("page:accounting:coa"),
                          QStringLiteral("page:accounting:trial_balance")};
    openRetailPage(RetailModule::accounting, QStringLiteral("coa"));
    openRetailPage(RetailModule::accounting, QStringLiteral("trial_balance"));
    ASSERT_EQ(openIds(), ids);

    // Page windows open maximised; brought back to a frame they can be dragged by the title.
    for (const QString& id : ids) {
        // Leaving the maximised state gives the window a frame, and rect is read only after that.
        manager.toggleMaximize(id);
        kbtest::processEvents();
        QWidget* title = titleBarOf(layer, id);
        ASSERT_NE(title, nullptr) << id.toStdString();
        // A copy, since dragging changes the rectangle kept in the entry.
        const QRectF before = *manager.find(id)->rect;
        dragTitle(title, QPoint(40, 30));
        EXPECT_EQ(manager.find(id)->rect->topLeft(), before.topLeft() + QPointF(40, 30)) << id.toStdString();
    }

    // The front window's tab minimises it: its frame leaves the desk, its state stays.
    ASSERT_EQ(manager.active()->id, ids[1]);
    // Clicking the tab of the active window minimises it. Minimising only hides the frame; the
    // entry and its navigation state stay, unlike on closing.
    QTest::mouseClick(strip->tabFor(ids[1]), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(manager.find(ids[1])->minimized);
    EXPECT_FALSE(layer->windowWidget(ids[1])->isVisible());
    EXPECT_TRUE(_pageNavs().contains(ids[1]));

    // "Close all": the clean one at once, the one with changes after its question.
    manager.find(ids[0])->unsavedWork = std::make_shared<std::function<bool()>>([] { return true; });
    QStringList asked;
    // Replaces the dialog with an answer given at once and records each question, so the count
    // below shows that the clean, minimised window was closed without asking.
    manager.setDiscardQuestion([&](QWidget*, QString detail) -> QCoro::Task<bool> {
        asked << detail;
        co_return true;
    });
    QTest::mouseClick(strip->closeAllButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return manager.windows().isEmpty(); }));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(_pageNavs().isEmpty());
    EXPECT_TRUE(strip->modeOnly());
}

TEST_F(PageWindows, LeavingTheSessionAsksAboutWindowsWithChangesAndAKeptOneStops)
{
    RWindowManager& manager = RWindowManager::instance();
    // With no windows open there is nothing to ask, so leaving is allowed straight away.
    EXPECT_TRUE(kbtest::wait(retailCloseWindowsBeforeLeaving(desk.get())));

    bool discard = false;
    int questions = 0;
    // Captures discard by reference, so changing the variable below turns the same question from
    // "keep" into "discard".
    manager.setDiscardQuestion([&](QWidget*, QString) -> QCoro::Task<bool> {
        ++questions;
        co_return discard;
    });
    plainWindow(QStringLiteral("page:accounting:coa"), true);
    plainWindow(QStringLiteral("page:reports:r1"));
    // One refusal makes the result false. The clean window r1 is closed all the same and is not
    // brought back, and just the kept window remains.
    EXPECT_FALSE(kbtest::wait(retailCloseWindowsBeforeLeaving(desk.get())));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(openIds(), QStringList{QStringLiteral("page:accounting:coa")});

    discard = true;
    EXPECT_TRUE(kbtest::wait(retailCloseWindowsBeforeLeaving(desk.get())));
    EXPECT_TRUE(openIds().isEmpty());
}

} // namespace

namespace {

TEST_F(PageWindows, AClassicPageOpensInAMenuWindowOverHomeOrOnTheOpeningState)
{
    // These two answer whether the page may open in a window. The answer is awaited, so it could
    // also come from something that takes time.
    const auto yes = []() -> QCoro::Task<bool> { co_return true; };
    const auto no = []() -> QCoro::Task<bool> { co_return false; };
    // Home starts with one page on its stack, so the depth tells apart the three outcomes below:
    // untouched, uncovered, and stacked on top.
    RetailNavState home;
    home.go(RetailModule::dashboard, QStringLiteral("home"));
    home.pushDrill(labelPage(QStringLiteral("Old page")));
    const auto homeGetter = [&home] { return &home; };

    // May open in a window: a menu page window, home untouched.
    kbtest::wait(retailOpenPage(RetailModule::dashboard, QStringLiteral("home"), labelPage(QStringLiteral("Terms List")),
                                true, yes, homeGetter, {}));
    EXPECT_TRUE(RWindowManager::instance().find(retailMenuPageWindowId(QStringLiteral("Terms List"))));
    EXPECT_EQ(home.drill().size(), 1);

    // One window: over home, uncovering it first when asked.
    kbtest::wait(retailOpenPage(RetailModule::dashboard, QStringLiteral("home"), labelPage(QStringLiteral("Item List")),
                                true, no, homeGetter, {}));
    ASSERT_EQ(home.drill().size(), 1);
    EXPECT_EQ(home.topDrill().title(), QStringLiteral("Item List"));
    // With the flag false the new page goes on top of "Item List", which gives a depth of 2.
    kbtest::wait(retailOpenPage(RetailModule::dashboard, QStringLiteral("home"), labelPage(QStringLiteral("Memo")),
                                false, no, homeGetter, {}));
    EXPECT_EQ(home.drill().size(), 2);

    // Without a home getter the page goes on the state the opening getter gives.
    RetailNavState other;
    // The window question and the home getter are both empty, so the last getter decides, and the
    // page is pushed on the state it returns.
    kbtest::wait(retailOpenPage(RetailModule::sales, QStringLiteral("invoices"), labelPage(QStringLiteral("Detail")),
                                false, {}, {}, [&other]() -> QCoro::Task<RetailNavState*> { co_return &other; }));
    EXPECT_EQ(other.topDrill().title(), QStringLiteral("Detail"));
}

} // namespace
