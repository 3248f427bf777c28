// Card money taken on an order stays with it when it is held: the charges become its paid legs,
// their outbox rows are parked so recovery never books them apart, and a held order with parked
// charges is deleted only once the cashier says they were voided on the terminal.

#include "admin/modal_action_bar.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_outbox.h"
#include "holds_fixture.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QTest>

namespace {

class HoldCardMoneyTest : public holdtest::HoldTest {
protected:
    // Two legs of a split (the first already a payment line) and the charge of a sale the
    // backend refused, all taken for this order.
    void takeCharges()
    {
        kbtest::wait(kbtest::prefs().setString("Global_payment_data",
                                               R"({"cardNum":"****4242","cardType":"VISA","approvalCode":"A1"})"));
        kbtest::wait(PaymentOutbox::recordApproved("10.00", false, "100000001", splitLeg()));
        kbtest::wait(PaymentOutbox::recordApproved("5.00", false, "100000002", splitLeg()));
        kbtest::wait(PaymentOutbox::recordApproved("7.50", false, "100000003"));
        kbtest::wait(kbtest::prefs().setString(
            "payment_lines", R"([{"amount":"10.00","method":"card","response_id":"100000001"}])"));
    }

    static OutboxApproval splitLeg()
    {
        OutboxApproval a;
        a.isSplitLeg = true;
        return a;
    }

    static QString statusOf(const QString& reqId)
    {
        for (const DbRow& r : kbtest::wait(PaymentOutbox::diagnosticRows())) {
            if (r.value("req_id").toString() == reqId) {
                return r.value("status").toString();
            }
        }
        return QStringLiteral("none");
    }
};

TEST_F(HoldCardMoneyTest, ChargesTravelWithTheHeldOrderAndAreNeverBookedApart)
{
    takeCharges();
    ASSERT_FALSE(hold(false, false, QString(), 40).failed());

    const QJsonObject sale = backend->heldSales().first();
    EXPECT_EQ(sale["payment_status"].toString(), "partial");
    EXPECT_EQ(sale["is_suspend"].toInt(), 0);
    const QJsonArray payments = sale["payments"].toArray();
    ASSERT_EQ(payments.size(), 3);
    EXPECT_EQ(payments[1].toObject()["response_id"].toString(), "100000002");
    EXPECT_EQ(payments[1].toObject()["amount"].toString(), "5.00");
    EXPECT_EQ(payments[1].toObject()["credit_card_no"].toString(), "****4242");
    EXPECT_EQ(payments[1].toObject()["bank_account_number"].toString(), "Global");
    EXPECT_EQ(payments[2].toObject()["response_id"].toString(), "100000003");
    // The split's state for when the order comes back: three paid legs, 17.50 still to pay.
    const QJsonObject note = QJsonDocument::fromJson(sale["sale_note"].toString().toUtf8()).object();
    const QJsonArray legs = note["splitLines"].toArray();
    ASSERT_EQ(legs.size(), 4);
    EXPECT_TRUE(legs[2].toObject()["splitPayStatus"].toBool());
    EXPECT_EQ(legs[3].toObject()["amount"].toString(), "17.50");
    EXPECT_FALSE(legs[3].toObject()["splitPayStatus"].toBool());
    const QJsonObject record = backend->holdRecords().first();
    EXPECT_EQ(record["hold_sell_json"].toObject()["sale_note"].toString(), sale["sale_note"].toString());

    for (const char* id : {"100000001", "100000002", "100000003"}) {
        EXPECT_EQ(statusOf(id), "held") << id;
    }
    // Long past the recovery age: nothing is replayed as a sale of its own.
    kbtest::clock().advance(std::chrono::seconds(95));
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(statusOf("100000003"), "held");
}

TEST_F(HoldCardMoneyTest, ChargesOfAnotherOrderStayOut)
{
    kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kOrderInvoiceNoKey, "EARLIER1"));
    kbtest::wait(PaymentOutbox::recordApproved("3.00", false, "100000009"));
    kbtest::wait(kbtest::prefs().remove(LocalInvoiceNo::kOrderInvoiceNoKey));
    ASSERT_FALSE(hold().failed());
    EXPECT_EQ(backend->heldSales().first()["payments"].toArray().size(), 0);
    EXPECT_EQ(backend->heldSales().first()["sale_note"].toString(), "");
    EXPECT_EQ(statusOf("100000009"), "approved_unrecorded");
}

// The held-order list's Delete asks first when card money is parked with the order.
TEST_F(HoldCardMoneyTest, DeletingAskedOnlyForParkedChargesAndVoidsThem)
{
    takeCharges();
    ASSERT_FALSE(hold(false, false, QString(), 40).failed());
    const QJsonArray payments = backend->heldSales().first()["payments"].toArray();
    const OrderedJson lines = *OrderedJson::parse(QString::fromUtf8(QJsonDocument(payments).toJson()));

    // No parked charge: nothing to ask.
    const OrderedJson cash = *OrderedJson::parse(QStringLiteral(R"([{"amount":"4.00","method":"cash","response_id":""}])"));
    EXPECT_TRUE(kbtest::wait(HoldSaleClass::confirmHeldDelete(nullptr, cash)));

    QWidget window;
    window.resize(1000, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowExposed(&window);
    const auto answer = [&](bool voided) {
        auto asked = HoldSaleClass::confirmHeldDelete(&window, lines);
        EXPECT_TRUE(kbtest::waitUntil([&] { return OverlayLayer::of(&window)->top() != nullptr; }));
        ModalRoute* route = OverlayLayer::of(&window)->top();
        const auto* message = route->findChild<QLabel*>(QStringLiteral("kb_confirm_message"));
        EXPECT_TRUE((message ? message->text() : QString())
                        .contains("A card payment of $22.50 was taken on this order. Void or refund "
                                  "it on the terminal."));
        auto* bar = route->findChild<ModalActionBar*>(QStringLiteral("kb_modal_action_bar"));
        EXPECT_NE(bar, nullptr);
        if (bar == nullptr) {
            return false;
        }
        EXPECT_EQ(bar->confirmButton()->labelWidget()->text(), "Voided on the terminal");
        QTest::mouseClick(voided ? bar->confirmButton() : bar->cancelButton(), Qt::LeftButton);
        return kbtest::wait(std::move(asked));
    };
    EXPECT_FALSE(answer(false));
    EXPECT_EQ(statusOf("100000002"), "held");
    EXPECT_TRUE(answer(true));
    for (const char* id : {"100000001", "100000002", "100000003"}) {
        EXPECT_EQ(statusOf(id), "voided") << id;
    }
    kbtest::clock().advance(std::chrono::seconds(95));
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_EQ(backend->sales().size(), 1);
}

} // namespace
