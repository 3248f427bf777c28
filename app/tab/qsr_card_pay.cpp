/*
 * Charges the whole order to a card and then passes it to the payment code that records the sale.
 * Both entry points begin with startCard, which checks the right, works out the amount and raises
 * the busy mark, and both finish with endCard, which reports a failure and lowers the mark.
 * Between the two, the ordinary tender picks a terminal by the stored switches, while the delivery
 * tender goes straight to recording. A terminal's dialog answers through its result, and details
 * of the charge are read back from the preference store. That result decides between recording a
 * full payment, going on to a split, dropping the order or leaving it open.
 */
#include "tab/qsr_card_pay.h"

#include "Local_db/local_db.h"
#include "admin/services/pos_permissions.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "dialog/global_pay_state.h"
#include "dialog/gravity_pay_dialog.h"
#include "dialog/moneris_pay_dialog.h"
#include "functions/cloud_tenders.h"
#include "functions/common_functions.h"
#include "functions/gravity_requests.h"
#include "functions/local_invoice_no.h"
#include "functions/moneris_cloud_service.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/pay_tab.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_payments.h"
#include "tab/qsr_resets.h"
#include "tab/register_controller.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace qsr_card_pay {

namespace {

PreferenceStore& cardPrefs()
{
    return platform::preferences();
}

// A switch that was never stored counts as off.
bool switchOn(const char* key)
{
    return cardPrefs().getBool(QString::fromLatin1(key)).value_or(false);
}

// Text for the log only; the decisions on a dialog result are made by approved and cancelSale.
QString resultText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return QStringLiteral("null");
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return v.toString();
}

// The type is tested before the value because a QVariant holding non-empty text such as
// "cancel_sale" also converts to true. Without the test, a cancelled sale would pass as an
// approval.
bool approved(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool cancelSale(const QVariant& v)
{
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("cancel_sale");
}

// The lambda holds its own copy of the shared pointer, so the controller stays alive for as long
// as the lambda does.
void setBusy(const Controller& c, bool busy)
{
    c->update([c, busy] { c->state().qsrPayBusy = busy; });
}

// A null value becomes an empty string, so the dialog inputs can be filled even from an empty row.
QString rowText(const DbRow& row, const QString& key)
{
    const QVariant v = row.value(key);
    return v.isNull() ? QString() : v.toString();
}

// The order dropped at the cashier's word on the terminal dialog.
QCoro::Task<void> dropOrder(Controller c, QPointer<QWidget> context)
{
    // The cleared cart is recorded for audit before the hard reset runs; swapping the two would
    // have the record made after the order is already gone.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    co_await CartRuntime::service().recordCartClearedForAudit();
    co_await qsr_resets::runQsrHardReset(c, context);
}

// The road after an approval, which the dialogs' result does not wait for in the Part's design;
// here it is awaited, and a failure is logged as the Part says.
QCoro::Task<void> payThenRefresh(Controller c, QPointer<QWidget> context, QString cardType,
                                 qsr_payments::Charged charged)
{
    co_await qsr_payments::qsrPayThenRefresh(c, context, cardType, charged);
}

// A part approval: its row in the outbox at the amount taken, then the split screen for the rest.
QCoro::Task<void> splitThePart(Controller c, QPointer<QWidget> context, PayTab::PartApproval part,
                               QString provider, QString stored, double amount)
{
    // The part already taken is recorded before anything else is awaited, so a failure while
    // loading the tender labels or opening the split screen comes after that row was requested.
    // Here part.amount is what the card paid and amount is the whole order: with 30.00 approved of
    // 50.00, the row carries 30.00 and the split screen receives both.
    co_await PayTab::insureCharge(part.amount, provider, stored);
    const QStringList methods = co_await PayTab::tenderLabels();
    co_await PayTab::openSplitAfterPartApproval(context, part, amount, c->state().cartSubTotal,
                                                methods);
}

// Opens the dialog for the order plus surcharge and acts on its three outcomes: approval,
// cancelled sale, or anything else, which clears the terminal data and leaves the order open. The
// request id ties together the log entries of one attempt.
QCoro::Task<void> globalCharge(Controller c, QPointer<QWidget> context, QString cardType,
                               double amount)
{
    const QString reqId = LocalInvoiceNo().generateReqId();
    // The surcharge is kept apart from the total because both are needed later. An order of 50.00
    // at 3 percent gives a surcharge of 1.50 and a total of 51.50 on the terminal.
    const double surcharge = surchargeFor(cardType, amount);
    const double total = amount + surcharge;
    // Cleared before the dialog opens, so that what is read after an approval does not come from
    // an earlier attempt.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    qInfo().noquote() << kFlowTag + QStringLiteral("dialog_open req=") + reqId +
                             QStringLiteral(" amount=") + money::wire(total) +
                             QStringLiteral(" cardType=") + cardType;
    const QString symbol = c->state().currencySymbol;
    const GlobalPayInputs inputs = co_await globalInputs(symbol, reqId, cardType, total);
    // The busy mark covers the preparation and is lowered before the dialog takes over; endCard
    // lowers it again at the end, which changes nothing.
    setBusy(c, false);
    const QVariant result = co_await PayTab::openGlobalDialog(context.data(), inputs);
    qInfo().noquote() << kFlowTag + QStringLiteral("dialog_resolved req=") + reqId +
                             QStringLiteral(" value=") + resultText(result);
    if (approved(result)) {
        const QString stored =
            cardPrefs().getString(QStringLiteral("Global_payment_data")).value_or(QString());
        // The dialog was given just the total, so the surcharge share is written into the stored
        // payment data here, before the sale is recorded. Text that is empty or does not parse as
        // a JSON object is left as it was, and the payment still goes on.
        if (surcharge > 0 && !stored.isEmpty()) {
            QJsonParseError error{};
            QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && doc.isObject()) {
                QJsonObject data = doc.object();
                data.insert(QStringLiteral("surcharge_amount"), money::wire(surcharge));
                const QString patched =
                    QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
                co_await cardPrefs().setString(QStringLiteral("Global_payment_data"), patched);
            }
        }
        qsr_payments::Charged charged;
        // The recorded amount includes the surcharge, to agree with what the terminal was asked
        // for.
        charged.amount = money::wire(total);
        // A cloud charge that left part of the order owing records the sale as partly paid.
        const CloudTenders::List tenders = co_await CloudTenders::load();
        // The tenders are compared with the order amount without surcharge, both rounded to cents
        // so that floating-point residue cannot make a full payment look short. Tenders of 30.00
        // against an order of 50.00 mark the sale partial; an empty list leaves the status at its
        // default.
        if (!tenders.empty() &&
            money::roundCents(CloudTenders::paid(tenders)) < money::roundCents(amount)) {
            charged.paymentStatus = QStringLiteral("partial");
        }
        qInfo().noquote() << kFlowTag + QStringLiteral("qsr_pay_then_refresh_start req=") + reqId +
                                 QStringLiteral(" cardType=") + cardType;
        // The card has been approved by this point, so an exception is held and logged here. If it
        // went up to qsrCardPay, the cashier would be told that the card payment failed.
        std::exception_ptr failure;
        try {
            co_await payThenRefresh(c, context, cardType, charged);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            qWarning().noquote() << kFlowTag + QStringLiteral("unexpected_after_charge req=") +
                                        reqId + QStringLiteral(" error=") +
                                        diagnostics::describeException(failure);
        } else {
            qInfo().noquote() << kFlowTag + QStringLiteral("qsr_pay_then_refresh_done req=") +
                                     reqId + QStringLiteral(" cardType=") + cardType;
        }
    } else if (cancelSale(result)) {
        co_await dropOrder(c, context);
    } else {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
    }
}

// Starts the purchase first and opens the status dialog afterwards, with what the start returned.
// The order amount is passed without a surcharge worked out here; a higher figure can come back in
// totalCharged.
QCoro::Task<void> monerisCharge(Controller c, QPointer<QWidget> context, QString cardType,
                                double amount)
{
    const MonerisStart start = co_await MonerisCloudService::startPurchase(cardType, amount);
    if (!start.ok) {
        if (context) {
            CommonFunctions::toastMsg(start.message, context.data());
        }
        // No dialog was opened, so the busy mark is still up; endCard lowers it once this returns.
        co_return;
    }
    // The total reported by the start wins when it is positive, otherwise the order amount stands.
    // A report of 51.50 for an order of 50.00 is shown as 51.50, and a report of 0 is shown as
    // 50.00.
    const double charged = start.totalCharged > 0 ? start.totalCharged : amount;
    const MonerisPayInputs inputs = PayTab::monerisInputs(start, false, money::wire(charged),
                                                          c->state().currencySymbol, cardType);
    setBusy(c, false);
    const QVariant result = co_await MonerisPaymentStatus::open(context.data(), inputs);
    if (approved(result)) {
        const QString stored =
            cardPrefs().getString(MonerisCloudService::kPaymentDataKey).value_or(QString());
        // An approval can cover less than was asked, so the stored answer is examined before the
        // order is treated as paid in full.
        const std::optional<PayTab::PartApproval> part = PayTab::monerisPartApproval(stored);
        if (part) {
            co_await splitThePart(c, context, *part, QStringLiteral("Moneris"), stored, amount);
        } else {
            qsr_payments::Charged whole;
            // Records the amount the dialog was opened with, so the screen and the sale agree.
            whole.amount = inputs.amount;
            co_await payThenRefresh(c, context, cardType, whole);
        }
    } else if (cancelSale(result)) {
        co_await dropOrder(c, context);
    } else {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
    }
}

QCoro::Task<void> gravityCharge(Controller c, QPointer<QWidget> context, QString cardType,
                                double amount)
{
    // Each attempt gets a newly generated token, and the amount text made here is reused when a
    // full approval is recorded.
    const GravityRequests::Charge charge{money::wire(amount), QStringLiteral("CreditSale"),
                                         ExternalTransToken::generateV4()};
    GravityRequests::Started started = co_await GravityRequests::startOnTerminal(charge);
    if (!started.onTerminal()) {
        if (context) {
            CommonFunctions::toastMsg(GravityRequests::kErrorText, context.data());
        }
        co_return;
    }
    started.inputs.currencySymbol = c->state().currencySymbol;
    started.inputs.isRefund = false;
    setBusy(c, false);
    // This dialog answers with a plain bool, so there is no cancelled-sale outcome here: anything
    // but an approval ends the tender without recording a payment.
    const bool ok = co_await GravityPaymentStatus::open(context.data(), started.inputs);
    if (!ok) {
        co_return;
    }
    const QString stored =
        cardPrefs().getString(GravityPaymentStatus::kStoredKey).value_or(QString());
    const std::optional<PayTab::PartApproval> part = PayTab::gravityPartApproval(stored);
    if (part) {
        co_await splitThePart(c, context, *part, QStringLiteral("Gravity"), stored, amount);
        co_return;
    }
    qsr_payments::Charged whole;
    whole.amount = charge.amount;
    co_await payThenRefresh(c, context, cardType, whole);
}

// Rights, the amount and the busy mark; the charge amount, or none when the tender stops here.
QCoro::Task<std::optional<double>> startCard(Controller c, QPointer<QWidget> context,
                                             QString cardType)
{
    // Any card type other than "credit" is checked against the debit right.
    const QString right = cardType == QLatin1String("credit") ? QStringLiteral("pos.pay_credit")
                                                              : QStringLiteral("pos.pay_debit");
    const bool allowed = co_await PosPermissions::ensure(context.data(), right);
    // The permission check suspends, and the widget may be destroyed meanwhile; the QPointer then
    // reads as null and the tender stops.
    if (!allowed || !context) {
        co_return std::nullopt;
    }
    const double amount = co_await qsr_charge::qsrGetChargeAmount(c);
    // Written as a negation so that NaN is turned away along with zero and negative amounts.
    if (!(amount > 0)) {
        CommonFunctions::toastMsg(qsr_payments::kAddProductsText, context.data());
        co_return std::nullopt;
    }
    // Raised after the checks, so the early returns above have no mark to lower. From here on the
    // caller must reach endCard.
    setBusy(c, true);
    co_await cardPrefs().setString(QStringLiteral("method"), cardType);
    co_await cardPrefs().setDouble(QStringLiteral("balance"), amount);
    co_return amount;
}

// The first matching switch wins, so with both Gravity and Moneris on, Gravity takes the charge.
// Parameters are taken by value, as in the other coroutines here, because a reference could dangle
// across a suspension.
QCoro::Task<void> charge(Controller c, QPointer<QWidget> context, QString cardType, double amount)
{
    if (switchOn("isGravityEnabled")) {
        co_await gravityCharge(c, context, cardType, amount);
    } else if (switchOn("isGlobalEnabled") || switchOn("isGlobalCloudEnabled")) {
        co_await globalCharge(c, context, cardType, amount);
    } else if (switchOn("isMonerisEnabled")) {
        co_await monerisCharge(c, context, cardType, amount);
    } else {
        // No terminal: the card was taken outside the register.
        qsr_payments::Charged taken;
        taken.amount = money::wire(amount);
        co_await qsr_payments::qsrPayThenRefresh(c, context, cardType, taken);
    }
}

// The busy mark lowered; a failure told under `prefix`.
void endCard(const Controller& c, const QPointer<QWidget>& context, const QString& prefix,
             const std::exception_ptr& failure)
{
    // The log entry is written even when the widget is gone; the toast needs a living widget.
    if (failure) {
        const QString why = diagnostics::describeException(failure);
        qWarning().noquote() << QStringLiteral("[QSR_PAY] ") + prefix + why;
        if (context) {
            CommonFunctions::toastMsg(prefix + why, context.data());
        }
    }
    setBusy(c, false);
}

} // namespace

QCoro::Task<GlobalPayInputs> globalInputs(QString symbol, QString reqId, QString cardType,
                                          double charge)
{
    LocalDB db;
    const DbResult<DbRows> rows =
        co_await db.getDataTable(QStringLiteral("SELECT * FROM global_payment_setting LIMIT 1"));
    // A failed query and an empty table both give an empty row, so the address, port and ecrId
    // become empty strings and the inputs are still returned.
    const DbRow row = rows.failed || rows.value.isEmpty() ? DbRow() : rows.value.first();
    GlobalPayInputs inputs;
    inputs.isReturn = false;
    inputs.symbol = symbol;
    inputs.ipAddress = rowText(row, QStringLiteral("ipAddress"));
    inputs.port = rowText(row, QStringLiteral("port"));
    inputs.ecrId = rowText(row, QStringLiteral("ecrId"));
    inputs.requestId = reqId;
    inputs.amount = money::wire(charge);
    inputs.transactionType = cardType;
    co_return inputs;
}

// With 2.5 percent on 19.99 the raw figure is 0.49975, which becomes 0.50 and makes a total of
// 20.49.
double surchargeFor(const QString& cardType, double amount)
{
    const PreferenceStore& p = cardPrefs();
    const double percent = p.getDouble(QStringLiteral("surchargePercent")).value_or(0);
    // Missing settings mean no surcharge, and the negated test also rejects a NaN percent. The
    // card type matches in any letter case and anywhere in the text.
    if (!p.getBool(QStringLiteral("surchargeEnabled")).value_or(false) || !(percent > 0) ||
        !cardType.toLower().contains(QLatin1String("credit"))) {
        return 0;
    }
    // Going through the money text and back gives exactly the value that is written into the
    // payment data, so the total and the stored surcharge cannot differ by a fraction of a cent.
    return money::parseOrZero(money::wire(amount * percent / 100.0));
}

QCoro::Task<void> qsrCardPay(Controller c, QPointer<QWidget> context, QString cardType)
{
    const std::optional<double> amount = co_await startCard(c, context, cardType);
    if (!amount) {
        co_return;
    }
    // The exception is carried as a value so that success and failure leave by the same endCard
    // call.
    std::exception_ptr failure;
    try {
        co_await charge(c, context, cardType, *amount);
    } catch (...) {
        failure = std::current_exception();
    }
    endCard(c, context, kCardPaymentFailedPrefix, failure);
}

QCoro::Task<void> qsrDeliveryCardPay(Controller c, QPointer<QWidget> context, QString cardType)
{
    // The same right, amount check and stored method and balance apply as at the counter; what
    // differs is that charge is skipped.
    const std::optional<double> amount = co_await startCard(c, context, cardType);
    if (!amount) {
        co_return;
    }
    qsr_payments::Charged taken;
    taken.amount = money::wire(*amount);
    std::exception_ptr failure;
    try {
        co_await qsr_payments::qsrPayThenRefresh(c, context, cardType, taken);
    } catch (...) {
        failure = std::current_exception();
    }
    // Uses the general payment prefix, since no terminal took part in this tender.
    endCard(c, context, qsr_payments::kPaymentFailedPrefix, failure);
}

} // namespace qsr_card_pay
