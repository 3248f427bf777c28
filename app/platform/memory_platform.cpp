/*
 * Plays the platform's stores, pickers, camera, sound and printers from plain members, with no
 * real device behind them. A test sets answers or failure texts beforehand, lets the code under
 * test call the service, then reads the recorded calls. The coroutines await nothing, so they have
 * no suspension point of their own between recording a call and answering it. Audio players write
 * into a state object shared with the sound that made them.
 */
#include "platform/memory_platform.h"

std::optional<PreferenceValue> MemoryPreferenceStore::value(const QString& key) const
{
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// The range includes first and excludes last: with keys a, b and c, asking from a to c gives a and
// b.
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
    // Emitted after the insert, so a slot that reads the key gets the new value. Storing an equal
    // value still counts as a write and still signals.
    emit changed(key);
    co_return true;
}

// Removing an absent key also counts as a write and emits changed, unlike clear, which signals
// just the keys it held.
QCoro::Task<bool> MemoryPreferenceStore::remove(const QString& key)
{
    m_values.remove(key);
    ++writeCount;
    emit changed(key);
    co_return true;
}

QCoro::Task<bool> MemoryPreferenceStore::clear()
{
    // The names must be taken before the map is emptied. Every value is gone before the first
    // signal, and writeCount rises by one however many keys there were.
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
    // Recorded before the failure check, so calls lists failed attempts too.
    calls << QStringLiteral("read:") + key;
    if (!failWith.isEmpty()) {
        co_return SecureStoreResult::failure(failWith);
    }
    auto it = values.constFind(key);
    // A missing key is a success holding none; a failure comes from failWith alone.
    co_return SecureStoreResult::success(it == values.constEnd() ? std::nullopt
                                                                 : std::optional<QString>(*it));
}

QCoro::Task<SecureStoreResult> MemorySecureStore::write(const QString& key, const QString& value)
{
    // The record names the key but not the value, which a test reads from values. A failing write
    // leaves the old value in place.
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
// Takes answers from the front, one per call. A scripted none is used up like any other answer: a
// queue of none then "a" gives none, "a", and none from then on.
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
    // Kept before the answer is taken, so the options can be read even when the dialog is
    // cancelled.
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

// The camera counts as stopped before the signal goes out, so a slot sees isStarted() false, and
// later pushes deliver nothing until start() is called again.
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
        // Queued so that the caller can connect to failed after this returns; a start() made in
        // between is undone when the call arrives. With the camera as context, the call is dropped
        // if the camera is deleted first.
        QMetaObject::invokeMethod(
            camera, [camera] { camera->fail(QStringLiteral("No camera")); }, Qt::QueuedConnection);
    }
    return camera;
}

QCoro::Task<QString> MemorySharing::share(QStringList filePaths, QString text)
{
    // A share told to fail is recorded as well.
    shared.append({filePaths, text});
    co_return failWith;
}

namespace {

class MemoryAudioPlayer final : public AudioPlayer {
public:
    MemoryAudioPlayer(std::shared_ptr<MemoryAudioState> state, AudioPlayerKind kind, QString name)
        : m_state(std::move(state)), m_kind(kind), m_name(std::move(name))
    {
    }
    ~MemoryAudioPlayer() override
    {
        // created rises once for each player made, so created minus disposed is the number still
        // alive.
        ++m_state->disposed;
        m_state->events.append(m_name + QStringLiteral(" disposed"));
    }
    QString setSource(const QString& filePath) override
    {
        return call(QStringLiteral("source"), filePath);
    }
    QString setVolume(double volume) override
    {
        // QString::number drops trailing zeros: 1.0 is recorded as "1" and 0.5 as "0.5", which is
        // the text a test must match.
        return call(QStringLiteral("volume"), QString::number(volume));
    }
    QString play() override { return call(QStringLiteral("play")); }
    QString stop() override { return call(QStringLiteral("stop")); }

private:
    // Records the call first, then looks up its failure text by kind and by call name. A gap at
    // either level gives an empty string, meaning the call succeeded.
    QString call(const QString& what, const QString& argument = QString())
    {
        m_state->events.append(m_name + QLatin1Char(' ') + what +
                               (argument.isEmpty() ? QString() : QLatin1Char(' ') + argument));
        return m_state->callFails.value(m_kind).value(what);
    }

    std::shared_ptr<MemoryAudioState> m_state;
    AudioPlayerKind m_kind;
    QString m_name;
};

QString audioKindName(AudioPlayerKind kind)
{
    switch (kind) {
    case AudioPlayerKind::LowLatency:
        return QStringLiteral("low");
    case AudioPlayerKind::First:
        return QStringLiteral("first");
    case AudioPlayerKind::Second:
        break;
    }
    return QStringLiteral("second");
}

} // namespace

// Matching the end of the event lets one suffix cover several players: "low#1 play" and "first#2
// play" give 2 for " play" and 1 for "low#1 play". An event with an argument ends in that
// argument, not in the call name.
int MemoryAudioState::countOf(const QString& eventSuffix) const
{
    int n = 0;
    for (const QString& e : events) {
        n += e.endsWith(eventSuffix) ? 1 : 0;
    }
    return n;
}

std::unique_ptr<AudioPlayer> MemorySound::createPlayer(AudioPlayerKind kind, QString* error)
{
    // Numbers run across all kinds and a failed creation does not use one up: after low#1, a
    // failed first#2 is followed by another #2.
    const QString name = audioKindName(kind) + QLatin1Char('#') + QString::number(audio->created + 1);
    const QString fails = audio->createFails.value(kind);
    if (!fails.isEmpty()) {
        audio->events.append(name + QStringLiteral(" create failed"));
        // The caller may pass null for error; on success it is left untouched.
        if (error) {
            *error = fails;
        }
        return nullptr;
    }
    ++audio->created;
    audio->events.append(name + QStringLiteral(" created"));
    return std::make_unique<MemoryAudioPlayer>(audio, kind, name);
}

QString MemorySound::playSystemSound(SystemSound which)
{
    audio->events.append(which == SystemSound::Click ? QStringLiteral("system click")
                                                     : QStringLiteral("system alert"));
    return audio->systemFails;
}

QCoro::Task<QList<UsbPrinterDevice>> MemoryUsbPrinter::getUSBDeviceList()
{
    // A copy: QCoro moves out of a returned lvalue, which would empty the scripted list.
    const QList<UsbPrinterDevice> listed = devices;
    co_return listed;
}

QCoro::Task<bool> MemoryUsbPrinter::connect(int vendorId, int productId)
{
    // Refused attempts are recorded too. A refusal also forgets the earlier connection, so
    // printing fails until a connect succeeds.
    connects.append({vendorId, productId});
    m_vendor = connectAnswer ? vendorId : 0;
    m_product = connectAnswer ? productId : 0;
    co_return connectAnswer;
}

QCoro::Task<bool> MemoryUsbPrinter::printBytes(QByteArray bytes)
{
    // Vendor id 0 stands for "not connected", so a scripted device needs another id to print.
    // Refused bytes leave no job behind.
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
    const QList<BluetoothDevice> listed = bonded; // a copy, as above
    co_return listed;
}

QCoro::Task<bool> MemoryBluetoothPrinter::connect(BluetoothDevice device)
{
    calls << QStringLiteral("connect ") + device.address;
    // Refusal comes before the assignment, so an earlier connection stays in place, unlike on the
    // USB channel.
    if (refusedAddresses.contains(device.address)) {
        co_return false;
    }
    connected = device.address;
    co_return true;
}

QCoro::Task<bool> MemoryBluetoothPrinter::writeBytes(QByteArray bytes)
{
    // Needs a connection and leaves no entry in calls; the bytes go to writes under the address
    // connected at that moment.
    if (connected.isEmpty()) {
        co_return false;
    }
    writes.append({connected, bytes});
    co_return true;
}

QCoro::Task<void> MemoryBluetoothPrinter::paperCut()
{
    // The cut, like the newline and text calls below, is recorded whether or not a device is
    // connected.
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
    // Message "Hi" with size 1, align 2 and charset "x" is recorded as "custom Hi 1 2 x".
    calls << QStringLiteral("custom %1 %2 %3 %4").arg(message).arg(size).arg(align).arg(charset);
    co_return;
}

QCoro::Task<void> MemoryBluetoothPrinter::printLeftRight(QString left, QString right, int size,
                                                         QString charset)
{
    // A bar parts the two texts and spaces part the rest: "A", "B", size 1 and charset "x" give
    // "leftright A|B 1 x".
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

QCoro::Task<void> MemoryBluetoothPrinter::print4Column(QString first, QString second, QString third,
                                                       QString fourth, int size, QString charset)
{
    // The text columns fill the first four places in one step, then size and charset take the last
    // two: "4column A|B|C|D 1 x".
    calls << QStringLiteral("4column %1|%2|%3|%4 %5 %6")
                 .arg(first, second, third, fourth)
                 .arg(size)
                 .arg(charset);
    co_return;
}
