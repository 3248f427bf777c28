// This till's own terminal fields over the shared settings rows, and the card-number mask.

#include "functions/card_number_mask.h"
#include "functions/card_terminal_binding.h"
#include "harness.h"
#include "platform/platform_services.h"

#include <gtest/gtest.h>

namespace {

// Writes past setBinding, so a test can store text that the writer itself would trim or refuse.
void storeRaw(CardProcessor p, const QString& text)
{
    kbtest::wait(kbtest::prefs().setString(CardTerminalBinding::prefKey(p), text));
}

DbRow row(std::initializer_list<std::pair<QString, QVariant>> values)
{
    DbRow r;
    for (const auto& [k, v] : values) {
        r.insert(k, v);
    }
    return r;
}

// The overlay touches the first row alone and replaces only the fields the binding holds. T-77
// takes the place of T-01, while the store id and the api value stay shared.
TEST(CardBinding, BoundTerminalIdOverSharedRowKeepsMerchantColumns)
{
    storeRaw(CardProcessor::moneris, R"({"terminal_id":"T-77"})");
    const QString q = "select * from moneris_payment_setting";
    const DbRows shared = {row({{"store_id", "S1"}, {"api", "tok"}, {"terminal_id", "T-01"}}),
                           row({{"store_id", "S2"}})};
    const DbRows out = CardTerminalBinding::applyTo(q, shared);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].value("terminal_id").toString(), "T-77");
    EXPECT_EQ(out[0].value("store_id").toString(), "S1");
    EXPECT_EQ(out[0].value("api").toString(), "tok");
    EXPECT_EQ(out[1], shared[1]);
    EXPECT_EQ(shared[0].value("terminal_id").toString(), "T-01"); // the input is left alone
    EXPECT_EQ(CardTerminalBinding::applyTo(q, out), out);        // applying twice changes nothing

    // No shared row: one row of the binding alone.
    const DbRows alone = CardTerminalBinding::applyTo(q, {});
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0], row({{"terminal_id", "T-77"}}));
}

TEST(CardBinding, OnlyTheNamedProcessorsTableIsOverlaid)
{
    // Only globalPay is bound, so rows read from the gravity table must come back unchanged.
    kbtest::wait(CardTerminalBinding::setBinding(CardProcessor::globalPay,
                                                 {{"ipAddress", "10.1.1.9"}}));
    const DbRows shared = {row({{"oid", "O1"}, {"token", "x"}})};
    EXPECT_EQ(CardTerminalBinding::applyTo("select * from gravity_payment_setting", shared), shared);
    // Names "_payment_setting" but no processor's table.
    const QString other = "select * from paytm_payment_setting";
    // The two checks differ: the name pattern alone makes this a settings query, but without a
    // known processor there is no binding to look up and the rows pass through.
    EXPECT_TRUE(CardTerminalBinding::isTerminalSettingsQuery(other));
    EXPECT_FALSE(CardTerminalBinding::processorForQuery(other).has_value());
    EXPECT_EQ(CardTerminalBinding::applyTo(other, shared), shared);
    // The table name decides, not the columns asked for, so even a count row gains the bound
    // address.
    EXPECT_EQ(CardTerminalBinding::applyTo("SELECT count(*) AS n FROM global_payment_setting",
                                           {row({{"n", 1}})})[0]
                  .value("ipAddress")
                  .toString(),
              "10.1.1.9");
}

// A JSON list, an object whose fields are all blank or null, and text that is not JSON must each
// give no binding at all. An empty binding would not do, as callers test for its presence.
TEST(CardBinding, UnusableStoredValuesAreNoBinding)
{
    const QStringList broken = {R"(["10.0.0.1"])", R"({"terminal_id":"  ","device_id":null})",
                                "not json", ""};
    for (const QString& text : broken) {
        // Without this the result remembered from the round before could answer, and the new text
        // would never be parsed.
        platform::runResetHooks(); // forget what was remembered
        storeRaw(CardProcessor::gravity, text);
        EXPECT_FALSE(CardTerminalBinding::binding(CardProcessor::gravity).has_value())
            << text.toStdString();
        const DbRows shared = {row({{"terminal_id", "G1"}})};
        EXPECT_EQ(CardTerminalBinding::applyTo("select * from gravity_payment_setting", shared),
                  shared);
    }
}

TEST(CardBinding, WriterKeepsOnlyTheProcessorsTrimmedFields)
{
    // Each field tests one rule: the address is trimmed, the blank port is dropped, and x is
    // dropped because it is not a field of this processor.
    kbtest::wait(CardTerminalBinding::setBinding(
        CardProcessor::globalPay,
        {{"ipAddress", " 10.0.0.5 "}, {"port", ""}, {"ecrId", "7"}, {"x", "y"}}));
    const auto bound = CardTerminalBinding::binding(CardProcessor::globalPay);
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(*bound, (CardTerminalBinding::Binding{{"ipAddress", "10.0.0.5"}, {"ecrId", "7"}}));
    // The stored keys are in alphabetical order, unlike the log line below, which names ipAddress
    // first.
    EXPECT_EQ(kbtest::prefs().getString("card_binding_globalPay").value_or(""),
              R"({"ecrId":"7","ipAddress":"10.0.0.5"})");
    EXPECT_TRUE(kbtest::logged("[CardBinding] globalPay bound to this till: ipAddress, ecrId"));

    // Read back after a restart (the cache forgotten), the stored binding is the same.
    platform::runResetHooks();
    EXPECT_EQ(CardTerminalBinding::binding(CardProcessor::globalPay), bound);

    // Only blanks: the binding goes.
    kbtest::wait(CardTerminalBinding::setBinding(CardProcessor::globalPay,
                                                 {{"ipAddress", "  "}, {"port", ""}}));
    EXPECT_FALSE(kbtest::prefs().contains("card_binding_globalPay"));
    EXPECT_FALSE(CardTerminalBinding::binding(CardProcessor::globalPay).has_value());
}

TEST(CardNumberMask, KeepsAtMostFirstSixAndLastFour)
{
    // Sixteen digits keep 6 + 4 and lose the six between. Spaces stay in place and are not
    // counted, so "4111 1111 1111 1111" is covered from its seventh digit to its twelfth. Ten
    // digits have nothing between the two ends and stay whole. A number that is already masked
    // comes back as it was, so masking twice does no harm.
    const std::pair<const char*, const char*> cases[] = {
        {"4111111111111111", "411111******1111"},
        {"4111 1111 1111 1111", "4111 11** **** 1111"},
        {"************1111", "************1111"},
        {"476173******0010", "476173******0010"},
        {"1234567890", "1234567890"},
        {"", ""},
        {"VISA", "VISA"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(maskCardNumber(in), out) << in;
    }
}

} // namespace
