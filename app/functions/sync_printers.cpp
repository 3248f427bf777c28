#include "functions/sync_printers.h"

QCoro::Task<void> SyncPrinters::getPrinter()
{
    co_return;
}

QCoro::Task<void> SyncPrinters::sendPrinter()
{
    co_return;
}
