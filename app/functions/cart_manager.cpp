/*
 * Adds one unit of a product to the cart, either by raising the quantity of a matching line or by
 * opening a line with a new serial. addOrUpdate takes a turn in the queue and turns exceptions
 * into an error text, while doAddOrUpdate does the work on the in-memory LegacyCart and the stored
 * products list, tied together by product_sr_no. The CartRuntime generation is compared along the
 * way: when it has changed, the cart was cleared and the call reports itself dropped instead of
 * writing on.
 */
#include "functions/cart_manager.h"

#include "cart/models/cart_reading.h"
#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QSet>

#include <cmath>
#include <exception>

namespace {

// Prices within half a cent are the same price.
constexpr double kMergePriceTolerance = 0.005 + 1e-9;

// A products entry's serial: an integer or a text holding one; -1 when unreadable.
qint64 entrySerialOrMinus1(const OrderedJson& entry)
{
    return entry.value(u"product_sr_no").parseInt().value_or(-1);
}

} // namespace

CartManager& CartManager::instance()
{
    static CartManager manager;
    // A static initializer runs once, so the reset callback is registered on the first call only.
    static const bool hooked = [] {
        platform::onReset([] { manager.reset(); });
        return true;
    }();
    (void)hooked;
    return manager;
}

void CartManager::reset()
{
    m_queue.reset();
    // Serials then start again from the highest one in the list, or from 1 when the list is empty.
    m_lastIssuedSerial = 0;
}

// Can only move the counter up: with 7 issued, a call with 5 leaves 7.
void CartManager::raiseLastIssuedSerial(qint64 atLeast)
{
    m_lastIssuedSerial = std::max(m_lastIssuedSerial, atLeast);
}

// Two lines of the same product may merge only when these texts are equal. A line with just the
// note "no ice" and a zero discount gives "|no ice|||". Amounts are compared as text, so "1.0" and
// "1.00" count as different, and the return mark keeps a returned item from merging into a sold
// one.
QString CartManager::customizationSignature(const OrderedJson& line)
{
    const QString modifier = cartread::textOr(line.value(u"modifier"));
    const QString note = cartread::textOr(line.value(u"note"));
    const QString amountText = cartread::textOr(line.value(u"discount_amount"));
    // A zero (or unreadable) amount is no discount, whatever its type says.
    const bool discounted = parseDoubleText(amountText).value_or(0.0) != 0.0;
    const QString type = discounted ? cartread::textOr(line.value(u"discount_type")) : QString();
    const QString amount = discounted ? amountText : QString();
    const OrderedJson& ret = line.value(u"isReturn");
    const QString returnMark = (ret.isBool() && ret.toBool()) ? QStringLiteral("1") : QString();
    return QStringList{modifier, note, type, amount, returnMark}.join(QLatin1Char('|'));
}

// Counting from the last issued serial as well as from the list keeps the number of a removed line
// from being used again. With 7 issued and only 3 and 5 left in the list, the answer is 8. A
// serial that cannot be read counts as 0.
qint64 CartManager::nextSerial(const OrderedJson& list) const
{
    qint64 highest = m_lastIssuedSerial;
    for (const OrderedJson& e : list.items()) {
        if (!e.isObject() || e.value(u"product_sr_no").isNull()) {
            continue;
        }
        highest = std::max(highest, e.value(u"product_sr_no").parseInt().value_or(0));
    }
    return highest + 1;
}

QCoro::Task<CartAddResult> CartManager::addOrUpdate(bool opensModifierSheet, bool quickServiceMode,
                                                    OrderedJson line, QString productName,
                                                    QString source, double unitPrice,
                                                    bool alwaysNew,
                                                    std::optional<qint64> guardGeneration,
                                                    bool deferFlush)
{
    // Held in a local until the coroutine ends, so the reading, matching and changing of one add
    // are not mixed with those of the next.
    auto turn = co_await m_queue.nextTurn();
    CartAddResult result;
    try {
        // Passes a copy of the line, which leaves this one intact for the warning below.
        result = co_await doAddOrUpdate(opensModifierSheet, quickServiceMode, line, productName,
                                        unitPrice, alwaysNew, guardGeneration, deferFlush);
    } catch (const std::exception& e) {
        result = CartAddResult{};
        result.error = QString::fromUtf8(e.what());
    }
    // Only errors are logged; a dropped add is an expected outcome and returns quietly.
    if (!result.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral(
                                    "[CART_DIAG][MANAGER] event=queue_error source=%1 pid=%2 "
                                    "var_id=%3 error=%4")
                                    .arg(source, cartread::textOr(line.value(u"pid")),
                                         cartread::textOr(line.value(u"var_id")), result.error);
    }
    co_return result;
}

QCoro::Task<CartAddResult> CartManager::doAddOrUpdate(bool opensModifierSheet,
                                                      bool quickServiceMode, OrderedJson line,
                                                      QString productName, double unitPrice,
                                                      bool alwaysNew,
                                                      std::optional<qint64> guardGeneration,
                                                      bool deferFlush)
{
    CartAddResult result;
    // Taken before the first await. A caller that did its own waiting passes the generation it
    // started with: if that was 4 and the cart is now at 5, the add ends here with nothing
    // changed.
    const qint64 generation = guardGeneration.value_or(CartRuntime::generation());
    if (generation != CartRuntime::generation()) {
        result.dropped = true;
        co_return result;
    }
    const QString pid = cartread::textOr(line.value(u"pid"));
    const QString varId = cartread::textOr(line.value(u"var_id"));

    // Before anything was loaded or saved the legacy list would keep items of lines never saved;
    // merging into one of those loses the add. The stored cart is the canonical cart then.
    if (!CartRuntime::currentState()) {
        const CartState loaded = co_await CartRuntime::service().loadState();
        // Asked again because another coroutine may have set a state during the load, and that
        // newer state must not be overwritten.
        if (!CartRuntime::currentState()) {
            CartRuntime::setCurrentState(loaded);
        }
    }
    OrderedJson stored = LegacyProductsStore::read();

    // Only entries whose line is in the canonical cart count.
    LegacyCart& legacy = LegacyCart::instance();
    const QList<CartItem>& items = legacy.cartItem();
    QSet<qint64> inCart;
    for (const CartItem& item : items) {
        // Negative ids stay out, so an entry whose serial reads as -1 cannot match a cart line.
        if (item.productId >= 0) {
            inCart.insert(item.productId);
        }
    }
    // This filtered list is also what gets written back, so entries without a cart line disappear
    // from the store with this add.
    OrderedJson list = OrderedJson::array();
    for (const OrderedJson& e : stored.items()) {
        if (e.isObject() && e.contains(u"product_sr_no") &&
            inCart.contains(entrySerialOrMinus1(e))) {
            list.append(e);
        }
    }

    std::optional<int> matchAt;
    qint64 serial = 0;
    // A product that opens the modifier sheet gets its own row unless quick service mode is on;
    // alwaysNew rules out merging in either case.
    const bool mayMerge = !alwaysNew && (!opensModifierSheet || quickServiceMode);
    if (mayMerge) {
        const QString signature = customizationSignature(line);
        for (int i = 0; i < list.size(); ++i) {
            const OrderedJson& e = list.items()[static_cast<size_t>(i)];
            if (cartread::textOr(e.value(u"pid")) != pid ||
                cartread::textOr(e.value(u"var_id")) != varId ||
                customizationSignature(e) != signature) {
                continue;
            }
            const std::optional<qint64> s = e.value(u"product_sr_no").parseInt();
            if (!s) {
                continue;
            }
            const std::optional<int> at = legacy.findItemIndexFromCart(*s);
            // The price comes from the cart line, not the stored entry. At 5.00 an add at 5.004
            // merges, while one at 5.01 does not and the search goes on to the next entry.
            if (at && std::fabs(items[*at].unitPrice - unitPrice) > kMergePriceTolerance) {
                continue;
            }
            matchAt = i;
            serial = *s;
            break;
        }
    }

    if (!matchAt) {
        serial = nextSerial(list);
        m_lastIssuedSerial = serial;
        legacy.addToCart(serial, productName, unitPrice, 1);
    } else if (const std::optional<int> at = legacy.findItemIndexFromCart(serial)) {
        // addToCart gets the new total, not the step: a line holding 2 is passed 3.
        const double quantity = items[*at].quantity + 1;
        legacy.addToCart(serial, productName, unitPrice, quantity);
    } else {
        // The entry matched but its serial has no cart line to raise, so a line is opened under a
        // new serial and the entry is renumbered to it below.
        serial = nextSerial(list);
        m_lastIssuedSerial = serial;
        legacy.addToCart(serial, productName, unitPrice, 1);
    }

    // A merged entry keeps its place and its other fields; only the serial is written. The
    // quantity lives in the cart line, not here.
    if (matchAt) {
        list.items()[static_cast<size_t>(*matchAt)].insert(QStringLiteral("product_sr_no"), serial);
    } else {
        OrderedJson entry = line;
        entry.insert(QStringLiteral("product_sr_no"), serial);
        list.append(std::move(entry));
    }

    result.isNewRow = !matchAt;
    result.serial = serial;
    // Counted after addToCart, so the stored total includes this add.
    const int itemCount = legacy.getCartItemCount();

    // A clear while these writes wait must leave the cart cleared: stop at the first write after.
    if (CartRuntime::generation() != generation) {
        result.dropped = true;
        co_return result;
    }
    // The three keys are set at once (a clear in between still stops the rest) and reach the
    // disk in one flush of the store; a clear before that flush ends drops the call too.
    PreferenceStore& prefs = platform::preferences();
    // A QCoro task starts running when it is created, so all three writes are under way before the
    // first is awaited. The optionals stay empty for writes that a clear prevented.
    QCoro::Task<bool> productsWrite = LegacyProductsStore::write(std::move(list));
    std::optional<QCoro::Task<bool>> totalWrite;
    std::optional<QCoro::Task<bool>> serialWrite;
    if (CartRuntime::generation() == generation) {
        totalWrite.emplace(prefs.setString(CartKeys::total, QString::number(itemCount)));
    }
    if (CartRuntime::generation() == generation) {
        serialWrite.emplace(prefs.setInt(CartKeys::lastCartSerialNumber, serial));
    }
    // Hands the started writes to the caller, who has to await them to learn whether they reached
    // the disk; this result carries no write error.
    if (deferFlush) {
        result.pendingWrites = std::make_shared<std::vector<QCoro::Task<bool>>>();
        result.pendingWrites->push_back(std::move(productsWrite));
        if (totalWrite) {
            result.pendingWrites->push_back(std::move(*totalWrite));
        }
        if (serialWrite) {
            result.pendingWrites->push_back(std::move(*serialWrite));
        }
        result.dropped = !totalWrite || !serialWrite;
        co_return result;
    }
    // Each started write is awaited even after one has failed, so none is still running when the
    // call returns.
    const bool productsOk = co_await productsWrite;
    bool totalOk = true;
    if (totalWrite) {
        totalOk = co_await *totalWrite;
    }
    bool serialOk = true;
    if (serialWrite) {
        serialOk = co_await *serialWrite;
    }
    // Tested before the write results, so a write that fails around a clear is reported as dropped
    // and not as an error.
    if (CartRuntime::generation() != generation || !totalWrite || !serialWrite) {
        result.dropped = true;
        co_return result;
    }
    // Names only the first failed key, in the order the writes were started.
    if (!productsOk) {
        result.error = QStringLiteral("could not write ") + CartKeys::products;
    } else if (!totalOk) {
        result.error = QStringLiteral("could not write ") + CartKeys::total;
    } else if (!serialOk) {
        result.error = QStringLiteral("could not write ") + CartKeys::lastCartSerialNumber;
    }
    co_return result;
}
