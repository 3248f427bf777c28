/*
 * Turns a report's rows into the view a reader asked for: filtered, searched, grouped, sorted or
 * folded. applyReportLens is the centre. It tests each detail row against the filters and query,
 * then takes one of four layouts, and in the filtered, flat and grouped ones it adds up just the
 * columns that honestlySummable could prove from the report's own total. Section paths and search
 * texts are cached in a memo on the report, so repeated searches do not rebuild them.
 * foldReportRows works on any row list, including one the lens made, and hides the rows under
 * collapsed headings. The remaining functions parse typed dates and numbers, describe a lens in
 * words and carry lens and fold state to and from JSON.
 */
#include "retail/reports/report_lens.h"

#include "retail/services/books_country.h"
#include "retail/services/books_session.h"

#include <QJsonArray>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Joins section labels both in the paths that filters and grouping see and in the paths a fold
// stores. Changing it makes fold paths already written by ReportFold::toJson stop matching nested
// sections.
const QString kPathJoin = QStringLiteral(" \u203a ");
const QString kDescJoin = QStringLiteral(" \u00b7 ");

// Judged by the stored type, not by whether the value converts, so the text "12" is not a number
// and is neither summed nor sorted as one.
bool isNumberCell(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::Int;
}

bool isEmptyCell(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// The text form of a cell, as a section label or a sort key reads it.
QString cellTextForm(const QVariant& v)
{
    return isEmptyCell(v) ? QString() : rValueText(v);
}

bool isTotalish(RRowKind k)
{
    return k == RRowKind::subtotal || k == RRowKind::total || k == RRowKind::grandTotal;
}

// A percentage is a number but is left out, because adding percentages of separate rows gives
// nothing meaningful.
bool summableFormat(RFormat f)
{
    return f == RFormat::money || f == RFormat::qty || f == RFormat::integer;
}

RFieldType typeOfFormat(RFormat f)
{
    switch (f) {
    case RFormat::money:
    case RFormat::qty:
    case RFormat::integer:
    case RFormat::pct:
        return RFieldType::number;
    case RFormat::date:
        return RFieldType::date;
    case RFormat::text:
        break;
    }
    return RFieldType::text;
}

// Section paths of the detail rows, by row index (empty for rows that are not details or sit
// under no labelled section).
std::vector<QString> sectionPathsOf(const QList<ReportRow>& rows)
{
    // Walks the rows once, keeping the open headings as a stack. "Assets" at depth 0 and "Bank" at
    // depth 1 give the details below them "Assets › Bank"; a following "Income" at depth 0 drops
    // both. Total rows do not close a section here, and a count suffix in a label is kept, unlike
    // in foldReportRows.
    std::vector<QString> paths(rows.size());
    QList<std::pair<int, QString>> kept; // depth, label; increasing depth
    QString current;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ReportRow& r = rows.at(i);
        if (r.kind == RRowKind::section) {
            // A heading closes those at its own depth or deeper, and this happens even when its
            // label is blank, so later rows do not inherit a finished section.
            while (!kept.isEmpty() && kept.last().first >= r.depth) {
                kept.removeLast();
            }
            const QString label =
                r.cells.isEmpty() ? QString() : cellTextForm(r.cells.first()).trimmed();
            if (!label.isEmpty()) {
                kept.append({r.depth, label});
            }
            QStringList parts;
            for (const auto& k : kept) {
                parts.append(k.second);
            }
            current = parts.join(kPathJoin);
        } else if (r.kind == RRowKind::detail) {
            paths[size_t(i)] = current;
        }
    }
    return paths;
}

// The typed value that sorting, grouping and filters work on. Text in a date column becomes a
// QDateTime when it parses and stays text when it does not. A row may hold fewer cells than the
// report has columns, and the gap reads as an empty value.
QVariant valueOfCell(const Report& report, const ReportRow& row, int column)
{
    if (column < 0 || column >= row.cells.size()) {
        return {};
    }
    const QVariant& cell = row.cells.at(column);
    if (isEmptyCell(cell)) {
        return {};
    }
    if (column < report.columns.size() && report.columns.at(column).format == RFormat::date &&
        cell.typeId() == QMetaType::QString) {
        if (const auto d = reportParseDate(cell.toString())) {
            return *d;
        }
    }
    return cell;
}

// The C locale keeps month names English whatever the user's language is, which the date patterns
// and the month list in reportParseDate depend on.
const QLocale& cLocale()
{
    static const QLocale c = QLocale::c();
    return c;
}

// Gives the day form that reportParseDate can read back, such as "5 Jan 2024". The ordering of
// date groups parses these labels again, so the two must stay in step.
QString dayMonthYear(const QDate& d)
{
    return cLocale().toString(d, QStringLiteral("d MMM yyyy"));
}

// The lens's fields by key, with "__section" when the report has sections.
QHash<QString, ReportField> fieldsByKey(const Report& report)
{
    QHash<QString, ReportField> out;
    for (const ReportField& f : reportFields(report)) {
        out.insert(f.key, f);
    }
    return out;
}

// The kind none marks a cell with nothing to sort by, which includes text made of spaces alone.
enum class KeyKind { none, number, date, text };

struct SortKey {
    KeyKind kind = KeyKind::none;
    double number = 0;
    QDateTime date;
    QString text; // lower-cased text form (also kept for numbers and dates, for mixed kinds)
};

// Fills the typed value and, beside it, a text form, because whether the column is mixed is known
// only after the keys of all rows have been made.
SortKey sortKeyOf(const Report& report, const ReportRow& row, int column)
{
    const QVariant v = valueOfCell(report, row, column);
    SortKey k;
    if (isEmptyCell(v)) {
        return k;
    }
    if (isNumberCell(v)) {
        k.kind = KeyKind::number;
        k.number = v.toDouble();
        k.text = rValueText(v).toLower();
    } else if (v.typeId() == QMetaType::QDateTime) {
        k.kind = KeyKind::date;
        k.date = v.toDateTime();
        k.text = k.date.toString(Qt::ISODate).toLower();
    } else {
        k.text = rValueText(v).trimmed().toLower();
        k.kind = k.text.isEmpty() ? KeyKind::none : KeyKind::text;
    }
    return k;
}

// The rows ordered by one column: stable, rows without a key last in both directions.
QList<ReportRow> sortedRows(const Report& report, const QList<ReportRow>& rows, int column,
                            bool ascending)
{
    // Keys are computed once per row up front, so the sort does not parse dates again at each
    // comparison. The same pass finds out whether the column holds one kind of value.
    std::vector<SortKey> keys;
    keys.reserve(size_t(rows.size()));
    KeyKind common = KeyKind::none;
    bool mixed = false;
    for (const ReportRow& r : rows) {
        keys.push_back(sortKeyOf(report, r, column));
        const KeyKind k = keys.back().kind;
        if (k == KeyKind::none) {
            continue;
        }
        if (common == KeyKind::none) {
            common = k;
        } else if (common != k) {
            mixed = true;
        }
    }
    // Numbers and dates compare by value only when the whole column agrees on one kind. In a mixed
    // column everything compares as text, since switching method from pair to pair would not give
    // a consistent order; 10 can then come before 9.
    const auto compare = [&](const SortKey& a, const SortKey& b) -> int {
        if (!mixed && common == KeyKind::number) {
            return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        }
        if (!mixed && common == KeyKind::date) {
            return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
        }
        return a.text.compare(b.text);
    };
    std::vector<int> order(size_t(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const SortKey& a = keys[size_t(x)];
        const SortKey& b = keys[size_t(y)];
        const bool noA = a.kind == KeyKind::none;
        const bool noB = b.kind == KeyKind::none;
        // Decided before the direction is looked at, which is what keeps empty rows at the end
        // when descending too. Two empty rows count as equal and keep their order.
        if (noA || noB) {
            return !noA && noB;
        }
        const int c = compare(a, b);
        // Descending tests for greater instead of reversing the result, so that rows with equal
        // keys keep their original order in both directions.
        return ascending ? c < 0 : c > 0;
    });
    QList<ReportRow> out;
    out.reserve(rows.size());
    for (int i : order) {
        out.append(rows.at(i));
    }
    return out;
}

// Builds the cells of a subtotal or grand total. A column outside `summable` is left as an invalid
// value, so it shows no figure instead of a doubtful one.
QVariantList sumCells(const Report& report, const QString& label, const QList<ReportRow>& rows,
                      const QSet<int>& summable)
{
    QVariantList cells(report.columns.size());
    if (cells.isEmpty()) {
        return cells;
    }
    cells[0] = label;
    // Starts at 1 because the first cell holds the label, even if the first column could be
    // summed.
    for (int c = 1; c < cells.size(); ++c) {
        if (!summable.contains(c)) {
            continue;
        }
        double sum = 0.0;
        for (const ReportRow& r : rows) {
            if (c < r.cells.size() && isNumberCell(r.cells.at(c))) {
                sum += r.cells.at(c).toDouble();
            }
        }
        cells[c] = sum;
    }
    return cells;
}

// The row's search text, lower-cased: its section path and every column's cell text.
QString searchTextOf(const Report& report, const ReportRow& row, const QString& path)
{
    // The space between cells stops a word from matching across two of them. Query words contain
    // no whitespace themselves, so each one has to lie within a single cell or the path.
    QString text = path;
    for (int c = 0; c < report.columns.size(); ++c) {
        text += QLatin1Char(' ');
        text += reportCellText(report, row, c);
    }
    return rLower(std::move(text));
}

} // namespace

// The section paths of the rows and, once a search needs them, their search texts.
struct ReportSearchMemo {
    // The two pointers and the row count identify the data the memo was built from. The pointers
    // are only compared, never followed.
    const void* rows = nullptr;
    const void* columns = nullptr;
    qsizetype rowCount = 0;
    std::vector<QString> paths;
    mutable std::vector<QString> texts; // filled on first use; empty for rows that are not details
    mutable bool textsMade = false;
};

namespace {

// Returns the cached memo, or replaces it when the row or column storage has another address or
// the number of rows differs. The contents are not compared. The result refers into
// report.searchMemo and lasts only while that holds the same memo.
const ReportSearchMemo& memoOf(const Report& report)
{
    const ReportSearchMemo* memo = report.searchMemo.get();
    if (!memo || memo->rows != report.rows.constData() ||
        memo->columns != report.columns.constData() || memo->rowCount != report.rows.size()) {
        auto made = std::make_shared<ReportSearchMemo>();
        made->rows = report.rows.constData();
        made->columns = report.columns.constData();
        made->rowCount = report.rows.size();
        made->paths = sectionPathsOf(report.rows);
        report.searchMemo = made;
        memo = made.get();
    }
    return *memo;
}

// Builds the texts of all detail rows at the first request and keeps them for later searches. The
// list has one entry for each row of the report, so it can be indexed by row number.
const std::vector<QString>& searchTextsOf(const Report& report, const ReportSearchMemo& memo)
{
    if (!memo.textsMade) {
        memo.texts.assign(size_t(report.rows.size()), QString());
        for (qsizetype i = 0; i < report.rows.size(); ++i) {
            if (report.rows.at(i).kind == RRowKind::detail) {
                memo.texts[size_t(i)] =
                    searchTextOf(report, report.rows.at(i), memo.paths[size_t(i)]);
            }
        }
        memo.textsMade = true;
    }
    return memo.texts;
}

} // namespace

// A query of spaces alone does not count, in line with applyReportLens, which finds no words in
// it.
bool ReportLensState::isFiltering() const
{
    return !filters.isEmpty() || !query.trimmed().isEmpty();
}

// sortAscending is left out because it has no effect without a sort column.
bool ReportLensState::isIdentity() const
{
    return !isFiltering() && !groupBy && !sortColumn;
}

// A change that is not set leaves the present value alone, and the original state is not modified.
ReportLensState ReportLensState::copyWith(const Changes& changes) const
{
    ReportLensState s = *this;
    if (changes.filters) {
        s.filters = *changes.filters;
    }
    if (changes.groupBy) {
        s.groupBy = *changes.groupBy;
    }
    if (changes.query) {
        s.query = *changes.query;
    }
    if (changes.sortAscending) {
        s.sortAscending = *changes.sortAscending;
    }
    if (changes.sortColumn) {
        s.sortColumn = *changes.sortColumn;
    }
    return s;
}

// The search query is not written, so a restored lens starts without one. The direction is written
// only along with a sort column.
QJsonObject ReportLensState::toJson() const
{
    QJsonArray list;
    for (const RFilter& f : filters) {
        list.append(f.toJson());
    }
    QJsonObject o{{QStringLiteral("filters"), list}};
    if (groupBy) {
        o.insert(QStringLiteral("group_by"), *groupBy);
    }
    if (sortColumn) {
        o.insert(QStringLiteral("sort"), *sortColumn);
        o.insert(QStringLiteral("asc"), sortAscending);
    }
    return o;
}

// Two failures return nothing: a value that is not an object, which leaves `error` untouched, and
// filters that are not a list, which sets it. `error` may be null.
std::optional<ReportLensState> ReportLensState::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    ReportLensState s;
    const QJsonValue filters = o.value(QStringLiteral("filters"));
    if (!filters.isUndefined()) {
        if (!filters.isArray()) {
            if (error) {
                *error = QStringLiteral("filters is not a list");
            }
            return std::nullopt;
        }
        s.filters = RFilter::listFromJson(filters);
    }
    const QJsonValue group = o.value(QStringLiteral("group_by"));
    if (!group.isUndefined() && !group.isNull()) {
        s.groupBy = reportValueText(group);
    }
    // The index is not checked against a report here. One that no longer fits gives each row an
    // empty key in sortedRows, which leaves the rows in their order.
    if (const auto sort = reportWholeNumber(o.value(QStringLiteral("sort")))) {
        s.sortColumn = int(*sort);
    }
    // Only a literal false means descending; a missing value or one of another type means
    // ascending.
    s.sortAscending = o.value(QStringLiteral("asc")) != QJsonValue(false);
    return s;
}

// Gives each column a key that is unique in the report. When two columns at 1 and 4 share the key
// "amount", both get their position instead, "#1" and "#4", so neither can be taken for the other.
// A blank key or an index out of range also gives the position form.
QString reportFieldKey(const Report& report, int columnIndex)
{
    if (columnIndex < 0 || columnIndex >= report.columns.size()) {
        return QStringLiteral("#%1").arg(columnIndex);
    }
    const QString& key = report.columns.at(columnIndex).key;
    if (key.isEmpty()) {
        return QStringLiteral("#%1").arg(columnIndex);
    }
    for (int i = 0; i < report.columns.size(); ++i) {
        if (i != columnIndex && report.columns.at(i).key == key) {
            return QStringLiteral("#%1").arg(columnIndex);
        }
    }
    return key;
}

QList<ReportField> reportFields(const Report& report)
{
    QList<ReportField> out;
    for (int i = 0; i < report.columns.size(); ++i) {
        const ReportColumn& c = report.columns.at(i);
        // A column without a heading cannot be offered to the user as a field. It is still part of
        // the search text, which goes through the columns directly.
        if (c.label.trimmed().isEmpty()) {
            continue;
        }
        out.append(ReportField{reportFieldKey(report, i), c.label, typeOfFormat(c.format), i});
    }
    // The section field has no column; the missing index tells readers to take the value from the
    // section paths.
    if (hasFoldableSections(report.rows)) {
        out.append(ReportField{kReportSectionField, QStringLiteral("Section"), RFieldType::text,
                               std::nullopt});
    }
    return out;
}

QList<ReportField> groupableFields(const Report& report)
{
    QList<ReportField> out = reportFields(report);
    out.removeIf([](const ReportField& f) { return f.type == RFieldType::number; });
    return out;
}

// Plain text without grouping commas or currency signs, used for searching and for the list of
// field values. Money always has two decimals, so 1234.5 reads "1234.50".
QString reportCellText(const Report& report, const ReportRow& row, int columnIndex)
{
    if (columnIndex < 0 || columnIndex >= row.cells.size()) {
        return {};
    }
    const QVariant& cell = row.cells.at(columnIndex);
    if (isEmptyCell(cell)) {
        return {};
    }
    if (!isNumberCell(cell)) {
        return rValueText(cell).trimmed();
    }
    const RFormat format =
        columnIndex < report.columns.size() ? report.columns.at(columnIndex).format : RFormat::text;
    if (format == RFormat::integer) {
        if (cell.typeId() == QMetaType::LongLong || cell.typeId() == QMetaType::Int) {
            return QString::number(cell.toLongLong());
        }
        const double whole = std::trunc(cell.toDouble());
        // The fraction is cut, not rounded: 3.9 gives "3". The zero case is there because -0.4
        // truncates to negative zero, which would print as "-0".
        return QString::number(whole == 0 ? 0.0 : whole, 'f', 0);
    }
    if (format == RFormat::money) {
        return QString::number(cell.toDouble(), 'f', 2);
    }
    if (cell.typeId() == QMetaType::LongLong || cell.typeId() == QMetaType::Int) {
        return QString::number(cell.toLongLong());
    }
    // The shortest digits that give the same double back. A whole double gets ".0", so 5 stored as
    // a double reads "5.0" while 5 stored as an integer reads "5"; infinity and NaN get no suffix.
    QString text = QString::number(cell.toDouble(), 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && std::isfinite(cell.toDouble())) {
        text += QStringLiteral(".0");
    }
    return text;
}

// Tries a bare ISO day, then an ISO date with time, then the day form with an English month name.
// A day without a time becomes the start of that day in local time.
std::optional<QDateTime> reportParseDate(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Only a text of exactly this length is read as a bare day; a longer one goes to the next
    // branch, where its time is kept. "5 Jan 2024" also has ten characters, fails here and reaches
    // the pattern below.
    if (text.size() == 10) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid()) {
            return d.startOfDay();
        }
    }
    if (text.size() > 10 && text.at(0).isDigit()) {
        QString iso = text;
        // Accepts "2024-01-05 13:30:00" by putting the T that ISO parsing expects in place of the
        // space.
        if (iso.at(10) == QLatin1Char(' ')) {
            iso[10] = QLatin1Char('T');
        }
        const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (dt.isValid()) {
            return dt;
        }
    }
    // The backend's own day form, "5 Jan 2024".
    static const QRegularExpression server(
        QStringLiteral("^(\\d{1,2})\\s+([A-Za-z]{3})\\s+(\\d{4})$"));
    const QRegularExpressionMatch m = server.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    // An unknown month name gives index -1 and so month 0, which is rejected below.
    const int month = int(months.indexOf(m.captured(2).toLower())) + 1;
    const QDate d(m.captured(3).toInt(), month, m.captured(1).toInt());
    if (month == 0 || !d.isValid()) {
        return std::nullopt;
    }
    return d.startOfDay();
}

// A column counts as summable only if its detail rows really add up to the report's last total
// row. This keeps out columns such as running balances, whose sum would be wrong in a filtered
// view. Without a total row, or with signedTotals set, no column qualifies.
QSet<int> honestlySummable(const Report& report)
{
    QSet<int> out;
    if (report.signedTotals) {
        return out;
    }
    const ReportRow* total = nullptr;
    // Searched from the end, so that an overall total is preferred to totals of earlier parts.
    for (qsizetype i = report.rows.size() - 1; i >= 0; --i) {
        const RRowKind k = report.rows.at(i).kind;
        if (k == RRowKind::total || k == RRowKind::grandTotal) {
            total = &report.rows.at(i);
            break;
        }
    }
    if (!total) {
        return out;
    }
    for (int c = 0; c < report.columns.size(); ++c) {
        if (!summableFormat(report.columns.at(c).format) || c >= total->cells.size() ||
            !isNumberCell(total->cells.at(c))) {
            continue;
        }
        double sum = 0;
        bool any = false;
        for (const ReportRow& r : report.rows) {
            if (r.kind == RRowKind::detail && c < r.cells.size() && isNumberCell(r.cells.at(c))) {
                sum += r.cells.at(c).toDouble();
                any = true;
            }
        }
        const double t = total->cells.at(c).toDouble();
        // The tolerance is about one cent plus a tiny share of the total, for rounding. With
        // details of 100.10 and 200.20, a total of 300.30 passes, but 300.32 is 0.02 away and
        // fails. `any` keeps out a column with no figures in its details, which would otherwise
        // agree with a total of zero.
        if (any && std::fabs(sum - t) <= std::fabs(t) * 0.000000001 + 0.011) {
            out.insert(c);
        }
    }
    return out;
}

// Collects the indexes of matching detail rows first, then lays them out: a sort alone keeps the
// report's structure, a filter alone keeps the headings above each match, a sort with a filter
// gives a flat list, and grouping builds new sections. The input report's rows are not changed.
ReportLensResult applyReportLens(const Report& report, const ReportLensState& lens)
{
    ReportLensResult result;
    const QList<ReportRow>& rows = report.rows;
    result.totalCount = report.detailRowCount();
    // Returns early so that an untouched report costs no memo and no checking of totals.
    if (lens.isIdentity()) {
        result.rows = rows;
        result.shownCount = result.totalCount;
        return result;
    }
    const QSet<int> summable = honestlySummable(report);
    QSet<int> numeric;
    for (int c = 0; c < report.columns.size(); ++c) {
        if (summableFormat(report.columns.at(c).format)) {
            numeric.insert(c);
        }
    }
    const ReportSearchMemo& memo = memoOf(report);
    const std::vector<QString>& paths = memo.paths;
    const QHash<QString, ReportField> fields = fieldsByKey(report);
    // A key that names no field of this report gives an empty value, so a saved lens can name a
    // column that has since gone without causing an error.
    const auto valueFor = [&](qsizetype index, const QString& key) -> QVariant {
        if (key == kReportSectionField) {
            return paths[size_t(index)];
        }
        const auto it = fields.constFind(key);
        if (it == fields.constEnd() || !it->column) {
            return {};
        }
        return valueOfCell(report, rows.at(index), *it->column);
    };

    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Every word must occur somewhere in the row's text, in any order and possibly inside a longer
    // word.
    const QStringList words = rLower(lens.query.trimmed()).split(spaces, Qt::SkipEmptyParts);
    const RRowTest test(lens.filters);
    // Filled in ascending row order, which the pass that keeps headings relies on as it moves
    // through it with `next`.
    QList<qsizetype> matched;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ReportRow& row = rows.at(i);
        if (row.kind != RRowKind::detail) {
            continue;
        }
        // Passed as a function so that the search texts are built only when a filter or the query
        // asks for them.
        const auto rowText = [&]() -> QString { return searchTextsOf(report, memo)[size_t(i)]; };
        const bool passes =
            test.passes(rowText, [&](const QString& key) { return valueFor(i, key); });
        if (!passes) {
            continue;
        }
        if (!words.isEmpty()) {
            const QString haystack = rowText();
            if (!std::all_of(words.begin(), words.end(),
                             [&](const QString& w) { return haystack.contains(w); })) {
                continue;
            }
        }
        matched.append(i);
    }

    // A sort alone: sections and totals stay where they are, each run of details between them
    // is sorted when its rows share one depth.
    if (!lens.isFiltering() && !lens.groupBy && lens.sortColumn) {
        QList<ReportRow> out;
        out.reserve(rows.size());
        qsizetype i = 0;
        while (i < rows.size()) {
            if (rows.at(i).kind != RRowKind::detail) {
                out.append(rows.at(i++));
                continue;
            }
            qsizetype end = i;
            // A run with depths 1, 1, 2 is left as it is, because sorting could move the indented
            // row away from the row it stands under.
            bool oneDepth = true;
            while (end < rows.size() && rows.at(end).kind == RRowKind::detail) {
                oneDepth = oneDepth && rows.at(end).depth == rows.at(i).depth;
                ++end;
            }
            const QList<ReportRow> run = rows.mid(i, end - i);
            out.append(oneDepth ? sortedRows(report, run, *lens.sortColumn, lens.sortAscending)
                                : run);
            i = end;
        }
        result.rows = out;
        // The report's own totals are still in place and still hold, since no row was removed, so
        // no new grand total is added.
        result.shownCount = result.totalCount;
        return result;
    }

    const int matches = int(matched.size());
    const QString totalLabel = matches == result.totalCount
                                   ? QStringLiteral("TOTAL")
                                   : QStringLiteral("TOTAL OF %1 SHOWN").arg(matches);
    QList<ReportRow> matchedRows;
    matchedRows.reserve(matched.size());
    for (qsizetype i : matched) {
        matchedRows.append(rows.at(i));
    }
    QList<ReportRow> out;
    if (!lens.groupBy && !lens.sortColumn) {
        // Each match with the sections that hold it.
        std::vector<char> keep(size_t(rows.size()), 0);
        // Ordered by depth, which lets the search below stop at the first depth that is not
        // shallower than the one reached.
        QMap<int, qsizetype> lastSectionAt; // depth → index of the last section row seen
        qsizetype lastDepth0Section = -1;
        qsizetype lastTotal = -1;
        qsizetype next = 0;
        for (qsizetype i = 0; i < rows.size() && next < matched.size(); ++i) {
            const ReportRow& row = rows.at(i);
            if (i == matched.at(next)) {
                keep[size_t(i)] = 1;
                ++next;
                int reached = row.depth;
                qsizetype before = i;
                // Climbs from a match to its outermost heading. With headings at row 0 (depth 0)
                // and row 1 (depth 1) and a match at row 2 (depth 2), it keeps row 1, then looks
                // above depth 1 and keeps row 0, then stops. Taking the latest row wins over an
                // older, deeper heading left from a finished section.
                while (reached > 0) {
                    // The nearest earlier section shallower than the depth reached.
                    qsizetype found = -1;
                    for (auto it = lastSectionAt.constBegin();
                         it != lastSectionAt.constEnd() && it.key() < reached; ++it) {
                        if (it.value() < before && it.value() > found) {
                            found = it.value();
                        }
                    }
                    if (found < 0) {
                        break;
                    }
                    keep[size_t(found)] = 1;
                    reached = rows.at(found).depth;
                    before = found;
                }
                // A detail at depth 0 has no shallower heading to climb to, so it takes the last
                // heading at depth 0, unless a total row has come since and closed that section.
                if (row.depth == 0 && lastDepth0Section > lastTotal) {
                    keep[size_t(lastDepth0Section)] = 1;
                }
            }
            if (row.kind == RRowKind::section) {
                lastSectionAt.insert(row.depth, i);
                if (row.depth == 0) {
                    lastDepth0Section = i;
                }
            } else if (isTotalish(row.kind)) {
                lastTotal = i;
            }
        }
        // A second pass restores report order, since headings are marked after the loop has passed
        // them. The report's own totals are not marked, because they cover rows that may be
        // filtered out.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (keep[size_t(i)]) {
                out.append(rows.at(i));
            }
        }
    } else if (!lens.groupBy) {
        for (const ReportRow& r :
             sortedRows(report, matchedRows, *lens.sortColumn, lens.sortAscending)) {
            // The headings are gone in a flat list, so the old indentation would no longer mean
            // anything.
            out.append(r.depth == 0 ? r : r.atDepth(0));
        }
    } else {
        const QString key = *lens.groupBy;
        const auto field = fields.constFind(key);
        const bool dateField = field != fields.constEnd() && field->type == RFieldType::date;
        // Holds the group names in the order first met, because the hash keeps none. This is also
        // the order that equal names fall back on in the stable sort.
        QStringList order;
        QHash<QString, QList<ReportRow>> groups;
        for (qsizetype n = 0; n < matched.size(); ++n) {
            const QVariant v = valueFor(matched.at(n), key);
            QString g;
            if (v.typeId() == QMetaType::QDateTime) {
                // Grouping is by day: two times on the same date share one group.
                g = dayMonthYear(v.toDateTime().date());
            } else if (!isEmptyCell(v)) {
                g = rValueText(v).trimmed();
            }
            auto it = groups.find(g);
            if (it == groups.end()) {
                order.append(g);
                it = groups.insert(g, {});
            }
            it->append(matchedRows.at(n));
        }
        // Rows without a value form the last group. Date groups are ordered by date, since as text
        // "10 Feb 2024" would come before "2 Jan 2024"; other groups go by name without regard to
        // case.
        std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
            if (a.isEmpty() != b.isEmpty()) {
                return b.isEmpty();
            }
            if (dateField) {
                const auto da = reportParseDate(a);
                const auto db = reportParseDate(b);
                if (da && db) {
                    return *da < *db;
                }
            }
            return a.toLower() < b.toLower();
        });
        for (const QString& g : order) {
            const QList<ReportRow>& members = groups.value(g);
            const QString label = g.isEmpty() ? QStringLiteral("(none)") : g;
            // At least one cell, so that the heading has room for its label even in a report
            // without columns.
            QVariantList heading(std::max<qsizetype>(report.columns.size(), 1));
            // reportSectionLabel strips this count again, so a folded group stays folded when a
            // new filter changes the number of its rows.
            heading[0] = label + QStringLiteral("  (%1)").arg(members.size());
            out.append(ReportRow::of(RRowKind::section, 0, heading));
            const QList<ReportRow> inOrder =
                lens.sortColumn ? sortedRows(report, members, *lens.sortColumn, lens.sortAscending)
                                : members;
            for (const ReportRow& r : inOrder) {
                // One level below the heading at depth 0, which makes foldReportRows treat the
                // rows as its content. The subtotal is at depth 0 and so stays visible when the
                // group is collapsed.
                out.append(r.depth == 1 ? r : r.atDepth(1));
            }
            if (!summable.isEmpty()) {
                out.append(ReportRow::of(
                    RRowKind::subtotal, 0,
                    sumCells(report, QStringLiteral("Total ") + label, members, summable)));
            }
            out.append(ReportRow::of(RRowKind::blank, 0, {}));
        }
    }
    // Added up from the matching rows only. With no matches or no provable column there is no
    // total line at all.
    if (matches > 0 && !summable.isEmpty()) {
        if (!lens.groupBy) {
            out.append(ReportRow::of(RRowKind::blank, 0, {}));
        }
        out.append(ReportRow::of(RRowKind::grandTotal, 0,
                                 sumCells(report, totalLabel, matchedRows, summable)));
    }
    result.rows = out;
    result.shownCount = matches;
    // The columns that look summable but were not proven, so that a caller can tell why they carry
    // no total.
    result.unsummedColumns = numeric - summable;
    return result;
}

// Counts the distinct values of one field over the detail rows, the most frequent first. Empty
// values are not listed, and an unknown key gives an empty list.
QList<ReportFieldValue> reportFieldValues(const Report& report, const QString& key)
{
    std::optional<ReportField> field;
    for (const ReportField& f : reportFields(report)) {
        if (f.key == key) {
            field = f;
            break;
        }
    }
    if (!field) {
        return {};
    }
    const std::vector<QString> paths =
        field->column ? std::vector<QString>() : sectionPathsOf(report.rows);
    QHash<QString, int> counts;
    QStringList order;
    for (qsizetype i = 0; i < report.rows.size(); ++i) {
        const ReportRow& r = report.rows.at(i);
        if (r.kind != RRowKind::detail) {
            continue;
        }
        const QString text =
            field->column ? reportCellText(report, r, *field->column) : paths[size_t(i)];
        if (text.isEmpty()) {
            continue;
        }
        auto it = counts.find(text);
        if (it == counts.end()) {
            order.append(text);
            counts.insert(text, 1);
        } else {
            ++*it;
        }
    }
    QList<ReportFieldValue> out;
    for (const QString& v : order) {
        out.append(ReportFieldValue{counts.value(v), v});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ReportFieldValue& a, const ReportFieldValue& b) {
                         if (a.count != b.count) {
                             return a.count > b.count;
                         }
                         return a.value.toLower() < b.value.toLower();
                     });
    // Cut after sorting, so the values dropped are the least frequent ones.
    if (out.size() > 300) {
        out.resize(300);
    }
    return out;
}

// Filters are gathered by field in the order first met. Several on one field read as alternatives,
// such as "Status is Open or Paid", while free-text filters are joined with "and". The sort is not
// mentioned, so a lens that only sorts gives an empty text.
QString describeReportLens(const Report& report, const ReportLensState& lens)
{
    QStringList parts;
    QStringList keys;
    QHash<QString, QList<RFilter>> byKey;
    // Begins with a control character to keep it apart from the keys of real fields, as both share
    // one hash.
    const QString freeKey = QStringLiteral("\x01free");
    for (const RFilter& f : lens.filters) {
        const QString k = f.field().value_or(freeKey);
        if (!byKey.contains(k)) {
            keys.append(k);
        }
        byKey[k].append(f);
    }
    for (const QString& k : keys) {
        const QList<RFilter>& list = byKey.value(k);
        QStringList bits;
        if (k == freeKey) {
            for (const RFilter& f : list) {
                bits.append(QLatin1Char('"') + f.value() + QLatin1Char('"'));
            }
            parts.append(bits.join(QStringLiteral(" and ")));
            continue;
        }
        const bool allEquals = std::all_of(
            list.begin(), list.end(), [](const RFilter& f) { return f.op() == RFilterOp::equals; });
        if (allEquals) {
            for (const RFilter& f : list) {
                bits.append(f.value());
            }
            parts.append(list.first().columnLabel() + QStringLiteral(" is ") +
                         bits.join(QStringLiteral(" or ")));
        } else {
            for (const RFilter& f : list) {
                bits.append(f.label());
            }
            parts.append(bits.join(QStringLiteral(" or ")));
        }
    }
    if (!lens.query.trimmed().isEmpty()) {
        parts.append(QLatin1Char('"') + lens.query.trimmed() + QLatin1Char('"'));
    }
    if (lens.groupBy) {
        for (const ReportField& f : reportFields(report)) {
            if (f.key == *lens.groupBy) {
                parts.append(QStringLiteral("grouped by ") + f.label);
                break;
            }
        }
    }
    return parts.isEmpty() ? QString() : QStringLiteral("Filtered: ") + parts.join(kDescJoin);
}

// Strict on purpose about commas: "1,234.50" gives 1234.5, but "1,23" gives nothing instead of
// 123. "(1,234.50)" gives -1234.5, and ".5" is accepted while "5." is not.
std::optional<double> reportTypedNumber(const QString& raw)
{
    // Sign, digits grouped in threes by commas (or not grouped), one decimal point; parentheses
    // around the whole make it negative.
    static const QRegularExpression wellFormed(
        QStringLiteral("^[+-]?(?:\\d{1,3}(?:,\\d{3})+|\\d+)?(?:\\.\\d+)?$"));
    QString text = raw.trimmed();
    bool negate = false;
    // The length check keeps a single parenthesis from being cut as a pair; "()" becomes empty and
    // is rejected below.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'))) {
        negate = true;
        text = text.mid(1, text.size() - 2).trimmed();
    }
    if (text.isEmpty() || !wellFormed.match(text).hasMatch()) {
        return std::nullopt;
    }
    QString digits = text;
    digits.remove(QLatin1Char(','));
    // The pattern makes both the whole part and the decimals optional, so a sign on its own passes
    // it and has to be caught here.
    if (digits == QLatin1String("+") || digits == QLatin1String("-") || digits.isEmpty() ||
        digits.endsWith(QLatin1Char('+')) || digits.endsWith(QLatin1Char('-'))) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return negate ? -v : v;
}

// Reads a date as a person may type it, from the unambiguous ISO forms to slash dates.
// `monthFirst` decides only the slash form: "03/04/2024" is 4 March when it is true and 3 April
// when it is false. "13/2/2024" with month first is rejected, not swapped round.
std::optional<QDate> reportLooseDate(const QString& raw, bool monthFirst)
{
    const QString text = raw.trimmed();
    if (text.size() <= 5) {
        return std::nullopt;
    }
    if (text.at(0).isDigit()) {
        QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid()) {
            // The compact form without separators, such as "20240105".
            d = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
        }
        if (!d.isValid()) {
            QString iso = text;
            if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) {
                iso[10] = QLatin1Char('T');
            }
            d = QDateTime::fromString(iso, Qt::ISODateWithMs).date();
        }
        if (d.isValid()) {
            return d;
        }
    }
    const QStringList patterns{
        QStringLiteral("d MMM yyyy"), QStringLiteral("MMM d yyyy"), QStringLiteral("MMM d, yyyy"),
        monthFirst ? QStringLiteral("M/d/yyyy") : QStringLiteral("d/M/yyyy")};
    for (const QString& p : patterns) {
        const QDate d = cLocale().toDate(text, p);
        if (d.isValid()) {
            return d;
        }
    }
    return std::nullopt;
}

// With no current business the answer is false, so slash dates are then read day first.
bool reportSlashDatesMonthFirst()
{
    const auto bid = BooksSession::businessId();
    return bid && BooksCountry::isUnitedStatesCode(BooksCountry::forBusiness(*bid));
}

// A fold is one default for all sections plus a list of exceptions, so setting every section alike
// needs just an empty list.
ReportFold ReportFold::allSections(bool collapsed)
{
    return ReportFold{collapsed, {}};
}

// Returns a changed copy. A path that is already an exception goes back to the default; any other
// becomes an exception.
ReportFold ReportFold::toggle(const QString& path) const
{
    ReportFold f = *this;
    if (!f.flipped.removeOne(path)) {
        f.flipped.append(path);
    }
    return f;
}

// With `all` true, a listed path is open and the rest are collapsed; with `all` false it is the
// reverse.
bool ReportFold::isCollapsed(const QString& path) const
{
    return all != flipped.contains(path);
}

// At most the first 300 exceptions are written; sections beyond that return to the default when
// the fold is read back.
QJsonObject ReportFold::toJson() const
{
    return QJsonObject{
        {QStringLiteral("all"), all},
        {QStringLiteral("flipped"), QJsonArray::fromStringList(flipped.mid(0, 300))}};
}

// A value that is not an object gives the default fold, not a failure. Only a flipped entry that
// is present but not a list returns nothing and fills `error`, if one is given.
std::optional<ReportFold> ReportFold::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        return ReportFold{};
    }
    const QJsonObject o = value.toObject();
    ReportFold f;
    f.all = o.value(QStringLiteral("all")) == QJsonValue(true);
    const QJsonValue flipped = o.value(QStringLiteral("flipped"));
    if (flipped.isUndefined()) {
        return f;
    }
    if (!flipped.isArray()) {
        if (error) {
            *error = QStringLiteral("flipped is not a list");
        }
        return std::nullopt;
    }
    for (const QJsonValue& v : flipped.toArray()) {
        const QString path = reportValueText(v).value_or(QString());
        // Each path may be listed only once: toggle removes a single occurrence, so a duplicate
        // would leave the section flipped after a click.
        if (!f.flipped.contains(path)) {
            f.flipped.append(path);
        }
    }
    return f;
}

bool hasFoldableSections(const QList<ReportRow>& rows)
{
    return std::any_of(rows.begin(), rows.end(),
                       [](const ReportRow& r) { return r.kind == RRowKind::section; });
}

// Drops a trailing count, so "Rent  (3)" gives "Rent". Paths built from it do not depend on how
// many rows a group holds at the moment.
QString reportSectionLabel(const ReportRow& row)
{
    static const QRegularExpression countSuffix(QStringLiteral("\\s+\\(\\d+\\)$"));
    QString label = row.cells.isEmpty() ? QString() : cellTextForm(row.cells.first()).trimmed();
    const QRegularExpressionMatch m = countSuffix.match(label);
    if (m.hasMatch()) {
        label.remove(m.capturedStart(), m.capturedLength());
    }
    return label;
}

// Keeps a stack of open headings and leaves out rows under a collapsed one, counting them for its
// heading. If "Assets" at depth 0 is collapsed and holds "Bank" at depth 1 with two details at
// depth 2, one heading is shown with a hidden count of 3. Rows without any section pass through
// unchanged.
QList<FoldedRow> foldReportRows(const QList<ReportRow>& rows, const ReportFold& fold)
{
    QList<FoldedRow> out;
    out.reserve(rows.size());
    if (!hasFoldableSections(rows)) {
        for (const ReportRow& r : rows) {
            out.append(FoldedRow{r, std::nullopt, false, 0});
        }
        return out;
    }
    struct Open {
        qsizetype position; // in `out`; -1 when the heading is hidden
        bool collapsed;
        int depth;
        QString path;
    };
    std::vector<Open> stack;
    QHash<qsizetype, int> hidden; // heading position → rows hidden under it
    // A set, because membership is tested for each heading and the stored list may be long.
    const QSet<QString> flipped(fold.flipped.begin(), fold.flipped.end());
    for (const ReportRow& r : rows) {
        // Closes all sections whatever its depth, so the grand total stays visible with everything
        // collapsed.
        if (r.kind == RRowKind::grandTotal) {
            stack.clear();
        } else {
            // Any row, not just a heading, closes the sections at its own depth or deeper. That is
            // how a subtotal at the heading's depth escapes being hidden.
            while (!stack.empty() && stack.back().depth >= r.depth) {
                stack.pop_back();
            }
        }
        // The outermost collapsed heading is chosen, since it is the one still on screen; nested
        // headings inside it are hidden and have no position to count under.
        const Open* hiding = nullptr;
        for (const Open& o : stack) {
            if (o.collapsed) {
                hiding = &o;
                break;
            }
        }
        if (r.kind == RRowKind::section) {
            const QString label = reportSectionLabel(r);
            // A blank label still adds a part to this path, whereas sectionPathsOf skips it, so
            // the two kinds of path are not interchangeable.
            const QString path = stack.empty() ? label : stack.back().path + kPathJoin + label;
            const bool collapsed = fold.all != flipped.contains(path);
            qsizetype position = -1;
            if (hiding) {
                // `hiding` points into the stack, so it has to be used before the push below,
                // which may move the elements.
                ++hidden[hiding->position];
            } else {
                position = out.size();
                out.append(FoldedRow{r, path, collapsed, 0});
            }
            // Hidden headings are pushed as well; otherwise the depths and paths of the sections
            // nested in them would come out wrong.
            stack.push_back(Open{position, collapsed, r.depth, path});
            continue;
        }
        if (!hiding) {
            out.append(FoldedRow{r, std::nullopt, false, 0});
        } else if (r.kind != RRowKind::blank) {
            ++hidden[hiding->position];
        }
    }
    // The counts are written at the end because a heading is output before the rows under it have
    // been seen.
    for (auto it = hidden.constBegin(); it != hidden.constEnd(); ++it) {
        if (it.key() >= 0) {
            out[it.key()].hiddenCount = it.value();
        }
    }
    return out;
}
