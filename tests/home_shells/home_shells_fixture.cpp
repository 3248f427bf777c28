/*
 * Seeds one in-memory picture of a business for the register tests by running plain SQL through
 * LocalDB and writing preferences. Database writes go through exec, which blocks until the
 * statement is finished and turns an error into a test failure. loadStaff must come before addKot,
 * because it creates the table that addKot fills.
 */
#include "home_shells_fixture.h"

#include "Local_db/local_db.h"
#include "harness.h"
#include "platform/preference_store.h"

#include <gtest/gtest.h>

namespace hsfix {

// The fatal assertion returns from this function only. A caller such as loadStaff carries on with
// its next statement, so one bad statement can bring further failures after it; the first one
// reported is the cause.
void exec(const QString& sql)
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
    ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
}

void enableMoneris()
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    exec(QStringLiteral("INSERT INTO moneris_payment_setting (id, store_id, terminal_id) "
                        "VALUES (1, 'store-1', 'T-1')"));
    kbtest::wait(kbtest::secureStore().write(QStringLiteral("moneris_api_token_1"),
                                             QStringLiteral("token-1")));
    // The switch is written last, so whatever reacts to it finds the settings row and the token
    // already stored.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isMonerisEnabled"), true));
}

void loadStaff()
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    // The two tables must exist before the last statement fills hold_sales_local. Some rows are
    // edge cases on purpose: user 3 has the text 'null' as last name while user 5 has a real NULL,
    // user 8 gets no row in model_has_roles, and the held orders without a waiter mix two empty
    // strings with one NULL.
    const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS kots (id INTEGER PRIMARY KEY, name TEXT, "
                       "business_id INTEGER, location_id INTEGER, printer_id INTEGER, "
                       "printer_name TEXT, is_deleted INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS hold_sales_local (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, waiter_name TEXT, is_offline INTEGER DEFAULT 0)"),
        QStringLiteral("INSERT INTO roles (id, name, business_id, is_service_staff) VALUES "
                       "(1, 'Admin#1', 1, 0), (2, 'Waiter#1', 1, 1), (3, 'Manager#7', 7, 0), "
                       "(4, 'Cashier#1', 1, 0), (5, 'Runner#1', 1, 1), "
                       "(6, 'Administrator', 1, 0), (7, 'Head waiter#1', 1, 1)"),
        QStringLiteral("INSERT INTO permissions (id, name) VALUES (25, 'sell.cash_register'), "
                       "(49, 'service_staff'), (50, 'other')"),
        QStringLiteral("INSERT INTO role_has_permissions (permission_id, role_id) VALUES "
                       "(49, 2), (25, 4), (49, 4), (50, 5), (25, 7), (49, 7), (50, 3)"),
        QStringLiteral(
            "INSERT INTO users (id, business_id, first_name, last_name, username, email) VALUES "
            "(1, 1, 'Olive', 'Owner', 'owner', 'owner@cafe.test'), "
            "(2, 1, 'Ann', 'Lee', 'ann', 'ann@cafe.test'), "
            "(3, 1, 'Bo', 'null', 'bo', 'bo@cafe.test'), "
            "(4, 1, 'Cy', 'Ray', 'cy', 'cy@cafe.test'), "
            "(5, 1, 'Di', NULL, 'di', 'di@cafe.test'), "
            "(6, 1, 'Max', 'Power', 'max', 'max.power@cafe.test'), "
            "(7, 1, 'Ada', 'Min', 'ada', 'ada@cafe.test'), "
            "(8, 1, 'Zed', 'Zero', 'zed', 'zed@cafe.test'), "
            "(9, 1, 'Wes', 'Hall', 'wes', 'wes@cafe.test')"),
        QStringLiteral("INSERT INTO model_has_roles (role_id, model_id) VALUES "
                       "(1, 1), (2, 2), (2, 3), (4, 4), (5, 5), (3, 6), (6, 7), (7, 9)"),
        QStringLiteral("INSERT INTO contacts (id, business_id, type, name, credit_limit) VALUES "
                       "(1, 1, 'customer', 'Walk-In Customer', 50), "
                       "(2, 1, 'customer', 'Gold', NULL), "
                       "(3, 1, 'customer', 'Credit', 120.5)"),
        QStringLiteral("INSERT INTO hold_sales_local (waiter_name) VALUES ('Ann Lee'), "
                       "('Ann Lee'), ('Bo'), (''), (''), (NULL)"),
    };
    for (const QString& sql : statements) {
        exec(sql);
    }
}

void addKot()
{
    // is_deleted is left out and falls back to its default of 0, so the group counts as a live
    // one.
    exec(QStringLiteral("INSERT INTO kots (name, business_id, location_id, printer_id, "
                        "printer_name) VALUES ('Grill', 1, 1, 1, 'Kitchen')"));
}

} // namespace hsfix
