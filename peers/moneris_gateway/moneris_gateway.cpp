/*
 * Answers terminal envelopes over HTTP and acts out the transaction that follows. handleRequest()
 * picks a validation form and a ticket, validationBody() words the immediate answer, and for forms
 * that take the request play() draws a verdict and stores a final receipt under the data id. From
 * there the receipt leaves by two independent ways: a single-shot timer hands it to postBack(),
 * and a GET for that id reads it from m_played once its due time has passed. Verdicts and
 * validation forms have to be queued before the request that should use them, because both queues
 * are consumed on arrival.
 */
#include "moneris_gateway/moneris_gateway.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace moneris {

namespace {

// Used both to build the receipt address in validationBody() and to match and strip the path in
// handleRequest(), so the address handed out is the one served: "/cloudreceipt/abc" yields the
// data id "abc".
const QString kReceiptPrefix = QStringLiteral("/cloudreceipt/");

// Keys go through fromLatin1, so they must stay plain Latin-1 text. A key listed twice keeps its
// last value, since insert() replaces.
QJsonObject fields(std::initializer_list<std::pair<const char*, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto& m : members) {
        o.insert(QString::fromLatin1(m.first), m.second);
    }
    return o;
}

// The status fields appear twice in a receipt: at the top level and inside data.response[0], which
// holds the whole of `first`. Other fields, such as the card data or the settings tree, are found
// only in the inner copy. The ticket changes its spelling on the way up, from cloudTicket to
// CloudTicket.
QJsonObject receiptWith(const QJsonObject& first)
{
    QJsonObject receipt;
    for (const char* key : {"statusCode", "status", "completed"}) {
        // Tests for presence, not content: an empty status, as in approvedWithoutStatus(), is
        // still copied, while an absent one leaves no key at the top level.
        if (first.contains(QLatin1String(key))) {
            receipt.insert(QString::fromLatin1(key), first.value(QLatin1String(key)));
        }
    }
    receipt.insert(QStringLiteral("CloudTicket"), first.value(QStringLiteral("cloudTicket")));
    receipt.insert(QStringLiteral("data"),
                   QJsonObject{{QStringLiteral("response"), QJsonArray{first}}});
    return receipt;
}

// Decides from the text of the URL alone, without a name lookup. The postback address comes from
// the request body, so this check keeps receipts from being sent to another machine.
bool isLoopbackUrl(const QUrl& url)
{
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        return false;
    }
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // QHostAddress parses only literal addresses. A host name other than localhost gives a null
    // address and is refused, even if it would resolve to this machine.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// Flags come in deliberately different JSON types here: "TRUE" and "true" as strings, true and
// false as booleans, and 0 as a number. A reader of these settings has to cope with each of them,
// and also with an empty preset, so keep the mix when editing.
QJsonObject demoSettings()
{
    const QJsonObject tip{{QStringLiteral("enableTip"), QStringLiteral("TRUE")},
                          {QStringLiteral("preset1"), QStringLiteral("15")},
                          {QStringLiteral("preset2"), QStringLiteral("0")},
                          {QStringLiteral("preset3"), QStringLiteral("")}};
    const QJsonObject txn{
        {QStringLiteral("surcharge"), QJsonObject{{QStringLiteral("enableSurcharge"), 0}}},
        {QStringLiteral("cashBack"), QJsonObject{{QStringLiteral("enableCashBack"), false}}}};
    const QJsonObject app{
        {QStringLiteral("tip"), tip},
        {QStringLiteral("transactionSettings"), txn},
        {QStringLiteral("receipt"),
         QJsonObject{{QStringLiteral("customerReceiptPrompt"),
                      QJsonObject{{QStringLiteral("receiptPrompt"), QStringLiteral("1")}}}}}};
    const QJsonObject host{
        {QStringLiteral("card"),
         QJsonObject{{QStringLiteral("Cards"),
                      QJsonObject{{QStringLiteral("1"), QStringLiteral("VISA")},
                                  {QStringLiteral("2"), QStringLiteral("MASTERCARD")},
                                  {QStringLiteral("3"), QStringLiteral("INTERAC")}}}}},
        {QStringLiteral("term"), QJsonObject{{QStringLiteral("purchaseCorrection"), true},
                                             {QStringLiteral("refund"), QStringLiteral("true")}}}};
    return QJsonObject{
        {QStringLiteral("tms"),
         QJsonObject{{QStringLiteral("parameters"),
                      QJsonObject{{QStringLiteral("applicationSettings"), app}}}}},
        {QStringLiteral("host"), host}};
}

// Base for approved() and declined(), which add the outcome fields on top. Amounts are strings
// here, not numbers.
QJsonObject cardFields()
{
    return fields({{"cardName", QStringLiteral("VISA")},
                   {"cardType", QStringLiteral("V")},
                   {"maskedPan", QStringLiteral("************4242")},
                   {"tenderType", QStringLiteral("CREDIT")},
                   {"authCode", QStringLiteral("084512")},
                   {"tipAmount", QStringLiteral("0")},
                   {"surcharge", QStringLiteral("0")},
                   {"receipt", QStringLiteral("VERIFIED BY PIN")}});
}

} // namespace

// Leaves copyAmount on, so play() fills approvedAmount from the request. The delay stays 0 unless
// the caller sets it; play() applies the default delay only to verdicts it makes itself.
Verdict Verdict::approved()
{
    Verdict v;
    v.response = cardFields();
    v.response.insert(QStringLiteral("statusCode"), QStringLiteral("5207"));
    v.response.insert(QStringLiteral("status"), QStringLiteral("Approved"));
    v.response.insert(QStringLiteral("completed"), QStringLiteral("true"));
    v.response.insert(QStringLiteral("responseCode"), QStringLiteral("027"));
    v.response.insert(QStringLiteral("iso"), QStringLiteral("01"));
    return v;
}

// Starts from approved() and blanks only the text, so the outcome can be read from statusCode 5207
// but not from the status.
Verdict Verdict::approvedWithoutStatus()
{
    Verdict v = approved();
    v.response.insert(QStringLiteral("status"), QString());
    return v;
}

// With `cents` 500 and a request for 1200, the receipt says approvedAmount "500".
Verdict Verdict::partiallyApproved(int cents)
{
    Verdict v = approved();
    v.response.insert(QStringLiteral("status"), QStringLiteral("Partially Approved"));
    v.response.insert(QStringLiteral("approvedAmount"), QString::number(cents));
    // Without this, play() would overwrite the partial amount with the full totalAmount of the
    // request.
    v.copyAmount = false;
    return v;
}

// Keeps the card fields, because a card was read, but blanks authCode. No approvedAmount is set,
// and copyAmount is off so that play() does not add one.
Verdict Verdict::declined(const QString& responseCode, const QString& iso,
                          const QString& statusCode)
{
    Verdict v;
    v.response = cardFields();
    v.response.insert(QStringLiteral("statusCode"), statusCode);
    v.response.insert(QStringLiteral("status"), QStringLiteral("Declined"));
    v.response.insert(QStringLiteral("completed"), QStringLiteral("true"));
    v.response.insert(QStringLiteral("responseCode"), responseCode);
    v.response.insert(QStringLiteral("iso"), iso);
    v.response.insert(QStringLiteral("authCode"), QString());
    v.copyAmount = false;
    return v;
}

// Carries no card fields and no amount, only a completed outcome, so a reader must not count on
// card data in a finished receipt.
Verdict Verdict::cancelled()
{
    Verdict v;
    v.response = fields({{"statusCode", QStringLiteral("5220")},
                         {"status", QStringLiteral("Cancelled")},
                         {"completed", QStringLiteral("true")}});
    v.copyAmount = false;
    return v;
}

// The same code as Validation::Busy5904, but reached later: the request is first accepted, and the
// problem shows only in the final receipt.
Verdict Verdict::terminalProblem()
{
    Verdict v;
    v.response = fields({{"statusCode", QStringLiteral("5904")},
                         {"status", QStringLiteral("Terminal is busy")},
                         {"completed", QStringLiteral("true")}});
    v.copyAmount = false;
    return v;
}

// Each of the two flags alone keeps play() from posting back; pendingForever also makes the
// receipt URL go on answering 5201, whatever the time.
Verdict Verdict::pending()
{
    Verdict v;
    v.pendingForever = true;
    v.postBack = false;
    return v;
}

// The settings tree sits in data.response[0].settings of the receipt, as receiptWith() does not
// lift it to the top level.
Verdict Verdict::synced()
{
    Verdict v;
    v.response = fields({{"statusCode", QStringLiteral("5207")},
                         {"status", QStringLiteral("Sync completed")},
                         {"completed", QStringLiteral("true")},
                         {"settings", demoSettings()}});
    v.copyAmount = false;
    return v;
}

// The receipt of a reboot stays pending for good, so a caller that waits for completion needs its
// own time limit.
Verdict Verdict::rebootWithoutPostback()
{
    Verdict v;
    v.postBack = false;
    v.pendingForever = true;
    v.copyAmount = false;
    return v;
}

MonerisGateway::MonerisGateway(QObject* parent)
    : QAbstractHttpServer(parent), m_client(new QNetworkAccessManager(this))
{
}

MonerisGateway::~MonerisGateway() = default;

// Returns the bound port, or 0 when listening fails. Passing port 0 lets the system choose a free
// one, so callers should use the returned value.
quint16 MonerisGateway::start(const QHostAddress& address, quint16 port)
{
    auto* server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    // The server must already be listening when it is bound, which is why listen() comes first and
    // a failed server is deleted before this point.
    bind(server);
    return server->serverPort();
}

// Empty until start() has succeeded. The port is read from the first bound server, so a port
// chosen by the system shows up correctly here.
QString MonerisGateway::baseUrl() const
{
    const auto list = servers();
    return list.isEmpty() ? QString()
                          : QStringLiteral("http://127.0.0.1:%1").arg(list.first()->serverPort());
}

QString MonerisGateway::terminalUrl() const
{
    return baseUrl() + QString::fromLatin1(kTerminalPath);
}

// Appends to forms still waiting from an earlier call; it does not replace them.
void MonerisGateway::scriptValidation(const QList<Validation>& forms)
{
    for (Validation v : forms) {
        m_scripted.push_back(v);
    }
}

// Filters the log, which also holds receipt GETs. Resends under a known idempotency key are
// included, so the count can be higher than the number of transactions played.
QList<QJsonObject> MonerisGateway::envelopes() const
{
    QList<QJsonObject> out;
    for (const GatewayRequest& r : m_requests) {
        if (r.method == "POST" && r.path == QLatin1String(kTerminalPath)) {
            out << r.envelope;
        }
    }
    return out;
}

// Built afresh for each GET. It has the same shape as a final receipt, so a poller can tell them
// apart by "completed" being "false" and by the 5201 code.
QJsonObject MonerisGateway::pendingReceipt(const QString& dataId, const QString& ticket) const
{
    QJsonObject first = fields({{"statusCode", QStringLiteral("5201")},
                                {"status", QStringLiteral("Request accepted")},
                                {"completed", QStringLiteral("false")},
                                {"cloudTicket", ticket}});
    first.insert(QStringLiteral("orderId"), dataId);
    return receiptWith(first);
}

// Three body shapes leave here: the two Error forms return early with a bare receipt, and the
// others share the data.response wrapper at the end.
QByteArray MonerisGateway::validationBody(Validation form, const QString& dataId,
                                          const QString& ticket) const
{
    QJsonObject first{{QStringLiteral("cloudTicket"), ticket}};
    const QString receiptUrl = baseUrl() + kReceiptPrefix + dataId;
    QJsonObject receipt;
    switch (form) {
    case Validation::Accepted5201:
        first.insert(QStringLiteral("statusCode"), QStringLiteral("5201"));
        first.insert(QStringLiteral("status"), QStringLiteral("Request accepted"));
        first.insert(QStringLiteral("receiptUrl"), receiptUrl);
        break;
    case Validation::Accepted5206:
        first.insert(QStringLiteral("statusCode"), QStringLiteral("5206"));
        first.insert(QStringLiteral("status"), QStringLiteral("Queued for the terminal"));
        // The same receipt address as in the 5201 form, but under another key, so a client has to
        // look for both names.
        first.insert(QStringLiteral("postbackUrl"), receiptUrl);
        break;
    case Validation::AcceptedReceived:
        first.insert(QStringLiteral("status"), QStringLiteral("Transaction request received"));
        first.insert(QStringLiteral("receiptUrl"), receiptUrl);
        break;
    case Validation::Busy5904:
        first.insert(QStringLiteral("statusCode"), QStringLiteral("5904"));
        first.insert(QStringLiteral("status"), QStringLiteral("Terminal is performing another transaction"));
        break;
    case Validation::ErrorWithMessage:
        receipt.insert(QStringLiteral("Error"), QStringLiteral("TRUE"));
        receipt.insert(QStringLiteral("ResponseCode"), QStringLiteral("401"));
        receipt.insert(QStringLiteral("Message"), QStringLiteral("Invalid API token"));
        return QJsonDocument(QJsonObject{{QStringLiteral("receipt"), receipt}}).toJson(QJsonDocument::Compact);
    case Validation::ErrorNoMessage:
        receipt.insert(QStringLiteral("Error"), QStringLiteral("TRUE"));
        return QJsonDocument(QJsonObject{{QStringLiteral("receipt"), receipt}}).toJson(QJsonDocument::Compact);
    case Validation::ErrorDetails:
        first.insert(QStringLiteral("statusCode"), QStringLiteral("5400"));
        first.insert(QStringLiteral("status"), QStringLiteral("Validation failed"));
        first.insert(QStringLiteral("errorDetails"),
                     QJsonArray{QJsonObject{{QStringLiteral("parameter"), QStringLiteral("totalAmount")},
                                            {QStringLiteral("issue"), QStringLiteral("must be positive")}},
                                QJsonObject{{QStringLiteral("errorCode"), QStringLiteral("E1027")}}});
        break;
    // For the first three, handleRequest() replaces the body. Hang keeps the ticket-only body
    // built here and sends it late; DropAfterRequest never sends it.
    case Validation::Http202:
    case Validation::Http500:
    case Validation::NotJson:
    case Validation::Hang:
    case Validation::DropAfterRequest:
        break;
    }
    receipt.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("response"), QJsonArray{first}}});
    return QJsonDocument(QJsonObject{{QStringLiteral("receipt"), receipt}}).toJson(QJsonDocument::Compact);
}

// Draws the outcome for one accepted request, stores the receipt for GETs and schedules the
// postback. It is called once per accepted request, since resends are answered before they get
// here.
void MonerisGateway::play(const QJsonObject& envelope, const QString& dataId, const QString& ticket)
{
    const QJsonObject request =
        envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("request")).toArray().first().toObject();
    const QString action = request.value(QStringLiteral("action")).toString();
    Verdict verdict;
    // A queued verdict wins over the action, so it is also used up by a sync or reboot. It keeps
    // its own delayMs; the default delay is not applied to it.
    if (!m_verdicts.empty()) {
        verdict = m_verdicts.front();
        m_verdicts.pop_front();
    } else if (action == QLatin1String("sync")) {
        verdict = Verdict::synced();
        verdict.delayMs = m_defaultDelayMs;
    } else if (action == QLatin1String("reboot")) {
        verdict = Verdict::rebootWithoutPostback();
    } else {
        verdict = Verdict::approved();
        verdict.delayMs = m_defaultDelayMs;
    }
    Played played;
    played.cloudTicket = ticket;
    played.pendingForever = verdict.pendingForever;
    // Same delay as the timer below, so the receipt URL turns final at about the moment the
    // postback goes out.
    played.dueAtMs = QDateTime::currentMSecsSinceEpoch() + verdict.delayMs;
    QJsonObject first = verdict.response;
    // These go in after the verdict's own fields and replace any of the same name. The order id
    // falls back to the data id when the request has no string orderId.
    first.insert(QStringLiteral("cloudTicket"), ticket);
    first.insert(QStringLiteral("orderId"), request.value(QStringLiteral("orderId")).toString(dataId));
    first.insert(QStringLiteral("transactionId"), QStringLiteral("TXN-") + dataId);
    if (verdict.copyAmount && request.contains(QStringLiteral("totalAmount"))) {
        first.insert(QStringLiteral("approvedAmount"), request.value(QStringLiteral("totalAmount")));
    }
    played.finalReceipt = receiptWith(first);
    // A second transaction under the same data id replaces the first for GETs; a postback already
    // scheduled still sends the receipt it captured.
    m_played.insert(dataId, played);
    if (!verdict.postBack || verdict.pendingForever) {
        return;
    }
    const QString url = envelope.value(QStringLiteral("postBackUrl")).toString();
    const QJsonObject receipt = played.finalReceipt;
    QPointer<MonerisGateway> self(this);
    // Even with a delay of 0 this runs only once control is back in the event loop, so an
    // immediate validation answer is written first. With Hang the order turns round: by default
    // the postback goes after 1500 ms and the answer after 35000 ms.
    QTimer::singleShot(verdict.delayMs, this, [self, url, dataId, receipt] {
        if (self) {
            self->postBack(url, dataId, receipt);
        }
    });
}

// Tries once. A failed delivery is neither repeated nor counted, and the receipt can still be
// fetched by GET.
void MonerisGateway::postBack(const QString& url, const QString& dataId, const QJsonObject& receipt)
{
    const QUrl target(url);
    if (!isLoopbackUrl(target)) {
        qWarning().noquote() << "moneris_gateway: postback not sent to a non-loopback address";
        return;
    }
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Ends a transfer that stalls for 10 seconds, so a books backend that never answers does not
    // keep the reply open.
    request.setTransferTimeout(10'000);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("dataId"), dataId},
                                                      {QStringLiteral("receipt"), receipt}})
                                .toJson(QJsonDocument::Compact);
    QNetworkReply* reply = m_client->post(request, body);
    QPointer<MonerisGateway> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, dataId] {
        reply->deleteLater();
        // HTTP error statuses such as 500 count as errors in QNetworkReply, so the counter and the
        // signal mean the receiver accepted the postback. The reply is released in either case.
        if (self && reply->error() == QNetworkReply::NoError) {
            ++self->m_postbacksSent;
            emit self->postedBack(dataId);
        }
    });
}

// Every path returns true, which tells the base class that the request has been dealt with;
// unknown paths get their 404 here.
bool MonerisGateway::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    GatewayRequest r;
    r.method = request.method() == QHttpServerRequest::Method::Post ? QByteArray("POST")
               : request.method() == QHttpServerRequest::Method::Get ? QByteArray("GET")
                                                                      : QByteArray("OTHER");
    r.path = request.url().path();
    r.headers = request.headers();
    r.body = request.body();
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool drop = false;

    if (r.method == "POST" && r.path == QLatin1String(kTerminalPath)) {
        // A body that is not a JSON object gives an empty envelope; the request is still recorded
        // and answered.
        r.envelope = QJsonDocument::fromJson(r.body).object();
        m_requests.append(r);
        Validation form = m_validation;
        // Runs before the key check, so a resend also takes a form off the script although its
        // answer comes from m_answeredKeys.
        if (!m_scripted.empty()) {
            form = m_scripted.front();
            m_scripted.pop_front();
        }
        const QString dataId = r.envelope.value(QStringLiteral("dataId")).toString();
        const QString key = r.envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("request"))
                                .toArray().first().toObject().value(QStringLiteral("idempotencyKey")).toString();
        // Returning from this branch keeps a resend from drawing a new ticket, a second verdict or
        // a second postback.
        if (!key.isEmpty() && m_answeredKeys.contains(key)) {
            body = m_answeredKeys.value(key);
            if (body.isEmpty()) { // its answer is lost again
                socket->disconnectFromHost();
                return true;
            }
            auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
            responder->write(body, "application/json", QHttpServerResponder::StatusCode::Ok);
            return true;
        }
        // Zero-padded to six digits: the first is CT000001, the next CT000002. Refused requests
        // use up a number too.
        const QString ticket = QStringLiteral("CT%1").arg(m_nextTicket++, 6, 10, QLatin1Char('0'));
        body = validationBody(form, dataId, ticket);
        if (!key.isEmpty()) {
            // An empty array marks a lost answer, so that resends are dropped as well. Storing
            // happens before the answer goes out, so a resend during a Hang gets its body at once.
            m_answeredKeys.insert(key, form == Validation::DropAfterRequest ? QByteArray() : body);
        }
        switch (form) {
        case Validation::Accepted5201:
        case Validation::Accepted5206:
        case Validation::AcceptedReceived:
            play(r.envelope, dataId, ticket);
            break;
        case Validation::DropAfterRequest:
            // Played although the client hears nothing: the sale goes through, and the client can
            // learn of it only from the postback or the receipt URL.
            play(r.envelope, dataId, ticket);
            drop = true;
            break;
        case Validation::Hang:
            play(r.envelope, dataId, ticket);
            delayMs = m_hangMs;
            break;
        case Validation::Http202:
            status = 202;
            body = "{}";
            break;
        case Validation::Http500:
            status = 500;
            body = R"({"message":"Internal error"})";
            break;
        case Validation::NotJson:
            contentType = "text/html";
            body = "<html><body>Gateway maintenance</body></html>";
            break;
        default:
            break;
        }
    } else if (r.method == "GET" && r.path.startsWith(kReceiptPrefix)) {
        m_requests.append(r);
        // Counts fetches of unknown ids too, as it comes before the lookup.
        ++m_receiptFetches;
        const QString dataId = r.path.mid(kReceiptPrefix.size());
        if (!m_played.contains(dataId)) {
            status = 404;
            body = R"({"message":"Unknown receipt"})";
        } else {
            const Played& p = m_played[dataId];
            // A request played at 10000 with a delay of 1500 is still pending at 11499 and final
            // at 11500. Whether the postback arrived plays no part.
            const bool done =
                !p.pendingForever && QDateTime::currentMSecsSinceEpoch() >= p.dueAtMs;
            const QJsonObject receipt = done ? p.finalReceipt : pendingReceipt(dataId, p.cloudTicket);
            body = QJsonDocument(QJsonObject{{QStringLiteral("receipt"), receipt}})
                       .toJson(QJsonDocument::Compact);
        }
    } else {
        status = 404;
        body = R"({"message":"Not found"})";
    }

    if (drop) {
        socket->disconnectFromHost();
        return true;
    }
    // The responder can be moved but not copied, and write() is called from a const lambda that
    // the timer may hold for a while; the shared pointer solves both.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // A client may give up and close during the delay. The guard then turns null and nothing is
    // written to a socket that is gone.
    QPointer<QTcpSocket> guard(socket);
    auto send = [responder, guard, body, contentType, status] {
        if (guard) {
            responder->write(body, contentType.constData(),
                             static_cast<QHttpServerResponder::StatusCode>(status));
        }
    };
    if (delayMs > 0) {
        QTimer::singleShot(delayMs, this, send);
    } else {
        send();
    }
    return true;
}

// The base class requires this override and calls it only when handleRequest() returns false.
void MonerisGateway::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace moneris
