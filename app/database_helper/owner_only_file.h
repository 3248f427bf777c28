#pragma once

#include "database_helper/engine_thread.h"
#include "database_helper/sqlite_connection.h"

#include <QString>

#include <functional>

// Opens, creating it when missing, an SQLite file that only this user may read: its folder
// 0700, the file 0600. A closed connection and `error` set when it cannot.
SqliteConnection openOwnerOnlyDatabase(const QString& path, QString* error);

// Keeps `session` open on the owner-only file at `path`: when it is not open there yet, opens
// the file and runs `prepare` (pragmas, schema) on the new connection before keeping it. A
// failure keeps nothing, so the next call tries again.
bool ensureOwnerOnlySession(EngineSession& session, const QString& path, QString* error,
                            const std::function<bool(SqliteConnection&, QString*)>& prepare);
