#pragma once

// A benchmark's own till: the program's services over a temporary home, business 1, and
// bench/cart's catalogue of `products` products.

#include "build_info.h"
#include "cart_catalogue.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace benchshop {

// False, with a line on stderr, when the catalogue cannot be filled. `home` keeps the folder.
inline bool prepare(std::unique_ptr<QTemporaryDir>& home, int products)
{
    home = std::make_unique<QTemporaryDir>();
    const QString path = home->path();
    PlatformServices& services = platform::registry();
    services.preferences =
        std::make_shared<SqlitePreferenceStore>(QDir(path).filePath(QStringLiteral("preferences.sqlite")));
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(path);
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    if (!QCoro::waitFor(benchcart::fillCatalogue(products))) {
        std::fprintf(stderr, "cannot fill the catalogue\n");
        return false;
    }
    return true;
}

} // namespace benchshop
