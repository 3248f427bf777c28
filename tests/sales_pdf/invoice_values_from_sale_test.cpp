// A saved sale as the values the invoice designs print: letterhead (cached by location) or the
// location row, the customer and ship-to, lines with names, SKUs, traceability and tax codes,
// terms and the money figures, over the books stand-in and the local file.
#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/tax_catalog.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Path of the letterhead request. Tests replace its answer, and count its calls to see whether the
// cache was used.
const QString kLetterhead = QStringLiteral("qb/forms/letterhead");

// Makes a real PNG in memory as base64 text, the way a letterhead carries its logo. The unusual
// size of 4 by 3 lets a test recognise the picture when it is decoded again.
QString pngBase64()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes and has to be open for writing before the image is
    // saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Fixture for turning a sale into printed values. Letterheads, preferences and tax rates are kept
// in static caches, so they are cleared before a test sets its own answers.
class InvoiceValuesFromSale : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        forgetLetterheads();
        QbPrefs::forget();
        TaxCatalog::instance().reset();
    }
    void TearDown() override
    {
        forgetLetterheads();
        QbPrefs::forget();
        BooksTest::TearDown();
    }

    void letterhead(const QJsonObject& data)
    {
        backend->setAnswer(kLetterhead, books::Answer::json(200, QJsonObject{{"data", data}}));
    }

    // Runs one statement on the local file and waits for it, so the rows are there before the sale
    // is read. It returns void because gtest's ASSERT macros need that.
    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        ASSERT_FALSE(kbtest::wait(db.updateTable(sql, args)).failed) << sql.toStdString();
    }
};

TEST_F(InvoiceValuesFromSale, ASaleWithItsLetterheadCustomerLinesAndTerms)
{
    letterhead({{"name", " Northwind Market "},
                {"address_lines", QJsonArray{"1 King St", "", "Toronto ON"}},
                {"phone", "555-0100"},
                {"tax_number", "123456789RT0001"},
                {"logo_base64", pngBase64()},
                {"paper", "a4"}});
    exec("INSERT INTO products (id, business_id, name) VALUES (40, 1, 'Coffee'), (41, 1, 'Tea')");
    // Two kinds of variation: "Large" is to become part of the printed name, while "DEFAULT" is a
    // placeholder that must not be printed.
    exec("INSERT INTO variations (id, product_id, name, sub_sku) VALUES (400, 40, 'Large', 'C-L'), "
         "(401, 41, 'DEFAULT', 'T-1')");
    // The values come in mixed forms on purpose, with ids as text and as numbers, amounts as text,
    // padded strings and the word "null", since all of these have to be read. The modifier line
    // and the line with quantity 0 test which lines are kept.
    const QJsonObject sale{
        {"location_id", "3"},
        {"type", "sell_return"},
        {"invoice_no", " INV-7 "},
        {"transaction_date", "2025-01-31 10:00:00"},
        {"pay_term_number", "1"},
        {"pay_term_type", "months"},
        {"contact_name", " Emma Stone "},
        {"shipping_address", "12 Main St, Springfield, ON K1A 0B1"},
        {"custom_field_1", "PO-9"},
        {"additional_notes", "null"},
        {"final_total", "27.50"},
        {"sell_lines",
         QJsonArray{QJsonObject{{"variation_id", 400},
                                {"quantity", "2"},
                                {"unit_price", "10"},
                                {"unit_price_inc_tax", "10"},
                                {"item_tax", "0"},
                                {"sell_line_note", "extra hot"},
                                {"sub_unit_name", " cup "}},
                    QJsonObject{{"variation_id", "401"},
                                {"children_type", "modifier"},
                                {"quantity", "1"},
                                {"unit_price", "1"}},
                    QJsonObject{{"variation_id", 401},
                                {"quantity", "1"},
                                {"unit_price", "7.50"},
                                {"tax_id", 9999},
                                {"lot_details",
                                 QJsonObject{{"lot_number", "L-204"}, {"exp_date", "2026-03-05"}}}},
                    QJsonObject{{"quantity", "0"},
                                {"variations", QJsonObject{{"sub_sku", "X-9"}}},
                                {"product", QJsonObject{{"name", "Bag"}}}}}}};
    const InvoiceTemplateData d = kbtest::wait(invoiceTemplateDataFromTx(sale, "Store Copy"));

    // The padding around the name is trimmed, but the blank address line below is kept in its
    // place.
    EXPECT_EQ(d.company.name, "Northwind Market");
    EXPECT_EQ(d.company.addressLines, (QStringList{"1 King St", "", "Toronto ON"}));
    EXPECT_EQ(d.company.phone, "555-0100");
    EXPECT_EQ(d.company.taxNumber, "123456789RT0001");
    ASSERT_TRUE(d.company.logo.has_value());
    EXPECT_EQ(QImage::fromData(*d.company.logo).size(), QSize(4, 3));
    EXPECT_TRUE(d.isA4);

    // The type sell_return alone makes this a credit note; no title is given in the sale.
    EXPECT_EQ(d.title, "Credit Note");
    EXPECT_EQ(d.number, "INV-7");
    EXPECT_EQ(d.poNumber, "PO-9");
    // The text "null" counts as no note and must not reach the page.
    EXPECT_EQ(d.notes, "");
    EXPECT_EQ(d.copyLabel, "Store Copy");
    // The unit is printed as stored, so one month reads "1 months".
    EXPECT_EQ(d.terms, "Net 1 months");
    ASSERT_TRUE(d.dueDate.has_value());
    // One month after January 31 would be February 31. February 2025 has 28 days, so the three
    // days left over run into March and give March 3. The time of the sale is dropped.
    EXPECT_EQ(*d.dueDate, QDateTime(QDate(2025, 3, 3), QTime(0, 0)));

    EXPECT_EQ(d.billTo.name, "Emma Stone");
    // The sale has a shipping address but no billing address, and the one is not copied to the
    // other.
    EXPECT_TRUE(d.billTo.lines.isEmpty());
    ASSERT_TRUE(d.shipTo.has_value());
    EXPECT_EQ(d.shipTo->name, "Emma Stone");
    // The address is split at its two commas, and the province stays on one line with the postal
    // code.
    EXPECT_EQ(d.shipTo->lines, (QStringList{"12 Main St", "Springfield", "ON K1A 0B1"}));

    // Four lines go in and three come out. The modifier is left out, while the line with quantity
    // 0 stays, so the indexes below skip the second entry of the sale.
    ASSERT_EQ(d.lines.size(), 3);
    EXPECT_EQ(d.lines[0].name, "Coffee - Large");
    EXPECT_EQ(d.lines[0].sku, "C-L");
    EXPECT_EQ(d.lines[0].description, "extra hot");
    EXPECT_EQ(d.lines[0].unit, "cup");
    // Zero item tax and no tax id give the label "Exempt". The next line has a tax id that cannot
    // be found and gets no label at all, so the two cases must stay apart.
    EXPECT_EQ(d.lines[0].taxLabel, "Exempt");
    EXPECT_DOUBLE_EQ(d.lines[0].amount(), 20);
    // The variation is called DEFAULT, so the product's name stands alone.
    EXPECT_EQ(d.lines[1].name, "Tea");
    EXPECT_EQ(d.lines[1].description, "Batch L-204 | expires Mar 5, 2026");
    EXPECT_EQ(d.lines[1].taxLabel, "") << "a rate the catalogue does not know";
    // This line has no variation id to look up, so its name and SKU come from the objects inside
    // the line itself.
    EXPECT_EQ(d.lines[2].name, "Bag");
    EXPECT_EQ(d.lines[2].sku, "X-9");

    // 2 x 10 plus 1 x 7.50 plus nothing for the bag is 27.50. The modifier's 1 is not counted,
    // which agrees with the sale's final total.
    EXPECT_DOUBLE_EQ(d.money.subtotal, 27.50);
    EXPECT_TRUE(d.money.taxes.isEmpty());
    EXPECT_DOUBLE_EQ(d.money.total, 27.50);
    // The sale lists no payments, so the whole total is still due.
    EXPECT_DOUBLE_EQ(d.money.balanceDue, 27.50);

    // The letterhead is asked once per location until it is forgotten.
    kbtest::wait(invoiceTemplateDataFromTx(sale));
    // The second read is for the same location, so the count stays at one. It rises to two once
    // the cache has been dropped.
    EXPECT_EQ(backend->exchanges(kLetterhead).size(), 1);
    forgetLetterheads();
    kbtest::wait(invoiceTemplateDataFromTx(sale));
    EXPECT_EQ(backend->exchanges(kLetterhead).size(), 2);
}

TEST_F(InvoiceValuesFromSale, WithoutALetterheadNameTheLocationRowIsTheSeller)
{
    // The empty name is what makes the location row step in. The phone and website are filled so
    // that the checks can show which of them survive that.
    letterhead({{"name", ""},
                {"phone", "555-0100"},
                {"website", "shop.example"},
                {"logo_base64", "not base64 at all!"},
                {"paper", "A4"}});
    exec("INSERT INTO business_locations (id, business_id, name, landmark, city, state, zip_code, "
         "country, mobile, email) VALUES (9, 1, 'Harbour Till', 'Pier 2', 'Halifax', '', 'B3H', "
         "'Canada', '', 'pier@example.com')");
    // The sale names no location, so the one in this preference is used, both for the letterhead
    // request and for the row.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 9));
    const QJsonObject sale{{"final_total", "0"}, {"contact_name", "null"}};
    const InvoiceTemplateData d = kbtest::wait(invoiceTemplateDataFromTx(sale));
    EXPECT_EQ(d.company.name, "Harbour Till");
    // The empty state is skipped when the city line is put together, so no stray comma is left:
    // "Halifax, B3H".
    EXPECT_EQ(d.company.addressLines, (QStringList{"Pier 2", "Halifax, B3H", "Canada"}));
    EXPECT_EQ(d.company.phone, "") << "the location's empty mobile blanks the letterhead's";
    EXPECT_EQ(d.company.email, "pier@example.com");
    // The website still comes from the letterhead, so the row does not wipe out everything the
    // letterhead gave.
    EXPECT_EQ(d.company.website, "shop.example");
    EXPECT_FALSE(d.company.logo.has_value()) << "a broken logo is left out";
    // "A4" in capitals does not give A4 paper here, whereas "a4" does in the test before.
    EXPECT_FALSE(d.isA4);
    // A contact name of "null" counts as missing, and a nameless buyer prints as a walk-in
    // customer.
    EXPECT_EQ(d.billTo.name, "Walk-In Customer");
    EXPECT_FALSE(d.shipTo.has_value());
    // Without an invoice number a dash is printed in its place.
    EXPECT_EQ(d.number, "-");
    EXPECT_EQ(d.title, "Invoice");
    EXPECT_EQ(d.terms, "Due on receipt");
    EXPECT_FALSE(d.dueDate.has_value());
    ASSERT_EQ(backend->exchanges(kLetterhead).size(), 1);
    EXPECT_EQ(
        QUrlQuery(backend->exchanges(kLetterhead).first().query).queryItemValue("location_id"),
        "9");

    // A logo past 2 MB is left out too, the invoice still made.
    forgetLetterheads();
    // The name is filled this time, so it must come from the letterhead while the 5 MB logo is
    // dropped on its own.
    letterhead({{"name", "Big Logo Co"},
                {"logo_base64", QString::fromLatin1(QByteArray(5 * 1024 * 1024, 'x').toBase64())}});
    const InvoiceTemplateData big = kbtest::wait(invoiceTemplateDataFromTx(sale));
    EXPECT_EQ(big.company.name, "Big Logo Co");
    EXPECT_FALSE(big.company.logo.has_value());
}

TEST_F(InvoiceValuesFromSale, TheSampleAndTheAccentColour)
{
    // The letterhead request fails, and the sample must still be made with its own customer, lines
    // and figures.
    backend->setAnswer(kLetterhead, books::Answer::json(500, QJsonObject{{"msg", "Down"}}));
    const InvoiceTemplateData d = kbtest::wait(sampleInvoiceTemplateData());
    EXPECT_EQ(d.number, "SAMPLE");
    EXPECT_EQ(d.billTo.name, "Sample Customer Ltd.");
    EXPECT_TRUE(d.billTo.lines.isEmpty());
    ASSERT_EQ(d.lines.size(), 3);
    for (const InvoiceLine& l : d.lines) {
        EXPECT_EQ(l.taxLabel, "Exempt");
    }
    EXPECT_EQ(d.lines[1].name, "Another item");
    EXPECT_TRUE(d.money.taxes.isEmpty());
    EXPECT_EQ(d.terms, "Due on receipt");
    EXPECT_DOUBLE_EQ(d.money.balanceDue, 330);
    EXPECT_TRUE(d.money.extras.isEmpty());

    // Stored colours and what they are read as. The leading # may be missing and case does not
    // matter, but there must be exactly six digits: five, seven or none give no colour, not a
    // default one.
    const QList<std::pair<QString, std::optional<QColor>>> colours{{"1e3a5f", QColor("#1E3A5F")},
                                                                   {"#1E3A5F", QColor("#1E3A5F")},
                                                                   {"#1E3A5", std::nullopt},
                                                                   {"", std::nullopt},
                                                                   {"#1E3A5F0", std::nullopt}};
    for (const auto& [stored, colour] : colours) {
        // The colour is read from preferences in memory, so each round drops the old ones, stores
        // the new value and loads again before checking.
        QbPrefs::forget();
        backend->setQbPreference(QStringLiteral("invoice_template_color"), stored);
        kbtest::wait(QbPrefs::load());
        EXPECT_EQ(companyInvoiceColour(), colour) << stored.toStdString();
    }
}

TEST(InvoiceValuesText, ShipToAddressLines)
{
    // Two commas split this address into three lines.
    EXPECT_EQ(addressLinesOf("12 Main St, Springfield, ON K1A 0B1"),
              (QStringList{"12 Main St", "Springfield", "ON K1A 0B1"}));
    // A single comma does not split the text here, so a remark such as "rear entrance" stays with
    // its unit. In the next case the text also has line breaks; there the comma does split, blank
    // lines are dropped and each part is trimmed.
    EXPECT_EQ(addressLinesOf("Unit 4, rear entrance"), (QStringList{"Unit 4, rear entrance"}));
    EXPECT_EQ(addressLinesOf(" A St \n\n B Rd ,9 C"), (QStringList{"A St", "B Rd", "9 C"}));
}

TEST_F(InvoiceValuesFromSale, TheStandInsLetterheadInEachForm)
{
    using Form = books::BooksBackend::LetterheadForm;
    // Location 1 has an empty mobile and location 9 no city, so a value taken from a row is easy
    // to tell from the letterhead's.
    exec("INSERT INTO business_locations (id, business_id, name, mobile, city) VALUES "
         "(1, 1, 'Till Row Café', '', 'Vancouver'), (9, 1, 'Pop-up Stall', '', '')");
    // Dropping the cache inside the helper means that each call sees the letterhead form set last.
    const auto companyAt = [](int location) {
        forgetLetterheads();
        const QJsonObject sale{{"location_id", location}, {"invoice_no", "INV-1"}};
        return kbtest::wait(invoiceTemplateDataFromTx(sale)).company;
    };
    const InvoiceCompany standard = companyAt(1);
    EXPECT_EQ(standard.name, "Harbour Bean Café");
    EXPECT_EQ(standard.addressLines,
              (QStringList{"Main Street Café", "Vancouver, British Columbia V5T 3E2"}));
    EXPECT_EQ(standard.phone, "604-555-0100");
    EXPECT_EQ(standard.taxNumber, "123456789 RT0001");
    ASSERT_TRUE(standard.logo.has_value());
    EXPECT_EQ(QImage::fromData(*standard.logo).size(), QSize(16, 16));

    // From here on the same location is read in other forms. The sale never changes, so a
    // different result comes from the letterhead alone.
    backend->setLetterheadForm(Form::emptyName);
    const InvoiceCompany unnamed = companyAt(1);
    EXPECT_EQ(unnamed.name, "Till Row Café") << "an empty name falls back to the location row";
    EXPECT_EQ(unnamed.phone, "") << "the row's empty mobile blanks the phone";

    // A logo that is not a picture, and one past 2 MB, are left out; the rest still prints.
    for (const Form form : {Form::brokenLogo, Form::hugeLogo}) {
        backend->setLetterheadForm(form);
        const InvoiceCompany company = companyAt(1);
        EXPECT_EQ(company.name, "Harbour Bean Café");
        EXPECT_FALSE(company.logo.has_value()) << int(form);
    }

    backend->setLetterheadForm(Form::standard);
    forgetLetterheads();
    // These sales hold nothing but a location, which is enough to settle the paper size.
    EXPECT_TRUE(kbtest::wait(invoiceTemplateDataFromTx({{"location_id", 1}})).isA4);
    forgetLetterheads();
    EXPECT_FALSE(kbtest::wait(invoiceTemplateDataFromTx({{"location_id", 2}})).isA4)
        << "the kiosk prints on Letter";
    // The form is back to standard here, so it is the location itself that has no letterhead, not
    // a form with an empty name.
    EXPECT_EQ(companyAt(9).name, "Pop-up Stall")
        << "an unknown location has no letterhead: the location row stands in";
}

} // namespace
