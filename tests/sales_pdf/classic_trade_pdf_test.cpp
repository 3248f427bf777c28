// The classic trade invoice as a reader of the PDF sees it: lines and their children, the tax
// summary of the business's own rates and groups, the tenders, and the QR code read back.
#include "../retail/books_fixture.h"
#include "invoice_design_fixture.h"
#include "retail/print/invoice_templates/classic_trade_pdf.h"
#include "retail/print/invoice_templates/invoice_template_from_tx.h"
#include "retail/print/pdf_flow.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/tax_catalog.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

using namespace invoice_design_test;

// GST 5 (3), PST 7 (4), QST 9.975 (5); the groups GST+PST 12 (10) and GST+QST 14.975 (11), each
// of its own members.
QJsonObject businessRates()
{
    const auto rate = [](int id, const char* name, double amount, QJsonArray subs = {}) {
        return QJsonObject{{"id", id},
                           {"name", name},
                           {"amount", amount},
                           {"is_tax_group", subs.isEmpty() ? 0 : 1},
                           {"sub_taxes", subs}};
    };
    return QJsonObject{
        {"result",
         QJsonArray{
             rate(3, "GST", 5), rate(4, "PST", 7), rate(5, "QST", 9.975),
             rate(10, "GST+PST", 12, {QJsonObject{{"id", 3}}, QJsonObject{{"id", 4}}}),
             rate(11, "GST+QST", 14.975, {QJsonObject{{"id", 3}}, QJsonObject{{"id", 5}}})}}};
}

QJsonObject line(const char* name, const char* qty, const char* price, const char* tax = "0",
                 QJsonValue taxId = QJsonValue())
{
    const double inc = QString(price).toDouble() + QString(tax).toDouble();
    return QJsonObject{{"product", QJsonObject{{"name", name}}},
                       {"quantity", qty},
                       {"unit_price", price},
                       {"unit_price_inc_tax", QString::number(inc, 'f', 4)},
                       {"item_tax", tax},
                       {"tax_id", taxId}};
}

// The page text with the blanks that keep a tender together read as plain blanks.
QString pageOne(const QByteArray& pdf)
{
    const QStringList pages = layoutPages(pdf, "classic.pdf");
    return pages.isEmpty() ? QString() : QString(pages.first()).replace(QChar(0x00A0), ' ');
}

class ClassicTrade : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        TaxCatalog::instance().reset();
        forgetLetterheads();
        backend->setAnswer("tax-json", books::Answer::json(200, businessRates()));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 2));
        exec("INSERT INTO business (id, name, tax_label_1, tax_number_1) VALUES "
             "(1, 'Northwind Market', 'GST', '123456789 RT0001')");
        exec("INSERT INTO business_locations (id, business_id, name, landmark, city, state, "
             "zip_code, mobile, email) VALUES (2, 1, 'Main', '12 Main St', 'Springfield', 'ON', "
             "'K1A 0B1', '555-0100', 'hello@northwind.test')");
    }
    void TearDown() override
    {
        TaxCatalog::instance().reset();
        BooksTest::TearDown();
    }

    static void exec(const QString& sql)
    {
        LocalDB db;
        ASSERT_FALSE(kbtest::wait(db.updateTable(sql)).failed) << sql.toStdString();
    }

    static QByteArray build(const QJsonObject& sale, std::optional<QString> url = std::nullopt)
    {
        return kbtest::wait(buildClassicTradePdf(sale, "Store Copy", url));
    }

    // A sale of a 12 % line (GST 5 + PST 7) with a modifier, an untaxed line, a fixed discount
    // and untaxed shipping: goods 18.05 less 1.05, tax 1.21, shipping 5.00.
    static QJsonObject groupSale()
    {
        QJsonObject modifier = line("Extra shot", "1", "0.50");
        modifier.insert("children_type", "modifier");
        return QJsonObject{
            {"id", 501},
            {"invoice_no", "CT-501"},
            {"transaction_date", "2026-03-05 10:00:00"},
            {"contact_name", "Ada Lovelace"},
            {"discount_type", "fixed"},
            {"discount_amount", "1.05"},
            {"shipping_charges", "5.00"},
            {"final_total", "23.21"},
            {"sell_lines", QJsonArray{line("Coffee beans", "1", "10.05", "1.21", 10), modifier,
                                      line("Paper filters", "2", "4.00")}},
            {"payment_lines",
             QJsonArray{QJsonObject{{"method", "cash"}, {"amount", "10.00"}},
                        QJsonObject{{"method", "card"},
                                    {"credit_card_type", "Debit"},
                                    {"amount", "5.00"},
                                    {"approval_code", "A77"}},
                        QJsonObject{{"method", "cash"}, {"amount", "2.00"}, {"is_return", true}},
                        QJsonObject{{"method", "custom_pay_1"}, {"amount", "0"}}}}};
    }
};

TEST_F(ClassicTrade, GroupSaleReadsInOrderWithItsOwnMembersAndTenders)
{
    PDF_NEED_TOOL("pdftotext");
    const QString text = pageOne(build(groupSale()));
    EXPECT_TRUE(inOrder(text, {"GST : 123456789 RT0001",
                               "Invoice",
                               "Northwind Market",
                               "12 Main St, Springfield, ON, K1A 0B1",
                               "Tel. : 555-0100",
                               "Customer Details :",
                               "Invoice No.",
                               ": CT-501",
                               "Ada Lovelace",
                               "Dated",
                               ": 03-05-2026",
                               "S.N.",
                               "Description of Goods",
                               "Tax %",
                               "Amount ($)",
                               "1.",
                               "Coffee beans",
                               "5% + 7%",
                               "1.00",
                               "10.05",
                               "+ Extra shot",
                               "2.",
                               "Paper filters",
                               "2.00",
                               "4.00",
                               "8.00",
                               "Less : Discount",
                               "1.05",
                               "Total",
                               "3.00",
                               "$",
                               "17.00",
                               "GST:",
                               "0.50",
                               "PST:",
                               "0.71",
                               "Shipping:",
                               "5.00",
                               "Grand Total",
                               "$ 23.21",
                               "Payment Details:",
                               "Cash - 8.00",
                               "Debit Card - 5.00(A77)",
                               "Credit Card - 0.00",
                               "Cheque/Draft - 0.00",
                               "Balance Payable - 10.21",
                               "Receiver's Name",
                               "For Northwind Market",
                               "Authorised Signatory",
                               "STORE COPY"}))
        << text.toStdString();
    // The summary: the group's own members, the second taking what the first leaves of 1.21
    // (0.5025 and 0.7035 on their own); the taxable amount is the goods after the discount, not
    // the total less the tax (22.00).
    EXPECT_TRUE(inOrder(lineOf(text, "Tax Rate"), {"Tax Rate", "Taxable Amt.", "GST", "PST"}));
    EXPECT_TRUE(inOrder(lineOf(text, "Tax Rate", 1), {"5% + 7%", "17.00", "0.50", "0.71"}))
        << text.toStdString();
    EXPECT_FALSE(text.contains("22.00"));
    // The child line has no serial number and counts in no total; a tender of 0 beyond the four
    // named ones is left out.
    EXPECT_FALSE(
        text.contains(QRegularExpression("^3\\.\\s", QRegularExpression::MultilineOption)));
    EXPECT_FALSE(text.contains("Other -"));
}

TEST_F(ClassicTrade, TaxRowsFollowEachRateOrGroupOfTheBusiness)
{
    PDF_NEED_TOOL("pdftotext");
    const struct {
        QJsonArray lines;
        const char* total;
        QStringList head;   // the summary's heading line ("Tax Rate" ...); empty: no summary
        QStringList values; // the line under it
        QStringList totals; // the totals column
    } cases[] = {
        // GST + QST has its own members and labels, though the business also has GST + PST.
        {{line("Maple syrup", "1", "20.00", "3.00", 11)},
         "23.00",
         {"Tax Rate", "Taxable Amt.", "GST", "QST"},
         {"5% + 9.975%", "20.00", "1.00", "2.00"},
         {"Total", "$", "20.00", "GST:", "1.00", "QST:", "2.00", "Grand Total", "23.00"}},
        // One plain rate: its name and its rate.
        {{line("Tea", "2", "5.00", "0.25", 3)},
         "10.50",
         {"Tax Rate", "Taxable Amt.", "GST"},
         {"5%", "10.00", "0.50"},
         {"Total", "2.00", "$", "10.00", "GST:", "0.50"}},
        // Two rates on the lines: a row for each, and no single rate to name.
        {{line("Tea", "1", "10.00", "0.50", 3), line("Cake", "1", "10.00", "0.70", 4)},
         "21.20",
         {"Tax Rate", "Taxable Amt.", "GST", "PST"},
         {"\u2014", "20.00", "0.50", "0.70"},
         {"GST:", "0.50", "PST:", "0.70", "Grand Total", "21.20"}},
        // A rate the catalogue does not know: one "Tax" row and no rate.
        {{line("Mystery", "1", "10.00", "0.80", 99)},
         "10.80",
         {"Tax Rate", "Taxable Amt.", "Tax"},
         {"\u2014", "10.00", "0.80"},
         {"Tax:", "0.80", "Grand Total", "10.80"}},
        // No tax: no summary at all.
        {{line("Bread", "1", "4.00")},
         "4.00",
         {},
         {},
         {"Total", "1.00", "$", "4.00", "Grand Total"}},
    };
    for (const auto& c : cases) {
        const QJsonObject sale{{"invoice_no", "CT-9"},
                               {"transaction_date", "2026-03-05 10:00:00"},
                               {"final_total", c.total},
                               {"sell_lines", c.lines}};
        const QString text = pageOne(build(sale));
        if (c.head.isEmpty()) {
            EXPECT_FALSE(text.contains("Tax Rate")) << text.toStdString();
        } else {
            EXPECT_TRUE(inOrder(lineOf(text, "Tax Rate"), c.head)) << text.toStdString();
            EXPECT_TRUE(inOrder(lineOf(text, "Tax Rate", 1), c.values)) << text.toStdString();
        }
        EXPECT_TRUE(inOrder(text.mid(text.indexOf("Total")), c.totals)) << text.toStdString();
    }
}

TEST_F(ClassicTrade, QrHoldsTheHostedUrlElseTheSummary)
{
    PDF_NEED_TOOL("pdftoppm");
    PDF_NEED_TOOL("zbarimg");
    const QJsonObject sale{
        {"invoice_no", "CT-7"},
        {"transaction_date", "2026-03-05 10:00:00"},
        {"final_total", "12.50"},
        {"payment_lines", QJsonArray{QJsonObject{{"method", "gift"}, {"amount", "3"}}}},
        {"sell_lines", QJsonArray{line("Tea", "1", "12.50")}}};
    const struct {
        std::optional<QString> url;
        QString read;
    } cases[] = {
        {QStringLiteral("https://books.test/i/CT-7?k=9f2"), "https://books.test/i/CT-7?k=9f2"},
        {QStringLiteral("  "),
         QString::fromUtf8("Invoice CT-7 \u00B7 Northwind Market \u00B7 $12.50")},
        {std::nullopt, QString::fromUtf8("Invoice CT-7 \u00B7 Northwind Market \u00B7 $12.50")},
    };
    for (const auto& c : cases) {
        const QByteArray pdf = build(sale, c.url);
        const QImage page = pdftest::render(pdftest::save(pdf, "qr.pdf"), 1, 300);
        ASSERT_FALSE(page.isNull());
        const QString png = QDir(kbtest::home()).filePath("qr.png");
        ASSERT_TRUE(page.save(png));
        const kbtest::ToolRun read =
            kbtest::runTool("zbarimg", {"--nodbus", "-q", "--raw", png}, 30);
        ASSERT_TRUE(read.ok) << read.output.toStdString();
        EXPECT_EQ(read.output.trimmed(), c.read);
    }
    // Another tender that is not 0 prints as Other.
    EXPECT_TRUE(pageOne(build(sale)).replace(QChar(0x00A0), ' ').contains("Other - 3.00"));
}

TEST_F(ClassicTrade, IntoAddsThePagesAndAnswersNothing)
{
    PdfDocument doc;
    const QByteArray answer =
        kbtest::wait(buildClassicTradePdf(groupSale(), QString(), std::nullopt, &doc));
    EXPECT_TRUE(answer.isEmpty());
    ASSERT_FALSE(doc.finish().isEmpty());
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_TRUE(doc.pageTexts().first().contains("CT-501"));
}

} // namespace
