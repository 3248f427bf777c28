#pragma once

#include "utils/ordered_json.h"

#include <QString>

#include <optional>

// The tolerant reading rules of cart and legacy line maps: a value's text is parsed, and what does
// not parse takes a default instead of failing.
namespace cartread {

// The text parsed as an integer; 0 when null or unparsable (the double 12.0 included).
qint64 intOr0(const OrderedJson& v);
// The text parsed as an integer; none when null or unparsable.
std::optional<qint64> optInt(const OrderedJson& v);
// The text parsed as a finite double; 0 when null or unparsable.
double doubleOr0(const OrderedJson& v);
std::optional<double> optDouble(const OrderedJson& v);
// The value's text; the empty text for null.
QString textOr(const OrderedJson& v, const QString& whenNull = QString());
// Null is false, a boolean is itself, anything else is true when its text, lower-cased, is
// "1" or "true".
bool truthy(const OrderedJson& v);
// The value of `key`, or of `fallbackKey` when the first is missing or null.
const OrderedJson& either(const OrderedJson& map, QStringView key, QStringView fallbackKey);

} // namespace cartread
