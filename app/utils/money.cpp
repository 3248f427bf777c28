/*
 * Converts money amounts between doubles, text and whole cents, and rounds them to two decimals,
 * four decimals or a cash step. Non-finite numbers and unreadable text become zero rather than an
 * error, so callers can't tell them from a real zero. wire() and roundToStep() both go through
 * roundCents(), and no state is kept.
 */
#include "utils/money.h"

#include <QLocale>
#include <QtMath>

#include <cmath>

namespace {

// Halves away from zero, as the cents rounding of the cash step needs.
double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

} // namespace

namespace money {

double roundCents(double v)
{
    if (!qIsFinite(v)) {
        return 0.0;
    }
    // Rounds the stored binary value, so 1.005, held slightly below that, gives 1.00, while
    // cents() gives 101. The return line drops the sign of a negative zero.
    const double r = QString::number(v, 'f', 2).toDouble();
    return r == 0 ? 0.0 : r;
}

double roundFour(double v)
{
    if (!qIsFinite(v)) {
        return 0.0;
    }
    const double r = QString::number(v, 'f', 4).toDouble();
    return r == 0 ? 0.0 : r;
}

QString wire(double v)
{
    return QString::number(roundCents(v), 'f', 2);
}

double parseOrZero(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && qIsFinite(v) ? v : 0.0;
}

double roundToStep(const QString& amount, const QString& step)
{
    const double value = parseOrZero(amount);
    const double stepValue = parseOrZero(step.trimmed().isEmpty() ? QStringLiteral("0") : step);
    if (stepValue <= 0) {
        return roundCents(value);
    }
    const double cents = roundHalfAway(value * 100);
    const double stepCents = roundHalfAway(stepValue * 100);
    if (stepCents <= 0) {
        return roundCents(value);
    }
    // With 12.37 and a step of 0.05 this is 1237 / 5 = 247.4, so 247 steps, or 12.35.
    const double steps = roundHalfAway(cents / stepCents);
    return roundCents(steps * stepCents / 100);
}

QString normalizedStep(const QString& raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("0");
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !qIsFinite(v)) {
        return QStringLiteral("0");
    }
    return t;
}

qint64 cents(double v)
{
    if (!qIsFinite(v)) {
        return 0;
    }
    // The shortest text is the decimal the amount was written as, so its third decimal decides.
    const QString text = QLocale::c().toString(std::abs(v), 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // Padding makes the single decimal of 0.1 count as 10 cents, not 1.
    const QString first2 = (fraction + QStringLiteral("00")).left(2);
    qint64 c = whole.toLongLong() * 100 + first2.toLongLong();
    if (fraction.size() > 2 && fraction.at(2) >= QLatin1Char('5')) {
        ++c;
    }
    return v < 0 ? -c : c;
}

} // namespace money
