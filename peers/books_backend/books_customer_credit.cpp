// Money paid back to customers. A customer's credit on account is what is left of the money
// they left on account (the open credits of kind "overpayment", as contactapi-payment makes
// them): GET qb/customer-credit answers its balance, POST qb/customer-credit/refund pays it back
// oldest first. POST sell-return/<id>/payment pays back what is left on one credit note. Neither
// may pay back more than is left; a fault switch ("credit-refund" by contact, "sell-return-
// payment" by credit note) fails a refund before it is recorded or loses its answer after.
#include "books_backend/books_backend.h"
#include "books_backend/books_open_items.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace books {

namespace {

// Reads a field that may arrive as a number or a string. A missing or null field gives empty text,
// which is what the emptiness checks on contact and method rely on.
QString ccText(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers lose their decimals so that ids can be parsed again with toLongLong: 7.0
        // gives "7", while 4.5 gives "4.50".
        return d == std::floor(d) ? QString::number(qint64(d)) : QString::number(d, 'f', 2);
    }
    return v.toVariant().toString().trimmed();
}

// Turns an amount, sent as a number or a string, into whole cents. Anything unreadable becomes 0,
// which both refund routes then refuse as not positive.
qint64 ccCents(const QJsonValue& v)
{
    bool ok = false;
    const double d = v.isDouble() ? v.toDouble() : v.toString().trimmed().toDouble(&ok);
    if (!v.isDouble() && !ok) {
        return 0;
    }
    return std::isfinite(d) ? qint64(std::llround(d * 100.0)) : 0;
}

QString ccMoney(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

Answer ccRefusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// Applied once the refund is recorded, so the record stands even when the answer is late or lost.
// With no fault the answer passes unchanged; failBefore is handled earlier by the caller.
Answer ccFaulted(const Answer& answer, std::optional<ReceiveFault> fault)
{
    if (fault == ReceiveFault::lateAfter) {
        return answer.after(3000);
    }
    return fault == ReceiveFault::loseAfter ? answer.lost() : answer;
}

// Gives nullopt for a parse error and also for valid JSON that is not an object, such as an array.
std::optional<QJsonObject> ccBody(const QHttpServerRequest& request)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

} // namespace

QList<qint64> BooksBackend::onAccountCredits(const QString& contactId)
{
    QList<qint64> ids;
    for (const QJsonValue& v : openItems().openCredits(contactId)) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("kind")).toString() == QLatin1String("overpayment")) {
            ids.append(ccText(row.value(QStringLiteral("id"))).toLongLong());
        }
    }
    // Lower ids are taken as older, and this sort is what makes the refund loop use up the oldest
    // credit first.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Adds up what remains on the credits that onAccountCredits picks, so the balance shown by GET and
// the limit checked by a refund come from the same sum.
qint64 BooksBackend::creditOnAccountCents(const QString& contactId)
{
    qint64 total = 0;
    for (const qint64 id : onAccountCredits(contactId)) {
        if (const std::optional<QJsonObject> c = openItems().credit(id)) {
            total += ccCents(c->value(QStringLiteral("remaining")));
        }
    }
    return total;
}

void BooksBackend::addDemoCreditOnAccount()
{
    // Liam Roy left 45.00 on account with an earlier overpayment.
    (void)openItems().addCredit(QString::number(openitems::kTwoInvoiceCustomer), 4500,
                                QStringLiteral("PMT-900"));
}

// Serves the balance, the refund of credit on account and the payment of a credit note; other
// requests get nullopt. Both refunds run in the same order: fault, checks, use of the credit,
// record, answer.
std::optional<Answer> BooksBackend::customerCreditAnswer(const QByteArray& method,
                                                         const QString& path,
                                                         const QHttpServerRequest& request)
{
    static const QRegularExpression kNotePayment(QStringLiteral("^sell-return/(\\d+)/payment$"));
    const QRegularExpressionMatch note = kNotePayment.match(path);
    if (method == "GET" && path == QStringLiteral("qb/customer-credit")) {
        const QString contactId =
            QUrlQuery(request.url()).queryItemValue(QStringLiteral("contact_id")).trimmed();
        if (contactId.isEmpty()) {
            return ccRefusal(422, QStringLiteral("A contact is needed."));
        }
        return Answer::json(200,
                            QJsonObject{{QStringLiteral("success"), 1},
                                        {QStringLiteral("data"),
                                         QJsonObject{{QStringLiteral("contact_id"), contactId},
                                                     {QStringLiteral("balance"),
                                                      ccMoney(creditOnAccountCents(contactId))}}}});
    }
    // Past the next check the request is either this refund or a credit note payment with a
    // matched path, so captured(1) further down holds the note's digits.
    const bool refund = method == "POST" && path == QStringLiteral("qb/customer-credit/refund");
    if (!refund && !(method == "POST" && note.hasMatch())) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> body = ccBody(request);
    if (!body) {
        return ccRefusal(422, QStringLiteral("The request is not JSON."));
    }
    const qint64 cents = ccCents(body->value(QStringLiteral("amount")));
    const QString payMethod = ccText(body->value(QStringLiteral("method")));

    if (refund) {
        const QString contactId = ccText(body->value(QStringLiteral("contact_id")));
        // Asked for before the fields are checked, so a failBefore fault answers 500 even when the
        // request would have been refused with 422. A contact id that is not a number is looked up
        // as 0.
        const std::optional<ReceiveFault> fault =
            takeReceiveFault(QStringLiteral("credit-refund"), contactId.toLongLong());
        if (fault == ReceiveFault::failBefore) {
            return ccRefusal(500, QStringLiteral("The books could not record the refund."));
        }
        if (contactId.isEmpty() || cents <= 0 || payMethod.isEmpty()) {
            return ccRefusal(422, QStringLiteral("A contact, an amount and a method are needed."));
        }
        // The whole amount is compared with the balance before any credit is touched, so a refusal
        // leaves the credits as they were.
        const qint64 balance = creditOnAccountCents(contactId);
        if (cents > balance) {
            return ccRefusal(422, QStringLiteral("Only %1 is on account.").arg(ccMoney(balance)));
        }
        // Spreads the refund over the credits. With 30.00 and 20.00 open and 40.00 to pay back,
        // left goes from 4000 to 1000 after the first credit and to 0 after the second, which
        // keeps 10.00. Further credits then get a take of 0 and are skipped.
        qint64 left = cents;
        for (const qint64 id : onAccountCredits(contactId)) {
            const std::optional<QJsonObject> c = openItems().credit(id);
            const qint64 take =
                std::min(left, c ? ccCents(c->value(QStringLiteral("remaining"))) : 0);
            // left goes down only when useCredit reports success.
            if (take > 0 && openItems().useCredit(id, take)) {
                left -= take;
            }
        }
        CreditRefund r;
        r.contactId = contactId;
        r.cents = cents;
        r.method = payMethod;
        r.chequeNumber = ccText(body->value(QStringLiteral("cheque_number")));
        r.paidOn = ccText(body->value(QStringLiteral("paid_on")));
        m_creditRefunds.append(r);
        // The refund id is the length of the list after the append, so the first refund gets 1.
        // The credit note route numbers its own list the same way, so the two kinds can share an
        // id.
        return ccFaulted(
            Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                          {QStringLiteral("msg"), m_creditRefundMessage},
                                          {QStringLiteral("data"),
                                           QJsonObject{{QStringLiteral("refund_id"),
                                                        qint64(m_creditRefunds.size())}}}}),
            fault);
    }

    const qint64 noteId = note.captured(1).toLongLong();
    const std::optional<ReceiveFault> fault =
        takeReceiveFault(QStringLiteral("sell-return-payment"), noteId);
    if (fault == ReceiveFault::failBefore) {
        return ccRefusal(500, QStringLiteral("The books could not record the refund."));
    }
    const std::optional<QJsonObject> credit = openItems().credit(noteId);
    if (!credit) {
        return ccRefusal(404, QStringLiteral("Credit note not found."));
    }
    if (cents <= 0 || payMethod.isEmpty()) {
        return ccRefusal(422, QStringLiteral("An amount and a method are needed."));
    }
    const qint64 remaining = ccCents(credit->value(QStringLiteral("remaining")));
    // useCredit runs only if the amount fits within what is left, and its own refusal ends in the
    // same 422.
    if (cents > remaining || !openItems().useCredit(noteId, cents)) {
        return ccRefusal(
            422, QStringLiteral("Only %1 of this credit note is left.").arg(ccMoney(remaining)));
    }
    SellReturnRefund r;
    r.creditNoteId = noteId;
    r.cents = cents;
    r.method = payMethod;
    r.note = ccText(body->value(QStringLiteral("note")));
    // A missing or non-numeric account reads as 0, which leaves accountId unset.
    const qint64 account = ccText(body->value(QStringLiteral("deposit_account_id"))).toLongLong();
    if (account > 0) {
        r.accountId = account;
    }
    m_sellReturnRefunds.append(r);
    return ccFaulted(
        Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                      {QStringLiteral("msg"), QStringLiteral("Refund recorded.")},
                                      {QStringLiteral("data"),
                                       QJsonObject{{QStringLiteral("refund_id"),
                                                    qint64(m_sellReturnRefunds.size())}}}}),
        fault);
}

} // namespace books
