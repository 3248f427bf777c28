// What the books stand-in gives the invoice PDFs: the letterhead of a location in each of its
// forms, and the demo invoices, read as the program reads them.
#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "invoice_design_fixture.h"
#include "purchase_docs_fixture.h"
#include "retail/print/invoice_templates/invoice_tax_pdf.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/business_currencies.h"
#include "retail/services/tax_catalog.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using Form = books::BooksBackend::LetterheadForm;

class InvoiceStandIn : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        forgetLetterheads();
        QbPrefs::forget();
        TaxCatalog::instance().reset();
        BusinessCurrencies::reset();
        LocalDB db;
        // The rows already in the file are removed first, so the two below are the only ones a
        // fallback can find.
        ASSERT_FALSE(kbtest::wait(db.updateTable("DELETE FROM business_locations")).failed);
        // Location 1 has an empty mobile to show what a fallback does to the phone. Location 9 has
        // little more than a name, and there is no row for location 2.
        ASSERT_FALSE(
            kbtest::wait(db.updateTable("INSERT INTO business_locations (id, business_id, name, "
                                        "mobile, city) VALUES (1, 1, 'Till Row Café', '', "
                                        "'Vancouver'), (9, 1, 'Pop-up Stall', '', '')"))
                .failed);
    }
    void TearDown() override
    {
        forgetLetterheads();
        QbPrefs::forget();
        TaxCatalog::instance().reset();
        BusinessCurrencies::reset();
        BooksTest::TearDown();
    }

    // Reads the seller's details as an invoice for this location would print them. The cache is
    // dropped first, so a form set just before the call takes effect.
    static InvoiceCompany companyAt(int location)
    {
        forgetLetterheads();
        const QJsonObject sale{{"location_id", location}, {"invoice_no", "INV-1"}};
        return kbtest::wait(invoiceTemplateDataFromTx(sale)).company;
    }
};

TEST_F(InvoiceStandIn, TheLetterheadOfALocationInEachForm)
{
    // The letterhead's name is expected and not "Till Row Café", so the location row stays out of
    // it while the letterhead has a name.
    const InvoiceCompany standard = companyAt(1);
    EXPECT_EQ(standard.name, "Harbour Bean Café");
    EXPECT_EQ(standard.addressLines,
              (QStringList{"Main Street Café", "Vancouver, British Columbia V5T 3E2"}));
    EXPECT_EQ(standard.phone, "604-555-0100");
    EXPECT_EQ(standard.taxNumber, "123456789 RT0001");
    ASSERT_TRUE(standard.logo.has_value());
    EXPECT_EQ(QImage::fromData(*standard.logo).size(), QSize(16, 16));

    backend->setLetterheadForm(Form::emptyName);
    const InvoiceCompany unnamed = companyAt(1);
    EXPECT_EQ(unnamed.name, "Till Row Café") << "an empty name falls back to the location row";
    // The fallback takes the phone together with the name, even when the row's mobile is empty.
    EXPECT_EQ(unnamed.phone, "") << "the row's empty mobile blanks the phone";

    // A logo that is not a picture, and one past 2 MB, are left out; the rest still prints.
    for (const Form form : {Form::brokenLogo, Form::hugeLogo}) {
        backend->setLetterheadForm(form);
        const InvoiceCompany company = companyAt(1);
        EXPECT_EQ(company.name, "Harbour Bean Café");
        EXPECT_FALSE(company.logo.has_value()) << int(form);
    }

    backend->setLetterheadForm(Form::standard);
    // These two reads do not go through companyAt, so they have to drop the cached letterhead
    // themselves.
    forgetLetterheads();
    EXPECT_TRUE(kbtest::wait(invoiceTemplateDataFromTx({{"location_id", 1}})).isA4);
    forgetLetterheads();
    EXPECT_FALSE(kbtest::wait(invoiceTemplateDataFromTx({{"location_id", 2}})).isA4)
        << "the kiosk prints on Letter";
    EXPECT_EQ(companyAt(9).name, "Pop-up Stall")
        << "an unknown location has no letterhead: the location row stands in";
}

TEST_F(InvoiceStandIn, TheDemoForeignInvoicePrintsInUsd)
{
    PDF_NEED_TOOL("pdftotext");
    backend->addDemoInvoicePdfs();
    // The demo data also sets the company's design and colour. The two checks below read
    // preferences already in memory, so these must be loaded first.
    kbtest::wait(QbPrefs::load());
    EXPECT_EQ(QbPrefs::str("invoice_template"), "taxInvoice");
    EXPECT_EQ(companyInvoiceColour(), QColor("#1E3A5F"));

    const auto r =
        kbtest::wait(api().get<QJsonValue>("sell/9302", [](const QJsonValue& v) { return v; }));
    ASSERT_TRUE(r.ok());
    const QJsonValue body = r.data().value_or(QJsonValue());
    // The sale may come wrapped in "data" or as the bare object, and both are accepted. The ASSERT
    // on the number then stops the test before an empty sale is printed.
    const QJsonObject sale = body.toObject().value("data").isObject()
                                 ? body.toObject().value("data").toObject()
                                 : body.toObject();
    ASSERT_EQ(sale.value("invoice_no").toString(), "INV-9302");
    const QString text = purchase_docs::layoutText(kbtest::wait(buildTaxInvoicePdf(sale)));
    // The texts must follow one another in this order. Tax is 13% of 74.07, or 9.63, which makes
    // 83.70, and 50.00 paid leaves 33.70. At 1.35 the total is 112.995, printed as $113.00. Ten
    // times the printed 7.41 would be 74.10, so the subtotal must not be worked out from the
    // rounded unit price.
    EXPECT_TRUE(purchase_docs::inOrder(
        text, {"Partially paid - Card", "Avery Chen", "UNIT PRICE USD", "SUBTOTAL USD", "10",
               "7.41", "74.07", "Card", "USD 50.00", "HST ON 13% on USD 74.07", "(+)", "USD 9.63",
               "TOTAL USD", "USD 83.70", "Total paid", "USD 50.00", "Balance due", "USD 33.70",
               "CAD equivalent at rate 1.35: $113.00"}));
}

} // namespace
