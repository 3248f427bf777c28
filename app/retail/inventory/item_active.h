#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QWidget;

namespace item_active {

// The condition that keeps inactive products out of a product query over the alias `p`.
QString activeItemsOnly();

// Whether a product row is inactive: its `is_inactive`, trimmed, is "1", "1.0" or "true" in any
// letter case.
bool itemRowInactive(const QVariantMap& row);

// The question asked before an item is made inactive; the quantity on hand is named only when
// it is above 0.
QString makeInactiveMessage(double onHand);

// Makes the item active again (`inactiveNow`) or inactive, after the edit right and, for
// inactive, a confirmation naming `onHand`. Mirrors the flag into the local catalogue and says so
// in a snack bar. True only when the server changed the item.
QCoro::Task<bool> setItemActive(QPointer<QWidget> context, bool inactiveNow, QString name,
                                qint64 productId, double onHand);

} // namespace item_active
