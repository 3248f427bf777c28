#include "admin/services/pos_permissions.h"

#include "platform/reset_value.h"

PosPermissions& PosPermissions::instance()
{
    static PosPermissions permissions;
    static const bool hooked = [] {
        platform::onReset([] { permissions.invalidate(); });
        return true;
    }();
    (void)hooked;
    return permissions;
}

void PosPermissions::invalidate()
{
    m_granted.clear();
    m_loaded = false;
}
