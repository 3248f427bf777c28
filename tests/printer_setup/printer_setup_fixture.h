/*
 * Gives the printer setup tests a signed-in till and direct SQL access to its tables. The helpers
 * open their own LocalDB and block until the query is done, so a test can write, act and read back
 * in plain sequence.
 */
#pragma once

// A till of business 1 at location 2, signed in as "owner@demo.test", with helpers for the
// printer rows and the kitchen stations the setup screens read and write.

#include "Local_db/local_db.h"
#include "harness.h"
#include "platform/preference_store.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace setupfix {

// ASSERT_FALSE returns from this helper, not from the test that called it: a failing statement is
// recorded, but the test runs on.
inline void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
}

inline DbRows rows(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    return kbtest::wait(db.getDataTable(sql, args)).value;
}

// Every printer row with its rowid, in table order.
inline DbRows printers()
{
    // `*` does not bring SQLite's implicit rowid along, so it is selected by name. It identifies
    // printers whose id is NULL.
    return rows(QStringLiteral("SELECT rowid AS kb_rowid, * FROM printers ORDER BY rowid"));
}

// Returns the first match in rowid order, deleted rows included. An empty type matches any type,
// and no match gives an empty row.
inline DbRow printerNamed(const QString& name, const QString& type = QString())
{
    for (const DbRow& r : printers()) {
        if (r.value("name").toString() == name &&
            (type.isEmpty() || r.value("connection_type").toString() == type)) {
            return r;
        }
    }
    return {};
}

// Tests fill this by position, as in {2, "Bar", "bluetooth", ...}, so moving a field would shift
// their values. The QVariant fields can hold NULL: pass QVariant().
struct Row {
    QVariant id;
    QString name;
    QString type = QStringLiteral("network");
    QString address = QStringLiteral("127.0.0.1");
    QVariant port = 9100;
    QString paper = QStringLiteral("80mm");
    QVariant isDefault = 0;
    QVariant isDeleted = 0;
    QVariant isOffline = 0;
    QVariant path = {};
    QVariant profile = {};
};

inline void addPrinter(const Row& r)
{
    exec(QStringLiteral("INSERT INTO printers (id, business_id, location_id, name, connection_type, "
                        "capability_profile, char_per_line, address, port, path, is_default, "
                        "is_deleted, is_offline, created_by, updated_at) "
                        "VALUES (?, 1, 2, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'owner@demo.test', "
                        "'2026-01-01 10:00:00.000')"),
         {r.id, r.name, r.type, r.profile, r.paper, r.address, r.port, r.path, r.isDefault,
          r.isDeleted, r.isOffline});
}

class PrinterSetupTest : public ::testing::Test {
protected:
    // Business 1, location 2 and this user match the values addPrinter() writes. A fixture that
    // overrides SetUp has to call this one first.
    void SetUp() override
    {
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setInt(QStringLiteral("bid"), 1));
        kbtest::wait(prefs.setInt(QStringLiteral("location_id"), 2));
        kbtest::wait(prefs.setString(QStringLiteral("user_id"), QStringLiteral("owner@demo.test")));
    }
};

} // namespace setupfix
