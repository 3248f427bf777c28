/*
 * Builds a menu row from plain widgets and appends it to the menu as a QWidgetAction. The row has
 * a narrow mark column, a stretching column of texts and an optional figure at the right; an empty
 * optional text gets no label at all. The menu owns the action and the action owns the row, so
 * deleting the menu frees everything.
 */
#include "retail/widgets/picker_menu_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const char* const kPickerGrey = "#6B7490";

QLabel* pickerLabel(const QString& text, const QString& name, const QString& style)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setStyleSheet(style);
    return label;
}

} // namespace

QAction* addPickerMenuRow(QMenu* menu, const PickerMenuRow& row, std::function<void()> onPick)
{
    auto* entry = new QWidget;
    entry->setObjectName(QStringLiteral("picker-row"));
    entry->setFixedHeight(row.height);
    entry->setMinimumWidth(240);
    auto* h = new QHBoxLayout(entry);
    h->setContentsMargins(12, 2, 14, 2);
    h->setSpacing(8);
    auto* mark = pickerLabel(row.mark, QStringLiteral("picker-mark"),
                             QStringLiteral("color:%1;font-size:15px;").arg(row.markColour.name()));
    // A fixed width keeps the names aligned, whichever mark an entry has.
    mark->setFixedWidth(18);
    h->addWidget(mark);
    auto* texts = new QWidget;
    auto* v = new QVBoxLayout(texts);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(pickerLabel(row.name, QStringLiteral("picker-name"),
                                row.bold ? QStringLiteral("font-weight:700;") : QString()));
    if (!row.after.isEmpty()) {
        line->addWidget(pickerLabel(row.after, QStringLiteral("picker-after"),
                                    QStringLiteral("color:%1;font-size:11px;").arg(kPickerGrey)));
    }
    // Takes up the spare width, so the grey words stay next to the name.
    line->addStretch(1);
    v->addLayout(line);
    if (!row.second.isEmpty()) {
        v->addWidget(pickerLabel(row.second, QStringLiteral("picker-second"),
                                 QStringLiteral("color:%1;font-size:11px;").arg(kPickerGrey)));
    }
    h->addWidget(texts, 1);
    if (!row.right.isEmpty()) {
        // An unset colour is an invalid QColor, whose name() would read as black; the grey stands
        // in for it.
        const QColor colour = row.rightColour.isValid() ? row.rightColour : QColor(kPickerGrey);
        h->addWidget(pickerLabel(row.right, QStringLiteral("picker-right"),
                                 QStringLiteral("color:%1;font-weight:600;").arg(colour.name())));
    }
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(entry);
    action->setText(row.name);
    action->setData(row.value);
    // The menu is the connection's context, so the callback cannot run once the menu is gone.
    // Calling an empty std::function would throw, hence the test inside.
    QObject::connect(action, &QAction::triggered, menu, [onPick = std::move(onPick)] {
        if (onPick) {
            onPick();
        }
    });
    menu->addAction(action);
    return action;
}
