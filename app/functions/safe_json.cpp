/*
 * Decodes stored JSON text without reporting errors, so callers can use the result straight away:
 * safeDecodedList accepts lists alone, while safeDecodedJson passes on whatever value was decoded.
 */
#include "functions/safe_json.h"

namespace safe_json {

OrderedJson::Array safeDecodedList(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("null")) {
        return {};
    }
    const std::optional<OrderedJson> parsed = OrderedJson::parse(trimmed);
    // An object is not wrapped into a one-item list; it gives an empty list.
    if (!parsed || !parsed->isArray()) {
        return {};
    }
    return parsed->items();
}

} // namespace safe_json

namespace safe_json {

OrderedJson safeDecodedJson(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("null")) {
        return OrderedJson::array();
    }
    const std::optional<OrderedJson> parsed = OrderedJson::parse(trimmed);
    if (!parsed || parsed->isNull()) {
        return OrderedJson::array();
    }
    return *parsed;
}

} // namespace safe_json
