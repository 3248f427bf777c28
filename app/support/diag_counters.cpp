/*
 * Keeps the per-day counters as one JSON object in the preferences and each mark as a preference
 * of its own. A bump rewrites the whole object and drops surplus days. Day keys have the form
 * yyyy-MM-dd, so sorting them as text also sorts them by date, which both the pruning and the
 * newest-first listing rely on.
 */
#include "support/diag_counters.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QJsonDocument>

#include <algorithm>

const QString DiagCounters::countersKey = QStringLiteral("diag_counters_v1");
const QString DiagCounters::markKeyPrefix = QStringLiteral("diag_mark_");

namespace {

// The stored object; anything absent, unreadable or not an object counts as empty.
QJsonObject storedCounterDays()
{
    const auto text = platform::preferences().getString(DiagCounters::countersKey);
    if (!text || text->isEmpty()) {
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString localIsoNow()
{
    return platform::clock().now().toLocalTime().toString(
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

QCoro::Task<void> DiagCounters::bump(QString name)
{
    try {
        // Read, change and hand to the store with no await in between, so that two bumps never
        // lose a count.
        QJsonObject days = storedCounterDays();
        // The first 10 characters of the timestamp are its date, in local time, so a new day
        // begins at the till's own midnight.
        const QString today = localIsoNow().left(10);
        if (!days.contains(today)) {
            days.insert(today, QJsonObject());
        }
        // If the stored value for today is not an object, it is left alone and this count is
        // dropped.
        if (days.value(today).isObject()) {
            QJsonObject counters = days.value(today).toObject();
            const QJsonValue current = counters.value(name);
            // A missing or non-numeric counter counts as 0, so its first bump stores 1.
            const qint64 count = current.isDouble() ? static_cast<qint64>(current.toDouble()) : 0;
            counters.insert(name, count + 1);
            days.insert(today, counters);
        }
        // With 8 days stored and 7 kept, the excess is 1 and the smallest key, the oldest day,
        // goes. Stored days are counted, not calendar days, so gaps in use leave older days in
        // place.
        if (days.size() > daysKept) {
            QStringList keys = days.keys();
            std::sort(keys.begin(), keys.end());
            const auto excess = keys.size() - daysKept;
            for (qsizetype i = 0; i < excess; ++i) {
                days.remove(keys.at(i));
            }
        }
        const QString text = QString::fromUtf8(QJsonDocument(days).toJson(QJsonDocument::Compact));
        co_await platform::preferences().setString(countersKey, text);
    } catch (...) {
        // A lost count is better than a failing caller.
    }
}

QCoro::Task<void> DiagCounters::mark(QString name)
{
    try {
        co_await platform::preferences().setString(markKeyPrefix + name, localIsoNow());
    } catch (...) {
    }
}

std::optional<QString> DiagCounters::readMark(const QString& name)
{
    return platform::preferences().getString(markKeyPrefix + name);
}

QList<DiagCounterDay> DiagCounters::all()
{
    const QJsonObject days = storedCounterDays();
    QList<DiagCounterDay> out;
    out.reserve(days.size());
    // QJsonObject iterates in ascending key order, so walking back from the end yields the newest
    // day first.
    for (auto it = days.constEnd(); it != days.constBegin();) {
        --it;
        out.append({it.key(), it.value().toObject()});
    }
    return out;
}
