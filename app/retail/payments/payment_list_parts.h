#pragma once

// Readers and pieces the payments list and the cheque register share.

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <QList>

#include <functional>
#include <optional>
#include <utility>

class QBoxLayout;
class QWidget;
class ThemedLabel;
struct AppTheme;
struct ThemeTextRoles;

namespace paylist {

// A row value as text, trimmed; null and the text "null" are empty.
QString textOf(const QJsonValue& value);
// A row value's text read as a number; unreadable is 0.
double numberOf(const QJsonValue& value);
// A `paid_on` text as written (date, date and time, ISO with or without an offset); a date
// alone is midnight at the start of that day, local time. None when unreadable.
std::optional<QDateTime> paidOnOf(const QJsonValue& value);

// A label in one of the theme's text roles, at `px` and CSS weight `weight`.
ThemedLabel* roleLabel(const QString& text, std::function<QColor(const ThemeTextRoles&)> role,
                       double px = 13, int weight = 400, QWidget* parent = nullptr);

// One filter chip per (label, value) choice added to `line`, the one whose value is `selected`
// drawn selected; a tap runs `pick` with its value. Each is named `prefix` + its label.
void addChoiceChips(QBoxLayout* line, const QList<std::pair<QString, QString>>& choices,
                    const QString& selected, const QString& prefix,
                    const std::function<void(const QString&)>& pick, QWidget* parent);

} // namespace paylist
