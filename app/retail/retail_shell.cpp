/*
 * Builds and runs the retail back office's main widget: a title and top bar, a desk with in-app
 * windows drawn over it, a strip of open windows and a status bar. One RetailNavState holds the
 * current place. Its change signal opens or raises the matching page window and rebuilds the
 * shell, while a window becoming active writes its place back into that state. The constructor
 * lays out a first version and start() launches independent loading tasks; loadLocks() connects
 * navigation, window listeners and hooks once the access data is read. Moves pass through awaited
 * permission checks, so the code after each wait tests that the shell still exists. shutdown()
 * undoes the registrations and must run before the shell is destroyed.
 */
#include "retail/retail_shell.h"
#include "retail/retail_shell_commands.h"

#include "Local_db/local_db.h"
#include "admin/services/pos_permissions.h"
#include "diagnostics/safe_run.h"
#include "drawer/main_drawer.h"
#include "functions/common_functions.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/journal_entry_detail.h"
#include "retail/inventory/product_history_page.h"
#include "retail/inventory/stock_card_page.h"
#include "retail/print/cheque_layout_designer.h"
#include "retail/nav/qb_menu.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/retail_chrome.h"
#include "retail/retail_nav_hooks.h"
#include "retail/retail_page_windows.h"
#include "retail/retail_shell_keys.h"
#include "retail/retail_shell_key_hooks.h"
#include "retail/nav/qb_favorites.h"
#include "retail/retail_workspace.h"
#include "retail/sales/page_window_slots.h"
#include "retail/purchases/purchase_window_hooks.h"
#include "retail/sales/invoice_open.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/books_country.h"
#include "retail/services/books_links.h"
#include "retail/services/books_warm_up.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_locations.h"
#include "retail/services/retail_selection.h"
#include "retail/widgets/location_picker.h"
#include "retail/widgets/retail_shortcuts.h"
#include "retail/windows/r_window_layer.h"
#include "retail/quick_keys.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_window_strip.h"
#include "retail/windows/r_windows.h"
#include "retail/windows/second_screen.h"
#include "retail/windows/second_screen_stretch.h"
#include "scale/scale_service.h"
#include "services/app_product_service.h"
#include "services/company_registry.h"
#include "services/token_check_service.h"

#include <QApplication>
#include <QDebug>
#include <QGridLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A guarded pointer, so current() answers null rather than a dangling address once the shell is
// destroyed.
QPointer<RetailShell> g_current;
// Shared by all shells and not reset by shutdown(): a new shell starts with the last known value
// until start() reads the preference again.
bool g_businessHasBooks = false;
bool g_booksShellActive = false;

// Rights of the register that passRegisterRight() asks for. A module with no entry here, such as
// sales or the dashboard, needs no register right and passes that step at once.
const QHash<RetailModule, QString>& registerRights()
{
    static const QHash<RetailModule, QString> rights{
        {RetailModule::purchases, QStringLiteral("pos.retail_purchases")},
        {RetailModule::payments, QStringLiteral("pos.retail_payments")},
        {RetailModule::inventory, QStringLiteral("pos.retail_inventory")},
        {RetailModule::transfers, QStringLiteral("pos.retail_transfers")},
        {RetailModule::reports, QStringLiteral("pos.retail_reports")},
    };
    return rights;
}

// The module check: usable when the module's own right or any viewable and usable sub-tab allows
// it; otherwise an approver may let this one move go ahead.
QCoro::Task<bool> ensureModule(QPointer<QWidget> context, RetailModule module)
{
    const bool ok = co_await BooksAccess::instance().ensureModule(context, module);
    co_return ok;
}

// The sub-tab is taken by value because the coroutine can still be waiting for an answer after the
// caller's string is gone.
QCoro::Task<bool> ensureSubTab(QPointer<QWidget> context, RetailModule module, QString subTab)
{
    const bool ok = co_await BooksAccess::instance().ensureSubTab(context, module, subTab);
    co_return ok;
}

// Presses on the desk: a press outside every in-app window leaves no window active, and the
// pointer being down holds back the refreshes of tables (a selection is being made).
class DeskPresses : public QObject {
public:
    // The filter sits on the application, since presses go to whichever child is under the pointer
    // and not to the desk. The desk is asked for at each event, so the filter can be made before
    // the desk exists.
    DeskPresses(std::function<QWidget*()> desk, QObject* parent) : QObject(parent), m_desk(std::move(desk))
    {
        qApp->installEventFilter(this);
    }
    ~DeskPresses() override
    {
        qApp->removeEventFilter(this);
        // When the filter goes away between a press and its release, the release would never be
        // reported and table refreshes would stay held back.
        if (m_down) {
            RetailSelection::pointerDown(false);
        }
    }

protected:
    // Watches only: every path returns false, so the event goes on to its widget unchanged.
    // Presses outside the desk, such as on the menu or status bar, leave the active window as it
    // is.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* desk = m_desk();
        if (!widget || !desk || !(widget == desk || desk->isAncestorOf(widget))) {
            return false;
        }
        if (type == QEvent::MouseButtonPress) {
            // One physical press can arrive several times, for the child and then for each parent
            // it reaches. The flag reports it once, so each pointerDown(true) is paired with a
            // single pointerDown(false).
            if (!m_down) {
                m_down = true;
                RetailSelection::pointerDown(true);
            }
            // A press a child let through reaches its parents too: judge the deepest widget
            // under the pointer.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // childAt answers null when no child lies at that point; the widget that got the event
            // is then the deepest one.
            QWidget* under = widget->childAt(at);
            const QWidget* pressed = under ? under : widget;
            // The window layer judges the presses beside its windows itself.
            if (!RWindows::of(pressed) && !qobject_cast<const RWindowLayer*>(pressed) &&
                RWindowManager::instance().active()) {
                RWindowManager::instance().activate(QString());
            }
        } else if (m_down) {
            m_down = false;
            RetailSelection::pointerDown(false);
        }
        return false;
    }

private:
    std::function<QWidget*()> m_desk;
    bool m_down = false;
};

} // namespace

// The shell's private state. The widgets that get replaced or deleted during its life are held in
// guarded pointers, so a test for null is enough to tell whether they still exist.
struct RetailShell::Impl {
    RetailNavState* nav = nullptr;
    QVBoxLayout* layout = nullptr;
    MainDrawer* drawer = nullptr;
    RetailShellKeys* keys = nullptr;
    QPointer<QWidget> chromeTop;
    QPointer<QWidget> chromeBottom;
    QPointer<_Desk> desk;
    // Null while at most one module is visible, because no menu bar is built then. Code that feeds
    // the menus has to test it first.
    QPointer<QbMenuBar> menuBar;
    // Names the desk now shown, by session counter and workspace restarts; rebuildDesk() replaces
    // the desk when this text would differ.
    QString deskIdentity;
    // The visible modules, and in the one-module form also the place and its sub-tabs, joined with
    // "|". rebuild() compares it to decide whether the bars can stay.
    QString chromeShape;
    // Ids handed out by the window manager's listen(); shutdown() gives each one back.
    QList<int> windowListeners;
    QMetaObject::Connection amazonChanges;
    QList<QMetaObject::Connection> navConnections;
    bool scaleEnabled = false;
    bool editWindowOpen = false;
    bool windowModeLoaded = false;
    // The desk and, over it, the layer the in-app windows are drawn on.
    QPointer<QWidget> deskArea;
    QGridLayout* deskGrid = nullptr;
    QPointer<RWindowLayer> layer;
    int modeListener = 0;
    QPointer<RWindowStrip> strip;
};

RetailShell::RetailShell(QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>())
{
    setObjectName(QStringLiteral("RetailShell"));
    // The state is a child of the shell and starts at a sales place. Nothing here is connected to
    // its change signal until loadLocks(), so this first go() opens no page window.
    d->nav = new RetailNavState(this);
    d->nav->go(RetailModule::sales, QStringLiteral("new_invoice"));
    RetailNavScope::attach(this, d->nav);
    d->layout = new QVBoxLayout(this);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    // The register's side menu; a change it reports rebuilds the shell.
    d->drawer = new MainDrawer(this, [self = QPointer<RetailShell>(this)] {
        if (self) {
            self->rebuild();
        }
    });
    // The order matters: rebuild() raises the drawer and fills the layout, so both must exist
    // before it runs. start() comes last, because its tasks may call rebuild() again.
    g_current = this;
    rebuild();
    start();
}

RetailShell::~RetailShell()
{
    shutdown();
}

RetailShell* RetailShell::current()
{
    return g_current;
}

bool RetailShell::businessHasBooks()
{
    return g_businessHasBooks;
}

bool RetailShell::booksShellActive()
{
    return g_booksShellActive;
}

RetailNavState* RetailShell::nav() const
{
    return d->nav;
}

MainDrawer* RetailShell::drawer() const
{
    return d->drawer;
}

QbMenuBar* RetailShell::menuBar() const
{
    return d->menuBar;
}

QWidget* RetailShell::subTabBar() const
{
    // This bar is built only when at most one module is visible; with several modules the menu bar
    // takes its place.
    return findChild<_SubTabBar*>();
}

QAbstractButton* RetailShell::drawerButton() const
{
    auto* top = findChild<_TopBar*>();
    return top ? top->menuButton() : nullptr;
}

RetailShellRules RetailShell::rules() const
{
    // Gathers the facts afresh at every call, so an answer reflects the grants, links and country
    // of that moment. A caller that asks several related questions should keep one copy, as
    // settleOnVisibleModule() does, so its answers agree with each other.
    RetailShellFacts f;
    f.businessHasBooks = g_businessHasBooks;
    f.firmLinks = FirmAccess::hasFirmLinks();
    f.amazonConnected = AmazonAccess::connected();
    f.countryCode = CountryVocabulary::current().code;
    f.grants = BooksAccess::instance().grants();
    f.hidden = m_hidden;
    f.unavailable = m_unavailable;
    f.subTabsOf = retailSubTabIdsOf;
    return RetailShellRules(std::move(f));
}

QList<RetailModule> RetailShell::visibleModules() const
{
    return rules().visibleModules();
}

QStringList RetailShell::visibleSubTabs(RetailModule module) const
{
    return rules().visibleSubTabs(module);
}

bool RetailShell::tabApplies(RetailModule module, const QString& subTab) const
{
    return rules().tabApplies(module, subTab);
}

std::optional<QString> RetailShell::landingSubTab(RetailModule module) const
{
    return rules().landingSubTab(module);
}

// ---- start -------------------------------------------------------------------------------

void RetailShell::start()
{
    // The tasks below hold this guarded pointer instead of a bare one, because they can finish
    // after the shell is closed. Each piece of loading is a task of its own and does not wait for
    // the others.
    QPointer<RetailShell> self(this);
    TokenCheckService::instance().start();
    diagnostics::safeRun([] { return RetailFmt::load(); });
    diagnostics::safeRun([self]() -> QCoro::Task<void> {
        const auto type = platform::preferences().getString(AppProductService::kBusinessAppTypeKey);
        const bool books = retailEditionHasBooks(type.value_or(QString()));
        // Rebuilds only when the stored app type gives a different answer from the shared flag, so
        // a second shell for the same kind of business skips the extra work.
        if (self && books != g_businessHasBooks) {
            g_businessHasBooks = books;
            self->rebuild();
        }
        co_return;
    });
    // A document switch whose first drafts save failed before a crash: the live cart goes back
    // to the document that was in front.
    diagnostics::safeRun([]() -> QCoro::Task<void> {
        const bool recovered = co_await RetailCheckout::recoverInterruptedSwap();
        Q_UNUSED(recovered);
    });
    // Closing a page window lets go of the document it showed.
    retailslots::installPageWindowHooks();
    installPurchaseWindowHooks();
    // Rows that stand for a transaction open its screen through the sales engine.
    installSalesDocumentOpeners();
    // Journal ids open the entry's own page.
    installJournalEntryOpener();
    // An item's history and stock card open as drill pages.
    product_history::install();
    stock_card::install();
    // The cheque setup's "Layout designer…" button opens the designer.
    installChequeLayoutDesigner();
    // shutdown() does not take this callback back, so the guarded pointer is what makes it do
    // nothing once the shell is gone.
    RetailCheckout::setSwapFailureNotice([self](const QString& text) {
        if (self) {
            CommonFunctions::toastMsg(text, self);
        }
    });
    diagnostics::safeRun([] { return RetailApi::instance().primeFiscalYearStart(); });
    diagnostics::safeRun([] { return loadLocation(); });
    diagnostics::safeRun([] { return RetailLocationScope::instance().load(); });
    // The names the sales lines show beside their taxes.
    diagnostics::safeRun([] { return RetailCheckout::loadTaxNames(); });
    diagnostics::safeRun([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->loadLocks();
        }
    });
    // The key handler lives as long as the shell.
    d->keys = new RetailShellKeys(this, this);
    // Answers true only when a menu was open and has now been closed, which lets the key handler
    // tell a key that closed a menu from one that had nothing to close.
    d->keys->setMenuCloser([] {
        if (!QbMenus::anyOpen()) {
            return false;
        }
        QbMenus::close();
        return true;
    });
    d->keys->install();
    // Shell keys: modules, sub-tabs, help and the menu pick lent to the key handling.
    {
        RetailShellKeys::Hooks keyHooks = retailShellKeyHooks(this);
        // Replaces the pick hook with one that goes through onPick of freshly made menu inputs, so
        // an entry chosen by key runs the same command path as one chosen in the menu bar.
        keyHooks.pick = [self](const QbItem& item) {
            if (self) {
                self->menuInputs().onPick(item);
            }
        };
        d->keys->setHooks(std::move(keyHooks));
        d->keys->setQuickKeyDialogOpen([] { return QuickKeys::guardCount() > 0; });
    }
    // Favourites: read once, and the Favorites menu follows every change of the list.
    connect(&QbFavorites::instance(), &QbFavorites::changed, this, [self] {
        if (self && self->d->menuBar) {
            self->d->menuBar->setInputs(self->menuInputs());
        }
    });
    // Loaded after the connection above is made, so a change reported while loading already
    // reaches the menu bar.
    diagnostics::safeRun([] { return QbFavorites::instance().load(); });
    new DeskPresses([self]() -> QWidget* { return self ? self->d->deskArea.data() : nullptr; }, this);
    // The flag is set before takeOverFrame() here and cleared before the same call in shutdown(),
    // so anything that call runs which asks booksShellActive() sees the new state. Keep the two
    // lines in this order.
    g_booksShellActive = true;
    BooksTitleBar::takeOverFrame();
    diagnostics::safeRun([] { return recordThisCompany(); });
}

// Makes sure the stored location belongs to the current business. If it does not, the business's
// location with the lowest id is stored instead: with location 7 stored and a business that owns 4
// and 9, the first query finds nothing and 4 is saved.
QCoro::Task<void> RetailShell::loadLocation()
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 location = prefs.getInt(QStringLiteral("location_id")).value_or(0);
    const qint64 business = prefs.getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QString ownSql = QStringLiteral(
        "SELECT id, name FROM business_locations WHERE id = ? AND business_id = ? LIMIT 1");
    const QVariantList ownArgs{location, business};
    const auto own = co_await db.getDataTable(ownSql, ownArgs);
    // A failed query proves nothing about the stored location, so it is kept just as a matching
    // one is; only a query that worked and found no row leads to a replacement.
    if (own.failed || !own.value.isEmpty()) {
        co_return;
    }
    const QString firstSql = QStringLiteral(
        "SELECT id, name FROM business_locations WHERE business_id = ? ORDER BY id ASC LIMIT 1");
    const QVariantList firstArgs{business};
    const auto first = co_await db.getDataTable(firstSql, firstArgs);
    if (first.failed || first.value.isEmpty()) {
        co_return;
    }
    bool ok = false;
    const qint64 id = first.value.first().value(QStringLiteral("id")).toLongLong(&ok);
    if (ok) {
        const QString key = QStringLiteral("location_id");
        co_await platform::preferences().setInt(key, id);
    }
}

QCoro::Task<void> RetailShell::recordThisCompany()
{
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    // A missing "bid" reads as 0, so nothing is recorded before a business is known.
    if (business < 1) {
        co_return;
    }
    LocalDB db;
    const QString sql = QStringLiteral("SELECT name FROM business LIMIT 1");
    const auto rows = co_await db.getDataTable(sql);
    QString name;
    // A failed or empty read leaves the name empty, and the company is still recorded under its
    // id.
    if (!rows.failed && !rows.value.isEmpty()) {
        name = rows.value.first().value(QStringLiteral("name")).toString();
    }
    co_await CompanyRegistry::recordCurrent(business, name);
}

QCoro::Task<void> RetailShell::loadLocks()
{
    // The second stage of starting. The access data and the window mode are read one after another
    // first, because the visible modules, the place to settle on and the page windows all depend
    // on them.
    QPointer<RetailShell> self(this);
    co_await BooksAccess::instance().load();
    co_await FirmAccess::load();
    co_await AmazonAccess::load();
    co_await EdiAccess::load();
    co_await RetailWindowMode::load();
    if (!self) {
        co_return;
    }
    // The hidden modules are worked out from the loaded grants and then become one of the facts
    // rules() passes on, so this has to come before the rebuild and before settling.
    m_hidden = rules().hiddenModules();
    rebuild();
    // Runs before the state's change signal is connected below, so moving to an allowed place
    // opens no window yet; the timer further down opens the first page.
    settleOnVisibleModule();
    startShellWarmUps(this, g_businessHasBooks, rules().booksWarmUpIds());

    d->amazonChanges = connect(&AmazonAccess::instance(), &AmazonAccess::changes, this,
                               [this] { rebuild(); });
    // The navigation state: reopen an overlay on coming back, then follow with a page window.
    d->navConnections.append(connect(d->nav, &RetailNavState::changed, this, [this] {
        restoreOverlayIfBack();
    }));
    // Connected after the overlay handler, and Qt calls slots in the order they were connected, so
    // a remembered overlay is handled before the page window opens and the shell is rebuilt.
    d->navConnections.append(connect(d->nav, &RetailNavState::changed, this, [this] {
        openPageForNav();
        rebuild();
    }));
    RWindowManager& windows = RWindowManager::instance();
    // Makes the navigation state follow the window the user brings to the front, the opposite
    // direction to the connections above.
    d->windowListeners.append(windows.listen([self] {
        if (self) {
            self->followActiveWindow();
        }
    }));
    d->windowListeners.append(windows.listen([self] {
        if (self) {
            self->forgetClosedDrafts();
        }
    }));
    d->windowListeners.append(windows.listen([self] {
        if (self) {
            self->homeWhenDeskEmpty();
        }
    }));
    // The Window menu and its check marks follow the windows.
    d->windowListeners.append(windows.listen([self] {
        if (self && self->d->menuBar) {
            self->d->menuBar->setInputs(self->menuInputs());
        }
    }));
    // One window closes the page windows (their documents stay); back to multiple opens the
    // shell's place in a window again.
    d->modeListener = RetailWindowMode::listen([self] {
        if (!self || self->m_shutDown) {
            return;
        }
        // Going to multiple windows opens only the current place again; windows that were open
        // before the switch to one window are not brought back here.
        if (RetailWindowMode::multiple()) {
            self->openPageForNav();
        } else {
            closeAllRetailPages();
        }
        self->rebuild();
    });
    // The windows ask their questions over the shell.
    windows.setContext(this);
    installHooks();
    // Page windows on other monitors hand their moves to these hooks; the window spans every
    // monitor when the user chose so.
    SecondScreenBridge::listenInMain();
    SecondScreenStretch::instance().load();
    // Set and announced once the listeners and hooks are in place, but before the start page opens
    // and before the connected services have answered.
    m_locksLoaded = true;
    emit locksDone();

    diagnostics::safeRun([self]() -> QCoro::Task<void> {
        // The links were loaded once above, so the shell could already be laid out; this refresh
        // costs a rebuild only if something changed.
        const bool changed = co_await FirmAccess::refresh();
        if (changed && self) {
            self->rebuild();
        }
    });
    diagnostics::safeRun([self]() -> QCoro::Task<void> {
        const bool on = co_await ScaleService::isEnabledForBusiness();
        if (self && on != self->d->scaleEnabled) {
            self->d->scaleEnabled = on;
            self->rebuild();
        }
    });
    d->windowModeLoaded = true;
    // After the next frame: the start page on the first start, else the page for the place.
    QTimer::singleShot(0, this, [this] {
        // Opening waits one turn of the event loop, and since the shell is the timer's context
        // nothing runs if it is destroyed first. openStartPage() clears m_firstStart.
        if (m_firstStart) {
            openStartPage();
            // ---- menu commands: invoices under correction and the new documents the drafts
            // file gave back open in their windows again, with one message naming them ----
            QPointer<RetailShellCommands> commands = RetailShellCommands::of(this);
            diagnostics::safeRun([commands]() -> QCoro::Task<void> {
                if (commands) {
                    co_await commands->_reopenRestoredInvoices();
                }
            });
            // ---- end menu commands ----
        } else {
            openPageForNav();
        }
    });
    diagnostics::safeRun([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->loadAvailability();
        }
    });
    diagnostics::safeRun([] { return warmPayMethodNames(); });
}

QCoro::Task<void> RetailShell::loadAvailability()
{
    QPointer<RetailShell> self(this);
    RetailApi& api = RetailApi::instance();
    // Both requests are made before either is awaited, so they can run side by side instead of one
    // after the other.
    auto amazonTask = api.amazonHealth();
    auto spsTask = api.spsHealth();
    const auto amazon = co_await std::move(amazonTask);
    const auto sps = co_await std::move(spsTask);
    if (!self) {
        co_return;
    }
    const auto connectedIn = [](const RetailResult<QJsonObject>& answer) {
        // Only a JSON true counts as connected; a failed answer, a missing field or a value of
        // another type counts as not connected.
        return answer.ok() && answer.data()
               && answer.data()->value(QStringLiteral("connected")) == QJsonValue(true);
    };
    bool changed = false;
    // A state is recorded only when the service answered. After a failed request the earlier
    // recorded state stays, so a lost connection does not hide a module.
    if (amazon.ok()) {
        // Awaited in a statement of its own: placed after the || it would be skipped as soon as
        // changed was already true, and the new state would not be recorded.
        const bool recorded = co_await AmazonAccess::record(connectedIn(amazon));
        changed = changed || recorded;
    }
    if (sps.ok()) {
        const bool recorded = co_await EdiAccess::record(connectedIn(sps));
        changed = changed || recorded;
    }
    if (!self) {
        co_return;
    }
    // The two modules follow different tests. Amazon becomes available as soon as its service
    // answers, connected or not, while EDI must also be connected. If both answer "not connected",
    // only Amazon leaves m_unavailable and EDI stays in it.
    QSet<RetailModule> available;
    if (amazon.ok()) {
        available.insert(RetailModule::amazon);
    }
    if (connectedIn(sps)) {
        available.insert(RetailModule::edi);
    }
    if (!available.isEmpty()) {
        // Replaced whole, never changed in place.
        m_unavailable = m_unavailable - available;
        rebuild();
    } else if (changed) {
        rebuild();
    }
    // Reached when both requests failed too, so whoever waits for the signal is not left waiting;
    // only a shell destroyed meanwhile skips it.
    m_availabilityLoaded = true;
    emit availabilityDone();
}

// ---- layout ------------------------------------------------------------------------------

void RetailShell::rebuild()
{
    // The one entry for redrawing the shell, called after any change of place, access or window
    // mode. It can run often, so it first works out whether the bars must be made again; the desk
    // is refreshed either way.
    if (m_shutDown) {
        return;
    }
    const QList<RetailModule> visible = visibleModules();
    const bool oneModule = visible.size() <= 1;

    // The bars are made again only when what they hold changed; otherwise the menu bar is fed
    // anew and keeps its widgets unless its content changed.
    QStringList shape{oneModule ? QStringLiteral("one") : QStringLiteral("many")};
    for (RetailModule m : visible) {
        shape.append(retailModuleName(m));
    }
    // With one module the bars show its sub-tabs, so the place is part of the shape. For a module
    // M at tab a with tabs a and b it reads one|M|M|a|a|b, and going to b makes new bars. With
    // several modules the place is left out, and moving around keeps the bars.
    if (oneModule) {
        shape.append(retailModuleName(d->nav->module()));
        shape.append(d->nav->subTabId());
        shape.append(visibleSubTabs(d->nav->module()));
    }
    const QString chromeShape = shape.join(QLatin1Char('|'));
    if (d->chromeTop && chromeShape == d->chromeShape) {
        if (d->menuBar) {
            d->menuBar->setInputs(menuInputs());
        }
        rebuildDesk();
        emit rebuilt();
        return;
    }
    d->chromeShape = chromeShape;

    // A click inside the old bar can be what led here, so the bar is hidden at once but deleted
    // only when control is back in the event loop. Deleting it directly could destroy a widget
    // whose handler is still running.
    if (d->chromeTop) {
        d->layout->removeWidget(d->chromeTop);
        d->chromeTop->hide();
        d->chromeTop->deleteLater();
    }
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("retailShellTop"));
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);

    // Cleared first because the title bar's builder sets it again, and only when several modules
    // are visible. Otherwise it stays null and the menu updates skip it.
    d->menuBar = nullptr;
    BooksTitleBar::Builder titleContent;
    if (!oneModule) {
        QPointer<RetailShell> self(this);
        // Runs when the title bar asks for its content. The filler it passes in becomes the
        // trailing part of the menu bar, or is handed back as it is when the shell is gone.
        titleContent = [self](QWidget* filler) -> QWidget* {
            if (!self) {
                return filler;
            }
            auto* bar = new QbMenuBar;
            self->d->menuBar = bar;
            bar->setInputs(self->menuInputs());
            bar->setTrailing(filler);
            return bar;
        };
    }
    topColumn->addWidget(new BooksTitleBar(titleContent, top));

    QPointer<RetailShell> self(this);
    std::function<void()> openDrawer;
    // Given only in the one-module form; with several modules the top bar receives an empty
    // function instead.
    if (oneModule) {
        openDrawer = [self] {
            if (self) {
                self->d->drawer->open();
            }
        };
    }
    // ---- menu commands: the top bar's Clear empties the document being written ----
    std::function<void()> clearSession = [self] {
        QPointer<RetailShellCommands> commands = RetailShellCommands::of(self);
        diagnostics::safeRun([commands]() -> QCoro::Task<void> {
            if (commands) {
                co_await commands->_clearSession();
            }
        });
    };
    // ---- end menu commands ----
    auto* topBar = new _TopBar(openDrawer, {}, clearSession, {}, top);
    topBar->setLocationPicker(new RetailLocationPicker);
    // The top bar's search opens the command palette.
    connect(topBar->searchButton(), &QToolButton::clicked, this, [self] { _openPalette(self.data()); });
    topColumn->addWidget(topBar);
    if (oneModule) {
        const RetailModule module = d->nav->module();
        QList<RetailSubTab> tabs;
        for (const QString& id : visibleSubTabs(module)) {
            tabs.append(retailSubTabFor(module, id));
        }
        topColumn->addWidget(new _SubTabBar(tabs, d->nav,
                                            [self](const QString& id) {
                                                if (self) {
                                                    // The move is awaited through goSubTab(), so the tab
                                                    // changes only after the permission checks have
                                                    // passed and a refused tab leaves the place alone.
                                                    diagnostics::safeRun(
                                                        [self, id] { return self->goSubTab(id); });
                                                }
                                            },
                                            top));
    }
    // Inserted at index 0, so a remade bar lands above the desk area, the strip and the status
    // bar, which stay in the layout.
    d->layout->insertWidget(0, top);
    d->chromeTop = top;

    rebuildDesk();
    emit rebuilt();
}

void RetailShell::rebuildDesk()
{
    // The desk is made afresh only when its identity changes.
    const QString identity = QStringLiteral("ws-") + QString::number(m_sessionCounter)
                             + QLatin1Char('-') + QString::number(d->nav->workspaceRestarts());
    // With session counter 2 and one restart the identity is "ws-2-1"; another restart makes it
    // "ws-2-2" and the old desk is replaced. Simply moving to another page changes neither number,
    // so the desk and what it holds stay.
    if (!d->desk || identity != d->deskIdentity) {
        // The area, its grid, the window layer and the strip are made a single time and kept when
        // the desk inside them is replaced, so open windows survive a workspace restart.
        if (!d->deskArea) {
            d->deskArea = new QWidget(this);
            d->deskArea->setObjectName(QStringLiteral("retailDeskArea"));
            d->deskGrid = new QGridLayout(d->deskArea);
            d->deskGrid->setContentsMargins(0, 0, 0, 0);
            d->layout->insertWidget(1, d->deskArea, 1);
            // The windows lie over the desk; the layer outlives a desk made afresh.
            d->layer = new RWindowLayer(d->deskArea);
            d->deskGrid->addWidget(d->layer, 0, 0);
            // The strip of open windows sits between the desk and the status bar.
            d->strip = new RWindowStrip(this);
            d->layout->insertWidget(2, d->strip);
        }
        if (d->desk) {
            d->deskGrid->removeWidget(d->desk);
            d->desk->hide();
            d->desk->deleteLater();
        }
        d->desk = new _Desk(
            d->nav, [](RetailModule module, const QString& subTab) { openRetailPage(module, subTab); },
            d->deskArea);
        d->desk->setObjectName(QStringLiteral("retailDesk"));
        // The desk shares cell 0,0 with the window layer, which is what lets the windows lie over
        // it.
        d->deskGrid->addWidget(d->desk, 0, 0);
        d->deskIdentity = identity;
        // A new child widget is stacked above its older siblings, so without this a replaced desk
        // would cover the open windows.
        if (d->layer) {
            d->layer->raise();
        }
    }
    d->desk->rebuild();
    // The shell itself is the host and not the desk, so whatever is made in it outlives a desk
    // replaced above.
    setRetailPageWindowHost(this);

    if (!d->chromeBottom) {
        d->chromeBottom = new _StatusBar(this);
        d->layout->addWidget(d->chromeBottom);
    }
    // The drawer is an older child of the shell than the widgets just made, which would otherwise
    // be stacked over it.
    d->drawer->raise();
}

// The menus, with the window list and the favourites, are a picture of this moment, so the bar has
// to be fed again whenever either list changes. The callbacks instead ask for the current state
// each time they are called, and those that hold the shell answer false or do nothing once it is
// gone.
QbMenuBarInputs RetailShell::menuInputs()
{
    QPointer<RetailShell> self(this);
    QbMenuBarInputs in;
    QList<QbWindowTab> windows;
    for (const auto& entry : RWindowManager::instance().tabs()) {
        // A window without a title is listed under its id, so its menu entry is not blank.
        windows.append({entry->id, entry->title.isEmpty() ? entry->id : entry->title});
    }
    in.menus = qbMenus(windows, QbFavorites::instance().menu());
    in.canOpen = [self](RetailModule module, const QString& subTab) {
        return self && self->quickAvailable(module, subTab);
    };
    in.moduleVisible = [self](RetailModule module) {
        return self && self->rules().moduleVisible(module);
    };
    // ---- menu commands: offered and run through the shell's commands ----
    in.commandVisible = [self](const QString& id) {
        auto* commands = RetailShellCommands::of(self);
        return commands && commands->_qbCommandVisible(id);
    };
    in.onPick = [self](const QbItem& item) {
        QPointer<RetailShellCommands> commands = RetailShellCommands::of(self);
        if (!commands) {
            return;
        }
        diagnostics::safeRun([commands, item]() -> QCoro::Task<void> {
            if (commands) {
                co_await commands->_qbPick(item);
            }
        });
    };
    // ---- end menu commands ----
    in.quickKeyFor = [](RetailModule module, const QString& subTab) {
        return ribbonQuickKeys(module, subTab);
    };
    // Window entries carry "window:" before the window's id: while the window "page:x:y" is
    // active, the entry "window:page:x:y" is the one checked.
    in.isChecked = [](const QString& id) {
        if (id == QLatin1String("view_one")) {
            return !RetailWindowMode::multiple();
        }
        if (id == QLatin1String("view_multiple")) {
            return RetailWindowMode::multiple();
        }
        const RWindowEntry* active = RWindowManager::instance().active();
        return active && id == QStringLiteral("window:") + active->id;
    };
    return in;
}

// ---- navigation --------------------------------------------------------------------------

QCoro::Task<bool> RetailShell::passRegisterRight(RetailModule module)
{
    // The older, register-side permission step. It passes at once when the books grants govern the
    // user, since the later checks then decide, or when the module has no register right.
    // Otherwise the user's own right is tried first, and an approver is asked only when it is
    // missing.
    QPointer<RetailShell> self(this);
    if (BooksAccess::instance().grants().governed() || !registerRights().contains(module)) {
        co_return true;
    }
    const QString right = registerRights().value(module);
    const bool has = co_await PosPermissions::can(right);
    // If the shell disappeared during the wait no question is opened, as there is no widget left
    // to ask over, and the answer is false even if the right is held.
    if (has || !self) {
        const bool alive = !self.isNull();
        co_return has && alive;
    }
    QWidget* const context = this;
    const bool approved = co_await PosPermissions::ensure(context, right);
    const bool alive = !self.isNull();
    co_return approved && alive;
}

// Moves to a module, or to one of its sub-tabs. Without a sub-tab it checks the module, raises a
// page window of it that is already open, and else goes to the landing sub-tab. With one it checks
// exactly that sub-tab. A refusal at any step leaves the place as it was.
QCoro::Task<void> RetailShell::goModule(RetailModule module, std::optional<QString> subTab)
{
    QPointer<RetailShell> self(this);
    const QPointer<QWidget> context(this);
    // Taken before the first wait. An approval question can stay open for long, and if the user
    // has gone elsewhere by then, the late move is dropped instead of pulling them away.
    const RetailNavState::Place from{d->nav->module(), d->nav->subTabId()};
    const int fromDepth = d->nav->drill().size();
    const bool passed = co_await passRegisterRight(module);
    if (!passed || !self) {
        co_return;
    }
    // An empty sub-tab means the same as none, which is how the navigation hook, passing a plain
    // string, can ask for a module's landing page.
    if (!subTab || subTab->isEmpty()) {
        const bool usable = co_await ensureModule(context, module);
        if (!usable || !self) {
            co_return;
        }
        if (RetailWindowMode::multiple()) {
            const auto open = RWindowManager::instance().windows();
            // Searched from the end of the manager's list, so of several windows of this module
            // the last one listed is raised.
            for (auto it = open.crbegin(); it != open.crend(); ++it) {
                const auto place = retailPageOf((*it)->id);
                // A classic-menu page's id is the home page's id with "#menu:" added. Without this
                // test, going to the dashboard could raise such a page instead of a real dashboard
                // page.
                if (place && place->module == module && !(*it)->id.contains(QLatin1String("#menu:"))) {
                    RWindowManager::instance().activate((*it)->id);
                    co_return;
                }
            }
        }
        const auto landing = landingSubTab(module);
        if (!landing) {
            co_return;
        }
        const QString landingId = *landing;
        const QString rightsId = booksSubTabRightsId(module, landingId);
        // The module check also passes when some other sub-tab is usable, so the landing one needs
        // a check of its own; an approver is asked only if the user may not act there.
        if (!BooksAccess::instance().canAct(rightsId)) {
            const bool ok = co_await ensureSubTab(context, module, landingId);
            if (!ok || !self) {
                co_return;
            }
        }
        if (!placeUnchanged(from, fromDepth)) {
            co_return;
        }
        d->nav->go(module, landingId);
        co_return;
    }
    // A sub-tab the grants do not let the user see ends the move here, before an approver would be
    // asked about it.
    if (!BooksAccess::instance().grants().canView(booksSubTabRightsId(module, *subTab))) {
        co_return;
    }
    const QString id = *subTab;
    const bool ok = co_await ensureSubTab(context, module, id);
    if (!ok || !self || !placeUnchanged(from, fromDepth)) {
        co_return;
    }
    d->nav->go(module, id);
}

// The drill depth counts as part of the place: opening a drill page on the same sub-tab raises it
// from 0 to 1 and is seen as a move. Leaving and coming back to the same place at the same depth
// is not noticed.
bool RetailShell::placeUnchanged(const RetailNavState::Place& from, int depth) const
{
    return d->nav->module() == from.module && d->nav->subTabId() == from.subTabId
           && d->nav->drill().size() == depth;
}

QCoro::Task<void> RetailShell::goSubTab(QString id)
{
    QPointer<RetailShell> self(this);
    const bool may = co_await mayOpen(d->nav->module(), id);
    if (may && self) {
        d->nav->goSubTab(id);
    }
}

// Answers at once and asks nobody, so menus can use it while drawing. It tests seeing the page,
// not acting on it; mayOpen() does the full check.
bool RetailShell::quickAvailable(RetailModule module, const QString& subTab) const
{
    return rules().moduleVisible(module)
           && BooksAccess::instance().grants().canView(booksSubTabRightsId(module, subTab));
}

// Runs the checks from cheapest to most intrusive: visibility first, then the register right, then
// the sub-tab right. The last two may ask an approver, which is avoided for a page that is not
// offered at all.
QCoro::Task<bool> RetailShell::mayOpen(RetailModule module, QString subTab)
{
    if (!quickAvailable(module, subTab)) {
        co_return false;
    }
    QPointer<RetailShell> self(this);
    const QPointer<QWidget> context(this);
    const bool passed = co_await passRegisterRight(module);
    if (!passed || !self) {
        co_return false;
    }
    const bool ok = co_await ensureSubTab(context, module, subTab);
    const bool alive = !self.isNull();
    co_return ok && alive;
}

// Moves only as far as needed. An allowed place stays, a hidden sub-tab gives way to its module's
// landing one, and a hidden module to the first visible module that has a landing sub-tab. With
// nothing visible the place is left alone.
void RetailShell::settleOnVisibleModule()
{
    const RetailShellRules r = rules();
    const QList<RetailModule> visible = r.visibleModules();
    if (visible.isEmpty()) {
        return;
    }
    const RetailModule current = d->nav->module();
    if (visible.contains(current)) {
        if (!r.subTabVisible(current, d->nav->subTabId())) {
            if (const auto landing = r.landingSubTab(current)) {
                d->nav->go(current, *landing);
            }
        }
        return;
    }
    for (RetailModule module : visible) {
        if (const auto landing = r.landingSubTab(module)) {
            d->nav->go(module, *landing);
            return;
        }
    }
}

// ---- menu commands ----
bool RetailShell::scaleEnabled() const
{
    return d->scaleEnabled;
}
// ---- end menu commands ----

bool RetailShell::homeAvailable() const
{
    // The user must also be allowed to see it: home is never opened only to be refused.
    const QString home = QStringLiteral("home");
    const RetailShellRules r = rules();
    return r.tabApplies(RetailModule::dashboard, home) && r.subTabVisible(RetailModule::dashboard, home);
}

// With multiple windows the active window decides, not the navigation state. The ids must be
// equal, so a classic-menu page, whose id only begins with the home page's id, does not count as
// home.
bool RetailShell::homeInFront() const
{
    if (RetailWindowMode::multiple()) {
        const RWindowEntry* active = RWindowManager::instance().active();
        return active && active->id == retailPageWindowId(RetailModule::dashboard, QStringLiteral("home"));
    }
    return d->nav->module() == RetailModule::dashboard
           && d->nav->subTabId() == QLatin1String("home");
}

// Makes home the current place and shows it. The true it answers says that home may be shown and
// is now the place; openPageForNav() may still open no window, for example in the one-window mode.
bool RetailShell::openHomePage()
{
    if (!homeAvailable()) {
        return false;
    }
    if (!(d->nav->module() == RetailModule::dashboard
          && d->nav->subTabId() == QLatin1String("home"))) {
        d->nav->go(RetailModule::dashboard, QStringLiteral("home"));
    }
    // Needed when home already was the place: there is no go() then, yet its window may be closed
    // or behind others. If go() has opened it already, the second call only raises it.
    openPageForNav();
    return true;
}

void RetailShell::openOverHome(const QString& title, std::function<QWidget*()> builder, bool uncover)
{
    // Asked before openHomePage(), which would itself bring home to the front. When home was not
    // in front, its old drill pages are cleared; when it was, and uncover is false, the new page
    // goes on top of them and going back returns to them.
    const bool uncovering = uncover || !homeInFront();
    if (!openHomePage()) {
        return;
    }
    if (uncovering) {
        d->nav->popAllDrill();
    }
    d->nav->pushDrill(RetailDrillPage(title, std::move(builder)));
}

bool RetailShell::openBooksAdmin(const QString& section)
{
    if (!homeAvailable()) {
        return false;
    }
    // The books admin arrives with the admin hub; until then its page names what it will hold.
    const QString title = section.isEmpty() ? QStringLiteral("Admin") : section;
    // The title is copied into the builder, since the page may be built after this call has
    // returned.
    openOverHome(title, [title] {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("BooksAdminPage"));
        page->setProperty("section", title);
        return page;
    }, true);
    return true;
}

// Opens or raises the window of the current place, the step that turns a change of the navigation
// state into something visible. In the one-window mode, or with no window layer, it does nothing.
void RetailShell::openPageForNav()
{
    // m_navigating marks a change that came from a window being activated; opening a page for it
    // would send the two back and forth. A drilled-in state is left alone because its page lies
    // over the place.
    if (m_navigating || m_shutDown || d->nav->isDrilledIn()) {
        return;
    }
    if (!RetailWindowMode::multiple() || RWindowManager::instance().layers() < 1) {
        return;
    }
    openRetailPage(d->nav->module(), d->nav->subTabId());
}

// Copies the active window's place into the navigation state. A window whose id names no page, or
// having no active window at all, leaves the last place standing.
void RetailShell::followActiveWindow()
{
    if (m_navigating || m_shutDown) {
        return;
    }
    const RWindowEntry* active = RWindowManager::instance().active();
    if (!active) {
        return;
    }
    const auto place = retailPageOf(active->id);
    if (!place) {
        return;
    }
    // The flag covers only this call, which is enough because the handlers connected to the state
    // run inside it. They still rebuild the shell but open no page.
    m_navigating = true;
    d->nav->syncTo(place->module, place->subTabId);
    m_navigating = false;
}

void RetailShell::forgetClosedDrafts()
{
    const bool open = bool(RWindowManager::instance().find(
        retailPageWindowId(RetailModule::sales, QStringLiteral("edit_invoice"))));
    // The document slots arrive with the sales document engine; the flag is kept for it.
    d->editWindowOpen = open;
}

// Reacts to the step from some windows to none. Going from 2 to 1 does nothing, going from 1 to 0
// brings home, and a desk that had no windows from the start is left alone.
void RetailShell::homeWhenDeskEmpty()
{
    const bool anyOpen = !RWindowManager::instance().windows().isEmpty();
    const bool had = m_deskHadWindows;
    m_deskHadWindows = anyOpen;
    if (!had || anyOpen || m_shutDown) {
        return;
    }
    // Waits one turn of the event loop, so code that closes one window to open another finishes
    // first. By then the mode, the layer or the windows may have changed, so every condition is
    // tested again.
    QTimer::singleShot(0, this, [this] {
        RWindowManager& windows = RWindowManager::instance();
        if (m_shutDown || !RetailWindowMode::multiple() || windows.layers() < 1
            || !windows.windows().isEmpty() || d->nav->isDrilledIn()) {
            return;
        }
        if (openHomePage()) {
            return;
        }
        // Used when home may not be shown. The landing sub-tab opens only if the user can already
        // act on it, since nobody asked for this page and no approval question should appear for
        // it.
        const auto landing = landingSubTab(RetailModule::dashboard);
        if (landing
            && BooksAccess::instance().canAct(booksSubTabRightsId(RetailModule::dashboard, *landing))) {
            d->nav->go(RetailModule::dashboard, *landing);
            openPageForNav();
        }
    });
}

void RetailShell::restoreOverlayIfBack()
{
    QPointer<RetailShell> self(this);
    retailResumeOverlay(d->nav, this, [self] { return self && !self->m_shutDown; });
}

void RetailShell::openStartPage()
{
    if (m_shutDown) {
        return;
    }
    // Cleared before anything opens, so the start page is opened once per shell.
    m_firstStart = false;
    if (!openHomePage()) {
        openPageForNav();
    }
    diagnostics::safeRun([self = QPointer<RetailShell>(this)]() -> QCoro::Task<void> {
        if (self) {
            co_await self->offerSetupWizard();
        }
    });
}

// Offers the setup wizard at most once per shell. It asks the server whether to offer it and goes
// there only if the user is still where they were when the question was sent.
QCoro::Task<void> RetailShell::offerSetupWizard()
{
    if (m_setupWizardOffered) {
        co_return;
    }
    // Set before the wait, so a second call made while the answer is still on its way returns at
    // once.
    m_setupWizardOffered = true;
    QPointer<RetailShell> self(this);
    // Taken after the start page has been opened, so showing that page does not itself count as
    // the user moving away.
    const RetailNavState::Place from{d->nav->module(), d->nav->subTabId()};
    const int depth = d->nav->drill().size();
    const auto answer = co_await RetailApi::instance().booksSetup();
    if (!self) {
        co_return;
    }
    if (!answer.ok()) {
        qWarning().noquote() << QStringLiteral("[retail] setup wizard offer skipped: ")
                                    + answer.msg().value_or(QString());
        emit setupOfferDone();
        co_return;
    }
    if (placeUnchanged(from, depth)) {
        const QJsonObject data = answer.data().value_or(QJsonObject());
        const QString wizard = QStringLiteral("setup_wizard");
        // Fields that are missing or not booleans read as false, so an incomplete answer offers
        // nothing. The wizard must also be visible to this user and apply to this business.
        if (data.value(QStringLiteral("offer_on_open")).toBool(false)
            && data.value(QStringLiteral("can_run")).toBool(false)
            && rules().subTabVisible(RetailModule::dashboard, wizard)
            && tabApplies(RetailModule::dashboard, wizard)) {
            d->nav->go(RetailModule::dashboard, wizard);
            openPageForNav();
        }
    }
    // Sent whether or not the wizard was opened, and after a failed request as well. A repeated
    // call, or a shell destroyed during the wait, sends nothing.
    emit setupOfferDone();
}

void RetailShell::installHooks()
{
    // Lets other screens navigate without knowing the shell. Every hook is registered with the
    // shell as its owner, which is how shutdown() can remove them all in one call; the guarded
    // pointer covers a task still waiting when the shell goes away.
    QPointer<RetailShell> self(this);
    RetailNavHooks::setRetailGoHook(this, [self](const QString& module, const QString& subTab) {
        // A module name that is not known ends the request without any message.
        const auto m = retailModuleByName(module);
        if (!self || !m) {
            return;
        }
        // The help key is "module/sub-tab" and is set around the whole move, so the waits and
        // questions inside goModule() run in that help context.
        const QString help = module + QLatin1Char('/') + subTab;
        const RetailModule target = *m;
        diagnostics::safeRun([self, target, subTab, help]() -> QCoro::Task<void> {
            std::function<QCoro::Task<void>()> body = [self, target, subTab]() -> QCoro::Task<void> {
                if (self) {
                    co_await self->goModule(target, subTab);
                }
            };
            co_await RetailHelpContext::run<void>(help, std::move(body));
        });
    });
    RetailNavHooks::setRetailPageHook(this, [self](const QString& key, const QString& label) {
        // A classic page opens as a drill page at the place of the menu entry that hosts it.
        QPointer<RetailShellCommands> commands = RetailShellCommands::of(self);
        if (!commands) {
            return;
        }
        const QString help = pageHelp(key);
        diagnostics::safeRun([commands, key, label, help]() -> QCoro::Task<void> {
            std::function<QCoro::Task<void>()> body = [commands, key, label]() -> QCoro::Task<void> {
                if (commands) {
                    co_await commands->_qbOpenPageNow(key, label);
                }
            };
            co_await RetailHelpContext::run<void>(help, std::move(body));
        });
    });
    // ---- menu commands: the command hooks second windows and other screens call ----
    for (const bool fromMenu : {false, true}) {
        // One body serves two hooks. They differ only in fromMenu, which is copied into each and
        // tells _qbCommand() whether the command came from a menu.
        auto hook = [self, fromMenu](const QString& id) {
            QPointer<RetailShellCommands> commands = RetailShellCommands::of(self);
            if (!commands) {
                return;
            }
            const QString help = QStringLiteral("command:") + id;
            diagnostics::safeRun([commands, id, help, fromMenu]() -> QCoro::Task<void> {
                std::function<QCoro::Task<void>()> body = [commands, id, fromMenu]() -> QCoro::Task<void> {
                    if (commands) {
                        co_await commands->_qbCommand(id, fromMenu);
                    }
                };
                co_await RetailHelpContext::run<void>(help, std::move(body));
            });
        };
        if (fromMenu) {
            RetailNavHooks::setRetailMenuCommandHook(this, hook);
        } else {
            RetailNavHooks::setRetailCommandHook(this, hook);
        }
    }
    // ---- end menu commands ----
    RetailNavHooks::setBooksAdminHook(this, [self] { return self && self->openBooksAdmin(); });
    RetailNavHooks::setAdminScreenHook(
        this, [self](const QString& title, std::function<QWidget*()> screen) {
            // The bool tells the caller whether the screen was taken. When home may not be shown
            // the answer is false and the builder is never called.
            if (!self || !self->homeAvailable()) {
                return false;
            }
            self->openOverHome(title, std::move(screen), true);
            return true;
        });
}

// ---- shutdown ----------------------------------------------------------------------------

void RetailShell::shutdown()
{
    // The destructor calls this too, so a shell that was shut down earlier must not undo its
    // registrations twice.
    if (m_shutDown) {
        return;
    }
    // Set before anything is taken down. Closing windows and dropping hooks can call back into the
    // shell, and rebuild(), openPageForNav() and the window listeners stop early when they see it.
    m_shutDown = true;
    TokenCheckService::instance().stop();
    QObject::disconnect(d->amazonChanges);
    // Stops hearing keys and drops every registered key handler and back step.
    if (d->keys) {
        d->keys->uninstall();
    }
    g_booksShellActive = false;
    BooksTitleBar::takeOverFrame();
    // No hook outlives the shell: a link or a classic page after sign-out does nothing.
    RetailNavHooks::clearOwnedBy(this);
    RetailShortcuts::instance().clearAll();
    RWindowManager& windows = RWindowManager::instance();
    // Unlistened before the windows are closed below, so the shell is not told about each one
    // closing.
    for (int id : std::as_const(d->windowListeners)) {
        windows.unlisten(id);
    }
    d->windowListeners.clear();
    RetailWindowMode::unlisten(d->modeListener);
    // The page windows go with the shell; the documents they held stay for the next session.
    resetRetailPageWindows();
    // The page windows have already been forgotten by the call above; this closes whatever else is
    // open, before the layer they are drawn on is deleted.
    RWindowManager::closeAll();
    // Deleted at once instead of with the shell's other children. Deleting a null pointer does
    // nothing, so a shell that never made a layer passes here too.
    delete d->layer.data();
    // Another shell may have made itself the context by now, and its setting must stay. The test
    // on g_current at the end is there for the same reason.
    if (windows.context() == this) {
        windows.setContext(nullptr);
    }
    // The state is a child of the shell and outlives d during destruction. Its handlers use d, so
    // they are disconnected here while d still exists.
    for (const auto& c : std::as_const(d->navConnections)) {
        QObject::disconnect(c);
    }
    d->navConnections.clear();
    RetailNavScope::attach(this, nullptr);
    if (g_current == this) {
        g_current = nullptr;
    }
}
