#include "retail/windows/r_window_manager.h"

void RWindowManager::closeAll()
{
    // No in-app windows are opened yet, so there is nothing to close.
}
