// The order dialogs of the register and tender screens (adjustment, discount, customer name,
// shipping, redeem points): their plain forms with the figures of their tables, the reads of the
// business's currency and loyalty, and each dialog on the offscreen platform.

#include "dialog/add_customer_name_dialog.h"
#include "dialog/adjust_qsr.h"
#include "dialog/discount.h"
#include "dialog/line_dialog_parts.h"
#include "dialog/redeem.h"
#include "dialog/shipping.h"
#include "functions/common_functions.h"
#include "line_dialogs_support.h"
#include "widgets/dialog_components.h"

#include <QLineEdit>

namespace {

using dialogtest::findNamed;
using dialogtest::TestWindow;
using linetest::prefDouble;
using linetest::RegisterCatalogueTest;

// Business 1 pays in "CA$" with a point worth 0.05, business 2 in "€" with 0.25; customer 2
// holds 120 points.
class OrderDialogTest : public RegisterCatalogueTest {
protected:
    // The base set-up runs first because the UPDATE statements change business and contact rows
    // that must already exist. The currencies go in before the businesses refer to them.
    void SetUp() override
    {
        RegisterCatalogueTest::SetUp();
        exec(QStringLiteral("INSERT INTO currencies (id, code, symbol) VALUES (7, 'CAD', 'CA$'), (8, 'EUR', '€')"));
        exec(QStringLiteral("UPDATE business SET currency_id = 7, redeem_amount_per_unit_rp = 0.05 WHERE id = 1"));
        exec(QStringLiteral("UPDATE business SET currency_id = 8, redeem_amount_per_unit_rp = 0.25 WHERE id = 2"));
        exec(QStringLiteral("UPDATE contacts SET total_rp = 120 WHERE id = 2"));
    }
    // Waits for the write, so a form loaded next sees the value. Callers choose the stored type
    // through the argument, as in qint64(2) for a whole number and 12.5 for a fraction.
    static void setPref(const QString& key, PreferenceValue v) { kbtest::wait(kbtest::prefs().set(key, v)); }
};

// ---- order adjustment -------------------------------------------------------------------------

std::shared_ptr<AdjustQsrForm> adjustForm(double total = 60, double sub = 50)
{
    // The defaults keep the order total (60) apart from the sub total (50), so a percentage taken
    // from the wrong one shows up. The last of the three zeros is the money value of points
    // already redeemed.
    return std::make_shared<AdjustQsrForm>(AdjustQsrInputs{total, sub, 0, 0, 0});
}

TEST(AdjustQsrForm, TenPercentOfTheSubTotalComesOffTheOrderTotal)
{
    auto f = adjustForm();
    f->setDiscountText(QStringLiteral("10"));
    // 10% of the sub total of 50 is 5, and that comes off the order total: 60 - 5 = 55.
    EXPECT_DOUBLE_EQ(f->discountAmt(), 5.0);
    EXPECT_DOUBLE_EQ(f->finalAmt(), 55.0);
    EXPECT_EQ(kbtest::wait(AdjustQsrForm::apply(f)).kind, DialogOutcome::Kind::Done);
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::discountType), QStringLiteral("percentage"));
    // Three figures are stored side by side: the input as typed (10), the money it amounts to (5)
    // and the order total before the discount (60).
    EXPECT_EQ(prefDouble(OrderKeys::discountForDb), 10.0);
    EXPECT_EQ(prefDouble(OrderKeys::discount), 5.0);
    EXPECT_EQ(prefDouble(OrderKeys::amount), 60.0);
    EXPECT_EQ(prefDouble(OrderKeys::tipAmount), 0.0);
    // Without loyalty both point keys are 0, the count an integer.
    EXPECT_EQ(kbtest::prefs().getInt(OrderKeys::redeemedPoints), 0);
    EXPECT_EQ(prefDouble(OrderKeys::redeemedPointsAmount), 0.0);
}

struct AdjustFieldCase {
    const char* name;
    bool fixed;
    QString discount;
    // No value means that the discount is accepted and stored.
    std::optional<QString> message;
};

class AdjustQsrDiscountField : public ::testing::TestWithParam<AdjustFieldCase> {};

// Checks each input twice, once through discountError() and once through apply(), so that the
// message and the refusal cannot drift apart.
TEST_P(AdjustQsrDiscountField, RefusesAsItsTable)
{
    const AdjustFieldCase& c = GetParam();
    auto f = adjustForm();
    // The type is set before the text because changing it clears the discount, as the chip test
    // below shows.
    f->setType(c.fixed ? AdjustQsrForm::Type::Fixed : AdjustQsrForm::Type::Percentage);
    EXPECT_EQ(f->discountError(c.discount), c.message);
    f->setDiscountText(c.discount);
    const DialogOutcome out = kbtest::wait(AdjustQsrForm::apply(f));
    EXPECT_EQ(out.kind, c.message ? DialogOutcome::Kind::Refused : DialogOutcome::Kind::Done);
    // The amount key is written by a successful apply, so its absence stands for a refusal that
    // stored nothing. This relies on the preferences being empty when a case begins.
    EXPECT_EQ(kbtest::prefs().contains(OrderKeys::amount), !c.message);
}

// A fixed discount is measured against the order total of 60, not the sub total of 50, and both
// limits are inclusive: 60 and 100% pass, 60.01 and 100.01% do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustQsrDiscountField,
    ::testing::Values(AdjustFieldCase{"FixedEqualToTotal", true, QStringLiteral("60"), std::nullopt},
                      AdjustFieldCase{"FixedACentOver", true, QStringLiteral("60.01"), QStringLiteral("Exceeds total")},
                      AdjustFieldCase{"FullPercentage", false, QStringLiteral("100"), std::nullopt},
                      AdjustFieldCase{"PercentageOver", false, QStringLiteral("100.01"), QStringLiteral("Max 100%")},
                      AdjustFieldCase{"Text", false, QStringLiteral("abc"), QStringLiteral("Invalid")},
                      AdjustFieldCase{"Negative", true, QStringLiteral("-2"), QStringLiteral("Invalid")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdjustQsrForm, PointsAboveTheCustomersStoreNothingAndTheFinalTotalNeverGoesBelowZero)
{
    auto f = adjustForm();
    // The customer holds 120 points worth 0.50 each, so 121 is the first count to be refused.
    f->setLoyalty(120, 0.5);
    f->setPointsText(QStringLiteral("121"));
    EXPECT_EQ(kbtest::wait(AdjustQsrForm::apply(f)).kind, DialogOutcome::Kind::Refused);
    EXPECT_EQ(f->pointsError(), QStringLiteral("Exceeds available points (120)"));
    // A refusal must leave no key at all, not even for the parts of the form that were valid.
    EXPECT_TRUE(kbtest::prefs().keys().isEmpty());
    f->setPointsText(QStringLiteral("-1"));
    EXPECT_EQ(kbtest::wait(AdjustQsrForm::apply(f)).kind, DialogOutcome::Kind::Refused);
    EXPECT_EQ(f->pointsError(), QStringLiteral("Points cannot be negative"));
    EXPECT_EQ(AdjustQsrForm::tipError(QStringLiteral("-1")), QStringLiteral("Invalid"));

    // Fixed 50 off and 100 points (50.00) against 60 + a tip of 5: floored at 0.
    f->setType(AdjustQsrForm::Type::Fixed);
    f->setDiscountText(QStringLiteral("50"));
    f->setTipText(QStringLiteral("5"));
    f->setPointsText(QStringLiteral("100"));
    // 60 + 5 - 50 - 50 would be -35, which is shown as 0.
    EXPECT_DOUBLE_EQ(f->finalAmt(), 0.0);
    EXPECT_EQ(kbtest::wait(AdjustQsrForm::apply(f)).kind, DialogOutcome::Kind::Done);
    // The message left by the refused attempts must be gone after a successful one.
    EXPECT_TRUE(f->pointsError().isEmpty());
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::discountType), QStringLiteral("fixed"));
    EXPECT_EQ(prefDouble(OrderKeys::discountForDb), 50.0);
    EXPECT_EQ(kbtest::prefs().getInt(OrderKeys::redeemedPoints), 100);
    // 100 points x 0.50 = 50.00. The count is stored as an integer and its value as a double.
    EXPECT_EQ(prefDouble(OrderKeys::redeemedPointsAmount), 50.0);

    // No discount now: its type and input go, `Discountt` becomes 0.
    f->setDiscountText(QString());
    // Applies a second time over the values stored above. The old type and input have to be
    // removed and not just left unwritten, or the next opening would bring the discount back.
    EXPECT_EQ(kbtest::wait(AdjustQsrForm::apply(f)).kind, DialogOutcome::Kind::Done);
    EXPECT_FALSE(kbtest::prefs().contains(OrderKeys::discountType));
    EXPECT_FALSE(kbtest::prefs().contains(OrderKeys::discountForDb));
    EXPECT_EQ(prefDouble(OrderKeys::discount), 0.0);
}

TEST(AdjustQsrForm, ChipsFollowTheTypeAndATypeButtonClearsThem)
{
    auto f = adjustForm();
    // Chip 1 stands for 10 in both types; its label changes from "10%" to "$10" with the type.
    f->pressPreset(1);
    EXPECT_EQ(f->discountText(), QStringLiteral("10"));
    EXPECT_EQ(f->presetLabel(1), QStringLiteral("10%"));
    f->setType(AdjustQsrForm::Type::Fixed);
    // -1 means that no chip is selected. The text goes too, so 10 percent cannot silently become
    // 10.00.
    EXPECT_EQ(f->presetIndex(), -1);
    EXPECT_EQ(f->discountText(), QString());
    EXPECT_EQ(f->presetLabel(1), QStringLiteral("$10"));
}

TEST_F(OrderDialogTest, AdjustLoadsTheSignedInBusinesssPointValueAndPrefillsThePoints)
{
    setPref(OrderKeys::businessId, qint64(2));
    setPref(OrderKeys::customerId, QStringLiteral("2"));
    setPref(OrderKeys::discountType, QStringLiteral("fixed"));
    setPref(OrderKeys::discountForDb, 12.5);
    // The final input is the 3.00 already redeemed. Business 2's points are worth 0.25, so the
    // field must open with 3.00 / 0.25 = 12 points.
    auto f = std::make_shared<AdjustQsrForm>(AdjustQsrInputs{60, 50, 0, 0, 3.0});
    kbtest::wait(AdjustQsrForm::loadInitial(f));
    EXPECT_FALSE(f->isLoading());
    EXPECT_EQ(f->currencySymbol(), QStringLiteral("€"));
    EXPECT_TRUE(f->hasLoyalty());
    EXPECT_EQ(f->totalPoints(), 120);
    EXPECT_DOUBLE_EQ(f->pointValue(), 0.25); // business 2's, not the first business row's
    EXPECT_EQ(f->pointsText(), QStringLiteral("12"));
    EXPECT_EQ(f->type(), AdjustQsrForm::Type::Fixed);
    // This form shows the stored 12.5 with two decimals, whereas DiscountForm shows the same value
    // as "12.5".
    EXPECT_EQ(f->discountText(), QStringLiteral("12.50"));
}

TEST_F(OrderDialogTest, AdjustForTheWalkInCustomerLooksNothingUpAndStoresNoPoints)
{
    setPref(OrderKeys::customerId, QStringLiteral("1"));
    // Points left over from an earlier customer. Applying for the walk-in customer has to
    // overwrite this 7 with 0.
    setPref(OrderKeys::redeemedPoints, qint64(7));
    auto f = adjustForm();
    kbtest::wait(AdjustQsrForm::loadInitial(f));
    EXPECT_FALSE(f->hasLoyalty());
    // The currency is still loaded for the business; it is the loyalty part alone that is left out
    // for this customer.
    EXPECT_EQ(f->currencySymbol(), QStringLiteral("CA$"));
    EXPECT_EQ(kbtest::wait(AdjustQsrForm::apply(f)).kind, DialogOutcome::Kind::Done);
    EXPECT_EQ(kbtest::prefs().getInt(OrderKeys::redeemedPoints), 0);
    EXPECT_EQ(prefDouble(OrderKeys::redeemedPointsAmount), 0.0);
}

// ---- discount ---------------------------------------------------------------------------------

TEST(DiscountForm, TwentyFivePercentOfEighty)
{
    // The two figures differ on purpose. The first is stored as the order amount, the second is
    // what the discount is taken from.
    auto f = std::make_shared<DiscountForm>(75, 80);
    f->setAmountText(QStringLiteral("25"));
    ASSERT_TRUE(f->preview());
    // The preview holds the discount first and the remaining total second: 25% of 80 is 20, which
    // leaves 60. The 75 plays no part in it.
    EXPECT_DOUBLE_EQ(f->preview()->first, 20.0);
    EXPECT_DOUBLE_EQ(f->preview()->second, 60.0);
    EXPECT_EQ(kbtest::wait(DiscountForm::apply(f)).kind, DialogOutcome::Kind::Done);
    EXPECT_EQ(prefDouble(OrderKeys::discountForDb), 25.0);
    EXPECT_EQ(prefDouble(OrderKeys::discount), 20.0);
    EXPECT_EQ(prefDouble(OrderKeys::amount), 75.0);
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::discountType), QStringLiteral("percentage"));
}

struct DiscountFieldCase {
    const char* name;
    bool fixed;
    QString text;
    std::optional<QString> message;
};

class DiscountField : public ::testing::TestWithParam<DiscountFieldCase> {};

// As with the adjustment form, the field check and the apply must agree, and the discount key may
// exist only after an accepted input.
TEST_P(DiscountField, RefusesAsItsTable)
{
    const DiscountFieldCase& c = GetParam();
    auto f = std::make_shared<DiscountForm>(80, 80);
    f->setType(c.fixed ? DiscountForm::Type::Fixed : DiscountForm::Type::Percentage);
    f->setAmountText(c.text);
    EXPECT_EQ(f->amountError(c.text), c.message);
    const DialogOutcome out = kbtest::wait(DiscountForm::apply(f));
    EXPECT_EQ(out.kind, c.message ? DialogOutcome::Kind::Refused : DialogOutcome::Kind::Done);
    EXPECT_EQ(kbtest::prefs().contains(OrderKeys::discount), !c.message);
}

// Unlike the adjustment form, this one insists on a discount: an empty text and 0 are refused,
// each with its own message. A fixed 80 against a total of 80 still passes, and so does exactly
// 100%.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscountField,
    ::testing::Values(
        DiscountFieldCase{"Empty", false, QString(), QStringLiteral("Please enter discount amount")},
        DiscountFieldCase{"Zero", false, QStringLiteral("0"), QStringLiteral("Please enter a valid amount")},
        DiscountFieldCase{"Text", true, QStringLiteral("x"), QStringLiteral("Please enter a valid amount")},
        DiscountFieldCase{"FullPercentage", false, QStringLiteral("100"), std::nullopt},
        DiscountFieldCase{"PercentageOver", false, QStringLiteral("100.5"), QStringLiteral("Percentage cannot exceed 100%")},
        DiscountFieldCase{"FixedEqualToTheAmount", true, QStringLiteral("80"), std::nullopt},
        DiscountFieldCase{"FixedAboveTheAmount", true, QStringLiteral("100"), QStringLiteral("Exceeds total")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiscountForm, PressingTheSelectedChipUnselectsItAndTheTypeKeepsTheAmount)
{
    DiscountForm f(80, 80);
    f.pressQuick(1);
    // The second press on the same chip takes away the selection but leaves the 10 it had filled
    // in.
    f.pressQuick(1);
    EXPECT_EQ(f.quickIndex(), -1);
    EXPECT_EQ(f.amountText(), QStringLiteral("10"));
    f.setType(DiscountForm::Type::Fixed);
    // Here the amount stays when the type changes, whereas AdjustQsrForm clears it. The same 10
    // now means 10.00 off; as a percentage of 80 it would be 8.
    EXPECT_EQ(f.amountText(), QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(f.preview()->first, 10.0);
}

TEST_F(OrderDialogTest, DiscountOpensOnTheStoredFixedAmountAndStoresTheCurrencySymbol)
{
    setPref(OrderKeys::discountType, QStringLiteral("fixed"));
    setPref(OrderKeys::discountForDb, 12.5);
    auto f = std::make_shared<DiscountForm>(80, 80);
    // getCurrency() loads more than the currency: it also restores the stored type and amount and
    // ends the loading state.
    kbtest::wait(DiscountForm::getCurrency(f));
    EXPECT_FALSE(f->isLoading());
    EXPECT_EQ(f->type(), DiscountForm::Type::Fixed);
    EXPECT_EQ(f->amountText(), QStringLiteral("12.5"));
    EXPECT_EQ(f->currencySymbol(), QStringLiteral("CA$"));
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::currencySymbol), QStringLiteral("CA$"));

    // A stored 0 opens empty; no currency row falls back to "$" and keeps the stored symbol.
    setPref(OrderKeys::discountForDb, 0.0);
    // No business 9 is set up here, so the lookup finds no currency for it.
    setPref(OrderKeys::businessId, qint64(9));
    auto none = std::make_shared<DiscountForm>(80, 80);
    kbtest::wait(DiscountForm::getCurrency(none));
    EXPECT_FALSE(none->isLoading());
    EXPECT_EQ(none->amountText(), QString());
    EXPECT_EQ(none->currencySymbol(), QStringLiteral("$"));
    // The "$" used as a fallback is for display; the symbol stored by the first load above must
    // not be overwritten with it.
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::currencySymbol), QStringLiteral("CA$"));
}

// ---- customer name ----------------------------------------------------------------------------

TEST(EditCustomerNameForm, ValidatesAndStoresTheTrimmedNameOnly)
{
    // An empty text has a message of its own. Three blanks are long enough as typed but are
    // refused as too short, so the length is counted after trimming.
    EXPECT_EQ(EditCustomerNameForm::nameError(QString()), QStringLiteral("Please enter customer name"));
    EXPECT_EQ(EditCustomerNameForm::nameError(QStringLiteral("A")), QStringLiteral("Name must be at least 2 characters"));
    EXPECT_EQ(EditCustomerNameForm::nameError(QStringLiteral("   ")), QStringLiteral("Name must be at least 2 characters"));
    EXPECT_EQ(EditCustomerNameForm::nameError(QStringLiteral("Al")), std::nullopt);

    // A customer is already chosen. Saving a name must change the name alone and leave this id in
    // place.
    kbtest::wait(kbtest::prefs().setString(OrderKeys::customerId, QStringLiteral("4")));
    auto f = std::make_shared<EditCustomerNameForm>(QStringLiteral(" Ann "));
    EXPECT_EQ(kbtest::wait(EditCustomerNameForm::save(f)).kind, DialogOutcome::Kind::Done);
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::customerName), QStringLiteral("Ann"));
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::customerId), QStringLiteral("4"));
}

// ---- shipping ---------------------------------------------------------------------------------

struct ShippingCase {
    const char* name;
    QString shipping;
    QString packaging;
    std::optional<QString> shippingMessage;
    std::optional<QString> packagingMessage;
    std::optional<double> storedShipping; // none: nothing stored
    // Read only when storedShipping has a value; the refused cases leave it at 0.
    double storedPacking;
};

class ShippingFields : public ::testing::TestWithParam<ShippingCase> {};

TEST_P(ShippingFields, StoresOnlyValidCosts)
{
    const ShippingCase& c = GetParam();
    auto f = std::make_shared<ShippingForm>(42, 30);
    // Both texts are set before either error is asked for, because the verdict on an empty field
    // depends on what the other one holds.
    f->setShippingText(c.shipping);
    f->setPackagingText(c.packaging);
    EXPECT_EQ(f->shippingError(c.shipping), c.shippingMessage);
    EXPECT_EQ(f->packagingError(c.packaging), c.packagingMessage);
    const DialogOutcome out = kbtest::wait(ShippingForm::addCharges(f));
    EXPECT_FALSE(f->isLoading()); // the spinner ends on every road
    if (!c.storedShipping) {
        EXPECT_EQ(out.kind, DialogOutcome::Kind::Refused);
        // One bad field blocks both charges, so not even the valid one is stored.
        EXPECT_TRUE(kbtest::prefs().keys().isEmpty());
        return;
    }
    EXPECT_EQ(out.kind, DialogOutcome::Kind::Done);
    EXPECT_EQ(prefDouble(OrderKeys::shipping), *c.storedShipping);
    EXPECT_EQ(prefDouble(OrderKeys::packingCharge), c.storedPacking);
    // The first figure given to the form is stored as the order amount without the charges added
    // to it.
    EXPECT_EQ(prefDouble(OrderKeys::amount), 42.0);
}

// Shared by the table below and the shipping dialog's test further down.
const QString kValidAmount = QStringLiteral("Please enter a valid amount");

// One charge is enough: an empty field is accepted and stored as 0 when the other is filled, so
// the "Please enter" messages come up when both are empty. In the Negative case the packaging gets
// no message, since the shipping field is not empty, merely wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShippingFields,
    ::testing::Values(
        ShippingCase{"BothEmpty", QString(), QString(), QStringLiteral("Please enter shipping cost"),
                     QStringLiteral("Please enter packaging cost"), std::nullopt, 0},
        ShippingCase{"PackagingOnly", QString(), QStringLiteral("2.5"), std::nullopt, std::nullopt, 0.0, 2.5},
        ShippingCase{"Both", QStringLiteral("7"), QStringLiteral("1"), std::nullopt, std::nullopt, 7.0, 1.0},
        ShippingCase{"Negative", QStringLiteral("-1"), QString(), kValidAmount, std::nullopt, std::nullopt, 0},
        ShippingCase{"NotANumber", QString(), QStringLiteral("x"), std::nullopt, kValidAmount, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrderDialogTest, ShippingShowsStoredChargesAndTheBusinessSymbol)
{
    // A stored 3.0 opens as the text "3.0", while a stored 0 opens as an empty field, so the user
    // need not delete a zero before typing.
    setPref(OrderKeys::packingCharge, 3.0);
    setPref(OrderKeys::shipping, 0.0);
    auto f = std::make_shared<ShippingForm>(42, 30);
    kbtest::wait(ShippingForm::getCurrency(f));
    EXPECT_FALSE(f->isLoading());
    EXPECT_EQ(f->packagingText(), QStringLiteral("3.0"));
    EXPECT_EQ(f->shippingText(), QString());
    EXPECT_EQ(f->currencySymbol(), QStringLiteral("CA$"));
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::currencySymbol), QStringLiteral("CA$"));
    // Clearing the packaging and adding stores 0 for it.
    f->setPackagingText(QString());
    f->setShippingText(QStringLiteral("4"));
    EXPECT_EQ(kbtest::wait(ShippingForm::addCharges(f)).kind, DialogOutcome::Kind::Done);
    EXPECT_EQ(prefDouble(OrderKeys::packingCharge), 0.0);
}

// ---- redeem points ----------------------------------------------------------------------------

struct RedeemCase {
    const char* name;
    qint64 available;
    QString points;
    double amountDue;
    RedeemPointForm::Outcome::Kind kind;
    // Text shown at the points field; empty when the refusal is reported in another way.
    QString error;
    // Text for a toast. In the table a case has an error or a toast, not both, and a successful
    // redemption has neither.
    QString toast;
};

class RedeemPoints : public ::testing::TestWithParam<RedeemCase> {};

TEST_P(RedeemPoints, RefusesWhatCannotBeRedeemed)
{
    const RedeemCase& c = GetParam();
    // The arguments are the order total, the amount still due, the customer's points and the value
    // of one point.
    auto f = std::make_shared<RedeemPointForm>(10, c.amountDue, c.available, 0.05);
    f->setPointsText(c.points);
    const RedeemPointForm::Outcome out = kbtest::wait(RedeemPointForm::redeem(f));
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(f->pointsError(), c.error);
    EXPECT_EQ(out.toast, c.toast);
    // The points key appears after a redemption alone; a refusal and a customer without points
    // both leave it unset.
    EXPECT_EQ(kbtest::prefs().contains(OrderKeys::redeemedPoints), c.kind == RedeemPointForm::Outcome::Kind::Redeemed);
}

using RK = RedeemPointForm::Outcome::Kind;
const QString kWholeNumber = QStringLiteral("Enter a whole number of points above 0.");

INSTANTIATE_TEST_SUITE_P(
    Cases, RedeemPoints,
    ::testing::Values(
        RedeemCase{"AllAvailable", 120, QStringLiteral("120"), 10, RK::Redeemed, QString(), QString()},
        RedeemCase{"Empty", 120, QString(), 10, RK::Refused, QStringLiteral("Please enter points to be redeemed"), QString()},
        RedeemCase{"Zero", 120, QStringLiteral("0"), 10, RK::Refused, kWholeNumber, QString()},
        RedeemCase{"Negative", 120, QStringLiteral("-3"), 10, RK::Refused, kWholeNumber, QString()},
        RedeemCase{"Fraction", 120, QStringLiteral("2.5"), 10, RK::Refused, kWholeNumber, QString()},
        RedeemCase{"MoreThanAvailable", 120, QStringLiteral("121"), 10, RK::Refused, QString(),
                   RedeemPointForm::kNoPointsText},
        RedeemCase{"WorthMoreThanDue", 120, QStringLiteral("100"), 4.99, RK::Refused,
                   QStringLiteral("Points are worth more than the amount due."), QString()},
        RedeemCase{"NoPoints", 0, QStringLiteral("5"), 10, RK::NoPoints, QString(), RedeemPointForm::kNoPointsText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedeemPointForm, HundredOfHundredTwentyAtFiveCentsAndASecondRedemptionReplacesTheFirst)
{
    // 100 points x 0.05 = 5.00, exactly the amount due, so the limit is inclusive.
    auto f = std::make_shared<RedeemPointForm>(12, 5, 120, 0.05);
    f->setPointsText(QStringLiteral("100"));
    f->setCouponText(QStringLiteral("SUMMER")); // read by nothing
    EXPECT_EQ(kbtest::wait(RedeemPointForm::redeem(f)).kind, RK::Redeemed);
    EXPECT_EQ(kbtest::prefs().getInt(OrderKeys::redeemedPoints), 100);
    EXPECT_DOUBLE_EQ(prefDouble(OrderKeys::redeemedPointsAmount), 5.0);
    EXPECT_EQ(prefDouble(OrderKeys::amount), 12.0);
    // The point count, their value and the order total are the three keys, which shows that the
    // coupon text was not stored.
    EXPECT_EQ(kbtest::prefs().keys().size(), 3);

    // The tender screen's balance now has the 5.00 off (0 due): the same 100 points may replace
    // themselves, 60 replace them, but 101 would be worth more than what they replace.
    auto again = std::make_shared<RedeemPointForm>(12, 0, 120, 0.05);
    again->setPointsText(QStringLiteral("60"));
    EXPECT_EQ(kbtest::wait(RedeemPointForm::redeem(again)).kind, RK::Redeemed);
    EXPECT_EQ(kbtest::prefs().getInt(OrderKeys::redeemedPoints), 60);
    EXPECT_DOUBLE_EQ(prefDouble(OrderKeys::redeemedPointsAmount), 3.0);
    // Now 3.00 is stored and 2.00 is due, so up to 5.00 may be redeemed. 101 points would be worth
    // 5.05 and are refused, and the stored 60 stay.
    auto more = std::make_shared<RedeemPointForm>(12, 2, 120, 0.05);
    more->setPointsText(QStringLiteral("101"));
    EXPECT_EQ(kbtest::wait(RedeemPointForm::redeem(more)).kind, RK::Refused);
    EXPECT_EQ(kbtest::prefs().getInt(OrderKeys::redeemedPoints), 60);
}

// ---- the dialogs on screen --------------------------------------------------------------------

template <typename D>
D* shownAs(TestWindow& w, const char* name)
{
    // Answers null when no dialog is open or the open one holds no widget of that name; callers
    // assert on the pointer before they use it.
    return w.top() ? findNamed<D>(w.top(), name) : nullptr;
}

// Waits until the loaded form is laid out, so a click lands on what it aims at.
void waitLaidOut(QWidget* w)
{
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's next
    // steps still run.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([w] { return w->isVisible() && w->width() > 20 && w->height() > 20; }));
    kbtest::processEvents();
}

void typeInto(InputField* field, const QString& text)
{
    // QLineEdit::setText() emits textChanged but not textEdited, so a field that listened to
    // textEdited alone would miss this input.
    field->lineEdit()->setText(text);
}

// Clicks the confirm button: it is busy and disabled while the held write waits, then the
// write goes through and the dialog closes.
void expectBusyUntilClosed(TestWindow& w, KitButton* confirm)
{
    // Needs linetest::slowPreferenceWrites() to be in force before the call. With an ordinary
    // store the write could be over before the busy state is checked.
    QTest::mouseClick(confirm, Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(confirm->isLoading());
    EXPECT_FALSE(confirm->isEnabled());
    linetest::releaseWrites();
    // After the release the window is asked and no longer the button, which belongs to the dialog
    // that is closing.
    EXPECT_TRUE(kbtest::waitUntil([&] { return w.top() == nullptr; }));
}

// Clicks the confirm button over a store that refuses writes: the snack bar reads the dialog's
// prefix and the dialog stays open and usable.
void expectSnackAndStillOpen(TestWindow& w, KitButton* confirm, const QString& prefix)
{
    // The caller must have called linetest::refusePreferenceWrites() first and typed valid input,
    // or the click would not reach the failing write.
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !linetest::snackText(w).isEmpty(); }));
    // The dialog supplies just the prefix; the reason after it is the same text for all of these
    // dialogs.
    EXPECT_EQ(linetest::snackText(w), prefix + order_keys::kStoreFailedText);
    ASSERT_NE(w.top(), nullptr);
    EXPECT_TRUE(w.top()->isOpen());
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_FALSE(confirm->isLoading());
}

TEST_F(OrderDialogTest, AdjustDialogPreviewsAppliesAndReportsAFailedStore)
{
    TestWindow w(1000, 800);
    auto shown = AdjustQsr::open(&w.window, AdjustQsrInputs{60, 50, 0, 0, 0});
    AdjustQsr* dlg = shownAs<AdjustQsr>(w, "kb_adjust_qsr");
    ASSERT_NE(dlg, nullptr);
    // The dialog opens before its data is loaded, and the discount field does not exist until
    // then.
    ASSERT_TRUE(kbtest::waitUntil([&] { return dlg->discountField() != nullptr; }));
    waitLaidOut(dlg->presetChips().at(1));
    // No customer has been chosen in this test, so the dialog shows a loyalty hint.
    EXPECT_NE(findNamed<QWidget>(dlg, "kb_adjust_loyalty_hint"), nullptr);
    QTest::mouseClick(dlg->presetChips().at(1), Qt::LeftButton);
    EXPECT_EQ(dlg->discountField()->text(), QStringLiteral("10"));
    ASSERT_NE(w.top(), nullptr);
    ASSERT_NE(dlg->previewCard(), nullptr);
    EXPECT_TRUE(dlg->previewCard()->isVisibleTo(dlg));
    // 10% of the sub total of 50 is 5.00, taken from 60. The symbol is that of business 1.
    EXPECT_EQ(dlg->previewValue(QStringLiteral("Final Total")), QStringLiteral("CA$55.00"));
    // The sign is U+2212, the typographic minus, so a plain hyphen in the label would not match.
    EXPECT_EQ(dlg->previewValue(QStringLiteral("Discount")), QStringLiteral("\u2212CA$5.00"));
    // The tip is 0 and has no row in the preview, which previewValue() reports as an empty text.
    EXPECT_EQ(dlg->previewValue(QStringLiteral("Tip")), QString());

    linetest::refusePreferenceWrites();
    expectSnackAndStillOpen(w, dlg->buttonRow()->confirmButton(), QStringLiteral("Error: "));
    // Moves the store from refusing to slow. The same dialog then succeeds with the same input,
    // which shows that a failed write can be tried again.
    linetest::slowPreferenceWrites();
    expectBusyUntilClosed(w, dlg->buttonRow()->confirmButton());
    EXPECT_EQ(kbtest::wait(std::move(shown)), true);
    EXPECT_EQ(prefDouble(OrderKeys::discount), 5.0);
}

TEST_F(OrderDialogTest, DiscountDialogRefusesAFixedAmountAboveTheTotal)
{
    TestWindow w(1000, 800);
    auto shown = Discount::open(&w.window, 80, 80);
    Discount* dlg = shownAs<Discount>(w, "kb_discount");
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return dlg->amountField() != nullptr; }));
    // The click below is aimed at the button's position, so the button must have been given its
    // place and size first.
    waitLaidOut(dlg->fixedButton());
    QTest::mouseClick(dlg->fixedButton(), Qt::LeftButton);
    ASSERT_EQ(dlg->form().type(), DiscountForm::Type::Fixed);
    typeInto(dlg->amountField(), QStringLiteral("100"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->amountField()->errorText(), QStringLiteral("Exceeds total"));
    // The refused 100 must not have reached the store.
    EXPECT_FALSE(kbtest::prefs().contains(OrderKeys::discount));
    typeInto(dlg->amountField(), QStringLiteral("20"));
    // The preview follows the typing without a click: 80 - 20 = 60.
    EXPECT_EQ(dlg->previewFinalText(), QStringLiteral("CA$60.00"));

    linetest::refusePreferenceWrites();
    expectSnackAndStillOpen(w, dlg->buttonRow()->confirmButton(), DiscountForm::kErrorPrefix);
    linetest::slowPreferenceWrites();
    expectBusyUntilClosed(w, dlg->buttonRow()->confirmButton());
    EXPECT_EQ(kbtest::wait(std::move(shown)), true);
    // The type chosen by the button click has to arrive in the store together with the amount.
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::discountType), QStringLiteral("fixed"));
}

TEST_F(OrderDialogTest, CustomerNameDialogCancelAnswersFalseAndSaveTrue)
{
    TestWindow w(1000, 800);
    auto cancelled = EditCustomerName::open(&w.window, QString());
    EditCustomerName* dlg = shownAs<EditCustomerName>(w, "kb_customer_name");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->title(), QStringLiteral("Customer Information"));
    EXPECT_EQ(dlg->nameField()->lineEdit()->placeholderText(), QStringLiteral("Enter customer's full name"));
    // Cancelling answers false, so the caller can tell it from a saved name.
    QTest::mouseClick(dlg->buttonRow()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(cancelled)), false);

    auto saved = EditCustomerName::open(&w.window, QStringLiteral("Jo"));
    // The window is used again for a second dialog. The pointer has to be fetched anew, since the
    // old one belongs to the dialog that was closed.
    dlg = shownAs<EditCustomerName>(w, "kb_customer_name");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->nameField()->text(), QStringLiteral("Jo"));
    typeInto(dlg->nameField(), QStringLiteral("A"));
    QTest::mouseClick(dlg->buttonRow()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->nameField()->errorText(), QStringLiteral("Name must be at least 2 characters"));
    // The blanks around the name stay in the field and are dropped on saving, so the stored name
    // is "Ann Lee".
    typeInto(dlg->nameField(), QStringLiteral("  Ann Lee "));
    linetest::refusePreferenceWrites();
    expectSnackAndStillOpen(w, dlg->buttonRow()->confirmButton(), EditCustomerNameForm::kErrorPrefix);
    linetest::slowPreferenceWrites();
    expectBusyUntilClosed(w, dlg->buttonRow()->confirmButton());
    EXPECT_EQ(kbtest::wait(std::move(saved)), true);
    EXPECT_EQ(kbtest::prefs().getString(OrderKeys::customerName), QStringLiteral("Ann Lee"));
}

TEST_F(OrderDialogTest, ShippingDialogCancelAnswersTrueAndStoresNothing)
{
    TestWindow w(1000, 800);
    auto cancelled = Shipping::open(&w.window, 42, 30);
    Shipping* dlg = shownAs<Shipping>(w, "kb_shipping");
    ASSERT_NE(dlg, nullptr);
    // The currency symbol in front of the fields comes with the load, so checking it earlier could
    // find another one.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dlg->form().isLoading(); }));
    EXPECT_EQ(linedlg::fieldPrefix(dlg->shippingField()->lineEdit()), QStringLiteral("CA$ "));
    QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
    // Cancel answers true here, unlike in the customer name dialog. The answer alone does not tell
    // a caller whether charges were stored; the preferences do.
    EXPECT_EQ(kbtest::wait(std::move(cancelled)), true);
    EXPECT_FALSE(kbtest::prefs().contains(OrderKeys::shipping));

    auto added = Shipping::open(&w.window, 42, 30);
    dlg = shownAs<Shipping>(w, "kb_shipping");
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dlg->form().isLoading(); }));
    // With both fields empty, each shows its own message at the same click.
    QTest::mouseClick(dlg->addButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->shippingField()->errorText(), QStringLiteral("Please enter shipping cost"));
    EXPECT_EQ(dlg->packagingField()->errorText(), QStringLiteral("Please enter packaging cost"));
    typeInto(dlg->shippingField(), QStringLiteral("x"));
    QTest::mouseClick(dlg->addButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->shippingField()->errorText(), kValidAmount);
    // A refused input must not leave the button disabled, or the corrected amount could not be
    // sent.
    EXPECT_TRUE(dlg->addButton()->isEnabled());
    typeInto(dlg->shippingField(), QStringLiteral("6.5"));
    linetest::refusePreferenceWrites();
    expectSnackAndStillOpen(w, dlg->addButton(), ShippingForm::kErrorPrefix);
    linetest::slowPreferenceWrites();
    expectBusyUntilClosed(w, dlg->addButton());
    EXPECT_EQ(kbtest::wait(std::move(added)), true);
    EXPECT_EQ(prefDouble(OrderKeys::shipping), 6.5);
    // The packaging was left empty and is stored as 0 beside the 6.5 for shipping.
    EXPECT_EQ(prefDouble(OrderKeys::packingCharge), 0.0);
}

TEST_F(OrderDialogTest, RedeemDialogShowsItsErrorUnderTheFieldAndClosesWithFalseWithoutPoints)
{
    TestWindow w(1000, 800);
    auto none = RedeemPoint::open(&w.window, 20, 20, 0, 0.05);
    RedeemPoint* dlg = shownAs<RedeemPoint>(w, "kb_redeem_points");
    ASSERT_NE(dlg, nullptr);
    // With 0 points there is nothing to correct in the field, so the click closes the dialog with
    // false, even though nothing was typed.
    QTest::mouseClick(dlg->redeemButton(), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(none)), false);

    auto redeemed = RedeemPoint::open(&w.window, 20, 20, 120, 0.05);
    dlg = shownAs<RedeemPoint>(w, "kb_redeem_points");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(findNamed<ThemedLabel>(dlg, "kb_redeem_available")->styledText(), QStringLiteral("120"));
    typeInto(dlg->pointsField(), QStringLiteral("2.5"));
    QTest::mouseClick(dlg->redeemButton(), Qt::LeftButton);
    // The message appears when the redeem task has ended, which may be after the click returns, so
    // the test waits for the label.
    ASSERT_TRUE(kbtest::waitUntil([&] { return dlg->pointsErrorLabel()->isVisibleTo(dlg); }));
    EXPECT_EQ(dlg->pointsErrorLabel()->styledText(), kWholeNumber);
    EXPECT_TRUE(dlg->redeemButton()->isEnabled());
    // 100 points at 0.05 are worth 5.00, well within the 20 due and the 120 available, so the
    // store alone decides the two attempts that follow.
    typeInto(dlg->pointsField(), QStringLiteral("100"));
    linetest::refusePreferenceWrites();
    expectSnackAndStillOpen(w, dlg->redeemButton(), RedeemPointForm::kErrorPrefix);
    linetest::slowPreferenceWrites();
    expectBusyUntilClosed(w, dlg->redeemButton());
    EXPECT_EQ(kbtest::wait(std::move(redeemed)), true);
    EXPECT_EQ(kbtest::prefs().getInt(OrderKeys::redeemedPoints), 100);
}

} // namespace
