// One recorded payment as its receipt page reads it, and the changes the page makes: GET
// payments/<id> (received and bill payments alike), POST qb/void {kind: "payment", id} and PUT
// payments/<id>/deposit-to {deposit_account_id, confirm_deposited}, and PUT payments/<id>
// {amount, paid_on, method?, reference?} for a payment on one document.
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"
#include "books_backend/books_open_items.h"
#include "books_backend/books_pay_bills.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace books {

namespace {

// The demo settings' Undeposited Funds account.
constexpr qint64 kUndepositedAccount = 8;

// The cents are divided as a double and written with two decimals, so 12345 gives "123.45" and 5
// gives "0.05".
QString cents2(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

// Ids and amounts may arrive as JSON numbers or as text, and both have to compare alike. A whole
// number loses its decimal point (5001.0 gives "5001"), another number keeps up to 15 significant
// digits, and null or a missing key gives an empty string.
QString plainText(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == std::floor(d) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    return v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString().trimmed();
}

// The status goes out as the HTTP code, while the body carries success 0 and the message to show.
Answer refusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// A payment with no account set is shown under account 8, Undeposited Funds. Any other id has its
// name looked up from the id's text.
QJsonObject accountOf(std::optional<qint64> id)
{
    const qint64 shown = id.value_or(kUndepositedAccount);
    return QJsonObject{{QStringLiteral("id"), shown},
                       {QStringLiteral("name"), shown == kUndepositedAccount
                                                    ? accounts::kUndeposited
                                                    : accounts::deposit(QString::number(shown))}};
}

} // namespace

// Answers with nullopt when the method and path are not handled here, so a caller can tell "not
// mine" from a refusal. GET is served first and needs no body; the writes then share one JSON
// parse and split into void, change in place and change of account. Each branch returns, so the
// code at the end is reached by deposit-to alone.
std::optional<Answer> BooksBackend::paymentReceiptAnswer(const QByteArray& method,
                                                         const QString& path,
                                                         const QHttpServerRequest& request)
{
    // Both patterns are anchored at each end, so one path can never match both. The PUT code below
    // relies on this when it tells the two changes apart by record.hasMatch() alone.
    static const QRegularExpression kRecord(QStringLiteral("^payments/(\\d+)$"));
    static const QRegularExpression kDepositTo(QStringLiteral("^payments/(\\d+)/deposit-to$"));
    const QRegularExpressionMatch record = kRecord.match(path);
    const QRegularExpressionMatch depositTo = kDepositTo.match(path);
    // The method counts as much as the path: DELETE payments/12 matches the record pattern but is
    // not claimed here, as paymentsListAnswer handles it.
    const bool known = (method == "GET" && record.hasMatch()) ||
                       (method == "PUT" && (depositTo.hasMatch() || record.hasMatch())) ||
                       (method == "POST" && path == QStringLiteral("qb/void"));
    if (!known) {
        return std::nullopt;
    }
    // The live payment of that id and whether it pays bills; none for an unknown or replaced one.
    const auto find = [this](qint64 id) -> std::pair<ReceivedPayment*, bool> {
        // The pointer handed back refers to the element in the member list, so changes made
        // through it are kept. It must not be used after the list grows. Received payments are
        // searched first and win if both lists hold the id.
        for (ReceivedPayment& p : m_receivedPayments) {
            if (p.id == id && !p.replaced) {
                return {&p, false};
            }
        }
        (void)billBook();
        // The call above drops its result and is made for its effect alone, before the bill
        // payments are read.
        for (BillPayment& p : m_billPayments) {
            if (p.id == id && !p.replaced) {
                return {&p, true};
            }
        }
        return {nullptr, false};
    };

    if (method == "GET") {
        // An id too long for 64 bits converts to 0, and is then looked up like any other id.
        const auto [p, paysBills] = find(record.captured(1).toLongLong());
        if (!p) {
            return std::nullopt; // the older reader answers "Payment not found."
        }
        QJsonArray allocations;
        // The total starts from the part left as credit, so it covers money that sits on no
        // document. With a credit of 500 cents and allocations of 10000 and 2500, it ends as
        // 13000, shown as "130.00".
        qint64 total = p->creditCents;
        QString contactName;
        for (const auto& [doc, cents] : p->allocations) {
            total += cents;
            std::optional<QJsonObject> document;
            qint64 owed = 0;
            // What is owed is read now, not as it stood when the payment was made, so
            // settled_in_full follows later payments and voids too.
            if (paysBills) {
                document = billBook().bill(doc);
                owed = billBook().owedCents(doc);
            } else {
                // A sale that open items does not hold is looked up through saleFor for its
                // details. Its owed amount stays 0, so its row reads as settled.
                document = openItems().sale(doc);
                owed = document ? openItems().dueCents(doc) : 0;
                if (!document) {
                    document = saleFor(doc);
                }
            }
            QJsonObject a{{QStringLiteral("payment_id"), p->id},
                          {QStringLiteral("parent_payment_id"), QJsonValue::Null},
                          {QStringLiteral("transaction_id"), doc},
                          {QStringLiteral("amount"), cents2(cents)},
                          {QStringLiteral("type"),
                           paysBills ? QStringLiteral("purchase") : QStringLiteral("sell")},
                          {QStringLiteral("settled_in_full"), owed <= 0}};
            // An allocation whose document cannot be found still gets a row with its id and
            // amount; it just lacks the number, date and document total.
            if (document) {
                const QString number = plainText(document->value(
                    paysBills ? QStringLiteral("ref_no") : QStringLiteral("invoice_no")));
                a.insert(QStringLiteral("number"), number);
                a.insert(QStringLiteral("date"),
                         document->value(QStringLiteral("transaction_date")));
                a.insert(QStringLiteral("document_total"),
                         document->value(QStringLiteral("final_total")));
                // The first document that gives a name decides the contact shown for the whole
                // payment.
                if (contactName.isEmpty()) {
                    contactName = plainText(document->value(QStringLiteral("contact")));
                }
            }
            allocations.append(a);
        }
        // The deposit reference is built from the payment id, so payment 5001 shows "DEP-5001". A
        // payment not yet deposited sends an empty list.
        QJsonArray deposits;
        if (p->deposited) {
            deposits.append(
                QJsonObject{{QStringLiteral("ref_no"), QStringLiteral("DEP-%1").arg(p->id)}});
        }
        QJsonObject data{{QStringLiteral("id"), p->id},
                         {QStringLiteral("contact_id"), p->contactId},
                         {QStringLiteral("contact_name"), contactName},
                         {QStringLiteral("reference"), p->refNo},
                         {QStringLiteral("method"), p->method},
                         {QStringLiteral("paid_on"), p->paidOn},
                         {QStringLiteral("note"), p->note},
                         {QStringLiteral("cheque_number"), p->chequeNumber},
                         {QStringLiteral("card_transaction_number"), p->cardReference},
                         {QStringLiteral("total"), cents2(total)},
                         {QStringLiteral("credit"), cents2(p->creditCents)},
                         {QStringLiteral("is_advance"), false},
                         {QStringLiteral("allocations"), allocations},
                         {QStringLiteral("credits"), QJsonArray()},
                         {QStringLiteral("deposit_to"),
                          QJsonObject{{QStringLiteral("direction"),
                                       paysBills ? QStringLiteral("out") : QStringLiteral("in")},
                                      {QStringLiteral("available"), true},
                                      {QStringLiteral("current"), accountOf(p->depositAccountId)},
                                      {QStringLiteral("deposits"), deposits}}}};
        // The surcharge is kept out of the total and added only in "charged": a total of 100.00
        // with a surcharge of 3.00 gives 103.00. Without a surcharge both keys are absent.
        if (p->surchargeCents > 0) {
            data.insert(QStringLiteral("surcharge"),
                        QJsonObject{{QStringLiteral("amount"), cents2(p->surchargeCents)},
                                    {QStringLiteral("pct"), p->surchargePct},
                                    {QStringLiteral("ref_no"), p->surchargeJournalRef}});
            data.insert(QStringLiteral("charged"), cents2(total + p->surchargeCents));
        }
        if (paysBills) {
            // The cheque's own record once the cheque book knows it; else whether it waits.
            const std::optional<QJsonObject> cheque = chequeRecordOf(p->id);
            data.insert(QStringLiteral("cheque"),
                        cheque ? *cheque
                               : QJsonObject{{QStringLiteral("to_be_printed"), p->printLater}});
        }
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
    }

    // GET has returned by now, so only the writes need a body. Valid JSON that is not an object,
    // such as an array, is refused as well.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return refusal(422, QStringLiteral("The request is not JSON."));
    }
    const QJsonObject body = doc.object();

    if (method == "POST") {
        if (plainText(body.value(QStringLiteral("kind"))) != QStringLiteral("payment")) {
            return refusal(422, QStringLiteral("Only payments can be voided here."));
        }
        // The id may be sent as 5001 or "5001". Text that is not a number becomes 0, which the
        // check below turns into a 404.
        const qint64 id = plainText(body.value(QStringLiteral("id"))).toLongLong();
        const auto [p, paysBills] = find(id);
        if (id <= 0 || !p) {
            return refusal(404, QStringLiteral("That payment no longer exists."));
        }
        // What it took off its documents goes back on them, and its journals are reversed.
        for (const auto& [documentId, cents] : p->allocations) {
            // Each document gets back the exact cents this payment took. A bill is restored
            // directly, while an open-items sale receives a positive amount marked is_return.
            if (paysBills) {
                billBook().restore(documentId, cents);
            } else if (openItems().sale(documentId)) {
                openItems().addPayment(documentId,
                                       QJsonObject{{QStringLiteral("amount"), cents2(cents)},
                                                   {QStringLiteral("is_return"), 1},
                                                   {QStringLiteral("method"), p->method},
                                                   {QStringLiteral("payment_id"), p->id}});
            }
        }
        // The reversal carries today's date rather than the payment's own paid_on.
        reversePaymentJournals(ledger(), p->journalIds, p->refNo, QDate::currentDate());
        // The row stays in its list but find skips it from now on. A second void of the same id
        // therefore gets a 404 and cannot put the money back twice.
        p->replaced = true;
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("msg"), QStringLiteral("Voided.")}});
    }

    // GET and POST have both returned above, so a match here means PUT.
    if (record.hasMatch()) {
        // PUT payments/<id>: one row on one document changed in place.
        const auto [p, paysBills] = find(record.captured(1).toLongLong());
        if (!p) {
            return refusal(404, QStringLiteral("That payment no longer exists."));
        }
        // Exactly one allocation is required because the code below rewrites the first one. A
        // payment held wholly as credit has none and is refused too, which keeps first() from
        // being called on an empty list.
        if (p->allocations.size() != 1) {
            return refusal(422, QStringLiteral("This payment covers several documents."));
        }
        // Rounding matters because 19.99 * 100 comes out just under 1999 as a double, and plain
        // truncation would lose a cent. Text that does not read as a number gives 0 and is refused
        // next.
        const qint64 cents =
            qint64(std::llround(plainText(body.value(QStringLiteral("amount"))).toDouble() * 100));
        if (cents <= 0) {
            return refusal(422, QStringLiteral("The amount has to be more than zero."));
        }
        // Both names are bound to the stored allocation, so assigning oldCents further down
        // changes the payment itself.
        auto& [documentId, oldCents] = p->allocations.first();
        if (paysBills) {
            // The old amount goes back first so that the new one is checked against all the bill
            // could owe. If a bill of 250.00 has 100.00 paid by this payment, it owes 150.00;
            // after the restore it owes 250.00, so 200.00 is accepted and 260.00 is not.
            billBook().restore(documentId, oldCents);
            if (!billBook().relieve(documentId, cents,
                                    QJsonObject{{QStringLiteral("payment_id"), p->id}})) {
                // The failed change is undone by taking the old amount again, so the refusal
                // leaves the bill owing what it did before.
                billBook().relieve(documentId, oldCents,
                                   QJsonObject{{QStringLiteral("payment_id"), p->id}});
                return refusal(422, QStringLiteral("That is more than the bill owes."));
            }
        } else if (openItems().sale(documentId)) {
            // Here the limit is worked out before anything is written, so a refusal needs no undo.
            // With 40.00 still due and an old amount of 60.00, up to 100.00 is accepted.
            if (cents > openItems().dueCents(documentId) + oldCents) {
                return refusal(422, QStringLiteral("That is more than the invoice owes."));
            }
            // The old amount is cancelled by a returned line and the new one added as a line of
            // its own, both under the same payment id.
            openItems().addPayment(documentId,
                                   QJsonObject{{QStringLiteral("amount"), cents2(oldCents)},
                                               {QStringLiteral("is_return"), 1},
                                               {QStringLiteral("method"), p->method},
                                               {QStringLiteral("payment_id"), p->id}});
            openItems().addPayment(documentId,
                                   QJsonObject{{QStringLiteral("amount"), cents2(cents)},
                                               {QStringLiteral("method"), p->method},
                                               {QStringLiteral("payment_id"), p->id}});
        }
        // The payment is touched only after its document has accepted the new amount, so none of
        // the refusals above leaves it half changed.
        oldCents = cents;
        p->paidOn = plainText(body.value(QStringLiteral("paid_on")));
        if (body.contains(QStringLiteral("method"))) {
            p->method = plainText(body.value(QStringLiteral("method")));
        }
        // The method has to be set before this step, since it decides where the reference goes. A
        // body that turns a card payment into a cheque stores its reference as the cheque number.
        if (body.contains(QStringLiteral("reference"))) {
            const QString reference = plainText(body.value(QStringLiteral("reference")));
            (p->method == QStringLiteral("cheque") ? p->chequeNumber : p->cardReference) =
                reference;
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("payment_id"), p->id}}}});
    }

    // PUT payments/<id>/deposit-to
    const auto [p, paysBills] = find(depositTo.captured(1).toLongLong());
    (void)paysBills;
    if (!p) {
        return refusal(404, QStringLiteral("That payment no longer exists."));
    }
    // The flag catches text such as "12a", and the second test catches zero and negative ids.
    bool ok = false;
    const qint64 account =
        plainText(body.value(QStringLiteral("deposit_account_id"))).toLongLong(&ok);
    if (!ok || account <= 0) {
        return refusal(422, QStringLiteral("Choose the account."));
    }
    // Moving a deposited payment takes a second request with confirm_deposited sent as 1 or "1"; a
    // JSON true reads as "true" and does not count. Until then the answer is 409 and the account
    // stays as it was.
    if (p->deposited &&
        plainText(body.value(QStringLiteral("confirm_deposited"))) != QStringLiteral("1")) {
        return refusal(409, QStringLiteral("This transaction has been deposited."));
    }
    // GET payments/<id> shows this account as the current one under deposit_to.
    p->depositAccountId = account;
    return Answer::json(200,
                        QJsonObject{{QStringLiteral("success"), 1},
                                    {QStringLiteral("msg"), QStringLiteral("Account changed.")}});
}

// Pays off whatever the demo sale still owes with a cheque taken ten days ago and already
// deposited, which gives the receipt page a deposit row and the 409 answer to show. It does
// nothing when open items lacks that sale.
void BooksBackend::addDemoDepositedReceipt()
{
    const qint64 sale = openitems::kInv45Days;
    const std::optional<QJsonObject> row = openItems().sale(sale);
    if (!row) {
        return;
    }
    ReceivedPayment p;
    // The id follows from the list's length: with two payments recorded, the next is 5003. Voiding
    // and deleting flag a payment instead of taking it out, so they do not make an id come round
    // again.
    p.id = 5001 + qint64(m_receivedPayments.size());
    p.refNo = QStringLiteral("PMT-%1").arg(++m_nextPaymentRef);
    p.contactId = plainText(row->value(QStringLiteral("contact_id")));
    p.method = QStringLiteral("cheque");
    p.chequeNumber = QStringLiteral("2207");
    p.paidOn = QDate::currentDate().addDays(-10).toString(QStringLiteral("yyyy-MM-dd")) +
               QStringLiteral(" 10:00:00");
    p.depositAccountId = 1;
    // The amount due has to be read before the payment line is added, because that line lowers it.
    const qint64 cents = openItems().dueCents(sale);
    openItems().addPayment(sale, QJsonObject{{QStringLiteral("amount"), cents2(cents)},
                                             {QStringLiteral("method"), p.method},
                                             {QStringLiteral("paid_on"), p.paidOn},
                                             {QStringLiteral("payment_id"), p.id},
                                             {QStringLiteral("deposit_account_id"), 1}});
    // The allocation holds the same cents as the line on the sale, so a later void gives back
    // exactly what was taken.
    p.allocations.append({sale, cents});
    p.deposited = true;
    m_receivedPayments.append(p);
}

} // namespace books
