// The classic trade template design as a reader of the PDF sees it.
#include "invoice_design_build.h"

namespace {

using namespace invoice_design_test;

// Builds the classic trade design from sample data and checks the result in two ways. Most tests
// turn the PDF into page texts and check that given texts appear in reading order or stay out.
// Where exact cells or blanks matter, drawnRow reads the texts as the design drew them, before any
// PDF reader has squeezed them. Each test starts from sample(n), an invoice of n lines, and
// changes just the fields it is about. The helpers fix the design, so a test passes only data,
// options and colour.
QByteArray build(const InvoiceTemplateData& data,
                 std::optional<InvoiceDesignOptions> options = std::nullopt,
                 std::optional<QColor> colour = std::nullopt)
{
    return buildDesign(InvoiceDesign::classicTrade, data, colour, std::move(options));
}

// The call inside needs its namespace: this function hides the header's function of the same name,
// and an unqualified call would find only this one with its four parameters.
QStringList drawnRow(const InvoiceTemplateData& data, const QString& anchor, int before, int count)
{
    return invoice_design_test::drawnRow(InvoiceDesign::classicTrade, data, anchor, before, count);
}

// A PDF without pages gives an empty string here, so a test fails on its missing texts and not on
// a bad index.
QString pageOne(const QByteArray& pdf)
{
    return layoutPages(pdf, "classic_template.pdf").value(0);
}

TEST(ClassicTradeDesign, OnePageReadsInOrder)
{
    PDF_NEED_TOOL("pdftotext");
    // Two lines of 10.00 make the subtotal 20.00, and GST of 5% adds 1.00, which gives the 21.00
    // that is also spelled out in words.
    InvoiceTemplateData d = sample(2);
    d.copyLabel = "Store Copy";
    d.company.taxNumber = "123456789 RT0001";
    const QString text = pageOne(build(d));
    // The order is that of the page read across, so texts of neighbouring columns alternate. Ada
    // Lovelace is listed twice because the customer also fills the "Shipped to" side when no other
    // party is given.
    EXPECT_TRUE(inOrder(text, {"NORTHWIND MARKET",
                               "12 Main St",
                               "Springfield, ON",
                               "Ph: 555-0100 Email: hello@northwind.test",
                               "123456789 RT0001",
                               "INVOICE - STORE COPY",
                               "Billed to:",
                               "Shipped to:",
                               "Invoice No.",
                               "INV-1042",
                               "Ada Lovelace",
                               "Ada Lovelace",
                               "Date",
                               "Mar 5, 2026",
                               "Due date",
                               "Terms",
                               "Net 30",
                               "P.O. No.",
                               "Ship via",
                               "S.N.",
                               "Item Code",
                               "Description of Goods",
                               "Qty",
                               "Unit",
                               "Rate",
                               "Tax %",
                               "Amount",
                               "1.",
                               "SKU-1",
                               "Widget 1",
                               "2.",
                               "SKU-2",
                               "Amount in words:",
                               "Sub total",
                               "$20.00",
                               "Twenty-one dollars only",
                               "GST 5%",
                               "$1.00",
                               "Grand Total",
                               "$21.00",
                               "Terms & Conditions",
                               "For Northwind Market",
                               "E. & O.E.",
                               "Receiver's Name ______________________",
                               "Authorised Signatory",
                               "Receiver's Signature ___________________",
                               "Invoice INV-1042 \u00B7 Northwind Market",
                               "Page 1 of 1"}))
        << text.toStdString();
    // Nothing paid, discounted or shipped: those rows stay out, and page 1 has no header.
    for (const char* absent :
         {"Less discount", "Add freight", "Received", "Balance", "(continued)", "Authorized"}) {
        // The match is case-sensitive and by spelling: "Received" does not hit "Receiver's Name",
        // and "Authorized" would reveal the other spelling of this design's "Authorised
        // Signatory".
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
    // The grid row: serial, code, name, qty, unit, rate without "$", tax rate, amount.
    EXPECT_EQ(drawnRow(d, "Widget 1", 2, 8),
              QStringList({"1.", "SKU-1", "Widget 1", "1", "ea", "10.00", "5", "10.00"}));
    // The contact line as drawn, its blanks kept.
    EXPECT_EQ(drawnRow(d, "12 Main St", 0, 3),
              QStringList(
                  {"12 Main St", "Springfield, ON", "Ph: 555-0100   Email: hello@northwind.test"}));
}

TEST(ClassicTradeDesign, GridCellsOfRatesAndAmounts)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(0);
    // The amount is quantity times rate, as in 1.5 x 4 = 6.00 and 3 x -2.50 = -7.50. Quantities
    // and tax rates drop needless decimals, money keeps two, and a tax rate of 0 prints as a dash.
    const struct {
        const char* name;
        double qty;
        double rate;
        double taxRate;
        QStringList tail; // qty, unit, rate, tax %, amount
    } cases[] = {
        {"Untaxed", 2, 10, 0, {"2", "ea", "10.00", "-", "20.00"}},
        {"Food", 1.5, 4, 5, {"1.5", "ea", "4.00", "5", "6.00"}},
        {"Hardware", 1, 1234.5, 7.5, {"1", "ea", "1,234.50", "7.5", "1,234.50"}},
        {"Returned", 3, -2.5, 5, {"3", "ea", "-2.50", "5", "-7.50"}},
    };
    for (const auto& c : cases) {
        // The names must differ from each other and from other texts on the page, since drawnRow
        // anchors on the first text equal to the name.
        InvoiceLine l = line({}, c.name, c.qty, c.rate);
        l.taxRate = c.taxRate;
        d.lines.append(l);
    }
    // A second loop, so that all four rows stand in one table before the first is looked up.
    for (const auto& c : cases) {
        EXPECT_EQ(drawnRow(d, c.name, 0, 6), QStringList({c.name}) + c.tail) << c.name;
    }
}

TEST(ClassicTradeDesign, DiscountFreightAndPayments)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    // The figures fit together: 100 - 5 + 3 = 98 is the base of both taxes, 98 + 4.90 + 6.86 +
    // 0.24 = 110, and 110 - 40 leaves 70.
    d.money.subtotal = 100;
    d.money.discount = 5;
    d.money.shipping = 3;
    d.money.taxes = {{"GST 5%", 98, 4.9}, {"PST 7%", 98, 6.86}};
    d.money.extras = {{"Tip", 0.24}};
    d.money.total = 110;
    d.money.paid = 40;
    d.money.balanceDue = 70;
    d.dueDate.reset();
    d.footerText = "Goods once sold are not taken back.";
    d.signatures.authorised = "Store Manager";
    const QString text = pageOne(build(d));
    EXPECT_TRUE(
        inOrder(text, {"Sub total", "$100.00", "Less discount", "-$5.00", "Add freight", "$3.00",
                       "GST 5%", "$4.90", "PST 7%", "$6.86", "Tip", "$0.24", "Grand Total",
                       "$110.00", "Received", "-$40.00", "Balance", "$70.00"}))
        << text.toStdString();
    // The words spell out the grand total of 110, not the balance of 70.
    EXPECT_TRUE(text.contains("One hundred ten dollars only"));
    // The terms replace "E. & O.E."; a caption of the template's own prints as it is.
    EXPECT_TRUE(inOrder(
        text, {"Terms & Conditions", "Goods once sold are not taken back.", "Store Manager"}));
    EXPECT_FALSE(text.contains("E. & O.E."));
    // No due date: the row is still there, empty.
    EXPECT_EQ(drawnRow(d, "Due date", 0, 3), QStringList({"Due date", "", "Terms"}));
}

TEST(ClassicTradeDesign, ShipToAndAnEmptyContactLine)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    // With both cleared the contact line still prints its two captions, so the line does not
    // disappear from the heading.
    d.company.phone.clear();
    d.company.email.clear();
    InvoiceParty ship;
    ship.name = "Loading Dock 2";
    ship.lines = {"99 Harbour Rd"};
    d.shipTo = ship;
    const QString text = pageOne(build(d));
    EXPECT_TRUE(inOrder(text, {"Ph: Email:", "Billed to:", "Shipped to:"})) << text.toStdString();
    // Checked on the drawn text as well, because the blanks left around the missing values are
    // squeezed in the extracted text.
    EXPECT_EQ(drawnRow(d, "Springfield, ON", 0, 2),
              QStringList({"Springfield, ON", "Ph:    Email: "}));
    // Both names on one line show that the two parties stand side by side; the next check does the
    // same for their addresses.
    EXPECT_TRUE(inOrder(lineOf(text, "Ada Lovelace"), {"Ada Lovelace", "Loading Dock 2"}));
    EXPECT_TRUE(inOrder(lineOf(text, "4 Analytical Row"), {"4 Analytical Row", "99 Harbour Rd"}));
}

TEST(ClassicTradeDesign, ACreditNoteIsNotHeadedAsAnInvoice)
{
    PDF_NEED_TOOL("pdftotext");
    // Ninety lines run over to further pages, which brings in the continuation line, a second
    // place where the document's title is printed.
    InvoiceTemplateData d = sample(90);
    d.title = "Credit Note";
    d.number = "CN-3";
    const QStringList pages = layoutPages(build(d), "credit.pdf");
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("CREDIT NOTE"));
    EXPECT_TRUE(inOrder(pages[1].trimmed().section('\n', 0, 0),
                        {"Northwind Market", "Credit Note CN-3 (continued)"}));
    for (const QString& page : pages) {
        // The heading is in capitals and the footer is not, so each form is looked for separately.
        EXPECT_FALSE(page.contains("INVOICE")) << page.toStdString();
        EXPECT_FALSE(page.contains("Invoice CN-3"));
    }
    // Starts again from a single line, which also brings back the sample's own number; only the
    // heading matters from here on.
    d = sample(1);
    d.title = "Credit Note";
    d.copyLabel = "Store Copy";
    EXPECT_TRUE(pageOne(build(d)).contains("CREDIT NOTE - STORE COPY"));
    // A template's own title wins; one equal to the stock label does not count.
    EXPECT_TRUE(pageOne(build(d, designOptions(R"({"title": "Refund Slip"})")))
                    .contains("REFUND SLIP - STORE COPY"));
    EXPECT_TRUE(pageOne(build(d, designOptions(R"({"title": "Invoice"})")))
                    .contains("CREDIT NOTE - STORE COPY"));
}

TEST(ClassicTradeDesign, OptionsAndColourChangeNothing)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(2);
    // These fields are filled so that an option which did switch them off, or a design that did
    // print the notes or the description, would show in the text.
    d.shipVia = "Courier";
    d.poNumber = "PO-77";
    d.dueDate = d.date.addDays(30);
    d.notes = "Thank you";
    d.lines[0].description = "Batch L-204";
    const QString plain = pageOne(build(d));
    // The title is not among these options, because this design does take a title of the
    // template's own, as the credit note test shows.
    const QString styled = pageOne(build(d, designOptions(R"({
        "fields": {"due_date": {"print": false}, "terms": {"print": false},
                   "po_number": {"print": false, "label": "Order"},
                   "ship_via": {"print": false}, "ship_to": {"print": false}},
        "columns": {"qty": {"print": false}, "rate": {"label": "Price each"},
                    "description": {"print": true}},
        "footer": {"total_label": "Grand total due", "tax": false, "message": false,
                   "long_text": "Our own long terms", "signature_label": "Owner"},
        "company": {"name": false, "address": false, "phone": false, "email": false,
                    "tax_number": false, "logo": false}
    })"),
                                         QColor("#7A1F2B")));
    // The full page text is compared, so an option that dropped, renamed or moved a text would
    // fail here. What is checked on the plain page below then holds for the styled one too.
    EXPECT_EQ(styled, plain);
    // The data's own parts print regardless, and what the design leaves out stays out.
    EXPECT_TRUE(inOrder(plain, {"PO-77", "Courier", "Widget 1"}));
    for (const char* absent : {"Batch L-204", "Thank you", "Our own long terms", "PRICE EACH"}) {
        EXPECT_FALSE(plain.contains(absent)) << absent;
    }
}

TEST(ClassicTradeDesign, PagesContinueAndCountOverTheDocument)
{
    PDF_NEED_TOOL("pdftotext");
    const QStringList pages = layoutPages(build(sample(90)), "three.pdf");
    // The count is exact, so a change of row height, margins or heading size may move it. It also
    // guards the indexing below.
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString top = pages[i].trimmed().section('\n', 0, 0);
        // Compares two booleans, so it fails both when page 1 has the continuation line and when a
        // later page lacks it.
        EXPECT_EQ(top.contains("Invoice INV-1042 (continued)"), i > 0) << top.toStdString();
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of 3").arg(i + 1)));
    }
    // The grid's header opens each page it continues on, above the next rows.
    EXPECT_TRUE(inOrder(pages[1], {"S.N.", "Description of Goods", "Amount", "Widget"}));
    // The totals and signatures follow the last row on the same page, Widget 90 being the last of
    // the ninety lines.
    EXPECT_TRUE(inOrder(pages[2], {"S.N.", "Description of Goods", "Amount", "Widget 90",
                                   "Grand Total", "Authorised Signatory"}));

    // Two copies in one document: the second one's only page continues the document.
    PdfDocument doc;
    InvoiceTemplateData copy = sample(1);
    copy.copyLabel = "Customer Copy";
    // The pages are added to doc, and the return value is ignored here; the PDF is made later by
    // finish().
    kbtest::wait(
        buildInvoiceTemplate(InvoiceDesign::classicTrade, copy, std::nullopt, std::nullopt, &doc));
    copy.copyLabel = "Store Copy";
    // A build into a shared document returns no bytes of its own. The document must be finished
    // only after both copies are in, or "of 2" could not be right on the first page.
    EXPECT_TRUE(kbtest::wait(buildInvoiceTemplate(InvoiceDesign::classicTrade, copy, std::nullopt,
                                                  std::nullopt, &doc))
                    .isEmpty());
    const QStringList both = layoutPages(doc.finish(), "copies.pdf");
    ASSERT_EQ(both.size(), 2);
    EXPECT_FALSE(both[0].contains("(continued)"));
    EXPECT_TRUE(inOrder(both[0], {"INVOICE - CUSTOMER COPY", "Page 1 of 2"}));
    EXPECT_TRUE(
        inOrder(both[1], {"Invoice INV-1042 (continued)", "INVOICE - STORE COPY", "Page 2 of 2"}));
}

} // namespace
