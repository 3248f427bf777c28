#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QJsonValue;

// One company known on this computer (or, with onThisComputer false, only from the books
// backend's list).
struct CompanyEntry {
    qint64 businessId = 0;
    QString name;
    QString username;
    std::optional<QDateTime> lastOpened;
    bool onThisComputer = true;

    QJsonObject toJson() const;
    // None unless `json` is an object whose `business_id` reads as an integer of 1 or more.
    static std::optional<CompanyEntry> fromJson(const QJsonValue& json);
};

// The companies opened on this computer, under which user name and when, merged with the company
// files found on disk; and each company's remembered sign-in password, kept in the secure store
// only. The registry itself is kept in the secure store with a copy in the preferences (it holds
// no secret). No operation fails: store failures are ignored on write and read as nothing.
class CompanyRegistry {
public:
    static inline const QString kRegistryKey = QStringLiteral("kavrobooks_companies_v1");
    static inline const QString kServerCountKey =
        QStringLiteral("kavrobooks_companies_server_count");
    static inline const QString kPasswordKeyPrefix = QStringLiteral("company_pw_");

    // Replaces the company's entry, opened now. Ids below 1 are ignored.
    static QCoro::Task<void> record(qint64 businessId, QString name, QString username);
    // Refreshes the open company's entry, keeping its name when `name` is empty and taking the
    // remembered sign-in (user name, and the password when the company has none) when the entry
    // has no user name. Ids below 1 are ignored.
    static QCoro::Task<void> recordCurrent(qint64 businessId, QString name);
    // The registry merged with the company files on disk, most recently opened first (never
    // opened last). The disk scan runs off the UI thread.
    static QCoro::Task<QList<CompanyEntry>> list();
    // The larger of the remembered server count and the length of list().
    static QCoro::Task<int> knownCount();
    static QCoro::Task<void> rememberServerCount(int count);

    static QCoro::Task<std::optional<QString>> password(qint64 businessId);
    static QCoro::Task<void> savePassword(qint64 businessId, QString password);
    static QCoro::Task<void> clearPassword(qint64 businessId);

    // The company files directly in `folder` (kavrobooks_<id>.sqlite, id 1 or more), each named
    // from its `business` table; blocking, for a background thread.
    static QList<CompanyEntry> companiesOnDisk(const QString& folder);
};
