// The sales editor's catalogue search and every road by which it adds a line: a catalogue row
// through the register's add-to-cart path, a run of cells from the variant grid, and a product
// created on the spot. The catalogue is the till's local database, held in memory.
#include "retail/sales/invoice_editor_screen.h"

#include "functions/add_product_to_cart.h"
#include "retail/inventory/item_active.h"
#include "retail/inventory/product_editor_dialog.h"
#include "retail/sales/edit_correction.h"
#include "retail/sales/invoice_catalog.h"
#include "retail/sales/invoice_line_table.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/escape_owner.h"
#include "retail/widgets/variant_matrix_sheet.h"
#include "cart/qty.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Item size hints, the list's fixed height and the scroll arithmetic in `_moveHighlight` share
// this one value. Changing the height in only one of those places would scroll the highlight to a
// wrong offset.
constexpr int kRowHeight = invoice_catalog::kResultRowHeight;
constexpr int kListMaxHeight = 240;

// A null value reads as an empty string, so callers need a single emptiness test for both cases.
QString textOf(const CatalogRow& row, const char* key)
{
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}

// The text a result row shows: the item, its SKU, its stock and its shelf price.
QString resultText(const CatalogRow& row)
{
    QString name = textOf(row, "name");
    const QString var = textOf(row, "var_name");
    // A variation name containing "default" in any letter case is left out. "Shirt" with "Red"
    // reads "Shirt — Red", while "Shirt" with "Default" stays "Shirt".
    if (!var.isEmpty() && !var.contains(QStringLiteral("default"), Qt::CaseInsensitive)) {
        name += QStringLiteral(" — ") + var;
    }
    bool ok = false;
    double price = textOf(row, "default_sell_price").toDouble(&ok);
    // Both tests are needed: empty text fails to parse, but Qt parses "nan" and "inf"
    // successfully, and neither may reach the money format.
    if (!ok || !std::isfinite(price)) {
        price = 0;
    }
    const double here = qtyParse(row.value(QStringLiteral("qty_here")));
    return name + QStringLiteral("   ·   ") + textOf(row, "sub_sku") + QStringLiteral("   ·   ") +
           RetailFmt::qty(here) + QStringLiteral(" in stock   ·   ") + RetailFmt::money(price);
}

// The keys of the search box, seen before the box: arrows, Tab with lines, Escape that clears.
class SearchKeys final : public QObject {
public:
    // The screen is the parent because installEventFilter takes no ownership; as a child, the
    // filter is deleted with the screen it points to.
    explicit SearchKeys(InvoiceEditorScreen* screen) : QObject(screen), m_screen(screen) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return QObject::eventFilter(watched, event);
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const bool arrow = key->key() == Qt::Key_Down || key->key() == Qt::Key_Up;
        // Holding Tab or Escape must act once, so their repeats go on to the box unhandled. Held
        // arrows keep repeating and run through the results.
        if (key->isAutoRepeat() && !arrow) {
            return false;
        }
        switch (key->key()) {
        case Qt::Key_Down:
            m_screen->_moveHighlight(+1);
            return true;
        case Qt::Key_Up:
            m_screen->_moveHighlight(-1);
            return true;
        case Qt::Key_Tab:
            // With no lines there is no quantity to jump to, so false lets Tab do its ordinary
            // focus change.
            if (m_screen->_lines.isEmpty()) {
                return false;
            }
            m_screen->_focusLastQty();
            return true;
        case Qt::Key_Escape:
            // The answer decides who gets the key: true uses Escape up on the search, false lets
            // it travel on when there was nothing to clear.
            return m_screen->_clearSearch();
        default:
            return false;
        }
    }

private:
    InvoiceEditorScreen* m_screen;
};

// Runs one top-level step of the editor and logs what escapes it.
QCoro::Task<void> logged(QCoro::Task<void> task, QString what)
{
    // Signal slots cannot await, so they hand their task here and drop the returned one. A
    // std::exception from any step inside then ends as a log line under `what`.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[RETAIL_EDITOR]" << what << "failed:" << e.what();
    }
}

// The quantity of the line with `serial`, 0 when there is none.
double qtyOfSerial(const QList<RetailLine>& lines, qint64 serial)
{
    for (const RetailLine& line : lines) {
        if (line.serial == serial) {
            return line.quantity;
        }
    }
    return 0;
}

// The editor's cart view read again, when the editor is still there.
QCoro::Task<void> refreshIfShown(QPointer<InvoiceEditorScreen> screen)
{
    // The pointer is tested when the callback runs, not when `_addThroughCart` makes it, so a
    // screen closed in between turns this into a no-op.
    if (screen) {
        co_await screen->_refreshCart();
    }
}

// The register's add-to-cart road, run as the slot's guarded work.
QCoro::Task<AddToCartResult> addViaRegister(QVariant category, CartProductRef ref,
                                            QString variationId,
                                            QPointer<InvoiceEditorScreen> screen,
                                            std::function<void()> repaint, bool forceNewRow,
                                            ModifierSheetFlow::After afterModifiers)
{
    // `road` is a local and the arguments arrive by value, so they all live in this coroutine's
    // frame until the awaited add has finished.
    AddProductToCart road;
    AddToCartResult result = co_await road.addToCart(category, ref, variationId, screen.data(),
                                                     repaint, forceNewRow, afterModifiers);
    co_return result;
}

} // namespace

// Search data and widgets share this struct but not their start: `_loadCatalog` and
// `_onSearchChanged` may create it before `_searchCard` has built anything. That is why the code
// tests `card` as well as the struct pointer before it touches a widget. The widgets belong to
// `card` through Qt's parent chain, not to the struct.
struct InvoiceEditorScreen::CatalogCard {
    QList<invoice_catalog::SearchKey> keys; // of `_catalog`, made with each load
    invoice_catalog::CatalogSearch search;  // the last keystroke's answer, narrowed by the next
    QWidget* card = nullptr;
    QLineEdit* field = nullptr;
    QToolButton* gridButton = nullptr;
    QListWidget* list = nullptr;
    QWidget* noMatch = nullptr;
    QLabel* noMatchText = nullptr;
    QPushButton* newProduct = nullptr;
};

// Builds the card on the first call and returns the same widget afterwards. A struct already made
// by a catalogue load is reused, so its search keys survive the building.
QWidget* InvoiceEditorScreen::_searchCard()
{
    if (_catalogCard && _catalogCard->card) {
        return _catalogCard->card;
    }
    if (!_catalogCard) {
        _catalogCard = std::make_shared<CatalogCard>();
    }
    CatalogCard& c = *_catalogCard;
    c.card = new QWidget(this);
    c.card->setObjectName(QStringLiteral("catalogSearchCard"));
    auto* column = new QVBoxLayout(c.card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* row = new QHBoxLayout;
    auto* scanner = new QLabel(QStringLiteral("▥"), c.card);
    scanner->setAccessibleName(QStringLiteral("Scanner"));
    c.field = new QLineEdit(c.card);
    c.field->setObjectName(QStringLiteral("catalogSearchField"));
    c.field->setPlaceholderText(
        QStringLiteral("Scan barcode or type item name / SKU — Enter adds the line"));
    KeepsEscape::mark(c.field);
    c.field->installEventFilter(new SearchKeys(this));
    c.gridButton = new QToolButton(c.card);
    c.gridButton->setObjectName(QStringLiteral("catalogGridButton"));
    c.gridButton->setText(QStringLiteral("▦"));
    c.gridButton->setToolTip(QStringLiteral("Grid entry (size / colour run)"));
    row->addWidget(scanner);
    row->addWidget(c.field, 1);
    row->addWidget(c.gridButton);
    column->addLayout(row);

    c.noMatch = new QWidget(c.card);
    c.noMatch->setObjectName(QStringLiteral("catalogNoMatch"));
    auto* bar = new QHBoxLayout(c.noMatch);
    bar->setContentsMargins(8, 4, 8, 4);
    c.noMatchText = new QLabel(c.noMatch);
    c.newProduct = new QPushButton(QStringLiteral("New product"), c.noMatch);
    c.newProduct->setObjectName(QStringLiteral("catalogNewProduct"));
    c.newProduct->setDefault(true);
    bar->addWidget(c.noMatchText, 1);
    bar->addWidget(c.newProduct);
    column->addWidget(c.noMatch);

    c.list = new QListWidget(c.card);
    c.list->setObjectName(QStringLiteral("catalogResults"));
    // Allowed because `_syncSearch` gives each item the same size hint; rows of differing heights
    // would be laid out wrongly.
    c.list->setUniformItemSizes(true);
    // Clicking a result must not take the keyboard from the search box, where the next scan is
    // typed.
    c.list->setFocusPolicy(Qt::NoFocus);
    c.list->setStyleSheet(QStringLiteral(
        "QListWidget::item:selected { background: rgba(37, 99, 235, 26); color: palette(text); }"));
    column->addWidget(c.list);

    QPointer<InvoiceEditorScreen> self(this);
    // `textEdited` reports only the user's own changes. Clearing the field from code does not emit
    // it, so code that does so must also reset the results and call `_syncSearch` itself.
    connect(c.field, &QLineEdit::textEdited, this, [this](const QString& t) { _onSearchChanged(t); });
    connect(c.field, &QLineEdit::returnPressed, this, [this] {
        logged(_onSearchSubmitted(_catalogCard->field->text()), QStringLiteral("scan")).then([] {});
    });
    connect(c.gridButton, &QToolButton::clicked, this,
            [this] { logged(_addFromMatrix(), QStringLiteral("grid entry")).then([] {}); });
    connect(c.newProduct, &QPushButton::clicked, this,
            [this] { logged(_createProduct(), QStringLiteral("new product")).then([] {}); });
    connect(c.list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int index = _catalogCard->list->row(item);
        // List rows and `_results` pair up by index, because `_syncSearch` adds one item per
        // result in order. The bounds check covers a click on an item the list no longer holds,
        // for which `row` gives -1.
        if (index >= 0 && index < _results.size()) {
            logged(_addLine(_results.at(index)), QStringLiteral("add line")).then([] {});
        }
    });
    connect(c.list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { _resultsScroll = value; });
    // Sets the first visibility of the list and the no-match bar, and shows results that were
    // found before the card existed.
    _syncSearch();
    return c.card;
}

QLineEdit* InvoiceEditorScreen::_searchField() const
{
    // Null until the card is built, so callers test the pointer before using it.
    return _catalogCard && _catalogCard->card ? _catalogCard->field : nullptr;
}

// Paints the card from `_results`, `_highlight` and `_resultsScroll`; callers change those first
// and call this last. Without a card it does nothing, and the state waits for the call that ends
// `_searchCard`.
void InvoiceEditorScreen::_syncSearch()
{
    if (!_catalogCard || !_catalogCard->card) {
        return;
    }
    CatalogCard& c = *_catalogCard;
    const QString typed = c.field->text().trimmed();
    // The text is trimmed first, so a box holding only spaces counts as no search and does not
    // bring up the bar.
    const bool nothing = _results.isEmpty() && !typed.isEmpty();
    c.noMatch->setVisible(nothing);
    c.noMatchText->setText(QStringLiteral("Nothing in the catalogue matches \"") + typed +
                           QStringLiteral("\"."));
    c.newProduct->setEnabled(!_saving);

    c.list->clear();
    for (const CatalogRow& row : std::as_const(_results)) {
        auto* item = new QListWidgetItem(resultText(row), c.list);
        item->setSizeHint(QSize(0, kRowHeight));
    }
    c.list->setVisible(!_results.isEmpty());
    // Height grows with the rows until the cap. If a row were 40 high, three rows would give 3 ×
    // 40 + 2 = 122, while ten would ask for 402 and get 240, leaving the rest to the scroll bar.
    c.list->setFixedHeight(std::min<int>(kListMaxHeight, int(_results.size()) * kRowHeight + 2));
    // A highlight of -1 means no row is chosen, and the freshly filled list is then left without a
    // set current row.
    if (_highlight >= 0 && _highlight < c.list->count()) {
        c.list->setCurrentRow(_highlight);
    }
    c.list->verticalScrollBar()->setValue(_resultsScroll);
}

QCoro::Task<void> InvoiceEditorScreen::_loadCatalog()
{
    QPointer<InvoiceEditorScreen> self(this);
    const invoice_catalog::LoadResult loaded = co_await invoice_catalog::loadCatalog();
    // The order of the tests matters: `_mounted()` is a member call and may run only once `self`
    // shows that the screen outlived the await.
    if (!self || !_mounted()) {
        co_return;
    }
    // A failed load changes nothing, so the previously loaded catalogue stays searchable.
    if (!loaded.catalog) {
        qWarning().noquote() << "[RETAIL_EDITOR] catalog load failed: " + loaded.error;
        co_return;
    }
    if (!_catalogCard) {
        _catalogCard = std::make_shared<CatalogCard>();
    }
    _catalogCard->keys = loaded.catalog->keys;
    // The search narrows its last answer, and that answer belongs to the old rows. It has to be
    // dropped whenever the rows are replaced, and no await lies between these assignments, so a
    // keystroke cannot meet keys and rows of different loads.
    _catalogCard->search.forget();
    _catalog = loaded.catalog->rows;
    _costByVariation = loaded.catalog->costByVariation;
    _serialVariations = loaded.catalog->serialVariations;
}

void InvoiceEditorScreen::_onSearchChanged(const QString& text)
{
    if (!_catalogCard) {
        _catalogCard = std::make_shared<CatalogCard>();
    }
    // Differing counts show that `_catalog` was filled without its keys, so they are made here.
    // Only the count is compared: whoever replaces the rows with an equal number must replace the
    // keys too, as `_loadCatalog` does.
    if (_catalogCard->keys.size() != _catalog.size()) {
        _catalogCard->keys = invoice_catalog::searchKeysOf(_catalog);
        _catalogCard->search.forget();
    }
    _results = _catalogCard->search.rank(_catalog, _catalogCard->keys, text, true);
    // The first result is highlighted at once, so Enter has a row to work with before any arrow
    // key is pressed.
    _highlight = _results.isEmpty() ? -1 : 0;
    _resultsScroll = 0;
    _syncSearch();
}

void InvoiceEditorScreen::_moveHighlight(int step)
{
    if (_results.isEmpty()) {
        return;
    }
    _highlight = invoice_catalog::movedHighlight(_highlight, step, int(_results.size()));
    if (_catalogCard && _catalogCard->card) {
        // The offset is worked out from the bar's present value and range before `_syncSearch`
        // empties and refills the list.
        QScrollBar* bar = _catalogCard->list->verticalScrollBar();
        _resultsScroll = invoice_catalog::scrollToShow(_highlight, kRowHeight, bar->value(),
                                                       _catalogCard->list->viewport()->height(),
                                                       bar->maximum());
    }
    _syncSearch();
}

bool InvoiceEditorScreen::_clearSearch()
{
    QLineEdit* field = _searchField();
    const bool hasText = field && !field->text().isEmpty();
    // Here the text is not trimmed, so a box with only spaces still counts as something to clear.
    // False is returned only when both the box and the results are empty.
    if (!hasText && _results.isEmpty()) {
        return false;
    }
    if (field) {
        field->clear();
    }
    _results.clear();
    _highlight = -1;
    _resultsScroll = 0;
    _syncSearch();
    return true;
}

void InvoiceEditorScreen::_focusLastQty()
{
    if (_lines.isEmpty()) {
        return;
    }
    const RetailLine& last = _lines.last();
    // Serial-tracked units are added as separate lines rather than as a larger quantity, so the
    // price is the useful box on such a line.
    if (last.variationId && _serialVariations.contains(*last.variationId)) {
        _focusLastPrice();
        return;
    }
    // A weighed line's weight box is its quantity box until live weighing arms one of its own.
    if (auto* table = qobject_cast<InvoiceLineTable*>(_lineTable())) {
        table->focusQty(int(_lines.size()) - 1);
    }
}

void InvoiceEditorScreen::_focusLastPrice()
{
    if (_lines.isEmpty()) {
        return;
    }
    // The cast gives null when there is no line table or the widget is of another type, and the
    // focus then stays where it is.
    if (auto* table = qobject_cast<InvoiceLineTable*>(_lineTable())) {
        table->focusPrice(int(_lines.size()) - 1);
    }
}

QCoro::Task<void> InvoiceEditorScreen::_onSearchSubmitted(QString text)
{
    const std::optional<CatalogRow> row =
        invoice_catalog::submittedRow(_catalog, _results, _highlight, text);
    // Without a matching row the typed text stays in the box, because clearing it is left to
    // `_addLine`.
    if (!row) {
        co_return;
    }
    co_await _addLine(*row);
}

// `row` is taken by value on purpose: callers pass an element of `_results`, and the list is
// emptied below before the row is used. With `retax` false the step that applies the place of
// supply is skipped, which lets a grid run add many lines without repeating it for each one.
QCoro::Task<void> InvoiceEditorScreen::_addLine(CatalogRow row, bool retax)
{
    QPointer<InvoiceEditorScreen> self(this);
    // The box is emptied and focused before the first await, so the next scan can be typed while
    // this add is still running.
    if (QLineEdit* field = _searchField()) {
        field->clear();
        field->setFocus();
    }
    _results.clear();
    _highlight = -1;
    _resultsScroll = 0;
    _syncSearch();

    const QVariantMap product = invoice_catalog::productRecord(row);
    const bool serialTracked = invoice_catalog::rowSerialTracked(row);
    _addingLine = true;
    try {
        co_await _addThroughCart(product, serialTracked);
    } catch (...) {
        // The flag must come down on the failing road as well, or the editor would go on believing
        // an add is under way. The exception is then passed on for `logged` or another caller to
        // handle.
        if (self) {
            _addingLine = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    _addingLine = false;
    // A weighed line follows the scale from here; any other line releases the armed one.
    if (_mounted()) {
        _armNewestWeighedLine(row);
    }
    // The customer's group prices the new line as it prices the others.
    if (_priceRule) {
        co_await _applyGroupPricing();
        if (!self) {
            co_return;
        }
    }
    // Runs after the group pricing, so the place of supply is applied to lines that already carry
    // their group prices.
    if (retax) {
        co_await _applyPlaceOfSupply();
    }
}

QCoro::Task<void> InvoiceEditorScreen::_addThroughCart(QVariantMap product, bool serialTracked)
{
    QPointer<InvoiceEditorScreen> self(this);
    // Emptied before the add, so a refused one cannot leave the previous line's serial behind;
    // `_addFromMatrix` would otherwise correct the quantity of the wrong line.
    _lastAddedSerial.reset();
    const QVariant category = product.value(QStringLiteral("category_id"));
    const CartProductRef ref{product.value(QStringLiteral("product_id")).toString(),
                             product.value(QStringLiteral("name")).toString()};
    const QString variationId = product.value(QStringLiteral("variation_id")).toString();
    const std::function<void()> repaint = [self] {
        if (self) {
            self->_syncSearch();
        }
    };
    const ModifierSheetFlow::After afterModifiers = [self] { return refreshIfShown(self); };
    // This lambda is not a coroutine itself. It copies its captures into `addViaRegister`, whose
    // frame keeps them for as long as the add runs. `serialTracked` lands in the `forceNewRow`
    // position, giving each tracked unit a row of its own.
    const std::function<QCoro::Task<AddToCartResult>()> add =
        [category, ref, variationId, self, repaint, serialTracked, afterModifiers] {
            return addViaRegister(category, ref, variationId, self, repaint, serialTracked,
                                  afterModifiers);
        };
    const std::optional<AddToCartResult> result =
        co_await _checkout->guard<AddToCartResult>(QStringLiteral("add line"), add);
    if (!self) {
        co_return;
    }
    // Three endings are possible: success keeps the serial, a failure with a message shows it, and
    // no result or an empty message passes silently.
    if (result && result->ok()) {
        _lastAddedSerial = result->serial;
    } else if (result && !result->message().isEmpty()) {
        _toast(result->message());
    }
    // The view is read again after a failed add too. On success, callers count on `_lines` holding
    // the new line once this returns.
    co_await _refreshCart();
}

QCoro::Task<void> InvoiceEditorScreen::_addFromMatrix()
{
    QPointer<InvoiceEditorScreen> self(this);
    std::optional<qint64> location;
    if (_locations) {
        location = _locations->tillLocationId;
    }
    const QString title = QStringLiteral("Grid entry — size / colour run");
    const std::optional<QVariantList> cells = co_await pickFromMatrix(this, location, false, title);
    if (!self || !_mounted() || !cells || cells->isEmpty()) {
        co_return;
    }
    int counted = 0;
    for (const QVariant& value : *cells) {
        const QVariantMap cell = value.toMap();
        const QVariant idValue = cell.value(QStringLiteral("variation_id"));
        const QString variationId = idValue.isNull() ? QString() : idValue.toString();
        const double qty = qtyParse(cell.value(QStringLiteral("quantity")));
        // Written as `!(qty > 0)` so that a quantity that is not a number is skipped as well; `qty
        // <= 0` would let it through.
        if (variationId.isEmpty() || !(qty > 0)) {
            continue;
        }
        // A variation the loaded catalogue does not hold is passed over and does not count in the
        // closing toast.
        const std::optional<CatalogRow> row = invoice_catalog::rowFor(_catalog, variationId);
        if (!row) {
            continue;
        }
        if (invoice_catalog::rowSerialTracked(*row)) {
            const int units = invoice_catalog::serialUnits(qty);
            // Each unit becomes a line of its own, so three units mean three awaited adds. The
            // loop tests the screen again before each one, since it may close during any of them.
            for (int i = 0; i < units && self && _mounted(); ++i) {
                co_await _addLine(*row, false);
            }
        } else {
            // The cell counts once: the line the add went to ends at its quantity before the
            // add (0 when the add opened it) plus the cell's.
            QMap<qint64, double> before;
            for (const RetailLine& line : std::as_const(_lines)) {
                before.insert(line.serial, line.quantity);
            }
            co_await _addLine(*row, false);
            if (!self || !_mounted()) {
                co_return;
            }
            if (_lastAddedSerial) {
                const qint64 serial = *_lastAddedSerial;
                const double now = qtyOfSerial(_lines, serial);
                // Take a line at 2 and a cell of 5: the target is 7, whatever the add itself put
                // on the line. A line the add opened is not in `before`, starts from 0 and ends at
                // 5. An empty answer leaves the quantity alone.
                const auto fixed = invoice_catalog::gridFixedQty(before.value(serial, 0), qty, now);
                for (const RetailLine& line : std::as_const(_lines)) {
                    if (fixed && line.serial == serial) {
                        co_await _setQty(line, *fixed);
                        // The loop must stop here, because `_lines` may have been replaced during
                        // the await and can no longer be walked.
                        break;
                    }
                }
            }
        }
        if (!self || !_mounted()) {
            co_return;
        }
        // Counts cells, not units: one cell of three serial-tracked units adds one.
        ++counted;
    }
    _toast(invoice_catalog::gridToast(counted));
}

QCoro::Task<void> InvoiceEditorScreen::_createProduct()
{
    QPointer<InvoiceEditorScreen> self(this);
    QLineEdit* field = _searchField();
    const QString name = field ? field->text().trimmed() : QString();
    if (name.isEmpty()) {
        co_return;
    }
    const bool saved = co_await product_editor_dialog::showNewProductDialog(this, name);
    if (!self || !_mounted() || !saved) {
        co_return;
    }
    // The new product has to be in the in-memory catalogue before the search below can find it. If
    // the reload fails, the old rows stay and the search may come up empty.
    co_await _loadCatalog();
    if (!self || !_mounted()) {
        co_return;
    }
    _onSearchChanged(name);
    // A single match is added straight away. Several are left in the list for the cashier to
    // choose from, and none brings the toast.
    if (_results.size() == 1) {
        co_await _addLine(_results.first());
        co_return;
    }
    if (QLineEdit* box = _searchField()) {
        box->setFocus();
    }
    if (_results.isEmpty()) {
        _toast(QStringLiteral("Product created — search for it by its new name."));
    }
}

std::optional<CatalogRow> InvoiceEditorScreen::_catalogRowFor(std::optional<qint64> variationId) const
{
    if (!variationId) {
        return std::nullopt;
    }
    return invoice_catalog::rowFor(_catalog, QString::number(*variationId));
}

namespace {
// The four figures below each build a fresh correction from the same inputs: the invoice being
// edited, its opening total and the present grand total. Nothing is cached, so they follow each
// change of the lines. A null invoice stands for no edit in progress.
EditCorrection correctionOf(const RetailCheckout* checkout, std::optional<double> openingTotal,
                            double total)
{
    const RetailEditingInvoice* invoice =
        checkout && checkout->editingInvoice() ? &*checkout->editingInvoice() : nullptr;
    return EditCorrection::of(invoice, openingTotal, total);
}
} // namespace

QString InvoiceEditorScreen::_editPayState() const
{
    return correctionOf(_checkout, _editBaseTotal, _grandTotal()).payState();
}

double InvoiceEditorScreen::_editDiff() const
{
    return correctionOf(_checkout, _editBaseTotal, _grandTotal()).diff();
}

double InvoiceEditorScreen::_editMoneyDelta() const
{
    return correctionOf(_checkout, _editBaseTotal, _grandTotal()).moneyDelta();
}

double InvoiceEditorScreen::_editBalanceAfter() const
{
    return correctionOf(_checkout, _editBaseTotal, _grandTotal()).balanceAfter();
}
