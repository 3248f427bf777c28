#include "retail/inventory/item_active.h"

namespace item_active {

QString activeItemsOnly()
{
    return QStringLiteral(" and ifnull(p.is_inactive, 0) = 0");
}

} // namespace item_active
