/*
 * Reads one preference in the form the caller needs, whatever type its writer used. integer()
 * tries getInt() first, then the output of text() as a whole number, and last as a decimal.
 */
#include "functions/stored_values.h"

#include "platform/preference_store.h"
#include "utils/ordered_json.h"

#include <cmath>

namespace stored_values {

std::optional<QString> text(const PreferenceStore& prefs, const QString& key)
{
    const std::optional<PreferenceValue> v = prefs.value(key);
    if (!v) {
        return std::nullopt;
    }
    if (const auto* s = std::get_if<QString>(&*v)) {
        return *s;
    }
    if (const auto* i = std::get_if<qint64>(&*v)) {
        return QString::number(*i);
    }
    if (const auto* d = std::get_if<double>(&*v)) {
        return doubleText(*d);
    }
    if (const auto* b = std::get_if<bool>(&*v)) {
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    }
    // A value of another type reads like an absent one.
    return std::nullopt;
}

QString textOr(const PreferenceStore& prefs, const QString& key, const QString& fallback)
{
    return text(prefs, key).value_or(fallback);
}

std::optional<qint64> integer(const PreferenceStore& prefs, const QString& key)
{
    if (const auto i = prefs.getInt(key)) {
        return i;
    }
    const std::optional<QString> t = text(prefs, key);
    if (!t) {
        return std::nullopt;
    }
    if (const auto i = parseIntText(*t)) {
        return i;
    }
    if (const auto d = parseDoubleText(*t)) {
        // The cast drops the fraction: a text "2.9" gives 2.
        return static_cast<qint64>(*d);
    }
    return std::nullopt;
}

double numberOr0(const PreferenceStore& prefs, const QString& key)
{
    const std::optional<double> n = prefs.getNumber(key);
    // Infinity and NaN become 0, so they cannot spread through later sums.
    return n && std::isfinite(*n) ? *n : 0;
}

} // namespace stored_values
