/*
 * Lets the card-log tests add entries dated back from the fake clock through GlobalCardLog, and
 * read the table directly, archived rows included.
 */
#pragma once

// Helpers of the card-log tests: entries written straight into the file, and reads of it.

#include "database_helper/sqlite_connection.h"
#include "functions/global_card_log.h"
#include "harness.h"
#include "platform/platform_services.h"

#include <QFile>

#include <QDateTime>

#include <gtest/gtest.h>

namespace cardlogfix {

// Uses EXPECT because ASSERT needs a function that returns void. After a failed open the caller
// still gets the closed connection.
inline SqliteConnection openFile()
{
    QString error;
    SqliteConnection c = SqliteConnection::open(GlobalCardLog::filePath(), false, &error);
    EXPECT_TRUE(c.isOpen()) << error.toStdString();
    return c;
}

// The condition goes into the SQL as written, and the default 1 holds for every row. Sorting by id
// gives the order of insertion.
inline DbRows fileRows(const QString& where = QStringLiteral("1"))
{
    SqliteConnection c = openFile();
    return c.query(QStringLiteral("SELECT * FROM card_log WHERE ") + where + " ORDER BY id", {},
                   SqliteConnection::BlobForm::Bytes)
        .value;
}

// An entry `hoursAgo` before the fake clock's now.
inline CardLogEntry entry(const QString& status, const QString& type, const QString& amount,
                          double hoursAgo = 0, const QString& total = QString())
{
    CardLogEntry e;
    // Part hours count to the second: 0.5 gives 1800 seconds back.
    e.insert("ts", GlobalCardLog::timeText(
                       kbtest::clock().now().addSecs(static_cast<qint64>(-hoursAgo * 3600))));
    e.insert("status", status);
    e.insert("transactionType", type);
    e.insert("amount", amount);
    e.insert("totalAmount", total);
    return e;
}

inline void log(const CardLogEntry& e)
{
    kbtest::wait(GlobalCardLog::logEntry(e));
}

} // namespace cardlogfix
