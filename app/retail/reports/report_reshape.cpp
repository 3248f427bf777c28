/*
 * Turns a finished report into another view of itself: two years side by side, one row per month,
 * or fewer columns. The views share a pattern: work out the columns, rebuild the rows into a new
 * list, and put both on a copy from reshapedCopy. Cells and cell drills are found by column
 * position, so where columns move, a newIndex map moves the drills with them. The year comparison
 * pairs rows by key, with the section paths of both reports numbered by one PathIndex. The two
 * "can" functions are for the caller to ask first; the views do not call them.
 */
#include "retail/reports/report_reshape.h"

#include "retail/widgets/r_table_filter.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <vector>

namespace {

const QString kJoin = QStringLiteral(" \u00b7 ");

// Money, qty and int: the columns these views add up or compare (a percentage never adds up).
bool reshapesFigures(RFormat format)
{
    return format == RFormat::money || format == RFormat::qty || format == RFormat::integer;
}

bool isNumber(const QVariant& v)
{
    // Goes by the stored type, so a text cell that reads "12" is no number and is neither added up
    // nor compared.
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::Int;
}

bool isWhole(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

// A cell's text form; a text cell as it is.
QString textOf(const QVariant& cell)
{
    return cell.typeId() == QMetaType::QString ? *static_cast<const QString*>(cell.constData())
                                               : rValueText(cell);
}

QString firstCellText(const ReportRow& row)
{
    return row.cells.isEmpty() ? QString() : textOf(row.cells.first());
}

// cellAt returns a reference, so a missing cell needs an object that outlives the call; this empty
// one stands in for it.
const QVariant kNone;

const QVariant& cellAt(const ReportRow& row, int i)
{
    // A row may hold fewer cells than the report has columns; a position past its end reads as an
    // empty cell. The reference points into the row, which has to outlive it.
    return i >= 0 && i < row.cells.size() ? row.cells.at(i) : kNone;
}

QString joinedSubtitle(const std::optional<QString>& subtitle, const QString& added)
{
    return subtitle && !subtitle->isEmpty() ? *subtitle + kJoin + added : added;
}

// A copy of `report` that will take other columns and rows: its memo of search texts and its
// chart belong to the old ones.
Report reshapedCopy(const Report& report)
{
    Report out = report;
    out.searchMemo.reset();
    out.chart.reset();
    return out;
}

// The row's drills of cells moved by `newIndex` (old column → new column, -1 for none).
QMap<int, ReportDrill> remapDrills(const QMap<int, ReportDrill>& drills, const QList<int>& newIndex)
{
    QMap<int, ReportDrill> out;
    for (auto it = drills.cbegin(); it != drills.cend(); ++it) {
        // A drill on a column that is gone, or on a position the report has no column for, is
        // dropped rather than put on a wrong cell.
        const int to = it.key() >= 0 && it.key() < newIndex.size() ? newIndex.at(it.key()) : -1;
        if (to >= 0) {
            out.insert(to, it.value());
        }
    }
    return out;
}

// What matches a row with last year's: its kind, its depth, the section path it sits under (a
// section's own label included) and the text of its first cell, untrimmed.
struct RowKey {
    RRowKind kind;
    int depth;
    int path; // an index into the paths both reports share
    QString first;
    friend bool operator==(const RowKey&, const RowKey&) = default;
};

size_t qHash(const RowKey& k, size_t seed = 0)
{
    // Has to use the same fields as operator==, or two equal keys could land in different buckets
    // and a row would miss its match.
    return qHashMulti(seed, int(k.kind), k.depth, k.path, k.first);
}

// The section paths met so far, each one once, by index.
class PathIndex {
public:
    int of(const QStringList& path)
    {
        const QString joined = path.join(QLatin1Char('>'));
        const auto it = m_ids.constFind(joined);
        if (it != m_ids.cend()) {
            return *it;
        }
        // The id is the size before the insert, so ids run 0, 1, 2 without gaps and count() can
        // size a vector indexed by them.
        const int id = int(m_ids.size());
        m_ids.insert(joined, id);
        return id;
    }
    int count() const { return int(m_ids.size()); }

private:
    // The empty path is there from the start as 0, the id keysOf gives to rows that come before
    // the first section.
    QHash<QString, int> m_ids{{QString(), 0}};
};

// Walks the rows in order and keeps the labels of the open sections as a path. With "Sales" at
// depth 0 and "Food" at depth 1 the path is Sales, Food; a next section "Costs" at depth 0 cuts it
// to nothing and makes it Costs. Rows that are not sections take the path as it stands, so a total
// after the Food rows still belongs to Sales, Food.
std::vector<RowKey> keysOf(const QList<ReportRow>& rows, PathIndex& paths)
{
    std::vector<RowKey> out;
    out.reserve(size_t(rows.size()));
    QStringList path;
    int pathId = 0;
    for (const ReportRow& row : rows) {
        QString first = firstCellText(row);
        if (row.kind == RRowKind::section) {
            if (row.depth >= 0 && row.depth < path.size()) {
                path.resize(row.depth);
            }
            path.append(first);
            pathId = paths.of(path);
        }
        out.push_back({row.kind, row.depth, pathId, std::move(first)});
    }
    return out;
}

// A difference that stays whole when both figures are whole.
QVariant difference(const QVariant& now, const QVariant& before)
{
    // A cell without a number counts as a whole 0, so it does not turn the result into a double:
    // 150 against an empty cell gives the whole number 150, while 150 against 20.5 gives 129.5.
    const bool whole = (!isNumber(now) || isWhole(now)) && (!isNumber(before) || isWhole(before));
    if (whole) {
        return QVariant(qint64((isNumber(now) ? now.toLongLong() : 0) -
                               (isNumber(before) ? before.toLongLong() : 0)));
    }
    return QVariant((isNumber(now) ? now.toDouble() : 0.0) -
                    (isNumber(before) ? before.toDouble() : 0.0));
}

} // namespace

bool canComparePriorYear(const ReportInfo& info, const Report& report)
{
    if (info.dateMode == ReportDateMode::none) {
        return false;
    }
    // Looked for anywhere in the id, not just at its end, since such a report already carries its
    // own comparison.
    for (const char* own : {"prev_year", "comparison", "year_over_year", "ytd"}) {
        if (info.id.contains(QLatin1String(own))) {
            return false;
        }
    }
    if (info.id.startsWith(QLatin1String("custom_"))) {
        return false;
    }
    const auto numeric =
        std::count_if(report.columns.cbegin(), report.columns.cend(),
                      [](const ReportColumn& c) { return reshapesFigures(c.format); });
    // Each of these columns gets a second one beside it, so four become eight; with none there is
    // nothing to compare.
    if (numeric < 1 || numeric > 4) {
        return false;
    }
    return std::none_of(report.rows.cbegin(), report.rows.cend(), [](const ReportRow& r) {
        return r.kind == RRowKind::detail && r.drill && r.drill->document;
    });
}

// Works in three passes: lay out the widened columns, merge each current row with its prior one,
// then slot in the prior detail rows that found no partner. The order and the set of current rows
// stay as they are; prior rows are only added between or after them.
Report withPriorYear(const Report& current, const Report& prior, const QString& priorLabel)
{
    // The columns, and where each old one went.
    QList<ReportColumn> columns;
    // With the columns Name, Amount and Note, where only Amount is a figure, the new order is
    // Name, Amount, prior Amount, Change, Note, and this list holds 0, 1, 4.
    QList<int> newIndex;
    // Counted in a loop of its own, because whether a Change column follows the first figure
    // depends on the figures after it.
    int numericCount = 0;
    for (const ReportColumn& c : current.columns) {
        numericCount += reshapesFigures(c.format) ? 1 : 0;
    }
    const bool withChange = numericCount == 1;
    for (const ReportColumn& c : current.columns) {
        newIndex.append(int(columns.size()));
        columns.append(c);
        if (!reshapesFigures(c.format)) {
            continue;
        }
        // Copied from the current column, so the prior figures keep its format and alignment; the
        // key gets a suffix to stay apart from the original.
        ReportColumn before = c;
        before.key = c.key + QStringLiteral("_py");
        before.label = c.label + QStringLiteral(" (") + priorLabel + QLatin1Char(')');
        columns.append(before);
        if (withChange) {
            ReportColumn change = c;
            change.key = c.key + QStringLiteral("_chg");
            change.label = QStringLiteral("Change");
            columns.append(change);
        }
    }

    // The cells of a merged row: this year's (or, for a row of last year only, its label),
    // last year's beside each figure, and the change.
    std::vector<bool> figure;
    for (const ReportColumn& c : current.columns) {
        figure.push_back(reshapesFigures(c.format));
    }
    // Either pointer may be null: `before` for a current row without a match, `now` for a row of
    // last year only. The prior cell sits at `at + 1` and the change at `at + 2`, in step with the
    // column order built above.
    const auto merge = [&](const ReportRow* now, const ReportRow* before) {
        QVariantList cells(columns.size());
        QVariant* out = cells.data();
        for (int i = 0; i < int(figure.size()); ++i) {
            const int at = newIndex.at(i);
            if (now) {
                out[at] = cellAt(*now, i);
            } else if (i == 0 && before) {
                out[at] = cellAt(*before, 0);
            }
            if (!figure[size_t(i)]) {
                continue;
            }
            const QVariant& was = before ? cellAt(*before, i) : kNone;
            out[at + 1] = was;
            if (withChange) {
                const QVariant& is = out[at];
                // Two cells without numbers leave the change empty instead of showing 0, which
                // keeps section headings clear.
                if (now && (isNumber(is) || isNumber(was))) {
                    out[at + 2] = difference(is, was);
                } else if (!now && isNumber(was)) {
                    // Subtracts from an empty value and not from out[at], which holds last year's
                    // own cell when the first column is the figure. A prior 120 without a current
                    // row gives -120.
                    out[at + 2] = difference(QVariant(), was);
                }
            }
        }
        return cells;
    };

    // One index for both reports, or the same section could get two ids and no row in it would
    // match. Both keysOf calls must also come before lastDetailAt is sized from count().
    PathIndex paths;
    const std::vector<RowKey> priorKeys = keysOf(prior.rows, paths);
    const std::vector<RowKey> currentKeys = keysOf(current.rows, paths);
    // Each prior row's key stands for the first prior row that has it.
    QHash<RowKey, int> firstPrior;
    firstPrior.reserve(prior.rows.size());
    std::vector<int> firstOf(priorKeys.size());
    for (size_t i = 0; i < priorKeys.size(); ++i) {
        // Looked up before inserting because QHash::insert would replace the stored index, and the
        // last prior row with the key would win instead of the first.
        auto it = firstPrior.constFind(priorKeys[i]);
        if (it == firstPrior.cend()) {
            it = firstPrior.insert(priorKeys[i], int(i));
        }
        firstOf[i] = *it;
    }

    QList<ReportRow> merged;
    merged.reserve(current.rows.size());
    // Set on the first prior row of a key only. Later prior rows with that key ask through
    // firstOf, so they count as matched too and are not added again below.
    std::vector<bool> matched(priorKeys.size(), false);
    std::vector<int> lastDetailAt(size_t(paths.count()), -1); // by path: its last detail row
    for (int i = 0; i < current.rows.size(); ++i) {
        const ReportRow& row = current.rows.at(i);
        // Blank rows keep their cells as they are and are not matched, so a spacer takes no
        // figures from last year.
        if (row.kind == RRowKind::blank) {
            merged.append(row);
            continue;
        }
        const RowKey& key = currentKeys[size_t(i)];
        const auto found = firstPrior.constFind(key);
        const ReportRow* before = nullptr;
        if (found != firstPrior.cend()) {
            before = &prior.rows.at(*found);
            matched[size_t(*found)] = true;
        }
        ReportRow out;
        out.kind = row.kind;
        out.depth = row.depth;
        out.drill = row.drill;
        out.cells = merge(&row, before);
        out.cellDrills = remapDrills(row.cellDrills, newIndex);
        if (row.kind == RRowKind::detail) {
            // Each current row adds exactly one merged row, so this is its final position in
            // `merged`; a later detail row of the same section overwrites it, which leaves the
            // last one.
            lastDetailAt[size_t(key.path)] = int(merged.size());
        }
        merged.append(std::move(out));
    }

    // Last year's detail rows without a match, by the place they go: slot p + 1 follows merged
    // row p, slot 0 is the end (no current detail row in their section).
    std::vector<QList<ReportRow>> after(size_t(merged.size()) + 1);
    bool anyAfter = false;
    for (int i = 0; i < prior.rows.size(); ++i) {
        const ReportRow& row = prior.rows.at(i);
        // Sections, totals and blanks of last year without a match are left out; only detail rows
        // are carried over.
        if (row.kind != RRowKind::detail || matched[size_t(firstOf[size_t(i)])]) {
            continue;
        }
        ReportRow out;
        out.kind = RRowKind::detail;
        out.depth = row.depth;
        out.drill = row.drill;
        out.cells = merge(nullptr, &row);
        // A section whose last detail row is merged row 4 puts its leftovers in slot 5, which the
        // loop below writes right after row 4. The -1 of a section without detail rows becomes
        // slot 0.
        after[size_t(lastDetailAt[size_t(priorKeys[size_t(i)].path)] + 1)].append(std::move(out));
        anyAfter = true;
    }

    Report result = reshapedCopy(current);
    result.columns = columns;
    if (!anyAfter) {
        result.rows = std::move(merged);
    } else {
        QList<ReportRow> rows;
        rows.reserve(merged.size() + prior.rows.size());
        for (int i = 0; i < merged.size(); ++i) {
            rows.append(std::move(merged[i]));
            rows.append(after[size_t(i) + 1]);
        }
        rows.append(after[0]);
        result.rows = std::move(rows);
    }
    result.subtitle = joinedSubtitle(current.subtitle, QStringLiteral("with ") + priorLabel);
    // If either run was cut short, the comparison is incomplete too.
    result.truncated = current.truncated || prior.truncated;
    return result;
}

namespace {

int dateColumnOf(const Report& report)
{
    for (int i = 0; i < report.columns.size(); ++i) {
        if (report.columns.at(i).format == RFormat::date) {
            return i;
        }
    }
    return -1;
}

bool allDigits(QStringView text)
{
    // Accepts ASCII digits only, unlike QChar::isDigit, which also takes those of other scripts;
    // dateOf relies on this when it subtracts '0' from each character.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// The row's date: its cell's text trimmed, cut to 10 characters, read as an ISO 8601 date.
std::optional<QDate> dateOf(const ReportRow& row, int column)
{
    const QString text = textOf(cellAt(row, column));
    QStringView v = QStringView(text).trimmed();
    if (v.isEmpty()) {
        return std::nullopt;
    }
    // Drops a time part: "2024-03-05T10:30" becomes "2024-03-05". Shorter text is left whole for
    // the ISO reader.
    if (v.size() > 9) {
        v = v.left(10);
    }
    QDate d;
    // The usual "yyyy-MM-dd" is read directly; anything else goes to the ISO reader.
    if (v.size() == 10 && v[4] == QLatin1Char('-') && v[7] == QLatin1Char('-') &&
        allDigits(v.left(4)) && allDigits(v.mid(5, 2)) && allDigits(v.mid(8, 2))) {
        const auto number = [v](int from, int count) {
            int n = 0;
            for (int i = from; i < from + count; ++i) {
                n = n * 10 + (v[i].unicode() - u'0');
            }
            return n;
        };
        d = QDate(number(0, 4), number(5, 2), number(8, 2));
    } else {
        d = QDate::fromString(v.toString(), Qt::ISODate);
    }
    // A well-formed but impossible date such as 2024-02-30 ends here as no date, so its row is
    // treated like one with an empty cell.
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

} // namespace

bool canSummariseByMonth(const Report& report)
{
    return dateColumnOf(report) >= 0 && report.detailRowCount() > 0;
}

QString monthLabel(const QString& key)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (key.size() <= 6) {
        return key;
    }
    const QStringView year = QStringView(key).left(4);
    // Reads positions 0 to 3 and 5 to 6 and looks at nothing else, so a full "2024-03-15" also
    // gives "Mar 2024".
    const QStringView month = QStringView(key).mid(5, 2);
    if (!allDigits(year) || !allDigits(month)) {
        return key;
    }
    const int m = month.toInt();
    if (m < 1 || m > 12) {
        return key;
    }
    return QLatin1String(names[m - 1]) + QLatin1Char(' ') + QString::number(year.toInt());
}

Report summariseByMonth(const Report& report, const ReportMonthDrill& drill)
{
    const int dateColumn = dateColumnOf(report);
    if (dateColumn < 0) {
        return report;
    }
    int countColumn = -1;
    for (int i = 0; i < report.columns.size(); ++i) {
        if (report.columns.at(i).format == RFormat::text) {
            countColumn = i;
            break;
        }
    }
    QList<int> figures;
    QList<bool> closing; // a balance column takes the month's last figure
    for (int i = 0; i < report.columns.size(); ++i) {
        if (reshapesFigures(report.columns.at(i).format)) {
            figures.append(i);
            closing.append(report.columns.at(i).label.toLower().contains(QLatin1String("balance")));
        }
    }

    QList<ReportRow> rows;
    rows.reserve(report.rows.size());
    // Pointers into report.rows, which stays unchanged for the whole call, so the detail rows are
    // not copied.
    QList<const ReportRow*> run;
    const auto flush = [&] {
        if (run.isEmpty()) {
            return;
        }
        // By year and month, which is their order in time (an ISO date has a year 0 to 9999).
        QMap<int, QList<const ReportRow*>> months;
        for (const ReportRow* row : run) {
            if (const std::optional<QDate> d = dateOf(*row, dateColumn)) {
                // March 2024 gets 2024 * 12 + 2 = 24290; below, 24290 / 12 gives back 2024 and
                // 24290 % 12 + 1 gives 3. QMap then walks the months from the earliest on.
                months[d->year() * 12 + d->month() - 1].append(row);
            } else {
                // Written at once, while the months wait for the loop below; that is what puts
                // undated rows ahead.
                rows.append(*row);
            }
        }
        for (auto it = months.cbegin(); it != months.cend(); ++it) {
            const QList<const ReportRow*>& inMonth = *it;
            const QDate first(it.key() / 12, it.key() % 12 + 1, 1);
            ReportRow out;
            out.kind = RRowKind::detail;
            out.depth = inMonth.first()->depth;
            if (drill) {
                // The last day is the day before the next month's first, which handles month
                // lengths and leap years: for February 2024 it is 1 March minus a day, the 29th.
                out.drill = drill(first, first.addMonths(1).addDays(-1));
            }
            out.cells = QVariantList(report.columns.size());
            const QString key = QStringLiteral("%1-%2")
                                    .arg(first.year(), 4, 10, QLatin1Char('0'))
                                    .arg(first.month(), 2, 10, QLatin1Char('0'));
            out.cells[dateColumn] = monthLabel(key);
            for (int f = 0; f < figures.size(); ++f) {
                const int c = figures.at(f);
                // Stays invalid when no row of the month has a number here, so the cell is empty
                // and not 0.
                QVariant value;
                bool whole = true;
                double sum = 0.0;
                qint64 wholeSum = 0;
                for (const ReportRow* row : inMonth) {
                    const QVariant cell = cellAt(*row, c);
                    if (!isNumber(cell)) {
                        continue;
                    }
                    if (closing.at(f)) {
                        // Last in the order of the rows, not by date; within a month the rows are
                        // not sorted.
                        value = cell;
                        continue;
                    }
                    // Once one figure is a double, the month stays a double. `sum` has run along
                    // from the start for this: 2, 3 and 1.5 give 6.5, while wholeSum stops at 5
                    // and is not used.
                    whole = whole && isWhole(cell);
                    sum += cell.toDouble();
                    wholeSum += whole ? cell.toLongLong() : 0;
                    value = cell; // marks that the month has a figure here
                }
                if (value.isValid() && !closing.at(f)) {
                    value = whole ? QVariant(wholeSum) : QVariant(sum);
                }
                out.cells[c] = value;
            }
            if (countColumn >= 0) {
                const qsizetype n = inMonth.size();
                out.cells[countColumn] = QString::number(n) + (n == 1 ? QStringLiteral(" entry")
                                                                      : QStringLiteral(" entries"));
            }
            rows.append(std::move(out));
        }
        run.clear();
    };
    for (const ReportRow& row : report.rows) {
        if (row.kind == RRowKind::detail) {
            run.append(&row);
            continue;
        }
        // The months of the run have to be written before the section or total that ends it, or
        // they would land beneath it.
        flush();
        rows.append(row);
    }
    // A report that ends in detail rows has no later row to trigger the flush, so the last run is
    // written here.
    flush();

    Report result = reshapedCopy(report);
    ReportColumn month = report.columns.at(dateColumn);
    month.label = QStringLiteral("Month");
    // The cells now hold text such as "Mar 2024", which a date format could not show. The column
    // keeps its key and position, so the cells of the copied rows still line up.
    month.format = RFormat::text;
    month.alignRight = false;
    result.columns[dateColumn] = month;
    result.rows = std::move(rows);
    result.subtitle = joinedSubtitle(report.subtitle, QStringLiteral("Summary by month"));
    return result;
}

Report withoutColumns(const Report& report, const QSet<QString>& hidden)
{
    if (hidden.isEmpty()) {
        return report;
    }
    QList<int> kept;
    // The reverse of `kept`: with the second of three columns hidden, `kept` is 0, 2 and this is
    // 0, -1, 1.
    QList<int> newIndex;
    for (int i = 0; i < report.columns.size(); ++i) {
        const bool keep = !hidden.contains(report.columns.at(i).key);
        newIndex.append(keep ? int(kept.size()) : -1);
        if (keep) {
            kept.append(i);
        }
    }
    // Hiding every column shows them all: a table without columns shows nothing at all.
    if (kept.isEmpty() || kept.size() == report.columns.size()) {
        return report;
    }
    Report result = reshapedCopy(report);
    result.columns.clear();
    for (int i : kept) {
        result.columns.append(report.columns.at(i));
    }
    QList<ReportRow> rows;
    rows.reserve(report.rows.size());
    for (const ReportRow& row : report.rows) {
        if (row.kind == RRowKind::blank) {
            rows.append(row);
            continue;
        }
        ReportRow out;
        out.kind = row.kind;
        out.depth = row.depth;
        out.drill = row.drill;
        out.cells.reserve(kept.size());
        for (int i : kept) {
            // A row shorter than its columns is filled up with empty cells, so each rebuilt row
            // has one cell per kept column.
            out.cells.append(cellAt(row, i));
        }
        out.cellDrills = remapDrills(row.cellDrills, newIndex);
        rows.append(std::move(out));
    }
    result.rows = std::move(rows);
    return result;
}
