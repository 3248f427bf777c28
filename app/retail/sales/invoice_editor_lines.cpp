// The line table of the sales document editor: the screen's members of that block. The table
// widget and its edits live in invoice_line_table / invoice_line_actions; the decisions in
// invoice_line_rules.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/inventory/product_drill_sheet.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_line_actions.h"
#include "retail/sales/invoice_line_table.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/return_disposition_dialog.h"
#include "retail/services/books_access.h"
#include "retail/widgets/line_discount_dialog.h"

#include <QLabel>
#include <QLineEdit>

namespace {

using ScreenRef = QPointer<InvoiceEditorScreen>;

// The permission helpers below share this value, so the check for price changes and the step that
// asks for the right look at the same place.
const QString kEditorLinesSubTab = QStringLiteral("new_invoice");

// Takes the guarded pointer by value so that it lives in the coroutine's own frame. If the screen
// is already gone, the refresh does nothing.
QCoro::Task<void> editorLinesRefresh(ScreenRef self)
{
    if (InvoiceEditorScreen* screen = self.data()) {
        co_await screen->_refreshCart();
    }
}

// A closed screen counts as a "no", so the caller is told not to go ahead. The title and text are
// taken by value because the question stays open across a suspension.
QCoro::Task<bool> editorLinesConfirm(ScreenRef self, QString title, QString text)
{
    if (!self) {
        co_return false;
    }
    InvoiceEditorScreen* screen = self.data();
    const bool yes = co_await screen->_confirm(title, text);
    co_return yes;
}

// Answers whether prices may be changed without handing over a widget or a label. It uses the same
// module, sub-tab, action and key as editorLinesEnsureOverride; change them in both places, or the
// two can disagree about one right.
QCoro::Task<bool> editorLinesCanOverride()
{
    const RetailModule module = RetailModule::sales;
    const QString action = QStringLiteral("price_override");
    const QString posKey = QStringLiteral("pos.retail_price_override");
    const bool ok =
        co_await BooksAccess::instance().canActOrLegacy(module, kEditorLinesSubTab, action, posKey);
    co_return ok;
}

QCoro::Task<bool> editorLinesEnsureOverride(ScreenRef self)
{
    // A guarded pointer rather than a plain one: it turns null if the screen is destroyed while
    // the answer is awaited.
    QPointer<QWidget> context(self.data());
    const RetailModule module = RetailModule::sales;
    const QString action = QStringLiteral("price_override");
    const QString posKey = QStringLiteral("pos.retail_price_override");
    const QString label = QStringLiteral("Changing a selling price");
    const bool ok = co_await BooksAccess::instance().ensureActionOrLegacy(
        context, module, kEditorLinesSubTab, action, posKey, label);
    co_return ok;
}

// Discounts go through ensureAction, with no second key of the kind that the price override passes
// along.
QCoro::Task<bool> editorLinesEnsureDiscount(ScreenRef self)
{
    QPointer<QWidget> context(self.data());
    const RetailModule module = RetailModule::sales;
    const QString action = QStringLiteral("discount");
    const bool ok =
        co_await BooksAccess::instance().ensureAction(context, module, kEditorLinesSubTab, action);
    co_return ok;
}

// Opens the discount dialog filled with what the line carries now. The line is a copy, because the
// host callback receives it by reference and that reference need not outlive the first suspension.
// None comes back when the screen or its checkout is missing.
QCoro::Task<std::optional<LineDiscount>> editorLinesAskDiscount(ScreenRef self, RetailLine line)
{
    if (!self || !self->_checkout) {
        co_return std::nullopt;
    }
    const std::optional<QVariantMap> meta = self->_checkout->metaForSerial(line.serial);
    LineDiscount present;
    if (meta) {
        const QVariant type = meta->value(QStringLiteral("discount_type"));
        present.type = type.isNull() ? QString() : type.toString();
        // The amount is read through its text, so a number and a numeric string both work: " 10.50
        // " becomes 10.5, while text that is no number leaves the amount at 0.
        bool ok = false;
        const double amount =
            meta->value(QStringLiteral("discount_amount")).toString().trimmed().toDouble(&ok);
        present.amount = ok ? amount : 0;
    }
    QWidget* context = self.data();
    const QString name = line.name;
    const double quantity = line.quantity;
    const double unitPrice = line.unitPrice;
    const std::optional<LineDiscount> picked =
        co_await showLineDiscountDialog(context, present, name, quantity, unitPrice);
    co_return picked;
}

// Asks what happens to a returned item. Without a screen there is nothing to show the dialog on,
// and the answer is none.
QCoro::Task<std::optional<QString>> editorLinesAskDisposition(ScreenRef self, RetailLine line)
{
    if (!self) {
        co_return std::nullopt;
    }
    QWidget* context = self.data();
    const QString name = line.name;
    const std::optional<QString> answer = co_await showReturnDispositionDialog(context, name);
    co_return answer;
}

// The text in a line's quantity or price field; none without the table or the field.
std::optional<QString> editorLinesFieldText(InvoiceLineTable* table, qint64 serial, int column)
{
    if (!table) {
        return std::nullopt;
    }
    // The row is worked out from the serial at the moment of the call, so callers need not
    // remember a row number that may shift when lines come or go.
    QLineEdit* field = table->fieldAt(table->model()->index(table->rowOf(serial), column));
    if (!field) {
        return std::nullopt;
    }
    return field->text();
}

} // namespace

// Builds the actions object on first use and hands out the same one afterwards. Callers keep the
// shared pointer in a local, which holds the object alive across their awaits even if the screen
// goes away meanwhile.
std::shared_ptr<InvoiceLineActions> InvoiceEditorScreen::_lineActions()
{
    if (m_lineActions) {
        return m_lineActions;
    }
    // The callbacks capture this guarded pointer, not the bare this, because a running action can
    // outlast the screen. Each callback that uses the screen needs its own answer for that case.
    ScreenRef self(this);
    InvoiceLineHost host;
    host.shown = [self]() { return self && self->_mounted(); };
    // Reads the lines at the time of the call, so an action sees the present cart after an await
    // and not the one it started with.
    host.lines = [self]() { return self ? self->_lines : QList<RetailLine>{}; };
    host.refreshCart = [self]() { return editorLinesRefresh(self); };
    host.confirm = [self](QString title, QString text) {
        return editorLinesConfirm(self, std::move(title), text);
    };
    host.toast = [self](QString text) {
        if (self) {
            self->_toast(text);
        }
    };
    host.canOverridePrice = []() { return editorLinesCanOverride(); };
    host.ensureOverridePrice = [self]() { return editorLinesEnsureOverride(self); };
    host.ensureDiscount = [self]() { return editorLinesEnsureDiscount(self); };
    host.askDiscount = [self](const RetailLine& line) { return editorLinesAskDiscount(self, line); };
    host.askDisposition = [self](const RetailLine& line) {
        return editorLinesAskDisposition(self, line);
    };
    // The host is moved in here, so its callbacks must be filled in before this point.
    m_lineActions = std::make_shared<InvoiceLineActions>(_checkout, std::move(host));
    m_lineActions->lineLocations = &_lineLocations;
    return m_lineActions;
}

// Creates the table once and returns the same widget on later calls. The table works on the object
// from _lineActions, which the screen's member keeps alive.
QWidget* InvoiceEditorScreen::_lineTable()
{
    if (m_lineTableWidget) {
        return m_lineTableWidget;
    }
    auto* table = new InvoiceLineTable(_lineActions().get(), this);
    // Must be set before _syncLines below. That method skips the table while this member is null,
    // and the new table would start without its rows.
    m_lineTableWidget = table;
    ScreenRef self(this);
    table->setFocusSearch([self]() {
        if (self) {
            self->_focusScanBar();
        }
    });
    connect(table, &InvoiceLineTable::product360Requested, this, [self](qint64 variationId) {
        if (self) {
            showProduct360ForVariation(self, variationId);
        }
    });
    // The cell factories also receive the widget now in the cell, which _itemCell and _serialCell
    // are given along with the line. A factory may return null.
    table->setCellFactory(invoice_line_cols::Item, [self](const RetailLine& line, QWidget* present) {
        return self ? self->_itemCell(line, present) : nullptr;
    });
    table->setCellFactory(invoice_line_cols::Serial,
                          [self](const RetailLine& line, QWidget* present) {
                              return self ? self->_serialCell(line, present) : nullptr;
                          });
    // The quantity cell leaves out the present widget: _weightField gets the line alone.
    table->setCellFactory(invoice_line_cols::Qty, [self](const RetailLine& line, QWidget*) {
        return self ? self->_weightField(line) : nullptr;
    });
    _syncLines();
    return table;
}

// Brings the actions object up to date first and hands the rows to the table last, so currency,
// own tax entries, costs and serial tracking are current when the table receives its lines. It
// also works before the table exists.
void InvoiceEditorScreen::_syncLines()
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    if (_checkout) {
        actions->currency = {_checkout->currency, _checkout->currencyRate};
    }
    // Emptied before copying, so that an entry removed from the screen's map disappears here as
    // well.
    actions->incTaxOwn.clear();
    for (auto it = _incTaxOwn.cbegin(); it != _incTaxOwn.cend(); ++it) {
        actions->incTaxOwn.insert(it.key(), it.value());
    }
    // Costs and serial tracking come from the catalogue; read again only when it was reloaded.
    // Holding the list it was read from keeps that data shared: any reload or change detaches.
    if (!_catalog.isSharedWith(m_lineCatalogSeen) || _catalog.isEmpty() != m_lineCatalogSeen.isEmpty()
        || m_lineCatalogSeen.isEmpty()) {
        // Remembering the list comes with a rebuild of both tables from nothing, so a product
        // dropped from the catalogue leaves no old cost or serial flag behind. An empty catalogue
        // is read again on each call, which costs nothing.
        m_lineCatalogSeen = _catalog;
        actions->costByVariation.clear();
        actions->serialVariations.clear();
        for (const CatalogRow& row : _catalog) {
            bool ok = false;
            const qint64 varId = row.value(QStringLiteral("var_id")).toLongLong(&ok);
            // Rows whose var_id is no whole number are passed over, as they could not be matched
            // to a line.
            if (!ok) {
                continue;
            }
            const double cost = row.value(QStringLiteral("default_purchase_price")).toDouble();
            // A missing, unreadable or zero purchase price is left out of the map instead of being
            // stored as a cost of 0.
            if (cost > 0) {
                actions->costByVariation.insert(varId, cost);
            }
            // Compared as trimmed text, so the number 1 and the string "1" both switch serial
            // tracking on.
            if (row.value(QStringLiteral("enable_sr_no")).toString().trimmed() == QStringLiteral("1")) {
                actions->serialVariations.insert(varId);
            }
        }
    }
    if (m_lineTableWidget) {
        m_lineTableWidget->setLocations(_locations);
        m_lineTableWidget->setLines(_lines, _totals, _unitNoun());
    }
}

// Commits what stands in the quantity field without a key press. With no table or no such field
// there is nothing to commit, and the call ends quietly.
QCoro::Task<void> InvoiceEditorScreen::_applyQtyFromField(qint64 serial)
{
    const std::optional<QString> text = editorLinesFieldText(m_lineTableWidget, serial,
                                                             invoice_line_cols::Qty);
    if (!text) {
        co_return;
    }
    // The commit is passed on as if Enter had been pressed, because applyQtyFromField has to be
    // told how the edit ended.
    const auto via = invoice_lines::LineCommitGate::Via::Enter;
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->applyQtyFromField(serial, *text, via);
}

QCoro::Task<void> InvoiceEditorScreen::_setQty(RetailLine line, double qty)
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->setQty(line, qty);
}

// The price counterpart of _applyQtyFromField, differing in the column it reads and the action it
// calls.
QCoro::Task<void> InvoiceEditorScreen::_applyPriceFromField(qint64 serial)
{
    const std::optional<QString> text = editorLinesFieldText(m_lineTableWidget, serial,
                                                             invoice_line_cols::Price);
    if (!text) {
        co_return;
    }
    const auto via = invoice_lines::LineCommitGate::Via::Enter;
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->applyPriceFromField(serial, *text, via);
}

QCoro::Task<void> InvoiceEditorScreen::_applyPrice(RetailLine line, double price)
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->applyPrice(line, price);
}

// Converts a typed price with the same currency and rate that _syncLines gives the actions.
// Without a checkout there is no rate, so the typed figure is returned unchanged.
double InvoiceEditorScreen::_priceFromBox(double typed) const
{
    if (!_checkout) {
        return typed;
    }
    return invoice_lines::priceFromBox(typed, {_checkout->currency, _checkout->currencyRate});
}

std::optional<std::pair<double, double>> InvoiceEditorScreen::_belowCost(const RetailLine& line,
                                                                         double price) const
{
    // Tests the member instead of calling _lineActions, since a const method must not create it.
    // Costs are filled in by _syncLines, so before that no price can be reported as below cost.
    if (!m_lineActions) {
        return std::nullopt;
    }
    const auto below = invoice_lines::belowCost(line, price, m_lineActions->costByVariation);
    if (!below) {
        return std::nullopt;
    }
    // The order matters to callers: cost first, then the price without tax.
    return std::make_pair(below->cost, below->priceExTax);
}

QCoro::Task<bool> InvoiceEditorScreen::_allowBelowCost(RetailLine line, double price)
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    const bool ok = co_await actions->allowBelowCost(line, price);
    co_return ok;
}

// Without a checkout the label is built from no discount data at all.
QString InvoiceEditorScreen::_discountLabel(const RetailLine& line) const
{
    return invoice_lines::discountLabel(_checkout ? _checkout->metaForSerial(line.serial)
                                                  : std::nullopt);
}

QCoro::Task<void> InvoiceEditorScreen::_editLineDiscount(RetailLine line)
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->editLineDiscount(line);
}

// A tax id of none is passed on as it is, so the action can tell it from a real id.
QCoro::Task<void> InvoiceEditorScreen::_setLineTax(RetailLine line, std::optional<qint64> taxId,
                                                   double rate)
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->setLineTax(line, taxId, rate);
}

QCoro::Task<void> InvoiceEditorScreen::_setLineNote(qint64 serial, QString text)
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->setLineNote(serial, text);
}

QCoro::Task<void> InvoiceEditorScreen::_removeLine(RetailLine line)
{
    const std::shared_ptr<InvoiceLineActions> actions = _lineActions();
    co_await actions->removeLine(line);
}

// Depends on the lines as well as the catalogue, which is why _syncLines asks for it again with
// each update of the table.
QString InvoiceEditorScreen::_unitNoun() const
{
    return invoice_lines::unitNoun(_lines, _catalog);
}

QString InvoiceEditorScreen::_unitOf(const RetailLine& line) const
{
    return invoice_lines::unitOf(line, _catalog);
}

// Takes a recorded sale line, not a cart line; _docShare uses it to name the items in its e-mail.
QString InvoiceEditorScreen::_lineNameFor(const QVariantMap& saleLine) const
{
    return invoice_lines::lineNameFor(saleLine, _catalog);
}

// Returns null when the row gives no stock figure to show. The label is created without a parent,
// so the caller must place it in a layout or otherwise take ownership.
QWidget* InvoiceEditorScreen::_stockChip(const CatalogRow& row) const
{
    const std::optional<invoice_lines::StockChip> chip = invoice_lines::stockChip(row);
    if (!chip) {
        return nullptr;
    }
    // Both values go into one arg call, which fills the places in a single pass; a percent sign
    // inside the figure is then not taken for another place. The figure is escaped because the
    // label reads its text as HTML.
    const QString figure = QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
                               .arg(chip->amber ? QStringLiteral("#B45309")
                                                : QStringLiteral("#1F2937"),
                                    chip->here.toHtmlEscaped());
    // With "12" here and "40" overall the chip reads "12 / 40" followed by the suffix; with no
    // overall figure the slash is dropped too.
    const QString all = chip->all.isEmpty()
                            ? QString()
                            : QStringLiteral(" / ") + chip->all.toHtmlEscaped();
    auto* label = new QLabel(figure + all + QStringLiteral("<small style=\"color:#6B7490\">")
                             + chip->suffix.toHtmlEscaped() + QStringLiteral("</small>"));
    label->setObjectName(QStringLiteral("stockChip"));
    label->setTextFormat(Qt::RichText);
    // Gives screen readers the chip's plain text in place of the HTML markup.
    label->setAccessibleName(chip->text());
    return label;
}

QString InvoiceEditorScreen::_trimNum(double value)
{
    return invoice_lines::trimNum(value);
}
