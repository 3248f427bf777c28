/*
 * Turns a report into a table on screen: it words and colours the cells, works out the column
 * widths and paints the rows. The model holds only pointers to the report, rows and stripes that
 * the viewer keeps, so replaced data needs a new call of show(). Widths run from reportTextLengths
 * through reportColumnWidths to applyWidths, which gives the one column without a width what is
 * left of the view. A header drag goes the other way: the view passes the new width to the viewer,
 * which keeps it and asks for a new layout, and letting go of the mouse button has it saved.
 */
#include "retail/reports/report_table.h"

#include "retail/reports/report_format.h"
#include "retail/reports/report_viewer.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "themes/theme_style.h"

#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLengthCap = 80;
// Carries a row's depth from the model's data() to the delegate, which has only the index to ask.
constexpr int kDepthRole = Qt::UserRole + 1;
// Bounds the work on a long report: rows after the first 400 that are not blank have no say in the
// widths.
constexpr int kRowsMeasured = 400;
constexpr int kNumericWidth = 122;
constexpr double kFlexRoom = 220;
constexpr int kShrinkFloor = 56;

bool isTextual(RFormat f)
{
    return f == RFormat::text || f == RFormat::date;
}

bool isStrong(RRowKind k)
{
    return k == RRowKind::section || k == RRowKind::subtotal || k == RRowKind::total ||
           k == RRowKind::grandTotal;
}

// Looks at the stored type, not the content: a string such as "12" is no number here, so it is
// shown as it stands and is not drawn red.
bool isNumber(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double ||
           t == QMetaType::ULongLong || t == QMetaType::UInt;
}

} // namespace

QList<int> reportTextLengths(const Report& report)
{
    QList<int> lengths;
    for (const ReportColumn& c : report.columns) {
        // The label's length is the starting value and is not cut to the cap; the cap holds for
        // cell texts alone.
        lengths.append(int(c.label.size()));
    }
    int measured = 0;
    for (const ReportRow& row : report.rows) {
        if (row.kind == RRowKind::blank) {
            continue;
        }
        if (measured++ >= kRowsMeasured) {
            break;
        }
        // A row may have fewer or more cells than there are columns; the loop ends at the shorter
        // of the two.
        for (int i = 0; i < row.cells.size() && i < lengths.size(); ++i) {
            const QVariant& cell = row.cells[i];
            if (cell.typeId() == QMetaType::QString) {
                lengths[i] =
                    std::max(lengths[i], std::min(int(cell.toString().size()), kLengthCap));
            }
        }
    }
    return lengths;
}

// Works in four steps: choose the flexible column, give the others a wanted width, shrink the
// undragged text columns if the sum is too large, then round. Widths stay doubles until the last
// step so that rounding does not pile up.
QList<std::optional<int>> reportColumnWidths(const Report& report, const QList<int>& lengths,
                                             const std::map<QString, double>& overrides,
                                             double available)
{
    const int n = int(report.columns.size());
    const auto stored = [&](int i) -> std::optional<double> {
        // Dragged widths are looked up by label, so two columns with the same label share one
        // width.
        const auto it = overrides.find(report.columns[i].label);
        return it == overrides.end() ? std::nullopt : std::optional<double>(it->second);
    };
    // The flexible column is the text or date column with the longest text; on a tie the leftmost
    // wins, because a later one must be strictly longer.
    std::optional<int> flex;
    for (int i = 0; i < n; ++i) {
        if (isTextual(report.columns[i].format) &&
            (!flex || lengths.value(i) > lengths.value(*flex))) {
            flex = i;
        }
    }
    if (!flex && n > 0) {
        flex = 0;
    }
    // A dragged column must keep its width, so it cannot be the flexible one. The first undragged
    // text or date column takes over; if there is none, no column is flexible and the table may
    // end short of the view's edge or run past it.
    if (flex && stored(*flex)) {
        flex.reset();
        for (int i = 0; i < n; ++i) {
            if (isTextual(report.columns[i].format) && !stored(i)) {
                flex = i;
                break;
            }
        }
    }
    QList<std::optional<int>> widths(n);
    QList<double> exact(n, 0);
    for (int i = 0; i < n; ++i) {
        if (flex && i == *flex) {
            continue;
        }
        if (const auto s = stored(i)) {
            exact[i] = *s;
        } else if (isNumericFormat(report.columns[i].format)) {
            exact[i] = kNumericWidth;
        } else {
            // About 7 pixels a character plus 26, held between 64 and 240: 10 characters give 96,
            // 3 give 47 and so 64, 40 give 306 and so 240.
            exact[i] = std::clamp(7 * lengths.value(i) + 26, 64, 240);
        }
    }
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        if (!(flex && i == *flex)) {
            sum += exact[i];
        }
    }
    // Keeps 220 pixels for the flexible column. With 220 or less available the limit is not
    // positive and nothing is shrunk.
    const double limit = available - kFlexRoom;
    if (sum > limit && limit > 0) {
        double shrinkable = 0;
        for (int i = 0; i < n; ++i) {
            if (!(flex && i == *flex) && isTextual(report.columns[i].format) && !stored(i)) {
                shrinkable += exact[i];
            }
        }
        if (shrinkable > 0) {
            // Each shrinkable column gives up a share in proportion to its width. With 700
            // available the limit is 480; two text columns of 240 and a numeric one of 122 make
            // 602, so the excess of 122 is split 61 and 61, leaving 179 + 179 + 122 = 480. The
            // floor of 56 can leave the sum above the limit.
            const double excess = sum - limit;
            for (int i = 0; i < n; ++i) {
                if (!(flex && i == *flex) && isTextual(report.columns[i].format) && !stored(i)) {
                    exact[i] =
                        std::max<double>(kShrinkFloor, exact[i] - exact[i] / shrinkable * excess);
                }
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        // The flexible column's entry stays empty, which is how applyWidths recognises it.
        if (!(flex && i == *flex)) {
            widths[i] = int(std::lround(exact[i]));
        }
    }
    return widths;
}

QString reportCellDisplay(const QVariant& value, RFormat format)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    // Text in a numeric column is shown untouched, whatever the column's format.
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    if (!isNumber(value)) {
        return value.toString();
    }
    const double d = value.toDouble();
    switch (format) {
    case RFormat::money:
        return ReportFormat::current().value().money(d);
    case RFormat::qty:
        return RetailFmt::qty(d);
    case RFormat::pct:
        return RetailFmt::pct(d);
    case RFormat::integer:
        // Cuts towards zero instead of rounding: 2.7 gives 2 and -2.7 gives -2.
        return QString::number(qint64(std::trunc(d)));
    default:
        // Fifteen significant digits hide binary noise in a double: 0.1 + 0.2 is written 0.3.
        return value.typeId() == QMetaType::Double ? QString::number(d, 'g', 15) : value.toString();
    }
}

// The limit is strict, so -0.004 itself is not red while -0.01 is. Cells holding text fail the
// number test and keep the row's usual colour.
bool reportAmountIsRed(const QVariant& value, RFormat format)
{
    return format == RFormat::money && isNumber(value) && value.toDouble() < -0.004 &&
           ReportFormat::current().value().red;
}

bool reportRowFlagged(const ReportRow& row)
{
    return row.kind == RRowKind::total && !row.cells.isEmpty() &&
           row.cells.first().toString().startsWith(QLatin1String("***"));
}

// ---- the model ----------------------------------------------------------------------------------

ReportTableModel::ReportTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Keeps the pointers without copying what they point to, so the caller must hold the data for as
// long as the model may be read and call again once it is replaced. Null pointers make the table
// empty.
void ReportTableModel::show(const Report* report, const QList<FoldedRow>* rows,
                            const QMap<int, bool>* stripes, std::optional<int> sortColumn,
                            bool ascending, std::optional<int> selected)
{
    beginResetModel();
    m_report = report;
    m_rows = rows;
    m_stripes = stripes;
    m_sortColumn = sortColumn;
    m_ascending = ascending;
    m_selected = selected;
    endResetModel();
}

// m_selected changes before the signals go out, so that the row left behind and the row reached
// both read the new selection when they repaint. A row that is no longer in the table is passed
// over.
void ReportTableModel::setSelected(std::optional<int> selected)
{
    const std::optional<int> before = m_selected;
    m_selected = selected;
    const int last = columnCount() - 1;
    for (const std::optional<int>& row : {before, selected}) {
        if (row && *row >= 0 && *row < rowCount() && last >= 0) {
            emit dataChanged(index(*row, 0), index(*row, last), {Qt::BackgroundRole});
        }
    }
}

int ReportTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent has no children, as Qt expects of a table model.
    return parent.isValid() || !m_rows ? 0 : int(m_rows->size());
}

int ReportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_report ? 0 : int(m_report->columns.size());
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const
{
    if (!m_report || !m_rows || index.row() >= m_rows->size()) {
        return {};
    }
    const FoldedRow& folded = (*m_rows)[index.row()];
    const ReportRow& row = folded.row;
    const ReportColumn& column = m_report->columns[index.column()];
    // value() gives an invalid QVariant for a row with too few cells, which then shows as empty
    // text.
    const QVariant cell = row.cells.value(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        ++m_displayReads;
        if (row.kind == RRowKind::blank) {
            return {};
        }
        QString text = reportCellDisplay(cell, column.format);
        if (index.column() == 0) {
            // Only a row with a path can be folded, and only such a row gets an arrow. A collapsed
            // heading "Income" hiding 3 lines reads "▸ Income   3 lines"; with one hidden it ends
            // in "1 line".
            if (folded.path) {
                text.prepend(folded.collapsed ? QStringLiteral("▸ ") : QStringLiteral("▾ "));
                if (folded.collapsed && folded.hiddenCount > 0) {
                    text += QStringLiteral("   ") + QString::number(folded.hiddenCount) +
                            QStringLiteral(" line") +
                            (folded.hiddenCount == 1 ? QString() : QStringLiteral("s"));
                }
            }
        }
        return text;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (column.alignRight ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ForegroundRole:
        // Tested before the row's kind, so a negative total is red too when the format asks for
        // it.
        if (reportAmountIsRed(cell, column.format)) {
            return QColor(0xC2, 0x2F, 0x2F);
        }
        return isStrong(row.kind) ? QColor(0x14, 0x1A, 0x2E) : QColor(0x3A, 0x42, 0x58);
    case Qt::FontRole:
        // Tabular figures need font features Qt 6.4 lacks; right alignment keeps figures in line.
        return kitFont(QString(), row.kind == RRowKind::grandTotal ? 13 : 12.5,
                       row.kind == RRowKind::grandTotal ? 800
                       : isStrong(row.kind)             ? 700
                                                        : 400);
    case Qt::BackgroundRole:
        // The order sets which colour wins: selection, grand total, section, flagged total, then
        // stripe. A selected section therefore shows the selection's colour.
        if (m_selected && *m_selected == index.row()) {
            return RetailTheme::primary50();
        }
        if (row.kind == RRowKind::grandTotal) {
            return RetailTheme::primary50();
        }
        if (row.kind == RRowKind::section) {
            return RetailTheme::hover();
        }
        if (reportRowFlagged(row)) {
            return QColor(0xFD, 0xF3, 0xE4);
        }
        if (m_stripes && m_stripes->value(index.row(), false)) {
            return RetailTheme::rowStripe();
        }
        return {};
    case kDepthRole:
        return row.depth;
    case Qt::SizeHintRole:
        if (row.kind == RRowKind::blank) {
            // The same height of 9 that the viewer's _rebuild sets for blank rows.
            return QSize(0, 9);
        }
        return {};
    default:
        return {};
    }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_report || section >= m_report->columns.size()) {
        return {};
    }
    const ReportColumn& column = m_report->columns[section];
    const bool sorted = m_sortColumn && *m_sortColumn == section;
    switch (role) {
    case Qt::DisplayRole:
        return sorted ? column.label + (m_ascending ? QStringLiteral(" ↑") : QStringLiteral(" ↓"))
                      : column.label;
    case Qt::ToolTipRole:
        if (!sorted) {
            return QStringLiteral("Sort by ") + column.label;
        }
        // The wording follows the three steps of the viewer's _toggleSort: ascending, descending,
        // unsorted.
        return m_ascending ? QStringLiteral("Sorted low to high · click for high to low")
                           : QStringLiteral("Sorted high to low · click to restore");
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (column.alignRight ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ForegroundRole:
        return sorted ? RetailTheme::primary() : QVariant();
    case Qt::FontRole:
        return kitFont(QString(), 12, 700);
    default:
        return {};
    }
}

// ---- the view -----------------------------------------------------------------------------------

namespace {

// Indents the first cell by its row's depth; a negative depth counts as the top level, and the
// indent never pushes the text out of its cell.
class DepthIndent : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const int depth = index.column() == 0 ? std::max(0, index.data(kDepthRole).toInt()) : 0;
        if (depth == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The row's background under the indent too, then the cell's text moved in.
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QColor>()) {
            painter->fillRect(option.rect, background.value<QColor>());
        }
        QStyleOptionViewItem moved(option);
        // Sixteen pixels a level, leaving at least 24 for the text: depth 3 in a cell 60 wide
        // would take 48 but gets 36, and a cell of 24 or less gets no indent.
        moved.rect.adjust(std::min(depth * 16, std::max(0, option.rect.width() - 24)), 0, 0, 0);
        QStyledItemDelegate::paint(painter, moved, index);
    }
};

} // namespace

// Header clicks go straight to the viewer's sorting, and resizes and right clicks to its stored
// widths; the view itself keeps no sort or dragged width.
ReportTableView::ReportTableView(ReportViewer* viewer, QWidget* parent)
    : QTableView(parent), m_viewer(viewer)
{
    setObjectName(QStringLiteral("report-rows"));
    setItemDelegate(new DepthIndent(this));
    // Qt's own selection is off because the selected row lives in the viewer's state and is
    // painted through the model's background role.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(30);
    QHeaderView* head = horizontalHeader();
    head->setFixedHeight(36);
    head->setSectionsClickable(true);
    head->setHighlightSections(false);
    head->setSortIndicatorShown(false);
    head->setSectionResizeMode(QHeaderView::Interactive);
    // Equal to kShrinkFloor and to the lower bound in the viewer's _dragWidth; a larger value here
    // would make the header refuse widths that those two allow.
    head->setMinimumSectionSize(56);
    head->setStretchLastSection(false);
    head->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header's viewport receives the mouse events, so the release that ends a drag is seen
    // there and not on the view.
    head->viewport()->installEventFilter(this);
    connect(head, &QHeaderView::sectionClicked, m_viewer, &ReportViewer::_toggleSort);
    connect(head, &QHeaderView::sectionResized, this, [this](int index, int, int width) {
        const auto& report = m_viewer->report();
        // Laying the columns out raises this signal as well; without the m_applying test each
        // layout would be stored as if the user had dragged the columns.
        if (m_applying || !report || index >= report->columns.size()) {
            return;
        }
        m_dragging = true;
        m_viewer->_dragWidth(report->columns[index].label, width);
    });
    // A right click on a column's header drops its dragged width.
    connect(head, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        const auto& report = m_viewer->report();
        const int index = horizontalHeader()->logicalIndexAt(pos);
        if (report && index >= 0 && index < report->columns.size()) {
            m_viewer->_resetWidth(report->columns[index].label);
        }
    });
}

// Without a report the list is empty, so applyWidths then resizes nothing.
QList<std::optional<int>> ReportTableView::widthsFor(double available) const
{
    const auto& report = m_viewer->report();
    if (!report) {
        return {};
    }
    auto* self = const_cast<ReportTableView*>(this);
    if (m_lengthsOf != &*report || m_lengths.size() != report->columns.size()) {
        self->m_lengths = reportTextLengths(*report);
        self->m_lengthsOf = &*report;
    }
    return reportColumnWidths(*report, m_lengths, m_viewer->state()._widthOverrides, available);
}

// Resizes every column to its worked-out width and gives the flexible one the rest, but at least
// 56. A view 724 wide has 700 available; if the others take 480, the flexible column gets 220.
void ReportTableView::applyWidths()
{
    const double available = width() - 24;
    const QList<std::optional<int>> widths = widthsFor(available);
    m_applying = true;
    int fixed = 0;
    for (const auto& w : widths) {
        fixed += w.value_or(0);
    }
    for (int i = 0; i < widths.size(); ++i) {
        const int w = widths[i] ? *widths[i] : std::max(kShrinkFloor, int(available) - fixed);
        horizontalHeader()->resizeSection(i, w);
    }
    m_applying = false;
}

QList<int> ReportTableView::drawnWidths() const
{
    QList<int> out;
    for (int i = 0; i < horizontalHeader()->count(); ++i) {
        out.append(horizontalHeader()->sectionSize(i));
    }
    return out;
}

bool ReportTableView::eventFilter(QObject* watched, QEvent* event)
{
    // A resize is stored once, when the button that dragged it is let go.
    if (event->type() == QEvent::MouseButtonRelease && m_dragging) {
        // Set only by a resize, so a plain click on the header saves nothing.
        m_dragging = false;
        m_viewer->_dragEnded();
    }
    // The release is passed on, since the header needs it to end its own resize.
    return QTableView::eventFilter(watched, event);
}

void ReportTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // The flexible column depends on the view's width, so each change of size needs a new layout.
    applyWidths();
}
