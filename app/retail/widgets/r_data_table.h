#pragma once

// The back-office data table's model: columns, rows and cells, and everything the table derives
// from them (cell texts, sort keys, field values, export texts, search texts, the filterable
// fields, the column signature and the keys made from it), the visible-row pipeline and the
// width layout. No widgets here; the view is RDataTable in r_data_table_view.

#include "retail/widgets/r_table_filter.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// One display part of a cell: a text, an icon, a pill, a button, or a wrapper or line of parts.
enum class RCellKind {
    empty,
    text,     // body text, ellipsised
    num,      // tabular figures, clipped
    code,     // document number, primary colour
    rich,     // rich text without a plain text
    wrapper,  // inset, alignment, tooltip, tap target: one child in parts
    hrow,     // parts side by side
    vcolumn,  // parts stacked
    icon,
    pill,     // a status label; shows its text but reads as no text
    button,   // a row button; text is its caption
};

struct RCell {
    RCellKind kind = RCellKind::empty;
    QString text;
    QColor color; // invalid: the kind's own colour
    bool strong = false;
    QList<RCell> parts;
    std::function<void()> onTap; // buttons
    QString tooltip;             // shown over the cell; none when empty

    static RCell wrap(RCell child);
    static RCell row(QList<RCell> parts);
    static RCell column(QList<RCell> parts);
    static RCell icon(const QString& name);
    static RCell pill(const QString& text, const QColor& color);
    static RCell button(const QString& caption, std::function<void()> onTap);
};

RCell rCellText(const QString& text, bool strong = false);
RCell rCellNum(const QString& text, std::optional<QColor> color = std::nullopt, bool strong = false);
RCell rCellCode(const QString& text);

struct RColumn {
    std::optional<QString> key;
    RFieldType type = RFieldType::text;
    QString label;
    std::optional<double> width;
    int flex = 1;
    bool numeric = false;
    bool sortable = true;

    // The standard trailing column of row buttons.
    static RColumn actions();
    // A text column: a fixed width in points, or none for a flexible share of `flex`.
    static RColumn of(const QString& label, std::optional<double> width, int flex = 1,
                      bool numeric = false, bool sortable = true);
    bool labelBlank() const { return label.trimmed().isEmpty(); }
};

struct RRow {
    QList<RCell> cells;
    std::optional<QVariantMap> values;
    bool fullWidth = false;
    std::optional<RCell> content;
    std::function<void()> onOpen;
    bool dimmed = false;
    std::optional<QVariantList> sortKeys; // per column; an invalid QVariant is none
};

// The table's options, fixed for one build.
struct RDataTableOptions {
    QList<RColumn> columns;
    QList<RRow> rows;
    QString emptyText = QStringLiteral("No records");
    std::optional<QString> title;
    QString subtitle;
    std::optional<RCell> footer;
    std::optional<QString> memoryKey;
    std::optional<QStringList> searchFields;
    std::function<void(int, bool)> onSort;
    std::optional<int> sortColumn;
    bool sortAscending = true;
    std::function<void(const QString&)> onSearch;
    bool alwaysSearch = false;
    bool autofocusSearch = true;
};

struct RFilterable {
    int column;
    QString key;
    RFieldType type;
};

// The date formats a cell text is tried against, in order (English month names).
extern const QStringList _kDateFormats;

// The text a part shows, or none.
std::optional<QString> _textOf(const RCell& part, int depth = 0);
// The sort key of a cell text: a number (double), a date-time or a lower-cased text; none is an
// invalid QVariant.
QVariant _inferKey(const std::optional<QString>& text, bool numeric);
QVariant _keyFor(const RRow& row, int column, const QList<RColumn>& columns);
QString exportCellText(const std::optional<QString>& text, const QVariant& value);
QString _exportCell(const RRow& row, int column, const QList<RColumn>& columns);
QVariant _fieldValue(const RRow& row, const QString& field, const QList<RColumn>& columns);
QString _rowText(const RRow& row, const QList<RColumn>& columns);
QString rSearchText(const RRow& row, const QList<RColumn>& columns,
                    const std::optional<QStringList>& searchFields);
QList<RFilterable> _filterable(const QList<RColumn>& columns);

QString rColumnSignature(const QList<RColumn>& columns);
QString rWidthsKey(const QList<RColumn>& columns);
QString rHiddenKey(const QList<RColumn>& columns);
QString rViewsKey(const QList<RColumn>& columns, const std::optional<QString>& title);
QString rPlaceId(const QList<RColumn>& columns, const std::optional<QString>& memoryKey);

// Where a table was left: its selected visible row (-1 for none) and its vertical scroll offset.
// Kept in the page's storage under the place id as a list of two numbers.
struct RTablePlace {
    int cursor = -1;
    double offset = 0;
};
QVariant rPlaceEntry(const RTablePlace& place);
// None for anything but a list of exactly two numbers whose first is an integer.
std::optional<RTablePlace> rReadPlace(const QVariant& entry);

// Widths resolved for one layout, and the width the body is laid out at.
struct RResolvedWidths {
    QList<double> widths;
    double total = 0;
    bool scrolls = false;   // the body scrolls sideways
    double bodyWidth = 0;   // total + 24 when it scrolls, else the width given
};
// `bodyWidth` is the whole body; the header's two 12-pixel insets come off it first.
RResolvedWidths _resolveWidths(const QList<RColumn>& columns, const QMap<int, double>& userWidths,
                               const QSet<int>& hidden, double bodyWidth);

constexpr double kRTableMinWidth = 44;
constexpr double kRTableMaxWidth = 900;
constexpr int kRTableRowHeight = 40;

// The stored forms of user widths ("0:120.0,3:88.5") and hidden columns ("2,5").
QString rWidthsText(const QMap<int, double>& widths);
QMap<int, double> rParseWidths(const QString& text, int columnCount);
QString rHiddenText(const QSet<int>& hidden);
// None when the stored set names every column (it is ignored).
QSet<int> rParseHidden(const QString& text, const QList<RColumn>& columns);

// The saved views in the order first saved.
using RViews = QList<QPair<QString, QList<RFilter>>>;
QString rViewsText(const RViews& views);
// None with `error` set when the text is not JSON.
std::optional<RViews> rParseViews(const QString& text, QString* error = nullptr);
// Adds or replaces a view in place; the name is trimmed; false for an empty name.
bool rPutView(RViews& views, const QString& name, const QList<RFilter>& filters);

// The visible-row pipeline: search, chips and a local sort over the screen's rows. It keeps
// row positions, never copies rows.
class RTablePipeline {
public:
    void setOptions(const RDataTableOptions* options); // not owned; must outlive the pipeline
    const RDataTableOptions& options() const { return *m_options; }

    QString query;
    QList<RFilter> facets;
    std::optional<int> sortCol;
    bool asc = true;

    // Recomputes visible rows, stripes and the sortable flags.
    void _applySort();
    const QList<int>& visible() const { return m_visible; }
    const QList<bool>& stripes() const { return m_stripes; }
    const QList<bool>& sortableCols() const { return m_sortable; }
    const RRow& visibleRow(int i) const { return m_options->rows.at(m_visible.at(i)); }

    // A click on a sortable heading. Returns the direction told to onSort when it is given.
    void _toggleSort(int column);
    bool _addFacet(const RFilter& filter); // false when an equal chip exists
    void _removeFacet(const RFilter& filter);

    // "Row k of m", or empty without a selected data row.
    QString positionLabel(int cursor) const;
    // "21 rows", "1 row of 5".
    QString rowCountText() const;
    // The tooltip of a heading.
    QString headingTooltip(int column) const;

private:
    QList<int> _searched() const;
    const QString& searchTextOf(int row) const;
    const QString& rowTextOf(int row) const;
    const RDataTableOptions* m_options = nullptr;
    // Per given row, made once per rows list: the rows never change within one build.
    mutable QStringList m_searchCache;
    mutable QStringList m_rowTextCache;
    mutable QList<bool> m_searchDone;
    // Whether each given row passes the chips, for the chips it was worked out for.
    mutable QList<RFilter> m_passFacets;
    mutable QList<bool> m_pass;
    mutable bool m_passValid = false;
    // Sort keys per column, made once per rows list.
    mutable QHash<int, std::shared_ptr<void>> m_keyCache;
    mutable QList<bool> m_rowTextDone;
    QList<int> m_visible;
    QList<bool> m_stripes;
    QList<bool> m_sortable;
};
