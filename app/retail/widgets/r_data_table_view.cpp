/*
 * Shows the data table and keeps its screen state. The pipeline decides which rows are visible;
 * the model answers texts from it, while the delegate paints straight from the rows and cells.
 * Changes to the query, chips or sort go through runPipeline, which recomputes the rows, resets
 * the model and rebuilds the toolbar, chips and suggestions. Widths, hidden columns and saved
 * views live in the preference store, the query and chips in the screen memory, and the cursor and
 * scroll offset in the page storage. That place is applied late, once rows exist and the body is
 * laid out.
 */
#include "retail/widgets/r_data_table_view.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_export.h"
#include "retail/services/screen_memory.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/escape_owner.h"
#include "retail/services/books_access.h"
#include "retail/widgets/r_data_table_dialogs.h"
#include "retail/widgets/r_export_button.h"
#include "retail/widgets/r_page_storage.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

// ---- model and delegate --------------------------------------------------------------------

class RDataTableModel : public QAbstractTableModel {
public:
    // The table owns the model as its QObject parent, so the back pointer is plain. The model
    // holds no rows and reads the pipeline and options at each call.
    explicit RDataTableModel(RDataTable* table) : QAbstractTableModel(table), m_table(table) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat table has no child items, so any valid parent must answer 0; the same holds for
        // the columns.
        return parent.isValid() ? 0 : int(m_table->m_pipe.visible().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_table->m_options.columns.size());
    }
    // Answers only text and tooltips, since the delegate takes fonts and colours from the cell
    // itself. An index row is a position among the visible rows, not in the rows given in the
    // options.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
            return {};
        }
        const RRow& row = m_table->m_pipe.visibleRow(index.row());
        if (role == Qt::ToolTipRole) {
            // A cell's own tooltip (a link or a row button says what it does).
            if (row.fullWidth || index.column() >= row.cells.size() ||
                row.cells.at(index.column()).tooltip.isEmpty()) {
                return {};
            }
            return row.cells.at(index.column()).tooltip;
        }
        if (row.fullWidth) {
            // A full-width row keeps its text in column 0, where its span starts; the columns
            // under the span read as empty.
            return index.column() == 0 && row.content ? _textOf(*row.content).value_or(QString())
                                                      : QString();
        }
        // A row may hold fewer cells than there are columns; the missing ones read as empty.
        if (index.column() >= row.cells.size()) {
            return {};
        }
        return _textOf(row.cells.at(index.column())).value_or(QString());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section >= m_table->m_options.columns.size()) {
            return {};
        }
        const RColumn& c = m_table->m_options.columns.at(section);
        const RTablePipeline& p = m_table->m_pipe;
        const bool sorted = p.sortCol == section;
        switch (role) {
        case Qt::DisplayRole: {
            QString text = c.label.toUpper();
            if (sorted) {
                text += p.asc ? QStringLiteral(" \u2191") : QStringLiteral(" \u2193");
            }
            return text;
        }
        case Qt::ToolTipRole:
            // The size check matters before the first _applySort, when the list of flags is still
            // empty.
            return section < p.sortableCols().size() && p.sortableCols().at(section)
                       ? QVariant(p.headingTooltip(section))
                       : QVariant();
        case Qt::ForegroundRole:
            return sorted ? QVariant(RetailTheme::primary()) : QVariant(QColor(0x4B, 0x55, 0x63));
        case Qt::FontRole: {
            QFont f;
            f.setPointSizeF(8.5);
            f.setWeight(sorted ? QFont::ExtraBold : QFont::DemiBold);
            return f;
        }
        case Qt::TextAlignmentRole:
            // Follows the same flag as paintCell, so a numeric heading lines up with its figures
            // on the right.
            return int((c.numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    // The pipeline has already changed when this is called, so nothing happens between begin and
    // end. The pair makes the view drop its cached layout and ask for the counts again.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    RDataTable* m_table;
};

namespace {

// Gives the text that paintCell draws for a cell, pill labels and button captions included.
QString leafText(const RCell& cell)
{
    switch (cell.kind) {
    case RCellKind::text:
    case RCellKind::num:
    case RCellKind::code:
    case RCellKind::pill:
    case RCellKind::button:
        return cell.text;
    case RCellKind::wrapper:
    case RCellKind::vcolumn:
        // Only the first part counts, so of a stacked cell just the top line is painted.
        return cell.parts.isEmpty() ? QString() : leafText(cell.parts.first());
    case RCellKind::hrow: {
        QStringList parts;
        for (const RCell& c : cell.parts) {
            // Blank parts are skipped before joining, so "A", " " and "B" give "A B" without a
            // double space.
            const QString t = leafText(c);
            if (!t.trimmed().isEmpty()) {
                parts.append(t.trimmed());
            }
        }
        return parts.join(QLatin1Char(' '));
    }
    default:
        return {};
    }
}

// Searches depth first, testing the cell before its parts, and returns the leftmost match. The
// pointer leads into the cell tree, so it is good only as long as the row is.
const RCell* firstOfKind(const RCell& cell, RCellKind kind)
{
    if (cell.kind == kind) {
        return &cell;
    }
    for (const RCell& c : cell.parts) {
        if (const RCell* found = firstOfKind(c, kind)) {
            return found;
        }
    }
    return nullptr;
}

// The order of the tests decides: a pill found anywhere in the cell takes it over, then come a
// button and an icon, and everything else is one line of text styled by kind. The painter's font,
// pen and brush are left changed, so the caller must save and restore it.
void paintCell(QPainter* p, const QRect& r, const RCell& cell, bool numeric)
{
    const QColor body(0x1F, 0x29, 0x37);
    const QColor darker(0x11, 0x18, 0x27);
    QFont f = p->font();
    f.setPointSizeF(9.5);
    const Qt::Alignment align = (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const QRect inner = r.adjusted(4, 0, -4, 0);
    if (const RCell* pill = firstOfKind(cell, RCellKind::pill); pill && cell.kind != RCellKind::text) {
        f.setPointSizeF(8);
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        // The caption plus 8 pixels on each side, cut to the cell: a 50-pixel caption gives a box
        // of 66, or of 60 where only 60 pixels are free. The font must already be set, since the
        // metrics come from the painter.
        const int w = std::min(inner.width(), p->fontMetrics().horizontalAdvance(pill->text) + 16);
        QRect box(inner.left(), inner.center().y() - 10, w, 20);
        // In a numeric column the pill moves to the right edge, where the figures of the other
        // rows stand.
        if (numeric) {
            box.moveRight(inner.right());
        }
        const QColor c = pill->color.isValid() ? pill->color : RetailTheme::primary();
        QColor fill = c;
        fill.setAlphaF(0.14);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(box, 10, 10);
        p->setPen(c);
        p->drawText(box, Qt::AlignCenter, pill->text);
        return;
    }
    if (cell.kind == RCellKind::button) {
        f.setPointSizeF(8.5);
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        const int w = std::min(inner.width(), p->fontMetrics().horizontalAdvance(cell.text) + 18);
        QRect box(inner.left(), inner.center().y() - 12, w, 24);
        // A button given a colour is drawn in it (a lighter one for an action that only explains).
        p->setPen(cell.color.isValid() ? cell.color : RetailTheme::primary());
        p->setBrush(RetailTheme::primary50());
        p->drawRoundedRect(box, 6, 6);
        p->drawText(box, Qt::AlignCenter, cell.text);
        return;
    }
    // Any icon is painted as the same 8-pixel dot, whatever its name.
    if (cell.kind == RCellKind::icon) {
        p->setPen(Qt::NoPen);
        p->setBrush(RetailTheme::primary());
        p->drawEllipse(QRect(inner.left(), inner.center().y() - 4, 8, 8));
        return;
    }
    QColor color = body;
    QString text = leafText(cell);
    Qt::TextElideMode elide = Qt::ElideRight;
    switch (cell.kind) {
    case RCellKind::num:
        f.setWeight(cell.strong ? QFont::Bold : QFont::DemiBold);
        // Qt 6.4 has no font features: the body font's digits are tabular already.
        color = cell.color.isValid() ? cell.color : (cell.strong ? darker : body);
        // Figures are not shortened with an ellipsis; when the column is too narrow, drawText
        // clips them at the cell's rectangle.
        elide = Qt::ElideNone;
        break;
    case RCellKind::code:
        // Document numbers keep the primary colour and bold weight; `strong` and `color` have no
        // effect on them.
        f.setPointSizeF(9);
        f.setWeight(QFont::Bold);
        color = RetailTheme::primary();
        break;
    default:
        if (cell.strong) {
            f.setWeight(QFont::DemiBold);
            color = darker;
        }
        // Comes after the `strong` branch so that an explicit colour wins over the darker shade,
        // while the heavier weight stays.
        if (cell.color.isValid()) {
            color = cell.color;
        }
        break;
    }
    // Must come before the eliding below, because fontMetrics measures with the painter's current
    // font.
    p->setFont(f);
    p->setPen(color);
    if (elide != Qt::ElideNone) {
        text = p->fontMetrics().elidedText(text, elide, inner.width());
    }
    p->drawText(inner, int(align) | Qt::TextSingleLine, text);
}

} // namespace

class RDataTableDelegate : public QStyledItemDelegate {
public:
    explicit RDataTableDelegate(RDataTable* table) : QStyledItemDelegate(table), m_table(table) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const RTablePipeline& pipe = m_table->m_pipe;
        // The pipeline is recomputed before the model is reset, so an index can briefly point past
        // the visible rows.
        if (index.row() >= pipe.visible().size()) {
            return;
        }
        const RRow& row = pipe.visibleRow(index.row());
        const QRect r = option.rect;
        p->save();
        // The selected row gets the tint instead of its stripe, not on top of it. The cursor is
        // compared by visible position, like the index.
        if (index.row() == m_table->m_cursor) {
            QColor tint = RetailTheme::primary();
            tint.setAlphaF(0.16);
            p->fillRect(r, tint);
            // The 3-pixel bar marks the row's left edge once, so it goes only to the leftmost
            // shown column: with column 0 hidden, column 1 carries it.
            if (m_table->m_view->horizontalHeader()->visualIndex(index.column()) == firstShown()) {
                p->fillRect(QRect(r.left(), r.top(), 3, r.height()), RetailTheme::primary());
            }
        } else if (index.row() < pipe.stripes().size() && pipe.stripes().at(index.row())) {
            p->fillRect(r, RetailTheme::rowStripe());
        }
        // The view's own grid is off, so each cell draws its piece of the line under the row.
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor(0xE5, 0xE7, 0xEB));
        // Set after the backgrounds and the line, so that only the row's content fades. The
        // restore at the end undoes it for the next cell.
        if (row.dimmed) {
            p->setOpacity(0.45);
        }
        const auto& columns = m_table->m_options.columns;
        if (row.fullWidth) {
            if (row.content) {
                QFont f = p->font();
                f.setWeight(QFont::DemiBold);
                p->setFont(f);
                paintCell(p, r.adjusted(8, 0, -8, 0), *row.content, false);
            }
        } else if (index.column() < row.cells.size()) {
            const int w = r.width();
            // Leaves 8 pixels between columns. In a column of 5 the gap is 5 too, so the width
            // handed on is 0 and not negative.
            const int gap = std::min(w, 8);
            paintCell(p, QRect(r.left(), r.top(), w - gap, r.height()), row.cells.at(index.column()),
                      columns.at(index.column()).numeric);
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(80, kRTableRowHeight);
    }

    // The view offers mouse events to the delegate even with edit triggers off, which lets painted
    // buttons work without a widget in each cell. The whole cell is the target: the pointer is not
    // compared with the painted box. Returning true marks the release as handled.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease
            || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            return false;
        }
        const RRow& row = m_table->m_pipe.visibleRow(index.row());
        if (!row.fullWidth && index.column() < row.cells.size()) {
            if (const RCell* b = firstOfKind(row.cells.at(index.column()), RCellKind::button);
                b && b->onTap) {
                // Copied before the call, here and for the link below, because the action may hand
                // the table new rows and so destroy the function while it is still running.
                const auto tap = b->onTap;
                tap();
                return true;
            }
            // A cell that is a link (a stock figure opening its history) taps as a whole.
            if (const RCell& cell = row.cells.at(index.column()); cell.onTap) {
                const auto tap = cell.onTap;
                tap();
                return true;
            }
        }
        return false;
    }

private:
    // Walks the header in visual order and returns a visual position, so the result must be
    // compared with visualIndex and not with a logical column. With every section hidden it falls
    // back to 0.
    int firstShown() const
    {
        const auto* header = m_table->m_view->horizontalHeader();
        for (int v = 0; v < header->count(); ++v) {
            if (!header->isSectionHidden(header->logicalIndex(v))) {
                return v;
            }
        }
        return 0;
    }
    RDataTable* m_table;
};

// ---- the table -----------------------------------------------------------------------------

namespace {

QPushButton* toolButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click on it leaves the keyboard focus in the search box or the
    // body.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Replaces the button's whole style sheet each time, so any other styling on these buttons has to
// go in here.
void highlight(QPushButton* b, bool on)
{
    b->setStyleSheet(on ? QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %1;"
                                         "border-radius:6px;padding:3px 8px;}")
                              .arg(RetailTheme::primary().name(), RetailTheme::primary50().name())
                        : QStringLiteral("QPushButton{border:1px solid #D1D5DB;border-radius:6px;"
                                         "padding:3px 8px;}"));
}

// Widgets are deleted later, not at once, because a chip's own click leads here through
// runPipeline and the button must survive its signal. They are hidden at once so that no old chip
// shows until then. Stretch items have no widget, and the layout item itself has to be deleted
// separately.
void clearLayout(QHBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
            w->hide();
        }
        delete item;
    }
}

// Empty text removes the key, so the next load finds nothing and the table keeps its defaults.
void writePreference(const QString& key, const QString& text)
{
    // Written in the background: a failed write changes nothing on screen.
    if (text.isEmpty()) {
        auto task = platform::preferences().remove(key);
    } else {
        auto task = platform::preferences().setString(key, text);
    }
}

} // namespace

// The order matters. The widgets must exist before restoreScreen fills the search box, and the
// stored widths, hidden columns and place must be in before runPipeline, which applies all three.
RDataTable::RDataTable(RDataTableOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    m_pipe.setOptions(&m_options);
    build();
    restoreScreen();
    _loadViews();
    _loadWidths();
    _loadHidden();
    // False means that a missing page storage is not final: the table may not be in its page yet,
    // and event() looks again later.
    resolveSurroundings(false);
    runPipeline(false);
}

// Both calls run while the members and child widgets still exist; the children go only in the base
// class destructor.
RDataTable::~RDataTable()
{
    rememberPlace();
    rememberScreen();
}

void RDataTable::setOptions(RDataTableOptions options)
{
    // Has to be worked out before the move below overwrites the old options. The last test
    // compares the list buffers, not the rows: a list sharing its data with the old one counts as
    // the same, while an equal list built anew does not.
    const bool same = options.rows.size() == m_options.rows.size()
                      && options.columns.size() == m_options.columns.size()
                      && rColumnSignature(options.columns) == rColumnSignature(m_options.columns)
                      && options.rows.constData() == m_options.rows.constData();
    const auto sortCol = m_pipe.sortCol;
    const bool asc = m_pipe.asc;
    m_options = std::move(options);
    m_pipe.setOptions(&m_options);
    // Without onSort the sort is the table's own, so the user's column and direction are carried
    // over to the new options. With onSort the screen decides and nothing is put back.
    if (!m_options.onSort) {
        m_pipe.sortCol = sortCol;
        m_pipe.asc = asc;
    }
    // With the same rows the visible list still holds, so the pipeline is not run and the
    // selection stays. The reset makes the view read the cells again, and the toolbar is rebuilt
    // only if a stored place has just set the row label.
    if (same) {
        const bool placed = _restorePlace();
        m_model->reset();
        if (placed) {
            rebuildToolbar();
        }
        return;
    }
    runPipeline(false);
}

// Runs once, from the constructor, and makes every lasting widget. Whatever depends on the rows or
// options is filled in by runPipeline and rebuildToolbar.
void RDataTable::build()
{
    setObjectName(QStringLiteral("RDataTable"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("rtable-card"));
    card->setStyleSheet(QStringLiteral("#rtable-card{background:white;border:1px solid #E5E7EB;"
                                       "border-radius:10px;}"));
    outer->addWidget(card);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);

    m_toolbar = new QWidget(card);
    m_toolbar->setObjectName(QStringLiteral("rtable-toolbar"));
    auto* tb = new QHBoxLayout(m_toolbar);
    tb->setContentsMargins(12, 8, 12, 8);
    tb->setSpacing(8);
    m_search = new QLineEdit(m_toolbar);
    m_search->setObjectName(QStringLiteral("list-search"));
    m_search->setPlaceholderText(QStringLiteral("Search this list\u2026"));
    m_search->setFixedSize(240, 28);
    m_search->setClearButtonEnabled(true);
    tb->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &RDataTable::onQueryChanged);
    connect(m_search, &QLineEdit::returnPressed, this, &RDataTable::onSearchEnter);
    new EscapeClears(m_search, [] {}); // the cleared text runs through textChanged

    m_filtersButton = toolButton(QStringLiteral("Filters"), QStringLiteral("rtable-filters"), m_toolbar);
    m_filtersButton->setToolTip(QStringLiteral("Filters and saved views"));
    tb->addWidget(m_filtersButton);
    connect(m_filtersButton, &QPushButton::clicked, this, [this] {
        QMenu* menu = buildFiltersMenu();
        menu->setMinimumWidth(240);
        QPointer<RDataTable> self(this);
        connect(menu, &QMenu::triggered, this, [self](QAction* a) {
            if (self) {
                self->onFiltersChoice(a->data().toString());
            }
        });
        // deleteLater and not delete: a menu hides before it emits triggered, so deleting it on
        // the spot would lose the choice.
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(m_filtersButton->mapToGlobal(QPoint(0, m_filtersButton->height())));
    });
    m_columnsButton = toolButton(QStringLiteral("Columns"), QStringLiteral("rtable-columns"), m_toolbar);
    m_columnsButton->setToolTip(QStringLiteral(
        "Choose which columns this table shows. Right-clicking a column heading does the same."));
    tb->addWidget(m_columnsButton);
    connect(m_columnsButton, &QPushButton::clicked, this, [this] { _chooseColumns(); });
    m_count = new QLabel(m_toolbar);
    m_count->setObjectName(QStringLiteral("rtable-count"));
    tb->addWidget(m_count);
    m_position = new QLabel(m_toolbar);
    m_position->setObjectName(QStringLiteral("rtable-position"));
    tb->addWidget(m_position);
    tb->addStretch(1);
    m_resetWidths = toolButton(QStringLiteral("\u21BA Reset widths"), QStringLiteral("rtable-reset-widths"), m_toolbar);
    m_resetWidths->setToolTip(QStringLiteral(
        "Put every column back to the width it was designed at. Right-clicking one divider resets "
        "just that column."));
    tb->addWidget(m_resetWidths);
    connect(m_resetWidths, &QPushButton::clicked, this, &RDataTable::_resetWidths);
    QPointer<RDataTable> self(this);
    // The builder holds a guarded pointer, so a copy of it that outlives the table yields none.
    // Both buttons call it when they need the table, so it reflects the rows visible at that
    // moment.
    const RExportTableBuilder build = [self]() -> std::optional<RetailExportTable> {
        return self ? self->_buildExportTable() : std::nullopt;
    };
    m_emailButton = new REmailButton(build, std::nullopt, std::nullopt, true, m_toolbar);
    tb->addWidget(m_emailButton);
    m_exportButton = new RExportButton(build, true, m_toolbar);
    tb->addWidget(m_exportButton);
    v->addWidget(m_toolbar);

    m_chipLine = new QWidget(card);
    m_chipLine->setObjectName(QStringLiteral("rtable-chips"));
    m_chipLayout = new QHBoxLayout(m_chipLine);
    m_chipLayout->setContentsMargins(12, 0, 12, 6);
    v->addWidget(m_chipLine);
    m_suggestLine = new QWidget(card);
    m_suggestLine->setObjectName(QStringLiteral("rtable-suggestions"));
    m_suggestLayout = new QHBoxLayout(m_suggestLine);
    m_suggestLayout->setContentsMargins(12, 0, 12, 6);
    v->addWidget(m_suggestLine);

    m_view = new QTableView(card);
    m_view->setObjectName(QStringLiteral("RDataTable-body"));
    m_model = new RDataTableModel(this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new RDataTableDelegate(this));
    // The selection is m_cursor, painted by the delegate; Qt's own is off so that there are not
    // two of them.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Per-pixel scrolling makes the scroll bar's value a pixel offset, and that is the number
    // stored as the table's place.
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* vh = m_view->verticalHeader();
    vh->hide();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setDefaultSectionSize(kRTableRowHeight);
    vh->setMinimumSectionSize(kRTableRowHeight);
    auto* hh = m_view->horizontalHeader();
    hh->setObjectName(QStringLiteral("rtable-header"));
    hh->setFixedHeight(34);
    // Lets a layout make a column narrower than the style's minimum; a user's drag has its own
    // floor of 44.
    hh->setMinimumSectionSize(0);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setStretchLastSection(false);
    hh->setHighlightSections(false);
    hh->setSectionsClickable(true);
    hh->setStyleSheet(QStringLiteral("QHeaderView::section{background:%1;border:none;"
                                     "border-bottom:1px solid #E5E7EB;padding:0 4px;}")
                          .arg(RetailTheme::head().name()));
    hh->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(hh, &QHeaderView::customContextMenuRequested, this, [this, hh](const QPoint& pos) {
        // On a divider the right-click puts that one column back; elsewhere it picks columns.
        if (const auto column = dividerAt(pos.x())) {
            resetColumnWidth(*column);
            return;
        }
        _chooseColumns(hh->mapToGlobal(pos));
    });
    connect(hh, &QHeaderView::sectionClicked, this, [this](int i) {
        // Every heading is clickable for Qt, so the ones that cannot be sorted are turned away
        // here.
        if (i < m_pipe.sortableCols().size() && m_pipe.sortableCols().at(i)) {
            _toggleSort(i);
        }
    });
    connect(hh, &QHeaderView::sectionResized, this, [this](int i, int, int size) {
        // Sections also change size through relayoutWidths and through hiding, and those must not
        // be stored as the user's widths. m_layingOut covers the table's own changes, and
        // m_headerPressed demands a mouse button held on the header.
        if (m_layingOut || !m_headerPressed) {
            return;
        }
        // A drag on the header's divider: held between 44 and 900 and kept.
        const double w = std::clamp(double(size), kRTableMinWidth, kRTableMaxWidth);
        QMap<int, double> next = m_widths;
        next.insert(i, w);
        m_widths = next;
        // They differ when the clamp took effect: a drag to 30 is kept as 44, and the section on
        // screen must be put back to that.
        if (w != size) {
            relayoutWidths();
        }
        // Left to the next turn of the event loop so that the resize signal returns first; the
        // rebuild may bring in the Reset widths button and move the layout.
        QTimer::singleShot(0, this, [this] {
            _saveWidths();
            rebuildToolbar();
        });
    });
    // Three filters with one handler: the header's viewport reports presses, the view its keys,
    // and the body's viewport its resizes and double clicks.
    hh->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QTableView::pressed, this, [this](const QModelIndex& index) {
        m_view->setFocus(Qt::MouseFocusReason);
        select(index.row());
    });
    v->addWidget(m_view, 1);

    // A child of the viewport, so it lies over the body and takes no room in the layout. No layout
    // manages it either, so its geometry is set by hand on each run and on each resize.
    m_empty = new QLabel(m_view->viewport());
    m_empty->setObjectName(QStringLiteral("rtable-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#6B7280;"));

    m_footer = new QLabel(card);
    m_footer->setObjectName(QStringLiteral("rtable-footer"));
    m_footer->setStyleSheet(QStringLiteral("background:%1;border-top:1px solid %1;padding:8px 12px;")
                                .arg(RetailTheme::head().name()));
    v->addWidget(m_footer);
}

// Seven rows without a title show no toolbar, eight do. Changed widths or hidden columns keep it
// in view however short the list is, since the way to undo them sits there.
bool RDataTable::toolbarShown() const
{
    return m_options.title || m_options.rows.size() > 7 || m_options.alwaysSearch
           || !m_widths.isEmpty() || !m_hidden.isEmpty();
}

// Counts the rows given, not the visible ones; otherwise a search that narrows the list would hide
// the box it was typed in. A title alone shows the toolbar but not the box.
bool RDataTable::searchShown() const
{
    return m_options.rows.size() > 7 || m_options.alwaysSearch;
}

QString RDataTable::rowCountText() const
{
    return m_pipe.rowCountText();
}

void RDataTable::rebuildToolbar()
{
    m_toolbar->setVisible(toolbarShown());
    // A freshly made box is not "hidden" to Qt until its parent shows, so the first showing is
    // tracked here rather than read back from the widget.
    const bool searchWasShown = m_searchShown;
    m_searchShown = searchShown();
    m_search->setVisible(m_searchShown);
    // Only the step from hidden to shown asks for the focus, so later rebuilds do not pull it
    // back.
    if (!searchWasShown && m_searchShown) {
        _autoFocusSearch();
    }
    const auto chips = m_pipe.facets.size();
    m_filtersButton->setText(chips ? QStringLiteral("Filters (%1)").arg(chips) : QStringLiteral("Filters"));
    highlight(m_filtersButton, chips > 0);
    m_columnsButton->setText(m_hidden.isEmpty()
                                 ? QStringLiteral("Columns")
                                 : QStringLiteral("Columns (%1 hidden)").arg(m_hidden.size()));
    highlight(m_columnsButton, !m_hidden.isEmpty());
    m_count->setText(rowCountText());
    const QString pos = positionLabel();
    m_position->setText(pos);
    m_position->setVisible(!pos.isEmpty());
    m_resetWidths->setVisible(!m_widths.isEmpty());
    // Only with a title, and only for a user with the export right.
    const bool exports = m_options.title && BooksAccess::instance().canView(kReportExportRight);
    // With no visible row the two buttons stay in place but are disabled, because the export holds
    // only visible rows.
    const bool anyRow = !m_pipe.visible().isEmpty();
    m_emailButton->setVisible(exports);
    m_emailButton->setEmailEnabled(anyRow);
    m_exportButton->setVisible(exports);
    if (m_exportButton->exportEnabled() != anyRow) {
        m_exportButton->setExportEnabled(anyRow);
    }
    if (m_options.footer) {
        m_footer->setText(_textOf(*m_options.footer).value_or(QString()));
    }
    m_footer->setVisible(m_options.footer.has_value());
}

// Makes the chips afresh on each pipeline run, so they need no updating of their own.
void RDataTable::rebuildChips()
{
    clearLayout(m_chipLayout);
    for (const RFilter& f : m_pipe.facets) {
        auto* chip = new QPushButton(f.label() + QStringLiteral("  \u00d7"), m_chipLine);
        chip->setObjectName(QStringLiteral("rtable-chip"));
        highlight(chip, true);
        // The filter is captured by value: the click removes it from the facets and rebuilds this
        // line while the handler is still running.
        connect(chip, &QPushButton::clicked, this, [this, f] { _removeFacet(f); });
        m_chipLayout->addWidget(chip);
    }
    // A single chip is cleared by clicking it, so the extra button appears from the second one on.
    if (m_pipe.facets.size() >= 2) {
        auto* all = toolButton(QStringLiteral("Clear all"), QStringLiteral("rtable-clear-all"), m_chipLine);
        connect(all, &QPushButton::clicked, this, &RDataTable::clearFacets);
        m_chipLayout->addWidget(all);
    }
    m_chipLayout->addStretch(1);
    m_chipLine->setVisible(!m_pipe.facets.isEmpty());
}

// Offers the typed text as a ready condition on each filterable field. With nothing typed, or no
// such field, the line is hidden.
void RDataTable::rebuildSuggestions()
{
    clearLayout(m_suggestLayout);
    const QString text = m_pipe.query.trimmed();
    const auto fields = _filterable(m_options.columns);
    if (text.isEmpty() || fields.isEmpty()) {
        m_suggestLine->hide();
        return;
    }
    auto* caption = new QLabel(QStringLiteral("Filter on"), m_suggestLine);
    m_suggestLayout->addWidget(caption);
    for (const RFilterable& field : fields) {
        // Typing "kim" offers "contains" on a text column and "equals" on a column of any other
        // type.
        const RFilter f(field.key, m_options.columns.at(field.column).label,
                        field.type == RFieldType::text ? RFilterOp::contains : RFilterOp::equals,
                        text, field.type);
        auto* chip = new QPushButton(QStringLiteral("+ ") + f.label(), m_suggestLine);
        chip->setObjectName(QStringLiteral("rtable-suggestion"));
        highlight(chip, false);
        connect(chip, &QPushButton::clicked, this, [this, f] { _addFacet(f); });
        m_suggestLayout->addWidget(chip);
    }
    m_suggestLayout->addStretch(1);
    m_suggestLine->show();
}

// Brings the whole view in line with the pipeline's state. `byUser` is true when the user changed
// the query, chips or sort, and false when options or hidden columns changed.
void RDataTable::runPipeline(bool byUser)
{
    if (byUser) {
        // The cursor is a visible position, so after a new search or sort it would point at some
        // other row.
        m_cursor = -1;
    }
    m_pipe._applySort();
    // New options can bring fewer rows, which leaves the old cursor past the end.
    if (m_cursor >= m_pipe.visible().size()) {
        m_cursor = -1;
    }
    // Sits between the recompute and the reset: a stored cursor is checked against the fresh rows,
    // and the reset then paints it.
    _restorePlace();
    m_model->reset();
    // Spans belong to row positions, which a new order makes stale, so they are all dropped and
    // set again.
    m_view->clearSpans();
    const int columns = int(m_options.columns.size());
    for (int i = 0; i < m_pipe.visible().size(); ++i) {
        // In a table of one column the span would be a single cell, which Qt refuses with a
        // warning.
        if (m_pipe.visibleRow(i).fullWidth && columns > 1) {
            m_view->setSpan(i, 0, 1, columns);
        }
    }
    // Hiding or showing a section emits sectionResized, which must not be taken for a drag.
    m_layingOut = true;
    for (int c = 0; c < columns; ++c) {
        m_view->setColumnHidden(c, m_hidden.contains(c));
    }
    m_layingOut = false;
    relayoutWidths();
    m_empty->setText(m_options.emptyText);
    m_empty->setVisible(m_pipe.visible().isEmpty());
    m_empty->setGeometry(m_view->viewport()->rect());
    rebuildToolbar();
    rebuildChips();
    rebuildSuggestions();
    // Emitted last, so listeners find the body, toolbar and chips already up to date.
    emit visibleRowsChanged();
}

// Resolves all the columns together from the viewport's width, so a change to one can move the
// others. The flag keeps the resizes made here from coming back as user widths.
void RDataTable::relayoutWidths()
{
    const auto resolved =
        _resolveWidths(m_options.columns, m_widths, m_hidden, m_view->viewport()->width());
    m_layingOut = true;
    auto* hh = m_view->horizontalHeader();
    for (int i = 0; i < resolved.widths.size(); ++i) {
        if (!m_hidden.contains(i)) {
            // Qt's sections are whole pixels, so 88.5 shows as 89 while the stored width stays
            // 88.5.
            hh->resizeSection(i, qRound(resolved.widths.at(i)));
        }
    }
    m_layingOut = false;
}

// Works the width out again because the header only has it rounded. A column out of range gives 0.
double RDataTable::columnWidth(int column) const
{
    return _resolveWidths(m_options.columns, m_widths, m_hidden, m_view->viewport()->width())
        .widths.value(column);
}

void RDataTable::onQueryChanged(const QString& text)
{
    m_pipe.query = text;
    // m_settingQuery is set while code changes the box; its callers then inform the screen and run
    // the pipeline themselves where needed. The screen is told before the run, so rows it passes
    // to setOptions inside the callback are the ones the run sees.
    if (m_options.onSearch && !m_settingQuery) {
        m_options.onSearch(text);
    }
    if (!m_settingQuery) {
        runPipeline(true);
    }
}

// Enter turns the typed text into a chip, and _addFacet empties the box for the next term. Blank
// text is ignored.
void RDataTable::onSearchEnter()
{
    const QString text = m_search->text().trimmed();
    if (!text.isEmpty()) {
        _addFacet(RFilter::freeText(text));
    }
}

void RDataTable::_addFacet(const RFilter& filter)
{
    m_pipe._addFacet(filter);
    // The box is emptied and the screen told "" even when the chip was there already.
    m_settingQuery = true;
    m_search->clear();
    m_settingQuery = false;
    // textChanged comes only if the box held text, so the query is cleared here in either case.
    m_pipe.query.clear();
    if (m_options.onSearch) {
        m_options.onSearch(QString());
    }
    runPipeline(true);
}

void RDataTable::_removeFacet(const RFilter& filter)
{
    m_pipe._removeFacet(filter);
    runPipeline(true);
}

void RDataTable::clearFacets()
{
    m_pipe.facets.clear();
    runPipeline(true);
}

void RDataTable::_toggleSort(int column)
{
    m_pipe._toggleSort(column);
    runPipeline(true);
    // After a new order the list starts again at its first rows.
    m_view->verticalScrollBar()->setValue(0);
    m_view->horizontalHeader()->viewport()->update();
}

// Takes a visible position; one out of range is ignored and leaves the selection as it was. The
// whole viewport is repainted since the old row loses its tint, and the toolbar is rebuilt for the
// row label.
void RDataTable::select(int visibleIndex)
{
    if (visibleIndex < 0 || visibleIndex >= m_pipe.visible().size()) {
        return;
    }
    m_cursor = visibleIndex;
    m_view->viewport()->update();
    rebuildToolbar();
}

void RDataTable::_move(int step)
{
    const int n = int(m_pipe.visible().size());
    if (n == 0) {
        return;
    }
    // With nothing selected the cursor is -1, so Down gives 0 and Up gives -2, clamped to 0:
    // either key picks the first row. At both ends the selection stays put.
    select(std::clamp(m_cursor + step, 0, n - 1));
    m_view->scrollTo(m_model->index(m_cursor, 0));
}

// Returns whether a row was selected, not whether anything opened: a row without onOpen still uses
// up the key.
bool RDataTable::openSelected()
{
    if (m_cursor < 0 || m_cursor >= m_pipe.visible().size()) {
        return false;
    }
    // Copied because opening a row may replace the rows, and the original function with them.
    const auto open = m_pipe.visibleRow(m_cursor).onOpen;
    if (open) {
        open();
    }
    return true;
}

// Returning true stops the event here. The arrow keys are stopped so that the view does not also
// move its own current index; other keys go on to it.
bool RDataTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            _move(1);
            return true;
        case Qt::Key_Up:
            _move(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a selection the key is not the table's and goes on.
            return openSelected();
        default:
            return false;
        }
    }
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::Resize) {
            // Shares of the free width depend on the viewport, which also narrows when a vertical
            // scroll bar appears.
            relayoutWidths();
            m_empty->setGeometry(m_view->viewport()->rect());
        } else if (event->type() == QEvent::MouseButtonPress) {
            // The view's pressed signal covers only cells, so this is what gives the body the
            // focus for a click below the last row.
            m_view->setFocus(Qt::MouseFocusReason);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            const QModelIndex index =
                m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Below the last row the index is invalid; nothing opens and the event goes on to the
            // view.
            if (index.isValid()) {
                select(index.row());
                openSelected();
                return true;
            }
        }
    }
    if (watched == m_view->horizontalHeader()->viewport()) {
        // Only the user's drag on a divider changes a kept width.
        if (event->type() == QEvent::MouseButtonPress) {
            m_headerPressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_headerPressed = false;
            m_dragCol.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RDataTable::_autoFocusSearch()
{
    // Asks for the focus at most once in the table's life, and only for a table with a title.
    if (m_focusedOnce || !m_options.title || !m_options.autofocusSearch) {
        return;
    }
    m_focusedOnce = true;
    QPointer<RDataTable> self(this);
    const auto take = [self] {
        if (!self || !self->isVisible() || !self->m_search->isVisible() || self->m_search->hasFocus()) {
            return;
        }
        // A place brought back with its selected row keeps the focus on the body.
        if (self->m_placeTookFocus && self->m_view->hasFocus()) {
            return;
        }
        // Someone already typing in another text field keeps the focus.
        QWidget* focused = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused)
            || qobject_cast<QPlainTextEdit*>(focused)) {
            return;
        }
        self->m_search->setFocus(Qt::OtherFocusReason);
    };
    // Two tries, as the page may not be visible at the first. If the first one worked, the second
    // finds the box focused and does nothing.
    QTimer::singleShot(0, this, take);
    QTimer::singleShot(250, this, take);
}

// Exports what is on screen: the visible rows in their current order, so search, chips and sort
// all count. Without a title there is no export.
std::optional<RetailExportTable> RDataTable::_buildExportTable() const
{
    if (!m_options.title) {
        return std::nullopt;
    }
    QList<int> chosen;
    for (int i = 0; i < m_options.columns.size(); ++i) {
        // Unsortable and hidden columns are left out: of four columns with 1 hidden and 3
        // unsortable, 0 and 2 remain.
        if (m_options.columns.at(i).sortable && !m_hidden.contains(i)) {
            chosen.append(i);
        }
    }
    // When nothing is left, all columns go in, hidden ones included, so that the export still has
    // some.
    if (chosen.isEmpty()) {
        for (int i = 0; i < m_options.columns.size(); ++i) {
            chosen.append(i);
        }
    }
    RetailExportTable t;
    t.title = *m_options.title;
    t.subtitle = m_options.subtitle;
    for (int i : chosen) {
        t.columns.append(m_options.columns.at(i).label);
    }
    for (int r = 0; r < m_pipe.visible().size(); ++r) {
        const RRow& row = m_pipe.visibleRow(r);
        QStringList cells;
        for (int i : chosen) {
            cells.append(_exportCell(row, i, m_options.columns));
        }
        t.rows.append(cells);
    }
    return t;
}

// ---- widths, hidden columns, views ---------------------------------------------------------

void RDataTable::_armDrag(int column, double x)
{
    m_dragCol = column;
    m_dragX = x;
    // The starting width is kept so that each move is measured from the press and not from the
    // previous move.
    m_dragW = columnWidth(column);
}

void RDataTable::_dragColumn(double x)
{
    if (!m_dragCol) {
        return;
    }
    QMap<int, double> next = m_widths;
    // Pressed at 300 on a column of 100, a move to 340 gives 140 and a move to 200 gives 0, held
    // at 44. Going back to 300 gives 100 again, as nothing adds up between moves.
    next.insert(*m_dragCol, std::clamp(m_dragW + (x - m_dragX), kRTableMinWidth, kRTableMaxWidth));
    m_widths = next;
    relayoutWidths();
}

// The width is written once here, at the end; the moves before it only change the layout.
void RDataTable::_endDrag()
{
    m_dragCol.reset();
    _saveWidths();
    rebuildToolbar();
}

std::optional<int> RDataTable::dividerAt(int x) const
{
    const auto* hh = m_view->horizontalHeader();
    const int column = hh->logicalIndexAt(x);
    // Right of the last section Qt answers -1, so empty header space has no divider.
    if (column < 0 || m_hidden.contains(column)) {
        return std::nullopt;
    }
    int lastShown = -1;
    for (int i = 0; i < m_options.columns.size(); ++i) {
        if (!m_hidden.contains(i)) {
            lastShown = i;
        }
    }
    // The handle: the last 8 pixels of a heading's slot, on every column but the last shown
    // one, when the slot is at least 16 wide.
    const int width = hh->sectionSize(column);
    const int right = hh->sectionViewportPosition(column) + width;
    // A slot from 200 to 300 answers for x from 292 on, while 291 still belongs to the heading.
    if (column == lastShown || width < 16 || x < right - 8) {
        return std::nullopt;
    }
    return column;
}

// No entry in m_widths means the designed width, so taking the entry out is the whole reset.
void RDataTable::resetColumnWidth(int column)
{
    QMap<int, double> next = m_widths;
    next.remove(column);
    m_widths = next;
    relayoutWidths();
    _saveWidths();
    rebuildToolbar();
}

void RDataTable::_resetWidths()
{
    m_widths.clear();
    relayoutWidths();
    _saveWidths();
    rebuildToolbar();
}

void RDataTable::_saveWidths()
{
    // The key is made from the columns alone, so a table with the same key shares these widths,
    // whatever its title.
    writePreference(rWidthsKey(m_options.columns), rWidthsText(m_widths));
}

void RDataTable::_loadWidths()
{
    const auto text = platform::preferences().getString(rWidthsKey(m_options.columns));
    if (!text || text->isEmpty()) {
        return;
    }
    const auto widths = rParseWidths(*text, int(m_options.columns.size()));
    // Text without any usable width leaves the designed ones in force.
    if (!widths.isEmpty()) {
        m_widths = widths;
    }
}

void RDataTable::_loadHidden()
{
    const auto text = platform::preferences().getString(rHiddenKey(m_options.columns));
    if (!text || text->isEmpty()) {
        return;
    }
    const auto hidden = rParseHidden(*text, m_options.columns);
    // A stored set that names every column also comes back empty, so it is ignored and the columns
    // stay shown.
    if (!hidden.isEmpty()) {
        m_hidden = hidden;
    }
}

void RDataTable::_setHidden(const QSet<int>& hidden)
{
    m_hidden = hidden;
    writePreference(rHiddenKey(m_options.columns), rHiddenText(m_hidden));
    // False keeps the selected row, because hiding a column changes neither the rows nor their
    // order.
    runPipeline(false);
}

// Columns with a blank label are refused, as the chooser does not list them and could not bring
// them back.
void RDataTable::toggleColumn(int column)
{
    if (column < 0 || column >= m_options.columns.size() || m_options.columns.at(column).labelBlank()) {
        return;
    }
    QSet<int> next = m_hidden;
    if (next.contains(column)) {
        next.remove(column);
    } else {
        // One labelled column must stay, and a blank one does not count: with Name, Total and a
        // column of row buttons, once Total is hidden, hiding Name is refused.
        bool otherShown = false;
        for (int i = 0; i < m_options.columns.size(); ++i) {
            if (i != column && !next.contains(i) && !m_options.columns.at(i).labelBlank()) {
                otherShown = true;
            }
        }
        if (!otherShown) {
            return;
        }
        next.insert(column);
    }
    _setHidden(next);
}

QMenu* RDataTable::buildColumnsMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rtable-column-chooser"));
    menu->addAction(QStringLiteral("Show these columns"))->setEnabled(false);
    for (int i = 0; i < m_options.columns.size(); ++i) {
        if (m_options.columns.at(i).labelBlank()) {
            continue;
        }
        QAction* a = menu->addAction(m_options.columns.at(i).label);
        a->setCheckable(true);
        a->setChecked(!m_hidden.contains(i));
        // The column number travels as data because skipped blank columns make the menu's
        // positions differ from it.
        a->setData(i);
    }
    if (!m_hidden.isEmpty()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Show all columns"))->setData(QStringLiteral("all"));
    }
    return menu;
}

void RDataTable::_chooseColumns(std::optional<QPoint> at)
{
    const bool anyLabel = std::any_of(m_options.columns.begin(), m_options.columns.end(),
                                      [](const RColumn& c) { return !c.labelBlank(); });
    if (!anyLabel) {
        return;
    }
    QMenu* menu = buildColumnsMenu();
    QPointer<RDataTable> self(this);
    connect(menu, &QMenu::triggered, this, [self](QAction* a) {
        if (!self) {
            return;
        }
        // A column's number turns into text such as "3", so it cannot be mistaken for "all".
        if (a->data().toString() == QLatin1String("all")) {
            self->_setHidden({});
        } else {
            self->toggleColumn(a->data().toInt());
        }
    });
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // A right-click passes a global position; without one the menu opens under the Columns button.
    menu->popup(at.value_or(m_columnsButton->mapToGlobal(QPoint(0, m_columnsButton->height()))));
}

// Each entry carries a tagged string, "col:" with a field key, "view:" with a name or "save",
// which onFiltersChoice takes apart. A new kind of entry needs a branch there too.
QMenu* RDataTable::buildFiltersMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rtable-filters-menu"));
    for (const RFilterable& f : _filterable(m_options.columns)) {
        menu->addAction(QStringLiteral("\u29e9  ") + m_options.columns.at(f.column).label)
            ->setData(QStringLiteral("col:") + f.key);
    }
    if (!m_views.isEmpty()) {
        menu->addSeparator();
        for (const auto& view : m_views) {
            const QString name = view.first;
            // A view's row holds two buttons, one to apply and one to delete. Clicking a button
            // inside a widget action does not trigger the action, so both are connected directly.
            auto* action = new QWidgetAction(menu);
            auto* row = new QWidget(menu);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(12, 2, 8, 2);
            auto* apply = new QPushButton(QStringLiteral("\u2605  ") + name, row);
            apply->setFlat(true);
            apply->setObjectName(QStringLiteral("rtable-view"));
            auto* del = new QToolButton(row);
            del->setText(QStringLiteral("\u00d7"));
            del->setObjectName(QStringLiteral("rtable-view-delete"));
            h->addWidget(apply, 1);
            h->addWidget(del);
            action->setDefaultWidget(row);
            action->setData(QStringLiteral("view:") + name);
            QPointer<RDataTable> self(this);
            connect(apply, &QPushButton::clicked, menu, [self, menu, name] {
                // Closing only schedules the menu's deletion, so this handler and its captured
                // name last until the end. The name is a copy, since deleting the view changes
                // m_views.
                menu->close();
                if (self) {
                    self->applyView(name);
                }
            });
            connect(del, &QToolButton::clicked, menu, [self, menu, name] {
                menu->close();
                if (self) {
                    self->deleteView(name);
                }
            });
            menu->addAction(action);
        }
    }
    if (!m_pipe.facets.isEmpty()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Save this view\u2026"))->setData(QStringLiteral("save"));
    }
    return menu;
}

void RDataTable::onFiltersChoice(const QString& value)
{
    if (value.startsWith(QLatin1String("col:"))) {
        // 4 and 5 are the lengths of the prefixes. Only the prefix is cut, so "view:a:b" still
        // gives the name "a:b".
        _addCondition(value.mid(4));
    } else if (value.startsWith(QLatin1String("view:"))) {
        applyView(value.mid(5));
    } else if (value == QLatin1String("save")) {
        _saveCurrentView();
    }
}

void RDataTable::applyView(const QString& name)
{
    for (const auto& view : m_views) {
        if (view.first == name) {
            // The view's filters replace the current chips and are not added to them; the typed
            // query stays. An unknown name changes nothing.
            m_pipe.facets = view.second;
            runPipeline(true);
            return;
        }
    }
}

void RDataTable::saveView(const QString& name)
{
    // A name that is empty after trimming is refused by rPutView, and then nothing is written.
    if (rPutView(m_views, name, m_pipe.facets)) {
        _persistViews();
    }
}

void RDataTable::deleteView(const QString& name)
{
    m_views.removeIf([&](const auto& view) { return view.first == name; });
    _persistViews();
}

void RDataTable::_persistViews()
{
    // Unlike the widths and hidden columns, the views' key takes in the title as well.
    const QString key = rViewsKey(m_options.columns, m_options.title);
    const QString text = rViewsText(m_views);
    // The lambda captures nothing and takes its values as parameters: the lambda object is gone
    // after this statement, while the coroutine frame keeps its own parameters. A failed write
    // only logs, and the views stay usable in this table.
    [](QString k, QString t) -> QCoro::Task<void> {
        const bool ok = co_await platform::preferences().setString(k, t);
        if (!ok) {
            qWarning().noquote() << "[rtable] saved views not written: the preference store refused";
        }
    }(key, text);
}

void RDataTable::_loadViews()
{
    const auto text = platform::preferences().getString(rViewsKey(m_options.columns, m_options.title));
    if (!text || text->isEmpty()) {
        return;
    }
    QString error;
    const auto views = rParseViews(*text, &error);
    if (!views) {
        qWarning().noquote() << "[rtable] saved views unreadable: " + error;
        // Unreadable text leaves the table without views but does not touch the stored text; the
        // next save or delete of a view overwrites it.
        m_views.clear();
        return;
    }
    m_views = *views;
}

void RDataTable::_addCondition(const QString& field)
{
    for (const RFilterable& f : _filterable(m_options.columns)) {
        if (f.key != field) {
            continue;
        }
        QPointer<RDataTable> self(this);
        const QString label = m_options.columns.at(f.column).label;
        // The table goes in as a guarded pointer because it may be destroyed while the dialog is
        // open; it is tested again after the co_await before the chip is added.
        [](QPointer<RDataTable> table, RFilterable fld, QString lbl) -> QCoro::Task<void> {
            const QPointer<QWidget> ctx(table.data());
            const std::optional<RFilter> chosen = co_await rConditionDialog(ctx, fld, lbl);
            if (table && chosen) {
                table->_addFacet(*chosen);
            }
        }(self, f, label);
        return;
    }
}

void RDataTable::_saveCurrentView()
{
    QPointer<RDataTable> self(this);
    QStringList captions;
    for (const RFilter& f : m_pipe.facets) {
        captions.append(f.label());
    }
    [](QPointer<RDataTable> table, QStringList caps) -> QCoro::Task<void> {
        const QPointer<QWidget> ctx(table.data());
        const std::optional<QString> name = co_await rSaveViewDialog(ctx, caps);
        // An empty name comes back from the dialog as a value and not as none, so it is dropped
        // here. saveView then takes the chips from the pipeline; the captions were only for show.
        if (table && name && !name->isEmpty()) {
            table->saveView(*name);
        }
    }(self, captions);
}

// ---- screen memory -------------------------------------------------------------------------

void RDataTable::rememberScreen()
{
    // Remembering is opt-in: without a memory key nothing is kept. The sort is not part of it, and
    // the selected row and scroll offset are stored separately by rememberPlace.
    if (!m_options.memoryKey) {
        return;
    }
    TableMemory memory;
    memory.search = m_pipe.query;
    for (const RFilter& f : m_pipe.facets) {
        memory.filters.append(f.toJson().toVariantMap());
    }
    ScreenMemory::rememberTable(*m_options.memoryKey, memory);
}

void RDataTable::restoreScreen()
{
    if (!m_options.memoryKey) {
        return;
    }
    const auto memory = ScreenMemory::recallTable(*m_options.memoryKey);
    if (!memory) {
        return;
    }
    // Keeps setText from calling onSearch and from running the pipeline while the constructor is
    // still loading widths and hidden columns.
    m_settingQuery = true;
    m_search->setText(memory->search);
    m_settingQuery = false;
    m_pipe.query = memory->search;
    for (const QVariant& v : memory->filters) {
        // A filter that cannot be read is left out, and the others are still restored.
        if (auto f = RFilter::fromJson(QJsonObject::fromVariantMap(v.toMap()))) {
            m_pipe.facets.append(*f);
        }
    }
}

// ---- place ---------------------------------------------------------------------------------

QString RDataTable::_placeId() const
{
    return rPlaceId(m_options.columns, m_options.memoryKey);
}

bool RDataTable::event(QEvent* event)
{
    const bool done = QWidget::event(event);
    // Events can arrive before build() has made the body, hence the test of m_view.
    if (m_view && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        const bool resolvedBefore = m_surroundingsResolved;
        // A parent chain with a page storage resolves them; the first showing does in any case.
        resolveSurroundings(event->type() == QEvent::Show);
        // The rows may have been built before the place was known.
        if (!resolvedBefore && _restorePlace()) {
            m_view->viewport()->update();
            rebuildToolbar();
        }
        // A scroll kept from before the first showing is applied one turn later, when the layout
        // caused by the showing has settled.
        if (event->type() == QEvent::Show && m_placeScroll) {
            QTimer::singleShot(0, this, &RDataTable::applyPlaceScroll);
        }
    }
    return done;
}

// Takes effect once. With `final` false a missing storage leaves the question open for the next
// parent change; with it true the table settles for having none.
void RDataTable::resolveSurroundings(bool final)
{
    if (m_surroundingsResolved) {
        return;
    }
    RPageStorage* storage = RPageStorage::nearest(this);
    if (!storage && !final) {
        return;
    }
    m_surroundingsResolved = true;
    m_storage = storage;
    if (storage) {
        m_place = rReadPlace(storage->read(_placeId()));
    }
    QScrollBar* bar = m_view->verticalScrollBar();
    m_offset = bar->value();
    // The offset is mirrored on each scroll, so rememberPlace can use it in the destructor without
    // asking the scroll bar.
    m_offsetWatch = connect(bar, &QScrollBar::valueChanged, this, [this](int value) { m_offset = value; });
}

bool RDataTable::_restorePlace()
{
    // Without visible rows the place is kept for a later run, since a table often starts empty and
    // gets its rows afterwards.
    if (!m_place || m_pipe.visible().isEmpty()) {
        return false;
    }
    const RTablePlace place = *m_place;
    // Used up here, so later runs do not throw the user back to the old place.
    m_place.reset();
    // A stored cursor of 12 with only 10 visible rows is dropped, but its scroll offset is still
    // applied.
    if (place.cursor >= 0 && place.cursor < m_pipe.visible().size()) {
        m_cursor = place.cursor;
    }
    // The scroll waits for the body's layout; a table not shown yet scrolls when it shows.
    m_placeScroll = place.offset;
    if (isVisible()) {
        QTimer::singleShot(0, this, &RDataTable::applyPlaceScroll);
    }
    return true;
}

void RDataTable::applyPlaceScroll()
{
    if (!m_placeScroll || !isVisible()) {
        return;
    }
    // Layouts are forced from the outside in, then the rows. Otherwise the scroll bar could still
    // have its old maximum, and with a maximum of 0 an offset of 400 would be clamped to 0.
    if (layout()) {
        layout()->activate();
    }
    if (QWidget* card = m_view->parentWidget(); card && card->layout()) {
        card->layout()->activate();
    }
    m_view->doItemsLayout();
    // A body without height cannot scroll yet, so m_placeScroll is left set for the next showing.
    if (m_view->viewport()->height() <= 0) {
        return;
    }
    QScrollBar* bar = m_view->verticalScrollBar();
    const double offset = std::clamp(*m_placeScroll, 0.0, double(bar->maximum()));
    m_placeScroll.reset();
    bar->setValue(qRound(offset));
    // valueChanged does not fire when the value stays the same, so the offset is also taken over
    // directly.
    m_offset = bar->value();
    if (m_cursor >= 0) {
        // Tells _autoFocusSearch, whose timers may fire later, to leave the focus on the body so
        // that the arrow keys go on from the restored row.
        m_placeTookFocus = true;
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

void RDataTable::rememberPlace()
{
    // Ends the mirroring first, so the scroll bar cannot change the offset any more. A scroll
    // still waiting to be applied is stored in preference to the bar's own value, because a table
    // closed early would otherwise lose its position.
    QObject::disconnect(m_offsetWatch);
    if (!m_storage) {
        return;
    }
    // A place read but never shown (no rows came, or the table never showed) is kept as it was.
    RTablePlace place{m_cursor, m_placeScroll.value_or(m_offset)};
    if (m_place) {
        place = *m_place;
    }
    m_storage->write(_placeId(), rPlaceEntry(place));
}
