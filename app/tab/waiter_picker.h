#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

// The two process-wide flags of the waiter picker; the tablet shell follows `changed`. Both
// are off at start. The picker is due while `waiterPickerDue` is on and `waiterChosen` is off.
class WaiterPickerState final : public QObject {
    Q_OBJECT
public:
    static WaiterPickerState& instance();

    bool waiterPickerDue() const { return m_due; }
    bool waiterChosen() const { return m_chosen; }
    bool pickerShowing() const { return m_due && !m_chosen; }

    void setWaiterPickerDue(bool on);
    void setWaiterChosen(bool on);

signals:
    void changed();

private:
    WaiterPickerState() = default;
    bool m_due = false;
    bool m_chosen = false;
};

namespace waiter_picker {

inline const QString kSelectedWaiterKey = QStringLiteral("selected_waiter");
inline const QString kSelectedWaiterIdKey = QStringLiteral("selected_waiter_id");
inline const QString kMultipleUserKey = QStringLiteral("isMultipleUser");

// The service staff: users holding permission 49 through a role marked `is_service_staff` 1,
// in the database's order (a user with two such roles comes twice). Columns `id`, `username`,
// `first_name`, `last_name`, `model_id`, `permission_id`, `permissions_name`. A failed query
// gives no rows. The register settings' "Multiple User" check asks the same question.
QCoro::Task<DbRows> serviceStaff();

// Adds `total_order` (the number of held orders stored under the person's display name) to
// the rows of waiters who have some. A failed query adds nothing.
QCoro::Task<DbRows> withOrderCounts(DbRows waiters);

// `first_name` (nothing when absent or the text "null"), then a blank and `last_name` when that
// is present and not "null".
QString displayName(const DbRow& row);

} // namespace waiter_picker

// The full-window picker of the service staff: "SELECT WAITER" (a retail register: "SELECT
// CASHIER") over a grid of cards, eight to a row. A tap stores the person as the order's waiter
// and lowers the picker.
class WaiterPicker final : public QWidget {
    Q_OBJECT
public:
    WaiterPicker(DbRows waiters, bool retail, int windowHeight, QWidget* parent = nullptr);

    QString title() const;
    // Stores the row's name and id, then lowers the picker (the shell's next decision shows
    // the tabs again).
    static void choose(const DbRow& row);

private:
    DbRows m_waiters;
};
