#include "services/app_update_checker.h"

QCoro::Task<bool> AppUpdateChecker::enforce(QWidget* context)
{
    (void)context;
    // No version check is made yet: nothing is ever forced.
    co_return false;
}
