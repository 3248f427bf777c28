/*
 * Checks how faults reach the reporter without a direct reportError() call: as Qt critical
 * messages, once initialize() has hooked into Qt's logging, and as exceptions thrown inside
 * diagnostics::safeRun() or safeCall(). Both end as entries in the service queue, which the tests
 * then read. The coroutine sleeps on the test clock, so it throws only after a test advances that
 * clock.
 */
#include "reporting_fixture.h"

#include "diagnostics/safe_run.h"

#include <QLoggingCategory>

#include <stdexcept>
#include <thread>

namespace {

Q_LOGGING_CATEGORY(lcTill, "kb.till")

QCoro::Task<void> failingCoroutine()
{
    co_await kbtest::clock().sleep(std::chrono::seconds(1));
    throw std::runtime_error("Bad state: drawer closed twice");
}

} // namespace

TEST_F(ReportingTest, QtCriticalsFromAnyThreadBecomeOneQtErrorEach)
{
    service().initialize();
    qCCritical(lcTill) << "SqliteException: table printers is locked";
    // Has the same prefix as the critical above, so only its level can keep it out of the queue.
    qWarning("SqliteException: only a warning");
    std::thread worker([] { qCritical("HandshakeException: from the worker"); });
    worker.join();
    // The worker's report may arrive through the event loop. The extra processEvents() afterwards
    // gives a duplicate the chance to show up.
    ASSERT_TRUE(kbtest::waitUntil([&] { return service().queue().size() == 2; }));
    kbtest::processEvents();
    ASSERT_EQ(service().queue().size(), 2);

    const ErrorReport& ui = service().queue()[0];
    EXPECT_EQ(ui.errorType, QStringLiteral("Qt Error"));
    EXPECT_EQ(ui.message, QStringLiteral("SqliteException: table printers is locked"));
    EXPECT_EQ(ui.library, QStringLiteral("kb.till"));
    // Release builds of Qt code carry file and function only if QT_MESSAGELOGCONTEXT is defined.
    EXPECT_TRUE(ui.context.contains(QStringLiteral("hooks_test.cpp:")));
    EXPECT_TRUE(ui.context.contains(QStringLiteral("TestBody")));
    const ErrorReport& other = service().queue()[1];
    EXPECT_EQ(other.message, QStringLiteral("HandshakeException: from the worker"));
    EXPECT_EQ(other.library, QStringLiteral("default"));

    // Chained: the earlier handler still saw each message once.
    EXPECT_EQ(kbtest::logs().count(QStringLiteral("SqliteException: table printers is locked")), 1);
    EXPECT_EQ(kbtest::logs().count(QStringLiteral("HandshakeException: from the worker")), 1);
}

TEST_F(ReportingTest, BeforeInitializeQtCriticalsAreNotCaught)
{
    qCritical("SqliteException: nobody listens yet");
    kbtest::processEvents();
    EXPECT_TRUE(service().queue().isEmpty());
}

TEST_F(ReportingTest, AThrowingCoroutineIsReportedOnceAsPlatformError)
{
    // Keep this directly above the safeRun() call: the trace names the line of that call, not of
    // the throw.
    const int line = __LINE__ + 1;
    diagnostics::safeRun([] { return failingCoroutine(); });
    EXPECT_TRUE(service().queue().isEmpty());
    kbtest::clock().advance(std::chrono::seconds(1));
    kbtest::processEvents();

    ASSERT_EQ(service().queue().size(), 1);
    const ErrorReport& r = service().queue().first();
    EXPECT_EQ(r.errorType, QStringLiteral("Runtime Error"));
    EXPECT_EQ(r.context, QStringLiteral("Platform Error"));
    EXPECT_EQ(r.message, QStringLiteral("Bad state: drawer closed twice"));
    EXPECT_TRUE(r.trace.startsWith(QStringLiteral("#0 ")));
    const QString where = QStringLiteral("hooks_test.cpp:%1").arg(line);
    EXPECT_TRUE(r.trace.contains(where + QLatin1Char(':'))) << r.trace.toStdString();
    // The signature leaves out the column, so it ends with file and line.
    EXPECT_TRUE(ErrorReportingService::signature(r.message, r.trace).endsWith(where));

    // A synchronous handler goes the same way.
    diagnostics::safeCall([] { throw std::logic_error("NoSuchMethodError: total"); });
    ASSERT_EQ(service().queue().size(), 2);
    EXPECT_EQ(service().queue()[1].message, QStringLiteral("NoSuchMethodError: total"));
}
