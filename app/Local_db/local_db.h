#pragma once

#include <QCoroTask>

// The database facade of the register side.
class LocalDB {
public:
    // True when the local database (on a client till the server till's) holds a business row.
    QCoro::Task<bool> checkDB();
};
