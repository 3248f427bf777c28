#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class SqliteConnection;

// What runs on every open of a company file, in order: schema migration towards the reference
// database, the fixed column additions, the one-time user-version reset, more fixed additions and
// the PRAGMAs of the till's role. Only the role PRAGMAs can fail the open.
namespace open_hook {

struct Inputs {
    std::optional<QByteArray> reference; // the reference database's bytes
    QString temporaryFolder;
    bool serverTill = false;
};

bool run(SqliteConnection& db, const Inputs& in, QString* error);

// The parts, for the open and for tests.
void autoMigrateFromBundle(SqliteConnection& db, const Inputs& in);
void repairDeletedAtSentinel(SqliteConnection& db);
bool applyRolePragmas(SqliteConnection& db, bool serverTill, QString* error);

// True for a name that may be double-quoted into SQL.
bool isSafeName(const QString& name);

} // namespace open_hook
