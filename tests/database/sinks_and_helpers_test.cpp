/*
 * Covers two decisions made from the wording of an error, whether to report it and whether it is a
 * lock, and the sinks that receive breadcrumbs and error reports. A sink is a function set for the
 * whole process, so a test that installs one must also remove it. The tests capture local
 * variables in their sinks and read them after calling the code.
 */
#include "diagnostics/breadcrumbs.h"
#include "diagnostics/error_reports.h"
#include "harness.h"
#include "helpers/database_retry_helper.h"
#include "helpers/error_helper.h"
#include "platform/platform_services.h"

#include <gtest/gtest.h>

namespace {

struct ErrorCase {
    const char* text;
    // True when the text must reach the sink, false when it must only leave a log line.
    bool reported;
};

class DatabaseErrorReports : public ::testing::TestWithParam<ErrorCase> {
protected:
    // The sink holds a reference to a list local to the test body. Left in place, it would write
    // to a dead object at the next report.
    void TearDown() override { diagnostics::setErrorReportSink({}); }
};

TEST_P(DatabaseErrorReports, SkipOrdinaryApiAnswers)
{
    QList<diagnostics::CustomErrorReport> reports;
    diagnostics::setErrorReportSink(
        [&reports](const diagnostics::CustomErrorReport& r) {
            reports.append(r);
            // The answer is taken as the queue length, so the first report yields the 1 seen in
            // the log line below.
            return int(reports.size());
        });
    const QString error = QString::fromUtf8(GetParam().text);
    ErrorHelper::reportDatabaseError(error, QStringLiteral("SELECT 1"));
    if (GetParam().reported) {
        // Fatal on purpose, since first() must not be called on an empty list.
        ASSERT_EQ(reports.size(), 1);
        const diagnostics::CustomErrorReport& r = reports.first();
        EXPECT_EQ(r.additionalData.keys(),
                  (QStringList{QStringLiteral("query"), QStringLiteral("table"),
                               QStringLiteral("timestamp")}));
        EXPECT_EQ(r.additionalData.value(QStringLiteral("query")), QStringLiteral("SELECT 1"));
        // value() gives an invalid QVariant for a missing key too, so it is the key list above
        // that shows the table entry exists, only without a value.
        EXPECT_FALSE(r.additionalData.value(QStringLiteral("table")).isValid());
        // Both sides read the test clock, which stands still here, so the match is exact to the
        // millisecond.
        EXPECT_EQ(r.additionalData.value(QStringLiteral("timestamp")),
                  kbtest::clock().now().toString(Qt::ISODateWithMs));
        EXPECT_EQ(r.context, QStringLiteral("Database Operation"));
        EXPECT_EQ(r.message, QStringLiteral("Database Error"));
        EXPECT_EQ(r.detail, error);
        EXPECT_TRUE(
            kbtest::logged(QStringLiteral("📋 [ERROR_HELPER] Reporting database error: ") + error));
        // The queue length the sink answered.
        EXPECT_TRUE(
            kbtest::logged(QStringLiteral("📋 [ERROR_HELPER] Database error reported, queue now: 1")));
    } else {
        EXPECT_TRUE(reports.isEmpty());
        EXPECT_TRUE(kbtest::logged(
            QStringLiteral(
                "📋 [ERROR_HELPER] Skipping normal API response (not a database error): ") +
            error));
    }
}

// The missing-table texts are reported with and without the code suffix. API answers and network
// exceptions are skipped, also when the phrase is only a part of a longer text.
INSTANTIATE_TEST_SUITE_P(Texts, DatabaseErrorReports,
                         ::testing::Values(
                             ErrorCase{"no such table: kots (code 1 SQLITE_ERROR)", true},
                             ErrorCase{"no such table: x", true},
                             // The phrases are case-sensitive.
                             ErrorCase{"\"Error\": 1", true},
                             ErrorCase{"No order available", false},
                             ErrorCase{"{\"error\": 1}", false},
                             ErrorCase{"{\"error\":1, \"msg\": \"x\"}", false},
                             ErrorCase{"msg: nothing to do", false},
                             ErrorCase{"transaction_id: , is_suspend: , service_type: ", false},
                             ErrorCase{"pos_id: , online_order_id: ", false},
                             ErrorCase{"HttpException: 502", false},
                             ErrorCase{"SocketException: connection refused", false},
                             ErrorCase{"TimeoutException after 0:00:10", false},
                             ErrorCase{"ClientException: closed", false}));

// Each wording has to be enough alone: SQLITE_BUSY counts without the sentence about the lock, and
// so does the bare error number 5. A missing table is an SQLite error as well, but waiting would
// not cure it.
TEST(LockErrors, AreRecognisedByTheirTexts)
{
    EXPECT_TRUE(DatabaseRetryHelper::isLockError(
        QStringLiteral("database is locked (code 5 SQLITE_BUSY)")));
    EXPECT_TRUE(DatabaseRetryHelper::isLockError(QStringLiteral("SQLITE_BUSY")));
    EXPECT_TRUE(DatabaseRetryHelper::isLockError(QStringLiteral("sqlite_error: 5")));
    EXPECT_FALSE(DatabaseRetryHelper::isLockError(QStringLiteral("no such table: x")));
}

TEST(Sinks, ReturnToTheirDefaultsAtReset)
{
    int crumbs = 0;
    int reports = 0;
    diagnostics::setBreadcrumbSink(
        [&crumbs](const QString&, const QString&, std::optional<qint64>) { ++crumbs; });
    diagnostics::setErrorReportSink(
        [&reports](const diagnostics::CustomErrorReport&) { return ++reports; });
    diagnostics::breadcrumb(QStringLiteral("DB"), QStringLiteral("query x"), 3);
    // Shows that the sink was really in place, without which the unchanged count after the reset
    // would prove nothing.
    EXPECT_EQ(crumbs, 1);

    // Removes both lambdas, which refer to the two local counters, so none of them is called after
    // this point.
    platform::resetRegistry();
    diagnostics::breadcrumb(QStringLiteral("DB"), QStringLiteral("query y"), 4);
    diagnostics::CustomErrorReport report;
    report.message = QStringLiteral("Database Error");
    diagnostics::reportCustomError(report);
    EXPECT_EQ(crumbs, 1);
    EXPECT_EQ(reports, 0);
    // A count of zero would also fit a report that got lost; this line shows that the default sink
    // took it.
    EXPECT_TRUE(
        kbtest::logged(QStringLiteral("[ERROR_SERVICE] Reporting custom error: Database Error")));
}

} // namespace
