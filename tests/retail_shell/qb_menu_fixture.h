#pragma once

// Small readers of menus and entries for the classic menu's tests.

#include "retail/nav/qb_menu.h"

#include <QStringList>

namespace qbtest {

template <typename T>
QStringList labelsOf(const QList<T>& list)
{
    QStringList out;
    for (const T& element : list) {
        out.append(element.label);
    }
    return out;
}

// The element labelled `label`, or null.
template <typename T>
const T* named(const QList<T>& list, const QString& label)
{
    for (const T& element : list) {
        if (element.label == label) {
            return &element;
        }
    }
    return nullptr;
}

} // namespace qbtest
