// Last year beside this year, then one line per month, on a 20,000-line report over 24 months in
// five sections, against copying the same rows once (every row and its cells). Prints the median
// of each step, how each step grows from 10,000 to 20,000 lines (2.0 is linear) and, last, the
// ratio of both steps to the copy. Goal: within 10x of the copy, no step worse than linear.
#include "retail/reports/report_reshape.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

ReportColumn columnOf(const char* key, const char* label, RFormat format)
{
    ReportColumn c;
    c.key = QString::fromLatin1(key);
    c.label = QString::fromLatin1(label);
    c.format = format;
    return c;
}

// `lines` detail lines in five sections with their totals; `year` moves the dates and the
// figures; one line in twenty of last year's is an item this year does not have.
Report reportOf(int lines, int year)
{
    Report r;
    r.id = QStringLiteral("sales_detail");
    r.columns = {columnOf("item", "Item", RFormat::text), columnOf("date", "Date", RFormat::date),
                 columnOf("memo", "Memo", RFormat::text), columnOf("qty", "Qty", RFormat::integer),
                 columnOf("amount", "Amount", RFormat::money)};
    const QDate first(year, 1, 1);
    const int perSection = lines / 5;
    for (int s = 0; s < 5; ++s) {
        r.rows.append(ReportRow::of(RRowKind::section, 0, {QStringLiteral("Section %1").arg(s)}));
        double sum = 0;
        for (int n = 0; n < perSection; ++n) {
            const int i = s * perSection + n;
            const bool gone = year < 2025 && i % 20 == 7;
            const double amount = double((i * 7919 + year) % 90000) / 100.0;
            r.rows.append(ReportRow::of(
                RRowKind::detail, 1,
                {(gone ? QStringLiteral("Old item %1") : QStringLiteral("Item %1")).arg(i),
                 first.addDays((i * 13) % 730).toString(Qt::ISODate),
                 QStringLiteral("Order %1").arg(i * 3), qint64(1 + i % 12), amount}));
            sum += amount;
        }
        r.rows.append(ReportRow::of(
            RRowKind::total, 0,
            {QStringLiteral("Total Section %1").arg(s), QVariant(), QVariant(), QVariant(), sum}));
    }
    return r;
}

double medianMs(int rounds, const std::function<void()>& f)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Timing {
    double prior = 0;
    double byMonth = 0;
    double copy = 0;
};

Timing timeAt(int lines, int rounds)
{
    const Report now = reportOf(lines, 2025);
    const Report before = reportOf(lines, 2024);
    const ReportMonthDrill drill = [](const QDate& from, const QDate&) {
        ReportDrill d;
        d.report = QStringLiteral("sales_detail");
        d.params = QJsonObject{{QStringLiteral("start_date"), from.toString(Qt::ISODate)}};
        return std::optional<ReportDrill>(d);
    };
    volatile qsizetype sink = 0;
    Timing t;
    Report merged;
    t.prior = medianMs(rounds, [&] {
        merged = withPriorYear(now, before, QStringLiteral("2024"));
        sink = sink + merged.rows.size();
    });
    t.byMonth = medianMs(rounds, [&] {
        const Report months = summariseByMonth(merged, drill);
        sink = sink + months.rows.size();
    });
    t.copy = medianMs(rounds, [&] {
        QList<ReportRow> copy;
        copy.reserve(now.rows.size());
        for (const ReportRow& r : now.rows) {
            ReportRow c = r;
            c.cells = QVariantList(r.cells.cbegin(), r.cells.cend());
            copy.append(std::move(c));
        }
        sink = sink + copy.size();
    });
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRounds = 7;
    const Timing half = timeAt(10000, kRounds);
    const Timing full = timeAt(20000, kRounds);
    std::printf("report: 20,000 detail lines over 24 months in 5 sections; median of %d rounds\n",
                kRounds);
    std::printf("withPriorYear: %.2f ms (x%.2f from 10,000 lines)\n", full.prior,
                full.prior / half.prior);
    std::printf("summariseByMonth of the merged report: %.2f ms (x%.2f from 10,000 lines)\n",
                full.byMonth, full.byMonth / half.byMonth);
    std::printf("copying the rows once: %.2f ms\n", full.copy);
    std::printf("ratio reshape/copy: %.1fx (goal <= 10x)\n",
                full.copy > 0 ? (full.prior + full.byMonth) / full.copy : 0.0);
    return 0;
}
