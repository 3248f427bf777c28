/*
 * Completes every inbox call at once without touching its argument: the refresh callbacks are
 * never invoked and the counts are not changed. The bare co_return makes each body a coroutine
 * that callers can await.
 */
#include "functions/app_bar_functions.h"

int AppBarFunctions::onlineOrderCount = 0;
int AppBarFunctions::catalogueOrderCount = 0;

QCoro::Task<void> AppBarFunctions::getOnlineOrderCount(Refresh)
{
    co_return;
}

QCoro::Task<void> AppBarFunctions::getUnacceptedOnlineOrderCount(Refresh)
{
    co_return;
}

QCoro::Task<void> AppBarFunctions::getCatalogueOrderCount(Refresh)
{
    co_return;
}

QCoro::Task<void> AppBarFunctions::getUnacceptedCatalogueOrderCount(Refresh)
{
    co_return;
}

QCoro::Task<void> AppBarFunctions::getOnlineOrder(QPointer<QWidget>)
{
    co_return;
}

QCoro::Task<void> AppBarFunctions::getCatalogueOrder(QPointer<QWidget>)
{
    co_return;
}
