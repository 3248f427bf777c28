#pragma once

// What the item 360 sheet's files share: lenient reading of the record's members and the
// sheet's number and date texts.

#include <QDate>
#include <QJsonValue>
#include <QString>

#include <optional>

// A member read as a decimal number from its text; missing or unreadable reads 0.
double sheetNumber(const QJsonValue& v);
// A whole count: a number read as above and cut toward zero ("12.0" reads 12).
qint64 sheetCount(const QJsonValue& v);
// The calendar date at the start of a date or date-time text; none when it does not parse.
std::optional<QDate> sheetDate(const QJsonValue& v);
// A member as text: trimmed, empty when missing or the text "null".
QString sheetText(const QJsonValue& v);
// A quantity or KPI number: "#,##0.##".
QString sheetQty(double value);
// "MMM d, yyyy" in English.
QString sheetLongDate(const QDate& date);
