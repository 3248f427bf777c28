/*
 * Puts the parse functions of OrderedJson behind helpers that swap a failed parse for a default or
 * an empty optional.
 */
#include "cart/models/cart_reading.h"

namespace cartread {

qint64 intOr0(const OrderedJson& v)
{
    return v.parseInt().value_or(0);
}

std::optional<qint64> optInt(const OrderedJson& v)
{
    return v.parseInt();
}

double doubleOr0(const OrderedJson& v)
{
    return v.parseDouble().value_or(0.0);
}

std::optional<double> optDouble(const OrderedJson& v)
{
    return v.parseDouble();
}

QString textOr(const OrderedJson& v, const QString& whenNull)
{
    return v.isNull() ? whenNull : v.text();
}

bool truthy(const OrderedJson& v)
{
    if (v.isNull()) {
        return false;
    }
    if (v.isBool()) {
        return v.toBool();
    }
    // Going through the text makes the number 1 and the string "TRUE" both true; 2 and "yes" are
    // false.
    const QString t = v.text().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true");
}

const OrderedJson& either(const OrderedJson& map, QStringView key, QStringView fallbackKey)
{
    const OrderedJson& first = map.value(key);
    // Null alone triggers the fallback, so an empty text or 0 under `key` still wins.
    return first.isNull() ? map.value(fallbackKey) : first;
}

} // namespace cartread
