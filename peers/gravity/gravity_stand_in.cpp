#include "gravity/gravity_stand_in.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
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
    m_transactions.insert(externalId, transactionResponse);
}

void GravityStandIn::removeTransaction(const QString& externalId)
{
    m_transactions.remove(externalId);
}

QJsonObject GravityStandIn::transaction(const QString& externalId, const QString& resultMessage,
                                        const QString& amount, bool refund)
{
    const bool partial = resultMessage == QLatin1String("Partially Approved");
    const QString processed =
        partial ? QString::number(amount.toDouble() / 2, 'f', 2) : amount;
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

void GravityStandIn::setForcedStatus(int status, const QByteArray& body)
{
    m_forcedStatus = status;
    m_forcedBody = body;
}

bool GravityStandIn::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    m_requests.append({request.method() == QHttpServerRequest::Method::Get ? QByteArray("GET")
                                                                           : QByteArray("OTHER"),
                       path, request.value("Authorization")});
    QHttpServerResponder responder = makeResponder(request, socket);
    auto answer = [&responder](int status, const QByteArray& body) {
        responder.write(body, "application/json",
                        static_cast<QHttpServerResponder::StatusCode>(status));
    };
    if (m_forcedStatus != 0) {
        answer(m_forcedStatus, m_forcedBody);
        return true;
    }
    static const QRegularExpression kTransaction(
        QStringLiteral("^/virtualterminal/v1/orgs/([^/]+)/transactions/([^/]+)$"));
    const QRegularExpressionMatch m = kTransaction.match(path);
    if (!m.hasMatch() || request.method() != QHttpServerRequest::Method::Get) {
        answer(404, R"({"message":"Not found"})");
        return true;
    }
    if (request.value("Authorization") != ("Bearer " + m_token.toUtf8()) || m_token.isEmpty()) {
        answer(401, R"({"message":"Unauthorized"})");
        return true;
    }
    if (m.captured(1) != m_oid || !m_transactions.contains(m.captured(2))) {
        answer(404, R"({"message":"Transaction not found"})");
        return true;
    }
    const QJsonObject body{{QStringLiteral("transactionResponse"), m_transactions.value(m.captured(2))}};
    answer(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    return true;
}

void GravityStandIn::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace gravity
