/*
 * Holds the logic behind two catalogue screens, the product list and the stock levels, without
 * drawing either. Each loads rows from the local database into its state object and emits
 * changed() for a view to redraw; Amazon FBA quantities are fetched separately from the backend
 * and join the state when they arrive. On the list, actions such as duplicating, adding, merging
 * or switching an item active go through replaceable functions and end in a fresh _load when
 * something changed. The coroutines keep a QPointer to their state and test it after a wait before
 * touching members again. The _CatalogRow accessors read database rows by the column aliases set
 * in the list's SQL, so the two must change together.
 */
#include "retail/inventory/product_list_screen.h"
#include "retail/inventory/catalogue_filters.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "functions/data_last_synced.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/item_active.h"
#include "retail/inventory/product_editor_dialog.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_stock_service.h"
#include "services/master_data_completeness.h"
#include "widgets/overlay_layer.h"

#include <QDebug>

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

// One picker shared by all list states, created empty on first use. Until setMergePicker has been
// called, _mergeProducts finds nothing to call and returns.
_ProductListScreenState::MergePicker& productMergePicker()
{
    static _ProductListScreenState::MergePicker picker;
    return picker;
}

// A column that is absent and one that is SQL NULL both read as empty text, so callers need a
// single test for "no value".
QString catalogueText(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Goes by way of text, so an id is read alike whether the database hands it over as a number or as
// a string. Empty text and a text such as "12.0" give none, not 0.
std::optional<qint64> catalogueInteger(const QVariant& v)
{
    bool ok = false;
    const qint64 n = catalogueText(v).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The FBA fetch the list load starts beside itself.
QCoro::Task<void> loadFbaOf(QPointer<_ProductListScreenState> state)
{
    if (state) {
        co_await state->_loadFba();
    }
}

} // namespace

QString _CatalogRow::productName() const
{
    return catalogueText(m_row.value(QStringLiteral("name")));
}

// The dash is meant for display. Code that joins the category with other text has to filter it
// out, as productMergeCandidates does.
QString _CatalogRow::category() const
{
    const QVariant v = m_row.value(QStringLiteral("cat_name"));
    return v.isValid() && !v.isNull() ? v.toString() : QStringLiteral("—");
}

// 0 stands for a missing or unreadable id; productMergeCandidates leaves such rows out.
qint64 _CatalogRow::productId() const
{
    return catalogueInteger(m_row.value(QStringLiteral("product_id"))).value_or(0);
}

// The object's keys are variation ids as text, its values counts in whichever JSON form they come.
// {"12": 4, "13": "7.0", "14": 2.5, "x": 1} gives 12 → 4 and 13 → 7: the fraction and the
// unreadable key are skipped without spoiling the rest.
QMap<qint64, qint64> fbaQuantitiesFrom(const QJsonObject& data)
{
    QMap<qint64, qint64> out;
    for (auto it = data.begin(); it != data.end(); ++it) {
        bool keyOk = false;
        const qint64 variation = it.key().trimmed().toLongLong(&keyOk);
        // A number as text: 4 is "4", 2.5 is "2.5" and does not read as an integer.
        const QString text = it.value().isDouble() ? QString::number(it.value().toDouble(), 'g', 17)
                                                   : it.value().toVariant().toString().trimmed();
        bool qtyOk = false;
        qint64 qty = text.toLongLong(&qtyOk);
        if (!qtyOk) {
            // A count sent as "12.0" is 12; a fractional one stays out.
            bool numberOk = false;
            const double d = text.toDouble(&numberOk);
            // The bound keeps the value where a double still holds whole numbers exactly, and far
            // inside the range of qint64, so the cast below neither rounds nor overflows. The
            // comparison with trunc is what turns 2.5 away.
            if (numberOk && std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15) {
                qty = qint64(d);
                qtyOk = true;
            }
        }
        if (keyOk && qtyOk) {
            out.insert(variation, qty);
        }
    }
    return out;
}

// The catalogue has a row for each variation, but merging works on products, so the first row of a
// product stands for it and later ones are skipped. A shirt with three sizes becomes one
// candidate, described by the SKU of its first row and its category.
QList<MergeCandidate> productMergeCandidates(const QList<_CatalogRow>& rows)
{
    QList<MergeCandidate> out;
    QList<qint64> seen;
    for (const _CatalogRow& r : rows) {
        const qint64 id = r.productId();
        if (id < 1 || seen.contains(id)) {
            continue;
        }
        seen.append(id);
        QStringList parts;
        for (const QString& part :
             {catalogueText(r.row().value(QStringLiteral("sub_sku"))), r.category()}) {
            if (!part.isEmpty() && part != QStringLiteral("—")) {
                parts.append(part);
            }
        }
        out.append(MergeCandidate{id, r.productName(), parts.join(QStringLiteral("  ·  "))});
    }
    // Sorting ignores case, and the stable sort keeps products whose names then compare equal in
    // the order of the catalogue.
    std::stable_sort(out.begin(), out.end(), [](const MergeCandidate& a, const MergeCandidate& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

// Gives one row for each variation that is not deleted. The outer joins keep products that have no
// category, brand or tax. The location test belongs in the ON clause: in WHERE it would drop
// variations with no stock record at that location, whereas here they get an empty quantity that
// localQty() reads as 0. The placeholders are the location first, then the business.
QString productListCatalogueSql()
{
    return QStringLiteral(
        "SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku, "
        "v.default_sell_price AS default_sell_price, v.sell_price_inc_tax AS sell_price_inc_tax, "
        "p.id AS product_id, p.name AS name, p.not_for_selling AS not_for_selling, "
        "p.type AS p_type, ifnull(p.is_inactive, 0) AS is_inactive, c.name AS cat_name, "
        "sc.name AS subcat_name, b.name AS brand_name, p.product_custom_field1 AS cf1, "
        "p.product_custom_field2 AS cf2, p.product_custom_field3 AS cf3, "
        "p.product_custom_field4 AS cf4, t.amount AS tax_pct, t.name AS tax_name, "
        "ifnull(vld.qty_available, '') AS qty_local "
        "FROM variations v JOIN products p ON p.id = v.product_id "
        "LEFT JOIN categories c ON c.id = p.category_id "
        "LEFT JOIN categories sc ON sc.id = p.sub_category_id "
        "LEFT JOIN brands b ON b.id = p.brand_id "
        "LEFT JOIN tax_rates t ON t.id = p.tax "
        "LEFT JOIN variation_location_details vld "
        "ON vld.variation_id = v.id AND vld.location_id = ? "
        "WHERE p.business_id = ? AND (v.deleted_at IS NULL OR v.deleted_at = 'null') "
        "ORDER BY lower(p.name), lower(v.name)");
}

// A new state starts with the real steps from defaultHooks(). The fields can be replaced one by
// one, and the actions test a hook before they first call it.
_ProductListScreenState::_ProductListScreenState(QObject* parent)
    : QObject(parent), hooks(defaultHooks())
{
}

void _ProductListScreenState::setMergePicker(MergePicker picker)
{
    productMergePicker() = std::move(picker);
}

// Reads in a fixed order: name of the current location, list of locations, business options, then
// the catalogue itself. A failure in the location or catalogue reads ends the load with an error;
// the business options cannot fail it.
QCoro::Task<void> _ProductListScreenState::_load()
{
    QPointer<_ProductListScreenState> self(this);
    loading = true;
    error.reset();
    emit changed();
    // Started without waiting, so the backend's pace does not hold up the local reads. Either may
    // finish first: the FBA step only replaces `fba` and emits its own changed().
    diagnostics::safeRun([self] { return loadFbaOf(self); });

    const PreferenceStore& prefs = platform::preferences();
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(0);
    const qint64 locationId = prefs.getInt(QStringLiteral("location_id")).value_or(0);
    currentLocationId = locationId;

    LocalDB db;
    // A failed read ends the load; the rows of the last load stay.
    const auto fail = [self](const QString& text) {
        if (self) {
            self->loading = false;
            self->error = text;
            emit self->changed();
        }
    };
    const QString nameSql =
        QStringLiteral("SELECT name FROM business_locations WHERE id = ? LIMIT 1");
    const QVariantList nameArgs{locationId};
    const DbResult<DbRows> named = co_await db.getDataTable(nameSql, nameArgs);
    if (!self) {
        co_return;
    }
    // A read can carry an error text without the failed flag, so both are checked, here and at the
    // other reads of this load.
    if (named.failed || !named.error.isEmpty()) {
        fail(named.error);
        co_return;
    }
    self->currentLocationName =
        named.value.isEmpty() ? QString()
                              : catalogueText(named.value.first().value(QStringLiteral("name")));

    const QString listSql = QStringLiteral(
        "SELECT id, name FROM business_locations WHERE deleted_at IS NULL OR deleted_at = 'null'");
    const DbResult<DbRows> listed = co_await db.getDataTable(listSql);
    if (!self) {
        co_return;
    }
    if (listed.failed || !listed.error.isEmpty()) {
        fail(listed.error);
        co_return;
    }
    QMap<qint64, QString> locations;
    for (const DbRow& r : listed.value) {
        if (const std::optional<qint64> id = catalogueInteger(r.value(QStringLiteral("id")))) {
            locations.insert(*id, catalogueText(r.value(QStringLiteral("name"))));
        }
    }
    self->locations = locations;
    // 0 means that no stock location has been chosen yet. Only then is the current location taken,
    // so a later refresh does not undo a choice already made.
    if (self->stockLocation == 0) {
        self->stockLocation = locationId;
    }

    // Waited for before the catalogue is read, so the brand and sub-category switches and the
    // custom labels are settled when the new rows are announced.
    co_await self->_loadBusinessOptions(businessId);
    if (!self) {
        co_return;
    }

    const QString sql = productListCatalogueSql();
    // Bound by position: the location belongs to the stock join, which comes before the business
    // test in the SQL. Swapping the two would still run but select by the wrong ids.
    const QVariantList args{locationId, businessId};
    const DbResult<DbRows> read = co_await db.getDataTable(sql, args);
    if (!self) {
        co_return;
    }
    if (read.failed || !read.error.isEmpty()) {
        fail(read.error);
        co_return;
    }
    QList<_CatalogRow> rows;
    rows.reserve(read.value.size());
    for (const DbRow& r : read.value) {
        rows.append(_CatalogRow(r));
    }
    // The rows are built aside and moved in at once, so the old list stays whole until the new one
    // is complete.
    self->rows = std::move(rows);
    self->loading = false;
    emit self->changed();
}

QCoro::Task<void> _ProductListScreenState::_loadBusinessOptions(qint64 businessId)
{
    QPointer<_ProductListScreenState> self(this);
    // Labels are cleared first because a business may have removed some; on any early return below
    // none are left over. The two switches, by contrast, keep their former values when the read
    // fails or finds no business.
    customLabels.clear();
    LocalDB db;
    const QString sql = QStringLiteral("SELECT enable_brand, enable_sub_category, custom_labels "
                                       "FROM business WHERE id = ? LIMIT 1");
    const QVariantList args{businessId};
    const DbResult<DbRows> read = co_await db.getDataTable(sql, args);
    if (!self || read.failed || read.value.isEmpty()) {
        co_return;
    }
    const DbRow& row = read.value.first();
    // Compared as text, so a 1 stored as a number and one stored as a string both switch the
    // option on. Anything else, NULL included, switches it off.
    self->brandOn = catalogueText(row.value(QStringLiteral("enable_brand"))) == QLatin1String("1");
    self->subCategoryOn =
        catalogueText(row.value(QStringLiteral("enable_sub_category"))) == QLatin1String("1");
    const QString labels = catalogueText(row.value(QStringLiteral("custom_labels")));
    if (labels.isEmpty() || labels == QLatin1String("null")) {
        co_return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(labels.toUtf8());
    const QJsonValue product = doc.object().value(QStringLiteral("product"));
    // Text that is not valid JSON gives an empty document, whose object() is empty too, so it ends
    // here just like a document without a "product" object.
    if (!doc.isObject() || !product.isObject()) {
        co_return;
    }
    // The numbers match the cf1 to cf4 columns that _CatalogRow::custom reads. {"product":
    // {"custom_field_2": "Colour"}} stores just 2 → "Colour"; a blank label gets no entry.
    for (int i = 1; i <= 4; ++i) {
        const QString label = product.toObject()
                                  .value(QStringLiteral("custom_field_%1").arg(i))
                                  .toVariant()
                                  .toString()
                                  .trimmed();
        if (!label.isEmpty()) {
            self->customLabels.insert(i, label);
        }
    }
}

namespace {

// Both pages' FBA step: a new map only when the fetch gave one that is not empty.
QCoro::Task<std::optional<QMap<qint64, qint64>>> fetchFbaQuantities()
{
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().amazonFbaByVariation();
    if (!r.ok()) {
        co_return std::nullopt;
    }
    const QMap<qint64, qint64> map = fbaQuantitiesFrom(r.data().value_or(QJsonObject()));
    if (map.isEmpty()) {
        co_return std::nullopt;
    }
    co_return map;
}

} // namespace

// Quantities fetched earlier stay when this fetch fails or brings nothing, and no signal is sent,
// because nothing has changed.
QCoro::Task<void> _ProductListScreenState::_loadFba()
{
    QPointer<_ProductListScreenState> self(this);
    const std::optional<QMap<qint64, qint64>> map = co_await fetchFbaQuantities();
    if (self && map) {
        self->fba = *map;
        emit self->changed();
    }
}

// Needs two different products, counted after variations are folded together: a list holding only
// the three sizes of one shirt offers a single candidate and stops here. The picker is copied
// before the wait, so replacing it meanwhile does not disturb a call under way.
QCoro::Task<void> _ProductListScreenState::_mergeProducts()
{
    QPointer<_ProductListScreenState> self(this);
    const QList<MergeCandidate> candidates = productMergeCandidates(rows);
    const MergePicker picker = productMergePicker();
    if (candidates.size() < 2 || !picker) {
        co_return;
    }
    const bool merged = co_await picker(context, candidates, QStringLiteral("product"));
    if (merged && self) {
        co_await self->_load();
    }
}

_StockLevelsScreenState::_StockLevelsScreenState(QObject* parent) : QObject(parent) {}

QCoro::Task<void> _StockLevelsScreenState::_loadFba()
{
    QPointer<_StockLevelsScreenState> self(this);
    const std::optional<QMap<qint64, qint64>> map = co_await fetchFbaQuantities();
    if (self && map) {
        self->fba = *map;
        emit self->changed();
    }
}

void _StockLevelsScreenState::toggleLowOnly()
{
    lowOnly = !lowOnly;
    emit changed();
}

qint64 _CatalogRow::variationId() const
{
    return catalogueInteger(m_row.value(QStringLiteral("var_id"))).value_or(0);
}

QString _CatalogRow::text(const char* key) const
{
    return catalogueText(m_row.value(QLatin1String(key)));
}

QString _CatalogRow::brand() const
{
    return text("brand_name");
}

QString _CatalogRow::subCategory() const
{
    return text("subcat_name");
}

QString _CatalogRow::taxName() const
{
    return text("tax_name");
}

QString _CatalogRow::type() const
{
    return text("p_type");
}

// Only 1 to 4 exist as columns; any other number gives empty text.
QString _CatalogRow::custom(int n) const
{
    return n >= 1 && n <= 4 ? catalogueText(m_row.value(QStringLiteral("cf%1").arg(n))) : QString();
}

// The SQL sends an empty text when the location has no stock record, and that reads as 0, as does
// anything else that is not a number.
double _CatalogRow::localQty() const
{
    bool ok = false;
    const double v = text("qty_local").trimmed().toDouble(&ok);
    return ok ? v : 0;
}

QString _CatalogRow::varName() const
{
    return catalogueVarName(text("var_name"));
}

// A variation is shown as "Shirt — Red". When catalogueVarName leaves no name, the product name
// stands alone without the dash.
QString _CatalogRow::displayName() const
{
    const QString v = varName();
    return v.isEmpty() ? productName() : productName() + QStringLiteral(" — ") + v;
}

namespace {

// Gives the call the plain function shape that the hook needs. The table name is taken by value,
// so it stays alive in the coroutine while the reconcile runs.
QCoro::Task<bool> reconcileCatalogueTable(QString table)
{
    const bool ok = co_await MasterDataCompleteness::instance().reconcile(table);
    co_return ok;
}

QCoro::Task<bool> openProductEditor(QPointer<QWidget> context, std::optional<QVariantMap> copyFrom)
{
    // The widget may have gone before the editor gets to open. That counts as "nothing created",
    // so the caller does not reload.
    if (!context) {
        co_return false;
    }
    const bool created =
        co_await product_editor_dialog::showNewProductDialog(context.data(), QString(), copyFrom);
    co_return created;
}

QCoro::Task<bool> switchItemActive(QPointer<QWidget> context, bool inactiveNow, QString name,
                                   qint64 productId, double onHand)
{
    const bool changed =
        co_await item_active::setItemActive(context, inactiveNow, name, productId, onHand);
    co_return changed;
}

QCoro::Task<QString> downloadCatalogueChanges()
{
    DataLastSynced sync;
    const DbResult<DbNothing> r = co_await sync.syncProducts();
    // An empty result is the sign of success, so a failure that came without a message must be
    // given some text, or _afterProductAdded would take it for a good sync.
    co_return r.failed ? (r.error.isEmpty() ? QStringLiteral("failed") : r.error) : QString();
}

QCoro::Task<void> pollAllStock()
{
    co_await RetailStockService::instance().refresh(true);
}

} // namespace

_ProductListScreenState::Hooks _ProductListScreenState::defaultHooks()
{
    Hooks h;
    h.reconcile = reconcileCatalogueTable;
    h.setActive = switchItemActive;
    h.editProduct = openProductEditor;
    h.syncProducts = downloadCatalogueChanges;
    h.fullStockPoll = pollAllStock;
    return h;
}

// The message and its duration are recorded even when there is no widget to show them on, so they
// can be read from the state afterwards.
void _ProductListScreenState::tell(const QString& text, int ms)
{
    lastMessage = text;
    lastMessageMs = ms;
    if (context) {
        showSnackBar(context, text, std::chrono::milliseconds(ms));
    }
}

// Only a product with one price can be copied, since _duplicateProduct reads the prices of a
// single variation. A product with no type recorded is treated as single.
bool _ProductListScreenState::_canDuplicate(const _CatalogRow& row)
{
    const QString t = row.type();
    return t.isEmpty() || t == QLatin1String("single");
}

// The row is taken by value because a load finishing during the wait replaces `rows`, which would
// leave a reference into it dangling. The list is read again only if the item was really switched.
QCoro::Task<void> _ProductListScreenState::_toggleActive(_CatalogRow row, double onHand)
{
    QPointer<_ProductListScreenState> self(this);
    if (!hooks.setActive) {
        co_return;
    }
    const bool inactiveNow = item_active::itemRowInactive(row.row());
    const bool changed =
        co_await hooks.setActive(context, inactiveNow, row.productName(), row.productId(), onHand);
    if (changed && self) {
        co_await self->_load();
    }
}

// The list row lacks much of what the editor needs, such as unit, tax type, purchase price and
// reorder figures, so the product is read again by its product and variation ids. The aliases in
// this SQL become the keys of the map the editor is seeded from.
QCoro::Task<void> _ProductListScreenState::_duplicateProduct(_CatalogRow row)
{
    QPointer<_ProductListScreenState> self(this);
    if (!_canDuplicate(row)) {
        tell(QStringLiteral("“") + row.displayName() +
             QStringLiteral("” has variations, which are priced one by one. Copy it from the "
                            "Admin product page."));
        co_return;
    }
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT p.name AS name, p.unit_id AS unit_id, p.category_id AS category_id, p.tax AS tax, "
        "p.tax_type AS tax_type, p.enable_sr_no AS enable_sr_no, "
        "p.alert_quantity AS alert_quantity, p.reorder_quantity AS reorder_quantity, "
        "p.lead_time_days AS lead_time_days, v.default_sell_price AS default_sell_price, "
        "v.default_purchase_price AS default_purchase_price "
        "FROM products p JOIN variations v ON v.product_id = p.id "
        "WHERE p.id = ? AND v.id = ? LIMIT 1");
    const QVariantList args{row.productId(), row.variationId()};
    const DbResult<DbRows> read = co_await db.getDataTable(sql, args);
    if (!self) {
        co_return;
    }
    std::optional<QVariantMap> copy;
    if (read.failed || !read.error.isEmpty()) {
        qDebug().noquote() << "[RETAIL] could not read the product to copy: " + read.error;
    } else if (!read.value.isEmpty()) {
        copy = read.value.first();
    }
    // A failed read and a product no longer in the local database look the same to the user; only
    // the failure is logged.
    if (!copy) {
        self->tell(
            QStringLiteral("Could not read that product to copy it. Press Refresh and try again."));
        co_return;
    }
    if (!self->hooks.editProduct) {
        co_return;
    }
    const bool created = co_await self->hooks.editProduct(self->context, copy);
    if (created && self) {
        co_await self->_afterProductAdded();
    }
}

// Opens the same editor as duplicating does, but without a map to copy, so it starts unseeded.
QCoro::Task<void> _ProductListScreenState::_newProduct()
{
    QPointer<_ProductListScreenState> self(this);
    if (!hooks.editProduct) {
        co_return;
    }
    const bool created = co_await hooks.editProduct(context, std::nullopt);
    if (created && self) {
        co_await self->_afterProductAdded();
    }
}

QCoro::Task<void> _ProductListScreenState::_afterProductAdded()
{
    QPointer<_ProductListScreenState> self(this);
    // Loading is shown from here on, since the sync below can take a while before _load sets the
    // flag itself.
    loading = true;
    emit changed();
    if (hooks.syncProducts) {
        const QString failed = co_await hooks.syncProducts();
        if (!self) {
            co_return;
        }
        // The product already exists on the backend, so a failed sync is reported but does not
        // stop the rest: the list is still read again from what the local database has.
        if (!failed.isEmpty()) {
            self->tell(QStringLiteral("Added — but this till could not refresh its catalogue "
                                      "yet. Press Refresh in a moment."));
        }
    }
    co_await self->_load();
    // The stock poll comes last, after the list has been reloaded, so the new item can be on
    // screen without waiting for it.
    if (self && self->hooks.fullStockPoll) {
        co_await self->hooks.fullStockPoll();
    }
}

QCoro::Task<void> _ProductListScreenState::_refresh()
{
    QPointer<_ProductListScreenState> self(this);
    // Tested and set with no wait in between, so a second press during a refresh returns here and
    // cannot start another one.
    if (refreshing) {
        co_return;
    }
    refreshing = true;
    emit changed();
    // Turns true only when both tables were reconciled. A failed products step skips the
    // variations, and with no reconcile hook nothing is tried; in both cases the message below is
    // shown.
    bool ok = false;
    if (hooks.reconcile) {
        const bool products = co_await hooks.reconcile(QStringLiteral("products"));
        if (!self) {
            co_return;
        }
        // Variations are reconciled only over a whole products table.
        if (products) {
            ok = co_await self->hooks.reconcile(QStringLiteral("variations"));
            if (!self) {
                co_return;
            }
        }
    }
    // Cleared on success and failure alike, before the reload, which has its own `loading` flag.
    // Left set, it would make later presses do nothing.
    self->refreshing = false;
    emit self->changed();
    if (!ok) {
        self->tell(QStringLiteral("Could not reach the server to refresh the catalogue — showing "
                                  "what this computer has. It keeps trying on its own."),
                   4000);
    }
    // Runs even after a failed reconcile, so the list shows what the local database holds, as the
    // message says.
    co_await self->_load();
    if (self && self->hooks.fullStockPoll) {
        co_await self->hooks.fullStockPoll();
    }
}

// The aliases differ from those of the list: pid, pname and category here, against product_id,
// name and cat_name there, so the _CatalogRow accessors for these do not fit such rows. The OR in
// WHERE stands without brackets because it is the only condition; a further AND would need them,
// as in the list's SQL.
QString stockLevelsCatalogueSql()
{
    return QStringLiteral(
        "SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku, "
        "v.default_sell_price AS default_sell_price, v.sell_price_inc_tax AS sell_price_inc_tax, "
        "p.id AS pid, p.name AS pname, p.alert_quantity AS alert_quantity, c.name AS category "
        "FROM variations v JOIN products p ON p.id = v.product_id "
        "LEFT JOIN categories c ON c.id = p.category_id "
        "WHERE v.deleted_at IS NULL OR v.deleted_at = 'null' "
        "ORDER BY p.name LIMIT 100000");
}

QCoro::Task<void> _StockLevelsScreenState::_load()
{
    QPointer<_StockLevelsScreenState> self(this);
    loading = true;
    error.reset();
    emit changed();
    LocalDB db;
    const QString sql = stockLevelsCatalogueSql();
    const DbResult<DbRows> read = co_await db.getDataTable(sql);
    if (!self) {
        co_return;
    }
    // A failed read shows why, with a way to try again, instead of a spinner that never ends.
    const auto fail = [self](const QString& text) {
        self->loading = false;
        self->error = text.isEmpty() ? QStringLiteral("The local database did not answer.") : text;
        emit self->changed();
    };
    if (read.failed || !read.error.isEmpty()) {
        fail(read.error);
        co_return;
    }
    const QString locationsSql = QStringLiteral(
        "SELECT id, name FROM business_locations WHERE deleted_at IS NULL OR deleted_at = 'null'");
    const DbResult<DbRows> listed = co_await db.getDataTable(locationsSql);
    if (!self) {
        co_return;
    }
    if (listed.failed || !listed.error.isEmpty()) {
        fail(listed.error);
        co_return;
    }
    const qint64 here = platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
    QMap<qint64, QString> locations;
    for (const DbRow& r : listed.value) {
        if (const std::optional<qint64> id = catalogueInteger(r.value(QStringLiteral("id")))) {
            locations.insert(*id, catalogueText(r.value(QStringLiteral("name"))));
        }
    }
    // Rows and locations are stored only after both reads succeeded. If the second one fails, the
    // rows just read are dropped too, and the screen keeps the matching pair of the last good
    // load.
    self->rows = read.value;
    self->locations = locations;
    self->hereLocation = here;
    // Empty when the stored location is not in the list, for example because it was deleted or
    // because no location is stored and the id is 0.
    self->hereName = locations.value(here);
    self->loading = false;
    emit self->changed();
}
