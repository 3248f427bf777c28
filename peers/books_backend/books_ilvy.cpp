// Supplier documents the books read for the purchase editor. The file itself is not looked at:
// its name picks one of the demo invoices below ("hydro" a utility bill without item lines,
// "cleaning" an invoice of things the café does not stock, anything else a delivery of pastries
// from Pacific Bean Roasters). Printed lines are matched to the café's purchased items by name.
//
// - POST ilvy/read-receipt   {success, data: {fields: {reference, payee, lines[…]}}}
// - POST ilvy/read-document  {success, data: {analysis: {proposal, vendor, account, tax}}}
// - POST ilvy/match-bill-lines {lines, contact_id} → {success, data: {lines[… suggested]}}
// - GET purchase-returns/for-purchase?transaction_id= → {success, data: [returns]}

#include "books_backend/books_backend.h"
#include "books_backend/books_purchases.h"
#include "books_backend/books_support.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace books {

namespace {

namespace demo = purchasedemo;

// Answers the document-reading routes from canned invoices, with no state of its own beyond the
// purchase returns kept per transaction. ilvyAnswer picks the route; both read routes take the
// upload's name from the multipart body, turn it into an invoice through invoiceFor and shape that
// one invoice in two ways, as receipt fields or as a posting proposal. Matching is a separate
// request that works on the lines the client sends back, so it does not depend on an earlier read.
// Routes it does not know yield nullopt.
struct PrintedLine {
    const char* description;
    double quantity;
    double unitPrice;
};

// The texts point at string literals, so an invoice can be copied and returned freely. An empty
// `lines` is meaningful: readDocument takes it as the sign of a utility bill.
struct DemoInvoice {
    const char* reference;
    const char* payee;
    QList<PrintedLine> lines;
};

// The tests run in order on the lower-cased name, so "Hydro-cleaning.pdf" counts as a utility
// bill. An empty name reaches the last return and gives the pastry delivery.
DemoInvoice invoiceFor(const QString& fileName)
{
    const QString name = fileName.toLower();
    if (name.contains(QLatin1String("hydro"))) {
        return {"HYD-8812", "BC Hydro", {}};
    }
    if (name.contains(QLatin1String("cleaning"))) {
        return {"FVB-3307",
                "Fraser Valley Bakery",
                {{"Floor cleaner 4 L", 2, 18.50}, {"Paper towels, case", 1, 32.00}}};
    }
    return {"PBR-2045",
            "Pacific Bean Roasters",
            {{"Butter Croissant (frozen)", 24, 1.10},
             {"Blueberry Muffin", 12, 1.15},
             {"Sparkling Water 24 pk", 2, 12.00},
             {"Delivery", 1, 5.00}}};
}

// The café's purchased items, as the demo bills buy them.
struct Item {
    int productId;
    int variationId;
    const char* name;
    const char* sku;
};
// matchLines stops at the first name that fits, so the order here decides between items whose
// names would both occur in one description.
const Item kItems[] = {{19, demo::kSparkling, "Sparkling Water", "SW-1"},
                       {21, demo::kCroissant, "Butter Croissant", "BC-1"},
                       {23, demo::kMuffin, "Blueberry Muffin", "BM-1"},
                       {24, demo::kBananaBread, "Banana Bread", "BB-1"}};

// Brings both sides of a match to the same form: "Butter Croissant (frozen)" becomes "butter
// croissant frozen". Letters outside a to z turn into spaces too, so "Café" is reduced to "caf".
QString normal(const QString& text)
{
    // Static so that the pattern is built once, as matchLines comes through here for each line and
    // again for the items it tries.
    static const QRegularExpression other(QStringLiteral("[^a-z0-9 ]"));
    QString t = text.toLower();
    t.replace(other, QStringLiteral(" "));
    return t.simplified();
}

// Amounts leave as text with two decimals, so 24 × 1.10 is sent as "26.40".
QString money(double v)
{
    return QString::number(v, 'f', 2);
}

// The first part named "file" wins. Without one the name is empty, which is no error to the
// callers: they answer with the default invoice.
QString uploadedName(const QHttpServerRequest& request)
{
    for (const FormField& f : parseMultipart(request.value("Content-Type"), request.body())) {
        if (f.name == "file") {
            return f.fileName;
        }
    }
    return QString();
}

QJsonObject ok(const QJsonValue& data)
{
    return QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}};
}

Answer readReceipt(const QString& fileName)
{
    const DemoInvoice invoice = invoiceFor(fileName);
    QJsonArray lines;
    for (const PrintedLine& l : invoice.lines) {
        // The quantity stays a JSON number while both prices are text, so a reader has to handle
        // the two kinds.
        lines.append(QJsonObject{{QStringLiteral("description"), QString::fromUtf8(l.description)},
                                 {QStringLiteral("quantity"), l.quantity},
                                 {QStringLiteral("unit_price"), money(l.unitPrice)},
                                 {QStringLiteral("line_total"), money(l.quantity * l.unitPrice)}});
    }
    const QJsonObject fields{{QStringLiteral("reference"), QString::fromUtf8(invoice.reference)},
                             {QStringLiteral("payee"), QString::fromUtf8(invoice.payee)},
                             {QStringLiteral("lines"), lines}};
    return Answer::json(200, ok(QJsonObject{{QStringLiteral("fields"), fields}}));
}

Answer readDocument(const QString& fileName)
{
    const DemoInvoice invoice = invoiceFor(fileName);
    QJsonArray lines;
    QString evidence;
    // A bill without item lines still needs something to post, so two fixed lines stand for it:
    // 120.00 with 6.00 tax, and 8.50 without tax.
    if (invoice.lines.isEmpty()) {
        lines.append(
            QJsonObject{{QStringLiteral("account_id"), demo::kUtilitiesAccount},
                        {QStringLiteral("amount"), QStringLiteral("120.00")},
                        {QStringLiteral("tax_rate_id"), QJsonValue::Null},
                        {QStringLiteral("tax_amount"), QStringLiteral("6.00")},
                        {QStringLiteral("memo"), QStringLiteral("Electricity, November")}});
        lines.append(QJsonObject{{QStringLiteral("account_id"), demo::kUtilitiesAccount},
                                 {QStringLiteral("amount"), QStringLiteral("8.50")},
                                 {QStringLiteral("tax_rate_id"), QJsonValue::Null},
                                 {QStringLiteral("tax_amount"), QStringLiteral("0.00")},
                                 {QStringLiteral("memo"), QStringLiteral("Basic charge")}});
        evidence = QStringLiteral("An electricity bill posts to 6300 · Utilities.");
    } else {
        // Each printed line becomes one posting of its extended amount; two floor cleaners at
        // 18.50 give 37.00. The default delivery takes this branch as well.
        for (const PrintedLine& l : invoice.lines) {
            lines.append(QJsonObject{{QStringLiteral("account_id"), demo::kUtilitiesAccount},
                                     {QStringLiteral("amount"), money(l.quantity * l.unitPrice)},
                                     {QStringLiteral("tax_rate_id"), QJsonValue::Null},
                                     {QStringLiteral("tax_amount"), QStringLiteral("0.00")},
                                     {QStringLiteral("memo"), QString::fromUtf8(l.description)}});
        }
        evidence = QStringLiteral("Cleaning supplies are an operating cost.");
    }
    // The contact ids are null, so the printed payee is the one hint at the supplier that the
    // answer carries.
    const QJsonObject analysis{
        {QStringLiteral("proposal"),
         QJsonObject{{QStringLiteral("contact_id"), QJsonValue::Null},
                     {QStringLiteral("reference"), QString::fromUtf8(invoice.reference)},
                     {QStringLiteral("lines"), lines}}},
        {QStringLiteral("vendor"),
         QJsonObject{{QStringLiteral("contact_id"), QJsonValue::Null},
                     {QStringLiteral("contact_name"), QJsonValue::Null},
                     {QStringLiteral("payee"), QString::fromUtf8(invoice.payee)}}},
        {QStringLiteral("account"), QJsonObject{{QStringLiteral("evidence"), evidence}}},
        {QStringLiteral("tax"), QJsonObject{{QStringLiteral("cost"), QStringLiteral("0.00")}}}};
    return Answer::json(200, ok(QJsonObject{{QStringLiteral("analysis"), analysis}}));
}

// Each line sent comes back in its place with three keys added, so the client can pair the answer
// by position. A body that does not parse gives an empty list, not a refusal.
Answer matchLines(const QByteArray& body)
{
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    QJsonArray out;
    for (const QJsonValue& v : request.value(QStringLiteral("lines")).toArray()) {
        QJsonObject line = v.toObject();
        const QString description = normal(line.value(QStringLiteral("description")).toString());
        // A default QJsonValue is null, and that is what a line without a match reports.
        QJsonValue suggested;
        for (const Item& item : kItems) {
            const QString name = normal(QString::fromUtf8(item.name));
            // The item's whole name has to occur in the description: "butter croissant frozen"
            // scores 0.8 and a plain "Banana Bread" 1.0, but "croissant" alone finds nothing.
            if (!description.isEmpty() && description.contains(name)) {
                suggested = QJsonObject{{QStringLiteral("product_id"), item.productId},
                                        {QStringLiteral("variation_id"), item.variationId},
                                        {QStringLiteral("name"), QString::fromUtf8(item.name)},
                                        {QStringLiteral("sku"), QString::fromUtf8(item.sku)},
                                        {QStringLiteral("score"), description == name ? 1.0 : 0.8},
                                        {QStringLiteral("how"), QStringLiteral("name")}};
                break;
            }
        }
        // insert replaces a key of the same name, so values the client sent under these three do
        // not survive.
        line.insert(QStringLiteral("derived"), QJsonObject());
        line.insert(QStringLiteral("suggested"), suggested);
        line.insert(QStringLiteral("candidates"), QJsonArray());
        out.append(line);
    }
    return Answer::json(200, ok(QJsonObject{{QStringLiteral("lines"), out}}));
}

} // namespace

void BooksBackend::addPurchaseReturn(qint64 transactionId, QJsonObject purchaseReturn)
{
    // The subscript creates the list on the first return of a transaction; later ones are added
    // behind it.
    m_purchaseReturns[transactionId].append(purchaseReturn);
}

std::optional<Answer> BooksBackend::ilvyAnswer(const QByteArray& method, const QString& path,
                                               const QHttpServerRequest& request)
{
    if (method == "POST" && path == QStringLiteral("ilvy/read-receipt")) {
        return readReceipt(uploadedName(request));
    }
    if (method == "POST" && path == QStringLiteral("ilvy/read-document")) {
        return readDocument(uploadedName(request));
    }
    if (method == "POST" && path == QStringLiteral("ilvy/match-bill-lines")) {
        return matchLines(request.body());
    }
    if (method == "GET" && path == QStringLiteral("purchase-returns/for-purchase")) {
        // A missing or unreadable id turns into 0. An id with no returns gives an empty list with
        // status 200.
        const qint64 id = QUrlQuery(request.query())
                              .queryItemValue(QStringLiteral("transaction_id"))
                              .toLongLong();
        return Answer::json(200, ok(m_purchaseReturns.value(id)));
    }
    return std::nullopt;
}

} // namespace books
