#pragma once

#include <functional>
#include <memory>

class AppFolders;
class AppRestart;
class BluetoothPrinterChannel;
class Assets;
class Clock;
class CodeScanner;
class FilePicker;
class FileSelector;
class NetworkInfo;
class PackageInfo;
class Pasteboard;
class PreferenceStore;
class ScreenList;
class SecondWindows;
class SecureStore;
class Sharing;
class Sound;
class UsbPrinterChannel;
class UrlOpener;
class WindowManager;

// The platform services the app reaches, registered by the host before the entry runs (tests
// register in-memory forms). Reaching one that was never registered is a programming error.
struct PlatformServices {
    std::shared_ptr<PreferenceStore> preferences;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<WindowManager> windowManager;
    std::shared_ptr<ScreenList> screenList;
    std::shared_ptr<SecondWindows> secondWindows;
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<FilePicker> filePicker;
    std::shared_ptr<FileSelector> fileSelector;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<AppRestart> appRestart;
    std::shared_ptr<PackageInfo> packageInfo;
    std::shared_ptr<NetworkInfo> networkInfo;
    std::shared_ptr<AppFolders> appFolders;
    std::shared_ptr<Assets> assets;
    std::shared_ptr<Sound> sound;
    std::shared_ptr<CodeScanner> codeScanner;
    std::shared_ptr<Sharing> sharing;
    std::shared_ptr<UsbPrinterChannel> usbPrinter;
    std::shared_ptr<BluetoothPrinterChannel> bluetoothPrinter;
};

namespace platform {

// The process-wide registry.
PlatformServices& registry();
// Runs the reset hooks (newest first), then drops every registered service. Tests call it
// between cases so no state leaks from one to the next.
void resetRegistry();
// Only the reset hooks, leaving the services registered.
void runResetHooks();
// Process-wide singletons register once how to drop their state; the hook runs at every reset.
void onReset(std::function<void()> hook);

PreferenceStore& preferences();
SecureStore& secureStore();
Clock& clock();
WindowManager& windowManager();
ScreenList& screenList();
SecondWindows& secondWindows();
UrlOpener& urlOpener();
FilePicker& filePicker();
FileSelector& fileSelector();
Pasteboard& pasteboard();
AppRestart& appRestart();
PackageInfo& packageInfo();
NetworkInfo& networkInfo();
AppFolders& appFolders();
Assets& assets();
Sound& sound();
CodeScanner& codeScanner();
Sharing& sharing();
UsbPrinterChannel& usbPrinter();
BluetoothPrinterChannel& bluetoothPrinter();

} // namespace platform
