// The register's actions beside the cart: the kitchen-ticket reprint, the delivery switch, the
// unsent-sale notices, and the request road they share.

#include "admin/services/pos_permissions.h"
#include "register_b_support.h"
#include "tab/register_hold_print.h"
#include "tab/register_request.h"
#include "widgets/kit_widgets.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;
namespace ra = register_actions;

// Starts each test as an administrator with service type 1, which is neither delivery (2) nor
// take-away (3), so a switch shows up in the stored id.
class Actions : public RegisterBTest {
protected:
    void SetUp() override
    {
        RegisterBTest::SetUp();
        kbtest::wait(kbtest::prefs().setBool("is_admin", true));
        // Without this the rights cached earlier would still apply instead of the new is_admin
        // value.
        PosPermissions::instance().invalidate();
        kbtest::wait(kbtest::prefs().setInt("types_of_service_id", 1));
    }

    // Rewrites the packing charge of the Delivery row, which the delivery switch reads when it is
    // turned on. The charge is given as text, as in "2.5".
    void serviceCharge(const char* charge, const char* type)
    {
        regtest::exec(QStringLiteral("UPDATE types_of_services SET packing_charge = '%1', "
                                     "packing_charge_type = '%2' WHERE name = 'Delivery'")
                          .arg(charge, type));
    }
};

// Nothing has been put on hold in this test, so the reprint has no order to work from and must
// answer with a notice.
TEST_F(Actions, KotWithoutAHeldOrderSaysSo)
{
    kbtest::wait(ra::kotPressed(&window));
    EXPECT_EQ(toastText(), ra::kKotOnHold);
}

// Three switches in a row: on with a fixed charge, off, and on again with a percentage. The last
// must leave the charge at 0 and write the reason to the log.
TEST_F(Actions, DeliveryTakesAFixedPackingChargeOnly)
{
    serviceCharge("2.5", "fixed");
    kbtest::wait(ra::toggleDeliveryMode(controller, &window));
    EXPECT_TRUE(controller->state().isDeliveryMode);
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 2.5);
    EXPECT_EQ(kbtest::prefs().getInt("types_of_service_id"), 2);
    // The stored charge is the number 2.5, while the text shown is padded to two decimals.
    EXPECT_EQ(controller->state().deliveryFeeText, "2.50");
    EXPECT_TRUE(kbtest::loggedContaining("[DELIVERY_TIMING] total "));

    // Back to take-away: the tip goes, the charge is 0.
    controller->state().tipAmount = 3;
    controller->state().tipText = "3.00";
    kbtest::wait(ra::toggleDeliveryMode(controller, &window));
    EXPECT_FALSE(controller->state().isDeliveryMode);
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 0);
    EXPECT_EQ(kbtest::prefs().getInt("types_of_service_id"), 3);
    EXPECT_EQ(controller->state().tipAmount, 0);
    EXPECT_TRUE(controller->state().tipText.isEmpty());

    serviceCharge("2.5", "percentage");
    // Delivery is on again after this, but the 2.5 is a percentage here, so it is neither stored
    // as shipping nor shown as a fee.
    kbtest::wait(ra::toggleDeliveryMode(controller, &window));
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 0);
    EXPECT_TRUE(controller->state().deliveryFeeText.isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining(
        "[QSR_DELIVERY] packing_charge_type='percentage' is not applied automatically — only "
        "'fixed' is. charge=2.5"));
}

TEST_F(Actions, WithoutATakeAwayRowTheModeStillGoesOff)
{
    serviceCharge("2.5", "fixed");
    kbtest::wait(ra::toggleDeliveryMode(controller, &window));
    // Removed while delivery is on, so the way back finds no row to take its service type from.
    regtest::exec("DELETE FROM types_of_services WHERE name = 'Take Away'");
    controller->state().tipAmount = 3;
    kbtest::wait(ra::toggleDeliveryMode(controller, &window));
    EXPECT_FALSE(controller->state().isDeliveryMode);
    // The service type and the charge come from the missing row, so they keep their delivery
    // values, while the mode and the tip are reset regardless.
    EXPECT_EQ(kbtest::prefs().getInt("types_of_service_id"), 2);
    EXPECT_EQ(kbtest::prefs().getDouble("Shipping"), 2.5);
    EXPECT_EQ(controller->state().tipAmount, 0);
}

TEST_F(Actions, ASecondTapDuringASwitchIsIgnored)
{
    // Cleared so that the totals counted below come from these two taps alone.
    kbtest::clearLogs();
    auto first = ra::toggleDeliveryMode(controller, &window);
    auto second = ra::toggleDeliveryMode(controller, &window);
    // The second task is waited for first: it has to end by itself while the first switch is still
    // open. Had it been carried out, delivery would be off again and two totals logged.
    kbtest::wait(std::move(second));
    kbtest::wait(std::move(first));
    EXPECT_TRUE(controller->state().isDeliveryMode);
    int totals = 0;
    for (const QString& line : kbtest::logs()) {
        totals += line.contains("[DELIVERY_TIMING] total") ? 1 : 0;
    }
    EXPECT_EQ(totals, 1);
}

TEST_F(Actions, RefusedRightChangesNothing)
{
    kbtest::wait(kbtest::prefs().setBool("is_admin", false));
    // The cashier holds the cash right but not the one for delivery, so the switch asks for
    // approval.
    kbtest::wait(kbtest::prefs().setString("all_permissions", R"(["pos.pay_cash"])"));
    kbtest::wait(kbtest::prefs().setString("user_id", "cashier"));
    PosPermissions::instance().invalidate();
    // Held and not waited for, since the approval dialog must be cancelled before it can end.
    auto toggle = ra::toggleDeliveryMode(controller, &window);
    KitButton* cancel = waitForChild<KitButton>("kb_admin_auth_cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    kbtest::wait(std::move(toggle));
    EXPECT_FALSE(controller->state().isDeliveryMode);
    // Still the value from SetUp, so the refusal came before anything was written.
    EXPECT_EQ(kbtest::prefs().getInt("types_of_service_id"), 1);
}

TEST_F(Actions, UnsentSalesAreCountedAndSummed)
{
    // Four cases: unsent, a NULL flag that also counts as unsent, an amount that is no number, and
    // a sale already sent.
    regtest::exec("INSERT INTO local_invoice_json (invoice_date, total_amount, is_sent) VALUES "
                  "('2026-12-01', '10.00', 0), ('2026-12-02', '5.50', NULL), "
                  "('2026-12-03', 'x', 0), ('2026-11-30', '99', 1)");
    const QVariantList rows = kbtest::wait(ra::unsentSaleRows());
    ASSERT_EQ(rows.size(), 3);
    // The newest date comes first, although it was inserted third.
    EXPECT_EQ(rows.first().toMap().value("invoice_date").toString(), "2026-12-03");
    // The "x" counts as a sale but adds nothing to the sum: 0 + 5.50 + 10.00 = 15.50.
    EXPECT_EQ(ra::unsentHeadline(rows, "$"), "3 sales  ·  $15.50");
    // The middle row alone checks the singular wording.
    EXPECT_EQ(ra::unsentHeadline({rows.at(1)}, "$"), "1 sale  ·  $5.50");
}

TEST_F(Actions, TryAgainStaysOpenUntilASaleIsUploaded)
{
    int uploadNext = 0;
    // Replaces the upload pass. The variable is captured by reference, so changing it between the
    // clicks decides what the next pass reports.
    ra::setDrainPass([&uploadNext]() -> QCoro::Task<SaleDrainReport> {
        SaleDrainReport r;
        r.uploaded = uploadNext;
        co_return r;
    });
    auto notice = ra::announceSaleNotOnServer(controller, &window, "INV-7", 12.5);
    KitButton* retry = waitForChild<KitButton>("kb_try_again");
    ASSERT_NE(retry, nullptr);
    retry->click();
    // Nothing was uploaded, so the button comes back enabled with its first label and the notice
    // stays.
    ASSERT_TRUE(kbtest::waitUntil([&] { return retry->isEnabled(); }));
    EXPECT_EQ(retry->labelWidget()->text(), "Try again now");
    uploadNext = 1;
    retry->click();
    // One uploaded sale is enough to close the notice and end its task.
    kbtest::wait(std::move(notice));
    EXPECT_EQ(window.findChild<QWidget*>("kb_sale_not_sent"), nullptr);
}

TEST_F(Actions, BillOfANetworkPrinterWithABadPortFails)
{
    // The port is not a number, so the default printer cannot be reached and the print has to
    // report failure.
    regtest::exec("INSERT INTO printers (id, connection_type, char_per_line, capability_profile, "
                  "address, port, is_default) VALUES (1, 'network', '80mm', 'ESC-POS', "
                  "'127.0.0.1', 'abc', 1)");
    kbtest::wait(kbtest::prefs().setBool("isPrintEnabled", true));
    const ra::HoldPrintResult r = kbtest::wait(ra::holdPrint("1", "1", "42"));
    EXPECT_FALSE(r.ok);
    // With printing off the bill is still asked for, and nothing is said.
    kbtest::wait(kbtest::prefs().setBool("isPrintEnabled", false));
    EXPECT_TRUE(kbtest::wait(ra::holdPrint("1", "1", "42")).ok);
    // Both calls asked the books for the bill, the failed one as well as the one with printing
    // off.
    EXPECT_EQ(backend.exchanges("invoice-flutter").size(), 2);
}

TEST_F(Actions, RequestsRefusePlainHttpAndReportAnEndedSession)
{
    EXPECT_EQ(RegisterRequest::timeoutFor("invoice-flutter"), std::chrono::seconds(30));
    EXPECT_EQ(RegisterRequest::timeoutFor("product"), std::chrono::seconds(20));

    // Made once and used for both posts, so the books can recognise the second as a repeat of the
    // same write and not carry it out twice.
    const QString key = RegisterRequest::newWriteKey();
    for (int i = 0; i < 2; ++i) {
        kbtest::wait(RegisterRequest::post("change-table-status", "{}", {}, key));
    }
    const auto sent = backend.exchanges("change-table-status");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).header("Idempotency-Key"), sent.at(1).header("Idempotency-Key"));
    EXPECT_TRUE(sent.at(1).replayed);

    // A 401 must come back as its own kind, so that callers can tell an ended session from other
    // failures.
    backend.setAnswer("product", books::Answer::json(401, QJsonObject{{"message", "Unauthenticated."}}));
    EXPECT_EQ(kbtest::wait(RegisterRequest::get("product", {})).kind,
              RegisterAnswer::Kind::SessionExpired);

    kbtest::wait(kbtest::prefs().setString("books_base_url", "http://books.example.test/connector/api/"));
    // Emptied first, so that the empty list below shows the plain-http address was refused before
    // anything was sent.
    backend.clearExchanges();
    EXPECT_EQ(kbtest::wait(RegisterRequest::get("product", {})).kind, RegisterAnswer::Kind::Refused);
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

} // namespace
