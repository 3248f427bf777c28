#pragma once

// Small SQLite files made inside a test with the C API: live files, fixture references and
// a second connection that holds a lock.

#include <QString>
#include <QVariant>

struct sqlite3;

namespace dbfix {

// Runs `sql` (one or more statements) on the file at `path`, creating it when missing.
void exec(const QString& path, const QString& sql);
// The first column of the first row, or an invalid QVariant.
QVariant scalar(const QString& path, const QString& sql);
// Writes a reference database built from `sql` to <dir>/local_db/dirarizi.sqlite and returns
// <dir>, ready for kbtest::useAssetsDir.
QString makeReference(const QString& dir, const QString& sql);
// The path of a file in the current test's support folder.
QString support(const QString& name);
// Column names of a table, in order.
QStringList columns(const QString& path, const QString& table);

// A connection of the test's own, closed when it goes.
class Connection {
public:
    explicit Connection(const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool exec(const QString& sql);
    // Leaves the write-ahead log in place when closing (no checkpoint on close).
    void keepWalOnClose();

private:
    sqlite3* m_db = nullptr;
};

} // namespace dbfix
