// The persistent link to the LAN terminal: connecting and reusing, the shared connect, the
// keep-alive rules, exclusive use and the end of the stream. Timers run on the fake clock.

#include "lan_fixture.h"

#include "functions/global_terminal_link.h"
#include "functions/terminal_frames.h"
#include "support/diag_counters.h"

#include <QJsonDocument>

namespace {

using Connection = std::shared_ptr<TerminalConnection>;

// Writes through a pointer to the test's own variable, which must outlive the task. The 60 s pass
// on the fake clock, so the terminal stays held until the test moves it.
QCoro::Task<void> holdTerminal(bool* ran)
{
    *ran = true;
    co_await kbtest::clock().sleep(60s);
}

// The action is a named local, so it lives in this coroutine until the exclusive use ends. The
// result is there because startTask keeps a value and cannot keep void.
QCoro::Task<bool> holdExclusively(bool* ran)
{
    const std::function<QCoro::Task<void>()> action = [ran] { return holdTerminal(ran); };
    co_await GlobalTerminalLink::withExclusive(action);
    co_return true;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(terminal.start(), 0);
        kbtest::clearLogs();
    }

    void TearDown() override
    {
        // The link is shared by the whole process, so a connection left open here would be reused
        // by the next test.
        kbtest::wait(GlobalTerminalLink::drop());
        kbtest::processEvents();
    }

    // Connects over real loopback sockets without moving the fake clock. If the attempt does not
    // end in time, the test fails and the caller gets an empty connection.
    Connection ensure(const QString& host, int port)
    {
        auto r = lantest::startTask(GlobalTerminalLink::ensure(host, port));
        EXPECT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
        return r.done() ? r.value() : Connection();
    }

    // Also checks each READY frame against the expected bytes, less the last one, which is not
    // part of the raw text compared here. Only frames with the keepalive flag are counted.
    int keepAlivesReceived() const
    {
        int n = 0;
        for (const lanterm::ReceivedFrame& f : terminal.framesOf("READY")) {
            EXPECT_EQ(f.raw, terminal_frames::keepAliveFrame().toUtf8().chopped(1));
            n += f.message.value("keepalive").toBool() ? 1 : 0;
        }
        return n;
    }

    // Moves the fake clock in steps, letting the sockets work between them.
    static void pass(std::chrono::milliseconds total)
    {
        // The last step takes what is left, so 12 s would go as 5, 5 and 2. Small steps let each
        // due frame be written before the next timer fires.
        for (auto left = total; left > 0ms; left -= 5s) {
            kbtest::clock().advance(std::min<std::chrono::milliseconds>(left, 5s));
            kbtest::processEvents();
        }
        kbtest::waitUntil([] { return false; }, 30ms);
    }

    lanterm::LanTerminal terminal;
};

TEST_F(LinkTest, EnsureTwiceReusesTheConnection)
{
    const Connection first = ensure("127.0.0.1", terminal.port());
    ASSERT_TRUE(first);
    EXPECT_TRUE(GlobalTerminalLink::isLive());
    const Connection second = ensure("127.0.0.1", terminal.port());
    EXPECT_EQ(second, first);
    EXPECT_TRUE(kbtest::logged(
        "[TERMINAL_LINK] reuse live=true inTx=false exclusive=false"));
    EXPECT_TRUE(kbtest::waitUntil([&] { return terminal.connectionCount() == 1; }));
    kbtest::processEvents();
    EXPECT_EQ(terminal.connectionCount(), 1);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[TERMINAL_LINK] connected live=true inTx=false "
                                              "exclusive=false {host: 127.0.0.1, port: %1}")
                                   .arg(terminal.port())));
}

TEST_F(LinkTest, ANewAddressReplacesTheConnection)
{
    lanterm::LanTerminal other;
    ASSERT_NE(other.start(), 0);
    const Connection first = ensure("127.0.0.1", terminal.port());
    ASSERT_TRUE(first);
    const Connection second = ensure("127.0.0.1", other.port());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[TERMINAL_LINK] address_changed live=true inTx=false exclusive=false "
                       "{from: 127.0.0.1:%1, to: 127.0.0.1:%2}")
            .arg(terminal.port())
            .arg(other.port())));
    // The old connection must be closed at the terminal's end too, not just forgotten by the link.
    EXPECT_TRUE(kbtest::waitUntil([&] { return terminal.openConnections() == 0; }));
    EXPECT_EQ(GlobalTerminalLink::debugStateText(),
              QStringLiteral("{live: true, in_transaction: false, exclusive: false, "
                             "keepalive_running: false, host: 127.0.0.1, port: %1, connected_to: "
                             "127.0.0.1:%1, terminal_plus: false}")
                  .arg(other.port()));
}

TEST_F(LinkTest, TwoCallsAtOnceOpenOneConnection)
{
    // Both calls start before any event is handled, so the second finds the first connect still
    // under way and has to share it.
    auto a = lantest::startTask(GlobalTerminalLink::ensure("127.0.0.1", terminal.port()));
    auto b = lantest::startTask(GlobalTerminalLink::ensure("127.0.0.1", terminal.port()));
    ASSERT_TRUE(kbtest::waitUntil([&] { return a.done() && b.done(); }));
    ASSERT_TRUE(a.value());
    EXPECT_EQ(a.value(), b.value());
    // A second connection would need a moment to arrive, so the count is read only after 50 ms.
    kbtest::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(terminal.connectionCount(), 1);
}

TEST_F(LinkTest, ATerminalThatNeverAnswersGivesNoneAfterTenSeconds)
{
    // This dialer gives up after 60 s of fake time, so an end at 10 s comes from the link's own
    // limit.
    lantest::installSilentDialer();
    auto r = lantest::startTask(GlobalTerminalLink::ensure(lantest::kShopAddress, 8600));
    // 9,999 ms is still too early; the 1 ms added below reaches exactly 10,000.
    kbtest::clock().advance(9'999ms);
    kbtest::processEvents();
    EXPECT_FALSE(r.done());
    kbtest::clock().advance(1ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return r.done(); }));
    EXPECT_FALSE(r.value());
    EXPECT_FALSE(GlobalTerminalLink::isLive());
    const QList<DiagCounterDay> days = DiagCounters::all();
    ASSERT_FALSE(days.isEmpty());
    EXPECT_EQ(days.first().counters.value("terminal_connect_failed").toInt(), 1);
    EXPECT_TRUE(kbtest::loggedContaining("[TERMINAL_LINK] connect_failed live=false"));
}

TEST_F(LinkTest, KeepAliveOnlyBetweenTransactionsOnTheShopNetwork)
{
    // The shop address is needed because a terminal on a loopback address gets no keep-alive at
    // all.
    lantest::LoopbackDialer dialer(terminal.port());
    ASSERT_TRUE(ensure(lantest::kShopAddress, 8600));
    pass(60s); // before the first endTransaction
    EXPECT_EQ(keepAlivesReceived(), 0);

    GlobalTerminalLink::endTransaction();
    // One interval of 25 s after the transaction ends gives the first keep-alive.
    pass(25s);
    ASSERT_TRUE(kbtest::waitUntil([&] { return keepAlivesReceived() == 1; }));
    EXPECT_TRUE(kbtest::loggedContaining("[TERMINAL_LINK] keepalive_sent live=true"));

    GlobalTerminalLink::beginTransaction();
    // Three intervals go by inside the transaction and the count must stay at 1.
    pass(75s);
    EXPECT_EQ(keepAlivesReceived(), 1);

    GlobalTerminalLink::endTransaction();
    // Two intervals after the end bring the count from 1 to 3. The ones skipped during the
    // transaction are not made up for.
    pass(50s);
    EXPECT_TRUE(kbtest::waitUntil([&] { return keepAlivesReceived() == 3; }));
}

TEST_F(LinkTest, NoKeepAliveWhileExclusiveAndTheLinkStaysDownAfterwards)
{
    lantest::LoopbackDialer dialer(terminal.port());
    ASSERT_TRUE(ensure(lantest::kShopAddress, 8600));
    // Puts the link in the state where keep-alives are due, so that their absence later comes from
    // the exclusive use.
    GlobalTerminalLink::endTransaction();

    bool ran = false;
    auto done = lantest::startTask(holdExclusively(&ran));
    kbtest::processEvents();
    EXPECT_TRUE(GlobalTerminalLink::isExclusive());
    // During exclusive use the request is turned down with an empty connection; it does not wait
    // for the use to end.
    auto refused = lantest::startTask(GlobalTerminalLink::ensure(lantest::kShopAddress, 8600));
    ASSERT_TRUE(kbtest::waitUntil([&] { return refused.done(); }));
    EXPECT_FALSE(refused.value());
    EXPECT_TRUE(kbtest::loggedContaining("[TERMINAL_LINK] ensure_refused_exclusive"));
    // As long as the action sleeps, so it ends here. Keep-alives at 25 s and 50 s would have
    // fallen within it.
    pass(60s);
    ASSERT_TRUE(kbtest::waitUntil([&] { return done.done(); }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(keepAlivesReceived(), 0);
    // The end of the exclusive use does not reconnect; the next ensure has to do that.
    EXPECT_FALSE(GlobalTerminalLink::isLive());
    EXPECT_TRUE(kbtest::waitUntil([&] { return terminal.openConnections() == 0; }));
}

class LoopbackKeepAlive : public LinkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoopbackKeepAlive, ATerminalOnThisDeviceGetsNoKeepAlive)
{
    const QString host = QString::fromLatin1(GetParam());
    // The alias has no spaces but keeps its capitals, while ensure gets the host as given. The
    // dialer compares names exactly, so " LOCALHOST " must arrive trimmed and otherwise unchanged.
    lantest::LoopbackDialer dialer(terminal.port(), {host.trimmed()});
    ASSERT_TRUE(ensure(host, 8600));
    GlobalTerminalLink::endTransaction();
    pass(60s);
    EXPECT_EQ(keepAlivesReceived(), 0);
    EXPECT_TRUE(GlobalTerminalLink::isLive());
}

INSTANTIATE_TEST_SUITE_P(Hosts, LoopbackKeepAlive,
                         ::testing::Values(" LOCALHOST ", "::1", "127.0.0.9"));

TEST_F(LinkTest, TheTerminalClosingTheStreamClearsTheLink)
{
    QList<TerminalLinkState> states;
    // Both handlers write to local variables and are tied to this object, so they are disconnected
    // when the test ends while the channels live on.
    QObject guard;
    QObject::connect(&GlobalTerminalLink::connectionStream(), &TerminalLinkChannels::stateChanged,
                     &guard, [&](TerminalLinkState s) { states << s; });
    // Connected after the handler is in place, so the list holds the connecting state as well as
    // the connected one.
    const Connection c = ensure("127.0.0.1", terminal.port());
    ASSERT_TRUE(c);
    EXPECT_EQ(states, (QList<TerminalLinkState>{TerminalLinkState::connecting,
                                                TerminalLinkState::connected}));
    QStringList received;
    QObject::connect(&GlobalTerminalLink::stream(), &TerminalLinkChannels::textReceived, &guard,
                     [&](const QString& t) { received << t; });
    terminal.push("\x02\nhello\n");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !received.isEmpty(); }));
    // The link passes the text on as received, with the STX and line breaks still in it; cutting
    // it into messages is left to others.
    EXPECT_EQ(received.join(QString()), "\x02\nhello\n");

    terminal.dropAll();
    ASSERT_TRUE(kbtest::waitUntil([] { return !GlobalTerminalLink::isLive(); }));
    EXPECT_TRUE(states.contains(TerminalLinkState::disconnected));
    EXPECT_TRUE(kbtest::loggedContaining("[TERMINAL_LINK] stream_done"));
    // The test still holds the connection, so the object is alive, but sending on the closed
    // stream has to throw rather than lose the text silently.
    EXPECT_THROW(c->send("x"), std::runtime_error);
}

} // namespace
