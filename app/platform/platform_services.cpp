/*
 * Keeps one process-wide set of service pointers and hands out each service by reference, ending
 * the program if it was never registered. A separate list holds the reset hooks. A full reset runs
 * the hooks first and then empties the set, while the hook list itself stays as it was.
 */
#include "platform/platform_services.h"

#include "platform/app_folders.h"
#include "platform/app_restart.h"
#include "platform/bluetooth_printer.h"
#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/code_scanner.h"
#include "platform/file_picker.h"
#include "platform/network_info.h"
#include "platform/package_info.h"
#include "platform/pasteboard.h"
#include "platform/preference_store.h"
#include "platform/screen_list.h"
#include "platform/second_windows.h"
#include "platform/secure_store.h"
#include "platform/sharing.h"
#include "platform/sound.h"
#include "platform/url_opener.h"
#include "platform/usb_printer.h"
#include "platform/window_manager.h"

#include <QtGlobal>

#include <vector>

namespace platform {

PlatformServices& registry()
{
    static PlatformServices services;
    return services;
}

namespace {
// Made on first use, so a static object in another source file can register a hook whatever the
// initialisation order.
std::vector<std::function<void()>>& resetHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
} // namespace

void onReset(std::function<void()> hook)
{
    resetHooks().push_back(std::move(hook));
}

void runResetHooks()
{
    // Copied: a hook may register another (a singleton first made while resetting).
    const auto hooks = resetHooks();
    // Hooks registered A then B run B then A, so later state is dropped before what it may build
    // on. A hook added during the loop waits for the next reset.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        (*it)();
    }
}

void resetRegistry()
{
    // Must come before the services are dropped, as a hook may still reach one through an
    // accessor.
    runResetHooks();
    registry() = PlatformServices{};
}

namespace {
template <typename T>
T& registeredService(const std::shared_ptr<T>& p, const char* name)
{
    if (!p) {
        qFatal("platform service not registered: %s", name);
    }
    return *p;
}
} // namespace

// The member name serves as function name, registry field and, as text, the name in the fatal
// message.
#define KB_PLATFORM_ACCESSOR(Type, member)                                                         \
    Type& member() { return registeredService(registry().member, #member); }

KB_PLATFORM_ACCESSOR(PreferenceStore, preferences)
KB_PLATFORM_ACCESSOR(SecureStore, secureStore)
KB_PLATFORM_ACCESSOR(Clock, clock)
KB_PLATFORM_ACCESSOR(WindowManager, windowManager)
KB_PLATFORM_ACCESSOR(ScreenList, screenList)
KB_PLATFORM_ACCESSOR(SecondWindows, secondWindows)
KB_PLATFORM_ACCESSOR(UrlOpener, urlOpener)
KB_PLATFORM_ACCESSOR(FilePicker, filePicker)
KB_PLATFORM_ACCESSOR(FileSelector, fileSelector)
KB_PLATFORM_ACCESSOR(Pasteboard, pasteboard)
KB_PLATFORM_ACCESSOR(AppRestart, appRestart)
KB_PLATFORM_ACCESSOR(PackageInfo, packageInfo)
KB_PLATFORM_ACCESSOR(NetworkInfo, networkInfo)
KB_PLATFORM_ACCESSOR(AppFolders, appFolders)
KB_PLATFORM_ACCESSOR(Assets, assets)
KB_PLATFORM_ACCESSOR(Sound, sound)
KB_PLATFORM_ACCESSOR(CodeScanner, codeScanner)
KB_PLATFORM_ACCESSOR(Sharing, sharing)
KB_PLATFORM_ACCESSOR(UsbPrinterChannel, usbPrinter)
KB_PLATFORM_ACCESSOR(BluetoothPrinterChannel, bluetoothPrinter)

#undef KB_PLATFORM_ACCESSOR

} // namespace platform
