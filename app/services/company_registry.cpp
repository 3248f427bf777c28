/*
 * Remembers which companies were opened here by keeping one JSON array, written as the same text
 * to the secure store and to the preferences. Every change goes through replaceEntry(), which
 * reads the whole list, swaps one entry and saves the list again. Reading tries the secure store
 * and turns to the preference copy when that yields no usable entry. list() joins the stored
 * entries with the files found by a background scan, and knownCount() builds on list(). Passwords
 * stay outside the array, each under its own key made from the company id.
 */
#include "services/company_registry.h"

#include "database_helper/sqlite_connection.h"
#include "helpers/secure_auth_helper.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "utils/background_job.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The fallback for a stored entry whose name is not a string and for a company file that yields no
// name: id 7 gives "Company 7".
QString defaultCompanyName(qint64 id)
{
    return QStringLiteral("Company ") + QString::number(id);
}

// Accepts the id as a JSON string or number. A number is printed with 17 significant digits and
// parsed back as an integer, so 12 passes as "12" while 12.5 fails instead of being rounded to a
// wrong company. Zero and negative ids give none.
std::optional<qint64> businessIdOf(const QJsonValue& v)
{
    QString text;
    if (v.isString()) {
        text = v.toString();
    } else if (v.isDouble()) {
        text = QString::number(v.toDouble(), 'g', 17);
    } else {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id < 1) {
        return std::nullopt;
    }
    return id;
}

// A time that cannot be read gives none rather than an error, so fromJson() keeps the company and
// merely loses its place in the order.
std::optional<QDateTime> lenientTime(const QJsonValue& v)
{
    if (!v.isString()) {
        return std::nullopt;
    }
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid()) {
        t = QDateTime::fromString(v.toString(), Qt::ISODate);
    }
    if (!t.isValid()) {
        return std::nullopt;
    }
    return t;
}

// Absent, malformed and non-array text all come out as an empty list, which is the sign
// readStored() uses to try its second source. One bad element is skipped without losing the
// others.
QList<CompanyEntry> decodeRegistry(const std::optional<QString>& text)
{
    QList<CompanyEntry> out;
    if (!text || text->isEmpty()) {
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return out;
    }
    for (const QJsonValue& v : doc.array()) {
        if (const auto entry = CompanyEntry::fromJson(v)) {
            out.append(*entry);
        }
    }
    return out;
}

QCoro::Task<QList<CompanyEntry>> readStored()
{
    const SecureStoreResult secure =
        co_await platform::secureStore().read(CompanyRegistry::kRegistryKey);
    // The value of a failed read is ignored. An empty array in the secure store also leads to the
    // preference copy, since both decode to no entries.
    QList<CompanyEntry> entries = decodeRegistry(secure.ok ? secure.value : std::nullopt);
    if (entries.isEmpty()) {
        entries = decodeRegistry(platform::preferences().getString(CompanyRegistry::kRegistryKey));
    }
    co_return entries;
}

// The list is taken by value because the coroutine suspends at each write and must not depend on
// the caller's copy staying alive.
QCoro::Task<void> saveRegistry(QList<CompanyEntry> entries)
{
    QJsonArray array;
    for (const CompanyEntry& e : entries) {
        array.append(e.toJson());
    }
    const QString text =
        QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    const SecureStoreResult written =
        co_await platform::secureStore().write(CompanyRegistry::kRegistryKey, text);
    (void)written; // the preference copy still keeps the list
    const bool saved =
        co_await platform::preferences().setString(CompanyRegistry::kRegistryKey, text);
    (void)saved;
}

// Reading, writing and removing a password all build the key here, so the three cannot drift
// apart.
QString passwordKey(qint64 id)
{
    return CompanyRegistry::kPasswordKeyPrefix + QString::number(id);
}

QCoro::Task<void> replaceEntry(CompanyEntry entry)
{
    QList<CompanyEntry> entries = co_await readStored();
    // Removes each entry with this id, so duplicates in the stored text shrink to the single one
    // appended next.
    entries.removeIf([&entry](const CompanyEntry& e) { return e.businessId == entry.businessId; });
    entries.append(entry);
    co_await saveRegistry(entries);
}

} // namespace

// ---- CompanyEntry ----

QJsonObject CompanyEntry::toJson() const
{
    // The id is stored as a JSON double, which is exact up to 2^53. A missing time becomes null,
    // which lenientTime() reads back as none. onThisComputer is not written, because fromJson()
    // sets it to true for whatever was stored.
    return QJsonObject{
        {QStringLiteral("business_id"), double(businessId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("username"), username},
        {QStringLiteral("last_opened"),
         lastOpened ? QJsonValue(lastOpened->toString(Qt::ISODateWithMs)) : QJsonValue()},
    };
}

std::optional<CompanyEntry> CompanyEntry::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    const std::optional<qint64> id = businessIdOf(o.value(QStringLiteral("business_id")));
    if (!id) {
        return std::nullopt;
    }
    CompanyEntry e;
    e.businessId = *id;
    const QJsonValue name = o.value(QStringLiteral("name"));
    // The default replaces a name that is missing or not a string; a stored empty string stays
    // empty.
    e.name = name.isString() ? name.toString() : defaultCompanyName(*id);
    // A missing or non-string user name becomes empty, the state in which recordCurrent() looks
    // for the remembered sign-in.
    e.username = o.value(QStringLiteral("username")).toString();
    e.lastOpened = lenientTime(o.value(QStringLiteral("last_opened")));
    e.onThisComputer = true;
    return e;
}

// ---- CompanyRegistry ----

QCoro::Task<void> CompanyRegistry::record(qint64 businessId, QString name, QString username)
{
    if (businessId < 1) {
        co_return;
    }
    CompanyEntry entry{businessId, name, username, platform::clock().now(), true};
    co_await replaceEntry(entry);
}

// Builds the new entry from the stored one, filling gaps from the remembered sign-in, and stamps
// it with the current time. The password is copied before the entry is saved.
QCoro::Task<void> CompanyRegistry::recordCurrent(qint64 businessId, QString name)
{
    if (businessId < 1) {
        co_return;
    }
    const QList<CompanyEntry> stored = co_await readStored();
    std::optional<CompanyEntry> existing;
    // The loop runs to the end, so of several entries with one id the last counts, as it does in
    // list().
    for (const CompanyEntry& e : stored) {
        if (e.businessId == businessId) {
            existing = e;
        }
    }
    QString username = existing ? existing->username : QString();
    if (username.isEmpty()) {
        const std::optional<QString> savedUser = co_await SecureAuthHelper::getSavedUsername();
        if (savedUser) {
            // A password the company already has is kept; the remembered one is copied just when
            // password() finds none, which includes an empty one.
            const std::optional<QString> own = co_await password(businessId);
            if (!own) {
                const std::optional<QString> savedPassword =
                    co_await SecureAuthHelper::getSavedPassword();
                if (savedPassword) {
                    co_await savePassword(businessId, *savedPassword);
                }
            }
            username = *savedUser;
        }
    }
    if (name.isEmpty()) {
        name = existing ? existing->name : QString();
    }
    CompanyEntry entry{businessId, name, username, platform::clock().now(), true};
    co_await replaceEntry(entry);
}

QList<CompanyEntry> CompanyRegistry::companiesOnDisk(const QString& folder)
{
    QList<CompanyEntry> out;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        return out;
    }
    // The anchored pattern must match the whole file name, so companions with endings such as
    // "-wal" after ".sqlite" are not taken for companies.
    static const QRegularExpression companyFile(
        QRegularExpression::anchoredPattern(QStringLiteral("kavrobooks_([0-9]+)\\.sqlite")));
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch m = companyFile.match(file.fileName());
        if (!m.hasMatch()) {
            continue;
        }
        bool ok = false;
        const qint64 id = m.captured(1).toLongLong(&ok);
        // A run of digits too long for 64 bits fails the conversion and is skipped like id 0.
        if (!ok || id < 1) {
            continue;
        }
        QString name;
        QString error;
        SqliteConnection db = SqliteConnection::open(file.absoluteFilePath(), true, &error);
        // A file that cannot be opened, or whose query yields no name, is still listed, under the
        // default name.
        if (db.isOpen()) {
            name = db.scalar(QStringLiteral("SELECT name FROM business LIMIT 1"), {}, &error)
                       .toString();
            db.close();
        }
        if (name.isEmpty()) {
            name = defaultCompanyName(id);
        }
        // The disk knows no user name, and the file's modification time serves as the time of last
        // opening.
        out.append(CompanyEntry{id, name, QString(), file.lastModified(), true});
    }
    return out;
}

QCoro::Task<QList<CompanyEntry>> CompanyRegistry::list()
{
    const QList<CompanyEntry> stored = co_await readStored();
    const QString folder = platform::appFolders().support();
    // The folder is looked up before the job starts and captured by value, so the scan touches
    // neither the platform services nor this coroutine's locals.
    BackgroundJob<QList<CompanyEntry>> scan([folder] { return companiesOnDisk(folder); });
    const QList<CompanyEntry> onDisk = co_await scan;

    QMap<qint64, CompanyEntry> byId;
    for (const CompanyEntry& e : stored) {
        byId.insert(e.businessId, e);
    }
    for (const CompanyEntry& e : onDisk) {
        // The stored entry wins over the file's, since it carries the user name and the recorded
        // opening time.
        if (!byId.contains(e.businessId)) {
            byId.insert(e.businessId, e);
        }
    }
    // values() comes out in ascending id order and the sort is stable, so companies with equal
    // times stay ordered by id.
    QList<CompanyEntry> out = byId.values();
    // Entries without a time compare as the start of 2000 and so land behind those opened later
    // than that.
    const QDateTime never(QDate(2000, 1, 1), QTime(0, 0));
    std::stable_sort(out.begin(), out.end(), [&never](const CompanyEntry& a, const CompanyEntry& b) {
        return a.lastOpened.value_or(never) > b.lastOpened.value_or(never);
    });
    co_return out;
}

// Runs the full list(), disk scan included. With 5 remembered and 3 listed the result is 5; with
// nothing remembered it is 3.
QCoro::Task<int> CompanyRegistry::knownCount()
{
    const QList<CompanyEntry> listed = co_await list();
    const qint64 remembered = platform::preferences().getInt(kServerCountKey).value_or(0);
    co_return int(std::max<qint64>(remembered, listed.size()));
}

QCoro::Task<void> CompanyRegistry::rememberServerCount(int count)
{
    // Replaces the previous count even when the new one is lower.
    const bool saved = co_await platform::preferences().setInt(kServerCountKey, count);
    (void)saved;
}

QCoro::Task<std::optional<QString>> CompanyRegistry::password(qint64 businessId)
{
    const SecureStoreResult r = co_await platform::secureStore().read(passwordKey(businessId));
    // A failed read, a missing key and an empty password are one case to callers: no password.
    if (!r.ok || !r.value || r.value->isEmpty()) {
        co_return std::nullopt;
    }
    co_return r.value;
}

QCoro::Task<void> CompanyRegistry::savePassword(qint64 businessId, QString password)
{
    const SecureStoreResult r =
        co_await platform::secureStore().write(passwordKey(businessId), password);
    (void)r;
}

// recordCurrent() can fill the password in again later, if the company's entry has no user name
// and a sign-in is remembered.
QCoro::Task<void> CompanyRegistry::clearPassword(qint64 businessId)
{
    const SecureStoreResult r = co_await platform::secureStore().remove(passwordKey(businessId));
    (void)r;
}
