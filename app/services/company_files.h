#pragma once

#include <QString>

class SqliteConnection;

// Which SQLite file belongs to the signed-in company: adoption of the single file of older
// installations, the owner claim inside each company file, and quarantine of a file that holds
// another company's data. The file work runs wherever the caller runs it (the engine thread).
class CompanyFiles {
public:
    // The signed-in business; 1 or more selects a company file.
    static inline const QString kBusinessIdKey = QStringLiteral("bid");
    static inline const QString kSharedFileName = QStringLiteral("dirarizi.sqlite");

    static QString nameFor(qint64 bid);
    // The preference `bid`; missing or unreadable counts as 0.
    static qint64 readBusinessId();

    // The path of the company's file under `support` (the shared file below 1); for a company,
    // adopts the legacy shared file first when it holds that company's data.
    static QString dbPath(const QString& support, qint64 bid);

    enum class Owner { Mine, OtherCompany, Error };
    // Claims an unclaimed file for `bid`; the shared file (bid below 1) is never guarded.
    static Owner ownerCheck(SqliteConnection& db, qint64 bid, const QString& nowIso,
                            QString* error);

    // Moves a file and its "-wal" and "-shm" companions to "<path>.wrong-company-<ms>" (plus the
    // companion's suffix). All or nothing: on failure what was moved is moved back.
    static bool quarantine(const QString& path, qint64 nowMs, QString* error);

private:
    static void adoptLegacy(const QString& support, const QString& companyPath, qint64 bid);
};
