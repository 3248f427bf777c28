#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrlQuery>

namespace places {

// One query as it arrived.
struct PlacesQuery {
    QString path;     // "/maps/api/place/autocomplete/json", …
    QUrlQuery query;  // decoded with QUrlQuery's rules
    QString rawQuery; // as sent
};

// What to answer instead of the demo data.
struct PlacesAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool drop = false; // close the connection without an answer
    int delayMs = 0;   // answer this much later (real time)

    static PlacesAnswer json(const QJsonObject& body);
    static PlacesAnswer dropped();
};

// The place-search web service for tests and the demo: the autocomplete and details paths over a
// few Canadian and US demo addresses, answering "REQUEST_DENIED" with an `error_message` for a
// key other than its own and "ZERO_RESULTS" for text it does not know. Every query is recorded.
// It also answers the click-to-chat page (GET /<digits>?text=…) with a small page showing the
// message, so the demo's chat links stay on this computer.
class AddressLookupStandIn final : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr const char* kAutocompletePath = "/maps/api/place/autocomplete/json";
    static constexpr const char* kDetailsPath = "/maps/api/place/details/json";
    // The demo key: 39 letters, digits and underscores.
    static constexpr const char* kDemoKey = "KbDemoPlacesKey_Loopback_Only_000000000";

    explicit AddressLookupStandIn(QObject* parent = nullptr);
    ~AddressLookupStandIn() override;

    // Listens; returns the port, 0 when it could not.
    quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setKey(const QString& key) { m_key = key; }
    // Every request to `path` gets this answer until cleared.
    void setAnswer(const QString& path, const PlacesAnswer& answer);
    void clearAnswer(const QString& path);

    QList<PlacesQuery> queries() const { return m_queries; }
    void clearQueries() { m_queries.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    PlacesAnswer answerFor(const QString& path, const QUrlQuery& query) const;

    QString m_key = QString::fromLatin1(kDemoKey);
    QList<PlacesQuery> m_queries;
    QHash<QString, PlacesAnswer> m_switches;
};

} // namespace places
