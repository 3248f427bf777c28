// The café's purchase documents: GET purchases/<id> answers a bill or purchase order of
// business 1 with its item and expense lines, as {success, data: {…}} (or, with the list
// switch on, {success, data: [{…}]}); an unknown id is a 404 with `msg`.

#include "books_backend/books_purchases.h"
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace books {

namespace purchasedemo {

namespace {

// Builds the demo suppliers and purchase documents as JSON, and owns the access to the map that
// the other purchase handlers read and change. demoDocuments lists compact records, and document()
// turns each into a full body with totals, tax and payment state worked out from its lines.
// purchaseDocuments() does this on first use and then returns the same map by reference, so saves,
// deletes and voids show up in purchaseDocumentAnswer. Transaction dates count back from the
// current day, so they move with the day the map is built.
QString money2(double v)
{
    return QString::number(std::round(v * 100.0) / 100.0, 'f', 2);
}

QString money4(double v)
{
    return QString::number(v, 'f', 4);
}

// Zero means today and a negative count gives a later day; document() passes daysAgo - 1 to date a
// payment one day after its bill.
QString daysAgo(int days, const char* time = "10:30:00")
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd")) +
           QLatin1Char(' ') + QString::fromLatin1(time);
}

// The text fields must not be null, because the currency is dereferenced to see whether it is
// empty and the others are turned into strings directly.
struct SupplierInfo {
    int id;
    const char* business;
    const char* name;
    const char* currency; // "" for the home currency
    int termDays;         // 0: none
    const char* city;
};

const SupplierInfo kSuppliers[] = {
    {kBeanRoasters, "Pacific Bean Roasters", "Marco Lee", "", 15, "Vancouver"},
    {kCupSupplier, "Cascade Cup & Lid Co.", "Jenna Park", "USD", 30, "Seattle"},
    {kBakery, "Fraser Valley Bakery", "Aline Roy", "", 0, "Abbotsford"},
};

// Number, mail, phone and street are all formed from the id, so they differ between suppliers
// without being listed. Terms of 0 days and an empty currency are written as null.
QJsonObject supplierContact(const SupplierInfo& s)
{
    return QJsonObject{
        {"id", s.id},
        {"business_id", Catalogue::kBusinessId},
        {"type", "supplier"},
        {"contact_id", QStringLiteral("SU%1").arg(s.id)},
        {"name", QString::fromUtf8(s.name)},
        {"supplier_business_name", QString::fromUtf8(s.business)},
        {"is_company", 1},
        {"email", QStringLiteral("orders@supplier%1.example.test").arg(s.id)},
        {"mobile", QStringLiteral("604-555-%1").arg(7000 + s.id)},
        {"address_line_1", QStringLiteral("%1 Commerce Way").arg(s.id)},
        {"city", QString::fromUtf8(s.city)},
        {"pay_term_number", s.termDays > 0 ? QJsonValue(s.termDays) : QJsonValue()},
        {"pay_term_type", s.termDays > 0 ? QJsonValue("days") : QJsonValue()},
        {"currency_code", *s.currency ? QJsonValue(QString::fromLatin1(s.currency)) : QJsonValue()},
        {"is_default", 0},
        {"balance", "0.0000"},
        {"deleted_at", QJsonValue::Null},
        {"updated_at", "2026-01-01 00:00:00"}};
}

// An id not in the table falls back to the first supplier, so names and terms would come from
// there while the document keeps the id it was given. The reference points into the constant table
// and stays valid.
const SupplierInfo& supplier(int id)
{
    for (const SupplierInfo& s : kSuppliers) {
        if (s.id == id) {
            return s;
        }
    }
    return kSuppliers[0];
}

// One item line: `price` paid per unit after a discount of `percent` off `list`.
struct ItemLineInfo {
    // The demo rows fill these fields by position, so a field inserted in the middle would shift
    // the values after it; new ones belong at the end with a default.
    qint64 id;
    int variationId;
    int productId;
    double quantity;
    double list;
    double price;
    // Stated by hand and written out as it is. Totals rest on price, so a line at 8.99 off a list
    // of 10.00 may say 10 although the exact figure is 10.1.
    double percent;
    int taxId; // 0: none
    // Must agree with taxId by hand, as the rate is not looked up in the catalogue here.
    double taxPct;
    const char* lot = "";
    std::optional<int> expenseAccountId = std::nullopt;
};

// item_tax is the tax on one unit, matching what applyPurchaseBody stores; document() multiplies
// by the quantity for the total.
QJsonObject itemLine(const ItemLineInfo& l)
{
    QJsonObject line{{"id", l.id},
                     {"product_id", l.productId},
                     {"variation_id", l.variationId},
                     {"description", QJsonValue::Null},
                     {"class_id", QJsonValue::Null},
                     {"contact_id", QJsonValue::Null},
                     {"billable", 0},
                     {"quantity", money4(l.quantity)},
                     {"purchase_price", money4(l.price)},
                     {"pp_without_discount", money4(l.list)},
                     {"discount_percent", money4(l.percent)},
                     {"lot_number", *l.lot ? QJsonValue(QString::fromLatin1(l.lot)) : QJsonValue()},
                     {"line_location_id", QJsonValue::Null},
                     {"mfg_date", QJsonValue::Null},
                     {"exp_date", QJsonValue::Null},
                     {"tax_id", l.taxId > 0 ? QJsonValue(l.taxId) : QJsonValue()},
                     {"item_tax", money4(l.price * l.taxPct / 100.0)}};
    line.insert("expense_account_id",
                l.expenseAccountId ? QJsonValue(*l.expenseAccountId) : QJsonValue());
    return line;
}

// Here tax_amount covers the whole line and is rounded to cents: 136.00 at 5 percent gives 6.80.
// Both amounts are written as text, and document() relies on that when it reads them back.
QJsonObject accountLine(qint64 id, int accountId, const char* code, const char* name, double amount,
                        double taxPct, int taxId, const char* memo)
{
    return QJsonObject{{"id", id},
                       {"account_id", accountId},
                       {"gl_code", QString::fromLatin1(code)},
                       {"account_name", QString::fromUtf8(name)},
                       {"amount", money2(amount)},
                       {"tax_rate_id", taxId > 0 ? QJsonValue(taxId) : QJsonValue()},
                       {"tax_amount", money2(amount * taxPct / 100.0)},
                       {"memo", QString::fromUtf8(memo)},
                       {"contact_id", QJsonValue::Null},
                       {"class_id", QJsonValue::Null},
                       {"billable", 0}};
}

struct DocumentInfo {
    qint64 id;
    bool order;
    int supplierId;
    const char* refNo;
    int daysAgo;
    const char* status;
    QList<ItemLineInfo> items;
    QJsonArray accounts;
    double paid = 0; // in the home currency; < 0: paid in full
    const char* grnNo = "";
    // Home currency per unit of the supplier's currency. At 0 the three fc_ fields are null.
    double fcRate = 0;
    const char* notes = "";
};

// Totals are computed in the home currency and converted last. For the USD bill, goods are 48 x
// 0.80 + 136.00 = 174.40 and tax is 1.92 + 6.80 = 8.72, so the total is 183.12 and fc_amount, at
// 1.36, is 134.65.
QJsonObject document(const DocumentInfo& d)
{
    const SupplierInfo& s = supplier(d.supplierId);
    QJsonArray items;
    double goods = 0;
    double tax = 0;
    for (const ItemLineInfo& l : d.items) {
        items.append(itemLine(l));
        goods += l.quantity * l.price;
        tax += l.quantity * l.price * l.taxPct / 100.0;
    }
    for (const QJsonValue& a : d.accounts) {
        // toString gives an empty string for a JSON number, so an amount stored as a number would
        // count as 0 here. The values have already been rounded to cents by accountLine.
        goods += a.toObject().value("amount").toString().toDouble();
        tax += a.toObject().value("tax_amount").toString().toDouble();
    }
    const double total = std::round((goods + tax) * 100.0) / 100.0;
    const double paid = d.paid < 0 ? total : d.paid;
    QJsonObject doc{
        {"id", d.id},
        {"business_id", Catalogue::kBusinessId},
        {"type", d.order ? "purchase_order" : "purchase"},
        {"sub_type", QJsonValue::Null},
        {"contact_id", d.supplierId},
        {"contact", QJsonObject{{"id", d.supplierId},
                                {"name", QString::fromUtf8(s.name)},
                                {"supplier_business_name", QString::fromUtf8(s.business)}}},
        {"ref_no", QString::fromLatin1(d.refNo)},
        {"transaction_date", daysAgo(d.daysAgo)},
        {"status", QString::fromLatin1(d.status)},
        {"additional_notes", *d.notes ? QJsonValue(QString::fromUtf8(d.notes)) : QJsonValue()},
        {"purchase_lines", items},
        {"account_lines", d.order ? QJsonValue() : QJsonValue(d.accounts)},
        {"expected_delivery_date",
         d.order ? QJsonValue(QDate::currentDate().addDays(5).toString(Qt::ISODate))
                 : QJsonValue()},
        {"pay_term_number", s.termDays > 0 ? QJsonValue(s.termDays) : QJsonValue()},
        {"pay_term_type", s.termDays > 0 ? QJsonValue("days") : QJsonValue()},
        {"discount_type", QJsonValue::Null},
        {"discount_amount", "0.0000"},
        {"shipping_charges", "0.0000"},
        {"shipping_tax_id", QJsonValue::Null},
        {"shipping_details", "null"},
        {"project_id", QJsonValue::Null},
        {"class_id", QJsonValue::Null},
        {"fc_currency", d.fcRate > 0 ? QJsonValue(QString::fromLatin1(s.currency)) : QJsonValue()},
        {"fc_rate", d.fcRate > 0 ? QJsonValue(money4(d.fcRate)) : QJsonValue()},
        {"fc_amount", d.fcRate > 0 ? QJsonValue(money2(total / d.fcRate)) : QJsonValue()},
        {"grn_no", *d.grnNo ? QJsonValue(QString::fromLatin1(d.grnNo)) : QJsonValue()},
        {"total_before_tax", money2(goods)},
        {"tax_amount", money2(tax)},
        {"final_total", money2(total)},
        {"updated_at", daysAgo(d.daysAgo, "11:00:00")}};
    // Orders get neither payment_lines nor payment_status. A bill with nothing paid gets an empty
    // array.
    if (!d.order) {
        QJsonArray payments;
        if (paid > 0) {
            payments.append(QJsonObject{{"id", d.id * 10 + 1},
                                        {"amount", money2(paid)},
                                        {"method", "bank_transfer"},
                                        {"paid_on", daysAgo(d.daysAgo - 1, "09:00:00")}});
        }
        doc.insert("payment_lines", payments);
        // The half cent lets a payment that matches the total after rounding count as paid.
        // Nothing paid is tested first, so a bill with a zero total reads as due.
        doc.insert("payment_status", paid <= 0               ? "due"
                                     : paid + 0.005 >= total ? "paid"
                                                             : "partial");
    }
    return doc;
}

} // namespace

// Appends to the caller's list and leaves its existing contacts in place.
void addDemoSuppliers(QJsonArray& contacts)
{
    for (const SupplierInfo& s : kSuppliers) {
        contacts.append(supplierContact(s));
    }
}

QMap<qint64, QJsonObject> demoDocuments()
{
    // These are product ids. In each item row the variation constant comes before the product id,
    // and both are integers, so swapping them would still compile.
    const int croissant = 21;
    const int muffin = 23;
    const int bananaBread = 24;
    const int sparkling = 19;
    // Trailing fields left out take their defaults. A row that needs a rate must still spell out
    // the paid amount and goods receipt number before it.
    const QList<DocumentInfo> docs{
        {kPaidBill,
         false,
         kBakery,
         "FVB-2201",
         12,
         "received",
         {{70011, kCroissant, croissant, 24, 1.10, 1.10, 0, 3, 12},
          // 10 % off 1.10 each.
          {70012, kMuffin, muffin, 24, 1.10, 0.99, 10, 3, 12}},
         QJsonArray{accountLine(70015, kUtilitiesAccount, "6300", "Utilities", 8.50, 5, 1,
                                "Early delivery fee")},
         -1},
        {kPendingBill,
         false,
         kBeanRoasters,
         "PBR-118",
         3,
         "pending",
         // 10.00 less 1.01 each: a fixed discount that is not a whole percentage.
         {{70021, kBananaBread, bananaBread, 10, 10.00, 8.99, 10, 3, 12}},
         QJsonArray{},
         0,
         "",
         0,
         "Roast of the month sampler"},
        {kReceivedBill,
         false,
         kBakery,
         "FVB-2209",
         6,
         "received",
         {{70031, kCroissant, croissant, 36, 1.10, 1.10, 0, 3, 12, "LOT-0613"}},
         QJsonArray{
             accountLine(70035, kCogsAccount, "5000", "Cost of Goods Sold", 4.00, 0, 0, "Trays")},
         0,
         "GRN-7003"},
        {kUsdBill,
         false,
         kCupSupplier,
         "CC-5521",
         9,
         "received",
         {{70041, kSparkling, sparkling, 48, 0.80, 0.80, 0, 1, 5, "", kCogsAccount}},
         QJsonArray{accountLine(70045, kUtilitiesAccount, "6300", "Utilities", 136.00, 5, 1,
                                "Cups and lids, 12 oz")},
         0,
         "",
         1.36},
        {kOpenOrder,
         true,
         kBeanRoasters,
         "PO-7101",
         1,
         "ordered",
         {{71011, kBananaBread, bananaBread, 12, 9.50, 9.50, 0, 3, 12}},
         QJsonArray{}},
        {kUsdOrder,
         true,
         kCupSupplier,
         "PO-7102",
         2,
         "ordered",
         {{71021, kSparkling, sparkling, 96, 0.80, 0.80, 0, 1, 5}},
         QJsonArray{},
         0,
         "",
         1.36},
    };
    QMap<qint64, QJsonObject> out;
    for (const DocumentInfo& d : docs) {
        // Ids must differ between records, since inserting an id a second time replaces the
        // earlier document.
        out.insert(d.id, document(d));
    }
    return out;
}

} // namespace purchasedemo

QMap<qint64, QJsonObject>& BooksBackend::purchaseDocuments()
{
    // Tests whether the map was ever built, not whether it has entries, so deleting all the
    // documents leaves it empty and does not bring the demo ones back.
    if (!m_purchaseDocuments) {
        m_purchaseDocuments = purchasedemo::demoDocuments();
    }
    return *m_purchaseDocuments;
}

std::optional<Answer> BooksBackend::purchaseDocumentAnswer(const QByteArray& method,
                                                           const QString& path, int business)
{
    static const QString prefix = QStringLiteral("purchases/");
    if (method != "GET" || !path.startsWith(prefix)) {
        return std::nullopt;
    }
    bool whole = false;
    const qint64 id = path.mid(prefix.size()).toLongLong(&whole);
    // The whole tail must be a number, so a path such as purchases/12/void is passed on instead of
    // being answered as a missing document.
    if (!whole) {
        return std::nullopt; // another purchases/… path
    }
    const QMap<qint64, QJsonObject>& documents = purchaseDocuments();
    // Another business gets the same 404 as an unknown id.
    if (business != Catalogue::kBusinessId || !documents.contains(id)) {
        return Answer::json(
            404, QJsonObject{{QStringLiteral("success"), false},
                             {QStringLiteral("msg"), QStringLiteral("Purchase not found.")}});
    }
    const QJsonObject document = documents.value(id);
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("data"),
                                          m_purchaseAsList ? QJsonValue(QJsonArray{document})
                                                           : QJsonValue(document)}});
}

} // namespace books
