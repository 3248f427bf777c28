/*
 * Holds one content widget above a bottom bar and swaps it as the app's modes change. decide()
 * picks the kind of content and showContent() builds it; while the pages show, fetch() and
 * setIndex() set the current index and apply() moves the tabs and the bar to it. Changes arrive as
 * signals from AppState, the waiter picker's state and the preferences. The staff list is loaded
 * by coroutines that hold a QPointer to the shell, as it may be destroyed while they wait.
 */
#include "tab/dashboard_tab.h"

#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "helpers/legacy_cart.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/app_product_service.h"
#include "tab/home_tab.h"
#include "tab/plain_page.h"
#include "tab/shell_bar.h"
#include "tab/shell_prefs.h"
#include "tab/tab_navigator.h"
#include "tab/tabscreen.h"
#include "tab/waiter_picker.h"
#include "utils/retail_pos.h"
#include "widgets/tab_floating_button.h"

#include <QDebug>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

DashboardTab::DashboardTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DashboardTab"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The bar has three slots but the shell two pages; normalizeMountedIndex() maps one to the
    // other.
    m_bar = new ShellBar(
        {QStringLiteral("home"), QString(), QStringLiteral("cart")}, [this](int i) { setIndex(i); },
        this);
    // Slot 1 keeps its room for the floating action button above it.
    m_bar->keepRoomOnly(1);
    m_layout->addWidget(m_bar);

    // The fan of register actions, over the whole shell and above its bar.
    m_fab = new TabFloatingButton([this] { return clear(); }, this);

    // The modes are raised before AppState::changed is connected, so they cannot call decide() on
    // a shell that is still being set up. The decide() below reads the result.
    loadInitialModes();
    connect(&AppState::instance(), &AppState::changed, this, &DashboardTab::decide);
    connect(&WaiterPickerState::instance(), &WaiterPickerState::changed, this,
            &DashboardTab::decide);
    connect(&platform::preferences(), &PreferenceStore::changed, this, [this](const QString& key) {
        if (shell_prefs::isFollowedKey(key)) {
            scheduleFetch();
        }
    });
    decide();
    // Showing the picker starts a staff load of its own. For the other contents the load starts
    // here, so that the list is at hand when the picker falls due.
    if (m_shown != Shown::WaiterPicker) {
        diagnostics::safeRun([self = QPointer<DashboardTab>(this)] { return loadWaiters(self); });
    }
}

DashboardTab::~DashboardTab() = default;

WaiterPicker* DashboardTab::picker() const
{
    // Derived from the current content, so it is null while something else shows, and the pointer
    // holds only until the next showContent().
    return qobject_cast<WaiterPicker*>(m_content.data());
}

void DashboardTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The bar's icons step with the window: 25, 30 past 1100, 34 past 1400.
    m_bar->setIconSide(shellIconSide(window() ? window()->width() : width()));
}

bool DashboardTab::isTabletWidth() const
{
    const QWidget* w = window();
    return (w ? w->width() : width()) >= 650;
}

int DashboardTab::normalizeMountedIndex(int index, bool tabletWidth)
{
    if (!tabletWidth) {
        return index;
    }
    // Slots 1 and 2 both give page 1, the register; 0 gives the home page.
    return index > 0 ? 1 : 0;
}

void DashboardTab::loadInitialModes()
{
    const bool retail = shell_prefs::readBool(shell_prefs::kIsRetail);
    const bool qsr = shell_prefs::readBool(shell_prefs::kIsQsrMode);
    const bool retailV2 = shell_prefs::readBool(shell_prefs::kRetailV2);
    AppState& state = AppState::instance();
    state.setRetailV2(AppProductService::workspaceEnabled(retailV2));
    // Only raised here: a false preference turns nothing off.
    if (retail) {
        state.setRetailMode(true);
    }
    if (qsr) {
        state.setQsrMode(true);
    }
    if (retail || qsr) {
        m_barIndex = 1;
        m_mountedIndex = 1;
        // Makes the first showing of the pages skip fetch(), which would replace the register with
        // the stored index.
        m_startOnRegister = true;
    }
}

// The first match wins: kitchen display, kiosk, retail shell (which needs both retail flags), then
// the waiter picker. With kitchen display and kiosk both on, the kitchen display shows.
void DashboardTab::decide()
{
    const AppState& state = AppState::instance();
    const WaiterPickerState& waiter = WaiterPickerState::instance();
    Shown want = Shown::Pages;
    if (state.isKds()) {
        want = Shown::Kds;
    } else if (state.isKiosk()) {
        want = Shown::Kiosk;
    } else if (state.isRetail() && state.isRetailV2()) {
        want = Shown::RetailShell;
    } else if (waiter.pickerShowing()) {
        if (m_waiters.isEmpty()) {
            // Nobody to choose: the till goes on selling rather than locking on an empty grid.
            if (!m_skipWarned) {
                qWarning().noquote()
                    << QStringLiteral("[WAITER] The waiter picker is due but there is no service "
                                      "staff; it is skipped");
                m_skipWarned = true;
                // Staff may have arrived since the last load.
                diagnostics::safeRun(
                    [self = QPointer<DashboardTab>(this)] { return loadWaiters(self); });
            }
        } else {
            want = Shown::WaiterPicker;
        }
    }
    if (!waiter.pickerShowing()) {
        m_skipWarned = false;
    }
    // State changes that leave the kind of content alone must not rebuild it, or the open pages
    // would be lost. m_built covers the first call, when m_shown already says Pages but nothing
    // exists yet.
    if (!m_built || want != m_shown) {
        showContent(want, want == Shown::WaiterPicker);
    }
    scheduleModeCheck();
}

void DashboardTab::showContent(Shown shown, bool reloadStaff)
{
    m_built = true;
    m_shown = shown;
    if (m_tabs) {
        // The old navigator lives on until its deferred deletion, so it gives up the tablet role
        // before a new one takes it; back() asks for the navigator in that role.
        m_tabs->setTabletNavigator(false);
    }
    if (m_content) {
        // Later: the change may come from a tap inside the content itself.
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_tabs = nullptr;
    QWidget* content = nullptr;
    switch (shown) {
    case Shown::Kds:
        content = plain_pages::kdsScreen();
        break;
    case Shown::Kiosk:
        content = plain_pages::kioskScreen();
        break;
    case Shown::RetailShell:
        content = plain_pages::retailShell();
        break;
    case Shown::WaiterPicker: {
        const bool retail = retail_pos::isRetailPos(this, false);
        const int height = window() ? window()->height() : this->height();
        content = new WaiterPicker(m_waiters, retail, height);
        // False when waitersLoaded() redraws the cards. Loading there too would make each load
        // cause a redraw and each redraw a load, without end.
        if (reloadStaff) {
            // Every showing of the picker asks for the staff again.
            diagnostics::safeRun(
                [self = QPointer<DashboardTab>(this)] { return loadWaiters(self); });
        }
        break;
    }
    case Shown::Pages: {
        // The order is the page index used by m_mountedIndex: 0 is home, 1 is the register.
        auto* tabs = new TabNavigator(
            {TabItem{QStringLiteral("homeTab"), [] { return new HomeTab; }},
             TabItem{QStringLiteral("registerTab"), [] { return new TabScreen; }}});
        tabs->setTabletNavigator(true);
        m_tabs = tabs;
        content = tabs;
        break;
    }
    }
    m_content = content;
    // The content is made without a parent, and inserting it makes it a child of the shell.
    // Position 0 keeps it above the bar, and stretch 1 gives it the height the bar leaves.
    m_layout->insertWidget(0, content, 1);
    content->show();
    m_bar->setVisible(shown == Shown::Pages);
    if (m_fab) {
        m_fab->setVisible(shown == Shown::Pages);
        // The new content is a younger sibling and would otherwise be stacked over the button.
        m_fab->raise();
    }
    if (shown == Shown::Pages) {
        m_bar->setIconSide(shellIconSide(window() ? window()->width() : width()));
        if (m_startOnRegister) {
            // The start's own choice stands for the first showing.
            m_startOnRegister = false;
            apply(false);
        } else {
            fetch();
        }
    }
}

void DashboardTab::scheduleFetch()
{
    shell_prefs::postOnce(this, m_fetchQueued, [this] { fetch(); });
}

void DashboardTab::fetch()
{
    // Nothing is lost by leaving here: showContent() fetches again when the pages come back.
    if (m_shown != Shown::Pages || !m_tabs) {
        return;
    }
    const int index = static_cast<int>(shell_prefs::readInt(shell_prefs::kIndex).value_or(0));
    const int mounted = normalizeMountedIndex(index, isTabletWidth());
    // The bar keeps the raw index while the tabs get the mapped one: a stored 2 on a tablet width
    // mounts page 1 and lights slot 2.
    m_barIndex = index;
    m_mountedIndex = mounted;
    bool pop = false;
    // A one-time request: 1 sends the home tab back to its first page and is then set to 0, so the
    // next fetch does not do it again. While the register is mounted, the request stays waiting.
    if (mounted == 0 && shell_prefs::readInt(shell_prefs::kPayHold).value_or(0) == 1) {
        pop = true;
        platform::preferences().setInt(shell_prefs::kPayHold, 0);
    }
    m_cartCount = shell_prefs::cartCount();
    apply(pop);
}

// Works from the members alone, so callers set the indexes and the count first.
void DashboardTab::apply(bool popToRoot)
{
    if (m_tabs) {
        m_tabs->show(m_mountedIndex, popToRoot);
    }
    m_bar->setLit(isTabletWidth() ? m_barIndex : m_mountedIndex);
    m_bar->setBadge(m_cartCount);
}

void DashboardTab::setIndex(int index)
{
    const int mounted = normalizeMountedIndex(index, isTabletWidth());
    shell_prefs::writeTab(index);
    m_barIndex = index;
    m_mountedIndex = mounted;
    // The badge shows the count of the last fetch(), as a bar tap does not read it again.
    apply(true);
}

bool DashboardTab::back()
{
    // Without a tablet navigator the answer is false, as on a first page.
    TabNavigator* tabs = TabNavigator::tabletState();
    return tabs ? tabs->maybePop() : false;
}

void DashboardTab::scheduleModeCheck()
{
    shell_prefs::postOnce(this, m_modeCheckQueued, [this] { modeCheck(); });
}

void DashboardTab::modeCheck()
{
    AppState& state = AppState::instance();
    if (state.isKiosk()) {
        return;
    }
    const bool retailLike = state.isRetail() || state.isQsr();
    // Acts on the change into a retail or QSR mode, not on the mode itself, so a user who later
    // goes home is not pulled back. After a start in retail mode the first check sees such a
    // change, but page 1 is already mounted and nothing moves.
    if ((retailLike && !m_wasRetailLike) || state.qsrSettingsSaved()) {
        if (m_mountedIndex != 1) {
            setIndex(1);
        }
        state.clearQsrSettingsSaved();
    }
    m_wasRetailLike = retailLike;
}

QCoro::Task<void> DashboardTab::clear()
{
    return runClear(QPointer<DashboardTab>(this));
}

// Static with a QPointer, because the shell can be destroyed during the wait. Each use of self has
// to allow for null.
QCoro::Task<void> DashboardTab::runClear(QPointer<DashboardTab> self)
{
    AppState& state = AppState::instance();
    if (state.splitInProgress()) {
        CommonFunctions::toastMsg(QStringLiteral("Complete remaining split payments first."),
                                  self.data());
        co_return;
    }
    const bool retail = shell_prefs::readBool(shell_prefs::kIsRetail);
    const bool qsr = shell_prefs::readBool(shell_prefs::kIsQsrMode);
    // QSR mode leaves the clearing to the hard reset request; none of the steps below run.
    if (qsr) {
        WaiterPickerState::instance().setWaiterChosen(false);
        state.requestQsrHardReset();
        co_return;
    }
    PreferenceStore& prefs = platform::preferences();
    prefs.setStringList(QStringLiteral("variation"), QStringList());
    LegacyCart::instance().deleteAllCart();
    prefs.setString(QStringLiteral("customer_name"), QString());
    prefs.setString(shell_prefs::kTotal, QStringLiteral("0"));
    CommonFunctions::toastMsg(QStringLiteral("Done"), self.data());
    prefs.setInt(QStringLiteral("seconds"), 0);
    prefs.setString(QStringLiteral("products"), QString());
    state.requestDeliveryClear();
    state.requestQsrCartClear();
    if (self) {
        // The cart slot shows during the refresh; afterwards the shell lands on slot 1 for retail
        // and slot 0 otherwise.
        self->setIndex(2);
    }
    WaiterPickerState::instance().setWaiterChosen(false);
    const QPointer<QWidget> context(self.data());
    const CommonFunctions::Refresh refresh = [](const std::function<void()>& change) { change(); };
    co_await CommonFunctions::refreshApp(context, refresh);
    if (self) {
        self->setIndex(retail ? 1 : 0);
    }
}

QCoro::Task<void> DashboardTab::getWaiters()
{
    return loadWaiters(QPointer<DashboardTab>(this));
}

QCoro::Task<void> DashboardTab::loadWaiters(QPointer<DashboardTab> self)
{
    const DbRows staff = co_await waiter_picker::serviceStaff();
    if (!self) {
        co_return;
    }
    // An empty answer keeps the list there was.
    if (!staff.isEmpty()) {
        self->m_waiters = staff;
    }
    // A copy held by the coroutine, since an overlapping load may replace m_waiters during the
    // next wait.
    const DbRows base = self->m_waiters;
    const DbRows counted = co_await waiter_picker::withOrderCounts(base);
    if (!self) {
        co_return;
    }
    // An empty answer leaves the staff in place without fresh counts.
    if (!counted.isEmpty()) {
        self->m_waiters = counted;
    }
    self->waitersLoaded();
}

void DashboardTab::waitersLoaded()
{
    if (m_shown == Shown::WaiterPicker) {
        // Redraw the cards with what was loaded.
        showContent(Shown::WaiterPicker, false);
        return;
    }
    // The picker was due but had nobody to show; with staff in the list, decide() now gets past
    // its empty check.
    if (WaiterPickerState::instance().pickerShowing() && !m_waiters.isEmpty()) {
        decide();
    }
}
