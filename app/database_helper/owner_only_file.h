#pragma once

#include "database_helper/sqlite_connection.h"

#include <QString>

// Opens, creating it when missing, an SQLite file that only this user may read: its folder
// 0700, the file 0600. A closed connection and `error` set when it cannot.
SqliteConnection openOwnerOnlyDatabase(const QString& path, QString* error);
