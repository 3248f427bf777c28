/*
 * Answers place-search requests from a fixed table of demo addresses, and serves a small chat page
 * for paths made of digits. handleRequest sorts a request by its path, records it if it is a place
 * query, and picks either an answer set in advance for that path or one computed by answerFor. The
 * chosen PlacesAnswer is then dropped, written at once or written after a delay. A client normally
 * makes two calls: autocomplete gives a place_id, and details turns that id into address
 * components.
 */
#include "address_lookup/address_lookup_stand_in.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace places {

namespace {

// One part of an address. The types tell a client which part it is; a component can have several,
// such as "locality" and "political".
struct DemoComponent {
    const char* longName;
    const char* shortName;
    QStringList types;
};

// placeId links the two requests: autocomplete hands it out and details looks it up. The
// description is both the text that a search is matched against and the text shown in a
// prediction.
struct DemoPlace {
    const char* placeId;
    const char* description;
    QList<DemoComponent> components;
};

const QList<DemoPlace>& demoPlaces()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Predictions come out in the order of this list.
    static const QList<DemoPlace> places{
        {"kb-demo-vancouver",
         "1055 West Georgia Street, Vancouver, BC V6E 3P3, Canada",
         {{"1055", "1055", {"street_number"}},
          {"West Georgia Street", "W Georgia St", {"route"}},
          {"Vancouver", "Vancouver", {"locality", "political"}},
          {"Metro Vancouver", "Metro Vancouver", {"administrative_area_level_2", "political"}},
          {"British Columbia", "BC", {"administrative_area_level_1", "political"}},
          {"Canada", "CA", {"country", "political"}},
          {"V6E 3P3", "V6E 3P3", {"postal_code"}}}},
        // Both a locality and a postal town: the locality names the city.
        {"kb-demo-toronto",
         "100 Queen Street West, Toronto, ON M5H 2N2, Canada",
         {{"100", "100", {"street_number"}},
          {"Queen Street West", "Queen St W", {"route"}},
          {"Old Toronto", "Old Toronto", {"postal_town"}},
          {"Toronto", "Toronto", {"locality", "political"}},
          {"Ontario", "ON", {"administrative_area_level_1", "political"}},
          {"Canada", "CA", {"country", "political"}},
          {"M5H 2N2", "M5H 2N2", {"postal_code"}}}},
        {"kb-demo-seattle",
         "400 Broad Street, Seattle, WA 98109, USA",
         {{"400", "400", {"street_number"}},
          {"Broad Street", "Broad St", {"route"}},
          {"Seattle", "Seattle", {"locality", "political"}},
          {"King County", "King County", {"administrative_area_level_2", "political"}},
          {"Washington", "WA", {"administrative_area_level_1", "political"}},
          {"United States", "US", {"country", "political"}},
          {"98109", "98109", {"postal_code"}}}},
        // No locality: the postal town is the only city-like component.
        {"kb-demo-burlington",
         "12 Elm Road, Burlington, VT 05401, USA",
         {{"12", "12", {"street_number"}},
          {"Elm Road", "Elm Rd", {"route"}},
          {"Burlington", "Burlington", {"postal_town"}},
          {"Vermont", "VT", {"administrative_area_level_1", "political"}},
          {"United States", "US", {"country", "political"}},
          {"05401", "05401", {"postal_code"}}}},
        // A country and nothing else.
        {"kb-demo-canada", "Canada (whole country)", {{"Canada", "CA", {"country", "political"}}}},
    };
    return places;
}

// Uses the field names of the details reply: long_name, short_name and types. Component order
// follows the table.
QJsonObject placeDetails(const DemoPlace& place)
{
    QJsonArray components;
    for (const DemoComponent& c : place.components) {
        components.append(
            QJsonObject{{QStringLiteral("long_name"), QString::fromUtf8(c.longName)},
                        {QStringLiteral("short_name"), QString::fromUtf8(c.shortName)},
                        {QStringLiteral("types"), QJsonArray::fromStringList(c.types)}});
    }
    return QJsonObject{{QStringLiteral("address_components"), components}};
}

// Every word of the input occurs in the description (case ignored).
bool matchesInput(const QString& description, const QString& input)
{
    const QStringList words =
        input.toLower().split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    // Without this check, blank input would pass the loop below and match every place.
    if (words.isEmpty()) {
        return false;
    }
    const QString d = description.toLower();
    for (const QString& w : words) {
        // Words match as substrings and in any order: "geor van" finds the Vancouver address, and
        // "canada" finds three places, Vancouver, Toronto and the whole country.
        if (!d.contains(w)) {
            return false;
        }
    }
    return true;
}

// The chat number and message go into HTML, so markup characters in them must show as text and not
// change the page.
QByteArray htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

// Status 200, the JSON content type and no delay come from the struct's defaults; a caller can
// change them on the returned value.
PlacesAnswer PlacesAnswer::json(const QJsonObject& body)
{
    PlacesAnswer a;
    a.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return a;
}

PlacesAnswer PlacesAnswer::dropped()
{
    PlacesAnswer a;
    a.drop = true;
    return a;
}

AddressLookupStandIn::AddressLookupStandIn(QObject* parent) : QAbstractHttpServer(parent) {}

AddressLookupStandIn::~AddressLookupStandIn() = default;

// Port 0 lets the system pick a free port; the return value or baseUrl() then tells which one.
quint16 AddressLookupStandIn::start(const QHostAddress& address, quint16 port)
{
    return listen(address, port);
}

QString AddressLookupStandIn::baseUrl() const
{
    const auto list = servers();
    if (list.isEmpty()) {
        return {};
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(list.first()->serverPort());
}

void AddressLookupStandIn::setAnswer(const QString& path, const PlacesAnswer& answer)
{
    // Replaces an earlier answer for the same path. handleRequest looks here just for the
    // autocomplete and details paths, so an entry for another path has no effect.
    m_switches.insert(path, answer);
}

void AddressLookupStandIn::clearAnswer(const QString& path)
{
    m_switches.remove(path);
}

PlacesAnswer AddressLookupStandIn::answerFor(const QString& path, const QUrlQuery& query) const
{
    // Shared by both paths, which is why a refused details request also carries an empty
    // predictions list.
    const auto denied = [] {
        return PlacesAnswer::json(QJsonObject{
            {QStringLiteral("status"), QStringLiteral("REQUEST_DENIED")},
            {QStringLiteral("error_message"), QStringLiteral("The provided API key is invalid.")},
            {QStringLiteral("predictions"), QJsonArray()}});
    };
    // Decodes percent escapes, so "%20" becomes a space, but QUrlQuery leaves "+" as a plus sign.
    // A missing parameter reads as an empty string.
    const auto value = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    // The key is checked before the path or the input. With an empty m_key every request is
    // denied, even one that sends no key.
    if (value("key") != m_key || m_key.isEmpty()) {
        return denied();
    }
    if (path == QLatin1String(kAutocompletePath)) {
        QJsonArray predictions;
        for (const DemoPlace& p : demoPlaces()) {
            if (matchesInput(QString::fromUtf8(p.description), value("input"))) {
                predictions.append(
                    QJsonObject{{QStringLiteral("description"), QString::fromUtf8(p.description)},
                                {QStringLiteral("place_id"), QString::fromUtf8(p.placeId)}});
            }
        }
        // No match is still a successful HTTP reply with status 200; the client has to read the
        // status field in the body.
        if (predictions.isEmpty()) {
            return PlacesAnswer::json(
                QJsonObject{{QStringLiteral("status"), QStringLiteral("ZERO_RESULTS")},
                            {QStringLiteral("predictions"), QJsonArray()}});
        }
        return PlacesAnswer::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                                              {QStringLiteral("predictions"), predictions}});
    }
    // Details.
    for (const DemoPlace& p : demoPlaces()) {
        // Whatever is not autocomplete is treated as details, which relies on handleRequest having
        // turned other paths away. The id must match exactly, including case.
        if (value("place_id") == QString::fromUtf8(p.placeId)) {
            return PlacesAnswer::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                                                  {QStringLiteral("result"), placeDetails(p)}});
        }
    }
    return PlacesAnswer::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("NOT_FOUND")}});
}

bool AddressLookupStandIn::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    const QUrlQuery query(request.url());
    PlacesAnswer answer;
    // Because of the "*", plain "/" matches as well and gives a chat page with no number.
    static const QRegularExpression kChatPath(QStringLiteral("^/([0-9]*)$"));
    if (const QRegularExpressionMatch chat = kChatPath.match(path); chat.hasMatch()) {
        // The click-to-chat page: who the message is for and what it says.
        const QString text = query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
        answer.contentType = "text/html; charset=utf-8";
        answer.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Chat</title>"
                      "</head><body><h1>Chat with +" +
                      htmlEscaped(chat.captured(1)) + "</h1><pre>" + htmlEscaped(text) +
                      "</pre><p>Click-to-chat stand-in: nothing was sent.</p></body></html>";
    } else if (path != QLatin1String(kAutocompletePath) && path != QLatin1String(kDetailsPath)) {
        answer.status = 404;
        answer.body = R"({"status":"INVALID_REQUEST"})";
    } else {
        // Recorded before an answer is chosen, so denied, dropped and delayed requests are also
        // found in queries(). Chat pages and unknown paths are not recorded.
        m_queries.append({path, query, request.url().query(QUrl::FullyEncoded)});
        // A preset answer skips answerFor and with it the key check, so it is given whatever key
        // the request carries.
        answer = m_switches.contains(path) ? m_switches.value(path) : answerFor(path, query);
    }
    // Returning true marks the request as handled, although the client gets a closed connection
    // and no reply.
    if (answer.drop) {
        socket->disconnectFromHost();
        return true;
    }
    // A delayed reply is written after this function has returned. The lambda therefore shares
    // ownership of the responder and holds its own copy of the answer.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> guard(socket);
    auto send = [responder, guard, answer] {
        // The client may be gone by the time the delay ends; the QPointer is null once the socket
        // has been deleted, and nothing is written then.
        if (guard) {
            responder->write(answer.body, answer.contentType.constData(),
                             static_cast<QHttpServerResponder::StatusCode>(answer.status));
        }
    };
    if (answer.delayMs > 0) {
        // With this object as the timer's context, a pending reply is discarded if the server is
        // destroyed first.
        QTimer::singleShot(answer.delayMs, this, send);
    } else {
        send();
    }
    return true;
}

void AddressLookupStandIn::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // A 404 without a body, unlike the one handleRequest gives for an unknown path, which carries
    // a JSON status.
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace places
