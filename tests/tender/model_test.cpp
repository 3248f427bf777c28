// The tender screen's model without a display: the amount owed, the change, the tender labels,
// the tender switch and what Pay does.

#include "harness.h"
#include "tab/pay_tab.h"
#include "tab/pay_tab_model.h"

#include <gtest/gtest.h>

namespace {

// One cart line in compact form. cartLine and lineMap turn it into the two views that owedTotal
// reads side by side, a typed CartLine and a map with string keys. A null text field leaves its
// key out of the map, so a case can tell an absent value from an empty one.
struct LineSpec {
    qint64 serial;
    double effective;   // the line's price after its own discount
    double base;        // before it
    double quantity;
    const char* modifiers; // "modifier_price", null for none
    const char* taxType;   // null: absent
    const char* productTax;
    const char* paidProduct; // null: not paid before
};

CartLine cartLine(const LineSpec& s)
{
    CartLine l;
    l.cartLineId = s.serial;
    l.quantity = s.quantity;
    l.baseUnitPrice = s.base;
    l.effectiveUnitPrice = s.effective;
    return l;
}

// Builds the map partner of cartLine. Both carry the serial, here as product_sr_no and there as
// cartLineId. The price before the line's discount goes under for_inline_discount_calculation,
// while unit_price holds the price after it, so swapping the two would charge a discounted line in
// full.
QVariantMap lineMap(const LineSpec& s)
{
    QVariantMap m{{"product_sr_no", s.serial},
                  {"for_inline_discount_calculation", s.base},
                  {"unit_price", s.effective}};
    // QString::fromUtf8 turns a null pointer into a null string. Without these checks the key
    // would still be inserted, and the case without a tax type would no longer test an absent key.
    if (s.modifiers) {
        m.insert("modifier_price", QString::fromUtf8(s.modifiers));
    }
    if (s.taxType) {
        m.insert("tax_type", QString::fromUtf8(s.taxType));
    }
    if (s.productTax) {
        m.insert("product_tax", QString::fromUtf8(s.productTax));
    }
    if (s.paidProduct) {
        m.insert("paid_product", QString::fromUtf8(s.paidProduct));
    }
    return m;
}

// Lines plus the order-level inputs, with two results: the balance still owed and the discount
// amount reported beside it. The name is printed when a check fails, because the parameterised
// runs are otherwise told apart only by their index.
struct OwedCase {
    const char* name;
    QList<LineSpec> lines;
    bool alreadyPaid;
    const char* discountType;
    double discountForDb;
    const char* step;
    double expected;
    double expectedDiscount;
};

class OwedTotal : public ::testing::TestWithParam<OwedCase> {};

// Fills both line lists from the same specs and compares the balance and the discount separately,
// since the two need not move together. A fixed discount of 9 on a subtotal of 5 gives a balance
// of 0 but still reports 9.
TEST_P(OwedTotal, MatchesTheRegistersLineValueWithTax)
{
    const OwedCase& c = GetParam();
    PayTabModel::OwedInputs in;
    for (const LineSpec& s : c.lines) {
        // Each spec is added to both lists in the same pass, so every cart line has a map with the
        // same serial at the same position.
        in.lines << cartLine(s);
        in.lineMaps << lineMap(s);
    }
    in.alreadyPaid = c.alreadyPaid;
    in.discountType = QString::fromUtf8(c.discountType);
    in.discountForDb = c.discountForDb;
    in.roundStep = QString::fromUtf8(c.step);
    const PayTabModel::Owed owed = PayTabModel::owedTotal(in);
    // The tolerance absorbs binary rounding, for instance in 10 × 1.13 = 11.30, yet is far below a
    // cent, so a skipped rounding step still fails.
    EXPECT_NEAR(owed.balance, c.expected, 1e-9) << c.name;
    EXPECT_NEAR(owed.discountAmount, c.expectedDiscount, 1e-9) << c.name;
}

// unit 4.00 ×3 with 1.50 + 0.50 of modifiers, inclusive: (4 + 2) × 3.
const QList<OwedCase> kOwedCases{
    {"modifiers count per unit", {{1, 4, 4, 3, "1.50,0.50", "inclusive", "13", nullptr}}, false, "", 0,
     "", 18.00, 0},
    {"no tax type is exclusive", {{1, 10, 10, 1, nullptr, nullptr, "13", nullptr}}, false, "", 0, "",
     11.30, 0},
    {"inclusive adds nothing", {{1, 10, 10, 1, nullptr, "inclusive", "13", nullptr}}, false, "", 0,
     "", 10.00, 0},
    {"percentage on 50", {{1, 25, 25, 2, nullptr, "inclusive", "0", nullptr}}, false, "percentage",
     10, "", 45.00, 5.00},
    {"fixed", {{1, 25, 25, 2, nullptr, "inclusive", "0", nullptr}}, false, "fixed", 7.5, "", 42.50,
     7.5},
    {"other type gives no discount", {{1, 25, 25, 2, nullptr, "inclusive", "0", nullptr}}, false,
     "flat", 10, "", 50.00, 0},
    {"discount above the subtotal", {{1, 5, 5, 1, nullptr, "inclusive", "0", nullptr}}, false,
     "fixed", 9, "", 0.00, 9},
    {"step 0.05 rounds up", {{1, 10.03, 10.03, 1, nullptr, "inclusive", "0", nullptr}}, false, "", 0,
     "0.05", 10.05, 0},
    {"step 0.05 rounds down", {{1, 10.02, 10.02, 1, nullptr, "inclusive", "0", nullptr}}, false, "",
     0, "0.05", 10.00, 0},
    {"no step keeps cents", {{1, 10.03, 10.03, 1, nullptr, "inclusive", "0", nullptr}}, false, "",
     0, "0", 10.03, 0},
    {"a discounted line at its discounted price",
     {{1, 8, 10, 1, nullptr, "inclusive", "0", nullptr}}, false, "", 0, "", 8.00, 0},
    {"paid lines owe nothing",
     {{1, 5, 5, 2, "1.00", nullptr, "13", "10"}, {2, 3, 3, 2, "0.50,0.25", "inclusive", "0", "6"}},
     true, "", 0, "", 0.00, 0},
    // The new line: (2.00 + 1.00) × 2 with 10 % tax = 6.60; the paid line cancels out.
    {"a new line beside paid ones",
     {{1, 5, 5, 2, "1.00", nullptr, "13", "10"}, {2, 2, 2, 2, "1.00", nullptr, "10", nullptr}}, true,
     "fixed", 3, "", 6.60, 0},
};

INSTANTIATE_TEST_SUITE_P(Tender, OwedTotal, ::testing::ValuesIn(kOwedCases));

// Each order-level amount has a different size, so a term that is dropped or has the wrong sign
// changes the sum: 20 − 2 − 5 − 1 + 1.5 + 3 + 0.5 = 17.00.
TEST(TenderModel, OwedTotalTakesOffPointsPartAndReturnsAndAddsTipAndCharges)
{
    PayTabModel::OwedInputs in;
    const LineSpec s{7, 20, 20, 1, nullptr, "inclusive", "0", nullptr};
    in.lines << cartLine(s);
    in.lineMaps << lineMap(s);
    // A line map without a cart line is not counted.
    in.lineMaps << lineMap({8, 99, 99, 1, nullptr, "inclusive", "0", nullptr});
    in.redeemedPointsAmount = 2;
    in.partialPaid = true;
    in.partialPaidAmount = QStringLiteral("5");
    in.returned = 1;
    // The tip is raw field text. The blanks around it must not stop it from being read as 1.5.
    in.tipText = QStringLiteral(" 1.5 ");
    in.shipping = 3;
    in.packing = 0.5;
    const PayTabModel::Owed owed = PayTabModel::owedTotal(in);
    EXPECT_NEAR(owed.balance, 20 - 2 - 5 - 1 + 1.5 + 3 + 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(owed.tip, 1.5);
    // A tip that is not a number counts as zero instead of spoiling the total: 17.00 − 1.5 =
    // 15.50.
    in.tipText = QStringLiteral("abc");
    EXPECT_NEAR(PayTabModel::owedTotal(in).balance, 15.5, 1e-9);
}

// changeReturned does two things: it returns the change as text and updates paymentStatus. The
// status is therefore read only after the call. With 8.25 owed, 10 gives 1.75 back, 5 gives
// "partial" with a change of 0.00 rather than a negative one, and an empty field reads as paid.
TEST(TenderModel, ChangeAndPaymentStatus)
{
    PayTabModel m;
    m.balance = 8.25;
    struct Case {
        const char* typed;
        const char* change;
        const char* status;
    };
    // The order of the cases matters. The last one leaves the change at 0.00 and the status at
    // "paid", and the check after the loop relies on those values staying.
    for (const Case& c : {Case{"", "0.00", "paid"}, Case{"5", "0.00", "partial"},
                          Case{"10", "1.75", "paid"}, Case{"8.25", "0.00", "paid"}}) {
        m.amountText = QString::fromUtf8(c.typed);
        EXPECT_EQ(m.changeReturned(), c.change) << c.typed;
        EXPECT_EQ(m.paymentStatus, c.status) << c.typed;
    }
    // Not a number: both stay.
    m.amountText = QStringLiteral("1x");
    EXPECT_EQ(m.changeReturned(), "0.00");
    EXPECT_EQ(m.paymentStatus, "paid");
}

// The accounts mix the forms in which is_enabled counts as on: 1, "1", true and "true". Only
// cheque, set to false, drops out.
TEST(TenderModel, TenderLabelsFollowTheEnabledAccountsInStoredOrder)
{
    const QString accounts = QStringLiteral(
        R"({"cash":{"is_enabled":1},"card":{"is_enabled":"true"},"cheque":{"is_enabled":false},)"
        R"("custom_pay_1":{"is_enabled":true},"custom_pay_2":{"is_enabled":"1"},)"
        R"("e-transfer":{"is_enabled":"1"},"bank_transfer":{"is_enabled":1}})");
    // A custom label is trimmed, so "  Voucher " shows as "Voucher". An empty one falls back to
    // the account's key with a capital first letter, "Custom_pay_2".
    const QMap<QString, QString> custom = PayTabModel::customLabels(
        QStringLiteral(R"({"payments":{"custom_pay_1":"  Voucher ","custom_pay_2":""}})"));
    PayTabModel m;
    m.setTenders(PayTabModel::enabledAccounts(accounts), custom);
    // The order is that of the stored text. QJsonObject iterates its keys sorted, which would put
    // bank_transfer and card before cash, so a plain walk over the parsed object would fail here.
    // "Credit" is not among the accounts and is appended last.
    EXPECT_EQ(m.paymentMethods, QStringList({"Cash", "Card", "Voucher", "Custom_pay_2",
                                             "E Transfer", "Bank_transfer", "Credit"}));
    // methodSelected runs parallel to paymentMethods, one flag per label. setTenders selects the
    // first account's tender.
    EXPECT_EQ(m.methodSelected, QList<bool>({true, false, false, false, false, false, false}));
    EXPECT_TRUE(m.func("Cash"));

    // Unreadable accounts leave just "Credit", and it is not preselected, so a credit sale needs
    // an explicit choice.
    m.setTenders(PayTabModel::enabledAccounts(QStringLiteral("not json")), {});
    EXPECT_EQ(m.paymentMethods, QStringList({"Credit"}));
    EXPECT_EQ(m.methodSelected, QList<bool>({false}));
    // A label that is not text ends the reading of the labels.
    EXPECT_EQ(PayTabModel::customLabels(QStringLiteral(
                  R"({"payments":{"custom_pay_1":"A","custom_pay_2":5,"custom_pay_3":"C"}})")),
              (QMap<QString, QString>{{"custom_pay_1", "A"}}));
}

// select switches the mode flags and returns the method to store, while function moves the
// selection mark in methodSelected. The steps share one model, so each also shows that the
// previous tender's mode was switched off.
TEST(TenderModel, TheTenderSwitchSetsOneFamilyAndTheCardTypeOnlyStaysForCard)
{
    PayTabModel m;
    m.setTenders({"cash", "card"}, {});
    m.cardType = QStringLiteral("Debit");
    EXPECT_EQ(m.select("Card").method, std::optional<QString>("card"));
    EXPECT_TRUE(m.cardMode);
    EXPECT_FALSE(m.cashMode);
    EXPECT_EQ(m.cardType, "Debit");
    EXPECT_EQ(m.select("Cash").method, std::optional<QString>("cash"));
    EXPECT_TRUE(m.cashMode);
    EXPECT_TRUE(m.cardType.isEmpty());
    // Credit returns a method that is present but empty, together with the credit flag. The
    // "Voucher" step below returns nullopt instead, so a caller has to tell "store an empty
    // method" from "no method given".
    const PayTabModel::SelectOutcome credit = m.select("Credit");
    EXPECT_TRUE(credit.credit);
    EXPECT_EQ(credit.method, std::optional<QString>(""));
    EXPECT_FALSE(m.cashMode || m.cardMode || m.paytmQrMode || m.paytmLinkMode);
    EXPECT_EQ(m.select("Voucher").method, std::nullopt);
    EXPECT_FALSE(m.cashMode || m.cardMode);
    // The mode follows the label passed in, even though this model was set up with cash and card
    // only.
    m.select("Paytm_qr");
    EXPECT_TRUE(m.paytmQrMode);
    // The flags stand for Cash, Card and Credit in that order, so the mark moves to the second
    // place and leaves the others off.
    m.function("Card");
    EXPECT_EQ(m.methodSelected, QList<bool>({false, true, false}));
    // An unknown label changes nothing. Clearing the flags before looking for the label would
    // leave no tender selected.
    m.function("Nothing");
    EXPECT_EQ(m.methodSelected, QList<bool>({false, true, false}));
}

TEST(TenderModel, CreditStepsAtZeroAtTheLimitAndACentAbove)
{
    PayTabModel m;
    m.creditLimit = 100;
    m.balance = 0;
    EXPECT_EQ(m.creditStep(), PayTabModel::CreditStep::EmptyCart);
    m.balance = 100;
    EXPECT_EQ(m.creditStep(), PayTabModel::CreditStep::Record);
    m.balance = 100.01;
    EXPECT_EQ(m.creditStep(), PayTabModel::CreditStep::NotEnough);
}

// Walks one model through the gate's three results. Ignore makes the press do nothing, Alert asks
// the cashier first and Pay goes ahead. The state carries over from step to step, so the order of
// the lines is part of the test.
TEST(TenderModel, PayWaitsForACalculationAndAnAmountThatCoversTheTotal)
{
    PayTabModel m;
    m.balance = 120;
    // 200 covers the 120 owed, so only the missing calculation can hold the gate at Ignore.
    m.amountText = QStringLiteral("200");
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Ignore);
    m.amountCalculated = true;
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Pay);
    m.amountText = QStringLiteral("119.99");
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Alert);
    // Text that is not a number is ignored rather than treated as too small an amount.
    m.amountText = QStringLiteral("12a");
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Ignore);
    // An empty field counts as not covering the total here, although changeReturned reports an
    // empty field as paid.
    m.amountText.clear();
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Alert);
    // okContinue compares the credit limit with the balance: 100 does not cover 120, so it returns
    // false and the gate keeps alerting.
    m.creditLimit = 100;
    EXPECT_FALSE(m.okContinue());
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Alert);
    // With 150 the credit covers 120. okContinue then opens the gate although the amount field is
    // still empty.
    m.creditLimit = 150;
    EXPECT_TRUE(m.okContinue());
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Pay);
    // A tender in progress outranks an open gate, which keeps a second press from starting another
    // payment.
    m.tenderBusy = true;
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Ignore);
    m.tenderBusy = false;
    // Once the amount changes, the earlier consent no longer opens the gate.
    m.amountChanged();
    EXPECT_EQ(m.payGate(), PayTabModel::PayGate::Ignore);
}

} // namespace

namespace {

// A Moneris result that took only part of the balance is read as the amount taken (cents on the
// wire) with its card fields; a full approval is not a part approval.
TEST(TenderModel, AMonerisPartApprovalIsReadFromItsStoredResult)
{
    // Builds the stored result with the given status. QString::arg replaces both %1 places in one
    // call, so the receipt and the response inside it agree.
    const auto stored = [](const char* status) {
        return QStringLiteral(
                   R"({"data":{"api_response":{"receipt":{"status":"%1","data":{"response":[)"
                   R"({"status":"%1","approvedAmount":"600","tipAmount":"50","maskedPan":"4***1111",)"
                   R"("cardName":"VISA","authCode":"A1","orderId":"O-9","transactionId":"T-7"}]}}}}})")
            .arg(QString::fromUtf8(status));
    };
    const std::optional<PayTab::PartApproval> part = PayTab::monerisPartApproval(stored("Partially Approved"));
    ASSERT_TRUE(part.has_value());
    // Whole cents become an amount with two decimals: "600" is 6.00 and "50" is 0.50.
    EXPECT_EQ(part->amount, "6.00");
    EXPECT_EQ(part->tip, "0.50");
    EXPECT_EQ(part->cardNumber, "4***1111");
    EXPECT_EQ(part->approvalCode, "A1");
    EXPECT_EQ(part->provider, "Moneris");
    // The amounts are the same as in the accepted result, so the status alone decides.
    EXPECT_FALSE(PayTab::monerisPartApproval(stored("Approved")).has_value());
    EXPECT_FALSE(PayTab::monerisPartApproval(QStringLiteral("not json")).has_value());
}

} // namespace
