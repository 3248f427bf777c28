// The tax invoice template design as a reader of the PDF sees it, and its colours as drawn.
#include "invoice_design_build.h"

namespace {

using namespace invoice_design_test;

// Colour comes before options here, unlike the build helpers of the other design tests, so a test
// that passes only options must give std::nullopt for the colour.
QByteArray build(const InvoiceTemplateData& data, std::optional<QColor> colour = std::nullopt,
                 std::optional<InvoiceDesignOptions> options = std::nullopt)
{
    return buildDesign(InvoiceDesign::taxInvoice, data, colour, std::move(options));
}

// The call is qualified because this function hides the helper of the same name from
// invoice_design_test. `before` is how many strings ahead of the anchor the result starts and
// `count` how many it holds: "Widget 2" with 2 and 8 gives the row from its number "2" to its
// amount.
QStringList drawnRow(const InvoiceTemplateData& data, const QString& anchor, int before, int count)
{
    return invoice_design_test::drawnRow(InvoiceDesign::taxInvoice, data, anchor, before, count);
}

// Every call writes the same file name, which works because the text is read back before the next
// call. A PDF without pages gives an empty string.
QString pageOne(const QByteArray& pdf)
{
    return layoutPages(pdf, "tax_template.pdf").value(0);
}

// Pixels of `image` within 2 levels of `colour` on every channel.
int pixelsOf(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // All three channels must be close. The tolerance leaves room for small differences in
            // the rendered colour and still tells the tints used in the tests apart.
            if (std::abs(c.red() - colour.red()) <= 2 &&
                std::abs(c.green() - colour.green()) <= 2 &&
                std::abs(c.blue() - colour.blue()) <= 2) {
                ++count;
            }
        }
    }
    return count;
}

TEST(TaxInvoiceDesign, OnePageReadsInOrder)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(2);
    d.copyLabel = "Customer Copy";
    d.company.website = "northwind.test";
    d.company.taxNumber = "123456789 RT0001";
    // Thirty days after Mar 5 is Apr 4, 2026, the due date expected in the facts row.
    d.dueDate = d.date.addDays(30);
    d.poNumber = "PO-77";
    d.rep = "Sam"; // never printed
    const QString text = pageOne(build(d));
    // Blocks that stand side by side are read row by row. The tax summary's headings are followed
    // by the subtotal from the totals block, and "GST 5%" appears first with its taxable 20.00 and
    // tax of 1.00, then again as a totals row. The facts go from PO-77 straight to BILL TO, since
    // the Rep heading has no value under it.
    EXPECT_TRUE(inOrder(text, {"Northwind Market",
                               "TAX INVOICE",
                               "12 Main St",
                               "CUSTOMER COPY",
                               "Springfield, ON",
                               "123456789 RT0001",
                               "555-0100 \u00B7 hello@northwind.test \u00B7 northwind.test",
                               "Invoice #",
                               "Date",
                               "Due date",
                               "Terms",
                               "P.O. No.",
                               "Rep",
                               "INV-1042",
                               "Mar 5, 2026",
                               "Apr 4, 2026",
                               "Net 30",
                               "PO-77",
                               "BILL TO",
                               "SHIP TO",
                               "Ada Lovelace",
                               "Ada Lovelace",
                               "#",
                               "Code",
                               "Description",
                               "Qty",
                               "U/M",
                               "Rate",
                               "Tax",
                               "Amount",
                               "SKU-1",
                               "Widget 1",
                               "Tax",
                               "Taxable",
                               "Tax amount",
                               "Subtotal",
                               "$20.00",
                               "GST 5%",
                               "$20.00",
                               "$1.00",
                               "GST 5%",
                               "$1.00",
                               "Amount in words: Twenty-one dollars only",
                               "TOTAL",
                               "$21.00",
                               "For Northwind Market",
                               "Customer Signature (goods received)",
                               "Authorized Signatory",
                               "Invoice INV-1042 \u00B7 Northwind Market",
                               "Page 1 of 1"}))
        << text.toStdString();
    // Compares the exact strings of the row, which the ordered search above cannot do: it would
    // accept extra text between the cells.
    EXPECT_EQ(drawnRow(d, "Widget 2", 2, 8),
              QStringList({"2", "SKU-2", "Widget 2", "1", "ea", "10.00", "GST 5%", "10.00"}));
    // The drawn contact line has two spaces on each side of a dot, where the pdftotext output
    // above shows one, so the exact spacing is checked here.
    EXPECT_EQ(drawnRow(d, "Springfield, ON", 0, 2),
              QStringList({"Springfield, ON",
                           "555-0100  \u00B7  hello@northwind.test  \u00B7  northwind.test"}));
    // The Rep cell stays empty; no payments, terms, discount or freight.
    for (const char* absent : {"Sam", "Paid", "BALANCE DUE", "Terms & conditions", "Discount",
                               "Freight", "(continued)"}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
}

TEST(TaxInvoiceDesign, PaymentsNotesAndTerms)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    // The sample has no website either, so the e-mail address is all that is left for the contact
    // line.
    d.company.phone.clear();
    d.money.subtotal = 95;
    d.money.discount = 2;
    d.money.shipping = 7;
    d.money.taxes.clear();
    // The extra row is expected to print even though its amount is zero.
    d.money.extras = {{"Surcharge", 0}};
    // The figures add up: 95 - 2 + 7 + 0 = 100, and 100 less the 25 paid leaves 75.
    d.money.total = 100;
    d.money.paid = 25;
    d.money.balanceDue = 75;
    d.notes = "Thank you for your business";
    d.footerText = "Goods remain ours until paid in full.";
    const QString text = pageOne(build(d));
    EXPECT_TRUE(
        inOrder(text, {"Subtotal", "$95.00", "Discount", "-$2.00", "Freight", "$7.00", "Surcharge",
                       "$0.00", "TOTAL", "$100.00", "Paid", "-$25.00", "BALANCE DUE", "$75.00",
                       "Terms & conditions", "Goods remain ours until paid in full."}))
        << text.toStdString();
    // The amount in words and the notes are checked apart from the totals because the two blocks
    // stand side by side and their rows mix in the page text.
    EXPECT_TRUE(inOrder(text, {"Tax amount", "Amount in words: One hundred dollars only",
                               "Thank you for your business"}));
    // An e-mail alone is the contact line, without separators.
    EXPECT_EQ(drawnRow(d, "Springfield, ON", 0, 2),
              QStringList({"Springfield, ON", "hello@northwind.test"}));
    // Without tax rows the summary is its heading row alone, and the totals have none.
    EXPECT_EQ(
        drawnRow(d, "Tax amount", 2, 6),
        QStringList({"Tax", "Taxable", "Tax amount", "Amount in words: One hundred dollars only",
                     "Thank you for your business", "Subtotal"}));
}

TEST(TaxInvoiceDesign, ATwoLineDescriptionFillsThreeLines)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    // The line break splits the description in two, and with the name that makes three lines in
    // the cell. The "|" is ordinary text and must survive.
    d.lines[0].description = "Batch L-204 | expires Mar 5, 2026\nSerial: A1, A2";
    const QString text = pageOne(build(d));
    EXPECT_TRUE(lineOf(text, "Widget 1").contains("SKU-1"));
    EXPECT_TRUE(lineOf(text, "Widget 1", 1).contains("Batch L-204 | expires Mar 5, 2026"))
        << text.toStdString();
    // If the cell had fewer lines, lineOf would return some other row, or an empty string past the
    // end of the page, and the check would fail.
    EXPECT_TRUE(lineOf(text, "Widget 1", 2).contains("Serial: A1, A2"));
}

TEST(TaxInvoiceDesign, AccentAndTintAsDrawn)
{
    PDF_NEED_TOOL("pdftoppm");
    // For a given colour the expected tint fits 12% of it over white: the red of #2B3A67 is 43,
    // and 255 - 0.12 × 212 = 229.56 rounds to 230, or E6. With no colour given the accent is the
    // same as in the second case, but the tint is a separate one.
    const struct {
        std::optional<QColor> given;
        QColor accent;
        QColor tint;
    } cases[] = {
        {std::nullopt, QColor("#2B3A67"), QColor("#E9EDF6")},
        {QColor("#2B3A67"), QColor("#2B3A67"), QColor("#E6E7ED")},
        {QColor("#7A1F2B"), QColor("#7A1F2B"), QColor("#EFE4E6")},
    };
    for (const auto& c : cases) {
        // Names the file after the colour without its "#", such as 7a1f2b, so each case has its
        // own PDF.
        const QString name = c.given ? c.given->name().mid(1) : QStringLiteral("none");
        const QImage page =
            pdftest::render(pdftest::save(build(sample(2), c.given), name + ".pdf"), 1, 50);
        // A failed render would have no pixels to count, so it is reported as such instead of as a
        // wrong colour.
        ASSERT_FALSE(page.isNull());
        // The facts and tax headings and the total row are filled with the tint, the strips and
        // the grid header with the accent.
        EXPECT_GT(pixelsOf(page, c.tint), 1000) << name.toStdString();
        EXPECT_GT(pixelsOf(page, c.accent), 1000) << name.toStdString();
    }
    // The default tint is not the tint of the default accent.
    const QImage explicitAccent =
        pdftest::render(pdftest::save(build(sample(2), QColor("#2B3A67")), "explicit.pdf"), 1, 50);
    // Zero can be demanded because the two tints differ by 3, 6 and 9 levels in red, green and
    // blue, beyond the 2 that pixelsOf allows.
    EXPECT_EQ(pixelsOf(explicitAccent, QColor("#E9EDF6")), 0);
}

TEST(TaxInvoiceDesign, ACreditNoteIsNotHeadedAsAnInvoice)
{
    PDF_NEED_TOOL("pdftotext");
    // Enough rows for at least one continuation page, since the heading there is drawn separately
    // from the one on page one and must follow the title too.
    InvoiceTemplateData d = sample(60);
    d.title = "Credit Note";
    d.number = "CN-3";
    const QStringList pages = layoutPages(build(d), "credit.pdf");
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("CREDIT NOTE"));
    EXPECT_TRUE(pages[1].trimmed().section('\n', 0, 0).contains("CREDIT NOTE CN-3 (continued)"));
    // Goes through every page, so a continuation header that ignored the document's title would be
    // caught.
    for (const QString& page : pages) {
        EXPECT_FALSE(page.contains("TAX INVOICE")) << page.toStdString();
    }
    // A template's own title wins.
    EXPECT_TRUE(pageOne(build(d, std::nullopt, designOptions(R"({"title": "Refund Slip"})")))
                    .contains("REFUND SLIP"));
}

// Covers fields, columns, footer and company settings. The title is left out on purpose of this
// set of options: it is the setting that ACreditNoteIsNotHeadedAsAnInvoice expects to take effect.
TEST(TaxInvoiceDesign, OptionsChangeNothing)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(2);
    d.company.website = "northwind.test";
    d.dueDate = d.date.addDays(30);
    d.poNumber = "PO-77";
    d.notes = "Thank you";
    d.lines[0].description = "Batch L-204";
    // A ship-to party that differs from the bill-to party, so hiding or replacing the block would
    // change the text.
    InvoiceParty ship;
    ship.name = "Loading Dock 2";
    d.shipTo = ship;
    const QString plain = pageOne(build(d));
    const QString styled = pageOne(build(d, std::nullopt, designOptions(R"({
        "fields": {"due_date": {"print": false}, "terms": {"print": false},
                   "po_number": {"print": false}, "ship_to": {"print": false},
                   "rep": {"label": "Agent"}},
        "columns": {"qty": {"print": false}, "description": {"print": false},
                    "rate": {"label": "Price each"}},
        "footer": {"total_label": "Grand total due", "tax_label": "All taxes", "tax": false,
                   "message": false, "long_text": "Our own long terms", "balance": false},
        "company": {"name": false, "address": false, "email": false, "website": false,
                    "tax_number": false, "logo": false}
    })")));
    // Compares the whole page text, so a change in any label, value or order fails, not only in
    // the parts named in the options.
    EXPECT_EQ(styled, plain);
    // Shows that the values the options tried to hide really are on the page; otherwise two pages
    // that both lacked them would also be equal.
    EXPECT_TRUE(
        inOrder(plain, {"Apr 4, 2026", "PO-77", "Loading Dock 2", "Batch L-204", "Thank you"}));
}

TEST(TaxInvoiceDesign, PagesContinueAndCountOverTheDocument)
{
    PDF_NEED_TOOL("pdftotext");
    const QStringList pages = layoutPages(build(sample(60)), "long.pdf");
    ASSERT_GE(pages.size(), 2);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString top = pages[i].trimmed().section('\n', 0, 0);
        // One comparison covers both sides: page one must not have the continuation header and
        // each later page must.
        EXPECT_EQ(top.contains("TAX INVOICE INV-1042 (continued)"), i > 0) << top.toStdString();
        EXPECT_TRUE(
            pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size())));
    }
    EXPECT_TRUE(inOrder(pages[1], {"Code", "Description", "Amount", "Widget"}));

    // Both copies go into one document. The second starts on page two, so it carries the
    // continuation header although it is the first page of its own invoice.
    PdfDocument doc;
    InvoiceTemplateData copy = sample(1);
    for (const char* label : {"Customer Copy", "Store Copy"}) {
        copy.copyLabel = label;
        // The result is not used, because with a document given the pages are added to it and read
        // after finish().
        kbtest::wait(buildInvoiceTemplate(InvoiceDesign::taxInvoice, copy, std::nullopt,
                                          std::nullopt, &doc));
    }
    const QStringList both = layoutPages(doc.finish(), "copies.pdf");
    ASSERT_EQ(both.size(), 2);
    // Page one already shows a total of 2, though the second copy was added after it was built.
    EXPECT_TRUE(inOrder(both[0], {"CUSTOMER COPY", "Page 1 of 2"}));
    EXPECT_FALSE(both[0].contains("(continued)"));
    EXPECT_TRUE(
        inOrder(both[1], {"TAX INVOICE INV-1042 (continued)", "STORE COPY", "Page 2 of 2"}));
}

} // namespace
