// The data of a held order: its lines, the sells request, its summary and the hold record, in
// both key orders, and the lines the kitchen gets when a resumed hold is held again.

#include "functions/hold_record.h"
#include "helpers/legacy_cart.h"
#include "holds_fixture.h"

#include <QFile>

namespace {

using hold_record::Form;

// Checks the JSON that hold_record builds for a held order. Blackboard::read takes the order's
// settings from the preferences, holdLine turns a cart item with its metadata and catalogue row
// into a line, sellsBody and holdJson wrap the lines, and storeBody wraps the summary that
// holdJson made. Form chooses the new or the update layout, which differ in key order, value types
// and defaults. The preference store is shared state: it has to be filled before the read, and
// later changes need another read. Variation lookup, kitchen quantities and split records are
// checked from literal input without it.
OrderedJson json(const char* text)
{
    return *OrderedJson::parse(QString::fromUtf8(text));
}

// The line's serial goes into productId: item(1, 2, 20) pairs with metadata whose product_sr_no is
// 1, while the catalogue product is that metadata's pid, 10.
CartItem item(qint64 serial, double quantity, double price)
{
    CartItem i;
    i.productId = serial;
    i.quantity = quantity;
    i.unitPrice = price;
    return i;
}

DbRow burgerRow()
{
    DbRow r;
    r.insert(QStringLiteral("variation_id"), qint64(101));
    r.insert(QStringLiteral("variation_name"), QStringLiteral("DUMMY"));
    r.insert(QStringLiteral("product_id"), qint64(10));
    r.insert(QStringLiteral("product_name"), QStringLiteral("Burger"));
    r.insert(QStringLiteral("sell_price_inc_tax"), 22.0);
    r.insert(QStringLiteral("tax_id"), qint64(2));
    return r;
}

// Every blackboard key of a hold set, and one line with every metadata key.
void fullBlackboard()
{
    PreferenceStore& p = kbtest::prefs();
    kbtest::wait(p.setString("payment_lines", R"([{"amount":"5.00","method":"cash"}])"));
    kbtest::wait(p.setInt("bid", 1));
    kbtest::wait(p.setInt("location_id", 3));
    kbtest::wait(p.setInt("table_id", 5));
    kbtest::wait(p.setString("customer_id", "42"));
    kbtest::wait(p.setString("customer_name", "Ana"));
    kbtest::wait(p.setInt("selected_waiter_id", 9));
    kbtest::wait(p.setString("selected_waiter", "Sam"));
    kbtest::wait(p.setString("DiscountType", "fixed"));
    kbtest::wait(p.setDouble("Discountt_for_db", 1.5));
    kbtest::wait(p.setDouble("tipAmount", 2.0));
    kbtest::wait(p.setInt("Redeemed Points", 10));
    kbtest::wait(p.setDouble("Redeemed Points Amount", 0.5));
    kbtest::wait(p.setDouble("Shipping", 2.5));
    kbtest::wait(p.setDouble("packing_charge", 1.25));
    kbtest::wait(p.setInt("types_of_service_id", 2));
    kbtest::wait(p.setString("address_line_1", "1 Main St"));
}

// modifier and modifier_set_id hold the same 30, the case in which the update form clears
// modifier. Ids come partly as numbers and partly as text, and both have to be read.
const char* const kFullMeta =
    R"({"product_sr_no":1,"pid":10,"var_id":"101","tax_id":"2","no_tax":"1","product_name":"Burger",)"
    R"("variation_name":"","price_inc_tax":"22.00","discount_type":"percentage","discount_amount":"10",)"
    R"("note":"no onion","modifier":"30","modifier_name":"Cheese","modifier_set_id":"30",)"
    R"("modifier_price":"1.5","modifier_quantity":"1"})";

// The four texts of one form, as the golden file holds them.
QString recordOf(Form form)
{
    const hold_record::Blackboard b = hold_record::Blackboard::read(kbtest::prefs());
    const OrderedJson meta = json(kFullMeta);
    const DbRow row = burgerRow();
    OrderedJson lines = OrderedJson::array();
    lines.append(hold_record::holdLine(form, item(1, 2, 20), &meta, 101, &row));
    // No metadata, and variation 121 beside the row of 101: the golden text thereby shows which
    // fields follow the argument and which follow the row.
    lines.append(hold_record::holdLine(form, item(2, 1.5, 4), nullptr, 121, &row));
    const QString note = QStringLiteral("{\"splitType\":\"Even\"}");
    // The total is an argument of its own and need not match the lines: 2 x 20 + 1.5 x 4 is 46,
    // while 49.5 is passed.
    const OrderedJson summary = hold_record::holdJson(form, b, lines, 49.5, note);
    hold_record::StoreFields f;
    f.flutterInvoiceNo = QStringLiteral("DanaK9Z0000004ZZ");
    f.orderId = 7;
    f.invoiceNo = 100007;
    f.integerIds = form == Form::Update;
    OrderedJson all = OrderedJson::object();
    all.insert(QStringLiteral("sells_body"),
               hold_record::sellsBody(form, b, lines, QStringLiteral("DanaK9Z0000001AB"), true, note, 49.5));
    all.insert(QStringLiteral("hold_json"), summary);
    all.insert(QStringLiteral("store"),
               hold_record::storeBody(b, summary, f, QDateTime(QDate(2024, 5, 1), QTime(13, 7, 9, 42))));
    return all.toJson();
}

QString golden(const char* name)
{
    // A file that cannot be opened gives an empty string, so the comparison fails instead of
    // crashing. Trimming removes a line break at the file's end, which the built text does not
    // have.
    QFile f(kbtest::testDataPath(QStringLiteral("holds/data/") + QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

TEST(HoldRecord, NewAndUpdateFormsMatchTheirGoldenFiles)
{
    fullBlackboard();
    EXPECT_EQ(recordOf(Form::New).toStdString(), golden("new_hold.json").toStdString());
    // The update's order of keys, its null tax id, no "no_tax", no number in the sells body, the
    // modifier holding set ids cleared, the record's ids as integers.
    EXPECT_EQ(recordOf(Form::Update).toStdString(), golden("update_hold.json").toStdString());
    EXPECT_TRUE(kbtest::logged("[MODIFIER_FIX] modifier: 30, modifier_set_id: 30"));
    EXPECT_TRUE(kbtest::logged("[MODIFIER_FIX] Cleared modifier field to prevent server error"));
}

TEST(HoldRecord, DefaultsOfAnEmptyBlackboard)
{
    // An empty customer id, not a missing one: the contact_id checks below expect it to fall back
    // to customer 1.
    kbtest::wait(kbtest::prefs().setString("customer_id", ""));
    const hold_record::Blackboard b = hold_record::Blackboard::read(kbtest::prefs());
    const OrderedJson none = OrderedJson::array();
    const OrderedJson newSale = hold_record::sellsBody(Form::New, b, none, "N", false, "", 0).value(u"sells").items()[0];
    const OrderedJson updSale = hold_record::sellsBody(Form::Update, b, none, "N", false, "", 0).value(u"sells").items()[0];
    const OrderedJson newJson = hold_record::holdJson(Form::New, b, none, 0, "");
    const OrderedJson updJson = hold_record::holdJson(Form::Update, b, none, 0, "");
    EXPECT_EQ(newSale.value(u"table_id").toJson(), "1");
    // With no table chosen the default depends on the text: 1 in a new sale, 0 in an updated one,
    // 1 in both summaries and "0" in the hold record.
    EXPECT_EQ(updSale.value(u"table_id").toJson(), "0");
    EXPECT_EQ(newJson.value(u"table_id").toJson(), "1");
    EXPECT_EQ(updJson.value(u"table_id").toJson(), "1");
    EXPECT_EQ(newSale.value(u"discount_amount").toJson(), "\"0.00\"");
    // The quoted null is a four-letter string, as for rp_redeemed below; service_staff_id in the
    // update and types_of_service_id in the new sale are a real JSON null.
    EXPECT_EQ(newJson.value(u"discount_amount").toJson(), "\"null\"");
    EXPECT_EQ(newSale.value(u"contact_id").toJson(), "1");
    EXPECT_EQ(updJson.value(u"contact_id").toJson(), "\"1\"");
    EXPECT_EQ(newSale.value(u"customer_name").toString(), "Walk-In Customer");
    EXPECT_EQ(newSale.value(u"is_suspend").toJson(), "1");
    EXPECT_EQ(newSale.value(u"payment_status").toString(), "due");
    EXPECT_EQ(newSale.value(u"service_staff_id").toJson(), "0");
    EXPECT_EQ(updSale.value(u"service_staff_id").toJson(), "null");
    EXPECT_EQ(newSale.value(u"types_of_service_id").toJson(), "null");
    EXPECT_EQ(newJson.value(u"types_of_service_id").toJson(), "0");
    EXPECT_EQ(newSale.value(u"rp_redeemed").toString(), "null");
    EXPECT_EQ(newSale.value(u"rp_redeemed_amount").toString(), "0.0");
    EXPECT_EQ(newSale.value(u"shipping_charges_modal").toString(), "0.0");
    EXPECT_EQ(newSale.value(u"tax_rate_id").toString(), "");
    EXPECT_FALSE(newJson.value(u"is_delivery_mode").toBool());
    const OrderedJson store = hold_record::storeBody(b, newJson, {}, kbtest::clock().now());
    EXPECT_EQ(store.value(u"table_id").toJson(), "\"0\"");
    EXPECT_EQ(store.value(u"contact_id").toJson(), "\"1\"");
    EXPECT_EQ(store.value(u"business_id").toJson(), "1");

    // Payment lines: money already taken keeps the order part-paid.
    kbtest::wait(kbtest::prefs().setString("payment_lines", R"([{"amount":"5.00"}])"));
    const hold_record::Blackboard paid = hold_record::Blackboard::read(kbtest::prefs());
    const OrderedJson paidSale = hold_record::sellsBody(Form::New, paid, none, "N", false, "", 0).value(u"sells").items()[0];
    // The presence of a payment line decides, not a comparison with the total: 5.00 against a
    // total of 0 still gives partial.
    EXPECT_EQ(paidSale.value(u"is_suspend").toJson(), "0");
    EXPECT_EQ(paidSale.value(u"payment_status").toString(), "partial");
    EXPECT_EQ(paidSale.value(u"payments").size(), 1);
}

TEST(HoldRecord, TaxIdListsAndTheTaxKeyOfEachForm)
{
    const DbRow row = burgerRow();
    const OrderedJson taxed = json(R"({"product_sr_no":1,"tax_id":"5"})");
    const OrderedJson untaxed = json(R"({"product_sr_no":1,"tax_id":"0","pid":"x"})");
    OrderedJson twoFives = OrderedJson::array(
        {hold_record::holdLine(Form::New, item(1, 1, 1), &taxed, 101, &row),
         hold_record::holdLine(Form::New, item(2, 1, 1), &taxed, 101, &row)});
    // One entry for each taxed line, repeats kept. The 5 comes from the metadata and overrides the
    // row's tax id 2.
    EXPECT_EQ(hold_record::taxIdList(twoFives), "5,5");
    const OrderedJson newLine = hold_record::holdLine(Form::New, item(1, 1, 1), &untaxed, 101, &row);
    // Tax id 0 means untaxed, and the forms say so differently: the new form leaves the key out,
    // the update form writes null.
    EXPECT_FALSE(newLine.contains(u"tax_rate_id"));
    EXPECT_EQ(newLine.value(u"product_id").toJson(), "0"); // "x" is not a whole number
    const OrderedJson updLine = hold_record::holdLine(Form::Update, item(1, 1, 1), &untaxed, 101, &row);
    EXPECT_EQ(updLine.value(u"tax_rate_id").toJson(), "null");
    EXPECT_EQ(hold_record::taxIdList(OrderedJson::array({newLine})), "");
}

TEST(HoldRecord, VariationIdFromTheLineElseTheStoredList)
{
    const QStringList list{QStringLiteral("141"), QStringLiteral("0")};
    const OrderedJson zero = json(R"({"var_id":"0"})");
    const OrderedJson empty = json(R"({"var_id":""})");
    const OrderedJson own = json(R"({"var_id":"142"})");
    // The line's own id wins, 142 over the list's 141. A 0, an empty text or missing metadata
    // falls back to the list entry at the line's position.
    EXPECT_EQ(hold_record::variationIdFor(&own, list, 0), 142);
    EXPECT_EQ(hold_record::variationIdFor(&zero, list, 0), 141);
    EXPECT_EQ(hold_record::variationIdFor(&empty, list, 0), 141);
    EXPECT_EQ(hold_record::variationIdFor(nullptr, list, 0), 141);
    EXPECT_FALSE(hold_record::variationIdFor(nullptr, list, 1)); // 0 from the list
    EXPECT_FALSE(hold_record::variationIdFor(nullptr, list, 2)); // past its end
    EXPECT_FALSE(hold_record::variationIdFor(&zero, std::nullopt, 0));
    const OrderedJson products = json(R"([5,{"product_sr_no":"3"},{"product_sr_no":3,"pid":1}])");
    // The 5 is not an object and is passed over; the entry with the text "3" then wins over the
    // numeric 3 after it. The result is compared as a pointer into products, so products has to
    // outlive it.
    EXPECT_EQ(hold_record::findProductMeta(products, "3"), &products.items()[1]);
    EXPECT_EQ(hold_record::findProductMeta(products, "4"), nullptr);
}

// One resumed order: what was held before, the quantity now and what the kitchen still gets.
// printed is JSON text, so "5.0" and "3" also fix how the number is written.
struct KitchenCase {
    const char* name;
    const char* holdProducts;
    double now;
    const char* printed; // the quantity printed, null when the line is not printed

    friend void PrintTo(const KitchenCase& c, std::ostream* os) { *os << c.name; }
};

class KitchenLines : public ::testing::TestWithParam<KitchenCase> {};

TEST_P(KitchenLines, OnlyWhatWasAddedSinceTheOrderWasHeld)
{
    const KitchenCase& c = GetParam();
    OrderedJson line = OrderedJson::object();
    line.insert("product_id", qint64(10));
    line.insert("variation_id", qint64(101));
    line.insert("quantity", c.now);
    const OrderedJson out =
        hold_record::kitchenLines(OrderedJson::array({line}), json(c.holdProducts));
    if (c.printed == nullptr) {
        EXPECT_EQ(out.size(), 0);
    } else {
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out.items()[0].value(u"quantity").toJson().toStdString(), std::string(c.printed));
    }
}

// The held quantity is taken off the current one: 5 - 2 leaves 3, while 2 - 2 and 1 - 2 leave
// nothing to print. An entry counts when pid and var_id both match, as number or text; one with
// vid in place of var_id does not, so the 5.0 goes out whole. When a line is listed twice the last
// entry replaces the earlier one: 5 - 4 gives 1, where a sum of 1 + 4 would have printed nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KitchenLines,
    ::testing::Values(
        KitchenCase{"NothingKnownPrintsInFull", "[]", 5, "5.0"},
        KitchenCase{"GrownByThree", R"([{"pid":10,"var_id":101,"holdQty":2}])", 5, "3"},
        KitchenCase{"Unchanged", R"([{"pid":10,"var_id":"101","holdQty":"2"}])", 2, nullptr},
        KitchenCase{"Fewer", R"([{"pid":10,"var_id":101,"holdQty":2}])", 1, nullptr},
        KitchenCase{"OtherLineHeldOnly", R"([{"pid":11,"var_id":111,"holdQty":2}])", 5, "5.0"},
        KitchenCase{"HeldUnderAnotherVariation", R"([{"pid":10,"vid":101,"holdQty":2}])", 5, "5.0"},
        KitchenCase{"LaterEntryWins", R"([{"pid":10,"var_id":101,"holdQty":1},{"pid":10,"var_id":101,"holdQty":4}])",
                    5, "1"}));

TEST(HoldRecord, HeldQuantitiesAndSplitRecord)
{
    // The keys are renamed, pid to prod_id and holdQty to updated_qty, and the variation is
    // dropped.
    EXPECT_EQ(hold_record::heldQuantities(json(R"([{"pid":10,"holdQty":2,"var_id":101}])")).toJson(),
              R"([{"prod_id":10,"updated_qty":2}])");
    // A payment already taken becomes a paid split line and keeps method and response_id, while
    // card_data is left out. The rest of the total follows as an unpaid line: 20 - 12.50 gives
    // 7.50. Ids count from 1, and comparing the whole text also fixes the order of the keys.
    const OrderedJson record = hold_record::splitRecord(
        {json(R"({"amount":"12.50","method":"card","response_id":"R1","card_data":{}})")}, 20);
    EXPECT_EQ(record.toJson(),
              R"({"splitType":"Custom","splitLines":[)"
              R"({"id":1,"amount":"12.50","percent":"0.0","tip":"0.0","change":"0.0","isSelected":false,)"
              R"("splitPayStatus":true,"method":"card","response_id":"R1"},)"
              R"({"id":2,"amount":"7.50","percent":"0.0","tip":"0.0","change":"0.0","isSelected":false,)"
              R"("splitPayStatus":false}]})");
}

} // namespace
