/*
 * Checks, confirms and posts a received payment, or replaces an edited receipt, through a series
 * of separate requests. The form's state is first copied into a ReceivePaymentInput, and the
 * refusals, the confirmation texts and the posting steps read that copy. A new payment goes
 * through right, refusal, confirmation, credit legs, money per invoice, discounts, write-offs and
 * the on-account credit, in that order, while a PostingTally collects what recorded and what
 * failed. Each posting has a write key that is kept until it succeeds, so a further press sends a
 * failed one again under the same key.
 */
#include "retail/payments/payment_posting.h"

#include "retail/payments/open_items.h"
#include "retail/payments/payment_arithmetic.h"
#include "retail/payments/receipt_edit.h"
#include "retail/payments/receive_payment_state.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "utils/money.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

QString moneyText(double v)
{
    return RetailFmt::money(v);
}

// A rate as plain decimal text: no exponent, no trailing zeros.
QString plainRate(double rate)
{
    // For 100 the text goes from "100.00000000" to "100.", where the dot stops the loop before it
    // reaches the zeros of the whole part; the dot itself is cut afterwards. 1.25 ends as "1.25".
    QString text = QString::number(rate, 'f', 8);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

bool isCardMethod(const QString& method)
{
    return method == QStringLiteral("card") || method == QStringLiteral("debit") ||
           method == QStringLiteral("credit");
}

// Pairs the amount used from each credit with the amount of credit each row takes. A leg names its
// credit and its row by position in these two lists, and callers use the positions to index
// in.credits and in.rows, so nothing may be filtered out or reordered here.
QList<CreditLeg> creditLegsOf(const ReceivePaymentInput& in)
{
    QList<double> credits;
    for (const PostingCredit& c : in.credits) {
        credits.append(c.applied);
    }
    QList<double> rows;
    for (const PostingRow& r : in.rows) {
        rows.append(r.creditApplied);
    }
    return splitCreditLegs(credits, rows);
}

double legsTotal(const QList<CreditLeg>& legs)
{
    double total = 0;
    for (const CreditLeg& leg : legs) {
        total += leg.amount;
    }
    return money::roundCents(total);
}

// Counts labels rather than legs: one credit spread over three invoices makes three legs but is
// one credit note in the confirmation. Credits that share a label count once too.
int distinctCreditNotes(const ReceivePaymentInput& in, const QList<CreditLeg>& legs)
{
    QSet<QString> labels;
    for (const CreditLeg& leg : legs) {
        labels.insert(in.credits.at(leg.credit).label);
    }
    return int(labels.size());
}

// Gives positions in in.rows, not row ids, in row order. That order decides which payment is sent
// first, and so which one is the first to carry the surcharge.
QList<int> moneyRows(const ReceivePaymentInput& in)
{
    QList<int> out;
    for (int i = 0; i < in.rows.size(); ++i) {
        if (in.rows.at(i).receivesMoney()) {
            out.append(i);
        }
    }
    return out;
}

// The rows that receive money, then those of the credit legs, each once.
QList<int> touchedRows(const ReceivePaymentInput& in, const QList<CreditLeg>& legs)
{
    QList<int> out = moneyRows(in);
    for (const CreditLeg& leg : legs) {
        if (!out.contains(leg.row)) {
            out.append(leg.row);
        }
    }
    return out;
}

// unapplied() is rounded to cents, so the smallest real remainder is 0.01 and 0.004 only filters
// floating-point noise; the same limit is used throughout the posting. A negative remainder also
// gives 0 here, and the refusals deal with it.
double overpaymentOf(const ReceivePaymentInput& in)
{
    const double u = in.unapplied();
    return u > 0.004 ? u : 0;
}

// Row id → the underpayment written off, worked out before anything is posted.
QMap<qint64, double> underpaymentsOf(const ReceivePaymentInput& in)
{
    QMap<qint64, double> out;
    // An empty map means that nothing is written off, so the later loops need only look for the
    // row id. A filled map also proves that the account is set, and saveReceiptEdit relies on that
    // when it dereferences writeOffAccount.
    if (!in.writeOff || !in.writeOffAccount) {
        return out;
    }
    for (const PostingRow& r : in.rows) {
        if (!r.receivesMoney()) {
            continue;
        }
        // An invoice due 100.00 that takes 60.00 in money and 30.00 in credit leaves 10.00. Rows
        // without money were skipped above, so an invoice settled by credit alone, or not touched
        // at all, is not written off.
        const double left = r.due - r.applied - r.creditApplied;
        // A remainder of 0.0045 passes the first test but rounds to 0.00; the second test keeps it
        // from becoming a write-off of nothing.
        if (left > 0.004 && money::roundCents(left) > 0.004) {
            out.insert(r.id, money::roundCents(left));
        }
    }
    return out;
}

// The prefixes keep the postings on one invoice apart, because its money payment uses the bare row
// id as its document. Credit 7 used on rows 12 and 15 gives "credit:7:12" and "credit:7:15", so
// each leg can fail and be repeated by itself.
QString creditKey(const PostingCredit& credit, const PostingRow& row)
{
    return QStringLiteral("credit:") + credit.id + QLatin1Char(':') + QString::number(row.id);
}

QString discountKey(const PostingRow& row)
{
    return QStringLiteral("discount:") + QString::number(row.id);
}

QString writeOffKey(const PostingRow& row)
{
    return QStringLiteral("write-off:") + QString::number(row.id);
}

// One fixed name is enough, since a press posts at most one on-account credit.
const QString kOnAccountKey = QStringLiteral("on-account");

// The word "null" counts as empty, so it cannot become the shared reference that the later
// payments are sent with.
QString textOfAnswer(const QJsonValue& v)
{
    const QString text = openrow::text(v).trimmed();
    return text == QStringLiteral("null") ? QString() : text;
}

std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    return openrow::id(v);
}

} // namespace

// Compares currencies, not documents. A blank code and the home code fold into one key, so with
// home "USD" the codes "", "usd " and "USD" are one currency. The message names only the first
// document of each currency. An empty list, or a single currency, is no refusal.
std::optional<QString> fxMixRefusal(const QList<std::pair<QString, QString>>& documents,
                                    const QString& homeCode)
{
    const QString home = homeCode.trimmed().toUpper();
    QStringList keys;
    QStringList entries;
    for (const auto& [label, code] : documents) {
        QString key = code.trimmed().toUpper();
        if (key == home) {
            key.clear();
        }
        if (keys.contains(key)) {
            continue;
        }
        keys.append(key);
        // An empty key stands for the home currency, shown by its code when there is one and in
        // words otherwise.
        const QString shown = !key.isEmpty()    ? key
                              : !home.isEmpty() ? home
                                                : QStringLiteral("home currency");
        entries.append(label + QStringLiteral(" is in ") + shown);
    }
    if (keys.size() < 2) {
        return std::nullopt;
    }
    return QStringLiteral("One payment is in one currency only: ") +
           entries.join(QStringLiteral(", ")) + QStringLiteral(". Pay them as separate payments.");
}

// Makes the key on first use and hands out the same one until succeeded() removes it. Callers take
// it before sending, so a request that fails leaves its key here, and the next press repeats the
// document under that key.
QString PaymentWriteKeys::keyFor(const QString& document)
{
    auto it = m_keys.find(document);
    if (it == m_keys.end()) {
        it = m_keys.insert(document, Entry{RetailApi::newWriteKey(), {}, false});
    }
    return it->key;
}

std::optional<QString> PaymentWriteKeys::existing(const QString& document) const
{
    const auto it = m_keys.find(document);
    return it == m_keys.end() ? std::nullopt : std::optional<QString>(it->key);
}

// Gives an empty text both for a document without a key and for one whose reference was never
// noted.
QString PaymentWriteKeys::referenceSentWith(const QString& document) const
{
    return m_keys.value(document).reference;
}

// Only the first reference is kept, even an empty one; the separate flag tells "sent without a
// reference" from "nothing noted yet". A document without a key is ignored, so keyFor has to be
// called first.
void PaymentWriteKeys::noteReferenceSent(const QString& document, const QString& reference)
{
    auto it = m_keys.find(document);
    if (it != m_keys.end() && !it->referenceNoted) {
        it->reference = reference;
        it->referenceNoted = true;
    }
}

// Dropping the entry forgets the noted reference along with the key, so a later payment on the
// same invoice starts as a new request.
void PaymentWriteKeys::succeeded(const QString& document)
{
    m_keys.remove(document);
}

// Each value is taken from the first answer that has it and is not overwritten afterwards. The
// reference goes out with the later payments of the same press, and the id is what the attachments
// are linked to at the end.
void PostingTally::tookAnswer(const QJsonObject& data)
{
    if (!firstPaymentId) {
        firstPaymentId = wholeNumber(data.value(QStringLiteral("payment_id")));
    }
    if (sharedReference.isEmpty()) {
        sharedReference = textOfAnswer(data.value(QStringLiteral("payment_ref_no")));
    }
}

double ReceivePaymentInput::applied() const
{
    double total = 0;
    for (const PostingRow& r : rows) {
        total += r.applied;
    }
    return money::roundCents(total);
}

double ReceivePaymentInput::creditApplied() const
{
    double total = 0;
    for (const PostingCredit& c : credits) {
        total += c.applied;
    }
    return money::roundCents(total);
}

double ReceivePaymentInput::unapplied() const
{
    return money::roundCents(amount - applied());
}

// Must choose rows and remainders as underpaymentsOf does, so that the confirmation states what is
// then written off. It does not look at the write-off choice, because an underpayment that stays
// owing is reported too. Rounding each row before adding keeps the total equal to the sum of the
// single write-offs.
double ReceivePaymentInput::underpaid() const
{
    double total = 0;
    for (const PostingRow& r : rows) {
        if (!r.receivesMoney()) {
            continue;
        }
        const double left = r.due - r.applied - r.creditApplied;
        if (left > 0.004) {
            total += money::roundCents(left);
        }
    }
    return money::roundCents(total);
}

double ReceivePaymentInput::discounts() const
{
    double total = 0;
    for (const PostingRow& r : rows) {
        total += r.discount;
    }
    return money::roundCents(total);
}

// State of the form's postings, held by shared pointer: each coroutine keeps its own reference, so
// the host callbacks and write keys stay alive across a wait even if the posting object goes. The
// callbacks are optional, hence the tests before the calls.
struct ReceivePaymentPosting::Shared : PostingRunState<ReceivePaymentHost> {
    void recorded() const
    {
        if (host.recorded) {
            host.recorded();
        }
    }
    // Pops the form; false when nothing could be popped.
    bool close() const { return host.close && host.close(); }
};

namespace {

using Shared = ReceivePaymentPosting::Shared;

QCoro::Task<bool> askRight(std::shared_ptr<Shared> s, QString subTab, QString action)
{
    if (!s->host.ensureRight) {
        co_return true;
    }
    const bool allowed = co_await s->host.ensureRight(subTab, action);
    co_return allowed;
}

// The right first, then the form's refusal (shown): true when the recording may go on.
QCoro::Task<bool> mayGoOn(std::shared_ptr<Shared> s, QString subTab, QString right,
                          std::optional<QString> refused)
{
    const bool allowed = co_await askRight(s, subTab, right);
    // The form can be closed while the question about the right is pending. After that nothing may
    // be shown in it or posted from it, so open() is tested again once the wait is over, here and
    // after the confirmation.
    if (!allowed || !s->open()) {
        co_return false;
    }
    if (refused) {
        s->error(*refused);
        co_return false;
    }
    co_return true;
}

// Without a confirm callback the answer is no, the opposite of askRight, so nothing is posted that
// nobody was asked about.
QCoro::Task<bool> askConfirm(std::shared_ptr<Shared> s, QString title, QString body, QString action)
{
    if (!s->host.confirm) {
        co_return false;
    }
    const bool yes = co_await s->host.confirm(title, body, action);
    co_return yes;
}

// `retry` maps row ids to the amounts of payments that failed, for the reloaded form to take up
// again; it has no value when the form is just to be loaded afresh.
QCoro::Task<void> reloadForm(std::shared_ptr<Shared> s, std::optional<QMap<qint64, double>> retry)
{
    if (s->host.reload && s->open()) {
        co_await s->host.reload(retry);
    }
}

QCoro::Task<void> rememberDeposit(std::shared_ptr<Shared> s, const ReceivePaymentInput& in)
{
    // An account counts as the user's choice only when the field was on the form, so one that was
    // set without being shown is not remembered.
    if (in.depositFieldShown && in.depositTo && s->host.rememberDeposit) {
        const qint64 id = *in.depositTo;
        co_await s->host.rememberDeposit(id);
    }
}

// The credit legs; a leg that recorded leaves its row in `credited`.
QCoro::Task<void> postCreditLegs(std::shared_ptr<Shared> s, const ReceivePaymentInput& in,
                                 QList<CreditLeg> legs, QString failurePrefix, PostingTally* tally,
                                 QSet<qint64>* credited)
{
    // `in`, `tally` and `credited` belong to the caller's coroutine frame, so this task has to be
    // awaited in place and not left running. A leg that fails is noted and the next one is still
    // tried.
    for (const CreditLeg& leg : legs) {
        const PostingRow& row = in.rows.at(leg.row);
        const PostingCredit& credit = in.credits.at(leg.credit);
        const QString doc = creditKey(credit, row);
        const QString key = s->keys.keyFor(doc);
        const QString rowId = QString::number(row.id);
        const QString creditId = credit.id;
        const std::optional<double> amount = leg.amount;
        const RetailResult<QJsonObject> r =
            co_await RetailApi::instance().applyCustomerCredit(rowId, creditId, amount, key);
        if (r.ok()) {
            s->keys.succeeded(doc);
            // Entered by row and not by leg: one recorded leg is enough for the row's discount to
            // be taken later on.
            credited->insert(row.id);
        } else {
            tally->failed(failurePrefix + credit.label + QStringLiteral(" → ") + row.label +
                          QStringLiteral(": ") + r.msg().value_or(QString()));
        }
    }
}

// Writes off one amount on one row under its own key; the failure text or none.
QCoro::Task<std::optional<QString>> writeOffOne(std::shared_ptr<Shared> s, qint64 accountId,
                                                double amount, QString date, qint64 rowId,
                                                QString doc)
{
    const QString key = s->keys.keyFor(doc);
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().qbWriteOff(accountId, amount, date, rowId, key);
    if (r.ok()) {
        s->keys.succeeded(doc);
        co_return std::nullopt;
    }
    // A failure without a message still returns a value, an empty text, so that callers do not
    // take it for a success.
    const QString msg = r.msg().value_or(QString());
    co_return msg;
}

// Posts a new payment step by step, in an order that matters because later steps depend on how the
// earlier ones went: discounts look at `paid` and `credited`, while write-offs and the on-account
// credit need a tally without failures. Nothing already recorded is undone when a request fails;
// the failure is listed, its key is kept, and the form is reloaded with the failed amounts.
QCoro::Task<void> recordNewPayment(std::shared_ptr<Shared> s, ReceivePaymentInput in)
{
    const QString subTab = QStringLiteral("receive_payment");
    const QString right = QStringLiteral("record");
    const std::optional<QString> refused = ReceivePaymentPosting::refusal(in);
    const bool goOn = co_await mayGoOn(s, subTab, right, refused);
    if (!goOn) {
        co_return;
    }
    const double u = overpaymentOf(in);
    const double surcharge = in.surcharge;
    const auto [title, body] = ReceivePaymentPosting::confirmation(in);
    const QString action = QStringLiteral("Record Payment");
    const bool yes = co_await askConfirm(s, title, body, action);
    if (!yes || !s->open()) {
        co_return;
    }
    // The discount loop below reads discountAccount without a test of its own, so this check has
    // to stay ahead of it, and ahead of the first request.
    if (in.discounts() > 0.004 && !in.discountAccount) {
        s->error(QStringLiteral("Choose the account the early-payment discounts go to."));
        co_return;
    }
    s->setBusy(true);

    const QString ymd = in.date.toString(QStringLiteral("yyyy-MM-dd"));
    const QString paidOn = in.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString note = in.reference.trimmed();
    // The one reference field goes out as the note in any case, and also as the cheque number or
    // the card reference when the method calls for it.
    const QString cheque = in.method == QStringLiteral("cheque") ? note : QString();
    const QString card = isCardMethod(in.method) ? note : QString();
    const QMap<qint64, double> underpayments = underpaymentsOf(in);
    const QList<CreditLeg> legs = creditLegsOf(in);
    const QList<int> paying = moneyRows(in);
    PostingTally tally;
    QSet<qint64> credited;
    QSet<qint64> paid;

    const QString creditPrefix = QStringLiteral("credit ");
    co_await postCreditLegs(s, in, legs, creditPrefix, &tally, &credited);

    // One payment per row; the surcharge rides on the first that goes through.
    QStringList against;
    for (const int i : paying) {
        against.append(in.rows.at(i).label);
    }
    // Holds the whole surcharge until a payment records and 0 from then on; it is never split.
    // With 3.00 on three invoices of which the first fails, the second is sent with 3.00 and, once
    // it has recorded, the third with none.
    double surchargeLeft = surcharge;
    QString surchargeDescription;
    QString surchargeNotRecorded;
    for (const int i : paying) {
        const PostingRow& row = in.rows.at(i);
        const QString doc = QString::number(row.id);
        // Must be asked before keyFor, which would create the key and make a first attempt look
        // like a retry.
        const bool retrying = s->keys.existing(doc).has_value();
        const QString key = s->keys.keyFor(doc);
        RetailPayTransactionArgs named;
        named.paidOn = paidOn;
        named.chequeNumber = cheque;
        named.cardReference = card;
        // Two rates are in play: the row's own rate turns the applied home amount into the
        // invoice's currency, while fxRate is the rate sent with the payment. A home-currency row
        // gets neither.
        if (row.hasFx() && row.rate > 0) {
            named.foreignAmount = fxForeignFor(row.applied, row.fxForeignDue, row.rate);
        }
        if (row.hasFx() && in.fxRate > 0) {
            named.exchangeRate = in.fxRate;
        }
        const bool carriesSurcharge = surchargeLeft > 0.004;
        if (carriesSurcharge) {
            // The percentage is taken on the full amount received and not on this row's share, so
            // the request that carries the surcharge also names that amount and the labels of all
            // the paying invoices.
            named.surcharge = surchargeLeft;
            named.surchargePct = in.surchargePct;
            named.surchargeOn = in.amount;
            named.surchargeAgainst = against;
        }
        // A retry is the same request as its first attempt, reference included.
        named.paymentRefNo = retrying ? s->keys.referenceSentWith(doc) : tally.sharedReference;
        // Noted before sending, so that the reference is there for a retry even when no answer
        // comes. On a retry this changes nothing, because the first reference noted stands.
        s->keys.noteReferenceSent(doc, named.paymentRefNo);
        const std::optional<qint64> account = in.depositToSent;
        const QString method = in.method;
        const qint64 documentId = row.id;
        const double amount = row.applied;
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().payTransaction(
            account, key, method, note, documentId, amount, named);
        // One failed invoice does not stop the others. Its amount goes into `retry` for the
        // reload, and its write key stays in place because succeeded() is not reached.
        if (!r.ok()) {
            tally.failed(row.label + QStringLiteral(": ") + r.msg().value_or(QString()));
            tally.retry.insert(row.id, row.applied);
            continue;
        }
        s->keys.succeeded(doc);
        paid.insert(row.id);
        const QJsonObject data = r.data().value_or(QJsonObject());
        // Has to run before the next turn of the loop, which sends the reference taken here.
        tally.tookAnswer(data);
        ++tally.postings;
        tally.booked += row.applied;
        if (carriesSurcharge) {
            const QString journal =
                textOfAnswer(data.value(QStringLiteral("surcharge_journal_ref")));
            const QString invoice =
                textOfAnswer(data.value(QStringLiteral("surcharge_invoice_no")));
            if (!journal.isEmpty()) {
                surchargeDescription = QStringLiteral("recorded as General Journal entry ") +
                                       journal + QStringLiteral(" to Card surcharge collected");
            } else if (!invoice.isEmpty()) {
                surchargeDescription = QStringLiteral("invoice ") + invoice;
            }
            // A payment can record without its surcharge; the answer then names neither a journal
            // entry nor an invoice. The surcharge is left out of the booked total and reported,
            // yet surchargeLeft is still cleared below, so no later row sends it again.
            if (surchargeDescription.isEmpty()) {
                surchargeNotRecorded = QStringLiteral("The ") + moneyText(surcharge) +
                                       QStringLiteral(" card surcharge was not recorded. Enter it "
                                                      "as an invoice for ") +
                                       in.contactName + QStringLiteral(".");
            } else {
                tally.booked += surcharge;
            }
            surchargeLeft = 0;
        }
    }

    // A discount is earned by paying: it is written off only once its invoice's money or
    // credit recorded.
    for (const PostingRow& row : in.rows) {
        if (row.discount <= 0.004) {
            continue;
        }
        // A row that was to receive money or credit needs at least one of them recorded. A row
        // with nothing but a discount was waiting for neither, so its discount goes ahead.
        const bool meant = row.receivesMoney() || row.creditApplied > 0.004;
        if (meant && !paid.contains(row.id) && !credited.contains(row.id)) {
            tally.failed(QStringLiteral("The discount on ") + row.label +
                         QStringLiteral(" was not taken: its payment did not record."));
            continue;
        }
        const QString doc = discountKey(row);
        const qint64 account = *in.discountAccount;
        const std::optional<QString> failed =
            co_await writeOffOne(s, account, row.discount, ymd, row.id, doc);
        if (failed) {
            tally.failed(QStringLiteral("The discount on ") + row.label +
                         QStringLiteral(" was not taken: ") + *failed);
        }
    }

    // The write-off amounts were worked out as if each credit and payment would record, so a
    // single failure up to this point holds all of them back. A write-off that fails itself does
    // not stop the next one.
    if (in.writeOff && in.writeOffAccount && !tally.anyFailed()) {
        for (const PostingRow& row : in.rows) {
            if (!underpayments.contains(row.id)) {
                continue;
            }
            const QString doc = writeOffKey(row);
            const qint64 account = *in.writeOffAccount;
            const double amount = underpayments.value(row.id);
            const std::optional<QString> failed =
                co_await writeOffOne(s, account, amount, ymd, row.id, doc);
            if (failed) {
                tally.failed(QStringLiteral("Write-off on ") + row.label + QStringLiteral(": ") +
                             *failed);
            }
        }
    }

    if (u > 0) {
        // The overpayment is posted last and only when nothing has failed, a write-off included.
        // With 100.00 received and a failed payment of 70.00, the 30.00 is not turned into a
        // credit before the rest has been settled.
        if (tally.anyFailed()) {
            tally.failed(QStringLiteral("The ") + moneyText(u) +
                         QStringLiteral(" overpayment was not recorded as a credit, because the "
                                        "payments above did not all record. Enter it again once "
                                        "they have."));
        } else {
            RetailContactPaymentArgs named;
            named.chequeNumber = cheque;
            named.cardReference = card;
            named.paidOn = paidOn;
            named.leaveAsCredit = true;
            // Ties the credit to the reference of the invoice payments; it is empty when the whole
            // amount is left on account and no invoice payment came before.
            named.paymentRefNo = tally.sharedReference;
            const QString key = s->keys.keyFor(kOnAccountKey);
            const QString contactId = in.contactId;
            const std::optional<qint64> account = in.depositToSent;
            const QString method = in.method;
            const RetailResult<bool> r = co_await RetailApi::instance().receiveContactPayment(
                contactId, account, method, note, u, named, key);
            if (r.ok()) {
                s->keys.succeeded(kOnAccountKey);
                ++tally.postings;
                tally.booked += u;
            } else {
                tally.failed(QStringLiteral("Credit of ") + moneyText(u) + QStringLiteral(": ") +
                             r.msg().value_or(QString()));
            }
        }
    }
    // Added only now, because a failure in the tally any earlier would have held back the
    // write-offs and the overpayment, although the payment itself recorded.
    if (!surchargeNotRecorded.isEmpty()) {
        tally.failed(surchargeNotRecorded);
    }
    tally.booked = money::roundCents(tally.booked);

    // postings counts invoice payments and the on-account credit but not credit legs or
    // write-offs, so a settlement by credit alone does not change the remembered account.
    if (tally.postings > 0) {
        co_await rememberDeposit(s, in);
    }
    if (!s->endRequests()) {
        co_return;
    }
    // Attachments wait until here because they need the id of a payment that recorded.
    auto attached = s->attachToFirst(tally.postings, tally.firstPaymentId);
    if (const bool open = co_await std::move(attached); !open) {
        co_return;
    }
    if (tally.anyFailed()) {
        // Reported even though something failed, since other requests of this press may have
        // recorded.
        s->recorded();
        const QString line =
            moneyText(tally.booked) + QStringLiteral(" was recorded against ") +
            QString::number(tally.postings) +
            QStringLiteral(" invoice(s). These did NOT record and are still owed:");
        QStringList items;
        // Only the first eight failures are listed, but `retry` is not cut and still holds each
        // failed payment.
        for (const QString& f : tally.failures.mid(0, 8)) {
            items.append(QStringLiteral("• ") + f);
        }
        if (s->host.showFailures) {
            const QString title = QStringLiteral("Some payments did not record");
            co_await s->host.showFailures(title, line, items);
        }
        const std::optional<QMap<qint64, double>> retry = tally.retry;
        co_await reloadForm(s, retry);
        co_return;
    }
    s->recorded();
    const QString p =
        u > 0 ? QStringLiteral(" ") + moneyText(u) + QStringLiteral(" is left as a credit.")
              : QString();
    const QString q = surchargeDescription.isEmpty()
                          ? QString()
                          : QStringLiteral(" Card surcharge ") + moneyText(surcharge) +
                                QStringLiteral(" is ") + surchargeDescription + QStringLiteral(".");
    if (!legs.isEmpty()) {
        s->success(moneyText(tally.booked) + QStringLiteral(" recorded and ") +
                   moneyText(legsTotal(legs)) + QStringLiteral(" of credit applied.") + p + q);
    } else {
        const QString against = paying.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" against ") + QString::number(paying.size()) +
                                          QStringLiteral(" invoice(s)");
        s->success(moneyText(tally.booked) + QStringLiteral(" recorded") + against +
                   QStringLiteral(".") + p + q);
    }
    // A form that could not be popped and is still open is loaded again without kept amounts, so
    // that it does not go on showing the invoices as they stood before the payment.
    if (!s->close() && s->open()) {
        const std::optional<QMap<qint64, double>> plain;
        co_await reloadForm(s, plain);
    }
}

// Sends the replacement of the edited receipt under the edit's write key.
QCoro::Task<RetailResult<QJsonObject>> sendReplacement(std::shared_ptr<Shared> s,
                                                       ReceivePaymentInput in, qint64 paymentId,
                                                       bool confirmDeposited)
{
    // One key stands for the edit as a whole. It survives a failed save, so saving again repeats
    // the request under the same key; saveReceiptEdit resets it after a success and before the
    // confirmed resend.
    if (!s->editWriteKey) {
        s->editWriteKey = RetailApi::newWriteKey();
    }
    RetailReplaceReceiptArgs args;
    args.paymentId = paymentId;
    args.writeKey = *s->editWriteKey;
    args.confirmDeposited = confirmDeposited;
    args.depositAccountId = in.depositToSent;
    // The new state of the receipt travels in a single request: one line per invoice that receives
    // money, and the remainder as credit. 100.00 received with 70.00 on one invoice gives a line
    // of 70.00 and a credit of 30.00.
    args.credit = overpaymentOf(in);
    args.surcharge = in.surcharge;
    args.netAmount = in.amount;
    args.surchargePct = in.surchargePct;
    args.method = in.method;
    args.paidOn = in.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const int i : moneyRows(in)) {
        const PostingRow& row = in.rows.at(i);
        // The amount is sent as text with two decimals, so a sum such as 0.1 + 0.2 arrives as
        // "0.30" without floating-point digits.
        args.lines.append(
            QJsonObject{{QStringLiteral("transaction_id"), row.id},
                        {QStringLiteral("amount"), QString::number(row.applied, 'f', 2)}});
        args.surchargeAgainst.append(row.label);
    }
    if (in.method == QStringLiteral("cheque")) {
        args.chequeNumber =
            paymentReferenceToSend(in.receipt, in.method, in.reference).value_or(QString());
    }
    if (isCardMethod(in.method)) {
        args.cardReference =
            paymentReferenceToSend(in.receipt, in.method, in.reference).value_or(QString());
    }
    args.note = receiptNoteOnEdit(in.receipt, in.method, in.originalReference, in.reference);
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().replaceReceipt(args);
    co_return r;
}

// Replaces the receipt first and posts credit legs, discounts and write-offs only once that has
// gone through, each as its own request. Unlike in recordNewPayment, a failure among these does
// not hold back the others: the replacement is saved already, so the failures are added to the
// "Payment saved." message and the form closes either way.
QCoro::Task<void> saveReceiptEdit(std::shared_ptr<Shared> s, ReceivePaymentInput in)
{
    const QString subTab = QStringLiteral("payments_list");
    const QString right = QStringLiteral("edit");
    const std::optional<QString> refused = ReceivePaymentPosting::editRefusal(in);
    const bool goOn = co_await mayGoOn(s, subTab, right, refused);
    if (!goOn) {
        co_return;
    }
    const auto [title, body] = ReceivePaymentPosting::editConfirmation(in);
    const QString action = QStringLiteral("Save Changes");
    const bool yes = co_await askConfirm(s, title, body, action);
    if (!yes || !s->open()) {
        co_return;
    }
    const std::optional<qint64> paymentId = wholeNumber(in.receipt.value(QStringLiteral("id")));
    // Without a readable id there is no payment to replace. Leaving before setBusy means that the
    // form is not left busy.
    if (!paymentId) {
        co_return;
    }
    const QMap<qint64, double> underpayments = underpaymentsOf(in);
    s->setBusy(true);
    const qint64 id = *paymentId;
    const bool unconfirmed = false;
    RetailResult<QJsonObject> r = co_await sendReplacement(s, in, id, unconfirmed);
    // With the form gone only the flag is cleared; the credit legs, discounts and write-offs are
    // not sent, even if the replacement recorded.
    if (!s->open()) {
        s->busy = false;
        co_return;
    }
    // A 409 leads to the question about the deposit, and a yes sends the replacement once more
    // with confirmDeposited set. The form is not busy while the question stands, and a no leaves
    // it open with nothing further sent. A second 409 is not asked about again but ends in the
    // error below.
    if (!r.ok() && r.status() == 409) {
        s->setBusy(false);
        bool ok = false;
        if (s->host.confirmDeposited) {
            ok = co_await s->host.confirmDeposited();
        }
        if (!ok || !s->open()) {
            co_return;
        }
        s->setBusy(true);
        // The confirmed resend is a new request.
        s->editWriteKey.reset();
        const bool confirmed = true;
        r = co_await sendReplacement(s, in, id, confirmed);
        if (!s->open()) {
            s->busy = false;
            co_return;
        }
    }
    if (!r.ok()) {
        s->setBusy(false);
        // value_or treats a missing message and an empty one alike, so *r.msg() is reached only
        // when there is text in it.
        s->error(r.msg().value_or(QString()).isEmpty()
                     ? QStringLiteral("The payment was not changed.")
                     : *r.msg());
        co_return;
    }
    s->editWriteKey.reset();
    const QJsonObject data = r.data().value_or(QJsonObject());
    PostingTally tally;
    QSet<qint64> credited;
    const QList<CreditLeg> legs = creditLegsOf(in);
    const QString creditPrefix = QStringLiteral("Credit ");
    co_await postCreditLegs(s, in, legs, creditPrefix, &tally, &credited);
    const QString ymd = in.date.toString(QStringLiteral("yyyy-MM-dd"));
    for (const PostingRow& row : in.rows) {
        if (row.discount <= 0.004 || !in.discountAccount) {
            continue;
        }
        const QString doc = discountKey(row);
        const qint64 account = *in.discountAccount;
        const std::optional<QString> failed =
            co_await writeOffOne(s, account, row.discount, ymd, row.id, doc);
        if (failed) {
            tally.failed(QStringLiteral("Discount on ") + row.label + QStringLiteral(": ") +
                         *failed);
        }
    }
    for (const PostingRow& row : in.rows) {
        if (!underpayments.contains(row.id)) {
            continue;
        }
        const QString doc = writeOffKey(row);
        const qint64 account = *in.writeOffAccount;
        const double amount = underpayments.value(row.id);
        const std::optional<QString> failed =
            co_await writeOffOne(s, account, amount, ymd, row.id, doc);
        if (failed) {
            tally.failed(QStringLiteral("Write-off: ") + *failed);
        }
    }
    co_await rememberDeposit(s, in);
    if (!s->endRequests()) {
        co_return;
    }
    if (tally.anyFailed()) {
        s->error(QStringLiteral("Payment saved. ") + tally.failures.join(QStringLiteral("; ")));
    } else {
        QString ref = textOfAnswer(data.value(QStringLiteral("payment_ref_no")));
        // The replacement goes under the same number, so the old reference serves when the answer
        // has none.
        if (ref.isEmpty()) {
            ref = textOfAnswer(in.receipt.value(QStringLiteral("reference")));
        }
        QString text = QStringLiteral("Payment ") + ref + QStringLiteral(" saved.");
        if (in.surcharge > 0.004) {
            text +=
                QStringLiteral(" Card surcharge ") + moneyText(in.surcharge) + QStringLiteral(".");
        }
        s->success(text);
    }
    s->recorded();
    // The host gets the id from the answer before the form closes; when the answer has no readable
    // id, it is not called.
    if (const std::optional<qint64> newId = wholeNumber(data.value(QStringLiteral("payment_id")))) {
        if (s->host.replaced) {
            s->host.replaced(*newId);
        }
    }
    s->close();
}

} // namespace

ReceivePaymentPosting::ReceivePaymentPosting(ReceivePaymentHost host)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->host = std::move(host);
    // Shares the state made here, so both pointers lead to the same host callbacks, write keys and
    // busy flag.
    m_core = m_shared;
}

QCoro::Task<void> ReceivePaymentPosting::record(ReceivePaymentInput input)
{
    // Hands runPress both flows, the new payment and the receipt edit, together with the input
    // itself, so a running posting works on values the form can no longer change.
    return runPress(m_shared, std::move(input), recordNewPayment, saveReceiptEdit);
}

// Returns the first reason that applies, so the order of the tests decides which message the user
// sees. Money with no invoice chosen is allowed, because it becomes an on-account credit; the
// first test refuses only when there are no paying rows, no credit legs and nothing left over.
std::optional<QString> ReceivePaymentPosting::refusal(const ReceivePaymentInput& in)
{
    const QList<CreditLeg> legs = creditLegsOf(in);
    const QList<int> paying = moneyRows(in);
    if (paying.isEmpty() && legs.isEmpty() && in.unapplied() <= 0.004) {
        return QStringLiteral("Nothing is applied to an invoice yet.");
    }
    if (in.writeOff && in.underpaid() > 0.004 && !in.writeOffAccount) {
        return QStringLiteral("Choose the account to write the underpayment off to.");
    }
    if (in.applied() > in.amount + 0.004) {
        return QStringLiteral("Applied ") + moneyText(in.applied()) +
               QStringLiteral(" is more than the ") + moneyText(in.amount) +
               QStringLiteral(" received.");
    }
    // The surcharge travels inside an invoice payment, and the on-account credit has no place for
    // it, so without a paying row there would be no request to carry it.
    if (in.surcharge > 0.004 && paying.isEmpty()) {
        return QStringLiteral(
            "A card surcharge is recorded with a payment on an invoice — apply the "
            "money to one first.");
    }
    QList<std::pair<QString, QString>> documents;
    // Rows that take only credit count as well: credit on a foreign invoice next to money on a
    // home-currency one is a mix of currencies.
    for (const int i : touchedRows(in, legs)) {
        documents.append({in.rows.at(i).label, in.rows.at(i).fxCurrency});
    }
    if (const std::optional<QString> mix = fxMixRefusal(documents, in.homeCurrency)) {
        return mix;
    }
    // Looks at paying rows only; a foreign invoice settled by credit alone sends no exchange rate
    // and needs none.
    const bool foreign =
        std::any_of(paying.begin(), paying.end(), [&](int i) { return in.rows.at(i).hasFx(); });
    if (foreign && in.fxRate <= 0) {
        return QStringLiteral("Enter the exchange rate for ") + in.fxCurrency +
               QStringLiteral(" first.");
    }
    if (foreign && in.surcharge > 0.004) {
        return QStringLiteral("A card surcharge cannot be added to a payment on a foreign-currency "
                              "invoice.");
    }
    return std::nullopt;
}

// Stricter than refusal() on one point: credit legs alone are not enough. An edited receipt must
// still hold money, on an invoice or as an overpayment, since otherwise there would be nothing
// left to replace it with.
std::optional<QString> ReceivePaymentPosting::editRefusal(const ReceivePaymentInput& in)
{
    const QList<int> paying = moneyRows(in);
    if (in.discounts() > 0.004 && !in.discountAccount) {
        return QStringLiteral("Choose the account the early-payment discounts go to.");
    }
    if (in.applied() > in.amount + 0.004) {
        return QStringLiteral("Applied ") + moneyText(in.applied()) +
               QStringLiteral(" is more than the ") + moneyText(in.amount) +
               QStringLiteral(" received.");
    }
    if (paying.isEmpty() && overpaymentOf(in) <= 0) {
        return QStringLiteral(
            "Nothing is applied to an invoice. To remove the payment, delete it on the receipt.");
    }
    if (in.surcharge > 0.004 && paying.isEmpty()) {
        return QStringLiteral(
            "A card surcharge is recorded with a payment on an invoice — apply the "
            "money to one first.");
    }
    if (in.writeOff && in.underpaid() > 0.004 && !in.writeOffAccount) {
        return QStringLiteral("Choose the account to write the underpayment off to.");
    }
    return std::nullopt;
}

std::pair<QString, QString> ReceivePaymentPosting::confirmation(const ReceivePaymentInput& in)
{
    const QList<CreditLeg> legs = creditLegsOf(in);
    const QList<int> paying = moneyRows(in);
    const double u = overpaymentOf(in);
    const double credit = legsTotal(legs);
    QString title;
    if (!paying.isEmpty() || !legs.isEmpty()) {
        title = !legs.isEmpty()
                    ? QStringLiteral("Settle ") + moneyText(in.applied() + credit) +
                          QStringLiteral(" for ") + in.contactName + QStringLiteral("?")
                    : QStringLiteral("Record ") + moneyText(in.applied() + u) +
                          QStringLiteral(" from ") + in.contactName + QStringLiteral("?");
    } else {
        title = QStringLiteral("Record ") + moneyText(u) + QStringLiteral(" as a credit for ") +
                in.contactName + QStringLiteral("?");
    }
    QString body;
    if (std::any_of(paying.begin(), paying.end(), [&](int i) { return in.rows.at(i).hasFx(); })) {
        double foreign = 0;
        for (const int i : paying) {
            const PostingRow& r = in.rows.at(i);
            // A row without a rate cannot be converted and is left out of the foreign total;
            // recordNewPayment sends no foreign amount for it either.
            if (r.hasFx() && r.rate > 0) {
                foreign += fxForeignFor(r.applied, r.fxForeignDue, r.rate);
            }
        }
        body += in.fxCurrency + QStringLiteral(" ") + QString::number(foreign, 'f', 2) +
                QStringLiteral(" at ") + plainRate(in.fxRate) + QStringLiteral(".\n\n");
    }
    const qsizetype n = touchedRows(in, legs).size();
    body += n > 0 ? QString::number(n) + QStringLiteral(" invoice(s) will be part- or fully paid.")
                  : QStringLiteral("No invoice is paid.");
    if (!legs.isEmpty()) {
        body += QStringLiteral("\n\n") + moneyText(credit) + QStringLiteral(" of it comes from ") +
                QString::number(distinctCreditNotes(in, legs)) +
                QStringLiteral(" credit note(s) and moves no money; ") + moneyText(in.applied()) +
                QStringLiteral(" is received as ") + in.method + QStringLiteral(".");
    }
    if (u > 0) {
        body += QStringLiteral("\n\nOVERPAYMENT: ") + moneyText(u) +
                QStringLiteral(" is left as a credit for ") + in.contactName +
                QStringLiteral(" to use later.");
    }
    if (in.underpaid() > 0.004) {
        body +=
            QStringLiteral("\n\nUNDERPAYMENT: ") + moneyText(in.underpaid()) +
            (in.writeOff ? QStringLiteral(" is written off.") : QStringLiteral(" stays owing."));
    }
    // amount excludes the surcharge, so the card is charged the sum of both: 100.00 and 1.50 are
    // shown as 101.50 in all.
    if (in.surcharge > 0.004) {
        body += QStringLiteral("\n\nCARD SURCHARGE: ") + moneyText(in.surcharge) +
                QStringLiteral(" (") + in.surchargePctText +
                QStringLiteral("%) is charged on the card as well — ") +
                moneyText(in.amount + in.surcharge) + QStringLiteral(" in all — and ") +
                in.surchargeRecordedAs + QStringLiteral(".");
    }
    return {title, body};
}

// The amount is everything received, any overpayment included, while the invoice count covers only
// rows that receive money. Rows settled by credit alone show up just in the credit paragraph.
std::pair<QString, QString> ReceivePaymentPosting::editConfirmation(const ReceivePaymentInput& in)
{
    const QList<CreditLeg> legs = creditLegsOf(in);
    const double u = overpaymentOf(in);
    const QString editRef = textOfAnswer(in.receipt.value(QStringLiteral("reference")));
    const QString title =
        QStringLiteral("Save the changes to payment ") + editRef + QStringLiteral("?");
    QString body = moneyText(in.amount) + QStringLiteral(" from ") + in.contactName +
                   QStringLiteral(", applied to ") + QString::number(moneyRows(in).size()) +
                   QStringLiteral(" invoice(s).");
    if (u > 0) {
        body += QStringLiteral("\n\n") + moneyText(u) + QStringLiteral(" is left as a credit.");
    }
    if (in.surcharge > 0.004) {
        body += QStringLiteral("\n\nCARD SURCHARGE: ") + moneyText(in.surcharge) +
                QStringLiteral(" (") + in.surchargePctText + QStringLiteral("%) — ") +
                moneyText(in.amount + in.surcharge) +
                QStringLiteral(" charged to the card in all.");
    }
    // Concerns only a receipt whose surcharge was recorded as an invoice. A surcharge of nothing
    // announces that this invoice is deleted, any other that it stays with the new figures. The
    // text only announces it; no separate request is made for that invoice here.
    if (in.editSurchargeIsInvoice) {
        body += in.surcharge <= 0.004 ? QStringLiteral("\n\nInvoice ") + in.editSurchargeInvoiceNo +
                                            QStringLiteral(", the surcharge, is deleted.")
                                      : QStringLiteral("\n\nThe surcharge stays invoice ") +
                                            in.editSurchargeInvoiceNo +
                                            QStringLiteral(", at the new amount and date.");
    }
    if (!legs.isEmpty()) {
        body += QStringLiteral("\n\n") + moneyText(legsTotal(legs)) +
                QStringLiteral(" of credit from ") +
                QString::number(distinctCreditNotes(in, legs)) +
                QStringLiteral(" credit note(s) is applied as well; it moves no money.");
    }
    if (in.discounts() > 0.004) {
        body += QStringLiteral("\n\n") + moneyText(in.discounts()) +
                QStringLiteral(" of early-payment discount is taken as well.");
    }
    body +=
        QStringLiteral("\n\nThe payment and its surcharge are replaced together, under the same "
                       "number.");
    return {title, body};
}

namespace {

// A free coroutine with parameters by value: a coroutine lambda would lose its captures if the
// std::function holding it were destroyed during the wait. The QPointer turns null once the state
// is deleted, and then nothing is loaded.
QCoro::Task<void> reloadState(QPointer<ReceivePaymentState> state,
                              std::optional<QMap<qint64, double>> keep)
{
    if (state && !state->closed()) {
        co_await state->load(keep);
    }
}

} // namespace

// Takes a copy of the form at the moment of the press. Rows and credits keep the order they have
// in the state, because credit legs refer to them by position. A row without foreign-currency data
// keeps the default currency and foreign amount.
ReceivePaymentInput postingInputOf(const ReceivePaymentState& state)
{
    ReceivePaymentInput in;
    in.contactId = state.contactId;
    in.contactName = state.contactName;
    for (const OpenInvoice& r : state.rows) {
        PostingRow row;
        row.id = r.id;
        row.label = r.label;
        row.due = r.due();
        row.applied = r.applied;
        row.creditApplied = r.creditApplied;
        row.discount = r.discount;
        if (r.fx) {
            row.fxCurrency = r.fx->currency;
            row.fxForeignDue = r.fx->foreignDue;
        }
        row.rate = r.rate;
        in.rows.append(row);
    }
    for (const OpenCredit& c : state.credits) {
        in.credits.append(PostingCredit{c.id, c.label, c.applied});
    }
    in.amount = state.amount();
    in.surcharge = state.surcharge();
    in.surchargePct = state.surchargePct;
    in.surchargePctText = surchargePercentText(state.surchargePct);
    in.surchargeRecordedAs = state.surchargeRecordedAs();
    in.method = state.method;
    in.reference = state.referenceText;
    in.date = state.date;
    in.depositTo = state.depositTo;
    in.depositToSent = state.depositToSent();
    // As long as there are no accounts the field counts as not shown, so rememberDeposit leaves
    // the remembered account alone.
    in.depositFieldShown = state.accounts && state.accounts->showsField(MoneyDirection::received);
    in.writeOff = state.writeOff;
    in.writeOffAccount = state.writeOffAccount;
    in.discountAccount = state.discountAccount;
    in.fxRate = state.fxRate();
    in.fxCurrency = state.fxCurrency();
    in.homeCurrency = BusinessCurrencies::home();
    if (state.receipt) {
        in.receipt = *state.receipt;
        in.originalReference = state.originalReference;
        // Compared with a JSON true, so a missing field, a number or a text such as "true" does
        // not count as a surcharge invoice.
        if (const std::optional<QJsonObject> s = state.editSurcharge();
            s && s->value(QStringLiteral("invoice")) == QJsonValue(true)) {
            in.editSurchargeIsInvoice = true;
            in.editSurchargeInvoiceNo = textOfAnswer(s->value(QStringLiteral("invoice_no")));
        }
    }
    return in;
}

// Fills in only callbacks that are still unset, so a host that brings its own reload or
// rememberDeposit keeps it. The reload holds a QPointer, not the raw pointer, because it may be
// called after the state is gone.
void bindHostToState(ReceivePaymentHost& host, ReceivePaymentState* state)
{
    bindFormHostToState(host, state);
    const QPointer<ReceivePaymentState> s(state);
    if (!host.reload) {
        host.reload = [s](std::optional<QMap<qint64, double>> keep) {
            return reloadState(s, keep);
        };
    }
    if (!host.rememberDeposit) {
        host.rememberDeposit = [](qint64 id) {
            return PaymentAccounts::remember(MoneyDirection::received, id);
        };
    }
}
