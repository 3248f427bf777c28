// The professional invoice as a reader of the PDF sees it.
#include "invoice_design_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/invoice_templates/invoice_template_designs.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>

namespace {

using namespace invoice_design_test;

// Colour and theme stay unset, and the null document pointer makes the builder return the finished
// PDF's bytes. Options come before the design so that tests can pass them and leave the design at
// its default.
QByteArray build(const InvoiceTemplateData& data,
                 std::optional<InvoiceDesignOptions> options = std::nullopt,
                 InvoiceDesign design = InvoiceDesign::professional)
{
    return kbtest::wait(
        buildInvoiceTemplate(design, data, std::nullopt, std::nullopt, nullptr, options));
}

// Invalid JSON becomes an empty object and so options that set nothing. A mistake in the settings
// text shows up only as a failed expectation on the page.
InvoiceDesignOptions options(const char* json)
{
    return InvoiceDesignOptions(QJsonDocument::fromJson(json).object().toVariantMap());
}

TEST(ProfessionalDesign, OnePageReadsInOrder)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(2);
    // An explicit zero, for which the "incl. discount" row is expected to stay away.
    d.money.discount = 0;
    d.copyLabel = "Customer Copy";
    const QStringList pages = layoutPages(build(d));
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0];
    // Each search starts where the previous match ended, so repeated amounts must occur again
    // further down. The unit price prints bare and the line's amount with a dollar sign. Two lines
    // of 10.00 give 20.00 untaxed, 1.00 tax at 5% and 21.00 in total.
    EXPECT_TRUE(inOrder(text, {"Northwind Market",
                               "12 Main St",
                               "Ada Lovelace",
                               "Invoice INV-1042",
                               "CUSTOMER COPY",
                               "Invoice Date",
                               "Mar 5, 2026",
                               "DESCRIPTION",
                               "QUANTITY",
                               "UNIT PRICE",
                               "TAXES",
                               "AMOUNT",
                               "[SKU-1] Widget 1",
                               "1 ea",
                               "10.00",
                               "GST 5%",
                               "$10.00",
                               "Untaxed Amount",
                               "$20.00",
                               "GST 5% on $20.00",
                               "$1.00",
                               "Total",
                               "$21.00",
                               "For Northwind Market",
                               "Customer Signature (goods received)",
                               "Name:",
                               "Date:",
                               "Authorized Signatory",
                               "hello@northwind.test",
                               "P# 555-0100",
                               "Page 1 / 1"}))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Please use the following communication for your payment: INV-1042"));
    EXPECT_TRUE(text.contains("Payment terms: Net 30"));
    // No payments: neither the paid nor the amount-due row, whatever the balance says.
    for (const char* absent :
         {"Paid", "Amount Due", "incl. discount", "incl. freight", "Ship Via", "FOB"}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
}

// The sample's total is 10.50, and 10.50 - 4 = 6.50 is the amount due. Discount and freight are
// expected above the total, the payment and the amount due below it. Discount and payment are
// stored as positive numbers and shown as negative.
TEST(ProfessionalDesign, PaymentsShowPaidAndAmountDue)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    d.money.discount = 2;
    d.money.shipping = 5;
    d.money.paid = 4;
    d.money.balanceDue = 6.5;
    const QString text = layoutPages(build(d)).value(0);
    EXPECT_TRUE(inOrder(text, {"incl. discount", "-$2.00", "incl. freight", "$5.00", "Total",
                               "Paid", "-$4.00", "Amount Due", "$6.50"}))
        << text.toStdString();
}

TEST(ProfessionalDesign, TwoPagesRepeatTheHeaderFromPageTwo)
{
    PDF_NEED_TOOL("pdftotext");
    // The row count is tied to the layout: 30 rows must overflow page one, fit on two pages and
    // leave the last row on page two. A change in row height may call for another number.
    const QStringList pages = layoutPages(build(sample(30)));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("Page 1 / 2"));
    EXPECT_TRUE(pages[1].contains("Page 2 / 2"));
    // Trimming removes leading blank space, so this is the first line of text on the page.
    const QString top = pages[1].trimmed().section('\n', 0, 0);
    EXPECT_TRUE(top.contains("Invoice INV-1042")) << top.toStdString();
    EXPECT_TRUE(top.contains("Northwind Market")) << top.toStdString();
    // The table header repeats above the rows it continues with.
    EXPECT_TRUE(inOrder(pages[1], {"DESCRIPTION", "AMOUNT", "Widget 30"}));
    // Page 1 starts with the letterhead, not a continuation header.
    EXPECT_FALSE(pages[0].trimmed().section('\n', 0, 0).contains("INV-1042"));
}

TEST(ProfessionalDesign, TheTitleFollowsTheDocument)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    d.title = "Credit Note";
    d.number = "CN-3";
    const QString credit = layoutPages(build(d)).value(0);
    EXPECT_TRUE(credit.contains("Credit Note CN-3"));
    // Looks for the word together with the number, because "Invoice Date" is a label of its own in
    // this design and a search for "Invoice" alone could match it.
    EXPECT_FALSE(credit.contains("Invoice CN-3"));
    // The template's own title wins; one equal to the stock label does not count.
    const QString own = layoutPages(build(d, options(R"({"title": "Refund Slip"})"))).value(0);
    EXPECT_TRUE(own.contains("Refund Slip CN-3"));
    // The data's title must still win here. If the stock word counted as the template's own title,
    // the heading would read "Invoice CN-3".
    const QString stock = layoutPages(build(d, options(R"({"title": "Invoice"})"))).value(0);
    EXPECT_TRUE(stock.contains("Credit Note CN-3"));
}

TEST(ProfessionalDesign, OptionsRenameAndHide)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    d.shipVia = "Courier";
    d.lines[0].description = "Batch L-204";
    // Without options ship via never shows.
    EXPECT_FALSE(layoutPages(build(d)).value(0).contains("Courier"));
    // Hiding the item column takes the product name with it, while the amount column is expected
    // to stay although it is switched off. Ship via has no print switch here: being named among
    // the options is enough for it to show.
    const QString text = layoutPages(build(d, options(R"({
        "fields": {"fob": {"print": true, "value": "Origin"}, "ship_via": {"label": "Carrier"}},
        "columns": {"item": {"print": false}, "amount": {"print": false},
                    "rate": {"label": "Price each"}},
        "footer": {"total_label": "Grand total", "tax": false}
    })")))
                             .value(0);
    // Labels stand in one row and their values in the row below, so both labels are read before
    // both values. Courier comes from the data and Origin from the options.
    EXPECT_TRUE(inOrder(text, {"Carrier", "FOB", "Courier", "Origin"})) << text.toStdString();
    EXPECT_TRUE(inOrder(text, {"QUANTITY", "PRICE EACH", "TAXES", "AMOUNT"}));
    EXPECT_FALSE(text.contains("DESCRIPTION"));
    EXPECT_FALSE(text.contains("Widget 1"));
    EXPECT_TRUE(text.contains("Grand total"));
    // The "on" is needed in the search: the taxes column is still printed and holds "GST 5%" for
    // the line, while only the tax row of the totals reads "GST 5% on" an amount.
    EXPECT_FALSE(text.contains("GST 5% on"));
}

TEST(ProfessionalDesign, IntoAddsPagesCountedWithTheDocument)
{
    PDF_NEED_TOOL("pdftotext");
    PdfDocument doc;
    // Puts one page into the document first, so the invoice starts on page two and both the page
    // count and the continuation header can be checked.
    PdfFlow before(std::nullopt, PdfPage::letter());
    before.add(PdfText("Earlier page"));
    before.into(doc);
    const QByteArray answer = kbtest::wait(buildInvoiceTemplate(
        InvoiceDesign::professional, sample(1), QColor("#1E3A5F"), std::nullopt, &doc));
    // With a document given, the pages go into it and no bytes come back; the caller finishes the
    // document.
    EXPECT_TRUE(answer.isEmpty());
    const QStringList pages = layoutPages(doc.finish(), "into.pdf");
    ASSERT_EQ(pages.size(), 2);
    // The footer's company facts, as drawn.
    EXPECT_TRUE(doc.pageTexts().value(1).contains("hello@northwind.test   |   P# 555-0100"));
    // The count covers the whole document, including the page added before the invoice.
    EXPECT_TRUE(pages[1].contains("Page 2 / 2"));
    // Not the document's first page: the continuation header shows.
    EXPECT_TRUE(pages[1].trimmed().section('\n', 0, 0).contains("Invoice INV-1042"));
}

TEST(ProfessionalDesign, PaperFollowsTheData)
{
    PDF_NEED_TOOL("pdfinfo");
    // toSize rounds to whole points. A PDF without pages gives an invalid size, which matches
    // neither paper.
    const auto pageSize = [](const QByteArray& pdf, const QString& name) {
        return pdftest::pageSizes(pdftest::save(pdf, name)).value(0).toSize();
    };
    InvoiceTemplateData d = sample(1);
    // Letter paper is 8.5 by 11 inches, at 72 points to the inch 612 by 792.
    EXPECT_EQ(pageSize(build(d), "letter.pdf"), QSize(612, 792));
    d.isA4 = true;
    // A4 is 210 by 297 mm, about 595.28 by 841.89 points, which rounds to 595 by 842.
    EXPECT_EQ(pageSize(build(d), "a4.pdf"), QSize(595, 842));
}

TEST(ProfessionalDesign, LogoOrInitials)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = sample(1);
    d.company.logo = QByteArray("not a picture");
    // A logo that does not decode leaves the initials; the invoice still prints.
    EXPECT_TRUE(inOrder(layoutPages(build(d)).value(0), {"NM", "Northwind Market"}));

    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QByteArray png;
    // The buffer writes straight into png, so the encoded picture can be handed over as logo bytes
    // without a file.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    d.company.logo = png;
    const QString withLogo = layoutPages(build(d)).value(0);
    // The search is case-sensitive, so "NM" matches the initials but not the company's name.
    EXPECT_FALSE(withLogo.contains("NM"));
    EXPECT_TRUE(withLogo.contains("Northwind Market"));
    // The template's logo switch hides the logo and the initials alike.
    d.company.logo.reset();
    // The logo has been taken out again, so the initials would show if the switch did not hide
    // them too.
    const QString hidden =
        layoutPages(build(d, options(R"({"company": {"logo": false}})"))).value(0);
    EXPECT_FALSE(hidden.contains("NM"));
    EXPECT_TRUE(hidden.contains("Northwind Market"));
}

TEST(ProfessionalDesign, FirstPageLooksAsDrawn)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // Loaded and passed directly, because build() leaves the theme unset.
    const std::optional<PdfTheme> theme = kbtest::wait(pdfTheme());
    InvoiceTemplateData d = sample(3);
    d.dueDate = d.date.addDays(30);
    d.poNumber = "PO-77";
    d.money.discount = 3;
    d.money.shipping = 4.5;
    d.money.paid = 10;
    d.money.balanceDue = 22.5;
    d.footerText = "Goods remain ours until paid in full.";
    // Shares its name with the bill-to party but has its own address line, so the two blocks
    // differ in the picture.
    InvoiceParty ship;
    ship.name = "Ada Lovelace";
    ship.lines = {"Loading dock 2"};
    d.shipTo = ship;
    const QByteArray pdf = kbtest::wait(
        buildInvoiceTemplate(InvoiceDesign::professional, d, std::nullopt, theme, nullptr));
    EXPECT_TRUE(purchase_docs::matchesGolden(pdf, "invoice_professional", 50, "sales_pdf"));
}

} // namespace
