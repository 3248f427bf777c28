// The texts every invoice prints: money, quantities, dates and amounts in words, the design
// choice, and a sale line's name and traceability lines.
#include "../retail/books_fixture.h"
#include "retail/print/invoice_pdf.h"
#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/qb/qb_prefs.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace invoice_pdf;

TEST(InvoiceValues, MoneyAndQuantities)
{
    // Amounts are rounded to cents before the sign is chosen, so -0.001 prints as $0.00 without a
    // minus. The flag turns the dollar sign on or off, and a minus goes in front of it: -$12.50.
    const QList<std::tuple<double, bool, QString>> money{{-12.5, true, "-$12.50"},
                                                         {-0.001, true, "$0.00"},
                                                         {-0.0, true, "$0.00"},
                                                         {1234.5, false, "1,234.50"},
                                                         {1234567.891, true, "$1,234,567.89"},
                                                         {0.005, true, "$0.01"},
                                                         {-1000, false, "-1,000.00"}};
    for (const auto& [value, sign, text] : money) {
        EXPECT_EQ(tplMoney(value, sign), text) << value;
    }
    // Quantities show at most two decimals and no trailing zeros, so 2.50 becomes 2.5 and 1234.567
    // becomes 1,234.57. A tiny negative prints as plain 0.
    const QList<std::pair<double, QString>> qty{
        {3, "3"}, {2.50, "2.5"}, {1500, "1,500"}, {1234.567, "1,234.57"}, {-0.001, "0"}};
    for (const auto& [value, text] : qty) {
        EXPECT_EQ(tplQty(value), text) << value;
    }
    // One minute before midnight must still print the same day.
    EXPECT_EQ(tplDate(QDateTime(QDate(2025, 3, 5), QTime(23, 59))), "Mar 5, 2025");
    // An invalid date and a missing one both give an empty text, so callers need not check first.
    EXPECT_EQ(tplDate(QDateTime()), "");
    EXPECT_EQ(tplDate(std::optional<QDateTime>()), "");
}

TEST(InvoiceValues, AmountsInWordsFromWholeCents)
{
    // The amount is rounded to whole cents before it is split. So 1999.999 becomes 200000 cents
    // and reads two thousand dollars, never 100/100. Cents have two digits, as in 05/100, and are
    // replaced by "only" when zero. "Dollars" is used even for one. Billion is the largest word,
    // so 1e12 reads one thousand billion, and -0.001 loses its minus.
    const QList<std::pair<double, QString>> cases{
        {0, "Zero dollars only"},
        {0.99, "Zero dollars and 99/100"},
        {1, "One dollars only"},
        {21, "Twenty-one dollars only"},
        {105, "One hundred five dollars only"},
        {330, "Three hundred thirty dollars only"},
        {1250.05, "One thousand two hundred fifty dollars and 05/100"},
        {1999.999, "Two thousand dollars only"},
        {1.999, "Two dollars only"},
        {1000000, "One million dollars only"},
        {2005010, "Two million five thousand ten dollars only"},
        {1e12, "One thousand billion dollars only"},
        {-42.5, "Minus forty-two dollars and 50/100"},
        {-0.001, "Zero dollars only"}};
    for (const auto& [amount, text] : cases) {
        EXPECT_EQ(tplAmountInWords(amount), text) << amount;
    }
}

TEST(InvoiceValues, DerivedFiguresAndDefaults)
{
    InvoiceTemplateData d;
    EXPECT_DOUBLE_EQ(d.taxTotal(), 0);
    d.money.subtotal = 100.10;
    EXPECT_DOUBLE_EQ(d.untaxed(), 100.10);
    d.money.discount = 10.05;
    d.money.shipping = 5;
    d.money.taxes = {{"GST 5%", 95.05, 4.7525}, {"PST 7%", 95.05, 6.6535}};
    // Subtotal less discount plus shipping: 100.10 - 10.05 + 5 = 95.05.
    EXPECT_DOUBLE_EQ(d.untaxed(), 95.05);
    // The taxes are added first and rounded once: 4.7525 + 6.6535 = 11.406, which gives 11.41.
    // Rounding each tax on its own would give 4.75 + 6.65 = 11.40.
    EXPECT_DOUBLE_EQ(d.taxTotal(), 11.41);
    InvoiceLine line;
    line.qty = 3;
    line.rate = 0.335;
    // 3 x 0.335 is 1.005 and has to round up to 1.01, so a line's amount is already in whole
    // cents.
    EXPECT_DOUBLE_EQ(line.amount(), 1.01);
    // These are the values a design prints when nothing has been filled in: no packing details,
    // standard signature captions, a dash for the number and Letter rather than A4.
    EXPECT_TRUE(d.packing.isEmpty());
    EXPECT_EQ(d.packing.packageUnit, "cartons");
    EXPECT_EQ(d.signatures.receivedBy, "Customer Signature (goods received)");
    EXPECT_EQ(d.signatures.authorised, "Authorized Signatory");
    EXPECT_EQ(d.number, "-");
    EXPECT_FALSE(d.isA4);
}

TEST(InvoiceValues, ContactRowsReadTheCompanyFlag)
{
    // The flag has three states. A missing or null column means unknown, which must stay different
    // from a stored 0, so the checks look at has_value() before any value.
    EXPECT_FALSE(RetailContact::fromRow({{"name", "A"}}).isCompany.has_value());
    EXPECT_FALSE(RetailContact::fromRow({{"is_company", QVariant()}}).isCompany.has_value());
    // The column may arrive as text, a number or a bool, and all of them are read the same way.
    EXPECT_EQ(RetailContact::fromRow({{"is_company", "0"}}).isCompany, false);
    EXPECT_EQ(RetailContact::fromRow({{"is_company", 1}}).isCompany, true);
    EXPECT_EQ(RetailContact::fromRow({{"is_company", true}}).isCompany, true);
    EXPECT_EQ(RetailContact::fromRow({{"is_company", "1"}}).isCompany, true);
    // A business name is enough for the contact to count as filled. Texts are trimmed, and the
    // word "null" is read as empty.
    const RetailContact c = RetailContact::fromRow({{"supplier_business_name", " Acme "},
                                                    {"shipping_address", "null"},
                                                    {"zip_code", " K1A "}});
    EXPECT_FALSE(c.isEmpty());
    EXPECT_EQ(c.businessName, "Acme");
    EXPECT_EQ(c.shippingAddress, "");
    EXPECT_EQ(c.zipCode, "K1A");
}

TEST(InvoiceValues, DesignKeysAndEditorLayouts)
{
    EXPECT_EQ(invoiceDesigns().size(), 5);
    // Each design's key must lead back to the same design, otherwise a stored choice would come
    // back as another one.
    for (const InvoiceDesign d : invoiceDesigns()) {
        EXPECT_EQ(invoiceDesignFromKey(invoiceDesignKey(d)), d);
    }
    EXPECT_EQ(invoiceDesignLabel(InvoiceDesign::deliveryPacking), "Delivery & Packing");
    // Keys are matched exactly, case included. A key that is not known, or is empty, gives the
    // professional design instead of an error.
    EXPECT_EQ(invoiceDesignFromKey("Modern"), InvoiceDesign::professional);
    EXPECT_EQ(invoiceDesignFromKey(""), InvoiceDesign::professional);
    EXPECT_EQ(invoiceDesignFromKey("modern"), InvoiceDesign::modern);

    // This lookup is more lenient than the one above: spaces and case are ignored. Elegant and
    // classic both lead to "classic", while modern and a missing value lead to "tax_invoice".
    EXPECT_EQ(templateForDesign(QStringLiteral(" Elegant ")), "classic");
    EXPECT_EQ(templateForDesign(QStringLiteral("CLASSIC")), "classic");
    EXPECT_EQ(templateForDesign(QStringLiteral("modern")), "tax_invoice");
    EXPECT_EQ(templateForDesign(std::nullopt), "tax_invoice");
    EXPECT_EQ(templateLabel("classic"), "Classic Trade");
    EXPECT_EQ(templateLabel("tax_invoice"), "Tax Invoice");
    // The label needs the exact key again, so a capital C already falls through to "Modern".
    EXPECT_EQ(templateLabel("Classic"), "Modern");
}

TEST(InvoiceValues, LineNamesAndNotes)
{
    // The names are keyed by the variation id as text, yet a line may hold the id as a number or
    // as text. A blank name in the table counts as none, so variation 71 takes the name of its
    // product.
    const QHash<QString, QString> names{{"70", " Latte 12oz "}, {"71", " "}};
    EXPECT_EQ(lineItemName(QJsonObject{{"variation_id", 70}}, names), "Latte 12oz");
    EXPECT_EQ(lineItemName(
                  QJsonObject{{"variation_id", "71"}, {"product", QJsonObject{{"name", " Mug "}}}},
                  names),
              "Mug");
    // No entry in the table and a product called "null" leave nothing to print, so the fixed word
    // "Item" is used. The next check shows that a caller can give another word.
    EXPECT_EQ(
        lineItemName(QJsonObject{{"variation_id", 9}, {"product", QJsonObject{{"name", "null"}}}},
                     names),
        "Item");
    EXPECT_EQ(lineItemName(QJsonObject{}, {}, "Service"), "Service");

    // The note describes the item unless the product has serial numbers switched on, in which case
    // the same field holds the serials. The switch may be the number 1 or the text "1".
    EXPECT_TRUE(lineNoteIsDescription(QJsonObject{}));
    EXPECT_TRUE(lineNoteIsDescription(QJsonObject{{"product", QJsonObject{{"enable_sr_no", 0}}}}));
    EXPECT_FALSE(lineNoteIsDescription(QJsonObject{{"product", QJsonObject{{"enable_sr_no", 1}}}}));
    EXPECT_FALSE(
        lineNoteIsDescription(QJsonObject{{"product", QJsonObject{{"enable_sr_no", "1"}}}}));
}

TEST(InvoiceValues, TraceabilityLines)
{
    // The last day of a long month is chosen so that adding months runs past the end of February.
    const QDateTime sold(QDate(2025, 1, 31), QTime(10, 0));
    // A sale line, the date warranties start from, which may be missing, and the text expected.
    struct Case {
        QJsonObject line;
        std::optional<QDateTime> date;
        QString text;
    };
    const QJsonObject serialProduct{{"enable_sr_no", 1}};
    // Each part starts with its own line break, so the text can be put straight after the item
    // name, and it is empty when there is nothing to add. An expiry that cannot be read is dropped
    // while the batch stays. Care runs one month from January 31 and ends on March 3, as February
    // 2025 has 28 days. A duration without a type counts in years. No end date is printed without
    // a sale date or with a duration of 0, and entries that are not objects are skipped.
    const QList<Case> cases{
        {{}, sold, ""},
        {{{"lot_details", QJsonObject{{"lot_number", " L-204 "}, {"exp_date", "2026-03-05"}}}},
         sold,
         "\nBatch L-204 | expires Mar 5, 2026"},
        {{{"lot_details", QJsonObject{{"lot_number", "L-9"}, {"exp_date", "soon"}}}},
         sold,
         "\nBatch L-9"},
        {{{"lot_details",
           QJsonObject{{"lot_number", "null"}, {"exp_date", "2026-03-05 00:00:00"}}}},
         sold,
         "\nexpires Mar 5, 2026"},
        {{{"product", serialProduct}, {"sell_line_note", "A1\nA2"}}, sold, "\nSerial: A1, A2"},
        {{{"sell_line_note", " Gift wrap\nno card "}}, sold, "\nGift wrap\nno card"},
        {{{"sell_line_note", "null"}}, sold, ""},
        {{{"warranties", QJsonArray{QJsonObject{{"name", "Standard"}, {"duration", 0}}}}},
         sold,
         "\nWarranty: Standard (0 years)"},
        {{{"warranties",
           QJsonArray{
               QJsonObject{{"name", "Care"}, {"duration", 1}, {"duration_type", "months"}},
               "not a map", QJsonObject{{"name", "Long"}, {"duration", "2"}},
               QJsonObject{{"name", "Short"}, {"duration", 10}, {"duration_type", "days"}}}}},
         sold,
         "\nWarranty: Care (1 months) - covered until Mar 3, 2025"
         "\nWarranty: Long (2 years) - covered until Jan 31, 2027"
         "\nWarranty: Short (10 days) - covered until Feb 10, 2025"},
        {{{"warranties", QJsonArray{QJsonObject{{"name", "Care"}, {"duration", 1}}}}},
         std::nullopt,
         "\nWarranty: Care (1 years)"},
        // The note prints once, between the batch and the warranties.
        {{{"lot_details", QJsonObject{{"lot_number", "B1"}}},
          {"sell_line_note", "fragile"},
          {"warranties", QJsonArray{QJsonObject{{"name", "W"}, {"duration", "x"}}}}},
         sold,
         "\nBatch B1\nfragile\nWarranty: W (0 years)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(traceabilityLinesFor(c.line, c.date), c.text) << c.text.toStdString();
    }
    // A leap-year February 29 a year on rolls into March.
    const QJsonObject leap{{"warranties", QJsonArray{QJsonObject{{"name", "W"}, {"duration", 1}}}}};
    // 2025 has no February 29, so the cover runs until March 1 and not February 28.
    EXPECT_EQ(traceabilityLinesFor(leap, QDateTime(QDate(2024, 2, 29), QTime(9, 0))),
              "\nWarranty: W (1 years) - covered until Mar 1, 2025");
}

using InvoiceValuesBooks = retailtest::BooksTest;

TEST_F(InvoiceValuesBooks, TheCompanyDesignComesFromItsPreferences)
{
    QbPrefs::forget();
    // Before the preferences are loaded the answer is the professional design; asking for it does
    // not fetch them.
    EXPECT_EQ(companyInvoiceDesign(), InvoiceDesign::professional) << "not loaded";
    // Spaces around a stored key are ignored, but its case is not. "elegant" is known to the
    // editor's layouts but is not a design key, so it gives professional like any unknown text.
    const QList<std::pair<QString, InvoiceDesign>> cases{
        {"modern", InvoiceDesign::modern},
        {" classicTrade ", InvoiceDesign::classicTrade},
        {"Modern", InvoiceDesign::professional},
        {"elegant", InvoiceDesign::professional},
        {"null", InvoiceDesign::professional}};
    for (const auto& [stored, design] : cases) {
        // Without this the value from the round before could still be in memory when the next one
        // is checked.
        QbPrefs::forget();
        backend->setQbPreference(QStringLiteral("invoice_template"), stored);
        kbtest::wait(QbPrefs::load());
        ASSERT_TRUE(QbPrefs::loaded());
        EXPECT_EQ(companyInvoiceDesign(), design) << stored.toStdString();
    }
    // This suite uses the plain books fixture, which has no teardown of its own here, so the last
    // stored design is dropped by hand.
    QbPrefs::forget();
}

} // namespace
