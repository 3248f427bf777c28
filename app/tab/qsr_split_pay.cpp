/*
 * Runs a split payment from its opening to the recorded sale. qsrSplit fixes the total; each
 * tender then yields legs for appendSplitLine, which lowers the remaining amount and starts
 * finalizeSplit once nothing remains. Finalization stores the legs as payment lines, creates one
 * sale for the whole total, releases the legs' outbox rows and only then empties the order. The
 * steps share the register state and two marks, one in PaymentOutbox and one in AppState. A
 * refused sale leaves the legs in place, and the next tender tap tries the finalization again.
 */
#include "tab/qsr_split_pay.h"

#include "admin/services/pos_permissions.h"
#include "diagnostics/safe_run.h"
#include "dialog/global_pay_state.h"
#include "dialog/gravity_pay_dialog.h"
#include "dialog/moneris_pay_dialog.h"
#include "functions/cloud_tenders.h"
#include "functions/common_functions.h"
#include "functions/gravity_requests.h"
#include "functions/local_invoice_no.h"
#include "functions/moneris_cloud_service.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "functions/sell_common.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/pay_tab.h"
#include "tab/qsr_card_pay.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_pay_notice.h"
#include "tab/qsr_payments.h"
#include "tab/qsr_split.h"
#include "tab/register_cart_actions.h"
#include "tab/register_controller.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>
#include <optional>

namespace qsr_split_pay {

namespace {

PreferenceStore& splitPrefs()
{
    return platform::preferences();
}

QString storedText(const QString& key)
{
    // A key that was never stored and a key stored as empty text read the same here, which the
    // callers rely on when they only test for empty.
    return sell_common::storedTextOf(splitPrefs(), key).value_or(QString());
}

bool switchOn(const char* key)
{
    // A switch that was never stored counts as off.
    return splitPrefs().getBool(QString::fromLatin1(key)).value_or(false);
}

bool approved(const QVariant& v)
{
    // Only a real boolean true is an approval. The type is checked first because toBool would also
    // accept a text or a non-zero number.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

void setBusy(const Controller& c, bool busy)
{
    c->update([c, busy] { c->state().qsrPayBusy = busy; });
}

void toast(const QPointer<QWidget>& context, const QString& text)
{
    // The widget can be destroyed while a coroutine waits for a terminal; the message is then
    // dropped.
    if (context) {
        CommonFunctions::toastMsg(text, context.data());
    }
}

// The split state of the screen emptied, both marks cleared.
void emptySplit(RegisterState& s)
{
    s.qsrSplitActive = false;
    s.qsrSplitEntry.clear();
    s.qsrSplitLines.clear();
    s.qsrSplitRemaining = 0;
    s.qsrSplitTotal = 0;
}

void clearMarks()
{
    PaymentOutbox::splitInProgress = false;
    // The AppState mark is set only after a first leg, so it may already be off here, and its
    // setter is then not called.
    if (AppState::instance().splitInProgress()) {
        AppState::instance().setSplitInProgress(false);
    }
}

// After a failed finalization nothing remains but the split is still open: a tender tap
// finalizes again instead of adding a leg of 0.00.
bool finalizeAgain(const RegisterState& s)
{
    return s.qsrSplitActive && !s.qsrSplitLines.isEmpty() &&
           qsr_split::nothingRemaining(s.qsrSplitRemaining);
}

// A leg of an approved Gravity or Moneris charge put in the payment outbox at once, under its
// `response_id`, before it shows.
QCoro::Task<void> insureLeg(QVariantMap leg, QString provider, QString stored)
{
    const QString reqId = leg.value(QStringLiteral("response_id")).toString();
    // A row under an empty id could not be found again by releaseLegs, so none is written.
    if (reqId.isEmpty()) {
        co_return;
    }
    OutboxApproval approval;
    approval.cardJson = stored;
    approval.isSplitLeg = true;
    approval.provider = provider;
    const QString amount = leg.value(QStringLiteral("amount")).toString();
    co_await PaymentOutbox::recordApproved(amount, false, reqId, approval);
    qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] split leg insured provider=%1 req=%2")
                             .arg(provider, reqId);
}

using Legs = QVariantList;

QCoro::Task<Legs> globalLegs(Controller c, QPointer<QWidget> context, QString cardType,
                             double amount)
{
    // The old result is emptied first, so that what is read after the dialog cannot come from an
    // earlier charge.
    co_await splitPrefs().setString(QStringLiteral("Global_payment_data"), QString());
    const QString reqId = LocalInvoiceNo().generateReqId();
    const double surcharge = qsr_card_pay::surchargeFor(cardType, amount);
    // The terminal charges the portion with its surcharge, while the leg keeps the portion alone.
    // With a portion of 20.00 and a surcharge of 0.60 the card pays 20.60 and the remaining amount
    // falls by 20.00.
    const double charge = amount + surcharge;
    qInfo().noquote() << qsr_card_pay::kFlowTag + QStringLiteral("split_dialog_open req=") + reqId +
                             QStringLiteral(" portion=") + money::wire(amount) +
                             QStringLiteral(" charge=") + money::wire(charge) +
                             QStringLiteral(" cardType=") + cardType;
    const QString symbol = c->state().currencySymbol;
    GlobalPayInputs inputs = co_await qsr_card_pay::globalInputs(symbol, reqId, cardType, charge);
    inputs.isSplitLeg = true;
    const QVariant result = co_await PayTab::openGlobalDialog(context.data(), inputs);
    setBusy(c, false);
    Legs legs;
    if (!approved(result)) {
        // A charge that was not approved leaves no stored result behind, and the empty list tells
        // splitCardPay that there is no leg to add.
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_return legs;
    }
    const QString stored = storedText(QStringLiteral("Global_payment_data"));
    const QVariantMap leg = qsr_split::globalLeg(stored, cardType, amount, surcharge, reqId);
    const QJsonObject data = QJsonDocument::fromJson(stored.toUtf8()).object();
    // This only logs the case; globalLeg has already put the request id in place.
    if (data.value(QStringLiteral("creditTransactionId")).toString().isEmpty()) {
        qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] split leg response_id was empty — "
                                            "defaulted to reqId=") +
                                 reqId + QStringLiteral(" so the leg can be released");
    }
    const CloudTenders::List tenders = co_await CloudTenders::take();
    // With several tenders the portion is entered as the lines portionLines makes of it. With one
    // tender or none, the single leg built above is used.
    if (tenders.size() > 1) {
        const CloudTenders::List lines = CloudTenders::portionLines(
            tenders, QStringLiteral("Global"), cardType, amount, QString(), surcharge);
        for (const OrderedJson& line : lines) {
            legs.append(line.toVariant().toMap());
        }
    } else {
        legs.append(leg);
    }
    co_return legs;
}

QCoro::Task<Legs> monerisLegs(Controller c, QPointer<QWidget> context, QString cardType,
                              double amount)
{
    co_await splitPrefs().setString(MonerisCloudService::kPaymentDataKey, QString());
    Legs legs;
    const MonerisStart start = co_await MonerisCloudService::startPurchase(cardType, amount, false);
    // Nothing was opened yet, so the message is shown and no leg results. The busy mark is cleared
    // by splitCardPay.
    if (!start.ok) {
        toast(context, start.message);
        co_return legs;
    }
    const MonerisPayInputs inputs = PayTab::monerisInputs(start, false, money::wire(amount),
                                                          c->state().currencySymbol, cardType);
    const QVariant result = co_await MonerisPaymentStatus::open(context.data(), inputs);
    setBusy(c, false);
    if (!approved(result)) {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_return legs;
    }
    const QString stored = storedText(MonerisCloudService::kPaymentDataKey);
    // This id is made after the approval and serves only as the leg's response_id when the receipt
    // has no ticket.
    const QString reqId = LocalInvoiceNo().generateReqId();
    const QVariantMap leg = qsr_split::monerisLeg(stored, cardType, amount, reqId);
    // Awaited before the leg is handed back, so the approved charge is already in the outbox when
    // the remaining amount changes.
    co_await insureLeg(leg, QStringLiteral("Moneris"), stored);
    legs.append(leg);
    co_return legs;
}

QCoro::Task<Legs> gravityLegs(Controller c, QPointer<QWidget> context, QString cardType,
                              double amount)
{
    co_await splitPrefs().setString(GravityPaymentStatus::kStoredKey, QString());
    Legs legs;
    // Each attempt gets a new external transaction token. The request is the same for debit and
    // credit; cardType only names the method on the leg.
    const GravityRequests::Charge charge{money::wire(amount), QStringLiteral("CreditSale"),
                                         ExternalTransToken::generateV4()};
    GravityRequests::Started started = co_await GravityRequests::startOnTerminal(charge);
    // A charge that did not reach the terminal ends here with a message and no leg.
    if (!started.onTerminal()) {
        toast(context, kGravityStartErrorText);
        co_return legs;
    }
    started.inputs.currencySymbol = c->state().currencySymbol;
    started.inputs.isRefund = false;
    const bool ok = co_await GravityPaymentStatus::open(context.data(), started.inputs);
    setBusy(c, false);
    if (!ok) {
        co_await CommonFunctions::clearStoredTerminalPaymentData();
        co_return legs;
    }
    // The result is read only after the dialog reports success, since the dialog itself answers
    // with nothing but a yes or no.
    const QString stored = storedText(GravityPaymentStatus::kStoredKey);
    const QVariantMap leg = qsr_split::gravityLeg(stored, cardType, amount);
    co_await insureLeg(leg, QStringLiteral("Gravity"), stored);
    legs.append(leg);
    co_return legs;
}

QCoro::Task<Legs> cardLegs(Controller c, QPointer<QWidget> context, QString cardType, double amount)
{
    // The method and the portion are stored before any terminal starts, and results of earlier
    // payments are cleared, so each provider begins from the same state.
    co_await splitPrefs().setString(QStringLiteral("method"), cardType);
    co_await splitPrefs().setDouble(QStringLiteral("balance"), amount);
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    Legs legs;
    // The order decides when several switches are on: Gravity comes before Global, and Global
    // before Moneris.
    if (switchOn("isGravityEnabled")) {
        legs = co_await gravityLegs(c, context, cardType, amount);
    } else if (switchOn("isGlobalEnabled") || switchOn("isGlobalCloudEnabled")) {
        legs = co_await globalLegs(c, context, cardType, amount);
    } else if (switchOn("isMonerisEnabled")) {
        legs = co_await monerisLegs(c, context, cardType, amount);
    } else {
        // No terminal: the card was taken outside the register.
        legs.append(register_cart::buildSplitLine(QString(), cardType, amount));
    }
    co_return legs;
}

QCoro::Task<void> tenderLeg(Controller c, QPointer<QWidget> context, QString right, QString method)
{
    // Tested before the permission: with nothing left to pay, the tap only repeats the
    // finalization and takes no new tender.
    if (finalizeAgain(c->state())) {
        co_await finalizeSplit(c, context);
        co_return;
    }
    const bool allowed = co_await PosPermissions::ensure(context.data(), right);
    // The permission check may wait, and meanwhile the panel can go away or the split can be
    // closed. A leg added then would belong to no split.
    if (!allowed || !context || !c->state().qsrSplitActive) {
        co_return;
    }
    const RegisterState& s = c->state();
    // The entry is read after that wait, so keys pressed in the meantime count. With 30.00
    // remaining, a typed 50 is taken as 30.00.
    const double amount = qsr_split::nextAmount(s.qsrSplitEntry, s.qsrSplitRemaining);
    // The namespace is spelled out because this coroutine has the same name as the function that
    // builds the leg.
    const QVariantMap leg = qsr_split::tenderLeg(method, amount);
    co_await appendSplitLine(c, context, leg);
}

// The end of a recorded split: the order emptied on the screen and in the preference store,
// the menus back at their start. Delivery mode stays as it is.
QCoro::Task<void> endSplit(Controller c)
{
    c->update([c] {
        RegisterState& s = c->state();
        // Also clears both split marks, inside the same update that empties the order.
        dropSplit(s);
        c->clearQsrOrderView();
        s.qsrPrintToggle = s.qsrPrintAll;
        s.tipText.clear();
    });
    PreferenceStore& prefs = splitPrefs();
    for (const QString& key :
         {QStringLiteral("products"), QStringLiteral("order_id"), LocalInvoiceNo::kResumedOrderIdKey,
          LocalInvoiceNo::kFlutterInvoiceNoKey, QStringLiteral("payment_lines")}) {
        co_await prefs.setString(key, QString());
    }
    for (const QString& key :
         {QStringLiteral("qsr_history_view"), QStringLiteral("Discountt"),
          QStringLiteral("Discountt_for_db"), QStringLiteral("DiscountType"),
          QStringLiteral("tipAmount"), QStringLiteral("Redeemed Points"),
          QStringLiteral("Redeemed Points Amount")}) {
        co_await prefs.remove(key);
    }
    // The first category can be chosen only if there is one, and only while the register is shown.
    if (c->isShown() && !c->state().categories.isEmpty()) {
        co_await c->handleCategorySelection(0);
    }
    c->resetToDefaultMenu();
}

// The legs' outbox rows released once the sale is kept; a failure stops the releasing and the
// rows are left to the outbox.
QCoro::Task<void> releaseLegs(QVariantList legs)
{
    try {
        for (const QVariant& v : legs) {
            const QString reqId = v.toMap().value(QStringLiteral("response_id")).toString();
            // Cash and other legs without a terminal have no id and no row to release.
            if (reqId.isEmpty()) {
                continue;
            }
            co_await PaymentOutbox::markRecorded(reqId);
            qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] split leg released req=") + reqId;
        }
    } catch (...) {
        // The sale is already recorded at this point. An error that got out would make
        // finalizeSplit treat the sale as failed and leave the split open, and another tap would
        // then create a second sale.
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] qsr split release failed (ignored): ") +
                                    diagnostics::describeException(std::current_exception());
    }
}

// What finalization records; a failure is told as an error and leaves the split open.
QCoro::Task<SellResult> recordSplit(Controller c, QPointer<QWidget> context)
{
    PreferenceStore& prefs = splitPrefs();
    const QString products = storedText(QStringLiteral("products"));
    // The stored lines replace those on the screen, so the sale is made from the stored order. An
    // empty store leaves the screen's lines as they are.
    if (!products.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(products.toUtf8());
        // Unreadable lines stop the recording before any sale is created, and the split stays
        // open.
        if (!doc.isArray()) {
            throw std::runtime_error("the order's lines could not be read");
        }
        const QVariantList maps = doc.array().toVariantList();
        c->update([c, maps] { c->state().cartLineMaps = maps; });
    }
    const QVariantList legs = c->state().qsrSplitLines;
    const qsr_split::Lines lines = qsr_split::paymentLines(legs);
    const QString linesJson =
        QString::fromUtf8(QJsonDocument(lines.lines).toJson(QJsonDocument::Compact));
    // The legs are not set on the sale's arguments; they are placed in the preference store, and
    // this must be done before createSell runs.
    co_await prefs.setString(QStringLiteral("payment_lines"), linesJson);
    // first() needs at least one leg, which finalizeSplit checks beforehand. The sale as a whole
    // carries the method of the first leg, even when the others differ.
    QString method = legs.first().toMap().value(QStringLiteral("method")).toString();
    if (method.isEmpty()) {
        method = QStringLiteral("cash");
    }
    co_await prefs.setString(QStringLiteral("method"), method);
    // A total of 50.00 with surcharges of 0.60 gives a sale of 50.60, which agrees with the
    // payment lines, as those have the surcharge folded in too.
    const double saleAmount = money::roundCents(c->state().qsrSplitTotal + lines.surcharge);
    SellArgs args;
    args.paymentStatus = QStringLiteral("paid");
    args.balance = saleAmount;
    args.amountText = money::wire(saleAmount);
    args.tip = 0;
    args.changeText = QStringLiteral("0.00");
    args.orderId = storedText(QStringLiteral("order_id"));
    args.hasInvoice = storedText(LocalInvoiceNo::kFlutterInvoiceNoKey);
    args.kotJson = OrderedJson(QString());
    args.isReturn = false;
    // The callback holds the controller weakly, so it does not keep the register alive. If the
    // controller is gone, the change is still carried out, only without an update.
    std::weak_ptr<RegisterController> weak = c;
    args.refresh = [weak](const std::function<void()>& change) {
        if (auto keep = weak.lock()) {
            keep->update(change);
        } else {
            change();
        }
    };
    args.context = context;
    args.accountType = QString();
    SellResult answer = co_await PaySellClass().createSell(args);
    co_return answer;
}

} // namespace

QCoro::Task<void> qsrSplit(Controller c, QPointer<QWidget> context)
{
    const bool allowed =
        co_await PosPermissions::ensure(context.data(), QStringLiteral("pos.checkout_split"));
    if (!allowed || !context) {
        co_return;
    }
    const double amount = co_await qsr_charge::qsrGetChargeAmount(c);
    // The negated test turns away an amount of 0, a negative one and a NaN alike.
    if (!(amount > 0)) {
        toast(context, qsr_payments::kAddProductsText);
        co_return;
    }
    // This mark is set as soon as the panel opens. The one in AppState waits for the first leg.
    PaymentOutbox::splitInProgress = true;
    c->update([c, amount] {
        RegisterState& s = c->state();
        // Removes leftovers of an earlier split. dropSplit would not do here, because it would
        // also clear the mark that was just set.
        emptySplit(s);
        s.qsrSplitActive = true;
        s.qsrSplitTotal = amount;
        s.qsrSplitRemaining = amount;
        s.qsrKeypadOpen = false;
    });
}

void pressKey(const Controller& c, const QString& key)
{
    // The entry is always replaced by the result; a key that does not fit gives back the same
    // text.
    c->update([c, key] {
        RegisterState& s = c->state();
        s.qsrSplitEntry = qsr_split::pressKey(s.qsrSplitEntry, key);
    });
}

QCoro::Task<void> recordSplitCash(Controller c, QPointer<QWidget> context)
{
    co_await tenderLeg(c, context, QStringLiteral("pos.pay_cash"), QStringLiteral("cash"));
}

QCoro::Task<void> recordSplitCustom(Controller c, QPointer<QWidget> context, QString label)
{
    co_await tenderLeg(c, context, QStringLiteral("pos.pay_other"), label);
}

QCoro::Task<void> splitCardPay(Controller c, QPointer<QWidget> context, QString cardType)
{
    // As with cash, a tap after a failed finalization must not start another charge, so this test
    // comes before everything else.
    if (finalizeAgain(c->state())) {
        co_await finalizeSplit(c, context);
        co_return;
    }
    // Any card type other than "credit" is checked against the debit right.
    const QString right = cardType == QLatin1String("credit") ? QStringLiteral("pos.pay_credit")
                                                              : QStringLiteral("pos.pay_debit");
    const bool allowed = co_await PosPermissions::ensure(context.data(), right);
    // Checked again after the wait, so no charge starts for a split that has been closed.
    if (!allowed || !context || !c->state().qsrSplitActive) {
        co_return;
    }
    const double amount =
        qsr_split::nextAmount(c->state().qsrSplitEntry, c->state().qsrSplitRemaining);
    // An empty or zero entry already stands for the remaining amount, so this is reached only when
    // the remaining amount itself is not above zero.
    if (!(amount > 0)) {
        toast(context, qsr_split::kAmountNotAboveZeroText);
        co_return;
    }
    setBusy(c, true);
    Legs legs;
    // The error is kept and handled after the try block, so the busy mark is cleared in one place
    // for success and failure.
    std::exception_ptr failure;
    try {
        legs = co_await cardLegs(c, context, cardType, amount);
    } catch (...) {
        failure = std::current_exception();
    }
    setBusy(c, false);
    if (failure) {
        const QString why = diagnostics::describeException(failure);
        qWarning().noquote() << QStringLiteral("[QSR_SPLIT] ") + kCardSplitFailedPrefix + why;
        toast(context, kCardSplitFailedPrefix + why);
        co_return;
    }
    // The list is empty after a declined charge, so the legs, the remaining amount and the typed
    // entry stay as they were.
    for (const QVariant& leg : legs) {
        const QVariantMap map = leg.toMap();
        co_await appendSplitLine(c, context, map);
    }
}

QCoro::Task<void> appendSplitLine(Controller c, QPointer<QWidget> context, QVariantMap leg)
{
    // The amount comes from the leg, not from the entry, because a part approval can be lower.
    // With 40.00 remaining and 15.00 approved, 25.00 is left to pay.
    const double amount = qsr_split::legAmount(leg);
    c->update([c, leg, amount] {
        RegisterState& s = c->state();
        s.qsrSplitLines.append(leg);
        s.qsrSplitRemaining = qsr_split::afterLeg(s.qsrSplitRemaining, amount);
        s.qsrSplitEntry.clear();
    });
    if (!c->state().qsrSplitLines.isEmpty()) {
        AppState::instance().setSplitInProgress(true);
    }
    qInfo().noquote() << QStringLiteral("[QSR_SPLIT] leg %1 %2 — remaining %3")
                             .arg(leg.value(QStringLiteral("method")).toString(),
                                  leg.value(QStringLiteral("amount")).toString(),
                                  money::wire(c->state().qsrSplitRemaining));
    // The last leg starts the finalization by itself; there is no separate step to confirm it.
    if (qsr_split::nothingRemaining(c->state().qsrSplitRemaining)) {
        co_await finalizeSplit(c, context);
    }
}

void undoSplitLine(const Controller& c, QPointer<QWidget> context, int index)
{
    const RegisterState& s = c->state();
    // The index comes from a chip and is checked against the current list before it is used.
    if (index < 0 || index >= s.qsrSplitLines.size()) {
        return;
    }
    // The leg is copied before the removal, because its amount is needed afterwards to raise the
    // remaining amount.
    const QVariantMap leg = s.qsrSplitLines.at(index).toMap();
    if (qsr_split::isCharged(leg)) {
        toast(context, qsr_split::kAlreadyChargedText);
        return;
    }
    c->update([c, index, leg] {
        RegisterState& st = c->state();
        st.qsrSplitLines.removeAt(index);
        st.qsrSplitRemaining = qsr_split::afterUndo(st.qsrSplitRemaining,
                                                    qsr_split::legAmount(leg), st.qsrSplitTotal);
    });
    // Without legs the AppState mark goes off, but the split stays open, and the outbox mark stays
    // set until the split is dropped.
    if (c->state().qsrSplitLines.isEmpty()) {
        AppState::instance().setSplitInProgress(false);
    }
}

void cancelSplit(const Controller& c, QPointer<QWidget> context)
{
    // Any leg counts, cash included. Uncharged legs must be removed first; with a charged one,
    // only finishing the split remains.
    if (const auto refusal = qsr_split::cancelRefusal(c->state().qsrSplitLines.size())) {
        toast(context, *refusal);
        return;
    }
    closeSplit(c);
}

void closeSplit(const Controller& c)
{
    // Closes without looking at the legs, so a caller must first make sure that none would be
    // lost, as cancelSplit does.
    c->update([c] { dropSplit(c->state()); });
}

// Works on the state directly and starts no update, so it can be called from inside one, as
// closeSplit and endSplit do.
void dropSplit(RegisterState& s)
{
    clearMarks();
    emptySplit(s);
}

QCoro::Task<void> finalizeSplit(Controller c, QPointer<QWidget> context)
{
    if (c->state().qsrSplitLines.isEmpty()) {
        co_return;
    }
    setBusy(c, true);
    // A copy is taken before the long wait, so the rows released later are those of the legs the
    // finalization began with.
    const QVariantList legs = c->state().qsrSplitLines;
    bool ended = false;
    std::exception_ptr failure;
    try {
        const SellResult answer = co_await recordSplit(c, context);
        if (answer.failed()) {
            // Turned into an exception so that a reported error takes the same way out as a thrown
            // one: log, message, split still open.
            throw std::runtime_error(answer.error->toStdString());
        }
        // Runs before the kind of answer is examined, so it is given a refused answer too.
        co_await qsr_payments::writeLastSale(answer);
        if (answer.sellType == QLatin1String("refused")) {
            // Nothing was recorded: the legs, their outbox rows and the order stay as they are.
            QString text = answer.refusedMessage.value_or(QString());
            if (text.trimmed().isEmpty()) {
                text = PayTab::kRefusedDefault;
            }
            qWarning().noquote() << QStringLiteral("[QSR_SPLIT] sale refused: ") + text;
            if (context) {
                QsrPayNotice::show(context.data(), text);
            }
        } else if (answer.sellType == QLatin1String("online") ||
                   answer.sellType == QLatin1String("offline")) {
            // Released as soon as the sale is known to be kept, online or offline, and before the
            // work that follows a recorded sale.
            co_await releaseLegs(legs);
            co_await qsr_payments::afterRecorded(c, context, answer, true);
            ended = true;
        } else {
            // An answer of an unknown kind is not taken as success, because the order would then
            // be emptied without proof of a sale.
            throw std::runtime_error("the sale was not recorded");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    setBusy(c, false);
    if (failure) {
        const QString why = diagnostics::describeException(failure);
        qWarning().noquote() << QStringLiteral("[QSR_SPLIT] ") + kFinalizeFailedPrefix + why;
        toast(context, kFinalizeFailedPrefix + why);
        co_return;
    }
    // Only a recorded sale empties the order. After a refusal the coroutine simply ends, with
    // every leg still in the state.
    if (ended) {
        co_await endSplit(c);
    }
}

} // namespace qsr_split_pay
