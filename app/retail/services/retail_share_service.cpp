/*
 * Shares documents by e-mail and WhatsApp, either through the books backend or by opening a link
 * on the device, and looks up what such a message needs. Backend calls meet in one exchange
 * function that checks the address, loads the credential and applies the timeout. Above it, one
 * helper judges sends by the answer's success field and another judges look-ups by status 200.
 * Both turn exceptions into failure texts, which go to the log, while the caller gets a general
 * text or an empty result. The business's own details come from the local database, by the till's
 * location.
 */
#include "retail/services/retail_share_service.h"

#include "Local_db/local_db.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/url_opener.h"
#include "retail/services/books_session.h"
#include "retail/services/phone_format.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <chrono>
#include <exception>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kSendTimeout = 45s;
constexpr std::chrono::milliseconds kLookupTimeout = 15s;

// The fallback chat address, held in a function static so that setDefaultChatBase can replace it
// while the program runs.
QString& chatBaseDefault()
{
    static QString base = RetailShareService::kDefaultChatBase;
    return base;
}

void shareLog(const QString& line)
{
    qInfo().noquote() << QStringLiteral("[RETAIL_SHARE] ") + line;
}

// As encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString uriComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

// Only the three headers the backend needs for sharing; the credential as the REST client sends
// it, empty when signed out.
HttpHeaders shareHeaders()
{
    QByteArray credential = SecureAuthHelper::memoryToken().value_or(QString()).toUtf8();
    // Converting a null string gives a null byte array. It is replaced by an empty one that is not
    // null, so the header has a real, empty value when there is no token.
    if (credential.isNull()) {
        credential = QByteArray("", 0);
    }
    return {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Authorization"), credential}};
}

// The result of getToken is not used here: shareHeaders reads memoryToken afterwards, so this must
// be awaited before the headers are built.
QCoro::Task<void> loadShareCredential()
{
    if (!SecureAuthHelper::memoryToken()) {
        co_await SecureAuthHelper::getToken();
    }
}

// The timeout is given only to word the message, so it must be the one the exchange ran with:
// 45000 ms gives "no answer within 45 s".
QString transportError(const HttpAnswer& answer, std::chrono::milliseconds timeout)
{
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        return QStringLiteral("no answer within %1 s")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    }
    return answer.error;
}

const QString kUnsafeAddressText =
    QStringLiteral("the books server address must use https; nothing was sent");

// One exchange with the books backend: the whole of it within `timeout`. None when the address
// may not carry the credential; the answer otherwise (also a failed or timed-out one).
QCoro::Task<std::optional<HttpAnswer>> shareExchange(QByteArray verb, QString path, QByteArray body,
                                                     std::chrono::milliseconds timeout)
{
    // The path is appended as it stands, with no slash put between it and the base address.
    const QUrl url(UrlController().baseUrl + path);
    // This check comes before the credential is loaded and before anything is sent. The empty
    // result lets callers tell a refused address from a failed exchange.
    if (!BooksServer::isSafeAddress(url)) {
        co_return std::nullopt;
    }
    co_await loadShareCredential();
    const HttpHeaders headers = shareHeaders();
    HttpAnswer answer;
    if (verb == "GET") {
        answer = co_await PooledHttp::instance().get(url, headers, timeout);
    } else {
        const HttpCall call{verb, url, headers, body, {}, {}};
        answer = co_await PooledHttp::instance().send(call, timeout);
    }
    co_return answer;
}

// `_serverSendDetailed`: one POST of a share request. Sent only on a 2xx whose object's `success`
// is the number 1; a refusal gives its `msg` or "Server error <status>".
QCoro::Task<RetailShareSend> serverSendDetailed(QString path, QJsonObject body)
{
    // The result has three forms: sent, with a body and no error; refused, with the server's text
    // and the body if it was an object; and failed, with the general network text and no body.
    RetailShareSend out;
    QString failure;
    try {
        const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const QByteArray verb = QByteArrayLiteral("POST");
        const std::optional<HttpAnswer> answer =
            co_await shareExchange(verb, path, payload, kSendTimeout);
        if (!answer) {
            failure = kUnsafeAddressText;
        } else if (answer->outcome != HttpAnswer::Outcome::Answered) {
            failure = transportError(*answer, kSendTimeout);
        } else {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(answer->body, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                failure = QStringLiteral("the answer is not JSON (HTTP %1)").arg(answer->status);
            } else {
                // Valid JSON that is not an object, such as a list, leaves the body unset. The
                // success value is then undefined and the request counts as refused.
                if (doc.isObject()) {
                    out.body = doc.object();
                }
                const QJsonValue success =
                    out.body ? out.body->value(QStringLiteral("success")) : QJsonValue();
                // Both the status and the field must agree. Status 200 with success 1 is sent;
                // status 200 with success true or "1" is not, because only a JSON number passes
                // isDouble.
                const bool sent = answer->status >= 200 && answer->status < 300 &&
                                  success.isDouble() && success.toDouble() == 1.0;
                if (!sent) {
                    const QJsonValue msg =
                        out.body ? out.body->value(QStringLiteral("msg")) : QJsonValue();
                    // A numeric msg is turned into text as well; any other type counts as no
                    // message and leads to the status text below.
                    QString text = msg.isString()   ? msg.toString()
                                   : msg.isDouble() ? msg.toVariant().toString()
                                                    : QString();
                    if (text.isEmpty()) {
                        text = QStringLiteral("Server error %1").arg(answer->status);
                    }
                    out.error = text;
                }
            }
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Refusals never reach this block, since they set out.error and leave failure empty. Here the
    // precise cause is only logged, and a body that was read before an exception is discarded so
    // that no caller takes it for an answer.
    if (!failure.isEmpty()) {
        shareLog(path + QStringLiteral(" failed: ") + failure);
        out.body.reset();
        out.error = RetailShareService::kNetworkErrorText;
    }
    co_return out;
}

// True means only that the system accepted the link; whether the user then sends the message is
// not known here. An exception from the opener is treated like a refusal to open.
bool launchLink(const QUrl& link)
{
    QString failure;
    try {
        if (platform::urlOpener().openUrl(link)) {
            return true;
        }
        failure = QStringLiteral("the system could not open it");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The link carries the customer's number or address and the message with the invoice's
    // public link: only where it pointed goes into the log.
    QString where = link.scheme() + QLatin1Char(':');
    // A mailto link has no host, so only its scheme is logged; a chat link is logged with scheme
    // and host.
    if (!link.host().isEmpty()) {
        where += QStringLiteral("//") + link.host();
    }
    shareLog(QStringLiteral("launch failed for ") + where + QStringLiteral(": ") + failure);
    return false;
}

// A positive integer id as canonical digits; none for anything else.
std::optional<QString> positiveId(const QString& id)
{
    // Eighteen digits always fit into a qint64, whose largest value has nineteen, so the
    // conversion below cannot overflow.
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,18}$"));
    const QString t = id.trimmed();
    if (!kDigits.match(t).hasMatch()) {
        return std::nullopt;
    }
    const qint64 value = t.toLongLong();
    // The pattern also lets "0" and "000" through, which are refused here. Leading zeros disappear
    // in the result: " 007 " becomes "7".
    if (value <= 0) {
        return std::nullopt;
    }
    return QString::number(value);
}

// Trimmed text of a location value; "null" counts as empty.
QString locationText(const QVariant& v)
{
    const QString s = v.isNull() ? QString() : v.toString().trimmed();
    return s == QStringLiteral("null") ? QString() : s;
}

struct LocationRow {
    bool found = false;
    QString error; // set when the lookup failed
    DbRow row;
};

// There are three outcomes to keep apart: an error text when the query failed, found false when no
// row has the till's location id, and otherwise the row.
QCoro::Task<LocationRow> currentLocationRow()
{
    LocationRow out;
    LocalDB db;
    QVariantList args;
    args << BooksSession::tillLocationId();
    const QString sql = QStringLiteral(
        "SELECT name, mobile, email, city, state, zip_code, country FROM business_locations "
        "WHERE id = ? LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        // Callers recognise a failure by a non-empty error, so a failed query without a text must
        // be given one.
        out.error = rows.error.isEmpty() ? QStringLiteral("unknown error") : rows.error;
    } else if (!rows.value.isEmpty()) {
        out.found = true;
        out.row = rows.value.first();
    }
    co_return out;
}

// A look-up answered with status 200 and JSON: its document. Any other status gives none and no
// failure (a refusal); a failed exchange or an answer that is not JSON gives the failure text.
struct LookupAnswer {
    std::optional<QJsonDocument> doc;
    QString failure;
};

// The limit bounds the exchange and also appears in the timeout text, so a caller with a shorter
// limit gets a matching message.
QCoro::Task<LookupAnswer> lookupExchange(QByteArray verb, QString path, QByteArray payload,
                                         std::chrono::milliseconds limit = kLookupTimeout)
{
    LookupAnswer out;
    try {
        const std::optional<HttpAnswer> answer =
            co_await shareExchange(verb, path, payload, limit);
        if (!answer) {
            out.failure = kUnsafeAddressText;
        } else if (answer->outcome != HttpAnswer::Outcome::Answered) {
            // A status other than 200 falls through this chain and leaves both fields empty, which
            // is how callers see a refusal.
            out.failure = transportError(*answer, limit);
        } else if (answer->status == 200) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(answer->body, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                out.failure = QStringLiteral("the answer is not JSON");
            } else {
                out.doc = doc;
            }
        }
    } catch (const std::exception& e) {
        out.failure = QString::fromUtf8(e.what());
    } catch (...) {
        out.failure = QStringLiteral("unknown error");
    }
    co_return out;
}

} // namespace

RetailShareService& RetailShareService::instance()
{
    static RetailShareService service;
    return service;
}

// A blank address is ignored and the earlier default stays. A chat address stored in the
// preferences still comes before this one.
void RetailShareService::setDefaultChatBase(const QString& url)
{
    if (!url.trimmed().isEmpty()) {
        chatBaseDefault() = url.trimmed();
    }
}

QString RetailShareService::chatBase()
{
    QString base = platform::preferences().getString(kChatBaseKey).value_or(QString()).trimmed();
    if (base.isEmpty()) {
        base = chatBaseDefault();
    }
    // The link builder adds its own slash, so all trailing ones are removed here, including
    // several in a row.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

// Each character that file systems commonly reject becomes a hyphen, so "INV/12:3.pdf" turns into
// "INV-12-3.pdf". A name that is blank after trimming becomes "Document.pdf".
QString RetailShareService::safeFileName(const QString& name)
{
    QString out = name;
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) {
        out.replace(c, QLatin1Char('-'));
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Document.pdf") : out;
}

QJsonObject RetailShareService::emailBody(const QString& body, const QString& subject,
                                          const QString& to, const RetailEmailOptions& o)
{
    QJsonObject m{{QStringLiteral("to"), to},
                  {QStringLiteral("subject"), subject},
                  {QStringLiteral("body"), body}};
    // At most one file is sent. A general attachment goes before the PDF, each under its own pair
    // of keys, and an empty byte array counts as no file.
    if (o.attachment && !o.attachment->isEmpty()) {
        m.insert(QStringLiteral("attachment_base64"),
                 QString::fromLatin1(o.attachment->toBase64()));
        m.insert(QStringLiteral("attachment_name"), safeFileName(o.attachmentName));
    } else if (o.pdf && !o.pdf->isEmpty()) {
        m.insert(QStringLiteral("pdf_base64"), QString::fromLatin1(o.pdf->toBase64()));
        m.insert(QStringLiteral("filename"), safeFileName(o.filename));
    }
    // Unlike the texts below, the document type is sent even when it is empty.
    m.insert(QStringLiteral("doc_type"), o.docType);
    // The table holds pointers to the strings in the options rather than copies; they stay valid
    // because the options outlive this call.
    const std::pair<const char*, const QString*> texts[] = {
        {"transaction_id", &o.transactionId},
        {"business_name", &o.businessName},
        {"business_contact", &o.businessContact},
        {"heading", &o.heading},
        {"subheading", &o.subheading},
        {"greeting", &o.greeting},
        {"total_label", &o.totalLabel},
        {"total_formatted", &o.totalFormatted},
        {"due_note", &o.dueNote},
        {"url", &o.url},
        {"cta_label", &o.ctaLabel},
        {"closing", &o.closing}};
    for (const auto& [key, value] : texts) {
        // Empty texts are left out altogether, so the backend sees a missing key rather than an
        // empty string.
        if (!value->isEmpty()) {
            m.insert(QString::fromLatin1(key), *value);
        }
    }
    if (!o.rows.isEmpty()) {
        QJsonArray rows;
        for (const RetailEmailRow& r : o.rows) {
            rows.append(QJsonObject{{QStringLiteral("label"), r.label},
                                    {QStringLiteral("value"), r.value}});
        }
        m.insert(QStringLiteral("rows"), rows);
    }
    if (!o.items.isEmpty()) {
        QJsonArray items;
        for (const RetailEmailItem& i : o.items) {
            items.append(QJsonObject{{QStringLiteral("name"), i.name},
                                     {QStringLiteral("qty"), i.qty},
                                     {QStringLiteral("amount"), i.amount}});
        }
        m.insert(QStringLiteral("items"), items);
    }
    return m;
}

// No value means success; otherwise the text says what went wrong. The parameters are taken by
// value because the coroutine still needs them after it has suspended, when a caller's temporaries
// could be gone.
QCoro::Task<std::optional<QString>> RetailShareService::serverEmail(QString body, QString subject,
                                                                    QString to,
                                                                    RetailEmailOptions options)
{
    const QJsonObject request = emailBody(body, subject, to, options);
    const QString path = QStringLiteral("share/email");
    const RetailShareSend sent = co_await serverSendDetailed(path, request);
    if (sent.error) {
        const std::optional<QString> error = sent.error;
        co_return error;
    }
    // An accepted request is not enough when the file is required: the answer must also have
    // attached as JSON true, so 1 or "true" does not count. The backend has already accepted the
    // e-mail by then, so this text does not mean that nothing was sent.
    if (options.requireAttachment &&
        !(sent.body && sent.body->value(QStringLiteral("attached")) == QJsonValue(true))) {
        const std::optional<QString> missing = kMissingAttachmentText;
        co_return missing;
    }
    co_return std::nullopt;
}

QCoro::Task<RetailWhatsAppResult>
RetailShareService::serverWhatsApp(QString filename, QString message, std::optional<QByteArray> pdf,
                                   QString to, RetailWhatsAppOptions options)
{
    QJsonObject request{{QStringLiteral("to"), to}, {QStringLiteral("message"), message}};
    // Without PDF bytes neither the data nor the file name is sent, so the request is a plain
    // message.
    if (pdf && !pdf->isEmpty()) {
        request.insert(QStringLiteral("pdf_base64"), QString::fromLatin1(pdf->toBase64()));
        request.insert(QStringLiteral("filename"), safeFileName(filename));
    }
    request.insert(QStringLiteral("doc_type"), options.docType);
    if (!options.transactionId.isEmpty()) {
        request.insert(QStringLiteral("transaction_id"), options.transactionId);
    }
    if (!options.vars.isEmpty()) {
        request.insert(QStringLiteral("vars"), QJsonArray::fromStringList(options.vars));
    }
    const QString path = QStringLiteral("share/whatsapp");
    const RetailShareSend sent = co_await serverSendDetailed(path, request);
    RetailWhatsAppResult out;
    out.error = sent.error;
    // Only an explicit JSON false clears this flag. A missing field, a field of another type or a
    // failed exchange, which has no body, all leave it true, so read it together with error.
    out.freeform =
        !(sent.body && sent.body->value(QStringLiteral("freeform")) == QJsonValue(false));
    co_return out;
}

bool RetailShareService::email(const QString& body, const QString& subject, const QString& to)
{
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    // As a path, so a "?" or "&" in the address cannot add fields of its own.
    link.setPath(to.trimmed(), QUrl::DecodedMode);
    // Both texts are already encoded, and strict mode makes QUrl take them as they are. A subject
    // of "A & B" travels as "A%20%26%20B", so its ampersand cannot start a new field.
    link.setQuery(QStringLiteral("subject=") + uriComponent(subject) + QStringLiteral("&body=") +
                      uriComponent(body),
                  QUrl::StrictMode);
    return launchLink(link);
}

bool RetailShareService::whatsApp(const QString& message, const QString& phone)
{
    // The number goes into the path as phoneDigits gives it, and the message is encoded so that
    // its own "&" or "#" stays part of the text.
    const QUrl link(chatBase() + QLatin1Char('/') + phoneDigits(phone) + QStringLiteral("?text=") +
                        uriComponent(message),
                    QUrl::StrictMode);
    return launchLink(link);
}

QCoro::Task<std::optional<QJsonObject>> RetailShareService::transactionById(QString id)
{
    // Only a positive integer reaches the path: anything else could name another resource.
    const std::optional<QString> canonical = positiveId(id);
    // A rejected id ends here, without a request and without a log line.
    if (!canonical) {
        co_return std::nullopt;
    }
    const QString path = QStringLiteral("sell/") + *canonical;
    const QByteArray verb = QByteArrayLiteral("GET");
    const QByteArray noBody;
    const LookupAnswer answer = co_await lookupExchange(verb, path, noBody);
    if (!answer.failure.isEmpty()) {
        shareLog(QStringLiteral("transactionById failed: ") + answer.failure);
        co_return std::nullopt;
    }
    std::optional<QJsonObject> sale;
    // With no document, after a refusal, this is undefined and the result is none. A document that
    // is a list gives an empty object, with the same outcome.
    const QJsonValue data =
        answer.doc ? answer.doc->object().value(QStringLiteral("data")) : QJsonValue();
    // The data field may be a list or a single object. From a list only the first entry is used,
    // and an empty list or a first entry that is not an object gives none.
    if (data.isArray() && !data.toArray().isEmpty() && data.toArray().first().isObject()) {
        sale = data.toArray().first().toObject();
    } else if (data.isObject()) {
        sale = data.toObject();
    }
    co_return sale;
}

QCoro::Task<std::optional<QString>> RetailShareService::hostedInvoiceUrl(
    QString invoiceNumber, std::optional<std::chrono::milliseconds> limit)
{
    const QByteArray payload =
        QJsonDocument(QJsonObject{{QStringLiteral("invoice_number"), invoiceNumber}})
            .toJson(QJsonDocument::Compact);
    const QString path = QStringLiteral("get-invoice-url");
    const QByteArray verb = QByteArrayLiteral("POST");
    // A caller in a hurry can pass its own limit; otherwise the look-up limit of 15 s applies.
    const std::chrono::milliseconds within = limit.value_or(kLookupTimeout);
    const LookupAnswer answer = co_await lookupExchange(verb, path, payload, within);
    if (!answer.failure.isEmpty()) {
        shareLog(QStringLiteral("hostedInvoiceUrl failed: ") + answer.failure);
        co_return std::nullopt;
    }
    const QJsonValue url =
        answer.doc ? answer.doc->object().value(QStringLiteral("url")) : QJsonValue();
    // A number is turned into text, while a JSON null, an object or a missing field gives an empty
    // string and so no link.
    const QString text = url.isString()   ? url.toString()
                         : url.isDouble() ? url.toVariant().toString()
                                          : QString();
    std::optional<QString> link;
    // The word "null" sent as a string is also taken as no link. The text is not checked further
    // for being a valid address.
    if (!text.isEmpty() && text != QStringLiteral("null")) {
        link = text;
    }
    co_return link;
}

QCoro::Task<RetailBusinessHeader> RetailShareService::businessHeader()
{
    RetailBusinessHeader out;
    const LocationRow location = co_await currentLocationRow();
    // A failed look-up and a missing row both return an empty header, but only the failure is
    // logged.
    if (!location.error.isEmpty()) {
        shareLog(QStringLiteral("business header lookup failed: ") + location.error);
        co_return out;
    }
    if (!location.found) {
        co_return out;
    }
    const DbRow& row = location.row;
    QStringList address;
    // This order is the order in the printed line, and blank parts are skipped.
    for (const char* key : {"city", "state", "zip_code", "country"}) {
        const QString v = locationText(row.value(QString::fromLatin1(key)));
        if (!v.isEmpty()) {
            address << v;
        }
    }
    QStringList contact;
    const QString addressLine = address.join(QStringLiteral(", "));
    // The address counts as one part beside mobile and e-mail, so the two separators stay
    // distinct: city "Leeds", zip "LS1" and mobile "0113" give "Leeds, LS1 · 0113".
    for (const QString& part : {addressLine, locationText(row.value(QStringLiteral("mobile"))),
                                locationText(row.value(QStringLiteral("email")))}) {
        if (!part.isEmpty()) {
            contact << part;
        }
    }
    out.contact = contact.join(QStringLiteral(" · "));
    out.name = locationText(row.value(QStringLiteral("name")));
    co_return out;
}

// The location's own address is preferred, then the stored user's. Each is accepted if it contains
// an "@", which is the only test made, and an empty string means neither did.
QCoro::Task<QString> RetailShareService::businessEmail()
{
    const LocationRow location = co_await currentLocationRow();
    // A failed query ends the search here; the user's address is tried only when the query worked
    // but gave no usable one.
    if (!location.error.isEmpty()) {
        shareLog(QStringLiteral("business email lookup failed: ") + location.error);
        co_return QString();
    }
    const QString own =
        location.found ? locationText(location.row.value(QStringLiteral("email"))) : QString();
    if (own.contains(QLatin1Char('@'))) {
        co_return own;
    }
    const QString user = platform::preferences()
                             .getString(QStringLiteral("user_email"))
                             .value_or(QString())
                             .trimmed();
    if (user.contains(QLatin1Char('@'))) {
        co_return user;
    }
    co_return QString();
}
