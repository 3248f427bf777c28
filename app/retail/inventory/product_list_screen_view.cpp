// The product list as the inventory module shows it: header, search, location and facets, and a
// table whose body paints only the rows on screen.
#include "retail/inventory/catalogue_filters.h"
#include "retail/inventory/catalogue_page_open.h"
#include "retail/inventory/item_active.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/inventory/product_list_screen.h"

#include "diagnostics/safe_run.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_stock_service.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "services/master_data_completeness.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> runProductListLoad(QPointer<_ProductListScreenState> state)
{
    if (state) {
        co_await state->_load();
    }
}

QCoro::Task<void> runProductListRefresh(QPointer<_ProductListScreenState> state)
{
    if (state) {
        co_await state->_refresh();
    }
}

QCoro::Task<void> runProductListNew(QPointer<_ProductListScreenState> state)
{
    if (state) {
        co_await state->_newProduct();
    }
}

QCoro::Task<void> runProductListMerge(QPointer<_ProductListScreenState> state)
{
    if (state) {
        co_await state->_mergeProducts();
    }
}

QCoro::Task<void> runProductListToggle(QPointer<_ProductListScreenState> state, _CatalogRow row,
                                       double onHand)
{
    if (state) {
        co_await state->_toggleActive(row, onHand);
    }
}

QCoro::Task<void> runProductListDuplicate(QPointer<_ProductListScreenState> state, _CatalogRow row)
{
    if (state) {
        co_await state->_duplicateProduct(row);
    }
}

QCoro::Task<void> runProductListDrill(QPointer<QWidget> screen, qint64 variationId)
{
    if (screen) {
        co_await showProduct360ForVariation(screen.data(), variationId);
    }
}

QLabel* styledLabel(const QString& text, const QString& css, const QString& name = {})
{
    auto* l = new QLabel(text);
    l->setStyleSheet(css);
    if (!name.isEmpty()) {
        l->setObjectName(name);
    }
    return l;
}

// The stock pill: amber while the last poll failed, else the time of the last good one.
QWidget* stockStatusPill(const RetailStockService& stock)
{
    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("pl-stock-pill"));
    auto* h = new QHBoxLayout(pill);
    h->setContentsMargins(10, 4, 10, 4);
    QString text;
    QColor colour;
    if (stock.stale()) {
        text = QStringLiteral("Stock may be stale — retrying");
        colour = r_kit::amber();
        pill->setStyleSheet(QStringLiteral("QFrame#pl-stock-pill{border:1px solid %1;"
                                           "background:#FFF7E6;border-radius:12px;}")
                                .arg(colour.name()));
        h->addWidget(catalogueIconLabel(QStringLiteral("warning"), colour, 14));
    } else {
        const std::optional<QDateTime> at = stock.lastRefresh();
        text = QStringLiteral("Stock as of ") +
               (at ? at->toLocalTime().toString(QStringLiteral("HH:mm:ss"))
                   : QStringLiteral("loading…"));
        colour = r_kit::success();
        h->addWidget(catalogueIconLabel(QStringLiteral("refresh"), colour, 14));
    }
    auto* label = styledLabel(text, QStringLiteral("color:%1;").arg(colour.name()),
                              QStringLiteral("pl-stock-status"));
    h->addWidget(label);
    return pill;
}

QWidget* centredCard(QWidget* inner)
{
    auto* card = new RCard(inner, 28);
    card->setMaximumWidth(520);
    auto* box = new QWidget;
    auto* outer = new QVBoxLayout(box);
    outer->addStretch(1);
    auto* mid = new QHBoxLayout;
    mid->addStretch(1);
    mid->addWidget(card);
    mid->addStretch(1);
    outer->addLayout(mid);
    outer->addStretch(2);
    return box;
}

// Follows a screen's showing and hiding for the stock service.
class StockWhileShown : public QObject {
public:
    StockWhileShown(QWidget* screen, std::function<void()> onChange)
        : QObject(screen), m_screen(screen), m_onChange(std::move(onChange))
    {
        screen->installEventFilter(this);
    }
    ~StockWhileShown() override { RetailStockService::instance().removeListener(m_screen); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_screen && event->type() == QEvent::Show) {
            RetailStockService::instance().addListener(m_screen, m_onChange);
            m_onChange();
        } else if (watched == m_screen && event->type() == QEvent::Hide) {
            RetailStockService::instance().removeListener(m_screen);
        }
        return false;
    }

private:
    QWidget* m_screen;
    std::function<void()> m_onChange;
};

} // namespace

void listenToStockWhileShown(QWidget* screen, std::function<void()> onChange)
{
    new StockWhileShown(screen, std::move(onChange));
}

void replaceCatalogueSlot(QVBoxLayout* slot, QWidget*& current, QWidget* next)
{
    if (current) {
        current->hide();
        current->deleteLater();
    }
    current = next;
    slot->addWidget(next);
}

RDataTable* showCatalogueTable(QVBoxLayout* slot, QWidget*& current, RDataTable* table,
                               const RDataTableOptions& options, const QString& name)
{
    if (table && table == current) {
        table->setOptions(options);
        return table;
    }
    table = new RDataTable(options);
    table->setObjectName(name);
    replaceCatalogueSlot(slot, current, table);
    return table;
}

QWidget* catalogueSpinner(const QString& prefix)
{
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->addStretch(1);
    auto* spin = new Spinner(28, 3, [] { return RetailTheme::primary(); });
    spin->setObjectName(prefix + QStringLiteral("-spinner"));
    v->addWidget(spin, 0, Qt::AlignCenter);
    v->addStretch(2);
    return box;
}

QWidget* catalogueReadFailedCard(const QString& error, std::function<void()> retry,
                                 const QString& prefix, const QString& title)
{
    auto* inner = new QWidget;
    auto* v = new QVBoxLayout(inner);
    v->setSpacing(10);
    v->addWidget(catalogueIconLabel(QStringLiteral("error_outline"), r_kit::danger(), 36), 0,
                 Qt::AlignCenter);
    v->addWidget(styledLabel(title, QStringLiteral("font-size:16px;font-weight:700;color:%1;")
                                        .arg(r_kit::mainText().name())),
                 0, Qt::AlignCenter);
    auto* why = styledLabel(error, QStringLiteral("color:%1;").arg(r_kit::mutedText().name()),
                            prefix + QStringLiteral("-error"));
    why->setWordWrap(true);
    v->addWidget(why, 0, Qt::AlignCenter);
    auto* again = new RButton(QStringLiteral("Try again"), std::move(retry),
                              RButton::Options{.icon = QStringLiteral("refresh")});
    again->setObjectName(prefix + QStringLiteral("-retry"));
    v->addWidget(again, 0, Qt::AlignCenter);
    return centredCard(inner);
}

QLabel* catalogueIconLabel(const QString& icon, const QColor& colour, int side)
{
    auto* l = new QLabel;
    l->setPixmap(asset_icons::icon(icon, colour, side).pixmap(side, side));
    l->setFixedSize(side, side);
    return l;
}

ProductListScreen::ProductListScreen(QWidget* parent)
    : QWidget(parent), m_filter(std::make_unique<ProductListFilter>())
{
    setObjectName(QStringLiteral("ProductListScreen"));
    m_state = new _ProductListScreenState(this);
    m_state->context = this;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    m_headSlot = new QVBoxLayout;
    col->addLayout(m_headSlot);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("pl-search"));
    m_search->setFixedSize(360, 34);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state->searchText = text;
        rebuild();
    });
    col->addWidget(m_search);
    m_filterSlot = new QVBoxLayout;
    col->addLayout(m_filterSlot);
    col->addWidget(new MasterDataNotice({MasterTable::products, MasterTable::variations}, true));
    m_bodySlot = new QVBoxLayout;
    col->addLayout(m_bodySlot, 1);

    connect(m_state, &_ProductListScreenState::changed, this, &ProductListScreen::rebuild);
    // The refresh button shows the download's progress while it runs.
    connect(&MasterDataCompleteness::instance(), &MasterDataCompleteness::changed, this, [this] {
        if (m_state->refreshing) {
            rebuild();
        }
    });
    listenToStockWhileShown(this, [this] { _onStock(); });
    rebuild();
    QPointer<_ProductListScreenState> state(m_state);
    diagnostics::safeRun([state] { return runProductListLoad(state); });
}

ProductListScreen::~ProductListScreen() = default;

void ProductListScreen::_onStock()
{
    rebuild();
}

ProductListStock ProductListScreen::stock() const
{
    const RetailStockService* service = &RetailStockService::instance();
    return ProductListStock([service](qint64 v, qint64 l) { return service->qtyAt(v, l); },
                            m_state->stockLocation, m_state->currentLocationId, &m_state->fba);
}

void ProductListScreen::chooseLocation(qint64 locationId)
{
    m_state->stockLocation = locationId;
    rebuild();
}

void ProductListScreen::setSelections(const QHash<QString, QStringList>& selections)
{
    m_state->selections = selections;
    rebuild();
}

void ProductListScreen::setIncludeInactive(bool on)
{
    m_state->includeInactive = on;
    rebuild();
}

void ProductListScreen::rebuild()
{
    if (!m_prepared.isSharedWith(m_state->rows)) {
        m_filter->setRows(m_state->rows);
        m_prepared = m_state->rows;
    }
    const bool ready = !m_state->loading && !m_state->error;
    m_shown =
        ready ? m_filter->filtered(
                    {m_state->searchText, m_state->selections, m_state->includeInactive}, stock())
              : QList<int>();
    m_search->setPlaceholderText(m_state->brandOn
                                     ? QStringLiteral("Search name, SKU, brand or category…")
                                     : QStringLiteral("Search name, SKU or category…"));
    replaceCatalogueSlot(m_headSlot, m_head, header());
    replaceCatalogueSlot(m_filterSlot, m_filters, filterRow());
    if (ready && !m_state->rows.isEmpty()) {
        m_table = showCatalogueTable(m_bodySlot, m_body, m_table, tableOptions(),
                                     QStringLiteral("pl-table"));
        return;
    }
    m_table = nullptr;
    replaceCatalogueSlot(m_bodySlot, m_body, body());
}

QWidget* ProductListScreen::header()
{
    QPointer<_ProductListScreenState> state(m_state);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(styledLabel(
        QStringLiteral("Products"),
        QStringLiteral("font-size:20px;font-weight:700;color:%1;").arg(r_kit::mainText().name())));
    if (!m_state->loading && !m_state->error) {
        QString count = QString::number(m_shown.size()) + QStringLiteral(" of ") +
                        QString::number(m_state->rows.size());
        if (!m_state->currentLocationName.isEmpty()) {
            count += QStringLiteral(" · ") + m_state->currentLocationName;
        }
        h->addWidget(styledLabel(count, QStringLiteral("color:%1;").arg(r_kit::mutedText().name()),
                                 QStringLiteral("pl-count")));
    }
    h->addStretch(1);
    h->addWidget(stockStatusPill(RetailStockService::instance()));
    QString refreshLabel = QStringLiteral("Refresh");
    if (m_state->refreshing) {
        const MasterDataCompleteness& c = MasterDataCompleteness::instance();
        const MasterTableStatus variations = c.status(MasterTable::variations);
        refreshLabel =
            variations.downloading
                ? QStringLiteral("Refreshing SKUs… ") + variations.progress()
                : QStringLiteral("Refreshing… ") + c.status(MasterTable::products).progress();
    }
    auto* refresh = new RButton(
        refreshLabel,
        [state] { diagnostics::safeRun([state] { return runProductListRefresh(state); }); },
        RButton::Options{.icon = QStringLiteral("refresh")});
    refresh->setObjectName(QStringLiteral("pl-refresh"));
    refresh->setEnabled(!m_state->refreshing);
    h->addWidget(refresh);
    if (BooksAccess::instance().canAct(QStringLiteral("inventory.products.merge"))) {
        auto* merge = new RButton(
            QStringLiteral("Merge…"),
            [state] { diagnostics::safeRun([state] { return runProductListMerge(state); }); },
            RButton::Options{});
        merge->setObjectName(QStringLiteral("pl-merge"));
        h->addWidget(merge);
    }
    auto* add = new RButton(
        QStringLiteral("New product"),
        [state] { diagnostics::safeRun([state] { return runProductListNew(state); }); },
        RButton::Options{.icon = QStringLiteral("plus"), .primary = true});
    add->setObjectName(QStringLiteral("pl-new"));
    h->addWidget(add);
    return row;
}

QWidget* ProductListScreen::filterRow()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    if (m_state->loading || m_state->error) {
        row->hide();
        return row;
    }
    QPointer<ProductListScreen> self(this);
    if (m_state->locations.size() > 1 || !m_state->fba.isEmpty()) {
        auto* chip = new QComboBox;
        chip->setObjectName(QStringLiteral("pl-location"));
        for (auto it = m_state->locations.begin(); it != m_state->locations.end(); ++it) {
            chip->addItem(it.key() == m_state->currentLocationId
                              ? it.value() + QStringLiteral(" (here)")
                              : it.value(),
                          it.key());
        }
        if (!m_state->fba.isEmpty()) {
            chip->addItem(QStringLiteral("FBA (Amazon)"), qint64(-1));
        }
        int at = chip->findData(m_state->stockLocation);
        if (at < 0) {
            at = chip->findData(m_state->currentLocationId);
        }
        chip->setCurrentIndex(at);
        connect(chip, &QComboBox::activated, this, [self, chip](int index) {
            if (self) {
                const qint64 id = chip->itemData(index).toLongLong();
                // The chip is rebuilt with the screen: let its signal end first.
                QMetaObject::invokeMethod(
                    self,
                    [self, id] {
                        if (self)
                            self->chooseLocation(id);
                    },
                    Qt::QueuedConnection);
            }
        });
        h->addWidget(chip);
    }
    QList<RFacet> facets =
        m_filter->facets({m_state->brandOn, m_state->subCategoryOn, m_state->customLabels});
    int withOptions = 0;
    for (const RFacet& f : facets) {
        withOptions += f.options.isEmpty() ? 0 : 1;
    }
    if (withOptions >= 2) {
        h->addWidget(
            new RFilterBar(facets, m_state->selections, [self](const RFacetSelection& chosen) {
                if (self) {
                    QMetaObject::invokeMethod(
                        self,
                        [self, chosen] {
                            if (self)
                                self->setSelections(chosen);
                        },
                        Qt::QueuedConnection);
                }
            }));
    }
    RFilterChip::Fields inactive;
    inactive.selected = m_state->includeInactive;
    inactive.onTap = [self] {
        if (self) {
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->setIncludeInactive(!self->m_state->includeInactive);
                },
                Qt::QueuedConnection);
        }
    };
    auto* chip = new RFilterChip(QStringLiteral("Include inactive"), inactive);
    chip->setObjectName(QStringLiteral("pl-include-inactive"));
    h->addWidget(chip);
    h->addStretch(1);
    return row;
}

QWidget* ProductListScreen::body()
{
    QPointer<_ProductListScreenState> state(m_state);
    const auto load = [state] {
        diagnostics::safeRun([state] { return runProductListLoad(state); });
    };
    if (m_state->loading) {
        return catalogueSpinner(QStringLiteral("pl"));
    }
    if (m_state->error) {
        return catalogueReadFailedCard(*m_state->error, load, QStringLiteral("pl"));
    }
    auto* inner = new QWidget;
    auto* v = new QVBoxLayout(inner);
    v->setSpacing(10);
    v->addWidget(catalogueIconLabel(QStringLiteral("box"), r_kit::faintText(), 40), 0,
                 Qt::AlignCenter);
    v->addWidget(styledLabel(QStringLiteral("No products yet."),
                             QStringLiteral("font-size:16px;font-weight:700;color:%1;")
                                 .arg(r_kit::mainText().name()),
                             QStringLiteral("pl-empty")),
                 0, Qt::AlignCenter);
    auto* hint = styledLabel(QStringLiteral("Anything you keep on a shelf and count. What you "
                                            "sell but never stock belongs under Services."),
                             QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
    hint->setWordWrap(true);
    v->addWidget(hint, 0, Qt::AlignCenter);
    auto* add = new RButton(
        QStringLiteral("New product"),
        [state] { diagnostics::safeRun([state] { return runProductListNew(state); }); },
        RButton::Options{.icon = QStringLiteral("plus"), .primary = true});
    add->setObjectName(QStringLiteral("pl-new-empty"));
    v->addWidget(add, 0, Qt::AlignCenter);
    return centredCard(inner);
}

RDataTableOptions ProductListScreen::tableOptions() const
{
    QPointer<ProductListScreen> self(const_cast<ProductListScreen*>(this));
    const ProductListStock qty = stock();
    const bool brands = m_state->brandOn;
    const bool fbaColumn = !m_state->fba.isEmpty();
    RDataTableOptions o;
    o.columns = {RColumn::of(QStringLiteral("SKU"), 110),
                 RColumn::of(QStringLiteral("Product"), std::nullopt, 3)};
    if (brands) {
        o.columns.append(RColumn::of(QStringLiteral("Brand"), 130));
    }
    o.columns.append(RColumn::of(QStringLiteral("Category"), std::nullopt, 1));
    o.columns.append(RColumn::of(QStringLiteral("Price"), 96, 1, true));
    o.columns.append(RColumn::of(QStringLiteral("Tax"), 110));
    o.columns.append(
        RColumn::of(productStockColumnLabel(m_state->stockLocation, m_state->currentLocationId,
                                            m_state->locations),
                    110, 1, true));
    if (fbaColumn) {
        o.columns.append(RColumn::of(QStringLiteral("FBA"), 80, 1, true));
    }
    // The row's two actions side by side (the kit taps one button per cell).
    o.columns.append(RColumn::of(QString(), 46, 1, false, false));
    o.columns.append(RColumn::of(QString(), 44, 1, false, false));

    o.rows.reserve(m_shown.size());
    for (const int i : m_shown) {
        const _CatalogRow& r = m_filter->row(i);
        const bool inactive = item_active::itemRowInactive(r.row());
        const bool notForSelling = r.text("not_for_selling") == QLatin1String("1");
        const QString sku = r.text("sub_sku");
        const double price =
            catalogueNumberOf(r.row().value(QStringLiteral("default_sell_price"))).value_or(0);
        const std::optional<double> tax =
            catalogueNumberOf(r.row().value(QStringLiteral("tax_pct")));
        const ProductListStock::Shown shown = qty.qty(r);
        const double live = qty.liveQty(r);
        QString product = m_filter->displayName(i);
        if (notForSelling) {
            product += QStringLiteral("  ·  Not for selling");
        }
        if (inactive) {
            product += QStringLiteral("  ·  Inactive");
        }
        RRow row;
        row.cells.append(rCellCode(sku.isEmpty() ? QStringLiteral("—") : sku));
        row.cells.append(rCellText(product, true));
        if (brands) {
            row.cells.append(rCellText(r.brand().isEmpty() ? QStringLiteral("—") : r.brand()));
        }
        row.cells.append(rCellText(r.category()));
        row.cells.append(rCellNum(RetailFmt::money(price)));
        row.cells.append(
            rCellText(tax ? catalogueNumber(*tax) + QStringLiteral("%") : QStringLiteral("—")));
        RCell stockCell = rCellNum(shown.text, ProductListStock::colourOf(shown), true);
        stockCell.tooltip = QStringLiteral("Item history");
        stockCell.onTap = [self, i] {
            if (self) {
                self->_openHistory(i);
            }
        };
        row.cells.append(stockCell);
        QVariantList keys{sku.toLower(), m_filter->displayName(i).toLower()};
        if (brands) {
            keys.append(r.brand().toLower());
        }
        keys << r.category().toLower() << price << (tax ? QVariant(*tax) : QVariant()) << live;
        if (fbaColumn) {
            const FbaCell fba = fbaCellOf(m_state->fba, r.variationId());
            row.cells.append(rCellNum(fba.text, fba.colour, fba.strong));
            keys.append(double(m_state->fba.value(r.variationId(), -1)));
        }
        // Glyphs the standard desktop fonts carry, so the row buttons never show an empty box.
        RCell eye = RCell::button(inactive ? QStringLiteral("◉") : QStringLiteral("⊘"), [self, i] {
            if (self) {
                self->_toggleActive(i);
            }
        });
        eye.tooltip = inactive
                          ? QStringLiteral("Make Active — offer it on forms again")
                          : QStringLiteral("Make Inactive — keep its history, stop offering it");
        row.cells.append(eye);
        RCell copy = RCell::button(QStringLiteral("❐"), [self, i] {
            if (self) {
                self->_duplicateProduct(i);
            }
        });
        if (!_ProductListScreenState::_canDuplicate(r)) {
            copy.color = r_kit::faintText();
            copy.tooltip = QStringLiteral("A product with variations is copied from the Admin "
                                          "product page, where its rows are priced");
        } else {
            copy.tooltip = QStringLiteral("Duplicate — a new product copied from this one");
        }
        row.cells.append(copy);
        keys << QVariant() << QVariant();
        row.sortKeys = keys;
        row.dimmed = notForSelling || inactive;
        row.onOpen = [self, i] {
            if (self) {
                self->_openDrill(i);
            }
        };
        o.rows.append(std::move(row));
    }
    o.emptyText = QStringLiteral("No products match");
    o.footer = RCell::row(
        {rCellText(QStringLiteral("Catalog from this till’s local database · quantities live "
                                  "from server")),
         rCellText(QStringLiteral("   Click a column to sort · ↑↓ move · Enter or double-click "
                                  "for details"))});
    o.title = QStringLiteral("Products");
    if (m_state->stockLocation == -1) {
        o.subtitle = QStringLiteral("Stock at FBA (Amazon) · as of the last FBA sync");
    } else {
        o.subtitle =
            QStringLiteral("Stock at ") + (m_state->locations.contains(m_state->stockLocation)
                                               ? m_state->locations.value(m_state->stockLocation)
                                               : m_state->currentLocationName);
    }
    o.autofocusSearch = true;
    return o;
}

void ProductListScreen::_toggleActive(int stateRow)
{
    if (stateRow < 0 || stateRow >= m_filter->size()) {
        return;
    }
    const _CatalogRow row = m_filter->row(stateRow);
    const double onHand = m_filter->onHandOf(row.productId(), stock());
    QPointer<_ProductListScreenState> state(m_state);
    diagnostics::safeRun([state, row, onHand] { return runProductListToggle(state, row, onHand); });
}

void ProductListScreen::_duplicateProduct(int stateRow)
{
    if (stateRow < 0 || stateRow >= m_filter->size()) {
        return;
    }
    const _CatalogRow row = m_filter->row(stateRow);
    QPointer<_ProductListScreenState> state(m_state);
    diagnostics::safeRun([state, row] { return runProductListDuplicate(state, row); });
}

void ProductListScreen::_openDrill(int stateRow)
{
    if (stateRow < 0 || stateRow >= m_filter->size()) {
        return;
    }
    const qint64 vid = m_filter->row(stateRow).variationId();
    QPointer<QWidget> screen(this);
    diagnostics::safeRun([screen, vid] { return runProductListDrill(screen, vid); });
}

void ProductListScreen::_openHistory(int stateRow)
{
    if (stateRow < 0 || stateRow >= m_filter->size()) {
        return;
    }
    StockCardPage page;
    page.variationId = m_filter->row(stateRow).variationId();
    page.itemName = m_filter->displayName(stateRow);
    page.locationLabel = QStringLiteral("All locations");
    openStockCard(this, page);
}
