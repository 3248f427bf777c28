/*
 * Keeps a register home running in the background with named repeating timers for sync, order
 * polling, connectivity and server status, and draws the resulting status at the bottom of the
 * page. A HomeLife arms its slots when it is built; a sync tick launches a coroutine that tests
 * its gates, runs one work and reports a failure. Slots, in-flight keys and open counts belong to
 * the shell, not to one home, so a newer home takes slots over by name and the last one to close
 * cancels them. Status changes travel through the changed signal, on which the widgets redraw.
 */
#include "screens/home_life.h"

#include "Local_db/discovery_settings.h"
#include "Local_db/local_db.h"
#include "Local_db/server_discovery_service.h"
#include "Local_db/server_initialization_service.h"
#include "Local_db/server_link_config.h"
#include "functions/app_bar_functions.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "functions/sign_out_hooks.h"
#include "functions/sync_contacts.h"
#include "functions/sync_printers.h"
#include "functions/moneris_cloud_service.h"
#include "functions/global_terminal_service.h"
#include "helpers/legacy_cart.h"
#include "platform/clock.h"
#include "platform/host_resolver.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/master_data_status.h"
#include "screens/home_screen.h"
#include "screens/login.h"
#include "services/error_reporting_service.h"
#include "services/global_pay_cloud_service.h"
#include "services/master_data_completeness.h"
#include "services/sale_sync_service.h"
#include "services/terminal_identity.h"
#include "ui_widgets/asset_icon.h"
#include "utils/cart_activity.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <set>

using namespace std::chrono_literals;

// The three flags are static, so both shells and successive homes share them. loadGlobalPayEnabled
// writes them after asking the services, and the reset hook puts them back to false.
bool HomeLife::globalPayEnabled = false;
bool HomeLife::globalPayCloudEnabled = false;
bool HomeLife::monerisEnabled = false;

// ---------------------------------------------------------------- the offline flag

OfflineFlag& OfflineFlag::instance()
{
    // The object is allocated once and not deleted, so a reference to it stays valid even while
    // other statics are being destroyed at exit.
    static OfflineFlag* flag = new OfflineFlag;
    return *flag;
}

// Setting the value it already has emits nothing, so repeated failed lookups do not wake the
// listeners again. The member is stored before the signal goes out, which lets a slot that reads
// isOffline() see the new state.
void OfflineFlag::set(bool offline)
{
    if (m_offline == offline) {
        return;
    }
    m_offline = offline;
    emit changed(offline);
}

namespace {

// ---------------------------------------------------------------- timer slots

struct SlotState {
    // Id of the one-shot timer now pending. It changes at each re-arm, so a cancel must read it
    // from here and not from an earlier copy.
    int timerId = 0;
    qint64 intervalMs = 0;
    // Cleared before the state leaves the map. A callback that still holds the state then stops
    // without re-arming or ticking.
    bool live = false;
    std::function<void()> tick;
};
using SlotMap = std::map<QString, std::shared_ptr<SlotState>>;

// One map per shell, indexed by the numeric value of the enum, so the two shells can use the same
// slot names without touching each other's timers. The array has two places; another shell value
// would need a third.
SlotMap& slotsOf(HomeShell shell)
{
    static SlotMap maps[2];
    return maps[static_cast<int>(shell)];
}

// Timer context that outlives every home. The slots are therefore not tied to the life of a widget
// and must be ended by name through cancelSlot, which is why ticks carry a QPointer to their home.
QObject* slotContext()
{
    static QObject* context = new QObject;
    return context;
}

// Builds a repeating timer out of one-shots: each firing arms the next one and then ticks. The
// callback holds the state weakly, so the map stays the owner and erasing a slot also kills a
// callback that is still queued.
void armSlot(const std::shared_ptr<SlotState>& state)
{
    std::weak_ptr<SlotState> weak = state;
    state->timerId = platform::clock().singleShot(
        std::chrono::milliseconds(state->intervalMs), slotContext(), [weak] {
            std::shared_ptr<SlotState> s = weak.lock();
            if (!s || !s->live) {
                return;
            }
            // Re-arming comes before the tick so that a tick may cancel its own slot: cancelSlot
            // then finds the id of the new timer and stops it. In the other order the slot would
            // be armed again after its cancellation. The local shared pointer keeps the function
            // alive while it runs, even if the map entry goes.
            armSlot(s);
            s->tick();
        });
}

// Safe to call for a name that is not running; it then does nothing. It stops future ticks only: a
// coroutine that an earlier tick launched goes on to its end.
void cancelSlot(HomeShell shell, const QString& name)
{
    SlotMap& map = slotsOf(shell);
    auto it = map.find(name);
    if (it == map.end()) {
        return;
    }
    it->second->live = false;
    platform::clock().cancel(it->second->timerId);
    map.erase(it);
}

// Starting a name that is already running replaces it, so a shell has at most one timer per name.
// This is how a newly opened home takes over the slots of an older one. The first tick comes after
// a full interval, so callers that need the work at once also call it directly.
void startSlot(HomeShell shell, const QString& name, std::chrono::milliseconds every,
               std::function<void()> tick)
{
    cancelSlot(shell, name);
    auto state = std::make_shared<SlotState>();
    state->intervalMs = every.count();
    state->live = true;
    state->tick = std::move(tick);
    slotsOf(shell)[name] = state;
    armSlot(state);
}

void cancelAllSlots(HomeShell shell)
{
    // Iterates over a copy because cancelSlot erases from the real map, which would invalidate the
    // iterator of a direct loop.
    const SlotMap copy = slotsOf(shell);
    for (const auto& [name, state] : copy) {
        cancelSlot(shell, name);
    }
}

// Works under way, by shell and name: a tick of a work already in flight does nothing.
std::set<QString>& inFlight()
{
    static std::set<QString> flights;
    return flights;
}

// Number of homes now open in the shell. When a new home opens before the old one is destroyed the
// count goes 1, 2, 1, and since it does not reach 0 the old destructor leaves the new home's slots
// alone.
int& openCount(HomeShell shell)
{
    static int counts[2] = {0, 0};
    return counts[static_cast<int>(shell)];
}

// The constant exists for its initialiser, which registers the reset callback during static
// initialisation. The callback drops the slot states without cancelling their clock timers; a
// timer that still fires finds its weak pointer empty and returns.
const bool homeLifeResetHook = [] {
    platform::onReset([] {
        for (HomeShell shell : {HomeShell::Phone, HomeShell::Tablet}) {
            for (auto& [name, state] : slotsOf(shell)) {
                state->live = false;
            }
            slotsOf(shell).clear();
            openCount(shell) = 0;
        }
        // In-flight keys must go too. A key left behind by work that never finished would make
        // every later tick of that slot return at once.
        inFlight().clear();
        OfflineFlag::instance().set(false);
        HomeLife::globalPayEnabled = false;
        HomeLife::globalPayCloudEnabled = false;
        HomeLife::monerisEnabled = false;
    });
    return true;
}();

// Slots that end at sign-out, looked up in both shells. A slot left off both lists, such as
// connectTimer or permissionTimer, runs on through this step. Names must match those given to
// startSlot exactly, since cancelSlot ignores a name it does not know.
const QStringList kSignOutSlots = {
    QStringLiteral("onlineOrderCountTimer"), QStringLiteral("onlineOrderTimer"),
    QStringLiteral("catalogueOrderCountTimer"), QStringLiteral("catalogueOrderTimer"),
    QStringLiteral("internetTimer"), QStringLiteral("holdSyncTimer"),
    QStringLiteral("printerPushTimer"), QStringLiteral("printerPullTimer"),
    QStringLiteral("contactPushTimer"), QStringLiteral("contactPullTimer"),
    QStringLiteral("kotPullTimer")};
const QStringList kTabletSignOutSlots = {QStringLiteral("tableStatusTimer"),
                                         QStringLiteral("kdsListTimer")};

// Registers the slot cancellation as the Timers step of signing out. The co_return makes the
// lambda a coroutine, as the hook's Task return type requires, though nothing in it waits.
const bool homeLifeSignOutHook = [] {
    sign_out_hooks::add(sign_out_hooks::Step::Timers, []() -> QCoro::Task<void> {
        HomeLife::cancelSignOutSlots();
        co_return;
    });
    return true;
}();

QString shellTag(HomeShell shell)
{
    return shell == HomeShell::Phone ? QStringLiteral("[HomeScreen] ") : QString();
}

// A failed tick is logged and reported but not shown to the user, and its slot stays armed, so the
// next interval tries again.
void reportTickFailure(const QString& work, const QString& error)
{
    qWarning().noquote() << QStringLiteral("Home sync ") + work + QStringLiteral(" failed: ") +
                                error;
    ErrorReportingService::instance().reportError(error, QString(),
                                                  QStringLiteral("home timer ") + work);
}

// ---------------------------------------------------------------- the works of the ticks

enum class Work {
    Hold,
    KdsPush,
    KotPush,
    PrinterPush,
    ContactPush,
    TableStatus,
    KdsList,
    KotPull,
    PrinterPull,
    ContactPull,
    OnlineCount,
    OnlineOrders,
    CatalogueCount,
    CatalogueOrders,
};

// Fresh helper objects every run; the failure text, empty when it went through.
QCoro::Task<QString> runWork(Work work, HomeShell shell, QPointer<HomeLife> home)
{
    // The helpers hand their state change to this callback. The change runs even when the home has
    // closed during the work; only the changed signal depends on the home still being there.
    AppBarFunctions::Refresh refresh = [home](const std::function<void()>& change) {
        if (change) {
            change();
        }
        if (home) {
            emit home->changed();
        }
    };
    // The page is the QObject parent of the home, and becomes null here when the home is gone or
    // its parent is not a widget. The QPointer also turns null if the page is destroyed while the
    // work is waiting.
    QPointer<QWidget> context = home ? qobject_cast<QWidget*>(home->parent()) : nullptr;
    // The helper objects are locals of the coroutine frame, so they live across each co_await
    // until their case returns. Only Hold, ContactPush and ContactPull can return an error text;
    // for the other works an empty string says no more than that the run ended.
    switch (work) {
    case Work::Hold: {
        CommonFunctions cf;
        const DbResult<DbNothing> r = co_await cf.sendHoldJsonToDB();
        co_return r.ok() ? QString() : r.error;
    }
    case Work::KdsPush: {
        CommonFunctions cf;
        co_await cf.sendKdsDataToDB();
        co_return QString();
    }
    case Work::KotPush: {
        CommonFunctions cf;
        co_await cf.sendKotListToDB();
        co_return QString();
    }
    case Work::PrinterPush: {
        SyncPrinters printers;
        co_await printers.sendPrinter();
        co_return QString();
    }
    case Work::ContactPush: {
        SyncContacts contacts;
        const DbResult<int> r = co_await contacts.sendToDB();
        co_return r.ok() ? QString() : r.error;
    }
    case Work::TableStatus: {
        CommonFunctions cf;
        co_await cf.getTableStatus();
        co_return QString();
    }
    case Work::KdsList: {
        CommonFunctions cf;
        co_await cf.getKdsList();
        co_return QString();
    }
    case Work::KotPull: {
        CommonFunctions cf;
        co_await cf.getKotListFromDB();
        co_return QString();
    }
    case Work::PrinterPull: {
        SyncPrinters printers;
        co_await printers.getPrinter();
        co_return QString();
    }
    case Work::ContactPull: {
        SyncContacts contacts;
        const DbResult<DbNothing> r = co_await contacts.getFromDB();
        co_return r.ok() ? QString() : r.error;
    }
    case Work::OnlineCount: {
        AppBarFunctions bar;
        // The shells count different things: the phone asks for the order count, the tablet for
        // the count of unaccepted orders. CatalogueCount splits the same way.
        if (shell == HomeShell::Phone) {
            co_await bar.getOnlineOrderCount(refresh);
        } else {
            co_await bar.getUnacceptedOnlineOrderCount(refresh);
        }
        co_return QString();
    }
    case Work::OnlineOrders: {
        AppBarFunctions bar;
        co_await bar.getOnlineOrder(context);
        co_return QString();
    }
    case Work::CatalogueCount: {
        AppBarFunctions bar;
        if (shell == HomeShell::Phone) {
            co_await bar.getCatalogueOrderCount(refresh);
        } else {
            co_await bar.getUnacceptedCatalogueOrderCount(refresh);
        }
        co_return QString();
    }
    case Work::CatalogueOrders: {
        AppBarFunctions bar;
        co_await bar.getCatalogueOrder(context);
        co_return QString();
    }
    }
    co_return QString();
}

struct TickSpec {
    HomeShell shell;
    QString slot;
    Work work;
    // When true, the work is dropped if the home closed while the online check was under way. When
    // false, as for printers and contacts, it runs without a home.
    bool needsHomeOpen;
    // When true, a tick that finds the cart busy is skipped altogether, not postponed; the next
    // chance is one interval later.
    bool needsCartIdle;
};

// Counts the runs that got through the gates, by flight key. Ticks skipped for a busy cart, a run
// under way or a missing connection do not count.
std::map<QString, int>& workRuns()
{
    static std::map<QString, int> runs;
    return runs;
}

// Joins shell and slot, giving for example "phone:holdSyncTimer". The in-flight set and the run
// counter are shared by both shells, and without the prefix the phone's run would block the
// tablet's slot of the same name.
QString flightKey(HomeShell shell, const QString& slot)
{
    return (shell == HomeShell::Phone ? QStringLiteral("phone:") : QStringLiteral("tablet:")) +
           slot;
}

// One tick of a gated sync or polling timer: skipped while the previous run of the same work is
// under way (the guard covers the gate and the work), or while the cart is busy where that
// matters; the work runs only when the online check answered true.
QCoro::Task<void> gatedTick(TickSpec spec, QPointer<HomeLife> home)
{
    // Slots tick on time whatever the work takes, so overlap is stopped here. With a 5 second slot
    // and a run of 12 seconds, the ticks at 5 and 10 seconds after the start find the key and
    // leave, and the one at 15 runs. The key belongs to the shell, so a new home also waits for a
    // run begun by the old one.
    const QString key = flightKey(spec.shell, spec.slot);
    if (inFlight().count(key) > 0) {
        co_return;
    }
    if (spec.needsCartIdle && CartActivity::isBusy()) {
        co_return;
    }
    // Inserted before the online check because that check suspends the coroutine. Inserting it
    // afterwards would let a second tick pass the test while the first still waits for its lookup.
    inFlight().insert(key);
    CheckInternetFunction gate;
    const std::optional<bool> online = co_await gate.checkInternet();
    QString error;
    // An undecided check (nullopt) counts as offline. The home is tested here and not at the
    // start, since it can close during the check.
    if (online.value_or(false) && (!spec.needsHomeOpen || home)) {
        ++workRuns()[key];
        error = co_await runWork(spec.work, spec.shell, home);
    }
    // Erased before the report, and also when the work was skipped. A path that left the key
    // behind would silence this slot until the next reset.
    inFlight().erase(key);
    if (!error.isEmpty()) {
        reportTickFailure(spec.slot, error);
    }
}

// Needs no home and no online gate: the permission read is a static call, so only overlapping runs
// are held back.
QCoro::Task<void> permissionTick(HomeShell shell)
{
    const QString key = flightKey(shell, QStringLiteral("permissionTimer"));
    if (inFlight().count(key) > 0) {
        co_return;
    }
    inFlight().insert(key);
    co_await CommonFunctions::userPermission();
    inFlight().erase(key);
}

// The home is needed just to start the check. Afterwards only the copied key is used, so the home
// may close while the check waits.
QCoro::Task<void> internetTick(QPointer<HomeLife> home, HomeShell shell)
{
    const QString key = flightKey(shell, QStringLiteral("internetTimer"));
    if (!home || inFlight().count(key) > 0) {
        co_return;
    }
    inFlight().insert(key);
    co_await home->checkInternet();
    inFlight().erase(key);
}

} // namespace

// Returns 0 for a slot that has not yet run, without adding an entry to the counter map.
int homeLifeWorkRuns(HomeShell shell, const QString& slot)
{
    const auto it = workRuns().find(flightKey(shell, slot));
    return it == workRuns().end() ? 0 : it->second;
}

namespace {
const bool workRunsResetHook = [] {
    platform::onReset([] { workRuns().clear(); });
    return true;
}();
} // namespace

QStringList HomeLife::activeSlots(HomeShell shell)
{
    QStringList names;
    for (const auto& [name, state] : slotsOf(shell)) {
        if (state->live) {
            names.append(name);
        }
    }
    return names;
}

// nullopt means the slot is not running; otherwise the result is its interval in milliseconds, for
// example 40000 for a 40 second slot.
std::optional<qint64> HomeLife::slotInterval(HomeShell shell, const QString& slot)
{
    const auto it = slotsOf(shell).find(slot);
    if (it == slotsOf(shell).end()) {
        return std::nullopt;
    }
    return it->second->intervalMs;
}

// Covers both shells, whichever is open, because the sign-out hook has no home to ask. Names that
// are not running are passed over.
void HomeLife::cancelSignOutSlots()
{
    for (HomeShell shell : {HomeShell::Phone, HomeShell::Tablet}) {
        for (const QString& slot : kSignOutSlots) {
            cancelSlot(shell, slot);
        }
    }
    for (const QString& slot : kTabletSignOutSlots) {
        cancelSlot(HomeShell::Tablet, slot);
    }
}

// ---------------------------------------------------------------- start-up and disposal

HomeLife::HomeLife(HomeShell shell, QWidget* page) : QObject(page), m_shell(shell), m_page(page)
{
    if (shell == HomeShell::Tablet) {
        serverStatusText = QStringLiteral("Checking...");
    }
    // Counted before startUp arms the slots, so an older home of this shell that is destroyed from
    // now on sees a count above zero and leaves them running.
    ++openCount(shell);
    if (shell == HomeShell::Phone) {
        // The terminal flags are asked again at every rebuild; they change rarely (30 s cache)
        // and a rebuild is asked only when one did change.
        QObject::connect(this, &HomeLife::changed, this, [this] { loadGlobalPayEnabled(); });
    }
    // The session check runs while a home is open.
    HomeScreen::homeOpened();
    startUp();
}

// Cancels the pending dialog timer, gives up the slots when this was the shell's last home, and
// balances the homeOpened call of the constructor. Coroutines still waiting notice the end through
// their QPointer.
HomeLife::~HomeLife()
{
    m_disposed = true;
    if (m_dialogTimer != 0) {
        platform::clock().cancel(m_dialogTimer);
    }
    // Another home of the same shell may have opened meanwhile and taken the slots.
    if (--openCount(m_shell) == 0) {
        cancelAllSlots(m_shell);
    }
    HomeScreen::homeClosed();
}

// Runs the change first and signals second, so that listeners read the finished state. An empty
// change still signals, which makes this usable as a plain redraw request.
void HomeLife::applyChange(const std::function<void()>& change)
{
    if (change) {
        change();
    }
    emit changed();
}

// A QCoro task starts running when it is called, so the calls without co_await below run side by
// side, each up to its first wait and then on from the event loop. Nobody waits for them here, and
// each has to check for itself that the home still exists.
QCoro::Task<void> HomeLife::startUp()
{
    // The home can be destroyed during any co_await. This guard lives in the coroutine frame and
    // is tested after a wait before members are touched again; the long coroutines below follow
    // the same rule.
    QPointer<HomeLife> self = this;
    if (m_shell == HomeShell::Phone) {
        startStatusWatch();
        installDiscoveryCallback();
        initializeServices();
        phoneDataAsync();
        MasterDataCompleteness::instance().start();
        co_return;
    }
    fetch();
    getCurrency();
    startConnectWatch();
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (!self) {
        co_return;
    }
    startOrderPolling(role != AppTypeDetector::kClient);
    // Copied to a local because the tick lambdas outlast this function and must not read m_shell
    // from a home that may be gone.
    const HomeShell shell = m_shell;
    startSlot(shell, QStringLiteral("internetTimer"), kInternetEvery,
              [self, shell] { internetTick(self, shell); });
    // Called once directly, because the slot started next gives its first tick only after a whole
    // kPermissionEvery.
    CommonFunctions::userPermission();
    startSlot(shell, QStringLiteral("permissionTimer"), kPermissionEvery,
              [shell] { permissionTick(shell); });
    initializeServices();
    startStatusWatch();
}

// The phone counterpart of the tablet part of startUp, begun after kPhoneDataDelay. The status
// watch and the sync slots are started by startUp without this delay. A home closed during the
// sleep reads nothing and starts no slots here.
QCoro::Task<void> HomeLife::phoneDataAsync()
{
    QPointer<HomeLife> self = this;
    co_await platform::clock().sleep(kPhoneDataDelay);
    if (!self) {
        co_return;
    }
    fetch();
    getCurrency();
    startConnectWatch();
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (!self) {
        co_return;
    }
    startOrderPolling(role != AppTypeDetector::kClient);
    loadGlobalPayEnabled();
    debugCheckStorage();
    const HomeShell shell = m_shell;
    startSlot(shell, QStringLiteral("internetTimer"), kInternetEvery,
              [self, shell] { internetTick(self, shell); });
    CommonFunctions::userPermission();
    startSlot(shell, QStringLiteral("permissionTimer"), kPermissionEvery,
              [shell] { permissionTick(shell); });
}

// Decides which sync slots this home runs, from its shell, the app role and the two print
// settings. The settings are read once per call, so switching one later neither starts nor stops a
// slot by itself.
QCoro::Task<void> HomeLife::initializeServices()
{
    QPointer<HomeLife> self = this;
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (!self) {
        co_return;
    }
    const bool client = role == AppTypeDetector::kClient;
    // Any role other than client counts as owning the data, and only an owner gets the pull slots
    // at the end. A client pushes but starts no pulls here.
    const bool ownsData = !client;
    PreferenceStore& prefs = platform::preferences();
    const bool kds = prefs.getBool(QStringLiteral("isKdsEnabled")).value_or(false);
    const bool kot = prefs.getBool(QStringLiteral("isKotEnabled")).value_or(false);
    const HomeShell shell = m_shell;
    const bool phone = shell == HomeShell::Phone;
    const QString tag = shellTag(shell);
    qInfo().noquote() << tag + QStringLiteral("KDS Enabled: ") +
                             (kds ? QStringLiteral("true") : QStringLiteral("false")) +
                             QStringLiteral(", KOT Enabled: ") +
                             (kot ? QStringLiteral("true") : QStringLiteral("false"));
    // The short intervals apply only to a tablet in the client role. That one gets hold 5, KDS 2
    // and table 2 seconds; a phone client, or a tablet in another role, gets 40, 15 and 25.
    const int holdEvery = !phone && client ? 5 : 40;
    const int kdsEvery = !phone && client ? 2 : 15;
    const int tableEvery = !phone && client ? 2 : 25;
    if (!phone) {
        qInfo().noquote() << QStringLiteral("HYBRID: Timer intervals - Hold: %1s, KDS: %2s, "
                                            "Table: %3s")
                                 .arg(holdEvery)
                                 .arg(kdsEvery)
                                 .arg(tableEvery);
    }
    // The last two arguments are the gates of TickSpec: the home must still be open, and the cart
    // must be idle. The spec is copied into the lambda and again into each coroutine, so no tick
    // refers back to this frame.
    auto gated = [self, shell](const QString& slot, int seconds, Work work, bool homeOpen,
                               bool cartIdle) {
        const TickSpec spec{shell, slot, work, homeOpen, cartIdle};
        startSlot(shell, slot, std::chrono::seconds(seconds),
                  [spec, self] { gatedTick(spec, self); });
    };
    // Passing !phone as the cart gate means that the tablet leaves out hold syncs while its cart
    // is busy, whereas the phone syncs regardless. The KDS and contact pushes use the same rule.
    gated(QStringLiteral("holdSyncTimer"), holdEvery, Work::Hold, true, !phone);
    if (kds) {
        gated(QStringLiteral("kdsPushTimer"), kdsEvery, Work::KdsPush, true, !phone);
    } else {
        qInfo().noquote() << tag + QStringLiteral(
                                       "KDS sync disabled - Print KDS is not enabled in settings");
    }
    if (kot) {
        gated(QStringLiteral("kotPushTimer"), 25, Work::KotPush, true, false);
    } else {
        qInfo().noquote() << tag + QStringLiteral("KOT list sync disabled - Print KOT is not "
                                                  "enabled in settings");
    }
    // The printer and contact slots do not need the home, so a run whose home closes during the
    // online check still goes through.
    gated(QStringLiteral("printerPushTimer"), 30, Work::PrinterPush, false, false);
    gated(QStringLiteral("contactPushTimer"), 75, Work::ContactPush, false, !phone);
    if (!phone) {
        gated(QStringLiteral("tableStatusTimer"), tableEvery, Work::TableStatus, true, false);
        if (kds) {
            gated(QStringLiteral("kdsListTimer"), kdsEvery, Work::KdsList, true, true);
        } else {
            qInfo().noquote() << QStringLiteral(
                "KDS list updates disabled - Print KDS is not enabled in settings");
        }
    }
    if (ownsData) {
        if (phone) {
            qInfo().noquote() << QStringLiteral("[HomeScreen] Table/KDS: PUSH enabled for backup, "
                                                "PULL disabled for race prevention");
            qInfo().noquote() << QStringLiteral(
                "[HomeScreen] Use forceRefresh=true for initial sync after device restoration");
        }
        if (kot) {
            gated(QStringLiteral("kotPullTimer"), 30, Work::KotPull, true, false);
        } else {
            qInfo().noquote() << tag + QStringLiteral("KOT list fetch disabled - Print KOT is not "
                                                      "enabled in settings");
        }
        gated(QStringLiteral("printerPullTimer"), 35, Work::PrinterPull, false, false);
        gated(QStringLiteral("contactPullTimer"), 80, Work::ContactPull, false, false);
    }
}

// Both features are switched on for each role, in the preferences and in the static flags, before
// the role is looked at. A client then leaves without any polling slot, while an owner gets four.
void HomeLife::startOrderPolling(bool ownsData)
{
    PreferenceStore& prefs = platform::preferences();
    prefs.setBool(CommonFunctions::kCatalogueEnabledKey, true);
    prefs.setBool(CommonFunctions::kOnlineOrderEnabledKey, true);
    CommonFunctions::catalogueEnabled = true;
    CommonFunctions::onlineOrderEnabled = true;
    if (!ownsData) {
        return;
    }
    QPointer<HomeLife> self = this;
    const HomeShell shell = m_shell;
    auto poll = [self, shell](const QString& slot, int seconds, Work work) {
        // Order polling needs the home open, since its works refresh or use the page, but it does
        // not wait for an idle cart.
        const TickSpec spec{shell, slot, work, true, false};
        startSlot(shell, slot, std::chrono::seconds(seconds),
                  [spec, self] { gatedTick(spec, self); });
    };
    poll(QStringLiteral("onlineOrderCountTimer"), 20, Work::OnlineCount);
    poll(QStringLiteral("onlineOrderTimer"), 25, Work::OnlineOrders);
    poll(QStringLiteral("catalogueOrderCountTimer"), 30, Work::CatalogueCount);
    poll(QStringLiteral("catalogueOrderTimer"), 35, Work::CatalogueOrders);
}

// ---------------------------------------------------------------- server-till status

void HomeLife::setStatus(const QString& text, const QString& url, bool connected)
{
    serverStatusText = text;
    serverStatusUrl = url;
    serverConnected = connected;
    emit changed();
}

void HomeLife::startStatusWatch()
{
    const bool phone = m_shell == HomeShell::Phone;
    if (phone) {
        qInfo().noquote() << QStringLiteral("[HomeScreen] _startServerStatusMonitoring called");
        qInfo().noquote() << QStringLiteral("[HomeScreen] Starting immediate server status check");
    }
    // The first check runs at once; the slot below would otherwise leave the bar without a result
    // for a full interval.
    checkServerStatus();
    if (phone) {
        qInfo().noquote() << QStringLiteral(
            "[HomeScreen] Setting up periodic timer for server status monitoring");
    }
    QPointer<HomeLife> self = this;
    startSlot(m_shell, QStringLiteral("statusTimer"),
              phone ? kPhoneStatusEvery : kTabletStatusEvery, [self, phone] {
                  // A tick during a check leaves here. Calling checkServerStatus instead would
                  // only add another coroutine that waits for the same result.
                  if (!self || self->m_statusRunning) {
                      return;
                  }
                  if (phone) {
                      qInfo().noquote() << QStringLiteral(
                          "[HomeScreen] Periodic server status check triggered");
                  }
                  self->checkServerStatus();
              });
}

// Runs one status check, or waits for the one under way. In both cases serverConnected holds a
// finished result when the task ends, and pressStatusButton depends on that when it picks its
// message.
QCoro::Task<void> HomeLife::checkServerStatus()
{
    QPointer<HomeLife> self = this;
    if (m_statusRunning) {
        // One check at a time: a caller during a check waits for its result.
        while (self && self->m_statusRunning) {
            co_await platform::clock().sleep(50ms);
        }
        co_return;
    }
    m_statusRunning = true;
    co_await runStatusCheck();
    // runStatusCheck has many early returns, so the flag is cleared here, in one place. If it
    // stayed set, each later tick would return at once and each caller would wait on.
    if (self) {
        self->m_statusRunning = false;
    }
}

// Asks the server's health address and turns the outcome into a status. Roles other than client
// have no server to watch, so they clear the status. An answer of any kind ends the matter; only
// on the phone does a missing answer also start discovery and schedule the dialog.
QCoro::Task<void> HomeLife::runStatusCheck()
{
    QPointer<HomeLife> self = this;
    const bool phone = m_shell == HomeShell::Phone;
    const QString tag = QStringLiteral("[HomeScreen] ");
    if (phone) {
        qInfo().noquote() << tag + QStringLiteral("_checkServerStatus called");
    }
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (!self) {
        co_return;
    }
    if (phone) {
        qInfo().noquote() << tag + QStringLiteral("App type detected: ") + role;
    }
    if (role != AppTypeDetector::kClient) {
        if (phone) {
            qInfo().noquote() << tag + QStringLiteral("Not client mode, hiding status bar");
        }
        setStatus(QString(), QString(), false);
        co_return;
    }
    const QString serverUrl = platform::preferences()
                                  .getString(AppTypeDetector::kServerUrlKey)
                                  .value_or(QString())
                                  .trimmed();
    if (phone) {
        qInfo().noquote() << tag + QStringLiteral("Server URL: ") + serverUrl;
    }
    if (serverUrl.isEmpty()) {
        if (phone) {
            qInfo().noquote() << tag + QStringLiteral("No server URL configured");
        }
        // ServerStatusBar::rebuild compares against this exact text to hide the phone's Connect
        // button, so the two strings must be changed together.
        setStatus(QStringLiteral("No Server Configured"), QString(), false);
        co_return;
    }
    const QUrl health(serverUrl + QStringLiteral("/api/health"));
    // Catches addresses that parse but name no host. "till:8080" without a scheme is such a case:
    // "till" is read as the scheme, the host stays empty, and the status becomes "Server Error"
    // without a request.
    if (!health.isValid() || health.host().isEmpty()) {
        setStatus(QStringLiteral("Server Error"), QString(), false);
        co_return;
    }
    if (phone) {
        qInfo().noquote() << tag + QStringLiteral("Testing connection to: ") + health.toString();
    }
    // Preset to a failure, so that a target NetworkTargets does not permit takes the same path as
    // an unanswered request, with no call made.
    HttpAnswer answer;
    answer.outcome = HttpAnswer::Outcome::Failed;
    answer.error = QStringLiteral("target refused");
    if (NetworkTargets::permit(health.host(), health.port())) {
        HttpCall call;
        call.verb = "GET";
        call.url = health;
        call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        // Only the status code is used below, so the body is limited to 64 * 1024 = 65536 bytes.
        call.maxAnswerBytes = 64 * 1024;
        const std::optional<QString> pin = ServerLinkConfig::pin();
        // The certificate is attached only when a pin is stored and the link counts as pinned for
        // this very address; otherwise the field keeps its default.
        if (pin && ServerLinkConfig::linkIsPinned(serverUrl)) {
            call.pinnedCertificate = *pin;
        }
        const std::chrono::milliseconds limit = phone ? kPhoneHealthLimit : kTabletHealthLimit;
        answer = co_await PooledHttp::instance().fetch(call, limit);
    }
    if (!self) {
        co_return;
    }
    if (answer.outcome == HttpAnswer::Outcome::Answered) {
        // Only 200 counts as connected. A 503, for example, gives "Server Disconnected" and
        // returns below: the machine did answer, so neither discovery nor the dialog is started.
        const bool ok = answer.status == 200;
        if (phone) {
            qInfo().noquote() << tag + QStringLiteral("Server response: ") +
                                     QString::number(answer.status) +
                                     QStringLiteral(", Connected: ") +
                                     (ok ? QStringLiteral("true") : QStringLiteral("false"));
        }
        setStatus(ok ? QStringLiteral("Server Connected") : QStringLiteral("Server Disconnected"),
                  serverUrl, ok);
        if (phone) {
            qInfo().noquote() << tag + QStringLiteral("Status updated: ") + serverStatusText;
        }
        co_return;
    }
    const QString why =
        answer.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out") : answer.error;
    // On the tablet a request without an answer ends here with the same text as a bad status code.
    // What follows is for the phone.
    if (!phone) {
        setStatus(QStringLiteral("Server Disconnected"), serverUrl, false);
        co_return;
    }
    qInfo().noquote() << tag + QStringLiteral("Connection error: ") + why;
    setStatus(QStringLiteral("Server Offline"), serverUrl, false);
    qInfo().noquote() << tag + QStringLiteral("Status updated to disconnected: ") +
                             serverStatusText;
    qInfo().noquote() << tag + QStringLiteral("Triggering server discovery due to connection "
                                              "failure");
    // Discovery reports a new address through the callback set in installDiscoveryCallback, which
    // schedules another check. If that check connects before kDialogAfter has passed, the dialog
    // scheduled next does not appear.
    ServerDiscoveryService::instance().startClientDiscovery();
    scheduleUnreachableDialog();
}

void HomeLife::scheduleUnreachableDialog()
{
    // At most one dialog pending or shown.
    if (m_dialogScheduled || m_dialogShown) {
        return;
    }
    // This flag covers the time until the timer fires, and m_dialogShown the time the dialog is
    // open. Together they keep the repeated failures of the status slot from stacking dialogs.
    m_dialogScheduled = true;
    QPointer<HomeLife> self = this;
    // The id is kept so that the destructor can cancel the timer, and is set back to 0 once it has
    // fired.
    m_dialogTimer = platform::clock().singleShot(kDialogAfter, this, [self] {
        if (!self) {
            return;
        }
        self->m_dialogScheduled = false;
        self->m_dialogTimer = 0;
        // The connection is looked at again when the timer fires, because a check in the meantime
        // may have reached the server.
        if (!self->serverConnected && !self->m_disposed) {
            self->showUnreachableDialog();
        }
    });
}

// Shows the dialog and waits for its answer. OK leads to performLogout; an end without an answer
// just allows the next failed check to schedule a new dialog.
QCoro::Task<void> HomeLife::showUnreachableDialog()
{
    QPointer<HomeLife> self = this;
    QPointer<QWidget> page = m_page;
    if (!page || m_dialogShown) {
        co_return;
    }
    m_dialogShown = true;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("serverUnreachableDialog"));
    auto* column = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Server is Offline"), content);
    title->setObjectName(QStringLiteral("serverUnreachableTitle"));
    title->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
    auto* text = new QLabel(
        QStringLiteral("Server is Offline. Please start the Server First then login again."),
        content);
    text->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setObjectName(QStringLiteral("serverUnreachableOk"));
    QFont bold = ok->font();
    bold.setBold(true);
    ok->setFont(bold);
    auto* titleRow = new QHBoxLayout;
    auto* titleIcon = new QLabel(content);
    titleIcon->setPixmap(
        asset_icons::icon(QStringLiteral("error"), QColor(0xc6, 0x28, 0x28), 22).pixmap(22, 22));
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addWidget(text);
    column->addWidget(ok, 0, Qt::AlignRight);
    // Closes the route with a value. That value is what makes the answer valid below and so
    // separates pressing OK from the dialog vanishing in another way.
    QObject::connect(ok, &QPushButton::clicked, content, [content] {
        if (ModalRoute* route = ModalRoute::of(content)) {
            route->pop(QVariant(true));
        }
    });
    ModalOptions options;
    options.dismissible = false;
    const QVariant answer = co_await showOverlayDialog(page, content, options);
    if (!self) {
        co_return;
    }
    // Cleared whatever the answer was, since otherwise the dialog could not appear again for this
    // home.
    self->m_dialogShown = false;
    if (answer.isValid()) {
        self->performLogout();
    }
}

void HomeLife::performLogout()
{
    // Stopped before leaving for the login page, so that no further tick checks the server and
    // schedules another dialog. This happens even when the page is already gone and the navigation
    // is skipped.
    cancelSlot(m_shell, QStringLiteral("statusTimer"));
    if (!m_page || m_disposed) {
        return;
    }
    // Only the navigation changes: the session and the local data stay.
    Login::openAsOnlyRoute();
}

void HomeLife::installDiscoveryCallback()
{
    QPointer<HomeLife> self = this;
    // The service has a single callback place, so the phone home that opened last receives the
    // address. The callback can outlast its home, which is why it holds a QPointer and does no
    // more than log once the home is gone.
    ServerDiscoveryService::instance().onServerUrlChanged = [self](const QString& url) {
        qInfo().noquote() << QStringLiteral("[HomeScreen] Server URL updated to: ") + url;
        if (!self) {
            return;
        }
        // Only text and address change here. The connected state keeps its old value until the
        // check after kRecheckAfterDiscovery has a real result.
        self->setStatus(QStringLiteral("Connecting to new server..."), url,
                        self->serverConnected);
        platform::clock().singleShot(kRecheckAfterDiscovery, self, [self] {
            if (self) {
                self->checkServerStatus();
            }
        });
    };
}

// Does nothing once the page is gone or the home is being destroyed, so callers may use it after
// long waits. The accent is green for good news and red otherwise.
void HomeLife::message(const QString& text, bool good, std::chrono::milliseconds shownFor)
{
    if (!m_page || m_disposed) {
        return;
    }
    const QColor accent = good ? QColor(0x2e, 0x7d, 0x32) : QColor(0xc6, 0x28, 0x28);
    showSnackBar(m_page, text, shownFor, accent);
}

// What the button does depends on shell and role. A tablet in the server role starts its server, a
// tablet that is neither server nor client does nothing, and a tablet client or any phone checks
// the connection again.
QCoro::Task<void> HomeLife::pressStatusButton()
{
    QPointer<HomeLife> self = this;
    const QString role = co_await AppTypeDetector::instance().getAppType();
    if (!self) {
        co_return;
    }
    const bool tablet = m_shell == HomeShell::Tablet;
    if (tablet && role == AppTypeDetector::kServer) {
        setStatus(QStringLiteral("Starting Server..."), serverStatusUrl, serverConnected);
        const bool started = co_await ServerInitializationService::manualStartServer();
        if (!self) {
            co_return;
        }
        if (started) {
            // This does not contact the started server. For any role but client the check clears
            // the status text, which replaces "Starting Server..." and hides the bar.
            co_await self->checkServerStatus();
            if (self) {
                self->message(QStringLiteral("Server started successfully!"), true, 2s);
            }
        } else {
            self->setStatus(QStringLiteral("Failed to Start Server"), self->serverStatusUrl, false);
            self->message(QStringLiteral("Failed to start server. Check console for details."),
                          false, 3s);
        }
        co_return;
    }
    if (tablet && role != AppTypeDetector::kClient) {
        co_return;
    }
    // Only the text changes while the check runs; address and connected state stay as they were.
    // If a check is already under way, the call below waits for that one instead of starting its
    // own.
    setStatus(QStringLiteral("Connecting..."), serverStatusUrl, serverConnected);
    co_await checkServerStatus();
    if (!self) {
        co_return;
    }
    if (self->serverConnected) {
        self->message(QStringLiteral("Connected to server successfully!"), true, 2s);
    } else {
        self->message(QStringLiteral("Failed to connect to server"), false, 3s);
    }
}

// ---------------------------------------------------------------- connectivity

void HomeLife::startConnectWatch()
{
    QPointer<HomeLife> self = this;
    const HomeShell shell = m_shell;
    // This slot does not go through gatedTick, which works only when online, whereas this watch
    // has to notice being offline. It tests the same kind of in-flight key itself, and watchTick
    // sets and erases it.
    startSlot(shell, QStringLiteral("connectTimer"), kConnectEvery, [self, shell] {
        const QString key = flightKey(shell, QStringLiteral("connectTimer"));
        if (!self || inFlight().count(key) > 0) {
            return;
        }
        self->watchTick();
    });
}

// A single lookup that leaves wasOnline and the offline flag as they are. A name that resolves
// without an address counts as no connection, as it does in watchTick.
QCoro::Task<bool> HomeLife::checkInternetConnection()
{
    const QString host = LookupHosts::reachabilityHost();
    const HostLookup r = co_await lookupHostWithin(host, kWatchLookupLimit);
    co_return r.outcome == HostLookup::Outcome::Found && r.hasAddress();
}

// Looks up a host, compares the result with the previous one, and keeps the shared offline flag in
// step. The key is set on entry and each return erases it; a return that forgot to would stop the
// watch for this shell.
QCoro::Task<void> HomeLife::watchTick()
{
    QPointer<HomeLife> self = this;
    const QString key = flightKey(m_shell, QStringLiteral("connectTimer"));
    inFlight().insert(key);
    const QString host = LookupHosts::reachabilityHost();
    const HostLookup r = co_await lookupHostWithin(host, kWatchLookupLimit);
    if (r.outcome == HostLookup::Outcome::OtherError) {
        // The tick ends; the flag and the last result keep their values.
        qWarning().noquote() << QStringLiteral("Connectivity lookup failed: ") + r.error;
        inFlight().erase(key);
        co_return;
    }
    const bool online = r.outcome == HostLookup::Outcome::Found && r.hasAddress();
    if (!self) {
        inFlight().erase(key);
        co_return;
    }
    // A return: the previous check of this home failed, or this home opened with the flag set
    // and finds the internet up at its first check.
    const bool cameBack = online && ((self->wasOnline.has_value() && !*self->wasOnline) ||
                                     (!self->wasOnline.has_value() &&
                                      OfflineFlag::instance().isOffline()));
    // Stored after cameBack was worked out, which needs the previous value. With results false,
    // false, true, the first sets the flag, the second changes nothing, and the third finds false
    // stored here and counts as a return.
    self->wasOnline = online;
    if (!online) {
        OfflineFlag::instance().set(true);
    }
    if (cameBack) {
        // The flag is lifted only after the upload trigger has ended, so listeners do not hear of
        // the return while the waiting sales are still being sent. From here on nothing of the
        // home is used, so it may close during the wait.
        co_await self->checkInternet();
        if (OfflineFlag::instance().isOffline()) {
            OfflineFlag::instance().set(false);
        }
    }
    inFlight().erase(key);
}

// Looks up a host and, when that succeeds, sends the waiting sales. The result is true once the
// drain has ended, false on a socket error or timeout, and nullopt when the lookup gave no address
// or failed otherwise. It does not touch the offline flag; that is left to watchTick.
QCoro::Task<std::optional<bool>> HomeLife::checkInternet()
{
    QPointer<HomeLife> self = this;
    // Copied before the first wait, because it is read again after the drain, when the home may no
    // longer exist.
    const bool phone = m_shell == HomeShell::Phone;
    const QString host = LookupHosts::onlineCheckHost();
    const HostLookup r = co_await lookupHostWithin(host, kUploadLookupLimit);
    switch (r.outcome) {
    case HostLookup::Outcome::Found:
        if (!r.hasAddress()) {
            co_return std::nullopt;
        }
        co_await SaleSyncService::drain();
        if (phone) {
            MasterDataCompleteness::instance().nudge();
        }
        co_return true;
    case HostLookup::Outcome::SocketError:
    case HostLookup::Outcome::TimedOut:
        co_return false;
    case HostLookup::Outcome::OtherError:
        break;
    }
    qWarning().noquote() << QStringLiteral("Upload trigger lookup failed: ") + r.error;
    co_return std::nullopt;
}

// ---------------------------------------------------------------- data of the home

QCoro::Task<void> HomeLife::pullToRefresh()
{
    isFetching = true;
    // fetch appends to these lists and does not empty them. Without the clearing, a refresh with
    // two service types would leave four entries, each type twice.
    serviceTypeIds.clear();
    serviceTypeNames.clear();
    emit changed();
    co_await fetch();
}

// Loads the service types and, on the phone, the user name. It relies on the lists being empty:
// they are for a new home, and pullToRefresh empties them first. A failed read is reported and
// leaves the lists as they were.
QCoro::Task<void> HomeLife::fetch()
{
    QPointer<HomeLife> self = this;
    applyChange([this] { isFetching = true; });
    QPointer<QWidget> page = m_page;
    CommonFunctions::Refresh refresh = [self](const std::function<void()>& change) {
        if (self) {
            // With the home still open the change runs and signals. With the home gone the change
            // runs alone, so the caller's own state is updated either way.
            self->applyChange(change);
        } else if (change) {
            change();
        }
    };
    CommonFunctions::refreshApp(page, refresh);
    if (m_shell == HomeShell::Phone) {
        userName = platform::preferences().getString(QStringLiteral("_name")).value_or(QString());
    }
    LocalDB db;
    const QString sql = QStringLiteral("SELECT id, name FROM types_of_services");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    if (!self) {
        co_return;
    }
    if (rows.ok()) {
        for (const DbRow& row : rows.value) {
            self->serviceTypeIds.append(row.value(QStringLiteral("id")).toLongLong());
            self->serviceTypeNames.append(row.value(QStringLiteral("name")).toString());
        }
    } else {
        reportTickFailure(QStringLiteral("fetch"), rows.error);
    }
    // The spinner never stays: every path ends with the flag cleared.
    self->applyChange([s = self.data()] { s->isFetching = false; });
}

// Copies the symbol and code of the active business's currency into the preferences. A failed read
// and a missing row both end in "$" and "USD". It uses no members, so it needs no guard against
// the home closing.
QCoro::Task<void> HomeLife::getCurrency()
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT c.symbol AS symbol, c.code AS code FROM currencies c "
        "JOIN business b ON c.id = b.currency_id WHERE b.id = ? AND b.is_active = 1");
    const QVariantList args{bid};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.ok() && !rows.value.isEmpty()) {
        const DbRow& row = rows.value.first();
        const QVariant symbolValue = row.value(QStringLiteral("symbol"));
        // A missing symbol falls back to "$" while the code is kept: a row with a null symbol and
        // the code "CAD" stores "$" and "CAD".
        const QString symbol =
            symbolValue.isNull() ? QStringLiteral("$") : symbolValue.toString();
        const QString code = row.value(QStringLiteral("code")).toString();
        co_await prefs.setString(QStringLiteral("currency_symbol"), symbol);
        co_await prefs.setString(QStringLiteral("currencyCode"), code);
        co_return;
    }
    if (!rows.ok()) {
        qWarning().noquote() << QStringLiteral("Currency read failed: ") + rows.error;
    }
    co_await prefs.setString(QStringLiteral("currency_symbol"), QStringLiteral("$"));
    co_await prefs.setString(QStringLiteral("currencyCode"), QStringLiteral("USD"));
    qInfo().noquote() << QStringLiteral("No currency data found for business ID: ") +
                             QString::number(bid) + QStringLiteral(", using defaults");
}

// Frees the order's table, empties the cart and resets the order's preferences. These steps go on
// even if the home closes midway; only the signals and the page depend on it. With awaitReset the
// task ends after the app refresh, otherwise the refresh continues by itself.
QCoro::Task<void> HomeLife::clearScreen(bool awaitReset)
{
    QPointer<HomeLife> self = this;
    PreferenceStore& prefs = platform::preferences();
    QString tableId = prefs.getString(QStringLiteral("table_id")).value_or(QString());
    // The table id may be stored as text or as a number, so an empty text leads to a second read
    // as a number. If neither exists, the id stays empty.
    if (tableId.isEmpty()) {
        const std::optional<qint64> asNumber = prefs.getInt(QStringLiteral("table_id"));
        if (asNumber) {
            tableId = QString::number(*asNumber);
        }
    }
    const qint64 bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QString sql = QStringLiteral("UPDATE res_tables SET table_status = 'available', "
                                       "is_offline = 1 WHERE id = ? AND business_id = ?");
    const QVariantList args{tableId, bid};
    const DbResult<DbNothing> updated = co_await db.updateTable(sql, args);
    // A failed table update is reported but does not stop the rest, so the cart is still emptied.
    if (!updated.ok()) {
        reportTickFailure(QStringLiteral("clear screen"), updated.error);
    }
    co_await prefs.setStringList(QStringLiteral("variation"), QStringList());
    LegacyCart::instance().deleteAllCart();
    co_await prefs.setString(QStringLiteral("customer_name"), QString());
    co_await prefs.setString(QStringLiteral("total"), QStringLiteral("0"));
    if (self) {
        emit self->changed();
    }
    QPointer<QWidget> page = self ? self->m_page : QPointer<QWidget>();
    CommonFunctions::toastMsg(QStringLiteral("Done"), page);
    co_await prefs.setInt(QStringLiteral("seconds"), 0);
    CommonFunctions::Refresh refresh = [self](const std::function<void()>& change) {
        if (self) {
            self->applyChange(change);
        } else if (change) {
            change();
        }
    };
    if (awaitReset) {
        co_await CommonFunctions::refreshApp(page, refresh);
    } else {
        CommonFunctions::refreshApp(page, refresh);
    }
}

// Asks the three payment services in turn and signals only when a flag differs. On the phone the
// changed signal calls this function again, so signalling without a difference would never come to
// rest.
QCoro::Task<void> HomeLife::loadGlobalPayEnabled()
{
    QPointer<HomeLife> self = this;
    const bool global = co_await GlobalTerminalService::isEnabled();
    if (self && global != globalPayEnabled) {
        // Stored before the signal. The call that the signal sets off on the phone then compares
        // with the new value and finds no difference; the two flags below follow the same order.
        globalPayEnabled = global;
        emit self->changed();
    }
    const bool cloud = co_await GlobalPayCloudService::isEnabled();
    if (self && cloud != globalPayCloudEnabled) {
        globalPayCloudEnabled = cloud;
        emit self->changed();
    }
    const bool moneris = co_await MonerisCloudService::isEnabled();
    if (self && moneris != monerisEnabled) {
        monerisEnabled = moneris;
        emit self->changed();
    }
}

// Only logs. The sizes count characters, not bytes, and the contents are cut to their first 100
// characters.
void HomeLife::debugCheckStorage()
{
    PreferenceStore& prefs = platform::preferences();
    const std::optional<QString> tables = prefs.getString(QStringLiteral("floor_plan_tables"));
    const std::optional<QString> elements = prefs.getString(QStringLiteral("floor_plan_elements"));
    const QString tag = QStringLiteral("[HomeScreen] ");
    qInfo().noquote() << tag + QStringLiteral("DEBUG - Current storage state:");
    qInfo().noquote() << tag + QStringLiteral("- floor_plan_tables: ") +
                             QString::number(tables ? tables->size() : 0) +
                             QStringLiteral(" chars");
    qInfo().noquote() << tag + QStringLiteral("- floor_plan_elements: ") +
                             QString::number(elements ? elements->size() : 0) +
                             QStringLiteral(" chars");
    qInfo().noquote() << tag + QStringLiteral("- Tables data: ") +
                             (tables ? tables->left(100) : QStringLiteral("null"));
    qInfo().noquote() << tag + QStringLiteral("- Elements data: ") +
                             (elements ? elements->left(100) : QStringLiteral("null"));
}

// ---------------------------------------------------------------- the status bar

ServerStatusBar::ServerStatusBar(HomeLife* life, QWidget* parent)
    : QWidget(parent), m_life(life)
{
    setObjectName(QStringLiteral("serverStatusBar"));
    setFixedHeight(40);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("serverStatusIcon"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("serverStatusText"));
    m_urlIcon = new QLabel(this);
    m_urlIcon->setPixmap(
        asset_icons::icon(QStringLiteral("computer"), QColor(0x1b, 0x5e, 0x20), 16).pixmap(16, 16));
    m_url = new QLabel(this);
    m_url->setObjectName(QStringLiteral("serverStatusUrl"));
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("serverStatusButton"));
    auto* live = new QLabel(QStringLiteral("Live Status"), this);
    live->setStyleSheet(QStringLiteral("color: #757575;"));
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addWidget(m_urlIcon);
    row->addWidget(m_url);
    row->addStretch(1);
    row->addWidget(m_button);
    row->addWidget(live);
    QObject::connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_life) {
            m_life->pressStatusButton();
        }
    });
    QObject::connect(life, &HomeLife::changed, this, &ServerStatusBar::rebuild);
    // Called once directly, because changed may not fire for some time and the bar would otherwise
    // show its unfilled labels.
    rebuild();
}

// Redraws the bar from the state of the home alone, so it may be called at any time and any number
// of times. An empty status text hides it.
void ServerStatusBar::rebuild()
{
    if (!m_life) {
        return;
    }
    const bool phone = m_life->shell() == HomeShell::Phone;
    const QString text = m_life->serverStatusText;
    if (phone) {
        qDebug().noquote() << QStringLiteral("[HomeScreen] Building status bar with status: ") +
                                  text;
    }
    if (text.isEmpty()) {
        hide();
        return;
    }
    const bool connected = m_life->serverConnected;
    const QString colour = connected ? QStringLiteral("#2e7d32") : QStringLiteral("#c62828");
    setStyleSheet(QStringLiteral("#serverStatusBar { background: %1; border-top: 1px solid %2; }")
                      .arg(connected ? QStringLiteral("#e8f5e9") : QStringLiteral("#ffebee"),
                           colour));
    m_icon->setPixmap(asset_icons::icon(connected ? QStringLiteral("check_circle")
                                                  : QStringLiteral("error"),
                                        QColor(colour), 18)
                          .pixmap(18, 18));
    m_text->setText(text);
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(connected ? QStringLiteral("#1b5e20")
                                                                     : QStringLiteral("#b71c1c")));
    // The address appears only while connected. After a failure it stays stored in the home but is
    // not shown.
    const bool showUrl = connected && !m_life->serverStatusUrl.isEmpty();
    m_url->setText(showUrl ? m_life->serverStatusUrl : QString());
    m_url->setVisible(showUrl);
    m_urlIcon->setVisible(showUrl);
    bool showButton = !connected;
    QString label = QStringLiteral("Connect");
    QString buttonIcon = QStringLiteral("refresh");
    if (phone) {
        // With no address configured a new check could not succeed, so the phone hides the button.
        // The test relies on the exact text set by runStatusCheck.
        showButton = showButton && text != QStringLiteral("No Server Configured");
    } else if (AppTypeDetector::instance().currentAppType() == AppTypeDetector::kServer) {
        label = QStringLiteral("Start Server");
        buttonIcon = QStringLiteral("play");
    }
    m_button->setText(label);
    m_button->setIcon(asset_icons::icon(buttonIcon, Qt::white, 16));
    m_button->setStyleSheet(QStringLiteral("background: #ef6c00; color: white; padding: 4px 12px;"));
    m_button->setVisible(showButton);
    // Undoes the hide() of an earlier empty status; without it the bar would stay away after its
    // first empty text.
    show();
}

// ---------------------------------------------------------------- the bottom row

HomeStatusRow::HomeStatusRow(HomeLife* life, QWidget* parent) : QWidget(parent), m_life(life)
{
    setObjectName(QStringLiteral("homeStatusRow"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#homeStatusRow { background: %1; }").arg(RetailTheme::nav().name()));
    setMinimumHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_chip = new MasterDataStatusChip(12, nullptr, this);
    row->addWidget(m_chip, 0, Qt::AlignVCenter);
    row->addWidget(new ServerStatusBar(life, this), 1);
    row->addStretch(0);
    connect(m_chip, &MasterDataStatusChip::textChanged, this, &HomeStatusRow::refresh);
    // The row listens to the home as well as to the chip, because either of them can give it
    // something to show or leave it empty.
    connect(life, &HomeLife::changed, this, &HomeStatusRow::refresh);
    refresh();
}

void HomeStatusRow::refresh()
{
    // Reads the status text and not the visibility of the bar. A Qt child of a hidden parent
    // reports itself as not visible, so a row that went by the bar could not come back once it was
    // hidden.
    const bool server = m_life && !m_life->serverStatusText.isEmpty();
    setVisible(m_chip->hasText() || server);
}
