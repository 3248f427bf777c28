// The quick-service order emptied: the hard reset (with and without its requests to the other
// screens), the delivery reset and the take-away reset, and the hard reset another screen asks
// the open register for.

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "models/app_state.h"
#include "platform/preference_store.h"
#include "register_support.h"
#include "tab/qsr_resets.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterTest;

// The requests AppState raised, in the order they came.
class RequestLog {
public:
    // The current reload version is read before connecting, so reloads from before the log existed
    // are not reported as new.
    RequestLog()
    {
        AppState& app = AppState::instance();
        m_reloads = app.posCartReloadVersion();
        m_connection = QObject::connect(&app, &AppState::changed, [this] { seen(); });
    }
    // Disconnecting comes first so that taking back the requests cannot call seen() on an object
    // being destroyed. The requests are flags in a process-wide AppState, and one left raised
    // would appear in the next log at its first change.
    ~RequestLog()
    {
        QObject::disconnect(m_connection);
        AppState& app = AppState::instance();
        app.consumeDeliveryClear();
        app.consumeQsrCartClear();
        app.consumeQsrHardReset();
    }
    QStringList raised;

private:
    // The changed signal does not say what changed, so the state is read each time. A flag stays
    // raised over several signals and is therefore listed once, while the reload is a counter and
    // is listed again whenever it moves. Two requests raised before a single signal would be
    // listed in the order of these checks.
    void seen()
    {
        AppState& app = AppState::instance();
        if (app.deliveryClearRequested() && !raised.contains("delivery clear")) {
            raised << "delivery clear";
        }
        if (app.posCartReloadVersion() != m_reloads) {
            m_reloads = app.posCartReloadVersion();
            raised << "cart reload";
        }
        if (app.qsrCartClearRequested() && !raised.contains("cart clear")) {
            raised << "cart clear";
        }
    }
    int m_reloads = 0;
    QMetaObject::Connection m_connection;
};

// ringDeliveryOrder and expectEmptyOrder mirror each other: what the first fills, the second looks
// for. A new piece of order state needs a line in both to be covered.
class QsrResets : public RegisterTest {
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        shownController();
    }

    // A delivery order with its identity, adjustments, tip, a recalled sale and a split on.
    void ringDeliveryOrder()
    {
        // The order lives in several stores at once: the saved cart here, the preferences below,
        // the two split flags and the controller's state. Each is filled so that a reset skipping
        // one of them is noticed.
        regtest::saveCart({regtest::cartLine(1, "Tea", 3, 2)});
        PreferenceStore& p = kbtest::prefs();
        kbtest::wait(p.setString("products", R"([{"product_sr_no":1}])"));
        kbtest::wait(p.setString("total", "1"));
        kbtest::wait(p.setString("customer_name", "Ada"));
        for (const char* key : {"order_id", "resumed_order_id", "flutter_invoice_no", "invoice_no"}) {
            kbtest::wait(p.setString(key, "ID-1"));
        }
        kbtest::wait(p.setString("qsr_history_view", "1"));
        kbtest::wait(p.setString("payment_lines", R"([{"amount":"2.00"}])"));
        for (const char* key : {"Discountt", "Discountt_for_db", "DiscountType", "Redeemed Points",
                                "Redeemed Points Amount", "tipAmount"}) {
            kbtest::wait(p.setString(key, "1"));
        }
        // Type 2 differs from the take-away type 3, so the tests can tell a type that was
        // rewritten from one that was left alone.
        kbtest::wait(p.setInt("types_of_service_id", 2));
        kbtest::wait(p.setDouble("Shipping", 4.5));
        kbtest::wait(p.setString("address_line_1", "12 Harbour St"));
        kbtest::wait(p.setStringList("variation", {"100"}));
        // The running split is noted in two independent places, and a reset has to lower both.
        AppState::instance().setSplitInProgress(true);
        PaymentOutbox::splitInProgress = true;
        controller->update([this] {
            RegisterState& s = controller->state();
            s.cartLineMaps = {QVariantMap{{"product_sr_no", 1}}};
            s.discountAmount = 1;
            s.tipAmount = 2;
            s.tipText = "2.00";
            s.isDeliveryMode = true;
            s.qsrViewingHistory = true;
            s.qsrHistoryPosition = 3;
            s.qsrHistoryLabel = "#INV-9";
            s.qsrSplitActive = true;
            s.qsrChargeAmount = 8.5;
        });
    }

    void expectEmptyOrder()
    {
        PreferenceStore& p = kbtest::prefs();
        EXPECT_EQ(p.getString("products"), "[]");
        EXPECT_EQ(p.getString("total"), "0");
        for (const char* key : {"customer_name", "order_id", "resumed_order_id", "flutter_invoice_no",
                                "invoice_no", "payment_lines", "address_line_1"}) {
            // An empty text and a missing key pass alike here; the keys in the next group must be
            // gone from the store altogether.
            EXPECT_EQ(p.getString(key), QString()) << key;
        }
        for (const char* key : {"qsr_history_view", "Discountt", "Discountt_for_db", "DiscountType",
                                "Redeemed Points", "Redeemed Points Amount", "tipAmount"}) {
            EXPECT_FALSE(p.contains(key)) << key;
        }
        EXPECT_EQ(p.getDouble("Shipping"), 0.0);
        EXPECT_EQ(p.getInt("types_of_service_id"), 3); // the fixture's "Take Away"
        EXPECT_EQ(p.getStringList("variation"), QStringList());
        // The cart is loaded afresh through the service, so this checks what was saved and not
        // just the lines the controller shows.
        EXPECT_TRUE(kbtest::wait(CartRuntime::service().loadState()).lines.isEmpty());
        const RegisterState& s = controller->state();
        EXPECT_TRUE(s.cartLineMaps.isEmpty());
        EXPECT_EQ(s.discountAmount, 0);
        EXPECT_EQ(s.tipAmount, 0);
        EXPECT_TRUE(s.tipText.isEmpty());
        EXPECT_FALSE(s.isDeliveryMode);
        EXPECT_FALSE(s.qsrViewingHistory);
        // The history position starts over at 1, not at 0.
        EXPECT_EQ(s.qsrHistoryPosition, 1);
        EXPECT_TRUE(s.qsrHistoryLabel.isEmpty());
        EXPECT_FALSE(s.qsrSplitActive);
        EXPECT_EQ(s.qsrChargeAmount, 0);
        EXPECT_FALSE(AppState::instance().splitInProgress());
        EXPECT_FALSE(PaymentOutbox::splitInProgress);
    }
};

TEST_F(QsrResets, TheHardResetEmptiesEveryStoreAndRaisesTheThreeRequestsInOrder)
{
    struct Case {
        bool emitSignals;
        QStringList raised;
    };
    // Both cases must leave the same empty order; the switch decides only whether the other
    // screens are told. The list is compared as a whole, so a changed order or a repeated reload
    // fails.
    const QList<Case> cases{{true, {"delivery clear", "cart reload", "cart clear"}}, {false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emitSignals ? "with the requests" : "without them");
        ringDeliveryOrder();
        // The log is created after the order is rung so that it covers the reset alone, and its
        // destructor takes back the requests before the next case.
        RequestLog log;
        kbtest::wait(qsr_resets::runQsrHardReset(controller, nullptr, c.emitSignals, false));
        expectEmptyOrder();
        EXPECT_EQ(log.raised, c.raised);
    }
}

TEST_F(QsrResets, TheHardResetReturnsToTheFirstCategoryOfTheDefaultMenuUnlessToldNotTo)
{
    // The menu expected back is 2, which is added second and carries 1 where menu 1 carries 5, so
    // going by the order of adding or the lowest id would give the wrong one.
    regtest::addMenu(1, "Late", 0, 5, {4});
    regtest::addMenu(2, "Early", 0, 1, {2, 3});
    loadCatalogue(controller);
    const RegisterState& s = controller->state();
    for (const bool resetMenu : {false, true}) {
        SCOPED_TRACE(resetMenu ? "menu reset" : "menu kept");
        // Each pass starts from the menu that is not the default; otherwise a kept menu and a
        // reset one would look the same.
        kbtest::wait(controller->switchMenu(1));
        kbtest::wait(qsr_resets::runQsrHardReset(controller, nullptr, false, resetMenu));
        if (resetMenu) {
            // The menu may still be loading when the reset's task ends, so the id and its
            // categories are awaited together.
            EXPECT_TRUE(kbtest::waitUntil([&] {
                return s.activeMenuId == 2 &&
                       regtest::categoryNames(s) == QStringList{"Iced Coffee", "Bakery"};
            }));
            EXPECT_EQ(s.selectedCategoryIndex, 0);
        } else {
            // A menu change that was wrongly started gets the chance to run before the old menu is
            // checked.
            kbtest::processEvents();
            EXPECT_EQ(s.activeMenuId, 1);
            EXPECT_EQ(regtest::categoryNames(s), QStringList{"Pizza"});
        }
    }
}

TEST_F(QsrResets, TheTakeAwayResetWritesTheFoundServiceTypeOrLeavesTheKey)
{
    struct Case {
        const char* name;
        const char* takeAwayName; // the third service type's name
        qint64 location;          // a till's take-away type is looked up once per location
        qint64 expected;
    };
    // With a take-away type the key becomes 3. Without one it keeps the 2 that ringDeliveryOrder
    // stored. The second case uses another location because the result for location 1 is already
    // remembered.
    const QList<Case> cases{{"a take-away type", "Take Away", 1, 3}, {"none", "Dine Out", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kbtest::wait(kbtest::prefs().setInt("location_id", c.location));
        regtest::exec(QStringLiteral("UPDATE types_of_services SET name = '%1' WHERE id = 3")
                          .arg(QString::fromLatin1(c.takeAwayName)));
        ringDeliveryOrder();
        kbtest::wait(qsr_resets::resetQsrToTakeAwayServiceId(controller, nullptr));
        PreferenceStore& p = kbtest::prefs();
        EXPECT_EQ(p.getInt("types_of_service_id"), c.expected);
        EXPECT_EQ(p.getDouble("Shipping"), 0.0);
        EXPECT_EQ(p.getString("address_line_1"), QString());
        EXPECT_FALSE(p.contains("tipAmount"));
        // Only the delivery part: the order itself stays.
        EXPECT_EQ(p.getString("order_id"), "ID-1");
        // This reset works on the stored delivery values and leaves the register's mode as it was,
        // unlike the delivery reset with repaint.
        EXPECT_TRUE(controller->state().isDeliveryMode);
    }
}

TEST_F(QsrResets, TheDeliveryResetZeroesTheTipAndLeavesDeliveryModeOnlyWhenAskedTo)
{
    for (const bool repaint : {false, true}) {
        SCOPED_TRACE(repaint ? "repaint" : "no repaint");
        ringDeliveryOrder();
        kbtest::wait(qsr_resets::resetQsrDeliveryOrderState(controller, nullptr, repaint));
        const RegisterState& s = controller->state();
        EXPECT_EQ(s.tipAmount, 0);
        EXPECT_TRUE(s.tipText.isEmpty());
        // The flag affects just the delivery mode: with false it stays on, with true it is
        // switched off. The tip is cleared both times.
        EXPECT_EQ(s.isDeliveryMode, !repaint);
        EXPECT_FALSE(kbtest::prefs().contains("tipAmount"));
        EXPECT_EQ(kbtest::prefs().getInt("types_of_service_id"), 3);
        // The products are untouched, which separates this reset from the hard one, where they
        // become an empty list.
        EXPECT_EQ(kbtest::prefs().getString("products"), R"([{"product_sr_no":1}])");
    }
}

TEST_F(QsrResets, AHardResetAskedByAnotherScreenRunsWithoutItsRequests)
{
    // The controller is given AppState before the request is raised, since nothing in this test
    // calls the reset directly and the request has to reach it from there.
    kbtest::wait(controller->afterFirstFrame(&AppState::instance()));
    ringDeliveryOrder();
    RequestLog log;
    AppState::instance().requestQsrHardReset();
    // The stored products turning into an empty list is the sign that the reset is under way; the
    // events run next let its remaining steps finish before the whole order is checked.
    ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::prefs().getString("products") == "[]"; }));
    kbtest::processEvents();
    expectEmptyOrder();
    // Raising these again from a requested reset would send the other screens a second round. A
    // cart reload is not checked here.
    EXPECT_FALSE(log.raised.contains("cart clear"));
    EXPECT_FALSE(log.raised.contains("delivery clear"));
    // The request has to be consumed, or the next change of AppState could start the reset again.
    EXPECT_FALSE(AppState::instance().qsrHardResetRequested());
}

} // namespace
