/*
 * Creates the folder and file with owner-only permissions before SQLite opens them, and keeps a
 * session's connection on such a file.
 */
#include "database_helper/owner_only_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SqliteConnection openOwnerOnlyDatabase(const QString& path, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder ") + folder;
        return SqliteConnection();
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray native = QFile::encodeName(path);
    // The file is created here because SqliteConnection::open passes no create flag. The mode
    // given covers new files only; fchmod below covers existing ones.
    const int fd = ::open(native.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open ") + path;
        return SqliteConnection();
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    return SqliteConnection::open(path, false, error);
}

bool ensureOwnerOnlySession(EngineSession& session, const QString& path, QString* error,
                            const std::function<bool(SqliteConnection&, QString*)>& prepare)
{
    if (session.connection.isOpen() && session.path == path) {
        return true;
    }
    session.connection.close();
    SqliteConnection c = openOwnerOnlyDatabase(path, error);
    // When prepare fails, `c` closes on return and the session stays closed.
    if (!c.isOpen() || !prepare(c, error)) {
        return false;
    }
    session.connection = std::move(c);
    session.path = path;
    return true;
}
