/*
 * Runs a scripted write through the retry helper and checks which errors are tried again, how long
 * each wait lasts and what is logged. The attempts and the test share one Script, whose call count
 * tells whether an attempt has run yet. Time moves only when the test advances the clock, so the
 * waits are exact.
 */
#include "harness.h"
#include "helpers/database_retry_helper.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kLocked = QStringLiteral("database is locked (code 5 SQLITE_BUSY)");
const QString kNotNull = QStringLiteral("NOT NULL constraint failed: business.id (code 1299)");

// A write whose attempts fail with the scripted errors in turn, then succeed with 42.
struct Script {
    QStringList errors;
    int calls = 0;
};

// Takes the script by value so that the coroutine's frame holds its own share of it. With two
// scripted errors, calls 0 and 1 fail and call 2 succeeds.
QCoro::Task<DbResult<int>> scriptedAttempt(std::shared_ptr<Script> script)
{
    const int i = script->calls++;
    if (i < script->errors.size()) {
        co_return DbResult<int>::failure(script->errors.at(i));
    }
    co_return DbResult<int>::success(42);
}

struct RetryCase {
    const char* name;
    QStringList errors;
    // Total number of runs expected, the first one included.
    int attempts;
    bool failed;
    QStringList lines;
};

class RetryOperation : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryOperation, RetriesOnlyLocksWithGrowingWaitsOnTheClock)
{
    const RetryCase& c = GetParam();
    auto script = std::make_shared<Script>();
    script->errors = c.errors;
    std::function<QCoro::Task<DbResult<int>>()> op = [script] { return scriptedAttempt(script); };
    auto task = DatabaseRetryHelper::retryOperation<int>(op, QStringLiteral("Insert Operation"));

    // Each wait is one and a half times the one before: 100, 150, 225, then 337.5 rounded up to
    // 338.
    const int waits[] = {100, 150, 225, 338};
    for (int attempt = 1; attempt < c.attempts; ++attempt) {
        // On the first pass this is 1 before the clock has moved, so the first attempt runs
        // without any wait.
        ASSERT_EQ(script->calls, attempt);
        kbtest::clock().advance(std::chrono::milliseconds(waits[attempt - 1] - 1));
        EXPECT_EQ(script->calls, attempt) << "retried early after attempt " << attempt;
        kbtest::clock().advance(1ms);
    }
    const DbResult<int> r = kbtest::wait(std::move(task));
    EXPECT_EQ(script->calls, c.attempts);
    EXPECT_EQ(r.failed, c.failed);
    if (c.failed) {
        // The caller gets the error of the last attempt, not of the first: LockThenOtherError ends
        // with the constraint text.
        EXPECT_EQ(r.error, c.errors.at(c.attempts - 1));
    } else {
        EXPECT_EQ(r.value, 42);
    }
    QStringList helperLines;
    for (const QString& line : kbtest::logs()) {
        if (line.startsWith(QStringLiteral("⏳")) || line.startsWith(QStringLiteral("❌"))) {
            helperLines << line;
        }
    }
    EXPECT_EQ(helperLines, c.lines);
    // No timer may be left waiting once the result is there.
    EXPECT_EQ(kbtest::clock().pendingCount(), 0);
}

// count must not exceed 4, the size of the table. Five failed attempts give four of these lines,
// since nothing is waited for after the last one.
QStringList retryLines(int count)
{
    const int waits[] = {100, 150, 225, 338};
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out << QStringLiteral("⏳ Insert Operation locked, retrying in %1ms (attempt %2/5)")
                   .arg(waits[i])
                   .arg(i + 1);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryOperation,
    ::testing::Values(
        RetryCase{"LockedThroughout", QStringList(5, kLocked), 5, true,
                  retryLines(4) << QStringLiteral("❌ Insert Operation failed after 5 attempts: ") +
                                       kLocked},
        RetryCase{"ConstraintIsNotRetried", {kNotNull}, 1, true,
                  {QStringLiteral("❌ Insert Operation failed with non-lock error: ") + kNotNull}},
        RetryCase{"TwoLocksThenTheValue",
                  {kLocked, QStringLiteral("SQLITE_BUSY: another writer")}, 3, false,
                  retryLines(2)},
        RetryCase{"LockThenOtherError", {QStringLiteral("sqlite_error: 5"), kNotNull}, 2, true,
                  retryLines(1) << QStringLiteral(
                                       "❌ Insert Operation failed with non-lock error: ") +
                                       kNotNull}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
