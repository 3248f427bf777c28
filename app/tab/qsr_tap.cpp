/*
 * Rings up a quick-service button press as a chain of awaited steps. The entry refuses the tap or
 * traces it, then the implementation takes the keyed quantity, closes the keypad, finds the
 * product in the controller's list and adds one unit. The serial returned by that add ties the
 * later steps together: keyed quantity, scale weight and keypad address the line by it, not by
 * position. The order is refreshed after the add and again after a keyed quantity. The adders and
 * the add road are process-wide statics shared between taps.
 */
#include "tab/qsr_tap.h"

#include "tab/qsr_split_lock.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "functions/add_to_cart_misc.h"
#include "functions/common_functions.h"
#include "functions/weighed_products.h"
#include "platform/platform_services.h"
#include "scale/scale_service.h"
#include "services/beep_service.h"
#include "services/hang_watchdog.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_keypad.h"
#include "tab/register_controller.h"
#include "tab/register_seams.h"
#include "tab/register_selection.h"
#include "ui_widgets/misc_product.h"
#include "utils/cart_activity.h"

#include <QDebug>

namespace qsr_tap {

namespace {

const QString kMiscPrefix = QStringLiteral("Miscellaneous");

// The adders stay for the process: a modifier dialog they opened may close after the tap ended.
AddProductToCart& tapAdder()
{
    static AddProductToCart* adder = new AddProductToCart;
    return *adder;
}

AddToCartMisc& tapMiscAdder()
{
    static AddToCartMisc* adder = new AddToCartMisc;
    return *adder;
}

AddRoad defaultAddRoad()
{
    return [](QVariant categoryId, CartProductRef product, QString variationId, QWidget* context,
              std::function<void()> repaint, ModifierSheetFlow::After after) {
        return tapAdder().addToCart(categoryId, product, variationId, context, std::move(repaint),
                                    false, std::move(after));
    };
}

std::function<void()> repaintOf(const Controller& c)
{
    // A dialog may hold this callback longer than the register lives, so it must not keep the
    // controller alive.
    std::weak_ptr<RegisterController> weak = c;
    return [weak] {
        if (auto s = weak.lock()) {
            // The empty update changes no state; it is there only for the redraw.
            s->update([] {});
        }
    };
}

QString textOf(const QVariant& v)
{
    // A missing key and a null both give empty text, so callers need only test isEmpty().
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Step 6: the open-price dialog over the product's variations; nothing without a price.
QCoro::Task<void> ringUpMiscellaneous(Controller c, QPointer<QWidget> context, product record)
{
    LocalDB db;
    const QVariantList args{record.productId};
    const QString sql = register_selection::variationsOfProductSql();
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed) {
        // A failed read leaves as an exception to the caller of the tap, while a product without
        // variations ends quietly below.
        throw std::runtime_error(("variations of the product not read: " + rows.error).toStdString());
    }
    if (rows.value.isEmpty()) {
        co_return;
    }
    const std::optional<DbRows> priced = co_await MiscProduct::open(context, rows.value);
    if (!priced || priced->isEmpty()) {
        co_return;
    }
    // Only the first row the dialog gives back is rung up, and both price and variation come from
    // it, not from the button's var_id.
    const DbRow row = priced->first();
    // Every argument named: no temporary may live across the await.
    const CartProductRef ref{record.productId, record.name};
    const QString price = textOf(row.value(QStringLiteral("default_sell_price")));
    const QString variationId = textOf(row.value(QStringLiteral("id")));
    const std::function<void()> repaint = repaintOf(c);
    const AddToCartResult r =
        co_await tapMiscAdder().addToCartMiscProduct(ref, price, variationId, context, repaint);
    if (!r.ok() && !r.message().isEmpty()) {
        CommonFunctions::toastMsg(r.message(), context);
    }
    // The total bar follows this line too.
    co_await qsr_charge::refreshOrder(c);
}

ModifierSheetFlow::After afterModifiersOf(const Controller& c)
{
    std::weak_ptr<RegisterController> weak = c;
    return [weak]() -> QCoro::Task<void> {
        // The locked pointer lives in the coroutine's own frame, so the controller stays alive
        // until the refresh ends even if the callback object is gone by then.
        if (auto s = weak.lock()) {
            co_await qsr_charge::refreshOrder(s);
        }
    };
}

} // namespace

AddRoad& addRoad()
{
    // Handed out by reference, so assigning to the result changes the road for later taps.
    static AddRoad road = defaultAddRoad();
    // The static initializer registers the reset hook once; a plain call here would add another
    // hook on each tap.
    static const bool hooked = [] {
        platform::onReset([] { road = defaultAddRoad(); });
        return true;
    }();
    (void)hooked;
    return road;
}

QCoro::Task<void> handleQsrProductTap(Controller c, QPointer<QWidget> context, QVariantMap button)
{
    // Tested before the activity stamp, so a refused tap leaves neither a stamp nor a trace.
    if (qsr_split_lock::refuseWhileSplitOpen(c, context)) {
        co_return;
    }
    CartActivity::markInteraction();
    const QString detail = QStringLiteral("pid=") + textOf(button.value(QStringLiteral("product_id"))) +
                           QStringLiteral(" var_id=") + textOf(button.value(QStringLiteral("var_id")));
    // Named, so no temporary lives across the await.
    const QString label = QStringLiteral("qsr_add_item");
    const auto start = [c, context, button] { return handleQsrProductTapImpl(c, context, button); };
    auto traced = HangWatchdog::trace(label, start, detail);
    co_await traced;
}

QCoro::Task<void> handleQsrProductTapImpl(Controller c, QPointer<QWidget> context,
                                          QVariantMap button)
{
    // 1, 2.
    BeepService::instance().beep();
    co_await register_seams::hooks().qsrStartFreshIfViewingHistory(c, context);

    // 3. The quantity keyed before the tap, taken once.
    std::optional<double> pending;
    {
        const RegisterState& s = c->state();
        // Must be read before the keypad reset in step 4. A keyed "3" is kept as 3 for step 9,
        // while "0" leaves pending empty and the line keeps what the add gave it.
        if (s.qsrQuantityFirst && s.qsrQtyPending && !s.qsrKeypadText.isEmpty()) {
            const double q = qtyParse(s.qsrKeypadText);
            if (q > 0) {
                pending = q;
            }
        }
    }
    // 4. The pad closes whatever it was doing; anything else typed is dropped.
    if (c->state().qsrKeypadOpen) {
        c->update([c] { qsr_keypad::reset(c->state()); });
    }

    // 5. The grid's record of the product.
    const QString productId = textOf(button.value(QStringLiteral("product_id")));
    // A copy, because the controller's product list may be replaced while the later steps wait.
    std::optional<product> record;
    for (const product& p : c->state().products) {
        if (p.productId == productId) {
            record = p;
            break;
        }
    }
    // A button whose product is not in the loaded list adds nothing and shows no message.
    if (!record) {
        co_return;
    }

    // 6. Open-price products.
    const QString productName = textOf(button.value(QStringLiteral("product_name")));
    // The match is case-sensitive and on the button's name. Such a product leaves here, so the
    // keyed quantity, scale and keypad steps below do not apply to it.
    if (productName.size() >= kMiscPrefix.size() && productName.startsWith(kMiscPrefix)) {
        co_await ringUpMiscellaneous(c, context, *record);
        co_return;
    }

    // 7. One unit of the variation.
    const QString variationId = textOf(button.value(QStringLiteral("var_id")));
    const CartProductRef ref{record->productId, textOf(button.value(QStringLiteral("display_name")))};
    const QVariant categoryId(record->categoryId);
    const std::function<void()> repaint = repaintOf(c);
    const ModifierSheetFlow::After after = afterModifiersOf(c);
    const AddToCartResult added =
        co_await addRoad()(categoryId, ref, variationId, context, repaint, after);
    if (!added.ok()) {
        // No message is shown when the failure came with a cleared cart or carries no text.
        if (!added.cartCleared && !added.message().isEmpty()) {
            CommonFunctions::toastMsg(added.message(), context);
        }
        co_return;
    }
    // Read only after ok(). The unit may have merged into an older line, so the serial, not the
    // last position, says which line was touched.
    const qint64 serial = *added.serial;

    // 8.
    co_await qsr_charge::refreshOrder(c);

    // 9. The keyed quantity replaces what the line holds.
    if (pending && c->isShown()) {
        const CartChange change = co_await CartRuntime::service().updateLineQuantity(serial, *pending);
        // A failed save is only logged; the refresh still runs, so the screen follows the cart as
        // it stands.
        if (change.failed()) {
            qWarning().noquote() << QStringLiteral("[QSR_QTY_FIRST] updateLineQuantity failed: the "
                                                   "cart was not saved");
        }
        co_await qsr_charge::refreshOrder(c);
    }

    // 10. Weighed products take the scale's settled weight.
    const bool weighed = WeighedProducts::isWeighed(record->productId);
    // Without a connected scale, or when no weight was applied, a weighed product falls through to
    // step 12, where the weight is typed.
    if (weighed && ScaleService::instance().isConnected() && c->isShown()) {
        const bool fromScale = co_await register_selection::applyScaleWeight(c, context, serial);
        if (fromScale) {
            co_return;
        }
    }
    // 11.
    if (!weighed) {
        const QVariant ask = button.value(QStringLiteral("ask_quantity"));
        // Only a real boolean true asks for a quantity; a text or number in ask_quantity does not.
        // With quantity first on, the number is keyed before the tap, so the pad stays closed.
        if (c->state().qsrQuantityFirst || ask.typeId() != QMetaType::Bool || !ask.toBool()) {
            co_return;
        }
    }
    // 12. The keypad on the line, for a quantity or a weight.
    if (!c->isShown()) {
        co_return;
    }
    const QList<CartLine> lines = co_await qsr_charge::currentLines();
    int index = -1;
    for (int i = 0; i < lines.size(); ++i) {
        // The position is looked up in freshly read lines, as the serial says nothing about where
        // the line sits.
        if (lines.at(i).cartLineId == serial) {
            index = i;
            break;
        }
    }
    const QVariantList maps = LegacyProductsStore::read().toVariant().toList();
    // The register may have been left during the read, or the line removed; then the keypad stays
    // closed.
    if (index < 0 || !c->isShown()) {
        co_return;
    }
    // Lines, maps and keypad line change in one update, so the index never points into an older
    // list. The cleared text makes the next key start a new number.
    c->update([c, lines, maps, index] {
        RegisterState& s = c->state();
        s.cartLines = lines;
        s.cartLineMaps = maps;
        s.qsrKeypadOpen = true;
        s.qsrKeypadLine = index;
        s.qsrKeypadText.clear();
    });
}

} // namespace qsr_tap
