// The quick-service order as a whole: the step back through the location's sales at the books
// stand-in (the unsent notice, the rebuilt lines with their modifiers, the end of the history and
// a failed step), the recalled sale kept view-only until a new item starts a fresh order, Hold
// (its identity kept or lost, the delivery bill, the split refusal) and Adjust.

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "dialog/adjust_qsr.h"
#include "functions/data_last_synced.h"
#include "helpers/secure_auth_helper.h"
#include "helpers/legacy_cart.h"
#include "qsr_pay_support.h"
#include "tab/qsr_history.h"
#include "tab/qsr_hold.h"
#include "tab/qsr_resets.h"
#include "tab/register_selection.h"
#include "tab/register_seams.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_compact_cart.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using regtest::QsrPayTest;

// Quantity and price are JSON values rather than numbers, so a case can send them as text, as a
// number or empty, in the forms the rebuild has to accept. Both price fields get the same value.
QJsonObject line(int id, int product, int variation, const QJsonValue& quantity, const QJsonValue& price)
{
    return QJsonObject{{"id", id},
                       {"product_id", product},
                       {"variation_id", variation},
                       {"quantity", quantity},
                       {"unit_price_before_discount", price},
                       {"unit_price_inc_tax", price},
                       {"children_type", ""}};
}

// A topping is a sell line of its own that points at its parent line. The parent's id goes under
// the key the case names; with parent_id, parent_sell_line_id stays null, so the rebuild has to
// look at both keys.
QJsonObject modifier(int id, int variation, const QJsonValue& price, const char* parentKey, int parent)
{
    QJsonObject m = line(id, 30, variation, "1.0000", price);
    m.insert("children_type", "modifier");
    m.insert("parent_sell_line_id", QJsonValue::Null);
    m.insert(QLatin1String(parentKey), parent);
    return m;
}

// The cart as the register stored it in its preferences. A missing or unreadable value gives an
// empty array, so a caller checks the size before taking a line.
QJsonArray storedProducts()
{
    return QJsonDocument::fromJson(kbtest::prefs().getString("products").value_or("").toUtf8()).array();
}

class QsrHistory : public QsrPayTest {
protected:
    void SetUp() override
    {
        QsrPayTest::SetUp();
        // The older sale: a delivery of a walk-in whose contact cannot be read, without an
        // invoice number, with quantities as text, as a number and empty.
        backend.addRecentSale(1, QJsonObject{
            {"id", 40}, {"location_id", 3}, {"contact_id", 9}, {"types_of_service_id", 2},
            {"shipping_charges", "2.50"}, {"address", QJsonValue::Null},
            {"shipping_address", "5 Quay Rd"},
            {"sell_lines", QJsonArray{line(601, 12, 121, "2.50000", "5.0000"),
                                      line(602, 10, 101, 3.0, "20.0000"),
                                      line(603, 11, 111, "", "10.0000")}}});
        // The newest: a named customer's take-away Burger with two toppings and a tip; a line of
        // a product the till does not know is left out with its topping.
        backend.addRecentSale(1, QJsonObject{
            {"id", 41}, {"location_id", 3}, {"invoice_no", "INV-7"}, {"flutter_invoice_no", "K9Z-41"},
            {"contact_id", 2}, {"types_of_service_id", 3}, {"tip", 3.5},
            {"sell_lines", QJsonArray{line(501, 10, 101, "1.0000", "20.0000"),
                                      modifier(502, 301, 1.5, "parent_sell_line_id", 501),
                                      line(504, 999, 9990, "1.0000", "4.0000"),
                                      modifier(503, 302, "2", "parent_id", 501),
                                      modifier(505, 301, 1.5, "parent_sell_line_id", 504)}}});
        // Another location's sale is never shown here.
        backend.addRecentSale(1, QJsonObject{{"id", 99}, {"location_id", 4}, {"sell_lines", QJsonArray{}}});
        // Contact 9 belongs to the older sale. Its lookup fails, and the step must still succeed,
        // without the customer's name.
        backend.setAnswer("contactapi/9", books::Answer::json(500, QJsonObject{{"message", "down"}}));
    }

    // Calls the step directly and waits for its end, so the state can be checked at once. The
    // first test also goes through the button and the notice.
    void stepBack() { kbtest::wait(qsr_history::qsrGoBack(controller, &window)); }

    // The requests to `sell` of one method: GET is the sale list, POST a sale recorded.
    QList<books::Exchange> sellRequests(const QByteArray& method) const
    {
        QList<books::Exchange> out;
        for (const books::Exchange& e : backend.exchanges("sell")) {
            if (e.method == method) {
                out << e;
            }
        }
        return out;
    }
    QList<books::Exchange> listRequests() const { return sellRequests("GET"); }
};

TEST_F(QsrHistory, StepsBackNewestFirstRebuildingEachSaleUntilNoneIsLeft)
{
    // Two unsent invoices are what makes the first step show its notice before it asks the books
    // for anything.
    regtest::exec("INSERT INTO local_invoice_json (invoice_date, total_amount, is_sent) VALUES "
                  "('2026-12-01', '10.00', 0), ('2026-12-02', '5.50', 0)");
    auto* cart = new QsrCompactCart(controller, &window);
    cart->setGeometry(0, 0, 420, 760);
    cart->show();
    // The controller redraws the cart through this callback. Without it the header and the back
    // button would keep their first look.
    controller->setRebuild([cart] { cart->refresh(1280); });
    cart->refresh(1280);
    // Looks at visible labels alone, because a hidden label may still carry a matching text.
    const auto headerSays = [cart](const QString& text) {
        for (QLabel* l : cart->header()->findChildren<QLabel*>()) {
            if (l->isVisibleTo(cart) && l->text() == text) {
                return true;
            }
        }
        return false;
    };

    cart->backButton()->click();
    KitButton* gotIt = waitForChild<KitButton>("kb_got_it");
    ASSERT_NE(gotIt, nullptr);
    EXPECT_TRUE(listRequests().isEmpty()); // the notice comes first
    gotIt->click();
    // The click starts a task the test has no handle on, so it waits for the state instead. Both
    // flags are needed: a recalled sale on show, and the loading finished.
    ASSERT_TRUE(kbtest::waitUntil([this] {
        return controller->state().qsrViewingHistory && !controller->state().qsrHistoryLoading;
    }));
    EXPECT_TRUE(headerSays("#INV-7"));
    EXPECT_TRUE(headerSays("Avery Chen"));

    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().query, "location_id=3&order_by_date=desc&per_page=1&page=1");
    const QJsonArray recalled = storedProducts();
    // Of the five stored lines one product is left. 502 and 503 are folded into Burger as
    // toppings, 504 is unknown to the till, and 505 goes with 504 although its own product is
    // known.
    ASSERT_EQ(recalled.size(), 1);
    const QJsonObject burger = recalled.first().toObject();
    EXPECT_EQ(burger["product_name"].toString(), "Burger");
    EXPECT_EQ(burger["product_sr_no"].toInt(), 1);
    // The toppings were sent as the number 1.5 and the text "2"; both come out with two decimals,
    // in the order of the names below.
    EXPECT_EQ(burger["modifier_price"].toString(), "1.50,2.00");
    EXPECT_EQ(burger["modifier_name"].toString(), "Cheese,Bacon");
    EXPECT_EQ(burger["product_tax"].toDouble(), 10.0);
    const RegisterState& s = controller->state();
    EXPECT_EQ(s.qsrHistoryLabel, "#INV-7");
    EXPECT_EQ(s.qsrHistoryCustomer, "Avery Chen");
    EXPECT_EQ(s.tipAmount, 3.5);
    EXPECT_EQ(s.tipText, "3.50");
    EXPECT_EQ(s.discountAmount, 0);
    EXPECT_EQ(s.redeemedPointsAmount, 0);
    EXPECT_TRUE(s.qsrViewingHistory);
    EXPECT_FALSE(s.isDeliveryMode);
    // The counter is the page to ask for next. It starts at 1 and moves on after a step that
    // succeeded.
    EXPECT_EQ(s.qsrHistoryPosition, 2);
    EXPECT_FALSE(s.qsrHistoryLoading);
    // These preferences tie the cart to the recalled sale. The view flag is stored with the ids,
    // and the test of a new item checks that they are let go again.
    for (const auto& [key, value] : QList<std::pair<const char*, QString>>{
             {"order_id", "41"}, {"resumed_order_id", "41"}, {"invoice_no", "INV-7"},
             {"flutter_invoice_no", "K9Z-41"}, {"qsr_history_view", "1"},
             {"customer_name", "Avery Chen"}, {"qsr_last_tx_id", "41"}, {"qsr_last_tx_mode", "online"},
             {"total", "1"}}) {
        EXPECT_EQ(pref(key), value) << key;
    }
    EXPECT_EQ(kbtest::prefs().getStringList("variation"), QStringList{"101"});
    // The sale must reach the cart service as well as the stored product list, or the two would
    // disagree about the order.
    const CartState canonical = kbtest::wait(CartRuntime::service().loadState());
    ASSERT_EQ(canonical.lines.size(), 1);
    EXPECT_EQ(canonical.lines.first().quantity, 1);

    // The second step shows no notice.
    stepBack();
    EXPECT_EQ(window.findChild<QWidget*>("kb_unsent_before_history"), nullptr);
    // Page 2 is the counter's value after the first step, so the next older sale is asked for.
    EXPECT_EQ(listRequests().last().query, "location_id=3&order_by_date=desc&per_page=1&page=2");
    QList<QJsonValue> quantities;
    for (const QJsonValue& l : storedProducts()) {
        quantities << l.toObject()["quantity"];
    }
    // The text "2.50000" becomes 2.5, the number 3.0 becomes 3, and the empty text counts as 1.
    // The lines keep the order of the sale.
    EXPECT_EQ(quantities, (QList<QJsonValue>{2.5, 3, 1}));
    // Without an invoice number just the # is left. The unread contact leaves the header name
    // empty, while the stored customer name falls back to Walk-In.
    EXPECT_EQ(s.qsrHistoryLabel, "#");
    EXPECT_EQ(s.qsrHistoryCustomer, QString());
    EXPECT_EQ(pref("customer_name"), "Walk-In");
    // This sale's type of service is 2, which turns delivery mode on; the take-away before it had
    // 3. The charge arrives as the text "2.50", and since address is null the address line comes
    // from shipping_address.
    EXPECT_TRUE(s.isDeliveryMode);
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 2.5);
    EXPECT_EQ(pref("address_line_1"), "5 Quay Rd");
    EXPECT_EQ(kbtest::prefs().getInt("types_of_service_id"), 2);
    EXPECT_EQ(s.qsrHistoryPosition, 3);

    // Past the oldest: the end of the history, and the back control stays off until the order is
    // emptied.
    stepBack();
    EXPECT_EQ(toastText(), qsr_history::kNoMoreHistoryText);
    EXPECT_TRUE(s.qsrHistoryExhausted);
    // The empty page does not move the counter on, as no sale was shown for it.
    EXPECT_EQ(s.qsrHistoryPosition, 3);
    EXPECT_FALSE(cart->backButton()->isEnabled());
    stepBack();
    // Three requests for four steps: two sales, one empty page, and none for the last step, which
    // stops at the exhausted flag.
    EXPECT_EQ(listRequests().size(), 3);
    // Emptying the order clears the flag and sets the counter to 1, so the next step back starts
    // again from the newest sale.
    kbtest::wait(qsr_resets::runQsrHardReset(controller, &window, false, false));
    EXPECT_FALSE(s.qsrHistoryExhausted);
    EXPECT_EQ(s.qsrHistoryPosition, 1);
    EXPECT_TRUE(cart->backButton()->isEnabled());
}

TEST_F(QsrHistory, AFailedStepLeavesTheCounterAndSaysSo)
{
    // Two ways to fail: an error status, and a good status whose data is not a list. Neither may
    // be taken for the end of the history, so the exhausted flag stays down, and the loading flag
    // is cleared so a further try is possible. The second round starts from the counter the first
    // one left at 1.
    for (const books::Answer& answer :
         {books::Answer::json(500, QJsonObject{{"message", "down"}}),
          books::Answer::json(200, QJsonObject{{"data", "not a list"}})}) {
        backend.setAnswer("sell", answer);
        stepBack();
        const RegisterState& s = controller->state();
        EXPECT_EQ(toastText(), qsr_history::kLoadFailedText);
        EXPECT_EQ(s.qsrHistoryPosition, 1);
        EXPECT_FALSE(s.qsrHistoryLoading);
        EXPECT_FALSE(s.qsrHistoryExhausted);
        EXPECT_FALSE(s.qsrViewingHistory);
    }
}

TEST_F(QsrHistory, ARecalledSaleTakesNoMoneyAndANewItemStartsAFreshOrder)
{
    stepBack();
    ASSERT_TRUE(controller->state().qsrViewingHistory);
    register_seams::Hooks& h = register_seams::hooks();
    // Held as functions and not as running tasks, so each payment starts inside its own round of
    // the loop, after the toast has been reset.
    const QList<std::pair<const char*, std::function<QCoro::Task<void>()>>> refused{
        {"cash", [&] { return h.qsrCashPay(controller, &window); }},
        {"card", [&] { return h.qsrCardPay(controller, &window, "credit"); }},
        {"own tender", [&] { return h.qsrCustomPay(controller, &window, "Voucher"); }},
        {"split", [&] { return h.qsrSplit(controller, &window); }},
        {"hold", [&] { return qsr_hold::qsrHold(controller, &window); }}};
    for (const auto& [what, run] : refused) {
        SCOPED_TRACE(what);
        // Puts a neutral text in place, so the notice of the round before cannot satisfy the
        // check.
        CommonFunctions::toastMsg("-", &window);
        kbtest::wait(run());
        EXPECT_EQ(toastText(), qsr_history::kPastSaleText);
    }
    // Beyond the notice, no sale may have been recorded or held, and the recalled sale keeps its
    // order id.
    EXPECT_TRUE(sellRequests("POST").isEmpty());
    EXPECT_TRUE(backend.exchanges("store-hold-sell").isEmpty());
    EXPECT_EQ(pref("order_id"), "41");

    // Bread from the search bar: the recalled sale is closed and Bread starts a fresh order.
    register_search::Customer bread;
    bread.name = "Bread";
    bread.id = "12";
    bread.varId = "121";
    bread.categoryId = "3";
    kbtest::wait(register_selection::addToCardSearch(controller, &window, bread, {}));
    EXPECT_EQ(toastText(), qsr_history::kFreshOrderText);
    EXPECT_FALSE(controller->state().qsrViewingHistory);
    // With any of these ids left behind, the new order could be taken for sale 41 when it is paid
    // or held.
    for (const char* key : {"order_id", "resumed_order_id", "invoice_no", "flutter_invoice_no"}) {
        EXPECT_EQ(pref(key), QString()) << key;
    }
    // The view flag is removed, not just emptied. Burger must be gone from the cart too: Bread is
    // the single line below.
    EXPECT_FALSE(kbtest::prefs().contains("qsr_history_view"));
    const CartState cart = kbtest::wait(CartRuntime::service().loadState());
    ASSERT_EQ(cart.lines.size(), 1);
    EXPECT_EQ(cart.lines.first().productName, "Bread");
}

TEST(QsrHistoryTexts, TheOrderNoticesAreShown)
{
    // Raises no toast; it asks isShownToast() whether each text is one that gets shown. A notice
    // added to these files belongs in this list as well.
    for (const QString& text :
         {qsr_hold::kIdentityLostText, qsr_hold::kDeliveryPrintFailedText,
          qsr_hold::kDeliveryPrintUnavailableText, qsr_history::kPastSaleText,
          qsr_history::kNoMoreHistoryText, qsr_history::kLoadFailedText, qsr_history::kFreshOrderText}) {
        EXPECT_TRUE(CommonFunctions::isShownToast(text)) << text.toStdString();
    }
}

TEST_F(QsrHistory, HoldParksTheOrderAtTheBooksAndEmptiesTheRegister)
{
    breadOrder();
    kbtest::wait(kbtest::prefs().setString("customer_name", "Ada"));
    kbtest::wait(qsr_hold::qsrHold(controller, &window));
    const QMap<int, QJsonObject> held = backend.heldSales();
    ASSERT_EQ(held.size(), 1);
    // The id the books gave the held sale stays in order_id after the register is emptied, so the
    // order can still be identified. The customer name does not stay.
    EXPECT_EQ(pref("order_id"), QString::number(held.firstKey()));
    const RegisterState& s = controller->state();
    EXPECT_TRUE(s.cartLineMaps.isEmpty());
    EXPECT_EQ(s.qsrChargeAmount, 0);
    EXPECT_FALSE(s.qsrPaymentInProgress);
    EXPECT_EQ(pref("customer_name"), QString());
    EXPECT_EQ(pref("total"), "0");
    EXPECT_TRUE(kbtest::wait(CartRuntime::service().loadState()).lines.isEmpty());
}

// Hold, with the hold service replaced by one that leaves `order_id` as the case says.
class QsrHold : public QsrHistory {
protected:
    void SetUp() override
    {
        QsrHistory::SetUp();
        // The replacement notes what it was handed and then leaves the register as the tests need
        // it. Its order_id comes from a member, so a test can choose a new id or an empty one
        // before each hold.
        qsr_hold::setHoldRunner([this](OrderedJson lines, QPointer<QWidget>, double payable,
                                       HoldSaleClass::Refresh) -> QCoro::Task<HoldOutcome> {
            held << std::make_pair(lines.size(), payable);
            // As the hold service does: the carts are emptied, the order id is what it leaves.
            LegacyCart::instance().deleteAllCart();
            co_await CartRuntime::service().clear();
            co_await kbtest::prefs().setString("order_id", leaves);
            co_return HoldOutcome{};
        });
        breadOrder();
    }

    // One entry for each hold that reached the service: the number of lines and the amount
    // payable. It stays empty when the hold was refused beforehand.
    QList<std::pair<int, double>> held;
    // The order_id the replaced service leaves behind; empty stands for a service that lost it.
    QString leaves;
};

TEST_F(QsrHold, KeepsTheOrderIdentityOrSaysItWasLost)
{
    struct Case {
        const char* before;
        const char* leaves;
        QString orderId; // after the hold
        bool emptied;
    };
    // First, the service empties the id and the 77 from before the hold is put back. Second, there
    // was no id and the service's 88 is kept. Third, neither side has one: the order cannot be
    // identified, so the lines stay on the register and the notice is shown.
    for (const Case& c : {Case{"77", "", "77", true}, Case{"", "88", "88", true},
                          Case{"", "", "", false}}) {
        SCOPED_TRACE(c.before);
        // A hold that succeeds empties the register, so each round needs an order of its own.
        breadOrder();
        kbtest::wait(kbtest::prefs().setString("order_id", c.before));
        leaves = c.leaves;
        CommonFunctions::toastMsg("-", &window);
        kbtest::wait(qsr_hold::qsrHold(controller, &window));
        ASSERT_FALSE(held.isEmpty());
        EXPECT_EQ(held.last(), std::make_pair(1, 10.0));
        const RegisterState& s = controller->state();
        EXPECT_EQ(pref("order_id"), c.orderId);
        EXPECT_FALSE(s.qsrPaymentInProgress);
        EXPECT_EQ(s.cartLineMaps.isEmpty(), c.emptied);
        // The notice has to appear exactly when the register was not emptied. The toast may break
        // its text over lines, so line breaks are turned into spaces before comparing.
        EXPECT_EQ(toastText().replace('\n', ' ') == qsr_hold::kIdentityLostText, !c.emptied);
    }
}

TEST_F(QsrHold, ADeliveryHoldPrintsItsBillWhenTheTillIsKnown)
{
    leaves = "90";
    // The round with a location has to come first, because the second one removes location_id and
    // nothing puts it back.
    for (const bool located : {true, false}) {
        SCOPED_TRACE(located);
        breadOrder();
        controller->state().isDeliveryMode = true;
        if (!located) {
            kbtest::wait(kbtest::prefs().remove("location_id"));
        }
        const auto printsBefore = backend.exchanges("invoice-flutter").size();
        kbtest::wait(qsr_hold::qsrHold(controller, &window));
        EXPECT_EQ(backend.exchanges("invoice-flutter").size() - printsBefore, located ? 1 : 0);
        if (!located) {
            EXPECT_EQ(toastText().replace('\n', ' '), qsr_hold::kDeliveryPrintUnavailableText);
        }
        // A bill that cannot be printed does not undo the hold: the order is parked, the register
        // emptied and delivery mode ended in both rounds.
        EXPECT_TRUE(controller->state().cartLineMaps.isEmpty());
        EXPECT_FALSE(controller->state().isDeliveryMode);
        EXPECT_EQ(pref("order_id"), "90");
    }
}

TEST_F(QsrHold, HoldAndAHardResetRequestRefuseWhileASplitLegIsTaken)
{
    // The hard reset hook is handed the controller alone, so the controller has to know the screen
    // for the notice to appear on.
    controller->setScreen(&window);
    // A single entry here stands for a part of the bill already paid. Emptying or parking the
    // order now would cut that payment off from its sale.
    controller->state().qsrSplitLines = {QVariantMap{{"amount", "4.00"}}};
    kbtest::wait(kbtest::prefs().setString("order_id", "77"));
    const QList<std::pair<const char*, std::function<void()>>> refused{
        {"hold", [this] { kbtest::wait(qsr_hold::qsrHold(controller, &window)); }},
        {"hard reset request", [this] { register_seams::hooks().qsrHardReset(controller); }}};
    for (const auto& [what, run] : refused) {
        SCOPED_TRACE(what);
        CommonFunctions::toastMsg("-", &window);
        run();
        // The hook returns nothing to wait for, so pending events are handled before the checks.
        kbtest::processEvents();
        EXPECT_EQ(toastText(), "Complete remaining split payments first.");
        EXPECT_FALSE(controller->state().cartLineMaps.isEmpty());
        EXPECT_EQ(pref("order_id"), "77");
        EXPECT_EQ(kbtest::wait(CartRuntime::service().loadState()).lines.size(), 1);
    }
    // The refusal comes before the hold service is called, for both requests.
    EXPECT_TRUE(held.isEmpty());
}

TEST_F(QsrHistory, AdjustOpensAtTheChargeBeforeItsAdjustmentsAndAppliesWhatItStores)
{
    breadOrder(10); // 50.00
    PreferenceStore& p = kbtest::prefs();
    // The discount is put into the preferences and the state alike, as an applied adjustment would
    // leave it: 50 less 10 gives the charge of 40.
    kbtest::wait(p.setDouble("Discountt", 10));
    kbtest::wait(p.setDouble("Discountt_for_db", 10));
    kbtest::wait(p.setString("DiscountType", "fixed"));
    controller->state().discountAmount = 10;
    EXPECT_EQ(kbtest::wait(qsr_charge::qsrGetChargeAmount(controller)), 40.0);

    // Not awaited yet, because the task ends when the dialog is closed. The test has to work the
    // dialog first and waits for the task after the confirm click.
    auto adjust = qsr_hold::qsrShowAdjust(controller, &window);
    AdjustQsr* dialog = waitForChild<AdjustQsr>("kb_adjust_qsr");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dialog->form().isLoading(); }));
    // The dialog starts from 50, the charge before the discount. Starting from 40 would take the
    // earlier 10 off twice.
    EXPECT_EQ(dialog->form().inputs().orderTotal, 50.0);
    EXPECT_EQ(dialog->form().finalAmt(), 40.0);
    dialog->form().setType(AdjustQsrForm::Type::Fixed);
    // The type was set on the form behind the dialog, so the widgets have to be brought in line
    // before the field is filled in.
    dialog->sync();
    dialog->discountField()->lineEdit()->setText("15");
    dialog->buttonRow()->confirmButton()->click();
    kbtest::wait(std::move(adjust));
    EXPECT_EQ(controller->state().discountAmount, 15.0);
    // The new discount replaces the old one: 50 less 15 is 35, not 40 less 15.
    EXPECT_EQ(controller->state().qsrChargeAmount, 35.0);
}

} // namespace

// The demo café's recent sales, stepped back through against its synced catalogue.
TEST(QsrCafeHistory, TheDemoSalesComeBackNewestFirst)
{
    books::BooksBackend backend;
    ASSERT_NE(backend.start(), 0);
    const QString token = QStringLiteral("Bearer latte-lane-history");
    backend.addCredential(token, {books::kQsrCafe});
    backend.addDemoRecentSales();
    // Address, business, location and token all have to be stored before the sync, which uses them
    // to fetch the catalogue.
    PreferenceStore& p = kbtest::prefs();
    kbtest::wait(p.setString("books_base_url", backend.baseUrl()));
    kbtest::wait(p.setInt("bid", books::kQsrCafe));
    kbtest::wait(p.setInt("location_id", 1));
    kbtest::wait(SecureAuthHelper::saveToken(token));
    DataLastSynced sync;
    kbtest::wait(sync.getDataToLocalDB());
    // A recalled line is matched against the local catalogue, and a product the till does not know
    // is left out. A partly failed sync would therefore show up later as missing lines.
    ASSERT_TRUE(DataLastSynced::lastSyncFailures().isEmpty());
    QWidget window;
    window.show();
    auto controller = RegisterController::create();
    controller->setShown(true);

    // What one step back should show. The customer is empty when the sale names none.
    struct Step {
        QString label;
        QString customer;
        double tip;
        bool delivery;
        QStringList names; // of the lines, with their modifiers
    };
    // The order of this list matters: each round takes one more step back, so the steps run from
    // the newest sale to the oldest and cannot be checked alone.
    for (const Step& step : {Step{"#INV-5103", "Jordan Singh", 0, true, {"Espresso"}},
                             Step{"#INV-5102", "Avery Chen", 3.5, false, {"Latte Oat,Almond"}},
                             Step{"#INV-5101", "", 0, false, {"Americano"}}}) {
        SCOPED_TRACE(step.label.toStdString());
        kbtest::wait(qsr_history::qsrGoBack(controller, &window));
        const RegisterState& s = controller->state();
        EXPECT_EQ(s.qsrHistoryLabel, step.label);
        EXPECT_EQ(s.qsrHistoryCustomer, step.customer);
        EXPECT_EQ(s.tipAmount, step.tip);
        EXPECT_EQ(s.isDeliveryMode, step.delivery);
        QStringList names;
        for (const QJsonValue& l : storedProducts()) {
            const QString modifiers = l.toObject()["modifier_name"].toString();
            // Modifiers follow the product name after a space and are themselves parted by commas.
            // Without any, the space is left out as well.
            names << (l.toObject()["product_name"].toString() +
                      (modifiers.isEmpty() ? QString() : " " + modifiers));
        }
        EXPECT_EQ(names, step.names);
    }
    controller->dispose();
}
