#pragma once

// The viewer's own way of looking at a report the backend already ran: a free-text search,
// filter conditions, grouping by one field with a subtotal per group, a sort by one column and a
// filtered grand total (the lens); and folding of its sections (ReportFold). Everything here is a
// pure function of its inputs: no state, no input or output. Rows the lens leaves unchanged are
// the report's own; rows it changes (another depth, group headings, totals) are new.
//
// The pipeline of a viewer: applyReportLens(report, lens) → foldReportRows(result.rows, fold).

#include "retail/reports/report_model.h"
#include "retail/widgets/r_table_filter.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The search, conditions, grouping and sort of one open report. The empty lens changes nothing.
struct ReportLensState {
    QList<RFilter> filters;         // in the order added
    QString query;                  // the live search; never stored
    std::optional<QString> groupBy; // a ReportField key
    std::optional<int> sortColumn;
    bool sortAscending = true;

    // A condition, or a query that is not all white space.
    bool isFiltering() const;
    // Not filtering, not grouping, not sorting.
    bool isIdentity() const;

    // What copyWith changes: an unset member keeps the lens's own. `groupBy` and `sortColumn`
    // take an empty inner value to clear them: {.groupBy = std::optional<QString>()}.
    struct Changes {
        std::optional<QList<RFilter>> filters;
        std::optional<std::optional<QString>> groupBy;
        std::optional<QString> query;
        std::optional<bool> sortAscending;
        std::optional<std::optional<int>> sortColumn;
    };
    ReportLensState copyWith(const Changes& changes) const;

    // {"filters": [...], "group_by" (when grouping), "sort" and "asc" (when sorting)}.
    QJsonObject toJson() const;
    // None for anything but an object. A "filters" that is present but not a list makes the reading
    // fail: none, with the reason in `error`. Unreadable conditions are skipped; the query is
    // empty.
    static std::optional<ReportLensState> fromJson(const QJsonValue& value,
                                                   QString* error = nullptr);

    friend bool operator==(const ReportLensState&, const ReportLensState&) = default;
};

// A field the lens can filter or group by.
struct ReportField {
    QString key;                        // reportFieldKey, or "__section"
    QString label;                      // the column's label untrimmed, or "Section"
    RFieldType type = RFieldType::text; // text, number or date
    std::optional<int> column;          // none for "__section"
};

inline const QString kReportSectionField = QStringLiteral("__section");

struct ReportLensResult {
    QList<ReportRow> rows; // to show, before folding
    int shownCount = 0;    // detail rows that passed the search and the conditions
    int totalCount = 0;    // detail rows of the report
    // Money, qty and int columns whose totals the lens does not recompute, because the report's
    // own total is not the sum of its lines (or the report signs its own totals).
    QSet<int> unsummedColumns;
};

// One distinct value of a field and how many detail lines hold it.
struct ReportFieldValue {
    int count = 0;
    QString value;
    friend bool operator==(const ReportFieldValue&, const ReportFieldValue&) = default;
};

ReportLensResult applyReportLens(const Report& report, const ReportLensState& lens);
// "Filtered: Category is Bakery or Dairy · \"milk\" · grouped by Category"; empty when there is
// nothing to describe. The sort is never described.
QString describeReportLens(const Report& report, const ReportLensState& lens);
// One field per labelled column in column order, then "__section" when the report has sections.
QList<ReportField> reportFields(const Report& report);
// The column's key when no other column has it, else "#" + the index.
QString reportFieldKey(const Report& report, int columnIndex);
// The fields that are not numbers.
QList<ReportField> groupableFields(const Report& report);
// The field's distinct non-empty texts over the detail rows, most frequent first (ties by the
// lower-cased text), at most 300.
QList<ReportFieldValue> reportFieldValues(const Report& report, const QString& key);
// A cell as the search reads it: text trimmed; an int column's whole part; a money column's two
// decimals; other numbers in their shortest plain form (a fractional 3.0 keeps its ".0").
QString reportCellText(const Report& report, const ReportRow& row, int columnIndex);
// The money, qty and int columns whose lines add up to the report's last total row (within
// |total| × 1e-9 + 0.011); none when the report signs its own totals.
QSet<int> honestlySummable(const Report& report);
// An ISO 8601 date (with or without a time), else "5 Jan 2024" in any case and spacing.
std::optional<QDateTime> reportParseDate(const QString& text);

// What a typed filter value means. A number only when the text is a well-formed one: an
// optional sign, digits (grouped by commas in threes, or not at all), at most one decimal point,
// optionally in parentheses for a negative; "5/3/2024", "12abc" and "1,2,3" are no numbers.
std::optional<double> reportTypedNumber(const QString& text);
// A loosely typed date: six characters or more; ISO 8601 first, then "d MMM yyyy", "MMM d yyyy",
// "MMM d, yyyy" and a slash date, month first ("M/d/yyyy") when `monthFirst`, else day first.
std::optional<QDate> reportLooseDate(const QString& text, bool monthFirst);
// Whether the signed-in business writes slash dates month first: its books are American.
bool reportSlashDatesMonthFirst();

// The fold of a report: which sections are collapsed, by section path, so that it outlives a
// reload, a change of lens and a change of the counts shown in group headings.
struct ReportFold {
    bool all = false;    // false: expanded unless flipped; true: collapsed unless flipped
    QStringList flipped; // section paths whose state is the opposite of `all`, in order added

    // Collapse every section (true) or expand every one (false).
    static ReportFold allSections(bool collapsed);
    // The path removed from `flipped` when there, else added at the end.
    ReportFold toggle(const QString& path) const;
    bool isCollapsed(const QString& path) const;

    // {"all", "flipped" (the first 300 paths)}.
    QJsonObject toJson() const;
    // The default fold for anything but an object; a "flipped" that is present but not a list
    // fails (none, with the reason in `error`). "all" is true only for the boolean true.
    static std::optional<ReportFold> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const ReportFold&, const ReportFold&) = default;
};

// A row as painted.
struct FoldedRow {
    ReportRow row;
    std::optional<QString> path; // section rows only
    bool collapsed = false;
    int hiddenCount = 0; // rows hidden under a collapsed section (blank rows not counted)
};

// At least one section row.
bool hasFoldableSections(const QList<ReportRow>& rows);
// A section row's label: its first cell trimmed, without a trailing "  (12)" count.
QString reportSectionLabel(const ReportRow& row);
// The rows to paint, in order, without the hidden ones.
QList<FoldedRow> foldReportRows(const QList<ReportRow>& rows, const ReportFold& fold);
