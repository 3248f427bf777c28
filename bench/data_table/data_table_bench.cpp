// The back-office table's pipeline on 20,000 rows of 8 columns: one search keystroke with two
// chips against a plain loop over pre-joined lower-case row texts, and a sort on a
// "MMM d, yyyy" column against std::stable_sort over pre-parsed keys. Prints the medians and,
// last, both ratios. Goals: keystroke median <= 16 ms and within 3x of the loop; sort <= 50 ms.
#include "retail/widgets/r_data_table.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times the table pipeline in two states, reused from run to run and newly built for each run,
// with hand-written loops over the same rows as the yardstick. One options object feeds all of
// them and has to outlive the pipelines, which are given its address. The order in main matters:
// the chips and query are set for the search timings, then cleared so that the sorts cover all the
// rows. Each figure is a median from medianMs, and the baselines prepare their texts and keys
// before their clocks start.
constexpr int kRows = 20000;

RDataTableOptions makeTable()
{
    RDataTableOptions o;
    const QStringList labels{"Date", "No.", "Customer", "Status", "Memo", "Due", "Amount", "Balance"};
    for (const QString& l : labels) {
        RColumn c;
        c.label = l;
        c.numeric = l == QLatin1String("Amount") || l == QLatin1String("Balance");
        if (l == QLatin1String("Status")) {
            // The chips in main name this key, so it has to stay the same as theirs.
            c.key = QStringLiteral("status");
        }
        o.columns.append(c);
    }
    const QStringList customers{"Acme Ltd", "Beta Foods", "Cedar Hardware", "Delta Cafe", "Echo Books"};
    const QStringList statuses{"Paid", "Open", "Partial", "Overdue"};
    const QDate base(2024, 1, 1);
    for (int i = 0; i < kRows; ++i) {
        RRow r;
        // 37 and 900 share no factor, so the dates are scattered over 900 different days, each
        // held by 22 or 23 rows. Row 0 gets Jan 1, 2024, row 1 gets Feb 7, and row 900 is back at
        // Jan 1, so a sort on this column meets many ties.
        const QDate d = base.addDays((i * 37) % 900);
        // Cells follow the order of the labels. The C locale keeps the month names English on
        // every machine.
        r.cells = {rCellText(QLocale::c().toString(d, QStringLiteral("MMM d, yyyy"))),
                   rCellCode(QStringLiteral("INV-%1").arg(10000 + i)),
                   rCellText(customers.at(i % customers.size()) + QStringLiteral(" #%1").arg(i % 97)),
                   rCellText(statuses.at(i % statuses.size())),
                   rCellText(QStringLiteral("Order %1 for branch %2").arg(i * 7).arg(i % 13)),
                   rCellText(QLocale::c().toString(d.addDays(30), QStringLiteral("MMM d, yyyy"))),
                   rCellNum(QString::number((i % 5000) * 1.25, 'f', 2)),
                   rCellNum(QString::number((i % 700) * 0.5, 'f', 2))};
        o.rows.append(r);
    }
    return o;
}

template <typename F>
double medianMs(int runs, F f)
{
    // `runs` must be at least 1, and an odd count gives a true middle: 9 runs take index 4 after
    // sorting. The run number goes to `f` so that it can vary its input.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const RDataTableOptions options = makeTable();
    RTablePipeline pipe;
    pipe.setOptions(&options);
    pipe._applySort(); // the first build
    pipe.facets = {RFilter(QStringLiteral("status"), QStringLiteral("Status"), RFilterOp::equals,
                           QStringLiteral("paid"), RFieldType::text),
                   RFilter(QStringLiteral("status"), QStringLiteral("Status"), RFilterOp::equals,
                           QStringLiteral("open"), RFieldType::text)};
    const QStringList keystrokes{"a", "ac", "acm", "acme", "acme ", "acme 1", "acme 12"};
    // The first keystroke after the chips changed works the chips out for every row, and reads
    // the search text of each row the chips keep: measured on fresh pipelines (nothing cached).
    const double firstKeystroke = medianMs(9, [&](int) {
        // Building and destroying the pipeline both fall inside the timed call.
        RTablePipeline fresh;
        fresh.setOptions(&options);
        fresh.facets = pipe.facets;
        fresh.query = QStringLiteral("a");
        fresh._applySort();
    });
    // The 31 runs cycle through the seven texts on the same pipeline. Run 0 is the first with the
    // chips set, and the median keeps that one slower run from deciding the figure.
    const double keystroke = medianMs(31, [&](int i) {
        pipe.query = keystrokes.at(i % keystrokes.size());
        pipe._applySort();
    });

    QStringList joined;
    for (const RRow& r : options.rows) {
        // Lower-cased here because the loop's `contains` is case-sensitive and the keystrokes are
        // lower case.
        joined.append(_rowText(r, options.columns).toLower());
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Volatile, so the optimiser cannot drop the baseline work as unused.
    volatile qsizetype sink = 0;
    const double loop = medianMs(31, [&](int i) {
        const QStringList words =
            keystrokes.at(i % keystrokes.size()).split(spaces, Qt::SkipEmptyParts);
        QList<int> kept;
        for (int r = 0; r < joined.size(); ++r) {
            // Every word must occur somewhere in the row, in any order: "acme 12" needs both
            // "acme" and "12", while "acme " counts as one word. The chips are not applied here.
            if (std::all_of(words.begin(), words.end(),
                            [&](const QString& w) { return joined.at(r).contains(w); })) {
                kept.append(r);
            }
        }
        sink = sink + kept.size();
    });

    pipe.query.clear();
    pipe.facets.clear();
    // The first sort on a column reads every row's key from its cell: fresh pipelines again.
    const double firstSort = medianMs(9, [&](int) {
        RTablePipeline fresh;
        fresh.setOptions(&options);
        fresh.sortCol = 0;
        fresh.asc = true;
        fresh._applySort();
    });
    pipe.sortCol = 0;
    // An untimed sort on the column, so the timed ones below start with its first-use work done.
    pipe._applySort();
    const double sort = medianMs(15, [&](int i) {
        pipe.sortCol = 0;
        // Flipping the direction makes each run reorder the rows instead of repeating the order it
        // already has.
        pipe.asc = i % 2 == 0;
        pipe._applySort();
    });
    std::vector<qint64> keys;
    for (const RRow& r : options.rows) {
        keys.push_back(_keyFor(r, 0, options.columns).toDateTime().toMSecsSinceEpoch());
    }
    const double plainSort = medianMs(15, [&](int i) {
        // Row numbers are sorted, not rows, and they start in table order on every run.
        std::vector<int> order(keys.size());
        for (size_t k = 0; k < order.size(); ++k) {
            order[k] = int(k);
        }
        const bool up = i % 2 == 0;
        // Descending swaps the comparison instead of reversing the result, so ties stay in table
        // order both ways: row 0 comes before row 900 in either direction.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return up ? keys[a] < keys[b] : keys[a] > keys[b]; });
        sink = sink + order.front();
    });

    std::printf("rows: %d, columns: %d\n", kRows, int(options.columns.size()));
    std::printf("keystroke (search + 2 chips) median: %.2f ms (goal <= 16 ms)\n", keystroke);
    std::printf("plain loop over pre-joined texts median: %.2f ms\n", loop);
    std::printf("sort on a \"MMM d, yyyy\" column median: %.2f ms (goal <= 50 ms)\n", sort);
    std::printf("std::stable_sort over pre-parsed keys median: %.2f ms\n", plainSort);
    std::printf("first keystroke after a chip change median: %.2f ms (goal <= 16 ms); "
                "first sort on the column median: %.2f ms (goal <= 50 ms)\n",
                firstKeystroke, firstSort);
    std::printf("keystroke / loop: %.2fx (goal <= 3x)\n", keystroke / loop);
    std::printf("sort / stable_sort: %.2fx\n", sort / plainSort);
    // A missed goal shows only in the printed text; the exit status stays 0.
    return 0;
}
