/*
 * Gives this computer a lasting key and a name for sign-in, and keeps a short-lived proof between
 * two sign-ins. key() looks in memory, then the secure store, then the fallback preference, and
 * makes a new key only when none of them yields one long enough. The key and the proof each sit in
 * one static value shared by all callers. signInFields() waits for key() before it builds its
 * list, and take() has to finish before forSignIn() has a proof to give.
 */
#include "security/device_identity.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "platform/secure_store.h"
#include "platform/clock.h"
#include "retail/services/pooled_http.h"
#include "security/security_api.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

struct KnownKey {
    QString key;
};

ResetValue<KnownKey>& knownKey()
{
    static ResetValue<KnownKey> value;
    return value;
}

struct KeptProof {
    QString proof;
    QString username;
    qint64 expiresMs = 0;
};

ResetValue<KeptProof>& keptProof()
{
    static ResetValue<KeptProof> value;
    return value;
}

bool usable(const std::optional<QString>& text)
{
    return text && text->size() >= DeviceIdentity::kUsableLength;
}

} // namespace

QString DeviceIdentity::_random()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString key;
    key.reserve(40);
    for (int i = 0; i < 40; ++i) {
        // bounded() excludes its upper end, so the index runs from 0 to 61 over the 62 characters.
        // The 40 characters pass the 32 that usable() asks for, so a stored key is accepted on the
        // next run.
        key.append(
            alphabet.at(static_cast<int>(QRandomGenerator::system()->bounded(alphabet.size()))));
    }
    return key;
}

QString DeviceIdentity::deviceName(const QString& hostName)
{
    const QString name = hostName.trimmed();
    if (name.isEmpty() || name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("Mac");
    }
    return name;
}

QString DeviceIdentity::name()
{
    return deviceName(DeviceName::value());
}

// Every wait is followed by a look at the memory, and the memory is set before any write is
// awaited, so a call that overlaps the first takes the first one's key.
QCoro::Task<QString> DeviceIdentity::key()
{
    if (!knownKey()->key.isEmpty()) {
        const QString known = knownKey()->key;
        co_return known;
    }
    const SecureStoreResult stored = co_await platform::secureStore().read(kDeviceKeyEntry);
    if (!knownKey()->key.isEmpty()) {
        const QString known = knownKey()->key;
        co_return known;
    }
    // A failed read counts as no stored key, so the search goes on to the fallback.
    const std::optional<QString> storedKey =
        stored.ok ? stored.value : std::optional<QString>();
    if (usable(storedKey)) {
        knownKey()->key = *storedKey;
        const QString found = *storedKey;
        co_return found;
    }
    const std::optional<QString> fallback = platform::preferences().getString(kFallbackKey);
    if (usable(fallback)) {
        knownKey()->key = *fallback;
        const QString moved = *fallback;
        const SecureStoreResult written =
            co_await platform::secureStore().write(kDeviceKeyEntry, moved);
        // The preference is removed only once the secure store has the key; after a failed write
        // it stays, and the next run can find it there again.
        if (written.ok) {
            co_await platform::preferences().remove(kFallbackKey);
        }
        co_return moved;
    }
    const QString fresh = _random();
    knownKey()->key = fresh;
    // When the store refuses it, the key lives in memory for this run and nowhere else.
    co_await platform::secureStore().write(kDeviceKeyEntry, fresh);
    co_return fresh;
}

QCoro::Task<DeviceIdentity::Fields> DeviceIdentity::signInFields()
{
    const QString deviceKey = co_await key();
    co_return Fields{{QStringLiteral("device_key"), deviceKey},
                     {QStringLiteral("device_name"), name()},
                     {QStringLiteral("device_platform"), QStringLiteral("Mac")}};
}

QCoro::Task<void> CompanySwitchProof::take()
{
    clear();
    const SecurityResult answer = co_await SecurityApi::linkProof();
    const QString proof = answer.data.value(QStringLiteral("proof")).toString();
    // An answer without a proof ends here, with the memory already emptied by clear().
    if (!answer.ok || proof.isEmpty()) {
        co_return;
    }
    const QString owner = answer.data.value(QStringLiteral("username")).toString();
    *keptProof() = KeptProof{proof, owner,
                             platform::clock().nowMs() + kLifetimeSeconds * 1000};
}

std::optional<CompanySwitchProof::Pair> CompanySwitchProof::forSignIn(const QString& username)
{
    const KeptProof& kept = *keptProof();
    // The end is the clock at the answer plus 840 s, that is 840,000 ms; at exactly that
    // millisecond the proof is still given.
    if (kept.proof.isEmpty() || platform::clock().nowMs() > kept.expiresMs) {
        return std::nullopt;
    }
    // Case and outer spaces in the typed name are ignored, so " Till1" counts as the same login as
    // "till1" and gets no proof.
    if (kept.username.toLower() == username.trimmed().toLower()) {
        return std::nullopt;
    }
    return Pair{kept.proof, kept.username};
}

void CompanySwitchProof::clear()
{
    *keptProof() = KeptProof{};
}
