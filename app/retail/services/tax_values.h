#pragma once

#include <QString>

#include <optional>

class QJsonValue;
class QVariant;

// Ids and percents of the tax and pricing services arrive as numbers or as text, from the
// backend and from the local tables alike: each is read from its text form.
namespace taxvalues {

// The text form of a JSON value: text as it is, a number in its shortest form, true/false;
// none for null, a missing value, a list or an object.
std::optional<QString> textOf(const QJsonValue& value);
std::optional<QString> textOf(const QVariant& value);

// A whole number (an integral text such as "12", or a number with no fraction); none otherwise.
std::optional<qint64> idOf(const QJsonValue& value);
std::optional<qint64> idOf(const QVariant& value);

// A decimal number; none when the text does not parse.
std::optional<double> numberOf(const QJsonValue& value);
std::optional<double> numberOf(const QVariant& value);

} // namespace taxvalues
