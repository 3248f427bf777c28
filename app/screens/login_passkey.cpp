/*
 * Signs a user in through the browser and reshapes the result into the token answer that a
 * password sign-in receives, so _afterToken can finish both ways alike. The attempt is run by
 * _signInWithPasskey, which holds the running-attempt flag for it. After both waits that come
 * before the hand-over the view is checked again, because the screen may have closed in the
 * meantime.
 */
#include "screens/login_state.h"
#include "screens/login_view.h"

#include "platform/platform_services.h"
#include "security/passkey_handoff.h"
#include "security/security_api.h"
#include "services/terminal_identity.h"

#include <QPointer>

namespace {

QCoro::Task<SecurityResult> startPasskeySignIn()
{
    const SecurityResult r = co_await SecurityApi::passkeyStart();
    co_return r;
}

} // namespace

// Neither the form nor a client till's server is checked: the browser proves the user.
QCoro::Task<void> LoginState::runPasskeyAttempt()
{
    const QString appType = co_await AppTypeDetector::instance().getAppType();
    if (!viewShown()) {
        co_return;
    }
    logEvent(QStringLiteral("passkey_sign_in_start"));
    // Held weakly: the widget may be destroyed while the browser is still open.
    QPointer<QWidget> host(m_view->dialogHost());
    if (!host) {
        co_return;
    }
    const PasskeyHandoff::Start start = &startPasskeySignIn;
    const QString title = QStringLiteral("Sign in with a passkey");
    const QString waiting = QStringLiteral("Waiting for your passkey…");
    const std::optional<SecurityResult> result =
        co_await PasskeyHandoff::run(host, start, title, waiting);
    if (!viewShown() || !result) {
        co_return;
    }
    const QJsonValue access = result->data.value(QStringLiteral("access_token"));
    // A missing, null or empty token counts as a refusal. The result's own message is shown only
    // when the data has no message or a null one.
    if (access.isUndefined() || access.isNull() || access.toVariant().toString().isEmpty()) {
        const QJsonValue message = result->data.value(QStringLiteral("message"));
        const QString reason = message.isUndefined() || message.isNull()
                                   ? result->message
                                   : message.toVariant().toString();
        _showLoginFailure(QStringLiteral("Login failed: ") + reason);
        co_return;
    }
    setUsername(result->data.value(QStringLiteral("username")).toVariant().toString());
    m_password.clear();
    m_view->showFields(m_username, m_password);
    setBusy(true);
    logEvent(QStringLiteral("passkey_sign_in_token"));
    const QJsonValue tokenType = result->data.value(QStringLiteral("token_type"));
    // Both values are turned into text here, because _afterToken refuses an access_token that is
    // not a string and Model::fromJson refuses such a token_type.
    const QJsonObject answer{
        {QStringLiteral("token_type"), tokenType.isUndefined() || tokenType.isNull()
                                           ? QStringLiteral("Bearer")
                                           : tokenType.toVariant().toString()},
        {QStringLiteral("access_token"), access.toVariant().toString()}};
    const QJsonValue handed(answer);
    co_await _afterToken(handed, appType, true);
}
