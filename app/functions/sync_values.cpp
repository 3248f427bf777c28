/*
 * Converts single JSON values into texts, numbers and QVariants that can be bound to SQL columns.
 * textForm is the base for the text kinds and for lists and objects, while isIntegerNumber decides
 * wherever a number must be kept whole or become a real. Times go through localStamp, which calls
 * convertedStamp and remembers the last result. Values that cannot be converted give an empty
 * optional, an empty text or an invalid QVariant, not an exception.
 */
#include "functions/sync_values.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace syncvalues {

namespace {

// Qt's parser keeps whole numbers (also "2.0") as integers; a whole double reads the same.
bool isIntegerNumber(const QJsonValue& v)
{
    if (!v.isDouble()) {
        return false;
    }
    const double d = v.toDouble();
    // The bound lies just below the largest qint64, about 9.22e18, so toInteger cannot overflow
    // for a value that passes. 2.0 passes and 2.5 does not.
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

QVariant numberVariant(const QJsonValue& v)
{
    if (isIntegerNumber(v)) {
        return QVariant(v.toInteger());
    }
    return QVariant(v.toDouble());
}

QString convertedStamp(const QString& text)
{
    // Static, so the pattern is compiled once and not for every row. Fraction and zone are
    // optional, but hours, minutes and seconds must all be there.
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[T "
                       "](\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?\\s*(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch()) {
        return QString();
    }
    const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
    QTime time = QTime::fromString(m.captured(2), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid()) {
        return QString();
    }
    // Padded or cut to six digits: "5" becomes "500000", which is 500 ms and no microseconds;
    // "123456789" becomes "123456".
    const QString fraction = (m.captured(3) + QStringLiteral("000000")).left(6);
    time = time.addMSecs(fraction.left(3).toInt());
    // QTime holds milliseconds only, so the last three digits travel as text and are appended
    // after the conversion; a zone shift does not alter them.
    const QString micros = fraction.mid(3, 3);
    const QString zone = m.captured(4);
    QDateTime at;
    // A time without a zone is taken as local already and keeps its hour.
    if (zone.isEmpty()) {
        at = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        at = QDateTime(date, time, Qt::UTC);
    } else {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        // "+05:30" is reduced to "0530" and gives (5 * 60 + 30) * 60 = 19800 seconds; a leading
        // minus makes it negative.
        const int seconds = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
        at = QDateTime(date, time, Qt::OffsetFromUTC, zone.startsWith('-') ? -seconds : seconds);
    }
    QString out = at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (micros != QLatin1String("000")) {
        out += micros;
    }
    return out;
}

} // namespace

std::optional<QString> textForm(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        if (isIntegerNumber(v)) {
            return QString::number(v.toInteger());
        }
        const double d = v.toDouble();
        QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
        // Whole numbers below 9.2e18 have already returned above. A text with an exponent gets no
        // ".0", which would spoil it.
        if (std::isfinite(d) && std::trunc(d) == d && !s.contains(QLatin1Char('e'))) {
            s += QStringLiteral(".0");
        }
        return s;
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

QVariant asText(const QJsonValue& v)
{
    return QVariant(textForm(v).value_or(QStringLiteral("null")));
}

QVariant asTextOrEmpty(const QJsonValue& v)
{
    return QVariant(textForm(v).value_or(QString()));
}

QVariant asNumber(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return numberVariant(v);
    case QJsonValue::Bool:
        return QVariant(qint64(v.toBool() ? 1 : 0));
    case QJsonValue::String: {
        const QString s = v.toString();
        bool ok = false;
        // The integer reading comes first because a double would lose digits of a long whole
        // number. "12" gives 12 and "1.5" gives 1.5.
        const qint64 i = s.trimmed().toLongLong(&ok);
        if (ok) {
            return QVariant(i);
        }
        const double d = s.trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) {
            return QVariant(d);
        }
        return QVariant(s);
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
        // textForm has a value for lists and objects, so the dereference is valid here.
        return QVariant(*textForm(v));
    default:
        return QVariant();
    }
}

QVariant asIs(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return numberVariant(v);
    case QJsonValue::Bool:
        return QVariant(qint64(v.toBool() ? 1 : 0));
    case QJsonValue::String:
        return QVariant(v.toString());
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QVariant(*textForm(v));
    default:
        return QVariant();
    }
}

std::optional<qint64> asInt(const QJsonValue& v)
{
    if (v.isDouble()) {
        if (isIntegerNumber(v)) {
            return v.toInteger();
        }
        const double d = v.toDouble();
        // Checked before the cast, since converting a double outside the range of qint64 is
        // undefined. What passes is cut towards zero: -2.7 gives -2.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) {
            return std::nullopt;
        }
        return qint64(std::trunc(d));
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return i;
        }
    }
    return std::nullopt;
}

QString localStamp(const QJsonValue& v)
{
    if (!v.isString()) {
        return QString();
    }
    // Rows of one download mostly share a handful of times, and each conversion asks the system
    // for its zone rules again: the last one is remembered (UI thread only; forgotten at a reset).
    static ResetValue<std::pair<QString, QString>> last;
    const QString text = v.toString();
    // The result is remembered even when it is empty, so a run of the same unreadable text is
    // parsed once.
    if (text.isEmpty() || text != last->first) {
        *last = {text, convertedStamp(text)};
    }
    return last->second;
}

QString nowStamp()
{
    return platform::clock().now().toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<qint64> wholeId(const QJsonValue& v)
{
    const std::optional<qint64> n = asInt(v);
    // Comparing back refuses what asInt would bend: "007" reads as 7 but does not print as "007",
    // and 7.5 is cut to 7. Spaces around a text are allowed, and zero and negatives fail in the
    // next test.
    const bool whole = n && (v.isString() ? v.toString().trimmed() == QString::number(*n)
                                          : v.isDouble() && double(*n) == v.toDouble());
    if (!whole || *n <= 0) {
        return std::nullopt;
    }
    return n;
}

} // namespace syncvalues
