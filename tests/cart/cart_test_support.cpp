/*
 * Gives the cart tests an in-memory preference store whose writes change the map and the log first
 * and only then await their result. Once installed in the platform registry, it serves the reading
 * helpers as well, so they see a new value while its write is still pending.
 */
#include "cart_test_support.h"

#include "cart/repository/cart_keys.h"
#include "cart/repository/shared_prefs_cart_repository.h"
#include "platform/platform_services.h"

#include <QCoroTimer>

namespace carttest {

std::optional<PreferenceValue> SlowPreferenceStore::value(const QString& key) const
{
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QCoro::Task<bool> SlowPreferenceStore::set(const QString& key, PreferenceValue value)
{
    m_values.insert(key, std::move(value));
    writes << QStringLiteral("set:") + key;
    emit changed(key);
    const bool ok = co_await finish(key);
    co_return ok;
}

QCoro::Task<bool> SlowPreferenceStore::remove(const QString& key)
{
    m_values.remove(key);
    writes << QStringLiteral("remove:") + key;
    emit changed(key);
    const bool ok = co_await finish(key);
    co_return ok;
}

QCoro::Task<bool> SlowPreferenceStore::clear()
{
    m_values.clear();
    writes << QStringLiteral("clear");
    const bool ok = co_await finish(QString());
    co_return ok;
}

QCoro::Task<bool> SlowPreferenceStore::finish(QString key)
{
    bool ok = true;
    // value() yields 0 for a key with no planned failure and does not insert it. With failNext set
    // to 2 for a key, two writes report false and the third true.
    if (failNext.value(key) > 0) {
        failNext[key] -= 1;
        ok = false;
    }
    if (slow) {
        // Even a zero sleep resumes through the event loop. The failure is taken before it, so
        // overlapping writes get their results in call order.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return ok;
}

std::shared_ptr<SlowPreferenceStore> useSlowPreferences()
{
    auto store = std::make_shared<SlowPreferenceStore>();
    platform::registry().preferences = store;
    return store;
}

CartLine plainLine(qint64 serial, qint64 productId, double quantity, double price)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = productId;
    // Product 7 gets variation 70, so a test can tell the two ids apart.
    l.variationId = productId * 10;
    l.productName = QStringLiteral("Item %1").arg(productId);
    l.quantity = quantity;
    l.baseUnitPrice = price;
    l.effectiveUnitPrice = price;
    l.lineTotal = price * quantity;
    return l;
}

CartState storedCart()
{
    return SharedPrefsCartRepository::parseStoredCart(storedString(CartKeys::cartState));
}

QString storedString(const QString& key)
{
    return platform::preferences().getString(key).value_or(QString());
}

} // namespace carttest
