/*
 * Lists the keys removed with a cart and recognises the per-line modifier keys by their form, so
 * they can be found without knowing which serials were used.
 */
#include "cart/repository/cart_keys.h"

const QStringList& CartKeys::clearedWithCart()
{
    // `variation` and `total` are absent because clearCartState resets them to an empty list and
    // "0" instead of removing them.
    static const QStringList keys{
        products,
        modifiers,
        cartState,
        QStringLiteral("hold_products"),
        QStringLiteral("note"),
        QStringLiteral("selectedmodifiers"),
        QStringLiteral("selectedmodifiersprice"),
        QStringLiteral("payment_lines"),
        QStringLiteral("payments"),
        QStringLiteral("splitData"),
        QStringLiteral("flutter_invoice_no"),
        QStringLiteral("kds_invoice_no"),
        QStringLiteral("kds_local_invoice_no"),
    };
    return keys;
}

bool CartKeys::isSerialKey(QStringView key)
{
    static constexpr QLatin1String kPrice("price");
    QStringView digits = key;
    if (digits.endsWith(kPrice)) {
        digits.chop(kPrice.size());
    }
    // "12price" leaves "12" and goes on; "price" alone leaves nothing and is no serial key.
    if (digits.isEmpty()) {
        return false;
    }
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}
