/*
 * Supplies both ends of an item search's second line: the SQL columns to select and the text made
 * from a result row. The JSON keys for prices and quantities must match the column names and
 * aliases in the fragment. The fragment leaves out `sub_sku` and `enable_stock`, so the query has
 * to select those itself.
 */
#include "retail/widgets/item_option_line.h"

#include "retail/services/retail_fmt.h"
#include "retail/services/tax_values.h"

#include <QStringList>

#include <cmath>

namespace {

QString writtenText(const QJsonValue& v)
{
    return taxvalues::textOf(v).value_or(QString());
}

// A whole number without decimals, any other with exactly two.
QString optionQty(const QJsonValue& v)
{
    // A value that yields no number counts as 0. 12.0 gives "12" and 2.5 gives "2.50"; the 1e15
    // bound keeps the cast within qint64.
    const double d = taxvalues::numberOf(v).value_or(0.0);
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        return QString::number(static_cast<qint64>(d));
    }
    return QString::number(d, 'f', 2);
}

} // namespace

QString itemOptionLine(const QJsonObject& row, bool purchase)
{
    QStringList parts;
    const QString sku = writtenText(row.value(QStringLiteral("sub_sku"))).trimmed();
    // A SKU reading "null" is treated as having none.
    if (!sku.isEmpty() && sku != QStringLiteral("null")) {
        parts << sku;
    }
    const QJsonValue stockFlag = row.value(QStringLiteral("enable_stock"));
    // Only a written 0 hides the stock; a row without the flag still shows it.
    const bool stockOff = !stockFlag.isUndefined() && writtenText(stockFlag) == QStringLiteral("0");
    if (!stockOff) {
        const QString here = optionQty(row.value(QStringLiteral("qty_here")));
        const QString all = optionQty(row.value(QStringLiteral("qty_all")));
        // Compares the formatted texts, so quantities that print alike appear once: 3 and 3 give
        // "Stock 3", 3 and 10 give "Stock 3 here · 10 in all".
        parts << (here == all ? QStringLiteral("Stock ") + here
                              : QStringLiteral("Stock ") + here + QStringLiteral(" here \u00B7 ") +
                                    all + QStringLiteral(" in all"));
    }
    const QJsonValue priceValue = row.value(purchase ? QStringLiteral("default_purchase_price")
                                                     : QStringLiteral("default_sell_price"));
    // Without a readable price the part is left out, where a missing quantity shows as 0.
    if (const std::optional<double> price = taxvalues::numberOf(priceValue)) {
        parts << (purchase ? QStringLiteral("Cost ") : QStringLiteral("Price ")) +
                     RetailFmt::money(*price);
    }
    return parts.join(QStringLiteral("   \u00B7   "));
}

namespace {

// The item-picker columns with `here` standing for the location.
QString optionColumns(const QString& here)
{
    // SUM over no rows is NULL, which COALESCE turns into 0 for an item without stock rows.
    return QStringLiteral(
               "v.default_sell_price, v.default_purchase_price, "
               "COALESCE((SELECT SUM(vld.qty_available) FROM variation_location_details vld "
               "WHERE vld.variation_id = v.id), 0) AS qty_all, "
               "COALESCE((SELECT SUM(vld.qty_available) FROM variation_location_details vld "
               "WHERE vld.variation_id = v.id AND vld.location_id = %1), 0) AS qty_here")
        .arg(here);
}

} // namespace

QString itemOptionColumns(qint64 locationId)
{
    return optionColumns(QString::number(locationId));
}

QString itemOptionColumnsBound()
{
    // The "?" stands in the select list, so with positional binding its value comes before those
    // of a later WHERE clause.
    return optionColumns(QStringLiteral("?"));
}
