#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

// How the catalogue syncs turn a JSON value of the books backend into a bound column value.
namespace syncvalues {

// The text form: a text is itself, an integer in decimal, a real number in its shortest form (a
// whole real with ".0"), true and false as words, a list or object as compact JSON; none for
// null or a missing value.
std::optional<QString> textForm(const QJsonValue& v);

// The four column kinds. text: null gives the text "null"; text-or-empty: null gives "";
// number: a number, a text that reads as one, true/false as 1/0, other text as text, null SQL
// NULL; as-is: the value unchanged (text stays text), true/false as 1/0, null SQL NULL.
QVariant asText(const QJsonValue& v);
QVariant asTextOrEmpty(const QJsonValue& v);
QVariant asNumber(const QJsonValue& v);
QVariant asIs(const QJsonValue& v);

// An integer stays; any other number is truncated; a text is read as a whole number; none else.
std::optional<qint64> asInt(const QJsonValue& v);

// A record id that names an address: a positive whole number, or a text that is exactly one.
std::optional<qint64> wholeId(const QJsonValue& v);

// The record's time as local-time text "yyyy-MM-dd HH:mm:ss.zzz" (three more digits when it
// carries non-zero microseconds); empty when absent or unreadable.
QString localStamp(const QJsonValue& v);
// The present local time in the same form.
QString nowStamp();

} // namespace syncvalues
