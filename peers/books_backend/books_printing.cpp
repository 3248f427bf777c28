// The printing paths of the stand-in:
// - GET `get-printers?location_id=&business_id=`: the café's "Front Counter" and "Kitchen",
//   network printers at the printer stand-in's ports (setPrinterPorts); failures through
//   setAnswer (an empty list, duplicate keys, `address` only, a 500, a hang);
// - POST `store-printer` (a new printer's id and ISO `updated_at` in `data[0]`; a repeated
//   Idempotency-Key gets its first answer) and `update-printer/{id}`; both record the bodies;
// - POST `invoice-flutter`: the receipt record of a sale recorded through `sell` (its id as
//   `transaction_id`), or of a fixture (9001 card + cash + change with a PNG logo, 9002 no
//   payments, 9003 a catalogue order, 9004 group tax rows only, 9005 a logo that is not there,
//   9006 a logo that is no picture), the failures of a receipt record (9007 an answer without
//   `data`, 9008 an answer that is not JSON, 9009 a full record 31 s late); any other id is a
//   held order's bill data.

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace books {

namespace {

// Builds the printer and receipt answers as JSON and keeps what tills send about printers. Every
// receipt starts from cafeReceipt, whose default fields fixtureReceipt and recordedReceipt then
// overwrite, the first with fixed demo figures and the second with sums taken from a sale in
// m_sales. printingAnswer picks the path and returns an empty optional for what it does not
// handle. New printers go to m_storedPrinters, and their answers are kept by key in m_printerKeys
// before a failure is played, so a repeat finds the printer already made.
QString money(double amount)
{
    return QStringLiteral("$ ") + QString::number(amount, 'f', 2);
}

// Accepts a JSON number or a text with thousands commas: "1,234.50" gives 1234.5. A missing value,
// null or text that is no number gives 0 instead of failing.
double numberOf(const QJsonValue& v)
{
    return v.isDouble() ? v.toDouble() : v.toString().remove(QLatin1Char(',')).toDouble();
}

// Only the id, name and port vary; both café printers share the local address, so the port is what
// tells them apart on the network.
QJsonObject printer(int id, const QString& name, int port)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("business_id"), 1},
                       {QStringLiteral("location_id"), 1},
                       {QStringLiteral("connection_type"), QStringLiteral("network")},
                       {QStringLiteral("capability_profile"), QStringLiteral("default")},
                       {QStringLiteral("char_per_line"), QStringLiteral("80mm")},
                       {QStringLiteral("ip_address"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("path"), QString()},
                       {QStringLiteral("created_by"), QStringLiteral("owner@demo.test")},
                       {QStringLiteral("created_at"), QStringLiteral("2026-01-10 09:00:00")},
                       {QStringLiteral("updated_at"), QStringLiteral("2026-01-10T09:00:00.000000Z")},
                       {QStringLiteral("is_deleted"), 0}};
}

// The receipt record's common part: the café's header, labels and an empty sale.
QJsonObject cafeReceipt(const QString& invoiceNo)
{
    // Many blanks are texts, such as "false", "null", "N/A" and "0", not JSON false or null, so a
    // reader must compare text to spot an unset field. Callers change a field with insert(), which
    // replaces the value under an existing key; a misspelt key would add a field and leave the
    // default standing.
    return QJsonObject{
        {QStringLiteral("logo"), QStringLiteral("false")},
        {QStringLiteral("is_catalogue_order"), 0},
        {QStringLiteral("payment_method"), QStringLiteral("Paid")},
        {QStringLiteral("invoice_heading"), QStringLiteral("Receipt")},
        {QStringLiteral("location_name"), QStringLiteral("Harbour Bean Café")},
        {QStringLiteral("address"), QStringLiteral("120 Water St, Vancouver, BC")},
        {QStringLiteral("contact"),
         QStringLiteral("Mobile No: 604-555-0142\r\nfrontdesk@demo.test\r\nwww.demo.test")},
        {QStringLiteral("sub_heading_line1"), QStringLiteral("GST/HST 123456789 RT0001")},
        {QStringLiteral("customer_label"), QStringLiteral("Customer")},
        {QStringLiteral("customer_name"), QStringLiteral("Walk-In Customer")},
        {QStringLiteral("customer_tax_label"), QStringLiteral("Tax Number")},
        {QStringLiteral("customer_tax_number"), QStringLiteral("null")},
        {QStringLiteral("customer_mobile"), QStringLiteral("0")},
        {QStringLiteral("customer_rp_label"), QStringLiteral("Points")},
        {QStringLiteral("customer_total_rp"), QStringLiteral("0")},
        {QStringLiteral("customer_info_address"), QStringLiteral("Walk-In Customer")},
        {QStringLiteral("online_customer_address_sub_locality"), QStringLiteral("N/A")},
        {QStringLiteral("online_customer_address_city"), QStringLiteral("N/A")},
        {QStringLiteral("online_customer_address_pin"), QStringLiteral("N/A")},
        {QStringLiteral("catalogue_guest_address_1"), QStringLiteral("N/A")},
        {QStringLiteral("catalogue_guest_address_2"), QStringLiteral("N/A")},
        {QStringLiteral("catalogue_guest_city"), QStringLiteral("N/A")},
        {QStringLiteral("catalogue_guest_zip_code"), QStringLiteral("N/A")},
        {QStringLiteral("invoice_date"), QStringLiteral("17-12-2026 10:30")},
        {QStringLiteral("invoice_no_prefix"), QStringLiteral("Invoice No")},
        {QStringLiteral("invoice_no"), invoiceNo},
        {QStringLiteral("payments"), QJsonArray{}},
        {QStringLiteral("lines"), QJsonArray{}},
        {QStringLiteral("subtotal_label"), QStringLiteral("Subtotal")},
        {QStringLiteral("subtotal_unformatted"), QStringLiteral("0.00")},
        {QStringLiteral("discount"), QStringLiteral("0")},
        {QStringLiteral("total_cart_items"), QStringLiteral("0")},
        {QStringLiteral("taxes"), QJsonObject{}},
        {QStringLiteral("tax_label"), QStringLiteral("Tax")},
        {QStringLiteral("tax"), QStringLiteral("0")},
        {QStringLiteral("shipping_charges_label"), QStringLiteral("Shipping")},
        {QStringLiteral("shipping_charges"), QStringLiteral("0")},
        {QStringLiteral("packing_charge_label"), QStringLiteral("Packing")},
        {QStringLiteral("packing_charge"), QStringLiteral("0")},
        {QStringLiteral("round_off_label"), QStringLiteral("Round Off")},
        {QStringLiteral("round_off"), money(0)},
        {QStringLiteral("total_label"), QStringLiteral("Total")},
        {QStringLiteral("total"), money(0)},
        {QStringLiteral("tip"), money(0)},
        {QStringLiteral("total_paid"), money(0)},
        {QStringLiteral("total_due_label"), QStringLiteral("Total Due")},
        {QStringLiteral("total_due"), QStringLiteral("0")},
        {QStringLiteral("footer_text"), QStringLiteral("Thank you for visiting!\n\nSee you soon")},
        {QStringLiteral("show_barcode"), true},
        {QStringLiteral("barcode"), invoiceNo},
    };
}

// The amount must arrive already formatted by money(). `credit_extra` is JSON held inside a text,
// so a reader has to parse it a second time to reach its fields.
QJsonObject cardTender(const QString& amount)
{
    return QJsonObject{
        {QStringLiteral("method"), QStringLiteral("Card")},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("payment_response_id"), QStringLiteral("PR-77102")},
        {QStringLiteral("credit_card_type"), QStringLiteral("VISA")},
        {QStringLiteral("credit_card_no"), QStringLiteral("************4242")},
        {QStringLiteral("approval_code"), QStringLiteral("A1B2C3")},
        {QStringLiteral("credit_transaction_id"), QStringLiteral("TRN-5521")},
        {QStringLiteral("credit_method"), QStringLiteral("Chip")},
        {QStringLiteral("credit_pin"), QStringLiteral("1")},
        {QStringLiteral("credit_extra"),
         QStringLiteral("{\"aid\":\"A0000000031010\",\"hostResponse\":\"APPROVED\","
                        "\"transactionType\":\"SALE\",\"bankAcType\":\"\",\"sequence\":\"0042\","
                        "\"isoResp\":\"00\",\"bankRespCode\":\"000\",\"tvr\":\"0000008000\","
                        "\"tsi\":\"\"}")}};
}

// The demo fixtures: a latte, a croissant with a modifier and a weighed 1.5 kg of beans.
QJsonObject fixtureReceipt(int id, const QString& mediaBase)
{
    QJsonObject d = cafeReceipt(QStringLiteral("INV-%1").arg(id));
    // The lines add up to the subtotal below: 2 × 4.50 + 3.25 + 0.50 for the jam + 1.5 × 4.00 =
    // 18.75. Change a price or quantity here and the fixed figures that follow must change too.
    d.insert(QStringLiteral("lines"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Latte")},
                                    {QStringLiteral("quantity"), QStringLiteral("2")},
                                    {QStringLiteral("unit_price"), QStringLiteral("4.50")},
                                    {QStringLiteral("variation"), QStringLiteral("Large")}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Butter Croissant")},
                                    {QStringLiteral("quantity"), QStringLiteral("1")},
                                    {QStringLiteral("unit_price"), QStringLiteral("3.25")},
                                    {QStringLiteral("modifiers"),
                                     QJsonArray{QJsonObject{
                                         {QStringLiteral("variation"), QStringLiteral("Jam")},
                                         {QStringLiteral("quantity"), QStringLiteral("1")},
                                         {QStringLiteral("unit_price_inc_tax"), QStringLiteral("0.50")},
                                         {QStringLiteral("line_total"), QStringLiteral("0.50")}}}}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("House Blend Beans")},
                                    {QStringLiteral("quantity"), QStringLiteral("1.5")},
                                    {QStringLiteral("unit_price"), QStringLiteral("4.00")}}});
    // 2 + 1 + 1.5: the weighed beans count by their weight, and the modifier is not counted as an
    // item.
    d.insert(QStringLiteral("total_cart_items"), QStringLiteral("4.5"));
    d.insert(QStringLiteral("subtotal_unformatted"), QStringLiteral("18.75"));
    // The two taxes make 2.25, which on top of 18.75 gives the total of 21.00.
    d.insert(QStringLiteral("taxes"), QJsonObject{{QStringLiteral("GST"), money(0.94)},
                                                   {QStringLiteral("PST BC"), money(1.31)}});
    d.insert(QStringLiteral("total"), money(21.00));
    d.insert(QStringLiteral("total_paid"), money(21.00));
    // These three share the same payments and differ only in their logo. The others keep the empty
    // payments list, even where the record says it is paid.
    if (id == 9001 || id == 9005 || id == 9006) {
        // Card 12.50 plus cash 10.00 is 22.50; less the 1.50 of change, that is the 21.00 total.
        // The change row carries a positive amount, so only its method name marks it as money
        // given back.
        d.insert(QStringLiteral("payments"),
                 QJsonArray{cardTender(money(12.50)),
                            QJsonObject{{QStringLiteral("method"), QStringLiteral("Cash")},
                                        {QStringLiteral("amount"), money(10.00)}},
                            QJsonObject{{QStringLiteral("method"), QStringLiteral("Cash ()(-)")},
                                        {QStringLiteral("amount"), money(1.50)}}});
    }
    // The remaining ids keep the logo text "false" from the common part.
    if (id == 9001) {
        d.insert(QStringLiteral("logo"), mediaBase + QStringLiteral("uploads/img/receipt-logo.png"));
    } else if (id == 9005) {
        d.insert(QStringLiteral("logo"), mediaBase + QStringLiteral("uploads/img/missing-logo.png"));
    } else if (id == 9006) {
        d.insert(QStringLiteral("logo"), mediaBase + QStringLiteral("uploads/img/broken-logo.png"));
    } else if (id == 9002) {
        d.insert(QStringLiteral("payment_method"), QStringLiteral("Due"));
        // A JSON number here, where the other receipts carry a text such as "$ 21.00"; a reader
        // has to cope with both.
        d.insert(QStringLiteral("total_paid"), 0);
        d.insert(QStringLiteral("total_due"), money(21.00));
    } else if (id == 9003) {
        d.insert(QStringLiteral("is_catalogue_order"), 1);
        d.insert(QStringLiteral("payment_method"), QStringLiteral("Paid"));
        d.insert(QStringLiteral("catalogue_guest_address_2"), QStringLiteral("88 Pier Rd"));
        d.insert(QStringLiteral("catalogue_guest_city"), QStringLiteral("Victoria"));
        d.insert(QStringLiteral("catalogue_guest_zip_code"), QStringLiteral("V8W 1A1"));
    } else if (id == 9004) {
        // The same two taxes move to `group_tax_details`, and `tax` carries their sum, 0.94 + 1.31
        // = 2.25. Emptying `taxes` keeps them from being listed twice.
        d.insert(QStringLiteral("taxes"), QJsonObject{});
        d.insert(QStringLiteral("group_tax_details"),
                 QJsonObject{{QStringLiteral("GST"), money(0.94)},
                             {QStringLiteral("PST BC"), money(1.31)}});
        d.insert(QStringLiteral("tax"), money(2.25));
    }
    return d;
}

// The receipt record of a sale recorded through `sell`.
QJsonObject recordedReceipt(int id, const QJsonObject& sale)
{
    // Pads the id to five digits, so sale 7 becomes INV-00007; a longer id is kept whole.
    QJsonObject d = cafeReceipt(QStringLiteral("INV-%1").arg(id, 5, 10, QLatin1Char('0')));
    QJsonArray lines;
    double items = 0;
    double subtotal = 0;
    for (const QJsonValue& v : sale.value(QStringLiteral("products")).toArray()) {
        const QJsonObject p = v.toObject();
        const double qty = numberOf(p.value(QStringLiteral("quantity")));
        // The price with tax wins whenever its key is present; the plain price is used only when
        // the key is absent. A null under the first key therefore reads as 0 and does not fall
        // back.
        const double unit = numberOf(p.value(QStringLiteral("unit_price_inc_tax")).isUndefined()
                                         ? p.value(QStringLiteral("unit_price"))
                                         : p.value(QStringLiteral("unit_price_inc_tax")));
        items += qty;
        subtotal += qty * unit;
        // A product without a name is shown by its id. Going through toVariant() lets the id be a
        // number or a text, since toString() on a JSON number would give an empty text.
        QString name = p.value(QStringLiteral("product_name")).toString();
        if (name.isEmpty()) {
            name = QStringLiteral("Item %1").arg(p.value(QStringLiteral("product_id")).toVariant().toString());
        }
        // The quantity is written without trailing zeros ("2", "1.5") while the price has two
        // decimals. A product without `variation_name` yields an undefined value, which leaves
        // `variation` out of the line.
        lines.append(QJsonObject{{QStringLiteral("name"), name},
                                 {QStringLiteral("quantity"), QString::number(qty)},
                                 {QStringLiteral("unit_price"), QString::number(unit, 'f', 2)},
                                 {QStringLiteral("variation"), p.value(QStringLiteral("variation_name"))}});
    }
    QJsonArray payments;
    double paid = 0;
    for (const QJsonValue& v : sale.value(QStringLiteral("payments")).toArray()) {
        QJsonObject p = v.toObject();
        const double amount = numberOf(p.value(QStringLiteral("amount")));
        // The change row stays in the list of payments but is not added to the paid sum. Card
        // 12.50, cash 10.00 and change 1.50 give 22.50, the amount handed over.
        if (p.value(QStringLiteral("method")).toString() != QStringLiteral("Cash ()(-)")) {
            paid += amount;
        }
        // Has to follow the reading of the number, because numberOf() would turn "$ 12.50" into 0.
        // Only this copy changes; the recorded sale keeps its own amount, and the payment's other
        // fields pass through.
        p.insert(QStringLiteral("amount"), money(amount));
        payments.append(p);
    }
    // The total is taken from the sale as sent, not worked out from the lines, so it can differ
    // from the subtotal without the tax fields explaining why.
    const double total = numberOf(sale.value(QStringLiteral("final_total")));
    d.insert(QStringLiteral("lines"), lines);
    d.insert(QStringLiteral("payments"), payments);
    d.insert(QStringLiteral("total_cart_items"), QString::number(items));
    d.insert(QStringLiteral("subtotal_unformatted"), QString::number(subtotal, 'f', 2));
    d.insert(QStringLiteral("total"), money(total));
    d.insert(QStringLiteral("total_paid"), money(paid));
    // Half a cent of slack keeps rounding in the sums from making a settled sale look short. With
    // 15.00 paid of 21.00 the record says "Partial" with $ 6.00 due; a sale with no payments is
    // "Partial" as well. Otherwise the defaults "Paid" and "0" stand.
    if (paid + 0.005 < total) {
        d.insert(QStringLiteral("payment_method"), QStringLiteral("Partial"));
        d.insert(QStringLiteral("total_due"), money(total - paid));
    }
    return d;
}

} // namespace

// The ports are read at each get-printers request, so a later call changes the next answer.
void BooksBackend::setPrinterPorts(int frontCounter, int kitchen)
{
    m_printerPorts = {frontCounter, kitchen};
}

// The next `count` new printers are still stored, but their answers fail. A delay of 0 gives a
// 504, a negative one a lost answer, and a positive one the right answer that many milliseconds
// late.
void BooksBackend::loseStorePrinterAnswers(int count, int delayMs)
{
    m_lostPrinterAnswers = count;
    m_lostPrinterDelayMs = delayMs;
}

std::optional<Answer> BooksBackend::printingAnswer(const QByteArray& method, const QString& path,
                                                   const QHttpServerRequest& request)
{
    if (method == "GET" && path == QStringLiteral("get-printers")) {
        // Only the business decides; `location_id` is not looked at. Another business, or none,
        // gets an empty list with status 200.
        if (request.query().queryItemValue(QStringLiteral("business_id")) != QStringLiteral("1")) {
            return Answer::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{}}});
        }
        // The list is built afresh from these two, so printers stored or updated through the other
        // paths do not show up in it.
        return Answer::json(
            200, QJsonObject{{QStringLiteral("data"),
                              QJsonArray{printer(11, QStringLiteral("Front Counter"), m_printerPorts.first),
                                         printer(12, QStringLiteral("Kitchen"), m_printerPorts.second)}}});
    }
    if (method == "POST" && path == QStringLiteral("store-printer")) {
        // A printer's key is its own repeat rule: a till that lost the answer and sends the
        // printer again, edited meanwhile or not, gets the printer it already made.
        const QString key = QString::fromUtf8(request.value("Idempotency-Key"));
        // Comes before the body is read, so a repeat stores nothing and does not use up one of the
        // planned failures. Without a key, each request makes another printer.
        if (!key.isEmpty() && m_printerKeys.contains(key)) {
            return m_printerKeys.value(key);
        }
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        // A refused body leaves no record and its key is not remembered, so the same key can be
        // sent again with a proper printer.
        if (!doc.isObject()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("msg"), QStringLiteral("The printer is not JSON.")}});
        }
        m_storedPrinters.append(doc.object());
        // The printer just appended is counted, so the first one gets 101 and the next 102, clear
        // of the café's own 11 and 12.
        const int id = 100 + static_cast<int>(m_storedPrinters.size());
        const Answer answer = Answer::json(
            200, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("data"),
                              QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                                     {QStringLiteral("updated_at"),
                                                      QStringLiteral("2026-03-02T10:15:30.000000Z")}}}}});
        // Must come before the failures below. The plain answer is what is kept, so with one
        // failure planned the first request gets a 504 and its repeat gets id 101 at once.
        if (!key.isEmpty()) {
            m_printerKeys.insert(key, answer);
        }
        if (m_lostPrinterAnswers > 0) {
            --m_lostPrinterAnswers;
            if (m_lostPrinterDelayMs == 0) {
                // A gateway that gave up waiting although the printer was made.
                return Answer::text(504, "<html><body>504 Gateway Time-out</body></html>", "text/html");
            }
            return m_lostPrinterDelayMs < 0 ? answer.lost() : answer.after(m_lostPrinterDelayMs);
        }
        return answer;
    }
    if (method == "POST" && path.startsWith(QStringLiteral("update-printer/"))) {
        bool ok = false;
        // 15 is the length of "update-printer/". What follows must be a whole number:
        // "update-printer/11" gives 11, while an empty or longer tail clears `ok`.
        const int id = path.mid(15).toInt(&ok);
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        // A bad id and a bad body share one answer. The id is not looked up, so an update for a
        // printer that was never stored is recorded too.
        if (!ok || !doc.isObject()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("msg"), QStringLiteral("No such printer.")}});
        }
        m_updatedPrinters.append({id, doc.object()});
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), id}}}});
    }
    if (method == "POST" && path == QStringLiteral("invoice-flutter")) {
        // This body is a form, not JSON as on the other two POST paths.
        const QUrlQuery form(QString::fromUtf8(request.body()));
        bool ok = false;
        const int id = form.queryItemValue(QStringLiteral("transaction_id")).toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
        // Resolving "/" drops any path from the base address and leaves a closing slash, which the
        // logo paths need because they start at "uploads/".
        const QString media = QUrl(baseUrl()).resolved(QUrl(QStringLiteral("/"))).toString();
        if (id == 9007) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), true}});
        }
        if (id == 9008) {
            // The status is still 200, so a till finds out only when it tries to parse the body.
            return Answer::text(200, QByteArrayLiteral("<html>Service Unavailable</html>"),
                                QByteArrayLiteral("text/html"));
        }
        // Uses the 9001 receipt, so its number is INV-9001 and only the delay sets it apart.
        if (id == 9009) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                 {QStringLiteral("data"), fixtureReceipt(9001, media)}})
                .after(31'000);
        }
        if (id >= 9001 && id <= 9006) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                 {QStringLiteral("data"), fixtureReceipt(id, media)}});
        }
        // A sale's id is its place in m_sales counted from 1, so id 1 reads entry 0. The bounds
        // keep at() inside the list. The fixture ids are tested first and take precedence over
        // sales with the same numbers.
        if (id >= 1 && id <= m_sales.size()) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                 {QStringLiteral("data"),
                                                  recordedReceipt(id, m_sales.at(id - 1))}});
        }
    }
    // Also reached by an invoice id that is neither a fixture nor a recorded sale, which leaves
    // that request for the caller to answer.
    return std::nullopt;
}

} // namespace books
