/*
 * Keeps list rows in memory by key and signature and, for the user's own books, in one JSON file
 * per business and user, so lists can be shown again after a restart. restore() has to run before
 * puts reach the disk, because it sets the identity they are saved under. A put then gives its
 * entry a new revision and starts a timer, whose write encodes changed entries and replaces the
 * file on background jobs. One static state is shared on the UI side, and the jobs work on copies.
 * Coroutines compare noted epoch and generation numbers after waiting, to notice a reset or a
 * sign-out.
 */
#include "retail/services/list_cache.h"

#include "diagnostics/safe_run.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/firm/firm_access.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/screen_memory.h"
#include "retail/windows/r_window_manager.h"
#include "utils/background_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <vector>

namespace {

// Filled by position in putValue() and decodeCacheFile(), so the member order matters. `at` is in
// milliseconds and decides age and order; `day` decides whether a restored entry is still good.
struct CacheEntry {
    qint64 at = 0;
    QString day;
    QString sig;
    QJsonValue data; // a list or a map
};

struct EncodedEntry {
    std::optional<QString> json; // none: could not be encoded or too large
    // The revision of the entry this text was made from. The text is usable while it equals the
    // number in `revs` for the same key.
    qint64 rev = 0;
};

enum class RestorePhase { None, Running, Done };

struct CacheState {
    // What the screens read. clear() empties it while `disk` stays.
    QHash<QString, CacheEntry> store;
    // What the next file write will hold. Entries get here while persisting() is true, or through
    // a restore.
    QHash<QString, CacheEntry> disk;
    // Keys that came from the file and have not been put since. They may be shown, but isFresh()
    // says no to them.
    QSet<QString> restored;
    QHash<QString, EncodedEntry> encoded;
    QHash<QString, qint64> revs;
    // Keeps counting through forget(), although `revs` is emptied there. A number is therefore not
    // handed out twice, and an encoding begun before a sign-out cannot match an entry put after
    // it.
    qint64 revision = 0;
    // Whose file this is. It is set by restoreOnce(); while it is empty nothing is written.
    std::optional<ListCache::Identity> identity;
    std::optional<int> writeTimer;
    bool writing = false;
    // Set when a write falls due during another one, so that runWrite() goes round again.
    bool writeAgain = false;
    RestorePhase restorePhase = RestorePhase::None;
    std::vector<std::coroutine_handle<>> restoreWaiters;
    // Moves at every forget, so work begun for a forgotten sign-in can tell.
    quint64 generation = 0;
    int firmListener = 0;
    std::chrono::milliseconds writeDelay{3000};
    QString folder;
    ListCache::WorkerTimes times;
};

// Moves at every platform reset; coroutines of an earlier test stop when they see it moved.
quint64& cacheEpoch()
{
    static quint64 epoch = 0;
    return epoch;
}

CacheState& rawCacheState()
{
    static CacheState state;
    static const bool hooked = [] {
        platform::onReset([] {
            // The state is replaced in place, so references held by suspended coroutines stay
            // valid but see fresh contents. The moved epoch tells them so.
            rawCacheState() = CacheState{};
            ++cacheEpoch();
        });
        return true;
    }();
    (void)hooked;
    return state;
}

CacheState& cacheState()
{
    CacheState& s = rawCacheState();
    // Zero means not subscribed, also after a reset. followFirmContext() works on rawCacheState(),
    // so this does not call itself.
    if (s.firmListener == 0) {
        ListCache::followFirmContext();
    }
    return s;
}

// Keys whose entries stay good from one day to the next (all others are restored only on the
// day they were put).
const QSet<QString>& dayIndependentKeys()
{
    static const QSet<QString> keys{QStringLiteral("invoices"),
                                    QStringLiteral("purchases"),
                                    QStringLiteral("quotations"),
                                    QStringLiteral("held"),
                                    QStringLiteral("sales_orders"),
                                    QStringLiteral("credit_notes"),
                                    QStringLiteral("grns"),
                                    QStringLiteral("purchase_returns"),
                                    QStringLiteral("po_list"),
                                    QStringLiteral("transfers"),
                                    QStringLiteral("adjustments"),
                                    QStringLiteral("services"),
                                    QStringLiteral("customer_groups"),
                                    QStringLiteral("acct_classes"),
                                    QStringLiteral("acct_recurring"),
                                    QStringLiteral("saved_reports")};
    return keys;
}

QString todayText()
{
    return platform::clock().now().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Waits until the running restore ends; resumed from the event loop.
struct RestoreWait {
    // Suspends without looking at the phase. The caller has to see a running restore first, or
    // nothing would wake it.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { rawCacheState().restoreWaiters.push_back(h); }
    void await_resume() const noexcept {}
};

void wakeRestoreWaiters()
{
    std::vector<std::coroutine_handle<>> waiting;
    // The list is taken over before anything is resumed, so a handle is resumed once and a waiter
    // that arrives later goes into a new list.
    waiting.swap(rawCacheState().restoreWaiters);
    for (std::coroutine_handle<> h : waiting) {
        // Queued, so the waiters go on after the caller has finished its own changes to the state.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

// ---- Work of the background worker: copies in, texts and maps out. ----

QString jsonStringText(const QString& text)
{
    // A QJsonDocument holds an array or an object at its top, so the text is wrapped in an array
    // and the brackets are cut off again: ["a"] becomes "a" with its quotes and escapes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// {"sig":…,"day":…,"at":…,"data":…} with the members in that order; none over the entry limit.
std::optional<QString> encodeCacheEntry(const CacheEntry& e)
{
    // Data has to be a list or a map; another kind of value would come out as an empty map.
    // putValue() and decodeCacheFile() pass only those two.
    const QByteArray data = e.data.isArray()
                                ? QJsonDocument(e.data.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(e.data.toObject()).toJson(QJsonDocument::Compact);
    // A UTF-8 byte is at most one character, so a short byte text needs no count.
    if (data.size() > ListCache::kEntryLimit * 3) {
        // One UTF-16 unit takes at most three bytes in UTF-8. A text of more than three bytes for
        // each allowed unit is therefore over the limit, and the full text need not be built.
        return std::nullopt;
    }
    QString out = QStringLiteral("{\"sig\":") + jsonStringText(e.sig) +
                  QStringLiteral(",\"day\":") + jsonStringText(e.day) + QStringLiteral(",\"at\":") +
                  QString::number(e.at) + QStringLiteral(",\"data\":") + QString::fromUtf8(data) +
                  QLatin1Char('}');
    // The exact test covers the whole entry in UTF-16 units, with signature and day included.
    if (out.size() > ListCache::kEntryLimit) {
        return std::nullopt;
    }
    return out;
}

using EncodeBatch = QList<std::pair<QString, CacheEntry>>;
using EncodedTexts = QHash<QString, std::optional<QString>>;

struct TimedTexts {
    EncodedTexts texts;
    qint64 micros = 0;
};

TimedTexts encodeEach(const EncodeBatch& batch)
{
    QElapsedTimer timer;
    timer.start();
    TimedTexts out;
    for (const auto& [key, entry] : batch) {
        // An entry that is too large is noted with no text, so it is not encoded again until a put
        // gives it a new revision.
        out.texts.insert(key, encodeCacheEntry(entry));
    }
    out.micros = timer.nsecsElapsed() / 1000;
    return out;
}

struct TimedWrite {
    bool ok = false;
    qint64 micros = 0;
};

void removeCacheFiles(const QString& folder, const QString& keep)
{
    QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    const QStringList names =
        dir.entryList({QStringLiteral("lc_*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // An empty `keep` removes every matching file. Otherwise a leftover "lc_12_5.json.tmp"
        // goes too, because its name differs from the kept "lc_12_5.json".
        if (name != keep) {
            dir.remove(name);
        }
    }
}

// The folder and file are private to the user: they hold customers' names and amounts.
// Each piece is a JSON-encoded key and its entry's text.
using FilePieces = QList<std::pair<QString, QString>>;

bool writeCacheFile(const QString& folder, const QString& path, const QString& identityKey,
                    const FilePieces& pieces)
{
    QString text;
    // Room for the fixed parts, and two units for each piece's comma and colon, so the text does
    // not have to grow while it is built.
    qsizetype size = 64 + identityKey.size() + 2 * pieces.size();
    for (const auto& [key, entry] : pieces) {
        size += key.size() + entry.size();
    }
    text.reserve(size);
    // Joined by hand because keys and entries are already encoded; unchanged entries need no
    // second pass through the JSON writer. decodeCacheFile() accepts only version 1.
    text += QStringLiteral("{\"v\":1,\"id\":");
    text += jsonStringText(identityKey);
    text += QStringLiteral(",\"entries\":{");
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char(',');
        }
        text += pieces[i].first;
        text += QLatin1Char(':');
        text += pieces[i].second;
    }
    text += QStringLiteral("}}");
    const QByteArray bytes = text.toUtf8();
    // Lets go of the UTF-16 copy before the file work, so both forms are not held longer than
    // needed.
    text.clear();

    const QFileDevice::Permissions folderMode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (QDir(folder).exists()) {
        // An existing folder gets the owner-only mode again at each write, whatever it was created
        // with.
        QFile::setPermissions(folder, folderMode);
    } else {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (!QDir().mkdir(folder, folderMode)) {
            return false;
        }
    }
    const QString tmp = path + QStringLiteral(".tmp");
    // The permissions given to open() apply when the file is created, so a leftover temporary file
    // is removed first.
    QFile::remove(tmp);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    // flush() belongs to the test, because write() may only have filled the buffer and a full disk
    // would show up later.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // rename() replaces the old file in one step, so a reader never sees half a file.
    if (!written ||
        std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

struct LoadedEntry {
    QString key;
    CacheEntry entry;
    std::optional<QString> text;
};

struct LoadedFile {
    qint64 micros = 0;
    bool exists = false;
    bool valid = false;
    QString id;
    QList<LoadedEntry> entries;
};

std::optional<qint64> integralOf(const QJsonValue& v)
{
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // JSON numbers arrive as doubles, so a value with a fraction is refused: 3.0 gives 3 and 3.5
    // gives none.
    if (d != static_cast<double>(static_cast<qint64>(d))) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// Deletes the other users' files, then reads and decodes this one.
LoadedFile decodeCacheFile(const QString& folder, const QString& fileName)
{
    LoadedFile out;
    if (!QDir(folder).exists()) {
        return out;
    }
    removeCacheFiles(folder, fileName);
    QFile file(QDir(folder).filePath(fileName));
    if (!file.exists()) {
        return out;
    }
    // Set before the file is opened, so one that cannot be read counts as present but not valid,
    // and restoreOnce() has it removed.
    out.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return out;
    }
    const QJsonObject root = doc.object();
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    // An absent version compares unequal to 1 and is refused like a wrong one.
    if (integralOf(root.value(QStringLiteral("v"))) != 1 ||
        !root.value(QStringLiteral("id")).isString() || !entries.isObject()) {
        return out;
    }
    out.valid = true;
    out.id = root.value(QStringLiteral("id")).toString();
    const QJsonObject map = entries.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QJsonObject e = it.value().toObject();
        const QJsonValue sig = e.value(QStringLiteral("sig"));
        const QJsonValue day = e.value(QStringLiteral("day"));
        const std::optional<qint64> at = integralOf(e.value(QStringLiteral("at")));
        const QJsonValue data = e.value(QStringLiteral("data"));
        // A malformed entry is dropped by itself; the others of the file are still used.
        if (!it.value().isObject() || !sig.isString() || !day.isString() || !at ||
            !(data.isArray() || data.isObject())) {
            continue;
        }
        LoadedEntry loaded{it.key(), CacheEntry{*at, day.toString(), sig.toString(), data}, {}};
        // Encoded here on the worker, so the first write after a restore can reuse the text of
        // unchanged entries.
        loaded.text = encodeCacheEntry(loaded.entry);
        out.entries.append(std::move(loaded));
    }
    return out;
}

LoadedFile loadCacheFile(const QString& folder, const QString& fileName)
{
    QElapsedTimer timer;
    timer.start();
    LoadedFile out = decodeCacheFile(folder, fileName);
    out.micros = timer.nsecsElapsed() / 1000;
    return out;
}

// ---- The UI-thread side. ----

QString cacheFilePath(const ListCache::Identity& id)
{
    return QDir(ListCache::folder()).filePath(id.fileName());
}

// The path is taken by value, so it stays valid for as long as the coroutine runs.
QCoro::Task<void> deleteFileOffThread(QString path)
{
    BackgroundJob<bool> job([path] { return QFile::remove(path); });
    co_await job;
}

bool identityStill(const ListCache::Identity& id, quint64 generation)
{
    const CacheState& s = rawCacheState();
    // The generation is compared as well as the identity, because the same user may sign out and
    // in again during a wait. The identities are then equal, but the generation has moved from,
    // say, 2 to 3.
    return s.generation == generation && s.identity && *s.identity == id;
}

// Makes one file from the disk entries in three steps: encode what changed, choose what fits,
// write and check again. Each wait is followed by a check that the work is still wanted.
QCoro::Task<void> writeOnce()
{
    CacheState& s = rawCacheState();
    const quint64 epoch = cacheEpoch();
    if (!s.identity) {
        co_return;
    }
    const ListCache::Identity id = *s.identity;
    const quint64 generation = s.generation;
    const auto current = ListCache::Identity::current();
    // The stored identity includes the rights at restore time. If they have changed since, nothing
    // is written under the old ones.
    if (!current || !(*current == id)) {
        co_return;
    }

    EncodeBatch batch;
    QHash<QString, qint64> noted;
    for (auto it = s.disk.constBegin(); it != s.disk.constEnd(); ++it) {
        const qint64 rev = s.revs.value(it.key());
        const auto enc = s.encoded.constFind(it.key());
        // Only entries without a text, or with one from an older revision, go to the worker.
        if (enc == s.encoded.constEnd() || enc->rev != rev) {
            batch.append({it.key(), it.value()});
            noted.insert(it.key(), rev);
        }
    }
    if (!batch.isEmpty()) {
        BackgroundJob<TimedTexts> job([batch] { return encodeEach(batch); });
        const TimedTexts encoded = co_await job;
        // After a reset the state behind `s` is a new one, so nothing from this run may be stored
        // in it.
        if (epoch != cacheEpoch()) {
            co_return;
        }
        s.times.encodeUs = encoded.micros;
        const EncodedTexts& texts = encoded.texts;
        for (auto it = noted.constBegin(); it != noted.constEnd(); ++it) {
            // An entry put again during the encoding has moved on, for instance from revision 8 to
            // 9, and the text of 8 is dropped. That put has scheduled its own write.
            if (s.revs.value(it.key()) == it.value()) {
                s.encoded.insert(it.key(), EncodedEntry{texts.value(it.key()), it.value()});
            }
        }
    }
    // Forgets the texts of keys that left the disk set, so an invalidated list does not get back
    // into the file.
    s.encoded.removeIf([&s](const auto& it) { return !s.disk.contains(it.key()); });
    if (!identityStill(id, generation)) {
        co_return;
    }

    struct Ready {
        QString key;
        qint64 at;
        QString text;
    };
    std::vector<Ready> ready;
    for (auto it = s.encoded.constBegin(); it != s.encoded.constEnd(); ++it) {
        // Leaves out entries without a text and those whose text is older than the entry.
        if (it->json && it->rev == s.revs.value(it.key()) && s.disk.contains(it.key())) {
            ready.push_back({it.key(), s.disk.value(it.key()).at, *it->json});
        }
    }
    // Newest first, so the older lists are the ones left out when the file limit is reached.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Ready& a, const Ready& b) { return a.at > b.at; });
    FilePieces pieces;
    qsizetype total = 0;
    for (const Ready& r : ready) {
        QString key = jsonStringText(r.key);
        // The key, its colon and the entry. With room for 100 and sizes of 60, 50 and 30, the
        // first and the third are kept.
        const qsizetype size = key.size() + 1 + r.text.size();
        if (total + size > ListCache::kFileLimit) {
            continue; // too big for what is left; an older, smaller one may still fit
        }
        total += size;
        pieces.append({std::move(key), r.text});
    }

    const QString folder = ListCache::folder();
    const QString path = cacheFilePath(id);
    const QString key = id.key;
    // The job captures copies of all it needs, so the worker does not touch the shared state.
    BackgroundJob<TimedWrite> write([folder, path, key, pieces] {
        QElapsedTimer timer;
        timer.start();
        const bool ok = writeCacheFile(folder, path, key, pieces);
        return TimedWrite{ok, timer.nsecsElapsed() / 1000};
    });
    const TimedWrite written = co_await write;
    if (epoch != cacheEpoch()) {
        co_return;
    }
    s.times.fileUs = written.micros;
    // A sign-out or a change of rights during the write leaves no file for the old identity.
    const auto after = ListCache::Identity::current();
    if (!identityStill(id, generation) || !after || !(*after == id)) {
        co_await deleteFileOffThread(path);
    }
}

// One write at a time: one that falls due during another runs after it.
QCoro::Task<void> runWrite()
{
    CacheState& s = rawCacheState();
    if (s.writing) {
        // The run already in progress picks this up; starting a second one would have two writers
        // on the same temporary file.
        s.writeAgain = true;
        co_return;
    }
    const quint64 epoch = cacheEpoch();
    s.writing = true;
    do {
        // Cleared before the write, so a request that comes in during it is still seen by the loop
        // condition.
        s.writeAgain = false;
        co_await writeOnce();
        // After a reset the flags belong to the new state, where another run may already have set
        // `writing`, so they are left alone.
        if (epoch != cacheEpoch()) {
            co_return;
        }
    } while (s.writeAgain);
    s.writing = false;
}

void scheduleWrite()
{
    CacheState& s = rawCacheState();
    // Without an identity there is no file to write to.
    if (!s.identity) {
        return;
    }
    Clock& clock = platform::clock();
    // Each call starts the wait again. With the delay of 3000 ms, puts at 0 and 2 seconds lead to
    // one write at 5 seconds.
    if (s.writeTimer) {
        clock.cancel(*s.writeTimer);
    }
    const quint64 epoch = cacheEpoch();
    s.writeTimer = clock.singleShot(s.writeDelay, nullptr, [epoch] {
        if (epoch != cacheEpoch()) {
            return;
        }
        // The timer has fired, so its id must no longer be cancelled or counted by writeBusy().
        rawCacheState().writeTimer.reset();
        diagnostics::safeRun([] { return runWrite(); });
    });
}

void putValue(const QString& key, const QString& signature, const QJsonValue& data)
{
    CacheState& s = cacheState();
    const CacheEntry entry{platform::clock().nowMs(), todayText(), signature, data};
    s.store.insert(key, entry);
    // Data put now comes from the running session, so the key counts as fresh from here on.
    s.restored.remove(key);
    // A new number makes the text encoded for the earlier entry stale, which is how writeOnce()
    // knows what to encode.
    s.revs.insert(key, ++s.revision);
    // While a client's business is acted for, or before the restore has set an identity, the entry
    // stays in memory only.
    if (ListCache::persisting()) {
        s.disk.insert(key, entry);
        scheduleWrite();
    }
}

QCoro::Task<void> restoreOnce()
{
    CacheState& s = rawCacheState();
    const quint64 epoch = cacheEpoch();
    // The file holds the user's own books, so it is not loaded while another business is acted
    // for.
    if (FirmContext::actingBusinessId()) {
        co_return;
    }
    const auto found = ListCache::Identity::current();
    if (!found) {
        co_return;
    }
    const ListCache::Identity id = *found;
    // Set before the file is read, so puts made during the restore are saved too, and puts after
    // it even when no file existed.
    s.identity = id;
    const quint64 generation = s.generation;

    const QString folder = ListCache::folder();
    const QString fileName = id.fileName();
    BackgroundJob<LoadedFile> job([folder, fileName] { return loadCacheFile(folder, fileName); });
    const LoadedFile file = co_await job;
    if (epoch != cacheEpoch() || !file.exists) {
        co_return;
    }
    s.times.decodeUs = file.micros;
    if (!file.valid || file.id != id.key) {
        // Another version, other rights or broken text: never shown, so not kept either.
        co_await deleteFileOffThread(cacheFilePath(id));
        co_return;
    }
    // Signing out, changing user or opening a client's books during the read or the decoding makes
    // these entries foreign, so they are dropped.
    if (epoch != cacheEpoch() || !identityStill(id, generation) ||
        FirmContext::actingBusinessId()) {
        co_return;
    }
    const qint64 now = platform::clock().nowMs();
    const QString today = todayText();
    for (const LoadedEntry& e : file.entries) {
        if (now - e.entry.at > ListCache::kMaxAgeMs) {
            continue;
        }
        // A list put yesterday comes back when its key is in the day-independent set, such as
        // "invoices"; under another key it is skipped.
        if (e.entry.day != today && !dayIndependentKeys().contains(e.key)) {
            continue;
        }
        if (s.store.contains(e.key)) {
            continue; // a put during the restore wins
        }
        s.store.insert(e.key, e.entry);
        s.disk.insert(e.key, e.entry);
        s.restored.insert(e.key);
        // Restored entries get revisions of this session. The decoded text is stored under the
        // same number, so the next write takes it as current.
        const qint64 rev = ++s.revision;
        s.revs.insert(e.key, rev);
        if (e.text) {
            s.encoded.insert(e.key, EncodedEntry{e.text, rev});
        }
    }
}

} // namespace

// ---- Identity ----

std::optional<ListCache::Identity> ListCache::Identity::current()
{
    const auto bid = BooksSession::businessId();
    const auto uid = BooksSession::userId();
    // Without both a business and a user there is no identity, so nothing is saved or restored.
    if (!bid || !uid || *bid <= 0 || *uid <= 0) {
        return std::nullopt;
    }
    const PreferenceStore& prefs = platform::preferences();
    const bool admin = prefs.getBool(QStringLiteral("is_admin")).value_or(false);
    const QString permissions =
        prefs.getString(QStringLiteral("all_permissions")).value_or(QString());
    // The rights go into the key as a hash, so a change of admin flag or permissions makes an old
    // file's id differ, and restoreOnce() deletes that file.
    const QString rights =
        (admin ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') + permissions;
    Identity id;
    id.businessId = *bid;
    id.userId = *uid;
    id.key = QString::number(*bid) + QLatin1Char('|') + QString::number(*uid) + QLatin1Char('|') +
             fnv1a(rights);
    return id;
}

QString ListCache::Identity::fileName() const
{
    // The rights are not part of the name, so a write after a change of rights replaces the old
    // file. Business 12 and user 5 give "lc_12_5.json".
    return QStringLiteral("lc_%1_%2.json").arg(businessId).arg(userId);
}

// The 64-bit FNV-1a hash of the UTF-8 bytes. It has to give the same text in each run, because the
// result is compared with the id saved in the file.
QString ListCache::Identity::fnv1a(const QString& text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        hash ^= static_cast<quint8>(c);
        hash *= 0x100000001b3ULL;
    }
    // The hash is printed as a signed number: with the top bit set, a minus sign and the two's
    // complement. All bits set gives "-1".
    if (static_cast<qint64>(hash) < 0) {
        return QLatin1Char('-') + QString::number(~hash + 1, 16);
    }
    return QString::number(hash, 16);
}

// ---- Reads and puts ----

std::optional<QJsonArray> ListCache::get(const QString& key, const QString& signature)
{
    const CacheState& s = rawCacheState();
    const auto it = s.store.constFind(key);
    // The signature has to match, so rows fetched with other filters are not returned. A key that
    // holds a map gives none here, as a list does in getMap().
    if (it == s.store.constEnd() || it->sig != signature || !it->data.isArray()) {
        return std::nullopt;
    }
    return it->data.toArray();
}

std::optional<QJsonObject> ListCache::getMap(const QString& key, const QString& signature)
{
    const CacheState& s = rawCacheState();
    const auto it = s.store.constFind(key);
    if (it == s.store.constEnd() || it->sig != signature || !it->data.isObject()) {
        return std::nullopt;
    }
    return it->data.toObject();
}

void ListCache::put(const QString& key, const QString& signature, const QJsonArray& data)
{
    putValue(key, signature, QJsonValue(data));
}

void ListCache::put(const QString& key, const QString& signature, const QJsonObject& data)
{
    putValue(key, signature, QJsonValue(data));
}

bool ListCache::isFresh(const QString& key, const QString& signature)
{
    const CacheState& s = rawCacheState();
    const auto it = s.store.constFind(key);
    // A restored entry can be read through get() but is not fresh, which makes the warm-up fetch
    // it again.
    return it != s.store.constEnd() && it->sig == signature && !s.restored.contains(key);
}

void ListCache::invalidate(const QString& key)
{
    CacheState& s = cacheState();
    s.store.remove(key);
    s.restored.remove(key);
    // A write is scheduled only when the file may hold the key. It then leaves the key out,
    // because writeOnce() drops texts without a disk entry.
    if (s.disk.remove(key) > 0) {
        scheduleWrite();
    }
}

// ---- Lifecycle ----

QCoro::Task<void> ListCache::restore()
{
    CacheState& s = cacheState();
    if (s.restorePhase == RestorePhase::Done) {
        co_return;
    }
    // A second caller waits for the running restore instead of reading the file twice.
    if (s.restorePhase == RestorePhase::Running) {
        co_await RestoreWait{};
        co_return;
    }
    s.restorePhase = RestorePhase::Running;
    const quint64 epoch = cacheEpoch();
    // forget() moves this number, so this run can tell afterwards that it no longer owns the
    // phase.
    const quint64 generation = s.generation;
    co_await restoreOnce();
    // A sign-out during the restore has already woken the waiters and forgotten this run.
    if (epoch != cacheEpoch() || s.generation != generation) {
        co_return;
    }
    // Set even when no file was found, so the file is tried once per sign-in. forget() sets the
    // phase back.
    s.restorePhase = RestorePhase::Done;
    wakeRestoreWaiters();
}

void ListCache::clear()
{
    RWindowManager::closeAll();
    CacheState& s = cacheState();
    // Only the memory side is emptied. The disk entries stay, so the file remains good for the
    // user's own books after a visit to a client's.
    s.store.clear();
    s.restored.clear();
    ScreenMemory::clear();
}

QCoro::Task<void> ListCache::forget()
{
    RWindowManager::closeAll();
    CacheState& s = cacheState();
    // A waiting write is stopped first, so it does not fall due for a sign-in that has ended.
    if (s.writeTimer) {
        platform::clock().cancel(*s.writeTimer);
        s.writeTimer.reset();
    }
    ScreenMemory::clear();
    s.store.clear();
    s.disk.clear();
    s.restored.clear();
    s.encoded.clear();
    s.revs.clear();
    s.identity.reset();
    s.restorePhase = RestorePhase::None;
    // Moved before the wait below, so a write or restore already under way finds itself outdated
    // when it resumes. Such a write then deletes the file it made.
    ++s.generation;
    // The outdated restore returns without waking the waiters, so they have to be woken here.
    wakeRestoreWaiters();
    const QString folder = ListCache::folder();
    BackgroundJob<bool> job([folder] {
        // The empty name keeps no file, so the lists of other users on this device go as well.
        removeCacheFiles(folder, QString());
        return true;
    });
    co_await job;
}

bool ListCache::persisting()
{
    return rawCacheState().identity.has_value() && !FirmContext::actingBusinessId();
}

void ListCache::followFirmContext()
{
    CacheState& s = rawCacheState();
    // Subscribes once, however often it is called, until a reset puts the id back to zero.
    if (s.firmListener == 0) {
        // One company's lists must never paint in another's books.
        s.firmListener = FirmContext::subscribe([] { ListCache::clear(); });
    }
}

void ListCache::setWriteDelay(std::chrono::milliseconds delay)
{
    cacheState().writeDelay = delay;
}

void ListCache::setFolder(const QString& folder)
{
    cacheState().folder = folder;
}

QString ListCache::folder()
{
    const CacheState& s = rawCacheState();
    if (!s.folder.isEmpty()) {
        return s.folder;
    }
    return QDir(platform::appFolders().support()).filePath(QStringLiteral("list_cache"));
}

ListCache::WorkerTimes ListCache::workerTimes()
{
    return rawCacheState().times;
}

bool ListCache::writeBusy()
{
    const CacheState& s = rawCacheState();
    // True while a timer is waiting and while a write runs, so false means no write is pending.
    return s.writing || s.writeTimer.has_value();
}

// ---- Signatures and row filters ----

namespace {

QString sigPart(const std::optional<QString>& value)
{
    // A missing value is written as "null", so it gives another signature than an empty text does.
    return value ? *value : QStringLiteral("null");
}

bool rowFlagged(const QJsonValue& row, const QString& field, const QString& flagged)
{
    if (!row.isObject()) {
        return false;
    }
    const QJsonValue v = row.toObject().value(field);
    // Going through text makes the number 1 and the string "1" equal. A JSON true becomes "true"
    // and does not match "1".
    return v.toVariant().toString() == flagged;
}

} // namespace

// Each input that changes the rows has to be part of the signature, or get() would return rows of
// another query. The search "abc" without dates or sort field, descending, 100 a page, gives
// "q=abc|s=null|e=null|f=null|a=false|p=100".
QString invoiceListSig(const InvoiceListSigArgs& args)
{
    return QStringLiteral("q=") + args.query + QStringLiteral("|s=") + sigPart(args.startDate) +
           QStringLiteral("|e=") + sigPart(args.endDate) + QStringLiteral("|f=") +
           sigPart(args.sortField) + QStringLiteral("|a=") +
           (args.sortAsc ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("|p=") + QString::number(args.perPage);
}

QString purchaseListSig(const QString& status, const QString& period)
{
    // The page size is fixed in the text and has to agree with the 100 that warmPurchaseList()
    // asks for.
    return QStringLiteral("st=") + status + QStringLiteral("|p=100|d=") + period;
}

QString accountingViewSig(const QString& viewName, const QDate& start, const QDate& end,
                          const AccountingViewSigArgs& args)
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    // The order of the parts is part of the signature: changing it makes saved entries miss until
    // they are fetched again.
    return QStringList{viewName,
                       start.toString(format),
                       end.toString(format),
                       QString::number(args.glAccountId),
                       QString::number(args.glWindow),
                       args.glSearch,
                       args.compare}
        .join(QLatin1Char('|'));
}

QJsonArray visibleInvoiceRows(const QJsonArray& rows)
{
    QJsonArray out;
    const QString one = QStringLiteral("1");
    for (const QJsonValue& row : rows) {
        // Quotations and suspended sales are left out. A row that is not an object carries no flag
        // and stays in.
        if (rowFlagged(row, QStringLiteral("is_quotation"), one) ||
            rowFlagged(row, QStringLiteral("is_suspend"), one)) {
            continue;
        }
        out.append(row);
    }
    return out;
}

QJsonArray liveBankFeeds(const QJsonArray& feeds)
{
    QJsonArray out;
    for (const QJsonValue& feed : feeds) {
        if (!rowFlagged(feed, QStringLiteral("status"), QStringLiteral("disconnected"))) {
            out.append(feed);
        }
    }
    return out;
}

// ---- The list warm-up ----

namespace {

QCoro::Task<void> warmInvoiceList()
{
    const QString key = QStringLiteral("invoices");
    const QString sig = invoiceListSig();
    // Lists put in this session are not fetched again; restored ones are, because isFresh()
    // refuses them.
    if (ListCache::isFresh(key, sig)) {
        co_return;
    }
    RetailApi::ListQuery query;
    query.slim = true;
    const int perPage = 100;
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().invoices(perPage, query);
    // A failed request changes nothing, so restored rows stay available to the screens.
    if (r.ok()) {
        ListCache::put(key, sig, visibleInvoiceRows(r.data().value_or(QJsonArray())));
    }
}

QCoro::Task<void> warmPurchaseList()
{
    const QString key = QStringLiteral("purchases");
    const QString sig = purchaseListSig();
    if (ListCache::isFresh(key, sig)) {
        co_return;
    }
    RetailApi::ListQuery query;
    query.slim = true;
    const int perPage = 100;
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().purchases(perPage, query);
    if (r.ok()) {
        QJsonArray rows;
        for (const QJsonValue& row : r.data().value_or(QJsonArray())) {
            // Rows that are not objects are dropped before the list is stored.
            if (row.isObject()) {
                rows.append(row);
            }
        }
        ListCache::put(key, sig, rows);
    }
}

} // namespace

QCoro::Task<void> warmUpListCaches()
{
    // Both requests are under way before either is awaited.
    auto invoices = warmInvoiceList();
    auto purchases = warmPurchaseList();
    // Awaiting one after the other still takes about as long as the slower request, since both are
    // already running.
    co_await invoices;
    co_await purchases;
}
