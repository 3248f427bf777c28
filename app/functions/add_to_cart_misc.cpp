/*
 * Turns a typed price and a catalogue product into a new cart line. The public call notes the cart
 * generation, waits for its turn in the write queue and runs addInTurn, which extends the legacy
 * variation list, reads the product and tax rows, fills the line fields and leaves the saving to
 * addcart::commitLine. The generation travels with the add, so a cart clear during one of the
 * waits can be told from an undisturbed run.
 */
#include "functions/add_to_cart_misc.h"

#include "Local_db/local_db.h"
#include "cart/repository/cart_keys.h"
#include "cart/services/cart_runtime.h"
#include "functions/cart_write_queue.h"
#include "functions/common_functions.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/app_mode.h"

#include <cmath>

namespace {

const QString kMiscSource = QStringLiteral("addToCartMisc");

} // namespace

AddToCartMisc::AddToCartMisc() : m_db(std::make_unique<LocalDB>()) {}

// Defined here because the unique_ptr needs the complete LocalDB type to delete it, and the header
// only forward-declares that class.
AddToCartMisc::~AddToCartMisc() = default;

QCoro::Task<AddToCartResult> AddToCartMisc::addToCartMiscProduct(CartProductRef product,
                                                                 QString price,
                                                                 QString variationId,
                                                                 QWidget* context,
                                                                 std::function<void()> repaint)
{
    // Taken at the call, before any wait: a clear from here on drops this add.
    const qint64 generation = CartRuntime::generation();
    // The turn is a local of this coroutine, so it is held until addInTurn has finished, repaint
    // and modifier clean-up included. Letting go earlier would let another queued add read the
    // variation list halfway through this one.
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    AddToCartResult result =
        co_await addInTurn(generation, std::move(product), std::move(price),
                           std::move(variationId), context, std::move(repaint));
    co_return result;
}

QCoro::Task<AddToCartResult> AddToCartMisc::addInTurn(qint64 generation, CartProductRef product,
                                                      QString price, QString variationId,
                                                      QWidget* context,
                                                      std::function<void()> repaint)
{
    // Catches a clear that happened while waiting for the turn, before anything is written. Later
    // clears are caught by commitLine, which gets the same generation.
    if (generation != CartRuntime::generation()) {
        co_return AddToCartResult::cleared();
    }
    PreferenceStore& prefs = platform::preferences();
    QStringList variations = addcart::variationList();
    variations << variationId;
    // Written at once and not with the canonical save, so the commit request below leaves its own
    // variationList unset; setting it too would write the list twice.
    co_await addcart::writeVariationList(variations);
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(0);
    const bool quickService = app_mode::qsrActive(prefs, context);

    const DbResult<std::optional<LocalDbHandle>> opened = co_await m_db->getDB();
    if (opened.failed) {
        co_return AddToCartResult::failure(QStringLiteral("The database could not be opened: ") +
                                           opened.error);
    }
    const QString productSql = addcart::sql::productRow();
    const QVariantList productArgs{businessId, variationId, product.id};
    const DbResult<DbRows> productRows = co_await m_db->getDataTable(productSql, productArgs);
    if (const QString error = addcart::productRowError(productRows); !error.isEmpty()) {
        co_return AddToCartResult::failure(error);
    }
    // An empty productRowError guarantees a first row, so first() must stay below that check.
    const DbRow& row = productRows.value.first();
    const QString taxSql = addcart::sql::businessTax();
    const QVariantList taxArgs{businessId};
    const DbResult<DbRows> taxRows = co_await m_db->getDataTable(taxSql, taxArgs);

    QString figureError;
    // With false, a product without tax does not take the business default tax id.
    const std::optional<addcart::Figures> figures =
        addcart::workOutIdsAndTax(product.id, row, taxRows.value, false, &figureError);
    if (!figures) {
        co_return AddToCartResult::failure(figureError);
    }
    bool priceOk = false;
    const double typed = price.trimmed().toDouble(&priceOk);
    if (!priceOk || !std::isfinite(typed)) {
        co_return AddToCartResult::failure(QStringLiteral("The price is not a number: ") + price);
    }

    addcart::LineFields fields;
    fields.productId = figures->productId;
    fields.productName = product.name;
    fields.taxId = figures->taxId;
    fields.variationId = figures->variationId;
    fields.unitPrice = typed;
    // The typed price counts as the price before tax: 8.00 at a rate of 25 gives 2.00 + 8.00 =
    // 10.00.
    fields.priceIncTax = typed * figures->taxRate / 100 + typed;
    fields.taxRate = figures->taxRate;
    const QVariant taxType = row.value(QStringLiteral("tax_type"));
    // A null or empty tax type is stored as "exclusive", which matches adding the tax on top
    // above.
    fields.taxType = taxType.isNull() || taxType.toString().isEmpty() ? QStringLiteral("exclusive")
                                                                      : taxType.toString();
    fields.variationName = row.value(QStringLiteral("name")).toString();
    fields.warrantyId = row.value(QStringLiteral("warranty_id"));

    addcart::CommitRequest request;
    request.quickServiceMode = quickService;
    request.line = addcart::lineMap(fields);
    request.productName = product.name;
    request.source = kMiscSource;
    request.unitPrice = typed;
    // Two adds of the same product may carry different typed prices, so they must not be merged
    // into one line.
    request.alwaysNew = true;
    request.generation = generation;
    const addcart::CommitOutcome committed = co_await addcart::commitLine(std::move(request));
    if (committed.cartCleared) {
        // The clear came after step one's write and emptied `variation` itself.
        co_return AddToCartResult::cleared();
    }
    if (!committed.error.isEmpty()) {
        co_return AddToCartResult::failure(committed.error);
    }
    if (repaint) {
        repaint();
    }
    // No modifier dialog opens on this road, so names already stored under this serial cannot
    // belong to the new line.
    const QString serialKey = CartKeys::serialKey(committed.serial);
    co_await addcart::removeModifierNames(serialKey);
    CommonFunctions::toastMsg(QStringLiteral("Item added to cart"), context);
    AddToCartResult done;
    done.serial = committed.serial;
    co_return done;
}
