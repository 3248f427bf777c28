/*
 * Looks up postal addresses at a web place service in two steps: suggest() turns typed text into
 * descriptions with place ids, and resolve() turns a chosen id into address parts. Both fetch the
 * key through key(), send the request through placesGet() and then judge the service's own status
 * field. Failures give an empty result, with a reason in the shared m_lastError and in the log.
 * The key is held in memory after the first successful read of the secure store, and storeKey()
 * replaces it.
 */
#include "retail/services/address_lookup.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <exception>

namespace {

using namespace std::chrono_literals;

// The time-out message in placesGet() spells out 8 s, so change both together.
constexpr std::chrono::milliseconds kPlacesTimeout = 8s;
// Checked after trimming; the message in storeKey() repeats the number.
constexpr qsizetype kMaxKeyLength = 256;

// The fallback address, changeable at run time through setDefaultBaseUrl(). A base address in the
// preferences goes before it.
QString& placesBaseDefault()
{
    static QString base = AddressLookup::kDefaultBaseUrl;
    return base;
}

void addressLog(const QString& line)
{
    qInfo().noquote() << QStringLiteral("[ADDRESS] ") + line;
}

// Holds either a body or a failure. A body means only that a JSON object arrived; the service may
// still have refused the request inside it.
struct PlacesAnswer {
    std::optional<QJsonObject> body; // none: the request failed
    QString failure;                 // why, without the query string
};

// The arguments are taken by value because the coroutine can outlive the caller's own strings.
QCoro::Task<PlacesAnswer> placesGet(QString path, QUrlQuery query, QString key)
{
    PlacesAnswer out;
    QUrl url(AddressLookup::baseUrl() + path);
    // The key never travels in the clear beyond this computer.
    if (!BooksServer::isSafeAddress(url)) {
        out.failure = QStringLiteral("the place-search address must use https; nothing was sent");
        co_return out;
    }
    // Encoded beforehand because QUrlQuery leaves a plain "+" as it is, which many servers read as
    // a space; "a+b" goes out as "a%2Bb". The other free-text items are treated the same way.
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(query);
    const HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    try {
        const HttpAnswer answer = co_await PooledHttp::instance().get(url, headers, kPlacesTimeout);
        if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
            out.failure = QStringLiteral("no answer within 8 s");
        } else if (answer.outcome == HttpAnswer::Outcome::Failed) {
            out.failure = AddressLookup::scrubbed(answer.error, key);
        } else {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parseError);
            // The HTTP code is used only in the message. A JSON object is passed on whatever the
            // code, so that the callers can read the service's own status and error text.
            if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
                out.failure = QStringLiteral("the answer is not JSON (HTTP %1)").arg(answer.status);
            } else {
                out.body = doc.object();
            }
        }
    } catch (const std::exception& e) {
        out.failure = AddressLookup::scrubbed(QString::fromUtf8(e.what()), key);
    } catch (...) {
        out.failure = QStringLiteral("unknown error");
    }
    co_return out;
}

// A value of the service as text (the key of a missing or non-text value is empty).
QString textOf(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return v.toVariant().toString();
    }
    return {};
}

// A component can carry several types, so the array is searched for `type`. The first component
// that has it decides, even if its `field` is empty.
QString componentValue(const QJsonArray& components, const QString& type, const QString& field)
{
    for (const QJsonValue& c : components) {
        if (!c.isObject()) {
            continue;
        }
        const QJsonObject component = c.toObject();
        if (component.value(QStringLiteral("types")).toArray().contains(QJsonValue(type))) {
            return textOf(component.value(field));
        }
    }
    return {};
}

QString longOf(const QJsonArray& components, const QString& type)
{
    return componentValue(components, type, QStringLiteral("long_name"));
}

QString shortOf(const QJsonArray& components, const QString& type)
{
    return componentValue(components, type, QStringLiteral("short_name"));
}

// A refusal of the service: its `error_message`, else its status, becomes the last error.
QString refusalReason(const QJsonObject& body, const QString& status, const QString& key)
{
    const QString message =
        AddressLookup::scrubbed(textOf(body.value(QStringLiteral("error_message"))), key);
    return message.isEmpty() ? status : message;
}

// Accepts the characters from 0x21 to 0x7E, which excludes spaces, control characters and anything
// beyond ASCII. An empty text passes, since storeKey() uses it to mean removal.
bool isKeyText(const QString& key)
{
    if (key.size() > kMaxKeyLength) {
        return false;
    }
    for (const QChar c : key) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

AddressLookup& AddressLookup::instance()
{
    static AddressLookup lookup;
    // The hook is registered once, on first use. A reset forgets the last error and the key in
    // memory but leaves the secure store alone, so the next lookup reads the key again.
    static const bool hooked = [] {
        platform::onReset([] {
            lookup.m_lastError.reset();
            lookup.m_key.reset();
        });
        return true;
    }();
    (void)hooked;
    return lookup;
}

void AddressLookup::setDefaultBaseUrl(const QString& url)
{
    // A blank address is ignored and the former default stays.
    if (!url.trimmed().isEmpty()) {
        placesBaseDefault() = url.trimmed();
    }
}

QString AddressLookup::baseUrl()
{
    QString base = platform::preferences().getString(kBaseUrlKey).value_or(QString()).trimmed();
    if (base.isEmpty()) {
        base = placesBaseDefault();
    }
    // The request paths begin with a slash, so every trailing one is cut here to avoid a double
    // slash.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

QCoro::Task<QString> AddressLookup::key()
{
    AddressLookup& self = instance();
    // m_key has three states: none means not read yet, empty means read and no key is stored, and
    // text is the key. The empty state is kept too, so a missing key does not cause a store read
    // at every lookup.
    if (!self.m_key) {
        const QString entry = kKeyEntry;
        const SecureStoreResult read = co_await platform::secureStore().read(entry);
        if (read.ok) {
            self.m_key = read.value.value_or(QString()).trimmed();
        } else {
            // Tried again at the next lookup; the store may be unlocked by then.
            addressLog(QStringLiteral("key unavailable: ") + read.error);
            co_return QString();
        }
    }
    const QString held = *self.m_key;
    co_return held;
}

// Cuts everything from a "?" up to the next space, quote or angle bracket: "failed:
// host/path?input=a&key=b - refused" becomes "failed: host/path - refused". The key is then
// replaced wherever else it occurs in plain form.
QString AddressLookup::scrubbed(QString text, const QString& key)
{
    // Qt's error texts can carry the whole request URL, key included.
    static const QRegularExpression kQuery(QStringLiteral("\\?[^\\s\"'<>]*"));
    text.remove(kQuery);
    // Replacing an empty string would put the mark between all the characters.
    if (!key.isEmpty()) {
        text.replace(key, QStringLiteral("…"));
    }
    return text;
}

// A store that cannot be read gives false as well, just like a missing key.
QCoro::Task<bool> AddressLookup::isConfigured()
{
    const QString k = co_await key();
    co_return !k.isEmpty();
}

// An empty list can mean too little text, no key, a failure or no match. The first two return
// before any request and leave m_lastError as it was; a failed request or a refusal sets it.
QCoro::Task<QList<AddressSuggestion>> AddressLookup::suggest(QString text)
{
    AddressLookup& self = instance();
    QList<AddressSuggestion> out;
    const QString input = text.trimmed();
    if (input.size() < kMinimumInput) {
        co_return out;
    }
    const QString k = co_await key();
    if (k.isEmpty()) {
        co_return out;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("input"),
                       QString::fromLatin1(QUrl::toPercentEncoding(input)));
    query.addQueryItem(QStringLiteral("types"), QStringLiteral("address"));
    // Limits the suggestions to Canada and the United States.
    query.addQueryItem(QStringLiteral("components"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                         QStringLiteral("country:ca|country:us"))));
    const QString path = QStringLiteral("/maps/api/place/autocomplete/json");
    const PlacesAnswer answer = co_await placesGet(path, query, k);
    if (!answer.body) {
        // The last error gets the general text, while the detailed reason goes to the log only.
        self.m_lastError = kUnavailableText;
        addressLog(QStringLiteral("autocomplete failed: ") + answer.failure);
        co_return out;
    }
    const QString status = textOf(answer.body->value(QStringLiteral("status")));
    // No match is a normal answer, so it clears an earlier error instead of setting one.
    if (status == QStringLiteral("ZERO_RESULTS")) {
        self.m_lastError.reset();
        co_return out;
    }
    if (status == QStringLiteral("OK")) {
        self.m_lastError.reset();
        for (const QJsonValue& p : answer.body->value(QStringLiteral("predictions")).toArray()) {
            if (!p.isObject()) {
                continue;
            }
            const QJsonObject prediction = p.toObject();
            const QString placeId = textOf(prediction.value(QStringLiteral("place_id")));
            // Without an id the suggestion could not be passed to resolve().
            if (placeId.isEmpty()) {
                continue;
            }
            out.append({textOf(prediction.value(QStringLiteral("description"))), placeId});
        }
        co_return out;
    }
    // Any other status ends here, including a missing one, which reads as empty text.
    const QString reason = refusalReason(*answer.body, status, k);
    self.m_lastError = reason;
    addressLog(QStringLiteral("autocomplete ") + status + QStringLiteral(": ") + reason);
    co_return out;
}

// Fills the parts the service returns and leaves the others as they were constructed. An empty id
// or a missing key returns before any request is made.
QCoro::Task<ResolvedAddress> AddressLookup::resolve(QString placeId)
{
    AddressLookup& self = instance();
    ResolvedAddress out;
    if (placeId.isEmpty()) {
        co_return out;
    }
    const QString k = co_await key();
    if (k.isEmpty()) {
        co_return out;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("place_id"),
                       QString::fromLatin1(QUrl::toPercentEncoding(placeId)));
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("address_component"));
    const QString path = QStringLiteral("/maps/api/place/details/json");
    const PlacesAnswer answer = co_await placesGet(path, query, k);
    if (!answer.body) {
        self.m_lastError = kUnavailableText;
        addressLog(QStringLiteral("details failed: ") + answer.failure);
        co_return out;
    }
    const QString status = textOf(answer.body->value(QStringLiteral("status")));
    // Unlike in suggest(), ZERO_RESULTS counts as a refusal here, since one particular place was
    // asked for.
    if (status != QStringLiteral("OK")) {
        const QString reason = refusalReason(*answer.body, status, k);
        self.m_lastError = reason;
        addressLog(QStringLiteral("details ") + status + QStringLiteral(": ") + reason);
        co_return out;
    }
    const QJsonArray components = answer.body->value(QStringLiteral("result"))
                                      .toObject()
                                      .value(QStringLiteral("address_components"))
                                      .toArray();
    // Collecting the non-empty parts first avoids a stray space: "12" and "Main Street" give "12
    // Main Street", and a missing number gives just "Main Street".
    QStringList street;
    for (const char* type : {"street_number", "route"}) {
        const QString v = longOf(components, QString::fromLatin1(type));
        if (!v.isEmpty()) {
            street << v;
        }
    }
    out.street = street.join(QLatin1Char(' '));
    // The order is the preference: the first type with a name becomes the city, so a place without
    // a locality can still get its sublocality or, last of all, its level 2 area.
    for (const char* type :
         {"locality", "postal_town", "sublocality", "administrative_area_level_2"}) {
        const QString v = longOf(components, QString::fromLatin1(type));
        if (!v.isEmpty()) {
            out.city = v;
            break;
        }
    }
    // Region and country use the short names, such as "ON" and "CA", while the other parts use the
    // long ones.
    out.region = shortOf(components, QStringLiteral("administrative_area_level_1"));
    out.postalCode = longOf(components, QStringLiteral("postal_code"));
    out.country = shortOf(components, QStringLiteral("country"));
    co_return out;
}

// Stores the trimmed key, or removes the stored one when nothing is left after trimming. `ok` is
// set only after the secure store has accepted the change; each earlier return carries a message
// with the reason.
QCoro::Task<AddressLookup::KeySetup> AddressLookup::storeKey(QString key)
{
    AddressLookup& self = instance();
    KeySetup out;
    const QString trimmed = key.trimmed();
    if (!isKeyText(trimmed)) {
        out.message = QStringLiteral("the key must be at most 256 printable characters without "
                                     "spaces; nothing was stored");
        co_return out;
    }
    const QString entry = kKeyEntry;
    SecureStoreResult written;
    if (trimmed.isEmpty()) {
        written = co_await platform::secureStore().remove(entry);
    } else {
        written = co_await platform::secureStore().write(entry, trimmed);
    }
    if (!written.ok) {
        out.message = QStringLiteral("the key could not be stored: ") + written.error;
        co_return out;
    }
    // Updated only after the store succeeded, so a failed write leaves the former key in use.
    // After a removal this holds an empty text, which turns lookups off without another read of
    // the store.
    self.m_key = trimmed;
    out.ok = true;
    out.message = trimmed.isEmpty() ? QStringLiteral("key removed; address lookup is off")
                                    : QStringLiteral("key stored");
    co_return out;
}
