/*
 * Decides whether a backend answer ends the current session and, if so, runs the sign-out once.
 * report() compares the request's credential with the one held in memory, takes the guard from
 * beginSignOut() and hands it to endSession(), which stops polling, clears the closing password,
 * awaits the sign-out hook and then calls the sign-in hook. The shared signingOut flag keeps a
 * second sign-out from starting, and the guard clears it when released or destroyed. Hooks must be
 * set beforehand, since an unset one is skipped.
 */
#include "retail/services/session_expiry.h"

#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "retail/chat/team_chat_service.h"
#include "retail/services/closing_password.h"
#include "services/support_chat_service.h"

#include <QDebug>

#include <exception>

namespace {

struct ExpiryState {
    bool signingOut = false;
    SessionExpiry::SignOutHook signOut;
    SessionExpiry::SignInHook signIn;
};

ExpiryState& expiryState()
{
    static ExpiryState state;
    static const bool hooked = [] {
        // A reset drops both hooks along with the flag, so they have to be set again afterwards.
        platform::onReset([] { expiryState() = ExpiryState{}; });
        return true;
    }();
    (void)hooked;
    return state;
}

} // namespace

const QString SessionExpiry::kBanner = QStringLiteral(
    "You were signed out because this account was signed in on another device. Sign in again to "
    "continue. Each person should use their own login.");

void SessionExpiry::setSignOutHook(SignOutHook hook)
{
    expiryState().signOut = std::move(hook);
}

void SessionExpiry::setSignInHook(SignInHook hook)
{
    expiryState().signIn = std::move(hook);
}

bool SessionExpiry::isEndOfSession(const QString& body, const QString& currentCredential,
                                   int status, const std::optional<QString>& requestCredential)
{
    // The credentials must be equal so that a late 401 for an older credential cannot end a newer
    // session.
    return status == 401 && body.toLower().contains(QStringLiteral("unauthenticated")) &&
           requestCredential && !requestCredential->isEmpty() && !currentCredential.isEmpty() &&
           *requestCredential == currentCredential;
}

namespace {

QCoro::Task<void> nothingToDo()
{
    co_return;
}

QCoro::Task<void> endSession(SessionExpiry::SignOutGuard guard)
{
    try {
        SupportChatService::instance().stopBadgePolling();
        TeamChatService::instance().stopBadgePolling();
        ClosingPassword::clear();
        // A copy, so that replacing or resetting the hook during the await does not destroy the
        // function being run.
        const SessionExpiry::SignOutHook signOut = expiryState().signOut;
        if (signOut) {
            co_await signOut();
        }
        const SessionExpiry::SignInHook signIn = expiryState().signIn;
        if (signIn) {
            signIn(SessionExpiry::kBanner);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("SessionExpiry: could not complete sign-out: ") +
                                  QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("SessionExpiry: could not complete sign-out: ") +
                                  QStringLiteral("unknown error");
    }
    // Cleared in every case, so that a later session can be ended again.
    guard.release();
}

} // namespace

// A plain function: the arguments are read before anything is awaited.
QCoro::Task<void> SessionExpiry::report(const QString& body, int status,
                                        const std::optional<QString>& requestCredential)
{
    if (signOutRunning()) {
        return nothingToDo();
    }
    const QString current = SecureAuthHelper::memoryToken().value_or(QString());
    if (!isEndOfSession(body, current, status, requestCredential)) {
        return nothingToDo();
    }
    auto guard = beginSignOut();
    if (!guard) {
        return nothingToDo();
    }
    // The guard moves into the coroutine, which keeps the flag set until the sign-out has
    // finished.
    return endSession(std::move(*guard));
}

SessionExpiry::SignOutGuard::SignOutGuard(SignOutGuard&& other) noexcept : m_held(other.m_held)
{
    // The source must let go, or its destructor would clear the flag while the new guard still
    // holds it. beginSignOut() depends on this when its temporary moves into the optional.
    other.m_held = false;
}

SessionExpiry::SignOutGuard::~SignOutGuard()
{
    release();
}

void SessionExpiry::SignOutGuard::release()
{
    // After an explicit release the destructor does nothing, so it cannot clear a flag that a
    // later sign-out has set.
    if (m_held) {
        m_held = false;
        expiryState().signingOut = false;
    }
}

std::optional<SessionExpiry::SignOutGuard> SessionExpiry::beginSignOut()
{
    if (expiryState().signingOut) {
        return std::nullopt;
    }
    expiryState().signingOut = true;
    return SignOutGuard();
}

bool SessionExpiry::signOutRunning()
{
    return expiryState().signingOut;
}
