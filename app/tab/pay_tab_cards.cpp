// The tender screen's card routes: a new charge on the first terminal switched on (Gravity, then
// Global on the LAN or through the cloud, then Moneris), and the change of an order paid before
// through the terminal that took its first payment. An approved Gravity or Moneris charge is put
// in the payment outbox before the sale is recorded, so the money taken is never lost.

#include "tab/pay_tab.h"

#include "Local_db/local_db.h"
#include "functions/card_terminal_router.h"
#include "functions/cloud_tenders.h"
#include "dialog/global_pay_state.h"
#include "dialog/gravity_pay_dialog.h"
#include "dialog/moneris_pay_dialog.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "functions/gravity_requests.h"
#include "functions/local_invoice_no.h"
#include "functions/moneris_cloud_service.h"
#include "functions/payment_outbox.h"
#include "navigator.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/split_pay_tab.h"
#include "tab/tab_navigator.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Takes a card payment or refund for the model's balance and turns the terminal's answer into a
// recorded sale, a split screen, a declined receipt or no change at all. regularCard and
// returnCard choose the terminal and clear what an earlier charge left in the preferences, then
// hand over to the routine for that terminal. The Gravity and Moneris dialogs answer only yes or
// no here; the amounts and card details are read afterwards from JSON kept in the preferences. A
// part approval therefore shows only in that JSON, and it leads to the split screen instead of
// completion. The screen can be destroyed during a wait, which is why the routines hold a QPointer
// to it.
PreferenceStore& cardPrefs()
{
    return platform::preferences();
}

// Holds the replacement dialog in a function-local static, so it is constructed on first use,
// whichever file's initialisers run first. Empty means the router's dialog is used.
PayTab::GlobalDialog& globalDialog()
{
    static PayTab::GlobalDialog dialog;
    return dialog;
}

// The bool exists only to run the lambda at start-up, which registers the hook. After a platform
// reset the holder is empty again, so a dialog set earlier does not carry over.
const bool g_globalDialogReset = [] {
    platform::onReset([] { globalDialog() = nullptr; });
    return true;
}();

} // namespace

// The Global card charge: the card terminal router's dialog unless another was set.
QCoro::Task<QVariant> PayTab::openGlobalDialog(QWidget* context, GlobalPayInputs inputs)
{
    // An empty std::function tests false and would throw if called, so this check also guards the
    // call.
    if (globalDialog()) {
        const QVariant v = co_await globalDialog()(context, inputs);
        co_return v;
    }
    // The router picks the cloud or the LAN terminal for this till.
    CardPaymentDialogSwitch* dialog = CardTerminalRouter::paymentDialog(
        inputs.amount, inputs.ecrId, inputs.requestId, inputs.ipAddress, inputs.isReturn, inputs.port,
        inputs.symbol, inputs.transactionType);
    const QVariant v = co_await CardTerminalRouter::show(context, dialog);
    co_return v;
}

namespace {

// A snapshot of which terminals are switched on. With all three false, a new sale is paid without
// starting a terminal.
struct Switches {
    bool gravity = false;
    bool global = false;
    bool moneris = false;
};

// A preference that was never set counts as off. Either Global switch turns the Global route on;
// which of the two terminals is used is settled later by the router.
Switches readSwitches()
{
    const PreferenceStore& p = cardPrefs();
    Switches s;
    s.gravity = p.getBool(QStringLiteral("isGravityEnabled")).value_or(false);
    s.global = p.getBool(QStringLiteral("isGlobalEnabled")).value_or(false) ||
               p.getBool(QStringLiteral("isGlobalCloudEnabled")).value_or(false);
    s.moneris = p.getBool(QStringLiteral("isMonerisEnabled")).value_or(false);
    return s;
}

QString onOff(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// A failed query and an empty table both give an empty row, so callers see blank settings rather
// than an error.
QCoro::Task<DbRow> globalSettingsRow()
{
    LocalDB db;
    const DbResult<DbRows> rows =
        co_await db.getDataTable(QStringLiteral("SELECT * FROM global_payment_setting LIMIT 1"));
    co_return rows.failed || rows.value.isEmpty() ? DbRow() : rows.value.first();
}

// A missing column and a database NULL both become an empty string.
QString rowText(const DbRow& row, const QString& key)
{
    const QVariant v = row.value(key);
    return v.isNull() ? QString() : v.toString();
}

// A missing key, unreadable JSON or JSON that is not an object all give an empty object, so later
// lookups find nothing instead of failing.
QJsonObject storedObject(const QString& key)
{
    return QJsonDocument::fromJson(cardPrefs().getString(key).value_or(QString()).toUtf8()).object();
}

// Reads a field that may arrive as text or as a number. Text is passed on untouched and a number
// goes through the money format; null, a boolean or an absent field gives an empty string, which
// gravityCharge uses to detect a missing amount.
QString jsonText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return money::wire(v.toDouble());
    }
    return QString();
}

} // namespace

MonerisPayInputs PayTab::monerisInputs(const MonerisStart& start, bool refund, const QString& amount,
                               const QString& symbol, const QString& cardType)
{
    MonerisPayInputs inputs;
    inputs.isRefund = refund;
    inputs.currencySymbol = symbol;
    inputs.pollUrl = MonerisCloudService::pollUrl();
    inputs.dataId = start.dataId;
    inputs.amount = amount;
    inputs.transactionType = cardType;
    // A purchase leaves `kind` at its default; only a refund is labelled, by whether the start
    // reported it as independent.
    if (refund) {
        inputs.kind = start.independent ? QStringLiteral("Independent Refund") : QStringLiteral("Refund");
    }
    inputs.receiptUrl = start.receiptUrl;
    return inputs;
}

// Every step of the chain yields an empty object when its key is absent or has another type, so a
// result without a receipt comes back empty and needs no check by the caller.
QJsonObject PayTab::monerisReceipt(const QString& stored)
{
    return QJsonDocument::fromJson(stored.toUtf8())
        .object()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("api_response"))
        .toObject()
        .value(QStringLiteral("receipt"))
        .toObject();
}

// Only the first entry of the response list is used. An empty list gives an empty object, whose
// blank status leaves the receipt's own status to decide in monerisPartApproval.
QJsonObject PayTab::monerisResponse(const QJsonObject& receipt)
{
    return receipt.value(QStringLiteral("data")).toObject().value(QStringLiteral("response")).toArray().first().toObject();
}

// The status may sit on the response or on the receipt, and either one is enough. The amounts and
// card details come from the response alone. No value means "not a part approval", which also
// covers unreadable text, so callers must already know that the charge was approved.
std::optional<PayTab::PartApproval> PayTab::monerisPartApproval(const QString& stored)
{
    const QJsonObject receipt = monerisReceipt(stored);
    const QJsonObject response = monerisResponse(receipt);
    const auto statusOf = [](const QJsonObject& o) { return o.value(QStringLiteral("status")).toString(); };
    if (statusOf(response) != QLatin1String("Partially Approved") &&
        statusOf(receipt) != QLatin1String("Partially Approved")) {
        return std::nullopt;
    }
    PartApproval part;
    // The terminal gives the amount taken in cents.
    part.amount = money::wire(money::parseOrZero(jsonText(response.value(QStringLiteral("approvedAmount")))) / 100.0);
    // The tip is in cents as well: 250 becomes 2.50.
    part.tip = money::wire(money::parseOrZero(jsonText(response.value(QStringLiteral("tipAmount")))) / 100.0);
    part.cardNumber = response.value(QStringLiteral("maskedPan")).toString();
    part.cardType = response.value(QStringLiteral("cardName")).toString();
    part.approvalCode = response.value(QStringLiteral("authCode")).toString();
    // The names cross over here: the response's orderId is kept as the transaction id, and its
    // transactionId as the payment response id.
    part.transactionId = jsonText(response.value(QStringLiteral("orderId")));
    part.paymentResponseId = jsonText(response.value(QStringLiteral("transactionId")));
    part.provider = QStringLiteral("Moneris");
    return part;
}

// Replaces the dialog for all screens, since the holder is shared; passing an empty function
// brings the router's dialog back.
void PayTab::setGlobalDialog(GlobalDialog dialog)
{
    globalDialog() = std::move(dialog);
}

// Picks the first terminal switched on, in the order Gravity, Global, Moneris, and starts one
// charge for the whole balance. With none switched on, the sale goes on through payThenRefresh and
// no terminal is involved.
QCoro::Task<void> PayTab::regularCard(bool printReceipt)
{
    QPointer<PayTab> self(this);
    const Switches on = readSwitches();
    qInfo().noquote() << QStringLiteral("[PAYMENT] Regular payment flow");
    qInfo().noquote() << QStringLiteral("[PAYMENT] cardType: ") + m_model.cardType;
    qInfo().noquote() << QStringLiteral("[PAYMENT] isGravityEnabled: ") + onOff(on.gravity);
    qInfo().noquote() << QStringLiteral("[PAYMENT] isGlobalEnabled: ") + onOff(on.global);
    qInfo().noquote() << QStringLiteral("[PAYMENT] isMonerisEnabled: ") + onOff(on.moneris);
    // Must come before the charge: the result is read back from the preferences afterwards, and an
    // old one left there could be taken for this card's.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    if (!self) {
        co_return;
    }
    if (on.gravity) {
        const GravityRequests::Charge charge{money::wire(m_model.balance), QStringLiteral("CreditSale"),
                                             ExternalTransToken::generateV4()};
        co_await gravityCharge(charge, printReceipt);
    } else if (on.global) {
        const DbRow row = co_await globalSettingsRow();
        // The fresh request id makes this charge distinct from any earlier one, including an
        // earlier try for the same sale.
        QVariantMap inputs{{"amount", money::wire(m_model.balance)},
                           {"requestId", LocalInvoiceNo().generateReqId()},
                           {"ipAddress", rowText(row, "ipAddress")},
                           {"port", rowText(row, "port")},
                           {"ecrId", rowText(row, "ecrId")}};
        if (self) {
            co_await globalCharge(inputs, printReceipt, false);
        }
    } else if (on.moneris) {
        co_await monerisSale(printReceipt);
    } else {
        co_await payThenRefresh(printReceipt);
    }
}

// Settles the difference on an order paid before. The sign of the balance gives the direction:
// negative gives money back, positive charges more, zero moves nothing.
QCoro::Task<void> PayTab::returnCard(bool printReceipt)
{
    QPointer<PayTab> self(this);
    const std::optional<bool> online = co_await CheckInternetFunction().checkInternet();
    if (!self) {
        co_return;
    }
    // An unknown answer counts as offline. The check comes before anything is cleared or started,
    // and it applies even when the balance turns out to be zero.
    if (!online.value_or(false)) {
        CommonFunctions::toastMsg(kConnectFirst, this);
        co_return;
    }
    const Switches on = readSwitches();
    // The route follows the terminal kept with the earlier payment, not today's switches, which
    // are only logged here.
    const QString terminal = m_model.voidParams.value(QStringLiteral("terminalType")).toString();
    qInfo().noquote() << QStringLiteral("[PAYMENT DEBUG] CardType: ") + m_model.cardType;
    qInfo().noquote() << QStringLiteral("[PAYMENT DEBUG] TerminalType: ") + terminal;
    qInfo().noquote() << QStringLiteral("[PAYMENT DEBUG] isGravityEnabled: ") + onOff(on.gravity);
    qInfo().noquote() << QStringLiteral("[PAYMENT DEBUG] isGlobalEnabled: ") + onOff(on.global);
    qInfo().noquote() << QStringLiteral("[PAYMENT DEBUG] isMonerisEnabled: ") + onOff(on.moneris);
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    if (!self) {
        co_return;
    }
    // Rounding first keeps a leftover such as 0.004 from counting as money to move; it becomes 0
    // and no terminal is started.
    const double balance = money::roundCents(m_model.balance);
    // Nothing to move: the change is recorded without a terminal.
    if (balance == 0 || (terminal != QLatin1String("Gravity") && terminal != QLatin1String("Global") &&
                         terminal != QLatin1String("Moneris"))) {
        co_await returnThenRefresh(printReceipt);
        co_return;
    }
    // Gravity takes a positive amount and the direction as a type: a balance of -12.30 is sent as
    // 12.30 with CreditReturn, and 12.30 as 12.30 with CreditSale.
    if (terminal == QLatin1String("Gravity")) {
        // A refund or a new charge; each is a transaction of its own with a fresh id.
        const GravityRequests::Charge charge{
            money::wire(std::abs(balance)),
            balance < 0 ? QStringLiteral("CreditReturn") : QStringLiteral("CreditSale"),
            ExternalTransToken::generateV4()};
        co_await gravityCharge(charge, printReceipt);
    } else if (terminal == QLatin1String("Global")) {
        const DbRow row = co_await globalSettingsRow();
        QVariantMap inputs{{"amount", money::wire(balance)},
                           {"ipAddress", rowText(row, "ipAddress")},
                           {"port", rowText(row, "port")},
                           {"ecrId", rowText(row, "ecrId")}};
        // A return sends the request id kept with the earlier payment, so it refers to that
        // charge; an extra charge draws a new id.
        inputs.insert("requestId", balance < 0 ? m_model.voidParams.value(QStringLiteral("requestID")).toString()
                                               : LocalInvoiceNo().generateReqId());
        if (self) {
            co_await globalCharge(inputs, printReceipt, balance < 0);
        }
    } else if (balance < 0) {
        // Only Moneris is left at this point, and a zero balance has already returned above.
        co_await monerisReturn(printReceipt);
    } else {
        // The customer owes more: a new purchase, not a refund.
        co_await monerisSale(printReceipt);
    }
}

// Runs one Global charge or return and acts on the dialog's answer. Completion is told to post the
// returned lines except after a return on an order that is not marked as already paid.
QCoro::Task<void> PayTab::globalCharge(QVariantMap in, bool printReceipt, bool isReturn)
{
    QPointer<PayTab> self(this);
    GlobalPayInputs inputs;
    inputs.isReturn = isReturn;
    inputs.symbol = m_model.currencySymbol;
    inputs.ipAddress = in.value("ipAddress").toString();
    inputs.port = in.value("port").toString();
    inputs.ecrId = in.value("ecrId").toString();
    inputs.requestId = in.value("requestId").toString();
    inputs.amount = in.value("amount").toString();
    inputs.transactionType = m_model.cardType;
    // Counted before the dialog opens, so a declined or abandoned charge counts too.
    ++m_chargesStarted;
    const QVariant result = co_await openGlobalDialog(this, inputs);
    if (!self) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("Global Success");
    // The type is tested as well as the value because an empty QVariant also converts to false.
    // True is approved and false is declined; a dialog closed without a boolean leaves the sale
    // untouched and prints nothing.
    if (result.typeId() == QMetaType::Bool && result.toBool()) {
        // A cloud charge that left part of the balance owing records the sale as partly paid.
        const CloudTenders::List tenders = co_await CloudTenders::load();
        if (!self) {
            co_return;
        }
        // With a balance of 50.00 and tenders adding up to 30.00, the sale is marked partial. Both
        // sides are rounded to cents so that floating-point noise cannot make a full payment look
        // short. An empty list gives nothing to compare, so the sale is left as it stands.
        if (!tenders.empty() && money::roundCents(CloudTenders::paid(tenders)) < money::roundCents(m_model.balance)) {
            m_model.paymentStatus = QStringLiteral("partial");
            m_model.continueBelowTotal = true;
        }
        // The Global dialogs keep the approved charge in the outbox themselves.
        co_await completion(printReceipt, !isReturn || m_model.alreadyPaid, true);
    } else if (result.typeId() == QMetaType::Bool && !m_model.alreadyPaid) {
        // The clearing comes last, so the terminal's data is still stored while the declined
        // receipt prints.
        co_await printDeclinedReceipt();
        co_await CommonFunctions::clearStoredTerminalPaymentData();
    }
}

// Works in two waits: the request that starts the charge on the terminal, then the dialog that
// follows it to an answer. Nothing is recorded unless both succeed.
QCoro::Task<void> PayTab::gravityCharge(GravityRequests::Charge charge, bool printReceipt)
{
    QPointer<PayTab> self(this);
    ++m_chargesStarted;
    GravityRequests::Started started = co_await GravityRequests::startOnTerminal(charge);
    if (!self) {
        co_return;
    }
    // These two outcomes are reported to the cashier; any other outcome that did not reach the
    // terminal ends quietly just below.
    if (started.outcome == GravityRequests::Started::Outcome::NotSetUp ||
        started.outcome == GravityRequests::Started::Outcome::StartRefused) {
        CommonFunctions::toastMsg(GravityRequests::kErrorText, this);
        co_return;
    }
    if (!started.onTerminal()) {
        co_return;
    }
    started.inputs.currencySymbol = m_model.currencySymbol;
    // Must match the type text that returnCard builds, because this flag also decides whether the
    // outbox is used.
    started.inputs.isRefund = charge.transactionType == QLatin1String("CreditReturn");
    const bool approved = co_await GravityPaymentStatus::open(this, started.inputs);
    if (!self) {
        co_return;
    }
    // Only money taken is put in the outbox; an approved refund goes straight on to its result.
    if (approved && !started.inputs.isRefund) {
        const QJsonObject response =
            storedObject(GravityPaymentStatus::kStoredKey).value(QStringLiteral("transactionResponse")).toObject();
        const QString processed = jsonText(response.value(QStringLiteral("amountProcessed")));
        // The amount the terminal processed wins over the amount asked for: if 50.00 was asked and
        // 30.00 processed, 30.00 is kept. The asked amount is used only when the result names
        // none.
        co_await insureCharge(processed.isEmpty() ? charge.amount : processed, QStringLiteral("Gravity"),
                              cardPrefs().getString(GravityPaymentStatus::kStoredKey).value_or(QString()));
        if (!self) {
            co_return;
        }
    }
    co_await gravityResult(approved, printReceipt);
}

// Completes the sale for a full approval, or opens the split screen for a part approval. The
// stored result is read again here, so it must not be cleared between the dialog and this call.
QCoro::Task<void> PayTab::gravityResult(bool approved, bool printReceipt)
{
    qInfo().noquote() << QStringLiteral("Gravity Success");
    if (!approved) {
        co_return;
    }
    const std::optional<PartApproval> part =
        gravityPartApproval(cardPrefs().getString(GravityPaymentStatus::kStoredKey).value_or(QString()));
    if (!part) {
        co_await completion(printReceipt, true, true);
        co_return;
    }
    co_await splitAfterPartApproval(*part);
}

// Recognises a part approval by the result message alone. Unlike the Moneris reader it does no
// division by 100, since these amounts are used as they stand.
std::optional<PayTab::PartApproval> PayTab::gravityPartApproval(const QString& stored)
{
    const QJsonObject response =
        QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("transactionResponse")).toObject();
    if (response.value(QStringLiteral("resultMessage")).toString() != QLatin1String("Partially Approved")) {
        return std::nullopt;
    }
    PartApproval part;
    part.amount = jsonText(response.value(QStringLiteral("amountProcessed")));
    part.tip = jsonText(response.value(QStringLiteral("amountTipped")));
    part.cardNumber = response.value(QStringLiteral("maskedAccount")).toString();
    part.cardType = response.value(QStringLiteral("accountCardType")).toString();
    part.approvalCode = response.value(QStringLiteral("approvalNumberResult")).toString();
    part.transactionId = response.value(QStringLiteral("externalTransactionId")).toString();
    part.paymentResponseId = jsonText(response.value(QStringLiteral("uniqueTransId")));
    part.provider = QStringLiteral("Gravity");
    return part;
}

// Passes the full balance, not what is left, because the shared routine subtracts the approved
// part itself.
QCoro::Task<void> PayTab::splitAfterPartApproval(PartApproval part)
{
    // Part of the balance was approved: the split screen takes the rest as a second leg.
    co_await openSplitAfterPartApproval(QPointer<QWidget>(this), part, m_model.balance, m_model.args.subTotal,
                                        m_model.paymentMethods);
}

// Stores the two legs first and then opens the split screen. The context is a QPointer because the
// page may close while the preferences are being written.
QCoro::Task<void> PayTab::openSplitAfterPartApproval(QPointer<QWidget> context, PartApproval part,
                                                     double balance, double subTotal, QStringList methods)
{
    const double processed = money::parseOrZero(part.amount);
    // The first leg is already paid, hence splitPayStatus true, and it carries the card details
    // needed to record it. An empty tip is written as 0.0.
    const QJsonObject paid{{"id", 1},
                           {"amount", part.amount},
                           {"percent", "0.0"},
                           {"tip", part.tip.isEmpty() ? QStringLiteral("0.0") : part.tip},
                           {"change", "0.0"},
                           {"isSelected", false},
                           {"splitPayStatus", true},
                           {"method", "card"},
                           {"credit_card_no", part.cardNumber},
                           {"credit_card_type", part.cardType},
                           {"account_type", "Credit"},
                           {"approval_code", part.approvalCode},
                           {"credit_transaction_id", part.transactionId},
                           {"response_id", ""},
                           {"payment_response_id", part.paymentResponseId},
                           {"bank_account_number", part.provider}};
    // The second leg is what is still owed: a balance of 50.00 with 30.00 approved leaves 20.00.
    // The tip is not part of this subtraction.
    const QJsonObject rest{{"id", 2},
                           {"amount", money::wire(balance - processed)},
                           {"percent", "0.0"},
                           {"tip", "0.0"},
                           {"change", "0.0"},
                           {"isSelected", false},
                           {"splitPayStatus", false}};
    const QJsonObject record{{"splitType", "Custom"}, {"splitLines", QJsonArray{paid, rest}}};
    // The same key serves Gravity and Moneris; the provider in the first leg tells them apart.
    co_await cardPrefs().setString(QStringLiteral("gravitySplitData"),
                                   QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    // Checked only after the write, so the approved leg stays stored even if the page has gone and
    // no split screen opens.
    if (!context) {
        co_return;
    }
    const QJsonDocument products =
        QJsonDocument::fromJson(cardPrefs().getString(QStringLiteral("products")).value_or(QStringLiteral("[]")).toUtf8());
    // An unreadable cart gives an empty list, and the split screen still opens so that the rest
    // can be paid.
    const QVariantList lines = products.isArray() ? products.array().toVariantList() : QVariantList();
    // The values are captured by copy, so the builder does not depend on this coroutine's locals.
    // The balance is again the full one; the stored legs say how much of it is paid.
    TabNavigator::nearestNavigator(context.data())
        .push([lines, balance, subTotal, methods] { return new SplitPayTab(lines, balance, subTotal, methods); });
}

// Starts a purchase for the balance, follows it in the dialog, and keeps an approved charge in the
// outbox before splitting or completing the sale.
QCoro::Task<void> PayTab::monerisSale(bool printReceipt)
{
    QPointer<PayTab> self(this);
    qInfo().noquote() << QStringLiteral("[MONERIS REGULAR] purchase %1 type=%2")
                             .arg(money::wire(m_model.balance), m_model.cardType);
    ++m_chargesStarted;
    const MonerisStart start = co_await MonerisCloudService::startPurchase(m_model.cardType, m_model.balance);
    if (!self) {
        co_return;
    }
    // A refused start returns before the dialog opens, so there is no declined receipt and no
    // outbox entry.
    if (!start.ok) {
        co_await cardPrefs().setInt(QStringLiteral("PAY_HOLD"), 0);
        CommonFunctions::toastMsg(start.message, this);
        co_return;
    }
    // The start may report a total that differs from the balance, and that total is then the
    // amount shown and kept: with a balance of 50.00 and 51.50 charged, 51.50 is used. Zero or
    // less falls back to the balance.
    const MonerisPayInputs inputs = monerisInputs(
        start, false, money::wire(start.totalCharged > 0 ? start.totalCharged : m_model.balance),
        m_model.currencySymbol, m_model.cardType);
    const QVariant result = co_await MonerisPaymentStatus::open(this, inputs);
    if (!self) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("Moneris result: ") + result.toString();
    if (result.typeId() == QMetaType::Bool && result.toBool()) {
        const QString stored = cardPrefs().getString(QStringLiteral("Moneris_payment_data")).value_or(QString());
        const std::optional<PartApproval> part = monerisPartApproval(stored);
        // A part approval keeps only the approved amount; a full one keeps the amount given to the
        // dialog. This has to finish before either branch below, as both can fail or be left after
        // the card was charged.
        co_await insureCharge(part ? part->amount : inputs.amount, QStringLiteral("Moneris"), stored);
        if (!self) {
            co_return;
        }
        if (part) {
            co_await splitAfterPartApproval(*part);
        } else {
            co_await completion(printReceipt, true, true);
        }
    } else if (result.typeId() == QMetaType::Bool) {
        co_await printDeclinedReceipt();
        co_await CommonFunctions::clearStoredTerminalPaymentData();
    }
}

// Refunds the absolute balance against the earlier payment, so -12.30 is requested as 12.30. The
// two ids that identify that payment come from voidParams.
QCoro::Task<void> PayTab::monerisReturn(bool printReceipt)
{
    QPointer<PayTab> self(this);
    const QString amount = money::wire(std::abs(m_model.balance));
    const QString orderId = m_model.voidParams.value(QStringLiteral("requestID")).toString();
    qInfo().noquote() << QStringLiteral("[MONERIS REFUND] %1 of order %2").arg(amount, orderId);
    ++m_chargesStarted;
    const MonerisStart start = co_await MonerisCloudService::startRefund(
        orderId, m_model.voidParams.value(QStringLiteral("tranNo")).toString(), std::abs(m_model.balance));
    if (!self) {
        co_return;
    }
    if (!start.ok) {
        CommonFunctions::toastMsg(start.message, this);
        co_return;
    }
    const MonerisPayInputs inputs =
        monerisInputs(start, true, amount, m_model.currencySymbol, m_model.cardType);
    const QVariant result = co_await MonerisPaymentStatus::open(this, inputs);
    if (!self) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("Moneris refund result: ") + result.toString();
    // An approved refund records the change through returnThenRefresh, with no outbox entry as no
    // money was taken. A decline leaves the order as it was and prints nothing.
    if (result.typeId() == QMetaType::Bool && result.toBool()) {
        co_await returnThenRefresh(printReceipt);
    }
}

// The parameters are taken by value so that they stay valid across the waits, whatever happens to
// the caller's copies.
QCoro::Task<QString> PayTab::insureCharge(QString amount, QString provider, QString cardJson)
{
    const QString reqId = LocalInvoiceNo().generateReqId();
    OutboxApproval approval;
    approval.cardJson = cardJson;
    approval.provider = provider;
    co_await PaymentOutbox::recordApproved(amount, false, reqId, approval);
    // Set only after the outbox write has finished, so the active id does not point to an entry
    // still being written.
    co_await cardPrefs().setString(PaymentOutbox::kActiveReqIdKey, reqId);
    co_return reqId;
}
