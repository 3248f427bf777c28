// An item's purchase and sales lines, its hand-set cost price and its stock card.
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Builds the path for the history, cost and movement requests and guards them all: id 7 with the
// tail /cost gives product-360/7/cost, while an id below 1 gives none and the caller fails before
// sending.
std::optional<QString> itemPath(qint64 variationId, const QString& tail)
{
    if (variationId < 1) {
        return std::nullopt;
    }
    return QStringLiteral("product-360/") + QString::number(variationId) + tail;
}

QString notAVariation(qint64 variationId)
{
    return QStringLiteral("Not a variation: ") + QString::number(variationId);
}

// The rows of one history page: a paginated answer holds them under `data` → `data`.
QJsonArray historyRows(const QJsonValue& body)
{
    // A plain list directly under data is taken as well. Another shape gives no rows, which
    // productHistory reads as the last page.
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (data.isObject() && data.toObject().value(QStringLiteral("data")).isArray()) {
        return data.toObject().value(QStringLiteral("data")).toArray();
    }
    return data.isArray() ? data.toArray() : QJsonArray();
}

// An empty result means the answer was unreadable, while a card without rows is a valid one. The
// data list is required for that reason, but the meta map is not.
std::optional<RetailApi::StockCard> readStockCard(const QJsonValue& body)
{
    const QJsonObject answer = body.toObject();
    const QJsonValue data = answer.value(QStringLiteral("data"));
    if (!body.isObject() || !data.isArray()) {
        return std::nullopt;
    }
    RetailApi::StockCard card;
    for (const QJsonValue& v : data.toArray()) {
        if (v.isObject()) {
            card.rows.append(v);
        }
    }
    const QJsonValue metaValue = answer.value(QStringLiteral("meta"));
    const QJsonObject meta = metaValue.isObject() ? metaValue.toObject() : QJsonObject();
    // A figure that is missing or cannot be read as a number becomes 0, so a zero on the card does
    // not prove that the server sent one.
    card.closing = taxvalues::numberOf(meta.value(QStringLiteral("closing"))).value_or(0);
    card.onHand = taxvalues::numberOf(meta.value(QStringLiteral("on_hand"))).value_or(0);
    card.unexplained = taxvalues::numberOf(meta.value(QStringLiteral("unexplained"))).value_or(0);
    return card;
}

} // namespace

// Gathers the pages one after another into a single list, in the order the server gives them. The
// date bounds are optional and independent: a missing one is left out of the query.
QCoro::Task<RetailResult<QJsonArray>> RetailApi::productHistory(qint64 variationId, bool purchases,
                                                                std::optional<QString> startDate,
                                                                std::optional<QString> endDate)
{
    const std::optional<QString> path =
        itemPath(variationId, purchases ? QStringLiteral("/purchases") : QStringLiteral("/sales"));
    if (!path) {
        co_return RetailResult<QJsonArray>::failure(notAVariation(variationId));
    }
    const std::function<QJsonArray(const QJsonValue&)> parse = historyRows;
    QJsonArray all;
    // At most kHistoryPages requests go out, which ends the loop even if the server keeps
    // answering with full pages. Rows beyond that limit are not read.
    for (int page = 1; page <= kHistoryPages; ++page) {
        Query query;
        if (startDate) {
            query.append({QStringLiteral("start_date"), *startDate});
        }
        if (endDate) {
            query.append({QStringLiteral("end_date"), *endDate});
        }
        query.append({QStringLiteral("per_page"), QString::number(kHistoryPageSize)});
        // The first page is asked for without a page number; the parameter appears from page 2 on.
        if (page > 1) {
            query.append({QStringLiteral("page"), QString::number(page)});
        }
        const std::optional<Query> asked = query;
        const QString where = *path;
        const RetailResult<QJsonArray> got = co_await get<QJsonArray>(where, parse, asked);
        if (!got.ok()) {
            // A failure on a later page fails the whole call, and the rows gathered so far are
            // dropped, so a caller never takes a partial history for a full one.
            co_return got;
        }
        const QJsonArray rows = got.data().value_or(QJsonArray());
        for (const QJsonValue& row : rows) {
            all.append(row);
        }
        // A page that is not full is the last. If the page size were 100, 250 rows would end on
        // the third page with 50 rows, and 200 rows would need a third, empty page to end.
        if (rows.size() < kHistoryPageSize) {
            break;
        }
    }
    co_return RetailResult<QJsonArray>::success(all);
}

QCoro::Task<RetailResult<bool>> RetailApi::setProductCost(qint64 variationId, double cost)
{
    const std::optional<QString> path = itemPath(variationId, QStringLiteral("/cost"));
    if (!path) {
        co_return RetailResult<bool>::failure(notAVariation(variationId));
    }
    const QJsonObject body{{QStringLiteral("cost"), cost}};
    const QString where = *path;
    const RetailResult<bool> result = co_await postJson(where, body);
    co_return result;
}

QCoro::Task<RetailResult<RetailApi::StockCard>>
RetailApi::stockCard(qint64 variationId, std::optional<qint64> locationId)
{
    const std::optional<QString> path = itemPath(variationId, QStringLiteral("/movements"));
    if (!path) {
        co_return RetailResult<StockCard>::failure(notAVariation(variationId));
    }
    // Without a location no query is passed at all, rather than one with an empty value.
    std::optional<Query> query;
    if (locationId) {
        query = Query{{QStringLiteral("location_id"), QString::number(*locationId)}};
    }
    const std::function<std::optional<StockCard>(const QJsonValue&)> parse = readStockCard;
    const QString where = *path;
    const RetailResult<std::optional<StockCard>> got =
        co_await get<std::optional<StockCard>>(where, parse, query);
    if (!got.ok()) {
        co_return RetailResult<StockCard>::failure(got.msg().value_or(QString()), got.status());
    }
    // The result wraps an optional in an optional. This folds the two, so a missing value and an
    // unreadable card take the same path below.
    const std::optional<StockCard> card = got.data().value_or(std::nullopt);
    // The request itself went through here, so this failure has its own text and passes on no
    // status.
    if (!card) {
        co_return RetailResult<StockCard>::failure(
            QStringLiteral("The server's answer was not a stock card."));
    }
    co_return RetailResult<StockCard>::success(*card);
}
