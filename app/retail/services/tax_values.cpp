/*
 * Reads loosely typed JSON and QVariant values as ids and decimals, mostly by way of their text.
 * The textOf overloads give the text, and idOf and numberOf parse it with the two local helpers;
 * only a JSON number skips the text step in numberOf. A value that cannot be read gives nullopt
 * rather than zero, so a caller can tell it from a real 0.
 */
#include "retail/services/tax_values.h"

#include <QJsonValue>
#include <QVariant>

#include <cmath>

namespace taxvalues {

namespace {

std::optional<qint64> wholeOfText(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok) {
        return v;
    }
    // "12.0" as some exports write whole numbers.
    const double d = text.trimmed().toDouble(&ok);
    // The bound stays below 2^53 (about 9.007e15), where whole doubles are exact and the cast to
    // qint64 cannot overflow. "12.0" gives 12, "12.5" gives nothing.
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
        return qint64(d);
    }
    return std::nullopt;
}

std::optional<double> decimalOfText(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

} // namespace

std::optional<QString> textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == std::floor(d) && std::fabs(d) < 9.0e15) {
            return QString::number(qint64(d));
        }
        // Seventeen significant digits let the double be read back unchanged, at the price of
        // longer text: 0.1 becomes "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

std::optional<QString> textOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    // Doubles take the JSON route so that 12.0 held in a variant also reads "12".
    if (value.typeId() == QMetaType::Double) {
        return textOf(QJsonValue(value.toDouble()));
    }
    return value.toString();
}

std::optional<qint64> idOf(const QJsonValue& value)
{
    const std::optional<QString> text = textOf(value);
    if (!text || value.isBool()) {
        return std::nullopt;
    }
    return wholeOfText(*text);
}

std::optional<qint64> idOf(const QVariant& value)
{
    const std::optional<QString> text = textOf(value);
    if (!text) {
        return std::nullopt;
    }
    return wholeOfText(*text);
}

std::optional<double> numberOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        return std::isfinite(value.toDouble()) ? std::optional<double>(value.toDouble())
                                               : std::nullopt;
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    return decimalOfText(value.toString());
}

std::optional<double> numberOf(const QVariant& value)
{
    const std::optional<QString> text = textOf(value);
    if (!text) {
        return std::nullopt;
    }
    return decimalOfText(*text);
}

} // namespace taxvalues
