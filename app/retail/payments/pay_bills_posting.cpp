/*
 * Turns one press of the Pay Bills form into posting requests and reports the outcome.
 * payBillsInputOf copies the live form state into a plain snapshot, and PayBillsPosting::pay hands
 * it to runPress together with the two runs, payNew and saveEdit. Both work on a shared state
 * object that holds the host's callbacks and the write keys, so a later press can repeat a failed
 * request under its old key. In payNew the order matters: credits post before money, because the
 * cash sent for a bill is its amount less the credits that went through. bindHostToState supplies
 * the callbacks that reload or clear the form afterwards.
 */
#include "retail/payments/pay_bills_posting.h"

#include "retail/payments/open_items.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "utils/money.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace {

// For these methods the reference goes out as a card reference instead of a cheque number. The
// account memory in payNew is narrower: it singles out "credit" alone.
bool isCardMethod(const QString& method)
{
    return method == QLatin1String("card") || method == QLatin1String("debit") ||
           method == QLatin1String("credit");
}

// The prefix keeps the postings of one bill apart in the key store: bill 12 has "bill:12" for its
// payment and "bill-discount:12" for its discount. Changing a prefix between attempts would lose
// the link to the first attempt's key.
QString billKey(qint64 bill)
{
    return QStringLiteral("bill:") + QString::number(bill);
}

QString discountKey(qint64 bill)
{
    return QStringLiteral("bill-discount:") + QString::number(bill);
}

// Both ids are needed, since the same credit may be spread over several bills and one bill may
// take several credits.
QString creditKey(const CreditPlanEntry& entry)
{
    return QStringLiteral("bill-credit:") + entry.credit + QLatin1Char(':') +
           QString::number(entry.bill);
}

// Returns the first entry for the bill, or 0 when no discount was taken on it.
double discountOn(const PayBillsInput& in, qint64 id)
{
    for (const auto& [bill, d] : in.discounts) {
        if (bill == id) {
            return d;
        }
    }
    return 0;
}

} // namespace

// Null means the bill is not among the ticked lines, and callers use it as that test. The pointer
// leads into `lines`, so it holds only while that list is left unchanged.
const PayBillsLine* PayBillsInput::line(qint64 id) const
{
    for (const PayBillsLine& l : lines) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

// Messages go to the screen only while the form is open.
struct PayBillsPosting::Shared : PostingRunState<PayBillsHost> {
    // A run holds its own reference to this state across awaits and may go on after the form has
    // closed; the text is then dropped.
    void error(const QString& text) const
    {
        if (open()) {
            PostingRunState::error(text);
        }
    }
    void success(const QString& text) const
    {
        if (open()) {
            PostingRunState::success(text);
        }
    }
};

namespace {

using Shared = PayBillsPosting::Shared;

// A host without ensureRight counts as permission. The two strings are named locals so that they
// live in the coroutine frame until the awaited answer arrives.
QCoro::Task<bool> askRight(std::shared_ptr<Shared> s)
{
    if (!s->host.ensureRight) {
        co_return true;
    }
    const QString subTab = QStringLiteral("pay_supplier");
    const QString action = QStringLiteral("record");
    const bool allowed = co_await s->host.ensureRight(subTab, action);
    co_return allowed;
}

QCoro::Task<void> payNew(std::shared_ptr<Shared> s, PayBillsInput in)
{
    const bool allowed = co_await askRight(s);
    // The form can close while the right is being asked; nothing has been sent yet, so the run
    // simply ends.
    if (!allowed || !s->open()) {
        co_return;
    }
    // Checked before setBusy, so a refused press has no busy flag to take back.
    if (const std::optional<QString> refused = PayBillsPosting::refusal(in)) {
        s->error(*refused);
        co_return;
    }
    // The memo wins over the reference; when both are empty, the payment loop sends "Supplier
    // payment" instead.
    const QString note = !in.memo.isEmpty() ? in.memo : in.reference;
    const bool printLater = in.toBePrinted;
    s->setBusy(true);

    // A failed document adds its text here and the run carries on with the next one, so one
    // refusal does not hold back the other bills.
    QStringList failures;
    QList<qint64> postedDiscounts;
    const QString ymd = in.date.toString(QStringLiteral("yyyy-MM-dd"));
    for (const auto& [billId, amount] : in.discounts) {
        const PayBillsLine* bill = in.line(billId);
        if (!bill || !in.discountAccountId) {
            continue; // only ticked bills' discounts post
        }
        const QString doc = discountKey(billId);
        // The key is taken before the request and marked as succeeded only on an ok answer, so a
        // discount that failed can be sent again under the same key.
        const QString key = s->keys.keyFor(doc);
        const qint64 account = *in.discountAccountId;
        const double discount = amount;
        const qint64 id = billId;
        const RetailResult<QJsonObject> r =
            co_await RetailApi::instance().qbBillDiscount(account, discount, id, ymd, key);
        if (r.ok()) {
            s->keys.succeeded(doc);
            postedDiscounts.append(billId);
        } else {
            failures.append(QStringLiteral("discount on ") + bill->label + QStringLiteral(": ") +
                            r.msg().value_or(QString()));
        }
    }

    // Holds, per bill, the credits that really posted rather than those planned; the payment loop
    // subtracts these figures.
    QMap<qint64, double> credited;
    for (const CreditPlanEntry& entry : in.plan) {
        const PayBillsLine* bill = in.line(entry.bill);
        if (!bill) {
            continue;
        }
        const QString doc = creditKey(entry);
        const QString key = s->keys.keyFor(doc);
        const QString billId = QString::number(entry.bill);
        const QString creditId = entry.credit;
        const std::optional<double> amount = entry.amount;
        const RetailResult<QJsonObject> r =
            co_await RetailApi::instance().applyCreditNote(billId, creditId, amount, key);
        if (r.ok()) {
            s->keys.succeeded(doc);
            // Several credits can fall on one bill, so they add up here, rounded at each step to
            // keep binary fractions from creeping into the cash figure.
            credited[entry.bill] = money::roundCents(credited.value(entry.bill) + entry.amount);
        } else {
            failures.append(QStringLiteral("credit → ") + bill->label + QStringLiteral(": ") +
                            r.msg().value_or(QString()));
        }
    }

    PostingTally tally;
    const QString paidOn = in.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const bool cheque = in.method == QLatin1String("cheque");
    for (const PayBillsLine& bill : in.lines) {
        // With an amount of 120.00 and 45.50 credited, 74.50 is paid in money. With 120.00
        // credited the rest is 0 and no payment is sent; the 0.004 limit lies below one cent, so a
        // remainder of 0.01 still goes out.
        const double cash = money::roundCents(bill.amount - credited.value(bill.id));
        if (cash <= 0.004) {
            continue; // credits covered it
        }
        const QString doc = billKey(bill.id);
        // Must be read before keyFor hands out a key for this document: a key that exists at this
        // point comes from an earlier attempt.
        const bool retrying = s->keys.existing(doc).has_value();
        const QString key = s->keys.keyFor(doc);
        RetailPayTransactionArgs named;
        // The foreign amount is worked out from the bill's own rate and foreign due, while the
        // exchange rate sent below is the one typed on the form. Either stays unset when its rate
        // is not positive.
        if (bill.hasFx() && bill.rate > 0) {
            named.foreignAmount = fxForeignFor(cash, bill.fxForeignDue, bill.rate);
        }
        if (bill.hasFx() && in.fxRate > 0) {
            named.exchangeRate = in.fxRate;
        }
        // A cheque to be printed later goes out without a number, even if the reference field
        // holds text.
        if (cheque && !in.reference.isEmpty() && !printLater) {
            named.chequeNumber = in.reference;
        }
        if (isCardMethod(in.method) && !in.reference.isEmpty()) {
            named.cardReference = in.reference;
        }
        named.paidOn = paidOn;
        // A retry is the same request as its first attempt, reference included.
        named.paymentRefNo = retrying ? s->keys.referenceSentWith(doc) : tally.sharedReference;
        // Noted before the request is awaited, so the reference is on record even when the attempt
        // fails and has to be repeated.
        s->keys.noteReferenceSent(doc, named.paymentRefNo);
        named.printLater = printLater;
        // An account id may still sit in the form while its field is hidden; it is then left out
        // of the request.
        const std::optional<qint64> account =
            in.showAccount ? in.accountId : std::optional<qint64>();
        const QString method = in.method;
        const QString sentNote = note.isEmpty() ? QStringLiteral("Supplier payment") : note;
        const qint64 billId = bill.id;
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().payTransaction(
            account, key, method, sentNote, billId, cash, named);
        if (!r.ok()) {
            failures.append(bill.label + QStringLiteral(": ") + r.msg().value_or(QString()));
            tally.retry.insert(bill.id, bill.amount);
            continue;
        }
        s->keys.succeeded(doc);
        // This call is the one step that can change the tally's shared reference, which the next
        // bill reads. The payments therefore go one after another and must not be sent in
        // parallel.
        tally.tookAnswer(r.data().value_or(QJsonObject()));
        tally.booked += cash;
        ++tally.postings;
    }
    tally.booked = money::roundCents(tally.booked);

    // Runs only when at least one payment was recorded, so a press settled wholly by credits
    // leaves the remembered account as it was.
    if (tally.postings > 0 && in.showAccount && in.accountId && s->host.rememberAccount) {
        const qint64 account = *in.accountId;
        const bool card = in.method == QLatin1String("credit");
        co_await s->host.rememberAccount(account, card);
    }
    if (tally.postings > 0 || !credited.isEmpty()) {
        LedgerChanges::moved();
    }
    // A false answer ends the run here, before attachments, messages and reload; the postings
    // above have already been made.
    if (!s->endRequests()) {
        co_return;
    }
    // Attachments go to the first payment of the run, not to each bill's payment. The form may
    // close during the wait, hence the second check.
    auto attached = s->attachToFirst(tally.postings, tally.firstPaymentId);
    if (const bool open = co_await std::move(attached); !open) {
        co_return;
    }
    if (failures.isEmpty()) {
        QString text = RetailFmt::money(tally.booked) + QStringLiteral(" paid to ") +
                       in.contactName + QStringLiteral(" across ") +
                       QString::number(tally.postings) + QStringLiteral(" bill(s).");
        // When credits covered every bill no payment was posted, so there is no cheque to
        // announce.
        if (printLater && tally.postings > 0) {
            text += pay_bills::kPrintLaterEnding;
        }
        s->success(text);
        // `paid` comes before `close`, so the form's state is cleared while the form is still
        // there.
        if (s->host.paid) {
            s->host.paid();
        }
        if (s->host.close) {
            s->host.close();
        }
        co_return;
    }
    // After a partial failure the form stays open: the message names what failed, and the reload
    // brings fresh figures with the failed bills marked for another try.
    s->error(RetailFmt::money(tally.booked) + QStringLiteral(" paid on ") +
             QString::number(tally.postings) + QStringLiteral(" bill(s). NOT paid — ") +
             failures.join(QStringLiteral("; ")));
    if (s->host.reload) {
        const QMap<qint64, double> retry = tally.retry;
        co_await s->host.reload(retry, postedDiscounts);
    }
}

// Sends all lines in one request, so unlike payNew it has a single outcome: a failure leaves the
// form as it is, with no tally and no reload.
QCoro::Task<void> saveEdit(std::shared_ptr<Shared> s, PayBillsInput in)
{
    if (const std::optional<QString> refused = PayBillsPosting::editRefusal(in)) {
        s->error(*refused);
        co_return;
    }
    const std::optional<qint64> paymentId = openrow::id(in.payment.value(QStringLiteral("id")));
    if (!paymentId) {
        co_return;
    }
    s->setBusy(true);
    QJsonArray lines;
    double picked = 0;
    for (const PayBillsLine& bill : in.lines) {
        // The amount travels as text with two decimals, so 12.5 is sent as "12.50".
        lines.append(QJsonObject{{QStringLiteral("transaction_id"), bill.id},
                                 {QStringLiteral("amount"), QString::number(bill.amount, 'f', 2)}});
        picked += bill.amount;
    }
    // One key serves the edit until an ok answer resets it below; a press after a failure reuses
    // it.
    if (!s->editWriteKey) {
        s->editWriteKey = RetailApi::newWriteKey();
    }
    // At most one of `card` and `cheque` holds a value. For a matching method an empty reference
    // is still sent, as an empty string, whereas payNew leaves it out.
    const std::optional<QString> card =
        isCardMethod(in.method) ? std::optional<QString>(in.reference) : std::nullopt;
    const std::optional<QString> cheque =
        in.method == QLatin1String("cheque") ? std::optional<QString>(in.reference) : std::nullopt;
    const std::optional<qint64> account = in.showAccount ? in.accountId : std::optional<qint64>();
    const QString key = *s->editWriteKey;
    const QString method = in.method;
    const QString note = in.memo;
    const QString paidOn = in.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const qint64 id = *paymentId;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().replaceBillPayment(
        id, card, cheque, account, key, lines, method, note, paidOn);
    if (!s->endRequests()) {
        co_return;
    }
    if (!r.ok()) {
        const QString msg = r.msg().value_or(QString());
        s->error(msg.isEmpty() ? QStringLiteral("The payment could not be changed.") : msg);
        co_return;
    }
    s->editWriteKey.reset();
    const QJsonObject data = r.data().value_or(QJsonObject());
    // Without a payment id in the answer, the id of the edited payment stands in, so attachments
    // and the `replaced` callback still have a target.
    const qint64 newId = openrow::id(data.value(QStringLiteral("payment_id"))).value_or(id);
    if (s->host.flushAttachments) {
        co_await s->host.flushAttachments(newId);
    }
    // Sending the attachments is another wait during which the form can close.
    if (!s->open()) {
        co_return;
    }
    s->success(QStringLiteral("Bill payment ") +
               openrow::text(data.value(QStringLiteral("payment_ref_no"))) +
               QStringLiteral(" saved: ") + RetailFmt::money(money::roundCents(picked)) +
               QStringLiteral(" to ") + in.contactName + QStringLiteral("."));
    if (s->host.paid) {
        s->host.paid();
    }
    if (s->host.replaced) {
        s->host.replaced(newId);
    }
    if (s->host.close) {
        s->host.close();
    }
}

// Refusals of the ticked bills' amounts. For a new payment each bill's discount comes on top of
// its amount; an edit takes no discounts.
std::optional<QString> amountRefusal(const PayBillsInput& in, bool newPayment)
{
    if (in.lines.isEmpty()) {
        return pay_bills::kTickFirst;
    }
    // A new payment names the first bill in the order they were ticked, an edit in list order.
    QList<qint64> order = in.tickOrder;
    if (!newPayment) {
        order.clear();
        for (const PayBillsLine& l : in.lines) {
            order.append(l.id);
        }
    }
    // Ids without a line are skipped, and the first bill that fails decides the message.
    for (const qint64 id : order) {
        const PayBillsLine* bill = in.line(id);
        if (!bill) {
            continue;
        }
        const double discount = discountOn(in, id);
        if (bill->amount <= 0) {
            return bill->label + QStringLiteral(" is ticked with no amount.");
        }
        // Half a cent of tolerance absorbs rounding. On 100.00 owed, an amount of 95.00 with a
        // discount of 5.00 passes, while a discount of 5.01 makes 100.01 and is refused. Credits
        // are not added, as the amount already includes them.
        if (bill->amount + (newPayment ? discount : 0) > bill->owed + 0.005) {
            return bill->label + QStringLiteral(" only owes ") + RetailFmt::money(bill->owed) +
                   QStringLiteral(".");
        }
    }
    return std::nullopt;
}

} // namespace

// The base class handle and this class point to the same state. The host is moved in here, so its
// callbacks must be bound beforehand.
PayBillsPosting::PayBillsPosting(PayBillsHost host) : m_shared(std::make_shared<Shared>())
{
    m_shared->host = std::move(host);
    m_core = m_shared;
}

QCoro::Task<void> PayBillsPosting::pay(PayBillsInput input)
{
    return runPress(m_shared, std::move(input), payNew, saveEdit);
}

// The checks run in a fixed order and the first refusal wins: amounts, discount account, mix of
// currencies, exchange rate.
std::optional<QString> PayBillsPosting::refusal(const PayBillsInput& in)
{
    if (const std::optional<QString> refused = amountRefusal(in, true)) {
        return refused;
    }
    // Only the discounts of ticked bills ask for an account.
    const bool discounted =
        std::any_of(in.discounts.begin(), in.discounts.end(),
                    [&](const std::pair<qint64, double>& d) { return in.line(d.first); });
    if (discounted && !in.discountAccountId) {
        return pay_bills::kChooseDiscountAccount;
    }
    // A home-currency bill contributes an empty currency, which fxMixRefusal receives alongside
    // the home currency.
    QList<std::pair<QString, QString>> documents;
    for (const PayBillsLine& bill : in.lines) {
        documents.append({bill.label, bill.fxCurrency});
    }
    if (const std::optional<QString> mix = fxMixRefusal(documents, in.homeCurrency)) {
        return mix;
    }
    const bool foreign = std::any_of(in.lines.begin(), in.lines.end(),
                                     [](const PayBillsLine& b) { return b.hasFx(); });
    // Without this stop, payNew would send a foreign bill's payment with no exchange rate.
    if (foreign && in.fxRate <= 0) {
        return QStringLiteral("Enter the exchange rate for ") + in.fxCurrency +
               QStringLiteral(" first.");
    }
    return std::nullopt;
}

// Checks amounts alone: an edit posts no discounts, and its request carries no exchange rate.
std::optional<QString> PayBillsPosting::editRefusal(const PayBillsInput& in)
{
    return amountRefusal(in, false);
}

// Copies everything a run needs, so later changes to the form do not reach a run that is waiting
// on a request.
PayBillsInput payBillsInputOf(const PayBillsState& state)
{
    PayBillsInput in;
    in.contactName = state.contactName;
    for (const PayBill& b : state.bills) {
        if (!state.isTicked(b.id)) {
            continue;
        }
        PayBillsLine line;
        line.id = b.id;
        line.label = b.label();
        line.owed = b.owed();
        line.amount = state.amountOf(b.id);
        line.discount = state.discountOn(b.id);
        // A bill without `fx` keeps an empty currency, which is what hasFx reads as home currency.
        if (b.fx) {
            line.fxCurrency = b.fx->currency;
            line.fxForeignDue = b.fx->foreignDue;
        }
        line.rate = b.rate;
        in.lines.append(line);
    }
    // The lines above follow the order of the form's bill list, so the order of ticking is kept
    // separately. Ticked ids whose bill is not in the list are dropped.
    for (const qint64 id : state.ticked) {
        if (state.bill(id)) {
            in.tickOrder.append(id);
        }
    }
    // The state can hold a discount for a bill that is not ticked; it stays there and is left out
    // of the run.
    for (const auto& d : state.discounts) {
        if (state.isTicked(d.first)) {
            in.discounts.append(d);
        }
    }
    in.discountAccountId = state.discountAccountId;
    in.plan = state.creditPlan();
    in.method = state.method;
    in.reference = state.referenceText.trimmed();
    in.memo = state.memoText.trimmed();
    in.date = state.date;
    in.accountId = state.accountId;
    // While the accounts are not there yet this is false, and the run sends no account.
    in.showAccount = state.accounts && state.accounts->showsField(MoneyDirection::paid);
    in.toBePrinted = state.chequeToBePrinted();
    in.fxRate = state.fxRate();
    in.fxCurrency = state.fxCurrency();
    in.homeCurrency = BusinessCurrencies::home();
    if (state.payment) {
        in.payment = *state.payment;
    }
    return in;
}

namespace {

QCoro::Task<void> reloadForRetry(QPointer<PayBillsState> state, QMap<qint64, double> retry,
                                 QList<qint64> postedDiscounts)
{
    // The state can be destroyed or closed before or during the load, so it is checked on both
    // sides of the wait.
    if (!state || state->closed()) {
        co_return;
    }
    // The cheque number and the paid-from account of the press stay: a retry is the same
    // request as its first attempt, under the same write key.
    state->chequeAutoFilled = false;
    // Put aside because the load may choose an account of its own; it is restored before
    // keepForRetry, which works on the freshly loaded bills.
    const std::optional<qint64> account = state->accountId;
    co_await state->load();
    if (state && !state->closed()) {
        state->accountId = account;
        state->keepForRetry(retry, postedDiscounts);
    }
}

// The account is remembered for money paid in general and, for "credit", a second time under the
// form's own key.
QCoro::Task<void> rememberPaidFrom(qint64 accountId, bool creditCard)
{
    co_await PaymentAccounts::remember(MoneyDirection::paid, accountId);
    if (creditCard) {
        co_await PaymentAccounts::rememberOn(QStringLiteral("pay_bills_credit"), accountId);
    }
}

} // namespace

// Call it before the host is handed to PayBillsPosting, which keeps its own copy. The callbacks
// hold a QPointer, so they do nothing to a state that is already gone.
void bindHostToState(PayBillsHost& host, PayBillsState* state)
{
    bindFormHostToState(host, state);
    const QPointer<PayBillsState> s(state);
    if (!host.reload) {
        host.reload = [s](QMap<qint64, double> retry, QList<qint64> posted) {
            return reloadForRetry(s, retry, posted);
        };
    }
    if (!host.rememberAccount) {
        host.rememberAccount = rememberPaidFrom;
    }
    // Wraps the screen's callback instead of giving way to it: the capture takes the old `paid`
    // before the assignment replaces it. The state is cleared first, `changed` follows once all
    // three fields are reset, and then the screen's part runs, even if the state is gone.
    host.paid = [s, screen = host.paid] {
        if (s) {
            s->ticked.clear();
            s->referenceText.clear();
            s->chequeAutoFilled = false;
            emit s->changed();
        }
        if (screen) {
            screen();
        }
    };
}
