/*
 * Puts a till in a known state and gives tests blocking access to its tables and preferences.
 * SetUp() builds on the retail fixture, so a derived fixture must call it before adding rows or
 * preferences of its own. The SQL helpers wait for each statement to finish, so a row written by
 * one is there for the next. Only name resolution decides whether the till is online, and a test
 * can switch it back by answering for the host again.
 */
#pragma once

// Shared pieces of the held-order tests: the books stand-in with the register pointed at it and
// online, and the till's own tables.

#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "database_helper/local_db_engine.h"
#include "functions/sell_common.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"

#include <gtest/gtest.h>

namespace resumetest {

// Dereferences the parse result unchecked, so the text must be valid JSON; broken summaries are
// passed to addHoldRow() as plain text instead.
inline OrderedJson json(const QString& text)
{
    return *OrderedJson::parse(text);
}

// Business 1, location 2, the stand-in reachable.
class HoldTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 2));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("terminal_id"), QStringLiteral("K9Z")));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("_name"), QStringLiteral("Dana")));
    }

    void goOffline()
    {
        kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
    }

    void exec(const QString& sql, const QVariantList& args = {})
    {
        // ASSERT_TRUE returns from this helper only. A failed statement marks the test as failed,
        // but the caller carries on.
        const auto r = kbtest::wait(engine.insertToDB(sql, args));
        ASSERT_TRUE(r.ok()) << r.error.toStdString() << " in " << sql.toStdString();
    }

    DbRows rows(const QString& sql, const QVariantList& args = {})
    {
        return kbtest::wait(engine.getDataTable(sql, args)).value;
    }

    // A row of hold_sales_local.
    void addHoldRow(qint64 id, const QVariant& orderId, const QString& localNo, const QString& invoiceNo,
                    const QString& summary, const QString& updatedAt = QStringLiteral("2026-01-01 10:00:00"))
    {
        exec(QStringLiteral("INSERT INTO hold_sales_local (id, order_id, flutter_invoice_no, invoice_no, "
                            "hold_sell_json, updated_at, is_offline, is_sent, is_suspended) "
                            "VALUES (?, ?, ?, ?, ?, ?, 0, 1, 1)"),
             {id, orderId, localNo, invoiceNo, summary, updatedAt});
    }

    QStringList holdRowIds()
    {
        QStringList ids;
        for (const DbRow& r : rows(QStringLiteral("SELECT id FROM hold_sales_local ORDER BY id"))) {
            ids << r.value(QStringLiteral("id")).toString();
        }
        return ids;
    }

    QString pref(const QString& key)
    {
        // A missing key gives "<absent>", so it can't be confused with a stored empty text. Lists
        // come out as "[a|b]", everything else as its stored text.
        const auto v = kbtest::prefs().value(key);
        if (!v) {
            return QStringLiteral("<absent>");
        }
        if (const auto* l = std::get_if<QStringList>(&*v)) {
            return QStringLiteral("[") + l->join(QLatin1Char('|')) + QStringLiteral("]");
        }
        return sell_common::storedTextOf(kbtest::prefs(), key).value_or(QString());
    }

    LocalDbEngine engine;
};

} // namespace resumetest
