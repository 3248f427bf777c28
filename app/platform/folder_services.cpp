/*
 * Maps app folders and asset names to paths below a given directory. Each folder getter goes
 * through ensure, which creates the folder on every call, so one deleted in between comes back.
 * Asset reads go through filePath, which checks the name and the file before anything is opened.
 */
#include "platform/folder_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

RootedAppFolders::RootedAppFolders(QString root) : m_root(std::move(root)) {}

QString RootedAppFolders::ensure(const QString& sub) const
{
    const QString path = QDir(m_root).filePath(sub);
    // mkpath also makes missing parents and accepts a folder that already exists.
    QDir().mkpath(path);
    return path;
}

QString RootedAppFolders::support() const
{
    return ensure(QStringLiteral("support"));
}

QString RootedAppFolders::documents() const
{
    return ensure(QStringLiteral("documents"));
}

QString RootedAppFolders::downloads() const
{
    return ensure(QStringLiteral("downloads"));
}

QString RootedAppFolders::temporary() const
{
    return ensure(QStringLiteral("tmp"));
}

DirectoryAssets::DirectoryAssets(QString directory) : m_dir(std::move(directory)) {}

namespace {
// Asset names are relative paths inside the folder; anything climbing out is refused.
bool isSafeAssetName(const QString& name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // Cleaning folds inner steps first: "a/../b" becomes "b" and passes, while "a/../../b" becomes
    // "../b" and is refused.
    const QString clean = QDir::cleanPath(name);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}
} // namespace

QString DirectoryAssets::filePath(const QString& name) const
{
    if (!isSafeAssetName(name)) {
        return {};
    }
    const QString path = QDir(m_dir).filePath(QDir::cleanPath(name));
    // A directory or a missing file gives an empty path, which read() turns into none.
    return QFileInfo(path).isFile() ? path : QString();
}

std::optional<QByteArray> DirectoryAssets::read(const QString& name) const
{
    const QString path = filePath(name);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return f.readAll();
}
