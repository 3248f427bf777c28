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
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "tab/product_record.h"

#include <QDir>
#include <QRandomGenerator>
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

// A product of the catalogue, at random.
inline int randomProduct(int products = 100'000)
{
    return static_cast<int>(QRandomGenerator::global()->bounded(products)) + 1;
}

// The grid's record of product p, its "Small" or "Large" variation by p's parity.
inline product recordOf(int p)
{
    product r;
    r.productId = QString::number(p);
    r.variationId = QString::number(p * 2 + p % 2);
    r.name = QStringLiteral("Product %1").arg(p);
    r.categoryId = QString::number(p % 40 + 1);
    r.defaultSellPrice = QStringLiteral("1.00");
    r.taxId = p % 3 ? 2 : 0;
    return r;
}

// The stored cart put back to `base`.
inline void restore(const CartState& base)
{
    QCoro::waitFor(CartRuntime::service().clear());
    QCoro::waitFor(CartRuntime::service().saveState(base));
}

} // namespace benchshop
