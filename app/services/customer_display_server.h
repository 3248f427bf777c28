#pragma once

#include "utils/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QHttpServerRequest;
class QTcpSocket;
class QWebSocket;

namespace customer_display {
class DisplayHttpServer;
}

// The till's customer-display server: the display page over HTTP and the order pushed to every
// connected page over a WebSocket. The cart is read from the preferences every 500 ms while a
// page is connected and sent only when it changed.
class CustomerDisplayServer final : public QObject {
    Q_OBJECT
public:
    static inline const QString kConfigKey = QStringLiteral("customer_display_config");
    static inline const QString kRunningKey = QStringLiteral("customer_display_server_running");
    static inline const QString kUrlKey = QStringLiteral("customer_display_url");
    static inline const QString kPortKey = QStringLiteral("customer_display_port");
    static constexpr int kDefaultPort = 8765;
    // The address the server listens on; every IPv4 interface unless set.
    static inline const QString kBindAddressKey = QStringLiteral("customer_display_bind_address");
    static inline const QString kDefaultBindAddress = QStringLiteral("0.0.0.0");
    // Blackboard entries written by the register's screens.
    static inline const QString kEventKey = QStringLiteral("display_event");
    static inline const QString kCurrencyCodeKey = QStringLiteral("currencyCode");
    static inline const QString kBusinessNameKey = QStringLiteral("businessName");

    static CustomerDisplayServer& instance();

    // Starts (or restarts) the server; "http://" + LAN address + ":" + port, none on failure.
    QCoro::Task<std::optional<QString>> startServer(int port);
    QCoro::Task<void> stopServer();
    // Merges the keys into the configuration, saves it and sends it to every page.
    QCoro::Task<void> updateConfig(OrderedJson changes);

    bool isRunning() const;
    // The port actually listened on; 0 while stopped.
    quint16 serverPort() const;
    const OrderedJson& config() const { return m_config; }
    int clientCount() const;

    static OrderedJson defaultConfig();
    // One item of the "cart" message, made from a line of the legacy cart.
    static OrderedJson displayItem(const OrderedJson& line);
    // The "cart" message for the blackboard's texts; none when `products` cannot be read.
    static std::optional<OrderedJson> cartMessage(const QString& productsText,
                                                  const std::optional<QString>& currencyCode,
                                                  const QString& summaryText);
    // The content type of a media file, by its extension.
    static QByteArray mediaType(const QString& path);
    // The LAN address reported in the URL.
    static QString lanAddress();

    // The HTTP side: answers one request; false leaves a WebSocket upgrade to proceed.
    bool answer(const QHttpServerRequest& request, QTcpSocket* socket);

private:
    CustomerDisplayServer();
    void reset();

    void acceptClients();
    void addClient(QWebSocket* socket);
    void dropClient(QWebSocket* socket);
    void broadcast(const QString& text);
    void armPoll();
    void pollAndPushCart();
    void loadConfig();
    QString configMessage() const;

    QPointer<customer_display::DisplayHttpServer> m_http;
    QList<QPointer<QWebSocket>> m_clients;
    int m_pollTimer = 0;
    std::optional<QString> m_lastCart;
    OrderedJson m_config;
};
