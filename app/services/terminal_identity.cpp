/*
 * Keeps two facts about the till in the preference store: its role among the tills and its
 * three-character id. The role is worked out from the preferences on each call, and both sync
 * questions are answered from it. The id is also held in a process-wide cache, which is filled
 * only with a value read from the store or one whose save has just succeeded. Saving suspends the
 * coroutine, so the id code has to allow for another caller running in between.
 */
#include "services/terminal_identity.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>
#include <QRandomGenerator>

AppTypeDetector& AppTypeDetector::instance()
{
    static AppTypeDetector detector;
    return detector;
}

bool AppTypeDetector::isValidAppType(const QString& role)
{
    return role == kServer || role == kStandalone || role == kClient;
}

// A valid stored role wins. Anything else, an unknown word included, is ignored and the role
// follows from the other two keys: server mode on without an address gives server, on with an
// address gives client, and off gives standalone even when an address is stored.
QString AppTypeDetector::currentAppType() const
{
    const PreferenceStore& prefs = platform::preferences();
    const QString stored = prefs.getString(kAppTypeKey).value_or(QString());
    if (isValidAppType(stored)) {
        return stored;
    }
    const bool serverMode = prefs.getBool(kServerModeKey).value_or(false);
    const QString url = prefs.getString(kServerUrlKey).value_or(QString());
    if (serverMode) {
        return url.isEmpty() ? kServer : kClient;
    }
    return kStandalone;
}

QCoro::Task<QString> AppTypeDetector::getAppType() const
{
    co_return currentAppType();
}

QCoro::Task<AppTypeDetector::SetResult> AppTypeDetector::setAppType(QString role)
{
    if (!isValidAppType(role)) {
        co_return SetResult{false, QStringLiteral("Invalid app type: ") + role};
    }
    const bool saved = co_await platform::preferences().setString(kAppTypeKey, role);
    if (!saved) {
        co_return SetResult{false, QStringLiteral("Could not save the app type")};
    }
    qInfo().noquote() << "🔧 App type set to: " + role;
    co_return SetResult{true, {}};
}

QCoro::Task<bool> AppTypeDetector::shouldSyncToCloud() const
{
    co_return currentAppType() != kClient;
}

QCoro::Task<bool> AppTypeDetector::shouldServiceSyncToCloud(QString service) const
{
    static const QStringList shared = {QStringLiteral("table_status"),
                                       QStringLiteral("hold_orders"), QStringLiteral("kds_data"),
                                       QStringLiteral("cart_data")};
    // Only the four shared services depend on the role; for any other name the answer is true,
    // even on a client till.
    if (!shared.contains(service)) {
        co_return true;
    }
    co_return currentAppType() != kClient;
}

namespace {

// The hook is registered once, on first use, and makes the next id() read the store again after a
// platform reset. It calls this function from inside, so it must not run before `hooked` is
// initialised.
std::optional<QString>& cachedTerminalId()
{
    static std::optional<QString> id;
    static const bool hooked = [] {
        platform::onReset([] { cachedTerminalId().reset(); });
        return true;
    }();
    (void)hooked;
    return id;
}

// Three draws from 36 characters give 46656 possible ids, so two tills can end up with the same
// one; drawNew() is there for that case.
QString newTerminalId()
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString id;
    for (int i = 0; i < 3; ++i) {
        id += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    }
    return id;
}

} // namespace

QCoro::Task<std::optional<QString>> TerminalIdentity::id()
{
    // Copies: co_return of a non-const lvalue moves out of it (QCoro's return_value), which
    // would empty the cache.
    if (cachedTerminalId()) {
        const std::optional<QString> cached = cachedTerminalId();
        co_return cached;
    }
    const QString stored = platform::preferences().getString(kTerminalIdKey).value_or(QString());
    if (!stored.isEmpty()) {
        cachedTerminalId() = stored;
        co_return stored;
    }
    const QString made = newTerminalId();
    const bool saved = co_await platform::preferences().setString(kTerminalIdKey, made);
    if (!saved) {
        qWarning().noquote() << "Could not save the till id";
        co_return std::nullopt;
    }
    // Another caller may have made one while this write was on its way to disk.
    if (cachedTerminalId()) {
        const std::optional<QString> cached = cachedTerminalId();
        co_return cached;
    }
    cachedTerminalId() = made;
    co_return made;
}

QCoro::Task<std::optional<QString>> TerminalIdentity::displayName()
{
    const QString name =
        platform::preferences().getString(kTerminalNameKey).value_or(QString()).trimmed();
    if (!name.isEmpty()) {
        co_return name;
    }
    // Without a name this can draw and save an id, so asking for the display name may write to the
    // preferences. An id of 7QK gives "Till 7QK".
    const std::optional<QString> tillId = co_await id();
    if (!tillId) {
        co_return std::nullopt;
    }
    co_return QStringLiteral("Till ") + *tillId;
}

QCoro::Task<void> TerminalIdentity::warmUp()
{
    const std::optional<QString> tillId = co_await id();
    (void)tillId;
}

QCoro::Task<std::optional<QString>> TerminalIdentity::drawNew()
{
    const QString previous = cachedTerminalId().value_or(QString());
    QString made = newTerminalId();
    // With nothing cached, `previous` is empty and the first draw is taken.
    while (made == previous) {
        made = newTerminalId();
    }
    const QString key = kTerminalIdKey;
    const bool saved = co_await platform::preferences().setString(key, made);
    if (!saved) {
        qWarning().noquote() << "Could not save the till id";
        co_return std::nullopt;
    }
    cachedTerminalId() = made;
    co_return made;
}
