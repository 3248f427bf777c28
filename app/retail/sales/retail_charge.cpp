/*
 * Charges one sales document and turns every handled outcome into a RetailChargeResult. chargeLive
 * claims the slot, checks the total and the customer, and calls record, whose standard exceptions
 * it turns into a failure. The two sides communicate largely through the preference store: record
 * writes the payment facts there before createSell runs, since SellArgs carries only part of them.
 * After a recorded sale come kitchen and printing, the read-back of the stored total and the reset
 * of the document, in that order.
 */
#include "retail/sales/retail_charge.h"

#include "functions/common_functions.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "functions/sell_common.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_api.h"
#include "tab/qsr_quick_pay_service.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <stdexcept>

namespace retail_charge {

namespace {

// One set for the whole process, holding the slots being charged. It has no lock, so it must be
// used from a single thread.
QSet<QString>& charging()
{
    static QSet<QString> busy;
    return busy;
}

// Frees the slot for the next charge however the charge ends.
struct SlotRelease {
    QString slot;
    ~SlotRelease() { charging().remove(slot); }
};

QString textOf(const PreferenceStore& prefs, const QString& key)
{
    // A missing key and a blank text both come back as an empty string, so callers need only
    // isEmpty.
    return sell_common::storedTextOf(prefs, key).value_or(QString()).trimmed();
}

// Whether the legacy cart list holds any line.
bool hasLines(const PreferenceStore& prefs)
{
    const QString text = sell_common::storedTextOf(prefs, QStringLiteral("products"))
                             .value_or(QStringLiteral("[]"))
                             .trimmed();
    if (text.isEmpty()) {
        return false;
    }
    // Text that does not parse as a JSON array counts as having no lines, which stops the charge.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() && !doc.array().isEmpty();
}

std::optional<double> numberOf(const QJsonValue& v)
{
    // Takes a JSON number or a numeric text: " 12.50 " gives 12.5, while "abc", "nan", null and a
    // missing field give none.
    if (v.isDouble()) {
        return v.toDouble();
    }
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) {
            return d;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> removeProgressKeys(PreferenceStore& prefs)
{
    co_await prefs.remove(PaymentOutbox::kPaymentInProgressKey);
    co_await prefs.remove(PaymentOutbox::kPaymentInvoiceRefKey);
    co_await prefs.remove(PaymentOutbox::kPaymentStartedAtKey);
}

// Kitchen tickets and the receipt of a recorded sale; a failure is logged and ignored.
QCoro::Task<void> kitchenAndPrint(const Request& r, const SellResult& sale, bool onAccount)
{
    PreferenceStore& prefs = platform::preferences();
    // The sale has already been recorded at this point, so a printer or kitchen error must not
    // escape and make the charge look failed.
    try {
        QsrPayService service;
        if (!sale.sellType.isEmpty()) {
            const OrderedJson kot = sale.kotJson.isObject() ? sale.kotJson : OrderedJson::object();
            co_await service.dispatchKitchen(r.context, kot);
        }
        if (r.printReceipt) {
            const std::function<void()> done = [] {};
            // A sale not recorded online is printed by its local invoice number, an online one by
            // its server order id.
            if (sale.sellType != QStringLiteral("online")) {
                co_await service.startPrintLocal(r.context, done, sale.hasInvoice);
            } else {
                const QString bid = textOf(prefs, QStringLiteral("bid"));
                const QString location = textOf(prefs, QStringLiteral("location_id"));
                if (onAccount) {
                    co_await service.reprintOnline(bid, r.context, location, sale.orderID);
                } else {
                    co_await service.startPrint(bid, r.context, location, done, sale.orderID);
                }
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[RETAIL_PAY] post-record print/kitchen failed: ") +
                                    QString::fromUtf8(e.what());
    }
}

// The final total the books hold for the recorded sale; none when it cannot be read.
QCoro::Task<std::optional<double>> storedTotalOf(QString orderId)
{
    bool whole = false;
    qint64 id = orderId.toLongLong(&whole);
    if (!whole) {
        id = 0;
    }
    try {
        // A failed read gives none instead of an error, because the total serves only to compare
        // and the sale itself stands.
        const RetailResult<QJsonObject> sale = co_await RetailApi::instance().sellById(id);
        if (sale.ok() && sale.data()) {
            const std::optional<double> total =
                numberOf(sale.data()->value(QStringLiteral("final_total")));
            co_return total;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[RETAIL_PAY] post-save verification unavailable: ") +
                                    QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Steps from the payment keys to the cleared document; throws what it does not handle itself.
QCoro::Task<RetailChargeResult> record(Request r, bool due)
{
    PreferenceStore& prefs = platform::preferences();
    const Figures& f = r.figures;
    const RetailChargeOptions& o = r.options;
    const bool onAccount = r.method == QStringLiteral("on_account");
    const bool card = r.method == QStringLiteral("debit") || r.method == QStringLiteral("credit");

    // The terminal's record already carries the surcharge.
    const double amount = o.globalSurchargeInBlob ? money::roundCents(f.total - f.surcharge) : f.total;
    // An on-account sale is stored under the method "cash"; what marks it as unpaid is the "due"
    // status and the paid amount of "0.00" set in the arguments below.
    const QString methodKey = onAccount ? QStringLiteral("cash") : r.method.toLower();
    co_await prefs.setString(QStringLiteral("method"), methodKey);
    co_await prefs.setDouble(QStringLiteral("balance"), amount);
    // The surcharge must be counted once. With a total of 103.00 including 3.00 surcharge, the
    // terminal case stores a balance of 100.00 and a surcharge of 0, the other case 103.00 and
    // 3.00.
    const double surchargeRecorded = o.globalSurchargeInBlob ? 0.0 : f.surcharge;
    co_await prefs.setDouble(QStringLiteral("retail_surcharge_recorded"), surchargeRecorded);
    co_await prefs.setDouble(QStringLiteral("retail_round_off"), f.roundOff);
    const QString reference = o.paymentReference.trimmed();
    co_await prefs.setString(QStringLiteral("retail_payment_reference"), reference);
    const QString depositKey = QStringLiteral("retail_deposit_account_id");
    if (o.depositAccountId && !due) {
        co_await prefs.setInt(depositKey, *o.depositAccountId);
    } else {
        // Removed rather than left alone, so that an account chosen for an earlier sale does not
        // receive this one. A due sale has no deposit either.
        co_await prefs.remove(depositKey);
    }
    // No earlier card result rides on this sale.
    if (!o.terminalApproved) {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
    }

    // Both discounts are passed on as one fixed amount: 2.50 and 1.25 become 3.75 under both
    // amount keys. Without a discount the keys are removed, so an old value cannot carry over.
    const double discount = f.discount1 + f.discount2;
    if (discount > 0) {
        const double rounded = money::roundCents(discount);
        co_await prefs.setString(QStringLiteral("DiscountType"), QStringLiteral("fixed"));
        co_await prefs.setDouble(QStringLiteral("Discountt_for_db"), rounded);
        co_await prefs.setDouble(QStringLiteral("Discountt"), rounded);
    } else {
        co_await prefs.remove(QStringLiteral("DiscountType"));
        co_await prefs.remove(QStringLiteral("Discountt_for_db"));
        co_await prefs.remove(QStringLiteral("Discountt"));
    }
    // Checked before the outbox entry and the progress keys are written, so an empty cart leaves
    // neither behind.
    if (!hasLines(prefs)) {
        co_return RetailChargeResult::failure(kAddItemsText);
    }

    // A card charge is insured in the payment outbox before the sale is posted.
    if (card && textOf(prefs, QStringLiteral("Global_payment_data")).isEmpty() &&
        textOf(prefs, QStringLiteral("payment_lines")).isEmpty()) {
        try {
            const QString reqId = LocalInvoiceNo().generateReqId();
            // The same request id goes into the store and into the outbox entry, which ties the
            // sale about to be posted to its insured charge.
            co_await prefs.setString(PaymentOutbox::kActiveReqIdKey, reqId);
            OutboxApproval approval;
            approval.cardJson = QString();
            approval.printJson = QString();
            approval.provider = !textOf(prefs, QStringLiteral("Gravity_payment_data")).isEmpty()
                ? QStringLiteral("Gravity")
                : !textOf(prefs, QStringLiteral("Moneris_payment_data")).isEmpty()
                ? QStringLiteral("Moneris")
                : QStringLiteral("Card");
            // The outbox gets the full total with the surcharge, not the reduced `amount`.
            const QString totalText = money::wire(f.total);
            co_await PaymentOutbox::recordApproved(totalText, false, reqId, approval);
        } catch (const std::exception& e) {
            // A failure to write the outbox entry does not stop the sale, as the customer's card
            // may already be charged.
            qWarning().noquote() << QStringLiteral("[RETAIL_PAY] outbox insure failed (ignored): ") +
                                        QString::fromUtf8(e.what());
        }
    }

    const QString invoiceRef = textOf(prefs, LocalInvoiceNo::kOrderInvoiceNoKey);
    // Written before the sale is posted, so the store shows a payment under way for as long as
    // createSell runs.
    co_await prefs.setBool(PaymentOutbox::kPaymentInProgressKey, true);
    co_await prefs.setString(PaymentOutbox::kPaymentInvoiceRefKey, invoiceRef);
    const QString startedAt = platform::clock().now().toString(Qt::ISODate);
    co_await prefs.setString(PaymentOutbox::kPaymentStartedAtKey, startedAt);

    SellArgs args;
    args.paymentStatus = due ? QStringLiteral("due") : QStringLiteral("paid");
    // The balance keeps the full amount even for a due sale; only the paid amount below drops to
    // "0.00".
    args.balance = amount;
    args.amountText = due ? QStringLiteral("0.00") : money::wire(amount);
    args.tip = 0;
    args.changeText = QStringLiteral("0.00");
    args.orderId = textOf(prefs, QStringLiteral("order_id"));
    args.hasInvoice = invoiceRef;
    args.isReturn = false;
    args.refresh = r.refresh;
    args.context = r.context;
    args.accountType = card ? r.method : QString();
    SellResult sale;
    try {
        PaySellClass pay;
        sale = co_await pay.createSell(args);
    } catch (const std::exception& e) {
        // A thrown error is stored like a reported one, so both ways of failing pass the key
        // removal and the same handling below.
        sale.error = QString::fromUtf8(e.what());
    }
    // Done before the result is looked at, since the keys must go after a failure as well.
    co_await removeProgressKeys(prefs);

    if (sale.failed()) {
        // This outcome counts as a success without invoice number or totals, with pendingRecord
        // set, so a caller must test that flag before treating the sale as saved. A correction is
        // left out and fails like any other charge.
        if ((card || o.terminalApproved) && !o.correction) {
            // The approved charge stays in the payment outbox, whose replay records the sale.
            qWarning().noquote()
                << QStringLiteral("[RETAIL_PAY] createSell failed after approved card — outbox will "
                                  "recover silently: ") +
                       *sale.error;
            co_await prefs.remove(PaymentOutbox::kActiveReqIdKey);
            if (r.resetSaleState) {
                co_await r.resetSaleState();
            }
            co_return RetailChargeResult::success(QString(), false, QString(), std::nullopt,
                                                  std::nullopt, true);
        }
        // chargeLive catches this and puts the payment failed text in front of the message.
        throw std::runtime_error(sale.error->toStdString());
    }

    const bool online = sale.sellType == QStringLiteral("online");
    const QString txId = online ? sale.orderID : sale.hasInvoice;
    co_await prefs.setString(QStringLiteral("qsr_last_tx_id"), txId);
    const QString txMode = online ? QStringLiteral("online") : QStringLiteral("offline");
    co_await prefs.setString(QStringLiteral("qsr_last_tx_mode"), txMode);
    if (r.method == QStringLiteral("cash")) {
        try {
            // A drawer that does not open is ignored, as it must not turn the finished sale into a
            // failed one.
            co_await CommonFunctions::openCashDrawer(r.context);
        } catch (const std::exception&) {
        }
    }
    // A refusal arrives as a kind of sale, not as an error, so its message is shown without the
    // payment failed prefix.
    if (sale.sellType == QStringLiteral("refused")) {
        // The document keeps its lines and fields.
        const QString why = sale.refusedMessage.value_or(QString()).isEmpty()
            ? kServerRefusedText
            : *sale.refusedMessage;
        co_return RetailChargeResult::failure(why);
    }

    co_await kitchenAndPrint(r, sale, onAccount);
    try {
        // Cleared again after the sale, so its card result cannot be attached to the next one.
        co_await CommonFunctions::clearStoredTerminalPaymentData();
    } catch (const std::exception&) {
    }

    std::optional<double> stored;
    // Only an online sale has a total on the server to read; otherwise `stored` stays empty and no
    // mismatch can be found.
    if (online && !sale.orderID.isEmpty()) {
        stored = co_await storedTotalOf(sale.orderID);
    }
    const double charged =
        money::roundCents(o.globalSurchargeInBlob ? amount + f.surcharge : amount);
    // Compared in whole cents so that floating-point noise does not count: 103.00 against 102.99
    // is 10300 against 10299 and gets logged. A mismatch does not fail the charge; both totals
    // travel in the result.
    if (stored && std::llabs(std::llround(*stored * 100.0) - std::llround(charged * 100.0)) >= 1) {
        qWarning().noquote() << QStringLiteral("[RETAIL_PAY] TOTAL MISMATCH tx ") + txId +
                                    QStringLiteral(": charged ") + money::wire(charged) +
                                    QStringLiteral(", server stored ") + money::wire(*stored);
    }
    if (r.resetSaleState) {
        // Comes last because the steps above still read this sale's values from the store.
        co_await r.resetSaleState();
    }
    co_return RetailChargeResult::success(sale.hasInvoice, online, online ? sale.orderID : QString(),
                                          stored, charged);
}

} // namespace

QCoro::Task<RetailChargeResult> chargeLive(Request r)
{
    // No co_await stands between this test and the insert, so two charges of one slot cannot both
    // pass.
    if (charging().contains(r.slot)) {
        co_return RetailChargeResult::failure(kAlreadyChargingText);
    }
    charging().insert(r.slot);
    // Must be created after the busy test: otherwise a refused second charge would free the slot
    // still held by the first. It lives in the coroutine frame, so each later way out releases the
    // slot.
    const SlotRelease held{r.slot};
    // Written as a negation so that a NaN total is refused along with zero and negative ones.
    if (!(r.figures.total > 0)) {
        co_return RetailChargeResult::failure(kAddItemsText);
    }
    const bool onAccount = r.method == QStringLiteral("on_account");
    const bool due = onAccount || r.options.recordAsDue;
    const QString customer = textOf(platform::preferences(), QStringLiteral("customer_id"));
    // Customer "1" is treated as the walk-in customer, as is a missing one.
    if (onAccount && (customer.isEmpty() || customer == QStringLiteral("1"))) {
        co_return RetailChargeResult::failure(kOnAccountWalkInText);
    }
    std::optional<QString> error;
    try {
        // Awaited inside the try, because exceptions from record surface at the await.
        RetailChargeResult done = co_await record(r, due);
        co_return done;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    qWarning().noquote() << QStringLiteral("[RETAIL_PAY] charge failed: ") + *error;
    co_return RetailChargeResult::failure(kPaymentFailedText + *error);
}

} // namespace retail_charge
