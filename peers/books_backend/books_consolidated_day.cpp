// The stand-in's consolidated day: what every store rang inside one UTC day, midnight to
// midnight, whatever each store's own clock said. Shape:
//
// GET accounting/consolidated-day?date=yyyy-MM-dd
//   200 {"success": 1, "data": {"date", "applies", "covered", "note", "total",
//        "by_location": [{"name", "timezone", "documents", "total"}, …]}}
//   `applies` holds when the stores keep more than one clock. Each document counts in the UTC
//   day of its moment (its store's wall-clock time read in the store's zone); `by_location`
//   lists the stores that rang something in the window, in the order the stores were first
//   seen. `covered` is false with the gap's note while BooksBackend::setConsolidatedDayGap
//   holds one. 422 for a missing or unreadable date.

#include "books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>

namespace books {

namespace {

Answer consolidatedRefusal(int status, const QString& msg)
{
    return Answer::json(
        status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
}

// The moment a store's wall-clock time stands for.
QDateTime storeMomentUtc(const QString& timezone, const QDateTime& localTime)
{
    const QTimeZone zone(timezone.toUtf8());
    const QDateTime at(localTime.date(), localTime.time(),
                       zone.isValid() ? zone : QTimeZone::utc());
    return at.toUTC();
}

} // namespace

void BooksBackend::addStoreDocument(const QString& store, const QString& timezone,
                                    const QDateTime& localTime, qint64 cents)
{
    m_storeDocuments.append(StoreDocument{store, timezone, localTime, cents});
}

void BooksBackend::addDemoConsolidatedDay(const QDate& utcDay)
{
    const QString vancouver = QStringLiteral("America/Vancouver");
    const QString toronto = QStringLiteral("America/Toronto");
    const QString granville = QStringLiteral("Granville Street");
    const QString queen = QStringLiteral("Queen Street West");
    const QDate before = utcDay.addDays(-1);
    // Vancouver's late evening is already the next day in UTC.
    addStoreDocument(granville, vancouver, QDateTime(before, QTime(21, 30)), 4250);
    addStoreDocument(granville, vancouver, QDateTime(utcDay, QTime(10, 15)), 1899);
    addStoreDocument(granville, vancouver, QDateTime(utcDay, QTime(14, 40)), 12675);
    addStoreDocument(granville, vancouver, QDateTime(utcDay, QTime(18, 20)), 3310);
    addStoreDocument(queen, toronto, QDateTime(utcDay, QTime(9, 5)), 2480);
    addStoreDocument(queen, toronto, QDateTime(utcDay, QTime(12, 30)), 8945);
    addStoreDocument(queen, toronto, QDateTime(utcDay, QTime(17, 45)), 15600);
    addStoreDocument(queen, toronto, QDateTime(before, QTime(16, 10)), 700);
}

std::optional<Answer> BooksBackend::consolidatedDayAnswer(const QByteArray& method,
                                                          const QString& path,
                                                          const QHttpServerRequest& request) const
{
    if (method != "GET" || path != QStringLiteral("accounting/consolidated-day")) {
        return std::nullopt;
    }
    const QString dateText = request.query().queryItemValue(QStringLiteral("date"));
    const QDate day = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) {
        return consolidatedRefusal(422, QStringLiteral("Give date as yyyy-MM-dd."));
    }
    const QDateTime from = day.startOfDay(QTimeZone::utc());
    const QDateTime to = day.addDays(1).startOfDay(QTimeZone::utc());

    struct Contribution {
        QString store;
        QString timezone;
        int documents = 0;
        qint64 cents = 0;
    };
    QList<Contribution> stores; // every store, in the order first seen
    QStringList zones;
    for (const StoreDocument& doc : m_storeDocuments) {
        auto it = std::find_if(stores.begin(), stores.end(),
                               [&doc](const Contribution& c) { return c.store == doc.store; });
        if (it == stores.end()) {
            stores.append(Contribution{doc.store, doc.timezone, 0, 0});
            it = stores.end() - 1;
        }
        if (!zones.contains(doc.timezone)) {
            zones.append(doc.timezone);
        }
        const QDateTime at = storeMomentUtc(doc.timezone, doc.localTime);
        if (at >= from && at < to) {
            ++it->documents;
            it->cents += doc.cents;
        }
    }
    QJsonArray byLocation;
    qint64 total = 0;
    for (const Contribution& c : stores) {
        if (c.documents == 0) {
            continue;
        }
        total += c.cents;
        byLocation.append(QJsonObject{{QStringLiteral("name"), c.store},
                                      {QStringLiteral("timezone"), c.timezone},
                                      {QStringLiteral("documents"), c.documents},
                                      {QStringLiteral("total"), double(c.cents) / 100.0}});
    }
    const QJsonObject data{{QStringLiteral("date"), dateText},
                           {QStringLiteral("applies"), zones.size() > 1},
                           {QStringLiteral("covered"), m_consolidatedDayGap.isEmpty()},
                           {QStringLiteral("note"), m_consolidatedDayGap},
                           {QStringLiteral("total"), double(total) / 100.0},
                           {QStringLiteral("by_location"), byLocation}};
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

} // namespace books
