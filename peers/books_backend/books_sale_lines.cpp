/*
 * Turns a sale's posted `products` into `sell_lines` on a copy, so the caller's object is left as
 * it was and `products` stays beside the new lines.
 */
#include "books_backend/books_sale_lines.h"

#include <QJsonArray>

namespace books {

QJsonObject withSellLines(const QJsonObject& sale)
{
    // The key alone decides: an empty or null `sell_lines` still counts as present and is not
    // rebuilt.
    if (sale.contains(QStringLiteral("sell_lines")) ||
        !sale.value(QStringLiteral("products")).isArray()) {
        return sale;
    }
    QJsonArray lines;
    for (const QJsonValue& v : sale.value(QStringLiteral("products")).toArray()) {
        const QJsonObject p = v.toObject();
        QJsonObject line;
        for (const char* key : {"product_id", "variation_id", "quantity", "unit_price",
                                "line_location_id", "class_id", "project_id"}) {
            const QString k = QString::fromLatin1(key);
            if (p.contains(k)) {
                line.insert(k, p.value(k));
            }
        }
        // These four keys change name. An absent source reads as Undefined, which
        // QJsonObject::insert does not store, so no empty key appears.
        line.insert(QStringLiteral("tax_id"), p.value(QStringLiteral("tax_rate_id")));
        line.insert(QStringLiteral("line_discount_type"), p.value(QStringLiteral("discount_type")));
        line.insert(QStringLiteral("line_discount_amount"),
                    p.value(QStringLiteral("discount_amount")));
        line.insert(QStringLiteral("sell_line_note"), p.value(QStringLiteral("note")));
        lines.append(line);
    }
    QJsonObject out = sale;
    out.insert(QStringLiteral("sell_lines"), lines);
    return out;
}

} // namespace books
