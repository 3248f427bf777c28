#pragma once

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include "harness.h"

namespace pickertest {

// The text of one part ("picker-mark", "picker-right", …) of the entry named `name`; "missing"
// when there is no such entry or part.
inline QString partOf(QMenu* menu, const QString& name, const char* part)
{
    for (QAction* a : menu->actions()) {
        auto* wa = qobject_cast<QWidgetAction*>(a);
        if (wa && a->text() == name) {
            auto* label = wa->defaultWidget()->findChild<QLabel*>(QString::fromLatin1(part));
            return label ? label->text() : QStringLiteral("missing");
        }
    }
    return QStringLiteral("missing");
}

inline QStringList entriesOf(QMenu* menu)
{
    QStringList names;
    for (QAction* a : menu->actions()) {
        names << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return names;
}

// The popup menu that a click opened.
inline QMenu* openedMenu()
{
    QMenu* menu = nullptr;
    kbtest::waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    });
    return menu;
}

} // namespace pickertest
