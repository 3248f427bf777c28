#pragma once

// The name dialogs of the classic forms: a customer picker for a grid cell, the question which
// type of name to add, and the dialog that adds an employee or an "other" name on the books.
// Each answers the caller and changes nothing of the caller's.

#include "retail/accounting/qb_forms/picked_contact.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QWidget;

namespace qb_name_dialogs {

// The name types in the order they are offered: value, label.
QList<std::pair<QString, QString>> nameTypes();

// The picker's local read of the customers (no user text; at most 20,000 rows, by name).
QString customerPickerSql();

// The picker's answer for a chosen row: none when the row's id is not an integer; else that id,
// the row's person `name` (never the business name) and the row.
std::optional<PickedContact> pickedFromRow(const QJsonObject& row);

// The body of a new employee or other name: `type`, the trimmed name as `first_name`, and the
// trimmed phone as `mobile` and e-mail as `email` only when not empty.
QJsonObject newNameBody(const QString& type, const QString& name, const QString& phone,
                        const QString& email);

// The customer picker ("Select customer" unless `title`); Clear (only with `canClear`) answers id
// 0 and an empty name. None when cancelled or the screen has gone.
QCoro::Task<std::optional<PickedContact>> pickContact(QWidget* context, bool canClear,
                                                      std::optional<QString> title = std::nullopt);

// "supplier", "customer", "employee" or "other"; none when cancelled.
QCoro::Task<std::optional<QString>> askNameType(QWidget* context);

// Adds an employee (`type` "employee") or other name ("other") on the books; the new name, or
// none when cancelled.
QCoro::Task<std::optional<PickedContact>> showNewOtherName(QWidget* context, QString type);

} // namespace qb_name_dialogs
