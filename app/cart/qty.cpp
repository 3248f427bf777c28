/*
 * Rounds quantities and converts them for the wire, for display and from loose input. The other
 * functions go through qtyNormalise before they test or format, so they agree on what is whole or
 * zero: 1.23456 becomes 12345.6, then 12346, then 1.2346.
 */
#include "cart/qty.h"

#include <cmath>

namespace {
constexpr double kQtyFactor = 10000.0;
}

double qtyNormalise(double x)
{
    if (!std::isfinite(x)) {
        return 0;
    }
    // std::round rounds halves away from zero.
    return std::round(x * kQtyFactor) / kQtyFactor;
}

bool qtyIsWhole(double x)
{
    const double n = qtyNormalise(x);
    return n == std::trunc(n);
}

QVariant qtyForWire(double x)
{
    const double n = qtyNormalise(x);
    if (n == std::trunc(n)) {
        return QVariant::fromValue<qint64>(static_cast<qint64>(n));
    }
    return n;
}

QString qtyToString(double x)
{
    const double n = qtyNormalise(x);
    if (n == std::trunc(n)) {
        return QString::number(static_cast<qint64>(n));
    }
    // Four fixed decimals hold all that normalising kept; the padding zeros then go, so 2.5 passes
    // through "2.5000" to "2.5".
    QString s = QString::number(n, 'f', 4);
    while (s.endsWith(QLatin1Char('0'))) {
        s.chop(1);
    }
    if (s.endsWith(QLatin1Char('.'))) {
        s.chop(1);
    }
    return s;
}

bool qtyIsSellable(double x)
{
    // Tested after rounding: 0.00004 becomes 0 and is refused, 0.0001 passes.
    return qtyNormalise(x) > 0;
}

double qtyParse(const QVariant& value, double fallback)
{
    if (!value.isValid() || value.isNull()) {
        return fallback;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return qtyNormalise(value.toDouble());
    // Stopped here because its text, "true" or "false", is no quantity.
    case QMetaType::Bool:
        return fallback;
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        return fallback;
    }
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok ? qtyNormalise(d) : fallback;
}
