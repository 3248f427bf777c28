#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>

class QAction;
class QMenu;

// One entry of the pickers' drop-down menus: a mark at the left (a radio or a check), the name,
// grey words after it or on a second line, and a figure at the right. The action's text is the
// name and its data the value, so keyboard users and tests reach entries like plain ones.
struct PickerMenuRow {
    QVariant value;
    QString mark;
    QColor markColour;
    QString name;
    bool bold = false;
    QString after;  // grey words after the name ("group", "(this till)")
    QString second; // a grey second line
    QString right;  // the figure at the right
    QColor rightColour;
    int height = 48;
};

// Radio marks of the chosen and of the other entries.
inline const QString kPickerRadioOn = QStringLiteral("\u25C9");
inline const QString kPickerRadioOff = QStringLiteral("\u25CB");

QAction* addPickerMenuRow(QMenu* menu, const PickerMenuRow& row, std::function<void()> onPick);
