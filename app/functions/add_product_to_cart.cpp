/*
 * Turns a chosen product into a cart line. addToCart notes the cart generation, waits for its turn
 * in the write queue and holds that turn while addInTurn does the work: it reads the preferences,
 * opens the database, looks up modifier sets, discount, product, tax and customer group, works out
 * the figures and passes one request to commitLine. The product row is read fresh each time, while
 * the other lookups go through AddToCartCache. A failure after the dialog flow exists goes to that
 * flow as well as to the caller.
 */
#include "functions/add_product_to_cart.h"

#include "Local_db/local_db.h"
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "functions/add_to_cart_cache.h"
#include "functions/cart_write_queue.h"
#include "functions/common_functions.h"
#include "functions/service_type_defaults.h"
#include "functions/weighed_products.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/app_mode.h"

namespace {

const QString kSource = QStringLiteral("addToCartFunction");

// The arguments are taken by value because reference parameters could dangle while the coroutine
// is suspended.
QCoro::Task<DbResult<DbRows>> readRows(LocalDB* db, QString sql, QVariantList args)
{
    const DbResult<DbRows> r = co_await db->getDataTable(sql, args);
    co_return r;
}

// A cached lookup: the loader reads through the facade with its values bound.
QCoro::Task<DbResult<DbRows>> cachedRows(LocalDB* db, QString key, QString sql, QVariantList args)
{
    // The loader owns copies of the statement and its values and runs only when the cache has no
    // fresh rows. db is a bare pointer, so the object that owns it must outlive the lookup.
    AddToCartCache::Loader loader = [db, sql, args] { return readRows(db, sql, args); };
    const DbResult<DbRows> r = co_await AddToCartCache::get(key, std::move(loader));
    co_return r;
}

// An unset or empty customer id counts as customer "1", so the group lookup and its cache key have
// an id to work with.
QString customerId()
{
    const QString id =
        platform::preferences().getString(QStringLiteral("customer_id")).value_or(QString());
    return id.isEmpty() ? QStringLiteral("1") : id;
}

} // namespace

AddProductToCart::AddProductToCart() : m_db(std::make_unique<LocalDB>()) {}

AddProductToCart::~AddProductToCart() = default;

void AddProductToCart::forgetSessionCaches()
{
    AddToCartCache::clear();
    WeighedProducts::invalidate();
    ServiceTypeDefaults::forget();
}

QCoro::Task<AddToCartResult> AddProductToCart::addToCart(QVariant categoryId,
                                                         CartProductRef product,
                                                         QString variationId, QWidget* context,
                                                         std::function<void()> repaint,
                                                         bool forceNewRow,
                                                         ModifierSheetFlow::After onAfterModifiers)
{
    // Taken at the call, before any wait: a clear from here on drops this add.
    const qint64 generation = CartRuntime::generation();
    // The turn stays in this coroutine's frame until the result is ready, so the next queued add
    // starts after this one's writes.
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    AddToCartResult result =
        co_await addInTurn(generation, std::move(categoryId), std::move(product),
                           std::move(variationId), context, std::move(repaint), forceNewRow,
                           std::move(onAfterModifiers));
    co_return result;
}

QCoro::Task<AddToCartResult> AddProductToCart::addInTurn(qint64 generation, QVariant categoryId,
                                                         CartProductRef product,
                                                         QString variationId, QWidget* context,
                                                         std::function<void()> repaint,
                                                         bool forceNewRow,
                                                         ModifierSheetFlow::After onAfterModifiers)
{
    PreferenceStore& prefs = platform::preferences();
    // Read inside the turn, so the list already holds what earlier adds in the queue wrote; read
    // before it, this add could write back a list without them.
    QStringList variations = addcart::variationList();
    const bool quickService = app_mode::qsrActive(prefs, context);
    const QString customer = customerId();
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(0);
    // Outside quick service modifiers may be offered; inside it only when the preference is set,
    // and an unset preference means no.
    const bool mayOffer =
        !quickService || prefs.getBool(QStringLiteral("qsr_show_modifier_popup")).value_or(false);

    const DbResult<std::optional<LocalDbHandle>> opened = co_await m_db->getDB();
    if (opened.failed) {
        co_return AddToCartResult::failure(QStringLiteral("The database could not be opened: ") +
                                           opened.error);
    }
    const QString bid = QString::number(businessId);
    LocalDB* const db = m_db.get();

    // The business id is part of the key, so rows of one business are not answered for another:
    // business 7 and product 42 give modifierCheck:7:42.
    const QString modifierKey = QStringLiteral("modifierCheck:") + bid + u':' + product.id;
    const QString modifierSql = addcart::sql::modifierSets();
    const QVariantList modifierArgs{businessId, product.id};
    const DbResult<DbRows> modifierRows =
        co_await cachedRows(db, modifierKey, modifierSql, modifierArgs);
    const bool hasModifiers = mayOffer && !modifierRows.value.isEmpty();

    // Opened before the prices are worked out. A flow is made for products without modifiers too,
    // and the steps below use it without a test.
    const std::shared_ptr<ModifierSheetFlow> flow =
        ModifierSheetFlow::open(context, product.id, product.name, hasModifiers);
    // From here on a failure is told to the dialog before it reaches the caller.
    const auto failWith = [&flow](QString error) {
        flow->fail(error);
        return AddToCartResult::failure(std::move(error));
    };

    const QString category = categoryId.isNull() ? QString() : categoryId.toString();
    const QString discountKey = QStringLiteral("itemDiscount:") + bid + u':' + category;
    const QString discountSql = addcart::sql::categoryDiscount();
    const QVariantList discountArgs{businessId, category};
    const DbResult<DbRows> discountRows =
        co_await cachedRows(db, discountKey, discountSql, discountArgs);

    const QString productSql = addcart::sql::productRow();
    const QVariantList productArgs{businessId, variationId, product.id};
    const DbResult<DbRows> productRows = co_await m_db->getDataTable(productSql, productArgs);
    // Covers both a failed read and no rows, so first() below has a row to return. row refers into
    // productRows, which lives as long as this coroutine.
    if (const QString error = addcart::productRowError(productRows); !error.isEmpty()) {
        co_return failWith(error);
    }
    const DbRow& row = productRows.value.first();

    const QString taxKey = QStringLiteral("businessTax:") + bid;
    const QString taxSql = addcart::sql::businessTax();
    const QVariantList taxArgs{businessId};
    const DbResult<DbRows> taxRows = co_await cachedRows(db, taxKey, taxSql, taxArgs);

    const QString groupKey = QStringLiteral("custGroupDisc:") + bid + u':' + customer;
    const QString groupSql = addcart::sql::customerGroup();
    const QVariantList groupArgs{businessId, customer};
    const DbResult<DbRows> groupRows =
        co_await cachedRows(db, groupKey, groupSql, groupArgs);

    QString figureError;
    // The true lets a product without a tax of its own take the business's default tax id.
    const std::optional<addcart::Figures> figures =
        addcart::workOutFigures(product.id, row, taxRows.value, groupRows.value,
                                discountRows.value, true, &figureError);
    if (!figures) {
        co_return failWith(figureError);
    }

    // Must come before catalogueLine, which asks WeighedProducts whether this product is weighed.
    co_await WeighedProducts::load();
    const addcart::LineFields fields = addcart::catalogueLine(*figures, row, product.name);

    addcart::CommitRequest request;
    request.opensModifierSheet = hasModifiers;
    request.quickServiceMode = quickService;
    request.line = addcart::lineMap(fields);
    request.productName = product.name;
    request.source = kSource;
    request.unitPrice = figures->prices.base;
    request.alwaysNew = forceNewRow;
    request.generation = generation;
    // Added to this copy only; commitLine writes the list to the store when the add makes a new
    // row.
    variations << variationId;
    request.variationList = variations;
    const addcart::CommitOutcome committed = co_await addcart::commitLine(std::move(request));
    if (std::optional<AddToCartResult> failed = addcart::unsaved(committed, flow.get())) {
        co_return *failed;
    }

    if (repaint) {
        repaint();
    }
    const bool dialogOpen = addcart::handOver(*flow, committed.serial, repaint, onAfterModifiers);
    // While the dialog is open the key stays empty, which removeModifierNames treats as nothing to
    // do. Without a dialog, names stored under this serial are removed.
    const QString serialKey = dialogOpen ? QString() : CartKeys::serialKey(committed.serial);
    co_await addcart::removeModifierNames(serialKey);
    AddToCartResult done;
    done.serial = committed.serial;
    if (dialogOpen) {
        co_return done;
    }
    CommonFunctions::toastMsg(QStringLiteral("Item added to cart"), context);
    co_return done;
}
