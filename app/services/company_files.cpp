/*
 * Chooses the database file for a company and keeps files of different companies apart. dbPath
 * maps an id to a path and, on the way, may rename an older shared file into place when its stored
 * id matches. ownerCheck works on an open database and records the first company to use it, so
 * later calls can tell a foreign file; it only reports, and quarantine does the moving. A SQLite
 * file and its journal files share a base name, so the renames keep their suffixes paired.
 */
#include "services/company_files.h"

#include "database_helper/sqlite_connection.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

const QString kWalSuffix = QStringLiteral("-wal");
const QString kShmSuffix = QStringLiteral("-shm");

// A plain rename: never copies across devices and never replaces what is at the target.
bool renameNoReplace(const QString& from, const QString& to, QString* error)
{
    // The link test is needed because exists() follows links and reports a dangling one as
    // missing; rename would then replace it.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        if (error) {
            *error = QStringLiteral("%1 already exists").arg(to);
        }
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(from.toStdString(), to.toStdString(), ec);
    if (ec) {
        if (error) {
            *error = QStringLiteral("Could not move %1 to %2: %3")
                         .arg(from, to, QString::fromStdString(ec.message()));
        }
        return false;
    }
    return true;
}

std::optional<qint64> parseInteger(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return n;
}

} // namespace

QString CompanyFiles::nameFor(qint64 bid)
{
    return QStringLiteral("kavrobooks_%1.sqlite").arg(bid);
}

qint64 CompanyFiles::readBusinessId()
{
    const PreferenceStore& prefs = platform::preferences();
    if (const auto n = prefs.getInt(kBusinessIdKey)) {
        return *n;
    }
    if (const auto text = prefs.getString(kBusinessIdKey)) {
        bool ok = false;
        const qint64 n = text->trimmed().toLongLong(&ok);
        // Text such as "12a" gives 0, which dbPath takes as no company and answers with the shared
        // file.
        return ok ? n : 0;
    }
    return 0;
}

QString CompanyFiles::dbPath(const QString& support, qint64 bid)
{
    const QDir dir(support);
    if (bid < 1) {
        return dir.filePath(kSharedFileName);
    }
    const QString path = dir.filePath(nameFor(bid));
    // The path is returned whether or not a file was adopted, so it may not exist yet.
    adoptLegacy(support, path, bid);
    return path;
}

void CompanyFiles::adoptLegacy(const QString& support, const QString& companyPath, qint64 bid)
{
    if (QFileInfo::exists(companyPath)) {
        return;
    }
    const QString legacy = QDir(support).filePath(kSharedFileName);
    if (!QFileInfo::exists(legacy)) {
        return;
    }
    // Declared outside the block so that the connection's lifetime ends before the file is
    // renamed.
    std::optional<qint64> legacyId;
    {
        QString error;
        SqliteConnection db = SqliteConnection::open(legacy, true, &error);
        if (!db.isOpen()) {
            return;
        }
        legacyId = parseInteger(db.scalar(QStringLiteral("SELECT id FROM business LIMIT 1")));
    }
    // An id that could not be read is an empty optional, which is unequal to every bid, so the
    // file stays where it is.
    if (legacyId != bid) {
        return;
    }
    // Move all three or none: a file parted from its journal loses the data in it.
    for (const QString& suffix : {kWalSuffix, kShmSuffix}) {
        if (QFileInfo::exists(companyPath + suffix)) {
            return;
        }
    }
    if (!renameNoReplace(legacy, companyPath, nullptr)) {
        return;
    }
    for (const QString& suffix : {kWalSuffix, kShmSuffix}) {
        if (QFileInfo::exists(legacy + suffix)) {
            renameNoReplace(legacy + suffix, companyPath + suffix, nullptr);
        }
    }
}

CompanyFiles::Owner CompanyFiles::ownerCheck(SqliteConnection& db, qint64 bid,
                                             const QString& nowIso, QString* error)
{
    if (bid < 1) {
        return Owner::Mine;
    }
    if (!db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS db_owner (business_id INTEGER NOT "
                                "NULL, created_at TEXT, app TEXT)"),
                 error)) {
        return Owner::Error;
    }
    DbResult<DbRows> rows = db.query(QStringLiteral("SELECT business_id FROM db_owner LIMIT 1"), {},
                                     SqliteConnection::BlobForm::Bytes);
    if (rows.failed) {
        if (error) {
            *error = rows.error;
        }
        return Owner::Error;
    }
    if (!rows.value.isEmpty()) {
        const auto owner = parseInteger(rows.value.first().value(QStringLiteral("business_id")));
        // With 7 stored, bid 9 gets OtherCompany, and so does a stored value that is not a number.
        return owner == bid ? Owner::Mine : Owner::OtherCompany;
    }
    // An empty table means that nobody has claimed the file yet, so this company becomes its
    // owner.
    if (!db.run(
            QStringLiteral("INSERT INTO db_owner (business_id, created_at, app) VALUES (?, ?, ?)"),
            {bid, nowIso, QStringLiteral("KavroBooks")}, {}, error)) {
        return Owner::Error;
    }
    return Owner::Mine;
}

bool CompanyFiles::quarantine(const QString& path, qint64 nowMs, QString* error)
{
    // The stamp goes before the suffix, giving "x.wrong-company-1000-wal" beside
    // "x.wrong-company-1000", the name under which SQLite looks for the journal.
    const QString target = path + QStringLiteral(".wrong-company-%1").arg(nowMs);
    std::vector<std::pair<QString, QString>> moved;
    for (const QString& suffix : {QString(), kWalSuffix, kShmSuffix}) {
        const QString from = path + suffix;
        if (!QFileInfo::exists(from)) {
            continue;
        }
        const QString to = target + suffix;
        if (!renameNoReplace(from, to, error)) {
            // A company file must never meet another file's journal: undo the partial move.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                // The undo passes no error pointer, so the caller keeps the text of the first
                // failure.
                renameNoReplace(it->second, it->first, nullptr);
            }
            return false;
        }
        moved.emplace_back(from, to);
    }
    return true;
}
