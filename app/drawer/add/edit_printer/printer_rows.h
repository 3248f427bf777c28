#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class LocalDB;

// The printer rows as the setup screens see them. Every row read here carries its SQLite rowid
// under `kb_rowid`: a row is changed by that identity only, never by its name, address or type,
// which other rows may share.
namespace printer_rows {

inline const QString kRowid = QStringLiteral("kb_rowid");
// A row counts as live unless `is_deleted` is 1; an empty value is live, as for every default
// printer lookup.
inline const QString kLive = QStringLiteral("COALESCE(is_deleted, 0) <> 1");
inline const QString kBadPortText = QStringLiteral("Please enter a valid port (1-65535)");
inline const QString kDefaultPort = QStringLiteral("9100");

// A column's value as text; a null value is empty text.
QString text(const QVariantMap& row, const QString& column);
qint64 rowidOf(const QVariantMap& row);
// True when the row has a backend id (neither empty nor 0).
bool hasBackendId(const QVariantMap& row);

// The live printers in table order, each with its rowid. A failed read gives none.
QCoro::Task<DbRows> readLive(LocalDB& db);
// The number of live printers; none when the count could not be read.
QCoro::Task<std::optional<qint64>> liveCount(LocalDB& db);

// An address of at most 20 characters whole, a longer one as "..." and its last 17.
QString formatAddress(const QString& address);
// The typed port: a whole number from 1 to 65535 (blanks around it allowed); none otherwise.
std::optional<int> parsePort(const QString& text);
// The paper sizes offered for a connection type: USB also has "72mm".
QStringList paperSizesFor(const QString& connectionType);

// A printer added on this till, marked for upload.
struct NewPrinter {
    QString name;
    QString connectionType;
    std::optional<QString> capabilityProfile; // written for Bluetooth printers
    QString paper;
    QString address;
    std::optional<int> port;    // network printers
    std::optional<QString> path; // USB printers
    bool isDefault = false;
};

// Inserts the row with the till's business and location, the sign-in name as `created_by`, the
// database's local time, `is_offline` 1 and `is_deleted` 0.
QCoro::Task<DbResult<std::optional<qint64>>> insertNew(LocalDB& db, NewPrinter printer);

// Sets a state's busy flag for the life of a save and clears it however the save ends, while
// the state lives; the state is told of both changes.
template <typename State> class BusyFlag {
public:
    BusyFlag(QPointer<State> state, bool& flag) : m_state(std::move(state)), m_flag(flag)
    {
        m_flag = true;
        emit m_state->changed();
    }
    ~BusyFlag()
    {
        if (m_state) {
            m_flag = false;
            emit m_state->changed();
        }
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    QPointer<State> m_state;
    bool& m_flag;
};

// The preference `user_id` (the signed-in user's sign-in name) as text.
QString signInName();

} // namespace printer_rows
