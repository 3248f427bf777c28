#include "retail/windows/r_windows.h"

RWindowEntry* RWindows::of(const QWidget*)
{
    // No in-app windows exist yet, so nothing is ever inside one.
    return nullptr;
}
