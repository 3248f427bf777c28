// The dedicated tax invoice as a reader of the PDF sees it, over the books stand-in (tax rates,
// home currency) and the local file (the till's location, variation names).
#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "invoice_design_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/invoice_templates/invoice_tax_pdf.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/business_currencies.h"
#include "retail/services/tax_catalog.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using purchase_docs::inOrder;

QJsonObject line(const QString& name, double qty, double price, double tax = 0,
                 const QJsonValue& taxId = QJsonValue())
{
    // Amounts travel as strings with four decimals. The tax is per unit, not per line: two units
    // with 0.25 each make 0.50 of tax.
    QJsonObject l{{"product", QJsonObject{{"name", name}}},
                  {"quantity", QString::number(qty, 'f', 4)},
                  {"unit_price", QString::number(price, 'f', 4)},
                  {"unit_price_inc_tax", QString::number(price + tax, 'f', 4)},
                  {"item_tax", QString::number(tax, 'f', 4)}};
    // A line without a tax leaves the key out altogether instead of sending a null.
    if (!taxId.isNull()) {
        l.insert("tax_id", taxId);
    }
    return l;
}

// The return flag is a raw JSON value so that tests can send it as a number, a boolean or a
// string; the default 0 marks an ordinary payment.
QJsonObject payment(const char* method, double amount, const QJsonValue& isReturn = 0)
{
    return QJsonObject{{"method", method},
                       {"amount", QString::number(amount, 'f', 2)},
                       {"is_return", isReturn},
                       {"paid_on", "2026-03-05 11:00:00"}};
}

class TaxInvoicePdf : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // These three hold their values beyond a single test. Clearing them makes each build load
        // from the backend that the base has just set up.
        TaxCatalog::instance().reset();
        BusinessCurrencies::reset();
        QbPrefs::forget();
        // This preference picks the location printed at the top of the invoice, so its value must
        // match the id of the row inserted below.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
        // Clears the table first, so that the fixed id 1 cannot clash with an existing row and no
        // other location is left to choose from.
        exec("DELETE FROM business_locations");
        exec("INSERT INTO business_locations (id, business_id, name, mobile, email, landmark, "
             "city, state, zip_code, country) VALUES (1, 1, 'Northwind Market', '555-0100', "
             "'hello@northwind.test', '12 Main St', 'Montreal', 'QC', 'H2X 1Y4', 'Canada')");
    }
    void TearDown() override
    {
        TaxCatalog::instance().reset();
        BusinessCurrencies::reset();
        QbPrefs::forget();
        BooksTest::TearDown();
    }

    // Runs one statement on the local database and fails the test if it is refused. The ASSERT
    // leaves only this helper, so the calling test carries on after a failure.
    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        ASSERT_FALSE(kbtest::wait(db.updateTable(sql, args)).failed) << sql.toStdString();
    }

    // Waits for the asynchronous build. With a document in "into" the invoice is drawn there and
    // the returned bytes are empty; the caller then gets the PDF from that document's finish().
    static QByteArray build(const QJsonObject& sale, const QString& copyLabel = {},
                            PdfDocument* into = nullptr,
                            std::optional<QByteArray> logo = std::nullopt)
    {
        return kbtest::wait(buildTaxInvoicePdf(sale, copyLabel, into, logo));
    }

    // A sale of 100.00 less 10.00 with 13.50 tax, billed in US dollars at 1.35.
    static QJsonObject usdSale()
    {
        // The figures agree with each other: 100.00 − 10.00 + 13.50 = 103.50, and 103.50 / 1.35 =
        // 76.67. The currency code has blanks and small letters to show that it is tidied before
        // use. The payment's foreign amount of 0.004 rounds to nothing, so the invoice is expected
        // to show 13.50 / 1.35 = 10.00 instead.
        return QJsonObject{{"invoice_no", "INV-2040"},
                           {"transaction_date", "2026-03-05 10:30:00"},
                           {"contact_name", "Ada Lovelace"},
                           {"payment_status", "partial"},
                           {"discount_amount", "10.00"},
                           {"discount_type", "fixed"},
                           {"final_total", "103.50"},
                           {"fc_currency", " usd "},
                           {"fc_rate", "1.35"},
                           {"fc_amount", "76.67"},
                           {"sell_lines", QJsonArray{line("Espresso machine", 1, 100, 13.5)}},
                           {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"},
                                                                    {"amount", "13.50"},
                                                                    {"fc_amount", "0.004"},
                                                                    {"is_return", 0}}}}};
    }
};

TEST_F(TaxInvoicePdf, AForeignSalePrintsItsFiguresInThatCurrency)
{
    PDF_NEED_TOOL("pdftotext");
    const QString text = purchase_docs::layoutText(build(usdSale()));
    // The foreign column must add up as printed. The discount alone would convert to 10.00 / 1.35
    // = 7.41, but 7.40 is expected, because 74.07 − 7.40 + 10.00 = 76.67. The balance follows from
    // the printed figures too: 76.67 − 10.00 = 66.67.
    EXPECT_TRUE(inOrder(text, {"Northwind Market",
                               "INVOICE",
                               "12 Main St, Montreal, QC, H2X 1Y4, Canada",
                               "Mobile: 555-0100  |  hello@northwind.test",
                               "INVOICE NO.",
                               "INV-2040",
                               "DATE",
                               "05/03/2026 10:30",
                               "STATUS",
                               "Partially paid - Cash",
                               "CUSTOMER",
                               "SHIP TO",
                               "Ada Lovelace",
                               "Same as billing address",
                               "#",
                               "PRODUCT",
                               "QUANTITY",
                               "UNIT PRICE USD",
                               "SUBTOTAL USD",
                               "1",
                               "Espresso machine",
                               "1",
                               "74.07",
                               "74.07",
                               "PAYMENTS RECEIVED",
                               "Subtotal (excl. tax)",
                               "USD 74.07",
                               "Cash",
                               "USD 10.00",
                               "Discount",
                               "(-)",
                               "USD 7.40",
                               "Tax",
                               "(+)",
                               "USD 10.00",
                               "TOTAL USD",
                               "USD 76.67",
                               "Total paid",
                               "USD 10.00",
                               "Balance due",
                               "USD 66.67",
                               "CAD equivalent at rate 1.35: $103.50",
                               "Authorized Signatory",
                               "Customer Signature (goods received)",
                               "Thank you for your business.",
                               "Invoice INV-2040",
                               "Page 1 of 1"}));
    EXPECT_FALSE(text.contains("$100.00")) << "home figures stay off a foreign invoice";
    EXPECT_FALSE(text.contains("AMAZON")) << "no marketplace reference";
}

TEST_F(TaxInvoicePdf, AHomeCurrencySalePrintsMoneyWithTheSymbol)
{
    PDF_NEED_TOOL("pdftotext");
    QJsonObject sale = usdSale();
    // The rate and the foreign amount stay in the sale; the home code alone must be enough to have
    // them ignored.
    sale.insert("fc_currency", "CAD"); // the home code: not foreign
    sale.insert("payment_lines", QJsonArray());
    // A blank status is worked out from the payments, and with none recorded it reads "Unpaid".
    sale.insert("payment_status", "   ");
    const QString text = purchase_docs::layoutText(build(sale));
    EXPECT_TRUE(inOrder(text, {"Unpaid", "UNIT PRICE", "SUBTOTAL", "100.00", "100.00",
                               "Subtotal (excl. tax)", "$100.00", "No payments recorded",
                               "Discount", "$10.00", "Tax", "$13.50", "TOTAL", "$103.50",
                               "Total paid", "$0.00", "Balance due", "$103.50"}));
    EXPECT_FALSE(text.contains("USD"));
    EXPECT_FALSE(text.contains("equivalent at rate"));
}

TEST_F(TaxInvoicePdf, PaymentsStatusRateRowsAndChildLines)
{
    PDF_NEED_TOOL("pdftotext");
    // Must come before the build, which reads the tax names and percentages from the books through
    // the freshly cleared catalogue.
    backend->setInvoiceTaxRates(true);
    exec("INSERT INTO products (id, business_id, name) VALUES (70, 1, 'Latte')");
    exec("INSERT INTO variations (id, product_id, name) VALUES (700, 70, 'Large')");
    // The line's own product name must lose to the local file: variation 700 of product 70 prints
    // as "Latte - Large".
    QJsonObject latte = line("ignored", 2, 5, 0.25, 3);
    latte.insert("variation_id", 700);
    QJsonObject shot = line("Extra shot", 1, 0.75);
    // Marks the line as belonging to the one before it. It prints with a plus sign and takes no
    // row number, so the beans after it are number 2.
    shot.insert("children_type", "modifier");
    // The total counts the three numbered lines and their tax: 10 + 100 + 13 + 0.50 + 9.98 =
    // 133.48, without the extra shot's 0.75. The payments of 50, 60 and 23.48 reach the same sum,
    // and the two refunds carry their flag once as a boolean and once as a string.
    const QJsonObject sale{
        {"invoice_no", "INV-7"},
        {"transaction_date", "2026-03-05 09:00:00"},
        {"payment_status", "something else"},
        {"final_total", "133.48"},
        {"sell_lines",
         QJsonArray{latte, shot, line("Beans", 1, 100, 9.98, 8), line("Gift wrap", 1, 13, 0, 9)}},
        {"payment_lines",
         QJsonArray{payment("cash", 50), payment("card", 60), payment("cash", 23.48),
                    payment("cheque", 5, true), payment("card", 5, "true")}}};
    const QString text = purchase_docs::layoutText(build(sale));
    // The unknown status is replaced by one taken from the payments. Cash was used twice but is
    // named once, and the cheque is missing because it was only a refund. Without a contact the
    // customer is "Walk-In Customer".
    EXPECT_TRUE(inOrder(text, {"Paid - Cash, Card", "Walk-In Customer", "Same as billing address",
                               "1", "Latte - Large", "2", "5.00", "10.00", "+ Extra shot", "1", "2",
                               "Beans", "100.00", "3", "Gift wrap"}));
    // A refund is listed with a minus sign. Payment dates are expected month first, while the
    // invoice date at the top of the page is day first.
    EXPECT_TRUE(inOrder(text, {"Cheque (refund)  03/05/2026", "-$5.00"}));
    // Each tax gets a row with the net amount it applies to: 9.975% of 100.00 is 9.98 after
    // rounding, and the untaxed 13.00 still gets its own row. Refunds are kept apart from the
    // total paid, so the balance is 133.48 − 133.48 + 10.00 = 10.00.
    EXPECT_TRUE(inOrder(text, {"GST 5% on $10.00", "(+)", "$0.50", "QST 9.975% on $100.00", "(+)",
                               "$9.98", "0% tax on $13.00 (tax exempt)", "(+)", "$0.00", "TOTAL",
                               "$133.48", "Total paid", "$133.48", "Refunded", "(-)", "$10.00",
                               "Balance due", "$10.00"}));
    // The child line shows neither a number nor prices of its own.
    EXPECT_FALSE(text.contains("0.75"));
    EXPECT_FALSE(text.contains("Cheque,"));
}

TEST_F(TaxInvoicePdf, AdjustmentsAndBalancesShowOnlyPastHalfACent)
{
    PDF_NEED_TOOL("pdftotext");
    // Makes an invoice with a single untaxed line of 100, so any gap between the final total and
    // 100 can only appear as an adjustment. The status has odd case and blanks to show that
    // neither matters.
    const auto totals = [this](const char* finalTotal, double paid) {
        const QJsonObject sale{{"invoice_no", "INV-3"},
                               {"payment_status", " PAID "},
                               {"final_total", finalTotal},
                               {"sell_lines", QJsonArray{line("Tea", 1, 100)}},
                               {"payment_lines", QJsonArray{payment("cash", paid)}}};
        return purchase_docs::layoutText(build(sale));
    };
    // The total is 0.02 below the line sum, which gives an adjustment of that size with a minus.
    // It is paid in full, so no balance row follows.
    const QString rounded = totals("99.98", 99.98);
    EXPECT_TRUE(inOrder(rounded, {"Paid - Cash", "Adjustment", "(-)", "$0.02", "TOTAL", "$99.98"}));
    EXPECT_FALSE(rounded.contains("Balance due"));

    // Both gaps are 0.004, below half a cent. They would print as $0.00, so neither row appears.
    const QString tiny = totals("100.004", 100);
    EXPECT_FALSE(tiny.contains("Adjustment"));
    EXPECT_FALSE(tiny.contains("Balance due"));

    // The limit applies to the size of the balance, not its sign: 100 − 120 is shown as a negative
    // balance.
    const QString overpaid = totals("100.00", 120);
    EXPECT_TRUE(inOrder(overpaid, {"Total paid", "$120.00", "Balance due", "-$20.00"}));
}

TEST_F(TaxInvoicePdf, ThePersonOrTheCompanyHeadsTheCustomerPanel)
{
    PDF_NEED_TOOL("pdftotext");
    // Builds the same sale with a different company flag each time, given once as a boolean and
    // once as a number. The sale carries no shipping address of its own, so the contact's is used,
    // broken at its newline into two printed lines.
    const auto customer = [this](const QJsonValue& isCompany) {
        QJsonObject sale = usdSale();
        sale.insert("ref_no", "PO 123-1234567-1234567");
        sale.insert("contact", QJsonObject{{"name", "Ada Lovelace"},
                                           {"supplier_business_name", "Analytical Engines Ltd"},
                                           {"is_company", isCompany},
                                           {"shipping_address", "Dock 4\nRear gate"}});
        sale.remove("shipping_address");
        return purchase_docs::layoutText(build(sale));
    };
    const QString person = customer(false);
    // The two panels stand side by side, so reading across a row alternates between them: the
    // person beside "Dock 4", then the business name beside "Rear gate".
    EXPECT_TRUE(inOrder(person, {"CUSTOMER", "SHIP TO", "Ada Lovelace", "Dock 4",
                                 "Analytical Engines Ltd", "Rear gate"}));
    const QString company = customer(1);
    EXPECT_TRUE(inOrder(company, {"CUSTOMER", "SHIP TO", "Analytical Engines Ltd", "Dock 4"}));
    EXPECT_FALSE(company.contains("Ada Lovelace"));
    EXPECT_EQ(company.count("Analytical Engines Ltd"), 1) << "the company is not repeated";
    EXPECT_FALSE(company.contains("AMAZON")) << "a reference that only holds an order id";
}

TEST_F(TaxInvoicePdf, FewerThanEightLinesArePaddedToEightRows)
{
    PDF_NEED_TOOL("pdftotext");
    // Measures where the payments panel starts for a given number of lines. That panel sits below
    // the table, so its top edge shows how tall the table is, padding rows included.
    const auto paymentsTop = [this](int lines) {
        QJsonArray saleLines;
        for (int i = 1; i <= lines; ++i) {
            saleLines.append(line(QStringLiteral("Item %1").arg(i), 1, 1));
        }
        QJsonObject sale{{"invoice_no", "INV-1"}, {"final_total", "1"}, {"sell_lines", saleLines}};
        for (const purchase_docs::WordBox& w : purchase_docs::wordBoxes(build(sale))) {
            if (w.text == "PAYMENTS") {
                return w.top;
            }
        }
        ADD_FAILURE() << "no payments panel";
        // ADD_FAILURE records the problem but does not leave the lambda, so a value is still
        // needed, and it must be a double like the other return.
        return 0.0;
    };
    const double none = paymentsTop(0);
    const double one = paymentsTop(1);
    const double eight = paymentsTop(8);
    const double nine = paymentsTop(9);
    // Tables with no line, one line and eight lines must end at the same height, give or take half
    // a point. Only the ninth line makes the table grow, by more than 10 points.
    EXPECT_NEAR(none, eight, 0.5);
    EXPECT_NEAR(one, eight, 0.5);
    EXPECT_GT(nine, eight + 10);
}

TEST_F(TaxInvoicePdf, IntoAnOpenDocumentWithACopyLabelAndABrokenLogo)
{
    PDF_NEED_TOOL("pdftotext");
    // Both copies go into this one document, so it has to outlive both builds and is finished only
    // after the second.
    PdfDocument doc(QStringLiteral("Print pack"));
    // The logo bytes are not a picture. The invoice must still be drawn, without failing the
    // build.
    const QByteArray answer =
        build(usdSale(), "store copy", &doc, QByteArray("definitely not a picture"));
    EXPECT_TRUE(answer.isEmpty());
    const QByteArray second = build(usdSale(), "customer copy", &doc);
    EXPECT_TRUE(second.isEmpty());
    // The bytes exist only after finish(). Page numbers run over the whole pack, which is why the
    // first copy reads "Page 1 of 2" although each invoice fills a single page.
    const QByteArray pdf = doc.finish();
    ASSERT_EQ(doc.pageCount(), 2);
    const QString text = purchase_docs::layoutText(pdf);
    EXPECT_TRUE(inOrder(text, {"INVOICE", "STORE COPY", "Invoice INV-2040  -  STORE COPY",
                               "Page 1 of 2", "INVOICE", "CUSTOMER COPY",
                               "Invoice INV-2040  -  CUSTOMER COPY", "Page 2 of 2"}));
}

TEST_F(TaxInvoicePdf, FirstPageLooksAsDrawn)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // A plain block drawn in code serves as the logo, so the picture test needs no image file.
    QImage logo(60, 30, QImage::Format_RGB32);
    logo.fill(QColor(0x1B, 0x24, 0x39));
    QByteArray png;
    // The buffer writes straight into png, so png must stay alive while it is in use, and the
    // buffer must be open for writing before the image is saved.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    QJsonObject sale = usdSale();
    // Fills the optional parts that most other tests leave empty, such as the notes, the tax
    // number and the reference, so that the stored picture covers them as well.
    sale.insert("ref_no", "123-1234567-1234567");
    sale.insert("additional_notes", "Goods remain ours until paid in full.");
    sale.insert("contact", QJsonObject{{"name", "Ada Lovelace"},
                                       {"supplier_business_name", "Analytical Engines Ltd"},
                                       {"is_company", 0},
                                       {"address_line_1", "4 Analytical Row"},
                                       {"city", "Montreal"},
                                       {"state", "QC"},
                                       {"mobile", "555-0199"},
                                       {"tax_number", "QST-42"}});
    sale.insert("shipping_address", "Loading dock 2");
    const QByteArray pdf = build(sale, "Store Copy", nullptr, png);
    EXPECT_TRUE(purchase_docs::matchesGolden(pdf, "tax_invoice", 50, "sales_pdf"));
}

TEST_F(TaxInvoicePdf, TheStandInsDemoForeignInvoice)
{
    PDF_NEED_TOOL("pdftotext");
    // The demo data has to be in place before the preferences are loaded, since the template name
    // and the colour checked below come from that load.
    backend->addDemoInvoicePdfs();
    kbtest::wait(QbPrefs::load());
    EXPECT_EQ(QbPrefs::str("invoice_template"), "taxInvoice");
    EXPECT_EQ(companyInvoiceColour(), QColor("#1E3A5F"));

    // The parser hands the body back unchanged, so the sale reaches the builder just as the books
    // send it.
    const auto r =
        kbtest::wait(api().get<QJsonValue>("sell/9302", [](const QJsonValue& v) { return v; }));
    ASSERT_TRUE(r.ok());
    const QJsonValue body = r.data().value_or(QJsonValue());
    // Accepts the sale either wrapped in a "data" object or as the body itself.
    const QJsonObject sale = body.toObject().value("data").isObject()
                                 ? body.toObject().value("data").toObject()
                                 : body.toObject();
    ASSERT_EQ(sale.value("invoice_no").toString(), "INV-9302");
    const QString text = purchase_docs::layoutText(kbtest::wait(buildTaxInvoicePdf(sale)));
    // The subtotal is not worked out from the rounded unit price: 10 × 7.41 would be 74.10, but
    // 74.07 is expected. The rest builds on that figure: 13% of 74.07 is 9.63, the sum is 83.70,
    // and less the 50.00 paid it leaves 33.70.
    EXPECT_TRUE(purchase_docs::inOrder(
        text, {"Partially paid - Card", "Avery Chen", "UNIT PRICE USD", "SUBTOTAL USD", "10",
               "7.41", "74.07", "Card", "USD 50.00", "HST ON 13% on USD 74.07", "(+)", "USD 9.63",
               "TOTAL USD", "USD 83.70", "Total paid", "USD 50.00", "Balance due", "USD 33.70",
               "CAD equivalent at rate 1.35: $113.00"}));
}

} // namespace
