// Estimates, pending invoices and sales orders on the books: drafts that post nothing.
#include "retail/services/retail_api.h"

#include "functions/local_invoice_no.h"
#include "functions/sell_common.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/walk_in_contact.h"
#include "utils/money.h"
#include "utils/ordered_json.h"

#include <QJsonDocument>

namespace {

// Saves the current order as a draft, or posts given lines as a sales order, and works out from
// the answer whether the server took it. Both calls build a body, send it through exchange() and
// deal with transport failures before looking at status and content. They differ over an
// unreadable 2xx answer: the draft counts as saved, the sales order as failed. The small helpers
// read loosely typed JSON, where an id or number may come as text. Success calls
// LedgerChanges::moved(), and a draft's id is left in lastQuotationId.
const QString kDataKey = QStringLiteral("data");
const QString kMsgKey = QStringLiteral("msg");

// A JSON value as the text a message shows (a string as it is, a number in JSON form).
QString textOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // A whole value is printed as an integer: 1234567 gives "1234567", where QString::number
        // on the double would give "1.23457e+06". A value such as 12.5 stays "12.5".
        const qint64 whole = static_cast<qint64>(d);
        return static_cast<double>(whole) == d ? QString::number(whole) : QString::number(d);
    }
    // Null, booleans, lists and objects read as empty text, which the callers treat as nothing
    // said.
    return {};
}

// The created draft's record in the answer: the first element of `data` when it is a list
// beginning with a map, or the first element of a bare list of that kind.
std::optional<QJsonObject> draftRecord(const QJsonValue& answer)
{
    // toArray() gives an empty list when data is absent or is an object, so such an answer has no
    // record.
    const QJsonArray list = answer.isObject() ? answer.toObject().value(kDataKey).toArray()
                                              : answer.toArray();
    if (!list.isEmpty() && list.first().isObject()) {
        return list.first().toObject();
    }
    return std::nullopt;
}

// Reads an id sent as a number or as digits in text: 42 and " 42 " both give 42, while 4.5, "abc"
// and null give nothing.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d))) {
            return static_cast<qint64>(d);
        }
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The transport's own words, without the "Network error: " every verb puts before them.
QString bareError(const QString& text)
{
    // Callers put their own wording in front, so this prefix is cut off to avoid two
    // introductions; text without it comes back unchanged.
    const QString prefix = QStringLiteral("Network error: ");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

} // namespace

// Saves the current order as a draft. The pending flag changes only is_quotation, sub_status and
// the wording of a refusal. Customer and location come from the stored preferences and the lines
// from currentOrderLines(), but discount, total and shipping come from the caller and are not
// recalculated from the lines.
QCoro::Task<RetailResult<QString>> RetailApi::createQuotation(bool pending,
                                                              std::optional<qint64> shippingTaxId,
                                                              double discount, double total,
                                                              double shipping)
{
    // Cleared before the first early return, so after a failure the caller cannot pick up the id
    // of an earlier draft.
    lastQuotationId.reset();
    const sell_common::OrderLines lines = co_await sell_common::currentOrderLines();
    // An empty order stops here, before an invoice number is asked for.
    if (lines.payload.products.size() == 0) {
        co_return RetailResult<QString>::failure(QStringLiteral("Add items first."));
    }
    PreferenceStore& prefs = platform::preferences();
    QString contactId =
        sell_common::storedTextOf(prefs, QStringLiteral("customer_id")).value_or(QString());
    // Without a stored customer the walk-in contact is used; if that is unknown too, contact_id
    // goes out as an empty string.
    if (contactId.trimmed().isEmpty()) {
        const std::optional<qint64> walkIn = co_await WalkInContact::load();
        contactId = walkIn ? QString::number(*walkIn) : QString();
    }
    const std::optional<qint64> location =
        sell_common::storedInteger(prefs, QStringLiteral("location_id"));
    LocalInvoiceNo numbers;
    const QString invoiceNo = co_await numbers.generateInvoiceNo();

    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("contact_id"), contactId);
    sale.insert(QStringLiteral("location_id"), QString::number(location.value_or(0)));
    sale.insert(QStringLiteral("status"), QStringLiteral("draft"));
    sale.insert(QStringLiteral("is_quotation"), pending ? 0 : 1);
    sale.insert(QStringLiteral("sub_status"),
                pending ? QStringLiteral("pending") : QStringLiteral("quotation"));
    sale.insert(QStringLiteral("payment_status"), QStringLiteral("due"));
    sale.insert(QStringLiteral("flutter_invoice_no"), invoiceNo);
    sale.insert(QStringLiteral("products"), lines.payload.products);
    const QString taxRateId = lines.payload.taxRateIds;
    // The tax rate can arrive as the literal text "null", which goes out as an empty string
    // instead of that word.
    sale.insert(QStringLiteral("tax_rate_id"),
                taxRateId == QStringLiteral("null") ? QString() : taxRateId);
    sale.insert(QStringLiteral("discount_type"), QStringLiteral("fixed"));
    sale.insert(QStringLiteral("discount_amount"), money::wire(discount));
    sale.insert(QStringLiteral("final_total"), money::wire(total));
    sale.insert(QStringLiteral("shipping_charges"), shipping);
    if (shippingTaxId) {
        sale.insert(QStringLiteral("shipping_tax_id"), *shippingTaxId);
    }
    sale.insert(QStringLiteral("packing_charge"), 0.0);
    sale.insert(QStringLiteral("types_of_service_id"), OrderedJson(lines.serviceId));
    sale.insert(QStringLiteral("payments"), OrderedJson::array());
    const QJsonObject currency =
        sellCurrencyFields(prefs.getString(QStringLiteral("doc_fc_currency")),
                           prefs.getString(QStringLiteral("doc_fc_rate")), total);
    // The currency fields come as a QJsonObject while the sale is an OrderedJson, so they are
    // converted and copied key by key.
    for (auto it = currency.begin(); it != currency.end(); ++it) {
        sale.insert(it.key(), OrderedJson::fromVariant(it.value().toVariant()));
    }

    Outgoing out{QByteArrayLiteral("POST"), QStringLiteral("sell"), std::nullopt, true,
                 m_timeouts.write};
    out.body = sell_common::sellsBody(sale).toJson().toUtf8();
    const Exchanged e = co_await exchange(out);
    // An expired session keeps its message and status so the caller can tell it apart. Other
    // failures carry no status and are reworded: "Network error: timed out" becomes "Quotation
    // failed: timed out".
    if (const auto f = commonFailure(e, out.timeout)) {
        if (e.kind == Exchanged::Kind::SessionExpired) {
            co_return RetailResult<QString>::failure(f->first, f->second);
        }
        co_return RetailResult<QString>::failure(QStringLiteral("Quotation failed: ") +
                                                 bareError(f->first));
    }
    const int status = e.http.status;
    // The status decides before the body is read, so a message sent along with an error status is
    // not shown.
    if (status < 200 || status > 299) {
        co_return RetailResult<QString>::failure(
            QStringLiteral("Server error %1 — quotation NOT saved.").arg(status), status);
    }
    // A 2xx answer that cannot be read still means the books took the draft.
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    QString number;
    if (answer) {
        const std::optional<QJsonObject> record = draftRecord(*answer);
        std::optional<QString> serverMsg;
        // The record's own msg wins; the top-level one is used only when there is no record or it
        // has no msg.
        if (record && record->contains(kMsgKey)) {
            serverMsg = textOf(record->value(kMsgKey));
        } else if (answer->isObject() && answer->toObject().contains(kMsgKey)) {
            serverMsg = textOf(answer->toObject().value(kMsgKey));
        }
        // A refusal is either a record with a msg but no id, or no record and a success that is
        // exactly false; 0 or "false" does not count. A record with both id and msg is a saved
        // draft.
        const bool refused =
            (record && !record->contains(QStringLiteral("id")) && serverMsg) ||
            (!record && answer->isObject() &&
             answer->toObject().value(QStringLiteral("success")) == QJsonValue(false));
        if (refused) {
            // A msg that is null or an object reads as empty text, hence the fallback wording.
            const QString said = serverMsg && !serverMsg->isEmpty()
                                     ? *serverMsg
                                     : QStringLiteral("The server refused it");
            const QString what =
                pending ? QStringLiteral("the invoice") : QStringLiteral("the quotation");
            co_return RetailResult<QString>::failure(said + QStringLiteral(" — ") + what +
                                                         QStringLiteral(" was NOT saved."),
                                                     status);
        }
        if (record) {
            number = textOf(record->value(QStringLiteral("invoice_no")));
            // The invoice number is preferred, and ref_no stands in when it is missing or empty.
            if (number.isEmpty()) {
                number = textOf(record->value(QStringLiteral("ref_no")));
            }
            // Left empty when the id is missing or not a whole number, although the call still
            // succeeds.
            lastQuotationId = wholeNumber(record->value(QStringLiteral("id")));
        }
    }
    // Reached for each draft that was not refused, with or without a readable number; lacking one,
    // the caller gets "saved" instead.
    LedgerChanges::moved();
    co_return RetailResult<QString>::success(number.isEmpty() ? QStringLiteral("saved") : number);
}

// Posts the given lines as a sales order at the stored location, or 0 when none is stored. Unlike
// createQuotation(), it decodes the body whatever the status, so the server's own msg can be shown
// for an error status too.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::createSalesOrder(QString customerId,
                                                                   QJsonArray lines,
                                                                   double discount,
                                                                   double shipping)
{
    const std::optional<qint64> location =
        sell_common::storedInteger(platform::preferences(), QStringLiteral("location_id"));
    QJsonObject body{{QStringLiteral("contact_id"), customerId},
                     {QStringLiteral("location_id"), location.value_or(0)},
                     {QStringLiteral("products"), lines}};
    // An amount of 0.004 or less, negatives included, counts as no discount, so tiny remainders of
    // double arithmetic do not add these fields, while 0.01 does. Shipping follows the same rule.
    if (discount > 0.004) {
        body.insert(QStringLiteral("discount_type"), QStringLiteral("fixed"));
        body.insert(QStringLiteral("discount_amount"), money::roundCents(discount));
    }
    if (shipping > 0.004) {
        body.insert(QStringLiteral("shipping_charges"), money::roundCents(shipping));
    }
    Outgoing out{QByteArrayLiteral("POST"), QStringLiteral("sales-orders"), std::nullopt, true,
                 m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const Exchanged e = co_await exchange(out);
    const QString networkPrefix = QStringLiteral("Network error — sales order NOT created: ");
    if (const auto f = commonFailure(e, out.timeout)) {
        if (e.kind == Exchanged::Kind::SessionExpired) {
            co_return RetailResult<QJsonObject>::failure(f->first, f->second);
        }
        co_return RetailResult<QJsonObject>::failure(networkPrefix + bareError(f->first));
    }
    const int status = e.http.status;
    const std::optional<QJsonValue> decoded = bodyJson(e.http.body);
    // This test comes before the one on status, so an HTML error page sent with 500 is reported as
    // an answer that is not JSON, with 500 kept as the status.
    if (!decoded) {
        co_return RetailResult<QJsonObject>::failure(
            networkPrefix + QStringLiteral("the answer is not JSON"), status);
    }
    const QJsonObject answer = decoded->isObject() ? decoded->toObject() : QJsonObject();
    // Only the number 1 says the order was made; "1" as text does not.
    const QJsonValue success = answer.value(QStringLiteral("success"));
    if (status >= 200 && status <= 299 && decoded->isObject() && success.isDouble() &&
        success.toDouble() == 1) {
        const QJsonValue data = answer.value(kDataKey);
        LedgerChanges::moved();
        co_return RetailResult<QJsonObject>::success(data.isObject() ? data.toObject()
                                                                     : QJsonObject());
    }
    // A 2xx answer without success 1 ends here as well. The server's msg is shown if it has text,
    // otherwise the wording with the status number.
    const QString said = textOf(answer.value(kMsgKey));
    co_return RetailResult<QJsonObject>::failure(
        said.isEmpty() ? QStringLiteral("Server error %1 — sales order NOT created.").arg(status)
                       : said,
        status);
}
