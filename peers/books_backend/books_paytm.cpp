// Paytm through the books: a payment link sent to the customer's mobile, a QR code to scan, and
// the status of the Paytm order made for a sale.
#include "books_backend/books_backend.h"
#include "books_backend/books_demo_paytm.h"

#include <QHttpServerRequest>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrlQuery>

namespace books {

// Answers the Paytm paths by method and path, and returns an empty optional for any request it
// does not recognise. Order ids are built from the sale's id and never stored, so a link or code
// request leaves no trace. The one shared state is m_paytmPaid: the demo POST adds an order id to
// it and the status path looks ids up there, so an order reads as pending until that POST has
// named it. The file also supplies a demo customer with a blank mobile.
std::optional<Answer> BooksBackend::paytmAnswer(const QByteArray& method, const QString& path,
                                                const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    // A missing key and a value of blanks both come out empty, so one isEmpty() check covers both.
    const auto item = [&](const char* key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).trimmed();
    };
    if (method == "POST" && path == QStringLiteral("demo/paytm-paid")) {
        const QString order = item("paytm_order_id");
        if (order.isEmpty()) {
            return Answer::json(
                422, QJsonObject{{QStringLiteral("msg"), QStringLiteral("No Paytm order.")}});
        }
        // Takes whatever non-empty id is given, whether or not a link or code was asked for first.
        m_paytmPaid.insert(order);
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    if (method != "GET") {
        return std::nullopt;
    }
    if (path == QStringLiteral("paytm-link")) {
        const QString sale = item("transaction_id");
        // The mobile is only tested for presence and does not reach the answer. Refusals keep
        // status 200, so the caller has to read `error`.
        if (item("mobile").isEmpty() || sale.isEmpty()) {
            return Answer::json(200, QJsonObject{{QStringLiteral("error"), 1},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("Mobile number is required.")}});
        }
        // Sale 57 gets PTM-L57 each time it asks, so an order already marked paid stays paid when
        // its link is requested again.
        return Answer::json(
            200, QJsonObject{{QStringLiteral("error"), 0},
                             {QStringLiteral("msg"),
                              QStringLiteral("Payment link is created successfully")},
                             {QStringLiteral("paytm_order_id"), QStringLiteral("PTM-L") + sale}});
    }
    if (path == QStringLiteral("paytm-qr-code")) {
        const QString sale = item("transaction_id");
        if (sale.isEmpty()) {
            return Answer::json(200,
                                QJsonObject{{QStringLiteral("error"), 1},
                                            {QStringLiteral("msg"), QStringLiteral("No sale.")}});
        }
        // The Q keeps this order apart from the link's: for sale 57, paying PTM-Q57 leaves PTM-L57
        // pending.
        const QString order = QStringLiteral("PTM-Q") + sale;
        return Answer::json(
            200,
            QJsonObject{
                {QStringLiteral("error"), 0},
                // The address of the code's picture, which this stand-in serves as uploads do.
                {QStringLiteral("qrcode"),
                 QStringLiteral("http://127.0.0.1:%1/uploads/paytm-qr-%2.png")
                     .arg(servers().isEmpty() ? 0 : servers().first()->serverPort())
                     .arg(order)},
                {QStringLiteral("paytm_order_id"), order}});
    }
    if (path == QStringLiteral("get-paytm-order_status")) {
        // An unknown or missing id counts as pending, not as an error; only `msg` tells the two
        // states apart.
        const bool paid = m_paytmPaid.contains(item("paytm_order_id"));
        return Answer::json(200, QJsonObject{{QStringLiteral("error"), 0},
                                             {QStringLiteral("msg"),
                                              paid ? QStringLiteral("Payment Successfull")
                                                   : QStringLiteral("Payment Pending")}})
            .after(m_paytmStatusDelayMs);
    }
    return std::nullopt;
}

} // namespace books

namespace books {

void addDemoNoMobileCustomer(QJsonArray& contacts)
{
    // QString() becomes an empty JSON text, not null, so `mobile` is present but blank. Each call
    // appends another copy.
    contacts.append(QJsonObject{{QStringLiteral("id"), kDemoNoMobileCustomerId},
                                {QStringLiteral("business_id"), 1},
                                {QStringLiteral("type"), QStringLiteral("customer")},
                                {QStringLiteral("contact_id"), QStringLiteral("CO9121")},
                                {QStringLiteral("name"), QStringLiteral("Lena Okafor")},
                                {QStringLiteral("first_name"), QStringLiteral("Lena")},
                                {QStringLiteral("last_name"), QStringLiteral("Okafor")},
                                {QStringLiteral("mobile"), QString()},
                                {QStringLiteral("is_default"), 0},
                                {QStringLiteral("balance"), QStringLiteral("0.0000")}});
}

} // namespace books
