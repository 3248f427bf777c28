/*
 * Reads loosely typed JSON values as text, numbers, dates, maps and lists, falling back to an
 * empty value instead of failing. plain() is the base: text() trims its result and date() parses
 * what text() returns, so a rule changed in plain() reaches them both, while number() reads the
 * value itself.
 */
#include "retail/print/pdf_doc_read.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace pdf_read {

QString plain(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers (ids, counts) read as written, without an exponent.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
            // Below 1e15 a whole double converts to qint64 exactly. 3.0 gives "3"; 2.5 goes on to
            // the line below, where 15 digits turn 0.1 + 0.2 into "0.3".
            return QString::number(qint64(d));
        }
        return QString::number(d, 'g', 15);
    }
    default:
        return {};
    }
}

QString text(const QJsonValue& v)
{
    const QString t = plain(v).trimmed();
    return t == QLatin1String("null") ? QString() : t;
}

double number(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Infinity and NaN count as 0, so one bad field cannot spoil a sum.
        return std::isfinite(d) ? d : 0;
    }
    if (!v.isString()) {
        return 0;
    }
    bool ok = false;
    // No thousands separators: "1,5" is not a number rather than fifteen.
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

std::optional<QDateTime> date(const QJsonValue& v)
{
    const QString t = text(v);
    if (t.isEmpty()) {
        return std::nullopt;
    }
    QDateTime at = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!at.isValid()) {
        // A date-time with a space for the "T", as SQL rows carry them.
        QString withT = t;
        // Index 10 is the character right after the ten of yyyy-MM-dd.
        if (withT.size() > 10 && withT[10] == QLatin1Char(' ')) {
            withT[10] = QLatin1Char('T');
            at = QDateTime::fromString(withT, Qt::ISODateWithMs);
        }
    }
    if (!at.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (!day.isValid()) {
            return std::nullopt;
        }
        // A day without a time becomes midnight.
        at = QDateTime(day, QTime(0, 0));
    }
    // The wall time as written: an offset or "Z" is not converted to this machine's zone.
    return QDateTime(at.date(), at.time());
}

QJsonObject map(const QJsonValue& v)
{
    return v.isObject() ? v.toObject() : QJsonObject();
}

QList<QJsonObject> maps(const QJsonValue& v)
{
    QList<QJsonObject> out;
    if (!v.isArray()) {
        return out;
    }
    for (const QJsonValue& entry : v.toArray()) {
        if (entry.isObject()) {
            out.append(entry.toObject());
        }
    }
    return out;
}

QString dateText(const std::optional<QDateTime>& at, const QString& pattern)
{
    if (!at || !at->isValid()) {
        return {};
    }
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(*at, pattern);
}

QString joinNonEmpty(const QList<QString>& parts, const QString& separator)
{
    // "A", "" and "B" joined by ", " give "A, B", without a doubled separator. A part of blanks
    // alone is not empty and stays.
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty()) {
            kept << p;
        }
    }
    return kept.join(separator);
}

} // namespace pdf_read
