/*
 * Takes a quick-service order from the chosen tender or the approved card to a recorded sale, the
 * printing and an emptied register. Cash and custom tenders run through tenderRoad(); a card
 * arrives already approved in qsrPayThenRefresh(), which puts the charge in the outbox first. Both
 * use record(), afterRecorded(), writeLastSale() and postSaleReset(), and share the order through
 * the controller's state and the preference store. The reset must come last, since earlier steps
 * read what it empties. qsrQuickPrint() later prints the sale that writeLastSale() noted.
 */
#include "tab/qsr_payments.h"

#include "admin/services/pos_permissions.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "functions/sell_common.h"
#include "helpers/legacy_cart.h"
#include "interrupted_payment.h"
#include "models/app_state.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/pay_stopwatch.h"
#include "tab/pay_tab.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_pay_notice.h"
#include "tab/qsr_quick_pay_service.h"
#include "tab/qsr_resets.h"
#include "tab/register_controller.h"
#include "tab/register_hold_print.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>
#include <optional>

namespace qsr_payments {

namespace {

PreferenceStore& payPrefs()
{
    return platform::preferences();
}

// A missing key reads as empty text, so callers test only for emptiness.
QString storedText(const QString& key)
{
    return sell_common::storedTextOf(payPrefs(), key).value_or(QString());
}

// A missing number becomes "0", not empty text.
QString storedInt(const QString& key)
{
    return QString::number(payPrefs().getInt(key).value_or(0));
}

// The order's adjustments, dropped once it is recorded.
const QStringList kOrderAdjustmentKeys{
    QStringLiteral("Discountt"),       QStringLiteral("Discountt_for_db"),
    QStringLiteral("DiscountType"),    QStringLiteral("tipAmount"),
    QStringLiteral("Redeemed Points"), QStringLiteral("Redeemed Points Amount")};

// The two ways a quick-service order ends.
enum class Road { Tender, Card };

// `products` as line maps; none when the stored text is not a list.
std::optional<QVariantList> decodedProducts()
{
    const QString text = storedText(QStringLiteral("products"));
    // Blank text counts as an empty list, which the callers take as "keep the line maps already in
    // the state". Text that cannot be parsed gives nullopt instead, and that stops the recording.
    if (text.trimmed().isEmpty()) {
        return QVariantList();
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return std::nullopt;
    }
    return doc.array().toVariantList();
}

// The change still runs when the controller is gone, only without its update(), so nothing the
// recording wants changed is lost. repaint() differs: with no controller left it does nothing.
std::function<void(const std::function<void()>&)> refresher(const Controller& c)
{
    std::weak_ptr<RegisterController> weak = c;
    return [weak](const std::function<void()>& change) {
        if (auto keep = weak.lock()) {
            keep->update(change);
        } else {
            change();
        }
    };
}

std::function<void()> repaint(const Controller& c)
{
    std::weak_ptr<RegisterController> weak = c;
    return [weak] {
        if (auto keep = weak.lock()) {
            keep->update([] {});
        }
    };
}

// While this is on, plan() yields only the progress bar, so each road that sets it also has to
// clear it or the tender buttons do not come back.
void setBusy(const Controller& c, bool busy)
{
    c->update([c, busy] { c->state().qsrPayBusy = busy; });
}

void setPaymentInProgress(const Controller& c, bool on)
{
    c->update([c, on] { c->state().qsrPaymentInProgress = on; });
}

// The markers a start after a crash reports: set just before the recording, removed after it.
QCoro::Task<void> writeMarkers()
{
    PreferenceStore& prefs = payPrefs();
    const QString invoiceRef = co_await LocalInvoiceNo().orderInvoiceNo();
    const QString startedAt = platform::clock().now().toString(Qt::ISODateWithMs);
    co_await prefs.setBool(InterruptedPayment::kInProgressKey, true);
    co_await prefs.setString(InterruptedPayment::kInvoiceRefKey, invoiceRef);
    co_await prefs.setString(InterruptedPayment::kStartedAtKey, startedAt);
}

QCoro::Task<void> removeMarkers()
{
    PreferenceStore& prefs = payPrefs();
    co_await prefs.remove(InterruptedPayment::kInProgressKey);
    co_await prefs.remove(InterruptedPayment::kInvoiceRefKey);
    co_await prefs.remove(InterruptedPayment::kStartedAtKey);
}

// Shared by both roads, which differ in the account type and the payment status they pass. The
// balance and its text come from the same amount, so they cannot disagree, and the change is fixed
// at 0.00.
QCoro::Task<SellResult> record(Controller c, QPointer<QWidget> context, double amount,
                               QString accountType, QString paymentStatus)
{
    SellArgs args;
    args.paymentStatus = paymentStatus;
    args.balance = amount;
    args.amountText = money::wire(amount);
    args.tip = c->state().tipAmount;
    args.changeText = QStringLiteral("0.00");
    args.orderId = storedText(QStringLiteral("order_id"));
    args.hasInvoice = storedText(LocalInvoiceNo::kFlutterInvoiceNoKey);
    args.kotJson = OrderedJson(QString());
    args.isReturn = false;
    args.refresh = refresher(c);
    args.context = context;
    args.accountType = accountType;
    co_await writeMarkers();
    SellResult answer = co_await PaySellClass().createSell(args);
    // Runs for a failed or refused answer as well, because createSell() reports both in its
    // result; the markers are meant only for a recording that was cut off.
    co_await removeMarkers();
    co_return answer;
}

// The refusal of the books, shown until the cashier closes it. A card already charged keeps its
// outbox row pending; no later tender may carry or release it.
QCoro::Task<void> showRefused(Controller c, QPointer<QWidget> context, SellResult answer,
                              bool cardCharged)
{
    QString text = answer.refusedMessage.value_or(QString());
    if (text.trimmed().isEmpty()) {
        text = PayTab::kRefusedDefault;
    }
    QString reqId;
    if (cardCharged) {
        text += QStringLiteral("\n") + PayTab::kChargedNotice;
        // The id has to be read before the two clearing calls below remove its sources. The active
        // request id comes first, then creditTransactionId from the stored payment data. If that
        // text is not valid JSON the object is empty, so the id stays empty and the notice offers
        // no void button.
        reqId = storedText(PaymentOutbox::kActiveReqIdKey);
        if (reqId.isEmpty()) {
            const QJsonObject global =
                QJsonDocument::fromJson(storedText(QStringLiteral("Global_payment_data")).toUtf8())
                    .object();
            reqId = global.value(QStringLiteral("creditTransactionId")).toString();
        }
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_await payPrefs().remove(PaymentOutbox::kActiveReqIdKey);
    }
    setPaymentInProgress(c, false);
    if (context) {
        QsrPayNotice::show(context.data(), text, reqId);
    }
}

// The order emptied for the next one, in the screen, the preference store and the menus.
QCoro::Task<void> postSaleReset(Controller c, QPointer<QWidget> context, Road road)
{
    setPaymentInProgress(c, false);
    // Only the tender road resets the delivery order here, while isDeliveryMode still has its
    // value; the card road has done its own reset in qsrPayThenRefresh() before this call.
    if (road == Road::Tender) {
        co_await qsr_resets::resetQsrDeliveryOrderState(c, context, false);
    }
    c->update([c, road] {
        RegisterState& s = c->state();
        s.cartLines.clear();
        s.cartLineMaps.clear();
        s.qsrProducts.clear();
        s.discountAmount = 0;
        s.tipAmount = 0;
        s.redeemedPointsAmount = 0;
        s.redeemedPoints = 0;
        s.isDeliveryMode = false;
        // A print choice made for one order ends with it, and the toggle returns to the standing
        // setting.
        s.qsrPrintToggle = s.qsrPrintAll;
        s.qsrHistoryPosition = 1;
        s.qsrHistoryExhausted = false;
        s.qsrHistoryLabel.clear();
        s.qsrHistoryCustomer.clear();
        s.qsrViewingHistory = false;
        s.qsrChargeAmount = 0;
        s.tipText.clear();
        // The tender road has already cleared this flag before it gets here.
        if (road == Road::Card) {
            s.qsrPayBusy = false;
        }
    });
    PreferenceStore& prefs = payPrefs();
    // The store has to be emptied along with the state: decodedProducts() reads it, so lines left
    // behind would become the line maps of the next sale. The keys of the last sale are left
    // alone, which lets qsrQuickPrint() work after the reset.
    co_await prefs.setString(QStringLiteral("products"), QString());
    co_await prefs.setString(QStringLiteral("order_id"), QString());
    co_await prefs.setString(LocalInvoiceNo::kResumedOrderIdKey, QString());
    co_await prefs.remove(QStringLiteral("qsr_history_view"));
    co_await prefs.setString(LocalInvoiceNo::kFlutterInvoiceNoKey, QString());
    if (road == Road::Card) {
        co_await prefs.setString(QStringLiteral("total"), QStringLiteral("0"));
    }
    co_await prefs.setString(QStringLiteral("payment_lines"), QString());
    for (const QString& key : kOrderAdjustmentKeys) {
        co_await prefs.remove(key);
    }
    if (road == Road::Card) {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_await prefs.setInt(QStringLiteral("index"), 1);
        // The reload and the category selection are asked for only while the register is on show;
        // the clearing above happens either way.
        if (c->isShown()) {
            AppState::instance().requestPosCartReload();
        }
    }
    // Index 0 exists only when there are categories, hence the test.
    if (c->isShown() && !c->state().categories.isEmpty()) {
        co_await c->handleCategorySelection(0);
    }
    c->resetToDefaultMenu();
}

// Cash and the business's own tenders.
QCoro::Task<void> tenderRoad(Controller c, QPointer<QWidget> context, QString right, QString method,
                             bool cash)
{
    // The right is checked before any amount is worked out or anything stored. The context is
    // tested again afterwards because the window can close during the wait.
    const bool allowed = co_await PosPermissions::ensure(context.data(), right);
    if (!allowed || !context) {
        co_return;
    }
    const double amount = co_await qsr_charge::qsrGetChargeAmount(c);
    // Written as a negation so that a NaN is turned away along with zero and negative amounts. The
    // busy flag is not yet set, so this return has nothing to undo.
    if (!(amount > 0)) {
        CommonFunctions::toastMsg(kAddProductsText, context.data());
        co_return;
    }
    // From here on failures are collected in `failure` and the code runs through to setBusy(c,
    // false) below; an early return added in between would leave the area on its progress bar.
    setBusy(c, true);
    bool recorded = false;
    std::optional<QString> failure;
    PreferenceStore& prefs = payPrefs();
    co_await prefs.setString(QStringLiteral("method"), method);
    co_await prefs.setDouble(QStringLiteral("balance"), amount);
    // Terminal data left from an earlier card attempt must not travel with a cash or custom sale.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    const std::optional<QVariantList> lines = decodedProducts();
    if (!lines) {
        failure = QStringLiteral("the order's lines could not be read");
    } else {
        // An empty list leaves the line maps in the state as they are, so stored text that is
        // blank does not wipe the order.
        if (!lines->isEmpty()) {
            c->update([c, lines] { c->state().cartLineMaps = *lines; });
        }
        setPaymentInProgress(c, true);
        const SellResult answer =
            co_await record(c, context, amount, QString(), QStringLiteral("paid"));
        if (answer.failed()) {
            failure = *answer.error;
        } else {
            recorded = true;
            co_await writeLastSale(answer);
            if (answer.sellType == QLatin1String("refused")) {
                co_await showRefused(c, context, answer, false);
                // A refused sale keeps its order on the register, because the reset below runs
                // only when `recorded` is true. The cashier can then correct it or try another
                // tender.
                recorded = false;
            } else {
                co_await afterRecorded(c, context, answer, cash);
            }
        }
    }
    if (failure) {
        // Needed for the unreadable lines and for a failed answer alike; after a success
        // postSaleReset() turns the flag off, and after a refusal showRefused() does.
        setPaymentInProgress(c, false);
        qWarning().noquote() << QStringLiteral("[QSR_PAY] ") + kPaymentFailedPrefix + *failure;
        if (context) {
            CommonFunctions::toastMsg(kPaymentFailedPrefix + *failure, context.data());
        }
    }
    setBusy(c, false);
    if (recorded) {
        co_await postSaleReset(c, context, Road::Tender);
    }
}

// The charge put in the payment outbox before anything else is read, at what the card was
// charged, unless the terminal's dialog or a split leg has done it.
QCoro::Task<void> insureFirst(Charged charged)
{
    // Either key being filled means the charge has been put in the outbox already, and a second
    // entry would stand for the same money twice.
    if (!storedText(QStringLiteral("Global_payment_data")).isEmpty() ||
        !storedText(QStringLiteral("payment_lines")).isEmpty()) {
        co_return;
    }
    // Gravity data is looked at before Moneris data. With neither present the charge is still
    // insured, as "Card" with no card details.
    QString provider = QStringLiteral("Card");
    QString cardJson;
    if (const QString gravity = storedText(QStringLiteral("Gravity_payment_data"));
        !gravity.isEmpty()) {
        provider = QStringLiteral("Gravity");
        cardJson = gravity;
    } else if (const QString moneris = storedText(QStringLiteral("Moneris_payment_data"));
               !moneris.isEmpty()) {
        provider = QStringLiteral("Moneris");
        cardJson = moneris;
    }
    const QString reqId = co_await PayTab::insureCharge(charged.amount, provider, cardJson);
    qInfo().noquote() << QStringLiteral("[QSR_PAY] %1 charge %2 insured req=%3")
                             .arg(provider, charged.amount, reqId);
}

} // namespace

// Only an online sale is noted by its order id from the answer; any other type is noted by its
// invoice number with the mode "offline". qsrQuickPrint() needs the pair to match, as the mode
// decides which print call gets the id.
QCoro::Task<void> writeLastSale(const SellResult& answer)
{
    const bool online = answer.sellType == QLatin1String("online");
    const QString id = online ? answer.orderID : answer.hasInvoice;
    PreferenceStore& prefs = payPrefs();
    co_await prefs.setString(kLastTxIdKey, id);
    co_await prefs.setString(kLastTxModeKey,
                             online ? QStringLiteral("online") : QStringLiteral("offline"));
}

// Everything in here happens after the sale is recorded, so an exception is caught, logged and
// shown as a print problem and never reaches the caller, which would otherwise skip its reset.
QCoro::Task<void> afterRecorded(Controller c, QPointer<QWidget> context, SellResult answer,
                                bool kickDrawer)
{
    // Taken before the first wait, so a toggle changed while the kitchen is being served does not
    // alter this order's printing.
    const bool printing = c->state().qsrPrintAll || c->state().qsrPrintToggle;
    std::exception_ptr failure;
    try {
        QsrPayService& service = c->qsrPayService();
        // The kitchen is served first and regardless of the print setting; `printing` governs only
        // the receipt. Kitchen data that is not an object is replaced by an empty one.
        if (!answer.sellType.isEmpty()) {
            const OrderedJson kot =
                answer.kotJson.isObject() ? answer.kotJson : OrderedJson::object();
            co_await service.dispatchKitchen(context, kot);
        }
        // Of the callers here only a cash payment asks for the drawer. The inner catch keeps a
        // drawer failure from skipping the receipt below.
        if (kickDrawer && (answer.sellType == QLatin1String("offline") ||
                           answer.sellType == QLatin1String("online"))) {
            try {
                co_await CommonFunctions::openCashDrawer(context);
            } catch (...) {
                // The drawer is a convenience; the sale is recorded.
            }
        }
        // An offline sale prints from its local invoice number, while an online one needs the
        // business and location ids from the store together with the order id.
        if (answer.sellType == QLatin1String("offline")) {
            c->update([] {});
            if (printing) {
                co_await service.startPrintLocal(context, repaint(c), answer.hasInvoice);
            }
        } else if (answer.sellType == QLatin1String("online")) {
            const QString bid = storedInt(QStringLiteral("bid"));
            const QString location = storedInt(QStringLiteral("location_id"));
            c->update([] {});
            if (printing) {
                co_await service.startPrint(bid, context, location, repaint(c), answer.orderID);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[QSR_PAY] print after recorded sale failed: ") +
                                    diagnostics::describeException(failure);
        if (context && c->isShown()) {
            CommonFunctions::toastMsg(kPrintAfterSaleFailedText, context.data());
        }
    }
}

QCoro::Task<void> qsrCashPay(Controller c, QPointer<QWidget> context)
{
    co_await tenderRoad(c, context, QStringLiteral("pos.pay_cash"), QStringLiteral("cash"), true);
}

// The label itself is stored as the payment method, and one right covers all custom tenders.
// Unlike cash, these do not open the drawer.
QCoro::Task<void> qsrCustomPay(Controller c, QPointer<QWidget> context, QString label)
{
    co_await tenderRoad(c, context, QStringLiteral("pos.pay_other"), label, false);
}

// Runs after the card is approved, so the money has already been taken and no step may simply give
// up. A failure to record leaves the charge to the outbox and still empties the register; only a
// refusal by the books stops before the reset.
QCoro::Task<void> qsrPayThenRefresh(Controller c, QPointer<QWidget> context, QString cardType,
                                    Charged charged)
{
    PayStopwatch watch(kStopwatchName);
    // Comes before every other wait, so that if the program stops at a later step the charge is
    // already in the outbox.
    co_await insureFirst(charged);
    const double amount = co_await qsr_charge::qsrGetChargeAmount(c);
    watch.mark(QStringLiteral("charge_amount_resolved"));
    setPaymentInProgress(c, true);
    // Remembered now because the delivery reset near the end depends on how the order was paid,
    // whatever happens to the mode during the waits between.
    const bool wasDelivery = c->state().isDeliveryMode;

    SellResult answer;
    std::optional<QString> failure;
    const std::optional<QVariantList> lines = decodedProducts();
    if (!lines) {
        failure = QStringLiteral("the order's lines could not be read");
    } else {
        if (!lines->isEmpty()) {
            c->update([c, lines] { c->state().cartLineMaps = *lines; });
        }
        answer = co_await record(c, context, amount, cardType, charged.paymentStatus);
        if (answer.failed()) {
            failure = *answer.error;
        }
    }
    if (failure) {
        // The approved charge stays in the outbox, which records the sale once the order has left
        // the register.
        qWarning().noquote() << QStringLiteral("[QSR_PAY] createSell failed after approved card — "
                                               "outbox will recover silently: ") +
                                    *failure;
        // Only the link to the active request is removed, not the outbox row, so the next payment
        // does not pick up this charge's id.
        co_await payPrefs().remove(PaymentOutbox::kActiveReqIdKey);
        setPaymentInProgress(c, false);
        LegacyCart::instance().deleteAllCart();
        co_await CartRuntime::service().clear();
        if (context) {
            QsrPayNotice::show(context.data(), PayTab::kRecordLater);
        }
        // The failed answer is replaced by a blank one, so none of its fields reach the steps
        // below and they run on to the reset. Its kitchen data is set to an empty object.
        answer = SellResult();
        answer.kotJson = OrderedJson::object();
    }
    watch.mark(QStringLiteral("createSell_done sellType=") + answer.sellType);
    // The return skips the reset, so the order stays on the register beside the notice. The
    // stopwatch is ended here because the normal end is not reached.
    if (answer.sellType == QLatin1String("refused")) {
        co_await showRefused(c, context, answer, true);
        watch.end();
        co_return;
    }
    co_await afterRecorded(c, context, answer, false);
    watch.mark(QStringLiteral("printed"));
    watch.end();
    // Must come before postSaleReset(), which sets qsrChargeAmount to 0; afterwards the message
    // would name no amount.
    if (answer.sellType == QLatin1String("offline") && context && c->isShown()) {
        co_await register_actions::announceSaleNotOnServer(c, context, answer.hasInvoice,
                                                           c->state().qsrChargeAmount);
    }
    if (wasDelivery) {
        co_await qsr_resets::resetQsrToTakeAwayServiceId(c, context);
    }
    // Has to follow the last change to `answer`, and the reset after it leaves the two keys it
    // writes in place.
    co_await writeLastSale(answer);
    co_await postSaleReset(c, context, Road::Card);
}

// Prints the last sale again from its stored id and mode alone, so it works after the order has
// been cleared from the register. It records nothing and leaves the current order as it is.
QCoro::Task<void> qsrQuickPrint(Controller c, QPointer<QWidget> context)
{
    const bool allowed =
        co_await PosPermissions::ensure(context.data(), QStringLiteral("pos.checkout_print"));
    if (!allowed || !context) {
        co_return;
    }
    const QString id = storedText(kLastTxIdKey);
    // An id stored without a mode is taken as online.
    const QString mode =
        payPrefs().contains(kLastTxModeKey) ? storedText(kLastTxModeKey) : QStringLiteral("online");
    qInfo().noquote() << QStringLiteral("[_qsrQuickPrint] ▶ tapped — lastTxId=") + id +
                             QStringLiteral(" lastTxMode=") + mode;
    if (id.isEmpty()) {
        CommonFunctions::toastMsg(kNoRecentInvoiceText, context.data());
        co_return;
    }
    std::exception_ptr failure;
    try {
        QsrPayService& service = c->qsrPayService();
        if (mode == QLatin1String("offline")) {
            co_await service.startPrintLocal(context, repaint(c), id);
        } else {
            const QString bid = storedInt(QStringLiteral("bid"));
            const QString location = storedInt(QStringLiteral("location_id"));
            // An online sale goes through reprintOnline() here, not the startPrint() used right
            // after a sale; offline sales use startPrintLocal() in both places.
            co_await service.reprintOnline(bid, context, location, id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The log gets the reason in any case; the message needs a window that is still there after
    // the wait.
    if (failure) {
        const QString why = diagnostics::describeException(failure);
        qWarning().noquote() << QStringLiteral("[_qsrQuickPrint] error: ") + why;
        if (context) {
            CommonFunctions::toastMsg(kPrintFailedPrefix + why, context.data());
        }
    }
}

} // namespace qsr_payments
