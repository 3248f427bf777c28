// The actions sheet of a saved bill or purchase order, and the payload its PDF is drawn from.
#include "retail/purchases/purchase_doc_actions.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "platform/reset_value.h"
#include "retail/print/purchase_order_pdf.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/purchases/debit_note_actions.h"
#include "retail/purchases/purchase_local_rows.h"
#include "retail/services/qb_form_templates.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_share_service.h"
#include "retail/widgets/doc_outputs.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace purchase_doc_actions {

namespace {

const QColor kGreen(0x0B, 0x8A, 0x5C);
const QColor kRed(0xC2, 0x2F, 0x2F);

// One callback for the whole process, built on first use. It is handed out by reference so that
// setToastWatcher() can replace it and toast() can test whether it is set.
std::function<void(const QString&, bool)>& watcher()
{
    static ResetValue<std::function<void(const QString&, bool)>> w;
    return *w;
}

// Trimmed text of a JSON value; "null" and non-values count as empty.
QString clean(const QJsonValue& v)
{
    QString t;
    if (v.isString()) {
        t = v.toString();
    } else if (v.isDouble()) {
        // Fifteen significant digits keep a numeric id readable as a whole number: 1234567 becomes
        // "1234567", where the default of six digits would give "1.23457e+06" and fail the integer
        // parse in wholeNumber().
        t = QString::number(v.toDouble(), 'g', 15);
    } else if (v.isBool()) {
        t = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    t = t.trimmed();
    return t == QLatin1String("null") ? QString() : t;
}

// A JSON number is returned as it is; other values go through clean() and must read as a plain
// decimal. "12.50" gives 12.5, while "1,200", a boolean or a missing key gives 0.
double numberOr0(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double d = clean(v).toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// Reads an id or count that may arrive as a JSON number or as text. Empty, fractional and
// unreadable values give nothing, so a caller can tell a missing id from the id 0.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    bool ok = false;
    const QString t = clean(v);
    // The integer parse comes first because a text id above 2^53 could lose digits on its way
    // through a double. The second pass is for forms such as "12.0", which gives 12; "12.5" fails
    // the floor test.
    const qint64 n = t.toLongLong(&ok);
    if (ok) {
        return n;
    }
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::floor(d)) {
        return qint64(d);
    }
    return std::nullopt;
}

// The fallback text keeps a failure toast from ending in a bare colon when the exception carries
// no message.
QString errorText(const std::exception& e)
{
    const QString t = QString::fromUtf8(e.what());
    return t.isEmpty() ? QStringLiteral("unknown error") : t;
}

// The result is empty when neither key holds a value. docFileName() then leaves out the dash and
// the sheet title is the label alone.
QString referenceOf(const QJsonObject& purchase)
{
    const QString ref = clean(purchase.value(QStringLiteral("ref_no")));
    return ref.isEmpty() ? clean(purchase.value(QStringLiteral("invoice_no"))) : ref;
}

// Variation id → {name, sku} from the local catalogue, for the whole numbers among `ids`.
struct VariationName {
    QString name;
    QString sku;
};
// The list is taken by value because the coroutine suspends and a reference could outlive the
// caller's list. Ids that match no row are absent from the result, so callers test contains()
// before they use a name.
QCoro::Task<QHash<qint64, VariationName>> variationNames(QList<qint64> ids)
{
    QHash<qint64, VariationName> out;
    if (ids.isEmpty()) {
        co_return out;
    }
    // The inner join leaves out a variation whose product row is missing; such an id counts as
    // unknown to the callers. The ids go in at %1, which is still open when the text is handed to
    // rowsForIds().
    const QString sql = QStringLiteral(
        "SELECT v.id AS id, v.name AS vname, v.sub_sku AS sub_sku, p.name AS pname "
        "FROM variations v JOIN products p ON p.id = v.product_id WHERE v.id IN (%1)");
    const DbRows rows = co_await purchase_local::rowsForIds(sql, ids);
    for (const DbRow& row : rows) {
        const QVariant vname = row.value(QStringLiteral("vname"));
        const QVariant sku = row.value(QStringLiteral("sub_sku"));
        // The name is composed by printName() here, so the callers get text ready for the document
        // and need not join product and variation again.
        out.insert(row.value(QStringLiteral("id")).toLongLong(),
                   {printName(row.value(QStringLiteral("pname")).toString(),
                              vname.isNull() ? QString() : vname.toString()),
                    sku.isNull() ? QString() : sku.toString()});
    }
    co_return out;
}

// Keeps the order of first appearance and drops repeats: lines with variations 7, 9, 7 give 7, 9.
// A line that is not an object or has no readable id is skipped.
QList<qint64> variationIdsOf(const QJsonArray& lines)
{
    QList<qint64> ids;
    for (const QJsonValue& v : lines) {
        if (const auto id = wholeNumber(v.toObject().value(QStringLiteral("variation_id")));
            id && !ids.contains(*id)) {
            ids << *id;
        }
    }
    return ids;
}

// An empty object stands for no id, a failed query and no matching row alike.
// buildPurchaseDocPayload() takes it as the sign to use the contact carried by the purchase
// itself.
QCoro::Task<QJsonObject> localContact(std::optional<qint64> id)
{
    if (!id) {
        co_return QJsonObject();
    }
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT name, supplier_business_name, mobile, email, tax_number, address_line_1, "
        "address_line_2, city, state, zip_code, country FROM contacts WHERE id = ? LIMIT 1");
    const QVariantList args{*id};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return QJsonObject();
    }
    co_return QJsonObject::fromVariantMap(rows.value.first());
}

// The PDF of the sheet: an order's chosen form template, else the built document.
QCoro::Task<QByteArray> sheetPdf(QJsonObject purchase, bool isPo)
{
    const QJsonObject payload = co_await buildPurchaseDocPayload(purchase, isPo);
    if (isPo) {
        const std::optional<qint64> id = wholeNumber(purchase.value(QStringLiteral("id")));
        const QString form = QStringLiteral("purchase_order");
        const std::optional<QByteArray> templated = co_await QbFormTemplates::pdfFor(form, id);
        // An empty byte array counts as no template, so the order falls through to the built
        // document just as a bill does.
        if (templated && !templated->isEmpty()) {
            co_return *templated;
        }
    }
    const QByteArray built = co_await purchase_order_pdf::buildPurchaseOrderPdf(payload);
    co_return built;
}

} // namespace

// There is one watcher at a time: a new one replaces the last, and an empty function turns the
// reports off.
void setToastWatcher(std::function<void(const QString&, bool)> w)
{
    watcher() = std::move(w);
}

// Shows nothing and reports nothing when the widget is gone or hidden. The output code passes a
// QPointer, which turns null once the screen is destroyed, so an output that finishes late ends
// quietly. The watcher is told before the snack bar is shown.
void toast(QWidget* context, const QString& text, bool good)
{
    if (!context || !context->isVisible()) {
        return;
    }
    if (watcher()) {
        watcher()(text, good);
    }
    showSnackBar(context, text, std::chrono::seconds(4), good ? kGreen : kRed);
}

QString docLabel(bool isPo)
{
    return isPo ? QStringLiteral("Purchase order") : QStringLiteral("Purchase invoice");
}

// Reference "12" gives "PO-12" for an order and "Bill-12" for a bill; a blank or "null" reference
// gives the bare prefix. The name has no extension: the email and WhatsApp branches add ".pdf"
// themselves.
QString docFileName(bool isPo, const QString& reference)
{
    const QString base = isPo ? QStringLiteral("PO") : QStringLiteral("Bill");
    const QString ref = reference.trimmed();
    if (ref.isEmpty() || ref == QLatin1String("null")) {
        return base;
    }
    return base + QLatin1Char('-') + reference;
}

QString printName(const QString& productName, const QString& variationName)
{
    const QString v = variationName.trimmed();
    const QString lower = v.toLower();
    // Placeholder variation names are not printed. "default" matches anywhere in the name and in
    // any letter case, but "dummy" must be the whole name: "Shirt" with "Default" stays "Shirt",
    // with "Red" it becomes "Shirt - Red".
    if (v.isEmpty() || lower.contains(QLatin1String("default")) ||
        lower == QLatin1String("dummy")) {
        return productName;
    }
    return productName + QStringLiteral(" - ") + v;
}

// Reports the figures saved with the document instead of adding up its lines, so the total is
// final_total even where the other parts would sum to something else. A key that is missing or
// unreadable counts as 0.
QJsonObject savedTotals(const QJsonObject& purchase)
{
    const double subtotal = numberOr0(purchase.value(QStringLiteral("total_before_tax")));
    const double amount = numberOr0(purchase.value(QStringLiteral("discount_amount")));
    // Only "percentage" makes the amount a share of the subtotal: 10 on a subtotal of 200 gives
    // 20. With another type, or none, the 10 is taken as money. The result is not rounded here.
    const bool percentage =
        clean(purchase.value(QStringLiteral("discount_type"))) == QLatin1String("percentage");
    return QJsonObject{
        {QStringLiteral("subtotal"), subtotal},
        {QStringLiteral("discount"), percentage ? subtotal * amount / 100.0 : amount},
        {QStringLiteral("shipping"), numberOr0(purchase.value(QStringLiteral("shipping_charges")))},
        {QStringLiteral("tax"), numberOr0(purchase.value(QStringLiteral("tax_amount")))},
        {QStringLiteral("total"), numberOr0(purchase.value(QStringLiteral("final_total")))}};
}

// Works on a local contact row and on the contact object inside a purchase, since it reads the
// same key names from both. Missing fields become empty text.
QJsonObject supplierBlock(const QJsonObject& contact)
{
    QStringList address;
    // The order of the keys is the order in the printed address. Empty parts are left out before
    // joining, so a contact with only a city and a country gives "Leeds, UK" without stray commas.
    for (const char* key :
         {"address_line_1", "address_line_2", "city", "state", "zip_code", "country"}) {
        const QString part = clean(contact.value(QLatin1String(key)));
        if (!part.isEmpty()) {
            address << part;
        }
    }
    return QJsonObject{
        {QStringLiteral("name"), clean(contact.value(QStringLiteral("name")))},
        {QStringLiteral("company"), clean(contact.value(QStringLiteral("supplier_business_name")))},
        {QStringLiteral("address"), address.join(QStringLiteral(", "))},
        {QStringLiteral("tax_no"), clean(contact.value(QStringLiteral("tax_number")))},
        {QStringLiteral("mobile"), clean(contact.value(QStringLiteral("mobile")))},
        {QStringLiteral("email"), clean(contact.value(QStringLiteral("email")))}};
}

// Fetches the returns booked against one bill and reshapes them for the payload. An id that is not
// a whole number gives an empty array without a request.
QCoro::Task<QJsonArray> _returnsFor(QString id)
{
    QJsonArray out;
    const std::optional<qint64> n = wholeNumber(QJsonValue(id));
    if (!n) {
        co_return out;
    }
    const RetailResult<QJsonArray> answer =
        co_await RetailApi::instance().purchaseReturnsForPurchase(*n);
    // A failed request is treated like a bill without returns, so the document can still be built;
    // the reader of the payload cannot tell the two apart.
    if (!answer.ok() || !answer.data() || answer.data()->isEmpty()) {
        co_return out;
    }
    // The ids of all returns are gathered first so that one catalogue lookup serves them together,
    // instead of one lookup for each return.
    QList<qint64> ids;
    for (const QJsonValue& r : *answer.data()) {
        for (qint64 v : variationIdsOf(r.toObject().value(QStringLiteral("lines")).toArray())) {
            if (!ids.contains(v)) {
                ids << v;
            }
        }
    }
    const QHash<qint64, VariationName> names = co_await variationNames(ids);
    for (const QJsonValue& value : *answer.data()) {
        const QJsonObject r = value.toObject();
        QJsonArray lines;
        for (const QJsonValue& lv : r.value(QStringLiteral("lines")).toArray()) {
            if (!lv.isObject()) {
                continue;
            }
            const QJsonObject l = lv.toObject();
            const std::optional<qint64> vid = wholeNumber(l.value(QStringLiteral("variation_id")));
            // A return line has no name of its own to fall back on here, so an unknown variation
            // is printed as "Item".
            const QString name =
                vid && names.contains(*vid) ? names.value(*vid).name : QStringLiteral("Item");
            lines.append(QJsonObject{
                {QStringLiteral("name"), name},
                {QStringLiteral("qty"), numberOr0(l.value(QStringLiteral("quantity")))},
                {QStringLiteral("reason"),
                 debit_note_actions::reasonLabel(clean(l.value(QStringLiteral("reason_code"))))},
                {QStringLiteral("note"), clean(l.value(QStringLiteral("reason_note")))}});
        }
        out.append(QJsonObject{
            {QStringLiteral("ref_no"), clean(r.value(QStringLiteral("ref_no")))},
            {QStringLiteral("date"), clean(r.value(QStringLiteral("returned_at")))},
            {QStringLiteral("by"), clean(r.value(QStringLiteral("returned_by")))},
            {QStringLiteral("total"), numberOr0(r.value(QStringLiteral("final_total")))},
            {QStringLiteral("lines"), lines}});
    }
    co_return out;
}

// Builds the data for the PDF from the saved document, the local catalogue and contacts, and for a
// bill also the server's returns. The purchase is taken by value because it is read again after
// several suspensions. Gaps in the local data do not stop it; each has a fallback below.
QCoro::Task<QJsonObject> buildPurchaseDocPayload(QJsonObject purchase, bool isPo)
{
    const QJsonArray purchaseLines = purchase.value(QStringLiteral("purchase_lines")).toArray();
    const QList<qint64> variationIds = variationIdsOf(purchaseLines);
    const QHash<qint64, VariationName> names = co_await variationNames(variationIds);
    const std::optional<qint64> contactId =
        wholeNumber(purchase.value(QStringLiteral("contact_id")));
    QJsonObject contact = co_await localContact(contactId);
    // The local contact row wins as a whole; the copy in the purchase is used only when no row was
    // found, and the two are not merged field by field.
    if (contact.isEmpty()) {
        contact = purchase.value(QStringLiteral("contact")).toObject();
    }
    // A missing, zero or negative number leaves the payment term blank. A number without a type is
    // read as days, so 30 alone gives "Net 30 days".
    const qint64 termNumber =
        wholeNumber(purchase.value(QStringLiteral("pay_term_number"))).value_or(0);
    QString termType = clean(purchase.value(QStringLiteral("pay_term_type")));
    if (termType.isEmpty()) {
        termType = QStringLiteral("days");
    }
    QJsonObject payload{
        {QStringLiteral("is_po"), isPo},
        {QStringLiteral("ref_no"), referenceOf(purchase)},
        {QStringLiteral("date"), clean(purchase.value(QStringLiteral("transaction_date")))},
        {QStringLiteral("status"), clean(purchase.value(QStringLiteral("status")))},
        {QStringLiteral("expected_delivery"),
         clean(purchase.value(QStringLiteral("expected_delivery_date")))},
        {QStringLiteral("pay_term"),
         termNumber > 0 ? QStringLiteral("Net %1 %2").arg(termNumber).arg(termType) : QString()},
        {QStringLiteral("notes"), clean(purchase.value(QStringLiteral("additional_notes")))},
        {QStringLiteral("supplier"), supplierBlock(contact)}};
    // An order makes no request for returns, but the key is still inserted with an empty array, so
    // the payload has the same shape for both kinds.
    QJsonArray returns;
    if (!isPo) {
        const QString id = clean(purchase.value(QStringLiteral("id")));
        returns = co_await _returnsFor(id);
    }
    payload.insert(QStringLiteral("returns"), returns);
    // Used for lines that name no location of their own.
    const QString ownLocation = clean(purchase.value(QStringLiteral("location_id")));
    QJsonArray lines;
    for (const QJsonValue& v : purchaseLines) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject l = v.toObject();
        const std::optional<qint64> vid = wholeNumber(l.value(QStringLiteral("variation_id")));
        // For a known variation the catalogue gives both name and sku, even if its sku is empty.
        // The texts saved on the line are used only when the variation is not found.
        const bool known = vid && names.contains(*vid);
        const double qty = numberOr0(l.value(QStringLiteral("quantity")));
        const double cost = numberOr0(l.value(QStringLiteral("purchase_price")));
        const QString lineLocation = clean(l.value(QStringLiteral("line_location_id")));
        // The line total is plain quantity times cost, without tax and unrounded: 3 at 2.5 gives
        // 7.5. The location name is left empty here; only the id is filled.
        lines.append(QJsonObject{
            {QStringLiteral("product_name"),
             known ? names.value(*vid).name : clean(l.value(QStringLiteral("product_name")))},
            {QStringLiteral("sku"),
             known ? names.value(*vid).sku : clean(l.value(QStringLiteral("sub_sku")))},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_cost"), cost},
            {QStringLiteral("tax_name"), clean(l.value(QStringLiteral("tax_name")))},
            {QStringLiteral("line_total"), qty * cost},
            {QStringLiteral("location_id"), lineLocation.isEmpty() ? ownLocation : lineLocation},
            {QStringLiteral("location_name"), QString()}});
    }
    payload.insert(QStringLiteral("lines"), lines);
    payload.insert(QStringLiteral("totals"), savedTotals(purchase));
    co_return payload;
}

// Title and initial text are taken by value so that they live in this coroutine's frame while the
// dialog is open.
QCoro::Task<std::optional<QString>> _ask(QWidget* context, QString title, QString initial)
{
    auto answer = co_await askOneField(context, title, initial);
    co_return answer;
}

// Builds the PDF first, whatever the kind, then hands it to the matching branch; an unknown kind
// ends without a message. Standard exceptions are turned into toasts here and do not reach the
// caller.
QCoro::Task<void> runPurchaseDocOutput(QWidget* context, QJsonObject purchase, bool isPo,
                                       QString kind)
{
    // The screen may be closed during any of the awaits below, so the widget is reached through a
    // guarded pointer rather than the raw argument.
    const QPointer<QWidget> ctx(context);
    const QString label = docLabel(isPo);
    const QString reference = referenceOf(purchase);
    const QString fileName = docFileName(isPo, reference);
    const QString docType =
        isPo ? QStringLiteral("purchase_order") : QStringLiteral("purchase_invoice");
    const QString transactionId = clean(purchase.value(QStringLiteral("id")));
    QByteArray pdf;
    QJsonObject payload;
    // Building and sending have separate try blocks so that the message tells the user which of
    // the two failed. After a failed build there is nothing to send, so the output stops.
    try {
        // The payload is kept next to the PDF because the branches below read the supplier's
        // email, mobile number and the total from it.
        payload = co_await buildPurchaseDocPayload(purchase, isPo);
        pdf = co_await sheetPdf(purchase, isPo);
    } catch (const std::exception& e) {
        toast(ctx,
              QStringLiteral("Could not build the ") + label.toLower() + QStringLiteral(": ") +
                  errorText(e),
              false);
        co_return;
    }
    const QJsonObject supplier = payload.value(QStringLiteral("supplier")).toObject();
    try {
        if (kind == QLatin1String("print")) {
            // No print job is started here. The PDF is opened and the toast tells the user to
            // print from there.
            if (retail_pdf_open::openPdfDocument(pdf, fileName)) {
                toast(ctx, label + QStringLiteral(" opened - press Ctrl+P to print."), true);
            } else {
                toast(ctx, QStringLiteral("Could not open the PDF."), false);
            }
        } else if (kind == QLatin1String("save")) {
            if (retail_pdf_open::savePdfDocument(pdf, fileName)) {
                toast(ctx, label + QStringLiteral(" saved to your Downloads."), true);
            } else {
                toast(ctx, QStringLiteral("Could not save the PDF."), false);
            }
        } else if (kind == QLatin1String("email")) {
            // The widget may have gone while the PDF was built, and the address dialog needs a
            // live host. Opening or saving the file does not, so those branches make no such
            // check.
            if (!ctx) {
                co_return;
            }
            const QString title =
                QStringLiteral("Email the ") + label.toLower() + QStringLiteral(" to");
            QWidget* const host = ctx.data();
            const QString initial = supplier.value(QStringLiteral("email")).toString();
            const std::optional<QString> answer = co_await _ask(host, title, initial);
            // No answer and a blank one both end the output without a toast, as nothing was
            // attempted.
            if (!answer || answer->trimmed().isEmpty()) {
                co_return;
            }
            RetailEmailOptions options;
            options.pdf = pdf;
            options.filename = fileName + QStringLiteral(".pdf");
            options.docType = docType;
            options.transactionId = transactionId;
            const QString body =
                QStringLiteral("Please find attached our ") + label.toLower() + QLatin1Char('.');
            // Trimming removes the space left behind by an empty reference, so the subject is then
            // just "Purchase order".
            const QString subject = (label + QLatin1Char(' ') + reference).trimmed();
            const QString to = answer->trimmed();
            const std::optional<QString> error =
                co_await RetailShareService::instance().serverEmail(body, subject, to, options);
            // The returned text is the error; no value means the mail was accepted.
            if (error) {
                toast(ctx, QStringLiteral("Email failed: ") + *error, false);
            } else {
                toast(ctx, label + QStringLiteral(" emailed to ") + *answer + QLatin1Char('.'),
                      true);
            }
        } else if (kind == QLatin1String("whatsapp")) {
            if (!ctx) {
                co_return;
            }
            const QString title = QStringLiteral("WhatsApp number");
            QWidget* const host = ctx.data();
            const QString initial = supplier.value(QStringLiteral("mobile")).toString();
            const std::optional<QString> answer = co_await _ask(host, title, initial);
            if (!answer || answer->trimmed().isEmpty()) {
                co_return;
            }
            // This is the saved final_total as savedTotals() passed it on, so the message quotes
            // the same total the payload holds.
            const double total = payload.value(QStringLiteral("totals"))
                                     .toObject()
                                     .value(QStringLiteral("total"))
                                     .toDouble();
            const QString message = (label + QLatin1Char(' ') + reference + QStringLiteral(" - ") +
                                     RetailFmt::money(total))
                                        .trimmed();
            RetailWhatsAppOptions options;
            options.docType = docType;
            options.transactionId = transactionId;
            const QString file = fileName + QStringLiteral(".pdf");
            const std::optional<QByteArray> bytes = pdf;
            const QString to = answer->trimmed();
            const RetailWhatsAppResult result =
                co_await RetailShareService::instance().serverWhatsApp(file, message, bytes, to,
                                                                       options);
            if (result.error) {
                toast(ctx, QStringLiteral("WhatsApp: ") + *result.error, false);
            } else {
                toast(ctx, label + QStringLiteral(" sent to ") + *answer + QLatin1Char('.'), true);
            }
        }
    } catch (const std::exception& e) {
        // Also catches what the dialogs and the print and save branches throw, not just failures
        // of the two send calls.
        toast(ctx, label + QStringLiteral(" could not be sent: ") + errorText(e), false);
    }
}

// Shows the sheet, waits for a choice and starts the matching output. The buttons do no work
// themselves: they close the sheet with their kind as its result, and the code after the await
// acts on it.
QCoro::Task<void> showPurchaseDocActions(QWidget* context, QJsonObject purchase, bool isPo)
{
    const QPointer<QWidget> ctx(context);
    if (!ctx) {
        co_return;
    }
    const QString label = docLabel(isPo);
    const QString reference = referenceOf(purchase);
    const QString title = reference.isEmpty() ? label : label + QStringLiteral("  ") + reference;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new QLabel(QStringLiteral("Send another copy of this document.")));
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    // The kinds must match the texts compared in runPurchaseDocOutput(). One without a branch
    // there would build the PDF and then do nothing.
    const struct {
        const char* text;
        const char* kind;
    } outputs[] = {
        {"Print", "print"}, {"Save PDF", "save"}, {"Email", "email"}, {"WhatsApp", "whatsapp"}};
    int index = 0;
    for (const auto& o : outputs) {
        auto* button = new KitButton(QString::fromUtf8(o.text), KitButton::Variant::Outlined,
                                     KitButton::Tone::Primary);
        button->setObjectName(QStringLiteral("purchase_doc_action_") + QLatin1String(o.kind));
        const QString kind = QString::fromLatin1(o.kind);
        // The route is looked up at the click because the button is not yet part of a shown dialog
        // when the action is set. Without a route the click does nothing.
        button->setAction([button, kind] {
            if (ModalRoute* route = ModalRoute::of(button)) {
                route->pop(kind);
            }
        });
        // Fills two columns row by row: index 0 and 1 go to the first row, 2 and 3 to the second.
        grid->addWidget(button, index / 2, index % 2);
        ++index;
    }
    column->addLayout(grid);

    RAlertDialog::Fields f;
    f.title = rAlertTitle(title);
    f.content = content;
    // Close returns an invalid QVariant, which the type check after the dialog tells apart from a
    // chosen kind.
    f.actions = {rPopButton(QStringLiteral("Close"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant())};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("purchase_doc_actions"));
    const ModalOptions options;
    QWidget* const host = ctx.data();
    const QVariant chosen = co_await showOverlayDialog(host, dialog, options);
    // Only a text result starts an output. The screen is checked again because it may have been
    // destroyed while the sheet was open.
    if (!ctx || chosen.typeId() != QMetaType::QString) {
        co_return;
    }
    // The sheet is closed; the output runs on its own against the calling screen.
    const QString kind = chosen.toString();
    QWidget* const screen = ctx.data();
    // The output is not awaited, so this coroutine can end while it is still running; the captures
    // are copies because the locals here end with it. runPurchaseDocOutput() puts the raw widget
    // pointer back under a QPointer as its first step.
    diagnostics::safeRun([screen, purchase, isPo, kind]() -> QCoro::Task<void> {
        co_await runPurchaseDocOutput(screen, purchase, isPo, kind);
    });
}

} // namespace purchase_doc_actions
