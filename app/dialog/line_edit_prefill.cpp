/*
 * Turns a cart line index into the starting values of a line editor. The load first makes sure a
 * current cart state exists, takes the line's productId from the legacy list, then searches the
 * stored products for the entry whose product_sr_no equals it. That entry is converted on its own,
 * so the conversion can also be used without a cart.
 */
#include "dialog/line_edit_prefill.h"

#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

QString LineEditPrefill::storedCurrencySymbol()
{
    const QString symbol =
        platform::preferences().getString(QStringLiteral("currency_symbol")).value_or(QString());
    return symbol.isEmpty() ? QStringLiteral("$") : symbol;
}

LineEditPrefill LineEditPrefill::fromEntry(const OrderedJson& entry, const QString& currencySymbol)
{
    LineEditPrefill p;
    p.currencySymbol = currencySymbol;
    const OrderedJson& note = entry.value(u"note");
    // A note stored as the text "null" counts as no note, just like a JSON null.
    if (!note.isNull() && note.text() != QLatin1String("null")) {
        p.note = note.isString() ? note.toString() : note.text();
    }
    const QString type = entry.value(u"discount_type").text();
    if (type == QLatin1String("fixed") || type == QLatin1String("percentage")) {
        p.discountType = type;
    }
    const OrderedJson& amount = entry.value(u"discount_amount");
    if (!amount.isNull()) {
        const std::optional<double> value = amount.parseDouble();
        // A stored "0", "-2" or "abc" leaves the field empty, while an accepted amount keeps its
        // stored text instead of being reformatted from the parsed number.
        if (value && *value > 0) {
            p.discountAmount = amount.text();
        }
    }
    return p;
}

QCoro::Task<LineEditPrefill> LineEditPrefill::load(int lineIndex)
{
    const QString symbol = storedCurrencySymbol();
    LineEditPrefill empty;
    empty.currencySymbol = symbol;
    if (!CartRuntime::currentState()) {
        // The legacy list follows the canonical cart once it is loaded.
        const CartState loaded = co_await CartRuntime::service().loadState();
        // Checked again because another task may have set the state while this one was suspended;
        // the loaded copy must not replace it.
        if (!CartRuntime::currentState()) {
            CartRuntime::setCurrentState(loaded);
        }
    }
    const QList<CartItem>& items = LegacyCart::instance().cartItem();
    if (lineIndex < 0 || lineIndex >= items.size()) {
        co_return empty;
    }
    const qint64 serial = items.at(lineIndex).productId;
    const OrderedJson products = LegacyProductsStore::read();
    for (const OrderedJson& entry : products.items()) {
        if (entry.isObject() && entry.value(u"product_sr_no").parseInt() == serial) {
            LineEditPrefill found = fromEntry(entry, symbol);
            co_return found;
        }
    }
    co_return empty;
}
