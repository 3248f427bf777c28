// The report lens on a 20,000-line report in department and week sections with subtotals: each
// keystroke of a typed search, then a condition and a grouping, through applyReportLens and
// foldReportRows, against a plain substring scan of the same cells (their texts taken out and
// lower-cased beforehand). Prints the p95 of each and, last, the ratio of the two.
// Goals: p95 <= 100 ms and within 10x of the scan.
#include "books_backend/books_backend.h"
#include "retail/reports/report_lens.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Step {
    const char* what;
    ReportLensState lens;
    QString scanWord; // what the plain scan looks for
};

double p95(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

double elapsedMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Report> parsed =
        Report::fromJson(books::BooksBackend::largeReportData(20000));
    if (!parsed) {
        std::printf("the report did not read\n");
        return 1;
    }
    const Report& report = *parsed;
    std::vector<Step> steps;
    QString typed;
    for (const QChar c : QStringLiteral("acme order 12")) {
        typed += c;
        ReportLensState lens;
        lens.query = typed;
        steps.push_back({"keystroke", lens, typed.trimmed().split(QLatin1Char(' ')).last()});
    }
    ReportLensState condition = steps.back().lens;
    condition.filters = {RFilter(QStringLiteral("customer"), QStringLiteral("Customer"),
                                 RFilterOp::equals, QStringLiteral("Acme Ltd"), RFieldType::text)};
    steps.push_back({"condition", condition, QStringLiteral("acme ltd")});
    ReportLensState grouped = condition;
    grouped.groupBy = QStringLiteral("date");
    steps.push_back({"grouping", grouped, QStringLiteral("acme ltd")});
    const ReportFold fold =
        ReportFold{}.toggle(QStringLiteral("Dairy")).toggle(QStringLiteral("Bakery"));

    // The scan's cells: every detail row's cell texts, lower-cased, taken out once.
    std::vector<QStringList> cells;
    for (const ReportRow& r : report.rows) {
        if (r.kind != RRowKind::detail) {
            continue;
        }
        QStringList texts;
        for (int c = 0; c < report.columns.size(); ++c) {
            texts.append(reportCellText(report, r, c).toLower());
        }
        cells.push_back(texts);
    }

    std::vector<double> lensMs;
    std::vector<double> scanMs;
    volatile qsizetype sink = 0;
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        for (const Step& s : steps) {
            lensMs.push_back(elapsedMs([&] {
                const ReportLensResult res = applyReportLens(report, s.lens);
                const QList<FoldedRow> painted = foldReportRows(res.rows, fold);
                sink = sink + painted.size();
            }));
            scanMs.push_back(elapsedMs([&] {
                qsizetype hits = 0;
                for (const QStringList& row : cells) {
                    for (const QString& cell : row) {
                        if (cell.contains(s.scanWord)) {
                            ++hits;
                            break;
                        }
                    }
                }
                sink = sink + hits;
            }));
        }
    }
    const double lens = p95(lensMs);
    const double scan = p95(scanMs);
    std::printf("report: %d detail lines, %d rows, %d columns; %d steps x %d rounds\n",
                report.detailRowCount(), int(report.rows.size()), int(report.columns.size()),
                int(steps.size()), kRounds);
    std::printf("lens + fold per step p95: %.2f ms (goal <= 100 ms)\n", lens);
    std::printf("plain substring scan per step p95: %.2f ms\n", scan);
    std::printf("ratio lens/scan: %.1fx (goal <= 10x)\n", scan > 0 ? lens / scan : 0.0);
    return 0;
}
