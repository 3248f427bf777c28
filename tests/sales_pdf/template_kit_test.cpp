// The shared blocks of the invoice designs and the reading of a form template's settings.
#include "invoice_design_fixture.h"
#include "retail/print/invoice_templates/invoice_template_designs.h"
#include "retail/print/invoice_templates/invoice_template_kit.h"

#include <QJsonDocument>

namespace {

using namespace invoice_design_test;

// JSON that does not parse gives a null document whose object() is empty, so a typo in a test's
// text reads as a template without settings and not as a parse error.
InvoiceDesignOptions options(const char* json)
{
    return InvoiceDesignOptions(QJsonDocument::fromJson(json).object().toVariantMap());
}

// The texts a flow of these items draws, over all pages.
QStringList drawn(const QList<PdfItem>& items)
{
    PdfDocument doc;
    PdfFlow flow(std::nullopt, PdfPage::letter());
    for (const PdfItem& item : items) {
        flow.add(item);
    }
    // The flow is laid into the document and the document finished before pageTexts() is read. The
    // pages are then joined in order, so a page break does not show in the returned list.
    flow.into(doc);
    EXPECT_FALSE(doc.finish().isEmpty());
    QStringList all;
    for (const QStringList& page : doc.pageTexts()) {
        all << page;
    }
    return all;
}

TEST(TemplateKit, TintOfMixesTowardsWhite)
{
    // A share of 0.09 keeps 9% of each channel's distance from white, rounded to the nearest
    // value. Red 0x7A is 122, so 255 - 133 * 0.09 = 243.03, which is f3; green is 234.84 and
    // rounds up to 235, which is eb.
    EXPECT_EQ(tintOf(QColor("#7A1F2B"), 0.09).name(), "#f3ebec");
    EXPECT_NE(tintOf(QColor("#7A1F2B"), 0.09), QColor("#F7ECEE"));
    EXPECT_EQ(tintOf(QColor("#7A1F2B"), 0).name(), "#ffffff");
    EXPECT_EQ(tintOf(QColor("#7A1F2B"), 1).name(), "#7a1f2b");
    // The tint is a mixed opaque colour, not the base colour with a low alpha.
    EXPECT_EQ(tintOf(QColor("#7A1F2B"), 0.09).alpha(), 255);
}

TEST(TemplateKit, InitialsOfTheFirstTwoRealWords)
{
    // Runs of spaces make no empty words, and the third word is dropped. One word gives one
    // letter, and a blank name gives an empty string instead of a placeholder.
    EXPECT_EQ(invoice_kit::logoInitials("  northwind   market  co"), "NM");
    EXPECT_EQ(invoice_kit::logoInitials("acme"), "A");
    EXPECT_EQ(invoice_kit::logoInitials("   "), "");
}

TEST(TemplateKit, TaxLinesWithAndWithoutTheBase)
{
    InvoiceTemplateData d;
    // The numbers are the taxed base and the tax itself. A return can make both negative: 5% of
    // -250 is -12.5, and the minus sign goes before the currency sign.
    d.money.taxes = {{"GST 5%", -250, -12.5}, {"PST 7%", 100, 7}};
    const QList<invoice_kit::TaxRow> withBase = invoice_kit::taxLines(d, true);
    ASSERT_EQ(withBase.size(), 2);
    EXPECT_EQ(withBase[0].first, "GST 5% on -$250.00");
    EXPECT_EQ(withBase[0].second, "-$12.50");
    EXPECT_EQ(invoice_kit::taxLines(d, false)[1], invoice_kit::TaxRow("PST 7%", "$7.00"));
    // No taxes means no rows at all, so a design gets no zero line to draw.
    EXPECT_TRUE(invoice_kit::taxLines(InvoiceTemplateData(), true).isEmpty());
}

TEST(TemplateKit, BlocksDrawOnlyWhatTheyHold)
{
    InvoiceParty bare;
    bare.name = "Ada Lovelace";
    // The comparison is with the whole list, so an empty line drawn for a missing address or
    // contact would fail here.
    EXPECT_EQ(drawn({invoice_kit::partyBlock(bare, 9)}), QStringList{"Ada Lovelace"});

    // An empty SKU must not leave empty brackets in front of the name, and an empty description
    // adds no text of its own.
    InvoiceLine noSku = line("", "Widget", 1, 1);
    InvoiceLine withSku = line("W-1", "Gadget", 1, 1);
    withSku.description = "Batch L-204";
    EXPECT_EQ(drawn({invoice_kit::itemCell(noSku), invoice_kit::itemCell(withSku)}),
              (QStringList{"Widget", "[W-1] Gadget", "Batch L-204"}));

    InvoiceTemplateData d;
    d.company.name = "Northwind Market";
    d.signatures.authorised = "Store Manager";
    EXPECT_EQ(drawn({invoice_kit::standardSignatures(d)}),
              (QStringList{"Customer Signature (goods received)",
                           "Name:", "Date:", "For Northwind Market", "Store Manager"}));
}

TEST(TemplateKit, PageFooterCountsTheWholeDocument)
{
    PDF_NEED_TOOL("pdftotext");
    InvoiceTemplateData d;
    d.number = "INV-7";
    d.company.name = "Northwind Market";
    PdfDocument doc;
    // Two flows of 2 and 3 pages go into one document. Index 2 is therefore the first page of the
    // second flow, and its footer must read 3 of 5, not 1 of 3.
    for (int pages : {2, 3}) {
        PdfFlow flow(std::nullopt, PdfPage::letter());
        flow.footer([d](const PdfPageInfo& page) { return invoice_kit::pageFooter(page, d); });
        for (int i = 0; i < pages; ++i) {
            // A flow already has its first page, so a break before every body would give one page
            // too many.
            if (i > 0) {
                flow.newPage();
            }
            flow.add(PdfText(QStringLiteral("body %1").arg(i)));
        }
        flow.into(doc);
    }
    const QStringList pages = layoutPages(doc.finish(), "footer.pdf");
    ASSERT_EQ(pages.size(), 5);
    EXPECT_TRUE(pages[2].contains("Page 3 of 5"));
    EXPECT_TRUE(doc.pageTexts().value(2).contains(
        QString::fromUtf8("Invoice INV-7  \u00B7  Northwind Market")))
        << doc.pageTexts().value(2).join('|').toStdString();
}

TEST(DesignOptions, StockLabelsKeepTheDesignsWording)
{
    const InvoiceDesignOptions o = options(R"({
        "title": "Invoice",
        "footer": {"total_label": "Total ", "balance_label": "TOTAL DUE", "tax_label": "",
                   "signature_label": "Manager", "subtotal_label": 12},
        "fields": {"date": {"print": "false", "label": "Date"},
                   "due_date": {"print": false, "label": "Pay by"},
                   "terms": "not a map",
                   "fob": {"print": true, "value": "  Origin  "}},
        "columns": {"amount": {"print": false}, "qty": {"print": false, "label": "Qty"}}
    })");
    using invoice_design::_l;
    const std::optional<InvoiceDesignOptions> opt = o;
    // A label equal to the design's own wording once trimmed counts as not renamed, as "Total "
    // does below. Other values replace the wording, and the number 12 is read as the text "12".
    EXPECT_EQ(_l(opt, "title", "", "Invoice"), "Invoice");
    EXPECT_FALSE(o.renamed("title").has_value());
    EXPECT_EQ(_l(opt, "footer", "total_label", "Total"), "Total");
    EXPECT_EQ(_l(opt, "footer", "balance_label", "Amount Due"), "TOTAL DUE");
    EXPECT_EQ(_l(opt, "footer", "subtotal_label", "Untaxed Amount"), "12");
    EXPECT_EQ(_l(opt, "footer", "signature_label", "x"), "Manager");
    // The last argument asks for capitals, and it applies to the template's own label too: "Qty"
    // becomes "QTY".
    EXPECT_EQ(_l(opt, "columns", "qty", "QUANTITY", true), "QTY");
    EXPECT_EQ(_l(opt, "fields", "due_date", "Due Date"), "Pay by");
    EXPECT_EQ(_l(std::nullopt, "fields", "due_date", "Due Date"), "Due Date");

    EXPECT_TRUE(o.field("date")); // only the boolean false hides
    EXPECT_FALSE(o.field("due_date"));
    EXPECT_TRUE(o.field("terms")); // a wrong type reads as missing
    // The amount column stays although its print setting is false, while qty obeys the same
    // setting.
    EXPECT_TRUE(o.column("amount"));
    EXPECT_FALSE(o.column("qty"));
    EXPECT_TRUE(o.footer("payments"));
    EXPECT_EQ(o.fob(), "Origin");
    EXPECT_TRUE(options(R"({"fields": []})").field("date"));
}

TEST(DesignOptions, TemplateTaxLabelSumsTheRows)
{
    InvoiceTemplateData d;
    d.money.taxes = {{"GST 5%", 100, 5.005}, {"PST 7%", 100, 7.001}};
    const std::optional<InvoiceDesignOptions> named =
        options(R"({"footer": {"tax_label": "Sales tax"}})");
    // The template's label folds all taxes into one row without a base: 5.005 + 7.001 = 12.006,
    // shown as $12.01. Without taxes the label alone makes no row.
    EXPECT_EQ(invoice_design::_taxRows(named, d),
              (QList<invoice_kit::TaxRow>{{"Sales tax", "$12.01"}}));
    EXPECT_EQ(invoice_design::_taxRows(std::nullopt, d).size(), 2);
    EXPECT_TRUE(invoice_design::_taxRows(named, InvoiceTemplateData()).isEmpty());
}

TEST(DesignOptions, WithOptionsHidesWhatTheTemplateHides)
{
    InvoiceTemplateData d = sample();
    d.dueDate = d.date.addDays(30);
    d.poNumber = "PO-9";
    d.shipVia = "Courier";
    d.notes = "Thanks";
    d.footerText = "Sale terms";
    d.company.logo = QByteArray("logo");
    d.company.website = "northwind.test";
    const std::optional<InvoiceDesignOptions> o = options(R"({
        "fields": {"due_date": {"print": false}, "po_number": {"print": false}},
        "footer": {"message": false, "long_text": " Our terms ", "signature_label": "Owner"},
        "company": {"address": false, "email": false, "logo": false}
    })");
    // The result is a changed copy, so d can still serve as the reference below. Fields are hidden
    // through a print entry, whereas footer and company parts take a plain false.
    const InvoiceTemplateData c = invoice_design::_withOptions(o, d);
    EXPECT_FALSE(c.dueDate.has_value());
    EXPECT_TRUE(c.poNumber.isEmpty());
    EXPECT_EQ(c.shipVia, "Courier");
    EXPECT_TRUE(c.notes.isEmpty());
    EXPECT_EQ(c.footerText, "Our terms");
    EXPECT_EQ(c.signatures.authorised, "Owner");
    EXPECT_EQ(c.company.name, "Northwind Market");
    EXPECT_TRUE(c.company.addressLines.isEmpty());
    EXPECT_TRUE(c.company.email.isEmpty());
    EXPECT_EQ(c.company.website, "northwind.test");
    EXPECT_EQ(c.company.logo, d.company.logo); // the logo switch acts where the logo is drawn
    EXPECT_EQ(c.lines.size(), d.lines.size());
    EXPECT_EQ(invoice_design::_withOptions(std::nullopt, d).notes, "Thanks");
}

} // namespace
