#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace gravity {

// One request as it arrived.
struct GravityRequest {
    QByteArray method;
    QString path;
    QByteArray authorization;
    QByteArray body;
};

// The card-payment gateway's virtual-terminal API for tests and the demo: GET
// /virtualterminal/v1/orgs/<oid>/transactions/<external id> with "Authorization: Bearer <token>".
// A wrong or missing token gets 401; a transaction it does not know (yet) 404; a known one
// {"transactionResponse": {...}}. A charge is started with POST .../orgs/<oid>/transactions/start
// (its body's `external_tran_id` and `base_amount` become the transaction that the chosen verdict
// describes) and sent to the terminal with PUT /device/v1/deviceTransactions/<transaction token>.
// Every request is recorded with its body.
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

    // How the start answers: 200 with a transaction token, 200 without one, or 500.
    enum class StartMode { WithToken, WithoutToken, ServerError };
    void setStartMode(StartMode mode) { m_startMode = mode; }
    // The verdict a started charge gets ("Approved", "Partially Approved", "Declined"; empty:
    // none yet) and, when given, the amount processed.
    void setStartVerdict(const QString& resultMessage, const QString& processed = QString())
    {
        m_verdict = resultMessage;
        m_processed = processed;
    }
    // The device request's status (200 or 404).
    void setDeviceStatus(int status) { m_deviceStatus = status; }
    // The start bodies received, in order.
    QList<QJsonObject> startBodies() const;

    // Every request answers `status` with `body` until cleared (0 clears).
    void setForcedStatus(int status, const QByteArray& body = QByteArray());

    QList<GravityRequest> requests() const { return m_requests; }

protected:
    void answerStart(const QHttpServerRequest& request, const QString& oid,
                     const std::function<void(int, const QByteArray&)>& answer);

    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QString m_token = QString::fromLatin1(kDemoToken);
    QString m_oid = QString::fromLatin1(kDemoOid);
    QHash<QString, QJsonObject> m_transactions;
    QList<GravityRequest> m_requests;
    int m_forcedStatus = 0;
    StartMode m_startMode = StartMode::WithToken;
    QString m_verdict = QStringLiteral("Approved");
    QString m_processed;
    int m_deviceStatus = 200;
    int m_started = 0;
    QByteArray m_forcedBody;
};

} // namespace gravity
