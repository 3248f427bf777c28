#include "Local_db/local_db.h"

QCoro::Task<bool> LocalDB::checkDB()
{
    // No company database is opened yet, so no business is known.
    co_return false;
}
