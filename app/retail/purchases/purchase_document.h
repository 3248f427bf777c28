#pragma once

// Reading the purchase document map: a bill or purchase order as the books backend returns it
// (`id`, `contact_id`, `contact`, `ref_no`, `transaction_date`, `purchase_lines`,
// `account_lines`, …). Values are cleaned before use: text trimmed, a missing value and the
// text "null" counting as empty; numbers and integers read through their text, so 12, 12.0
// and "12" are all read.

#include "retail/widgets/line_discount_dialog.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace purchasedoc {

// The value as trimmed text; empty for a missing or null value and for the text "null".
QString text(const QVariant& value);
inline QString text(const QVariantMap& map, const QString& key)
{
    return text(map.value(key));
}
// A whole number (12, 12.0, "12", " 12 "); none for anything else.
std::optional<qint64> integer(const QVariant& value);
inline std::optional<qint64> integer(const QVariantMap& map, const QString& key)
{
    return integer(map.value(key));
}
// A finite number (12.5, "12.5"); none for anything else.
std::optional<double> number(const QVariant& value);
inline double numberOr0(const QVariantMap& map, const QString& key)
{
    return number(map.value(key)).value_or(0);
}
// "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", ISO forms; none when the text does not read.
std::optional<QDateTime> dateTime(const QVariant& value);
std::optional<QDate> date(const QVariant& value);
// The value is a list (of anything).
bool isList(const QVariant& value);
// The map elements of a list value; none for a value that is not a list.
QList<QVariantMap> maps(const QVariant& value);
// true, 1, "1", "true" (any case).
bool truthy(const QVariant& value);

// The name of an item from its variation and product names: the product name alone when the
// variation name is blank, contains "default" or is "dummy" (any case), else
// "<product> — <variation>".
QString itemName(const QString& productName, const QString& variationName);

// The unit-cost text and line discount a saved line is shown with, from its `purchase_price`
// p, `pp_without_discount` L and `discount_percent` q: with q above 0.005 and L above p the
// cost is L and the discount is rebuilt (a percentage of q when it gives p to the
// thousandth, else a fixed L − p off each unit); otherwise the cost is p and no discount.
struct SavedLineCost {
    QString costText;
    LineDiscount discount;
};
SavedLineCost savedLineCost(double purchasePrice, double listPrice, double discountPercent);

} // namespace purchasedoc

// A bill (or purchase order) that arrived without its line lists, or with a total but no lines:
// saving it would replace its lines with what is showing.
bool billLoadIsIncomplete(const QVariantMap& document, bool isPo);
// Why such a document is not saved.
inline const QString kBillLoadIncompleteText = QStringLiteral(
    "This bill did not load in full, so it is not saved — saving it would replace its lines with "
    "what is showing. Close it and open it again.");
