/*
 * Holds what a till needs for its link to the server till: the token, the certificate pin, an
 * installation id and the current link problem. The token is read from the secure store, with a
 * fallback that moves one left in the preferences. Pin and id stay in the preferences and are
 * checked for their form when read, so damaged text counts as missing. Token and id come from the
 * same random generator.
 */
#include "Local_db/server_link_config.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "platform/secure_store.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

namespace {

ResetValue<QString>& linkProblemText()
{
    static ResetValue<QString> text;
    return text;
}

QCoro::Task<std::optional<QString>> migratedFromPreferences()
{
    PreferenceStore& prefs = platform::preferences();
    const QString old = prefs.getString(ServerLinkConfig::kTokenKey).value_or(QString());
    if (old.isEmpty()) {
        co_return std::nullopt;
    }
    const QString key = ServerLinkConfig::kTokenKey;
    const SecureStoreResult written = co_await platform::secureStore().write(key, old);
    if (!written.ok) {
        // Left where it was rather than lost; the next read tries again.
        qWarning().noquote() << "Could not move the server access token to the secure store: " +
                                    written.error;
        co_return old;
    }
    // Removed only after the secure write succeeded, so the token is at no point in neither place.
    // If the removal fails, the secure copy still wins, because token() looks there first.
    const bool removed = co_await prefs.remove(key);
    (void)removed;
    co_return old;
}

} // namespace

QCoro::Task<std::optional<QString>> ServerLinkConfig::token()
{
    const QString key = kTokenKey;
    const SecureStoreResult r = co_await platform::secureStore().read(key);
    // An empty value and a failed read both go on to the preferences, where a token not yet moved
    // may still lie.
    if (r.ok && r.value && !r.value->isEmpty()) {
        co_return r.value;
    }
    if (!r.ok) {
        qWarning().noquote() << "Could not read the server access token: " + r.error;
    }
    const std::optional<QString> moved = co_await migratedFromPreferences();
    co_return moved;
}

QCoro::Task<HttpHeaders> ServerLinkConfig::authHeaders()
{
    const std::optional<QString> t = co_await token();
    if (!t) {
        co_return HttpHeaders{};
    }
    co_return HttpHeaders{{kTokenHeader, t->toUtf8()}};
}

QCoro::Task<std::optional<QString>> ServerLinkConfig::ensureToken()
{
    const std::optional<QString> existing = co_await token();
    if (existing) {
        co_return existing;
    }
    const QString made = _generateToken();
    const bool stored = co_await storeToken(made);
    // A token that could not be stored is not handed out, since a till paired with it would no
    // longer match after a restart.
    if (!stored) {
        co_return std::nullopt;
    }
    co_return made;
}

QCoro::Task<bool> ServerLinkConfig::storeToken(QString token)
{
    const QString key = kTokenKey;
    const SecureStoreResult r = co_await platform::secureStore().write(key, token);
    if (!r.ok) {
        qWarning().noquote() << "Could not store the server access token: " + r.error;
    }
    co_return r.ok;
}

std::optional<QString> ServerLinkConfig::pin()
{
    const QString stored = platform::preferences().getString(kPinKey).value_or(QString());
    if (!isFingerprint(stored)) {
        return std::nullopt;
    }
    return stored;
}

bool ServerLinkConfig::linkIsPinned(const QString& serverUrl)
{
    return serverUrl.startsWith(QLatin1String("https://")) && pin().has_value();
}

// Upper-case digits or colons between the bytes do not match, so a pin has to be stored as 64 bare
// lower-case digits.
bool ServerLinkConfig::isFingerprint(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    return shape.match(text).hasMatch();
}

QString ServerLinkConfig::linkProblem()
{
    return *linkProblemText();
}

void ServerLinkConfig::setLinkProblem(const QString& text)
{
    *linkProblemText() = text;
}

QString ServerLinkConfig::_generateToken()
{
    // Four 32-bit words are 16 bytes; base64 turns them into 24 characters ending in "==", and
    // dropping the padding leaves the 22 that isTokenShaped expects.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool ServerLinkConfig::isTokenShaped(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{22}$"));
    return shape.match(text).hasMatch();
}

QCoro::Task<std::optional<QString>> ServerLinkConfig::installId()
{
    PreferenceStore& prefs = platform::preferences();
    const QString stored = prefs.getString(kInstallIdKey).value_or(QString());
    // An id of the wrong form is replaced like a missing one. A new id that cannot be saved is not
    // returned, because the next call would make a different one and the till would appear under
    // two ids.
    if (isTokenShaped(stored)) {
        co_return stored;
    }
    const QString made = _generateToken();
    const QString key = kInstallIdKey;
    const bool saved = co_await prefs.setString(key, made);
    if (!saved) {
        co_return std::nullopt;
    }
    co_return made;
}
