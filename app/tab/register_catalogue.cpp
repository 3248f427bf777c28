// The register's catalogue: categories of the active POS menu, the products of the selected
// category, the business's currency and rounding step, and the POS menus.

#include "tab/register_controller.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/beep_service.h"
#include "tab/register_seams.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace {

// Reads the business id from the `bid` preference. When it is unset the result is 0, and the
// queries below then run with 0 bound as the business.
qint64 catalogueBusiness()
{
    return platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
}

// Takes the first row whose `is_default` is 1, else the first row of the list, so the order of the
// rows decides ties. With ids 7 (flag 0) and 9 (flag 1) it gives 9; with both flags 0 it gives 7.
// The result is empty for an empty list alone, so a caller that has checked the size may
// dereference it.
std::optional<qint64> firstDefaultMenu(const QList<DbRow>& menus)
{
    if (menus.isEmpty()) {
        return std::nullopt;
    }
    for (const DbRow& m : menus) {
        if (m.value(QStringLiteral("is_default")).toLongLong() == 1) {
            return m.value(QStringLiteral("id")).toLongLong();
        }
    }
    return menus.constFirst().value(QStringLiteral("id")).toLongLong();
}

// Top-level categories that the POS may show. A live row holds the text 'null' in `deleted_at`,
// not an SQL NULL. The ORDER BY matters beyond looks: `selectedCategoryIndex` is a position in
// this order.
const QString kCategorySql = QStringLiteral(
    "SELECT * FROM categories WHERE business_id = ? AND parent_id = 0 AND hide_in_pos = 0 "
    "AND deleted_at = 'null' ORDER BY qsr_sort_order ASC, name ASC");

// Starts from variations, and the GROUP BY folds several variations of a product into one row. The
// LEFT JOIN keeps a product that has no matching tax rate, while the inner joins drop a variation
// without its product or its `product_variations` row.
const QString kProductSql = QStringLiteral(
    "SELECT variations.id, p.id AS product_id, p.name AS name, p.category_id, "
    "p.image AS image_url, p.product_description, p.not_for_selling, p.tax AS tax_id, "
    "variations.default_sell_price, p.food_type, p.color "
    "FROM variations "
    "INNER JOIN products AS p ON variations.product_id = p.id "
    "INNER JOIN product_variations AS pv ON variations.product_variation_id = pv.id "
    "LEFT JOIN tax_rates AS tr ON p.tax = tr.id "
    "WHERE p.business_id = ? AND p.category_id = ? AND variations.deleted_at = 'null' "
    "GROUP BY p.id, p.name, p.category_id, p.image, p.product_description, p.not_for_selling, "
    "p.tax");

// Gives no row for an inactive business or one whose currency is unknown; `fetch` then leaves the
// symbol and the rounding step as they were.
const QString kBusinessSql = QStringLiteral(
    "SELECT business.pos_settings, currencies.symbol FROM business "
    "INNER JOIN currencies ON business.currency_id = currencies.id "
    "WHERE business.id = ? AND business.is_active = 1");

// Unlike the category query, this one takes both the text 'null' and an SQL NULL as not deleted.
// Default menus come first, then `sort_order`, which is the order `firstDefaultMenu` relies on for
// its fallback.
const QString kMenusSql = QStringLiteral(
    "SELECT * FROM pos_menus WHERE business_id = ? AND (deleted_at = 'null' OR deleted_at IS "
    "NULL) ORDER BY is_default DESC, sort_order ASC");

const QString kMenuCategoriesSql =
    QStringLiteral("SELECT category_id FROM pos_menu_categories WHERE pos_menu_id = ?");

// The rounding step of `pos_settings`: its `amount_rounding_method`, "0" when missing or empty,
// empty text when the settings decode to nothing.
QString roundingMethodOf(const QVariant& posSettings)
{
    if (!posSettings.isValid() || posSettings.isNull()) {
        return {};
    }
    const QString text = posSettings.toString().trimmed();
    // The bare word null has to be caught before parsing: it is not a JSON object, so it would
    // otherwise come out as "0" instead of empty text.
    if (text.isEmpty() || text == QLatin1String("null")) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << QStringLiteral("[fetch] pos_settings is not a JSON object (ignored)");
        return QStringLiteral("0");
    }
    const QJsonValue v = doc.object().value(QStringLiteral("amount_rounding_method"));
    if (v.isString()) {
        return v.toString();
    }
    // The step may be stored as text or as a number; both leave here as text. For example
    // `{"amount_rounding_method": 0.05}` gives "0.05".
    if (v.isDouble()) {
        return QString::number(v.toDouble());
    }
    return QStringLiteral("0");
}

} // namespace

QString RegisterController::currentCategoryId() const
{
    const QList<DbRow>& cats = m_state.categories;
    // Has to come before the clamp: with no categories the upper bound would be -1, below the
    // lower bound 0, which `std::clamp` does not allow.
    if (cats.isEmpty()) {
        return {};
    }
    // The stored index may lie outside the list, for instance after the list has shrunk. With 3
    // categories, 5 becomes 2 and -1 becomes 0.
    const int i = std::clamp(m_state.selectedCategoryIndex, 0, static_cast<int>(cats.size()) - 1);
    return registerTextForm(cats.at(i).value(QStringLiteral("id")));
}

// Loads the categories and narrows them to the active menu. It touches `m_state` after the await
// without holding the controller itself, so the caller has to keep it alive, as `fetch` and
// `applyMenuFilter` do with `keep`.
QCoro::Task<QList<DbRow>> RegisterController::categoryQuery(qint64 business)
{
    LocalDB db;
    const QVariantList args{business};
    const DbResult<DbRows> rows = co_await db.getDataTable(kCategorySql, args);
    QList<DbRow> kept;
    // Read after the query, so a menu chosen while it ran is respected. An empty list means no
    // restriction.
    const QList<qint64> filter = m_state.menuCategoryIds;
    for (const DbRow& r : rows.value) {
        bool ok = false;
        const qint64 id = r.value(QStringLiteral("id")).toLongLong(&ok);
        // With the filter {3, 7}, id 7 stays and id 5 is dropped. A row whose id is not a number
        // is dropped too, but just while a filter is set.
        if (!filter.isEmpty() && (!ok || !filter.contains(id))) {
            continue;
        }
        kept << r;
    }
    co_return kept;
}

QCoro::Task<QList<product>> RegisterController::productQuery(qint64 business, QString categoryId)
{
    LocalDB db;
    const QVariantList args{business, categoryId};
    const DbResult<DbRows> rows = co_await db.getDataTable(kProductSql, args);
    QList<product> records;
    const QString base = product::imageBase();
    for (const DbRow& r : rows.value) {
        const QVariant notForSelling = r.value(QStringLiteral("not_for_selling"));
        bool ok = false;
        const double flag = notForSelling.toDouble(&ok);
        // A product passes only when the flag is a numeric zero. A null, a non-zero value and a
        // value of text type, even "0", keep it out.
        if (notForSelling.isNull() || !ok || flag != 0 ||
            notForSelling.typeId() == QMetaType::QString) {
            continue;
        }
        std::optional<product> p = product::fromJson(r, base);
        if (!p) {
            qWarning().noquote() << QStringLiteral("[fetch] skipped a product row that is not a "
                                                   "product (id=%1)")
                                        .arg(registerTextForm(r.value(QStringLiteral("product_id"))));
            continue;
        }
        records << *p;
    }
    co_return records;
}

// Hands the loading to the hook in `register_seams`; the local `keep` holds the controller until
// that task has finished.
QCoro::Task<void> RegisterController::loadQsrProducts(qint64 business, QString categoryId)
{
    auto keep = shared_from_this();
    co_await register_seams::hooks().loadQsrProducts(keep, business, categoryId);
}

// Reloads the catalogue for the current business. The category and product results are stored only
// while this is still the newest load; the currency part runs regardless, since it does not depend
// on the chosen category.
QCoro::Task<void> RegisterController::fetch()
{
    auto keep = shared_from_this();
    PreferenceStore& prefs = platform::preferences();
    const qint64 business = catalogueBusiness();
    // Each load takes a new number and compares it after its awaits. If this one gets 5 and a
    // category tap then takes 6, the results of load 5 no longer match and are thrown away.
    const quint64 ticket = ++m_loadTicket;

    // 1. The print-all setting carries into the order's print toggle.
    const bool printAll = prefs.getBool(QStringLiteral("qsr_print_all")).value_or(true);
    // The toggle is overwritten only when the setting differs from the one last seen, so a toggle
    // changed for the current order survives a plain reload.
    if (printAll != m_state.qsrPrintAll) {
        update([this, printAll] {
            m_state.qsrPrintAll = printAll;
            m_state.qsrPrintToggle = printAll;
        });
    }
    // 2.
    update([this] { m_state.isLoading = true; });
    // 3.
    const QList<DbRow> categories = co_await categoryQuery(business);
    const bool latest = ticket == m_loadTicket;
    if (latest) {
        update([this, categories] { m_state.categories = categories; });
    }
    // 4.
    if (latest && !categories.isEmpty()) {
        // The same clamp as in `currentCategoryId`, so both mean the same category. The corrected
        // index is not written back to the state.
        const int index =
            std::clamp(m_state.selectedCategoryIndex, 0, static_cast<int>(categories.size()) - 1);
        const DbRow& category = categories.at(index);
        const QString categoryId = registerTextForm(category.value(QStringLiteral("id")));
        const QList<product> records = co_await productQuery(business, categoryId);
        // Checked again because the product query is a second await, during which another load may
        // have started.
        if (ticket == m_loadTicket) {
            update([this, records] { m_state.products = records; });
            // Either the state or the stored preference is enough here; the other loads look at
            // the state alone.
            if (m_state.isQsrMode || prefs.getBool(QStringLiteral("isQsrMode")).value_or(false)) {
                qInfo().noquote() << QStringLiteral("[fetch] loading products for catIdx=%1 id=%2 sorting=%3")
                                         .arg(index)
                                         .arg(categoryId, registerTextForm(category.value(QStringLiteral("sorting"))));
                co_await loadQsrProducts(business, categoryId);
            }
        }
    } else if (latest) {
        // Nothing to show: no stale products of a category that is gone.
        update([this] { m_state.products.clear(); });
    }
    // 5. The business's currency and rounding step.
    LocalDB db;
    const QVariantList args{business};
    const DbResult<DbRows> rows = co_await db.getDataTable(kBusinessSql, args);
    if (!rows.value.isEmpty()) {
        const DbRow& row = rows.value.constFirst();
        const QVariant symbolValue = row.value(QStringLiteral("symbol"));
        const QString symbol = symbolValue.isNull() ? QString() : symbolValue.toString();
        const QString rounding = roundingMethodOf(row.value(QStringLiteral("pos_settings")));
        update([this, symbol, rounding] {
            m_state.currencySymbol = symbol;
            m_state.amountRoundingMethod = rounding;
        });
        // Also stored as a preference, where code without access to this state can read it.
        prefs.setString(QStringLiteral("currency_symbol"), symbol);
    }
    // 6.
    update([this] { m_state.isLoading = false; });
}

QCoro::Task<void> RegisterController::handleCategorySelection(int index)
{
    auto keep = shared_from_this();
    const qint64 business = catalogueBusiness();
    // Taken before anything else, so a load already under way cannot put its products under the
    // newly tapped category.
    const quint64 ticket = ++m_loadTicket;
    BeepService::instance().beep();
    if (m_state.qsrDragMode) {
        register_seams::hooks().exitQsrDragMode(keep);
    }
    // The old products go before the query starts; otherwise they would stay on screen under the
    // new category until it returned.
    update([this, index] {
        m_state.selectedCategoryIndex = index;
        m_state.products.clear();
    });
    // An index outside the list is still stored and still empties the products; the readers of the
    // index in this file clamp or check it.
    if (index < 0 || index >= m_state.categories.size()) {
        update([this] { m_state.isLoading = false; });
        co_return;
    }
    // Copied out before the await, because `m_state.categories` may be replaced while the query
    // runs.
    const QString categoryId =
        registerTextForm(m_state.categories.at(index).value(QStringLiteral("id")));
    const QList<product> records = co_await productQuery(business, categoryId);
    if (ticket == m_loadTicket) {
        update([this, records] { m_state.products = records; });
        if (m_state.isQsrMode) {
            co_await loadQsrProducts(business, categoryId);
        }
    }
    update([this] { m_state.isLoading = false; });
}

// Fills the menu state without reloading categories; the filter takes effect at the next
// `categoryQuery`. With no menu or a single one there is nothing to choose, so the state is
// emptied and the catalogue is unfiltered.
QCoro::Task<void> RegisterController::initPosMenus()
{
    auto keep = shared_from_this();
    LocalDB db;
    const QVariantList args{catalogueBusiness()};
    const DbResult<DbRows> rows = co_await db.getDataTable(kMenusSql, args);
    // The register may have been closed during the query, so `m_shown` is looked at after each
    // await here before the state is touched.
    if (!m_shown) {
        co_return;
    }
    if (rows.value.size() > 1) {
        const QList<DbRow> menus = rows.value;
        const std::optional<qint64> id = firstDefaultMenu(menus);
        // `id` has a value, since the list holds at least two rows.
        const QList<qint64> ids = co_await getCategoryIdsForMenu(*id);
        if (!m_shown) {
            co_return;
        }
        // Set in one update, so listeners do not see the new menu with the old menu's categories.
        update([this, menus, id, ids] {
            m_state.posMenus = menus;
            m_state.activeMenuId = id;
            m_state.menuCategoryIds = ids;
        });
    } else {
        update([this] {
            m_state.posMenus.clear();
            m_state.activeMenuId.reset();
            m_state.menuCategoryIds.clear();
        });
    }
}

// Collects the category ids of a menu, skipping unusable rows. An empty result acts as no filter
// in `categoryQuery`, so a menu without entries shows the full category list.
QCoro::Task<QList<qint64>> RegisterController::getCategoryIdsForMenu(qint64 menuId)
{
    LocalDB db;
    const QVariantList args{menuId};
    const DbResult<DbRows> rows = co_await db.getDataTable(kMenuCategoriesSql, args);
    QList<qint64> ids;
    for (const DbRow& r : rows.value) {
        bool ok = false;
        const QVariant v = r.value(QStringLiteral("category_id"));
        const qint64 id = v.toLongLong(&ok);
        // The null check is separate because a null of a numeric type can convert to 0 with `ok`
        // set, which would add a category 0.
        if (!ok || v.isNull()) {
            qWarning().noquote() << QStringLiteral("[PosMenu] skipped a menu entry whose category "
                                                   "is not a number: ") + v.toString();
            continue;
        }
        ids << id;
    }
    co_return ids;
}

QCoro::Task<void> RegisterController::switchMenu(qint64 menuId)
{
    auto keep = shared_from_this();
    const QList<qint64> ids = co_await getCategoryIdsForMenu(menuId);
    if (!m_shown) {
        co_return;
    }
    // Has to precede `applyMenuFilter`, which picks up the ids from the state through
    // `categoryQuery`.
    update([this, menuId, ids] {
        m_state.activeMenuId = menuId;
        m_state.menuCategoryIds = ids;
    });
    co_await applyMenuFilter();
}

QCoro::Task<void> RegisterController::applyMenuFilter()
{
    auto keep = shared_from_this();
    if (!m_shown) {
        co_return;
    }
    const qint64 business = catalogueBusiness();
    // Shares the counter with `fetch` and `handleCategorySelection`, so whichever of them starts
    // last wins.
    const quint64 ticket = ++m_loadTicket;
    const QList<DbRow> categories = co_await categoryQuery(business);
    if (!m_shown || ticket != m_loadTicket) {
        co_return;
    }
    // The old index was a position in the previous menu's list, so the selection returns to the
    // first category. Both product lists are emptied as well, and stay so if the menu has no
    // categories.
    update([this, categories] {
        m_state.categories = categories;
        m_state.selectedCategoryIndex = 0;
        m_state.products.clear();
        m_state.qsrProducts.clear();
    });
    if (categories.isEmpty()) {
        co_return;
    }
    const QString categoryId = registerTextForm(categories.constFirst().value(QStringLiteral("id")));
    const QList<product> records = co_await productQuery(business, categoryId);
    if (!m_shown || ticket != m_loadTicket) {
        co_return;
    }
    update([this, records] { m_state.products = records; });
    if (m_state.isQsrMode) {
        co_await loadQsrProducts(business, categoryId);
    }
}

void RegisterController::resetToDefaultMenu()
{
    if (m_state.posMenus.size() <= 1) {
        return;
    }
    const std::optional<qint64> id = firstDefaultMenu(m_state.posMenus);
    // An unset `activeMenuId` compares unequal to a set id, so that case switches too; a menu that
    // is already active is not reloaded.
    if (id && id != m_state.activeMenuId) {
        auto keep = shared_from_this();
        const qint64 menu = *id;
        // This method is not a coroutine, so the switch is started through `safeRun` and the
        // caller gets nothing to await. The captured `keep` holds the controller for it.
        diagnostics::safeRun([keep, menu] { return keep->switchMenu(menu); });
    }
}

// Opens the style dialog for a category in QSR mode, saves what it returns, then enters or leaves
// drag mode according to the answer.
QCoro::Task<void> RegisterController::longPressCategory(QPointer<QWidget> context, int index,
                                                        double automaticLabelSize)
{
    auto keep = shared_from_this();
    if (!m_state.isQsrMode || index < 0 || index >= m_state.categories.size()) {
        co_return;
    }
    // A copy, not a reference: the category list may be replaced while the dialog is open.
    const DbRow c = m_state.categories.at(index);
    const QVariant idValue = c.value(QStringLiteral("id"));
    const QString id = idValue.isNull() || !idValue.isValid() ? QString() : idValue.toString();
    if (id.isEmpty()) {
        co_return;
    }
    // Reads a column as a whole number by way of its text: " 3 " gives 3, while an empty value or
    // "2.5" gives 0.
    const auto number = [&c](const QString& key) {
        bool ok = false;
        const int v = c.value(key).toString().trimmed().toInt(&ok);
        return ok ? v : 0;
    };
    register_seams::CategoryStyleRequest req;
    req.label = c.value(QStringLiteral("name")).toString();
    req.color = c.value(QStringLiteral("color")).toString();
    req.fontColor = c.value(QStringLiteral("font_color")).toString();
    req.fontSize = number(QStringLiteral("btn_font_size"));
    req.bold = c.value(QStringLiteral("is_bold")).toString() == QLatin1String("1");
    req.sorting = c.value(QStringLiteral("sorting")).toString();
    req.qsrColumns = number(QStringLiteral("qsr_columns"));
    req.qsrRows = number(QStringLiteral("qsr_rows"));
    req.sortOrder = number(QStringLiteral("qsr_sort_order"));
    req.autoLabelSize = automaticLabelSize;
    register_seams::Hooks& hooks = register_seams::hooks();
    QWidget* const dialogContext = context.data();
    const std::optional<QVariantMap> result = co_await hooks.presentCategoryStyle(dialogContext, req);
    // No result ends it here, with nothing saved and drag mode untouched.
    if (!result) {
        co_return;
    }
    // The saved keys differ from the columns read above: `btn_font_size` is saved as `font_size`
    // and `qsr_sort_order` as `sort_order`. The defaults stand in for keys the result lacks.
    QVariantMap saved;
    saved.insert(QStringLiteral("color"), result->value(QStringLiteral("color")));
    saved.insert(QStringLiteral("font_color"), result->value(QStringLiteral("font_color")));
    saved.insert(QStringLiteral("font_size"), result->value(QStringLiteral("font_size")));
    saved.insert(QStringLiteral("is_bold"), result->value(QStringLiteral("is_bold")));
    saved.insert(QStringLiteral("qsr_columns"), result->value(QStringLiteral("qsr_columns"), 0));
    saved.insert(QStringLiteral("qsr_rows"), result->value(QStringLiteral("qsr_rows"), 0));
    saved.insert(QStringLiteral("sort_order"), result->value(QStringLiteral("sort_order"), 0));
    saved.insert(QStringLiteral("sorting"), result->value(QStringLiteral("sorting"), QString()));
    co_await hooks.saveQsrCategorySettings(keep, id, saved);
    // Drag mode changes once the save has finished. Without the flag, drag mode ends only if it
    // belongs to this category; a drag on another category goes on.
    if (result->value(QStringLiteral("enable_drag")).toBool()) {
        co_await hooks.enterQsrDragMode(keep, index);
    } else if (m_state.qsrDragMode && m_state.qsrDragCatId == id) {
        hooks.exitQsrDragMode(keep);
    }
}
