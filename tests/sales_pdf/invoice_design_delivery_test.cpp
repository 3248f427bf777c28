// The delivery and packing invoice as a reader of the PDF sees it.
#include "invoice_design_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/invoice_templates/invoice_template_designs.h"

#include <QJsonDocument>

namespace {

using namespace invoice_design_test;

// Builds the combined invoice and packing list and checks the text of its pages, with one last
// test that compares the picture of page 1 with a stored one. Each test takes sample(n), an
// invoice of n lines, changes a few fields and passes the bytes from build to layoutPages.
// Template options are written as JSON and go through the options helper. A theme is passed only
// where the document's own font matters. Since build hands over no shared document, each call
// returns a complete PDF.
QByteArray build(const InvoiceTemplateData& data,
                 std::optional<InvoiceDesignOptions> options = std::nullopt,
                 std::optional<PdfTheme> theme = std::nullopt)
{
    return kbtest::wait(buildInvoiceTemplate(InvoiceDesign::deliveryPacking, data, std::nullopt,
                                             theme, nullptr, options));
}

// JSON that does not parse gives an empty map and not an error, so a typo in a test's options acts
// like having no options set.
InvoiceDesignOptions options(const char* json)
{
    return InvoiceDesignOptions(QJsonDocument::fromJson(json).object().toVariantMap());
}

TEST(DeliveryDesign, OnePageReadsInOrder)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(2);
    d.shipVia = "Courier";
    d.copyLabel = "Driver copy";
    d.notes = "Leave at the loading dock.";
    // The order number, the due date and the line description below are filled in only to show
    // further down that this design leaves them out.
    d.poNumber = "PO-77";
    d.dueDate = QDateTime(QDate(2026, 4, 4), QTime(10, 0));
    d.lines[0].description = "Batch L-204";
    InvoiceParty ship;
    ship.name = "Babbage Works";
    ship.lines = {"Loading dock 2"};
    d.shipTo = ship;
    const QStringList pages = layoutPages(build(d));
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0];
    // The heading has the company on the left and the document on the right, so their texts
    // alternate when the page is read across.
    EXPECT_TRUE(
        purchase_docs::inOrder(text, {"Northwind Market", "INVOICE &", "12 Main St", "PACKING LIST",
                                      "555-0100  \u00B7  hello@northwind.test", "No. INV-1042",
                                      "Mar 5, 2026", "DRIVER COPY"}));
    EXPECT_TRUE(purchase_docs::inOrder(text, {"SHIP TO", "BILL TO", "Babbage Works", "Ada Lovelace",
                                              "Loading dock 2", "4 Analytical Row"}));
    // The box is there to be filled in by hand as well: only the transporter, taken from shipVia,
    // and the terms are expected with a value.
    EXPECT_TRUE(
        purchase_docs::inOrder(text, {"PACKING & TRANSPORT", "Packages", "Transporter", "Courier",
                                      "Ship date", "Gross weight", "Vehicle no.", "Delivery date",
                                      "Packed by", "Tracking no.", "Terms", "Net 30"}));
    EXPECT_TRUE(purchase_docs::inOrder(
        text, {"#", "Code", "Item", "Qty", "U/M", "Chk", "Rate", "Amount", "1", "SKU-1", "Widget 1",
               "1", "ea", "[   ]", "10.00", "10.00", "2", "SKU-2", "Widget 2"}));
    // The notes stand to the left of the totals, which is why they are read between the subtotal
    // and the tax.
    EXPECT_TRUE(purchase_docs::inOrder(text, {"Total quantity: 2 in 2 lines", "Subtotal", "$20.00",
                                              "Leave at the loading dock.", "GST 5%", "$1.00",
                                              "TOTAL", "$21.00"}));
    EXPECT_TRUE(purchase_docs::inOrder(
        text, {"RECEIVED THE GOODS ABOVE IN GOOD ORDER AND CONDITION",
               "Note any shortage or damage on this copy before signing.", "For Northwind Market",
               "Receiver's Signature", "Checked by", "Authorized Signatory",
               "Invoice INV-1042  \u00B7  Northwind Market", "Page 1 of 1"}));
    // The design prints no P.O., due date, line description or money paid, and no continuation
    // line on page 1.
    for (const char* absent : {"PO-77", "Apr 4, 2026", "Batch L-204", "Balance due", "Discount",
                               "Freight", "(continued)"}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
}

TEST(DeliveryDesign, TotalQuantityAndLineCount)
{
    PDF_NEED_TOOL("pdftotext");
    // The quantities are added up and needless decimals dropped: 2.5 + 10 prints as 12.5 and 2 as
    // 2. The word "lines" is fixed, also for a single line.
    const struct {
        QList<double> quantities;
        const char* expected;
    } cases[] = {
        {{}, "Total quantity: 0 in 0 lines"},
        {{2}, "Total quantity: 2 in 1 lines"},
        {{2.5, 10}, "Total quantity: 12.5 in 2 lines"},
    };
    for (const auto& c : cases) {
        InvoiceTemplateData d = sample(0);
        for (const double qty : c.quantities) {
            // Each line has the same code and name, so the count is of lines and not of different
            // items.
            d.lines.append(line("S", "Crate", qty, 4));
        }
        const QString text = layoutPages(build(d)).value(0);
        EXPECT_TRUE(text.contains(c.expected)) << c.expected << "\n" << text.toStdString();
    }
}

TEST(DeliveryDesign, WithoutAShipToTheBillToPartyIsShippedTo)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    d.billTo.name = "Ada Lovelace";
    // With the bill-to panel off, the only party printed is the one under SHIP TO.
    const QString text =
        layoutPages(build(d, options(R"({"fields": {"bill_to": {"print": false}}})"))).value(0);
    // Switching off the bill-to panel hides only that panel; the customer's name and address are
    // still used as the place of delivery.
    EXPECT_TRUE(purchase_docs::inOrder(text, {"SHIP TO", "Ada Lovelace", "4 Analytical Row"}));
    EXPECT_FALSE(text.contains("BILL TO"));
    // A renamed ship-to caption is upper-cased; the stock one keeps the design's.
    const QString renamed =
        layoutPages(build(d, options(R"({"fields": {"ship_to": {"label": "Deliver to"}}})")))
            .value(0);
    EXPECT_TRUE(purchase_docs::inOrder(renamed, {"DELIVER TO", "BILL TO"}));
}

TEST(DeliveryDesign, EverySwitchableColumnOffLeavesNumberTickAndAmount)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    // With a quantity of 1 this makes the line amount -10.00, which also shows that the minus sign
    // survives in the amount column.
    d.lines[0].rate = -10;
    d.money.subtotal = -10;
    const QString text = layoutPages(build(d, options(R"({"columns": {
        "item": {"print": false}, "description": {"print": false}, "qty": {"print": false},
        "unit": {"print": false}, "rate": {"print": false},
        "amount": {"print": false, "label": "Line total"}}})")))
                             .value(0);
    // The amount column ignores "print": false but takes its new label. The number and the tick
    // box have no switch in these options and stay as well.
    EXPECT_TRUE(purchase_docs::inOrder(text, {"#", "Chk", "Line total", "1", "[   ]", "-10.00"}));
    // " ea" has a leading blank so that the unit is matched and not those two letters inside a
    // word.
    for (const char* absent : {"Code", "Widget 1", "SKU-1", "Qty", "U/M", "Rate", " ea"}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
}

TEST(DeliveryDesign, BalanceDueOnlyOnceSomethingIsPaid)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(2);
    // The totals are printed as given: this discount leaves the stored total at 21.00, and nothing
    // is worked out again from the rows.
    d.money.discount = 12.5;
    d.money.shipping = 0;
    EXPECT_FALSE(layoutPages(build(d)).value(0).contains("Balance due"));
    d.money.paid = 5;
    // 21.00 less the 5.00 paid. The row depends on something being paid, so the first build,
    // without a payment, must not show it.
    d.money.balanceDue = 16;
    const QString text = layoutPages(build(d)).value(0);
    EXPECT_TRUE(purchase_docs::inOrder(
        text, {"Discount", "-$12.50", "TOTAL", "$21.00", "Balance due", "$16.00"}));
    // A freight of 0 leaves its row out.
    EXPECT_FALSE(text.contains("Freight"));
    // The template's labels: the total upper-cased, the balance as given.
    const QString renamed = layoutPages(build(d, options(R"({"footer": {
        "total_label": "Amount owing", "balance_label": "Still to pay", "tax_label": "Sales tax"}})")))
                                .value(0);
    // One tax label from the template replaces the name of the tax row, while the amount stays the
    // same.
    EXPECT_TRUE(
        purchase_docs::inOrder(renamed, {"Sales tax", "$1.00", "AMOUNT OWING", "Still to pay"}));
    EXPECT_FALSE(renamed.contains("GST 5%  "));
}

TEST(DeliveryDesign, ALongTableRepeatsItsHeaderAndTheContinuationLine)
{
    PDF_NEED_TOOL("pdftotext");
    // In the document's own font, which draws the dash.
    const QStringList pages =
        layoutPages(build(sample(60), std::nullopt, kbtest::wait(pdfTheme())));
    // The test needs a second page but not an exact number of pages, so the footer check below
    // takes the total from the list.
    ASSERT_GE(pages.size(), 2);
    EXPECT_FALSE(pages[0].contains("(continued)"));
    const QString top = pages[1].trimmed().section('\n', 0, 0);
    // No ship-to party is set, so the continuation line names the customer. A driver holding only
    // this page can still tell where it belongs.
    EXPECT_TRUE(
        top.contains("Invoice & Packing List INV-1042 (continued) \u2014 ship to Ada Lovelace"))
        << top.toStdString();
    EXPECT_TRUE(purchase_docs::inOrder(pages[1],
                                       {"#", "Code", "Item", "Qty", "Chk", "Amount", "Widget 60"}));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Page 2 of %1").arg(pages.size())));
}

TEST(DeliveryDesign, ACreditNoteIsNotHeadedAsAnInvoice)
{
    PDF_NEED_TOOL("pdftotext");
    // Long enough for a second page, because the title also appears in the continuation line
    // there.
    InvoiceTemplateData d = sample(60);
    d.title = "Credit Note";
    d.number = "CN-3";
    const QStringList pages = layoutPages(build(d));
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(purchase_docs::inOrder(pages[0], {"CREDIT NOTE &", "PACKING LIST", "No. CN-3"}));
    EXPECT_FALSE(pages[0].contains("INVOICE"));
    // The heading prints the title in capitals, but the continuation line and the footer keep it
    // as given.
    EXPECT_TRUE(pages[1].contains("Credit Note & Packing List CN-3 (continued)"));
    EXPECT_TRUE(purchase_docs::inOrder(pages[1], {"Credit Note CN-3  \u00B7  Northwind Market"}));
}

TEST(DeliveryDesign, FirstPageLooksAsDrawn)
{
    PURCHASE_DOCS_NEED_POPPLER();
    const std::optional<PdfTheme> theme = kbtest::wait(pdfTheme());
    InvoiceTemplateData d = sample(4);
    d.shipVia = "Courier";
    // A discount, freight and a payment bring in the rows that are otherwise left out, so the
    // picture covers them too, along with the notes and a separate ship-to party.
    d.money.discount = 3;
    d.money.shipping = 4.5;
    d.money.paid = 10;
    d.money.balanceDue = 22.5;
    d.notes = "Fragile: keep upright.";
    InvoiceParty ship;
    ship.name = "Babbage Works";
    ship.lines = {"Loading dock 2", "Springfield, ON"};
    d.shipTo = ship;
    const QByteArray pdf = kbtest::wait(
        buildInvoiceTemplate(InvoiceDesign::deliveryPacking, d, std::nullopt, theme, nullptr));
    // This covers what the text checks cannot see, such as rules, shading and positions. A wanted
    // change to the look of the page therefore needs a new stored picture.
    EXPECT_TRUE(purchase_docs::matchesGolden(pdf, "invoice_delivery", 50, "sales_pdf"));
}

} // namespace
