#include "cart/repository/shared_prefs_cart_repository.h"

#include "cart/qty.h"
#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <cmath>
#include <vector>

namespace {

bool mayWrite(const CartWriteCheck& proceed)
{
    return !proceed || proceed();
}

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// Serial keys begin with a digit, so they lie in the store's ordered keys from "0" up to ":"
// (the character after '9'): only those are looked at, not every key of the store.
QStringList storedSerialKeys()
{
    QStringList found;
    const QStringList keys =
        platform::preferences().keysInRange(QStringLiteral("0"), QStringLiteral(":"));
    for (const QString& key : keys) {
        if (CartKeys::isSerialKey(key)) {
            found << key;
        }
    }
    return found;
}

QCoro::Task<bool> awaitAllWrites(std::vector<QCoro::Task<bool>> writes)
{
    bool ok = true;
    for (QCoro::Task<bool>& write : writes) {
        const bool done = co_await write;
        ok = ok && done;
    }
    co_return ok;
}

// Sets every legacy key in this one turn, checking `proceed` before each. The writes are then
// awaited together, so they share one flush of the store instead of one flush each.
std::vector<QCoro::Task<bool>> startLegacyWrites(qsizetype lineCount,
                                                 const OrderedJson& globalModifiers,
                                                 const LegacyModifierPrefs& modifierPrefs,
                                                 OrderedJson products,
                                                 const QStringList& variation,
                                                 const CartWriteCheck& proceed)
{
    PreferenceStore& prefs = platform::preferences();
    std::vector<QCoro::Task<bool>> writes;
    for (const QString& key : storedSerialKeys()) {
        if (!mayWrite(proceed)) {
            return writes;
        }
        writes.push_back(prefs.remove(key));
    }
    if (!mayWrite(proceed)) {
        return writes;
    }
    writes.push_back(LegacyProductsStore::write(std::move(products)));
    if (!mayWrite(proceed)) {
        return writes;
    }
    writes.push_back(prefs.setStringList(CartKeys::variation, variation));
    if (!mayWrite(proceed)) {
        return writes;
    }
    writes.push_back(prefs.setString(CartKeys::modifiers, globalModifiers.toJson()));
    if (!mayWrite(proceed)) {
        return writes;
    }
    writes.push_back(prefs.setString(CartKeys::total, QString::number(lineCount)));
    for (const auto& [key, values] : modifierPrefs) {
        if (!mayWrite(proceed)) {
            return writes;
        }
        writes.push_back(prefs.setStringList(key, values));
    }
    return writes;
}

} // namespace

CartState SharedPrefsCartRepository::parseStoredCart(const QString& text)
{
    if (text.isEmpty()) {
        return CartState::empty();
    }
    const std::optional<OrderedJson> doc = OrderedJson::parse(text);
    if (!doc || !doc->isObject()) {
        return CartState::empty();
    }
    std::optional<CartState> state = CartState::fromMap(*doc);
    return state ? std::move(*state) : CartState::empty();
}

CartState SharedPrefsCartRepository::asStored(const CartState& state)
{
    // What writing then reading changes: quantities go through the wire form, and a number that
    // is not finite is written as null, which reads as the field's default.
    CartState s = state;
    for (CartLine& l : s.lines) {
        l.quantity = qtyParse(qtyForWire(l.quantity));
        l.baseUnitPrice = finiteOr(l.baseUnitPrice, 0);
        l.effectiveUnitPrice = finiteOr(l.effectiveUnitPrice, 0);
        l.taxRate = finiteOr(l.taxRate, 0);
        l.lineTotal = finiteOr(l.lineTotal, 0);
        if (l.paidProduct && !std::isfinite(*l.paidProduct)) {
            l.paidProduct.reset();
        }
        for (CartModifierSelection& m : l.modifiers) {
            m.unitPrice = finiteOr(m.unitPrice, 0);
            m.quantity = finiteOr(m.quantity, 1);
        }
    }
    CartTotals& t = s.totals;
    t.subTotal = finiteOr(t.subTotal, 0);
    t.taxTotal = finiteOr(t.taxTotal, 0);
    t.discountTotal = finiteOr(t.discountTotal, 0);
    t.modifierTotal = finiteOr(t.modifierTotal, 0);
    t.grandTotal = finiteOr(t.grandTotal, 0);
    return s;
}

QCoro::Task<CartState> SharedPrefsCartRepository::loadCartState()
{
    const std::optional<QString> text = platform::preferences().getString(CartKeys::cartState);
    if (!text || text->isEmpty()) {
        co_return CartState::empty();
    }
    if (m_lastWritten && m_lastWritten->text == *text) {
        // A copy: QCoro moves out of a returned non-const lvalue, which would empty the memo.
        const CartState remembered = m_lastWritten->state;
        co_return remembered;
    }
    co_return parseStoredCart(*text);
}

QCoro::Task<bool> SharedPrefsCartRepository::saveCartState(CartState state, CartWriteCheck proceed)
{
    if (!mayWrite(proceed)) {
        co_return true;
    }
    QString text = state.toMap().toJson();
    m_lastWritten = Written{text, asStored(state)};
    const bool ok = co_await platform::preferences().setString(CartKeys::cartState, text);
    co_return ok;
}

QCoro::Task<bool> SharedPrefsCartRepository::saveLegacySnapshot(
    CartState state, OrderedJson globalModifiers, LegacyModifierPrefs modifierPrefs,
    OrderedJson products, QStringList variation, CartWriteCheck proceed)
{
    std::vector<QCoro::Task<bool>> writes =
        startLegacyWrites(state.lines.size(), globalModifiers, modifierPrefs, std::move(products),
                          variation, proceed);
    const bool ok = co_await awaitAllWrites(std::move(writes));
    co_return ok;
}

QCoro::Task<bool> SharedPrefsCartRepository::clearCartState(CartWriteCheck cartProceed)
{
    PreferenceStore& prefs = platform::preferences();
    bool allOk = true;
    const QStringList serialKeys = storedSerialKeys();
    for (const QString& key : serialKeys) {
        if (!mayWrite(cartProceed)) {
            break;
        }
        const bool ok = co_await prefs.remove(key);
        allOk = allOk && ok;
    }
    const QStringList cartOwned{CartKeys::products, CartKeys::modifiers, CartKeys::cartState};
    for (const QString& key : CartKeys::clearedWithCart()) {
        // A save that began after this clear owns the cart keys now; the order's side keys
        // (payments, invoice numbers) still go.
        if (cartOwned.contains(key) && !mayWrite(cartProceed)) {
            continue;
        }
        const bool ok = co_await prefs.remove(key);
        allOk = allOk && ok;
    }
    if (mayWrite(cartProceed)) {
        const bool ok = co_await prefs.setStringList(CartKeys::variation, QStringList());
        allOk = allOk && ok;
    }
    if (mayWrite(cartProceed)) {
        const bool ok = co_await prefs.setString(CartKeys::total, QStringLiteral("0"));
        allOk = allOk && ok;
    }
    co_return allOk;
}
