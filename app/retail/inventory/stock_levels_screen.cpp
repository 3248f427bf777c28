/*
 * Shows stock per item, with quantities asked from the stock service instead of read from the
 * loaded rows. The state object holds the rows, search text, low-stock switch, loading flag and
 * error; its changed signal, typing in the search box and stock updates all end in rebuild.
 * rebuild filters the rows, updates the header and then shows a table, a spinner or a failure
 * card. The header is created once and only its status text and chip change, so the search box
 * outlives each rebuild. The constructor must create state, slots, search box and header before
 * the first rebuild.
 */
#include "retail/inventory/stock_levels_screen.h"

#include "retail/inventory/catalogue_filters.h"
#include "retail/inventory/product_drill_sheet.h"

#include "diagnostics/safe_run.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_stock_service.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> runStockLevelsLoad(QPointer<_StockLevelsScreenState> state)
{
    if (state) {
        co_await state->_load();
    }
}

QCoro::Task<void> runStockLevelsFba(QPointer<_StockLevelsScreenState> state)
{
    if (state) {
        co_await state->_loadFba();
    }
}

QCoro::Task<void> runStockLevelsPoll()
{
    // Refresh asks the stock service alone for new figures; it does not run _load, which fetches
    // the item rows.
    co_await RetailStockService::instance().refresh(true);
}

QCoro::Task<void> runStockLevelsDrill(QPointer<QWidget> screen, qint64 variationId)
{
    if (screen) {
        co_await showProduct360ForVariation(screen.data(), variationId);
    }
}

qint64 stockLevelsVariation(const QVariantMap& row)
{
    // A missing or unreadable id comes out as 0, since toLongLong returns 0 on failure.
    return row.value(QStringLiteral("var_id")).toString().trimmed().toLongLong();
}

} // namespace

StockLevelsScreen::StockLevelsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StockLevelsScreen"));
    m_state = new _StockLevelsScreenState(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    m_headSlot = new QVBoxLayout;
    col->addLayout(m_headSlot);
    m_bodySlot = new QVBoxLayout;
    col->addLayout(m_bodySlot, 1);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("sl-search"));
    m_search->setFixedWidth(260);
    m_search->setPlaceholderText(QStringLiteral("Search item or code…"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(asset_icons::icon(QStringLiteral("search"), r_kit::mutedText(), 16),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state->searchText = text;
        rebuild();
    });
    m_headSlot->addWidget(header());
    connect(m_state, &_StockLevelsScreenState::changed, this, &StockLevelsScreen::rebuild);
    listenToStockWhileShown(this, [this] { rebuild(); });
    // The first drawing comes before the loads are started. FBA figures and item rows are separate
    // tasks, and a failed item load is retried without the FBA one.
    rebuild();
    QPointer<_StockLevelsScreenState> state(m_state);
    diagnostics::safeRun([state] { return runStockLevelsFba(state); });
    diagnostics::safeRun([state] { return runStockLevelsLoad(state); });
}

StockLevelsScreen::~StockLevelsScreen() = default;

StockLevelsRules StockLevelsScreen::rules() const
{
    const RetailStockService* service = &RetailStockService::instance();
    // Both callbacks query the service when the rules call them, so quantities are as new as the
    // call. The object is made afresh for each use and so gets the current hereLocation.
    return StockLevelsRules([service](qint64 v, qint64 l) { return service->qtyAt(v, l); },
                            [service](qint64 v) {
                                QList<double> q;
                                for (const StockRow& r : service->rowsFor(v)) {
                                    q.append(r.qty);
                                }
                                return q;
                            },
                            m_state->hereLocation);
}

void StockLevelsScreen::rebuild()
{
    const bool ready = !m_state->loading && !m_state->error;
    // m_shown holds positions in m_state->rows, not copies, so it has to be worked out again
    // before tableOptions reads it. For example, [0, 4] means the first and fifth rows pass the
    // filter. It is empty while loading or after a failure.
    m_shown = ready ? rules().filtered(m_state->rows, m_state->searchText, m_state->lowOnly)
                    : QList<int>();
    updateHeader();
    if (ready) {
        m_table = showCatalogueTable(m_bodySlot, m_body, m_table, tableOptions(),
                                     QStringLiteral("sl-table"));
        return;
    }
    // The body holding the table is about to be replaced, so the next successful rebuild must
    // start without the old pointer.
    m_table = nullptr;
    QPointer<_StockLevelsScreenState> state(m_state);
    // Loading is tested before the error, so a retry shows the spinner even if an earlier error is
    // still set.
    replaceCatalogueSlot(
        m_bodySlot, m_body,
        m_state->loading
            ? catalogueSpinner(QStringLiteral("sl"))
            : catalogueReadFailedCard(
                  m_state->error.value_or(QString()),
                  [state] { diagnostics::safeRun([state] { return runStockLevelsLoad(state); }); },
                  QStringLiteral("sl")));
}

QWidget* StockLevelsScreen::header()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Stock Levels"));
    title->setStyleSheet(
        QStringLiteral("font-size:20px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    h->addWidget(title);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("sl-status"));
    h->addWidget(m_status);
    h->addStretch(1);
    h->addWidget(m_search);
    m_chipSlot = new QHBoxLayout;
    m_chipSlot->setContentsMargins(0, 0, 0, 0);
    h->addLayout(m_chipSlot);
    auto* refresh = new RButton(
        QStringLiteral("Refresh"),
        [] { diagnostics::safeRun([] { return runStockLevelsPoll(); }); },
        RButton::Options{.icon = QStringLiteral("refresh")});
    refresh->setObjectName(QStringLiteral("sl-refresh"));
    h->addWidget(refresh);
    return row;
}

void StockLevelsScreen::updateHeader()
{
    const RetailStockService& stock = RetailStockService::instance();
    QString status;
    QColor colour;
    // A stale service replaces the whole line, so neither time nor location is shown then.
    // Otherwise it reads like "live · as of 14:05:09 · Main shop", with a dash for the time when
    // there is no last refresh.
    if (stock.stale()) {
        status = QStringLiteral("stale — retrying");
        colour = r_kit::amber();
    } else {
        const std::optional<QDateTime> at = stock.lastRefresh();
        status =
            QStringLiteral("live · as of ") +
            (at ? at->toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("—"));
        if (!m_state->hereName.isEmpty()) {
            status += QStringLiteral(" · ") + m_state->hereName;
        }
        colour = r_kit::faintText();
    }
    m_status->setText(status);
    m_status->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
    // Only the chip is handled below this point: when it already shows the right state it is kept,
    // so stock updates do not replace it. Anything that must be updated on each rebuild belongs
    // above.
    if (m_chip && m_chip->isSelected() == m_state->lowOnly) {
        return;
    }
    QPointer<StockLevelsScreen> self(this);
    RFilterChip::Fields low;
    low.selected = m_state->lowOnly;
    low.onTap = [self] {
        if (self) {
            // The chip is replaced by the change it makes: let its tap end first.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self) {
                        self->m_state->toggleLowOnly();
                    }
                },
                Qt::QueuedConnection);
        }
    };
    if (m_chip) {
        // deleteLater leaves the old chip alive until control returns to the event loop; hiding it
        // first keeps two chips from showing side by side.
        m_chip->hide();
        m_chip->deleteLater();
    }
    m_chip = new RFilterChip(QStringLiteral("Low / out of stock"), low);
    m_chip->setObjectName(QStringLiteral("sl-low"));
    m_chipSlot->addWidget(m_chip);
}

RDataTableOptions StockLevelsScreen::tableOptions() const
{
    QPointer<QWidget> self(const_cast<StockLevelsScreen*>(this));
    const StockLevelsRules r = rules();
    // Decided once for the heading and the cells, so that they agree. With no FBA data the column
    // is left out.
    const bool fbaColumn = !m_state->fba.isEmpty();
    RDataTableOptions o;
    o.columns = {RColumn::of(QStringLiteral("Item"), std::nullopt, 4),
                 RColumn::of(QStringLiteral("Code"), 130),
                 RColumn::of(QStringLiteral("Category"), 150),
                 RColumn::of(QStringLiteral("Price"), 100, 1, true),
                 RColumn::of(QStringLiteral("Here"), 90, 1, true),
                 RColumn::of(QStringLiteral("All locations"), 110, 1, true)};
    if (fbaColumn) {
        o.columns.append(RColumn::of(QStringLiteral("FBA"), 80, 1, true));
    }
    o.rows.reserve(m_shown.size());
    for (const int i : m_shown) {
        const QVariantMap& row = m_state->rows.at(i);
        const qint64 vid = stockLevelsVariation(row);
        const QVariant sku = row.value(QStringLiteral("sub_sku"));
        const QVariant category = row.value(QStringLiteral("category"));
        // No value means the quantity is not known and shows as "…", which keeps it apart from a
        // real 0. Red is used just for a known quantity here that counts as low.
        const std::optional<double> here = r.here(vid);
        const std::optional<double> all = r.all(vid);
        RRow out;
        out.cells = {
            rCellText(StockLevelsRules::displayName(row), true),
            rCellCode(sku.isNull() || !sku.isValid() ? QStringLiteral("—") : sku.toString()),
            rCellText(category.isNull() || !category.isValid() ? QStringLiteral("—")
                                                               : category.toString()),
            rCellNum(StockLevelsRules::priceText(row)),
            here ? rCellNum(RetailFmt::qty(*here),
                            r.isLow(row) ? catalogue_colours::red() : catalogue_colours::dark())
                 : rCellNum(QStringLiteral("…")),
            rCellNum(all ? RetailFmt::qty(*all) : QStringLiteral("…")),
        };
        if (fbaColumn) {
            const FbaCell fba = fbaCellOf(m_state->fba, vid);
            out.cells.append(rCellNum(fba.text, fba.colour, fba.strong));
        }
        // The id is captured by value, so the row still opens its own item after m_shown has
        // changed.
        out.onOpen = [self, vid] {
            diagnostics::safeRun([self, vid] { return runStockLevelsDrill(self, vid); });
        };
        o.rows.append(std::move(out));
    }
    o.emptyText = m_state->lowOnly ? QStringLiteral("Nothing is low or out of stock right now.")
                                   : QStringLiteral("No items match.");
    // The count is of the rows that pass the filter, not of all loaded rows.
    o.footer =
        RCell::row({rCellText(QString::number(m_shown.size()) +
                              QStringLiteral(" item(s) · stock is always live from the server")),
                    rCellText(QStringLiteral("   Enter / double-click opens Product 360"))});
    o.title = QStringLiteral("Stock levels");
    o.subtitle = QString();
    o.autofocusSearch = true;
    return o;
}
