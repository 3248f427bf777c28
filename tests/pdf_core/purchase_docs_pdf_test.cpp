// The purchase order and invoice, the goods received note and the debit note as a reader of the
// PDF sees them.
#include "harness.h"
#include "purchase_docs_fixture.h"
#include "retail/print/debit_note_pdf.h"
#include "retail/print/grn_pdf.h"
#include "retail/print/purchase_order_pdf.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace purchase_docs;

// Malformed JSON, or a top level that is not an object, gives an empty object, so a slip in a
// payload shows up as missing text in the PDF and not as a parse error.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Seeding before each test also puts back the business name preference that
// AGrnWithoutRejectionsOrOrder overwrites.
class PurchaseDocsPdf : public ::testing::Test {
protected:
    void SetUp() override { seedBusiness(); }
};

// Two lines to two of the business's locations; the first with a real line discount.
QJsonObject splitOrder()
{
    // Numbers arrive both as JSON numbers and as text, and the two location ids as "2" and 3, so
    // the builder has to read either form. The amounts agree: 4 x 9 and 12 x 2.5 make the subtotal
    // of 66, and 66 - 4 + 7.5 + 9.9 gives 79.4.
    return obj(R"({
        "is_po": "true", "ref_no": "PO-1042", "date": "2025-03-05", "expected_delivery": "2025-03-19",
        "pay_term": "Net 30 days", "status": "partial", "notes": "Call ahead; dock 2 closes at 4 pm.",
        "supplier": {"company": "Acme Supplies", "name": "Jo Baker", "address": "7 Mill Lane, Truro",
                     "mobile": "902-555-0199", "email": "orders@acme.example", "tax_no": "TX-88"},
        "lines": [
            {"product_name": "Blue mug", "variation_name": "Large", "sku": "MUG-L", "qty": 4,
             "unit_cost": 9, "list_cost": 10, "line_discount": 4, "tax_name": "HST",
             "line_total": 36, "location_id": "2"},
            {"product_name": "Tea towel", "variation_name": "Default Title", "sku": "",
             "qty": "12", "unit_cost": "2.5", "line_total": "30", "location_id": 3}
        ],
        "totals": {"subtotal": 66, "discount": 4, "shipping": 7.5, "tax": 9.9, "total": 79.4}
    })");
}

TEST_F(PurchaseDocsPdf, ASplitOrderStatesEveryLinesAddress)
{
    // The macro skips by returning from the enclosing function, so it has to stand in the test
    // body itself, ahead of the first use of a tool.
    PURCHASE_DOCS_NEED_POPPLER();
    const QByteArray pdf = kbtest::wait(purchase_order_pdf::buildPurchaseOrderPdf(splitOrder()));
    const QString text = layoutText(pdf);
    // The layout text keeps the panels side by side, so their three titles come before the
    // contents of the first one.
    EXPECT_TRUE(
        inOrder(text, {"Northwind Market", "PURCHASE ORDER", "PO-1042", "Order to Acme Supplies",
                       "Mar 5, 2025", "ORDER TO", "DELIVER TO (SPLIT)", "DETAILS", "Acme Supplies",
                       "Main Warehouse", "Reference: PO-1042"}));
    // A call of its own starts again from the top of the text, so the place of these rows among
    // the neighbouring panels' words does not matter.
    EXPECT_TRUE(inOrder(
        text, {"Deliver by: Mar 19, 2025", "Terms: Net 30 days", "Status: Partially received"}));
    EXPECT_TRUE(flat(text).contains(
        "This order is split across 2 delivery addresses. Every line below states the address it "
        "is to be delivered to."));
    // The discount of 4 on 4 units is stated per unit, as $1.00 off the list cost of $10.00. The
    // second line has no tax name, which prints as a dash, and its delivery address skips the
    // parts location 3 lacks.
    EXPECT_TRUE(inOrder(text, {"ITEM", "QTY", "UNIT COST", "TAX", "LINE TOTAL", "Blue mug - Large",
                               "4", "$9.00", "HST", "$36.00", "SKU MUG-L", "$10.00 less $1.00",
                               "Deliver to: Main Warehouse, 12 Dock Rd, Dartmouth, NS, B2Y 4K1",
                               "Tea towel", "12", "$2.50", "-", "$30.00",
                               "Deliver to: Spring Garden Store, Halifax, NS"}));
    EXPECT_FALSE(text.contains("Default Title"));
    EXPECT_TRUE(
        inOrder(text, {"Subtotal", "$66.00", "Discount", "- $4.00", "Freight", "$7.50", "Tax",
                       "$9.90", "TOTAL", "$79.40", "NOTES", "Call ahead", "Authorised by",
                       "Supplier acknowledgement", "Name / date", "This order moves no stock.",
                       "PURCHASE ORDER PO-1042", "Page 1 of 1"}));
    EXPECT_FALSE(text.contains("PURCHASE INVOICE"));
    // Catches what the text checks cannot see, such as rules, spacing and shading, at the default
    // 50 dpi.
    EXPECT_TRUE(matchesGolden(pdf, QStringLiteral("purchase_docs_split_order")));
}

TEST_F(PurchaseDocsPdf, AnInvoiceWithReturnsToOneLocation)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // The company is the text "null", which counts as absent, so the contact's name takes its
    // place. The date cannot be read, so the invoice prints no date row. The second return has no
    // number and a stray string among its lines.
    const QByteArray pdf = kbtest::wait(purchase_order_pdf::buildPurchaseOrderPdf(obj(R"({
        "is_po": false, "ref_no": "BILL-77", "date": "not a date", "status": "received",
        "supplier": {"name": "Jo Baker", "company": "null"},
        "lines": [
            {"product_name": "Blue mug", "qty": 4, "unit_cost": 9, "list_cost": 10,
             "line_discount": 0.004, "line_total": 36, "location_id": "2"},
            {"product_name": "Saucer", "qty": 1, "unit_cost": 3, "line_total": 3, "location_id": "2"}
        ],
        "totals": {"subtotal": 39, "discount": -2, "shipping": 0, "tax": "0", "total": 39},
        "returns": [
            {"ref_no": "DN-4", "date": "2025-03-07T10:00:00", "by": "Sam", "total": 18,
             "lines": [{"qty": 2, "name": "Blue mug", "reason": "Damaged in transit", "note": "chipped"}]},
            {"total": 3, "lines": [{"qty": 1.5, "name": "Saucer"}, "junk"]}
        ]
    })")));
    const QString text = layoutText(pdf);
    EXPECT_TRUE(
        inOrder(text, {"PURCHASE INVOICE", "BILL-77", "Bill from Jo Baker", "SUPPLIER",
                       "DELIVER TO", "DETAILS", "Jo Baker", "Main Warehouse", "Status: Received"}));
    // Both lines go to location 2, so there is one address to deliver to and no notice about a
    // split.
    EXPECT_FALSE(text.contains("(SPLIT)"));
    EXPECT_FALSE(text.contains("split across"));
    EXPECT_FALSE(text.contains("Date:"));
    // One location: each line says where, in muted type (not checked here), with its address.
    EXPECT_EQ(text.count("Deliver to: Main Warehouse, 12 Dock Rd"), 2);
    // A discount of under half a cent is no discount.
    EXPECT_FALSE(text.contains(" less "));
    // Only the subtotal and the total: a negative discount and zero freight and tax are left out.
    EXPECT_TRUE(inOrder(text, {"Subtotal", "$39.00", "TOTAL", "$39.00"}));
    for (const char* absent : {"Discount", "Freight", "Tax "}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
    // The time in the first return's date is dropped. The bare "Debit note" is searched for after
    // the first return's note, so it matches the heading of the second return, which has no
    // number.
    EXPECT_TRUE(inOrder(text, {"RETURNED TO SUPPLIER",
                               "Debit note DN-4  \u00B7  Mar 7, 2025  \u00B7  by Sam", "- $18.00",
                               "2 x Blue mug", "Damaged in transit \u2014 chipped", "Debit note",
                               "- $3.00", "1.5 x Saucer", "Checked by", "Accounts",
                               "This document records goods taken into stock"}));
    EXPECT_FALSE(text.contains("NOTES"));
}

TEST_F(PurchaseDocsPdf, WithoutSupplierOrLocationsTheBusinessReceives)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // The number 1 makes this an order. A supplier that is a string reads as no supplier, and a
    // status of blanks as no status.
    const QByteArray pdf = kbtest::wait(purchase_order_pdf::buildPurchaseOrderPdf(obj(R"({
        "is_po": 1, "lines": [], "supplier": "nobody", "status": "  "
    })")));
    const QString text = layoutText(pdf);
    // The headline is the title itself; the panel shows its title alone.
    EXPECT_EQ(text.count("PURCHASE ORDER"), 3) << text.toStdString(); // title, headline, footer
    // With no line naming a location, the goods go to location 1, the one in the location_id
    // preference.
    EXPECT_TRUE(inOrder(text, {"ORDER TO", "DELIVER TO", "DETAILS", "Northwind Market",
                               "Unit 4, Halifax, NS, B3H 2Y9, Canada"}));
    EXPECT_FALSE(text.contains("Status:"));
    // Totals are missing from the payload and read as zero; the subtotal and total rows print even
    // so.
    EXPECT_TRUE(inOrder(text, {"ITEM", "LINE TOTAL", "Subtotal", "$0.00", "TOTAL", "$0.00"}));
}

// A delivery of three lines, two units rejected.
QJsonObject rejectingGrn()
{
    // The totals follow from the lines: 6 + 12 + 1.5 accepted is 19.5, and 54 + 30 + 4.5 is 88.5.
    // On the first line, 10 ordered less 6 accepted and 2 rejected leaves it 2 short.
    return obj(R"({
        "grn": {"grn_no": "GRN-0031", "transaction_date": "2025-03-05T14:07:00",
                "location_name": "Main Warehouse", "address": "", "landmark": "12 Dock Rd",
                "city": "Dartmouth", "state": "NS", "zip_code": "B2Y 4K1",
                "supplier": "Acme Supplies", "supplier_mobile": "902-555-0199", "supplier_email": "",
                "ref_no": "INV-5531", "first_name": "Priya", "last_name": "",
                "additional_notes": "Carrier: Maritime Freight"},
        "lines": [
            {"product_name": "Blue mug", "variation_name": "Large", "sku": "MUG-L",
             "lot_number": "L-204", "exp_date": "Jan 31, 2027", "serials": ["S1", "S2"],
             "reject_reason": "Damaged in transit", "ordered": 10, "accepted": 6,
             "qty_rejected": 2, "short_by": 2, "line_total": 54},
            {"product_name": "Tea towel", "variation_name": "dummy", "lot_number": "T-9",
             "ordered": 12, "accepted": 12, "qty_rejected": 0, "short_by": 0, "line_total": 30,
             "line_location_name": "Spring Garden Store"},
            {"product_name": "Saucer", "accepted": 1.5, "qty_rejected": "0", "short_by": -1,
             "line_total": 4.5}
        ],
        "totals": {"accepted": 19.5, "rejected": 2, "value": 88.5},
        "po_refs": ["PO-1042", 1043]
    })");
}

TEST_F(PurchaseDocsPdf, ARejectingGrnSaysSoInRed)
{
    PURCHASE_DOCS_NEED_POPPLER();
    const QByteArray pdf = kbtest::wait(grn_pdf::buildGrnPdf(rejectingGrn()));
    const QString text = layoutText(pdf);
    EXPECT_TRUE(
        inOrder(text, {"Northwind Market", "GOODS RECEIVED NOTE", "Main Warehouse",
                       "12 Dock Rd, Dartmouth, NS, B2Y 4K1", "GRN-0031", "Mar 5, 2025  14:07"}));
    // Both order references follow one "PO" prefix, with the numeric one written as text.
    EXPECT_TRUE(inOrder(text, {"SUPPLIER", "AGAINST", "RECEIVED INTO", "Acme Supplies",
                               "PO PO-1042, 1043", "Main Warehouse", "902-555-0199",
                               "Supplier ref: INV-5531", "Posted by Priya"}));
    // Reading down the list goes along the row: ordered, accepted, rejected, short, value, and
    // then the details under the item. Zero and a missing quantity both print as a dash, while -1
    // short prints as it is. The batch of the second line has no expiry, and its own location adds
    // an "Into" row.
    EXPECT_TRUE(inOrder(text, {"ITEM",
                               "ORDERED",
                               "ACCEPTED",
                               "REJECTED",
                               "SHORT",
                               "VALUE",
                               "Blue mug \u2014 Large",
                               "10",
                               "6",
                               "2",
                               "2",
                               "$54.00",
                               "SKU MUG-L",
                               "Batch L-204  \u00B7  exp Jan 31, 2027",
                               "Serials: S1, S2",
                               "Rejected: Damaged in transit",
                               "Tea towel",
                               "12",
                               "12",
                               "-",
                               "-",
                               "$30.00",
                               "Batch T-9",
                               "Into Spring Garden Store",
                               "Saucer",
                               "-",
                               "1.5",
                               "-",
                               "-1",
                               "$4.50"}));
    EXPECT_FALSE(text.contains("dummy"));
    EXPECT_TRUE(inOrder(
        text, {"Units accepted", "19.5", "Units rejected", "2", "Value received", "$88.50"}));
    EXPECT_TRUE(flat(text).contains(
        "Rejected goods were NOT taken into stock. The purchase order remains open for them and "
        "they are subject to a debit note or replacement delivery."));
    EXPECT_TRUE(
        inOrder(text, {"NOTES", "Carrier: Maritime Freight", "Received & checked by",
                       "Delivered by (driver)", "Store / warehouse manager",
                       "This note records the physical condition", "GRN GRN-0031", "Page 1 of 1"}));
    // Colour does not show in extracted text; the grey picture sees it as a shade.
    EXPECT_TRUE(matchesGolden(pdf, QStringLiteral("purchase_docs_rejecting_grn")));
}

TEST_F(PurchaseDocsPdf, AGrnWithoutRejectionsOrOrder)
{
    PURCHASE_DOCS_NEED_POPPLER();
    QJsonObject payload = rejectingGrn();
    // toObject returns a copy, so the changed map has to be put back into the payload to have an
    // effect; the same goes for the header below.
    QJsonObject totals = payload["totals"].toObject();
    totals["rejected"] = 0;
    payload["totals"] = totals;
    payload["po_refs"] = QJsonArray();
    QJsonObject grn = payload["grn"].toObject();
    grn.remove("ref_no");
    grn.remove("additional_notes");
    payload["grn"] = grn;
    const QString text = layoutText(kbtest::wait(grn_pdf::buildGrnPdf(payload)));
    // A line's own rejection reason stays on the line; the note as a whole rejects nothing.
    EXPECT_TRUE(text.contains("Rejected: Damaged in transit"));
    EXPECT_FALSE(text.contains("Units rejected"));
    EXPECT_FALSE(text.contains("NOT taken into stock"));
    EXPECT_FALSE(text.contains("NOTES"));
    EXPECT_TRUE(inOrder(text, {"No purchase order", "Supplier ref: -"}));

    // No header at all, and no business name.
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("business_name"), QStringLiteral("null")));
    // The header is a list where a map belongs and reads as empty. The text "null" stored above
    // counts as no business name, and it is set after the first document was built, so it affects
    // this one alone.
    const QString bare = layoutText(kbtest::wait(grn_pdf::buildGrnPdf(obj(R"({"grn": []})"))));
    EXPECT_TRUE(inOrder(bare, {"Northwind Market", "GOODS RECEIVED NOTE"})); // the location's name
    EXPECT_TRUE(inOrder(bare, {"SUPPLIER", "AGAINST", "RECEIVED INTO", "-", "No purchase order",
                               "-", "Supplier ref: -", "Units accepted", "0", "Value received",
                               "$0.00", "GRN", "Page 1 of 1"}));
}

TEST_F(PurchaseDocsPdf, ADebitNoteShowsOnlyTheTotalsThatMatter)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // Recorded before item-level detail: no lines, no number, only the credit.
    const QString bare = layoutText(kbtest::wait(debit_note_pdf::buildDebitNotePdf(obj(R"({
        "supplier": {"company": "Acme", "name": "Jo"}, "lines": [],
        "totals": {"subtotal": 0.005, "tax": 0, "total": 12.5}
    })"))));
    EXPECT_TRUE(
        inOrder(bare, {"DEBIT NOTE", "Returned to Acme", "RETURNED TO", "DETAILS", "Acme", "Jo"}));
    EXPECT_TRUE(flat(bare).contains(
        "This return was recorded before item-level detail was kept, so the individual items and "
        "reasons are not available. The amount claimed is shown below."));
    EXPECT_TRUE(inOrder(bare, {"CREDIT DUE", "$12.50", "Returned by", "Supplier acknowledgement",
                               "The goods listed above have been returned"}));
    // The subtotal of 0.005 is not enough for a "Goods returned" row, and an empty list gets no
    // table, so "REASON" is absent. The capitals matter: the notice above contains "reasons", and
    // the title is "DEBIT NOTE" without the colon.
    for (const char* absent : {"Goods returned", "Tax", "Freight", "Debit note:", "REASON"}) {
        EXPECT_FALSE(bare.contains(absent)) << absent;
    }
    // The footer's note is the title alone.
    const QString footer = bare.split('\n').filter("Page 1 of 1").value(0);
    // value(0) gives an empty string when no line holds the page number, so the check fails with a
    // message instead of reading past the list.
    EXPECT_TRUE(footer.contains("DEBIT NOTE")) << footer.toStdString();

    const QString full = layoutText(kbtest::wait(debit_note_pdf::buildDebitNotePdf(obj(R"({
        "ref_no": "DN-9", "date": "2025-03-07", "by": "Sam", "against_bill": "BILL-77",
        "supplier": {"name": "Jo Baker", "mobile": "902-555-0199"},
        "lines": [
            {"name": "Blue mug - Large", "sku": "MUG-L", "reason": "Damaged in transit",
             "note": "chipped rims", "qty": 2, "unit_price": 9, "line_total": 18},
            {"name": "Saucer", "qty": "1", "unit_price": "3", "line_total": "3"}
        ],
        "totals": {"subtotal": 0.006, "discount": 1, "shipping": 2, "tax": 0.004, "total": 21}
    })"))));
    EXPECT_TRUE(inOrder(full, {"DEBIT NOTE", "DN-9", "Returned to Jo Baker", "Mar 7, 2025"}));
    EXPECT_TRUE(
        inOrder(full, {"Jo Baker", "Debit note: DN-9", "902-555-0199", "Returned: Mar 7, 2025",
                       "Recorded by: Sam", "Against bill: BILL-77"}));
    // The second line has no reason, which prints as "Not stated". Its quantity and prices are
    // text and are formatted like numbers.
    EXPECT_TRUE(inOrder(full, {"ITEM", "REASON RETURNED", "QTY", "UNIT", "CREDIT DUE",
                               "Blue mug - Large", "Damaged in transit", "2", "$9.00", "$18.00",
                               "SKU MUG-L", "chipped rims", "Saucer", "Not stated", "1", "$3.00"}));
    // The subtotal of 0.006 lies just over the limit that 0.005 did not pass, so it prints,
    // rounded to $0.01. The tax of 0.004 stays below and gets no row.
    EXPECT_TRUE(inOrder(full, {"Goods returned", "$0.01", "Less bill discount", "- $1.00",
                               "Freight", "$2.00", "CREDIT DUE", "$21.00", "DEBIT NOTE DN-9"}));
    EXPECT_FALSE(full.contains("Tax "));

    // A list of entries that are not lines still gets its table, empty.
    const QString junk = layoutText(kbtest::wait(
        debit_note_pdf::buildDebitNotePdf(obj(R"({"lines": [1, "two"], "totals": {"tax": 3}})"))));
    // Here "Goods returned" comes before the column titles, so it is the heading of the table and
    // not the totals row. The missing total still prints, as $0.00.
    EXPECT_TRUE(inOrder(
        junk, {"Goods returned", "REASON RETURNED", "Tax", "$3.00", "CREDIT DUE", "$0.00"}));
    // The notice depends on the list being empty as it was handed in, before entries that are not
    // maps are dropped.
    EXPECT_FALSE(junk.contains("item-level detail"));
}

} // namespace
