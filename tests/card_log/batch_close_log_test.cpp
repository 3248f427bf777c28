// The batch-close records: what one holds, how many are kept and read, and a file that cannot
// be opened.

#include "database_helper/sqlite_connection.h"
#include "functions/batch_close_log.h"
#include "harness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The report mixes numbers and numeric text on purpose: the count "1" and the amount "240.50" must
// reach their columns as numbers, just like 12 and 10.25.
TEST(BatchCloseLog, RecordHoldsTheTerminalsAndTheTillsFigures)
{
    EXPECT_TRUE(kbtest::wait(BatchCloseLog::recent()).isEmpty());
    const QVariantMap report{{"saleCnt", 12}, {"saleAmt", "240.50"}, {"returnCnt", "1"},
                             {"returnAmt", 10.25}, {"totalCount", 13}};
    // After the report come the declined count 2, the orphan charges 1, the till's own sales 11,
    // the printed flag, the settle time in milliseconds and the way it was settled.
    kbtest::wait(BatchCloseLog::record(report, 2, 1, 11, true, 4200, "verified"));
    EXPECT_TRUE(kbtest::logged(
        "[BATCH_CLOSE_LOG] recorded settle terminalSales=12 posSales=11 orphans=1 printed=true"));
    const DbRows rows = kbtest::wait(BatchCloseLog::recent());
    ASSERT_EQ(rows.size(), 1);
    const DbRow& r = rows[0];
    EXPECT_EQ(r.value("terminal_sale_cnt").toLongLong(), 12);
    EXPECT_DOUBLE_EQ(r.value("terminal_sale_amt").toDouble(), 240.50);
    EXPECT_EQ(r.value("terminal_return_cnt").toLongLong(), 1);
    EXPECT_DOUBLE_EQ(r.value("terminal_return_amt").toDouble(), 10.25);
    EXPECT_EQ(r.value("terminal_total_cnt").toLongLong(), 13);
    EXPECT_EQ(r.value("pos_sale_cnt").toLongLong(), 11);
    EXPECT_EQ(r.value("orphan_charges").toLongLong(), 1);
    EXPECT_EQ(r.value("declined_cnt").toLongLong(), 2);
    EXPECT_EQ(r.value("settled_by").toString(), "verified");
    EXPECT_EQ(r.value("settle_ms").toLongLong(), 4200);
    EXPECT_EQ(r.value("printed").toLongLong(), 1);
    EXPECT_EQ(r.value("ts").toString(), "2026-01-15T10:00:00.000");
    // The JSON column keeps the report as it was given, so the amount is still text here.
    EXPECT_TRUE(r.value("batch_json").toString().contains("\"saleAmt\":\"240.50\""));
}

TEST(BatchCloseLog, KeepsFourHundredAndReadsTheNewestSixty)
{
    // One record more than is kept: number 1 drops out, which leaves 2 as the smallest. The newest
    // sixty then run from 401 down to 342.
    for (int i = 1; i <= 401; ++i) {
        kbtest::wait(BatchCloseLog::record({{"saleCnt", i}}, 0, 0, -1, false, 0, "direct"));
    }
    const DbRows recent = kbtest::wait(BatchCloseLog::recent());
    ASSERT_EQ(recent.size(), 60);
    EXPECT_EQ(recent.first().value("terminal_sale_cnt").toLongLong(), 401);
    EXPECT_EQ(recent.last().value("terminal_sale_cnt").toLongLong(), 342);
    // A till count of -1 is stored as given and not raised to zero.
    EXPECT_EQ(recent.first().value("pos_sale_cnt").toLongLong(), -1);

    QString error;
    // Counts in the file itself, because recent() stops at sixty and could not show the limit of
    // 400.
    SqliteConnection c = SqliteConnection::open(BatchCloseLog::filePath(), true, &error);
    EXPECT_EQ(c.scalar("SELECT count(*) FROM batch_closes").toLongLong(), 400);
    EXPECT_EQ(c.scalar("SELECT min(terminal_sale_cnt) FROM batch_closes").toLongLong(), 2);
}

TEST(BatchCloseLog, UnopenableFileReadsEmptyAndIsTriedAgain)
{
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(BatchCloseLog::filePath()));
    // A failed open ends in a log line and an empty list, so the caller gets no error to handle.
    EXPECT_TRUE(kbtest::wait(BatchCloseLog::recent()).isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining("[BATCH_CLOSE_LOG] read failed: "));
    kbtest::wait(BatchCloseLog::record({{"saleCnt", 1}}, 0, 0, 0, false, 0, "cloud"));
    EXPECT_TRUE(kbtest::loggedContaining("[BATCH_CLOSE_LOG] record failed: "));

    // With the folder gone the next record succeeds without a reset, so the earlier failure was
    // not remembered.
    ASSERT_TRUE(QDir(BatchCloseLog::filePath()).removeRecursively());
    kbtest::wait(BatchCloseLog::record({{"saleCnt", 3}}, 0, 0, 0, false, 0, "cloud"));
    const DbRows rows = kbtest::wait(BatchCloseLog::recent());
    // Only the later record is there: the one that failed was dropped, not held back for another
    // try.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("settled_by").toString(), "cloud");
}

} // namespace
