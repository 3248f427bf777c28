/*
 * Empties the quick-service order in the preference store, the carts and the register state. The
 * resets are nested: the hard reset begins with the delivery reset, which begins with the
 * take-away reset, and the inner ones can also be called alone. Stored keys are written one at a
 * time and before the register state is updated; signals and menu selection come last. The writes
 * are not one transaction, so an exception part way leaves the earlier ones in place.
 */
#include "tab/qsr_resets.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "functions/service_type_defaults.h"
#include "helpers/legacy_cart.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/qsr_keypad.h"
#include "tab/register_controller.h"
#include "tab/register_seams.h"

namespace qsr_resets {

namespace {

PreferenceStore& prefs()
{
    return platform::preferences();
}

// One write of the order blackboard: a value, or none to remove the key.
struct Write {
    QString key;
    std::optional<PreferenceValue> value;
};

// The writes in their order, each awaited.
QCoro::Task<void> apply(QList<Write> writes)
{
    // The list is a by-value parameter, so it lives in the coroutine's frame and the references
    // into it stay valid across the awaits.
    for (const Write& w : writes) {
        if (w.value) {
            const PreferenceValue value = *w.value;
            co_await prefs().set(w.key, value);
        } else {
            co_await prefs().remove(w.key);
        }
    }
}

// An empty value still leaves the key present with an empty text, unlike removal(), after which a
// reader falls back to its own default.
Write text(const char* key, const QString& value)
{
    return Write{QString::fromLatin1(key), PreferenceValue(value)};
}

Write removal(const char* key)
{
    return Write{QString::fromLatin1(key), std::nullopt};
}

// No delivery fee, address or tip on the order.
QCoro::Task<void> clearDeliveryKeys()
{
    // Written as 0.0 so that the fee is stored as a double and not as an integer.
    const QList<Write> writes{Write{QStringLiteral("Shipping"), PreferenceValue(0.0)},
                              text("address_line_1", QString()), removal("tipAmount")};
    co_await apply(writes);
}

} // namespace

void emptyOrderState(Controller c)
{
    c->clearQsrOrderView();
    c->state().isDeliveryMode = false;
    c->state().amountToPay = 0;
}

QCoro::Task<void> runQsrHardReset(Controller c, QPointer<QWidget> context, bool emitSignals,
                                  bool resetMenu)
{
    // No repaint yet: emptyOrderState turns delivery mode off in the update further down.
    co_await resetQsrDeliveryOrderState(c, context, false);
    const QList<Write> variation{Write{QStringLiteral("variation"), PreferenceValue(QStringList())}};
    co_await apply(variation);
    LegacyCart::instance().deleteAllCart();
    co_await CartRuntime::service().clear();

    const QString none;
    // Keys reset to a value stay readable: "0" is still a number and "[]" still a valid empty JSON
    // list.
    const QList<Write> order{text("customer_name", none),
                             text("total", QStringLiteral("0")),
                             text("products", QStringLiteral("[]")),
                             text("order_id", none),
                             text("resumed_order_id", none),
                             text("flutter_invoice_no", none),
                             text("invoice_no", none),
                             removal("qsr_history_view"),
                             text("payment_lines", none),
                             removal("Discountt"),
                             removal("Discountt_for_db"),
                             removal("DiscountType"),
                             removal("Redeemed Points"),
                             removal("Redeemed Points Amount"),
                             removal("tipAmount")};
    co_await apply(order);
    c->state().tipText.clear();

    // Runs after the awaited writes, so code that reads the keys in answer to the update finds the
    // emptied order. There is no await inside, so the state changes in one go.
    c->update([c] {
        emptyOrderState(c);
        RegisterState& s = c->state();
        // The canonical cart is empty now; the keypad worked on a line that is gone; the fee
        // field follows `Shipping`.
        s.cartLines.clear();
        qsr_keypad::reset(s);
        s.deliveryFeeText.clear();
    });
    AppState& app = AppState::instance();
    // Outside the test below, so the split ends even when the register is not shown or no signals
    // are wanted.
    app.setSplitInProgress(false);
    // Asked only now because the register may have been closed during the awaits above.
    if (c->isShown() && emitSignals) {
        app.requestDeliveryClear();
        app.requestPosCartReload();
        app.requestQsrCartClear();
    }
    if (resetMenu) {
        // Index 0 exists only when there are categories. The selection is started without being
        // awaited, and the default menu is set in either case.
        if (c->isShown() && !c->state().categories.isEmpty()) {
            diagnostics::safeRun([c] { return c->handleCategorySelection(0); });
        }
        c->resetToDefaultMenu();
    }
}

QCoro::Task<void> resetQsrDeliveryOrderState(Controller c, QPointer<QWidget> context, bool repaint)
{
    co_await resetQsrToTakeAwayServiceId(c, context);
    co_await clearDeliveryKeys();
    // The copies in the register state are cleared along with the stored keys, or the old tip
    // would remain in memory.
    c->state().tipAmount = 0;
    c->state().tipText.clear();
    // With `repaint` false, delivery mode stays as it is and the caller has to turn it off, as
    // runQsrHardReset does.
    if (repaint) {
        c->update([c] { c->state().isDeliveryMode = false; });
    }
}

QCoro::Task<void> resetQsrToTakeAwayServiceId(Controller c, QPointer<QWidget> context)
{
    (void)c;
    (void)context;
    const std::optional<qint64> takeAway = co_await ServiceTypeDefaults::resolveTakeAwayId();
    // Tests whether there is an id, not its value, so an id of 0 would be stored too.
    if (takeAway) {
        const QList<Write> service{Write{QStringLiteral("types_of_service_id"), PreferenceValue(*takeAway)}};
        co_await apply(service);
    }
    co_await clearDeliveryKeys();
}

} // namespace qsr_resets
