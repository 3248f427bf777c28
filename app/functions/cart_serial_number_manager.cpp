/*
 * Collects line serials from the last-serial preference, the stored products entries and the
 * loaded cart, and raises CartManager's counter to the highest one. The sources are merged rather
 * than trusted singly, because any of them may be missing or lag behind the others. initialize()
 * also publishes the loaded cart when no cart is current, so it has to finish before the first
 * add.
 */
#include "functions/cart_serial_number_manager.h"

#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/cart_manager.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <algorithm>

CartSerialNumberManager& CartSerialNumberManager::instance()
{
    static CartSerialNumberManager manager;
    // The static initialiser registers the reset hook once, however often instance() is called.
    static const bool hooked = [] {
        platform::onReset([] { manager.m_highestInUse.reset(); });
        return true;
    }();
    (void)hooked;
    return manager;
}

QCoro::Task<QSet<qint64>> CartSerialNumberManager::getUsedSerialNumbers()
{
    QSet<qint64> used;
    QString error;
    const OrderedJson list = LegacyProductsStore::read(&error);
    if (!error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[CartSerialNumberManager] Error getting used "
                                               "serials: ") +
                                    error;
        // A failed read yields an empty set, so start-up goes on with the serials from the other
        // sources.
        co_return used;
    }
    for (const OrderedJson& e : list.items()) {
        if (!e.isObject() || e.value(u"product_sr_no").isNull()) {
            continue;
        }
        const qint64 serial = e.value(u"product_sr_no").parseInt().value_or(0);
        if (serial > 0) {
            used.insert(serial);
        }
    }
    co_return used;
}

QCoro::Task<void> CartSerialNumberManager::initialize()
{
    PreferenceStore& prefs = platform::preferences();
    const std::optional<qint64> stored = prefs.getInt(CartKeys::lastCartSerialNumber);
    const QSet<qint64> used = co_await getUsedSerialNumbers();
    std::optional<qint64> highest = stored;
    if (!used.isEmpty()) {
        // max_element returns the end iterator for an empty set, which must not be dereferenced;
        // hence the check above.
        const qint64 maxUsed = *std::max_element(used.cbegin(), used.cend());
        if (!highest || maxUsed > *highest) {
            highest = maxUsed;
        }
    }

    // The stored cart becomes the in-memory cart before the first add, so the legacy cart the
    // manager resynchronises holds its lines and their serials stay taken.
    const CartState state = co_await CartRuntime::service().loadState();
    // A cart that is already current is kept, but the serials of the loaded one still count below.
    if (!CartRuntime::currentState()) {
        CartRuntime::setCurrentState(state);
    }
    for (const CartLine& line : state.lines) {
        highest = std::max(highest.value_or(line.cartLineId), line.cartLineId);
    }
    if (state.lastCartSerialNumber) {
        highest =
            std::max(highest.value_or(*state.lastCartSerialNumber), *state.lastCartSerialNumber);
    }

    m_highestInUse = highest;
    if (highest) {
        CartManager::instance().raiseLastIssuedSerial(*highest);
    }
}

QCoro::Task<void> initializeCartSerialNumbersAtStartUp()
{
    co_await CartSerialNumberManager::instance().initialize();
    qInfo().noquote() << QStringLiteral("✅ Cart serial number manager initialized");
}
