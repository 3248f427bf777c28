// The receipt of a sale kept for upload, built from local data only.
#include "functions/printing/print_ticket.h"
#include "printing_fixture.h"

#include <QRegularExpression>

namespace {

using printfix::decoded;

QJsonObject line(const char* name, const QJsonValue& qty, const char* price)
{
    return QJsonObject{{"product_name", name}, {"quantity", qty}, {"unit_price", price},
                       {"product_id", 7},      {"tax_rate_id", 3}};
}

QJsonObject payment(const char* method, double amount)
{
    return QJsonObject{{"method", method}, {"amount", amount}};
}

// The pay screens' receipt data around one sale body.
QJsonArray receiptData(const QJsonObject& sale, const QJsonArray& invoiceTax = {})
{
    const QJsonObject body{{"sells", QJsonArray{sale}}};
    return QJsonArray{QJsonObject{
        {"header", QJsonObject{{"name", "Harbour Bean Café"}, {"mobile", "604-555-0142"},
                               {"email", "frontdesk@demo.test"}, {"city", "Vancouver"},
                               {"state", "BC"}, {"zip_code", "V6B 1A1"}, {"country", "Canada"},
                               {"rp_name", "Beans"}}},
        {"customerDetails",
         QJsonArray{QJsonObject{{"name", "Emma Wilson"}, {"tax_number", "null"}, {"mobile", "555"},
                                {"total_rp", "0"}, {"address_line_1", "null"},
                                {"address_line_2", "4 Elm St"}, {"city", "Burnaby"},
                                {"state", "null"}, {"country", "null"}, {"zip_code", "null"}}}},
        {"sellJson", QJsonArray{QJsonObject{
                         {"invoice_date", "2026-12-17 10:30:45"},
                         {"invoice_token_no", "T-0007"},
                         {"sell_json", QString::fromUtf8(QJsonDocument(body).toJson())},
                         {"subtotal", "20.00"}}}},
        {"invoiceTax", invoiceTax},
        {"footerText", QJsonArray{}},
        {"lables", QJsonArray{QJsonObject{{"invoice_heading", "Receipt"},
                                          {"sub_heading_line1", "GST 123456789"},
                                          {"customer_label", "Customer"},
                                          {"client_tax_label", "Tax No"},
                                          {"table_subtotal_label", "Subtotal"},
                                          {"discount_label", "Discount"},
                                          {"total_label", "Total"}}}}}};
}

QJsonObject sale(const QJsonArray& lines, const QJsonArray& payments, double total)
{
    return QJsonObject{{"products", lines},     {"payments", payments},  {"discount_amount", 0},
                       {"final_total", total},  {"tip", 0},              {"shipping_charges", 0.0},
                       {"packing_charge", 0.0}, {"change_return", 0}};
}

const QJsonArray kGivenTax{QJsonObject{{"name", "HST"}, {"is_tax_group", 0}, {"TaxAmount", 2.6}}};

class Offline : public printfix::Till {
protected:
    void SetUp() override
    {
        Till::SetUp();
        printfix::setPref("currency_symbol", QStringLiteral("$"));
        printfix::setPref("_name", QStringLiteral("Sam"));
    }
    static QString print(const QJsonArray& data, const QString& paper = QStringLiteral("80mm"),
                         qint64 serviceType = 0)
    {
        return decoded(kbtest::wait(PrintTicket::testTicket(paper, data, serviceType, QString())));
    }
};

struct TotalsCase {
    const char* name;
    QJsonArray payments;
    const char* expected;   // a pattern the receipt holds
    const char* unexpected; // a pattern it does not; null: none
};

class OfflineTotals : public Offline, public ::testing::WithParamInterface<TotalsCase> {};

TEST_P(OfflineTotals, PaidAndDue)
{
    const TotalsCase c = GetParam();
    const QString text =
        print(receiptData(sale({line("Latte", 2, "10.00")}, c.payments, 22.6), kGivenTax));
    EXPECT_TRUE(text.contains(QRegularExpression(QString::fromLatin1(c.expected)))) << text.toStdString();
    if (c.unexpected) {
        EXPECT_FALSE(text.contains(QRegularExpression(QString::fromLatin1(c.unexpected))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineTotals,
    ::testing::Values(
        TotalsCase{"OnlyChange", QJsonArray{payment("Cash ()(-)", 3)},
                   "Final Amount:\\s+\\$0\\.00[\\s\\S]*Total Due:\\s+\\$22\\.60", nullptr},
        TotalsCase{"Short", QJsonArray{payment("Cash", 21.1)}, "Total Due:\\s+\\$1\\.50", nullptr},
        TotalsCase{"Paid", QJsonArray{payment("Cash", 25), payment("Cash ()(-)", 2.4)},
                   "Total Paid:\\s+\\$25\\.00", "Total Due"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Offline, GoldensOfTheWideAndNarrowForms)
{
    QJsonObject s = sale({line("Latte", 2, "10.00"), line("House Blend Beans", 0.5, "4.00")},
                         {payment("Card", 24.6)}, 24.6);
    QJsonObject mods = line("Croissant", 1, "3.25");
    mods.insert("variation_name", "Warm");
    mods.insert("modifier_name", "Jam,Butter");
    mods.insert("modifier_quantity", "1,2");
    mods.insert("modifier_price", "0.50,0.25");
    QJsonArray lines = s.value("products").toArray();
    lines.append(mods);
    s.insert("products", lines);
    s.insert("shipping_charges", 5.5);
    const QJsonArray data = receiptData(s, kGivenTax);
    printfix::expectGolden("offline_receipt_80mm",
                           kbtest::wait(PrintTicket::testTicket("80mm", data, 3, QString())));
    printfix::expectGolden("offline_receipt_58mm",
                           kbtest::wait(PrintTicket::testTicket("58mm", data, 3, QString())));

    const QString wide = print(data, "80mm", 3);
    EXPECT_TRUE(wide.contains(QRegularExpression("Total Qty:\\s+3\\.5"))); // 2 + 0.5 + 1
    EXPECT_TRUE(wide.contains(QRegularExpression("Shipping Charges:\\s+\\$5\\.5\\n")));
    EXPECT_TRUE(wide.contains(QRegularExpression("Delivery Address:\\s+4 Elm St, Burnaby")));
    EXPECT_TRUE(wide.contains(QRegularExpression("-Butter\\s+2\\s+0\\.25\\s+0\\.25")));
    EXPECT_TRUE(wide.contains("Thanks for Trusting DirarIZI"));
    EXPECT_TRUE(wide.contains(QRegularExpression("Price"))); // four columns
    // Any width text but "80mm" takes the narrow form.
    EXPECT_FALSE(print(data, QString()).contains("Price"));
}

TEST_F(Offline, TaxRowsFromTheLocalTablesAreOnQuantityOnceEach)
{
    printfix::exec("INSERT INTO tax_rates (id, business_id, name, amount, is_tax_group, deleted_at) "
                   "VALUES (3, 1, 'HST', 13, 0, 'null')");
    printfix::exec("INSERT INTO products (id, business_id, name, tax) VALUES (7, 1, 'Latte', 3)");
    const QJsonArray data = receiptData(sale({line("Latte", 2, "10.00")}, {payment("Cash", 22.6)}, 22.6));
    const QString text = print(data);
    EXPECT_EQ(text.count(QRegularExpression("HST\\s+\\$2\\.60")), 1) << text.toStdString();
    // No group row is made up when there is none.
    EXPECT_FALSE(text.contains(QRegularExpression("\\n\\s+\\$\\n")));

    // A given tax list prints as it is, whatever the tables say.
    printfix::exec("UPDATE tax_rates SET amount = 50");
    const QString given = print(receiptData(sale({line("Latte", 2, "10.00")}, {}, 22.6), kGivenTax));
    EXPECT_TRUE(given.contains(QRegularExpression("HST\\s+\\$2\\.60")));
}

TEST_F(Offline, MissingRowsPrintEmptyWithTheLayoutDefaults)
{
    const QJsonArray data{QJsonObject{{"sellJson", QJsonArray{}}}};
    const QByteArray bytes = kbtest::wait(PrintTicket::testTicket("80mm", data, 3, QString()));
    const QString text = decoded(bytes);
    EXPECT_TRUE(text.startsWith("TAX INVOICE\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Customer:\\s*\\n")));
    EXPECT_TRUE(bytes.endsWith(printfix::kCutThenPulse));
}

} // namespace
