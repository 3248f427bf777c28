// Getting an invoice out, as plain decisions: which links may reach the browser, the texts after a
// send or a print, the branded e-mail's summary of a new sale and of an open invoice, and the
// money figures of a saved sale.
#include "harness.h"
#include "retail/print/invoice_doc_totals.h"
#include "retail/sales/invoice_outputs_rules.h"
#include "retail/sales/retail_line.h"
#include "retail/services/retail_fmt.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace outputs_rules;

namespace {

class OutputsRules : public ::testing::Test {
protected:
    void SetUp() override { RetailFmt::symbol = QStringLiteral("$"); }
};

QString rowValue(const RetailEmailOptions& o, const QString& label)
{
    for (const RetailEmailRow& row : o.rows) {
        if (row.label == label) {
            return row.value;
        }
    }
    return QStringLiteral("<none>");
}

// A sale of two 10.00 lines (tax 1.30 each) and a modifier child line, with `payments`.
QJsonObject sale(const QJsonArray& payments, const QString& finalTotal = QStringLiteral("22.60"))
{
    return QJsonObject{{"final_total", finalTotal},
                       {"transaction_date", "2025-03-07 14:05:00"},
                       {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 70},
                                                             {"quantity", "2"},
                                                             {"unit_price", "10.00"},
                                                             {"unit_price_inc_tax", "11.30"},
                                                             {"item_tax", "1.30"}},
                                                 QJsonObject{{"variation_id", 71},
                                                             {"children_type", "modifier"},
                                                             {"quantity", "1"},
                                                             {"unit_price_inc_tax", "0.50"}}}},
                       {"payment_lines", payments}};
}

} // namespace

TEST_F(OutputsRules, OnlyWebPagesReachTheBrowser)
{
    struct Case {
        const char* link;
        bool openable;
    };
    const Case cases[] = {
        {"https://pay.example.com/invoice/abc", true},
        {"http://127.0.0.1:8080/invoice/abc", true},
        {"http://localhost/invoice/abc", true},
        {"http://pay.example.com/invoice/abc", false}, // plain http off this computer
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/invoice/abc", false},
        {"https:///invoice/abc", false},                  // no host
        {"https://user:secret@pay.example.com/x", false}, // credentials in the link
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isOpenableLink(QString::fromUtf8(c.link)), c.openable) << c.link;
    }
}

TEST_F(OutputsRules, TokenLinkIsBasePlusEncodedToken)
{
    EXPECT_EQ(tokenLink("https://app.example.com", " tok-123 "),
              QStringLiteral("https://app.example.com/invoice/tok-123"));
    EXPECT_EQ(tokenLink("https://app.example.com/", "tok"),
              QStringLiteral("https://app.example.com/invoice/tok"));
    // A token cannot step out of the invoice path nor add a query.
    EXPECT_EQ(tokenLink("https://app.example.com", "../x?y=1#z"),
              QStringLiteral("https://app.example.com/invoice/..%2Fx%3Fy%3D1%23z"));
    EXPECT_FALSE(tokenLink("https://app.example.com", "  "));
    EXPECT_FALSE(tokenLink("https://app.example.com", "null"));
    // A base that is not a web page makes no link.
    EXPECT_FALSE(tokenLink("file:///tmp", "tok"));
    EXPECT_FALSE(tokenLink("http://app.example.com", "tok"));
}

TEST_F(OutputsRules, WhatsAppTextSaysHowItWentOut)
{
    EXPECT_TRUE(
        waSentMessage("+1 416", true).startsWith("Queued to +1 416. WhatsApp only delivers"));
    EXPECT_EQ(waSentMessage("+1 416", false),
              QStringLiteral("WhatsApp sent to +1 416 — logged on the server."));
}

TEST_F(OutputsRules, PrintOutcomeTexts)
{
    using retail_pdf_open::RetailPrintOutcome;
    using retail_pdf_open::RetailPrintResult;
    EXPECT_EQ(printOutcomeText("7", RetailPrintResult{RetailPrintOutcome::printed, "Office Laser"}),
              QStringLiteral("Invoice 7 sent to Office Laser."));
    EXPECT_EQ(printOutcomeText("7", RetailPrintResult{RetailPrintOutcome::opened, {}}),
              QStringLiteral("Invoice 7 opened."));
    EXPECT_EQ(printOutcomeText("7", RetailPrintResult{RetailPrintOutcome::failed, "Jammed."}),
              QStringLiteral("Invoice 7 did not print — Jammed."));
    EXPECT_FALSE(printOutcomeText("7", RetailPrintResult{RetailPrintOutcome::skipped, "busy"}));
}

TEST_F(OutputsRules, NewSaleEmailSummary)
{
    RetailLine shirt;
    shirt.name = "Shirt";
    shirt.variationName = "Blue";
    shirt.quantity = 2;
    shirt.lineTotal = 40;
    NewSaleEmail in;
    in.number = "INV-9";
    in.link = "https://x.example.com/invoice/t";
    in.total = 45.2;
    in.walkIn = false;
    in.customerName = "Ada";
    in.methodLabel = "Cash";
    in.today = QDate(2025, 3, 7);
    in.lines = {shirt};
    const RetailEmailOptions o = newSaleEmailOptions(in);
    EXPECT_EQ(o.filename, "Invoice-INV-9.pdf");
    EXPECT_EQ(o.greeting, "Hi Ada, thank you for your purchase.");
    EXPECT_EQ(o.subheading, "March 7, 2025");
    EXPECT_EQ(o.totalLabel, "Amount paid");
    EXPECT_EQ(o.totalFormatted, RetailFmt::money(45.2));
    ASSERT_EQ(o.items.size(), 1);
    EXPECT_EQ(o.items[0].name, "Shirt - Blue");
    EXPECT_EQ(o.items[0].amount, RetailFmt::money(40));
    EXPECT_EQ(rowValue(o, "Invoice number"), "INV-9");
    EXPECT_EQ(rowValue(o, "Date"), "Mar 7, 2025");
    EXPECT_EQ(rowValue(o, "Payment"), "Cash");

    in.walkIn = true;
    in.number.clear();
    const RetailEmailOptions walkIn = newSaleEmailOptions(in);
    EXPECT_EQ(walkIn.greeting, "Thank you for your purchase.");
    EXPECT_EQ(walkIn.filename, "Invoice-document.pdf");
    EXPECT_EQ(rowValue(walkIn, "Invoice number"), "<none>");
}

TEST_F(OutputsRules, OpenInvoiceWithABalanceDueSaysSo)
{
    OpenInvoiceEmail in;
    in.ref = "INV-5";
    in.transactionId = "5";
    in.today = QDate(2030, 1, 1);
    in.lineName = [](const QJsonObject& line) {
        return QStringLiteral("V") + QString::number(line.value("variation_id").toInt());
    };
    in.tx = sale(QJsonArray{QJsonObject{{"amount", "12.60"}, {"method", "cash"}}});
    const RetailEmailOptions due = openInvoiceEmailOptions(in);
    EXPECT_EQ(due.totalLabel, "Invoice total");
    EXPECT_EQ(due.dueNote, RetailFmt::money(10) + " outstanding");
    EXPECT_EQ(due.totalFormatted, RetailFmt::money(22.6));
    EXPECT_EQ(due.subheading, "March 7, 2025");
    // The modifier line is part of its parent.
    ASSERT_EQ(due.items.size(), 1);
    EXPECT_EQ(due.items[0].name, "V70");
    EXPECT_EQ(due.items[0].amount, RetailFmt::money(22.6));
    EXPECT_EQ(rowValue(due, "Tax"), RetailFmt::money(2.6));
    EXPECT_EQ(rowValue(due, "Paid"), RetailFmt::money(12.6));
    // Nothing of it was given: no discount or shipping rows.
    EXPECT_EQ(rowValue(due, "Discount"), "<none>");
    EXPECT_EQ(rowValue(due, "Shipping"), "<none>");

    in.tx = sale(QJsonArray{QJsonObject{{"amount", "22.60"}}});
    const RetailEmailOptions paid = openInvoiceEmailOptions(in);
    EXPECT_EQ(paid.totalLabel, "Amount paid");
    EXPECT_TRUE(paid.dueNote.isEmpty());

    // Rows of half a cent or less are left out; an unreadable date is today.
    in.tx = sale(QJsonArray{QJsonObject{{"amount", "0.004"}}}, "0.004");
    in.tx["transaction_date"] = "soon";
    const RetailEmailOptions tiny = openInvoiceEmailOptions(in);
    EXPECT_EQ(rowValue(tiny, "Paid"), "<none>");
    EXPECT_EQ(tiny.subheading, "January 1, 2030");
}

TEST_F(OutputsRules, DocTotalsOfASavedSale)
{
    QJsonObject s = sale(
        QJsonArray{QJsonObject{{"amount", "40"}}, QJsonObject{{"amount", "5"}, {"is_return", 1}}},
        "31.90");
    s["discount_type"] = "percentage";
    s["discount_amount"] = "10";
    s["shipping_charges"] = "10";
    const auto t = invoice_doc_totals::invoiceDocTotals(s);
    EXPECT_DOUBLE_EQ(t.subtotal, 20);
    EXPECT_DOUBLE_EQ(t.discount, 2);
    EXPECT_DOUBLE_EQ(t.lineTax, 2.6);
    // 31.90 = 20 − 2 + 10 + 2.60 + 1.30: with no rates loaded, at most 15 % of the shipping
    // is taken as its tax.
    EXPECT_NEAR(t.shippingTax, 1.30, 1e-9);
    EXPECT_NEAR(t.adjustment, 0, 1e-9);
    EXPECT_DOUBLE_EQ(t.paid, 40);
    EXPECT_DOUBLE_EQ(t.returned, 5);
    EXPECT_DOUBLE_EQ(t.balanceDue(), -3.10);
}

TEST_F(OutputsRules, TemplateKeyAndContactDetails)
{
    EXPECT_EQ(templateKey("14", QVariant("880")), "14|880");
    EXPECT_EQ(templateKey("14", QVariant()), "14|");
    EXPECT_EQ(templateKey("", QVariant("x1")), "|");
    const QJsonObject tx{{"contact", QJsonObject{{"mobile", "null"}, {"email", " a@b.co "}}}};
    EXPECT_EQ(contactDetail(tx, "mobile"), "");
    EXPECT_EQ(contactDetail(tx, "email"), "a@b.co");
}
