#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Read-only files shipped with the app, named by their path under the assets folder
// ("local_db/dirarizi.sqlite", "images/logo.png").
class Assets {
public:
    virtual ~Assets() = default;
    virtual std::optional<QByteArray> read(const QString& name) const = 0;
    // A file-system path to the asset when it has one (SQLite needs a path), else empty.
    virtual QString filePath(const QString& name) const = 0;
};
