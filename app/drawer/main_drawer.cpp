#include "drawer/main_drawer.h"

#include "database_helper/local_db_engine.h"
#include "platform/assets.h"
#include "platform/platform_services.h"

#include <QFileInfo>
#include <QSaveFile>

namespace main_drawer {

QCoro::Task<QString> clearLocalDB(QString path)
{
    LocalDbEngine engine;
    co_await engine.closeDataBase();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        co_return QString();
    }
    const std::optional<QByteArray> reference =
        platform::assets().read(LocalDbEngine::kReferenceAsset);
    if (!reference) {
        const QString missing = QStringLiteral("The reference database %1 is missing")
                                    .arg(LocalDbEngine::kReferenceAsset);
        co_return missing;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*reference) != reference->size() ||
        !file.commit()) {
        const QString error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        co_return error;
    }
    // The old journal belongs to the replaced contents.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
    co_return QString();
}

} // namespace main_drawer
