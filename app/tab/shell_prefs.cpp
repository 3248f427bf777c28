/*
 * Reads and writes the shells' preferences with fixed fallbacks: a missing flag reads as false, a
 * missing text as empty and a missing cart count as "0". Readers of numbers and text try one
 * stored type and then another, and nothing is cached, so a call sees the store as it is then.
 * postOnce() keeps no state of its own; it uses the caller's flag to fold repeated requests into
 * one queued run.
 */
#include "tab/shell_prefs.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QTimer>

namespace shell_prefs {

std::optional<qint64> readInt(const QString& key)
{
    const PreferenceStore& prefs = platform::preferences();
    // An integer as it is, else a number in another form, cut to its whole part.
    if (const auto i = prefs.getInt(key)) {
        return i;
    }
    if (const auto n = prefs.getNumber(key)) {
        return static_cast<qint64>(*n);
    }
    return std::nullopt;
}

void postOnce(QObject* owner, bool& queued, std::function<void()> run)
{
    if (queued) {
        return;
    }
    queued = true;
    QTimer::singleShot(0, owner, [&queued, run = std::move(run)] {
        // The flag drops before `run` starts, so a request made from inside `run` queues another
        // turn instead of being lost.
        queued = false;
        diagnostics::safeCall(run);
    });
}

bool readBool(const QString& key)
{
    return platform::preferences().getBool(key).value_or(false);
}

QString readText(const QString& key)
{
    const PreferenceStore& prefs = platform::preferences();
    if (const auto s = prefs.getString(key)) {
        return *s;
    }
    if (const auto i = prefs.getInt(key)) {
        return QString::number(*i);
    }
    return QString();
}

QString cartCount()
{
    const PreferenceStore& prefs = platform::preferences();
    if (const auto s = prefs.getString(kTotal)) {
        return *s;
    }
    if (const auto i = prefs.getInt(kTotal)) {
        return QString::number(*i);
    }
    return QStringLiteral("0");
}

QString screenName(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Home");
    case 1:
        return QStringLiteral("Category");
    case 2:
        return QStringLiteral("Cart");
    default:
        return {};
    }
}

void writeTab(int index)
{
    PreferenceStore& prefs = platform::preferences();
    prefs.setInt(kIndex, index);
    const QString name = screenName(index);
    if (!name.isEmpty()) {
        // A tab outside 0 to 2 has no name, so `screen` keeps the last named tab while `index`
        // moves on.
        prefs.setString(kScreen, name);
    }
}

bool isFollowedKey(const QString& key)
{
    return key == kIndex || key == kPayHold || key == kTotal;
}

} // namespace shell_prefs
