/*
 * Reads and writes the sign-in secrets in the secure store and mirrors the session token in one
 * in-memory slot. Start-up goes through restoreSession(), which either fills that slot through
 * getToken() or, after a sign-out, empties it and deletes the stored entry. Saving, reading and
 * clearing the token each update the slot, and memoryToken() returns it without touching the
 * store. The username and password are never held in the slot.
 */
#include "helpers/secure_auth_helper.h"

#include "last_active_recorder.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QDebug>

namespace {

std::optional<QString>& heldToken()
{
    static std::optional<QString> token;
    // Registered once, on first use, so that a platform reset also forgets the token.
    static const bool hooked = [] {
        platform::onReset([] { heldToken().reset(); });
        return true;
    }();
    (void)hooked;
    return token;
}

// The parameters are taken by value because the coroutine suspends at the read: references to the
// callers' temporary strings would dangle by the time the failure is logged.
QCoro::Task<std::optional<QString>> readNonEmpty(QString key, QString failureText)
{
    const SecureStoreResult r = co_await platform::secureStore().read(key);
    if (!r.ok) {
        qDebug().noquote() << failureText + r.error;
        co_return std::nullopt;
    }
    // An empty stored string counts as nothing saved, so callers have a single case to handle.
    if (!r.value || r.value->isEmpty()) {
        co_return std::nullopt;
    }
    co_return r.value;
}

} // namespace

QCoro::Task<std::optional<QString>> SecureAuthHelper::getSavedUsername()
{
    return readNonEmpty(kUsernameKey, QStringLiteral("❌ Failed to read username: "));
}

QCoro::Task<std::optional<QString>> SecureAuthHelper::getSavedPassword()
{
    return readNonEmpty(kPasswordKey, QStringLiteral("❌ Failed to read password: "));
}

QCoro::Task<void> SecureAuthHelper::saveCredentials(QString username, QString password)
{
    const SecureStoreResult user = co_await platform::secureStore().write(kUsernameKey, username);
    // The steps run in order and the first failure ends the call: the password is written only
    // after the username was stored.
    if (!user.ok) {
        qDebug().noquote() << QStringLiteral("❌ Failed to save credentials: ") + user.error;
        co_return;
    }
    const SecureStoreResult pass = co_await platform::secureStore().write(kPasswordKey, password);
    if (!pass.ok) {
        qDebug().noquote() << QStringLiteral("❌ Failed to save credentials: ") + pass.error;
        co_return;
    }
    qDebug().noquote() << QStringLiteral("✅ Credentials saved to secure storage");
}

QCoro::Task<void> SecureAuthHelper::clearCredentials()
{
    const SecureStoreResult user = co_await platform::secureStore().remove(kUsernameKey);
    if (!user.ok) {
        qDebug().noquote() << QStringLiteral("❌ Failed to clear credentials: ") + user.error;
        co_return;
    }
    const SecureStoreResult pass = co_await platform::secureStore().remove(kPasswordKey);
    if (!pass.ok) {
        qDebug().noquote() << QStringLiteral("❌ Failed to clear credentials: ") + pass.error;
        co_return;
    }
    qDebug().noquote() << QStringLiteral("✅ Credentials cleared from all storage");
}

QCoro::Task<void> SecureAuthHelper::setRememberMe(bool enabled)
{
    co_await platform::preferences().setBool(kRememberMeKey, enabled);
}

bool SecureAuthHelper::isRememberMeEnabled()
{
    // A choice that was never saved counts as off.
    return platform::preferences().getBool(kRememberMeKey).value_or(false);
}

QCoro::Task<void> SecureAuthHelper::restoreSession()
{
    // The sign-out flag is checked before the token is read, so a leftover entry never reaches
    // memory.
    if (platform::preferences().getBool(LastActiveRecorder::kIsLogoutKey).value_or(false)) {
        // A sign-out whose delete did not reach the store must not sign the till back in.
        heldToken().reset();
        co_await platform::secureStore().remove(kTokenKey);
        co_return;
    }
    // Called for its side effect of filling the in-memory slot; the returned value is not needed.
    co_await getToken();
}

QCoro::Task<std::optional<QString>> SecureAuthHelper::getToken()
{
    const SecureStoreResult r = co_await platform::secureStore().read(kTokenKey);
    // A token of blanks only counts as absent. Trimming serves the test alone: the token is kept
    // and returned exactly as stored. Any failed read also empties the slot, so memory does not
    // keep a token the store could not confirm.
    if (!r.ok || !r.value || r.value->trimmed().isEmpty()) {
        heldToken().reset();
        co_return std::nullopt;
    }
    heldToken() = *r.value;
    co_return r.value;
}

QCoro::Task<bool> SecureAuthHelper::saveToken(QString token)
{
    const SecureStoreResult r = co_await platform::secureStore().write(kTokenKey, token);
    if (!r.ok) {
        qDebug().noquote() << QStringLiteral("⚠️ SecureAuthHelper.saveToken failed: ") +
                                  r.error;
    }
    // Runs after a failed write too; the return value is how the caller learns that the token will
    // not survive a restart.
    heldToken() = token;
    co_return r.ok;
}

QCoro::Task<bool> SecureAuthHelper::clearToken()
{
    // Cleared before the first suspension, so requests sent while the delete is pending no longer
    // find the token, and a failed delete leaves memory empty as well.
    heldToken().reset();
    const SecureStoreResult r = co_await platform::secureStore().remove(kTokenKey);
    if (!r.ok) {
        qWarning().noquote() << QStringLiteral(
                                    "SecureAuthHelper.clearToken secure delete failed: ") +
                                    r.error;
    }
    co_return r.ok;
}

std::optional<QString> SecureAuthHelper::memoryToken()
{
    return heldToken();
}
