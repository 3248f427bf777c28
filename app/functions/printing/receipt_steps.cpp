/*
 * Carries a finished, held or declined sale from its record to paper on the default printer.
 * onlineReceipt fetches the record from the server, and localReceipt assembles one from the local
 * tables; both then find the printer, print, send kitchen tickets when asked and end through
 * closeOrder. heldReceipt and declinedSlip reuse the record and printer steps but leave the
 * order's state alone. Much of the input, such as the cart, the service type and the print switch,
 * is read from preferences along the way, so those must stay in place until the reset callback
 * runs at the end.
 */
#include "functions/printing/receipt_steps.h"

#include "Local_db/local_db.h"
#include "functions/common_functions.h"
#include "functions/kot_function.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/invoice_function.h"
#include "functions/printing/printer_senders.h"
#include "functions/printing/warranty_function.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/pay_stopwatch.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace receipt_steps {

namespace {

PreferenceStore& prefs()
{
    return platform::preferences();
}

QString prefText(const QString& key)
{
    return prefs().getString(key).value_or(QString());
}

qint64 prefInt(const QString& key)
{
    return prefs().getInt(key).value_or(0);
}

// The legacy cart lines (pref `products`); an empty list when unset or not JSON.
OrderedJson cartLines()
{
    const std::optional<OrderedJson> parsed = OrderedJson::parse(prefText(QStringLiteral("products")));
    return parsed && parsed->isArray() ? *parsed : OrderedJson::array();
}

bool printEnabled()
{
    return prefs().getBool(QStringLiteral("isPrintEnabled")).value_or(false);
}

// A row kept by the local tables as null or as the text null counts as live.
const QString kLive = QStringLiteral("(deleted_at IS NULL OR deleted_at = 'null')");

QJsonArray jsonRows(const DbRows& rows)
{
    QJsonArray out;
    for (const DbRow& r : rows) {
        out.append(QJsonObject::fromVariantMap(r));
    }
    return out;
}

// A table id as text; none for a missing or null value.
QString idText(const OrderedJson& v)
{
    return v.isNull() ? QString() : v.text();
}

// The columns of a printer row that printing needs, copied out so that closures and coroutines can
// hold them by value. The width stays text such as "80mm" because it is compared and passed on in
// that form.
struct PrinterRow {
    QString kind;
    QString width;
    QString profile;
    QString address;
    int port = 0;
};

PrinterRow readPrinter(const DbRow& row)
{
    PrinterRow p;
    p.kind = row.value(QStringLiteral("connection_type")).toString();
    p.width = row.value(QStringLiteral("char_per_line")).toString();
    p.profile = row.value(QStringLiteral("capability_profile")).toString();
    p.address = row.value(QStringLiteral("address")).toString();
    // Blank or non-numeric port text becomes 0. PrinterLink::send turns that down before dialling,
    // so a local or declined ticket then ends with the not-connected message.
    p.port = row.value(QStringLiteral("port")).toString().trimmed().toInt();
    return p;
}

// Matches the three kinds that the copy functions branch on. Any other kind falls through those
// branches and prints nothing, and a caller can ask to stop early in that case.
bool knownKind(const QString& kind)
{
    return kind == QLatin1String("bluetooth") || kind == QLatin1String("usb") ||
           kind == QLatin1String("network");
}

// Copy `index` of an online receipt on the printer; the network and USB sends are waited for,
// the Bluetooth one runs on by itself on the row's own device.
QCoro::Task<void> onlineCopy(PrinterRow p, int index, QJsonObject record, QString source,
                             qint64 serviceType, QString label, QPointer<QWidget> context,
                             BluetoothCopy bluetooth = {})
{
    if (p.kind == QLatin1String("bluetooth")) {
        // A callback from the caller takes over the Bluetooth copy completely, and it is not given
        // the label. Without one, as in heldReceipt, the copy goes to BlueToothPrint directly.
        if (bluetooth) {
            bluetooth(p.profile, p.width, p.address, index, QJsonValue(record), source, serviceType);
        } else {
            BlueToothPrint::getPrinter(p.profile, p.width, p.address, index, record, source,
                                       serviceType, label);
        }
    } else if (p.kind == QLatin1String("usb")) {
        co_await USBPrint::usbPrint(p.width, index, record, source, serviceType, label, context);
    } else if (p.kind == QLatin1String("network")) {
        co_await NetworkPrint::getNetworkPrinters(p.width, p.address, p.port, index, record,
                                                  source, serviceType, label, context);
    }
}

// The local receipt's one copy.
QCoro::Task<void> localCopy(PrinterRow p, QJsonArray record, qint64 serviceType,
                            QPointer<QWidget> context, BluetoothCopy bluetooth)
{
    const QString label;
    const QString kind = QStringLiteral("ticket");
    if (p.kind == QLatin1String("bluetooth") && bluetooth) {
        bluetooth(p.profile, p.width, p.address, 0, QJsonValue(record), QString(), serviceType);
    } else if (p.kind == QLatin1String("bluetooth")) {
        // The step stays empty when no layout fits, for example a "Non ESC-POS" profile with a
        // width other than 80mm or 58mm, and then no connection is attempted. The ESC-POS layout
        // takes the width as an argument, while the other two are fixed to one width each. The
        // closures copy their values because the job goes on after this function returns.
        BlueToothPrint::PrintingStep step;
        if (p.profile == QLatin1String("ESC-POS")) {
            step = [=] { return TestPrint::offlineTicketPrint(p.width, record, serviceType, label); };
        } else if (p.profile == QLatin1String("Non ESC-POS") && p.width == QLatin1String("80mm")) {
            step = [=] { return TestPrint::sample2(record, serviceType, label); };
        } else if (p.profile == QLatin1String("Non ESC-POS") && p.width == QLatin1String("58mm")) {
            step = [=] { return TestPrint::offline58mm(record, serviceType, label); };
        }
        if (step) {
            BlueToothPrint::run(p.address, step);
        }
    } else if (p.kind == QLatin1String("usb")) {
        // The record is an array, so testUsbPrinter finds no picked printer in it and looks up the
        // default USB printer itself. The row read here contributes only its width.
        const QJsonValue data(record);
        co_await USBTest::testUsbPrinter(p.width, kind, data, serviceType, context, label);
    } else if (p.kind == QLatin1String("network")) {
        const QJsonValue data(record);
        // This wait covers building the ticket and starting the send, not the send itself, so the
        // order can close while the bytes are still on their way.
        co_await NetworkTest::getNetworkPrinters(p.width, kind, p.address, p.port, data,
                                                 serviceType, context, label);
    }
}

// The payment timing trace of a receipt, when it has a name.
class Trace {
public:
    explicit Trace(const QString& name)
    {
        if (!name.isEmpty()) {
            m_watch.emplace(name);
        }
    }
    void mark(const QString& step)
    {
        if (m_watch) {
            m_watch->mark(step);
        }
    }
    // The last mark and the total.
    void finish()
    {
        mark(QStringLiteral("receipt_printed"));
        if (m_watch) {
            m_watch->end();
        }
    }

private:
    // Empty when the trace has no name, which turns mark and finish into no-ops, so callers need
    // not check.
    std::optional<PayStopwatch> m_watch;
};

// A payment of `label` for the whole `total`, without card details.
QJsonObject plainPayment(const QString& label, const QJsonValue& total)
{
    // The card fields are present but blank, so this payment has the same keys as a card payment
    // apart from the surcharge. The label also fills the card type, for example "Cash" in both
    // places.
    return QJsonObject{{QStringLiteral("method"), label},
                       {QStringLiteral("amount"), total},
                       {QStringLiteral("credit_card_type"), label},
                       {QStringLiteral("credit_card_no"), QString()},
                       {QStringLiteral("approval_code"), QString()},
                       {QStringLiteral("payment_response_id"), QString()},
                       {QStringLiteral("credit_transaction_id"), QString()},
                       {QStringLiteral("credit_method"), QString()},
                       {QStringLiteral("credit_extra"), QJsonValue::Null},
                       {QStringLiteral("credit_pin"), 0}};
}

// The sale's total as a payment amount; "0" when it has none.
QJsonValue totalOf(const QJsonObject& data)
{
    // A missing total and a JSON null are treated alike, so the payment and the paid amount built
    // from it always hold a value.
    const QJsonValue total = data.value(QStringLiteral("total"));
    return total.isUndefined() || total.isNull() ? QJsonValue(QStringLiteral("0")) : total;
}

// A JSON value as text; empty for none.
QString valueText(const QJsonValue& v)
{
    // Going through QVariant lets numbers and texts be read alike: an approval code sent as the
    // number 1234 becomes "1234", where QJsonValue::toString would give an empty text.
    return v.isUndefined() || v.isNull() ? QString() : v.toVariant().toString();
}

// The end every finished order shares: `waiterChosen` cleared, the warranty slip, the reset.
QCoro::Task<void> closeOrder(const Finish& finish, OrderedJson warranty, QString invoiceNo)
{
    if (finish.waiterDone) {
        finish.waiterDone();
    }
    if (warranty.isArray() && !warranty.items().empty()) {
        co_await WarrantyFunction::startWarrantyPrint(finish.context, warranty, invoiceNo);
    }
    if (finish.reset) {
        finish.reset();
    }
}

// No default printer: the cashier is told (under the printer gate) and the order ends.
void endWithoutPrinter(const Finish& finish)
{
    CommonFunctions::toastMsg(kNoDefaultPrinter, finish.context.data());
    if (finish.waiterDone) {
        finish.waiterDone();
    }
    if (finish.reset) {
        finish.reset();
    }
}

} // namespace

QCoro::Task<DbRows> defaultPrinterRows(LocalDB& db)
{
    // The null test is needed because in SQL a comparison with NULL is not true, so "is_deleted !=
    // 1" alone would drop rows that never had the flag set. Ordering by rowid makes the choice
    // repeatable when several rows are marked as default.
    const QString sql = QStringLiteral(
        "SELECT * FROM printers WHERE is_default = 1 AND (is_deleted IS NULL OR is_deleted != 1) "
        "ORDER BY rowid");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    // A failed read counts as no printer at all, so callers have one empty case to handle.
    const DbRows out = rows.failed ? DbRows() : rows.value;
    co_return out;
}

QCoro::Task<std::optional<DbRow>> defaultPrinter(LocalDB& db)
{
    const DbRows rows = co_await defaultPrinterRows(db);
    if (rows.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow first = rows.first();
    co_return first;
}

QCoro::Task<void> printOnlineCopy(DbRow row, int index, QJsonObject record, QString source,
                                  qint64 serviceType, QString label, QPointer<QWidget> context,
                                  BluetoothCopy bluetooth)
{
    co_await onlineCopy(readPrinter(row), index, record, source, serviceType, label, context,
                        bluetooth);
}

QCoro::Task<std::optional<QString>> kitchenTickets(QPointer<QWidget> context, QString invoiceNo,
                                                   OrderedJson saleBody)
{
    // Only the first entry of "sells" is used. A body without that list, such as the empty object
    // localReceipt passes when it has no record, gives an empty sale, so the lines are null and
    // the table text is empty.
    const OrderedJson sale = saleBody.value(u"sells").isArray() && !saleBody.value(u"sells").items().empty()
                                 ? saleBody.value(u"sells").items().front()
                                 : OrderedJson::object();
    const OrderedJson lines = sale.value(u"products");
    const QString table = idText(sale.value(u"res_table_id"));
    const QString waiter = prefText(QStringLiteral("selected_waiter"));
    const OrderedJson alreadySent = OrderedJson::array();
    const QString none;
    // The result is a failure text, or none. Both receipt functions await this step without acting
    // on the text, so a kitchen problem does not keep the order from closing.
    const std::optional<QString> failure = co_await KOTFunction::startKotPrint(
        context, invoiceNo, lines, waiter, alreadySent, table, none, none);
    co_return failure;
}

// One copy is printed per payment, and the change handed back is not a payment of its own. Cash,
// card and a change line give 3 - 1 = 2 copies. At most one is taken off however many change lines
// there are, and a record without payments gives 0.
int copyCount(const QJsonObject& record)
{
    const QJsonArray payments =
        record.value(QStringLiteral("data")).toObject().value(QStringLiteral("payments")).toArray();
    bool change = false;
    for (const QJsonValue& p : payments) {
        change = change || p.toObject().value(QStringLiteral("method")).toString() == kChangeMethod;
    }
    return int(payments.size()) - (change ? 1 : 0);
}

// Acts only on a record whose payments list exists and is empty; a missing list or one with
// entries is left untouched. With a total of "12.50" and no method, the record gains one "Cash"
// payment of "12.50", is paid in full and has "0" due. copyCount then finds one payment, so a
// receipt is printed.
void addCashPayment(QJsonObject& record, const QString& method)
{
    if (!record.value(QStringLiteral("data")).isObject()) {
        return;
    }
    QJsonObject data = record.value(QStringLiteral("data")).toObject();
    const QJsonValue payments = data.value(QStringLiteral("payments"));
    if (!payments.isArray() || !payments.toArray().isEmpty()) {
        return;
    }
    const QString label = method.isEmpty() ? QStringLiteral("Cash") : method;
    const QJsonValue total = data.contains(QStringLiteral("total")) ? data.value(QStringLiteral("total"))
                                                                    : QJsonValue(QStringLiteral("0"));
    data.insert(QStringLiteral("payments"), QJsonArray{plainPayment(label, total)});
    data.insert(QStringLiteral("total_paid"), total);
    data.insert(QStringLiteral("total_due"), QStringLiteral("0"));
    // Qt's JSON objects are values, so the edits above changed a copy. Without writing it back the
    // record would stay as it was.
    record.insert(QStringLiteral("data"), data);
}

// Brings the terminal's answer into the fetched record. With a result and an empty list, a card
// payment is added; with a result and an unsettled card payment, that entry is replaced. With no
// result and an empty list, a plain payment under the method's name is added, "Card" if there is
// none. In the remaining cases the payments stay as the server sent them.
void addTerminalCardPayment(QJsonObject& record, const QString& terminalResult,
                            const QString& printData, const QString& method)
{
    const QJsonValue dataValue = record.value(QStringLiteral("data"));
    if (!dataValue.isObject() || !dataValue.toObject().value(QStringLiteral("payments")).isArray()) {
        return;
    }
    QJsonObject data = dataValue.toObject();
    QJsonArray payments = data.value(QStringLiteral("payments")).toArray();
    // Taken before the list is changed, because the totals at the end depend on whether the server
    // listed any payment, not on the list's later size.
    const bool listedNone = payments.isEmpty();
    const QJsonValue total = totalOf(data);
    int unsettled = -1; // the first card payment the terminal's result has not reached
    for (int i = 0; !listedNone && !terminalResult.isEmpty() && i < payments.size(); ++i) {
        const QJsonObject p = payments.at(i).toObject();
        const QString kind = valueText(p.value(QStringLiteral("method"))).toLower();
        const bool card = kind == QLatin1String("card") || kind == QLatin1String("credit") ||
                          kind == QLatin1String("debit");
        // A payment that already has a response id was settled earlier and must keep its details.
        // The search stops at the first card payment without one, so one terminal result fills at
        // most one entry.
        if (card && valueText(p.value(QStringLiteral("payment_response_id"))).isEmpty()) {
            unsettled = i;
            break;
        }
    }
    if (!terminalResult.isEmpty() && (listedNone || unsettled >= 0)) {
        // Text that is no JSON object gives an empty object here, so the fields below become blank
        // texts, the pin 0 and the surcharge 0.
        const QJsonObject result = QJsonDocument::fromJson(terminalResult.toUtf8()).object();
        const QJsonValue pin = result.value(QStringLiteral("pinVerified"));
        bool numeric = false;
        // The surcharge may arrive as a number or as text, so it is turned into text and then
        // parsed: both 1.5 and "1.5" give 1.5, while a missing or unreadable value gives 0.
        const double surcharge = valueText(result.value(QStringLiteral("surcharge_amount"))).toDouble(&numeric);
        const QJsonObject card{
            {QStringLiteral("method"), QStringLiteral("Card")},
            {QStringLiteral("amount"), total},
            {QStringLiteral("credit_card_no"), valueText(result.value(QStringLiteral("cardNum")))},
            {QStringLiteral("credit_card_type"), valueText(result.value(QStringLiteral("cardType")))},
            {QStringLiteral("approval_code"), valueText(result.value(QStringLiteral("approvalCode")))},
            {QStringLiteral("payment_response_id"),
             valueText(result.value(QStringLiteral("paymentResponseId")))},
            {QStringLiteral("credit_transaction_id"),
             valueText(result.value(QStringLiteral("creditTransactionId")))},
            {QStringLiteral("credit_extra"), printData.isEmpty() ? QJsonValue() : QJsonValue(printData)},
            {QStringLiteral("credit_method"), valueText(result.value(QStringLiteral("cardMethod")))},
            {QStringLiteral("credit_pin"), pin.isUndefined() || pin.isNull() ? QJsonValue(0) : pin},
            {QStringLiteral("surcharge"), numeric ? surcharge : 0.0}};
        if (listedNone) {
            payments.append(card);
        } else {
            payments.replace(unsettled, card);
        }
    } else if (terminalResult.isEmpty() && listedNone) {
        payments.append(plainPayment(method.isEmpty() ? QStringLiteral("Card") : method, total));
    }
    data.insert(QStringLiteral("payments"), payments);
    // The paid and due amounts are set only when the one payment was added here, as it covers the
    // whole total. When the server listed payments, its own amounts stand.
    if (listedNone) {
        data.insert(QStringLiteral("total_paid"), total);
        data.insert(QStringLiteral("total_due"), QStringLiteral("0"));
        data.insert(QStringLiteral("payment_method"), QStringLiteral("Paid"));
    }
    record.insert(QStringLiteral("data"), data);
}

// Collects the warranties of the cart lines in cart order. Lines without a usable warranty id, and
// ids with no row, are skipped. An empty result makes closeOrder leave out the warranty slip.
QCoro::Task<OrderedJson> warrantyRows(LocalDB& db, OrderedJson products)
{
    OrderedJson out = OrderedJson::array();
    QSet<QString> names;
    if (!products.isArray()) {
        co_return out;
    }
    for (const OrderedJson& line : products.items()) {
        const std::optional<qint64> id = line.value(u"warranty_id").parseInt();
        if (!id) {
            continue;
        }
        const QVariantList args{*id};
        const QString sql = QStringLiteral("SELECT * FROM warranty WHERE id = ?");
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        if (rows.value.isEmpty()) {
            continue;
        }
        // Duplicates are judged by name, not by id. Two lines with ids 3 and 5 that are both named
        // "1 Year" give one row, and the first one wins.
        const QString name = rows.value.first().value(QStringLiteral("name")).toString();
        if (names.contains(name)) {
            continue;
        }
        names.insert(name);
        out.append(OrderedJson::fromVariant(rows.value.first()));
    }
    co_return out;
}

// Tries the given location first, then falls back to the business's live location with the lowest
// id. An unset location preference reads as 0 and goes straight to the fallback. A business
// without a live location gives an empty object, so a receipt can still be built without these
// details.
QCoro::Task<QJsonObject> locationHeader(LocalDB& db, qint64 businessId, qint64 locationId)
{
    const QString select = QStringLiteral(
        "SELECT business_locations.name, business_locations.mobile, business_locations.email, "
        "business_locations.city, business_locations.state, business_locations.zip_code, "
        "business_locations.country, business.rp_name FROM business_locations JOIN business ON "
        "business_locations.business_id = business.id WHERE business_locations.business_id = ? "
        "AND (business_locations.deleted_at IS NULL OR business_locations.deleted_at = 'null')");
    if (locationId > 0) {
        const QVariantList args{businessId, locationId};
        const QString sql = select + QStringLiteral(" AND business_locations.id = ?");
        const DbResult<DbRows> own = co_await db.getDataTable(sql, args);
        if (!own.value.isEmpty()) {
            const QJsonObject header = QJsonObject::fromVariantMap(own.value.first());
            co_return header;
        }
    }
    const QVariantList args{businessId};
    const QString sql = select + QStringLiteral(" ORDER BY business_locations.id");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    const QJsonObject header =
        rows.value.isEmpty() ? QJsonObject() : QJsonObject::fromVariantMap(rows.value.first());
    co_return header;
}

// Returns one entry per layout of the business, in id order, and an empty array when there is
// none.
QCoro::Task<QJsonArray> footerRows(LocalDB& db, qint64 businessId)
{
    const QVariantList args{businessId};
    const QString sql = QStringLiteral("SELECT footer_text FROM invoice_layouts WHERE business_id = ? ORDER BY id");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    const QJsonArray out = jsonRows(rows.value);
    co_return out;
}

// Gathers what the server would otherwise supply, so a sale stored on the till can be printed from
// local tables. The stored sale is the one part that must exist; the contact, taxes, footer and
// labels just stay empty when their query finds nothing. The result is an array with a single
// entry, the form the offline ticket builders are given.
QCoro::Task<std::optional<QJsonArray>> localRecord(LocalDB& db, qint64 businessId,
                                                   qint64 locationId, QString customerId,
                                                   QString token)
{
    const QVariantList tokenArgs{token};
    const QString saleSql = QStringLiteral("SELECT * FROM local_invoice_json WHERE invoice_token_no = ?");
    const DbResult<DbRows> sale = co_await db.getDataTable(saleSql, tokenArgs);
    if (sale.value.isEmpty()) {
        co_return std::nullopt;
    }
    const QJsonObject header = co_await locationHeader(db, businessId, locationId);
    // A sale without a chosen customer uses contact "1", so the query still has an id to look for.
    const QString customer = customerId.isEmpty() ? QStringLiteral("1") : customerId;
    const QVariantList customerArgs{businessId, customer};
    const QString contactSql =
        QStringLiteral("SELECT name, tax_number, mobile, total_rp, address_line_1, address_line_2, "
                       "city, state, country, zip_code FROM contacts WHERE business_id = ? AND "
                       "id = ? AND ") + kLive;
    const DbResult<DbRows> contact = co_await db.getDataTable(contactSql, customerArgs);
    const QString businessSql = QStringLiteral("SELECT default_sales_tax FROM business LIMIT 1");
    const DbResult<DbRows> business = co_await db.getDataTable(businessSql);
    QJsonArray taxes;
    const QVariant defaultTax =
        business.value.isEmpty() ? QVariant() : business.value.first().value(QStringLiteral("default_sales_tax"));
    const QString defaultTaxText = defaultTax.isNull() ? QString() : defaultTax.toString();
    // The column can hold a real null, an empty text or the word null, and each of them means no
    // default tax. The tax list then stays empty.
    if (!defaultTaxText.isEmpty() && defaultTaxText != QLatin1String("null")) {
        const double subtotal = sale.value.first().value(QStringLiteral("subtotal")).toDouble();
        // The values must follow the order of the question marks: the subtotal in the select list,
        // then the business, then the tax group. The database works out each tax itself: a
        // subtotal of 50 at a rate of 8 gives 50 * 8 / 100 = 4.
        const QVariantList taxArgs{subtotal, businessId, defaultTaxText};
        const QString taxSql =
            QStringLiteral("SELECT name, is_tax_group, amount AS taxRate, ? * amount / 100 AS "
                           "TaxAmount FROM tax_rates WHERE business_id = ? AND ") + kLive +
            QStringLiteral(" AND id IN (SELECT CAST(tax_id AS INTEGER) FROM group_sub_taxes "
                           "WHERE CAST(group_tax_id AS TEXT) = ?)");
        const DbResult<DbRows> rows = co_await db.getDataTable(taxSql, taxArgs);
        taxes = jsonRows(rows.value);
    }
    const QJsonArray footer = co_await footerRows(db, businessId);
    const QVariantList layoutArgs{businessId};
    const QString labelsSql =
        QStringLiteral("SELECT customer_label, invoice_heading, client_tax_label, total_label, "
                       "total_due_label, tax_label, discount_label, sub_total_label, "
                       "invoice_no_prefix, round_off_label, paid_label, date_label, "
                       "table_product_label, table_qty_label, table_unit_price_label, "
                       "table_subtotal_label, logo, sub_heading_line1 FROM invoice_layouts WHERE "
                       "business_id = ? ORDER BY id");
    const DbResult<DbRows> labels = co_await db.getDataTable(labelsSql, layoutArgs);
    // localReceipt reads the stored sale back out of this entry through "sellJson", so that key
    // and the array under it must stay in step with it.
    const QJsonObject entry{{QStringLiteral("header"), header},
                            {QStringLiteral("customerDetails"), jsonRows(contact.value)},
                            {QStringLiteral("sellJson"), jsonRows(sale.value)},
                            {QStringLiteral("invoiceTax"), taxes},
                            {QStringLiteral("footerText"), footer},
                            {QStringLiteral("lables"), jsonRows(labels.value)}};
    const QJsonArray record{entry};
    co_return record;
}

// A declined payment has no stored sale to look up, so the entry holds just the header and the
// footer, under the same keys as in localRecord. It cannot fail for a missing row; the parts are
// then empty.
QCoro::Task<QJsonArray> declinedRecord(LocalDB& db, qint64 businessId, qint64 locationId)
{
    const QJsonObject header = co_await locationHeader(db, businessId, locationId);
    const QJsonArray footer = co_await footerRows(db, businessId);
    const QJsonArray record{QJsonObject{{QStringLiteral("header"), header},
                                        {QStringLiteral("footerText"), footer}}};
    co_return record;
}

// Prints the receipt of a sale the server already has. The record is fetched and adjusted first,
// then the printer is looked up, so a missing record can be reported in one of two ways: by an
// exception when the caller asked for it, otherwise by a message, after which the order still
// closes.
QCoro::Task<void> onlineReceipt(Finish finish, QString businessId, QString locationId,
                                QString transactionId)
{
    std::unique_ptr<LocalDB> own;
    // Uses the caller's database when one was given and opens its own otherwise. The owner is
    // declared first and lives in the coroutine frame, so the reference stays valid across every
    // wait below.
    LocalDB& db = finish.db ? *finish.db : *(own = std::make_unique<LocalDB>());
    Trace trace(finish.trace);
    const qint64 serviceType = prefInt(QStringLiteral("types_of_service_id"));
    const QString source = prefText(QStringLiteral("order_from"));
    auto error = std::make_shared<QString>();
    trace.mark(QStringLiteral("invoice_fetch_start"));
    std::optional<QJsonObject> record =
        co_await OnlinePrintTicket::fetchRecord(businessId, locationId, transactionId, error);
    trace.mark(QStringLiteral("invoice_fetch_done (2nd server round-trip)"));
    if (!record) {
        qWarning().noquote() << QStringLiteral("[PAYMENT] receipt of sale %1 not printed: %2")
                                    .arg(transactionId, *error);
        // The exception leaves before the printer lookup and closeOrder, so neither the waiter nor
        // the reset callback has run when the caller catches it. The order is still in place then.
        if (finish.failWithoutRecord) {
            throw std::runtime_error(
                QStringLiteral("the receipt of sale %1 could not be had: %2").arg(transactionId, *error).toStdString());
        }
    } else if (finish.cardAdjustment) {
        addTerminalCardPayment(*record, prefText(QStringLiteral("Global_payment_data")),
                               prefText(QStringLiteral("Global_print_data")),
                               prefText(QStringLiteral("method")));
    } else if (finish.addCashPayment) {
        addCashPayment(*record, prefText(QStringLiteral("method")));
    }
    // Read while the cart is still stored: the reset at the end of the order may clear it.
    const OrderedJson products = cartLines();
    const OrderedJson warranty = co_await warrantyRows(db, products);
    const std::optional<DbRow> row = co_await defaultPrinter(db);
    if (!row) {
        endWithoutPrinter(finish);
        trace.finish();
        co_return;
    }
    const PrinterRow printer = readPrinter(*row);
    // The number may be a JSON number or a text, and the variant turns either into text. Without a
    // record it is empty, and the kitchen and warranty steps receive it that way.
    const QString invoiceNo =
        record ? record->value(QStringLiteral("data")).toObject().value(QStringLiteral("invoice_no")).toVariant().toString()
               : QString();
    trace.mark(QStringLiteral("printer_config_loaded type=") + printer.kind);
    if (!record) {
        CommonFunctions::toastMsg(kFailed, finish.context.data(), true);
    } else if (printEnabled()) {
        // With this option an unknown connection type ends the function here, before the kitchen
        // tickets and closeOrder, so no callback runs. Without it the copies print nothing and the
        // order goes on to close.
        if (finish.unknownPrinterStops && !knownKind(printer.kind)) {
            trace.finish();
            co_return;
        }
        const int listed = copyCount(*record);
        // A record without payments counts 0 copies. With atLeastOneCopy set that becomes 1, while
        // a count of 2 stays 2.
        const int copies = finish.atLeastOneCopy ? std::max(1, listed) : listed;
        for (int i = 0; i < copies; ++i) {
            // Copies are made one after the other, and the index tells the printing code which one
            // it is making. Over USB and network each copy is awaited before the next begins;
            // Bluetooth copies are only started here.
            co_await onlineCopy(printer, i, *record, source, serviceType, finish.label,
                                finish.context, finish.bluetoothCopy);
        }
    }
    if (finish.kitchenTickets) {
        co_await kitchenTickets(finish.context, invoiceNo, finish.kotJson);
    }
    co_await closeOrder(finish, warranty, invoiceNo);
    trace.finish();
}

// Prints the receipt of a sale stored on this till under its token, without asking the server. It
// follows the same path as onlineReceipt, but makes a single copy, leaves the payments as stored
// and looks up warranties only when asked.
QCoro::Task<void> localReceipt(Finish finish, QString token)
{
    std::unique_ptr<LocalDB> own;
    LocalDB& db = finish.db ? *finish.db : *(own = std::make_unique<LocalDB>());
    const qint64 serviceType = prefInt(QStringLiteral("types_of_service_id"));
    const qint64 businessId = prefInt(QStringLiteral("bid"));
    const qint64 locationId = prefInt(QStringLiteral("location_id"));
    const QString customerId = prefText(QStringLiteral("customer_id"));
    const std::optional<QJsonArray> record =
        co_await localRecord(db, businessId, locationId, customerId, token);
    if (!record) {
        qWarning().noquote() << QStringLiteral("[PAYMENT] no stored sale under token %1; receipt not printed")
                                    .arg(token);
        // As in onlineReceipt, the exception comes before any callback, so the order is untouched
        // when the caller receives it.
        if (finish.failWithoutRecord) {
            throw std::runtime_error(
                QStringLiteral("no sale is stored on this till under %1").arg(token).toStdString());
        }
    }
    OrderedJson warranty = OrderedJson::array();
    if (finish.warrantyOnLocal) {
        const OrderedJson products = cartLines();
        warranty = co_await warrantyRows(db, products);
    }
    const std::optional<DbRow> row = co_await defaultPrinter(db);
    if (!row) {
        endWithoutPrinter(finish);
        co_return;
    }
    const PrinterRow printer = readPrinter(*row);
    // The invoice number comes from a preference here, not from the stored sale, so it is
    // available even when no record was found.
    const QString invoiceNo = prefText(QStringLiteral("flutter_invoice_no"));
    OrderedJson saleBody = OrderedJson::object();
    if (!record) {
        CommonFunctions::toastMsg(kFailed, finish.context.data(), true);
    } else {
        // The sale's own body is a JSON text inside the first row of the record. It is read even
        // when printing is switched off, because the kitchen tickets below take their lines from
        // it.
        const QString sellJson = record->first()
                                     .toObject()
                                     .value(QStringLiteral("sellJson"))
                                     .toArray()
                                     .first()
                                     .toObject()
                                     .value(QStringLiteral("sell_json"))
                                     .toString();
        // A body that cannot be parsed becomes an empty object, so the kitchen step gets no lines
        // while the receipt copy still uses the record itself.
        saleBody = OrderedJson::parse(sellJson).value_or(OrderedJson::object());
        if (printEnabled()) {
            if (finish.unknownPrinterStops && !knownKind(printer.kind)) {
                // Ends the function without kitchen tickets or callbacks, as the same option does
                // for an online receipt.
                co_return;
            }
            co_await localCopy(printer, *record, serviceType, finish.context, finish.bluetoothCopy);
        }
    }
    if (finish.kitchenTickets) {
        co_await kitchenTickets(finish.context, invoiceNo, saleBody);
    }
    co_await closeOrder(finish, warranty, invoiceNo);
}

// Prints a slip for a refused card payment. No callback is called and no kitchen or warranty step
// follows, because the sale is not finished and the order has to stay open for another attempt.
QCoro::Task<void> declinedSlip(QPointer<QWidget> context, std::optional<DeclinedAttempt> attempt)
{
    LocalDB db;
    const qint64 serviceType = prefInt(QStringLiteral("types_of_service_id"));
    const qint64 businessId = prefInt(QStringLiteral("bid"));
    const qint64 locationId = prefInt(QStringLiteral("location_id"));
    const QJsonArray record = co_await declinedRecord(db, businessId, locationId);
    const std::optional<DbRow> row = co_await defaultPrinter(db);
    // Checked before the print switch, so a missing default printer is reported even when printing
    // is off. With a printer present and printing off, the slip is left out without a message.
    if (!row) {
        CommonFunctions::toastMsg(kNoDefaultPrinter, context.data());
        co_return;
    }
    if (!printEnabled()) {
        co_return;
    }
    const PrinterRow p = readPrinter(*row);
    const QString kind = QStringLiteral("declined");
    if (p.kind == QLatin1String("bluetooth")) {
        // Mirrors the choice in localCopy: ESC-POS for any width, the other profile for 80mm or
        // 58mm, and nothing in other cases. The record and the attempt are copied into the
        // closure, which runs after this function may have returned.
        BlueToothPrint::PrintingStep step;
        if (p.profile == QLatin1String("ESC-POS")) {
            step = [=] { return TestPrint::printDeclinedTicket(p.width, record, attempt); };
        } else if (p.profile == QLatin1String("Non ESC-POS") && p.width == QLatin1String("80mm")) {
            step = [=] { return TestPrint::printDeclinedSample2(record, attempt); };
        } else if (p.profile == QLatin1String("Non ESC-POS") && p.width == QLatin1String("58mm")) {
            step = [=] { return TestPrint::printerDeclinedOffline58mm(record, attempt); };
        }
        if (step) {
            BlueToothPrint::run(p.address, step);
        }
    } else if (p.kind == QLatin1String("usb")) {
        const QJsonValue data(record);
        // As with a local receipt, the array carries no printer ids, so the slip goes to the
        // default USB printer. The kind "declined" makes the shared builder use the heading and
        // the attempt.
        co_await USBTest::testUsbPrinter(p.width, kind, data, serviceType, context,
                                         kDeclinedHeading, attempt);
    } else if (p.kind == QLatin1String("network")) {
        const QJsonValue data(record);
        co_await NetworkTest::getNetworkPrinters(p.width, kind, p.address, p.port, data,
                                                 serviceType, context, kDeclinedHeading, attempt);
    }
}

// Prints one copy of a held order's bill and leaves the order as it is. The result says whether
// the record could be had, not whether paper came out: false follows a failed fetch, while a
// missing printer or a switched-off print setting still gives true.
QCoro::Task<bool> heldReceipt(QPointer<QWidget> context, QString businessId, QString locationId,
                              QString transactionId)
{
    LocalDB db;
    const qint64 serviceType = prefInt(QStringLiteral("types_of_service_id"));
    const QString source = prefText(QStringLiteral("order_from"));
    auto error = std::make_shared<QString>();
    const std::optional<QJsonObject> record =
        co_await OnlinePrintTicket::fetchRecord(businessId, locationId, transactionId, error);
    if (!record) {
        qWarning().noquote() << QStringLiteral("[PAYMENT] bill of held order %1 not printed: %2")
                                    .arg(transactionId, *error);
        CommonFunctions::toastMsg(kFailed, context.data(), true);
        co_return false;
    }
    const std::optional<DbRow> row = co_await defaultPrinter(db);
    if (!row || !printEnabled()) {
        co_return true;
    }
    const QString label;
    const PrinterRow printer = readPrinter(*row);
    // Index 0 is the single copy, whatever payments the record lists. No callback is passed, so a
    // Bluetooth printer is driven directly and may still be printing when true is returned.
    co_await onlineCopy(printer, 0, *record, source, serviceType, label, context);
    co_return true;
}

} // namespace receipt_steps
