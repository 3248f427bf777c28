/*
 * Picks an item's unit cost by trying three places in the record in turn, and pairs it with a
 * label that tells which kind of cost it is. A costing record with a unit cost wins even when that
 * cost is 0, so the two purchase prices are read only when it is missing or null.
 */
#include "retail/qb/costing_method.h"

#include <QJsonValue>

#include <cmath>

namespace costing_method {

namespace {

double costNumber(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    // Text such as " 12.50 " reads as 12.5. Text that does not parse, or that parses to an
    // infinity or NaN, counts as 0, so callers get a finite number from text.
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

} // namespace

std::pair<double, QString> itemCostFor(const std::optional<QJsonObject>& product360)
{
    if (!product360) {
        return {0, QStringLiteral("Cost")};
    }
    const QJsonValue costing = product360->value(QStringLiteral("costing"));
    if (costing.isObject() && costing.toObject().contains(QStringLiteral("unit_cost")) &&
        !costing.toObject().value(QStringLiteral("unit_cost")).isNull()) {
        const QJsonObject c = costing.toObject();
        const QString method = c.value(QStringLiteral("method")).toString().trimmed().toLower();
        const QString label = method == QLatin1String("avco")   ? QStringLiteral("Avg cost")
                              : method == QLatin1String("lifo") ? QStringLiteral("LIFO cost")
                                                                : QStringLiteral("FIFO cost");
        return {costNumber(c.value(QStringLiteral("unit_cost"))), label};
    }
    const QJsonValue last = product360->value(QStringLiteral("last_purchase"));
    const double price =
        last.isObject() ? costNumber(last.toObject().value(QStringLiteral("purchase_price"))) : 0;
    if (price > 0) {
        return {price, QStringLiteral("Cost")};
    }
    const QJsonValue variation = product360->value(QStringLiteral("variation"));
    return {variation.isObject()
                ? costNumber(variation.toObject().value(QStringLiteral("default_purchase_price")))
                : 0,
            QStringLiteral("Cost")};
}

} // namespace costing_method
