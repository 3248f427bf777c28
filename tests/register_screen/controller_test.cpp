// The register screen's controller driven without a display: opening, the app-state notices,
// the settings mirror, the custom tender labels and the hold hook.

#include "cart/services/cart_runtime.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "register_support.h"
#include "tab/register_seams.h"
#include "widgets/active_register_hold.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterTest;

// Values that belong to one order; they must not carry over into the next when the register opens
// on an empty cart.
const QStringList kPerOrderKeys{"Discountt", "Discountt_for_db", "DiscountType", "Ammount",
                                "Balance",   "tipAmount",        "Redeemed Points",
                                "Redeemed Points Amount"};

// Opens the register as the screen does, by running the work that follows the first frame to its
// end. Each test prepares preferences and cart beforehand, because opening is what reads and
// tidies them.
class Opening : public RegisterTest {
protected:
    void open()
    {
        auto c = shownController();
        kbtest::wait(c->afterFirstFrame(&AppState::instance()));
    }
};

TEST_F(Opening, EmptyCartEmptiesTheLineMapsAndDropsThePerOrderKeys)
{
    PreferenceStore& prefs = kbtest::prefs();
    // No cart is saved in this test, so the map of serial 4 belongs to no line.
    kbtest::wait(prefs.setString("products", R"([{"product_sr_no":4}])"));
    for (const QString& key : kPerOrderKeys) {
        kbtest::wait(prefs.setString(key, "5"));
    }
    open();
    EXPECT_EQ(prefs.getString("products"), QString());
    for (const QString& key : kPerOrderKeys) {
        EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
    }
}

TEST_F(Opening, OnlyTheMapsOfTheCartsLinesStay)
{
    regtest::saveCart({regtest::cartLine(1, "Tea", 3, 1), regtest::cartLine(2, "Bun", 2, 2)});
    // Serial 7 has no cart line and is dropped. The text "2" matches the line with serial 2 and is
    // kept as text, not rewritten as a number.
    kbtest::wait(kbtest::prefs().setString(
        "products", R"([{"product_sr_no":1},{"product_sr_no":7},{"product_sr_no":"2"}])"));
    open();
    const QJsonDocument kept =
        QJsonDocument::fromJson(kbtest::prefs().getString("products").value_or("").toUtf8());
    ASSERT_TRUE(kept.isArray());
    ASSERT_EQ(kept.array().size(), 2);
    EXPECT_EQ(kept.array().at(0).toObject().value("product_sr_no").toInt(), 1);
    EXPECT_EQ(kept.array().at(1).toObject().value("product_sr_no").toString(), "2");
}

TEST_F(Opening, UnreadableLineMapsBecomeEmpty)
{
    regtest::saveCart({regtest::cartLine(1, "Tea", 3, 1)});
    // Text that cannot be parsed is replaced by an empty one, even though the cart has a line.
    kbtest::wait(kbtest::prefs().setString("products", "{not json"));
    open();
    EXPECT_EQ(kbtest::prefs().getString("products"), QString());
}

TEST_F(Opening, SettingsMirrorReadsItsDefaultsAndBounds)
{
    struct Case {
        std::optional<qint64> count;
        int expected;
    };
    // The count is held between 1 and 9999, so 0 becomes 1 and 20000 becomes 9999. The default 8
    // applies when the key is absent, which is why that case removes it.
    for (const Case& k : {Case{0, 1}, Case{20000, 9999}, Case{std::nullopt, 8}, Case{12, 12}}) {
        if (k.count) {
            kbtest::wait(kbtest::prefs().setInt("qsr_category_count", *k.count));
        } else {
            kbtest::wait(kbtest::prefs().remove("qsr_category_count"));
        }
        // Unlike the category count, 0 columns is a valid setting and stays 0.
        kbtest::wait(kbtest::prefs().setInt("qsr_product_columns", 0));
        open();
        EXPECT_EQ(controller->state().qsrCategoryCount, k.expected);
        EXPECT_EQ(controller->state().qsrProductColumns, 0);
        // Closes this register before the next round opens another one.
        controller->dispose();
    }
}

TEST_F(Opening, WholeMirrorReloadsOnTheFirstNotice)
{
    PreferenceStore& prefs = kbtest::prefs();
    // Read back as 1.5, while the utility scale of 2.0 passes unchanged: the two scales do not
    // share one upper bound.
    kbtest::wait(prefs.setDouble("pay_button_scale", 2.5));
    kbtest::wait(prefs.setDouble("utility_button_scale", 2.0));
    kbtest::wait(prefs.setBool("qsr_show_adjust_btn", true));
    kbtest::wait(prefs.setBool("qsr_print_all", false));
    open();
    RegisterState& s = controller->state();
    EXPECT_FALSE(s.qsrShowAdjustBtn); // not read until the first notice
    EXPECT_FALSE(s.qsrPrintToggle);
    // Set by hand, to show that a reload with print-all off does not switch the order's toggle
    // back.
    s.qsrPrintToggle = true; // the order's own toggle
    kbtest::wait(controller->reloadQsrSettings());
    EXPECT_EQ(s.payButtonScale, 1.5);
    EXPECT_EQ(s.utilityButtonScale, 2.0);
    EXPECT_TRUE(s.qsrShowAdjustBtn);
    EXPECT_TRUE(s.qsrPrintToggle); // print-all off leaves it
}

TEST_F(Opening, CustomTenderLabelsKeepTheNonBlankOnesInOrder)
{
    open();
    // The blank second label is dropped and the third is trimmed to "Voucher", so a label's place
    // in the list need not match the number in its key.
    kbtest::wait(kbtest::prefs().setString(
        "custom_labels_json",
        R"({"payments":{"custom_pay_1":"Gift","custom_pay_2":"  ","custom_pay_3":" Voucher "}})"));
    kbtest::wait(controller->loadCustomPayLabels());
    EXPECT_EQ(controller->state().customPayLabels, (QStringList{"Gift", "Voucher"}));
    // Broken JSON keeps the labels loaded before instead of emptying the list.
    kbtest::wait(kbtest::prefs().setString("custom_labels_json", "{broken"));
    kbtest::wait(controller->loadCustomPayLabels());
    EXPECT_EQ(controller->state().customPayLabels, (QStringList{"Gift", "Voucher"}));
}

TEST_F(Opening, CartClearThenReloadInOneNotice)
{
    regtest::saveCart({regtest::cartLine(1, "Tea", 3, 1)});
    open();
    RegisterState& s = controller->state();
    // Leftovers of a running order, set so that the clear has something to reset.
    s.qsrProducts = {QVariantMap{{"id", 1}}};
    s.discountAmount = 2;
    s.tipAmount = 1;
    s.qsrChargeAmount = 9;
    // A static flag, shared beyond this controller, so the clear has to reset it as well.
    PaymentOutbox::splitInProgress = true;
    QStringList order;
    register_seams::hooks().resetSplitState = [&order](register_seams::Controller) {
        order << "clear";
    };
    kbtest::wait(kbtest::prefs().setString("products", R"([{"product_sr_no":1,"modifier_price":"1"}])"));

    AppState& app = AppState::instance();
    // With signals blocked the two requests stay pending together, and the one emit below delivers
    // them as a single notice.
    app.blockSignals(true);
    app.requestQsrCartClear();
    app.requestPosCartReload();
    app.blockSignals(false);
    emit app.changed();
    // The maps fill when the reload has run, so this waits for the second half of the notice.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !s.cartLineMaps.isEmpty(); }));
    kbtest::wait(controller->getPaymentAmount());
    EXPECT_EQ(order, QStringList{"clear"});
    EXPECT_FALSE(app.qsrCartClearRequested());
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    EXPECT_TRUE(s.qsrProducts.isEmpty());
    EXPECT_EQ(s.discountAmount, 0);
    EXPECT_EQ(s.qsrChargeAmount, 0);
    // The controller has caught up with the version of the reload that was asked for.
    EXPECT_EQ(s.posCartReloadSeen, app.posCartReloadVersion());
    // The reload came after the clear: the line maps are back, modifier and all.
    EXPECT_EQ(s.cartLineMaps.size(), 1);
    // Tea at 3 plus its modifier at 1. The total would be 3 had the modifier been lost in the
    // clear.
    EXPECT_DOUBLE_EQ(s.amountToPay, 4.0);
}

TEST_F(Opening, NoticesAfterClosingDoNothing)
{
    open();
    controller->dispose();
    AppState::instance().requestQsrCartClear();
    // Gives any handler still queued a chance to run, so the next check is not passed merely by
    // being early.
    kbtest::processEvents();
    EXPECT_TRUE(AppState::instance().qsrCartClearRequested()); // waits for the next register
}

TEST_F(Opening, TheQuickServiceFlagFollowsTheAppState)
{
    std::vector<QString> loaded;
    register_seams::hooks().loadQsrProducts = [&loaded](register_seams::Controller, qint64,
                                                        QString id) -> QCoro::Task<void> {
        loaded.push_back(id);
        co_return;
    };
    auto c = shownController();
    // Loads the rail first: the quick-service products are then asked for with "1", the id of its
    // first category.
    loadCatalogue(c);
    kbtest::wait(c->afterFirstFrame(&AppState::instance()));
    AppState::instance().setQsrMode(true);
    ASSERT_TRUE(kbtest::waitUntil([&] { return c->state().isQsrMode && !loaded.empty(); }));
    EXPECT_EQ(loaded.back(), "1");
}

TEST_F(RegisterTest, TheSecondRegisterKeepsTheHoldSlot)
{
    int held = 0;
    register_seams::hooks().qsrHold = [&held](register_seams::Controller) -> QCoro::Task<void> {
        ++held;
        co_return;
    };
    auto first = RegisterController::create();
    first->setShown(true);
    first->startUp();
    // Starting while the first register is still open hands the hold slot over to this one.
    auto second = RegisterController::create();
    second->setShown(true);
    second->startUp();
    // The first register closes last in the slot's history but no longer owns it, so its closing
    // must leave the second's action in place.
    first->dispose();
    ASSERT_TRUE(activeRegisterHold().isSet());
    EXPECT_EQ(activeRegisterHold().owner(), second.get());
    // The first call returns the stored action, and the second runs it, which reaches the hook
    // once.
    kbtest::wait(activeRegisterHold().action()());
    EXPECT_EQ(held, 1);
    second->dispose();
    // The owner's own closing does empty the slot.
    EXPECT_FALSE(activeRegisterHold().isSet());
    kbtest::processEvents();
}

TEST_F(RegisterTest, WorkEndingAfterCloseKeepsItsValuesWithoutARebuild)
{
    auto c = shownController();
    int rebuilds = 0;
    c->setRebuild([&rebuilds] { ++rebuilds; });
    // Left running on purpose, so that the register closes in the middle of the load.
    auto fetch = c->fetch(); // waits on the database
    c->dispose();
    // The load still finishes and writes into the state, which remains readable because the test
    // holds the controller. What ends with the closing is the redrawing.
    kbtest::wait(std::move(fetch));
    EXPECT_EQ(regtest::categoryNames(c->state()).size(), 4);
    EXPECT_EQ(c->state().currencySymbol, "$");
    EXPECT_FALSE(c->state().isLoading);
    EXPECT_LE(rebuilds, 1); // only the loading mark before the close
}

TEST_F(RegisterTest, PanelFlagsAskForARebuildOnlyWhenTheyChange)
{
    auto c = shownController();
    c->setRebuild([] {});
    kbtest::wait(kbtest::prefs().setBool("show_kot_button", true));
    EXPECT_TRUE(kbtest::wait(c->showKOTFunction()));
    EXPECT_FALSE(kbtest::wait(c->hasCashPermission()));
    kbtest::wait(c->getPaymentAmount());
    // Taken after the first round, which may ask for rebuilds as the flags get their first values.
    // The second round finds the same values, so the count must not move.
    const int asked = c->rebuildsAsked();
    kbtest::wait(c->showKOTFunction());
    kbtest::wait(c->hasCashPermission());
    kbtest::wait(c->getPaymentAmount());
    kbtest::wait(c->getPaymentAmount());
    EXPECT_EQ(c->rebuildsAsked(), asked);
}

} // namespace
