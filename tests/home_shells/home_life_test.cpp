/*
 * Drives the phone and tablet homes through their background life: timed pulls and polls, the
 * online gate, the offline flag, data loading and the status of the link to a server till. A test
 * writes role and host settings first, then builds a PhoneHome or TabletHome, because a home acts
 * on them as it starts, and then moves the fake clock with advance(). Timers and name lookups
 * follow that clock, while health checks cross real loopback sockets, so those tests also wait in
 * real time. Results come from HomeLife, the preferences, the log and process-wide counters and
 * singletons, and the expected counts assume that those start each test at zero.
 */
#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "Local_db/database_server.h"
#include "Local_db/discovery_settings.h"
#include "Local_db/server_discovery_service.h"
#include "Local_db/server_initialization_service.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "functions/safe_json.h"
#include "functions/sign_out_hooks.h"
#include "harness.h"
#include "home_shells_fixture.h"
#include "platform/platform_services.h"
#include "platform/host_resolver.h"
#include "platform/preference_store.h"
#include "screens/home_life.h"
#include "screens/home_screen.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/master_data_status.h"
#include "services/master_data_completeness.h"
#include "services/terminal_identity.h"
#include "services/token_check_service.h"
#include "shell_window.h"
#include "tab/home_tab.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Tells how often the work behind a slot really ran, which is less than how often its timer fired:
// a tick refused by its gate, or one whose home closed while it waited, must leave the number
// alone.
int homeLifeWorkRuns(HomeShell shell, const QString& slot);

namespace {

void setString(const QString& key, const QString& v)
{
    // Blocks until the write has finished, so a home built on the next line already finds the new
    // value.
    kbtest::wait(kbtest::prefs().setString(key, v));
}

void setBool(const QString& key, bool v)
{
    kbtest::wait(kbtest::prefs().setBool(key, v));
}

void setRole(const QString& role)
{
    // Call this before building a home: the role decides which timers start, at what intervals,
    // and whether the server status is shown at all.
    setString(AppTypeDetector::kAppTypeKey, role);
}

// Lets what the fake clock fired run its awaits to their end.
void settle()
{
    // One finished await can queue the next step, so a single pass may stop halfway along a chain.
    // The fixed number of passes also ends the loop when something keeps posting events.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

void advance(std::chrono::milliseconds ms)
{
    // Small steps let a sleep that starts after one tick be timed from that tick and not from the
    // end of a long jump. The time is rounded up to whole steps: 5100 ms takes 51 steps, and 50 ms
    // would still move the clock by 100 ms. A test that needs a finer boundary moves the clock
    // itself.
    const auto step = 100ms;
    for (auto done = 0ms; done < ms; done += step) {
        kbtest::clock().advance(step);
        settle();
    }
}

// A health endpoint stand-in on loopback: answers every request with one status, or never.
class HealthStub : public QObject {
public:
    // Read when a reply is written, so a test can change it between two requests to the same
    // running stub.
    int status = 200;
    // A hanging request is still counted and its connection stays open, so the caller sees neither
    // an answer nor a refusal and has to rely on its own timeout.
    bool hang = false;
    // Goes up once per readyRead signal, so a short request that arrives in one piece counts as
    // one. Tests use it to prove that a second check was not sent.
    int requests = 0;
    quint16 start()
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // Several connections can be waiting when the signal comes, so the queue is emptied
            // each time. The handlers use the stub through `this`, and the sockets belong to
            // `server`, a member, so they go away with it.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    ++requests;
                    if (hang) {
                        return;
                    }
                    // The zero length together with the close tells the client that the answer is
                    // complete, so it need not wait for a body. disconnectFromHost() sends what is
                    // still buffered before it closes.
                    s->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) +
                             " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port, which keeps tests from clashing. The picked
        // number is known only after listen(), so the caller builds its URL from the return value.
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }
    QTcpServer server;
};

// Waits on the real event loop (sockets) for a condition, nudging the fake clock a little.
bool eventually(const std::function<bool()>& cond)
{
    // Real time only: the loop runs for at most five seconds and returns whether the condition
    // came true. A caller that also waits for a fake-clock timer has to call advance() itself.
    return QTest::qWaitFor(cond, 5000);
}

// A loopback port nothing listens on (0 when none could be taken).
quint16 closedLoopbackPort()
{
    // Taking a port and giving it back yields a number that was free a moment ago, so a connection
    // to it is refused at once and does not hang. It is not reserved, so callers use it straight
    // away and check for 0 first.
    QTcpServer gone;
    if (!gone.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = gone.serverPort();
    gone.close();
    return port;
}

// A client till whose server is 127.0.0.1:`serverPort`; discovery, started by a failed check,
// announces nowhere and scans only `scanPort`.
void clientOf(quint16 serverPort, quint16 scanPort)
{
    setRole(AppTypeDetector::kClient);
    setString(AppTypeDetector::kServerUrlKey,
              QStringLiteral("http://127.0.0.1:%1").arg(serverPort));
    kbtest::wait(kbtest::prefs().setInt(DiscoverySettings::kDiscoveryPortKey, 0));
    kbtest::wait(kbtest::prefs().setInt(DiscoverySettings::kScanPortKey, scanPort));
}

// A resolver whose lookups wait, on the platform clock, until `released`, then find the name.
class HeldResolver final : public HostResolver {
public:
    QCoro::Task<HostLookup> lookup(QString host) override
    {
        ++asked;
        const auto step = 100ms;
        // There is no limit on the wait, and setting `released` wakes nobody: the change is
        // noticed when the current 100 ms sleep ends. A test must therefore move the clock after
        // releasing. Once released, later lookups return without sleeping.
        while (!released) {
            co_await platform::clock().sleep(step);
        }
        HostLookup r;
        r.addresses = QStringList{QStringLiteral("127.0.0.2")};
        Q_UNUSED(host);
        co_return r;
    }
    bool released = false;
    int asked = 0;
};

// Opens a window narrow enough for the phone shell and finds the home inside it. Destroying the
// struct closes the window, which is how tests dispose of a home, often with an inner block.
// `home` is a guarded pointer, so life() gives null when no home was found or it has been deleted.
struct PhoneHome {
    explicit PhoneHome(int width = 400) : w(width)
    {
        home = w.module->findChild<HomeScreen*>();
    }
    HomeLife* life() const { return home ? home->life() : nullptr; }
    hsfix::ShellWindow w;
    QPointer<HomeScreen> home;
};

// The same for the wide window, where the home is a HomeTab and not a HomeScreen. A test that uses
// life() without a null check relies on this lookup having succeeded.
struct TabletHome {
    TabletHome() : w(1000) { home = w.module->findChild<HomeTab*>(); }
    HomeLife* life() const { return home ? home->life() : nullptr; }
    hsfix::ShellWindow w;
    QPointer<HomeTab> home;
};

} // namespace

// ---------------------------------------------------------------- gate and JSON

TEST(OnlineGate, ClientTillAnswersFalseWithoutLookingUp)
{
    setRole(AppTypeDetector::kClient);
    // The lookup is primed to succeed, so a false answer can come only from the role, and the
    // empty list of asked hosts confirms that the gate stopped before the resolver.
    kbtest::hostResolver().answer(LookupHosts::onlineCheckHost(), {QStringLiteral("127.0.0.1")});
    CheckInternetFunction gate;
    EXPECT_EQ(kbtest::wait(gate.checkInternet()), std::optional<bool>(false));
    EXPECT_TRUE(kbtest::hostResolver().asked().isEmpty());
}

TEST(OnlineGate, AnswersByTheLookupOfTheSettingHost)
{
    setRole(AppTypeDetector::kStandalone);
    setString(LookupHosts::kOnlineCheckHostKey, QStringLiteral("books.test"));
    MemoryHostResolver& dns = kbtest::hostResolver();
    CheckInternetFunction gate;

    // The gate has three answers, and callers must keep them apart: an address gives true, a
    // lookup that ends without an address gives an empty optional, and a failed lookup gives
    // false.
    dns.answer(QStringLiteral("books.test"), {QStringLiteral("127.0.0.2")});
    EXPECT_EQ(kbtest::wait(gate.checkInternet()), std::optional<bool>(true));
    dns.set(QStringLiteral("books.test"), MemoryHostResolver::Behaviour::NoAddress);
    EXPECT_EQ(kbtest::wait(gate.checkInternet()), std::nullopt);
    dns.set(QStringLiteral("books.test"), MemoryHostResolver::Behaviour::Fail);
    EXPECT_EQ(kbtest::wait(gate.checkInternet()), std::optional<bool>(false));
    EXPECT_EQ(dns.asked().last(), QStringLiteral("books.test"));
}

TEST(OnlineGate, AHungLookupIsOfflineAtThreeSeconds)
{
    setRole(AppTypeDetector::kServer);
    setString(LookupHosts::kOnlineCheckHostKey, QStringLiteral("books.test"));
    kbtest::hostResolver().set(QStringLiteral("books.test"), MemoryHostResolver::Behaviour::Hang);
    // The outer optional tells whether the gate has finished, the inner one what it answered. A
    // single optional could not tell "still waiting" from the gate's own empty answer.
    std::optional<std::optional<bool>> answer;
    // The lambda is kept in a named variable because a coroutine lambda reaches its captures
    // through the closure object. A temporary would be gone by the time the coroutine resumes
    // after its wait.
    auto run = [&answer]() -> QCoro::Task<void> {
        CheckInternetFunction gate;
        const std::optional<bool> r = co_await gate.checkInternet();
        answer = r;
    };
    run();
    // Moved directly, not with advance(), whose 100 ms steps are too coarse here: at 2999 ms the
    // gate must still wait, and one millisecond later it must have given up.
    kbtest::clock().advance(2999ms);
    settle();
    EXPECT_FALSE(answer.has_value());
    kbtest::clock().advance(1ms);
    settle();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::optional<bool>(false));
}

TEST(SafeJson, BrokenTextsGiveEmptyValues)
{
    // Valid JSON of the wrong kind counts as broken too: an object or null gives an empty list,
    // just like cut-off text or blanks.
    for (const char* text : {"", "   ", "null", "{\"a\":1}", "[1,2", "nonsense"}) {
        EXPECT_TRUE(safe_json::safeDecodedList(QString::fromLatin1(text)).empty()) << text;
    }
    const OrderedJson::Array two = safe_json::safeDecodedList(QStringLiteral("[1,2]"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].text(), QStringLiteral("1"));
    EXPECT_EQ(two[1].text(), QStringLiteral("2"));
    const OrderedJson object = safe_json::safeDecodedJson(QStringLiteral("{}"));
    EXPECT_TRUE(object.isObject());
    // The fallback is an array even where the caller hoped for an object, so code that expects an
    // object has to test isObject() before it reads keys.
    EXPECT_TRUE(safe_json::safeDecodedJson(QStringLiteral("null")).isArray());
    EXPECT_TRUE(safe_json::safeDecodedJson(QStringLiteral("[1,")).isArray());
}

// ---------------------------------------------------------------- timers

TEST(HomeTimers, ClientPhoneStartsNoPullsOrPollsAndItsPushesNeverWork)
{
    setRole(AppTypeDetector::kClient);
    setString(AppTypeDetector::kServerUrlKey, QString());
    PhoneHome h;
    ASSERT_NE(h.life(), nullptr);
    advance(1s);
    const QStringList running = HomeLife::activeSlots(HomeShell::Phone);
    for (const char* absent : {"kotPullTimer", "printerPullTimer", "contactPullTimer",
                               "onlineOrderCountTimer", "onlineOrderTimer",
                               "catalogueOrderCountTimer", "catalogueOrderTimer"}) {
        EXPECT_FALSE(running.contains(QString::fromLatin1(absent))) << absent;
    }
    // The push timers behave differently from the pulls: the hold timer does run on a client till,
    // and it is the work behind its ticks that must be refused.
    EXPECT_TRUE(running.contains(QStringLiteral("holdSyncTimer")));
    // Brings the total to 82 s, beyond the 80 s that is the longest interval listed for the server
    // phone, so a count of zero is read as a refusal and not as a tick that was not yet due.
    advance(81s);
    for (const char* push : {"holdSyncTimer", "printerPushTimer", "contactPushTimer"}) {
        EXPECT_EQ(homeLifeWorkRuns(HomeShell::Phone, QString::fromLatin1(push)), 0) << push;
    }
    EXPECT_TRUE(kbtest::prefs().getBool(QStringLiteral("isCatalogueEnabled")).value_or(false));
}

TEST(HomeTimers, ServerPhonePullsAndPollsAtTheirIntervals)
{
    setRole(AppTypeDetector::kServer);
    setBool(QStringLiteral("isKotEnabled"), true);
    setString(LookupHosts::kOnlineCheckHostKey, QStringLiteral("books.test"));
    kbtest::hostResolver().answer(QStringLiteral("books.test"), {QStringLiteral("127.0.0.2")});
    hsfix::loadStaff();
    PhoneHome h;
    advance(1s);
    // The intervals are in milliseconds and belong to the server role on the phone. The tablet
    // logs its own set, which changes with the role.
    const std::map<QString, qint64> expected{
        {QStringLiteral("onlineOrderCountTimer"), 20000},
        {QStringLiteral("onlineOrderTimer"), 25000},
        {QStringLiteral("catalogueOrderCountTimer"), 30000},
        {QStringLiteral("catalogueOrderTimer"), 35000},
        {QStringLiteral("kotPullTimer"), 30000},
        {QStringLiteral("printerPullTimer"), 35000},
        {QStringLiteral("contactPullTimer"), 80000},
        {QStringLiteral("holdSyncTimer"), 40000},
        {QStringLiteral("statusTimer"), 15000},
        {QStringLiteral("connectTimer"), 5000},
        {QStringLiteral("internetTimer"), 60000},
        {QStringLiteral("permissionTimer"), 80000}};
    for (const auto& [slot, ms] : expected) {
        EXPECT_EQ(HomeLife::slotInterval(HomeShell::Phone, slot), std::optional<qint64>(ms))
            << slot.toStdString();
    }
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[HomeScreen] KDS sync disabled - Print KDS is not enabled in settings")));
    // The clock now stands at 37 s. The printer pull fired at 35 s and is next due at 70 s; the
    // count poll fired at 20 s and is next due at 40 s. Each has therefore run exactly once.
    advance(36s);
    EXPECT_EQ(homeLifeWorkRuns(HomeShell::Phone, QStringLiteral("printerPullTimer")), 1);
    EXPECT_EQ(homeLifeWorkRuns(HomeShell::Phone, QStringLiteral("onlineOrderCountTimer")), 1);
}

TEST(HomeTimers, APollWhoseGateStillWaitsWhenTheHomeClosesDoesNoWork)
{
    setRole(AppTypeDetector::kServer);
    setString(LookupHosts::kOnlineCheckHostKey, QStringLiteral("books.test"));
    auto held = std::make_shared<HeldResolver>();
    // Installed before the home is built, so that even its first lookups are held.
    platform::setHostResolver(held);
    {
        PhoneHome h;
        advance(20100ms); // the 20 s count poll is now waiting in its gate
        // At least one, not exactly one, because other ticks can use the same resolver before the
        // count poll does.
        ASSERT_GE(held->asked, 1);
        EXPECT_EQ(homeLifeWorkRuns(HomeShell::Phone, QStringLiteral("onlineOrderCountTimer")), 0);
    }
    settle();
    held->released = true; // the gate answers online after the home has gone
    // The time is needed for the held lookup to wake and return. The poll then continues with a
    // positive answer but no home, and must notice this before it works.
    advance(1s);
    EXPECT_EQ(homeLifeWorkRuns(HomeShell::Phone, QStringLiteral("onlineOrderCountTimer")), 0);
    EXPECT_TRUE(HomeLife::activeSlots(HomeShell::Phone).isEmpty());
    // The slot's flight ended with the gate: a new home polls again.
    PhoneHome again;
    // The resolver is already released, so this home's first poll passes its gate at once. The
    // total of 1 belongs to the new home alone, since the old one added nothing.
    advance(20100ms);
    EXPECT_EQ(homeLifeWorkRuns(HomeShell::Phone, QStringLiteral("onlineOrderCountTimer")), 1);
}

struct TabletRoleCase {
    const char* role;
    const char* line;
};

class TabletIntervals : public ::testing::TestWithParam<TabletRoleCase> {};

TEST_P(TabletIntervals, LogsItsRoleIntervalsAndDisabledLinesOnce)
{
    setRole(QString::fromLatin1(GetParam().role));
    TabletHome h;
    advance(1s);
    EXPECT_TRUE(kbtest::logged(QString::fromLatin1(GetParam().line)));
    const QStringList running = HomeLife::activeSlots(HomeShell::Tablet);
    EXPECT_FALSE(running.contains(QStringLiteral("kdsPushTimer")));
    EXPECT_FALSE(running.contains(QStringLiteral("kdsListTimer")));
    const QString disabled =
        QStringLiteral("KDS list updates disabled - Print KDS is not enabled in settings");
    // Counted, not just looked for, so that a home which logs the line again on a later rebuild or
    // timer start would fail.
    EXPECT_EQ(kbtest::logs().count(disabled), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, TabletIntervals,
    ::testing::Values(
        TabletRoleCase{"client", "HYBRID: Timer intervals - Hold: 5s, KDS: 2s, Table: 2s"},
        TabletRoleCase{"server", "HYBRID: Timer intervals - Hold: 40s, KDS: 15s, Table: 25s"}));

TEST(HomeTimers, DisposalStopsEverythingAndReopeningStartsAFreshSet)
{
    setRole(AppTypeDetector::kServer);
    {
        PhoneHome h;
        advance(1s);
        EXPECT_FALSE(HomeLife::activeSlots(HomeShell::Phone).isEmpty());
    }
    settle();
    EXPECT_TRUE(HomeLife::activeSlots(HomeShell::Phone).isEmpty());
    // Long enough for four periods of the 20 s count poll, so a timer that outlived its home would
    // have had several chances to fire.
    advance(90s);
    EXPECT_EQ(homeLifeWorkRuns(HomeShell::Phone, QStringLiteral("onlineOrderCountTimer")), 0);
    PhoneHome again;
    advance(1s);
    EXPECT_TRUE(HomeLife::activeSlots(HomeShell::Phone).contains(QStringLiteral("holdSyncTimer")));
}

TEST(HomeTimers, TheSessionCheckRunsOnlyWhileAHomeIsOpen)
{
    setRole(AppTypeDetector::kStandalone);
    EXPECT_FALSE(TokenCheckService::instance().isRunning());
    {
        TabletHome h;
        // Checked without moving the clock: the session check has to start with the home itself,
        // not at some later tick.
        EXPECT_TRUE(TokenCheckService::instance().isRunning());
    }
    settle();
    EXPECT_FALSE(TokenCheckService::instance().isRunning());
}

TEST(HomeTimers, SignOutCancelsItsSlotsAndLeavesTheRestToDisposal)
{
    setRole(AppTypeDetector::kServer);
    setBool(QStringLiteral("isKotEnabled"), true);
    TabletHome h;
    advance(1s);
    // Runs just the timer step of signing out while the home stays open, so what is left shows
    // which slots sign-out spares. Those four end when the home is destroyed.
    kbtest::wait(sign_out_hooks::run(sign_out_hooks::Step::Timers));
    const QStringList left = HomeLife::activeSlots(HomeShell::Tablet);
    QStringList sorted = left;
    // The order in which slots are reported is no part of the rule, so the names are sorted before
    // they are compared.
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("connectTimer"), QStringLiteral("kotPushTimer"),
                                   QStringLiteral("permissionTimer"),
                                   QStringLiteral("statusTimer")}));
}

// ---------------------------------------------------------------- connectivity

class Connectivity : public ::testing::Test {
protected:
    void SetUp() override
    {
        setRole(AppTypeDetector::kStandalone);
        // Two hosts play two parts. The reachability host decides whether the offline flag is up,
        // and the online-check host decides whether an upload pass may run on the return. Separate
        // names let a test fail one and keep the other.
        setString(LookupHosts::kReachabilityHostKey, QStringLiteral("reach.test"));
        setString(LookupHosts::kOnlineCheckHostKey, QStringLiteral("books.test"));
        kbtest::hostResolver().answer(QStringLiteral("books.test"), {QStringLiteral("127.0.0.2")});
    }
    static void reach(bool up)
    {
        // Changes what the next lookup finds and triggers nothing itself, so the flag can follow
        // only at the next five-second tick.
        if (up) {
            kbtest::hostResolver().answer(QStringLiteral("reach.test"),
                                          {QStringLiteral("127.0.0.3")});
        } else {
            kbtest::hostResolver().set(QStringLiteral("reach.test"),
                                       MemoryHostResolver::Behaviour::Fail);
        }
    }
};

TEST_F(Connectivity, GoesOfflineWithinFiveSecondsAndBackAfterOneUploadPass)
{
    reach(false);
    PhoneHome h;
    // The watch ticks every 5 s, and the extra 100 ms gives that tick's lookup time to finish. The
    // later steps of 5 s then land just after the ticks at 10 s and 15 s.
    advance(5100ms);
    EXPECT_TRUE(OfflineFlag::instance().isOffline());
    EXPECT_EQ(MasterDataCompleteness::nudgeCount(), 0);
    reach(true);
    advance(5s);
    EXPECT_FALSE(OfflineFlag::instance().isOffline());
    EXPECT_EQ(MasterDataCompleteness::nudgeCount(), 1);
    advance(5s);
    EXPECT_EQ(MasterDataCompleteness::nudgeCount(), 1); // no pass while it stays up
}

// The watch against the books stand-in signed in: sales queued while offline go up on the return.
class ConnectivityDrain : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        // The base goes first because it sets up the signed-in backend. The role and hosts below
        // are then laid over whatever it leaves.
        retailtest::BooksTest::SetUp();
        setRole(AppTypeDetector::kStandalone);
        setString(LookupHosts::kReachabilityHostKey, QStringLiteral("reach.test"));
        setString(LookupHosts::kOnlineCheckHostKey, QStringLiteral("books.test"));
        kbtest::hostResolver().answer(QStringLiteral("books.test"), {QStringLiteral("127.0.0.2")});
    }
    static int queuedRows()
    {
        LocalDB db;
        const auto r = kbtest::wait(db.getDataTable(
            QStringLiteral("SELECT COUNT(*) AS n FROM local_invoice_json")));
        // A count query always yields one row, so no row means the read failed. The -1 keeps this
        // apart from 0, which would look like a drained queue.
        return r.value.isEmpty() ? -1 : r.value.first().value(QStringLiteral("n")).toInt();
    }
};

TEST_F(ConnectivityDrain, ThreeSalesQueuedOfflineGoUpInOneDrainOnTheReturn)
{
    kbtest::hostResolver().set(QStringLiteral("reach.test"), MemoryHostResolver::Behaviour::Fail);
    PhoneHome h;
    advance(5100ms);
    ASSERT_TRUE(OfflineFlag::instance().isOffline());
    // The queue is filled after the flag has gone up, so nothing could have sent the sales
    // earlier. The number fills both places: the second round stores token INV-2 with a total of
    // 2.00.
    for (int i = 1; i <= 3; ++i) {
        hsfix::exec(QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json, "
                                   "attempts) VALUES ('INV-%1', '{\"sells\":[{\"location_id\":1,"
                                   "\"final_total\":\"%1.00\",\"products\":[]}]}', 0)")
                        .arg(i));
    }
    ASSERT_EQ(queuedRows(), 3);
    EXPECT_TRUE(backend->exchanges(QStringLiteral("sell")).isEmpty()); // nothing sent offline

    kbtest::hostResolver().answer(QStringLiteral("reach.test"), {QStringLiteral("127.0.0.3")});
    advance(5s);
    // The checks below follow without another wait, so they also hold the order of the return: the
    // queue is sent first, and the flag is cleared only after that.
    ASSERT_TRUE(eventually([] { return !OfflineFlag::instance().isOffline(); }));
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 3);
    EXPECT_EQ(queuedRows(), 0);
    EXPECT_EQ(MasterDataCompleteness::nudgeCount(), 1); // one pass
    // Two more ticks, at 15 s and 20 s, with the link still up. A watch that drained on each good
    // tick, and not just on the change, would raise these counts.
    advance(10s);
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 3);
    EXPECT_EQ(MasterDataCompleteness::nudgeCount(), 1);
}

TEST_F(Connectivity, AnUnresolvableBackendStillClearsTheFlagWithoutAPass)
{
    reach(false);
    PhoneHome h;
    advance(5100ms);
    ASSERT_TRUE(OfflineFlag::instance().isOffline());
    // With the reachability host back but this one failing, the watch sees a return while the gate
    // refuses the pass. The flag must still clear, or the till would stay marked offline for as
    // long as the backend name fails.
    kbtest::hostResolver().set(QStringLiteral("books.test"), MemoryHostResolver::Behaviour::Fail);
    reach(true);
    advance(5s);
    EXPECT_FALSE(OfflineFlag::instance().isOffline());
    EXPECT_EQ(MasterDataCompleteness::nudgeCount(), 0);
}

TEST_F(Connectivity, AHomeOpenedWhileFlaggedClearsAfterOnePassAndTheTabletDoesNotNudge)
{
    // Set before the home exists, so its first good tick is already a return from offline,
    // although this home never saw the link fail.
    OfflineFlag::instance().set(true);
    reach(true);
    TabletHome h;
    advance(5100ms);
    EXPECT_FALSE(OfflineFlag::instance().isOffline());
    EXPECT_EQ(MasterDataCompleteness::nudgeCount(), 0);
}

// ---------------------------------------------------------------- data

TEST(HomeData, ServiceTypesLoadInOrderAndRefreshKeepsEachOnce)
{
    hsfix::loadStaff();
    hsfix::exec(QStringLiteral("DELETE FROM types_of_services"));
    hsfix::exec(QStringLiteral("INSERT INTO types_of_services (id, name, business_id) VALUES "
                               "(1, 'Dine-in', 1), (2, 'Take Away', 1), (3, 'Delivery', 1)"));
    setRole(AppTypeDetector::kStandalone);
    PhoneHome h;
    advance(1s);
    HomeLife* life = h.life();
    ASSERT_NE(life, nullptr);
    // Moving the clock is not enough here, because the rows come through an asynchronous database
    // read. The names and ids are parallel lists, so the same index must describe the same service
    // type in both.
    ASSERT_TRUE(kbtest::waitUntil([life] { return life->serviceTypeIds.size() >= 3; }));
    EXPECT_EQ(life->serviceTypeNames,
              (QStringList{QStringLiteral("Dine-in"), QStringLiteral("Take Away"),
                           QStringLiteral("Delivery")}));
    EXPECT_EQ(life->serviceTypeIds, (QList<qint64>{1, 2, 3}));
    // Refreshed twice because a load that appended to the lists would show 6 ids after the first
    // call and 9 after the second.
    kbtest::wait(life->pullToRefresh());
    kbtest::wait(life->pullToRefresh());
    EXPECT_EQ(life->serviceTypeIds, (QList<qint64>{1, 2, 3}));
    EXPECT_FALSE(life->isFetching);
}

TEST(HomeData, AFailingReadLeavesNoSpinner)
{
    hsfix::loadStaff();
    // Without the table the query fails, and the fetching flag must be lowered on that path too,
    // or the home would keep its spinner.
    hsfix::exec(QStringLiteral("DROP TABLE types_of_services"));
    PhoneHome h;
    advance(1s);
    ASSERT_NE(h.life(), nullptr);
    kbtest::wait(h.life()->fetch());
    EXPECT_FALSE(h.life()->isFetching);
    EXPECT_TRUE(h.life()->serviceTypeIds.isEmpty());
}

TEST(HomeData, NoCurrencyRowStoresTheDefaultsOnBothHomes)
{
    hsfix::loadStaff();
    hsfix::exec(QStringLiteral("DELETE FROM business"));
    for (bool phone : {true, false}) {
        // A wrong symbol and no code are stored before each round. The phone's round would
        // otherwise leave the defaults behind, and the tablet's would pass without writing
        // anything. The missing code also serves as the sign to wait for.
        setString(QStringLiteral("currency_symbol"), QStringLiteral("x"));
        kbtest::wait(kbtest::prefs().remove(QStringLiteral("currencyCode")));
        // Declared inside the loop, so the phone home is closed before the tablet home opens.
        std::unique_ptr<PhoneHome> p;
        std::unique_ptr<TabletHome> t;
        if (phone) {
            p = std::make_unique<PhoneHome>();
        } else {
            t = std::make_unique<TabletHome>();
        }
        advance(1s);
        EXPECT_TRUE(kbtest::waitUntil([] {
            return kbtest::prefs().getString(QStringLiteral("currencyCode")).has_value();
        }));
        EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("currency_symbol")),
                  std::optional<QString>(QStringLiteral("$")));
        EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("currencyCode")),
                  std::optional<QString>(QStringLiteral("USD")));
    }
}

TEST(HomeData, TheBusinessCurrencyIsStoredAndAMissingSymbolIsADollar)
{
    hsfix::loadStaff();
    hsfix::exec(QStringLiteral("DELETE FROM business"));
    hsfix::exec(QStringLiteral("INSERT INTO business (id, name, currency_id, is_active) VALUES "
                               "(1, 'Cafe', 5, 1)"));
    struct Row {
        const char* symbol; // null: SQL NULL
        const char* code;
        const char* storedSymbol;
        const char* storedCode;
    };
    // The two missing values are treated differently: a NULL symbol is stored as a dollar sign, a
    // NULL code as an empty string, so CAD without a symbol is shown with "$". The fixed id 5 in
    // the insert links each row to the business added above.
    for (const Row& r : {Row{"€", "EUR", "€", "EUR"}, Row{nullptr, "CAD", "$", "CAD"},
                         Row{"£", nullptr, "£", ""}}) {
        hsfix::exec(QStringLiteral("DELETE FROM currencies"));
        LocalDB db;
        // An empty QVariant is bound as SQL NULL, which is not the same as an empty text.
        const QVariantList args{r.symbol ? QVariant(QString::fromUtf8(r.symbol)) : QVariant(),
                                r.code ? QVariant(QString::fromUtf8(r.code)) : QVariant()};
        const DbResult<DbNothing> added = kbtest::wait(db.updateTable(
            QStringLiteral("INSERT INTO currencies (id, symbol, code) VALUES (5, ?, ?)"), args));
        ASSERT_TRUE(added.ok()) << added.error.toStdString();
        TabletHome h;
        kbtest::wait(h.life()->getCurrency());
        EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("currency_symbol")),
                  std::optional<QString>(QString::fromUtf8(r.storedSymbol)));
        EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("currencyCode")),
                  std::optional<QString>(QString::fromUtf8(r.storedCode)));
    }
}

TEST(HomeData, ClearScreenFreesTheTableAndEmptiesTheOrder)
{
    hsfix::loadStaff();
    hsfix::exec(QStringLiteral("INSERT INTO res_tables (id, business_id, name, table_status, "
                               "is_offline) VALUES (7, 1, 'T7', 'occupied', 0)"));
    PhoneHome h;
    advance(1s);
    // These settings describe the open order. The table id is what leads clearScreen() to the row
    // it has to free.
    setString(QStringLiteral("table_id"), QStringLiteral("7"));
    setString(QStringLiteral("customer_name"), QStringLiteral("Gold"));
    setString(QStringLiteral("total"), QStringLiteral("12.50"));
    kbtest::wait(h.life()->clearScreen());
    LocalDB db;
    const DbResult<DbRows> rows = kbtest::wait(
        db.getDataTable(QStringLiteral("SELECT table_status, is_offline FROM res_tables WHERE "
                                       "id = 7")));
    ASSERT_EQ(rows.value.size(), 1);
    EXPECT_EQ(rows.value[0].value(QStringLiteral("table_status")).toString(),
              QStringLiteral("available"));
    // The freed table is also marked as changed offline, from 0 to 1, so both columns have to be
    // written.
    EXPECT_EQ(rows.value[0].value(QStringLiteral("is_offline")).toLongLong(), 1);
    // The "?" tells a removed key from an emptied one: the customer name must still be stored, as
    // an empty string, while the total goes back to the text "0".
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("customer_name")).value_or(QStringLiteral("?")),
              QString());
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("total")),
              std::optional<QString>(QStringLiteral("0")));
    EXPECT_EQ(CommonFunctions::currentToast(), nullptr);
}

// ---------------------------------------------------------------- server-till status

// The snack bar's text in `w`'s window, empty when none shows.
static QString snackText(QWidget* w)
{
    // The search covers the whole window, because a snack bar need not be a child of the home.
    // Hidden labels are skipped, so text that is no longer on show is not reported.
    for (QLabel* l : w->window()->findChildren<QLabel*>(QStringLiteral("kb_snack_text"))) {
        if (l->isVisible()) {
            return l->text();
        }
    }
    return {};
}

TEST(ServerStatus, NotAClientTillShowsNoBar)
{
    setRole(AppTypeDetector::kStandalone);
    TabletHome h;
    advance(1s);
    EXPECT_EQ(h.life()->serverStatusText, QString());
    auto* bar = h.home->findChild<ServerStatusBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
}

// Both homes end in one row in the navigation colour: the master-data chip at left while a list
// is incomplete, the server-till status beside it; nothing while neither has anything to say.
TEST(HomeStatusRow, ShowsTheChipWhileAListIsIncomplete)
{
    setRole(AppTypeDetector::kStandalone);
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    {
        // No session token: the lists cannot be counted, and the chip says so.
        TabletHome h;
        auto* row = h.home->findChild<HomeStatusRow*>();
        ASSERT_NE(row, nullptr);
        const QString retrying =
            QStringLiteral("Customers & vendors incomplete on this computer — retrying");
        // The two pauses add up to 6 s, which leaves one second for the last try to end before the
        // text is read.
        advance(7s); // the count's three tries, 2 s and 4 s apart
        ASSERT_TRUE(eventually([&] { return row->chip()->text() == retrying; }))
            << row->chip()->text().toStdString();
        EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(row->chip()->geometry().left(), 0);
        EXPECT_EQ(row->chip()->layout()->contentsMargins().left(), 12);
        EXPECT_FALSE(h.home->findChild<ServerStatusBar*>()->isVisible());
        // A pixel near the top right corner lies away from the chip and its text, so it shows the
        // colour of the row itself.
        EXPECT_EQ(row->grab().toImage().pixelColor(row->width() - 2, 2), RetailTheme::nav());
    }
}

// A client till leaves the lists to its server till: no chip, the link's status alone.
TEST(HomeStatusRow, OnAClientTillShowsTheServerStatusAlone)
{
    setRole(AppTypeDetector::kClient);
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    PhoneHome p;
    advance(1s);
    auto* row = p.home->findChild<HomeStatusRow*>();
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->chip()->hasText());
    EXPECT_EQ(p.life()->serverStatusText, QStringLiteral("No Server Configured"));
    EXPECT_TRUE(row->isVisible());
    EXPECT_TRUE(p.home->findChild<ServerStatusBar*>()->isVisible());
}

TEST(ServerStatus, NoServerUrlHasNoPhoneButtonButATabletConnect)
{
    setRole(AppTypeDetector::kClient);
    {
        PhoneHome h;
        advance(1s);
        EXPECT_EQ(h.life()->serverStatusText, QStringLiteral("No Server Configured"));
        auto* button = h.home->findChild<QPushButton*>(QStringLiteral("serverStatusButton"));
        ASSERT_NE(button, nullptr);
        // The button is built on the phone as well and only hidden, which is why it is first
        // checked to exist.
        EXPECT_FALSE(button->isVisible());
    }
    TabletHome t;
    advance(1s);
    auto* button = t.home->findChild<QPushButton*>(QStringLiteral("serverStatusButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Connect"));
    // Drawn icons, not font glyphs that may be missing.
    EXPECT_FALSE(button->icon().isNull());
    auto* icon = t.home->findChild<QLabel*>(QStringLiteral("serverStatusIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->text().isEmpty());
    EXPECT_FALSE(icon->pixmap().isNull());
}

TEST(ServerStatus, A503IsDisconnectedWithTheUrlAndNoDialog)
{
    HealthStub stub;
    stub.status = 503;
    const quint16 port = stub.start();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    setRole(AppTypeDetector::kClient);
    setString(AppTypeDetector::kServerUrlKey, url);
    PhoneHome h;
    ASSERT_TRUE(eventually([&] {
        return h.life()->serverStatusText == QStringLiteral("Server Disconnected");
    }));
    EXPECT_EQ(h.life()->serverStatusUrl, url);
    // Waits past the ten seconds after which the unreachable dialog is looked for in the
    // server-down test. An answer with an error code still proves that the machine is there, so no
    // dialog may follow, unlike a refused connection.
    advance(11s);
    EXPECT_FALSE(h.life()->dialogPending());
}

TEST(ServerStatus, PhoneServerDownShowsOfflineThenOneDialog)
{
    const quint16 port = closedLoopbackPort();
    ASSERT_NE(port, 0);
    // The same closed port serves for the server and for the scan, so the check is refused and the
    // discovery it starts finds nothing either.
    clientOf(port, port);
    PhoneHome h;
    ASSERT_TRUE(eventually(
        [&] { return h.life()->serverStatusText == QStringLiteral("Server Offline"); }));
    // Pending already counts before the dialog is on screen, which stops a later failure from
    // asking for another one.
    EXPECT_TRUE(h.life()->dialogPending());
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[HomeScreen] Triggering server discovery due to connection failure")));
    advance(10s);
    EXPECT_EQ(h.home->window()->findChildren<QWidget*>(QStringLiteral("serverUnreachableDialog"))
                  .size(),
              1);
    // A second failed check adds no dialog.
    advance(6s);
    // The fake clock has passed the next 15 s status tick, but the refused connection comes from a
    // real socket and needs real time to arrive.
    QTest::qWait(100);
    settle();
    EXPECT_EQ(h.home->window()->findChildren<QWidget*>(QStringLiteral("serverUnreachableDialog"))
                  .size(),
              1);
    // Its one answer stops the status watch and leaves for the sign-in screen.
    auto* ok = h.home->window()->findChild<QPushButton*>(QStringLiteral("serverUnreachableOk"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    settle();
    EXPECT_FALSE(HomeLife::activeSlots(HomeShell::Phone).contains(QStringLiteral("statusTimer")));
    EXPECT_FALSE(h.life()->dialogPending());
}

TEST(ServerStatus, AConnectPressDuringACheckJoinsIt)
{
    HealthStub stub;
    stub.hang = true;
    const quint16 port = stub.start();
    const quint16 closedPort = closedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    clientOf(port, closedPort);
    PhoneHome h;
    ASSERT_TRUE(eventually([&] { return stub.requests == 1; })); // the opening check waits
    bool done = false;
    auto press = [&h, &done]() -> QCoro::Task<void> {
        co_await h.life()->pressStatusButton();
        done = true;
    };
    press();
    // Real time in which a second request would reach the stub if the press had started a check of
    // its own.
    QTest::qWait(200);
    EXPECT_FALSE(done);
    EXPECT_EQ(h.life()->serverStatusText, QStringLiteral("Connecting..."));
    // The timeout runs on the fake clock and the sockets on the real one, so both are moved in
    // small turns. A hundred rounds cover 10 s of fake time, twice the limit of the check.
    for (int i = 0; i < 100 && !done; ++i) { // the check gives up at 5 s; the press ends with it
        kbtest::clock().advance(100ms);
        QTest::qWait(10);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(stub.requests, 1);
    EXPECT_FALSE(h.life()->serverConnected);
    EXPECT_EQ(snackText(h.home), QStringLiteral("Failed to connect to server"));
}

TEST(ServerStatus, TabletHangIsDisconnectedAtThirtySeconds)
{
    HealthStub stub;
    stub.hang = true;
    const quint16 port = stub.start();
    setRole(AppTypeDetector::kClient);
    setString(AppTypeDetector::kServerUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
    TabletHome h;
    // Lets the request leave in real time before the fake clock runs. The tablet waits 30 s where
    // the phone gives up after 5 s: at 29 s it is still checking, at 30.1 s it has stopped.
    QTest::qWait(100);
    advance(29s);
    EXPECT_EQ(h.life()->serverStatusText, QStringLiteral("Checking..."));
    advance(1100ms);
    EXPECT_TRUE(eventually(
        [&] { return h.life()->serverStatusText == QStringLiteral("Server Disconnected"); }));
}

TEST(ServerStatus, DiscoveryCallbackShowsTheNewServerAndChecksTwoSecondsLater)
{
    setRole(AppTypeDetector::kClient);
    PhoneHome h;
    advance(1s);
    // The home installs this callback when it opens. Calling an empty std::function would throw,
    // so the test stops here if it is not set.
    ASSERT_TRUE(static_cast<bool>(ServerDiscoveryService::instance().onServerUrlChanged));
    setString(AppTypeDetector::kServerUrlKey, QString());
    ServerDiscoveryService::instance().onServerUrlChanged(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(h.life()->serverStatusText, QStringLiteral("Connecting to new server..."));
    EXPECT_EQ(h.life()->serverStatusUrl, QStringLiteral("http://127.0.0.1:1"));
    // The stored URL was emptied above, so "No Server Configured" shows that the delayed check ran
    // and that it read the setting, not the address given to the callback.
    advance(2100ms);
    EXPECT_EQ(h.life()->serverStatusText, QStringLiteral("No Server Configured"));
}


// `status` is what the bar shows afterwards. It is empty on success, when the snack bar alone
// reports the result.
struct StartServerCase {
    bool portHeld;
    const char* snack;
    const char* status;
};

class TabletStartServer : public ::testing::TestWithParam<StartServerCase> {};

TEST_P(TabletStartServer, StartsTheServerFromTheBarAndSaysHowItWent)
{
    const StartServerCase c = GetParam();
    // Listens in both cases, but its port is given to the server only when the case wants a clash.
    // Otherwise the setting is 0 and the system picks a free port.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    // Both sides use the loopback address, so a held port really collides.
    kbtest::wait(kbtest::prefs().setString(DatabaseServer::kBindAddressKey,
                                           QStringLiteral("127.0.0.1")));
    kbtest::wait(kbtest::prefs().setInt(DiscoverySettings::kDiscoveryPortKey, 0));
    kbtest::wait(kbtest::prefs().setInt(ServerInitializationService::kServerPortKey,
                                        c.portHeld ? holder.serverPort() : 0));
    setRole(AppTypeDetector::kServer);
    TabletHome h;
    auto run = [&h]() -> QCoro::Task<void> { co_await h.life()->pressStatusButton(); };
    run();
    // Alternates a short real wait with 100 ms of fake time, since starting may depend on either.
    // The clock stops as soon as text shows, so a snack bar timed by it is still there for the
    // checks.
    for (int i = 0; i < 200 && snackText(h.home).isEmpty(); ++i) {
        kbtest::waitUntil([&] { return !snackText(h.home).isEmpty(); }, 10ms);
        if (snackText(h.home).isEmpty()) {
            kbtest::clock().advance(100ms);
        }
    }
    EXPECT_EQ(snackText(h.home), QString::fromUtf8(c.snack));
    EXPECT_EQ(h.life()->serverStatusText, QString::fromUtf8(c.status));
    EXPECT_EQ(DatabaseServer::instance().isRunning(), !c.portHeld);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, TabletStartServer,
    ::testing::Values(StartServerCase{false, "Server started successfully!", ""},
                      StartServerCase{true, "Failed to start server. Check console for details.",
                                      "Failed to Start Server"}));

TEST_F(Connectivity, AWatchTickWhileTheLastOneStillWaitsDoesNothing)
{
    kbtest::hostResolver().set(QStringLiteral("reach.test"), MemoryHostResolver::Behaviour::Hang);
    PhoneHome h;
    advance(5100ms); // the first tick hangs in its lookup until 10 s
    EXPECT_EQ(kbtest::hostResolver().asked().count(QStringLiteral("reach.test")), 1);
    advance(5s); // the 10 s tick finds it still in flight; then the lookup times out
    EXPECT_EQ(kbtest::hostResolver().asked().count(QStringLiteral("reach.test")), 1);
    EXPECT_TRUE(OfflineFlag::instance().isOffline());
    // The timed-out lookup has freed the watch, so the tick at 15 s asks again. Without that
    // release one hung lookup would stop the watch for good.
    advance(5s);
    EXPECT_EQ(kbtest::hostResolver().asked().count(QStringLiteral("reach.test")), 2);
}

TEST(HomeData, ASwitchedOnTerminalShowsAtTheFirstRebuildAfterTheCache)
{
    setRole(AppTypeDetector::kStandalone);
    PhoneHome h;
    advance(1s);
    EXPECT_FALSE(HomeLife::monerisEnabled);
    hsfix::enableMoneris();
    // The signal makes the home rebuild, and it is the rebuild that reads the terminal flags. Time
    // alone changes nothing on screen, so it is sent again after the 30 s cache has run out.
    emit h.life()->changed();
    settle();
    EXPECT_FALSE(HomeLife::monerisEnabled); // still the cached answer
    kbtest::clock().advance(30s);
    emit h.life()->changed();
    settle();
    EXPECT_TRUE(HomeLife::monerisEnabled);
    EXPECT_FALSE(HomeLife::globalPayEnabled);
}

TEST(ServerStatus, PhoneConnectRechecksAndSaysHowItWent)
{
    HealthStub stub;
    const quint16 port = stub.start();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    setRole(AppTypeDetector::kClient);
    setString(AppTypeDetector::kServerUrlKey, url);
    PhoneHome h;
    ASSERT_TRUE(eventually(
        [&] { return h.life()->serverStatusText == QStringLiteral("Server Connected"); }));
    EXPECT_TRUE(h.life()->serverConnected);
    EXPECT_EQ(h.home->findChild<QLabel*>(QStringLiteral("serverStatusUrl"))->text(), url);
    // The same stub now answers with an error, so the press must ask again and may not reuse the
    // good result of the opening check.
    stub.status = 500;
    auto press = [&h]() -> QCoro::Task<void> { co_await h.life()->pressStatusButton(); };
    press();
    // No event has been processed since the press, so this text must be set before the first wait
    // inside pressStatusButton().
    EXPECT_EQ(h.life()->serverStatusText, QStringLiteral("Connecting..."));
    ASSERT_TRUE(eventually([&] { return !snackText(h.home).isEmpty(); }));
    EXPECT_EQ(snackText(h.home), QStringLiteral("Failed to connect to server"));
    EXPECT_EQ(h.life()->serverStatusText, QStringLiteral("Server Disconnected"));
    EXPECT_FALSE(h.life()->dialogPending()); // an answer other than 200 asks no dialog
}
