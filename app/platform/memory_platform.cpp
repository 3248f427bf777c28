#include "platform/memory_platform.h"

std::optional<PreferenceValue> MemoryPreferenceStore::value(const QString& key) const
{
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QStringList MemoryPreferenceStore::keysInRange(const QString& first, const QString& last) const
{
    QStringList found;
    for (auto it = m_values.lowerBound(first); it != m_values.cend() && it.key() < last; ++it) {
        found << it.key();
    }
    return found;
}

QCoro::Task<bool> MemoryPreferenceStore::set(const QString& key, PreferenceValue value)
{
    m_values.insert(key, std::move(value));
    ++writeCount;
    emit changed(key);
    co_return true;
}

QCoro::Task<bool> MemoryPreferenceStore::remove(const QString& key)
{
    m_values.remove(key);
    ++writeCount;
    emit changed(key);
    co_return true;
}

QCoro::Task<bool> MemoryPreferenceStore::clear()
{
    const QStringList gone = m_values.keys();
    m_values.clear();
    ++writeCount;
    for (const QString& key : gone) {
        emit changed(key);
    }
    co_return true;
}

QCoro::Task<SecureStoreResult> MemorySecureStore::read(const QString& key)
{
    calls << QStringLiteral("read:") + key;
    if (!failWith.isEmpty()) {
        co_return SecureStoreResult::failure(failWith);
    }
    auto it = values.constFind(key);
    co_return SecureStoreResult::success(it == values.constEnd() ? std::nullopt
                                                                 : std::optional<QString>(*it));
}

QCoro::Task<SecureStoreResult> MemorySecureStore::write(const QString& key, const QString& value)
{
    calls << QStringLiteral("write:") + key;
    if (!failWith.isEmpty()) {
        co_return SecureStoreResult::failure(failWith);
    }
    values.insert(key, value);
    co_return SecureStoreResult::success();
}

QCoro::Task<SecureStoreResult> MemorySecureStore::remove(const QString& key)
{
    calls << QStringLiteral("remove:") + key;
    if (!failWith.isEmpty()) {
        co_return SecureStoreResult::failure(failWith);
    }
    values.remove(key);
    co_return SecureStoreResult::success();
}

namespace {
template <typename T>
std::optional<T> takeScripted(std::deque<std::optional<T>>& answers)
{
    if (answers.empty()) {
        return std::nullopt;
    }
    auto a = std::move(answers.front());
    answers.pop_front();
    return a;
}
} // namespace

QCoro::Task<std::optional<QStringList>> MemoryFilePicker::pickFiles(FilePickOptions options)
{
    calls << QStringLiteral("pickFiles:") + options.title;
    co_return takeScripted(pickAnswers);
}

QCoro::Task<std::optional<QString>> MemoryFilePicker::pickSavePath(FileSaveOptions options)
{
    calls << QStringLiteral("pickSavePath:") + options.suggestedName;
    lastSave = options;
    co_return takeScripted(saveAnswers);
}

QCoro::Task<std::optional<QString>> MemoryFilePicker::selectFile(FilePickOptions options)
{
    calls << QStringLiteral("selectFile:") + options.title;
    co_return takeScripted(selectAnswers);
}

void ScriptedCameraFrames::start()
{
    m_started = true;
}

void ScriptedCameraFrames::stop()
{
    m_started = false;
}

void ScriptedCameraFrames::push(const QImage& image)
{
    if (m_started) {
        emit frame(image);
    }
}

void ScriptedCameraFrames::fail(const QString& reason)
{
    m_started = false;
    emit failed(reason);
}

CameraFrames* MemoryCodeScanner::openCamera(QObject* parent)
{
    auto* camera = new ScriptedCameraFrames(parent);
    ++opened;
    lastCamera = camera;
    if (!cameraPresent) {
        QMetaObject::invokeMethod(
            camera, [camera] { camera->fail(QStringLiteral("No camera")); }, Qt::QueuedConnection);
    }
    return camera;
}

QCoro::Task<QString> MemorySharing::share(QStringList filePaths, QString text)
{
    shared.append({filePaths, text});
    co_return failWith;
}

QCoro::Task<QList<UsbPrinterDevice>> MemoryUsbPrinter::getUSBDeviceList()
{
    co_return devices;
}

QCoro::Task<bool> MemoryUsbPrinter::connect(int vendorId, int productId)
{
    connects.append({vendorId, productId});
    m_vendor = connectAnswer ? vendorId : 0;
    m_product = connectAnswer ? productId : 0;
    co_return connectAnswer;
}

QCoro::Task<bool> MemoryUsbPrinter::printBytes(QByteArray bytes)
{
    if (!printAnswer || m_vendor == 0) {
        co_return false;
    }
    jobs.append({m_vendor, m_product, bytes});
    co_return true;
}

QCoro::Task<bool> MemoryBluetoothPrinter::isConnected()
{
    co_return !connected.isEmpty();
}

QCoro::Task<void> MemoryBluetoothPrinter::disconnect()
{
    calls << QStringLiteral("disconnect");
    connected.clear();
    co_return;
}

QCoro::Task<QList<BluetoothDevice>> MemoryBluetoothPrinter::getBondedDevices()
{
    co_return bonded;
}

QCoro::Task<bool> MemoryBluetoothPrinter::connect(BluetoothDevice device)
{
    calls << QStringLiteral("connect ") + device.address;
    if (refusedAddresses.contains(device.address)) {
        co_return false;
    }
    connected = device.address;
    co_return true;
}

QCoro::Task<bool> MemoryBluetoothPrinter::writeBytes(QByteArray bytes)
{
    if (connected.isEmpty()) {
        co_return false;
    }
    writes.append({connected, bytes});
    co_return true;
}

QCoro::Task<void> MemoryBluetoothPrinter::paperCut()
{
    calls << QStringLiteral("cut");
    co_return;
}

QCoro::Task<void> MemoryBluetoothPrinter::printNewLine()
{
    calls << QStringLiteral("newline");
    co_return;
}

QCoro::Task<void> MemoryBluetoothPrinter::printCustom(QString message, int size, int align,
                                                      QString charset)
{
    calls << QStringLiteral("custom %1 %2 %3 %4").arg(message).arg(size).arg(align).arg(charset);
    co_return;
}

QCoro::Task<void> MemoryBluetoothPrinter::printLeftRight(QString left, QString right, int size,
                                                         QString charset)
{
    calls << QStringLiteral("leftright %1|%2 %3 %4").arg(left, right).arg(size).arg(charset);
    co_return;
}

QCoro::Task<void> MemoryBluetoothPrinter::print3Column(QString first, QString second, QString third,
                                                       int size, QString charset)
{
    calls << QStringLiteral("3column %1|%2|%3 %4 %5")
                 .arg(first, second, third)
                 .arg(size)
                 .arg(charset);
    co_return;
}
