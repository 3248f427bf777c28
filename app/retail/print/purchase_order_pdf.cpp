#include "retail/print/purchase_order_pdf.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/services/retail_fmt.h"

#include <QSet>

namespace purchase_order_pdf {

using namespace pdf_read;

bool isPurchaseOrder(const QJsonValue& flag)
{
    if (flag.isBool()) {
        return flag.toBool();
    }
    if (flag.isDouble()) {
        return flag.toDouble() == 1;
    }
    if (flag.isString()) {
        const QString t = flag.toString().trimmed();
        return t == QLatin1String("1") || t == QLatin1String("true");
    }
    return false;
}

QCoro::Task<Destinations> _loadDestinations(QList<QJsonObject> lines)
{
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QJsonObject& line : lines) {
        bool whole = false;
        const qint64 id = text(line.value(QStringLiteral("location_id"))).toLongLong(&whole);
        if (whole && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    Destinations out;
    if (ids.isEmpty()) {
        co_return out;
    }
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    QStringList marks;
    QVariantList args{business};
    for (qint64 id : ids) {
        marks << QStringLiteral("?");
        args << id;
    }
    const QString sql =
        QStringLiteral("SELECT id, name, landmark, city, state, zip_code, country FROM "
                       "business_locations WHERE business_id = ? AND id IN (%1)")
            .arg(marks.join(QStringLiteral(", ")));
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        co_return out;
    }
    for (const DbRow& row : rows.value) {
        auto col = [&row](const char* name) {
            return text(QJsonValue::fromVariant(row.value(QString::fromLatin1(name))));
        };
        const QString key = col("id");
        if (key.isEmpty() || out.byId.contains(key)) {
            continue;
        }
        out.ids << key;
        out.byId.insert(key, Destination{joinNonEmpty({col("landmark"), col("city"), col("state"),
                                                       col("zip_code"), col("country")},
                                                      QStringLiteral(", ")),
                                         col("name")});
    }
    co_return out;
}

std::optional<Destination> _lineDest(const QJsonObject& line, const Destinations& destinations)
{
    const auto found = destinations.byId.constFind(text(line.value(QStringLiteral("location_id"))));
    if (found != destinations.byId.cend()) {
        return *found;
    }
    const QString own = text(line.value(QStringLiteral("location_name")));
    if (!own.isEmpty()) {
        return Destination{QString(), own};
    }
    return std::nullopt;
}

QString _itemName(const QJsonObject& line, const QString& joiner)
{
    const QString product = plain(line.value(QStringLiteral("product_name")));
    const QString variation = text(line.value(QStringLiteral("variation_name")));
    const QString lower = variation.toLower();
    if (variation.isEmpty() || lower.contains(QLatin1String("default")) ||
        lower == QLatin1String("dummy")) {
        return product;
    }
    return product + joiner + variation;
}

QString _statusLabel(const QString& status)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("ordered"), QStringLiteral("Ordered")},
        {QStringLiteral("partial"), QStringLiteral("Partially received")},
        {QStringLiteral("completed"), QStringLiteral("Fully received")},
        {QStringLiteral("received"), QStringLiteral("Received")},
        {QStringLiteral("pending"), QStringLiteral("Pending")},
    };
    return words.value(status.toLower(), status);
}

CostCell _costCell(double lineDiscount, double listCost, double unitCost, double quantity)
{
    CostCell cell{RetailFmt::money(unitCost), QString()};
    if (lineDiscount > 0.004 && listCost > unitCost + 0.0001) {
        const double perUnit = lineDiscount / (quantity > 0 ? quantity : 1);
        cell.less =
            RetailFmt::money(listCost) + QStringLiteral(" less ") + RetailFmt::money(perUnit);
    }
    return cell;
}

} // namespace purchase_order_pdf
