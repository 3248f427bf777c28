#pragma once

#include <QString>

namespace item_active {

// The condition that keeps inactive products out of a product query over the alias `p`.
QString activeItemsOnly();

} // namespace item_active
