// Live stock of the demo business: every variation at the café (location 1) and the kiosk
// (location 2), and the rows changed since the stand-in started.
#include "books_backend/books_catalogue.h"

#include <QDateTime>
#include <QJsonArray>

namespace books {

namespace {

// Four fixed decimals, so 20 becomes "20.0000". stockAt turns this text back into a number, so a
// quantity set with more decimals reads back rounded to four.
QString stockQty(double qty)
{
    return QString::number(qty, 'f', 4);
}

// The row id joins both keys: variation 12 at location 2 gives 122. Ids stay distinct only while
// location ids are single digits.
QJsonObject stockRow(int variationId, int productId, int locationId, const QString& qty,
                     const QString& updatedAt)
{
    return QJsonObject{{"id", variationId * 10 + locationId},
                       {"product_id", productId},
                       {"product_variation_id", productId},
                       {"variation_id", variationId},
                       {"location_id", locationId},
                       {"qty_available", qty},
                       {"updated_at", updatedAt}};
}

// What each variation holds when the stand-in starts: at the café and at the kiosk.
double startingQty(int variationId, int locationId)
{
    // Variation 37 starts with 20 + 7 = 27 at the café and 2 * 3 = 6 at the kiosk. Multiples of 7
    // start at zero in the kiosk, and other locations hold nothing.
    return locationId == 1 ? 20 + (variationId % 30) : locationId == 2 ? (variationId % 7) * 3 : 0;
}

} // namespace

QString Catalogue::setStock(int variationId, int locationId, double qty)
{
    // Stamps sort as text in the order they were made, however fast they come.
    QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
        QStringLiteral("000Z");
    // Two calls within one millisecond, or a clock set back, give a stamp that is not above the
    // last one. The later of the two marks plus one millisecond is used then, so 10.123 is
    // followed by 10.124.
    if (stamp <= m_lastStockStamp || stamp <= kStockUpdatedAt) {
        const QString base = std::max(m_lastStockStamp, kStockUpdatedAt);
        // The first 23 characters end at the milliseconds and leave out the closing "000Z", which
        // the format cannot read.
        QDateTime t =
            QDateTime::fromString(base.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // The parsed time counts as local until this marks it as UTC, which keeps the clock digits
        // as they are.
        t.setTimeSpec(Qt::UTC);
        stamp = t.addMSecs(1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                QStringLiteral("000Z");
    }
    m_lastStockStamp = stamp;
    // Insert replaces the pair's earlier entry, so a sync sees only the latest quantity and stamp.
    m_stockChanges.insert({variationId, locationId}, StockEntry{stockQty(qty), stamp});
    return stamp;
}

// A quantity that was set wins, even for a variation outside the catalogue. Without one, ids run
// from 1 to the number of variations and others hold 0.
double Catalogue::stockAt(int variationId, int locationId) const
{
    if (const auto it = m_stockChanges.constFind({variationId, locationId});
        it != m_stockChanges.cend()) {
        return it.value().qty.toDouble();
    }
    if (variationId < 1 || variationId > int(m_variations.size())) {
        return 0;
    }
    return startingQty(variationId, locationId);
}

Answer Catalogue::stockAnswer(const QUrlQuery& query, bool mine) const
{
    if (m_stockSwitch.status != 200) {
        return Answer::json(m_stockSwitch.status,
                            QJsonObject{{"success", 0}, {"msg", "Server Error"}})
            .after(m_stockSwitch.delayMs);
    }
    const bool since = query.hasQueryItem(QStringLiteral("last_sync_time"));
    const QString mark = query.queryItemValue(QStringLiteral("last_sync_time"), QUrl::FullyDecoded);
    QJsonArray rows;
    if (mine) {
        // The rows as they started, unless changed since.
        if (!since || kStockUpdatedAt > mark) {
            // All starting rows share one stamp, so a single test lets them all in or leaves them
            // all out.
            for (int i = 0; i < int(m_variations.size()); ++i) {
                const int variationId = i + 1;
                const int productId = m_variations.at(i).first + 1;
                const std::pair<int, double> start[] = {{1, startingQty(variationId, 1)},
                                                        {2, startingQty(variationId, 2)}};
                for (const auto& [location, qty] : start) {
                    // Changed pairs are left to the loop below, or they would be listed twice.
                    if (!m_stockChanges.contains({variationId, location})) {
                        rows.append(stockRow(variationId, productId, location, stockQty(qty),
                                             kStockUpdatedAt));
                    }
                }
            }
        }
        for (auto it = m_stockChanges.cbegin(); it != m_stockChanges.cend(); ++it) {
            // Strictly later: a row stamped exactly at the mark is not sent again.
            if (since && !(it.value().updatedAt > mark)) {
                continue;
            }
            const int variationId = it.key().first;
            // setStock takes any variation id, so the range is tested before the lookup, and an
            // unknown variation gets product 0.
            const int productId = variationId >= 1 && variationId <= int(m_variations.size())
                                      ? m_variations.at(variationId - 1).first + 1
                                      : 0;
            rows.append(stockRow(variationId, productId, it.key().second, it.value().qty,
                                 it.value().updatedAt));
        }
    }
    return Answer::json(200, QJsonArray{QJsonObject{{"result", rows}}})
        .after(m_stockSwitch.delayMs);
}

} // namespace books
