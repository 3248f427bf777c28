#pragma once

// The program's services for a benchmark over a home of its own: preferences and secrets in
// memory, the system clock, folders under `home` and the build's assets.

#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"

#include <QString>

#include <memory>

namespace benchplatform {

inline void useOwnHome(const QString& home)
{
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<MemoryPreferenceStore>();
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home);
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
}

} // namespace benchplatform
