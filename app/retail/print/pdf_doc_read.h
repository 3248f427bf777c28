#pragma once

// How the purchase and stock document builders read the maps their screens hand over. They never
// reject a map: a field of the wrong kind reads as empty text, 0, no date, or an empty map or
// list, so a half-filled form or an older backend object still prints.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace pdf_read {

// The value's text, untrimmed: a number as written ("3", "2.5"), true/false, empty for none,
// null, maps and lists.
QString plain(const QJsonValue& v);
// The value's text, trimmed; the text "null" counts as empty.
QString text(const QJsonValue& v);
// The value as a decimal number, or its text read as one; 0 when absent or unreadable.
double number(const QJsonValue& v);
// The value's text read as an ISO 8601 date or date-time, kept as written (no time-zone
// conversion); none when it does not parse.
std::optional<QDateTime> date(const QJsonValue& v);
// The value when it is a map, else an empty map.
QJsonObject map(const QJsonValue& v);
// The map entries of the value when it is a list; other entries are skipped.
QList<QJsonObject> maps(const QJsonValue& v);

// A date in English whatever the locale, in `pattern` ("MMM d, yyyy"); empty without a date.
QString dateText(const std::optional<QDateTime>& at, const QString& pattern);

// The non-empty parts joined by `separator`.
QString joinNonEmpty(const QList<QString>& parts, const QString& separator);

} // namespace pdf_read
