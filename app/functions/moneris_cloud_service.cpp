/*
 * Sends purchases, refunds, voids and terminal commands to the Moneris cloud gateway and fetches
 * what became of them. Each action passes a request builder to start(), which loads the settings,
 * makes a data id, posts the envelope and classifies the immediate answer. Acceptance there means
 * the request was taken, not that the card was charged; the result is read later from the books
 * backend under the same data id. Gateway addresses and the enabled state are held per process,
 * while the terminal profile and the refused-terminal mark are kept in preferences.
 */
#include "functions/moneris_cloud_service.h"

#include "Local_db/local_db.h"
#include "functions/local_invoice_no.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"
#include "services/url_controller.h"
#include "utils/money.h"

#include <QDebug>
#include <QRandomGenerator>

#include <cmath>

namespace {

// Deliberately unresolvable until the deployment names the gateway.
QString& productionGateway()
{
    static QString url = QStringLiteral("https://gateway.moneris.invalid/v3/terminal");
    return url;
}

// Returns a reference so that setGatewayUrls can replace the address for the rest of the process.
// The reset hook below clears the enabled cache and leaves both addresses alone.
QString& testGateway()
{
    static QString url = QStringLiteral("https://gateway-test.moneris.invalid/v3/terminal");
    return url;
}

// The last answer of isEnabled. `readAt` is in monotonic milliseconds; while it is empty nothing
// has been cached and `value` must not be used.
struct EnabledCache {
    bool value = false;
    std::optional<qint64> readAt;
};

EnabledCache& enabledCache()
{
    static EnabledCache c;
    return c;
}

// Registers the reset during static initialization, so a switch or setting read before a reset
// does not answer for the state after it.
const bool monerisResetHook = [] {
    platform::onReset([] { enabledCache() = {}; });
    return true;
}();

double roundHalfAwayCents(double v)
{
    // Through the two-decimal text, so 0.35 stays 0.35 and never 0.34999….
    return money::roundCents(v);
}

// The answer to the request sits at data.response[0] of the receipt. Returns a pointer into the
// receipt, so the receipt must outlive it, and null when a level is missing or the list is empty.
const OrderedJson* firstResponse(const OrderedJson* receipt)
{
    const OrderedJson* data = MonerisCloudService::ci(receipt, QStringLiteral("data"));
    const OrderedJson* list = MonerisCloudService::ci(data, QStringLiteral("response"));
    if (list && list->isArray() && !list->items().empty()) {
        return &list->items().front();
    }
    return nullptr;
}

HttpHeaders jsonPair()
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

// The stored number is cut to a whole one, so 42.0 gives "42". The text is used to name the token
// entry and must keep this form for the entry to be found.
QString businessId()
{
    const auto bid = platform::preferences().getNumber(QStringLiteral("bid"));
    return bid ? QString::number(static_cast<qint64>(*bid)) : QString();
}

// orderId and transactionId name the earlier charge to be corrected, not the new request. `amount`
// is left out of the request when it is not given, as for a void.
OrderedJson correctionRequest(const QString& orderId, const QString& transactionId,
                              const MonerisSettings& settings, const QString& action,
                              std::optional<double> amount)
{
    OrderedJson r = OrderedJson::object();
    r.insert(QStringLiteral("orderId"), orderId);
    r.insert(QStringLiteral("transactionId"), transactionId);
    r.insert(QStringLiteral("idempotencyKey"), ExternalTransToken::generateV4());
    r.insert(QStringLiteral("terminalId"), settings.terminalId);
    r.insert(QStringLiteral("action"), action);
    if (amount) {
        r.insert(QStringLiteral("totalAmount"), MonerisCloudService::centsString(*amount));
    }
    return r;
}

// Terminal commands concern no sale, so there is no order id and no amount; the outcome is still
// followed by the envelope's data id.
OrderedJson adminRequest(const MonerisSettings& settings, const QString& action)
{
    OrderedJson r = OrderedJson::object();
    r.insert(QStringLiteral("idempotencyKey"), ExternalTransToken::generateV4());
    r.insert(QStringLiteral("terminalId"), settings.terminalId);
    r.insert(QStringLiteral("action"), action);
    return r;
}

// One poll's answer: a JSON body of a 200, else why there is none.
MonerisCloudService::Fetched fetchedFrom(const HttpAnswer& answer, const QString& statusPrefix)
{
    MonerisCloudService::Fetched out;
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        // A timeout gets a fixed text, while other transport failures keep the HTTP client's own
        // wording.
        out.failure = answer.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out")
                                                                      : answer.error;
        return out;
    }
    if (answer.status != 200) {
        // The prefix matters to pollForResult, which recognises "Server said HTTP 404" by its
        // beginning and does not log it.
        out.failure = statusPrefix + QString::number(answer.status);
        return out;
    }
    QString error;
    auto parsed = OrderedJson::parse(QString::fromUtf8(answer.body), &error);
    if (!parsed) {
        // Tells a 200 with an unreadable body apart from a call that brought no usable answer at
        // all.
        out.undecodable = true;
        out.failure = QStringLiteral("unreadable answer: ") + error;
        return out;
    }
    out.answer = std::move(*parsed);
    return out;
}

// Adds the amounts after start() has finished, since start() knows nothing of them. They are set
// on a rejected start too, so the caller can still show what was to be charged.
MonerisStart withTotals(MonerisStart s, double total, double surcharge)
{
    s.totalCharged = total;
    s.posSurcharge = surcharge;
    return s;
}

} // namespace

// ---- MonerisStart

MonerisStart MonerisStart::accepted(QString cloudTicket, QString dataId, QString receiptUrl,
                                    QString status, QString statusCode)
{
    MonerisStart s;
    // Only this factory sets `ok`; rejected() leaves it at its default.
    s.ok = true;
    s.cloudTicket = std::move(cloudTicket);
    s.dataId = std::move(dataId);
    s.receiptUrl = std::move(receiptUrl);
    s.status = std::move(status);
    s.statusCode = std::move(statusCode);
    return s;
}

MonerisStart MonerisStart::rejected(QString dataId, QString message, QString gatewayCode,
                                    QString status, QString statusCode)
{
    MonerisStart s;
    s.dataId = std::move(dataId);
    s.message = std::move(message);
    s.gatewayCode = std::move(gatewayCode);
    s.status = std::move(status);
    s.statusCode = std::move(statusCode);
    return s;
}

MonerisStart MonerisStart::asIndependent() const
{
    MonerisStart s = *this;
    s.independent = true;
    return s;
}

QString MonerisStart::displayAmount() const
{
    return QString::number(totalCharged, 'f', 2);
}

// ---- ExternalTransToken

ExternalTransToken::ExternalTransToken(QRandomGenerator* source) : m_source(source) {}

// Gives a value from 0 to 2^n - 1: bits(12) ends at 4095, which fits three hex digits. n must stay
// below 32, as a wider shift of a 32-bit value is undefined.
quint32 ExternalTransToken::bits(int n)
{
    return m_source->bounded(quint32(1) << n);
}

// Lays out a version 4 UUID: the fixed 4 opens the third group and the variant digit, 8 to b,
// opens the fourth. The variant is drawn first and the pieces follow one by one; with a seeded
// source the order of the draws decides the token, so reordering them changes it.
QString ExternalTransToken::next()
{
    const quint32 variant = 8 + m_source->bounded(4u);
    auto hex = [](quint32 v, int digits) {
        return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0'));
    };
    const QString a = hex(bits(16), 4);
    const QString b = hex(bits(16), 4);
    const QString c = hex(bits(16), 4);
    const QString d = hex(bits(12), 3);
    const QString e = hex(bits(12), 3);
    const QString f = hex(bits(16), 4);
    const QString g = hex(bits(16), 4);
    const QString h = hex(bits(16), 4);
    return a + b + QLatin1Char('-') + c + QStringLiteral("-4") + d + QLatin1Char('-') +
           hex(variant, 1) + e + QLatin1Char('-') + f + g + h;
}

// Draws from the system generator rather than a seeded one. Every request built in this unit takes
// a new key here, so two builds do not share one.
QString ExternalTransToken::generateV4()
{
    return ExternalTransToken(QRandomGenerator::system()).next();
}

// ---- MonerisTerminalProfile

LooseBool MonerisTerminalProfile::b(const OrderedJson* value)
{
    // Three answers are possible: absent, null and unrecognised text give none, so "not reported"
    // stays distinct from "off". The number 5 and the text "1" give true; "yes" gives none.
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    if (value->isBool()) {
        return value->toBool();
    }
    if (value->isInt() || value->isDouble()) {
        return value->parseDouble().value_or(0) != 0;
    }
    const QString t = value->text().trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1")) {
        return true;
    }
    if (t == QLatin1String("false") || t == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

MonerisTerminalProfile MonerisTerminalProfile::fromSettings(const OrderedJson& settings,
                                                            const QString& syncedAt)
{
    using S = MonerisCloudService;
    // Follows nested keys from the settings root and returns null at the first one missing, so a
    // partial settings document yields empty fields rather than an error.
    auto path = [&](std::initializer_list<const char*> steps) -> const OrderedJson* {
        const OrderedJson* at = &settings;
        for (const char* step : steps) {
            at = S::ci(at, QString::fromLatin1(step));
            if (!at) {
                return nullptr;
            }
        }
        return at;
    };
    MonerisTerminalProfile p;
    const OrderedJson* app = path({"tms", "parameters", "applicationSettings"});
    const OrderedJson* tip = S::ci(app, QStringLiteral("tip"));
    p.tipEnabled = b(S::ci(tip, QStringLiteral("enableTip")));
    for (const char* preset : {"preset1", "preset2", "preset3"}) {
        const QString t = S::textOf(S::ci(tip, QString::fromLatin1(preset)));
        // Empty and "0" presets are skipped, so "15", "0", "20" becomes a list of two and a
        // position in it no longer tells which preset it came from.
        if (!t.isEmpty() && t != QLatin1String("0")) {
            p.tipPresets << t;
        }
    }
    const OrderedJson* txn = S::ci(app, QStringLiteral("transactionSettings"));
    p.surchargeEnabled = b(S::ci(S::ci(txn, QStringLiteral("surcharge")),
                                 QStringLiteral("enableSurcharge")));
    p.cashBackEnabled =
        b(S::ci(S::ci(txn, QStringLiteral("cashBack")), QStringLiteral("enableCashBack")));
    p.receiptPromptEnabled = b(S::ci(
        S::ci(S::ci(app, QStringLiteral("receipt")), QStringLiteral("customerReceiptPrompt")),
        QStringLiteral("receiptPrompt")));
    if (const OrderedJson* cards = path({"host", "card", "Cards"}); cards && cards->isObject()) {
        // The brands are the values of the object's members; the member names are not kept.
        for (const auto& member : cards->members()) {
            p.cardBrands << member.second.text();
        }
    }
    const OrderedJson* term = path({"host", "term"});
    p.voidAllowed = b(S::ci(term, QStringLiteral("purchaseCorrection")));
    p.refundAllowed = b(S::ci(term, QStringLiteral("refund")));
    p.syncedAt = syncedAt;
    return p;
}

std::optional<MonerisTerminalProfile> MonerisTerminalProfile::fromStoredJson(const QString& json,
                                                                             const QString& syncedAt)
{
    const auto parsed = OrderedJson::parse(json);
    // Stored text that is not a JSON object gives no profile, rather than one with every field
    // blank.
    if (!parsed || !parsed->isObject()) {
        return std::nullopt;
    }
    return fromSettings(*parsed, syncedAt);
}

// ---- helpers

const OrderedJson* MonerisCloudService::ci(const OrderedJson* map, const QString& key)
{
    // Accepts null so that lookups can be chained without a test at each step; a missing key
    // anywhere ends in null. The returned pointer belongs to `map`.
    if (!map || !map->isObject()) {
        return nullptr;
    }
    if (const OrderedJson* exact = map->find(key)) {
        return exact;
    }
    // An exact match has been tried first, so it wins over a member that differs only in case.
    // Otherwise the first member that matches is taken: "receiptUrl" also finds "ReceiptUrl".
    const QString lower = key.toLower();
    for (const auto& member : map->members()) {
        if (member.first.toLower() == lower) {
            return &member.second;
        }
    }
    return nullptr;
}

// Stricter than the profile's reading of switches: only a true boolean or the text "true" in any
// case counts, so the number 1 is false here.
bool MonerisCloudService::truthy(const OrderedJson* value)
{
    if (!value) {
        return false;
    }
    if (value->isBool()) {
        return value->toBool();
    }
    return value->isString() && value->toString().compare(QLatin1String("true"),
                                                          Qt::CaseInsensitive) == 0;
}

QString MonerisCloudService::textOf(const OrderedJson* value)
{
    if (!value || value->isNull()) {
        return QString();
    }
    const QString t = value->text();
    // The text "null" is treated like a missing value, so it does not end up in a message or a log
    // entry.
    return t == QLatin1String("null") ? QString() : t;
}

QString MonerisCloudService::centsString(double amount)
{
    // Rounding after the multiplication is needed: 19.99 * 100 comes out just under 1999 in
    // floating point, and a plain cast would give 1998. The sign is dropped, so a refund passed as
    // -5.00 is sent as "500".
    const double cents = std::round(roundHalfAwayCents(std::fabs(amount)) * 100);
    return QString::number(static_cast<qint64>(cents));
}

double MonerisCloudService::surchargeFor(double amount, double percent)
{
    // 2.4 percent of 50.00 gives 1.20, rounded to whole cents so that it can be added to the sale
    // and shown as charged.
    return roundHalfAwayCents(amount * percent / 100);
}

double MonerisCloudService::posSurchargeFor(const QString& method, double amount)
{
    PreferenceStore& prefs = platform::preferences();
    const bool on = prefs.getBool(QStringLiteral("surchargeEnabled")).value_or(false);
    const double percent = prefs.getNumber(QStringLiteral("surchargePercent")).value_or(0);
    // All three must hold: a method whose name contains "credit" in any case, the switch on, and a
    // percentage above zero. Otherwise the surcharge is 0.
    if (method.toLower().contains(QLatin1String("credit")) && on && percent > 0) {
        return surchargeFor(amount, percent);
    }
    return 0;
}

// ---- settings and addresses

void MonerisCloudService::setGatewayUrls(const QString& production, const QString& test)
{
    // A blank argument leaves that address as it was, so either one can be changed alone.
    if (!production.trimmed().isEmpty()) {
        productionGateway() = production.trimmed();
    }
    if (!test.trimmed().isEmpty()) {
        testGateway() = test.trimmed();
    }
}

QString MonerisCloudService::productionUrl()
{
    return productionGateway();
}

QString MonerisCloudService::testUrl()
{
    return testGateway();
}

// With no stored choice the production gateway is used. The choice is read at every call, so
// changing it affects the next request and also which receipt addresses are accepted.
QString MonerisCloudService::resolvedGatewayUrl()
{
    return platform::preferences().getBool(kUseTestGatewayKey).value_or(false) ? testGateway()
                                                                               : productionGateway();
}

QString MonerisCloudService::pollUrl()
{
    // Joined without a separator, so it relies on baseUrl ending in a slash.
    return UrlController().baseUrl + QStringLiteral("moneris-response");
}

QCoro::Task<std::optional<MonerisSettings>> MonerisCloudService::loadSettings()
{
    LocalDB db;
    const auto rows = co_await db.getDataTable(QStringLiteral("select * from moneris_payment_setting"));
    // A failed query and an empty table give the same answer: not configured.
    if (!rows.ok() || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    // The query sets no order and only the first row counts, so the table is expected to hold a
    // single setting.
    const DbRow& row = rows.value.first();
    auto text = [&row](const char* column) {
        const QVariant v = row.value(QString::fromLatin1(column));
        return v.isNull() ? QString() : v.toString().trimmed();
    };
    MonerisSettings s;
    s.mid = text("mid");
    s.storeId = text("store_id");
    s.terminalId = text("terminal_id");
    const QString bid = businessId();
    if (!bid.isEmpty()) {
        // The token is kept per business in the secure store, not in the table. Without a business
        // id or a readable entry it stays unset, and the completeness test below decides whether
        // the settings can be used.
        const QString entry = kTokenEntryPrefix + bid;
        const SecureStoreResult token = co_await platform::secureStore().read(entry);
        if (token.ok && token.value) {
            s.apiToken = token.value->trimmed();
        }
    }
    if (!s.isComplete()) {
        co_return std::nullopt;
    }
    co_return s;
}

// ---- building and classifying

OrderedJson MonerisCloudService::purchaseRequest(const QString& dataId, const QString& key,
                                                 const MonerisSettings& settings, double amount)
{
    OrderedJson r = OrderedJson::object();
    // The data id serves as the order id of the purchase, so one id names both the sale at the
    // gateway and its postback.
    r.insert(QStringLiteral("orderId"), dataId);
    r.insert(QStringLiteral("idempotencyKey"), key);
    r.insert(QStringLiteral("terminalId"), settings.terminalId);
    r.insert(QStringLiteral("action"), QStringLiteral("purchase"));
    r.insert(QStringLiteral("totalAmount"), centsString(amount));
    return r;
}

OrderedJson MonerisCloudService::buildEnvelope(const QString& dataId, const OrderedJson& request,
                                               const MonerisSettings& settings)
{
    OrderedJson data = OrderedJson::object();
    // The gateway takes a list of requests and this one always holds a single entry, which is why
    // the answers are read from the first response only.
    data.insert(QStringLiteral("request"), OrderedJson::array({request}));
    OrderedJson e = OrderedJson::object();
    e.insert(QStringLiteral("apiVersion"), QStringLiteral("3.0"));
    e.insert(QStringLiteral("apiToken"), settings.apiToken);
    e.insert(QStringLiteral("storeId"), settings.storeId);
    // The gateway reports to the same address that pollForResult reads, where the data id is added
    // to the path.
    e.insert(QStringLiteral("postBackUrl"), pollUrl());
    e.insert(QStringLiteral("polling"), QStringLiteral("true"));
    e.insert(QStringLiteral("dataId"), dataId);
    e.insert(QStringLiteral("dataTimestamp"),
             platform::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    e.insert(QStringLiteral("data"), data);
    return e;
}

MonerisStart MonerisCloudService::classifyValidation(const QByteArray& body, const QString& dataId)
{
    const auto parsed = OrderedJson::parse(QString::fromUtf8(body));
    if (!parsed) {
        return MonerisStart::rejected(
            dataId, QStringLiteral("Moneris sent an unreadable response. Try again, and call "
                                   "Moneris support if it repeats."));
    }
    return classifyValidation(*parsed, dataId);
}

MonerisStart MonerisCloudService::classifyValidation(const OrderedJson& body, const QString& dataId)
{
    // The tests below run from the most general failure to the most specific, and the first that
    // fits decides: no receipt, a gateway error, acceptance, a busy terminal, error details, and
    // last a message made from the code and status.
    const OrderedJson* receipt = ci(body, QStringLiteral("receipt"));
    if (!receipt || receipt->isNull()) {
        return MonerisStart::rejected(
            dataId, QStringLiteral("Moneris sent an unexpected response (no receipt). Try again, "
                                   "and call Moneris support if it repeats."));
    }
    // The gateway refused the request as a whole, so the code comes from the receipt itself and is
    // passed on as gatewayCode, with no status or statusCode given.
    if (truthy(ci(receipt, QStringLiteral("Error")))) {
        const QString code = textOf(ci(receipt, QStringLiteral("ResponseCode")));
        QString reason = textOf(ci(receipt, QStringLiteral("Message")));
        if (reason.isEmpty()) {
            reason = QStringLiteral("Unknown gateway error");
        }
        return MonerisStart::rejected(
            dataId,
            QStringLiteral("Moneris rejected the request") +
                (code.isEmpty() ? QString() : QStringLiteral(" (") + code + QLatin1Char(')')) +
                QStringLiteral(": ") + reason +
                QStringLiteral(". If this repeats, the store or terminal may not be set up for "
                               "cloud payments — contact Moneris."),
            code);
    }
    const OrderedJson* first = firstResponse(receipt);
    // The response entry's own value wins. The receipt's value is used only when the entry lacks
    // the key; a key that is there but empty stays empty.
    auto either = [&](const QString& key) {
        const QString own = textOf(ci(first, key));
        return own.isEmpty() && !ci(first, key) ? textOf(ci(receipt, key)) : own;
    };
    const QString statusCode = either(QStringLiteral("statusCode"));
    const QString status = either(QStringLiteral("status"));
    const QString lower = status.toLower();
    // Any one of these signs is enough, so a status text containing "request accepted" passes
    // without a known code. The last text must match exactly, including case.
    if (statusCode == QLatin1String("5201") || statusCode == QLatin1String("5202") ||
        statusCode == QLatin1String("5206") || lower.contains(QLatin1String("request accepted")) ||
        status == QLatin1String("Transaction request received")) {
        QString receiptUrl;
        for (const char* key : {"receiptUrl", "postBackUrl", "postbackUrl"}) {
            const OrderedJson* v = ci(first, QString::fromLatin1(key));
            // Takes the first address that contains "cloudreceipt"; a postBackUrl that leads
            // elsewhere is passed over. With none found the start is still accepted, with an empty
            // receiptUrl.
            if (v && v->isString() && v->toString().contains(QLatin1String("cloudreceipt"))) {
                receiptUrl = v->toString();
                break;
            }
        }
        return MonerisStart::accepted(textOf(ci(first, QStringLiteral("cloudTicket"))), dataId,
                                      receiptUrl, status, statusCode);
    }
    if (statusCode == QLatin1String("5904") || lower.contains(QLatin1String("performing another"))) {
        return MonerisStart::rejected(dataId, kBusyText, statusCode, status, statusCode);
    }
    if (const OrderedJson* details = ci(first, QStringLiteral("errorDetails"));
        details && !details->isNull()) {
        // A single details object is handled as a list of one.
        OrderedJson::Array list = details->isArray() ? details->items() : OrderedJson::Array{*details};
        QStringList lines;
        for (const OrderedJson& d : list) {
            QString parameter = textOf(ci(d, QStringLiteral("parameter")));
            // The second spelling is read only when the first key is absent, not when it is merely
            // empty.
            if (!ci(d, QStringLiteral("parameter"))) {
                parameter = textOf(ci(d, QStringLiteral("paramater")));
            }
            QString issue = textOf(ci(d, QStringLiteral("issue")));
            if (issue.isEmpty()) {
                issue = textOf(ci(d, QStringLiteral("errorCode")));
            }
            QStringList parts;
            for (const QString& p : {parameter, issue}) {
                if (!p.isEmpty()) {
                    parts << p;
                }
            }
            // A parameter "totalAmount" with the issue "invalid" reads "totalAmount: invalid"; if
            // one of them is missing the other stands alone. Several lines are later joined with
            // "; ".
            const QString line = parts.join(QStringLiteral(": "));
            if (!line.isEmpty()) {
                lines << line;
            }
        }
        if (!lines.isEmpty()) {
            return MonerisStart::rejected(
                dataId, QStringLiteral("Moneris rejected the request — ") + lines.join(QStringLiteral("; ")),
                statusCode, status, statusCode);
        }
    }
    // Details without any usable text also end up here, so a refusal always carries a message.
    QStringList said;
    for (const QString& p : {statusCode, status}) {
        if (!p.isEmpty()) {
            said << p;
        }
    }
    const QString message =
        said.isEmpty() ? QStringLiteral("Moneris did not accept the payment request. Try again.")
                       : QStringLiteral("Moneris did not accept the request: ") +
                             said.join(QStringLiteral(" — "));
    return MonerisStart::rejected(dataId, message, statusCode, status, statusCode);
}

// ---- sending

QCoro::Task<MonerisStart> MonerisCloudService::start(RequestBuilder builder)
{
    // Loaded for each start, so a changed terminal or token takes effect on the next request.
    // Without settings nothing is sent.
    const std::optional<MonerisSettings> settings = co_await loadSettings();
    if (!settings) {
        co_return MonerisStart::rejected(QString(), kNotConfiguredText);
    }
    LocalInvoiceNo numbers;
    // Every start gets its own data id, retries included, so a late postback of an earlier attempt
    // is not taken for the answer to this one.
    const QString dataId = co_await numbers.generateInvoiceNo();
    if (dataId.isEmpty()) {
        qWarning().noquote() << "[MONERIS] no order id could be made (the till has no identity)";
        co_return MonerisStart::rejected(QString(), kUnreachableText);
    }
    // The builder runs only now, when settings and id exist. Corrections ignore the id in their
    // request, but their outcome is still looked up by it through the envelope.
    const OrderedJson request = builder(*settings, dataId);
    const OrderedJson envelope = buildEnvelope(dataId, request, *settings);
    const QString endpoint = resolvedGatewayUrl();
    // Only the request is printed: the envelope carries the token.
    qInfo().noquote() << QStringLiteral("[MONERIS] → ") + textOf(ci(request, QStringLiteral("action"))) +
                             QStringLiteral(" dataId=") + dataId + QStringLiteral(" terminal=") +
                             settings->terminalId + QStringLiteral(" req=") + request.toJson() +
                             QStringLiteral(" gateway=") + endpoint;
    const QUrl url(endpoint);
    // Tested before the post, because the body contains the API token and must not go to an
    // address that fails the check.
    if (url.host().isEmpty() || !BooksServer::isSafeAddress(url)) {
        qWarning().noquote() << "[MONERIS] not sent: the gateway address must use https";
        co_return MonerisStart::rejected(dataId, kUnreachableText);
    }
    HttpCall call;
    call.verb = QByteArrayLiteral("POST");
    call.url = url;
    call.headers = jsonPair();
    call.body = envelope.toJson().toUtf8();
    // Limits the answer to 1 MiB, 1,048,576 bytes.
    call.maxAnswerBytes = 1024 * 1024;
    const HttpAnswer answer = co_await PooledHttp::instance().send(call, kSendTimeout);
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        const QString error = answer.outcome == HttpAnswer::Outcome::TimedOut
                                  ? QStringLiteral("timed out")
                                  : answer.error;
        qWarning().noquote() << QStringLiteral("[MONERIS] EXCEPTION: ") + error;
        if (answer.sent) {
            // The gateway may have taken it: follow the data id rather than invite a second
            // charge.
            qWarning().noquote() << QStringLiteral(
                                        "[MONERIS] the answer was lost after the request went "
                                        "out — following dataId=") +
                                        dataId;
            // Ticket, receipt address and status are unknown, so the data id is the only handle
            // left to the caller. The result is marked accepted to make the caller wait for the
            // postback.
            MonerisStart s = MonerisStart::accepted(QString(), dataId, QString(), QString(), QString());
            s.settings = settings;
            co_return s;
        }
        // The request did not go out, so there is no charge to follow and the cashier may try
        // again.
        co_return MonerisStart::rejected(dataId, kUnreachableText);
    }
    qInfo().noquote() << QStringLiteral("[MONERIS] ← status=") + QString::number(answer.status) +
                             QStringLiteral(" data=") + QString::fromUtf8(answer.body.left(2000));
    if (answer.status == 200) {
        MonerisStart s = classifyValidation(answer.body, dataId);
        // Attached to accepted and refused starts alike, so the caller has the terminal and store
        // the request was made for.
        s.settings = settings;
        qInfo().noquote() << QStringLiteral("[MONERIS] validation accepted=") +
                                 (s.ok ? QStringLiteral("true") : QStringLiteral("false")) +
                                 QStringLiteral(" code=") + s.statusCode +
                                 QStringLiteral(" status=") + s.status +
                                 QStringLiteral(" gatewayCode=") + s.gatewayCode;
        co_return s;
    }
    // Other 2xx answers are not classified even if they have a body. They are refused with the
    // HTTP number in the message, unlike the statuses below, which get the general unreachable
    // text.
    if (answer.status >= 200 && answer.status < 300) {
        co_return MonerisStart::rejected(
            dataId, QStringLiteral("Moneris returned HTTP ") + QString::number(answer.status) +
                        QStringLiteral(". Check the internet connection and try again."));
    }
    // A refusal status is reported by the HTTP client as a failure.
    qWarning().noquote() << QStringLiteral("[MONERIS] EXCEPTION: HTTP ") +
                                QString::number(answer.status);
    co_return MonerisStart::rejected(dataId, kUnreachableText);
}

QCoro::Task<MonerisStart> MonerisCloudService::startPurchase(QString method, double amount,
                                                             bool allowPosSurcharge)
{
    const double surcharge = allowPosSurcharge ? posSurchargeFor(method, amount) : 0;
    // With 50.00 and a surcharge of 1.20 the total is 51.20, sent as "5120". The gateway gets only
    // the total; the surcharge is known to the till alone.
    const double total = roundHalfAwayCents(amount + surcharge);
    const QString stored = surcharge > 0 ? QString::number(surcharge, 'f', 2) : QString();
    // Written before the request goes out, and written empty when there is no surcharge, so that
    // the value of an earlier purchase does not cling to this one.
    co_await platform::preferences().setString(kPosSurchargeKey, stored);
    if (surcharge > 0) {
        qInfo().noquote() << QStringLiteral("[MONERIS] pos_surcharge amount=") +
                                 QString::number(amount, 'f', 2) + QStringLiteral(" surcharge=") +
                                 QString::number(surcharge, 'f', 2) + QStringLiteral(" total=") +
                                 QString::number(total, 'f', 2);
    }
    // Captures by value because start() calls the builder after several awaits. The key is made
    // inside it, when the request is built.
    RequestBuilder builder = [total](const MonerisSettings& s, const QString& dataId) {
        return purchaseRequest(dataId, ExternalTransToken::generateV4(), s, total);
    };
    const MonerisStart s = co_await start(std::move(builder));
    co_return withTotals(s, total, surcharge);
}

QCoro::Task<MonerisStart> MonerisCloudService::retryPurchase(double amount)
{
    // The amount goes out as it stands: no surcharge is worked out and the stored one is not
    // touched. A caller repeating a surcharged sale has to pass the full total, such as 51.20.
    RequestBuilder builder = [amount](const MonerisSettings& s, const QString& dataId) {
        return purchaseRequest(dataId, ExternalTransToken::generateV4(), s, amount);
    };
    const MonerisStart s = co_await start(std::move(builder));
    co_return withTotals(s, amount, 0);
}

QCoro::Task<MonerisStart> MonerisCloudService::startRefund(QString orderId, QString transactionId,
                                                           double amount)
{
    // A terminal marked as refusing linked corrections gets an independent refund, which does not
    // use orderId or transactionId. The caller can tell by the mark that asIndependent sets.
    const bool refused = co_await linkedCorrectionsRefused();
    if (refused) {
        const MonerisStart s = co_await startIndependentRefund(amount);
        co_return s;
    }
    RequestBuilder builder = [orderId, transactionId, amount](const MonerisSettings& s,
                                                              const QString&) {
        return correctionRequest(orderId, transactionId, s, QStringLiteral("refund"), amount);
    };
    const MonerisStart s = co_await start(std::move(builder));
    co_return s;
}

QCoro::Task<MonerisStart> MonerisCloudService::startIndependentRefund(double amount)
{
    RequestBuilder builder = [amount](const MonerisSettings& s, const QString& dataId) {
        OrderedJson r = OrderedJson::object();
        // An independent refund refers to no earlier charge, so it uses the new data id as its
        // order id and has no transaction id.
        r.insert(QStringLiteral("orderId"), dataId);
        r.insert(QStringLiteral("idempotencyKey"), ExternalTransToken::generateV4());
        r.insert(QStringLiteral("terminalId"), s.terminalId);
        r.insert(QStringLiteral("action"), QStringLiteral("independentRefund"));
        r.insert(QStringLiteral("totalAmount"), centsString(amount));
        return r;
    };
    const MonerisStart s = co_await start(std::move(builder));
    // Marked whatever the outcome, so a refused start also shows which kind of refund was tried.
    co_return s.asIndependent();
}

QCoro::Task<MonerisStart> MonerisCloudService::startVoid(QString orderId, QString transactionId)
{
    RequestBuilder builder = [orderId, transactionId](const MonerisSettings& s, const QString&) {
        // No amount is passed, so the request names only the charge to be voided.
        return correctionRequest(orderId, transactionId, s, QStringLiteral("void"), std::nullopt);
    };
    const MonerisStart s = co_await start(std::move(builder));
    co_return s;
}

// ---- the backend's postbacks and the cloud receipt

QString MonerisCloudService::postbackUrlFor(const QString& pollUrl, const QString& dataId)
{
    // Encoding keeps the id in one path segment: "A/1" becomes "A%2F1" instead of adding a level
    // to the address.
    return pollUrl + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(dataId));
}

QCoro::Task<MonerisCloudService::Fetched> MonerisCloudService::fetchPostback(
    QString address, std::chrono::milliseconds timeout)
{
    Fetched out;
    const QUrl url(address);
    // Tested before the login token is read and put in a header, so the token is not sent to an
    // address that fails the check.
    if (url.host().isEmpty() || !BooksServer::isSafeAddress(url)) {
        out.failure = QStringLiteral("the books server address must use https");
        co_return out;
    }
    const std::optional<QString> token = co_await SecureAuthHelper::getToken();
    HttpHeaders headers = jsonPair();
    // The token is sent exactly as getToken returns it, with no scheme word added; when there is
    // none the header is sent empty.
    headers.append({QByteArrayLiteral("Authorization"), token.value_or(QString()).toUtf8()});
    const HttpAnswer answer = co_await PooledHttp::instance().get(url, headers, timeout);
    co_return fetchedFrom(answer, QStringLiteral("Server said HTTP "));
}

// Compares scheme, host and port with the gateway selected now, not the path. A missing port
// counts as the scheme's usual one, so an https address with and without ":443" is the same.
// Receipts of the test gateway fail while production is selected, and the other way round.
bool MonerisCloudService::isGatewayReceiptUrl(const QUrl& url)
{
    const QUrl gateway(resolvedGatewayUrl());
    return url.isValid() && !url.host().isEmpty() && url.scheme() == gateway.scheme() &&
           url.host().compare(gateway.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               gateway.port(gateway.scheme() == QLatin1String("https") ? 443 : 80) &&
           BooksServer::isSafeAddress(url);
}

QCoro::Task<MonerisCloudService::Fetched> MonerisCloudService::fetchCloudReceipt(
    QString address, std::chrono::milliseconds timeout)
{
    Fetched out;
    const QUrl url(address);
    if (!isGatewayReceiptUrl(url)) {
        out.failure = QStringLiteral("receipt address is not on the Moneris gateway");
        co_return out;
    }
    // The receipt is fetched without an Authorization header, so the login token of the books
    // backend stays out of calls to the gateway.
    HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const HttpAnswer answer = co_await PooledHttp::instance().get(url, headers, timeout);
    co_return fetchedFrom(answer, QStringLiteral("HTTP "));
}

QCoro::Task<std::optional<OrderedJson>> MonerisCloudService::pollForResult(
    QString dataId, std::chrono::milliseconds limit)
{
    Clock& clock = platform::clock();
    // Uses the monotonic clock, so a change of the till's time of day neither shortens nor
    // stretches the wait.
    const qint64 deadline = clock.monotonicMs() + limit.count();
    while (clock.monotonicMs() < deadline) {
        // Waits before each request, the first included, so no result comes back in under two
        // seconds.
        co_await platform::clock().sleep(std::chrono::milliseconds(2000));
        const qint64 left = deadline - platform::clock().monotonicMs();
        // A request may not outlast the deadline: with 500 ms left it gets 500 ms. If the sleep
        // has overrun, `left` is zero or negative and the lower bound gives the last request 1 ms.
        const auto timeout = std::chrono::milliseconds(
            std::max<qint64>(1, std::min<qint64>(kPollRequestTimeout.count(), left)));
        const QString url = postbackUrlFor(pollUrl(), dataId);
        const Fetched got = co_await fetchPostback(url, timeout);
        if (got.answer) {
            // An answer without "data", or with a null one, means that the postback has not
            // arrived yet, and the loop goes on.
            const OrderedJson* data = got.answer->isObject() ? got.answer->find(u"data") : nullptr;
            if (data && !data->isNull()) {
                co_return *got.answer;
            }
        } else if (!got.failure.startsWith(QLatin1String("Server said HTTP"))) {
            // Reached by failures other than an HTTP status, such as a timeout. A status failure
            // passes without a log line; both kinds are tried again.
            qWarning().noquote() << QStringLiteral("[MONERIS] admin poll exception: ") + got.failure;
        }
    }
    // None says that the time ran out, not that the request was refused.
    co_return std::nullopt;
}

const OrderedJson* MonerisCloudService::postbackResponse0(const OrderedJson& postback)
{
    // A postback holds the gateway's receipt under data.api_response.receipt. The result points
    // into `postback`, which the caller must keep alive.
    const OrderedJson* receipt =
        ci(ci(ci(postback, QStringLiteral("data")), QStringLiteral("api_response")),
           QStringLiteral("receipt"));
    return firstResponse(receipt);
}

std::optional<OrderedJson> MonerisCloudService::receiptOf(const QByteArray& text)
{
    const auto parsed = OrderedJson::parse(QString::fromUtf8(text));
    if (!parsed) {
        return std::nullopt;
    }
    return receiptOf(*parsed);
}

std::optional<OrderedJson> MonerisCloudService::receiptOf(const OrderedJson& answer)
{
    // Accepts both shapes: the backend's envelope first, then a bare gateway answer with "receipt"
    // at the top. Unlike postbackResponse0 it returns a copy, so the answer need not be kept.
    const OrderedJson* nested =
        ci(ci(ci(answer, QStringLiteral("data")), QStringLiteral("api_response")),
           QStringLiteral("receipt"));
    if (nested && !nested->isNull()) {
        return *nested;
    }
    const OrderedJson* top = ci(answer, QStringLiteral("receipt"));
    if (top && !top->isNull()) {
        return *top;
    }
    return std::nullopt;
}

// Wraps a bare receipt the way the backend does, so receiptOf and postbackResponse0 read it like a
// postback.
OrderedJson MonerisCloudService::asStoredEnvelope(const OrderedJson& receipt)
{
    OrderedJson api = OrderedJson::object();
    api.insert(QStringLiteral("receipt"), receipt);
    OrderedJson data = OrderedJson::object();
    data.insert(QStringLiteral("api_response"), api);
    OrderedJson out = OrderedJson::object();
    out.insert(QStringLiteral("data"), data);
    return out;
}

// ---- terminal actions

QCoro::Task<MonerisAdminResult> MonerisCloudService::syncTerminal()
{
    RequestBuilder builder = [](const MonerisSettings& s, const QString&) {
        return adminRequest(s, QStringLiteral("sync"));
    };
    const MonerisStart started = co_await start(std::move(builder));
    if (!started.ok) {
        co_return MonerisAdminResult{false, started.message, nullptr};
    }
    // Acceptance only shows that the command was taken; the settings come with the postback,
    // awaited for up to 120 seconds.
    const auto postback = co_await pollForResult(started.dataId, std::chrono::seconds(120));
    if (!postback) {
        co_return MonerisAdminResult{
            false,
            QStringLiteral("The terminal did not report back. Check it is on and connected, then "
                           "try again."),
            nullptr};
    }
    // This pointer and `settings` below both lead into `postback`, which stays in scope until the
    // profile has been built.
    const OrderedJson* response = postbackResponse0(*postback);
    const OrderedJson* settings = ci(response, QStringLiteral("settings"));
    if (settings && settings->isObject()) {
        const QString at = platform::clock().now().toString(Qt::ISODateWithMs);
        // The raw settings are stored, not the profile, so storedProfile rebuilds it with the same
        // code. The time is stored beside them and equals the one in the returned profile.
        co_await platform::preferences().setString(kProfileKey, settings->toJson());
        co_await platform::preferences().setString(kProfileAtKey, at);
        auto profile = std::make_shared<const MonerisTerminalProfile>(
            MonerisTerminalProfile::fromSettings(*settings, at));
        co_return MonerisAdminResult{true, QStringLiteral("Terminal synced."), profile};
    }
    // An answer without settings is a failure even though the terminal reported; its status, if
    // any, tells the cashier why.
    const QString status = textOf(ci(response, QStringLiteral("status")));
    if (!status.isEmpty()) {
        co_return MonerisAdminResult{false, QStringLiteral("Sync did not complete: ") + status,
                                     nullptr};
    }
    co_return MonerisAdminResult{false, QStringLiteral("Sync finished but returned no settings."),
                                 nullptr};
}

QCoro::Task<MonerisAdminResult> MonerisCloudService::rebootTerminal()
{
    RequestBuilder builder = [](const MonerisSettings& s, const QString&) {
        return adminRequest(s, QStringLiteral("reboot"));
    };
    const MonerisStart started = co_await start(std::move(builder));
    if (!started.ok) {
        co_return MonerisAdminResult{false, started.message, nullptr};
    }
    // The wait lasts at most about ten seconds and its result is dropped: once the gateway has
    // accepted the command, the reboot is reported as sent with or without a postback.
    const auto ignored = co_await pollForResult(started.dataId, std::chrono::seconds(10));
    Q_UNUSED(ignored);
    co_return MonerisAdminResult{true, kRebootSentText, nullptr};
}

// ---- the linked-corrections flag, the switch and the profile

QCoro::Task<bool> MonerisCloudService::linkedCorrectionsRefused()
{
    const auto settings = co_await loadSettings();
    if (!settings) {
        co_return false;
    }
    const QString stored =
        platform::preferences().getString(kRefusedTerminalKey).value_or(QString());
    // The mark holds the id of the terminal that refused, so it stops applying when another is
    // configured: stored "T1" with current "T2" gives false.
    co_return !stored.isEmpty() && stored == settings->terminalId;
}

QCoro::Task<void> MonerisCloudService::markLinkedCorrectionsRefused()
{
    const auto settings = co_await loadSettings();
    // Without settings there is no terminal id to store, so nothing is marked.
    if (!settings) {
        co_return;
    }
    co_await platform::preferences().setString(kRefusedTerminalKey, settings->terminalId);
    qInfo().noquote() << QStringLiteral("[MONERIS] linked corrections marked refused on ") +
                             settings->terminalId +
                             QStringLiteral(" — refunds now go direct to the card");
}

QCoro::Task<void> MonerisCloudService::clearLinkedCorrectionsRefused()
{
    co_await platform::preferences().remove(kRefusedTerminalKey);
}

QCoro::Task<bool> MonerisCloudService::isEnabled()
{
    EnabledCache& cache = enabledCache();
    const qint64 now = platform::clock().monotonicMs();
    // Both answers are cached, on and off. A change of the switch or the settings may go unnoticed
    // until kEnabledCacheFor has passed or a reset clears the cache.
    if (cache.readAt && now - *cache.readAt < kEnabledCacheFor.count()) {
        co_return cache.value;
    }
    bool on = platform::preferences().getBool(kEnabledKey).value_or(false);
    // The settings, with their database and secure store reads, are loaded only when the switch is
    // on. A switch without complete settings counts as off.
    if (on) {
        const auto settings = co_await loadSettings();
        on = settings.has_value();
    }
    EnabledCache& after = enabledCache();
    after.value = on;
    // Stores the time taken before the settings were loaded, so the cached answer's age includes
    // the loading.
    after.readAt = now;
    co_return on;
}

std::optional<MonerisTerminalProfile> MonerisCloudService::storedProfile()
{
    const QString json = platform::preferences().getString(kProfileKey).value_or(QString());
    if (json.isEmpty()) {
        return std::nullopt;
    }
    // Text that is not a JSON object also gives no profile. A missing sync time does not prevent
    // one; it is then passed on as an empty text.
    return MonerisTerminalProfile::fromStoredJson(
        json, platform::preferences().getString(kProfileAtKey).value_or(QString()));
}
