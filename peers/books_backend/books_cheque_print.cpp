// Printing and reprinting the cheque of a bill payment:
// POST payments/<id>/cheque/print {cheque_number?} numbers the cheque (a number already given is
// kept when none is sent), records who printed it and when, and answers the cheque payload
// {run {ref_no, date}, cheques [{cheque_no, date, payee, amount, amount_in_words, bills}]};
// POST payments/<id>/cheque/reprint {} answers the same payload under the same number and counts
// the reprint. Every payment of the run shares the one cheque.
#include "books_backend/books_cheque_print.h"
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_pay_bills.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>

namespace books {

namespace {

Answer refusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// Reads a cheque number sent either as text or as a JSON number. Anything else, a missing key
// included, comes back empty, which the print route takes as no number sent.
QString text(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString().trimmed();
    }
    if (v.isDouble()) {
        // Fixed notation with no decimals keeps a long number in plain digits, where the default
        // format could turn it into an exponent.
        return QString::number(v.toDouble(), 'f', 0);
    }
    return {};
}

// Expects 0 to 999 and gives an empty string for 0. For 234 it takes "Two Hundred", leaves 34, and
// adds "Thirty-Four".
QString below1000(int n)
{
    // The blank entries keep each word at the index of its own value.
    static const char* const ones[] = {"",        "One",     "Two",       "Three",    "Four",
                                       "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                       "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                       "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
    static const char* const tens[] = {"",      "",      "Twenty",  "Thirty", "Forty",
                                       "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
    QStringList parts;
    if (n >= 100) {
        parts << QString::fromLatin1(ones[n / 100]) + QStringLiteral(" Hundred");
        n %= 100;
    }
    if (n >= 20) {
        QString t = QString::fromLatin1(tens[n / 10]);
        if (n % 10) {
            t += QLatin1Char('-') + QString::fromLatin1(ones[n % 10]);
        }
        parts << t;
    } else if (n > 0) {
        parts << QString::fromLatin1(ones[n]);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Takes the whole amount apart in threes from the right, putting each group's words in front of
// those already found. 123456708 cents gives groups 567, 234 and 1, hence "One Million Two Hundred
// Thirty-Four Thousand Five Hundred Sixty-Seven and 08/100". The four scales reach
// 999,999,999,999.
QString chequeAmountInWords(qint64 cents)
{
    qint64 whole = cents / 100;
    const qint64 rest = cents % 100;
    QStringList parts;
    static const char* const scales[] = {"", " Thousand", " Million", " Billion"};
    QStringList groups;
    for (int scale = 0; whole > 0 && scale < 4; ++scale) {
        const int group = int(whole % 1000);
        whole /= 1000;
        // An empty group must leave no scale word behind: 1,000,005 reads "One Million Five", with
        // no stray "Thousand".
        if (group) {
            groups.prepend(below1000(group) + QString::fromLatin1(scales[scale]));
        }
    }
    const QString words = groups.isEmpty() ? QStringLiteral("Zero") : groups.join(QLatin1Char(' '));
    // The cents are padded to two digits, so 5 cents reads 05/100 and not 5/100.
    return words + QStringLiteral(" and ") +
           QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0')) + QStringLiteral("/100");
}

// The state is made the first time a payment of the run is asked about, and seeded from that
// payment. Later calls return the stored state, so the payment's own number and print-later mark
// are not read again.
ChequeState& BooksBackend::chequeStateOf(const BillPayment& p)
{
    auto it = m_chequeStates.find(p.refNo);
    if (it == m_chequeStates.end()) {
        ChequeState s;
        s.number = p.chequeNumber.trimmed();
        s.toBePrinted = p.printLater;
        s.accountId = p.depositAccountId;
        it = m_chequeStates.insert(p.refNo, s);
    }
    return *it;
}

// Gives nullopt for an unknown payment or one not made by cheque. Asking for the record is enough
// to create the cheque's state.
std::optional<QJsonObject> BooksBackend::chequeRecordOf(qint64 paymentId)
{
    const std::optional<BillPayment> p = billPayment(paymentId);
    if (!p || p->method != QLatin1String("cheque")) {
        return std::nullopt;
    }
    const ChequeState& s = chequeStateOf(*p);
    // A missing number or print time goes out as null, while the other texts go out as empty
    // strings.
    QJsonObject o{{QStringLiteral("number"), s.number.isEmpty() ? QJsonValue() : s.number},
                  {QStringLiteral("to_be_printed"), s.toBePrinted},
                  {QStringLiteral("printed_at"),
                   s.printedAt.isEmpty() ? QJsonValue() : QJsonValue(s.printedAt)},
                  {QStringLiteral("printed_by"), s.printedBy},
                  {QStringLiteral("reprints"), s.reprints},
                  {QStringLiteral("last_reprinted_at"), s.lastReprintedAt},
                  {QStringLiteral("last_reprinted_by"), s.lastReprintedBy},
                  {QStringLiteral("can_print"), true}};
    // Without an account the key is left out altogether.
    if (s.accountId) {
        o.insert(QStringLiteral("account_id"), *s.accountId);
    }
    return o;
}

// Gives nullopt when the path or the verb is not one of its own, so that the caller can tell "not
// mine" from a refusal. Print and reprint differ only in how they change the state; both end by
// building the same payload from the run's payments.
std::optional<Answer> BooksBackend::chequePrintAnswer(const QByteArray& method, const QString& path,
                                                      const QHttpServerRequest& request)
{
    static const QRegularExpression kPath(
        QStringLiteral("^payments/(\\d+)/cheque/(print|reprint)$"));
    const QRegularExpressionMatch m = kPath.match(path);
    if (!m.hasMatch() || method != "POST") {
        return std::nullopt;
    }
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    const DemoUser* user = userOf(request);
    // Either proof is enough: the header's entry in m_credentials names the business, or the
    // signed-in user belongs to it. A header that is not in the map reads as 0.
    const bool own = m_credentials.value(authorization).value(0, 0) == Catalogue::kBusinessId ||
                     (user && user->businessId == Catalogue::kBusinessId);
    if (!own) {
        // The same answer as for an unknown payment, so a caller from another business cannot tell
        // which payment ids exist.
        return refusal(404, QStringLiteral("Payment not found."));
    }
    // Who printed it: the signed-in user's name where the session names one.
    const QString who = user ? user->firstName : QString();
    const qint64 paymentId = m.captured(1).toLongLong();
    std::optional<BillPayment> p = billPayment(paymentId);
    // A replaced payment is treated as if it were not there.
    if (p && p->replaced) {
        p.reset();
    }
    if (!p) {
        return refusal(404, QStringLiteral("Payment not found."));
    }
    if (p->method != QLatin1String("cheque")) {
        return refusal(422, QStringLiteral("This payment was not made by cheque."));
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    // A reference, so the changes below are kept in m_chequeStates.
    ChequeState& s = chequeStateOf(*p);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (m.captured(2) == QLatin1String("print")) {
        // A cheque is printed once; later copies go through reprint, which leaves the number and
        // the first printing's record as they are.
        if (!s.printedAt.isEmpty()) {
            return refusal(409,
                           QStringLiteral("This cheque has been printed — reprint it instead."));
        }
        const QString sent = text(body.value(QStringLiteral("cheque_number")));
        // A number in the request takes the place of one recorded earlier.
        const QString number = sent.isEmpty() ? s.number : sent;
        if (number.isEmpty()) {
            return refusal(422, QStringLiteral("Enter a cheque number."));
        }
        // A number names one cheque of its bank account.
        for (auto it = m_chequeStates.cbegin(); it != m_chequeStates.cend(); ++it) {
            // The run's own entry is skipped, so it may keep its number. The same number may stand
            // on two different accounts, but two cheques that both lack an account do clash.
            if (it.key() != p->refNo && it->number == number && it->accountId == s.accountId) {
                return refusal(422, QStringLiteral("Cheque number ") + number +
                                        QStringLiteral(" is already used."));
            }
        }
        // The state changes only from here, after the last refusal, so a refused print leaves the
        // number and print record untouched.
        s.number = number;
        s.toBePrinted = false;
        s.printedAt = now;
        s.printedBy = who;
        if (s.accountId) {
            const qint64 n = number.toLongLong();
            const std::optional<qint64> next = m_nextCheques.value(*s.accountId);
            // The account's next number only moves forward. With 1042 next, printing 1050 makes it
            // 1051, while printing 1040 leaves it at 1042. A number that is not all digits
            // converts to 0 and is passed over.
            if (n > 0 && (!next || n >= *next)) {
                m_nextCheques.insert(*s.accountId, n + 1);
            }
        }
    } else {
        if (s.printedAt.isEmpty()) {
            return refusal(409, QStringLiteral("This cheque has not been printed yet."));
        }
        ++s.reprints;
        s.lastReprintedAt = now;
        s.lastReprintedBy = who;
    }

    // The cheque covers every payment of the run.
    qint64 cents = 0;
    QJsonArray bills;
    for (const BillPayment& other : m_billPayments) {
        // Replaced payments are left out so that their amounts are not added to the cheque's
        // total.
        if (other.refNo != p->refNo || other.replaced) {
            continue;
        }
        for (const auto& [billId, amount] : other.allocations) {
            // The total is kept in whole cents and turned into a decimal only for display, so
            // adding many bills brings in no rounding error.
            cents += amount;
            // A bill that cannot be found still counts towards the total; its row then carries an
            // amount but no ref_no or date.
            const QJsonObject bill = billBook().bill(billId).value_or(QJsonObject());
            bills.append(QJsonObject{
                {QStringLiteral("ref_no"), bill.value(QStringLiteral("ref_no"))},
                {QStringLiteral("date"), bill.value(QStringLiteral("transaction_date"))},
                {QStringLiteral("amount"), QString::number(double(amount) / 100.0, 'f', 2)}});
        }
    }
    // Keeps the day and drops the time: "2030-01-15 09:30:00" becomes "2030-01-15".
    const QString date = p->paidOn.left(10);
    const QJsonObject cheque{
        {QStringLiteral("cheque_no"), s.number},
        {QStringLiteral("date"), date},
        {QStringLiteral("payee"), billBook().supplierName(p->contactId.toInt())},
        {QStringLiteral("address"), QJsonArray()},
        {QStringLiteral("amount"), QString::number(double(cents) / 100.0, 'f', 2)},
        {QStringLiteral("amount_in_words"), chequeAmountInWords(cents)},
        {QStringLiteral("bills"), bills}};
    const QJsonObject data{{QStringLiteral("run"), QJsonObject{{QStringLiteral("ref_no"), p->refNo},
                                                               {QStringLiteral("date"), date}}},
                           {QStringLiteral("cheques"), QJsonArray{cheque}}};
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

// Only starts the request. The payment does not exist yet when this returns, and appears once the
// event loop has carried the request through.
void BooksBackend::addDemoChequeToPrint(const QString& authorization)
{
    // Recorded through the stand-in's own payment route (loopback, once listening), so the bill,
    // its journal and the payment are what Pay Bills would have made.
    auto* net = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(
        baseUrl() + QStringLiteral("retail/transaction/%1/payment").arg(paybills::kPaper30Days)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", authorization.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // The method has to be "cheque", since the print routes refuse other payments. No cheque
    // number is sent with it.
    const QJsonObject body{
        {QStringLiteral("amount"), QStringLiteral("100.00")},
        {QStringLiteral("method"), QStringLiteral("cheque")},
        {QStringLiteral("paid_on"),
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("deposit_account_id"), paybills::kChequeAccount},
        {QStringLiteral("note"), QStringLiteral("Paper order — cheque to print")}};
    QNetworkReply* reply = net->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Each call makes its own manager, which is let go here together with the reply. The reply's
    // status is not looked at, so a refused payment passes silently.
    QObject::connect(reply, &QNetworkReply::finished, net, [net, reply] {
        reply->deleteLater();
        net->deleteLater();
    });
}

} // namespace books
