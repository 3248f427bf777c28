/*
 * Strips the modifiers of one cart line out of the preferences kept in the legacy format.
 * cleanupModifiersForProduct waits for its turn in the cart's write queue and then awaits
 * removeLineModifiers, which clears the line's own keys, rebuilds the shared modifier list and
 * edits the products entry, in that order. The first failure ends the work with an error text, and
 * the steps already written stay written.
 */
#include "functions/modifier_cleanup_service.h"

#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/cart_write_queue.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

namespace {

// The modifier fields a products entry carries; an empty text when all went well.
QCoro::Task<QString> removeLineModifiers(qint64 serial)
{
    PreferenceStore& prefs = platform::preferences();
    // Both removals are awaited before either result is tested, so a failure on the name key does
    // not leave the price key untried.
    const bool nameKeyOk = co_await prefs.remove(CartKeys::serialKey(serial));
    const bool priceKeyOk = co_await prefs.remove(CartKeys::serialPriceKey(serial));
    if (!nameKeyOk || !priceKeyOk) {
        co_return QStringLiteral("could not remove the modifier keys of ") +
            QString::number(serial);
    }

    // Legacy `modifiers` entries carry no serial, canonical lines do: rebuild the list from the
    // canonical cart without that line.
    const QString stored = prefs.getString(CartKeys::modifiers).value_or(QStringLiteral("[]"));
    // A missing list reads as "[]" here, and an empty list holds nothing of this line, so the cart
    // is not loaded for it.
    if (stored != QLatin1String("[]")) {
        CartService& service = CartRuntime::service();
        CartState remaining = co_await service.loadState();
        // This edits the loaded copy alone, to build the payload from it; the canonical cart is
        // not written here.
        remaining.lines.removeIf([serial](const CartLine& l) { return l.cartLineId == serial; });
        const bool modifiersOk = co_await prefs.setString(
            CartKeys::modifiers, service.buildLegacyGlobalModifiersPayload(remaining).toJson());
        if (!modifiersOk) {
            co_return QStringLiteral("could not write ") + CartKeys::modifiers;
        }
    }

    const std::optional<QString> productsText = prefs.getString(CartKeys::products);
    if (productsText && !productsText->isEmpty()) {
        QString error;
        OrderedJson list = LegacyProductsStore::read(&error);
        // Stop on a read error: going on would write a list that was not read properly over the
        // stored one.
        if (!error.isEmpty()) {
            co_return CartKeys::products + QStringLiteral(": ") + error;
        }
        for (OrderedJson& entry : list.items()) {
            const OrderedJson& sr = entry.value(u"product_sr_no");
            // The serial may be stored as a whole or a decimal number, so both 12 and 12.0 match
            // serial 12.
            const bool same = (sr.isInt() || sr.isDouble()) && sr.parseDouble() == double(serial);
            if (!entry.isObject() || !same) {
                continue;
            }
            for (const char16_t* key :
                 {u"item_id", u"item_sr_no", u"modifier_name", u"modifier", u"modifier_set_id",
                  u"modifier_price", u"modifier_quantity"}) {
                // Only the modifier fields go; the products entry itself stays in the list with
                // its other fields.
                entry.remove(QStringView(key));
            }
            // The first entry with this serial ends the search, so a later duplicate would keep
            // its modifier fields.
            break;
        }
        const bool productsOk = co_await LegacyProductsStore::write(std::move(list));
        if (!productsOk) {
            co_return QStringLiteral("could not write ") + CartKeys::products;
        }
    }
    co_return QString();
}

} // namespace

ModifierCleanupService& ModifierCleanupService::instance()
{
    static ModifierCleanupService service;
    return service;
}

QCoro::Task<void> ModifierCleanupService::cleanupModifiersForProduct(qint64 serial)
{
    // Held in a named local until the coroutine ends, so the turn spans the awaits below. Without
    // it another cart write could fall between reading a list and writing it back.
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    qInfo().noquote() << QStringLiteral("[MODIFIER_CLEANUP] Cleaning up modifiers for product "
                                        "serial: ") +
                             QString::number(serial);
    const QString error = co_await removeLineModifiers(serial);
    // The task returns no value, so a failure reaches the log and not the caller.
    if (!error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[MODIFIER_CLEANUP] Error cleaning up modifiers: ") +
                                    error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[MODIFIER_CLEANUP] Successfully cleaned up modifiers for "
                                        "product ") +
                             QString::number(serial);
}
