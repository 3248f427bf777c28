/*
 * Serves the customer screen over HTTP and keeps it current over WebSockets. startServer() loads
 * the settings, listens and arms a timer; each tick reads the cart, summary and payment event from
 * the preferences and broadcasts what is new. A newly connected screen is first sent the settings
 * and then the last cart. answer() handles the plain HTTP requests, while upgrades on "/ws" go on
 * to acceptClients(). The methods share the running server, the client list, the settings and the
 * last cart text, and stopping or resetting clears all of these but the settings, which reset()
 * returns to their defaults.
 */
#include "services/customer_display_server.h"

#include "cart/qty.h"
#include "cart/repository/cart_keys.h"
#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/network_info.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/customer_display_page.h"
#include "tab/display_summary.h"

#include <QAbstractHttpServer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <chrono>

namespace customer_display {

// Hands every request to the display server. A WebSocket upgrade on "/ws" is left unanswered so
// that the HTTP server passes the socket on to its WebSocket side.
class DisplayHttpServer final : public QAbstractHttpServer {
public:
    // The owner is also the QObject parent, so this server cannot outlive the object it forwards
    // requests to.
    explicit DisplayHttpServer(CustomerDisplayServer* owner) : QAbstractHttpServer(owner), m_owner(owner)
    {
    }

    using QAbstractHttpServer::makeResponder;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        return m_owner->answer(request, socket);
    }

    // The base class requires this handler for requests that handleRequest() declines; it gives a
    // bare 404.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    CustomerDisplayServer* m_owner;
};

} // namespace customer_display

using customer_display::DisplayHttpServer;

namespace {

// The pause between the end of one poll and the start of the next, and so roughly the longest
// delay before a cart change shows.
constexpr std::chrono::milliseconds kPollInterval{500};
// These fallbacks serve both defaultConfig() and the case where the matching preference is
// missing.
const QString kDefaultBusinessName = QStringLiteral("DirarIZI");
const QString kDefaultCurrency = QStringLiteral("$");

using Status = QHttpServerResponder::StatusCode;

// Lets pages from another origin read the answers. The media branch of answer() lists the same
// headers itself, because there the responder writes the header block; a change here belongs there
// too.
void writeCorsHeaders(QHttpServerResponder& responder)
{
    responder.writeHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*"));
    responder.writeHeader(QByteArrayLiteral("Access-Control-Allow-Methods"),
                          QByteArrayLiteral("GET, POST, OPTIONS"));
    responder.writeHeader(QByteArrayLiteral("Access-Control-Allow-Headers"),
                          QByteArrayLiteral("Content-Type"));
}

// The calls follow the order of an HTTP answer: status line, headers, then body. An empty type
// leaves out Content-Type, as the answer to OPTIONS does.
void writeDisplayAnswer(QHttpServerResponder& responder, Status status, const QByteArray& type,
                        const QByteArray& body, bool cacheable = false)
{
    responder.writeStatusLine(status);
    writeCorsHeaders(responder);
    if (!type.isEmpty()) {
        responder.writeHeader(QByteArrayLiteral("Content-Type"), type);
    }
    if (cacheable) {
        // 86400 seconds is one day. The logos use this; the page and the settings are sent without
        // it, so changes there are not held back by this header.
        responder.writeHeader(QByteArrayLiteral("Cache-Control"),
                              QByteArrayLiteral("public, max-age=86400"));
    }
    // The length is that of the encoded bytes, not of characters, which differ once the text holds
    // non-ASCII letters.
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeBody(body);
}

void writeDisplayText(QHttpServerResponder& responder, Status status, const QString& text)
{
    writeDisplayAnswer(responder, status, QByteArrayLiteral("text/plain; charset=utf-8"),
                       text.toUtf8());
}

bool isWebSocketUpgrade(const QHttpServerRequest& request)
{
    // Header values may differ in letter case and may list several protocols, hence the lowering
    // and the search within the value.
    return request.value(QByteArrayLiteral("Upgrade")).toLower().contains("websocket");
}

// A member as text, trimmed; none when absent, null, empty or the text "null".
std::optional<QString> presentText(const OrderedJson& line, QStringView key)
{
    const OrderedJson& v = line.value(key);
    if (v.isNull()) {
        return std::nullopt;
    }
    // A member that is not a string is converted through text() rather than dropped.
    const QString text = (v.isString() ? v.toString() : v.text()).trimmed();
    if (text.isEmpty() || text == QStringLiteral("null")) {
        return std::nullopt;
    }
    return text;
}

// The modifier prices of a line: its comma-separated `modifier_price`, summed once.
double modifierPriceSum(const OrderedJson& line)
{
    const std::optional<QString> text = presentText(line, u"modifier_price");
    if (!text) {
        return 0;
    }
    double sum = 0;
    for (const QString& part : text->split(QLatin1Char(','))) {
        // An empty or unreadable part counts as 0: "1.50, 0.25" gives 1.75 and "2,,x" gives 2.
        sum += parseDoubleText(part.trimmed()).value_or(0.0);
    }
    return sum;
}

// Walks the top level alone. A nested value such as mediaFiles is handed over whole rather than
// combined with the old list, and keys absent from the changes stay as they are.
void mergeInto(OrderedJson& target, const OrderedJson& changes)
{
    for (const auto& [key, value] : changes.members()) {
        target.insert(key, value);
    }
}

} // namespace

// Created on first use and kept from then on. A platform reset returns this same object to its
// starting state, so references held elsewhere remain valid.
CustomerDisplayServer& CustomerDisplayServer::instance()
{
    static CustomerDisplayServer* server = [] {
        auto* s = new CustomerDisplayServer;
        platform::onReset([s] { s->reset(); });
        return s;
    }();
    return *server;
}

CustomerDisplayServer::CustomerDisplayServer() : m_config(defaultConfig()) {}

void CustomerDisplayServer::reset()
{
    // The clock and the preferences go with the reset: nothing is written and no timer cancelled.
    m_pollTimer = 0;
    m_clients.clear();
    m_lastCart.reset();
    // Deleting the server also deletes the sockets, which acceptClients() made its children.
    // isRunning() tests this pointer, so it reports false afterwards.
    delete m_http.data();
    m_config = defaultConfig();
}

// The same keys and values the page's script starts with, so both sides agree before any setting
// is stored.
OrderedJson CustomerDisplayServer::defaultConfig()
{
    return OrderedJson::object({
        {QStringLiteral("mode"), QStringLiteral("split")},
        {QStringLiteral("cartSide"), QStringLiteral("left")},
        {QStringLiteral("slideshowDelay"), 5},
        {QStringLiteral("mediaFiles"), OrderedJson::array()},
        {QStringLiteral("businessName"), kDefaultBusinessName},
        {QStringLiteral("currency"), kDefaultCurrency},
        {QStringLiteral("theme"), QStringLiteral("dark")},
    });
}

bool CustomerDisplayServer::isRunning() const
{
    return !m_http.isNull();
}

// Reports the port really in use, which matters after a start with port 0, where the system picks
// one. 0 means nothing is listening.
quint16 CustomerDisplayServer::serverPort() const
{
    if (!m_http || m_http->servers().isEmpty()) {
        return 0;
    }
    return m_http->servers().first()->serverPort();
}

int CustomerDisplayServer::clientCount() const
{
    int n = 0;
    for (const auto& c : m_clients) {
        // A destroyed socket leaves a null pointer in the list until the next dropClient(), so
        // nulls are not counted.
        n += c ? 1 : 0;
    }
    return n;
}

// An address with the prefix tested below is preferred even if it stands later in the list.
// Otherwise the first is taken, and with no address at all the name of this machine itself, which
// other devices cannot use.
QString CustomerDisplayServer::lanAddress()
{
    const QStringList addresses = platform::networkInfo().lanIPv4Addresses();
    for (const QString& a : addresses) {
        if (a.startsWith(QStringLiteral("192.168."))) {
            return a;
        }
    }
    return addresses.isEmpty() ? QStringLiteral("localhost") : addresses.first();
}

// Merges onto the settings already in memory, so keys missing from the stored text keep their
// present values. Stored text that is not a JSON object is ignored.
void CustomerDisplayServer::loadConfig()
{
    PreferenceStore& prefs = platform::preferences();
    if (const auto stored = prefs.getString(kConfigKey)) {
        const std::optional<OrderedJson> parsed = OrderedJson::parse(*stored);
        if (parsed && parsed->isObject()) {
            mergeInto(m_config, *parsed);
        }
    }
    // Done after the merge on purpose: the business name and currency come from their own
    // preferences and override whatever the stored settings say.
    m_config.insert(QStringLiteral("businessName"),
                    prefs.getString(kBusinessNameKey).value_or(kDefaultBusinessName));
    m_config.insert(QStringLiteral("currency"),
                    prefs.getString(kCurrencyCodeKey).value_or(kDefaultCurrency));
}

// Returns the address for the screens, or none when the server cannot listen. A running server is
// stopped first, so a failed restart leaves none running.
QCoro::Task<std::optional<QString>> CustomerDisplayServer::startServer(int port)
{
    if (isRunning()) {
        co_await stopServer();
    }
    loadConfig();

    const QString bindText =
        platform::preferences().getString(kBindAddressKey).value_or(kDefaultBindAddress);
    const QHostAddress bindAddress(bindText.trimmed());
    // The bind text must be a numeric IP address, as QHostAddress resolves no host names. The
    // range check keeps the cast to 16 bits below from wrapping: 65537 would otherwise become port
    // 1.
    if (bindAddress.isNull() || port < 0 || port > 65535) {
        qWarning().noquote() << QStringLiteral("Customer Display server start failed: ") +
                                    QStringLiteral("cannot listen on %1:%2").arg(bindText).arg(port);
        co_return std::nullopt;
    }
    auto* http = new DisplayHttpServer(this);
    // As a child of the HTTP server the socket server goes with it, so one delete cleans up after
    // a failed listen.
    auto* tcp = new QTcpServer(http);
    if (!tcp->listen(bindAddress, static_cast<quint16>(port))) {
        qWarning().noquote() << QStringLiteral("Customer Display server start failed: ") +
                                    tcp->errorString();
        delete http;
        co_return std::nullopt;
    }
    // Qt expects the TCP server to be listening already when it is bound.
    http->bind(tcp);
    connect(http, &QAbstractHttpServer::newWebSocketConnection, this,
            &CustomerDisplayServer::acceptClients);
    // Set after listening has succeeded, so isRunning() stays false on the failure paths above.
    m_http = http;
    armPoll();

    // Uses the LAN address rather than the bind address, and the actual port rather than the
    // requested one, which may be 0.
    const QString url =
        QStringLiteral("http://%1:%2").arg(lanAddress()).arg(tcp->serverPort());
    qInfo().noquote() << QStringLiteral("Customer Display server started → ") + url +
                             QStringLiteral("/display");
    co_await platform::preferences().setBool(kRunningKey, true);
    co_await platform::preferences().setString(kUrlKey, url);
    co_return url;
}

QCoro::Task<void> CustomerDisplayServer::stopServer()
{
    // The clock may already be gone when the application shuts down, so its presence is checked
    // before cancelling.
    if (m_pollTimer != 0 && platform::registry().clock) {
        platform::clock().cancel(m_pollTimer);
    }
    m_pollTimer = 0;
    // Forgetting the last cart makes the next server send it even if it has not changed meanwhile.
    m_lastCart.reset();
    // Closing a socket can call dropClient(), which edits the member list; the loop therefore runs
    // over a copy and the member is emptied first.
    const auto clients = m_clients;
    m_clients.clear();
    for (const QPointer<QWebSocket>& client : clients) {
        if (client) {
            client->close();
        }
    }
    // Deleting the server closes its listening socket and cuts the connections it holds.
    delete m_http.data();
    co_await platform::preferences().setBool(kRunningKey, false);
    co_await platform::preferences().remove(kUrlKey);
    qInfo().noquote() << QStringLiteral("Customer Display server stopped");
}

// The changes take effect in memory before the write suspends this coroutine. The full merged
// settings are saved, not just the changes, and the screens hear of them once the write has
// finished.
QCoro::Task<void> CustomerDisplayServer::updateConfig(OrderedJson changes)
{
    mergeInto(m_config, changes);
    const QString text = m_config.toJson();
    co_await platform::preferences().setString(kConfigKey, text);
    broadcast(configMessage());
}

// Puts the settings beside "type" at the top level, because the page copies each member other than
// "type" into its own settings.
QString CustomerDisplayServer::configMessage() const
{
    OrderedJson message = OrderedJson::object({{QStringLiteral("type"), QStringLiteral("config")}});
    mergeInto(message, m_config);
    return message.toJson();
}

void CustomerDisplayServer::acceptClients()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (m_http && m_http->hasPendingWebSocketConnections()) {
        QWebSocket* socket = m_http->nextPendingWebSocketConnection().release();
        if (!socket) {
            continue;
        }
        // release() gives up the smart pointer's ownership; the server becomes the parent and
        // deletes the socket at the latest with itself.
        socket->setParent(m_http);
        if (socket->requestUrl().path() != QStringLiteral("/ws")) {
            socket->close();
            socket->deleteLater();
            continue;
        }
        addClient(socket);
    }
}

// The signals are connected before anything is sent, so a socket that fails during the first
// messages is dropped as well.
void CustomerDisplayServer::addClient(QWebSocket* socket)
{
    m_clients.append(socket);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { dropClient(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] { dropClient(socket); });
    // The settings go first because the page keeps its idle screen up until they arrive. The last
    // cart follows, since polling sends a cart just when it changes and a new screen would
    // otherwise stay empty.
    socket->sendTextMessage(configMessage());
    if (m_lastCart) {
        socket->sendTextMessage(*m_lastCart);
    }
}

// May run twice for one socket, after an error and again on disconnection. The second pass finds
// nothing to remove, and repeating deleteLater() does no harm. Null entries are swept out on the
// way.
void CustomerDisplayServer::dropClient(QWebSocket* socket)
{
    m_clients.removeIf([socket](const QPointer<QWebSocket>& c) { return !c || c == socket; });
    socket->deleteLater();
}

void CustomerDisplayServer::broadcast(const QString& text)
{
    // Works on a copy, and drops failed sockets after the loop, so the list is not changed while
    // it is being walked.
    const auto clients = m_clients;
    QList<QWebSocket*> failed;
    for (const QPointer<QWebSocket>& client : clients) {
        if (!client) {
            continue;
        }
        if (client->state() != QAbstractSocket::ConnectedState ||
            client->sendTextMessage(text) < 0) {
            failed.append(client.data());
        }
    }
    for (QWebSocket* client : failed) {
        dropClient(client);
    }
}

// A single shot that arms the next one after its work is done, so a slow poll delays the following
// one instead of overlapping it.
void CustomerDisplayServer::armPoll()
{
    m_pollTimer = platform::clock().singleShot(kPollInterval, this, [this] {
        // This timer has fired; clearing its id first keeps stopServer() from cancelling a
        // finished timer.
        m_pollTimer = 0;
        if (!isRunning()) {
            return;
        }
        pollAndPushCart();
        // If the poll led to a restart, startServer() has already armed a timer, and a second one
        // would double the polling from then on.
        if (isRunning() && m_pollTimer == 0) {
            armPoll();
        }
    });
}

void CustomerDisplayServer::pollAndPushCart()
{
    // With no screen connected nothing is read, so a payment event stays in the preferences until
    // a screen can show it.
    if (clientCount() == 0) {
        return;
    }
    PreferenceStore& prefs = platform::preferences();
    const QString eventText = prefs.getString(kEventKey).value_or(QString());
    if (!eventText.isEmpty()) {
        const std::optional<OrderedJson> event = OrderedJson::parse(eventText);
        if (event && event->isObject() &&
            event->value(u"type").toString() == QStringLiteral("payment")) {
            const OrderedJson& total = event->value(u"total");
            const OrderedJson& currency = event->value(u"currency");
            const OrderedJson payment = OrderedJson::object({
                {QStringLiteral("type"), QStringLiteral("payment")},
                {QStringLiteral("total"), total.isNull() ? OrderedJson(QStringLiteral("0.00")) : total},
                {QStringLiteral("currency"),
                 currency.isNull() ? m_config.value(u"currency") : currency},
            });
            broadcast(payment.toJson());
            // Emptying the event keeps the next poll from showing the same payment again.
            prefs.setString(kEventKey, QString()); // completes by itself
            // The payment screen ends by clearing the cart on the page, so the comparison below
            // must not hold back a cart with unchanged text.
            m_lastCart.reset();
        }
    }

    const std::optional<OrderedJson> cart =
        cartMessage(prefs.getString(CartKeys::products).value_or(QString()),
                    prefs.getString(kCurrencyCodeKey),
                    prefs.getString(PayTabDisplay::kDisplaySummaryKey).value_or(QString()));
    // Cart text that cannot be parsed leaves the screens as they are, rather than blanking the
    // order.
    if (!cart) {
        return;
    }
    const QString text = cart->toJson();
    // Comparing the finished JSON catches a change in lines, currency or summary alike and keeps
    // an idle register from sending twice a second.
    if (m_lastCart == text) {
        return;
    }
    m_lastCart = text;
    broadcast(text);
}

OrderedJson CustomerDisplayServer::displayItem(const OrderedJson& line)
{
    const OrderedJson& nameValue = line.value(u"product_name");
    const QString name =
        nameValue.isNull() ? QString() : (nameValue.isString() ? nameValue.toString() : nameValue.text());
    // A quantity that cannot be read counts as 1.
    const double qty = qtyParse(line.value(u"quantity").toVariant(), 1.0);
    const double unitPrice = line.value(u"unit_price").parseDouble().value_or(0.0);
    const std::optional<double> subTotal =
        line.value(u"sub_total").isNull() ? std::nullopt : line.value(u"sub_total").parseDouble();
    // A readable sub_total takes precedence over unit price times quantity. The modifiers are
    // added once, not per unit: unit price 4, quantity 2 and modifiers "0.50,0.25" give 8.75; with
    // a sub_total of 7.50 the price is 8.25.
    const double price = subTotal.value_or(unitPrice * qty) + modifierPriceSum(line);

    OrderedJson item = OrderedJson::object({
        {QStringLiteral("name"), name},
        {QStringLiteral("qty"), qtyToString(qty)},
        {QStringLiteral("unit_price"), unitPrice},
        {QStringLiteral("price"), price},
    });
    // These members are added just when they hold text, and the page draws an extra line for each
    // one it finds.
    if (const auto modifier = presentText(line, u"modifier_name")) {
        item.insert(QStringLiteral("modifier_name"), *modifier);
    }
    if (const auto note = presentText(line, u"note")) {
        item.insert(QStringLiteral("note"), *note);
    }
    return item;
}

// Blank products text is an empty cart and yields a message with no items, which makes the page
// show that it is waiting. Text that is not a JSON array yields none, so the caller sends nothing.
std::optional<OrderedJson> CustomerDisplayServer::cartMessage(
    const QString& productsText, const std::optional<QString>& currencyCode,
    const QString& summaryText)
{
    OrderedJson lines = OrderedJson::array();
    if (!productsText.trimmed().isEmpty()) {
        std::optional<OrderedJson> parsed = OrderedJson::parse(productsText);
        if (!parsed || !parsed->isArray()) {
            return std::nullopt;
        }
        lines = std::move(*parsed);
    }
    OrderedJson items = OrderedJson::array();
    double total = 0;
    for (const OrderedJson& line : lines.items()) {
        if (!line.isObject()) {
            continue;
        }
        OrderedJson item = displayItem(line);
        // Adds the price just computed for the item, so the total matches the lines shown. Items
        // at 8.75 and 3.5 give the text "12.25".
        total += item.value(u"price").parseDouble().value_or(0.0);
        items.append(std::move(item));
    }
    OrderedJson message = OrderedJson::object({
        {QStringLiteral("type"), QStringLiteral("cart")},
        {QStringLiteral("items"), items},
        {QStringLiteral("total"), QString::number(total, 'f', 2)},
        {QStringLiteral("currency"), currencyCode.value_or(kDefaultCurrency)},
    });
    if (!summaryText.trimmed().isEmpty()) {
        const std::optional<OrderedJson> summary = OrderedJson::parse(summaryText);
        // A summary that cannot be read is left out, and the page then shows the total computed
        // here.
        if (summary && summary->isObject()) {
            message.insert(QStringLiteral("summary"), *summary);
        }
    }
    return message;
}

// Goes by the last suffix in any letter case, so "Promo.MP4" is video/mp4. The table covers the
// suffixes the page's script recognises; add a new one in both places.
QByteArray CustomerDisplayServer::mediaType(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    static const QList<std::pair<QString, QByteArray>> types = {
        {QStringLiteral("jpg"), "image/jpeg"},         {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("png"), "image/png"},          {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},        {QStringLiteral("bmp"), "image/bmp"},
        {QStringLiteral("mp4"), "video/mp4"},          {QStringLiteral("mov"), "video/quicktime"},
        {QStringLiteral("avi"), "video/x-msvideo"},    {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("mkv"), "video/x-matroska"},
    };
    for (const auto& [suffix, type] : types) {
        if (suffix == ext) {
            return type;
        }
    }
    return QByteArrayLiteral("application/octet-stream");
}

// Each path returns true, telling the HTTP server that the request was dealt with here. The order
// of the branches matters, since the upgrade must be recognised before a responder is made for the
// socket.
bool CustomerDisplayServer::answer(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The path stays percent-encoded so that a media name is decoded exactly once, further down.
    // "media/a%20b%2F1.jpg" then keeps its name in one piece and becomes "a b/1.jpg"; decoding
    // here as well would damage names that contain "%".
    const QString encodedPath = request.url().path(QUrl::FullyEncoded);
    const QString path = encodedPath.startsWith(QLatin1Char('/')) ? encodedPath.mid(1) : encodedPath;

    if (path == QStringLiteral("ws") && isWebSocketUpgrade(request) &&
        request.method() != QHttpServerRequest::Method::Options) {
        return true; // the WebSocket side takes the socket
    }
    QHttpServerResponder responder = DisplayHttpServer::makeResponder(request, socket);
    // Answers a browser's preflight for any path with just the cross-origin headers and an empty
    // body.
    if (request.method() == QHttpServerRequest::Method::Options) {
        writeDisplayAnswer(responder, Status::Ok, {}, {});
        return true;
    }
    if (path.isEmpty() || path == QStringLiteral("display")) {
        writeDisplayAnswer(responder, Status::Ok, QByteArrayLiteral("text/html; charset=utf-8"),
                           customer_display::pageHtml());
        return true;
    }
    if (path == QStringLiteral("config")) {
        // The bare settings, without the "type" member that configMessage() adds.
        writeDisplayAnswer(responder, Status::Ok, QByteArrayLiteral("application/json"),
                           m_config.toJson().toUtf8());
        return true;
    }
    if (path == QStringLiteral("logo/dark") || path == QStringLiteral("logo/light")) {
        // The dark theme gets the white logo so that it stands out from the background.
        const QString asset = path == QStringLiteral("logo/dark")
                                  ? QStringLiteral("images/logo-white.png")
                                  : QStringLiteral("images/logo.png");
        const std::optional<QByteArray> bytes = platform::assets().read(asset);
        if (!bytes) {
            writeDisplayText(responder, Status::NotFound, QStringLiteral("Asset not found: ") + asset);
            return true;
        }
        writeDisplayAnswer(responder, Status::Ok, QByteArrayLiteral("image/png"), *bytes, true);
        return true;
    }
    if (path.startsWith(QStringLiteral("media/"))) {
        // Only a configured file, matched exactly as written: no normalising, so no way out of
        // the list by "..", links or another spelling of the same file.
        const QString file = QUrl::fromPercentEncoding(path.mid(6).toUtf8());
        bool listed = false;
        // Entries that are not strings cannot match, and an empty list lets no file through.
        for (const OrderedJson& entry : m_config.value(u"mediaFiles").items()) {
            listed = listed || (entry.isString() && entry.toString() == file);
        }
        auto* device = new QFile(file);
        // The tests run left to right, so a file is opened just when it is listed and is a regular
        // file. On failure the device is deleted here; on success the responder takes it over and
        // deletes it after sending.
        if (!listed || !QFileInfo(file).isFile() || !device->open(QIODevice::ReadOnly)) {
            delete device;
            writeDisplayText(responder, Status::NotFound, QStringLiteral("File not found"));
            return true;
        }
        // The responder streams the file and sends its length.
        responder.write(device,
                        {{QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*")},
                         {QByteArrayLiteral("Access-Control-Allow-Methods"),
                          QByteArrayLiteral("GET, POST, OPTIONS")},
                         {QByteArrayLiteral("Access-Control-Allow-Headers"),
                          QByteArrayLiteral("Content-Type")},
                         {QByteArrayLiteral("Content-Type"), mediaType(file)},
                         {QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes")}},
                        Status::Ok);
        return true;
    }
    writeDisplayText(responder, Status::NotFound, QStringLiteral("Not found"));
    return true;
}
