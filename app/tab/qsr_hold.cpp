/*
 * Puts the register's current order on hold and opens the adjustment dialog, each behind its own
 * permission. A hold passes the stored line maps through a replaceable runner to the hold service,
 * then restores the order's identity, prints a delivery order and empties the stored keys, the
 * legacy cart and the register state. The identity is read before the runner starts, since later
 * steps need it after the service may have emptied its keys. A failed hold leaves the order where
 * it was, and qsrPaymentInProgress is on from the start of the hold until it ends either way.
 */
#include "tab/qsr_hold.h"

#include "admin/services/pos_permissions.h"
#include "cart/repository/legacy_products_store.h"
#include "diagnostics/safe_run.h"
#include "dialog/adjust_qsr.h"
#include "dialog/order_keys.h"
#include "functions/common_functions.h"
#include "functions/hold_sale.h"
#include "functions/sell_common.h"
#include "helpers/legacy_cart.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_history.h"
#include "tab/qsr_keypad.h"
#include "tab/qsr_payments.h"
#include "tab/qsr_resets.h"
#include "tab/qsr_split_lock.h"
#include "tab/register_controller.h"
#include "tab/register_hold_print.h"

#include <QDebug>


namespace qsr_hold {

namespace {

PreferenceStore& holdPrefs()
{
    return platform::preferences();
}

QString storedText(const QString& key)
{
    // An absent key reads as empty text, so the checks below treat a key never set and a key
    // emptied alike.
    return sell_common::storedTextOf(holdPrefs(), key).value_or(QString());
}

// The order's identity on the blackboard.
struct Identity {
    QString orderId;
    QString flutterInvoiceNo;
    QString invoiceNo;
};

const QString kOrderIdKey = QStringLiteral("order_id");
const QString kFlutterKey = QStringLiteral("flutter_invoice_no");
const QString kInvoiceKey = QStringLiteral("invoice_no");

Identity readIdentity()
{
    return Identity{storedText(kOrderIdKey), storedText(kFlutterKey), storedText(kInvoiceKey)};
}

// A key of the identity after the hold: when the hold service emptied it (its own reset may
// still be running) it gets the value it had before, written back.
QCoro::Task<QString> keptValue(QString key, QString earlier)
{
    // A value the service left in place wins over the earlier one. With "57" before the hold and
    // nothing after it, "57" is written back; with "58" after it, "58" stays.
    QString now = storedText(key);
    if (now.isEmpty() && !earlier.isEmpty()) {
        co_await holdPrefs().setString(key, earlier);
        now = earlier;
    }
    co_return now;
}

QCoro::Task<Identity> keepIdentity(Identity before)
{
    Identity after;
    after.orderId = co_await keptValue(kOrderIdKey, before.orderId);
    after.flutterInvoiceNo = co_await keptValue(kFlutterKey, before.flutterInvoiceNo);
    after.invoiceNo = co_await keptValue(kInvoiceKey, before.invoiceNo);
    co_return after;
}

void setHolding(const Controller& c, bool on)
{
    c->update([c, on] { c->state().qsrPaymentInProgress = on; });
}

HoldSaleClass::Refresh refresher(const Controller& c)
{
    // The weak pointer keeps a callback held by the service from prolonging the controller's life.
    // If the controller is gone the change still runs, only without an update around it.
    std::weak_ptr<RegisterController> weak = c;
    return [weak](const std::function<void()>& change) {
        if (auto keep = weak.lock()) {
            keep->update(change);
        } else {
            change();
        }
    };
}

// A delivery order's bill, printed once it is held.
QCoro::Task<void> printDeliveryHold(QPointer<QWidget> context)
{
    const PreferenceStore& prefs = holdPrefs();
    const QString orderId = storedText(kOrderIdKey);
    const qint64 business = prefs.getInt(QStringLiteral("bid")).value_or(0);
    const qint64 location = prefs.getInt(QStringLiteral("location_id")).value_or(0);
    // A missing business or location reads as 0 and stops the print just as a missing order id
    // does. The order is already held by then, so this and a failed print only produce a message,
    // and qsrHold goes on clearing the register.
    if (orderId.isEmpty() || business <= 0 || location <= 0) {
        CommonFunctions::toastMsg(kDeliveryPrintUnavailableText, context.data());
        co_return;
    }
    const register_actions::HoldPrintResult printed = co_await register_actions::holdPrint(
        QString::number(business), QString::number(location), orderId);
    if (!printed.ok) {
        qWarning().noquote() << QStringLiteral("[QSR_HOLD_PRINT] Delivery hold print failed for order ") +
                                    orderId + QStringLiteral(": ") + printed.error;
        CommonFunctions::toastMsg(kDeliveryPrintFailedText, context.data());
    }
}

// The blackboard after a hold: the held order's identity kept, everything else of an order
// emptied.
QCoro::Task<void> clearHeldOrderKeys(Identity held)
{
    PreferenceStore& prefs = holdPrefs();
    // The identity is written again although keepIdentity already restored it, because a reset
    // that ran in between may have emptied the keys. `resumed_order_id` is emptied, so the next
    // order is not tied to the held one.
    co_await prefs.setString(kOrderIdKey, held.orderId);
    co_await prefs.setString(QStringLiteral("resumed_order_id"), QString());
    co_await prefs.remove(QStringLiteral("qsr_history_view"));
    co_await prefs.setString(kFlutterKey, held.flutterInvoiceNo);
    co_await prefs.setString(kInvoiceKey, held.invoiceNo);
    co_await prefs.setString(QStringLiteral("payment_lines"), QString());
    co_await prefs.setString(OrderKeys::customerName, QString());
    co_await prefs.setString(QStringLiteral("total"), QStringLiteral("0"));
    co_await prefs.setStringList(QStringLiteral("variation"), QStringList());
    co_await prefs.remove(OrderKeys::discount);
    co_await prefs.remove(OrderKeys::discountForDb);
    co_await prefs.remove(OrderKeys::discountType);
    co_await prefs.remove(OrderKeys::tipAmount);
    co_await prefs.remove(OrderKeys::redeemedPoints);
    co_await prefs.remove(OrderKeys::redeemedPointsAmount);
}

QCoro::Task<HoldOutcome> holdThroughService(OrderedJson lines, QPointer<QWidget> context,
                                            double payable, HoldSaleClass::Refresh refresh)
{
    // The service object and the empty note live in this coroutine's frame and so outlast the
    // awaited call that uses them.
    HoldSaleClass hold;
    const QString noNote;
    const HoldOutcome outcome =
        co_await hold.holdSaleFunction(false, false, noNote, lines, context, payable, refresh);
    co_return outcome;
}

HoldRunner& holdRunner()
{
    // The runner is created on first use, and the second static registers the reset hook just
    // once. After a platform reset the real service is back, whatever setHoldRunner had put in.
    static HoldRunner runner = &holdThroughService;
    static const bool hooked = [] {
        platform::onReset([] { runner = &holdThroughService; });
        return true;
    }();
    (void)hooked;
    return runner;
}

} // namespace

void setHoldRunner(HoldRunner runner)
{
    // An empty runner selects the default, so qsrHold always has something it can call.
    holdRunner() = runner ? std::move(runner) : HoldRunner(&holdThroughService);
}

QCoro::Task<void> qsrHold(Controller c, QPointer<QWidget> context)
{
    const bool allowed =
        co_await PosPermissions::ensure(context.data(), QStringLiteral("pos.checkout_hold"));
    // The permission check may wait, and the widget can be destroyed meanwhile; the QPointer then
    // reads as null and the hold ends.
    if (!allowed || !context) {
        co_return;
    }
    if (qsr_history::refusePastSale(c, context.data()) ||
        qsr_split_lock::refuseWhileSplitLeg(c, context)) {
        co_return;
    }
    const double charge = co_await qsr_charge::qsrGetChargeAmount(c);
    // Written as a negation so that NaN is refused together with zero and negative charges.
    if (!(charge > 0)) {
        CommonFunctions::toastMsg(qsr_payments::kAddProductsText, context.data());
        co_return;
    }

    // The delivery mode and the identity are taken before the hold because the service may reset
    // both. The bill is printed according to this earlier mode.
    const bool wasDelivery = c->state().isDeliveryMode;
    const Identity before = readIdentity();
    OrderedJson lines = OrderedJson::array();
    // The stored maps are what gets held, and they also replace the maps on screen so that both
    // agree. Without stored products the runner receives an empty list.
    if (!storedText(QStringLiteral("products")).isEmpty()) {
        lines = LegacyProductsStore::read();
        const QVariantList maps = lines.toVariant().toList();
        c->update([c, maps] { c->state().cartLineMaps = maps; });
    }
    c->update([c] {
        // The charge shows 0 while the hold runs; the failure branch has to work it out again for
        // the order that stays.
        c->state().qsrChargeAmount = 0;
        c->state().qsrPaymentInProgress = true;
    });
    qInfo().noquote() << QStringLiteral("[QSR_HOLD_FLOW] calling_qsr_hold_function order_id=") +
                             before.orderId + QStringLiteral(" flutter_invoice_no=") +
                             before.flutterInvoiceNo + QStringLiteral(" invoice_no=") +
                             before.invoiceNo + QStringLiteral(" chargeAmt=") +
                             QString::number(charge, 'f', 2) + QStringLiteral(" products=") +
                             QString::number(lines.size());

    // The runner is copied first, so replacing it during the wait does not destroy the function
    // that is still running.
    const HoldRunner run = holdRunner();
    const HoldOutcome outcome = co_await run(lines, context, charge, refresher(c));
    if (outcome.failed()) {
        // The hold service told the cashier; the order stays on the register to try again.
        qWarning().noquote() << QStringLiteral("[QSR_HOLD_FLOW] hold failed: ") + *outcome.error;
        setHolding(c, false);
        co_await qsr_charge::qsrGetChargeAmount(c);
        co_return;
    }

    const Identity held = co_await keepIdentity(before);
    qInfo().noquote() << QStringLiteral("[QSR_HOLD_FLOW] after_hold_function order_id=") +
                             held.orderId + QStringLiteral(" flutter_invoice_no=") +
                             held.flutterInvoiceNo + QStringLiteral(" invoice_no=") +
                             held.invoiceNo + QStringLiteral(" payment_lines=") +
                             storedText(QStringLiteral("payment_lines"));
    // Without an order id nothing is printed or cleared, so the lines remain on the register while
    // the cashier is told.
    if (held.orderId.isEmpty()) {
        setHolding(c, false);
        CommonFunctions::toastMsg(kIdentityLostText, context.data());
        co_return;
    }

    if (wasDelivery) {
        co_await printDeliveryHold(context);
    }
    // This looks at the mode as it is now: if the service has already left delivery mode, no
    // further reset is needed. The print comes first because it reads the order id from the store,
    // where keepIdentity has just secured it.
    if (c->state().isDeliveryMode) {
        co_await qsr_resets::resetQsrToTakeAwayServiceId(c, context);
    }
    co_await clearHeldOrderKeys(held);
    c->state().tipText.clear();

    LegacyCart::instance().deleteAllCart();
    // The stored keys and the legacy cart are emptied in any case, but the register state is reset
    // only while the register is shown.
    if (c->isShown()) {
        c->update([c] {
            qsr_resets::emptyOrderState(c);
            RegisterState& s = c->state();
            s.cartLines.clear();
            qsr_keypad::reset(s);
            s.deliveryFeeText.clear();
        });
    }
    setHolding(c, false);
    AppState& app = AppState::instance();
    app.setSplitInProgress(false);
    if (c->isShown()) {
        app.requestPosCartReload();
        // The first category is selected again only when one exists. The selection is not awaited,
        // so the menu reset below does not wait for it to finish.
        if (!c->state().categories.isEmpty()) {
            diagnostics::safeRun([c] { return c->handleCategorySelection(0); });
        }
    }
    c->resetToDefaultMenu();
}

QCoro::Task<void> qsrShowAdjust(Controller c, QPointer<QWidget> context)
{
    const bool allowed =
        co_await PosPermissions::ensure(context.data(), QStringLiteral("pos.checkout_adjust"));
    if (!allowed || !context || !c->isShown()) {
        co_return;
    }
    if (qsr_split_lock::refuseWhileSplitOpen(c, context)) {
        co_return;
    }
    // The dialog applies the stored discount, points and tip itself: it starts from the charge
    // without them, or its preview and its limit would count them twice.
    const qsr_charge::Outcome before = co_await qsr_charge::chargeBeforeAdjustments(c);
    const RegisterState& s = c->state();
    const AdjustQsrInputs inputs{before.charge, before.subtotal, s.discountAmount, s.tipAmount,
                                 s.redeemedPointsAmount};
    const std::optional<bool> applied = co_await AdjustQsr::open(context.data(), inputs);
    // A dialog closed without an answer counts the same as one answered with false: the state
    // keeps its earlier adjustments.
    if (applied.value_or(false) != true) {
        co_return;
    }
    const PreferenceStore& prefs = holdPrefs();
    // The dialog's answer says only that something was applied; the values come from the
    // preference store. A key that is absent reads as 0 and so clears that adjustment in the
    // state.
    const double discount = prefs.getDouble(OrderKeys::discount).value_or(0);
    const double tip = prefs.getDouble(OrderKeys::tipAmount).value_or(0);
    const double redeemedAmount = prefs.getDouble(OrderKeys::redeemedPointsAmount).value_or(0);
    const int redeemed = static_cast<int>(prefs.getInt(OrderKeys::redeemedPoints).value_or(0));
    c->update([c, discount, tip, redeemedAmount, redeemed] {
        RegisterState& st = c->state();
        st.discountAmount = discount;
        st.tipAmount = tip;
        st.redeemedPointsAmount = redeemedAmount;
        st.redeemedPoints = redeemed;
    });
    // The charge shown still rests on the earlier adjustments until this runs, so it follows the
    // update.
    co_await qsr_charge::qsrGetChargeAmount(c);
}

} // namespace qsr_hold
