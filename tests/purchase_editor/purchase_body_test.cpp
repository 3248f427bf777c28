// What a bill or purchase order is checked for before it is sent, and the bodies sent.
#include "retail/purchases/purchase_body.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Quantity and cost go in as text, because that is how a draft holds them, so the tests also cover
// how the text is read: blanks, thousands commas and text that is no number. The ids are fixed,
// since no test here tells lines apart by them.
PurchaseDraftLine item(const QString& name, const QString& qty, const QString& cost)
{
    PurchaseDraftLine l;
    l.productId = 7;
    l.variationId = 70;
    l.name = name;
    l.qtyText = qty;
    l.costText = cost;
    return l;
}

// The starting draft passes the checks as it stands, so a refusal in a test comes from the change
// that test made. Its one line, 2 at 10.004, comes to 20.008, a total that shows whether amounts
// are rounded to cents.
PurchaseDraft bill()
{
    PurchaseDraft d;
    d.supplierId = QStringLiteral("301");
    d.supplierName = QStringLiteral("Coastal Foods");
    d.date = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    d.lines = {item(QStringLiteral("Beans"), QStringLiteral("2"), QStringLiteral("10.004"))};
    return d;
}

// Reads the body back from its text, so the tests see numbers, strings and nulls as a JSON reader
// would. QJsonObject sorts its keys, so the order of sending is lost here; keys() is the helper
// for that.
QJsonObject json(const OrderedJson& v)
{
    return QJsonDocument::fromJson(v.toJson().toUtf8()).object();
}

// Takes the top-level names straight from OrderedJson, in their order. Comparing the whole list
// also catches a key too many, which looking up single values would miss.
QStringList keys(const OrderedJson& v)
{
    QStringList out;
    for (const auto& [k, value] : v.members()) {
        out << k;
    }
    return out;
}

} // namespace

// Each case makes one change to a good draft and compares the exact message. Where a change breaks
// two rules at once, the message that comes back shows which check runs first.
TEST(PurchaseChecks, RefusalsInTheirOrder)
{
    struct Case {
        const char* why;
        std::function<void(PurchaseDraft&)> change;
        // std::nullopt means the draft may be sent.
        std::optional<QString> refusal;
    };
    const QString serialName = QStringLiteral("Grinder");
    // Builds a serialised line whose quantity and number of scanned serials can disagree. The
    // quantity is rounded to whole units before counting: 2.6 and 2.5 both ask for 3, so 2 serials
    // are refused. 2.5 matters because rounding halves to the even number would give 2 and let the
    // line pass.
    const auto serialLine = [&](const QString& qty, int serials) {
        PurchaseDraftLine l = item(serialName, qty, QStringLiteral("50"));
        l.serialised = true;
        for (int i = 0; i < serials; ++i) {
            l.serials << QStringLiteral("SN%1").arg(i);
        }
        return l;
    };
    const std::vector<Case> cases = {
        {"fine", [](PurchaseDraft&) {}, std::nullopt},
        {"no supplier", [](PurchaseDraft& d) { d.supplierId.clear(); },
         QStringLiteral("Pick the vendor first.")},
        {"did not load",
         [](PurchaseDraft& d) {
             // The supplier is cleared too, which alone would give "Pick the vendor first."
             // Getting the load message instead proves that the incomplete load is checked before
             // the supplier.
             d.loadIncomplete = true;
             d.supplierId.clear();
         },
         QStringLiteral("This bill did not load in full, so it is not saved — saving it would "
                        "replace its lines with what is showing. Close it and open it again.")},
        {"no lines", [](PurchaseDraft& d) { d.lines.clear(); },
         QStringLiteral("Add a line on the Expenses or Items tab.")},
        {"no lines on an order",
         [](PurchaseDraft& d) {
             d.lines.clear();
             d.isPo = true;
         },
         QStringLiteral("Add at least one item.")},
        {"quantity 0", [](PurchaseDraft& d) { d.lines[0].qtyText = QStringLiteral("0"); },
         QStringLiteral("\"Beans\" needs a quantity.")},
        {"quantity not a number",
         [](PurchaseDraft& d) { d.lines[0].qtyText = QStringLiteral("x"); },
         QStringLiteral("\"Beans\" needs a quantity.")},
        {"blank cost", [](PurchaseDraft& d) { d.lines[0].costText = QStringLiteral("  "); },
         QStringLiteral("\"Beans\" needs the unit cost you paid.")},
        {"blank cost on an order",
         [](PurchaseDraft& d) {
             d.lines[0].costText.clear();
             d.isPo = true;
         },
         QStringLiteral("\"Beans\" needs the expected unit cost.")},
        {"cost 0 is a cost", [](PurchaseDraft& d) { d.lines[0].costText = QStringLiteral("0"); },
         std::nullopt},
        {"2.6 units, 2 serials", [&](PurchaseDraft& d) { d.lines = {serialLine("2.6", 2)}; },
         QStringLiteral("\"Grinder\" needs one serial per unit — 2 of 3 scanned.")},
        {"2.5 rounds to 3", [&](PurchaseDraft& d) { d.lines = {serialLine("2.5", 2)}; },
         QStringLiteral("\"Grinder\" needs one serial per unit — 2 of 3 scanned.")},
        {"pending bills take no serials",
         [&](PurchaseDraft& d) {
             d.lines = {serialLine("2.5", 0)};
             d.status = "pending";
         },
         std::nullopt},
        {"saved lines are not counted",
         [&](PurchaseDraft& d) {
             // 3 units with 1 serial would be refused on a new line; the purchaseLineId set below
             // is what exempts it.
             d.lines = {serialLine("3", 1)};
             d.lines[0].purchaseLineId = 5;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh draft for each case keeps one change from leaking into the next.
        PurchaseDraft d = bill();
        c.change(d);
        EXPECT_EQ(purchase_body::refusal(d), c.refusal) << c.why;
    }

    // An Expenses line with an amount needs its account; a blank one is not looked at at all.
    PurchaseDraft d = bill();
    // With the product lines gone, the expense lines alone decide the answer. The first is blank
    // and the second has an amount of 12 but no account, so the refusal comes from the second.
    d.lines.clear();
    ExpenseLine::Params amountOnly;
    amountOnly.amount = 12;
    d.expenseLines = {std::make_shared<ExpenseLine>(false),
                      std::make_shared<ExpenseLine>(false, amountOnly)};
    EXPECT_EQ(purchase_body::refusal(d), QStringLiteral("Every Expenses line needs an account."));
    // Only the blank line is left. It raises no account error, but it does not count as a line
    // either, so the bill is refused as empty.
    d.expenseLines.removeLast();
    EXPECT_EQ(purchase_body::refusal(d),
              QStringLiteral("Add a line on the Expenses or Items tab."));
}

// Quantities and prices must leave as JSON numbers, not as the text typed. The second line checks
// the reading: "1,000" becomes 1000, and 10.00004 is rounded to 10 while 10.004 on the first line
// keeps its third decimal.
TEST(PurchaseBodies, ProductLinesSendNumbers)
{
    PurchaseDraft d = bill();
    d.lines << item(QStringLiteral("Cups"), QStringLiteral("1,000"), QStringLiteral("10.00004"));
    // A line that does not track stock carries expense_account_id, empty when none was chosen; a
    // stock line leaves the key out altogether.
    d.lines[1].tracksStock = false;
    const QJsonObject body = json(purchase_body::createBill(d, false));
    const QJsonArray products = body.value("products").toArray();
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[0].toObject().value("quantity"), QJsonValue(2));
    EXPECT_EQ(products[0].toObject().value("purchase_price"), QJsonValue(10.004));
    EXPECT_EQ(products[1].toObject().value("quantity"), QJsonValue(1000));
    EXPECT_EQ(products[1].toObject().value("purchase_price"), QJsonValue(10));
    EXPECT_EQ(products[1].toObject().value("expense_account_id"), QJsonValue(QString()));
    EXPECT_FALSE(products[0].toObject().contains("expense_account_id"));
    // value() gives Undefined for a missing key, which is not equal to Null, so this also proves
    // that class_id is sent.
    EXPECT_EQ(products[0].toObject().value("class_id"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(products[0].toObject().value("billable"), QJsonValue(false));
    EXPECT_FALSE(products[0].toObject().contains("discount_type"));
}

TEST(PurchaseBodies, CreateBillKeysAndPaymentAtEntry)
{
    PurchaseDraft d = bill();
    d.refNo = QStringLiteral(" INV-7 ");
    // The full list shows that what is not set, such as a payment, adds no key of its own.
    EXPECT_EQ(keys(purchase_body::createBill(d, false)),
              (QStringList{"contact_id", "location_id", "status", "transaction_date", "ref_no",
                           "shipping_charges", "discount_amount", "discount_type", "products"}));
    QJsonObject body = json(purchase_body::createBill(d, false));
    EXPECT_EQ(body.value("ref_no"), QJsonValue("INV-7"));
    EXPECT_EQ(body.value("transaction_date"), QJsonValue("2026-12-01 09:30:00"));
    // Charges go out as text with two decimals, unlike the numbers on the product lines.
    EXPECT_EQ(body.value("shipping_charges"), QJsonValue("0.00"));
    EXPECT_FALSE(body.contains("payment"));

    d.payMethod = QStringLiteral("cheque");
    d.payRef = QStringLiteral("1234");
    // The second argument asks for a reference already in use to be accepted, and adds
    // allow_duplicate_ref. The payment comes from payMethod instead, and for a cheque the
    // reference appears both as the cheque number and in the note.
    body = json(purchase_body::createBill(d, true));
    EXPECT_EQ(body.value("allow_duplicate_ref"), QJsonValue(true));
    const QJsonArray payment = body.value("payment").toArray();
    ASSERT_EQ(payment.size(), 1);
    EXPECT_EQ(payment[0].toObject().value("method"), QJsonValue("cheque"));
    EXPECT_EQ(payment[0].toObject().value("cheque_number"), QJsonValue("1234"));
    EXPECT_EQ(payment[0].toObject().value("note"), QJsonValue("Paid at entry · ref 1234"));
    // 20.008 is rounded to cents and sent as text.
    EXPECT_EQ(payment[0].toObject().value("amount"), QJsonValue("20.01")); // 2 × 10.004
}

// An update has to say when a field was emptied, so a cleared currency goes as an empty string, a
// cleared term as 0 and no expense lines as an empty array. Keys that depend on another value,
// such as exchange_rate on a currency, stay out until that value is there.
TEST(PurchaseBodies, UpdateBillSendsClearedFields)
{
    PurchaseDraft d = bill();
    d.editing = true;
    d.editId = QStringLiteral("7501");
    d.loadedUpdatedAt = QStringLiteral("2026-01-01 08:00:01");
    QJsonObject body = json(purchase_body::updateBill(d));
    EXPECT_EQ(body.value("expected_updated_at"), QJsonValue("2026-01-01 08:00:01"));
    EXPECT_FALSE(body.contains("project_id")); // no projects offered
    EXPECT_EQ(body.value("foreign_currency"), QJsonValue(QString()));
    EXPECT_FALSE(body.contains("exchange_rate"));
    EXPECT_EQ(body.value("pay_term_number"), QJsonValue(0));
    EXPECT_FALSE(body.contains("pay_term_type"));
    EXPECT_EQ(body.value("account_lines"), QJsonValue(QJsonArray()));
    EXPECT_FALSE(body.contains("location_id"));
    EXPECT_FALSE(body.contains("payment"));

    d.projectsOffered = true;
    d.fcCode = QStringLiteral("USD");
    d.fcRate = 1.3587;
    body = json(purchase_body::updateBill(d));
    // Once projects are offered, having none chosen is sent as 0 rather than left out.
    EXPECT_EQ(body.value("project_id"), QJsonValue(0));
    EXPECT_EQ(body.value("foreign_currency"), QJsonValue("USD"));
    EXPECT_EQ(body.value("exchange_rate"), QJsonValue(1.3587));
}

// Discount and shipping are filled in on purpose: an order must drop them even when the draft
// holds values. The update then clears the date and the term, which must go out as null so that
// the old values do not simply stay unmentioned.
TEST(PurchaseBodies, OrdersSendNoMoneyFields)
{
    PurchaseDraft d = bill();
    d.isPo = true;
    d.discountText = QStringLiteral("5");
    d.shippingText = QStringLiteral("9");
    d.expectedDelivery = QDate(2026, 12, 24);
    d.payTerm.number = 30;
    EXPECT_EQ(
        keys(purchase_body::createOrder(d)),
        (QStringList{"contact_id", "location_id", "transaction_date", "expected_delivery_date",
                     "pay_term_number", "pay_term_type", "products"}));
    d.editing = true;
    d.expectedDelivery.reset();
    d.payTerm.number = 0;
    const QJsonObject body = json(purchase_body::updateOrder(d));
    EXPECT_EQ(body.value("expected_delivery_date"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(body.value("pay_term_type"), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(body.contains("discount_amount"));
}

// The fingerprint is compared with the one taken at loading to tell whether there is unsaved work,
// so it has to react to fields that no heading or total shows. The same draft must also give the
// same fingerprint twice, or an untouched bill would look changed.
TEST(PurchaseBodies, AnyChangeToWhatIsSavedCountsAsUnsavedWork)
{
    PurchaseDraft d = bill();
    d.editing = true;
    const QString loaded = purchase_body::editFingerprint(d);
    EXPECT_EQ(purchase_body::editFingerprint(d), loaded);
    // Changes that leave the supplier, number, day, counts and total alone.
    const std::vector<std::function<void(PurchaseDraft&)>> edits = {
        [](PurchaseDraft& e) { e.lines[0].descText = QStringLiteral("roast"); },
        [](PurchaseDraft& e) { e.lines[0].lotText = QStringLiteral("L-9"); },
        [](PurchaseDraft& e) { e.lines[0].lineLocationId = 2; },
        [](PurchaseDraft& e) { e.payTerm.termsId = 4; },
        [](PurchaseDraft& e) { e.shippingDetails = QStringLiteral("Purolator"); },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        // Each edit starts from the loaded draft, so every one must change the fingerprint by
        // itself.
        PurchaseDraft e = d;
        edits[i](e);
        EXPECT_NE(purchase_body::editFingerprint(e), loaded) << "edit " << i;
    }
}
