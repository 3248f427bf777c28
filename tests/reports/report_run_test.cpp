// Running reports against the books stand-in: what goes out, reports built from its ledger for
// the dates asked, and how every failure of the run reads.
#include "../retail/books_fixture.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/report_info.h"
#include "retail/reports/report_lens.h"
#include "retail/reports/report_model.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using books::BooksBackend;
using books::Journal;
using books::JournalLine;

namespace {

// Amounts are whole cents, and each caller leaves one side at 0. A credit of 12000 comes back from
// a report as 120.0.
JournalLine posting(const QString& account, qint64 debit, qint64 credit)
{
    JournalLine l;
    l.account = account;
    l.debit = debit;
    l.credit = credit;
    return l;
}

// Within a test, the runs share one backend: its ledger, the fault set on it and the list of
// requests it has recorded carry over from run to run, so the order of posts, faults and runs
// decides what each result shows.
class ReportRuns : public retailtest::BooksTest {
protected:
    // Blocks until the run has settled and hands back the whole result, failures included, so a
    // test can check message and status as well as data. The end date has no default, so each test
    // names one.
    RetailResult<Report> run(const QString& id, std::optional<QString> end,
                             std::optional<QString> start = std::nullopt,
                             std::optional<qint64> location = std::nullopt,
                             const QJsonObject& params = {})
    {
        return kbtest::wait(api().runReport(id, end, start, location, params));
    }

    // Debits and credits the same amount, so the entry balances. A fatal assertion in here leaves
    // only this helper; the calling test carries on.
    void post(const QDate& date, const QString& ref, qint64 cents)
    {
        Journal j;
        j.kind = QStringLiteral("journal");
        j.date = date;
        j.reference = ref;
        j.lines = {posting(QStringLiteral("Accounts Receivable"), cents, 0),
                   posting(QStringLiteral("Sales"), 0, cents)};
        ASSERT_TRUE(backend->ledger().post(j));
    }

    // The cell of the first detail row whose first cell is `label`.
    static QVariant amountOf(const Report& r, const QString& label, int column = 1)
    {
        for (const ReportRow& row : r.rows) {
            if (!row.cells.isEmpty() && row.cells.first().toString() == label) {
                return row.cells.value(column);
            }
        }
        return {};
    }
};

TEST_F(ReportRuns, SendsTheDatesLocationAndParamsInOrder)
{
    // The location is given twice, as the argument 4 and as the param 9. The param wins but takes
    // the argument's place, right after the dates. The remaining params follow in key order,
    // because QJsonObject sorts its keys: account_numbers goes before basis although it is listed
    // after it.
    const auto r = run(QStringLiteral("profit_loss"), QStringLiteral("2026-03-31"),
                       QStringLiteral("2026-03-01"), 4,
                       QJsonObject{{"basis", "cash"}, {"location_id", 9}, {"account_numbers", 1}});
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    const auto asked = backend->exchanges(QStringLiteral("reports/run/profit_loss"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(
        asked.first().query,
        "start_date=2026-03-01&end_date=2026-03-31&location_id=9&account_numbers=1&basis=cash");
    EXPECT_EQ(r.data()->basis, "cash");
    // A param's value is one value, whatever it holds.
    (void)run(QStringLiteral("transaction_history"), QStringLiteral("2026-03-31"), std::nullopt,
              std::nullopt, QJsonObject{{"ref", "a&x=1 #2"}});
    const QUrlQuery sent(
        backend->exchanges(QStringLiteral("reports/run/transaction_history")).last().query);
    // Had the & gone out raw, the query would split into ref=a and x=1, which is why the absence
    // of x is checked too.
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded), "a&x=1 #2");
    EXPECT_FALSE(sent.hasQueryItem(QStringLiteral("x")));
    // An id is one path segment, whatever it holds.
    backend->clearExchanges();
    (void)run(QStringLiteral("../oauth/token"), QStringLiteral("2026-03-31"));
    // The recorded requests were cleared just before, so this counts every request, not only those
    // on a path the test expects. The slashes inside the id must go out as %2F: left raw, the two
    // dots would step out of reports/run/.
    ASSERT_EQ(backend->exchanges().size(), 1);
    EXPECT_TRUE(backend->exchanges().first().encodedPath.endsWith("reports/run/..%2Foauth%2Ftoken"))
        << backend->exchanges().first().encodedPath.toStdString();
}

TEST_F(ReportRuns, ProfitAndLossCoversOnlyThePeriodAsked)
{
    // The entries lie on either side of 1 March, so the start date alone decides the total: 12000
    // cents give 120.0 for March, and from 1 February 5000 + 12000 give 170.0.
    post(QDate(2026, 2, 20), QStringLiteral("JE-A"), 5000);
    post(QDate(2026, 3, 5), QStringLiteral("JE-B"), 12000);
    const auto march = run(QStringLiteral("profit_loss"), QStringLiteral("2026-03-31"),
                           QStringLiteral("2026-03-01"));
    ASSERT_TRUE(march.ok());
    EXPECT_DOUBLE_EQ(amountOf(*march.data(), QStringLiteral("Sales")).toDouble(), 120.0);
    const auto both = run(QStringLiteral("profit_loss"), QStringLiteral("2026-03-31"),
                          QStringLiteral("2026-02-01"));
    EXPECT_DOUBLE_EQ(amountOf(*both.data(), QStringLiteral("Sales")).toDouble(), 170.0);
    // Its lines add up to its totals: a filtered view may add them again.
    EXPECT_TRUE(honestlySummable(*both.data()).contains(1));

    // Both entries fall in these dates, so it is the ref that leaves a single row. It is typed in
    // lower case and still finds JE-B.
    const auto history =
        run(QStringLiteral("transaction_history"), QStringLiteral("2026-03-31"),
            QStringLiteral("2026-01-01"), std::nullopt, QJsonObject{{"ref", "je-b"}});
    ASSERT_TRUE(history.ok());
    EXPECT_EQ(history.data()->detailRowCount(), 1);
    // Rows of this report begin with the date, so the date serves as the label here and the
    // reference is read from column 2.
    EXPECT_EQ(amountOf(*history.data(), QStringLiteral("2026-03-05"), 2).toString(), "JE-B");
}

TEST_F(ReportRuns, ABalanceSheetSaysWhetherTheBooksBalance)
{
    post(QDate(2026, 3, 5), QStringLiteral("JE-B"), 12000);
    auto sheet = run(QStringLiteral("balance_sheet"), QStringLiteral("2026-03-31"));
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet.data()->balances, true);
    // A debit of 700 with no credit to match leaves the books uneven. Its date is before the
    // sheet's end date, so the second run takes it in.
    Journal lopsided;
    lopsided.kind = QStringLiteral("legacy");
    lopsided.date = QDate(2026, 3, 6);
    lopsided.lines = {posting(QStringLiteral("Accounts Receivable"), 700, 0)};
    backend->ledger().postUnchecked(lopsided);
    sheet = run(QStringLiteral("balance_sheet"), QStringLiteral("2026-03-31"));
    EXPECT_EQ(sheet.data()->balances, false);
}

TEST_F(ReportRuns, AlertsRepeatedAsNotesAreShownOnce)
{
    auto r = run(QStringLiteral("receivables_ageing"), QStringLiteral("2026-03-31"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.data()->alerts.size(), 2);
    EXPECT_EQ(r.data()->notes,
              (QStringList{"Balances include opening receivables.", "Ageing by invoice date."}));
    // From here on the same report is expected to have no notes left, where the first run kept
    // two.
    backend->setAgeingAlertsInNotes(9);
    r = run(QStringLiteral("receivables_ageing"), QStringLiteral("2026-03-31"));
    EXPECT_TRUE(r.data()->notes.isEmpty());
    // The last two runs check size instead: a report can say that it was cut short, and 1200 rows
    // arrive in full.
    r = run(QStringLiteral("sales_detail"), QStringLiteral("2026-03-31"));
    EXPECT_TRUE(r.data()->truncated);
    r = run(QStringLiteral("large_ledger"), QStringLiteral("2026-03-31"), std::nullopt,
            std::nullopt, QJsonObject{{"rows", 1200}});
    EXPECT_EQ(r.data()->detailRowCount(), 1200);
}

TEST_F(ReportRuns, EveryFailureReadsAsItShould)
{
    using Fault = BooksBackend::ReportRunFault;
    // An empty status means the result carries no HTTP status. That is expected where a reply came
    // but its content could not be read as a report.
    struct Case {
        Fault fault;
        const char* message;
        std::optional<int> status;
    };
    for (const Case& c :
         {Case{Fault::ServerMessage, "The report engine is restarting.", 500},
          Case{Fault::HtmlUnavailable, "Server error 503", 503},
          Case{Fault::DataList, "The server returned an unreadable report.", std::nullopt},
          Case{Fault::RowsObject, "The server returned an unreadable report.", std::nullopt},
          // Last: the refused credential ends the session.
          Case{Fault::Unauthorized, "Session expired — please log in again.", 401}}) {
        backend->setReportRunFault(c.fault);
        const auto r = run(QStringLiteral("profit_loss"), QStringLiteral("2026-03-31"));
        EXPECT_FALSE(r.ok()) << c.message;
        // The session message holds a dash outside ASCII, so the expected text has to be decoded
        // as UTF-8.
        EXPECT_EQ(r.msg(), QString::fromUtf8(c.message));
        EXPECT_EQ(r.status(), c.status) << c.message;
    }
    // Counted after all five faults, so a sign-out set off by one of the other four would push it
    // past 1.
    EXPECT_EQ(signOuts, 1);
    backend->setReportRunFault(Fault::None);
    // The 401 ended the session, so the credential is saved again before the run with an unknown
    // id.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(retailtest::kCredential)));
    EXPECT_EQ(run(QStringLiteral("no_such"), QStringLiteral("2026-03-31")).msg(),
              "No such report.");
}

TEST_F(ReportRuns, ARunThatHangsEndsAtItsTimeLimit)
{
    // Only the report limit is shortened, to 300 ms, so the hanging run ends quickly; the other
    // limits keep their defaults.
    RetailApi::Timeouts limits;
    limits.report = std::chrono::milliseconds(300);
    api().setTimeouts(limits);
    backend->setReportRunFault(BooksBackend::ReportRunFault::Hang);
    const auto r = run(QStringLiteral("abc_analysis"), QStringLiteral("2026-03-31"));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.msg().value_or(QString()).startsWith("Network error: "))
        << r.msg()->toStdString();
    // No reply ever came, so there is no status to report, unlike the 500 and 503 failures.
    EXPECT_EQ(r.status(), std::nullopt);
}

TEST_F(ReportRuns, TheCatalogueNamesReportsThatRun)
{
    const auto catalogue = kbtest::wait(api().reportCatalogue());
    ASSERT_TRUE(catalogue.ok());
    QStringList ran;
    for (const QJsonValue& v : *catalogue.data()) {
        const ReportInfo info = ReportInfo::fromJson(v);
        // Entries without filters are passed over, but large_ledger is run with or without them.
        if (info.filters.isEmpty() && info.id != QLatin1String("large_ledger")) {
            continue; // the statements' own entries
        }
        // Only reports that work on a range get a start date; the others are asked with the end
        // date alone.
        const std::optional<QString> start = info.dateMode == ReportDateMode::range
                                                 ? std::optional<QString>("2026-01-01")
                                                 : std::nullopt;
        const auto r = run(info.id, QStringLiteral("2026-03-31"), start, std::nullopt,
                           QJsonObject{{"rows", 10}});
        // The text after << is evaluated only when the check fails, so the message is dereferenced
        // only for a failed run.
        EXPECT_TRUE(r.ok()) << info.id.toStdString() << ": " << r.msg()->toStdString();
        ran.append(info.id);
    }
    // Without this, a catalogue that came back empty, or whose entries were all skipped, would
    // pass.
    EXPECT_TRUE(ran.contains("abc_analysis") && ran.contains("receivables_ageing"))
        << ran.join(",").toStdString();
}

TEST_F(ReportRuns, PreferencesNameTheReportBasis)
{
    backend->setReportBasis(QStringLiteral("cash"));
    // The preferences are reached through static calls and outlive a single load, so they are
    // dropped before each load; the answer then comes from the basis just set. Testing both values
    // rules out an answer that never changes.
    QbPrefs::forget();
    kbtest::wait(QbPrefs::load());
    EXPECT_TRUE(QbPrefs::cashBasis());
    backend->setReportBasis(QStringLiteral("accrual"));
    QbPrefs::forget();
    kbtest::wait(QbPrefs::load());
    EXPECT_FALSE(QbPrefs::cashBasis());
}

} // namespace
