#pragma once

#include "database_helper/db_result.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPushButton;

// The POS-menu chips of the register's app bar: one per menu when there are at least two, the
// active one highlighted; a tap hands the menu's id on (no reaction without a handler).
class PosMenuChips : public QWidget {
    Q_OBJECT
public:
    using OnSelected = std::function<void(qint64)>;
    explicit PosMenuChips(QWidget* parent = nullptr);
    void setMenus(const QList<DbRow>& menus, std::optional<qint64> activeMenuId,
                  OnSelected onSelected);
    QList<QPushButton*> chips() const { return m_chips; }

private:
    QHBoxLayout* m_layout;
    QList<QPushButton*> m_chips;
    QList<DbRow> m_menus;
    std::optional<qint64> m_active;
    bool m_reacts = false;
};
