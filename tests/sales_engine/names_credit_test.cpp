// Sales names, marketplace order numbers, a customer's credit position (against the books
// stand-in) and the shipment fields a sale carries.
#include "../tax_pricing/tax_fixture.h"
#include "retail/sales/credit_position.h"
#include "retail/sales/sales_names.h"
#include "retail/sales/shipment_payload.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The number has to fill the whole text once the spaces around it are trimmed. One digit too few,
// one too many or a leading letter gives no result rather than a shortened match.
TEST(SalesNames, MarketplaceOrderNumbersAreThreeSevenSevenDigits)
{
    const struct {
        const char* value;
        std::optional<QString> expected;
    } cases[] = {
        {" 123-1234567-1234567 ", QStringLiteral("123-1234567-1234567")},
        {"123-1234567-123456", std::nullopt},
        {"123-1234567-12345678", std::nullopt},
        {"AMZ-1", std::nullopt},
        {"", std::nullopt},
        {"x123-1234567-1234567", std::nullopt},
        // Digits of other scripts are not order numbers.
        {"\u0661\u0662\u0663-1234567-1234567", std::nullopt},
    };
    for (const auto& c : cases) {
        // The table holds UTF-8 bytes, so fromUtf8 is needed for the digits of another script to
        // reach the check as digits.
        EXPECT_EQ(amazonOrderRef(QString::fromUtf8(c.value)), c.expected) << c.value;
    }
}

// The flag decides the label. When it is true the amount is ignored; when it is false the amount
// is added, as in "Save & Close — $20.00 paid".
TEST(SalesNames, SaveLabelsAndListPaths)
{
    EXPECT_EQ(sales_names::invoiceSaveLabel(true, QStringLiteral("$20.00")), "Save & Close");
    EXPECT_EQ(sales_names::invoiceSaveLabel(false, QStringLiteral("$20.00")),
              "Save & Close — $20.00 paid");
    EXPECT_EQ(sales_names::estimateSaveLabel(true, QStringLiteral("$5.00")), "Save & Close");
    EXPECT_EQ(sales_names::estimateNoun(), "Estimate");
    // The tab's wording is left open. It must not be empty, and the path must be built from the
    // same name, so the two cannot drift apart.
    const QString tab = sales_names::salesTabName(QStringLiteral("invoices"));
    EXPECT_FALSE(tab.isEmpty());
    EXPECT_EQ(sales_names::salesListPath(QStringLiteral("invoices")), QStringLiteral("Customers ▸ ") + tab);
}

// The fraction stays between 0 and 1: 250 of 1000 is 0.25, 1500 of 1000 is held at 1, and -50 at
// 0. A limit of 0 is never divided by; it counts as full once something is used and as empty
// otherwise. No limit at all gives 0.
TEST(CreditPositionTest, TheUsedPartOfTheLimit)
{
    const struct {
        QJsonObject answer;
        double fraction;
    } cases[] = {
        {QJsonObject{{"used", 250}}, 0},
        {QJsonObject{{"limit", 1000}, {"used", 250}}, 0.25},
        {QJsonObject{{"limit", "1000.00"}, {"used", "1500"}}, 1},
        {QJsonObject{{"limit", 0}, {"used", 10}}, 1},
        {QJsonObject{{"limit", 0}, {"used", 0}}, 0},
        {QJsonObject{{"limit", 1000}, {"used", -50}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CreditPosition::_from(c.answer).fraction(), c.fraction);
    }
    // Unreadable text becomes 0, but the field still counts as given, while null leaves it absent.
    // The difference matters for the limit: a limit of 0 with use gives fraction 1, no limit gives
    // 0. The number 1 is accepted as true.
    const CreditPosition p = CreditPosition::_from(
        QJsonObject{{"limit", "abc"}, {"used", "x"}, {"available", QJsonValue::Null}, {"is_walk_in", 1}});
    ASSERT_TRUE(p.limit.has_value());
    EXPECT_DOUBLE_EQ(*p.limit, 0);
    EXPECT_DOUBLE_EQ(p.used, 0);
    EXPECT_FALSE(p.available.has_value());
    EXPECT_TRUE(p.isWalkIn);
}

using CreditFromBooks = taxtest::TaxBooks;

TEST_F(CreditFromBooks, LoadsTheCustomersPositionLeavingOutTheInvoiceUnderCorrection)
{
    // The id is given with spaces around it; the query below must carry the trimmed "2". Invoice
    // 77 is named so that its own amount can be left out. 125 used of 1000 gives 0.125.
    const std::optional<CreditPosition> p = kbtest::wait(CreditPosition::load(QStringLiteral(" 2 "), 77));
    ASSERT_TRUE(p.has_value());
    ASSERT_TRUE(p->limit.has_value());
    EXPECT_DOUBLE_EQ(*p->limit, 1000);
    EXPECT_DOUBLE_EQ(p->used, 125);
    EXPECT_DOUBLE_EQ(p->fraction(), 0.125);
    const auto asked = backend->exchanges(QStringLiteral("retail/contact-credit"));
    ASSERT_EQ(asked.size(), 1);
    const QUrlQuery query(asked.last().query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("contact_id")), "2");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("exclude_transaction_id")), "77");

    // No exclusion: no such parameter; an empty id asks nothing.
    EXPECT_TRUE(kbtest::wait(CreditPosition::load(QStringLiteral("3"), std::nullopt)).has_value());
    // The parameter is absent altogether, not sent with an empty value.
    EXPECT_FALSE(QUrlQuery(backend->exchanges(QStringLiteral("retail/contact-credit")).last().query)
                     .hasQueryItem(QStringLiteral("exclude_transaction_id")));
    EXPECT_FALSE(kbtest::wait(CreditPosition::load(QStringLiteral("  "), std::nullopt)).has_value());
    // The count is still 2 after the blank id, so that call returned without a request.
    EXPECT_EQ(requests(QStringLiteral("retail/contact-credit")), 2);

    // An answer without data gives none.
    backend->setContactCredit(QStringLiteral("9"), QJsonObject());
    EXPECT_FALSE(kbtest::wait(CreditPosition::load(QStringLiteral("9"), std::nullopt)).has_value());
}

// The flag doc_ship_set governs the whole payload. With the flag missing or false nothing is sent,
// even though a tracking number is stored.
TEST(ShipmentFields, OnlyASetShipmentIsSent)
{
    MemoryPreferenceStore& prefs = kbtest::prefs();
    // This test has no fixture to prepare the preferences, so it removes the flag itself to begin
    // from "never set".
    kbtest::wait(prefs.remove(QStringLiteral("doc_ship_set")));
    kbtest::wait(prefs.setString(QStringLiteral("doc_ship_tracking"), QStringLiteral("1Z999")));
    EXPECT_TRUE(shipment_payload::shipmentPayload(prefs).size() == 0);
    kbtest::wait(prefs.setBool(QStringLiteral("doc_ship_set"), false));
    EXPECT_TRUE(shipment_payload::shipmentPayload(prefs).size() == 0);

    kbtest::wait(prefs.setBool(QStringLiteral("doc_ship_set"), true));
    const OrderedJson sent = shipment_payload::shipmentPayload(prefs);
    QStringList keys;
    // Once the shipment is set, fields without a value go out as empty text instead of being left
    // out.
    for (const auto& [key, value] : sent.members()) {
        keys.append(key);
        EXPECT_EQ(value.text(), key == QLatin1String("shipping_tracking_number") ? "1Z999" : "") << key.toStdString();
    }
    // Comparing string lists also checks the order of the fields, not just their presence.
    EXPECT_EQ(keys, (QStringList{"shipping_details", "shipping_status", "delivered_to",
                                 "shipping_tracking_number", "shipping_bol_number",
                                 "shipping_carrier_code", "expected_delivery_date"}));
}

} // namespace
