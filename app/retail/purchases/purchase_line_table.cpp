/*
 * Shows the lines of a purchase as a table of live cell widgets, with a second page for expense
 * lines. PurchaseLineModel mirrors the state's list of lines and supplies painted text and
 * colours, while PurchaseLineTable lays pickers, buttons and fields over the cells. Handlers pass
 * their edits to changed(), which runs them through the state's _setState. The state's changed
 * signal leads back to refresh(), which updates the tabs, the model and then the cells, in that
 * order. Cells carry a signature of the data they were built from, so a refresh replaces just the
 * ones whose data differs and typing focus survives.
 */
#include "retail/purchases/purchase_line_table.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/account_picker.h"
#include "retail/accounting/qb_forms/expense_lines_editor.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/accounting/qb_forms/qb_name_dialogs.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/purchases/purchase_line_delegates.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_trace.h"
#include "retail/services/tax_catalog.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/line_discount_dialog.h"
#include "retail/widgets/line_location_picker.h"
#include "retail/widgets/line_table_view.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/serial_capture_sheet.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace purchase_line_cols;

namespace purchase_line_cols {

// Item has no width here and falls to the default of 0, because the table stretches that column
// over whatever the fixed ones leave. A new fixed column needs an entry, or it is sized from 0.
int width(int column)
{
    switch (column) {
    case Number:
        return 32;
    case Location:
        return 170;
    case Qty:
        return 72 + 6;
    case Unit:
        return 56;
    case Cost:
        return 96 + 6;
    case Discount:
        return 84 + 6;
    case Tax:
        return 84;
    case Amount:
        return 92 + 10;
    case Job:
        return 160;
    case Billable:
        return 62;
    case Class:
        return 130;
    case Delete:
        return 30;
    default:
        return 0;
    }
}

QString header(int column)
{
    switch (column) {
    case Number:
        return QStringLiteral("#");
    case Location:
        return QStringLiteral("LOCATION");
    case Item:
        return QStringLiteral("ITEM");
    case Qty:
        return QStringLiteral("QTY");
    case Unit:
        return QStringLiteral("U/M");
    case Cost:
        return QStringLiteral("COST");
    case Discount:
        return QStringLiteral("DISC.");
    case Tax:
        return QStringLiteral("TAX");
    case Amount:
        return QStringLiteral("AMOUNT");
    case Job:
        return QStringLiteral("CUSTOMER:JOB");
    case Billable:
        return QStringLiteral("BILLABLE");
    case Class:
        return QStringLiteral("CLASS");
    default:
        return {};
    }
}

bool rightAligned(int column)
{
    return column == Qty || column == Cost || column == Discount || column == Amount;
}

// The two values differ by 130, the width of the Class column. In both cases the fixed columns
// leave 248 pixels for Item: 1344 less 1096 with classes, 1214 less 966 without. Change these
// figures together with width().
int minWidth(bool withClasses)
{
    return withClasses ? 1344 : 1214;
}

} // namespace purchase_line_cols

namespace {

// The bold name of the ITEM cell: a double click opens the item 360 sheet.
class ItemNameLabel : public QLabel {
public:
    ItemNameLabel(const QString& text, std::function<void()> open)
        : QLabel(text), m_open(std::move(open))
    {
        setObjectName(QStringLiteral("pe-item-name"));
        setWordWrap(true);
        // Long names wrap, but the label stops at two text lines plus 4 pixels, so one name cannot
        // stretch its row without limit.
        setMaximumHeight(fontMetrics().lineSpacing() * 2 + 4);
        QFont f = font();
        f.setBold(true);
        setFont(f);
        setToolTip(QStringLiteral("Double-click for Product 360"));
        setToolTipDuration(-1);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_open) {
            m_open();
        }
    }

private:
    std::function<void()> m_open;
};

// What the ITEM cell draws from; the description and lot fields are left out, as they hold the
// text being typed themselves (a new cell would take their focus away).
QString lineSignature(const _PLine& l)
{
    return QStringList{l.name,
                       l.sku,
                       QString::number(l.lastPaid.value_or(-1)),
                       l.lastPaidOn.value_or(QString()),
                       QString::number(l.catalogueCost.value_or(-1)),
                       QString::number(l.serials.size()),
                       QString::number(purchase_cells::serialUnits(l)),
                       l.mfgDate ? l.mfgDate->toString(Qt::ISODate) : QString(),
                       l.expDate ? l.expDate->toString(Qt::ISODate) : QString(),
                       QString::number(quintptr(&l))}
        .join(QChar(0x1F));
}

// An absent id gives "-" rather than "0", so a signature can tell no choice from an id of zero.
QString optText(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("-");
}

} // namespace

PurchaseLineModel::PurchaseLineModel(_PurchaseEditorScreenState* state, QObject* parent)
    : QAbstractTableModel(parent), m_state(state)
{
    refresh();
}

// Compares the addresses of the state's lines with those shown last. If the same lines stand in
// the same order, it only announces changed data, because a model reset makes the view drop its
// cell widgets and open editors, and with them the cursor of whoever is typing. A line added,
// removed or moved takes the reset path. The raw pointers in m_shown are compared and never
// followed.
void PurchaseLineModel::refresh()
{
    QList<const _PLine*> now;
    if (m_state) {
        for (const auto& l : m_state->_lines) {
            now.append(l.get());
        }
    }
    if (now == m_shown) {
        if (!m_shown.isEmpty()) {
            emit dataChanged(index(0, 0), index(int(m_shown.size()) - 1, Count - 1));
        }
        return;
    }
    beginResetModel();
    m_shown = now;
    endResetModel();
}

// Checks the row against both lists, since the state's lines can already have changed while
// m_shown still describes the last refresh. Returns null for a row outside either one, so callers
// must test the result.
std::shared_ptr<_PLine> PurchaseLineModel::lineAt(int row) const
{
    if (!m_state || row < 0 || row >= m_state->_lines.size() || row >= m_shown.size()) {
        return nullptr;
    }
    return m_state->_lines.at(row);
}

// Turns a raw line pointer back into a shared one by searching the state's list. A line that has
// left the list gives null, and the pointer itself is compared but not followed.
std::shared_ptr<_PLine> PurchaseLineModel::share(const _PLine* line) const
{
    if (!m_state) {
        return nullptr;
    }
    for (const auto& l : m_state->_lines) {
        if (l.get() == line) {
            return l;
        }
    }
    return nullptr;
}

// Counts the rows of the last refresh, not the state's live list, so the count the view sees
// changes only inside a model reset, as Qt requires. Valid parents have no rows, because the table
// is flat.
int PurchaseLineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int PurchaseLineModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count;
}

QVariant PurchaseLineModel::data(const QModelIndex& index, int role) const
{
    const std::shared_ptr<_PLine> line = lineAt(index.row());
    if (!line) {
        return {};
    }
    const int col = index.column();
    // Qty and Cost hand out the text as typed, while Discount and Amount are worked out from the
    // line at each call, so no total is stored in the model.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (col) {
        case Number:
            return index.row() + 1;
        case Qty:
            return line->qtyCtrl.text;
        case Unit:
            return line->unit.isEmpty() ? QStringLiteral("—") : line->unit;
        case Cost:
            return line->costCtrl.text;
        case Discount:
            return purchase_cells::discountText(*line) + QStringLiteral("  ▾");
        case Amount:
            return RetailFmt::money(purchase_cells::amount(*line));
        // The remaining columns are filled by cell widgets. Text returned for them would be
        // painted underneath the widget.
        default:
            return {};
        }
    }
    if (role == PurchaseFieldDelegate::PrefixRole) {
        return RetailFmt::symbol;
    }
    if (role == Qt::TextAlignmentRole) {
        if (rightAligned(col)) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (col == Number || col == Billable) {
            return int(Qt::AlignCenter);
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && col == Discount) {
        return purchase_cells::discountTooltip(*line);
    }
    if (role == Qt::FontRole &&
        (col == Amount || (col == Discount && purchase_cells::hasDiscount(*line)))) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::ForegroundRole) {
        if (col == Discount) {
            return purchase_cells::hasDiscount(*line) ? RetailTheme::mainText()
                                                      : RetailTheme::mutedText();
        }
        if (col == Number || (col == Unit && line->unit.isEmpty())) {
            return RetailTheme::mutedText();
        }
    }
    // Stripes rows with an odd index, so the second, fourth and sixth lines on screen are shaded.
    if (role == Qt::BackgroundRole && index.row() % 2 == 1) {
        return RetailTheme::rowStripe();
    }
    return {};
}

QVariant PurchaseLineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return header(section);
    }
    if (role == Qt::TextAlignmentRole) {
        return int((rightAligned(section) ? Qt::AlignRight
                    : section == Billable ? Qt::AlignHCenter
                                          : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    }
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        // Header text is 1.5 points smaller than the default font but never below 7: a 10 point
        // font gives 8.5, and an 8 point font gives 7 rather than 6.5.
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1.5));
        return f;
    }
    return {};
}

// Cells are enabled but not selectable, which fits the view's NoSelection mode. Enabled is still
// needed for clicks on the Discount cell to be reported.
Qt::ItemFlags PurchaseLineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == Qty || index.column() == Cost) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

// Builds both pages once and wires the hooks. The final refresh() uses the tabs, model, view,
// labels and pages, so it has to stay after all of them have been created.
PurchaseLineTable::PurchaseLineTable(_PurchaseEditorScreenState* state, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("pe-lines-card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    // The tabs report true for items, while the state stores the opposite flag, hence the negation
    // here and again in refresh().
    m_tabs = new ExpenseItemTabs(true, 0, 0, [this](bool items) {
        changed([this, items] { m_state->_onExpenses = !items; });
    });
    m_tabs->setObjectName(QStringLiteral("pe-tabs"));
    col->addWidget(m_tabs);

    m_pages = new QStackedWidget(this);
    col->addWidget(m_pages, 1);

    // Items.
    m_itemsPage = new QWidget;
    auto* items = new QVBoxLayout(m_itemsPage);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(6);
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QStringLiteral("Items on this bill"));
    heading->setObjectName(QStringLiteral("pe-items-title"));
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    titleRow->addWidget(heading);
    titleRow->addStretch(1);
    // An empty slot at first. It stays hidden until setTaxForAllControl() puts a control in it and
    // the bill has at least two lines.
    m_taxForAll = new QWidget;
    m_taxForAll->setObjectName(QStringLiteral("pe-tax-for-all"));
    auto* taxRow = new QHBoxLayout(m_taxForAll);
    taxRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_taxForAll);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("pe-line-count"));
    titleRow->addWidget(m_count);
    items->addWidget(title);

    m_model = new PurchaseLineModel(state, this);
    auto* view = new LineTableView;
    view->removeRow = [this](int row) {
        if (const auto line = m_model->lineAt(row)) {
            deleteLine(line);
        }
    };
    m_view = view;
    m_view->setObjectName(QStringLiteral("pe-lines"));
    m_view->setModel(m_model);
    m_view->verticalHeader()->hide();
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    // No click or key opens an editor, because rebuildCells() keeps one open for good in each Qty
    // and Cost cell.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view must not take Tab for its own cell navigation. The order of fields is decided by
    // tabFrom(), reached through the delegate's onTab hook.
    m_view->setTabKeyNavigation(false);
    m_view->setShowGrid(false);
    m_view->setWordWrap(true);
    m_view->setStyleSheet(QStringLiteral("QTableView::item { border-bottom: 1px solid %1; }")
                              .arg(RetailTheme::line().name()));
    m_view->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: %1; border: none;"
                       " border-bottom: 1px solid %2; padding: 4px; }")
            .arg(RetailTheme::head().name(), RetailTheme::line().name()));
    m_view->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    m_view->verticalHeader()->setDefaultSectionSize(44);
    PurchaseFieldDelegate::Hooks hooks;
    hooks.lineAt = [this](const QModelIndex& at) { return m_model->lineAt(at.row()); };
    hooks.share = [this](const _PLine* raw) { return m_model->share(raw); };
    // The hook's arguments are not needed. Calling changed() without a function still passes
    // through _setState, so that totals and hints can follow the new figure.
    hooks.onEdited = [this](const std::shared_ptr<_PLine>&, bool) { changed(); };
    // Enter in Qty moves to Cost on the same row. Enter in Cost asks for the search box, both
    // through the state's focus request and through the signal. If the line has left the list its
    // row is -1, and focusField() then does nothing.
    hooks.onEnter = [this](const std::shared_ptr<_PLine>& line, bool qty) {
        const int row = int(m_state ? m_state->_lines.indexOf(line) : -1);
        if (qty) {
            focusField(row, false);
        } else {
            if (m_state) {
                m_state->_searchFocus.request();
            }
            emit focusSearchRequested();
        }
    };
    hooks.onTab = [this](const std::shared_ptr<_PLine>& line, bool qty) { tabFrom(line, qty); };
    // One delegate object serves both columns. The destructor relies on this when it takes the
    // event filter off all fields through the Qty column alone.
    auto* fields = new PurchaseFieldDelegate(Qty, hooks, this);
    m_view->setItemDelegateForColumn(Qty, fields);
    m_view->setItemDelegateForColumn(Cost, fields);
    QHeaderView* head = m_view->horizontalHeader();
    head->setMinimumSectionSize(24);
    for (int c = 0; c < Count; ++c) {
        if (c == Item) {
            head->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            head->setSectionResizeMode(c, QHeaderView::Fixed);
            head->resizeSection(c, purchase_line_cols::width(c));
        }
    }
    // Discount is painted text with no widget on top, so its click arrives through the view. The
    // other clickable columns have widgets that handle their own clicks.
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex& at) {
        if (at.column() == Discount) {
            if (const auto line = m_model->lineAt(at.row())) {
                diagnostics::safeRun([this, line] { return _editLineDiscount(line); });
            }
        }
    });

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("pe-lines-scroll"));
    // The view grows with the scroll area but not below the minimum width set in refresh(). In a
    // narrower window the outer area scrolls sideways, header included.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_view);
    items->addWidget(m_scroll, 1);
    m_empty = new QLabel(kEmptyText);
    m_empty->setObjectName(QStringLiteral("pe-lines-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(80);
    items->addWidget(m_empty);
    m_pages->addWidget(m_itemsPage);

    // Expenses.
    m_expensesPage = new QWidget;
    auto* exp = new QVBoxLayout(m_expensesPage);
    exp->setContentsMargins(0, 0, 0, 0);
    m_banner = new QLabel;
    m_banner->setObjectName(QStringLiteral("pe-read-banner"));
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(QStringLiteral("QLabel { background: #E8F1FD; color: #1E4E8C;"
                                           " border-radius: 6px; padding: 8px; }"));
    exp->addWidget(m_banner);
    // The editor gets pointers to the state's own expense lines and chart, not copies, so without
    // a state there is nothing to give it and it is not created. m_expenses is set only on this
    // path.
    if (state) {
        ExpenseLinesEditor::Params p;
        p.lines = &state->_expenseLines;
        p.chart = &state->_chart;
        p.onChanged = [this] { changed(); };
        p.primaryType = QStringLiteral("expenses");
        p.showCustomerJob = true;
        p.showTracking = true;
        m_expenses = new ExpenseLinesEditor(p);
        exp->addWidget(m_expenses, 1);
    }
    auto* help = new QLabel(QStringLiteral(
        "For what this bill is for that is not an item: rent, a phone bill, freight billed on its "
        "own, the accountant. Each line is charged to its account."));
    help->setObjectName(QStringLiteral("pe-expenses-help"));
    help->setWordWrap(true);
    exp->addWidget(help);
    m_pages->addWidget(m_expensesPage);

    if (state) {
        connect(state, &_PurchaseEditorScreenState::changed, this, &PurchaseLineTable::refresh);
    }
    // The lot row follows the business's lot and expiry settings once they are read.
    connect(&RetailTrace::instance(), &RetailTrace::changed, this, &PurchaseLineTable::refresh);
    refresh();
}

PurchaseLineTable::~PurchaseLineTable()
{
    // The open fields go after this body: they must not call back into a half-gone table.
    if (m_view) {
        // The view's children are destroyed by the QWidget base, after this class's members are
        // gone. A field losing focus at that point would reach the delegate, whose hooks use this
        // table.
        for (QLineEdit* edit : m_view->findChildren<QLineEdit*>()) {
            edit->removeEventFilter(m_view->itemDelegateForColumn(Qty));
        }
    }
}

// The refresh is needed because the slot's visibility depends on whether its layout holds
// anything.
void PurchaseLineTable::setTaxForAllControl(QWidget* control)
{
    m_taxForAll->layout()->addWidget(control);
    refresh();
}

// Gives null for a row or column outside the model and for a cell that has no widget, so the
// result must be tested.
QWidget* PurchaseLineTable::cell(int row, int column) const
{
    return m_view->indexWidget(m_model->index(row, column));
}

// The common way for edits made here to reach the state. It drops the edit when there is no state
// or the state reports that it is gone, so a callback that arrives late changes nothing. An empty
// function is replaced by one that does nothing, because calling an empty std::function throws.
void PurchaseLineTable::changed(const std::function<void()>& change)
{
    if (!m_state || m_state->_gone()) {
        return;
    }
    m_state->_setState(change ? change : [] {});
}

// Brings the whole widget into line with the state. m_refreshing turns away nested calls, since
// steps in here can raise signals that lead back to this method. The early returns come before the
// flag is set. Any return added further down must clear it, or the table would never refresh
// again.
void PurchaseLineTable::refresh()
{
    if (!m_state || m_state->_gone() || m_refreshing) {
        return;
    }
    m_refreshing = true;
    m_state->_fillUnits();
    const bool bill = !m_state->_isPo();
    // When _isPo() is true the tabs are hidden and the items page is shown, even if _onExpenses is
    // still set in the state.
    const bool onExpenses = bill && m_state->_onExpenses;
    m_tabs->setVisible(bill);
    if (bill) {
        double items = 0;
        for (const auto& l : m_state->_lines) {
            const double a = purchase_cells::amount(*l);
            // Tax is added line by line at the line's own rate: an amount of 200 with taxPct 15
            // adds 230 to the items total.
            items += a + a * l->taxPct / 100;
        }
        const NetTax e = expenseTotals(m_state->_expenseLines);
        m_tabs->setItems(!onExpenses);
        // The expenses total goes first and the items total second. Both are doubles, so swapping
        // them would compile without complaint.
        m_tabs->setAmounts(e.net + e.tax, items);
    }
    m_pages->setCurrentWidget(onExpenses ? m_expensesPage : m_itemsPage);
    // The banner sits on the expenses page, so it is seen only while that page is in front. The
    // optional summary is read only after this check.
    const bool banner = m_state->_readSummary.has_value();
    m_banner->setVisible(banner);
    if (banner) {
        m_banner->setText(QStringLiteral("Read from ") + m_state->_readFrom + QStringLiteral(". ") +
                          *m_state->_readSummary);
    }

    const int n = int(m_state->_lines.size());
    m_count->setText(QString::number(n) + QStringLiteral(" line(s)"));
    // Setting one tax for the whole bill is offered from two lines up. With a single line, that
    // line's own tax cell does the same.
    m_taxForAll->setVisible(n >= 2 && m_taxForAll->layout()->count() > 0);
    const bool classes = !m_state->_classes.isEmpty();
    m_view->setColumnHidden(Class, !classes);
    m_view->setMinimumWidth(minWidth(classes));
    m_view->horizontalHeader()->setMinimumSectionSize(24);
    // Must run before rebuildCells(), which needs valid indexes for new rows. If the model resets
    // here, the view loses its cell widgets and they are all built again below.
    m_model->refresh();
    m_scroll->setVisible(n > 0);
    m_empty->setVisible(n == 0);
    rebuildCells();
    m_refreshing = false;
}

// Keeps the present widget when its stored signature matches, and otherwise builds a new one and
// hands it to the view, which takes ownership and disposes of the old one. The signature must
// therefore cover everything the widget shows. Leave something out and the cell keeps its old
// look; put in something that changes with each keystroke and the field loses focus while in use.
void PurchaseLineTable::placeCell(int row, int column, const QString& signature,
                                  const std::function<QWidget*()>& make)
{
    const QModelIndex at = m_model->index(row, column);
    QWidget* present = m_view->indexWidget(at);
    if (present && present->property("peSignature").toString() == signature) {
        return;
    }
    // A null result clears the cell and stores no signature, so the next refresh tries again. The
    // Location cell uses this while the locations are not there yet.
    QWidget* made = make ? make() : nullptr;
    if (made) {
        made->setProperty("peSignature", signature);
    }
    m_view->setIndexWidget(at, made);
}

// Walks a copy of the list, which keeps each line alive during the pass. The functions given to
// placeCell() run at once or not at all, so they may hold a shared pointer. Handlers that live on
// inside a widget hold a weak one instead, so that a widget does not keep a deleted line alive.
void PurchaseLineTable::rebuildCells()
{
    const QList<std::shared_ptr<_PLine>> lines = m_state->_lines;
    const bool wantsSerials = m_state->_wantsSerials();
    // The pickers are rebuilt when the locations arrive ("-" becomes a number) or when their count
    // changes.
    const QString locSig = m_state->_locations ? QString::number(m_state->_locations->names.size())
                                               : QStringLiteral("-");
    for (int r = 0; r < lines.size(); ++r) {
        const std::shared_ptr<_PLine> line = lines[r];
        const QString ptr = QString::number(quintptr(line.get()));

        placeCell(r, Location,
                  ptr + locSig + optText(line->lineLocationId) + line->expenseAccountLabel +
                      (line->tracksStock ? QStringLiteral("s") : QStringLiteral("n")),
                  [this, line] { return locationCell(line); });
        // Only the line's address and name are in this signature. A new cost, date or serial count
        // leaves the cell and its description field in place, and fillItemParts() redraws the part
        // below them.
        placeCell(r, Item, ptr + line->name, [this, line] { return itemCell(line); });
        // Must follow the Item cell, because it fills a container inside it. The letters w, l and
        // e record which settings are on, so switching serials, lot numbers or expiry dates
        // redraws the parts although the line itself is unchanged.
        fillItemParts(
            r, line,
            lineSignature(*line) + (wantsSerials ? QStringLiteral("w") : QString()) +
                (RetailTrace::instance().lotNumbersOn() ? QStringLiteral("l") : QString()) +
                (RetailTrace::instance().productExpiryOn() ? QStringLiteral("e") : QString()));

        LineTaxInputs tax;
        tax.taxId = line->taxRateId;
        tax.taxName = line->taxName;
        tax.taxPct = line->taxPct;
        tax.unknownRate = line->taxUnresolved;
        placeCell(r, Tax,
                  ptr + optText(line->taxRateId) + line->taxName + QString::number(line->taxPct) +
                      (line->taxUnresolved ? QStringLiteral("u") : QString()),
                  [this, line, tax] {
                      QPointer<PurchaseLineTable> self(this);
                      std::weak_ptr<_PLine> weak = line;
                      auto* picker = new LineTaxPicker(
                          tax, [self, weak](std::optional<qint64> id, double pct) {
                              if (const auto l = weak.lock(); self && l) {
                                  self->setLineTax(l, id, pct);
                              }
                          });
                      picker->setObjectName(QStringLiteral("pe-tax"));
                      return picker;
                  });

        placeCell(r, Job, ptr + optText(line->contactId) + line->contactName, [this, line] {
            auto* b = new QPushButton(line->contactId ? line->contactName
                                                      : QStringLiteral("Customer:Job"));
            b->setObjectName(QStringLiteral("pe-job"));
            b->setIcon(asset_icons::icon(QStringLiteral("person"), RetailTheme::mutedText(), 14));
            if (!line->contactId) {
                b->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::mutedText().name()));
            }
            std::weak_ptr<_PLine> weak = line;
            // The click looks the line up again through the weak pointer, and does nothing if the
            // line no longer exists.
            connect(b, &QPushButton::clicked, this, [this, weak] {
                if (const auto l = weak.lock()) {
                    diagnostics::safeRun([this, l] { return _pickJob(l); });
                }
            });
            return b;
        });

        const bool hasCustomer = line->contactId.has_value();
        placeCell(r, Billable,
                  ptr + (hasCustomer ? QStringLiteral("c") : QString()) +
                      (line->billable ? QStringLiteral("b") : QString()) + line->contactName,
                  [this, line, hasCustomer] {
                      auto* holder = new QWidget;
                      auto* h = new QHBoxLayout(holder);
                      h->setContentsMargins(0, 0, 0, 0);
                      auto* box = new QCheckBox;
                      box->setObjectName(QStringLiteral("pe-billable"));
                      box->setFocusPolicy(Qt::NoFocus);
                      // Set before the toggled signal is connected, so showing the stored value is
                      // not taken for an edit by the user.
                      box->setChecked(line->billable && hasCustomer);
                      box->setEnabled(hasCustomer);
                      box->setToolTip(hasCustomer
                                          ? QStringLiteral("Re-charge this cost to ") +
                                                line->contactName
                                          : QStringLiteral("Choose the Customer:Job first"));
                      std::weak_ptr<_PLine> weak = line;
                      connect(box, &QCheckBox::toggled, this, [this, weak](bool on) {
                          if (const auto l = weak.lock()) {
                              // The customer is checked again when the box is toggled, which keeps
                              // the rule that a line without a customer is never marked billable
                              // through this box.
                              changed([l, on] { l->billable = on && l->contactId.has_value(); });
                          }
                      });
                      h->addWidget(box, 0, Qt::AlignCenter);
                      return holder;
                  });

        // With no classes refresh() hides the column, so no picker is built for it.
        if (!m_state->_classes.isEmpty()) {
            placeCell(r, Class,
                      ptr + optText(line->classId) + QString::number(m_state->_classes.size()),
                      [this, line] {
                          RetailClassPicker::Inputs in;
                          in.classes = m_state->_classes;
                          in.classId = line->classId;
                          in.hint = QStringLiteral("—");
                          in.noneLabel = QStringLiteral("No class");
                          std::weak_ptr<_PLine> weak = line;
                          in.onChanged = [this, weak](std::optional<qint64> id) {
                              if (const auto l = weak.lock()) {
                                  changed([l, id] { l->classId = id; });
                              }
                          };
                          auto* picker = new RetailClassPicker(in);
                          picker->setObjectName(QStringLiteral("pe-class"));
                          return picker;
                      });
        }

        placeCell(r, Delete, ptr, [this, line] {
            auto* del = new QToolButton;
            del->setObjectName(QStringLiteral("pe-delete-line"));
            del->setText(QStringLiteral("✕"));
            del->setToolTip(QStringLiteral("Delete line (Ctrl+Del)"));
            del->setFocusPolicy(Qt::NoFocus);
            del->setAutoRaise(true);
            del->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::error().name()));
            std::weak_ptr<_PLine> weak = line;
            connect(del, &QToolButton::clicked, this, [this, weak] {
                if (const auto l = weak.lock()) {
                    deleteLine(l);
                }
            });
            return del;
        });

        for (const int c : {int(Qty), int(Cost)}) {
            const QModelIndex at = m_model->index(r, c);
            // Editors are open already unless the row is new or the model was reset. Opening them
            // just where needed keeps the cursor and selection in a field that is being used.
            if (!m_view->isPersistentEditorOpen(at)) {
                m_view->openPersistentEditor(at);
            }
            // indexWidget() also returns open editors. They are refilled by hand because the model
            // announces changes for the whole table at once, and for such a range the view
            // repaints without updating its editors.
            if (QWidget* editor = m_view->indexWidget(at)) {
                m_view->itemDelegateForColumn(c)->setEditorData(editor, at);
            }
        }
        if (QWidget* item = cell(r, Item)) {
            // The layout is activated first so that the size hint counts parts added a moment ago.
            // The row is that height plus 8, but at least 44: a hint of 60 gives 68, a hint of 30
            // gives 44.
            item->layout()->activate();
            m_view->setRowHeight(r, std::max(44, item->sizeHint().height() + 8));
        }
        // A focus asked for by the editor (Tab from the search box, Enter in a field).
        if (line->qtyFocus.requested || line->costFocus.requested) {
            const bool qty = line->qtyFocus.requested;
            line->qtyFocus.requested = line->costFocus.requested = false;
            focusField(r, qty);
        }
    }
}

// A line that tracks stock gets a location picker, and any other line gets a button for its
// expense account. Returns null while the locations are missing, which leaves the cell empty until
// a later refresh.
QWidget* PurchaseLineTable::locationCell(const std::shared_ptr<_PLine>& line)
{
    std::weak_ptr<_PLine> weak = line;
    if (line->tracksStock) {
        if (!m_state->_locations) {
            return nullptr;
        }
        LineLocationInputs in;
        in.locations = *m_state->_locations;
        in.variationId = line->variationId;
        in.lineLocationId = line->lineLocationId;
        // The location that applies when the line names none, worked out from the locations alone.
        // Picking it stores no id, so the line keeps following the default. If it is 3, picking 3
        // clears the line's id and picking 5 stores 5.
        const qint64 own = line_location::effectiveId(LineLocationInputs{in.locations, {}, {}});
        auto* picker = new LineLocationPicker(in, [this, weak, own](std::optional<qint64> id) {
            if (const auto l = weak.lock()) {
                changed([l, id, own] { l->lineLocationId = id && *id != own ? id : std::nullopt; });
            }
        });
        picker->setObjectName(QStringLiteral("pe-location"));
        return picker;
    }
    auto* chip = new QToolButton;
    chip->setObjectName(QStringLiteral("pe-expense-account"));
    chip->setFixedHeight(30);
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setIcon(asset_icons::icon(QStringLiteral("box"), RetailTheme::mutedText(), 14));
    const bool blank = line->expenseAccountLabel.isEmpty();
    chip->setText(blank ? QStringLiteral("Expense account") : line->expenseAccountLabel);
    chip->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 6px;"
                       " padding: 2px 8px; color: %2; }")
            .arg(RetailTheme::line().name(),
                 (blank ? RetailTheme::mutedText() : RetailTheme::mainText()).name()));
    connect(chip, &QToolButton::clicked, this, [this, weak] {
        if (const auto l = weak.lock()) {
            diagnostics::safeRun([this, l] { return _pickLineExpense(l); });
        }
    });
    return chip;
}

// Builds the fixed frame of the cell: name, description and an empty container. fillItemParts()
// finds that container by its object name, so the name must stay the same in both places.
QWidget* PurchaseLineTable::itemCell(const std::shared_ptr<_PLine>& line)
{
    std::weak_ptr<_PLine> weak = line;
    QPointer<PurchaseLineTable> self(this);
    auto* cellWidget = new QWidget;
    cellWidget->setObjectName(QStringLiteral("pe-item"));
    auto* col = new QVBoxLayout(cellWidget);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(2);
    col->addWidget(new ItemNameLabel(line->name, [self, weak] {
        if (const auto l = weak.lock(); self && l) {
            self->openProduct360(l);
        }
    }));
    auto* desc = new QLineEdit(line->descCtrl.text);
    desc->setObjectName(QStringLiteral("pe-description"));
    desc->setPlaceholderText(QStringLiteral("Description"));
    desc->setFrame(false);
    // Writes the text straight to the line and does not call changed(), so typing here causes no
    // refresh. textEdited fires for user input only. With the field as context object, the
    // connection ends together with it.
    connect(desc, &QLineEdit::textEdited, desc, [weak](const QString& text) {
        if (const auto l = weak.lock(); l && !l->disposed()) {
            l->descCtrl.text = text;
        }
    });
    col->addWidget(desc);

    // The parts below follow the line's data without taking the description's focus away.
    auto* parts = new QWidget;
    parts->setObjectName(QStringLiteral("pe-item-parts"));
    auto* partsCol = new QVBoxLayout(parts);
    partsCol->setContentsMargins(0, 0, 0, 0);
    col->addWidget(parts);
    return cellWidget;
}

// Rebuilds the hint, the lot row and the serial chip when their signature changes. A freshly built
// Item cell has a container without a signature, so it is always filled. Nothing happens when the
// cell or its container is missing.
void PurchaseLineTable::fillItemParts(int row, const std::shared_ptr<_PLine>& line,
                                      const QString& signature)
{
    QWidget* cellWidget = cell(row, Item);
    auto* parts =
        cellWidget ? cellWidget->findChild<QWidget*>(QStringLiteral("pe-item-parts")) : nullptr;
    if (!parts || parts->property("peSignature").toString() == signature) {
        return;
    }
    parts->setProperty("peSignature", signature);
    std::weak_ptr<_PLine> weak = line;
    QPointer<PurchaseLineTable> self(this);
    for (QWidget* old : parts->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Out of the cell at once; deleted later, as a tapped hint may be running its click.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // All parts go into one holder, so the next rebuild finds a single direct child to remove.
    auto* holder = new QWidget(parts);
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(2);
    const purchase_cells::CostHint hint = purchase_cells::costHint(*line);
    if (!hint.text.isEmpty()) {
        auto* h = new QPushButton(hint.text);
        h->setObjectName(QStringLiteral("pe-cost-hint"));
        h->setFlat(true);
        h->setFocusPolicy(Qt::NoFocus);
        h->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; border: none; padding: 0;"
                           " color: %1; font-weight: %2; }")
                .arg((hint.lastPaid ? RetailTheme::primary() : RetailTheme::mutedText()).name(),
                     hint.lastPaid ? QStringLiteral("600") : QStringLiteral("400")));
        // Only a hint that carries a price can be clicked. The price is copied into the handler
        // and written to the cost field with two decimals, so 12.5 becomes "12.50".
        if (hint.price) {
            const double price = *hint.price;
            connect(h, &QPushButton::clicked, this, [this, weak, price] {
                if (const auto l = weak.lock()) {
                    changed([l, price] { l->costCtrl.set(QString::number(price, 'f', 2)); });
                }
            });
        }
        inner->addWidget(h);
    }
    RetailTrace& trace = RetailTrace::instance();
    // The lot row appears if either setting is on, and is told which of the two it should show.
    // Its hooks check both the table and the line before they act.
    if (trace.lotNumbersOn() || trace.productExpiryOn()) {
        PurchaseLotRow::Hooks hooks;
        hooks.pickDate = [self, weak](bool expiry) {
            if (const auto l = weak.lock(); self && l) {
                diagnostics::safeRun([self, l, expiry] { return self->_pickDate(l, expiry); });
            }
        };
        hooks.clearDate = [self, weak](bool expiry) {
            if (const auto l = weak.lock(); self && l) {
                // The flag selects the date: true clears the expiry date, false the manufacturing
                // date. _pickDate() reads it the same way.
                self->changed([l, expiry] { (expiry ? l->expDate : l->mfgDate).reset(); });
            }
        };
        inner->addWidget(
            new PurchaseLotRow(line, trace.lotNumbersOn(), trace.productExpiryOn(),
                               trace.expiryType() == QStringLiteral("add_manufacturing"), hooks));
    }
    if (line->serialised && m_state->_wantsSerials()) {
        auto* chipRow = new QHBoxLayout;
        chipRow->addWidget(new PurchaseSerialChip(*line, [self, weak] {
            if (const auto l = weak.lock(); self && l) {
                diagnostics::safeRun([self, l] { return self->_captureSerials(l); });
            }
        }));
        chipRow->addStretch(1);
        inner->addLayout(chipRow);
    }
    parts->layout()->addWidget(holder);
}

// Does nothing for a line that is no longer in the list, so a second request for the same line has
// no effect. The line leaves the list before it is disposed, and the captured pointer keeps it
// alive until both steps are done.
void PurchaseLineTable::deleteLine(const std::shared_ptr<_PLine>& line)
{
    if (!m_state || !m_state->_lines.contains(line)) {
        return;
    }
    changed([this, line] {
        m_state->_lines.removeOne(line);
        line->dispose();
    });
}

// An id of 0 counts as no tax, the same as an absent one, and the percentage is then forced to 0
// whatever was passed: id 0 with 15 stores no rate and 0, id 4 with 15 stores both. An explicit
// choice also ends the unresolved state. The name comes from the tax catalogue and stays empty for
// an id it does not hold.
void PurchaseLineTable::setLineTax(const std::shared_ptr<_PLine>& line, std::optional<qint64> taxId,
                                   double pct)
{
    changed([line, taxId, pct] {
        line->taxRateId = taxId && *taxId != 0 ? taxId : std::nullopt;
        line->taxPct = line->taxRateId ? pct : 0;
        line->taxUnresolved = false;
        const auto& rates = TaxCatalog::instance().rates();
        line->taxName = line->taxRateId && rates.contains(*line->taxRateId)
                            ? rates.value(*line->taxRateId).name
                            : QString();
    });
}

void PurchaseLineTable::openProduct360(const std::shared_ptr<_PLine>& line)
{
    const qint64 id = line->variationId;
    diagnostics::safeRun([this, id] { return showProduct360ForVariation(this, id); });
}

// The line is taken by value, here and in the coroutines below, so that it outlives the wait even
// if it is deleted meanwhile. The table may be destroyed while the dialog is open, so self is
// tested before any member is used again. An empty result means nothing was chosen, and the old
// discount stays.
QCoro::Task<void> PurchaseLineTable::_editLineDiscount(std::shared_ptr<_PLine> line)
{
    QPointer<PurchaseLineTable> self(this);
    const LineDiscount present = line->discount;
    const QString name = line->name;
    const double qty = line->qty();
    const double cost = line->cost();
    const std::optional<LineDiscount> picked =
        co_await showLineDiscountDialog(this, present, name, qty, cost);
    if (!self || !picked) {
        co_return;
    }
    // A result without a type, or with an amount that is not above zero, is stored as a plain
    // empty discount, so a line has one form of "no discount". The negated test also catches a NaN
    // amount.
    const LineDiscount d =
        picked->type.isEmpty() || !(picked->amount > 0) ? LineDiscount{} : *picked;
    self->changed([line, d] { line->discount = d; });
}

// Waits twice, first for the accounts on offer and then for the user's choice. After each wait
// both the table and the state are checked again, because either may have gone. The result goes to
// the state's _setLineExpense() together with the offered rows, not through changed().
QCoro::Task<void> PurchaseLineTable::_pickLineExpense(std::shared_ptr<_PLine> line)
{
    QPointer<PurchaseLineTable> self(this);
    QPointer<_PurchaseEditorScreenState> state(m_state);
    if (!state) {
        co_return;
    }
    const std::optional<QJsonArray> offered = co_await state->_lineExpenseAccounts();
    if (!self || !state || state->_gone()) {
        co_return;
    }
    // A posting map that could not be read says the same for this press; the next press asks
    // the books again.
    const QJsonArray rows = offered.value_or(QJsonArray());
    if (rows.isEmpty()) {
        emit state->snack(kNoExpenseAccounts, true, 4000);
        co_return;
    }
    const QString title = QStringLiteral("Charge \"") + line->name + QStringLiteral("\" to");
    const std::optional<qint64> present = line->expenseAccountId;
    const std::optional<qint64> picked = co_await showAccountPicker(this, rows, present, title);
    if (!self || !state || state->_gone() || !picked) {
        co_return;
    }
    state->_setLineExpense(line, *picked, rows);
}

// An id of 0 in the result means the customer was cleared, while no result at all leaves the line
// as it was. Clearing is offered only if the line has a customer now.
QCoro::Task<void> PurchaseLineTable::_pickJob(std::shared_ptr<_PLine> line)
{
    QPointer<PurchaseLineTable> self(this);
    const bool canClear = line->contactId.has_value();
    const QString title = QStringLiteral("Customer:Job for this line");
    const std::optional<PickedContact> picked =
        co_await qb_name_dialogs::pickContact(this, canClear, title);
    if (!self || !picked) {
        co_return;
    }
    const PickedContact p = *picked;
    self->changed([line, p] {
        if (p.id == 0) {
            line->contactId.reset();
            line->contactName.clear();
        } else {
            line->contactId = p.id;
            line->contactName = p.name;
        }
        // Without a customer there is nobody to charge, so the mark goes too. This matches the
        // Billable cell, which is disabled in that state.
        if (!line->contactId) {
            line->billable = false;
        }
    });
}

// Leaves at once when the line has no units that need a serial. Otherwise the dialog starts from a
// copy of the present serials, and its result replaces the whole list instead of adding to it.
QCoro::Task<void> PurchaseLineTable::_captureSerials(std::shared_ptr<_PLine> line)
{
    if (purchase_cells::serialUnits(*line) <= 0) {
        co_return;
    }
    QPointer<PurchaseLineTable> self(this);
    const QStringList present = line->serials;
    const QString name = line->name;
    const double qty = line->qty();
    const std::optional<QStringList> got = co_await captureSerials(this, present, name, qty);
    if (!self || !got) {
        co_return;
    }
    const QStringList serials = *got;
    self->changed([line, serials] { line->serials = serials; });
}

// One coroutine serves both dates, and the flag selects the start day, the title and the field
// that is written. A result that is missing or does not hold a valid date leaves the line
// unchanged, because clearing goes through the clearDate hook.
QCoro::Task<void> PurchaseLineTable::_pickDate(std::shared_ptr<_PLine> line, bool expiry)
{
    QPointer<PurchaseLineTable> self(this);
    const QDate initial =
        purchase_cells::datePickerInitial(expiry ? line->expDate : line->mfgDate, expiry);
    auto* picker = new RDatePickerDialog(
        initial, purchase_cells::datePickerFirst(), purchase_cells::datePickerLast(),
        expiry ? QStringLiteral("Expiry date") : QStringLiteral("Manufacturing date"));
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(this, picker, options);
    if (!self || !v.isValid() || !v.toDate().isValid()) {
        co_return;
    }
    const QDate day = v.toDate();
    self->changed([line, expiry, day] { (expiry ? line->expDate : line->mfgDate) = day; });
}

// Needs the open editor of the row, so it works only after rebuildCells() has been there. A row of
// -1 or past the end gives an invalid index and nothing happens.
void PurchaseLineTable::focusField(int row, bool qty)
{
    const QModelIndex at = m_model->index(row, qty ? Qty : Cost);
    QWidget* cellWidget = at.isValid() ? m_view->indexWidget(at) : nullptr;
    auto* edit = cellWidget ? cellWidget->findChild<QLineEdit*>() : nullptr;
    if (!edit) {
        return;
    }
    // The text is selected in the line's own controller as well as in the field, so the two agree
    // and the next key replaces the old value.
    if (const auto line = m_model->lineAt(row)) {
        (qty ? line->qtyCtrl : line->costCtrl).selectAll();
    }
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
}

// Tab goes from Qty to Cost, then to Qty of the next row, and from the last Cost to the search
// box. With three lines, Cost in row 0 leads to Qty in row 1, and Cost in row 2 leads to the
// search. A line that is no longer listed moves nothing.
void PurchaseLineTable::tabFrom(const std::shared_ptr<_PLine>& line, bool qty)
{
    const int row = int(m_state ? m_state->_lines.indexOf(line) : -1);
    if (row < 0) {
        return;
    }
    if (qty) {
        focusField(row, false);
    } else if (row + 1 < m_model->rowCount()) {
        focusField(row + 1, true);
    } else {
        emit focusSearchRequested();
    }
}
