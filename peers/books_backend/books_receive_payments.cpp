// Money received on documents: one payment per document, money left on account, customer
// credits used on documents, write-offs, and the replacement of a recorded receipt. Each write
// posts to the stand-in's ledger; a fault switch per document fails a request before anything
// is recorded or loses its answer after.
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"
#include "books_backend/books_payment_wire.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace books {

namespace {

using namespace paywire;

// The write routes answer through this once their work is recorded. The GET route builds its own
// answer, as it has no message to give.
Answer receiveOk(const QJsonObject& data, const QString& msg)
{
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"), msg},
                                         {QStringLiteral("data"), data}});
}

// The demo settings' Undeposited Funds account (accounting/payment-accounts).
constexpr qint64 kUndepositedId = 8;

// No account and the Undeposited Funds id both give the same ledger name, so a body that leaves
// the account out posts as one that names account 8. Another id, such as 12, goes to
// `accounts::deposit` as the text "12".
QString depositAccountName(const std::optional<qint64>& id)
{
    if (!id || *id == kUndepositedId) {
        return accounts::kUndeposited;
    }
    return accounts::deposit(QString::number(*id));
}

// Gives no account when the text is not a whole number or is zero or less, so "abc", "0" and "-3"
// are treated like a missing field. `depositAccountName` then turns that into Undeposited Funds.
std::optional<qint64> accountIdIn(const QJsonObject& body)
{
    const QString text = wireText(body.value(QStringLiteral("deposit_account_id")));
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

// Undoes journals by posting their mirror image, leaving the first entries in the ledger. An entry
// of 5000 cents debited to Undeposited Funds and credited to the receivable comes back as 5000
// debited to the receivable and credited to Undeposited Funds. The `reversed` flag is set here but
// not read, so pass an id just once.
void reversePaymentJournals(Ledger& ledger, const QList<int>& journalIds, const QString& memo,
                            const QDate& date)
{
    for (const int journalId : journalIds) {
        // An id the ledger does not hold is skipped, and the rest are still reversed.
        if (Journal* j = ledger.journal(journalId)) {
            Journal back;
            back.kind = QStringLiteral("reversal");
            back.saleId = j->saleId;
            back.date = date;
            back.memo = memo;
            for (const JournalLine& line : j->lines) {
                // Debit and credit change places; the contact stays, so the amount returns to the
                // same customer's balance.
                back.lines.append(
                    JournalLine{line.account, line.credit, line.debit, line.contactId});
            }
            // The last use of `j` comes before the post, since adding a journal may move the
            // ledger's storage and leave the pointer dangling.
            j->reversed = true;
            ledger.post(back);
        }
    }
}

// Arms a fault for the next `count` requests on one key, for example "payment:3001". The id is a
// document's for "payment", "credit" and "write-off", a contact's for "contact" and a payment's
// for "receipt". Arming the same key again replaces the fault and its count.
void BooksBackend::setReceiveFault(const QString& kind, qint64 id, ReceiveFault fault, int count)
{
    m_receiveFaults.insert(kind + QLatin1Char(':') + QString::number(id), {fault, count});
}

// Uses up one turn of the armed fault. With a count of 2, two calls return it and the third finds
// nothing; a count of zero or less never fires.
std::optional<ReceiveFault> BooksBackend::takeReceiveFault(const QString& kind, qint64 id)
{
    const QString key = kind + QLatin1Char(':') + QString::number(id);
    auto it = m_receiveFaults.find(key);
    if (it == m_receiveFaults.end() || it->second <= 0) {
        return std::nullopt;
    }
    // Copied out first, because erasing the entry below invalidates `it`.
    const ReceiveFault fault = it->first;
    if (--it->second <= 0) {
        m_receiveFaults.erase(it);
    }
    return fault;
}

// The flag decides whether a receipt can be replaced without confirmation. An unknown id changes
// nothing.
void BooksBackend::setPaymentDeposited(qint64 paymentId, bool deposited)
{
    for (ReceivedPayment& p : m_receivedPayments) {
        if (p.id == paymentId) {
            p.deposited = deposited;
        }
    }
}

// Returns a copy, so changing it does not change the record. Replaced payments are found too; a
// caller that wants live ones has to test `replaced`, as the GET route does.
std::optional<ReceivedPayment> BooksBackend::receivedPayment(qint64 id) const
{
    for (const ReceivedPayment& p : m_receivedPayments) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

// Gathers what has reduced one document from three lists: payments, credits applied and
// write-offs. Money left on account and surcharges are left out, as they belong to no document.
QJsonArray BooksBackend::receivedPaymentLines(qint64 documentId) const
{
    QJsonArray lines;
    for (const ReceivedPayment& p : m_receivedPayments) {
        // A replaced receipt and its replacement are both in the list; counting the two would take
        // the same money off the document twice.
        if (p.replaced) {
            continue;
        }
        // A payment can cover several documents, and one that names this document in two
        // allocations gives two lines.
        for (const auto& [doc, cents] : p.allocations) {
            if (doc == documentId) {
                lines.append(QJsonObject{{QStringLiteral("amount"), centsText(cents)},
                                         {QStringLiteral("is_return"), 0},
                                         {QStringLiteral("payment_id"), p.id}});
            }
        }
    }
    // A credit's line carries `credit_id` where a payment's carries `payment_id`, which lets a
    // reader tell the sources apart.
    for (const CreditApplication& c : m_creditApplications) {
        if (c.documentId == documentId) {
            lines.append(QJsonObject{{QStringLiteral("amount"), centsText(c.cents)},
                                     {QStringLiteral("is_return"), 0},
                                     {QStringLiteral("credit_id"), c.creditId}});
        }
    }
    for (const WriteOff& w : m_writeOffs) {
        if (w.documentId == documentId) {
            lines.append(QJsonObject{{QStringLiteral("amount"), centsText(w.cents)},
                                     {QStringLiteral("is_return"), 0},
                                     {QStringLiteral("write_off"), true}});
        }
    }
    return lines;
}

// Adds up the text amounts of the lines above, so credits and write-offs count as received along
// with payments.
double BooksBackend::receivedOn(qint64 documentId) const
{
    double total = 0;
    for (const QJsonValue& v : receivedPaymentLines(documentId)) {
        total += wireNumber(v.toObject().value(QStringLiteral("amount")));
    }
    // Sums of doubles drift: 0.1 + 0.2 gives 0.30000000000000004, which times 100 rounds to 30 and
    // comes back as 0.3.
    return std::round(total * 100.0) / 100.0;
}

// Answers the receive-payment routes, and gives nothing for other requests so that the caller can
// try elsewhere. A write goes in a fixed order: parse the body, take the armed fault, refuse if it
// is `failBefore`, check the values, record, then pass the answer through `withFault`. A refused
// amount therefore still uses up a fault, while a body that is not JSON does not.
std::optional<Answer> BooksBackend::receivePaymentAnswer(const QByteArray& method,
                                                         const QString& path,
                                                         const QHttpServerRequest& request)
{
    // The patterns are anchored at both ends, so `payments/5001` and `payments/5001/receipt` match
    // different ones. A credit's id may hold letters, unlike the ids of documents and payments.
    static const QRegularExpression kPayment(QStringLiteral("^retail/transaction/(\\d+)/payment$"));
    static const QRegularExpression kCredit(QStringLiteral("^sell-return/([A-Za-z0-9_-]+)/apply$"));
    static const QRegularExpression kReceipt(QStringLiteral("^payments/(\\d+)/receipt$"));
    static const QRegularExpression kRecord(QStringLiteral("^payments/(\\d+)$"));
    const QRegularExpressionMatch payment = kPayment.match(path);
    const QRegularExpressionMatch credit = kCredit.match(path);
    const QRegularExpressionMatch receipt = kReceipt.match(path);
    const QRegularExpressionMatch record = kRecord.match(path);
    // Method and path have to fit together: a GET on a receipt path is not known here. The last
    // block of the method relies on this, as a request that reaches it can only be the PUT of a
    // receipt.
    const bool known =
        (method == "POST" &&
         (payment.hasMatch() || credit.hasMatch() || path == QStringLiteral("contactapi-payment") ||
          path == QStringLiteral("qb/receive-payments/write-off"))) ||
        (method == "PUT" && receipt.hasMatch()) || (method == "GET" && record.hasMatch());
    if (!known) {
        return std::nullopt;
    }

    // Handled before the body is parsed, since a GET carries none and would be refused as not
    // JSON.
    if (method == "GET") {
        const std::optional<ReceivedPayment> p = receivedPayment(record.captured(1).toLongLong());
        // A replaced payment reads as gone; its replacement has an id of its own.
        if (!p || p->replaced) {
            return refusal(404, QStringLiteral("Payment not found."));
        }
        QJsonArray allocations;
        qint64 total = 0;
        for (const auto& [doc, cents] : p->allocations) {
            total += cents;
            // The open items are asked first and the other sales second. If neither knows the
            // document, the allocation still goes out with its id and amount, without number,
            // total or date.
            std::optional<QJsonObject> sale = openItems().sale(doc);
            if (!sale) {
                sale = saleFor(doc);
            }
            QJsonObject a{{QStringLiteral("transaction_id"), doc},
                          {QStringLiteral("amount"), centsText(cents)},
                          {QStringLiteral("type"), QStringLiteral("sell")}};
            if (sale) {
                a.insert(QStringLiteral("number"), sale->value(QStringLiteral("invoice_no")));
                a.insert(QStringLiteral("document_total"),
                         sale->value(QStringLiteral("final_total")));
                a.insert(QStringLiteral("date"), sale->value(QStringLiteral("transaction_date")));
            }
            allocations.append(a);
        }
        // The total is what went to documents plus what stayed on account: 40.00 on an invoice and
        // 10.00 of credit give 50.00. The surcharge is reported apart and not added.
        total += p->creditCents;
        QJsonObject data{{QStringLiteral("id"), p->id},
                         {QStringLiteral("reference"), p->refNo},
                         {QStringLiteral("method"), p->method},
                         {QStringLiteral("paid_on"), p->paidOn},
                         {QStringLiteral("note"), p->note},
                         {QStringLiteral("cheque_number"), p->chequeNumber},
                         {QStringLiteral("card_transaction_number"), p->cardReference},
                         {QStringLiteral("contact_id"), p->contactId},
                         {QStringLiteral("total"), centsText(total)},
                         {QStringLiteral("credit"), centsText(p->creditCents)},
                         {QStringLiteral("is_deposited"), p->deposited},
                         {QStringLiteral("allocations"), allocations}};
        if (p->depositAccountId) {
            data.insert(QStringLiteral("deposit_to"),
                        QJsonObject{{QStringLiteral("current"),
                                     QJsonObject{{QStringLiteral("id"), *p->depositAccountId}}}});
        }
        if (p->surchargeCents > 0) {
            const QJsonObject s{{QStringLiteral("amount"), centsText(p->surchargeCents)},
                                {QStringLiteral("pct"), p->surchargePct}};
            // The field's name tells how the surcharge was booked: `surcharge` when it has no
            // invoice, `surcharge_invoice` with the number when it has one.
            if (p->surchargeInvoiceNo.isEmpty()) {
                data.insert(QStringLiteral("surcharge"), s);
            } else {
                QJsonObject inv = s;
                inv.insert(QStringLiteral("invoice_no"), p->surchargeInvoiceNo);
                data.insert(QStringLiteral("surcharge_invoice"), inv);
            }
        }
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
    }

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    // An empty body fails to parse, and an array parses but has no fields to read; both are
    // refused before a fault is taken.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return refusal(422, QStringLiteral("The request is not JSON."));
    }
    const QJsonObject body = doc.object();
    const QString paidOn = wireText(body.value(QStringLiteral("paid_on")));
    // Only the first ten characters are parsed, so a time after the day does no harm. Text of
    // another shape gives an invalid date, which goes on to the journals as it is. The payment
    // keeps the whole text.
    const QDate date = QDate::fromString(paidOn.left(10), QStringLiteral("yyyy-MM-dd"));
    // Looks in the same two places as the GET route, and gives an empty text when the document is
    // in neither.
    const auto contactOf = [this](qint64 documentId) {
        std::optional<QJsonObject> sale = openItems().sale(documentId);
        if (!sale) {
            sale = saleFor(documentId);
        }
        return sale ? wireText(sale->value(QStringLiteral("contact_id"))) : QString();
    };
    // The money moves from the receivable into the deposit account, and the surcharge into its
    // income account.
    const auto postPayment = [this, date](ReceivedPayment& p) {
        // Takes the payment by reference because it writes back the ids of the journals it posts.
        // Contact, allocations, credit and surcharge have to be filled in before the call.
        for (const auto& [documentId, cents] : p.allocations) {
            // An open sale of the book takes the payment as one of its lines, which posts it.
            if (openItems().sale(documentId)) {
                QJsonObject line{{QStringLiteral("amount"), centsText(cents)},
                                 {QStringLiteral("method"), p.method},
                                 {QStringLiteral("paid_on"), p.paidOn},
                                 {QStringLiteral("payment_id"), p.id}};
                if (p.depositAccountId) {
                    line.insert(QStringLiteral("deposit_account_id"), *p.depositAccountId);
                }
                openItems().addPayment(documentId, line);
                // Skips the journal below, which would post the same money a second time. No
                // journal id is kept for this allocation, so replacing the receipt undoes it with
                // a refund line instead.
                continue;
            }
            (void)openItems().applyToCharge(documentId, cents);
            Journal j;
            j.kind = QStringLiteral("payment");
            j.saleId = documentId;
            j.date = date;
            j.memo = p.refNo;
            // For a document outside the open sales, 25.00 debits the deposit account with 2500
            // cents and credits the receivable with the same, keeping the journal balanced.
            j.lines = {JournalLine{depositAccountName(p.depositAccountId), cents, 0, {}},
                       JournalLine{accounts::kReceivable, 0, cents, p.contactId}};
            if (const auto id = ledger().post(j)) {
                // These ids are what `reversePaymentJournals` later undoes; a journal missing from
                // the list would stay in force after a replacement.
                p.journalIds.append(*id);
            }
        }
        // Posts money that belongs to no document, so the journal has no sale id. Credit lowers
        // the contact's receivable, a surcharge goes to income, and zero or less posts nothing.
        const auto postExtra = [&](qint64 cents, bool surcharge) {
            if (cents <= 0) {
                return;
            }
            Journal j;
            j.kind = QStringLiteral("payment");
            j.date = date;
            j.memo = p.refNo;
            j.lines = {JournalLine{depositAccountName(p.depositAccountId), cents, 0, {}},
                       surcharge ? JournalLine{accounts::kSurcharge, 0, cents, {}}
                                 : JournalLine{accounts::kReceivable, 0, cents, p.contactId}};
            if (const auto id = ledger().post(j)) {
                p.journalIds.append(*id);
                // The journal reference is given only to a surcharge without an invoice number, so
                // `takeSurcharge` has to run before this. Journal 42 becomes "JE-42".
                if (surcharge && p.surchargeInvoiceNo.isEmpty()) {
                    p.surchargeJournalRef = QStringLiteral("JE-%1").arg(*id);
                }
            }
        };
        postExtra(p.creditCents, false);
        // The ledger entry alone would not make the money usable; this adds it to the open
        // credits. Without a contact there is nobody to hold it for.
        if (p.creditCents > 0 && !p.contactId.isEmpty()) {
            openItems().addCredit(p.contactId, p.creditCents, p.refNo);
        }
        postExtra(p.surchargeCents, true);
    };
    // Has to follow `newPayment`, which reads the deposit account that decides the choice here.
    const auto takeSurcharge = [this](ReceivedPayment& p, const QJsonObject& b) {
        p.surchargeCents = wireCents(b.value(QStringLiteral("surcharge")));
        p.surchargePct = wireNumber(b.value(QStringLiteral("surcharge_pct")));
        // As the demo settings say: a surcharge into Undeposited Funds is an invoice of its own.
        if (p.surchargeCents > 0 &&
            (!p.depositAccountId || *p.depositAccountId == kUndepositedId)) {
            p.surchargeInvoiceNo = QStringLiteral("INV-S%1").arg(++m_nextSurchargeInvoice);
        }
    };
    const auto newPayment = [this, &body, &paidOn]() {
        ReceivedPayment p;
        // Ids count up from the list's length: with three payments held, the next is 5004.
        // Replaced payments have to stay in the list, and a new one has to be appended before the
        // next is made, or an id would repeat.
        p.id = 5001 + qint64(m_receivedPayments.size());
        p.method = wireText(body.value(QStringLiteral("method")));
        p.paidOn = paidOn;
        p.note = wireText(body.value(QStringLiteral("note")));
        p.chequeNumber = wireText(body.value(QStringLiteral("cheque_number")));
        p.cardReference = wireText(body.value(QStringLiteral("card_transaction_number")));
        p.depositAccountId = accountIdIn(body);
        const QString ref = wireText(body.value(QStringLiteral("payment_ref_no")));
        // The counter moves only when the body gives no reference of its own.
        p.refNo = ref.isEmpty() ? QStringLiteral("PMT-%1").arg(++m_nextPaymentRef) : ref;
        return p;
    };

    if (payment.hasMatch()) {
        const qint64 documentId = payment.captured(1).toLongLong();
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("payment"), documentId);
        // An empty optional compares unequal to a value, so a request without a fault passes.
        if (fault == ReceiveFault::failBefore) {
            return refusal(500, QStringLiteral("The books could not record the payment."));
        }
        const qint64 cents = wireCents(body.value(QStringLiteral("amount")));
        if (cents <= 0) {
            return refusal(422, QStringLiteral("The amount must be above zero."));
        }
        ReceivedPayment p = newPayment();
        // Set before posting, because the receivable line and the open credit both carry the
        // contact.
        p.contactId = contactOf(documentId);
        p.allocations = {{documentId, cents}};
        takeSurcharge(p, body);
        postPayment(p);
        // Appended after posting, so the stored copy includes the journal ids and the surcharge
        // reference.
        m_receivedPayments.append(p);
        QJsonObject data{{QStringLiteral("payment_id"), p.id},
                         {QStringLiteral("payment_ref_no"), p.refNo}};
        if (!p.surchargeJournalRef.isEmpty()) {
            data.insert(QStringLiteral("surcharge_journal_ref"), p.surchargeJournalRef);
        }
        if (!p.surchargeInvoiceNo.isEmpty()) {
            data.insert(QStringLiteral("surcharge_invoice_no"), p.surchargeInvoiceNo);
        }
        // The payment is already recorded here, so whatever the fault does to the answer, sending
        // the request again would record a second one.
        return withFault(receiveOk(data, QStringLiteral("Payment recorded.")), fault);
    }

    if (path == QStringLiteral("contactapi-payment")) {
        const QString contactId = wireText(body.value(QStringLiteral("contact_id")));
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("contact"), contactId.toLongLong());
        if (fault == ReceiveFault::failBefore) {
            return refusal(500, QStringLiteral("The books could not record the payment."));
        }
        const qint64 cents = wireCents(body.value(QStringLiteral("amount")));
        if (contactId.isEmpty() || cents <= 0) {
            return refusal(422, QStringLiteral("A contact and an amount are needed."));
        }
        ReceivedPayment p = newPayment();
        p.contactId = contactId;
        // The whole amount is credit and there are no allocations, so `postPayment` skips its loop
        // and only posts and stores the credit.
        p.creditCents = cents;
        postPayment(p);
        m_receivedPayments.append(p);
        return withFault(receiveOk(QJsonObject{{QStringLiteral("payment_id"), p.id},
                                               {QStringLiteral("payment_ref_no"), p.refNo}},
                                   QStringLiteral("Payment recorded.")),
                         fault);
    }

    if (credit.hasMatch()) {
        const qint64 documentId =
            wireText(body.value(QStringLiteral("transaction_id"))).toLongLong();
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("credit"), documentId);
        if (fault == ReceiveFault::failBefore) {
            return refusal(500, QStringLiteral("The books could not apply the credit."));
        }
        const qint64 cents = wireCents(body.value(QStringLiteral("amount")));
        if (documentId <= 0 || cents <= 0) {
            return refusal(422, QStringLiteral("A document and an amount are needed."));
        }
        const qint64 creditNo = credit.captured(1).toLongLong();
        // The amount is drawn from the credit before the document is touched, so a credit with too
        // little left is refused with nothing recorded. An id the open items do not hold skips
        // this check.
        if (openItems().credit(creditNo) && !openItems().useCredit(creditNo, cents)) {
            return refusal(422, QStringLiteral("That credit has less left."));
        }
        if (openItems().sale(documentId)) {
            // The sale's due drops; the credit moves no money, so the line's posting is undone.
            openItems().addPayment(
                documentId, QJsonObject{{QStringLiteral("amount"), centsText(cents)},
                                        {QStringLiteral("method"), QStringLiteral("credit_note")},
                                        {QStringLiteral("paid_on"), paidOn}});
            Journal back;
            back.kind = QStringLiteral("payment");
            back.saleId = documentId;
            back.date = QDate::currentDate();
            // For a credit of 10.00 this debits the receivable and credits Undeposited Funds with
            // 1000 cents, the opposite of a payment's journal.
            back.lines = {JournalLine{accounts::kReceivable, cents, 0, contactOf(documentId)},
                          JournalLine{accounts::kUndeposited, 0, cents, {}}};
            ledger().post(back);
        } else {
            (void)openItems().applyToCharge(documentId, cents);
        }
        // Keeps the credit's id as text, since the route accepts letters in it.
        m_creditApplications.append(CreditApplication{credit.captured(1), documentId, cents});
        return withFault(receiveOk(QJsonObject{{QStringLiteral("applied"), centsText(cents)}},
                                   QStringLiteral("Credit applied.")),
                         fault);
    }

    if (path == QStringLiteral("qb/receive-payments/write-off")) {
        const qint64 documentId = wireText(body.value(QStringLiteral("invoice_id"))).toLongLong();
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("write-off"), documentId);
        if (fault == ReceiveFault::failBefore) {
            return refusal(500, QStringLiteral("The books could not write it off."));
        }
        const qint64 cents = wireCents(body.value(QStringLiteral("amount")));
        const qint64 accountId = wireText(body.value(QStringLiteral("account_id"))).toLongLong();
        // The account is required here, while a payment without one falls back to Undeposited
        // Funds.
        if (documentId <= 0 || cents <= 0 || accountId <= 0) {
            return refusal(422, QStringLiteral("An invoice, an account and an amount are needed."));
        }
        if (openItems().sale(documentId)) {
            // The write-off account travels in the field a payment uses for its deposit account,
            // so the amount goes there instead of to the bank.
            openItems().addPayment(
                documentId, QJsonObject{{QStringLiteral("amount"), centsText(cents)},
                                        {QStringLiteral("method"), QStringLiteral("write_off")},
                                        {QStringLiteral("deposit_account_id"), accountId}});
        } else {
            (void)openItems().applyToCharge(documentId, cents);
        }
        // Kept for `receivedPaymentLines`, which counts it against the document.
        m_writeOffs.append(
            WriteOff{documentId, accountId, cents, wireText(body.value(QStringLiteral("date")))});
        return withFault(receiveOk(QJsonObject{{QStringLiteral("written_off"), centsText(cents)}},
                                   QStringLiteral("Written off.")),
                         fault);
    }

    // PUT payments/<id>/receipt
    const qint64 paymentId = receipt.captured(1).toLongLong();
    const std::optional<ReceiveFault> fault =
        takeReceiveFault(QStringLiteral("receipt"), paymentId);
    if (fault == ReceiveFault::failBefore) {
        return refusal(500, QStringLiteral("The books could not save the payment."));
    }
    const qsizetype index = livePayment(m_receivedPayments, paymentId);
    if (index < 0) {
        return refusal(404, QStringLiteral("Payment not found."));
    }
    // Checked before anything changes, so the sender can ask the user and repeat the request with
    // `confirm_deposited` set to 1.
    if (m_receivedPayments.at(index).deposited &&
        wireText(body.value(QStringLiteral("confirm_deposited"))) != QStringLiteral("1")) {
        return refusal(409, QStringLiteral("This transaction has been deposited."));
    }
    // A copy, taken before the list changes, from which the undoing and the new receipt both read.
    ReceivedPayment old = m_receivedPayments.at(index);
    // What the old receipt put on open sales goes back on them (a refund line each).
    for (const auto& [documentId, cents] : old.allocations) {
        // Only open sales need the refund line; allocations posted as journals are undone by the
        // reversal below.
        if (openItems().sale(documentId)) {
            openItems().addPayment(documentId,
                                   QJsonObject{{QStringLiteral("amount"), centsText(cents)},
                                               {QStringLiteral("is_return"), 1},
                                               {QStringLiteral("method"), old.method},
                                               {QStringLiteral("payment_id"), old.id}});
        }
    }
    // Dated by the new receipt's day, while the memo names the old reference.
    reversePaymentJournals(ledger(), old.journalIds, old.refNo, date);
    // Marked and not removed: the GET route and the document's lines skip it, and the list's
    // length, on which new ids depend, stays right.
    m_receivedPayments[index].replaced = true;
    ReceivedPayment p = newPayment();
    // The reference outlives the replacement, even if the body sends another, while the payment's
    // id is new. Contact and deposited state carry over too.
    p.refNo = old.refNo;
    p.contactId = old.contactId;
    p.deposited = old.deposited;
    for (const QJsonValue& v : body.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const qint64 documentId =
            wireText(line.value(QStringLiteral("transaction_id"))).toLongLong();
        const qint64 cents = wireCents(line.value(QStringLiteral("amount")));
        // Lines without a document or with nothing paid are dropped, so a document cleared to zero
        // simply loses its allocation.
        if (documentId > 0 && cents > 0) {
            p.allocations.append({documentId, cents});
            // Used when the old receipt had no contact: the first kept line whose document has one
            // supplies it.
            if (p.contactId.isEmpty()) {
                p.contactId = contactOf(documentId);
            }
        }
    }
    p.creditCents = wireCents(body.value(QStringLiteral("credit")));
    takeSurcharge(p, body);
    // Runs after `takeSurcharge`, whose number it overrides, and before posting, where a number
    // present means no journal reference is given.
    if (p.surchargeCents > 0 && !old.surchargeInvoiceNo.isEmpty()) {
        p.surchargeInvoiceNo = old.surchargeInvoiceNo; // the same invoice at the new amount
    }
    postPayment(p);
    m_receivedPayments.append(p);
    // The sender has to use this new payment id from now on, as the old one answers 404.
    return withFault(receiveOk(QJsonObject{{QStringLiteral("payment_id"), p.id},
                                           {QStringLiteral("payment_ref_no"), p.refNo}},
                               QStringLiteral("Payment saved.")),
                     fault);
}

} // namespace books
