#pragma once

#include <QString>
#include <QVariantMap>

namespace item_active {

// The condition that keeps inactive products out of a product query over the alias `p`.
QString activeItemsOnly();

// Whether a product row is inactive: its `is_inactive`, trimmed, is "1", "1.0" or "true" in any
// letter case.
bool itemRowInactive(const QVariantMap& row);

} // namespace item_active
