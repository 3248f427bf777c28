/*
 * Builds the icon and drop-down row and translates between its items and optional ids. fill()
 * loads the entries and stores the callback; a later choice by the user reads the item's data and
 * passes the id on, with an invalid QVariant standing for "none". fill() can be called again to
 * replace both.
 */
#include "retail/widgets/shared_list_load.h"

#include "retail/widgets/r_kit_style.h"
#include "ui_widgets/asset_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

PickerRow::PickerRow(const QString& icon, const QString& objectName, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* mark = new QLabel;
    mark->setPixmap(asset_icons::icon(icon, r_kit::mutedText(), 16).pixmap(16, 16));
    row->addWidget(mark);
    m_box = new QComboBox;
    m_box->setObjectName(objectName);
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_box->setMinimumContentsLength(12);
    m_box->setStyleSheet(QStringLiteral("QComboBox{border:none;background:transparent;"
                                        "padding:2px 4px;color:%1;font-size:13px;}"
                                        "QComboBox::drop-down{border:none;}"
                                        "QComboBox QAbstractItemView{background:white;}")
                             .arg(r_kit::mainText().name()));
    row->addWidget(m_box, 1);
    // QComboBox emits activated for choices made by the user, even when the same item is picked
    // again, and not for setCurrentIndex().
    connect(m_box, &QComboBox::activated, this, [this](int index) {
        if (m_filling || index < 0 || !m_onChanged) {
            return;
        }
        const QVariant v = m_box->itemData(index);
        m_onChanged(v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt);
    });
}

void PickerRow::fill(const QString& noneLabel, const QString& hint,
                     const QList<PickerEntry>& entries, std::optional<qint64> chosen,
                     std::function<void(std::optional<qint64>)> onChanged)
{
    // Set before m_box is touched, so the handler ignores whatever the refill might trigger.
    m_filling = true;
    m_onChanged = std::move(onChanged);
    m_box->clear();
    m_box->setPlaceholderText(hint);
    m_box->addItem(noneLabel, QVariant());
    m_box->setItemData(0, r_kit::faintText(), Qt::ForegroundRole);
    // Stays 0, the none entry, when `chosen` is absent or not among the entries; the callback is
    // not told.
    int selected = 0;
    for (const PickerEntry& e : entries) {
        m_box->addItem(e.label, QVariant::fromValue(e.id));
        m_box->setItemData(m_box->count() - 1, e.label, Qt::ToolTipRole);
        if (chosen && e.id == *chosen) {
            selected = m_box->count() - 1;
        }
    }
    m_box->setCurrentIndex(selected);
    m_box->setEnabled(bool(m_onChanged));
    m_filling = false;
    if (entries.isEmpty()) {
        // The parent test below matters because show() on a parentless widget would open a
        // separate window.
        hide();
    } else if (isHidden() && parentWidget()) {
        show();
    }
}
