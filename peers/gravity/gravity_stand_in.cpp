/*
 * Answers a small card-payment HTTP API from memory. handleRequest records each request, then
 * applies a forced status if one is set, and otherwise matches the path and checks the token. A
 * start request goes on to answerStart, which can store a transaction under the caller's external
 * id; a later GET with that id reads it from the same m_transactions that setTransaction fills.
 * The setters change the answers to later requests and do not alter transactions already stored.
 */
#include "gravity/gravity_stand_in.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace gravity {

GravityStandIn::GravityStandIn(QObject* parent) : QAbstractHttpServer(parent) {}

GravityStandIn::~GravityStandIn() = default;

quint16 GravityStandIn::start(const QHostAddress& address, quint16 port)
{
    return listen(address, port);
}

// Empty until the server listens. The host is fixed, and the port is that of the first listening
// server, so a port picked by the system shows up here.
QString GravityStandIn::baseUrl() const
{
    const auto list = servers();
    if (list.isEmpty()) {
        return {};
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(list.first()->serverPort());
}

void GravityStandIn::setTransaction(const QString& externalId, const QJsonObject& transactionResponse)
{
    // An entry with the same id is replaced.
    m_transactions.insert(externalId, transactionResponse);
}

void GravityStandIn::removeTransaction(const QString& externalId)
{
    m_transactions.remove(externalId);
}

QJsonObject GravityStandIn::transaction(const QString& externalId, const QString& resultMessage,
                                        const QString& amount, bool refund)
{
    // A partial approval processes half of the amount: "10.00" becomes "5.00". With other messages
    // the processed amount is the requested text unchanged.
    const bool partial = resultMessage == QLatin1String("Partially Approved");
    const QString processed =
        partial ? QString::number(amount.toDouble() / 2, 'f', 2) : amount;
    // Any message except "Declined" counts as a positive status and carries an approval number; a
    // decline has an empty one.
    return QJsonObject{
        {QStringLiteral("resultMessage"), resultMessage},
        {QStringLiteral("resultStatus"), resultMessage != QLatin1String("Declined")},
        {QStringLiteral("transactionType"),
         refund ? QStringLiteral("CreditReturn") : QStringLiteral("CreditSale")},
        {QStringLiteral("externalTransactionId"), externalId},
        {QStringLiteral("uniqueTransId"), QStringLiteral("GRV-") + externalId.left(8)},
        {QStringLiteral("maskedAccount"), QStringLiteral("************1881")},
        {QStringLiteral("accountCardType"), QStringLiteral("VISA")},
        {QStringLiteral("accountEntryMethod"), QStringLiteral("Chip")},
        {QStringLiteral("approvalNumberResult"),
         resultMessage == QLatin1String("Declined") ? QString() : QStringLiteral("GR1234")},
        {QStringLiteral("amountTipped"), QStringLiteral("0.00")},
        {QStringLiteral("amountProcessed"), processed},
        {QStringLiteral("amountRequested"), amount},
    };
}

// The forced answer comes before the token check and the path, so it also covers requests that
// would get 401 or 404.
void GravityStandIn::setForcedStatus(int status, const QByteArray& body)
{
    m_forcedStatus = status;
    m_forcedBody = body;
}

// Each path writes one answer and returns true, which tells the server the request was handled.
bool GravityStandIn::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    QByteArray method = "OTHER";
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        method = "POST";
        break;
    case QHttpServerRequest::Method::Put:
        method = "PUT";
        break;
    default:
        break;
    }
    // Recorded before any decision, so requests() and startBodies() also show those that were
    // refused.
    m_requests.append({method, path, request.value("Authorization"), request.body()});
    QHttpServerResponder responder = makeResponder(request, socket);
    // Holds the responder by reference, so it must be used before this method returns; answerStart
    // does so.
    auto answer = [&responder](int status, const QByteArray& body) {
        responder.write(body, "application/json",
                        static_cast<QHttpServerResponder::StatusCode>(status));
    };
    if (m_forcedStatus != 0) {
        answer(m_forcedStatus, m_forcedBody);
        return true;
    }
    // With an empty token set here no request is authorized, whatever header it carries. The
    // comparison is exact, including the one blank after "Bearer".
    const bool authorized =
        !m_token.isEmpty() && request.value("Authorization") == ("Bearer " + m_token.toUtf8());
    // Compiled once and anchored at both ends; `[^/]+` takes exactly one path segment.
    static const QRegularExpression kStart(
        QStringLiteral("^/virtualterminal/v1/orgs/([^/]+)/transactions/start$"));
    static const QRegularExpression kDevice(QStringLiteral("^/device/v1/deviceTransactions/([^/]+)$"));
    // The method is part of the match: a GET on this path goes on to the transaction lookup below,
    // with "start" as the id.
    if (const QRegularExpressionMatch start = kStart.match(path);
        start.hasMatch() && method == "POST") {
        if (!authorized) {
            answer(401, R"({"message":"Unauthorized"})");
        } else {
            answerStart(request, start.captured(1), answer);
        }
        return true;
    }
    if (kDevice.match(path).hasMatch() && method == "PUT") {
        if (!authorized) {
            answer(401, R"({"message":"Unauthorized"})");
        } else {
            // The transaction token in the path is not compared with the ones handed out; the
            // status set by setDeviceStatus alone decides.
            answer(m_deviceStatus, m_deviceStatus == 200 ? QByteArray(R"({"status":"sent"})")
                                                         : QByteArray(R"({"message":"No such device"})"));
        }
        return true;
    }
    static const QRegularExpression kTransaction(
        QStringLiteral("^/virtualterminal/v1/orgs/([^/]+)/transactions/([^/]+)$"));
    const QRegularExpressionMatch m = kTransaction.match(path);
    // An unknown path or method gets 404 before the token is looked at, so it does not answer 401.
    if (!m.hasMatch() || request.method() != QHttpServerRequest::Method::Get) {
        answer(404, R"({"message":"Not found"})");
        return true;
    }
    if (!authorized) {
        answer(401, R"({"message":"Unauthorized"})");
        return true;
    }
    // A foreign organisation and an unknown id get the same answer.
    if (m.captured(1) != m_oid || !m_transactions.contains(m.captured(2))) {
        answer(404, R"({"message":"Transaction not found"})");
        return true;
    }
    const QJsonObject body{{QStringLiteral("transactionResponse"), m_transactions.value(m.captured(2))}};
    answer(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    return true;
}

// The checks run in order: organisation, then a server error, then the body. A server error
// therefore stores no transaction, while a start without a token does.
void GravityStandIn::answerStart(const QHttpServerRequest& request, const QString& oid,
                                 const std::function<void(int, const QByteArray&)>& answer)
{
    if (oid != m_oid) {
        answer(404, R"({"message":"Organisation not found"})");
        return;
    }
    if (m_startMode == StartMode::ServerError) {
        answer(500, R"({"message":"Internal error"})");
        return;
    }
    // A body that is not JSON, or lacks these keys, yields empty objects instead of an error. The
    // id then stays empty, nothing is stored, and the start is still answered by its mode.
    const QJsonObject data = QJsonDocument::fromJson(request.body()).object().value("transactionData").toObject();
    QString externalId;
    QString amount;
    // The fields are a list of id and value pairs in any order; if an id comes twice, the later
    // value is kept.
    for (const QJsonValue& f : data.value("fields").toArray()) {
        const QJsonObject field = f.toObject();
        if (field.value("id").toString() == QLatin1String("external_tran_id")) {
            externalId = field.value("value").toString();
        } else if (field.value("id").toString() == QLatin1String("base_amount")) {
            amount = field.value("value").toString();
        }
    }
    // An empty verdict leaves the charge unknown, so a GET for it gets 404 until setTransaction
    // adds it.
    if (!m_verdict.isEmpty() && !externalId.isEmpty()) {
        QJsonObject t = transaction(externalId, m_verdict, amount,
                                    data.value("transactionType").toString() == QLatin1String("CreditReturn"));
        // Replaces the amount worked out from the verdict, for example the half of a partial
        // approval.
        if (!m_processed.isEmpty()) {
            t.insert(QStringLiteral("amountProcessed"), m_processed);
        }
        m_transactions.insert(externalId, t);
    }
    // Comes after the transaction was stored: the caller gets no token, yet can find the charge by
    // its external id.
    if (m_startMode == StartMode::WithoutToken) {
        answer(200, R"({"message":"started"})");
        return;
    }
    // Counts the starts that received a token, giving tt-1, tt-2 and so on.
    ++m_started;
    answer(200, QJsonDocument(QJsonObject{{"transactionToken", QStringLiteral("tt-%1").arg(m_started)}})
                    .toJson(QJsonDocument::Compact));
}

// Rebuilt from the recorded requests on each call. A start body that could not be parsed appears
// as an empty object, so the positions still match the requests.
QList<QJsonObject> GravityStandIn::startBodies() const
{
    QList<QJsonObject> bodies;
    for (const GravityRequest& r : m_requests) {
        if (r.method == "POST" && r.path.endsWith(QLatin1String("/transactions/start"))) {
            bodies << QJsonDocument::fromJson(r.body).object();
        }
    }
    return bodies;
}

// Answers 404 without a body, where the 404 answers of handleRequest carry a JSON message.
void GravityStandIn::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace gravity
