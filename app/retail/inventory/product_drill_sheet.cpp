/*
 * Collects what is known about one product variation and turns it into the texts of the item 360
 * sheet. showProduct360ForVariation first reads the local database through productDrillSheetFor,
 * and opens a window only when the variation was found. The sheet's state then runs separate
 * loaders for locations, server figures, active flag, cost right and lots, which store their part
 * and emit changed(). The tile and status methods compute from whatever has arrived so far, so
 * they can be called at any moment. Because the state may be destroyed during a wait, the loaders
 * check a QPointer to it before touching members again.
 */
#include "retail/inventory/product_drill_sheet.h"
#include "retail/inventory/product_drill_parts.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/item_active.h"
#include "retail/nav/retail_nav.h"
#include "retail/qb/costing_method.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_trace.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_movable_dialog.h"
#include "ui_widgets/asset_icon.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace {

QString drillText(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// None keeps an absent or unreadable value apart from a real 0; callers that don't care add
// value_or(0).
std::optional<double> drillNumber(const QVariant& v)
{
    bool ok = false;
    const double d = drillText(v).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

double sheetNumber(const QJsonValue& v)
{
    QString text;
    if (v.isDouble()) {
        return v.toDouble();
    }
    if (v.isString()) {
        text = v.toString().trimmed();
    } else if (v.isBool()) {
        // Booleans count as 1 and 0. Null, arrays and objects leave the text empty, which fails to
        // parse and ends as 0.
        text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

qint64 sheetCount(const QJsonValue& v)
{
    return qint64(std::trunc(sheetNumber(v)));
}

QString sheetText(const QJsonValue& v)
{
    QString text;
    if (v.isString()) {
        text = v.toString().trimmed();
    } else if (v.isDouble()) {
        // Fifteen digits keep a long id or amount whole: 1234567 stays "1234567", where the
        // default of six would give "1.23457e+06".
        text = QString::number(v.toDouble(), 'g', 15);
    }
    return text == QLatin1String("null") ? QString() : text;
}

QString sheetQty(double value)
{
    QString text = QLocale(QLocale::English).toString(value, 'f', 2);
    if (text.contains(QLatin1Char('.'))) {
        // The loop stops at the decimal point, so zeros of the whole part survive: "100.00"
        // becomes "100." and then "100", and "1,234.50" becomes "1,234.5".
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    // A tiny negative such as -0.001 rounds to "-0.00" and is trimmed to "-0", which would look
    // odd as a quantity.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString sheetLongDate(const QDate& date)
{
    return QLocale(QLocale::English).toString(date, QStringLiteral("MMM d, yyyy"));
}

std::optional<QDate> sheetDate(const QJsonValue& v)
{
    // Only text is read as a date; a JSON number, such as a timestamp, gives none.
    const QString text = v.isString() ? v.toString().trimmed() : QString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The calendar date as written: a time or zone after it changes nothing.
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Gives the unit cost with landed cost included, and the landed part alone for the note under the
// tile.
std::pair<double, double> productCostTile(const std::optional<QJsonObject>& lastPurchase,
                                          double defaultPurchasePrice)
{
    const double price =
        lastPurchase ? sheetNumber(lastPurchase->value(QStringLiteral("purchase_price"))) : 0;
    // Without a purchase price above 0 the last purchase is ignored as a whole, including its
    // landed cost, and the default price stands alone.
    if (!(price > 0)) {
        return {defaultPurchasePrice, 0};
    }
    const double landed = sheetNumber(lastPurchase->value(QStringLiteral("landed_cost")));
    // Four decimals remove floating-point noise while keeping fractions of a cent: 2.5 plus
    // 0.33333 gives 2.8333.
    return {std::round((price + landed) * 10000.0) / 10000.0, landed};
}

QList<double> product360SalesBuckets(const QJsonArray& daily, const QDate& today)
{
    QList<double> buckets(30, 0.0);
    // Going back 29 days makes 30 buckets with today included. When today is March 30, March 1
    // lands in bucket 0 and March 30 in bucket 29.
    const QDate start = today.addDays(-29);
    for (const QJsonValue& v : daily) {
        if (!v.isObject()) {
            continue;
        }
        const std::optional<QDate> day = sheetDate(v.toObject().value(QStringLiteral("day")));
        if (!day) {
            continue;
        }
        const qint64 bucket = start.daysTo(*day);
        // Days before the window or after today are dropped, which also keeps the index below
        // inside the list.
        if (bucket < 0 || bucket > 29) {
            continue;
        }
        // Adding instead of assigning lets several entries for the same day sum up.
        buckets[int(bucket)] += sheetNumber(v.toObject().value(QStringLiteral("revenue")));
    }
    return buckets;
}

QString product360DisplayName(const QString& productName, const QString& variationName)
{
    const QString v = variationName.trimmed();
    // Placeholder variation names are hidden: any name containing "default" in any case, such as
    // "Default Title", but "dummy" only as the whole name.
    if (v.isEmpty() || v.toLower().contains(QStringLiteral("default")) ||
        v.toLower() == QLatin1String("dummy")) {
        return productName;
    }
    return productName + QStringLiteral(" — ") + v;
}

QString product360TaxLabel(const QString& taxName, double amount)
{
    // The amount decides first: a named tax of 0 still shows the dash.
    if (!(amount > 0)) {
        return QStringLiteral("—");
    }
    if (!taxName.trimmed().isEmpty()) {
        return taxName;
    }
    // A decimal number always shows its point: 13 reads "13.0".
    QString number = QString::number(amount, 'g', 15);
    // Exponent forms are left alone, because adding ".0" to "1e-05" would not give a number.
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e'))) {
        number += QStringLiteral(".0");
    }
    return number + QLatin1Char('%');
}

QCoro::Task<std::optional<ProductDrillSheet>> productDrillSheetFor(qint64 variationId,
                                                                   QPointer<RetailNavState> nav)
{
    LocalDB db;
    // The product is an inner join, so a variation without its product row counts as not found.
    // Category and tax are left joins, so their absence only leaves defaults.
    const QString sql = QStringLiteral(
        "SELECT v.id AS id, v.name AS var_name, v.sub_sku AS sku, "
        "v.default_sell_price AS price, v.sell_price_inc_tax AS price_inc, "
        "v.product_id AS product_id, p.name AS name, ifnull(c.name, '') AS cat_name, "
        "ifnull(t.name, '') AS tax_name, ifnull(t.amount, 0) AS tax_amount "
        "FROM variations v JOIN products p ON p.id = v.product_id "
        "LEFT JOIN categories c ON c.id = p.category_id "
        "LEFT JOIN tax_rates t ON t.id = p.tax WHERE v.id = ? LIMIT 1");
    const QVariantList args{variationId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A failed query and a missing variation look the same to the caller, which then opens
    // nothing.
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow row = rows.value.first();
    ProductDrillSheet sheet;
    sheet.variationId = variationId;
    sheet.displayName = product360DisplayName(drillText(row.value(QStringLiteral("name"))),
                                              drillText(row.value(QStringLiteral("var_name"))));
    sheet.sku = drillText(row.value(QStringLiteral("sku")));
    const QString category = drillText(row.value(QStringLiteral("cat_name")));
    sheet.category = category.isEmpty() ? QStringLiteral("Uncategorised") : category;
    sheet.priceBeforeTax = drillNumber(row.value(QStringLiteral("price"))).value_or(0);
    // Stays optional, unlike the price before tax, so that firstKpiRow can show a dash when there
    // is no price with tax.
    sheet.priceIncTax = drillNumber(row.value(QStringLiteral("price_inc")));
    sheet.taxLabel =
        product360TaxLabel(drillText(row.value(QStringLiteral("tax_name"))),
                           drillNumber(row.value(QStringLiteral("tax_amount"))).value_or(0));
    bool ok = false;
    const qint64 productId = drillText(row.value(QStringLiteral("product_id"))).toLongLong(&ok);
    // An unreadable product id leaves productId unset, and initState then skips the active-flag
    // query.
    if (ok) {
        sheet.productId = productId;
    }
    sheet.locationId = platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
    const QString locationSql =
        QStringLiteral("SELECT name FROM business_locations WHERE id = ? LIMIT 1");
    const QVariantList locationArgs{sheet.locationId};
    const DbResult<DbRows> location = co_await db.getDataTable(locationSql, locationArgs);
    // The location's name is optional: when the lookup fails or finds no row, the name stays empty
    // and the stock tile says "this till".
    if (!location.failed && !location.value.isEmpty()) {
        sheet.locationName = drillText(location.value.first().value(QStringLiteral("name")));
    }
    sheet.nav = nav;
    co_return sheet;
}

RWindows::ToolWindow product360Window(const ProductDrillSheet& sheet, QWidget* content)
{
    RWindows::ToolWindow w;
    w.child = content;
    w.icon = asset_icons::icon(QStringLiteral("box"), r_kit::mainText(), 18);
    // The id differs by variation, for example "product:42", while the geometry key below is the
    // same for all products.
    w.id = QStringLiteral("product:") + QString::number(sheet.variationId);
    w.minSize = QSizeF(480, 360);
    w.size = QSizeF(960, 700);
    w.geometryKey = QStringLiteral("product360_window");
    w.title = QStringLiteral("Product 360");
    w.subtitle = sheet.sku.isEmpty() ? sheet.displayName
                                     : sheet.displayName + QStringLiteral(" · SKU ") + sheet.sku;
    w.selfFramed = true;
    return w;
}

QCoro::Task<void> showProduct360ForVariation(QWidget* screen, qint64 variationId,
                                             RetailNavState* nav)
{
    // The screen can be closed while the database is read, so both pointers are held as QPointer
    // and go null instead of dangling.
    QPointer<QWidget> guard(screen);
    QPointer<RetailNavState> chosen(nav);
    // The navigation state is looked up before the first wait, while the screen is still known to
    // exist.
    if (!chosen && screen) {
        chosen = RetailNavScope::maybeOf(screen);
    }
    const std::optional<ProductDrillSheet> sheet =
        co_await productDrillSheetFor(variationId, chosen);
    if (!sheet || !guard) {
        co_return;
    }
    auto* view = new ProductDrillSheetView(*sheet);
    RMovableDialog::Fields frame;
    frame.title = sheet->displayName;
    frame.subtitle = QStringLiteral("Product 360 · SKU ") + sheet->sku;
    frame.child = view;
    frame.id = QStringLiteral("product360");
    frame.width = 960;
    frame.height = 700;
    frame.minWidth = 420;
    frame.minHeight = 320;
    frame.context = guard.data();
    auto* dialog = new RMovableDialog(std::move(frame));
    // The view sits inside the movable dialog, and the dialog in turn becomes the content of the
    // tool window.
    const RWindowCompletion done = RWindows::open(guard.data(), product360Window(*sheet, dialog));
    // The task stays suspended until the window reports completion, so a caller awaiting it
    // resumes only afterwards.
    co_await done.wait();
}

// ---- the sheet's state ----------------------------------------------------------------------

namespace {

// A missing record, a missing member and a member that is not an object all give none, so the
// accessors below need no checks of their own.
std::optional<QJsonObject> memberObject(const std::optional<QJsonObject>& record, const char* key)
{
    if (!record) {
        return std::nullopt;
    }
    const QJsonValue v = record->value(QLatin1String(key));
    return v.isObject() ? std::optional<QJsonObject>(v.toObject()) : std::nullopt;
}

// Stands for a value that has not arrived, whereas the dash used elsewhere means that there is
// nothing to show.
const QString kEllipsis = QStringLiteral("…");

} // namespace

_ProductDrillSheetState::_ProductDrillSheetState(ProductDrillSheet input, QObject* parent,
                                                 RetailStockService* stock)
    : QObject(parent), sheet(std::move(input)),
      stockService(stock ? stock : &RetailStockService::instance())
{
}

// Call once after construction. The loaders don't wait for one another and may finish in any
// order, so none may rely on another's result.
void _ProductDrillSheetState::initState()
{
    QPointer<_ProductDrillSheetState> self(this);
    stockService->addListener(this, [self] {
        if (self) {
            emit self->changed();
        }
    });
    diagnostics::safeRun([self] { return self->_loadLocations(); });
    diagnostics::safeRun([self] { return self->_loadP360(); });
    // _loadActive dereferences productId without a check of its own, so this condition is its
    // precondition.
    if (sheet.productId) {
        diagnostics::safeRun([self] { return self->_loadActive(); });
    }
    diagnostics::safeRun([self] { return self->_loadCostRight(); });
    diagnostics::safeRun([self] { return self->_loadTrace(); });
}

QCoro::Task<void> _ProductDrillSheetState::_loadLocations()
{
    QPointer<_ProductDrillSheetState> self(this);
    LocalDB db;
    // A location counts as live when deleted_at is NULL or holds the text 'null'; both forms must
    // be accepted or live locations would vanish from the stock totals.
    const QString sql = QStringLiteral(
        "SELECT id, name FROM business_locations WHERE deleted_at IS NULL OR deleted_at = 'null'");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    // The test of self comes first because the state may be gone by now. On a failed query the
    // names stay as they were, and keptRows filters by those.
    if (!self || rows.failed || !rows.error.isEmpty()) {
        co_return;
    }
    QMap<qint64, QString> names;
    for (const DbRow& row : rows.value) {
        bool ok = false;
        const qint64 id = drillText(row.value(QStringLiteral("id"))).trimmed().toLongLong(&ok);
        if (ok) {
            names.insert(id, drillText(row.value(QStringLiteral("name"))));
        }
    }
    // The finished map is swapped in at once, so a reader never sees a partly filled list.
    locationNames = names;
    emit changed();
}

QCoro::Task<void> _ProductDrillSheetState::_loadP360()
{
    QPointer<_ProductDrillSheetState> self(this);
    const QString id = QString::number(sheet.variationId);
    const RetailResult<QJsonObject> result = co_await RetailApi::instance().product360(id);
    if (!self) {
        co_return;
    }
    // Cleared on success and failure alike; otherwise the cost tiles and the status line would
    // stay in their loading form.
    p360Loading = false;
    // An empty object is treated as a failure too, since it would leave the tiles without figures
    // and the status line claiming live data.
    if (result.ok() && result.data() && !result.data()->isEmpty()) {
        p360 = *result.data();
    } else {
        const QString why = result.msg().value_or(QString()).trimmed();
        // The error must never be left unset here, because statusLine takes an unset error as
        // success; a blank server message therefore becomes "no data".
        p360Error = why.isEmpty() ? QStringLiteral("no data") : why;
    }
    emit changed();
}

QCoro::Task<void> _ProductDrillSheetState::_loadActive()
{
    QPointer<_ProductDrillSheetState> self(this);
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT ifnull(is_inactive, 0) AS is_inactive FROM products WHERE id = ? LIMIT 1");
    const QVariantList args{*sheet.productId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // When the flag can't be read, inactive keeps its earlier value and no change is announced.
    if (!self || rows.failed || !rows.error.isEmpty() || rows.value.isEmpty()) {
        co_return;
    }
    inactive = item_active::itemRowInactive(rows.value.first());
    emit changed();
}

QCoro::Task<bool> mayViewItemCosts()
{
    // The rights are loaded before the question is asked, so that the answer rests on loaded
    // rights.
    co_await BooksAccess::instance().load();
    const QString subTab = QStringLiteral("products");
    const QString action = QStringLiteral("view_cost");
    const QString posKey = QStringLiteral("pos.retail_view_cost");
    const bool allowed = co_await BooksAccess::instance().canActOrLegacy(RetailModule::inventory,
                                                                         subTab, action, posKey);
    co_return allowed;
}

QCoro::Task<void> _ProductDrillSheetState::_loadCostRight()
{
    QPointer<_ProductDrillSheetState> self(this);
    const bool allowed = co_await mayViewItemCosts();
    if (!self) {
        co_return;
    }
    // This switches _kpiBand2 between the revenue tile and the cost and margin tiles.
    canViewCost = allowed;
    emit changed();
}

QCoro::Task<void> _ProductDrillSheetState::_loadTrace()
{
    QPointer<_ProductDrillSheetState> self(this);
    co_await RetailTrace::instance().load();
    if (!self) {
        co_return;
    }
    // Either setting is enough to show lots: a shop may track expiry dates without lot numbers.
    lotsShown = RetailTrace::instance().lotNumbersOn() || RetailTrace::instance().productExpiryOn();
    // Announced before the lots are requested, so the sheet can react to lotsShown without waiting
    // for the server.
    emit changed();
    if (lotsShown) {
        co_await _loadLots();
    }
}

QCoro::Task<void> _ProductDrillSheetState::_loadLots()
{
    QPointer<_ProductDrillSheetState> self(this);
    const qint64 id = sheet.variationId;
    const std::optional<qint64> none;
    const RetailResult<QJsonArray> result = co_await RetailApi::instance().lots(id, none, true);
    if (!self) {
        co_return;
    }
    // Loading ends even when the request failed; the list then simply stays empty and no error is
    // kept.
    lotsLoading = false;
    if (result.ok() && result.data()) {
        for (const QJsonValue& v : *result.data()) {
            if (v.isObject()) {
                // Rows are appended to the list, not swapped in, so this counts on running once
                // for a state, as _loadTrace does after initState.
                lots.append(RetailLot(v.toObject()));
            }
        }
    }
    emit changed();
}

QList<StockRow> _ProductDrillSheetState::keptRows() const
{
    QList<StockRow> kept;
    for (const StockRow& row : stockService->rowsFor(sheet.variationId)) {
        // Stock at locations that are deleted or not yet loaded is left out, so the result is
        // empty until _loadLocations has finished.
        if (locationNames.contains(row.locationId)) {
            kept.append(row);
        }
    }
    return kept;
}

double _ProductDrillSheetState::onHand() const
{
    double total = 0;
    for (const StockRow& row : keptRows()) {
        total += row.qty;
    }
    return total;
}

std::optional<double> _ProductDrillSheetState::tillQty() const
{
    // Asks the service directly instead of going through keptRows, so the till's quantity does not
    // have to wait for the location names.
    return stockService->qtyAt(sheet.variationId, sheet.locationId);
}

std::optional<QJsonObject> _ProductDrillSheetState::_sold30() const
{
    return memberObject(p360, "sold_30d");
}

std::optional<QJsonObject> _ProductDrillSheetState::_lastPurchase() const
{
    return memberObject(p360, "last_purchase");
}

std::optional<QJsonObject> _ProductDrillSheetState::_fba() const
{
    return memberObject(p360, "fba");
}

QList<Product360Tile> _ProductDrillSheetState::firstKpiRow() const
{
    QList<Product360Tile> tiles;
    tiles.append({QStringLiteral("Price"), RetailFmt::money(sheet.priceBeforeTax)});
    // A stored 0 is treated like a missing price and shows the dash.
    const bool noIncTax = !sheet.priceIncTax || *sheet.priceIncTax == 0;
    tiles.append({QStringLiteral("Price inc. tax"),
                  noIncTax ? QStringLiteral("—") : RetailFmt::money(*sheet.priceIncTax)});
    tiles.append({QStringLiteral("Tax"), sheet.taxLabel});
    const std::optional<double> here = tillQty();
    Product360Tile till{QStringLiteral("Stock — ") + (sheet.locationName.isEmpty()
                                                          ? QStringLiteral("this till")
                                                          : sheet.locationName),
                        here ? sheetQty(*here) : kEllipsis};
    // Zero and negative stock raise the alert, but an unknown quantity does not.
    till.alert = here && !(*here > 0);
    tiles.append(till);
    // No rows shows the ellipsis, while rows that add up to 0 show "0"; testing the sum alone
    // would confuse the two.
    tiles.append(
        {QStringLiteral("All locations"), keptRows().isEmpty() ? kEllipsis : sheetQty(onHand())});
    return tiles;
}

QList<Product360Tile> _ProductDrillSheetState::_kpiBand2() const
{
    const std::optional<QJsonObject> sold = _sold30();
    QList<Product360Tile> tiles;
    tiles.append({QStringLiteral("Sold 30 days"),
                  sold ? sheetQty(sheetNumber(sold->value(QStringLiteral("qty")))) : kEllipsis});
    tiles.append({QStringLiteral("Velocity"),
                  sold ? sheetQty(sheetNumber(sold->value(QStringLiteral("velocity_per_day")))) +
                             QStringLiteral("/day")
                       : kEllipsis});
    Product360Tile cover{QStringLiteral("Days of cover"), kEllipsis};
    if (sold) {
        const QJsonValue days = sold->value(QStringLiteral("days_of_cover"));
        // The server's figures are there but give no days of cover, so the tile shows the dash
        // instead of the ellipsis.
        if (days.isNull() || days.isUndefined() || sheetText(days).isEmpty()) {
            cover.value = QStringLiteral("—");
        } else {
            const double d = sheetNumber(days);
            cover.value = sheetQty(d) + QStringLiteral(" days");
            // Cover of 6.5 days raises the alert; exactly 7 does not.
            cover.alert = d < 7;
        }
    }
    tiles.append(cover);
    // Returning here keeps cost and margin out of the list for users without the right; they get
    // the 30-day revenue instead, four tiles in place of five.
    if (!canViewCost) {
        tiles.append({QStringLiteral("Sold 30d revenue"),
                      sold ? RetailFmt::money(sheetNumber(sold->value(QStringLiteral("revenue"))))
                           : kEllipsis});
        return tiles;
    }
    // Without this, a cost of 0 computed from the missing record could show as a dash, as if the
    // item had no cost.
    if (p360Loading) {
        tiles.append({QStringLiteral("Cost"), kEllipsis});
        tiles.append({QStringLiteral("Margin"), kEllipsis});
        return tiles;
    }
    const auto [methodCost, label] = costing_method::itemCostFor(p360);
    const std::optional<QJsonObject> variation = memberObject(p360, "variation");
    const double defaultCost =
        variation ? sheetNumber(variation->value(QStringLiteral("default_purchase_price"))) : 0;
    const auto [purchaseCost, landed] = productCostTile(_lastPurchase(), defaultCost);
    // The label tells which cost applies: anything other than "Cost" means the costing method's
    // figure is used, and "Cost" falls back to the last purchase or the default price.
    const bool byMethod = label != QLatin1String("Cost");
    const double cost = byMethod ? methodCost : purchaseCost;
    Product360Tile costTile{label, cost > 0 ? RetailFmt::money(cost) : QStringLiteral("—")};
    if (landed > 0.004) {
        // The landed amount comes from the last purchase in both cases. Under a method cost it is
        // not part of that figure by this code, so the note names the last lot.
        costTile.sub = (byMethod ? QStringLiteral("(last lot incl. ") : QStringLiteral("(incl. ")) +
                       RetailFmt::money(landed) + QStringLiteral(" landed)");
    }
    tiles.append(costTile);
    const double price = sheet.priceBeforeTax;
    // Uses the cost chosen above and the price before tax: price 20 and cost 12.5 give "37.5%".
    // Both must be above 0, and a cost above the price gives a negative margin.
    tiles.append({QStringLiteral("Margin"),
                  cost > 0 && price > 0
                      ? QString::number((price - cost) / price * 100.0, 'f', 1) + QLatin1Char('%')
                      : QStringLiteral("—")});
    return tiles;
}

std::pair<QString, bool> _ProductDrillSheetState::stockTitleTrailing() const
{
    // Staleness wins over the refresh time, so old figures are not labelled live. The second value
    // is true only in this case.
    if (stockService->stale()) {
        return {QStringLiteral("stale — retrying"), true};
    }
    const std::optional<QDateTime> at = stockService->lastRefresh();
    // The time is converted to the local zone, and a dash stands in when no refresh has happened
    // yet.
    return {QStringLiteral("live · as of ") +
                (at ? at->toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("—")),
            false};
}

std::pair<QString, bool> _ProductDrillSheetState::statusLine() const
{
    // Loading is tested first, because before the answer arrives the error is unset and would read
    // as success.
    if (p360Loading) {
        return {QStringLiteral("Loading Product 360…"), false};
    }
    if (!p360Error) {
        return {QStringLiteral("Product 360 · live from server"), false};
    }
    // Stock comes from its own service and not from this request, so the sheet stays useful. With
    // no server message the text reads "Product 360 unavailable (no data)".
    return {QStringLiteral("Product 360 unavailable (") + *p360Error +
                QStringLiteral(") — showing live stock only."),
            true};
}
