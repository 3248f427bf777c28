/*
 * Checks that a batch insert is all or nothing even when the process is killed. The parent test
 * starts this same program again, filtered to the child test, with a folder passed in the
 * environment. The child commits batches without end and prints a line after each. Once the first
 * line arrives, the parent kills the child and inspects the database file it left.
 */
#include "database_helper/local_db_engine.h"
#include "db_fixtures.h"
#include "harness.h"
#include "platform/folder_services.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Serves as both switch and argument: when it is unset, as in a normal run, the child test skips
// itself instead of looping forever.
const char* const kChildDirVar = "KB_DB_DURABILITY_CHILD_DIR";
// The child writes this many rows per batch and the parent divides by it, so both must use the
// same value.
constexpr int kBatchPairs = 20000;

// Child mode: writes batches into the folder the parent names until it is killed.
TEST(Durability, ChildWritesBatches)
{
    const QString dir = qEnvironmentVariable(kChildDirVar);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of KilledWriterLeavesWholeBatches";
    }
    // Set before the engine exists, so that the database is made in the parent's folder.
    platform::registry().appFolders = std::make_shared<RootedAppFolders>(dir);
    LocalDbEngine engine;
    QList<DbStatement> batch;
    batch.reserve(kBatchPairs);
    const QString sql =
        QStringLiteral("INSERT INTO kds_data (invoice_no, order_json) VALUES (?, ?)");
    for (int i = 0; i < kBatchPairs; ++i) {
        batch.append(
            {sql, {QStringLiteral("INV-%1").arg(i), QStringLiteral("{\"line\":%1}").arg(i)}});
    }
    for (int n = 1;; ++n) {
        const auto r = kbtest::wait(engine.insertBatch(batch));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        // The value counts failed statements, so 0 means that the whole batch went in.
        ASSERT_EQ(r.value, 0);
        std::printf("committed %d\n", n);
        // Output to a pipe is buffered; without the flush the parent could wait in vain for the
        // line.
        std::fflush(stdout);
    }
}

TEST(Durability, KilledWriterLeavesWholeBatches)
{
    const QString dir = QDir(kbtest::home()).filePath(QStringLiteral("child"));
    QDir().mkpath(dir);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDirVar), dir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Durability.ChildWritesBatches")});
    ASSERT_TRUE(child.waitForStarted());

    QByteArray out;
    const bool committed = kbtest::waitUntil(
        [&] {
            // Output is gathered across reads because a line may arrive in pieces. An early exit
            // of the child also ends the wait, and the assertion below then tells the two outcomes
            // apart.
            out += child.readAllStandardOutput();
            return out.contains("committed 1\n") || child.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(committed && out.contains("committed 1\n"))
        << out.toStdString() << child.readAllStandardError().toStdString();
    child.kill(); // SIGKILL, most likely in the middle of a later batch
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QString file =
        QDir(RootedAppFolders(dir).support()).filePath(QStringLiteral("dirarizi.sqlite"));
    EXPECT_EQ(dbfix::scalar(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    const qint64 rows =
        dbfix::scalar(file, QStringLiteral("SELECT COUNT(*) FROM kds_data")).toLongLong();
    // The first batch was reported after its commit, so at least 20000 rows must be there. A count
    // of 40000 passes; 47000 would leave a remainder of 7000 and reveal a torn batch.
    EXPECT_GE(rows, kBatchPairs);
    EXPECT_EQ(rows % kBatchPairs, 0) << rows;
}

} // namespace
