#pragma once

// In-memory, recording forms of the platform services, for tests.

#include "platform/app_restart.h"
#include "platform/bluetooth_printer.h"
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

#include <QList>
#include <QPointer>
#include <QMap>
#include <QUrl>

#include <deque>

class MemoryPreferenceStore final : public PreferenceStore {
public:
    using PreferenceStore::PreferenceStore;
    std::optional<PreferenceValue> value(const QString& key) const override;
    bool contains(const QString& key) const override { return m_values.contains(key); }
    QStringList keys() const override { return m_values.keys(); }
    QStringList keysInRange(const QString& first, const QString& last) const override;
    QCoro::Task<bool> set(const QString& key, PreferenceValue value) override;
    QCoro::Task<bool> remove(const QString& key) override;
    QCoro::Task<bool> clear() override;

    int writeCount = 0;

private:
    QMap<QString, PreferenceValue> m_values;
};

class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<SecureStoreResult> read(const QString& key) override;
    QCoro::Task<SecureStoreResult> write(const QString& key, const QString& value) override;
    QCoro::Task<SecureStoreResult> remove(const QString& key) override;

    QMap<QString, QString> values;
    // When set, every call fails with this text (a locked or missing keychain).
    QString failWith;
    QStringList calls; // "read:<key>", "write:<key>", "remove:<key>"
};

class MemoryWindowManager final : public WindowManager {
public:
    QString prepare() override { return prepareFailure; }
    QRect frame() const override { return m_frame; }
    void setFrame(const QRect& f) override { m_frame = f; calls << QStringLiteral("setFrame"); }
    QString title() const override { return m_title; }
    void setTitle(const QString& t) override { m_title = t; calls << QStringLiteral("setTitle:") + t; }
    bool isFullScreen() const override { return m_fullScreen; }
    void setFullScreen(bool on) override
    {
        m_fullScreen = on;
        calls << (on ? QStringLiteral("fullScreen:on") : QStringLiteral("fullScreen:off"));
    }
    bool isMinimised() const override { return m_minimised; }
    void minimise() override { m_minimised = true; calls << QStringLiteral("minimise"); }
    void restore() override { m_minimised = false; calls << QStringLiteral("restore"); }
    void focus() override { calls << QStringLiteral("focus"); }

    QStringList calls;
    // When set, prepare() fails with this text.
    QString prepareFailure;

private:
    QRect m_frame{0, 0, 1280, 800};
    QString m_title;
    bool m_fullScreen = false;
    bool m_minimised = false;
};

class MemoryScreenList final : public ScreenList {
public:
    QList<ScreenInfo> screens() const override { return list; }
    QString primaryId() const override { return primary; }
    QList<ScreenInfo> list{{QStringLiteral("screen-0"), QRect(0, 0, 1920, 1080),
                            QRect(0, 0, 1920, 1050), 1.0}};
    QString primary = QStringLiteral("screen-0");
};

class MemorySecondWindows final : public SecondWindows {
public:
    using SecondWindows::open;
    QString open(const SecondWindowRequest& request) override
    {
        opened.append({request.windowId, request.json});
        requests.append(request);
        return failWith;
    }
    QList<QPair<int, QString>> opened;
    QList<SecondWindowRequest> requests;
    QString failWith;
};

class MemoryUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return succeed;
    }
    QList<QUrl> opened;
    bool succeed = true;
};

// Answers scripted in advance; an unscripted call answers "cancelled" (none).
class MemoryFilePicker final : public FilePicker, public FileSelector {
public:
    QCoro::Task<std::optional<QStringList>> pickFiles(FilePickOptions options) override;
    QCoro::Task<std::optional<QString>> pickSavePath(FileSaveOptions options) override;
    QCoro::Task<std::optional<QString>> selectFile(FilePickOptions options) override;
    QString saveDialogUnavailable() const override { return saveUnavailable; }

    std::deque<std::optional<QStringList>> pickAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> selectAnswers;
    // When set, the save dialog cannot be shown, for this reason.
    QString saveUnavailable;
    // The options of the last save dialog.
    FileSaveOptions lastSave;
    QStringList calls;
};

class MemoryPasteboard final : public Pasteboard {
public:
    std::optional<QImage> image() const override { return current; }
    std::optional<QString> text() const override { return currentText; }
    void setText(const QString& text) override
    {
        currentText = text;
        current.reset();
    }
    std::optional<QImage> current;
    std::optional<QString> currentText;
};

class MemoryAppRestart final : public AppRestart {
public:
    void restart() override { ++restarts; }
    int restarts = 0;
};

class MemoryPackageInfo final : public PackageInfo {
public:
    PackageInfoResult read() const override { return result; }
    PackageInfoResult result{true, QStringLiteral("1.0.0"), QStringLiteral("1"), {}};
};

class MemoryNetworkInfo final : public NetworkInfo {
public:
    std::optional<QString> localIPv4() const override { return address; }
    QStringList lanIPv4Addresses() const override
    {
        return lan ? *lan : NetworkInfo::lanIPv4Addresses();
    }
    QString hostName() const override { return host; }
    std::optional<QString> address = QStringLiteral("127.0.0.1");
    std::optional<QStringList> lan; // the interface list, when a test sets one
    QString host = QStringLiteral("test-host");
};

// What the players of a MemorySound did and how they are told to fail. Shared with the players,
// which may outlive the sound.
struct MemoryAudioState {
    // In order: "<kind>#<n> <call>[ <argument>]" for the players ("low#1 play", "first#2 source
    // /x/ring.mp3", "second#3 volume 1"), "system click" / "system alert", "<kind>#<n> disposed".
    QStringList events;
    // Creation of a kind fails with this text.
    QMap<AudioPlayerKind, QString> createFails;
    // A call ("source", "volume", "play", "stop") of a kind fails with this text.
    QMap<AudioPlayerKind, QMap<QString, QString>> callFails;
    int created = 0;
    int disposed = 0;
    QString systemFails;

    int countOf(const QString& eventSuffix) const;
};

class MemorySound final : public Sound {
public:
    QString play(const QString& assetName, double volume) override
    {
        played.append({assetName, volume});
        return failWith;
    }
    void stop() override { ++stops; }
    std::unique_ptr<AudioPlayer> createPlayer(AudioPlayerKind kind, QString* error) override;
    QString playSystemSound(SystemSound which) override;

    QList<QPair<QString, double>> played;
    int stops = 0;
    QString failWith;
    std::shared_ptr<MemoryAudioState> audio = std::make_shared<MemoryAudioState>();
};

// A camera that delivers what a test pushes.
class ScriptedCameraFrames final : public CameraFrames {
    Q_OBJECT
public:
    using CameraFrames::CameraFrames;
    void start() override;
    void stop() override;
    bool isStarted() const { return m_started; }
    // Delivers `image` when started (a stopped camera delivers nothing).
    void push(const QImage& image);
    // Reports that the camera cannot start.
    void fail(const QString& reason);

private:
    bool m_started = false;
};

class MemoryCodeScanner final : public CodeScanner {
public:
    CameraFrames* openCamera(QObject* parent) override;
    // The camera opened last, while it lives.
    QPointer<ScriptedCameraFrames> lastCamera;
    int opened = 0;
    // When false, every camera reports that it cannot start.
    bool cameraPresent = true;
};

class MemorySharing final : public Sharing {
public:
    QCoro::Task<QString> share(QStringList filePaths, QString text) override;
    QList<QPair<QStringList, QString>> shared;
    QString failWith;
};

// A USB printer channel that records each job by the vendor and product id it was sent to.
class MemoryUsbPrinter final : public UsbPrinterChannel {
public:
    struct Job {
        int vendorId = 0;
        int productId = 0;
        QByteArray bytes;
    };
    QCoro::Task<QList<UsbPrinterDevice>> getUSBDeviceList() override;
    QCoro::Task<bool> connect(int vendorId, int productId) override;
    QCoro::Task<bool> printBytes(QByteArray bytes) override;

    QList<UsbPrinterDevice> devices;
    bool connectAnswer = true;
    bool printAnswer = true;
    QList<Job> jobs;
    QList<QPair<int, int>> connects;

private:
    int m_vendor = 0;
    int m_product = 0;
};

// A Bluetooth channel with scripted bonded devices; it records the bytes written while each
// device was connected, and the character-mode calls as text.
class MemoryBluetoothPrinter final : public BluetoothPrinterChannel {
public:
    struct Write {
        QString address;
        QByteArray bytes;
    };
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

    QList<BluetoothDevice> bonded;
    QStringList refusedAddresses; // connect answers no for these
    QList<Write> writes;
    QStringList calls; // "connect <address>", "disconnect", "cut", ...
    QString connected; // the connected device's address, empty when none
};
