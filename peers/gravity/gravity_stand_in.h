#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace gravity {

// One request as it arrived.
struct GravityRequest {
    QByteArray method;
    QString path;
    QByteArray authorization;
};

// The card-payment gateway's virtual-terminal API for tests and the demo: GET
// /virtualterminal/v1/orgs/<oid>/transactions/<external id> with "Authorization: Bearer <token>".
// A wrong or missing token gets 401; a transaction it does not know (yet) 404; a known one
// {"transactionResponse": {...}}. Every request is recorded.
class GravityStandIn final : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr const char* kDemoToken = "kb-demo-gravity-token";
    static constexpr const char* kDemoOid = "kb-demo-org";

    explicit GravityStandIn(QObject* parent = nullptr);
    ~GravityStandIn() override;

    // Listens; returns the port, 0 when it could not.
    quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setToken(const QString& token) { m_token = token; }
    void setOid(const QString& oid) { m_oid = oid; }

    // The transaction the API answers for this id from now on.
    void setTransaction(const QString& externalId, const QJsonObject& transactionResponse);
    void removeTransaction(const QString& externalId);
    // A sale (or with `refund`, a "CreditReturn") of `amount` with demo card fields and this
    // result message ("Approved", "Partially Approved", "Declined").
    static QJsonObject transaction(const QString& externalId, const QString& resultMessage,
                                   const QString& amount, bool refund = false);

    // Every request answers `status` with `body` until cleared (0 clears).
    void setForcedStatus(int status, const QByteArray& body = QByteArray());

    QList<GravityRequest> requests() const { return m_requests; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QString m_token = QString::fromLatin1(kDemoToken);
    QString m_oid = QString::fromLatin1(kDemoOid);
    QHash<QString, QJsonObject> m_transactions;
    QList<GravityRequest> m_requests;
    int m_forcedStatus = 0;
    QByteArray m_forcedBody;
};

} // namespace gravity
