/*
 * Keeps a flat list of cart items beside the canonical cart state. Reading through cartItem()
 * discards the list and rebuilds it from CartRuntime when a state is loaded, so entries made with
 * addToCart() last only until then. The lookups, the total and the deletions work on whatever the
 * list holds at that moment. One shared instance serves all callers and is emptied on a platform
 * reset.
 */
#include "helpers/legacy_cart.h"

#include "cart/qty.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "utils/money.h"

namespace {

OrderedJson statusTrue()
{
    return OrderedJson::object({{QStringLiteral("status"), true}});
}

double roundedSubTotal(double quantity, double unitPrice)
{
    return money::roundCents(quantity * unitPrice);
}

} // namespace

OrderedJson CartItem::toMap() const
{
    // A quantity of exactly zero is written as null, not as 0.
    const OrderedJson wireQuantity =
        quantity == 0 ? OrderedJson() : OrderedJson::fromVariant(qtyForWire(quantity));
    return OrderedJson::object({
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("product_id"), productId},
        {QStringLiteral("product_name"), productName},
        {QStringLiteral("unit_price"), unitPrice},
        {QStringLiteral("sub_total"), subTotal},
        {QStringLiteral("unique_check"), uniqueCheck},
        {QStringLiteral("quantity"), wireQuantity},
        {QStringLiteral("item_cart_index"), itemCartIndex},
        {QStringLiteral("product_details"),
         productDetails ? OrderedJson(*productDetails) : OrderedJson()},
    });
}

QString CartItem::toJson() const
{
    return toMap().toJson();
}

LegacyCart& LegacyCart::instance()
{
    static LegacyCart cart;
    // The static initialiser registers the reset hook once, on the first call to instance(),
    // however often it is called later.
    static const bool hooked = [] {
        platform::onReset([] { cart.reset(); });
        return true;
    }();
    (void)hooked;
    return cart;
}

void LegacyCart::reset()
{
    m_cartItemList.clear();
    m_uuid.clear();
}

int LegacyCart::itemCount() const
{
    // Once the canonical cart is loaded (start-up does so) it decides, as cartItem() would after
    // resynchronising; before that, the stored legacy list.
    if (const std::optional<CartState>& state = CartRuntime::currentState()) {
        return static_cast<int>(state->lines.size());
    }
    return LegacyProductsStore::read().size();
}

const QList<CartItem>& LegacyCart::cartItem()
{
    // The rebuild clears the list, so pointers obtained earlier from getSpecificItemFromCart() are
    // no longer valid after this call.
    syncFromCanonicalState();
    return m_cartItemList;
}

void LegacyCart::syncFromCanonicalState()
{
    const std::optional<CartState>& state = CartRuntime::currentState();
    // Without a loaded state the list stays as it is, including items from addToCart().
    if (!state) {
        return;
    }
    m_cartItemList.clear();
    m_uuid.clear();
    for (const CartLine& line : state->lines) {
        CartItem item;
        // The line serial fills three fields: serial 7 gives uuid "canonical-7", product id 7 and
        // unique check 7. Lookups by product id after a rebuild therefore need the line serial.
        item.uuid = QStringLiteral("canonical-") + QString::number(line.cartLineId);
        item.productId = line.cartLineId;
        item.productName = line.productName;
        item.unitPrice = line.baseUnitPrice;
        // Copied from the line, not recomputed from quantity and unit price.
        item.subTotal = line.lineTotal;
        item.quantity = line.quantity;
        item.itemCartIndex = -1;
        item.uniqueCheck = line.cartLineId;
        m_cartItemList << item;
        m_uuid << item.uuid;
    }
}

OrderedJson LegacyCart::addToCart(qint64 productId, const QString& productName, double unitPrice,
                                  double quantity)
{
    CartItem item;
    item.uuid = QString::number(productId) + QLatin1Char('-') +
                platform::clock().now().toString(Qt::ISODateWithMs);
    item.productId = productId;
    item.productName = productName;
    item.unitPrice = unitPrice;
    item.quantity = quantity;
    item.subTotal = roundedSubTotal(quantity, unitPrice);

    bool found = false;
    // The quantity is replaced, not added: a line of 2 called with 3 ends at 3, not 5. There is no
    // early exit, so every entry with that id is updated.
    for (CartItem& existing : m_cartItemList) {
        if (existing.productId == productId) {
            existing.quantity = quantity;
            existing.subTotal = item.subTotal;
            found = true;
        }
    }
    if (!found) {
        m_uuid << item.uuid;
        m_cartItemList << item;
    }
    return statusTrue();
}

double LegacyCart::getTotalAmount() const
{
    // Adds the stored subtotals and does no rounding of its own; an empty list gives 0.
    double sum = 0;
    for (const CartItem& item : m_cartItemList) {
        sum += item.subTotal;
    }
    return sum;
}

CartItem* LegacyCart::getSpecificItemFromCart(qint64 productId)
{
    for (int i = 0; i < m_cartItemList.size(); ++i) {
        if (m_cartItemList[i].productId == productId) {
            m_cartItemList[i].itemCartIndex = i;
            // Points into the list itself, so changes reach the cart. Do not keep it across a call
            // that adds, removes or rebuilds items.
            return &m_cartItemList[i];
        }
    }
    return nullptr;
}

std::optional<int> LegacyCart::findItemIndexFromCart(qint64 productId) const
{
    for (int i = 0; i < m_cartItemList.size(); ++i) {
        if (m_cartItemList[i].productId == productId) {
            return i;
        }
    }
    return std::nullopt;
}

OrderedJson LegacyCart::deleteItemFromCart(int index)
{
    // An index out of range removes nothing, and the answer is still status true.
    if (index >= 0 && index < m_cartItemList.size()) {
        m_cartItemList.removeAt(index);
    }
    return statusTrue();
}

void LegacyCart::deleteAllCart()
{
    m_cartItemList.clear();
    m_uuid.clear();
}
