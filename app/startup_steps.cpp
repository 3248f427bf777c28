#include "startup_steps.h"

#include "app_view.h"
#include "build_error_view.h"
#include "config/build_config.h"
#include "functions/app_fullscreen.h"
#include "functions/cart_serial_number_manager.h"
#include "functions/global_card_log.h"
#include "functions/payment_outbox.h"
#include "functions/terminal_plus.h"
#include "helpers/secure_auth_helper.h"
#include "interrupted_payment.h"
#include "last_active_recorder.h"
#include "Local_db/local_db.h"
#include "Local_db/server_initialization_service.h"
#include "diagnostics/breadcrumbs.h"
#include "diagnostics/error_reports.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "my_app.h"
#include "widgets/app_zoom.h"
#include "widgets/notification_overlay.h"
#include "services/app_product_service.h"
#include "services/beep_service.h"
#include "services/global_tap_beep.h"
#include "diagnostics/error_report_diagnostics.h"
#include "services/error_reporting_service.h"
#include "services/hang_watchdog.h"
#include "services/sale_sync_service.h"
#include "support/diag_counters.h"
#include "services/terminal_identity.h"
#include "platform/reset_value.h"
#include "retail/sales/retail_checkout.h"
#include "startup_sequence.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>

namespace {

QCoro::Task<void> readTerminalPlusFlag()
{
    const bool on = co_await TerminalPlus::isEnabled();
    (void)on; // the flag is kept by TerminalPlus itself
}

// F11 anywhere in the app toggles full screen and is consumed; key repeats and every other key
// pass on.
class FullscreenKeyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F11 && !key->isAutoRepeat()) {
                AppFullscreen::toggle(); // completes by itself
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

ResetOwned<FullscreenKeyFilter>& fullscreenKeyFilter()
{
    static ResetOwned<FullscreenKeyFilter> filter;
    return filter;
}

QString switchText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// The error report's business, location and printer names come from the company's database.
QCoro::Task<std::optional<QList<QVariantMap>>> queryReportContext(QString sql, QVariantList args)
{
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(std::move(sql), std::move(args));
    if (!rows.ok() || !rows.error.isEmpty()) {
        co_return std::nullopt;
    }
    co_return rows.value;
}

// Answers the queue length after the report, which the database's error lines show.
int forwardCustomErrorReport(const diagnostics::CustomErrorReport& r)
{
    ErrorReportingService& reporter = ErrorReportingService::instance();
    reporter.reportCustomError(r.message, r.detail, r.context,
                               QJsonObject::fromVariantMap(r.additionalData), r.attachmentPaths);
    return static_cast<int>(reporter.queue().size());
}

QCoro::Task<void> sendHangReport(HangReport report)
{
    ErrorReportingService& reporter = ErrorReportingService::instance();
    reporter.reportCustomError(report.message, report.detail, report.context,
                               report.additionalData);
    co_await reporter.sendErrorsNow();
}

} // namespace

namespace startup {

QCoro::Task<void> fullscreenInit(AppView&)
{
    co_await AppFullscreen::init();
}

QCoro::Task<void> fullscreenKey(AppView&)
{
    if (!fullscreenKeyFilter()) {
        QCoreApplication* app = QCoreApplication::instance();
        auto* filter = new FullscreenKeyFilter(app);
        fullscreenKeyFilter().set(filter);
        app->installEventFilter(filter);
    }
    co_return;
}

bool fullscreenKeyInstalled()
{
    return static_cast<bool>(fullscreenKeyFilter());
}

QCoro::Task<void> buildErrorView(AppView&)
{
    BuildErrorView::install();
    co_return;
}

QCoro::Task<void> buildConfig(AppView&)
{
    BuildConfig::initialize();
    qInfo().noquote() << QStringLiteral("BuildConfig: cloudMessaging=") +
                             switchText(BuildConfig::cloudMessaging()) +
                             QStringLiteral(", errorReporting=") +
                             switchText(BuildConfig::errorReporting()) +
                             QStringLiteral(", serverStartup=") +
                             switchText(BuildConfig::serverStartup());
    co_return;
}


QCoro::Task<void> errorReporting(AppView&)
{
    ErrorReportingService::setContextQuery(&queryReportContext);
    ErrorReportingService::instance().initialize();
    diagnostics::setErrorReportSink(&forwardCustomErrorReport);
    qInfo().noquote() << QStringLiteral("✅ Error reporting service initialized");
    co_return;
}

QCoro::Task<void> hangMonitor(AppView&)
{
    HangWatchdog::setReportSink(&sendHangReport);
    // Database activity joins the watchdog's recent-activity ring from now on.
    diagnostics::setBreadcrumbSink(
        [](const QString& kind, const QString& text, std::optional<qint64> elapsedMs) {
            HangWatchdog::breadcrumb(kind, text, elapsedMs);
        });
    HangWatchdog::instance().startEventLoopMonitor();
    qInfo().noquote() << QStringLiteral("✅ Hang watchdog event-loop monitor started");
    co_return;
}

QCoro::Task<void> sessionToken(AppView&)
{
    co_await SecureAuthHelper::restoreSession();
}

QCoro::Task<void> tillRole(AppView&)
{
    co_await ServerInitializationService::initializeOnStartup();
}

QCoro::Task<void> terminalIdentity(AppView&)
{
    co_await TerminalIdentity::warmUp();
}

QCoro::Task<void> saleUpload(AppView&)
{
    SaleSyncService::start(); // runs on by itself; start-up does not wait for the first pass
    co_return;
}

QCoro::Task<void> cartSerialNumbers(AppView&)
{
    co_await initializeCartSerialNumbersAtStartUp();
}

QCoro::Task<void> productLoad(AppView&)
{
    co_await AppProductService::load();
}

QCoro::Task<void> productDefaults(AppView&)
{
    co_await AppProductService::applyProductDefaults();
}

// The open sales documents of the last run are read before any screen (a switch between them
// that a crash interrupted is finished here).
QCoro::Task<void> savedDrafts(AppView&)
{
    co_await RetailCheckout::readSavedDrafts();
}

QCoro::Task<void> windowTitle(AppView&)
{
    co_await AppProductService::applyWindowTitle();
}

QCoro::Task<void> productLine(AppView&)
{
    qInfo().noquote() << QStringLiteral("✅ Product: KavroBooks");
    co_return;
}

// The click player is prepared beside the later steps; a tap before it is ready prepares it.
QCoro::Task<void> beepPlayer(AppView&)
{
    diagnostics::safeRun([] { return BeepService::instance().init(); });
    co_return;
}

QCoro::Task<void> interruptedPayment(AppView&)
{
    co_await InterruptedPayment::check();
}

// Approved card charges left unrecorded by an earlier run are replayed beside the first screens;
// the compaction waits until the start is long over.
QCoro::Task<void> paymentOutbox(AppView&)
{
    diagnostics::safeRun([] { return PaymentOutbox::recoverPending(); });
    PaymentOutbox::startPeriodicRecovery();
    platform::clock().singleShot(PaymentOutbox::kCompactionDelay, nullptr, [] {
        diagnostics::safeRun([] { return PaymentOutbox::compact(); });
    });
    co_return;
}

// The card log opens early (and moves any legacy entries in) so the first payment finds it ready.
QCoro::Task<void> cardLogWarmUp(AppView&)
{
    diagnostics::safeRun([] { return GlobalCardLog::warmUp(); });
    co_return;
}

// A till that runs on its card terminal follows its saved Terminal+ mode from the start, so its
// loopback terminal address is not taken for a mistake before the settings screen opens.
QCoro::Task<void> terminalPlusFlag(AppView&)
{
    diagnostics::safeRun(&readTerminalPlusFlag);
    co_return;
}

QCoro::Task<void> reachingRunApp(AppView&)
{
    qInfo().noquote() << QStringLiteral("🚀 [STARTUP] reaching runApp()");
    DiagCounters::mark(QStringLiteral("app_start")); // not awaited: it completes by itself
    co_return;
}

QCoro::Task<void> lastActiveRecorder(AppView&)
{
    LastActiveRecorder::install();
    co_return;
}

QCoro::Task<void> runRootView(AppView& view)
{
    // Every page: the tap click outside, the boundary a report screenshots inside it; order
    // notifications frame the first screen; the zoom holds the whole window's content.
    GlobalTapBeep::install();
    ErrorReportDiagnosticsService::installRootBoundary();
    NotificationOverlay::installOnFirstScreen();
    view.runApp(new AppZoom(new MyApp), MyApp::kTitle);
    co_return;
}

} // namespace startup

// Steps 1 to 3 (engine, version, second-window branch) run in the entry before these. The
// numbers not listed belong to services that add their step here:
//   13 kitchen-display clean-up, 20 books rights,
//   21 scale restore (not awaited).
QList<StartupStep> StartupSequence::mainWindowSteps()
{
    return {
        {4, QStringLiteral("full screen"), &startup::fullscreenInit},
        {5, QStringLiteral("F11 key"), &startup::fullscreenKey},
        {6, QStringLiteral("build-error view"), &startup::buildErrorView},
        {7, QStringLiteral("build configuration"), &startup::buildConfig},
        {8, QStringLiteral("error reporting"), &startup::errorReporting},
        {9, QStringLiteral("hang monitor"), &startup::hangMonitor},
        // Before step 10: services started from here on send the restored credential.
        {9, QStringLiteral("session credential"), &startup::sessionToken},
        {10, QStringLiteral("till role and servers"), &startup::tillRole},
        {11, QStringLiteral("till identity"), &startup::terminalIdentity},
        {12, QStringLiteral("offline-sale upload"), &startup::saleUpload},
        {14, QStringLiteral("cart serial numbers"), &startup::cartSerialNumbers},
        {15, QStringLiteral("edition"), &startup::productLoad},
        {16, QStringLiteral("saved drafts"), &startup::savedDrafts},
        {17, QStringLiteral("edition defaults"), &startup::productDefaults},
        {18, QStringLiteral("window title"), &startup::windowTitle},
        {19, QStringLiteral("product"), &startup::productLine},
        {22, QStringLiteral("beep player"), &startup::beepPlayer, false},
        {23, QStringLiteral("interrupted payment"), &startup::interruptedPayment},
        {24, QStringLiteral("payment outbox"), &startup::paymentOutbox, false},
        {24, QStringLiteral("card log warm-up"), &startup::cardLogWarmUp, false},
        {24, QStringLiteral("Terminal+ flag"), &startup::terminalPlusFlag, false},
        {25, QStringLiteral("reaching runApp"), &startup::reachingRunApp},
        {26, QStringLiteral("last activity"), &startup::lastActiveRecorder},
        {27, QStringLiteral("root view"), &startup::runRootView},
    };
}
