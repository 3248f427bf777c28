#pragma once

// Qt forms of the platform services the host registers.

#include "platform/app_restart.h"
#include "platform/code_scanner.h"
#include "platform/file_picker.h"
#include "platform/network_info.h"
#include "platform/package_info.h"
#include "platform/pasteboard.h"
#include "platform/screen_list.h"
#include "platform/second_windows.h"
#include "platform/sharing.h"
#include "platform/sound.h"
#include "platform/usb_printer.h"
#include "platform/bluetooth_printer.h"
#include "platform/url_opener.h"
#include "platform/window_manager.h"

#include <QPointer>
#include <QWidget>

class QtWindowManager final : public WindowManager {
public:
    explicit QtWindowManager(QWidget* window) : m_window(window) {}
    QString prepare() override;
    QRect frame() const override;
    void setFrame(const QRect& frame) override;
    QString title() const override;
    void setTitle(const QString& title) override;
    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    bool isMinimised() const override;
    void minimise() override;
    void restore() override;
    void focus() override;

private:
    QPointer<QWidget> m_window;
};

class QtScreenList final : public ScreenList {
public:
    QList<ScreenInfo> screens() const override;
    QString primaryId() const override;
};

// Second windows are processes of this same program.
class ProcessSecondWindows final : public SecondWindows {
public:
    explicit ProcessSecondWindows(QString program = {}) : m_program(std::move(program)) {}
    using SecondWindows::open;
    // The frame and title reach the new process through its environment, beside the request's
    // own entries (`kFrameVariable`, `kTitleVariable`).
    QString open(const SecondWindowRequest& request) override;

private:
    QString m_program;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

// Non-blocking QFileDialog: opened with open(), awaited on finished().
class DialogFilePicker final : public FilePicker, public FileSelector {
public:
    QCoro::Task<std::optional<QStringList>> pickFiles(FilePickOptions options) override;
    QCoro::Task<std::optional<QString>> pickSavePath(FileSaveOptions options) override;
    QCoro::Task<std::optional<QString>> selectFile(FilePickOptions options) override;
    QString saveDialogUnavailable() const override;
};

class ClipboardPasteboard final : public Pasteboard {
public:
    std::optional<QImage> image() const override;
    std::optional<QString> text() const override;
    void setText(const QString& text) override;
};

class ProcessAppRestart final : public AppRestart {
public:
    void restart() override;
};

class BuildPackageInfo final : public PackageInfo {
public:
    PackageInfoResult read() const override;
};

// The first non-loopback IPv4 address that is up, unless a setting names one.
class QtNetworkInfo final : public NetworkInfo {
public:
    explicit QtNetworkInfo(QString overrideAddress = {}) : m_override(std::move(overrideAddress)) {}
    std::optional<QString> localIPv4() const override;
    QStringList lanIPv4Addresses() const override;
    QString hostName() const override;

private:
    QString m_override;
};

// The players of Qt Multimedia: QSoundEffect for the low-latency first player, QMediaPlayer for
// the others. Without an audio output or a media back end every player refuses to be made, so
// callers take their fallbacks; the system sounds are the desktop's bell.
class QtSound final : public Sound {
public:
    QtSound();
    ~QtSound() override;
    QString play(const QString& assetName, double volume) override;
    void stop() override;
    std::unique_ptr<AudioPlayer> createPlayer(AudioPlayerKind kind, QString* error) override;
    QString playSystemSound(SystemSound which) override;

private:
    std::unique_ptr<AudioPlayer> m_second; // the asset player of play() and stop()
};

// Services this host does not offer yet: each answers "not available".

// No USB printer driver on this host: no printer is listed and every step answers no.
class UnavailableUsbPrinter final : public UsbPrinterChannel {
public:
    QCoro::Task<QList<UsbPrinterDevice>> getUSBDeviceList() override;
    QCoro::Task<bool> connect(int vendorId, int productId) override;
    QCoro::Task<bool> printBytes(QByteArray bytes) override;
};

// No Bluetooth printer service on this host: no device is bonded, nothing connects.
class UnavailableBluetoothPrinter final : public BluetoothPrinterChannel {
public:
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<QList<BluetoothDevice>> getBondedDevices() override;
    QCoro::Task<bool> connect(BluetoothDevice device) override;
    QCoro::Task<bool> writeBytes(QByteArray bytes) override;
    QCoro::Task<void> paperCut() override;
    QCoro::Task<void> printNewLine() override;
    QCoro::Task<void> printCustom(QString message, int size, int align, QString charset) override;
    QCoro::Task<void> printLeftRight(QString left, QString right, int size,
                                     QString charset) override;
    QCoro::Task<void> print3Column(QString first, QString second, QString third, int size,
                                   QString charset) override;
    QCoro::Task<void> print4Column(QString first, QString second, QString third, QString fourth,
                                   int size, QString charset) override;
};

// The computer's camera through Qt Multimedia: frames arrive in a video sink and are handed on
// as pictures (no native video window, so the picture zooms with the app).
class QtCodeScanner final : public CodeScanner {
public:
    CameraFrames* openCamera(QObject* parent) override;
};

class UnavailableSharing final : public Sharing {
public:
    QCoro::Task<QString> share(QStringList filePaths, QString text) override;
};

inline const QString kNotAvailableText = QStringLiteral("not available");
