/*
 * Rebuilds the row of menu buttons from scratch when its input changes and hides the widget when
 * there are fewer than two menus. A press runs the handler, and the highlight moves when the owner
 * calls setMenus again with another active id.
 */
#include "ui_widgets/pos_menu_chips.h"

#include <QHBoxLayout>
#include <QPushButton>

PosMenuChips::PosMenuChips(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("posMenuChips"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
}

void PosMenuChips::setMenus(const QList<DbRow>& menus, std::optional<qint64> activeMenuId,
                            OnSelected onSelected)
{
    const bool reacts = static_cast<bool>(onSelected);
    // std::function has no equality test, so just the presence of a handler is compared, and kept
    // chips go on using the handler they were built with. The last term checks that chips exist
    // exactly when there are two or more menus.
    if (menus == m_menus && activeMenuId == m_active && reacts == m_reacts && !m_chips.isEmpty() == (menus.size() >= 2)) {
        return;
    }
    m_menus = menus;
    m_active = activeMenuId;
    m_reacts = reacts;
    qDeleteAll(m_chips);
    m_chips.clear();
    if (menus.size() < 2) {
        hide();
        return;
    }
    for (const DbRow& m : menus) {
        const qint64 id = m.value(QStringLiteral("id")).toLongLong();
        auto* chip = new QPushButton(m.value(QStringLiteral("name")).toString(), this);
        chip->setObjectName(QStringLiteral("posMenuChip"));
        chip->setCheckable(true);
        chip->setChecked(activeMenuId && *activeMenuId == id);
        chip->setMinimumHeight(36);
        connect(chip, &QPushButton::clicked, this, [this, chip, id, onSelected] {
            // The highlight follows the active menu, not the press.
            chip->setChecked(m_active && *m_active == id);
            if (onSelected) {
                onSelected(id);
            }
        });
        m_layout->addWidget(chip);
        m_chips << chip;
    }
    show();
}
