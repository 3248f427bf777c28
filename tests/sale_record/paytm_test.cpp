// Paytm link and QR sales against the books stand-in: the suspended sale, the link or QR code,
// the status poll on the fake clock and the finishing of a paid sale.

#include "../retail/books_fixture.h"
#include "cart/services/cart_runtime.h"
#include "database_helper/local_db_engine.h"
#include "functions/common_functions.h"
#include "functions/paytm.h"
#include "functions/paytm_status.h"
#include "functions/sign_out_hooks.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "sale_lines.h"
#include "tab/waiter_picker.h"
#include "widgets/kit_widgets.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// One advance of this length has to bring one status request. The tests count requests and answers
// per tick, so a step that no longer fits the poll period would upset those counts.
constexpr auto kTick = std::chrono::seconds(20);

// Every test starts from customer 42, who has a mobile, at occupied table 5 with a two-line cart.
// A test takes a sale through link() or qr(), then drives the poll itself: time moves only when
// the fake clock is advanced, while the answers still arrive over a real local socket and have to
// be waited for.
class PaytmTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setString("customer_id", "42"));
        kbtest::wait(prefs.setInt("location_id", 3));
        kbtest::wait(prefs.setInt("table_id", 5));
        // Stored as false rather than left out: with the key absent, the payments are taken from
        // list_of_payment instead.
        kbtest::wait(prefs.setBool("split", false));
        kbtest::wait(prefs.setString("method", "paytm"));
        CartRuntime::setCurrentState(saletest::twoLineCart());
        // Ids 5 and 42 have to match the preferences above. Customer 43 has an empty mobile, for
        // the case where a link is refused.
        for (const char* sql :
             {"INSERT INTO res_tables (id, business_id, table_status) VALUES (5, 1, 'occupied')",
              "INSERT INTO contacts (id, business_id, name, mobile) VALUES (42, 1, 'Ada Lovelace', "
              "'604-555-1001')",
              "INSERT INTO contacts (id, business_id, name, mobile) VALUES (43, 1, 'Lena Okafor', "
              "'')"}) {
            const auto r = kbtest::wait(engine.insertToDB(QString::fromLatin1(sql), {}));
            // A fatal failure here leaves only SetUp, but gtest then skips the test body, so no
            // test runs on half-filled tables.
            ASSERT_TRUE(r.ok()) << r.error.toStdString();
        }
    }

    // Where the stand-in serves its uploads.
    QString backendRoot() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(backend->servers().first()->serverPort());
    }

    // Pays 20 on an order of 11.5 with 1.5 added, so the recorded sale has a payment of "20.0"
    // beside a total of 11.5 + 1.5 = 13.0. It returns with the poll already armed but not yet
    // ticked.
    void link(QPointer<QWidget> context = nullptr)
    {
        kbtest::wait(
            PayTmClass().createSellPaytmLink("20", "1.5", "", nullptr, context, 11.5, 1.5));
    }

    // `current` is the QR text already on show. It comes back as qrText when no new code was
    // obtained, so "OLD-QR" in a result means that nothing replaced it.
    PaytmQrResult qr(const QString& current = QStringLiteral("OLD-QR"))
    {
        return kbtest::wait(
            PayTmClass().createSellPaytm("11.5", "", current, nullptr, nullptr, 0, 11.5));
    }

    // A body without a sale gives an empty object, so a missing sale shows up as failed field
    // checks and not as a crash.
    static QJsonObject saleIn(const books::Exchange& e)
    {
        return QJsonDocument::fromJson(e.body).object()["sells"][0].toObject();
    }

    QList<books::Exchange> statusRequests() const
    {
        return backend->exchanges("get-paytm-order_status");
    }

    // Runs the handlers that have come due but does not wait for the network. A caller that needs
    // the answer has to wait for it, as tickAndRead() does.
    void tick()
    {
        kbtest::clock().advance(kTick);
        kbtest::processEvents();
    }

    // The number of status answers the till has read so far.
    static int answersRead()
    {
        int n = 0;
        for (const QString& line : kbtest::logs()) {
            n += line.startsWith("[SELL] Paytm order ") ? 1 : 0;
        }
        return n;
    }

    // One tick of the poll and its status answer read.
    void tickAndRead()
    {
        // Taken before the tick, as the answer may already be read while tick() runs the event
        // loop.
        const int before = answersRead();
        tick();
        ASSERT_TRUE(kbtest::waitUntil([&] { return answersRead() == before + 1; }));
    }

    // Matches whole log lines, so order 1 is not confused with order 12. A sale finished twice
    // would give 2.
    int paidToasts(const QString& saleId)
    {
        return static_cast<int>(kbtest::logs().count(
            "[TOAST] No window to show: Payment Successful for Order Id " + saleId));
    }

    // Works on the same database as the sale code: the contact inserted through it turns up in the
    // link request.
    LocalDbEngine engine;
};

// The HTTP status is 200 even for a refusal, because Paytm errors are told by the "error" field in
// the body.
books::Answer jsonAnswer(const char* body)
{
    return books::Answer::text(200, QByteArray(body), "application/json");
}

TEST_F(PaytmTest, LinkWithoutAMobileAlertsAndRecordsNothing)
{
    kbtest::wait(kbtest::prefs().setString("customer_id", "43"));
    QWidget window;
    window.resize(1024, 768);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    // The task is held, not waited for, so that the test can go on to find the alert and click its
    // button; the task is waited for only after that.
    QCoro::Task<void> task =
        PayTmClass().createSellPaytmLink("20", "0", "", nullptr, &window, 11.5, 0);
    QLabel* text = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        text = window.findChild<QLabel*>("kb_alert_text");
        return text != nullptr;
    }));
    EXPECT_EQ(text->text(), "Customer Mobile number is mandatory for paytm link.");
    auto* ok = window.findChild<KitButton*>("kb_alert_ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Ok");
    ok->click();
    kbtest::wait(std::move(task));
    // Not even the table release that begins a link payment was sent, so the mobile is checked
    // ahead of every request.
    EXPECT_TRUE(backend->exchanges().isEmpty());
    EXPECT_FALSE(paytm::paytmStatusTimer());
}

TEST_F(PaytmTest, LinkRecordsTheSuspendedSaleSendsTheLinkAndFinishesOncePaid)
{
    link();
    const QList<books::Exchange> sells = backend->exchanges("sell");
    ASSERT_EQ(sells.size(), 1);
    const QJsonObject sale = saleIn(sells[0]);
    EXPECT_EQ(sale["location_id"].toString(), "3");
    EXPECT_EQ(sale["order_tax_modal"].toString(), "null,null");
    EXPECT_EQ(sale["tax_rate_id"].toString(), "null,null");
    EXPECT_EQ(sale["is_suspend"].toString(), "1");
    EXPECT_EQ(sale["payment_status"].toString(), "due");
    EXPECT_EQ(sale["final_total"].toDouble(), 13.0);
    EXPECT_EQ(sale["tip"].toString(), "1.5");
    EXPECT_EQ(sale["payments"].toArray(),
              QJsonArray({QJsonObject{{"amount", "20.0"}, {"method", "paytm"}}}));
    // Link and QR sales differ in shape: a link sale has service_staff_id and no
    // flutter_invoice_no, and a QR sale leaves service_staff_id out.
    EXPECT_FALSE(sale.contains("flutter_invoice_no"));
    const QStringList keys = sale.keys();
    EXPECT_TRUE(keys.contains("service_staff_id"));
    // The table is released at the start of a link payment.
    EXPECT_EQ(backend->exchanges("change-table-status").size(), 1);

    const QList<books::Exchange> links = backend->exchanges("paytm-link");
    ASSERT_EQ(links.size(), 1);
    const QUrlQuery query(links[0].query);
    EXPECT_EQ(query.queryItemValue("name", QUrl::FullyDecoded), "Ada Lovelace");
    EXPECT_EQ(query.queryItemValue("mobile", QUrl::FullyDecoded), "604-555-1001");
    EXPECT_EQ(query.queryItemValue("amount"), "20.0");
    // The id of the sale just recorded, which is why the sale has to be sent before the link is
    // asked for.
    EXPECT_EQ(query.queryItemValue("transaction_id"), "1");
    EXPECT_EQ(query.queryItemValue("business_id"), "1");
    // The customer's mobile never reaches the log.
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains("604-555-1001")) << line.toStdString();
    }
    ASSERT_TRUE(paytm::paytmStatusTimer());

    tickAndRead();
    EXPECT_EQ(QUrlQuery(statusRequests()[0].query).queryItemValue("paytm_order_id"), "PTM-L1");
    // Only the exact paid text counts.
    backend->script("get-paytm-order_status",
                    {jsonAnswer(R"({"error":0,"msg":"Payment Successful"})")});
    tickAndRead();
    EXPECT_TRUE(kbtest::logged("[SELL] Paytm order PTM-L1: Payment Successful"));
    EXPECT_TRUE(paytm::paytmStatusTimer());
    backend->markPaytmPaid("PTM-L1");
    // Set so that the check further down can see the finishing clear it.
    WaiterPickerState::instance().setWaiterChosen(true);
    // Read before the paid answer arrives. Once the counter has passed this value, the finishing
    // has got far enough for its effects to be checked.
    const int refreshes = CommonFunctions::refreshesFinished();
    tickAndRead();
    EXPECT_EQ(statusRequests().size(), 3);
    EXPECT_FALSE(paytm::paytmStatusTimer());
    // The poll stops as soon as the paid answer is read, but the finishing then pauses on the fake
    // clock and goes on only when that is moved.
    kbtest::clock().advance(std::chrono::seconds(5));
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return CommonFunctions::refreshesFinished() > refreshes; }));
    EXPECT_EQ(paidToasts("1"), 1);
    EXPECT_FALSE(WaiterPickerState::instance().waiterChosen());
    EXPECT_TRUE(kbtest::logged("Local table status updated to available for table 5"));
    // One request from the start of the link payment and one from the finishing.
    EXPECT_EQ(backend->exchanges("change-table-status").size(), 2);
    tick();
    EXPECT_EQ(statusRequests().size(), 3);
}

TEST_F(PaytmTest, QrErrorKeepsTheQrTextAndStillPolls)
{
    backend->script("paytm-qr-code",
                    {jsonAnswer(R"({"error":1,"msg":"busy","paytm_order_id":"PTM-X"})")});
    const PaytmQrResult r = qr();
    // The optional stays empty: a code that could not be had shows only in the unchanged text.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.qrText, "OLD-QR");
    const QJsonObject sale = saleIn(backend->exchanges("sell")[0]);
    EXPECT_EQ(sale["flutter_invoice_no"].toString(), "");
    EXPECT_FALSE(sale.contains("service_staff_id"));
    EXPECT_EQ(sale["final_total"].toString(), "11.50");
    EXPECT_EQ(sale["payments"][0]["amount"].toDouble(), 11.5);
    const QList<books::Exchange> tables = backend->exchanges("change-table-status");
    ASSERT_EQ(tables.size(), 1);
    // A QR payment keeps the table occupied while the customer pays, whereas a link payment
    // releases it at the start.
    EXPECT_EQ(QJsonDocument::fromJson(tables[0].body).object()["table_status"], "occupied");
    tickAndRead();
    EXPECT_EQ(QUrlQuery(statusRequests()[0].query).queryItemValue("paytm_order_id"), "PTM-X");
}

TEST_F(PaytmTest, ASecondQrStopsTheFirstPoll)
{
    const PaytmQrResult first = qr();
    EXPECT_EQ(first.qrText, backendRoot() + "/uploads/paytm-qr-PTM-Q1.png");
    CartRuntime::setCurrentState(saletest::twoLineCart());
    const PaytmQrResult second = qr(first.qrText);
    EXPECT_EQ(second.qrText, backendRoot() + "/uploads/paytm-qr-PTM-Q2.png");
    // Two ticks, so that a first poll still alive would show up as a request for PTM-Q1.
    tickAndRead();
    tickAndRead();
    for (const books::Exchange& e : statusRequests()) {
        EXPECT_EQ(QUrlQuery(e.query).queryItemValue("paytm_order_id"), "PTM-Q2");
    }
    EXPECT_EQ(backend->sales().size(), 2); // the first stays suspended and due
}

TEST_F(PaytmTest, WithoutASplitFlagThePaymentsComeFromTheListAndTableZeroTouchesNoTable)
{
    kbtest::wait(kbtest::prefs().remove("split"));
    kbtest::wait(kbtest::prefs().setInt("table_id", 0));
    kbtest::wait(
        kbtest::prefs().setString("list_of_payment", R"([{"amount":"5.00","method":"cash"}])"));
    qr();
    kbtest::wait(kbtest::prefs().setString("list_of_payment", "not json"));
    qr();
    const QList<books::Exchange> sells = backend->exchanges("sell");
    ASSERT_EQ(sells.size(), 2);
    EXPECT_EQ(saleIn(sells[0])["payments"].toArray(),
              QJsonArray({QJsonObject{{"amount", "5.00"}, {"method", "cash"}}}));
    // A payment list that cannot be parsed gives a sale with no payments; the sale is still sent.
    EXPECT_TRUE(saleIn(sells[1])["payments"].toArray().isEmpty());
    EXPECT_EQ(saleIn(sells[0])["table_id"].toString(), "0");

    backend->markPaytmPaid("PTM-Q2");
    tick();
    // Only the request has arrived at this point; its answer may still be unread.
    ASSERT_TRUE(kbtest::waitUntil([&] { return statusRequests().size() >= 1; }));
    // The finishing pause starts once the answer is read, which a loaded machine may take a while
    // to do: move the clock on in steps until the sale is finished (once, whatever the steps).
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(std::chrono::seconds(1));
        return paidToasts("2") >= 1;
    }));
    EXPECT_EQ(paidToasts("2"), 1);
    // Table 0 stands for no table, so neither the start of the sale nor its finishing sends a
    // status.
    EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty());
}

// A status answer slower than the poll: the next tick sends nothing, and the sale is finished
// once.
TEST_F(PaytmTest, AStatusStillPendingAtTheNextTickIsNotAskedAgain)
{
    qr();
    backend->markPaytmPaid("PTM-Q1");
    // Holds the answer back while the fake clock moves on, so that the second tick falls inside
    // the first request.
    backend->setPaytmStatusDelay(400);
    tick();
    ASSERT_TRUE(kbtest::waitUntil([&] { return statusRequests().size() == 1; }));
    // The answer is still on its way at the next tick.
    tick();
    EXPECT_EQ(statusRequests().size(), 1);
    ASSERT_TRUE(kbtest::waitUntil([] { return !paytm::paytmStatusTimer(); }));
    // A status check of its own, paid too, does not finish the sale again.
    EXPECT_TRUE(kbtest::wait(PayTmClass().checkPaytmStatus("PTM-Q1", "1", nullptr, nullptr)));
    kbtest::clock().advance(std::chrono::seconds(5));
    ASSERT_TRUE(kbtest::waitUntil([&] { return paidToasts("1") == 1; }));
    // Time enough for a second finishing or a leftover poll to show itself.
    kbtest::clock().advance(std::chrono::seconds(30));
    kbtest::processEvents();
    EXPECT_EQ(paidToasts("1"), 1);
}

TEST_F(PaytmTest, AResumedHeldOrderIsNotPaidByPaytmAndSignOutStopsThePoll)
{
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "31"));
    // Both ways of paying refuse a resumed order before sending anything. The link returns nothing
    // to check, while the QR result carries the refusal text and keeps the old code.
    link();
    const PaytmQrResult r = qr();
    EXPECT_EQ(r.error.value_or(""), PayTmClass::kResumedOrderText);
    EXPECT_EQ(r.qrText, "OLD-QR");
    EXPECT_TRUE(backend->exchanges().isEmpty());

    kbtest::wait(kbtest::prefs().remove("resumed_order_id"));
    qr();
    ASSERT_TRUE(paytm::paytmStatusTimer());
    // Runs the one sign-out step that ends timers, not a whole sign-out.
    kbtest::wait(sign_out_hooks::run(sign_out_hooks::Step::Timers));
    EXPECT_FALSE(paytm::paytmStatusTimer());
    tick();
    EXPECT_TRUE(statusRequests().isEmpty());
}

} // namespace
