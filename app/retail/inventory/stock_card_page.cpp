/*
 * Shows one item's stock card as a page whose body is rebuilt whenever its state changes. install
 * registers the opener that pushes this page as a drill page on a navigator. The constructor draws
 * a spinner and starts _load; a load sets loading, error and card and emits changed, and build
 * turns those three into a spinner, a failure card or the figures with their table. Opening a
 * table row goes through _open, which picks a document by movement type. Loads can overlap, so a
 * result is accepted only while its number is the latest.
 */
#include "retail/inventory/stock_card_page.h"

#include "diagnostics/safe_run.h"
#include "retail/inventory/catalogue_page_open.h"
#include "retail/inventory/product_drill_parts.h"
#include "retail/inventory/product_history_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_values.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace stock_card {

namespace {

const QColor kRed(0xC2, 0x2F, 0x2F);
const QColor kGreen(0x0B, 0x8A, 0x5C);
const QColor kAmber(0xB4, 0x53, 0x09);

// The pointer is taken by value so it lives in the coroutine's frame, whatever becomes of the
// lambda that started it. A page already destroyed makes this a no-op.
QCoro::Task<void> runLoad(QPointer<_StockCardPageState> page)
{
    if (page) {
        co_await page->_load();
    }
}

double movementNumber(const QJsonObject& movement, const QString& key)
{
    return taxvalues::numberOf(movement.value(key)).value_or(0);
}

QLabel* label(const QString& text, const QString& css, const QString& name = {})
{
    auto* l = new QLabel(text);
    l->setStyleSheet(css);
    l->setObjectName(name);
    return l;
}

} // namespace

QString _s(const QJsonObject& movement, const QString& key)
{
    const std::optional<QString> text = taxvalues::textOf(movement.value(key));
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed == QLatin1String("null") ? QString() : trimmed;
}

bool unexplainedIsRed(double unexplained)
{
    // Includes the tolerance itself, unlike unexplainedNote: a difference of exactly 0.0001
    // colours the tile red without bringing up the note.
    return std::abs(unexplained) >= kUnexplainedTolerance;
}

std::optional<QString> unexplainedNote(const RetailApi::StockCard& card)
{
    // The negated form also sends a NaN difference here, because NaN > x is false.
    if (!(std::abs(card.unexplained) > kUnexplainedTolerance)) {
        return std::nullopt;
    }
    return QStringLiteral("The shelf holds ") + RetailFmt::qty(card.onHand) +
           QStringLiteral(" but the documents account for ") + RetailFmt::qty(card.closing) +
           QStringLiteral(". The difference of ") + RetailFmt::qty(card.unexplained) +
           QStringLiteral(" arrived without a transaction — an import, a seed, or stock edited "
                          "directly. A stock take adjustment records it properly.");
}

MovementTarget movementTarget(const QString& type)
{
    // Names are matched exactly; a type not listed here ends as none and gets the message from
    // noDocumentViewText.
    if (type == QLatin1String("purchase") || type == QLatin1String("purchase_transfer")) {
        return MovementTarget::purchase;
    }
    if (type == QLatin1String("sell") || type == QLatin1String("sell_return")) {
        return MovementTarget::sale;
    }
    return MovementTarget::none;
}

QString noDocumentViewText(const QJsonObject& movement)
{
    QStringList words;
    for (const QString& part :
         {_s(movement, QStringLiteral("label")), _s(movement, QStringLiteral("ref_no"))}) {
        if (!part.isEmpty()) {
            words << part;
        }
    }
    words << QStringLiteral("has no document view yet.");
    return words.join(QLatin1Char(' '));
}

void install()
{
    setStockCardOpener([](QWidget*, const StockCardPage& page, RetailNavState* nav) {
        if (!nav) {
            return;
        }
        const QString where =
            page.locationLabel.isEmpty() ? QStringLiteral("All locations") : page.locationLabel;
        const QString title = QStringLiteral("Stock card · ") + where;
        // The builder lambda holds its own copy of page and a guarded pointer, so it does not
        // depend on the opener's arguments still existing when it runs. If the navigator is gone
        // by then, the page looks one up through nav().
        QPointer<RetailNavState> into(nav);
        nav->pushDrill(
            RetailDrillPage(title, [page, into] { return new _StockCardPageState(page, into); }));
    });
}

} // namespace stock_card

using namespace stock_card;

_StockCardPageState::_StockCardPageState(StockCardPage page, RetailNavState* nav, QWidget* parent)
    : QWidget(parent), m_page(std::move(page)), m_nav(nav)
{
    setObjectName(QStringLiteral("StockCardPage"));
    // The slot must exist before build fills it, and changed must be connected before the first
    // load emits it. The first build shows the spinner because loading starts out true.
    m_slot = new QVBoxLayout(this);
    m_slot->setContentsMargins(24, 20, 24, 16);
    connect(this, &_StockCardPageState::changed, this, &_StockCardPageState::build);
    build();
    initState();
}

void _StockCardPageState::initState()
{
    QPointer<_StockCardPageState> self(this);
    diagnostics::safeRun([self] { return runLoad(self); });
}

QString _StockCardPageState::locationLabel() const
{
    return m_page.locationLabel.isEmpty() ? QStringLiteral("All locations") : m_page.locationLabel;
}

RetailNavState* _StockCardPageState::nav() const
{
    // Looked up at each use: m_nav does not own the navigator and turns null when it is destroyed,
    // and then the scope around the page is asked.
    return m_nav ? m_nav.data() : RetailNavScope::maybeOf(this);
}

QCoro::Task<void> _StockCardPageState::_load()
{
    QPointer<_StockCardPageState> self(this);
    // The latest load wins over one still under way.
    const int number = ++m_loadNumber;
    // Set before the request so that changed replaces the old figures with the spinner during a
    // refresh too.
    loading = true;
    emit changed();
    const qint64 variationId = m_page.variationId;
    const std::optional<qint64> locationId = m_page.locationId;
    const RetailResult<RetailApi::StockCard> result =
        co_await RetailApi::instance().stockCard(variationId, locationId);
    // The page may have been destroyed during the wait, so self is tested before any member is
    // touched. With loads 1 and 2 under way, the answer to 1 finds m_loadNumber at 2 and is
    // dropped, leaving loading true until 2 arrives.
    if (!self || number != self->m_loadNumber) {
        co_return;
    }
    self->loading = false;
    // The error is set even when the failure has no message: build checks whether it holds a
    // value, not whether the text is empty. A success without data becomes a default card.
    if (result.ok()) {
        self->error.reset();
        self->card = result.data().value_or(RetailApi::StockCard());
    } else {
        // A failure never reads as an empty card.
        self->error = result.msg().value_or(QString());
        self->card = RetailApi::StockCard();
    }
    emit self->changed();
}

void _StockCardPageState::_open(const QJsonObject& movement)
{
    const std::optional<qint64> id =
        taxvalues::idOf(movement.value(QStringLiteral("transaction_id")));
    // Without a transaction id there is no document to ask for, so the type is not looked at and
    // no message appears.
    if (!id) {
        return;
    }
    const qint64 transactionId = *id;
    switch (movementTarget(_s(movement, QStringLiteral("type")))) {
    case MovementTarget::purchase:
        product_history::openPurchaseLine(nav(), transactionId,
                                          _s(movement, QStringLiteral("ref_no")));
        return;
    case MovementTarget::sale: {
        // openInvoice is run as a task, so it gets a guarded pointer to the page, which can be
        // destroyed while the invoice is still opening.
        const QPointer<QWidget> context(this);
        RetailNavState* into = nav();
        diagnostics::safeRun(
            [context, into, transactionId] { return openInvoice(context, into, transactionId); });
        return;
    }
    case MovementTarget::none:
        showSnackBar(this, noDocumentViewText(movement));
        return;
    }
}

void _StockCardPageState::build()
{
    // The table belongs to the body about to be replaced, so the pointer is cleared first; table()
    // returns null in the spinner and failure views.
    m_table = nullptr;
    if (loading) {
        replaceCatalogueSlot(m_slot, m_body, catalogueSpinner(QStringLiteral("sc")));
        return;
    }
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(header());
    // The header is already in place here, so the item's name and Refresh stay available beside
    // the failure card and its own retry.
    if (error) {
        QPointer<_StockCardPageState> self(this);
        col->addWidget(catalogueReadFailedCard(
                           *error,
                           [self] { diagnostics::safeRun([self] { return runLoad(self); }); },
                           QStringLiteral("sc"), QStringLiteral("Could not load the stock card.")),
                       1);
        replaceCatalogueSlot(m_slot, m_body, page);
        return;
    }
    col->addWidget(tiles());
    if (const std::optional<QString> note = unexplainedNote(card)) {
        auto* box = new QLabel(*note);
        box->setObjectName(QStringLiteral("sc-note"));
        box->setWordWrap(true);
        // The selector works only with the object name set above. A single arg fills every %1, so
        // text and border share the amber.
        box->setStyleSheet(QStringLiteral("QLabel#sc-note{color:%1;background:#FFF7E6;"
                                          "border:1px solid %1;border-radius:8px;padding:10px;}")
                               .arg(kAmber.name()));
        col->addWidget(box);
    }
    m_table = new RDataTable(_table());
    m_table->setObjectName(QStringLiteral("sc-table"));
    col->addWidget(m_table, 1);
    replaceCatalogueSlot(m_slot, m_body, page);
}

QWidget* _StockCardPageState::header()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(
        m_page.itemName,
        QStringLiteral("font-size:20px;font-weight:700;color:%1;").arg(r_kit::mainText().name()),
        QStringLiteral("sc-product")));
    titles->addWidget(label(QStringLiteral("Stock card · ") + locationLabel(),
                            QStringLiteral("color:%1;").arg(r_kit::mutedText().name()),
                            QStringLiteral("sc-location")));
    h->addLayout(titles);
    h->addStretch(1);
    QPointer<_StockCardPageState> self(this);
    auto* refresh = new RButton(
        QStringLiteral("Refresh"),
        [self] { diagnostics::safeRun([self] { return runLoad(self); }); },
        RButton::Options{.icon = QStringLiteral("refresh")});
    refresh->setObjectName(QStringLiteral("sc-refresh"));
    h->addWidget(refresh);
    return row;
}

QWidget* _StockCardPageState::tiles()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    const std::pair<QString, QString> figures[] = {
        {QStringLiteral("On hand"), RetailFmt::qty(card.onHand)},
        {QStringLiteral("Explained by documents"), RetailFmt::qty(card.closing)},
        {QStringLiteral("Unexplained"), RetailFmt::qty(card.unexplained)},
        {QStringLiteral("Movements"), QString::number(card.rows.size())},
    };
    int i = 0;
    for (const auto& [caption, value] : figures) {
        RStatTile* tile = product_history::figureTile(
            caption, value, QStringLiteral("sc-tile-") + QString::number(i));
        // Index 2 is the Unexplained figure; reordering the array means changing this test too, or
        // the colour lands on another tile. The index also forms the tile's object name.
        if (i == 2) {
            const QColor colour = unexplainedIsRed(card.unexplained) ? kRed : kGreen;
            tile->valueText()->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
            tile->setProperty("figureColour", colour);
        }
        h->addWidget(tile, 1);
        ++i;
    }
    return row;
}

RDataTableOptions _StockCardPageState::_table() const
{
    // Columns, cells and sort keys are built in step: seven of each with the Location column, six
    // without. A column added or moved needs the same change in all three lists.
    const bool allLocations = !m_page.locationId.has_value();
    RDataTableOptions o;
    o.columns = {RColumn::of(QStringLiteral("Date"), 130),
                 RColumn::of(QStringLiteral("Movement"), 190),
                 RColumn::of(QStringLiteral("Document"), 150)};
    if (allLocations) {
        o.columns.append(RColumn::of(QStringLiteral("Location"), 150));
    }
    o.columns.append(RColumn::of(QStringLiteral("Party"), std::nullopt, 2));
    o.columns.append(RColumn::of(QStringLiteral("In / Out"), 110, 1, true));
    o.columns.append(RColumn::of(QStringLiteral("Balance"), 110, 1, true));
    QPointer<_StockCardPageState> self(const_cast<_StockCardPageState*>(this));
    const auto orDash = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("—") : text;
    };
    for (const QJsonValue& v : card.rows) {
        const QJsonObject m = v.toObject();
        const std::optional<QDateTime> at =
            product_history::readDateTime(_s(m, QStringLiteral("date")));
        const QString ref = _s(m, QStringLiteral("ref_no"));
        const double qty = movementNumber(m, QStringLiteral("qty"));
        const double balance = movementNumber(m, QStringLiteral("balance"));
        RRow row;
        row.cells = {rCellText(at ? sheetLongDate(at->date()) : QStringLiteral("—")),
                     rCellText(_s(m, QStringLiteral("label")), true),
                     ref.isEmpty() ? rCellText(QStringLiteral("—")) : rCellCode(ref)};
        // Keys carry the raw date and numbers so that sorting does not go by the displayed text;
        // text keys are lower-cased so that case does not matter. An unreadable date gives an
        // empty QVariant.
        QVariantList keys{at ? QVariant(*at) : QVariant(), _s(m, QStringLiteral("label")).toLower(),
                          ref.toLower()};
        if (allLocations) {
            row.cells.append(rCellText(orDash(_s(m, QStringLiteral("location")))));
            keys.append(_s(m, QStringLiteral("location")).toLower());
        }
        row.cells.append(rCellText(orDash(_s(m, QStringLiteral("party")))));
        // Zero falls on the red side, which includes a quantity that movementNumber could not
        // read.
        row.cells.append(rCellNum((qty > 0 ? QStringLiteral("+") : QString()) + RetailFmt::qty(qty),
                                  qty > 0 ? kGreen : kRed, true));
        row.cells.append(rCellNum(RetailFmt::qty(balance), std::nullopt, true));
        keys << _s(m, QStringLiteral("party")).toLower() << qty << balance;
        row.sortKeys = keys;
        // The row keeps its own copy of the movement, so opening it does not depend on card, which
        // a later load replaces.
        row.onOpen = [self, m] {
            if (self) {
                self->_open(m);
            }
        };
        o.rows.append(std::move(row));
    }
    o.emptyText = QStringLiteral("No movements recorded at this location — anything on the shelf "
                                 "here arrived without a document");
    o.footer =
        RCell::row({rCellText(QStringLiteral("Oldest first — the direction the stock "
                                             "actually moved")),
                    rCellText(QStringLiteral("   Enter / double-click opens the document"))});
    o.title =
        QStringLiteral("Stock card — ") + m_page.itemName + QStringLiteral(" · ") + locationLabel();
    // The two views have different column sets, so each has its own key.
    o.memoryKey = allLocations ? QStringLiteral("stock_card_all") : QStringLiteral("stock_card");
    o.alwaysSearch = true;
    o.autofocusSearch = true;
    return o;
}
