/*
 * Asks the books server at a fixed interval whether the session token is still accepted, and signs
 * the till out when it is not. tick() re-arms the timer and starts ping(), which treats only a 401
 * for the token still held as the end of the session; other failures are logged and skipped.
 * handleUnauthorized() then stops the checks, logs out, shows the session-ended dialog and opens
 * the sign-in screen. m_busy keeps checks from overlapping, and m_generation tells a check in
 * flight that the service was stopped or started meanwhile.
 */
#include "services/token_check_service.h"

#include "diagnostics/error_reports.h"
#include "functions/common_functions.h"
#include "helpers/secure_auth_helper.h"
#include "navigator.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/pooled_http.h"
#include "retail/services/session_expiry.h"
#include "screens/login.h"
#include "services/books_server.h"
#include "services/url_controller.h"
#include "ui_widgets/service_dialogs.h"

#include <QCoreApplication>
#include <QDebug>

#include <exception>

namespace {

// A platform reset empties the presenter, after which showSessionExpiredDialog() falls back to its
// own dialog. The hook is registered once, on first use.
TokenCheckService::SessionEndedPresenter& sessionEndedPresenter()
{
    static TokenCheckService::SessionEndedPresenter presenter;
    static const bool hooked = [] {
        platform::onReset([] { sessionEndedPresenter() = nullptr; });
        return true;
    }();
    (void)hooked;
    return presenter;
}

void tokenLog(const QString& line)
{
    qInfo().noquote() << QStringLiteral("[TOKEN_CHECK] ") + line;
}

// Used for each result that is neither a success nor a 401, so an answered request can land here
// too: status 503 gives "HTTP 503".
QString failureKind(const HttpAnswer& answer)
{
    switch (answer.outcome) {
    case HttpAnswer::Outcome::Answered:
        return QStringLiteral("HTTP %1").arg(answer.status);
    case HttpAnswer::Outcome::TimedOut:
        return QStringLiteral("timeout");
    case HttpAnswer::Outcome::Failed:
        break;
    }
    return QStringLiteral("connection error: ") + answer.error;
}

// The kit's dialog over the window of the root navigator's current screen.
QCoro::Task<int> presentSessionEndedOverRootScreen(SessionEndedDialogSpec spec)
{
    return showSessionEndedDialog(rootScreenWindow(), std::move(spec));
}

void disarm(int timerId)
{
    // After a reset the clock may be gone, and its timers with it.
    if (timerId != 0 && platform::registry().clock) {
        platform::registry().clock->cancel(timerId);
    }
}

} // namespace

SessionEndedDialogSpec SessionEndedDialogSpec::standard()
{
    SessionEndedDialogSpec spec;
    spec.icon = QStringLiteral("lock");
    spec.accent = QColor(0xFF, 0x98, 0x00);
    spec.title = QStringLiteral("Session Terminated");
    spec.message = QStringLiteral(
        "Your session has been ended because this account was signed in on another device.");
    spec.note = QStringLiteral("If this wasn't you, we recommend changing your password "
                               "immediately to secure your account.");
    spec.button = QStringLiteral("Sign In Again");
    spec.dismissOnTapOutside = false;
    return spec;
}

TokenCheckService& TokenCheckService::instance()
{
    static TokenCheckService service;
    static const bool hooked = [] {
        // Does what stop() does, without the log line. Raising the generation keeps a check that
        // outlives the reset from clearing m_busy for a newer one.
        platform::onReset([] {
            disarm(service.m_timerId);
            service.m_timerId = 0;
            service.m_busy = false;
            ++service.m_generation;
        });
        return true;
    }();
    (void)hooked;
    return service;
}

void TokenCheckService::setSessionEndedPresenter(SessionEndedPresenter presenter)
{
    sessionEndedPresenter() = std::move(presenter);
}

// Does nothing while already running. The first check comes one full interval after this call, not
// at once.
void TokenCheckService::start()
{
    if (m_timerId != 0) {
        return;
    }
    ++m_generation;
    m_timerId = platform::clock().singleShot(kInterval, QCoreApplication::instance(),
                                             [this] { tick(); });
    tokenLog(QStringLiteral("Started (interval: %1s)").arg(kInterval.count()));
}

// A check in flight is not cancelled. m_busy is cleared all the same, so that after a new start()
// the old check does not hold up new ones.
void TokenCheckService::stop()
{
    disarm(m_timerId);
    m_timerId = 0;
    m_busy = false;
    ++m_generation;
    tokenLog(QStringLiteral("Stopped"));
}

bool TokenCheckService::isRunning() const
{
    return m_timerId != 0;
}

void TokenCheckService::tick()
{
    // Periodic: the next tick is due 12 s after this one, however long this check takes.
    m_timerId = platform::clock().singleShot(kInterval, QCoreApplication::instance(),
                                             [this] { tick(); });
    ping(); // runs on by itself
}

QCoro::Task<void> TokenCheckService::ping()
{
    TokenCheckService& self = instance();
    // One check at a time, and none while a sign-out for the backend runs.
    if (self.m_busy || SessionExpiry::signOutRunning()) {
        co_return;
    }
    self.m_busy = true;
    // Remembered across the waits below. If stop() raises the generation from 5 to 6 while the
    // request is out, this check still holds 5 and leaves m_busy alone at the end. The same
    // happens after a handled 401, since handleUnauthorized() calls stop() itself.
    const int generation = self.m_generation;
    try {
        const std::optional<QString> token = co_await SecureAuthHelper::getToken();
        const QUrl url(UrlController().baseUrl + kPath);
        // Without a token neither branch runs: nothing is sent or logged, and the timer simply
        // goes on.
        if (token && !BooksServer::isSafeAddress(url)) {
            // The credential never travels in the clear beyond this computer.
            tokenLog(QStringLiteral("Non-401 error (the books server address must use https) — "
                                    "skipping tick"));
        } else if (token) {
            const HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                                      {QByteArrayLiteral("Authorization"), token->toUtf8()}};
            const HttpAnswer answer = co_await PooledHttp::instance().get(url, headers, kTimeout);
            const bool answered = answer.outcome == HttpAnswer::Outcome::Answered;
            if (answered && answer.status >= 200 && answer.status < 300) {
                tokenLog(QStringLiteral("Token valid (%1)").arg(answer.status));
            } else if (answered && answer.status == 401) {
                // A 401 for a token replaced meanwhile (a new sign-in) ends nothing.
                if (SecureAuthHelper::memoryToken() == token) {
                    tokenLog(QStringLiteral("401 — token invalidated, logging out..."));
                    co_await handleUnauthorized();
                } else {
                    tokenLog(QStringLiteral("401 for a token no longer held — ignored"));
                }
            } else {
                // A timeout, a lost connection or a status such as 503 says nothing about the
                // token, so the session goes on and the next tick asks again.
                tokenLog(QStringLiteral("Non-401 error (") + failureKind(answer) +
                         QStringLiteral(") — skipping tick"));
            }
        }
    } catch (const std::exception& e) {
        tokenLog(QStringLiteral("Unexpected error — skipping tick: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        tokenLog(QStringLiteral("Unexpected error — skipping tick: unknown error"));
    }
    // A stop (or a stop and a new start) meanwhile has already settled the flag.
    if (self.m_generation == generation) {
        self.m_busy = false;
    }
}

QCoro::Task<void> TokenCheckService::handleUnauthorized()
{
    // The flag the books client's session end holds too: one sign-out and one screen in all.
    auto guard = SessionExpiry::beginSignOut();
    if (!guard) {
        co_return;
    }
    // Stopped before the logout, so no further tick falls into the sign-out or the time the dialog
    // is open.
    instance().stop();
    QString failure;
    try {
        co_await CommonFunctions::logoutFunc(false);
        co_await showSessionExpiredDialog();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Reached after success and failure alike, because both catch blocks only note the text, and
    // no earlier than the dialog's end. The failure is reported after the release.
    guard->release();
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[TOKEN_CHECK] Sign-out after 401 failed: ") +
                                    failure;
        diagnostics::CustomErrorReport report;
        report.message = QStringLiteral("Sign-out after a refused session token failed");
        report.detail = failure;
        report.context = QStringLiteral("TokenCheckService");
        diagnostics::reportCustomError(report);
    }
}

QCoro::Task<void> TokenCheckService::showSessionExpiredDialog()
{
    // With no current screen there is nothing to show the dialog over, so the sign-in screen opens
    // directly.
    if (!navigatorKey().currentScreen()) {
        Login::openAsOnlyRoute();
        co_return;
    }
    const SessionEndedDialogSpec spec = SessionEndedDialogSpec::standard();
    // A local copy, because the stored presenter can be replaced or emptied while the dialog is
    // open. If the presenter is a coroutine lambda, its captures live in this object and must last
    // until the wait below ends.
    const SessionEndedPresenter presenter = sessionEndedPresenter()
                                                ? sessionEndedPresenter()
                                                : SessionEndedPresenter(&presentSessionEndedOverRootScreen);
    QCoro::Task<int> shown = presenter(spec);
    const int pressed = co_await std::move(shown);
    (void)pressed; // one button: whatever closed it, sign-in comes next
    Login::openAsOnlyRoute();
}
