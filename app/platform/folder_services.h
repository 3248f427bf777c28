#pragma once

#include "platform/app_folders.h"
#include "platform/assets.h"

// App folders under one root: <root>/support, documents, downloads, tmp. Used by the demo's data
// folder and by every test's temporary home.
class RootedAppFolders final : public AppFolders {
public:
    explicit RootedAppFolders(QString root);
    QString support() const override;
    QString documents() const override;
    QString downloads() const override;
    QString temporary() const override;
    QString root() const { return m_root; }

private:
    QString ensure(const QString& sub) const;
    QString m_root;
};

// Assets read from a folder on disk.
class DirectoryAssets final : public Assets {
public:
    explicit DirectoryAssets(QString directory);
    std::optional<QByteArray> read(const QString& name) const override;
    QString filePath(const QString& name) const override;
    QString directory() const { return m_dir; }

private:
    QString m_dir;
};
