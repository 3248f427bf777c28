// The payables screen against the books stand-in: suppliers aged with their journal items, the
// FLOOR notice, failed loads with and without a cached list, overlapping loads, the rights check
// before Pay Bills opens, and two demo bills paid by cheque from a row.
#include "../retail_shell/workspace_fixture.h"
#include "ageing_screen_fixture.h"
#include "books_backend/books_pay_bills.h"
#include "diagnostics/safe_run.h"
#include "look_check.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/bill_cheque.h"
#include "retail/payments/pay_bills_page.h"
#include "retail/payments/payables_screen.h"
#include "retail/payments/payment_accounts.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/payments/payments_list_screen.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/retail_workspace.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

using namespace agetest;

// The supplier's name is the first cell. value() gives an empty cell for a row without cells, so a
// broken row shows up as an empty name and not as a crash.
QString nameOf(const RRow& row)
{
    return row.cells.value(0).text;
}

// A purchase row without payment lines or terms: the whole total is open and due on its own date,
// so the age in days alone decides the bucket.
QJsonObject billRow(int id, int contact, const QString& name, const QString& total,
                    const QDateTime& dated)
{
    return QJsonObject{{"id", id},
                       {"contact_id", contact},
                       {"contact", QJsonObject{{"supplier_business_name", name}}},
                       {"final_total", total},
                       {"transaction_date", dated.toString("yyyy-MM-dd HH:mm:ss")}};
}

// Purchases come as a page, with the rows one level deeper under "data" than the journal items
// below.
books::Answer billsPage(const QJsonArray& rows)
{
    return books::Answer::json(200, QJsonObject{{"data", QJsonObject{{"data", rows}}}});
}

books::Answer journalItems(const QJsonArray& rows)
{
    return books::Answer::json(200, QJsonObject{{"success", 1}, {"data", rows}});
}

// Shared ground for the screen's tests: an owner is signed in, the payables cache is empty and the
// journal answers with no items. A test fills the books first and then calls open() or show(),
// because showing the screen starts its load.
class PayablesScreenTest : public AgeingScreenTest<PayablesScreen> {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The rows are dated back from the real current time, so the test clock is set to the same
        // moment. Otherwise the ages would not match the buckets expected.
        kbtest::clock().setWallTime(QDateTime::currentDateTime());
        shelltest::signInOwner();
        // The cached list outlives a screen. One left by an earlier test would be painted here
        // before this test's own answers arrive.
        ListCache::invalidate(QStringLiteral("payables"));
        // The stand-in's demo journal items stay out of the lists a test gives.
        backend->setAnswer("accounting/journal-open-items", journalItems({}));
        setUpWindow();
    }

    void TearDown() override
    {
        // The screen goes before the cache is cleared and the books are taken down, so it is no
        // longer there to use either. The pointer is null in a test that never showed the screen,
        // and deleting null does nothing.
        delete screen.data();
        PaymentAccounts::forget();
        ListCache::invalidate(QStringLiteral("payables"));
        BooksTest::TearDown();
    }

    // Shows the screen without waiting, for tests that have to look at it or press something while
    // a load is still under way.
    void show()
    {
        screen = new PayablesScreen(&window);
        window.layout()->addWidget(screen);
        window.show();
    }

    PayablesScreen* open()
    {
        show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return settled(); }));
        kbtest::processEvents(); // widgets added to a shown screen show on the next turn
        return screen;
    }

    QStringList shownNames() const { return namesShown(nameOf); }

    // A load sends two purchase requests, one for due and one for partly paid bills, so 2 means
    // one load and 4 means two. The count runs from the start of the test.
    int purchaseRequests() const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path == QLatin1String("purchases") ? 1 : 0;
        }
        return n;
    }
};

// Without terms a bill's age is its days overdue: 100 days falls in bucket 4, 45 in bucket 2,
// today in bucket 0, and the journal item's 10 days in bucket 1. Maple Paper owes 40 + 300 = 340
// and Coastal Foods 120 + 50 = 170, so Maple comes first and the total is 510.
TEST_F(PayablesScreenTest, SuppliersAreAgedWithTheirJournalItems)
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject partlyPaid = billRow(3, 21, "Coastal Foods", "80.00", now.addDays(-45));
    partlyPaid.insert("payment_lines", QJsonArray{QJsonObject{{"amount", "30.00"}}});
    // Scripted answers are used up in the order of the requests: the first page answers the due
    // bills, the second the partly paid ones. The check of the statuses further down confirms that
    // order.
    backend->script("purchases",
                    {billsPage({billRow(1, 21, "Coastal Foods", "120.00", now.addDays(-100)),
                                billRow(2, 22, "Maple Paper", "40.00", now)}),
                     billsPage({partlyPaid})});
    backend->script("accounting/journal-open-items",
                    {journalItems({QJsonObject{{"id", 9},
                                               {"ref_no", "null"},
                                               {"date", now.addDays(-10).toString(Qt::ISODate)},
                                               {"total", "500.00"},
                                               {"applied", "200.00"},
                                               {"contact_id", 22},
                                               {"contact_name", "Maple Paper"}}})});
    open();
    EXPECT_EQ(screen->countLabel()->text(), "2 vendor(s) owed");
    EXPECT_EQ(shownNames(), (QStringList{"Maple Paper", "Coastal Foods"}));
    EXPECT_DOUBLE_EQ(screen->_rows[0].buckets[1], 300.00); // the journal item, 10 days
    EXPECT_DOUBLE_EQ(screen->_rows[0].buckets[0], 40.00);
    EXPECT_DOUBLE_EQ(screen->_rows[1].buckets[4], 120.00);
    EXPECT_DOUBLE_EQ(screen->_rows[1].buckets[2], 50.00);
    EXPECT_DOUBLE_EQ(screen->_total, 510.00);
    EXPECT_FALSE(screen->_capped);

    // Both bill pages ask for received bills, 200 of one payment status each.
    QStringList statuses;
    for (const books::Exchange& e : backend->exchanges()) {
        if (e.path == QLatin1String("purchases")) {
            const QUrlQuery q(e.query);
            EXPECT_EQ(q.queryItemValue("status"), "received");
            EXPECT_EQ(q.queryItemValue("per_page"), "200");
            statuses << q.queryItemValue("payment_status");
        }
    }
    EXPECT_EQ(statuses, (QStringList{"due", "partial"}));

    // The rebuilt summary is shown a turn after the count.
    EXPECT_TRUE(kbtest::waitUntil([&] { return labelTexts(screen->body()).contains("$510.00"); }));
    const QStringList texts = labelTexts(screen->body());
    EXPECT_TRUE(texts.contains("overdue")); // money over 30 days
    // The cells read here are the number of open items (1), the 1–30 days bucket (4), the balance
    // (8) and the button (9). The count of 2 is one bill and one journal item.
    const RRow& maple = screen->table()->options().rows.first();
    EXPECT_EQ(maple.cells.value(1).text, "2");
    EXPECT_EQ(maple.cells.value(4).text, "$300.00");
    EXPECT_EQ(maple.cells.value(8).text, "$340.00");
    EXPECT_EQ(maple.cells.value(9).text, "Pay");
    EXPECT_FALSE(maple.onOpen); // paying goes through the button only
}

// The screen asks for 200 bills of a status. A page that comes back with exactly 200 may have more
// behind it, so the totals can only be called a lower limit.
TEST_F(PayablesScreenTest, AFullPageOfDueBillsShowsTheFloorNotice)
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray many;
    for (int i = 0; i < 200; ++i) {
        many.append(billRow(1000 + i, 30 + i % 3, "Bulk Supplier", "10.00", now.addDays(-i)));
    }
    backend->script("purchases", {billsPage(many), billsPage({})});
    open();
    EXPECT_TRUE(screen->_capped);
    // A rebuilt body's notices are shown on a later turn than the count, so wait for them.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return labelTexts(screen->body())
            .join("\n")
            .contains("More open bills than this screen loads. The totals below are a "
                      "FLOOR, not what the business owes — use the A/P Ageing report for "
                      "the whole figure.");
    }));

    // 199 and 199 are not full pages.
    QJsonArray fewer = many;
    fewer.removeLast();
    // The same 199 rows answer both requests, which makes 398 bills of 10.00 and a total of
    // 3,980.00. Together they are well over 200, so the limit is judged for each page and not for
    // the sum.
    backend->script("purchases", {billsPage(fewer), billsPage(fewer)});
    // Taken before the click, so the wait below cannot be satisfied by the load that is already
    // finished.
    const int before = screen->loadSequence();
    screen->refreshButton()->click();
    // Painted once the journal items are in too: the tiles carry the new total.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return screen->loadSequence() > before && purchaseRequests() == 4 &&
               labelTexts(screen->body()).contains("$3,980.00");
    }));
    EXPECT_FALSE(screen->_capped);
    EXPECT_FALSE(labelTexts(screen->body()).join("\n").contains("FLOOR"));
}

// Three screens' worth of loading in one test: a failure with nothing cached, a retry that fills
// the cache, and a failure with that cache in place. The order matters, since the last step lives
// on what the retry stored.
TEST_F(PayablesScreenTest, AFailedLoadShowsTheCardUnlessACachedListIsPainted)
{
    // The due page answers, the partly paid one fails: its message is the card's.
    backend->script("purchases",
                    {billsPage({}), books::Answer::json(500, QJsonObject{{"msg", "Ledger busy"}})});
    show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->_error.has_value(); }));
    EXPECT_EQ(*screen->_error, "Ledger busy");
    // The error is set before the card is built, so the card is waited for separately.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        const QWidget* card = screen->findChild<QWidget*>("payablesFailure");
        return card && labelTexts(card).contains("Could not load payables") &&
               labelTexts(card).contains("Ledger busy");
    }));
    EXPECT_FALSE(screen->table()->isVisibleTo(&window));

    // "Try again" once the books answer: the table, and the list is cached.
    const QDateTime now = QDateTime::currentDateTime();
    backend->script("purchases",
                    {billsPage({billRow(1, 21, "Coastal Foods", "120.00", now)}), billsPage({})});
    // The button is looked up inside the failure card, so pressing it also shows that the way out
    // is offered where the message stands.
    RButton* retry =
        screen->findChild<QWidget*>("payablesFailure")->findChild<RButton*>("payablesTryAgain");
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled(); }));
    kbtest::processEvents();
    EXPECT_FALSE(screen->findChild<QWidget*>("payablesFailure"));
    EXPECT_EQ(shownNames(), QStringList{"Coastal Foods"});

    // A failure over the cached list keeps the figures without a notice, and clears the floor.
    backend->setAnswer("purchases", books::Answer::json(500, QJsonObject{{"msg", "Down"}}));
    // A new screen starts without rows of its own, so whatever it shows now must come from the
    // cache.
    delete screen.data();
    show();
    // The cached list is painted before the (failing) fetch answers.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->_rows.isEmpty(); }));
    EXPECT_FALSE(screen->_loading);
    // Two requests from each of three loads: the failed one, the retry and this one. Waiting for
    // the sixth makes sure the failing fetch has really been sent before the missing error is
    // checked.
    ASSERT_TRUE(kbtest::waitUntil([&] { return purchaseRequests() >= 6; }));
    kbtest::processEvents();
    EXPECT_FALSE(screen->_error);
    EXPECT_FALSE(screen->findChild<QWidget*>("payablesFailure"));
    EXPECT_EQ(shownNames(), QStringList{"Coastal Foods"});
}

// Each load has a number, and an answer belonging to an older number must not replace the rows of
// a newer one.
TEST_F(PayablesScreenTest, OfTwoLoadsTheOlderAnsweringLastIsNotShown)
{
    const QDateTime now = QDateTime::currentDateTime();
    const books::Answer none = billsPage({});
    // The first load's due page comes late; the second load is answered at once.
    backend->script("purchases",
                    {billsPage({billRow(1, 41, "Older Answer", "10.00", now)}).after(700), none,
                     billsPage({billRow(2, 42, "Newer Answer", "10.00", now)}), none});
    show();
    // Both requests of the first load must be out before the refresh. If not, the second load
    // could take an answer meant for the first and the test would prove nothing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return purchaseRequests() == 2; }));
    screen->refreshButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled(); }));
    EXPECT_EQ(shownNames(), QStringList{"Newer Answer"});
    // The condition is never met, so this just runs the event loop for 900 ms. That is longer than
    // the 700 ms delay, so the late answer has arrived by the time the names are checked again.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(900));
    EXPECT_EQ(shownNames(), QStringList{"Newer Answer"});
    // Still two: the late answer was dropped and did not start a load of its own.
    EXPECT_EQ(screen->loadSequence(), 2);
}

TEST_F(PayablesScreenTest, PayOpensTheFormOnlyWithTheRightToRecord)
{
    const QDateTime now = QDateTime::currentDateTime();
    backend->script("purchases",
                    {billsPage({billRow(1, 21, "Coastal Foods", "120.00", now)}), billsPage({})});
    open();
    // A copy, because the supplier is used again inside a task that may outlast the current
    // contents of the screen's list.
    const _AgedSupplier coastal = screen->_rows.value(0);

    // This user may see payments but has no right to record them.
    shelltest::signIn(QStringLiteral("Clerk#1"), {QStringLiteral("books.payments.view")});
    QPointer<PayablesScreen> target(screen);
    // The task is started directly and not through the button, so the check is shown to sit in the
    // action itself. The guarded pointer and the supplier are captured by value and stay valid as
    // long as the lambda does.
    diagnostics::safeRun([target, coastal] { return target->_pay(coastal); });
    // The rights check may offer a manager's approval: it is dismissed.
    dismissOverlays(window);
    EXPECT_TRUE(nav.drill().isEmpty());

    shelltest::signInOwner();
    // The same row pressed by the owner, through the button's cell this time. No reload is needed
    // after the change of user.
    screen->table()->options().rows.first().cells.value(9).onTap();
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 1; }));
    EXPECT_EQ(nav.drill().first().title(), "Pay Bills \u00b7 Coastal Foods");
    // A second press while the form is on top opens no second one.
    screen->table()->options().rows.first().cells.value(9).onTap();
    kbtest::processEvents();
    EXPECT_EQ(nav.drill().size(), 1);
}

// Two tab ids lead to one screen. The built widget has no parent here, so the unique_ptr is what
// deletes it.
TEST_F(PayablesScreenTest, TheShellOpensItForBothSubTabs)
{
    for (const char* id : {"payables", "pay_supplier"}) {
        const RetailScreenChoice choice = RetailWorkspace::_tabScreen(
            RetailModule::payments, QString::fromLatin1(id), std::nullopt);
        std::unique_ptr<QWidget> built(RetailWorkspace::screenFor(choice, &nav));
        EXPECT_TRUE(qobject_cast<PayablesScreen*>(built.get())) << id;
    }
}

// The whole path with the demo books: the supplier's row, the form, two payments in the books and
// the reloaded list.
TEST_F(PayablesScreenTest, TwoDemoBillsPaidByChequeFromAPayablesRow)
{
    using namespace books::paybills;
    backend->clearAnswer("accounting/journal-open-items");
    backend->addDemoBills();
    open();
    // The goods receipt of Coastal Foods counts; the journal item owes what is left of it.
    const auto coastal =
        std::find_if(screen->_rows.begin(), screen->_rows.end(),
                     [](const _AgedSupplier& s) { return s.name == "Coastal Foods"; });
    ASSERT_NE(coastal, screen->_rows.end());
    EXPECT_EQ(coastal->count, 7);
    EXPECT_DOUBLE_EQ(coastal->balance, 1090.00);
    ASSERT_TRUE(shownNames().contains("Island Paper Co"));
    // Noted before paying, so the last wait can tell the reload after the payment from the load
    // already done.
    const int loadsBefore = screen->loadSequence();

    // Island Paper's "Pay" opens the form as a drill page.
    const QList<RRow> rows = screen->table()->options().rows;
    const auto island = std::find_if(rows.begin(), rows.end(),
                                     [](const RRow& r) { return nameOf(r) == "Island Paper Co"; });
    ASSERT_NE(island, rows.end());
    island->cells.last().onTap();
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 1; }));
    EXPECT_EQ(nav.drill().first().title(), "Pay Bills · Island Paper Co");
    // No shell is running to display the drill page, so the test builds the widget and places it
    // in its own window.
    auto* page = qobject_cast<PayBillsPage*>(nav.drill().first().build());
    ASSERT_TRUE(page);
    // Closing the form may delete the widget. The guarded pointer turns null in that case, which
    // keeps the delete at the end harmless.
    QPointer<PayBillsPage> alive(page);
    page->setParent(&window, Qt::Widget);
    window.layout()->addWidget(page);
    page->show();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !page->state()->loading && page->state()->bills.size() == 3; }));

    // The two oldest bills, by cheque 1005 (typed, whatever number the books offer).
    const auto tick = [&](qint64 id) {
        auto* box = page->findChild<QCheckBox*>(QStringLiteral("pb-tick-%1").arg(id));
        ASSERT_TRUE(box) << id;
        box->click();
    };
    tick(kPaper30Days);
    tick(kPaper20Days);
    auto* ref = page->findChild<QLineEdit*>("pb-ref");
    ASSERT_TRUE(ref);
    // The field may already hold a number offered by the books. Selecting it all makes the typed
    // digits replace that number and not add to it, and real key presses go through the same path
    // as a user's typing.
    ref->setFocus();
    ref->selectAll();
    QTest::keyClicks(ref, "1005");
    kbtest::processEvents();
    EXPECT_EQ(page->state()->method, "cheque");
    auto* pay = page->findChild<RButton*>("pb-pay");
    ASSERT_TRUE(pay);
    ASSERT_TRUE(pay->isEnabled());
    pay->click();

    // One press books one payment for each ticked bill, so two bills give two entries. What ties
    // them together is the shared reference and cheque number.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->billPayments().size() == 2; }));
    const QList<books::BillPayment> paid = backend->billPayments();
    EXPECT_FALSE(paid[0].refNo.isEmpty());
    EXPECT_EQ(paid[0].refNo, paid[1].refNo); // one press, one payment reference
    for (const books::BillPayment& p : paid) {
        EXPECT_EQ(p.chequeNumber, "1005");
        EXPECT_EQ(p.method, "cheque");
        EXPECT_FALSE(p.printLater);
    }
    // The form closes, and the books' change reloads the screen a quiet 300 ms later: Island
    // Paper owes its newest bill only.
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().isEmpty(); }));
    // The reload waits for a quiet spell on the test clock, which has to be moved on by hand or
    // the reload would not come due.
    kbtest::clock().advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] {
            // The row is searched for again on each try, because a reload replaces the list and an
            // iterator into the old one would be invalid.
            const auto it =
                std::find_if(screen->_rows.begin(), screen->_rows.end(),
                             [](const _AgedSupplier& s) { return s.name == "Island Paper Co"; });
            return screen->loadSequence() > loadsBefore && it != screen->_rows.end() &&
                   it->count == 1;
        },
        std::chrono::seconds(5)));
    delete alive.data();
}

// Three bills are paid in one press and the middle step fails for one of them. The form has to
// stay open with just that bill ticked at its amount, so that the next press cannot pay the other
// two again.
TEST_F(PayablesScreenTest, APartlyFailedPressKeepsTheFormOnTheBillLeftToPay)
{
    using namespace books::paybills;
    backend->clearAnswer("accounting/journal-open-items");
    backend->addDemoBills();
    PayBillsParams params;
    params.contactId = QString::number(kIslandPaper);
    params.contactName = "Island Paper Co";
    // The form is pushed straight onto the navigator; the payables screen is not shown in this
    // test.
    nav.pushDrill(PayBillsPage::page(params));
    auto* page = qobject_cast<PayBillsPage*>(nav.drill().first().build());
    ASSERT_TRUE(page);
    QPointer<PayBillsPage> alive(page);
    window.layout()->addWidget(page);
    window.show();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !page->state()->loading && page->state()->bills.size() == 3; }));
    // Cash keeps cheque numbers out of the test.
    page->methodPicked("cash");
    page->selectAll();
    // The fault hits one bill and strikes before its payment is booked, so the books still show
    // that bill as owed and the other two as paid.
    backend->setReceiveFault("bill-payment", kPaper20Days, books::ReceiveFault::failBefore);
    // Read before the press, because the reload that follows replaces the bills.
    const QString label = page->state()->bill(kPaper20Days)->label();
    page->findChild<RButton*>("pb-pay")->click();

    // The message can appear while the bills are still being read again. Waiting also for the end
    // of loading and for a single bill makes sure the checks below see the new list.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return page->lastToast().contains("NOT paid") && !page->state()->loading &&
               page->state()->bills.size() == 1;
    }));
    // The two bills that went through come to 200. The message continues with the failed bill's
    // label and, after the colon, a reason that is not checked here.
    EXPECT_TRUE(page->lastToast().startsWith(RetailFmt::money(200) +
                                             " paid on 2 bill(s). NOT paid — " + label + ": "))
        << page->lastToast().toStdString();
    EXPECT_EQ(nav.drill().size(), 1); // the form stays
    kbtest::processEvents();
    auto* tick = page->findChild<QCheckBox*>(QStringLiteral("pb-tick-%1").arg(kPaper20Days));
    ASSERT_TRUE(tick);
    EXPECT_TRUE(tick->isChecked());
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("pb-pay-%1").arg(kPaper20Days))->text(),
              "100.00");
    // Once the reload is through, the payment is the failed bill's amount.
    EXPECT_TRUE(kbtest::waitUntil(
        [&] { return page->findChild<QLineEdit*>("pb-amount")->text() == "100.00"; }));

    // The next press pays just that bill, and the form closes.
    page->saveFromF9();
    // Two payments from the first press and one from this one. A fourth would mean that a bill
    // already paid was sent again.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->billPayments().size() == 3; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().isEmpty(); }));
    EXPECT_EQ(backend->billBook().owedCents(kPaper20Days), 0);
    delete alive.data();
}

// The same screen is measured at a desktop and at a phone-like width, with the demo bills filling
// the table.
TEST_F(PayablesScreenTest, ReadableAndInsideTheWindowWideAndNarrow)
{
    backend->clearAnswer("accounting/journal-open-items");
    backend->addDemoBills();
    open();
    for (const int width : {1280, 400}) {
        window.resize(width, 800);
        // A resize posts layout and paint events that can post more in turn, so a few turns of the
        // event loop are run before the picture is taken.
        for (int pass = 0; pass < 4; ++pass) {
            kbtest::processEvents();
        }
        // If the content could not shrink, it would hold the screen wider than asked for and the
        // picture would not show the narrow case.
        EXPECT_EQ(screen->width(), width);
        const QImage shot = window.grab().toImage();
        // Pictures are written only when this variable names a folder; a normal run leaves no
        // files behind.
        if (const QByteArray dir = qgetenv("KB_SHOT_DIR"); !dir.isEmpty()) {
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/payables_%1.png").arg(width));
        }
        if (width == 1280) {
            // The tiles' captions are drawn by the kit's tile in its own colour, as on every
            // screen with tiles; the screen's own texts are measured.
            QSet<QString> tileCaptions;
            // Captions are stored in the form lookcheck uses to describe a text, so they can be
            // matched with its findings below. A caption written differently would not be filtered
            // out.
            for (const RStatTile* tile : screen->findChildren<RStatTile*>()) {
                tileCaptions.insert(
                    lookcheck::describe(tile->labelText(), tile->labelText()->text()));
            }
            QStringList low;
            for (const lookcheck::TextContrast& t : lookcheck::lowContrastTexts(&window, shot)) {
                if (!tileCaptions.contains(t.widget)) {
                    // The failure text gives the measured contrast next to the one required for
                    // each text that is too faint.
                    low << t.widget +
                               QStringLiteral(" %1/%2").arg(t.ratio, 0, 'f', 1).arg(t.needed);
                }
            }
            EXPECT_TRUE(low.isEmpty()) << low.join(", ").toStdString();
        }
        const QStringList outside = lookcheck::outsideWindow(&window);
        EXPECT_TRUE(outside.isEmpty()) << width << ": " << outside.join(", ").toStdString();
    }
}

// The longest path in this file: a cheque left to be printed at payment time is found in the
// payments list, opened as a receipt, numbered there and printed to a PDF.
TEST_F(PayablesScreenTest, BillsPaidByChequeAreOpenedFromThePaymentsListAndTheirChequePrinted)
{
    using namespace books::paybills;
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // Printed files go to a temporary folder that is removed with the test, so nothing lands in
    // the user's own folders.
    retail_pdf_open::setFolders(files.path(), files.path(), files.path());
    // The opener is shared between tests and records addresses without opening them. It is emptied
    // here because the end of the test counts exactly one.
    kbtest::urlOpener().opened.clear();
    kbtest::urlOpener().succeed = true;
    // These two calls register the receipt page and its cheque part for the whole process. They
    // are taken back at the end, or later tests would run with them in place.
    installPaymentReceiptPage();
    installBillChequeSection();
    backend->clearAnswer("accounting/journal-open-items");
    backend->addDemoBills();
    open();

    // Island Paper's two oldest bills, paid from its row by one cheque marked to be printed.
    const QList<RRow> rows = screen->table()->options().rows;
    const auto island = std::find_if(rows.begin(), rows.end(),
                                     [](const RRow& r) { return nameOf(r) == "Island Paper Co"; });
    ASSERT_NE(island, rows.end());
    island->cells.last().onTap();
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 1; }));
    QPointer<QWidget> form = nav.drill().first().build();
    auto* page = qobject_cast<PayBillsPage*>(form.data());
    ASSERT_TRUE(page);
    page->setParent(&window, Qt::Widget);
    window.layout()->addWidget(page);
    page->show();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !page->state()->loading && page->state()->bills.size() == 3; }));
    for (const qint64 id : {kPaper30Days, kPaper20Days}) {
        auto* box = page->findChild<QCheckBox*>(QStringLiteral("pb-tick-%1").arg(id));
        ASSERT_TRUE(box) << id;
        box->click();
    }
    // With this box ticked the payment is booked without a cheque number. That is what leaves the
    // cheque waiting on the receipt.
    auto* later = page->findChild<QCheckBox*>("pb-to-be-printed");
    ASSERT_TRUE(later);
    later->click();
    kbtest::processEvents();
    ASSERT_EQ(page->state()->method, "cheque");
    page->findChild<RButton*>("pb-pay")->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->billPayments().size() == 2; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().isEmpty(); }));
    delete form.data();
    // The press booked two payments. The first one's id is used to find the row, the receipt and
    // the cheque record.
    const qint64 paymentId = backend->billPayments().first().id;

    // The payments list shows the payment; its row opens the receipt.
    ListCache::invalidate(PaymentsListScreen::kCacheKey);
    QPointer<PaymentsListScreen> list = new PaymentsListScreen(&window);
    window.layout()->addWidget(list);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !list->_loading && !list->_rows.isEmpty(); }));
    const QList<RRow> paymentRows = list->table()->options().rows;
    const auto row = std::find_if(paymentRows.begin(), paymentRows.end(), [&](const RRow& r) {
        // The row's position is worked out from its address: the reference points into the list's
        // contiguous storage, so subtracting data() gives the index. It relies on the table's rows
        // standing in the same order as the screen's own list.
        const int i = int(&r - paymentRows.data());
        return list->_rows.value(i).value("id").toInteger() == paymentId;
    });
    ASSERT_NE(row, paymentRows.end());
    row->onOpen();
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 1; }));
    QPointer<QWidget> receiptWidget = nav.drill().first().build();
    auto* receipt = qobject_cast<PaymentReceiptPage*>(receiptWidget.data());
    ASSERT_TRUE(receipt);
    receipt->setParent(&window, Qt::Widget);
    window.layout()->addWidget(receipt);
    receipt->show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !receipt->loading(); }));

    // Its cheque waits to be printed; printing numbers it with the account's next number.
    RButton* print = nullptr;
    // The cheque part can appear after the receipt itself has loaded, so the button is polled for
    // and kept once it is found.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        print = receipt->findChild<RButton*>("kb_bill_cheque_button");
        return print != nullptr;
    }));
    print->click();
    // Looks for a named widget in the topmost overlay only, and keeps trying because each press
    // may bring up the next dialog a turn later. It returns null when the wait runs out, so the
    // result has to be checked before use.
    const auto topChild = [&](const char* name) {
        QWidget* found = nullptr;
        kbtest::waitUntil([&] {
            ModalRoute* top = OverlayLayer::of(&window)->top();
            found = top ? top->content()->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
            return found != nullptr;
        });
        return found;
    };
    // The name decides the type here: static_cast checks nothing at run time, so a widget of
    // another class under this name would be used wrongly without a warning.
    auto* field = static_cast<QLineEdit*>(topChild("kb_cheque_number"));
    ASSERT_TRUE(field);
    // The books may have offered a number already; one is typed only into an empty field. Either
    // way the record is expected to hold 1005 afterwards.
    if (field->text().isEmpty()) {
        field->setText("1005");
    }
    auto* number = static_cast<KitButton*>(topChild("kb_cheque_number_print"));
    ASSERT_TRUE(number);
    number->click();
    auto* single = static_cast<QRadioButton*>(topChild("cheque-style-single"));
    ASSERT_TRUE(single);
    single->click();
    static_cast<KitButton*>(topChild("cheque-stock-print"))->click();
    // Printing runs on after the press, so the test waits for the books to hold the record as
    // printed before it reads the number.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        const std::optional<QJsonObject> cheque = backend->chequeRecordOf(paymentId);
        return cheque && bill_cheque::chequePrinted(*cheque);
    }));
    EXPECT_EQ(backend->chequeRecordOf(paymentId)->value("number").toString(), "1005");
    ASSERT_TRUE(kbtest::waitUntil([&] { return kbtest::urlOpener().opened.size() == 1; }));
    EXPECT_TRUE(kbtest::urlOpener().opened.first().toLocalFile().endsWith(".pdf"));

    // The pages go first and the registered hooks after them, so no living page is left without
    // the parts it was built with. Clearing the folders also matters, because the temporary one
    // disappears when the test returns.
    delete receiptWidget.data();
    delete list.data();
    PaymentReceiptPage::setChequeSection({});
    setPaymentReceiptOpener({});
    retail_pdf_open::setFolders({}, {}, {});
}

} // namespace
