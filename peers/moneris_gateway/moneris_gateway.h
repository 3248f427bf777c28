#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <deque>

class QNetworkAccessManager;

namespace moneris {

// How the gateway answers a request at once (its validation answer).
enum class Validation {
    Accepted5201,      // "Request accepted", with a cloud receipt URL
    Accepted5206,      // code 5206 with a status text that says something else
    AcceptedReceived,  // status "Transaction request received", no code
    Busy5904,          // the terminal is performing another transaction
    ErrorWithMessage,  // receipt `Error` "TRUE", `ResponseCode` and `Message`
    ErrorNoMessage,    // receipt `Error` "TRUE" alone
    ErrorDetails,      // `errorDetails`: one with parameter and issue, one with only errorCode
    Http202,
    Http500,
    NotJson,
    Hang,              // no answer for `hangMs`
    DropAfterRequest,  // the request is taken (and acted on), the connection closed unanswered
};

// What the terminal does with an accepted request: the fields of the first response of its
// final receipt, and when the postback goes to the books backend.
struct Verdict {
    QJsonObject response;   // statusCode, status, completed, responseCode, iso, card fields…
    int delayMs = 0;        // after the request (real time)
    bool postBack = true;   // a reboot posts nothing back
    bool pendingForever = false;
    bool copyAmount = true; // `approvedAmount` from the request's `totalAmount`

    static Verdict approved();                     // 5207 "Approved"
    static Verdict approvedWithoutStatus();        // 5207 and an empty status
    static Verdict partiallyApproved(int cents);   // "Partially Approved" for `cents`
    static Verdict declined(const QString& responseCode, const QString& iso,
                            const QString& statusCode = QStringLiteral("5464"));
    static Verdict cancelled();                    // 5220 "Cancelled"
    static Verdict terminalProblem();              // 5904
    static Verdict pending();                      // 5201 for ever
    static Verdict synced();                       // a `settings` tree
    static Verdict rebootWithoutPostback();
};

// One request as it arrived.
struct GatewayRequest {
    QByteArray method;
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QJsonObject envelope; // the decoded body of a POST
};

// The Moneris cloud terminal API for tests and the demo. POST /v3/terminal takes an envelope,
// records it and answers with the scripted validation form (default: accepted, 5201). An
// accepted request then plays its verdict: after the verdict's delay the final receipt is posted
// to the envelope's `postBackUrl` (loopback addresses only) and served at its cloud receipt URL,
// GET /cloudreceipt/<dataId> (pending until then). A request repeated under the same
// idempotency key is answered as the first was and reaches the terminal once.
class MonerisGateway final : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr const char* kTerminalPath = "/v3/terminal";

    explicit MonerisGateway(QObject* parent = nullptr);
    ~MonerisGateway() override;

    quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // baseUrl() + "/v3/terminal"
    QString terminalUrl() const;

    void setValidation(Validation v) { m_validation = v; }
    // The next requests get these in turn, then the standing form.
    void scriptValidation(const QList<Validation>& forms);
    void setHangMs(int ms) { m_hangMs = ms; }
    // The verdicts of the next accepted requests, in turn; afterwards a purchase, refund or void
    // is approved (after the default delay), a sync reports the demo settings and a reboot
    // posts nothing back.
    void queueVerdict(const Verdict& verdict) { m_verdicts.push_back(verdict); }
    void setDefaultDelayMs(int ms) { m_defaultDelayMs = ms; }

    QList<GatewayRequest> requests() const { return m_requests; }
    // The envelopes POSTed to the terminal path, in order.
    QList<QJsonObject> envelopes() const;
    int postbacksSent() const { return m_postbacksSent; }
    int receiptFetches() const { return m_receiptFetches; }

signals:
    void postedBack(const QString& dataId);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Played {
        QJsonObject finalReceipt;
        qint64 dueAtMs = 0;
        bool pendingForever = false;
        QString cloudTicket;
    };
    QByteArray validationBody(Validation form, const QString& dataId, const QString& ticket) const;
    void play(const QJsonObject& envelope, const QString& dataId, const QString& ticket);
    void postBack(const QString& url, const QString& dataId, const QJsonObject& receipt);
    QJsonObject pendingReceipt(const QString& dataId, const QString& ticket) const;

    Validation m_validation = Validation::Accepted5201;
    std::deque<Validation> m_scripted;
    std::deque<Verdict> m_verdicts;
    int m_hangMs = 35'000;
    int m_defaultDelayMs = 1'500;
    int m_nextTicket = 1;
    int m_postbacksSent = 0;
    int m_receiptFetches = 0;
    QList<GatewayRequest> m_requests;
    QHash<QString, Played> m_played; // by data id
    // A request repeated under its idempotency key (a transport's resend) gets the first answer
    // again and is not played twice.
    QHash<QString, QByteArray> m_answeredKeys;
    QNetworkAccessManager* m_client;
};

} // namespace moneris
