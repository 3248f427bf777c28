// The modern invoice as a reader of the PDF sees it, and its total label for the business's
// home currency over the books stand-in.
#include "../retail/books_fixture.h"
#include "invoice_design_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/invoice_templates/invoice_template_designs.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/business_currencies.h"
#include "retail/services/tax_catalog.h"

#include <QJsonDocument>

namespace {

using namespace invoice_design_test;
using purchase_docs::inOrder;

// Blocks until the asynchronous builder is done. The null document pointer makes it return the
// PDF's bytes, which layoutPages reads back. Passing no options is not the same as passing empty
// ones: OptionsRenameAndHide uses options("{}") to reach the case where options exist but set
// nothing.
QByteArray build(const InvoiceTemplateData& data,
                 std::optional<InvoiceDesignOptions> options = std::nullopt,
                 std::optional<QColor> colour = std::nullopt)
{
    return kbtest::wait(
        buildInvoiceTemplate(InvoiceDesign::modern, data, colour, std::nullopt, nullptr, options));
}

// Text that is not valid JSON parses to an empty object, so a typo in a test's settings gives
// options that set nothing instead of an error here.
InvoiceDesignOptions options(const char* json)
{
    return InvoiceDesignOptions(QJsonDocument::fromJson(json).object().toVariantMap());
}

// The currency is set on the data itself, so tests that expect "Total CAD" do not need the books
// set up by ModernDesignOverBooks.
InvoiceTemplateData cadSample(int lines = 2)
{
    InvoiceTemplateData d = sample(lines);
    d.currency = "CAD";
    return d;
}

TEST(ModernDesign, OnePageReadsInOrder)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = cadSample(2);
    d.lines[0].description = "Batch L-204";
    // A line without a SKU shows that the dot between name and SKU goes along with it.
    d.lines[1].sku.clear();
    d.poNumber = "PO-77";
    d.copyLabel = "Customer Copy";
    d.notes = "Thank you for your order.";
    d.footerText = "Goods remain ours until paid in full.";
    const QStringList pages = layoutPages(build(d));
    // Has to be an ASSERT, because pages[0] below would read out of range on an empty list.
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0];
    // A using-declaration in this namespace makes inOrder mean purchase_docs::inOrder here, not
    // the one in invoice_design_test. The parts follow the page row by row, so the company's
    // address lines alternate with the heading's facts. NM is the company's initials, and with no
    // due date set the due line carries only the terms.
    EXPECT_TRUE(inOrder(text, {"NM", "Invoice", "Northwind Market", "INV-1042", "12 Main St",
                               "CUSTOMER COPY", "Springfield, ON", "Issued Mar 5, 2026",
                               "Due  \u00B7  Net 30"}));
    // The customer's name and address are listed twice because the sample sets no ship-to party,
    // and the bill-to party is then expected in both blocks.
    EXPECT_TRUE(inOrder(text, {"BILL TO", "SHIP TO", "DETAILS", "Ada Lovelace", "Ada Lovelace",
                               "P.O.", "PO-77", "4 Analytical Row", "4 Analytical Row"}));
    // The item cell: the name, the SKU after a dot, and the description on its own line.
    EXPECT_TRUE(
        inOrder(text, {"ITEM", "QTY", "RATE", "TAX", "AMOUNT", "Widget 1  \u00B7  SKU-1", "1",
                       "10.00", "GST 5%", "10.00", "Batch L-204", "Widget 2", "10.00"}));
    EXPECT_FALSE(text.contains(QStringLiteral("Widget 2  \u00B7")));
    // Two lines of 10.00 make the subtotal 20.00, 5% of that is 1.00, and the total is 21.00.
    EXPECT_TRUE(inOrder(text, {"NOTE", "Thank you for your order.", "Subtotal", "$20.00", "GST 5%",
                               "$1.00", "Total CAD", "$21.00"}));
    // No tax number: its place keeps the blank and both separators.
    EXPECT_TRUE(
        inOrder(text, {"Goods remain ours until paid in full.", "For Northwind Market",
                       "Customer Signature (goods received)", "Authorized Signatory",
                       "Northwind Market  \u00B7    \u00B7  hello@northwind.test", "Page 1 of 1"}));
    // The search is case-sensitive, which matters here: the footer text holds "paid" in lower case
    // and must not count as the Paid row. The sample does set a balance due of 21.00, so a balance
    // without a payment is expected to print no row.
    for (const char* absent : {"Paid", "Balance due", "Discount", "Freight", "Ship via", "FOB"}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
}

TEST(ModernDesign, TheTotalLabelNamesTheHomeCurrency)
{
    PDF_NEED_TOOL("pdftotext");
    const struct {
        const char* currency;
        const char* json; // the template's settings, or none
        const char* label;
    } cases[] = {
        {"CAD", nullptr, "Total CAD"},
        {"USD", nullptr, "Total USD"},
        {"", nullptr, "Total"},
        // A label equal to the stock one is no label of the template's own.
        {"CAD", R"({"footer": {"total_label": "Total"}})", "Total CAD"},
        {"CAD", R"({"footer": {"total_label": "Grand total"}})", "Grand total"},
    };
    // One line of 10.00 with 5% tax gives the $10.50 that must follow each label.
    for (const auto& c : cases) {
        InvoiceTemplateData d = sample(1);
        d.currency = QString::fromLatin1(c.currency);
        // A case without JSON passes no options at all, not an empty set.
        const std::optional<InvoiceDesignOptions> o =
            c.json ? std::optional(options(c.json)) : std::nullopt;
        const QString text = layoutPages(build(d, o)).value(0);
        EXPECT_TRUE(inOrder(text, {c.label, "$10.50"})) << c.currency << " " << c.label;
        // "Total" also matches the start of "Total CAD", so the ordered check alone would accept
        // the currency where a plain label is expected. This second check rules that out for the
        // other labels.
        if (QString::fromLatin1(c.label) != QLatin1String("Total CAD")) {
            EXPECT_FALSE(text.contains("Total CAD")) << c.currency << " " << c.label;
        }
    }
}

// The balance fits the payment, 10.50 - 4 = 6.50. Discount and freight are not worked into the
// total, whose amount is not checked here. Discount and paid are given as positive numbers and
// print with a minus sign.
TEST(ModernDesign, PaymentsShowPaidAndBalanceDue)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = cadSample(1);
    d.money.paid = 4;
    d.money.balanceDue = 6.5;
    d.money.discount = 2;
    d.money.shipping = 5;
    EXPECT_TRUE(inOrder(layoutPages(build(d)).value(0),
                        {"Discount", "-$2.00", "Freight", "$5.00", "Total CAD", "Paid", "-$4.00",
                         "Balance due", "$6.50"}));
    // The template may switch the paid row off and keep the balance.
    const QString text =
        layoutPages(build(d, options(R"({"footer": {"payments": false}})"))).value(0);
    EXPECT_FALSE(text.contains("Paid"));
    EXPECT_TRUE(text.contains("Balance due"));
}

TEST(ModernDesign, OptionsRenameAndHide)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d = cadSample(1);
    d.lines[0].description = "Batch L-204";
    d.shipVia = "Courier";
    // The amount column is switched off here, yet AMOUNT is still expected below: this design
    // keeps that column. The FOB value comes from the options alone, while the ship-via value
    // comes from the data and only its label is replaced.
    const QString text = layoutPages(build(d, options(R"({
        "fields": {"bill_to": {"print": false}, "date": {"label": "Dated"},
                   "ship_to": {"label": "deliver to"},
                   "fob": {"value": "Origin"}, "ship_via": {"label": "Carrier"}},
        "columns": {"qty": {"label": "pieces"}, "tax": {"print": false},
                    "description": {"print": false}, "amount": {"print": false}},
        "footer": {"tax_label": "Sales tax"}
    })")))
                             .value(0);
    // Column labels from the template are upper-cased; hidden columns and parts leave.
    EXPECT_TRUE(inOrder(text, {"ITEM", "PIECES", "RATE", "AMOUNT", "Widget 1"}));
    EXPECT_TRUE(inOrder(text, {"Dated Mar 5, 2026", "DELIVER TO", "DETAILS", "Carrier", "Courier",
                               "FOB", "Origin", "Sales tax", "$0.50"}));
    // "GST 5%" would appear both in the tax column and as the label of the tax total, so it is
    // gone only if the column is hidden and the label is replaced.
    for (const char* absent : {"TAX ", "Batch L-204", "BILL TO", "GST 5%"}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
    // With options, no due date and no terms, the due line goes.
    d.terms.clear();
    // The sample has no due date, so clearing the terms leaves the line nothing to show. Options
    // must be present, even if empty, for this case.
    EXPECT_FALSE(layoutPages(build(d, options("{}"))).value(0).contains("Due"));
}

TEST(ModernDesign, HeadingFollowsTheDocumentAndRepeatsOnLaterPages)
{
    PDF_NEED_TOOL("pdftotext");
    // Forty rows must run past page one, and the last row must land on page two for the Widget 40
    // check to hold.
    InvoiceTemplateData d = cadSample(40);
    d.title = "Credit Note";
    d.number = "CN-3";
    const QStringList pages = layoutPages(build(d));
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(inOrder(pages[0], {"Credit Note", "CN-3"}));
    EXPECT_FALSE(pages[0].contains("Invoice"));
    // Trimming drops the blank space before the first text, so section 0 is the page's first
    // printed line.
    const QString top = pages[1].trimmed().section('\n', 0, 0);
    EXPECT_TRUE(inOrder(top, {"Credit Note CN-3", "Ada Lovelace"})) << top.toStdString();
    EXPECT_TRUE(inOrder(pages[1], {"ITEM", "AMOUNT", "Widget 40"}));
    // Catches an upper-cased invoice heading as well as the sample's INV-1042 number.
    EXPECT_FALSE(pages[1].contains("INV"));
    // The template's own title wins.
    const QString own = layoutPages(build(d, options(R"({"title": "Refund"})"))).value(0);
    EXPECT_TRUE(inOrder(own, {"Refund", "CN-3"}));
    EXPECT_FALSE(own.contains("Credit Note"));
}

TEST(ModernDesign, FirstPageLooksAsDrawn)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // build() passes no theme, so this test loads one and calls the builder directly.
    const std::optional<PdfTheme> theme = kbtest::wait(pdfTheme());
    InvoiceTemplateData d = cadSample(3);
    d.lines[0].description = "Batch L-204 | expires Mar 5, 2027";
    d.dueDate = d.date.addDays(30);
    d.poNumber = "PO-77";
    d.shipVia = "Courier";
    d.money.discount = 3;
    d.money.paid = 10;
    // Set by hand: 30.00 plus 1.50 tax, less 3.00 discount and 10.00 paid, is 18.50. All figures
    // here are drawn on the page, so changing one also changes the picture compared with the
    // golden.
    d.money.balanceDue = 18.5;
    d.notes = "Thank you for your order.";
    const QByteArray pdf =
        kbtest::wait(buildInvoiceTemplate(InvoiceDesign::modern, d, std::nullopt, theme, nullptr));
    EXPECT_TRUE(purchase_docs::matchesGolden(pdf, "invoice_modern", 50, "sales_pdf"));
}

// The label comes from the business the sale belongs to, as the invoice values read it.
class ModernDesignOverBooks : public retailtest::BooksTest {
protected:
    // These caches are reached through static calls and outlive a single test, so they are emptied
    // once the base fixture is up and before anything reads a business.
    void SetUp() override
    {
        BooksTest::SetUp();
        BusinessCurrencies::reset();
        TaxCatalog::instance().reset();
        QbPrefs::forget();
        forgetLetterheads();
    }
    // Empties the same caches again so that no later test sees the business chosen here. The base
    // fixture goes last, the reverse of SetUp.
    void TearDown() override
    {
        BusinessCurrencies::reset();
        TaxCatalog::instance().reset();
        QbPrefs::forget();
        forgetLetterheads();
        BooksTest::TearDown();
    }

    // Takes the path a stored sale takes, through invoiceTemplateDataFromTx, instead of sample().
    // The sale names no currency, so the one in the label has to come from the current business.
    QString modernText()
    {
        const QJsonObject sale{{"invoice_no", "INV-9"}, {"final_total", "0"}};
        const InvoiceTemplateData d = kbtest::wait(invoiceTemplateDataFromTx(sale));
        return layoutPages(build(d)).value(0);
    }
};

TEST_F(ModernDesignOverBooks, ACadAndAUsdBusiness)
{
    PDF_NEED_TOOL("pdftotext");
    EXPECT_TRUE(modernText().contains("Total CAD"));

    backend->addCredential(QStringLiteral("Bearer t2"), {books::kSecondCompany});
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer t2"))));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), books::kSecondCompany));
    BusinessCurrencies::reset();
    const QString usd = modernText();
    EXPECT_TRUE(usd.contains("Total USD")) << usd.toStdString();
    // Looks for the bare code, so CAD left over anywhere on the page fails the test, not just in
    // the total label.
    EXPECT_FALSE(usd.contains("CAD"));
}

} // namespace
