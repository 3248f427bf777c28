/*
 * Shows the lines of a sales document as a table in which quantity, price, location, tax and
 * discount can be changed in place. Lines enter through setLines, which fills the model and then
 * rebuilds the widgets and fields lying over its cells. Edits run the other way: a field or button
 * calls back with the line's serial, the table looks that line up and hands the change to
 * InvoiceLineActions, and the new value appears when setLines next runs. Serials rather than row
 * numbers tie widgets to lines, because rows shift while callbacks are pending.
 */
#include "retail/sales/invoice_line_table.h"

#include "cart/qty.h"
#include "retail/sales/invoice_line_actions.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/product_units.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/line_location_picker.h"
#include "retail/widgets/line_table_view.h"
#include "retail/widgets/line_tax_picker.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using invoice_lines::LineCommitGate;

namespace invoice_line_cols {

// Pixel widths for the fixed columns. Item and Serial fall to the default of 0 because flex()
// gives them a share and the header stretches them instead.
int width(int column)
{
    switch (column) {
    case Number: return 32;
    case Location: return 190;
    case Qty: return 104;
    case Unit: return 52;
    case Price: return 84;
    case Discount: return 78;
    case Tax: return 56;
    case Net: return 92;
    case Delete: return 30;
    default: return 0;
    }
}

// A column with a share above zero is set to Stretch by the table's constructor; a zero keeps it
// fixed at width(). A column should therefore have a value in just one of the two functions.
int flex(int column)
{
    return column == Item ? 5 : column == Serial ? 3 : 0;
}

QString header(int column)
{
    switch (column) {
    case Number: return QStringLiteral("#");
    case Location: return QStringLiteral("LOCATION");
    case Item: return QStringLiteral("ITEM");
    case Serial: return QStringLiteral("SERIAL / IMEI");
    case Qty: return QStringLiteral("QTY");
    case Unit: return QStringLiteral("U/M");
    case Price: return QStringLiteral("PRICE");
    case Discount: return QStringLiteral("DISCOUNT");
    case Tax: return QStringLiteral("TAX");
    case Net: return QStringLiteral("NET AMOUNT");
    default: return {};
    }
}

// Used for both cells and headings, so an amount and its title keep the same edge.
bool rightAligned(int column)
{
    return column == Price || column == Discount || column == Tax || column == Net;
}

} // namespace invoice_line_cols

namespace {

const QColor kLineGreen(0x0B, 0x8A, 0x5C);
const QColor kLineAmber(0xB4, 0x53, 0x09);
const QColor kLineRed(0xC2, 0x2F, 0x2F);
// Shown on the quantity cell of a tracked line, where data() reports a fixed 1 and flags()
// withholds the editable flag.
const QString kSerialQtyTip =
    QStringLiteral("Serial-tracked: one unit per line — scan the item again for another");


} // namespace

// The QTY and PRICE fields, open on every row: the quantity between its minus and plus buttons
// (left out of Tab order), the price with the currency prefix of a foreign document. Enter
// commits and moves on (quantity → the row's price, price → the item search); losing focus
// commits. The commit is the line actions' own: the model is never written here, the cart
// refresh repaints it. A field that has focus keeps what is being typed.
class InvoiceLineFieldDelegate : public QStyledItemDelegate {
public:
    explicit InvoiceLineFieldDelegate(InvoiceLineTable* table)
        : QStyledItemDelegate(table), m_table(table)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        // One delegate serves both columns, and this flag picks the layout; any column other than
        // Qty gets the price layout.
        const bool qty = index.column() == invoice_line_cols::Qty;
        auto* cell = new QWidget(parent);
        cell->setObjectName(qty ? QStringLiteral("qty_cell") : QStringLiteral("price_cell"));
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(2);
        auto* edit = new QLineEdit(cell);
        edit->setObjectName(qty ? QStringLiteral("qty_field") : QStringLiteral("price_field"));
        // This property marks the edit as a line field: eventFilter ignores edits without it and
        // reads from it whether a quantity or a price was typed. The serial is not known here;
        // setEditorData stores it next.
        edit->setProperty("lineColumn", index.column());
        // The filter sits on the inner edit because that is where keys and focus arrive, while the
        // view knows only the surrounding cell. The cast is needed because createEditor is const
        // and installEventFilter takes a non-const object.
        edit->installEventFilter(const_cast<InvoiceLineFieldDelegate*>(this));
        // Focus given to the cell by the view lands in the edit.
        cell->setFocusProxy(edit);
        if (qty) {
            edit->setAlignment(Qt::AlignCenter);
            edit->setFixedSize(44, 28);
            auto* minus = stepButton(cell, QStringLiteral("−"), -1, edit);
            auto* plus = stepButton(cell, QStringLiteral("+"), 1, edit);
            row->addWidget(minus);
            row->addWidget(edit);
            row->addWidget(plus);
        } else {
            auto* prefix = new QLabel(cell);
            prefix->setObjectName(QStringLiteral("price_prefix"));
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(prefix);
            row->addWidget(edit, 1);
        }
        return cell;
    }

    // Runs when a field opens and again from rebuildCellWidgets on each refresh, so it must cope
    // with a field that is in use.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* edit = editor->findChild<QLineEdit*>();
        if (!edit) {
            return;
        }
        const qint64 serial = index.data(InvoiceLineModel::SerialRole).toLongLong();
        // An edit that has not been filled yet has no lineSerial property, which reads as 0.
        // Comparing before the property is overwritten tells a refresh of the same line from a
        // field now serving another line, whose old text must not stay even with focus.
        const bool sameLine = edit->property("lineSerial").toLongLong() == serial;
        edit->setProperty("lineSerial", serial);
        // Found by object name, so a quantity cell, which has no such label, skips this block. An
        // empty prefix hides the label so that it takes no room in the layout.
        if (auto* prefix = editor->findChild<QLabel*>(QStringLiteral("price_prefix"))) {
            const QString p = index.data(InvoiceLineModel::PrefixRole).toString();
            prefix->setText(p);
            prefix->setVisible(!p.isEmpty());
        }
        // While the field has focus the user's typing stands.
        if (edit->hasFocus() && sameLine) {
            return;
        }
        const QString text = index.data(Qt::EditRole).toString();
        // Setting equal text again would move the cursor and clear the undo history for nothing.
        if (edit->text() != text) {
            edit->setText(text);
            edit->deselect();
        }
    }

    // Deliberately empty: the inherited version would write the editor's value into the model
    // through setData, bypassing the line actions.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // The view also filters the cell widget through this delegate; that widget is no line edit
        // and takes the standard path.
        if (!edit || !edit->property("lineColumn").isValid()) {
            return QStyledItemDelegate::eventFilter(watched, event);
        }
        // Read at the time of the event, since setEditorData may have changed the serial after the
        // filter was installed.
        const qint64 serial = edit->property("lineSerial").toLongLong();
        const bool qty = edit->property("lineColumn").toInt() == invoice_line_cols::Qty;
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Returning true keeps the key from the edit. The commit also moves focus, so the
                // same field can report a focus loss right after; the Via value lets the actions
                // tell the two apart.
                m_table->commitField(serial, qty, edit->text(), LineCommitGate::Via::Enter);
                return true;
            }
            if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
                m_table->removeSerial(serial);
                return true;
            }
            // No commit is needed for Tab or Shift+Tab: moving the focus raises FocusOut on this
            // edit, and that branch commits. Tab with a modifier is left to the standard handling.
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
                m_table->tabFrom(serial, qty, true);
                return true;
            }
            if (key->key() == Qt::Key_Backtab) {
                m_table->tabFrom(serial, qty, false);
                return true;
            }
        }
        if (event->type() == QEvent::FocusOut) {
            const auto* focus = static_cast<QFocusEvent*>(event);
            // Opening a context menu or switching to another window is not leaving the field, so
            // half-typed text is not committed then.
            if (focus->reason() != Qt::PopupFocusReason
                && focus->reason() != Qt::ActiveWindowFocusReason) {
                m_table->commitField(serial, qty, edit->text(), LineCommitGate::Via::FocusLoss);
            }
        }
        // The edit must still receive its own FocusOut and ordinary keys, so the event is passed
        // on.
        return false;
    }

private:
    QToolButton* stepButton(QWidget* cell, const QString& face, int step, QLineEdit* edit) const
    {
        auto* b = new QToolButton(cell);
        b->setObjectName(step < 0 ? QStringLiteral("qty_minus") : QStringLiteral("qty_plus"));
        b->setText(face);
        b->setFixedSize(24, 24);
        // Without this a click would take focus from the field and commit its text before the step
        // is applied.
        b->setFocusPolicy(Qt::NoFocus);
        QPointer<InvoiceLineTable> table(m_table);
        // The serial is read from the edit on each click rather than captured, as it is not set
        // yet when the button is made. Button and edit share the same parent cell, and the guarded
        // pointer covers a table that is already gone.
        QObject::connect(b, &QToolButton::clicked, b, [table, edit, step]() {
            if (table) {
                table->stepQty(edit->property("lineSerial").toLongLong(), step);
            }
        });
        return b;
    }

    InvoiceLineTable* m_table;
};

InvoiceLineModel::InvoiceLineModel(QObject* parent) : QAbstractTableModel(parent) {}

// Chooses between a repaint and a full reset by comparing serials position by position. Going from
// serials 7, 9 to 7, 9 with a new price repaints; going to 9, 7 or to 7 alone resets, and a reset
// makes the view drop its editors and cell widgets.
void InvoiceLineModel::setLines(QList<RetailLine> lines)
{
    bool sameRows = lines.size() == m_lines.size();
    for (int i = 0; sameRows && i < lines.size(); ++i) {
        sameRows = lines[i].serial == m_lines[i].serial;
    }
    if (sameRows) {
        // Same rows: repaint in place so an open editor keeps its text.
        m_lines = std::move(lines);
        // Two empty lists also count as the same rows; without this test the range would end at
        // row -1.
        if (!m_lines.isEmpty()) {
            emit dataChanged(index(0, 0), index(m_lines.size() - 1, invoice_line_cols::Count - 1));
        }
        return;
    }
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
}

int InvoiceLineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int InvoiceLineModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : invoice_line_cols::Count;
}

// Location, Tax, Serial and Delete yield no text here: their content comes from widgets placed
// over the cells. Rows past the end give an empty value, but the other accessors of m_lines do not
// all check this.
QVariant InvoiceLineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size()) {
        return {};
    }
    using namespace invoice_line_cols;
    const RetailLine& line = m_lines[index.row()];
    const int col = index.column();
    // Without the callback no line counts as tracked.
    const bool tracked = serialTracked && serialTracked(line);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (col) {
        case Number: return index.row() + 1;
        case Item: return line.name;
        case Qty:
            // Both roles give 1 whatever quantity the line holds.
            if (tracked) {
                return QStringLiteral("1");
            }
            // The edit text goes into the field and the display text into a plain cell, so the two
            // may be formatted differently.
            return role == Qt::EditRole ? qtyToStringForEdit(line.quantity)
                                        : RetailFmt::qty(line.quantity);
        case Unit: {
            const QString u = unitText ? unitText(line) : QString();
            return u.isEmpty() ? QStringLiteral("—") : u;
        }
        case Price: {
            // Without a priceText callback the price has two decimals and no grouping, so 3.5
            // becomes 3.50.
            const QString shown = priceText ? priceText(line) : QString::number(line.unitPrice, 'f', 2);
            return shown;
        }
        case Discount: return discountText ? discountText(line) : QStringLiteral("—");
        case Net: return RetailFmt::money(line.lineTotal);
        default: return {};
        }
    }
    if (role == SerialRole) {
        return line.serial;
    }
    if (role == PrefixRole) {
        return pricePrefix;
    }
    if (role == Qt::TextAlignmentRole) {
        if (rightAligned(col)) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (col == Qty || col == Number) {
            return int(Qt::AlignCenter);
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole) {
        if (col == Item) {
            return QStringLiteral("Double-click for Product 360");
        }
        if (col == Qty && tracked) {
            return kSerialQtyTip;
        }
    }
    // Calls data() again for the discount's label and treats a dash as no discount. Whatever
    // discountText returns for a line without discount must be this same dash, or the cell turns
    // bold here and green below.
    if (role == Qt::FontRole && (col == Net || (col == Discount && data(index, Qt::DisplayRole).toString() != QStringLiteral("—")))) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::ForegroundRole && col == Discount) {
        return data(index, Qt::DisplayRole).toString() == QStringLiteral("—")
                   ? RetailTheme::mutedText()
                   : kLineGreen;
    }
    return {};
}

QString InvoiceLineModel::qtyToStringForEdit(double q)
{
    return RetailFmt::qtyEdit(q);
}

QVariant InvoiceLineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return invoice_line_cols::header(section);
    }
    if (role == Qt::TextAlignmentRole) {
        return int((invoice_line_cols::rightAligned(section) ? Qt::AlignRight : Qt::AlignLeft)
                   | Qt::AlignVCenter);
    }
    return {};
}

// The editable flag is what rebuildCellWidgets uses to decide whether a row gets a quantity field;
// the view's own edit triggers are off. The row must exist in m_lines, as it is not checked here.
Qt::ItemFlags InvoiceLineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    using namespace invoice_line_cols;
    const int col = index.column();
    if (col == Number || col == Delete) {
        return Qt::ItemIsEnabled;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const RetailLine& line = m_lines[index.row()];
    const bool tracked = serialTracked && serialTracked(line);
    // A tracked line is fixed at one unit and a weighed line takes no typed quantity, so both go
    // without the field. Price is editable on every row.
    if ((col == Qty && !tracked && !line.weighed) || col == Price) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

namespace {
// The view counts every cell widget as a persistent editor: the editor's own cells are marked
// so that the table neither closes them nor hands them a field's text.
constexpr const char* kOwnCellProperty = "kbOwnCell";
// A null widget counts as not own, so callers can pass the result of indexWidget directly.
bool isOwnCell(const QWidget* w)
{
    return w && w->property(kOwnCellProperty).toBool();
}
} // namespace

InvoiceLineTable::InvoiceLineTable(InvoiceLineActions* actions, QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("InvoiceLineTable"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    m_model = new InvoiceLineModel(this);
    // The callbacks look up m_actions each time they run, so they follow changes to the tracked
    // variations and the currency, and fall back to untracked and a default currency after
    // detach().
    m_model->serialTracked = [this](const RetailLine& l) {
        return l.variationId && m_actions && m_actions->serialVariations.contains(*l.variationId);
    };
    m_model->priceText = [this](const RetailLine& l) {
        return invoice_lines::priceShown(l.unitPrice, m_actions ? m_actions->currency
                                                                : invoice_lines::DocCurrency{});
    };
    m_model->unitText = [](const RetailLine& l) {
        return l.productId ? ProductUnits::of(*l.productId) : QString();
    };

    auto* view = new LineTableView;
    view->setParent(this);
    view->removeRow = [this](int row) { removeRowAt(row); };
    m_view = view;
    m_view->setObjectName(QStringLiteral("lineTable"));
    m_view->setModel(m_model);
    m_view->verticalHeader()->hide();
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The fields route Tab themselves through tabFrom; the view's cell-by-cell navigation would
    // compete with it.
    m_view->setTabKeyNavigation(false);
    m_view->setWordWrap(true);
    // The view does not take ownership of a delegate, so the table is its parent.
    auto* fields = new InvoiceLineFieldDelegate(this);
    m_view->setItemDelegateForColumn(invoice_line_cols::Qty, fields);
    m_view->setItemDelegateForColumn(invoice_line_cols::Price, fields);
    // Resize modes are set per section, and sections exist only once the model is attached, so
    // this has to follow setModel.
    QHeaderView* head = m_view->horizontalHeader();
    for (int c = 0; c < invoice_line_cols::Count; ++c) {
        if (invoice_line_cols::flex(c) > 0) {
            head->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            head->setSectionResizeMode(c, QHeaderView::Fixed);
            head->resizeSection(c, invoice_line_cols::width(c));
        }
    }
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // The discount has no field of its own: one click hands the line to the actions for
        // editing.
        if (index.column() == invoice_line_cols::Discount && index.row() < m_model->lines().size()
            && m_actions) {
            m_actions->editLineDiscount(m_model->lines()[index.row()]);
        }
    });
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != invoice_line_cols::Item || index.row() >= m_model->lines().size()) {
            return;
        }
        const RetailLine& line = m_model->lines()[index.row()];
        // A line without a variation has no product page to ask for, so the double-click does
        // nothing.
        if (line.variationId) {
            emit product360Requested(*line.variationId);
        }
    });

    m_empty = new QLabel(kEmptyText, this);
    m_empty->setObjectName(QStringLiteral("lineTableEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);

    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(8, 6, 8, 6);
    m_footerLeft = new QLabel(footer);
    m_footerRight = new QLabel(footer);
    row->addWidget(m_footerLeft);
    row->addStretch(1);
    row->addWidget(m_footerRight);

    box->addWidget(m_view, 1);
    box->addWidget(m_empty, 1);
    box->addWidget(footer);
    // Puts the table into its empty state. It must come last because setLines touches the model,
    // the view, the empty label and both footer labels.
    setLines({}, RetailTotals{}, QStringLiteral("units"));
}

// The model's callbacks and prefix are set before the lines, because the model's signals and the
// field refresh read them at once. Cell widgets come after the lines, since a reset has just
// removed them.
void InvoiceLineTable::setLines(const QList<RetailLine>& lines, const RetailTotals& totals,
                                const QString& unitNoun)
{
    RetailCheckout* checkout = m_actions ? m_actions->checkout() : nullptr;
    m_model->discountText = [checkout](const RetailLine& l) {
        return invoice_lines::discountLabel(checkout ? checkout->metaForSerial(l.serial)
                                                     : std::nullopt);
    };
    // A foreign document with code EUR gives "EUR " with its trailing blank; otherwise the prefix
    // is empty and setEditorData hides the label.
    m_model->pricePrefix = m_actions && m_actions->currency.foreign()
                               ? m_actions->currency.code.trimmed() + QLatin1Char(' ')
                               : QString();
    m_model->setLines(lines);
    m_view->setVisible(!lines.isEmpty());
    m_empty->setVisible(lines.isEmpty());
    m_footerLeft->setText(invoice_lines::footerLeft(totals.lineCount, totals.quantity, unitNoun));
    m_footerRight->setText(QStringLiteral("Items ") + RetailFmt::money(totals.subtotal));
    rebuildCellWidgets();

    QList<std::optional<qint64>> ids;
    for (const RetailLine& l : lines) {
        ids.append(l.productId);
    }
    QPointer<InvoiceLineTable> self(this);
    // The units may arrive after this call has returned, when the table may be gone or hold other
    // lines. The callback therefore checks the guarded pointer and takes the row count afresh, and
    // repaints just the unit column.
    ProductUnits::ensure(ids, [self]() {
        if (self && self->m_model->rowCount() > 0) {
            const int last = self->m_model->rowCount() - 1;
            emit self->m_model->dataChanged(self->m_model->index(0, invoice_line_cols::Unit),
                                            self->m_model->index(last, invoice_line_cols::Unit));
        }
    });
}

// Passing no locations removes the pickers from the rows; passing some puts them in.
void InvoiceLineTable::setLocations(std::optional<RetailLocations> locations)
{
    m_locations = std::move(locations);
    rebuildCellWidgets();
}

// Safe to repeat on the same rows: pickers and delete buttons are replaced, with the view deleting
// the former widget, while quantity and price fields stay open so that focus and typing survive.
void InvoiceLineTable::rebuildCellWidgets()
{
    const QList<RetailLine>& lines = m_model->lines();
    for (int r = 0; r < lines.size(); ++r) {
        const RetailLine line = lines[r];
        const qint64 serial = line.serial;

        if (m_locations) {
            LineLocationInputs in;
            in.locations = *m_locations;
            in.variationId = line.variationId;
            // A location held by the actions for this serial wins over the one stored on the line.
            // With 5 on the line and 8 held by the actions, the picker starts at 8.
            in.lineLocationId = m_actions && m_actions->lineLocations->contains(serial)
                                    ? std::optional<qint64>(m_actions->lineLocations->value(serial))
                                    : line.lineLocationId;
            QPointer<InvoiceLineTable> self(this);
            auto* picker = new LineLocationPicker(in, [self, serial](std::optional<qint64> id) {
                if (self) {
                    self->changeLocation(serial, id);
                }
            });
            m_view->setIndexWidget(m_model->index(r, invoice_line_cols::Location), picker);
        } else {
            m_view->setIndexWidget(m_model->index(r, invoice_line_cols::Location), nullptr);
        }

        LineTaxInputs tax;
        tax.taxId = line.taxId;
        tax.taxName = line.taxName;
        tax.taxPct = line.taxPercent;
        tax.unknownRate = line.taxNameMissing;
        QPointer<InvoiceLineTable> self(this);
        auto* taxPicker = new LineTaxPicker(tax, [self, serial](std::optional<qint64> id, double pct) {
            if (self && self->m_actions) {
                // The line is fetched again at the moment of choice, because it may have changed
                // or been removed since the picker was built.
                if (const auto l = self->m_actions->lineFor(serial)) {
                    self->m_actions->setLineTax(*l, id, pct);
                }
            }
        });
        m_view->setIndexWidget(m_model->index(r, invoice_line_cols::Tax), taxPicker);

        auto* del = new QToolButton;
        del->setObjectName(QStringLiteral("deleteLine"));
        del->setText(QStringLiteral("✕"));
        del->setToolTip(QStringLiteral("Delete line (Ctrl+Del)"));
        del->setFocusPolicy(Qt::NoFocus);
        del->setAutoRaise(true);
        del->setStyleSheet(QStringLiteral("color: %1;").arg(kLineRed.name()));
        // Captures the serial, not the row: after an earlier row is deleted, r would point at a
        // different line.
        connect(del, &QToolButton::clicked, this, [this, serial]() { removeSerial(serial); });
        m_view->setIndexWidget(m_model->index(r, invoice_line_cols::Delete), del);

        const QModelIndex qtyAt = m_model->index(r, invoice_line_cols::Qty);
        // A row can change kind without a reset, for instance when its variation becomes known as
        // serial-tracked; its quantity field is then closed here. The editor's own cells also
        // count as open editors, hence the extra test.
        if (m_model->flags(qtyAt) & Qt::ItemIsEditable) {
            if (!m_view->isPersistentEditorOpen(qtyAt)) {
                m_view->openPersistentEditor(qtyAt);
            }
        } else if (m_view->isPersistentEditorOpen(qtyAt) && !isOwnCell(m_view->indexWidget(qtyAt))) {
            m_view->closePersistentEditor(qtyAt);
        }
        const QModelIndex priceAt = m_model->index(r, invoice_line_cols::Price);
        if (!m_view->isPersistentEditorOpen(priceAt)) {
            m_view->openPersistentEditor(priceAt);
        }
        // The view does not hand open editors a range's new data: each field is brought in
        // step here (a field with focus keeps what is being typed).
        for (const QModelIndex& at : {qtyAt, priceAt}) {
            if (isOwnCell(m_view->indexWidget(at))) {
                continue; // a cell of the editor's own (a weight box) keeps its own text
            }
            if (QWidget* cell = m_view->indexWidget(at)) {
                m_view->itemDelegateForColumn(at.column())->setEditorData(cell, at);
            }
        }
        // Comes last because it must know whether the row ended up with a quantity field.
        placeOwnCells(r, line);
    }
}

// One factory is kept per column, so a second call for a column replaces the first. Existing rows
// are rebuilt at once.
void InvoiceLineTable::setCellFactory(int column, CellFactory make)
{
    m_cellFactories.insert(column, std::move(make));
    rebuildCellWidgets();
}

// Asks each factory for its cell and then fits the row height to the tallest result.
void InvoiceLineTable::placeOwnCells(int row, const RetailLine& line)
{
    int height = 0;
    for (auto it = m_cellFactories.cbegin(); it != m_cellFactories.cend(); ++it) {
        const QModelIndex at = m_model->index(row, it.key());
        // An open quantity field takes precedence over a factory for that column; a cell made
        // earlier by the factory does not block it.
        if (!it.value() || (it.key() == invoice_line_cols::Qty && m_view->isPersistentEditorOpen(at)
                            && !isOwnCell(m_view->indexWidget(at)))) {
            continue;
        }
        QWidget* present = m_view->indexWidget(at);
        QWidget* made = it.value()(line, present);
        if (made != present) {
            if (made) {
                // Marked before it is handed to the view, so the next rebuild recognises it and
                // leaves it alone.
                made->setProperty(kOwnCellProperty, true);
            }
            m_view->setIndexWidget(at, made);
        }
        if (made) {
            height = std::max(height, made->sizeHint().height());
        }
    }
    // Rows grow only when a cell needs more than the default and shrink back once it no longer
    // does. With a default of 30, a cell hint of 44 gives a row of 44; a later hint of 20 brings
    // it back to 30.
    if (height > m_view->verticalHeader()->defaultSectionSize()) {
        m_view->setRowHeight(row, height);
    } else if (m_view->rowHeight(row) != m_view->verticalHeader()->defaultSectionSize()) {
        m_view->setRowHeight(row, m_view->verticalHeader()->defaultSectionSize());
    }
}

void InvoiceLineTable::changeLocation(qint64 serial, std::optional<qint64> id)
{
    if (!m_actions) {
        return;
    }
    QPointer<InvoiceLineTable> self(this);
    // Rebuilding once the change has finished makes the picker show the location that then
    // applies, even if no setLines call follows.
    m_actions->setLineLocation(serial, id).then([self]() {
        if (self) {
            self->rebuildCellWidgets();
        }
    });
}

// Shared by the delete button, Ctrl+Del in a field and the view's row removal. A serial the
// actions no longer know is ignored, so a repeated request does nothing.
void InvoiceLineTable::removeSerial(qint64 serial)
{
    if (!m_actions) {
        return;
    }
    if (const auto line = m_actions->lineFor(serial)) {
        m_actions->removeLine(*line);
    }
}

void InvoiceLineTable::removeRowAt(int row)
{
    if (row >= 0 && row < m_model->lines().size()) {
        removeSerial(m_model->lines()[row].serial);
    }
}

int InvoiceLineTable::rowOf(qint64 serial) const
{
    const QList<RetailLine>& lines = m_model->lines();
    for (int r = 0; r < lines.size(); ++r) {
        if (lines[r].serial == serial) {
            return r;
        }
    }
    return -1;
}

InvoiceLineTable::~InvoiceLineTable()
{
    detach();
    // The open fields are torn down after this body: they must not call back into a table
    // that is no longer whole.
    if (m_view) {
        QAbstractItemDelegate* delegate = m_view->itemDelegate();
        for (QLineEdit* edit : m_view->findChildren<QLineEdit*>()) {
            edit->removeEventFilter(delegate);
        }
    }
}

// The methods and callbacks that use m_actions test it for null first, so clearing it cuts them
// all off. Calling this twice is harmless, and the destructor does call it again.
void InvoiceLineTable::detach()
{
    m_actions = nullptr;
}

// Starts the commit without waiting for it, then moves the focus on Enter. A serial that has left
// the table is dropped, which covers a field losing focus after its line was removed.
void InvoiceLineTable::commitField(qint64 serial, bool qty, const QString& text,
                                   LineCommitGate::Via via)
{
    if (!m_actions || rowOf(serial) < 0) {
        return;
    }
    QPointer<InvoiceLineTable> self(this);
    // Whatever the commit did, a field without focus shows the line's value once it is over.
    auto done = [self, serial, qty](LineCommit) {
        if (self) {
            self->restoreField(serial, qty);
        }
    };
    if (qty) {
        m_actions->applyQtyFromField(serial, text, via).then(done);
    } else {
        m_actions->applyPriceFromField(serial, text, via).then(done);
    }
    if (via == LineCommitGate::Via::Enter) {
        if (qty) {
            // The row is looked up again because the commit may already have changed the lines. A
            // result of -1 gives an invalid index, and focusCell then does nothing.
            focusPrice(rowOf(serial));
        } else {
            focusSearch();
        }
        // Runs after the focus has moved, since restoreField leaves a focused field alone. The
        // field shows the model's current value at once, and the callback above repeats this when
        // the commit ends.
        restoreField(serial, qty);
    }
}

void InvoiceLineTable::restoreField(qint64 serial, bool qty)
{
    const int row = rowOf(serial);
    if (row < 0) {
        return;
    }
    const QModelIndex at =
        m_model->index(row, qty ? invoice_line_cols::Qty : invoice_line_cols::Price);
    QLineEdit* edit = fieldAt(at);
    if (edit && !edit->hasFocus()) {
        edit->setText(m_model->data(at, Qt::EditRole).toString());
    }
}

// Searches the cell's descendants, so a plain text cell, an invalid index and a cell without a
// line edit inside all give null. Callers use that to learn whether a row has a field.
QLineEdit* InvoiceLineTable::fieldAt(const QModelIndex& at) const
{
    QWidget* cell = at.isValid() ? m_view->indexWidget(at) : nullptr;
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

// Passes on the line as the actions hold it, not the text being typed in the field.
void InvoiceLineTable::stepQty(qint64 serial, int step)
{
    if (!m_actions) {
        return;
    }
    if (const auto line = m_actions->lineFor(serial)) {
        m_actions->stepQty(*line, step);
    }
}

// Forward goes from quantity to price to the next row; backward is the reverse. With two rows, Tab
// visits quantity 0, price 0, quantity 1, price 1 and then the search.
void InvoiceLineTable::tabFrom(qint64 serial, bool qty, bool forward)
{
    const int row = rowOf(serial);
    if (row < 0) {
        return;
    }
    if (forward) {
        if (qty) {
            focusPrice(row);
        } else if (row + 1 < m_model->rowCount()) {
            focusCell(row + 1, invoice_line_cols::Qty);
            // focusCell did nothing if the next row has no quantity field, as on a tracked line,
            // so the focus goes straight to its price.
            if (!fieldAt(m_model->index(row + 1, invoice_line_cols::Qty))) {
                focusPrice(row + 1);
            }
        } else {
            focusSearch();
        }
        return;
    }
    if (!qty && fieldAt(m_model->index(row, invoice_line_cols::Qty))) {
        focusQty(row);
    } else if (row > 0) {
        focusPrice(row - 1);
    } else {
        // From the first field of the first row, the focus leaves the table for the previous
        // widget in Qt's own focus order.
        focusNextPrevChild(false);
    }
}

void InvoiceLineTable::focusQty(int row)
{
    focusCell(row, invoice_line_cols::Qty);
}

void InvoiceLineTable::focusPrice(int row)
{
    focusCell(row, invoice_line_cols::Price);
}

void InvoiceLineTable::focusCell(int row, int column)
{
    QLineEdit* edit = fieldAt(m_model->index(row, column));
    if (!edit) {
        return;
    }
    // The field being left receives the same reason in its FocusOut, and this is one that
    // eventFilter commits on.
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
}

// Without a callback the focus stays where it is, and a price field left focused keeps its typed
// text.
void InvoiceLineTable::focusSearch()
{
    if (m_focusSearch) {
        m_focusSearch();
    }
}
