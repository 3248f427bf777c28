#pragma once

// The program's services for a benchmark over a temporary home: preferences and secrets in
// memory, the system clock, the build's assets, business 1.

#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace benchplatform {

inline void installInMemory(const QString& home)
{
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<MemoryPreferenceStore>();
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home);
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
}

} // namespace benchplatform
