// The payments list against the books stand-in: how rows read, the direction filter and the
// search, failed fetches with and without a list shown, overlapping loads, opening a row, and
// deleting a recorded bill payment through the dialog.
#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "books_backend/books_open_items.h"
#include "books_backend/books_pay_bills.h"
#include "diagnostics/safe_run.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/cheques_screen.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/payments/payments_list_screen.h"
#include "retail/retail_workspace.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Builds one list row with fields common to the tests. Extra fields go in last and win, so a test
// can replace the date or the contact as well as add a method or a cheque number.
QJsonObject paymentRow(int id, const QString& direction, const QString& amount,
                       const QJsonObject& extra = {})
{
    QJsonObject row{{"id", id},
                    {"direction", direction},
                    {"amount", amount},
                    {"paid_on", "2026-03-05 14:30:00"},
                    {"contact_name", "Harbour Cafe"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        row.insert(it.key(), it.value());
    }
    return row;
}

// Wraps rows in the reply the list expects, with the period's totals beside them under meta. The
// totals are given separately from the rows, so a test can make the two disagree and see which one
// the screen uses. The delay holds the reply back to let loads overlap.
books::Answer paymentsPage(const QJsonArray& rows, const QString& received = "0",
                           const QString& paid = "0", int delayMs = 0)
{
    books::Answer a = books::Answer::json(
        200,
        QJsonObject{{"data", rows}, {"meta", QJsonObject{{"received", received}, {"paid", paid}}}});
    a.delayMs = delayMs;
    return a;
}

// Collects label texts at any depth below the widget, so a check does not depend on how a notice
// or snack bar is laid out.
QStringList labelTexts(const QWidget* root)
{
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        out << l->text();
    }
    return out;
}

class PaymentsListScreenTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The list asks for the current month and the tests compare with today's real date, so the
        // test clock has to agree with the system's.
        kbtest::clock().setWallTime(QDateTime::currentDateTime());
        shelltest::signInOwner();
        // The cache outlives a single test. It is emptied here and again in TearDown, so that rows
        // from one test cannot be shown in another.
        ListCache::invalidate(PaymentsListScreen::kCacheKey);
        window.resize(1400, 800);
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        delete screen.data();
        // A test may install an opener that refers to its local variables, so it has to be removed
        // before the next test runs.
        setPaymentReceiptOpener({});
        ListCache::invalidate(PaymentsListScreen::kCacheKey);
        BooksTest::TearDown();
    }

    // Answers must be in place before this call, because the screen starts its first load by
    // itself. Returns once that load has finished and pending events have run.
    PaymentsListScreen* open()
    {
        screen = new PaymentsListScreen(&window);
        window.layout()->addWidget(screen);
        window.show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !screen->_loading; }));
        kbtest::processEvents();
        return screen;
    }

    // Taken from the table's options, so it shows what was handed over for painting. The screen's
    // _rows holds the fetched records before filtering.
    QList<RRow> rows() const { return screen->table()->options().rows; }

    // A row or column out of range gives an empty text, so a missing row fails the comparison
    // instead of crashing the test.
    QString cell(int row, int column) const { return rows().value(row).cells.value(column).text; }

    // Counts exact path matches. The query string is held apart from the path, so one list request
    // counts under "payments" whatever period it asked for.
    int requests(const QString& method, const QString& path) const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.method == method.toLatin1() && e.path == path ? 1 : 0;
        }
        return n;
    }

    // Presses the dialog's button of that object name once it shows.
    void answerDialog(const QString& button)
    {
        KitButton* b = nullptr;
        // The dialog may take a few event rounds to appear, so the button is looked up again on
        // each try. On a timeout the assertion leaves this helper before the null pointer is used.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            b = window.findChild<KitButton*>(button);
            return b && b->isVisible();
        }));
        b->click();
    }

    QWidget window;
    RetailNavState nav;
    QPointer<PaymentsListScreen> screen;
};

TEST_F(PaymentsListScreenTest, RowsReadAsTheBooksHoldThem)
{
    // The rows vary in how a value is written: on_account as the text 1 or the number 0, a cheque
    // number as a number, a date that cannot be read and an empty direction.
    backend->setAnswer(
        "payments",
        paymentsPage(
            {paymentRow(1, "out", "12.5", {{"method", "e-transfer"}, {"doc_ref", "B-1"}}),
             paymentRow(2, "in", "40", {{"method", "credit"}, {"on_account", "1"}}),
             paymentRow(
                 3, "in", "7",
                 {{"method", "bank_transfer"}, {"cheque_number", 104}, {"paid_on", "nonsense"}}),
             paymentRow(4, "", "3", {{"method", "cheque"}, {"on_account", 0}})},
            "47.00", "60.00"));
    open();
    ASSERT_EQ(rows().size(), 4);
    struct Case {
        int row;
        QString date, pill, against, method, ref, amount;
    };
    // Columns run date, direction, contact, document, method, reference, then the amount at index
    // 7. The unreadable date becomes a dash, on_account set to 1 fills the document column, and a
    // sent amount gets a minus in front.
    const QList<Case> cases = {
        {0, "Mar 5, 2026  14:30", "Sent", "B-1", "e-Transfer", "—", "- $12.50"},
        {1, "Mar 5, 2026  14:30", "Received", "On account", "On account", "—", "$40.00"},
        {2, "—", "Received", "—", "Bank", "104", "$7.00"},
        // An empty direction reads as sent.
        {3, "Mar 5, 2026  14:30", "Sent", "—", "Cheque", "—", "- $3.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cell(c.row, 0), c.date) << c.row;
        EXPECT_EQ(cell(c.row, 1), c.pill) << c.row;
        EXPECT_EQ(cell(c.row, 3), c.against) << c.row;
        EXPECT_EQ(cell(c.row, 4), c.method) << c.row;
        EXPECT_EQ(cell(c.row, 5), c.ref) << c.row;
        EXPECT_EQ(cell(c.row, 7), c.amount) << c.row;
    }
    EXPECT_EQ(screen->countLabel()->text(), "4 payment(s)");
    // The tiles are the backend's totals; NET below zero is red with a minus.
    auto* net = screen->findChild<RStatTile*>("paymentsNet");
    ASSERT_TRUE(net);
    // 47.00 received less 60.00 sent is -13. The rows themselves would give 40 + 7 - 12.50 - 3 =
    // 31.50, so this value can only come from the totals in the reply.
    EXPECT_EQ(net->valueText()->text(), RetailFmt::money(-13));
    EXPECT_TRUE(net->valueText()->styleSheet().contains(r_kit::danger().name()));

    // The request asks the current month up to today, 200 rows.
    const QUrlQuery query(backend->exchanges().last().query);
    EXPECT_EQ(query.queryItemValue("per_page"), "200");
    EXPECT_EQ(query.queryItemValue("start_date"), QDate::currentDate().toString("yyyy-MM-01"));
    EXPECT_EQ(query.queryItemValue("end_date"), QDate::currentDate().toString("yyyy-MM-dd"));
}

TEST_F(PaymentsListScreenTest, DirectionAndSearchNarrowTheRows)
{
    backend->setAnswer(
        "payments",
        paymentsPage(
            {paymentRow(1, "out", "10", {{"doc_ref", "INV-1001"}}),
             paymentRow(2, "in", "20", {{"contact_name", "Maple Paper"}, {"cheque_number", "104"}}),
             paymentRow(3, "", "30", {{"note", "null"}})}));
    open();
    // Reads the filtered records by id, in order. The table is checked separately by its row
    // count.
    const auto ids = [&] {
        QList<int> out;
        for (const QJsonObject& r : screen->_filtered()) {
            out << r.value("id").toInt();
        }
        return out;
    };
    struct Case {
        QString direction, search;
        QList<int> ids;
    };
    // Search ignores case, spaces and the hyphen, so "inv 1001" finds INV-1001. It also covers the
    // cheque number and the contact. A note holding the word null counts as empty and is not
    // found. Row 3 has no direction and comes up only when no direction is chosen. Direction and
    // search must both match, which is why the last case is empty.
    const QList<Case> cases = {
        {"", "", {1, 2, 3}},  {"out", "", {1}},      {"in", "", {2}},
        {"", "inv1001", {1}}, {"", "inv 1001", {1}}, {"", "104", {2}},
        {"", "maple", {2}},   {"", "null", {}},      {"in", "inv1001", {}},
    };
    for (const Case& c : cases) {
        screen->_setDirection(c.direction);
        screen->searchBox()->setText(c.search);
        EXPECT_EQ(ids(), c.ids) << c.direction.toStdString() << "/" << c.search.toStdString();
        // The table has to follow the filter at once, without a new load.
        EXPECT_EQ(rows().size(), c.ids.size());
    }
    // Filtering never fetched again.
    EXPECT_EQ(requests("GET", "payments"), 1);
}

TEST_F(PaymentsListScreenTest, AFailedFetchKeepsWhatIsShownAndTheCache)
{
    backend->script("payments", {paymentsPage({paymentRow(1, "in", "25")}, "25.00", "0")});
    open();
    ASSERT_EQ(rows().size(), 1);

    // Set only after the first load has succeeded, so the reload fails with one row already on
    // screen and in the cache.
    backend->setAnswer("payments",
                       books::Answer::json(500, QJsonObject{{"msg", "Books are offline."}}));
    // Reloads the same period. The rows and totals on screen still belong to it, so they stay
    // under a notice that carries the server's message, and the failure card is not used.
    kbtest::wait(screen->_load());
    kbtest::processEvents();
    EXPECT_EQ(rows().size(), 1);
    EXPECT_DOUBLE_EQ(screen->_received, 25);
    auto* notice = screen->findChild<QWidget*>("paymentsStaleNotice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(labelTexts(notice).join(" ").contains("Books are offline."));
    EXPECT_FALSE(screen->findChild<QWidget*>("paymentsFailure"));
    // The cache entry is tied to the period by its signature, and the failed fetch must not have
    // replaced or emptied it.
    const auto cached = ListCache::getMap(PaymentsListScreen::kCacheKey,
                                          PaymentsListScreen::signatureFor(screen->_range));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->value("rows").toArray().size(), 1);

    // A period never loaded: the old rows go, the failure card shows, nothing is cached.
    RPeriodRange earlier{QDateTime(QDate(2025, 1, 1), QTime(0, 0)),
                         QDateTime(QDate(2025, 1, 31), QTime(0, 0))};
    // The answer is still the 500. Keeping the old rows here would show one month's payments under
    // another month's dates.
    kbtest::wait(screen->_setRange(earlier));
    kbtest::processEvents();
    EXPECT_TRUE(screen->_rows.isEmpty());
    EXPECT_TRUE(screen->findChild<QWidget*>("paymentsFailure"));
    EXPECT_FALSE(ListCache::getMap(PaymentsListScreen::kCacheKey,
                                   PaymentsListScreen::signatureFor(earlier)));
    // An unreadable body is a failure as well, not an empty period.
    backend->setAnswer("payments", books::Answer::json(200, QJsonObject{{"data", "x"}}));
    // The status is 200, but data is a text instead of a list. Taking that as no rows would show
    // an empty period as if it were true.
    kbtest::wait(screen->_load());
    EXPECT_TRUE(screen->_error.has_value());
}

TEST_F(PaymentsListScreenTest, OnlyTheLatestLoadPaints)
{
    // Answers are used in order: the first for opening, the second held back by 600 ms, the third
    // at once.
    backend->script("payments", {paymentsPage({paymentRow(1, "in", "5")}),
                                 paymentsPage({paymentRow(2, "in", "6")}, "0", "0", 600),
                                 paymentsPage({paymentRow(3, "in", "7")})});
    open();
    QPointer<PaymentsListScreen> s(screen);
    // Started but not waited for, so the next load overtakes it.
    diagnostics::safeRun([s] { return s->_load(); }); // the slow answer
    // Takes the third answer and finishes while the second is still on its way, so row 3 is
    // painted first.
    kbtest::wait(screen->_load());
    ASSERT_EQ(screen->_rows.size(), 1);
    EXPECT_EQ(screen->_rows.first().value("id").toInt(), 3);
    // Longer than the 600 ms delay, so the overtaken answer has arrived by the time of the check.
    // If it were painted, row 2 would replace row 3.
    QTest::qWait(800);
    EXPECT_EQ(screen->_rows.first().value("id").toInt(), 3);
}

TEST_F(PaymentsListScreenTest, OpeningARowTakesTheReceiptOfItsPayment)
{
    QList<qint64> opened;
    // Stands in for opening the real receipt page and notes only the payment id. It refers to a
    // local list, and TearDown removes it.
    setPaymentReceiptOpener([&](QWidget*, qint64 id, RetailNavState*) { opened << id; });
    backend->setAnswer("payments",
                       paymentsPage({paymentRow(7005, "out", "10"),
                                     QJsonObject{{"contact_id", 21}, {"direction", "out"}}}));
    open();
    rows().at(0).onOpen();
    kbtest::processEvents();
    EXPECT_EQ(opened, QList<qint64>{7005});
    // A row without an id has no void-or-delete button.
    EXPECT_EQ(rows().at(1).cells.last().kind, RCellKind::empty);
    EXPECT_EQ(rows().at(0).cells.last().kind, RCellKind::button);
}

TEST_F(PaymentsListScreenTest, DeletingABillPaymentPutsTheBillBack)
{
    using namespace books::paybills;
    backend->addDemoBills();
    // Dated now, because the list opens on the current month and an older payment would not
    // appear.
    const QString today = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    RetailPayTransactionArgs args;
    args.paidOn = today;
    args.chequeNumber = "1005";
    const RetailResult<QJsonObject> paid = kbtest::wait(RetailApi::instance().payTransaction(
        kChequeAccount, QString(), "cheque", QString(), kPaper30Days, 100.0, args));
    ASSERT_TRUE(paid.ok()) << paid.msg().value_or("").toStdString();
    open();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(cell(0, 2), "Island Paper Co");
    EXPECT_EQ(cell(0, 5), "1005");
    EXPECT_EQ(cell(0, 7), "- $100.00");
    EXPECT_EQ(screen->findChild<RStatTile*>("paymentsSent")->valueText()->text(), "$100.00");

    // "Keep it" sends nothing.
    rows().at(0).cells.last().onTap();
    answerDialog("paymentsDeleteKeep");
    kbtest::processEvents();
    // A wrong id in this path would also count 0. The count of 1 on the same path further down
    // shows that the path is right.
    EXPECT_EQ(requests("DELETE", "payments/7001"), 0);

    rows().at(0).cells.last().onTap();
    answerDialog("paymentsDeleteDelete");
    // Waits for both signs: the reload has removed the row, and the screen has finished its work.
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->_rows.isEmpty() && !screen->_busy; }));
    EXPECT_EQ(requests("DELETE", "payments/7001"), 1);
    QWidget* snack = OverlayLayer::of(&window)->snackBar();
    ASSERT_TRUE(snack);
    EXPECT_TRUE(labelTexts(snack).contains("Payment of $100.00 deleted."));
    // In cents. The 100.00 just paid is owed again, so the delete reached the bill and not only
    // the list.
    EXPECT_EQ(backend->billBook().owedCents(kPaper30Days), 10000);
}

TEST_F(PaymentsListScreenTest, DeletingAReceivedPaymentPutsTheInvoiceBack)
{
    using namespace books::openitems;
    backend->addDemoOpenItems();
    // Adds up what the books hold as paid on this one invoice, read through the open-invoice
    // request. Return lines count against it, so a 40 payment with a 40 return gives 0. An invoice
    // missing from the answer also gives 0, which is why the value is checked at 40 before the
    // delete.
    const auto netPaid = [&] {
        const RetailResult<QJsonArray> open =
            kbtest::wait(RetailApi::instance().openInvoices(QString::number(kTwoInvoiceCustomer)));
        double net = 0;
        for (const QJsonValue& v : open.data().value_or(QJsonArray())) {
            if (v.toObject().value("id").toInteger() != kInv60) {
                continue;
            }
            for (const QJsonValue& line : v.toObject().value("payment_lines").toArray()) {
                const double amount = line.toObject().value("amount").toVariant().toDouble();
                // The flag is read through QVariant, so 1 and the text 1 both work.
                net += line.toObject().value("is_return").toVariant().toInt() ? -amount : amount;
            }
        }
        return net;
    };
    RetailPayTransactionArgs args;
    args.paidOn = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    const RetailResult<QJsonObject> paid = kbtest::wait(RetailApi::instance().payTransaction(
        std::nullopt, QString(), "cash", QString(), kInv60, 40.0, args));
    ASSERT_TRUE(paid.ok()) << paid.msg().value_or("").toStdString();
    EXPECT_DOUBLE_EQ(netPaid(), 40.0);
    open();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(cell(0, 1), "Received");
    EXPECT_EQ(cell(0, 3), "INV-8111");
    // Read by way of QVariant because the id may be a number or a text, while the delete call
    // takes a text.
    const QString id = screen->_rows.first().value("id").toVariant().toString();

    // Only an id above 0 reaches the books.
    for (const QString& bad : {QString("0"), QString("-3"), QString("5001/x")}) {
        EXPECT_FALSE(kbtest::wait(RetailApi::instance().deletePayment(bad)).ok());
    }
    // The refusal has to happen before anything is sent; a failed answer from the books would look
    // the same in the result.
    EXPECT_EQ(requests("DELETE", "payments/0"), 0);
    ASSERT_TRUE(kbtest::wait(RetailApi::instance().deletePayment(id)).ok());
    EXPECT_DOUBLE_EQ(netPaid(), 0.0);
    // The row went with the first delete, so a repeat is reported as a failure.
    EXPECT_FALSE(kbtest::wait(RetailApi::instance().deletePayment(id)).ok());
}

TEST_F(PaymentsListScreenTest, VoidingADepositedPaymentWarnsThenReloads)
{
    backend->setAnswer("payments", paymentsPage({paymentRow(9, "out", "12.5")}));
    // The dialog's warning depends on the payment's own record, not on the list row. The deposits
    // entry here is what makes the warning appear.
    backend->setAnswer(
        "payments/9",
        books::Answer::json(
            200, QJsonObject{{"success", 1},
                             {"data", QJsonObject{{"deposit_to",
                                                   QJsonObject{{"deposits", QJsonArray{3}}}}}}}));
    backend->setAnswer("qb/void", books::Answer::json(200, QJsonObject{{"success", 1}}));
    open();
    // The list answer never changes in this test, so the row stays even after a successful void. A
    // rise in the load count is the only sign that the screen fetched again.
    const int loadsBefore = screen->loadSequence();
    rows().at(0).cells.last().onTap();
    // The text has to be waited for, since the screen reads the payment's record before it can
    // word the question.
    ASSERT_TRUE(kbtest::waitUntil([&] { return window.findChild<QLabel*>("paymentsDeleteBody"); }));
    const QString body = window.findChild<QLabel*>("paymentsDeleteBody")->text();
    // The deposit warning comes first and the effect on the document follows in a paragraph of its
    // own, with the contact's name taken from the list row.
    EXPECT_TRUE(body.startsWith("This transaction has been deposited. If you delete it, the "
                                "deposit will be affected.\n\nThe document it was applied to goes "
                                "back to showing what it owes from Harbour Cafe."))
        << body.toStdString();
    answerDialog("paymentsDeleteVoid");
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->loadSequence() > loadsBefore; }));
    // Gathers each void request, so the comparison below also fails if the void was sent twice or
    // not at all.
    QList<QJsonObject> voids;
    for (const books::Exchange& e : backend->exchanges()) {
        if (e.path == "qb/void") {
            voids << QJsonDocument::fromJson(e.body).object();
        }
    }
    EXPECT_EQ(voids, QList<QJsonObject>{(QJsonObject{{"kind", "payment"}, {"id", 9}})});
    QWidget* snack = OverlayLayer::of(&window)->snackBar();
    ASSERT_TRUE(snack);
    EXPECT_TRUE(labelTexts(snack).contains("Payment of $12.50 voided."));
}

TEST_F(PaymentsListScreenTest, TheShellOpensBothListsForTheirSubTabs)
{
    // The choice of screen and its construction are separate steps, and the test runs both, so a
    // sub-tab mapped to the wrong screen shows up in the cast.
    const RetailScreenChoice list =
        RetailWorkspace::_tabScreen(RetailModule::payments, "payments_list", std::nullopt);
    // The test owns the widget it gets back, and the pointer deletes it when the test ends.
    std::unique_ptr<QWidget> built(RetailWorkspace::screenFor(list, &nav));
    EXPECT_TRUE(qobject_cast<PaymentsListScreen*>(built.get()));
    const RetailScreenChoice cheques =
        RetailWorkspace::_tabScreen(RetailModule::payments, "cheques", std::nullopt);
    // The trailing underscore is needed because register is a reserved word in C++.
    std::unique_ptr<QWidget> register_(RetailWorkspace::screenFor(cheques, &nav));
    EXPECT_TRUE(qobject_cast<ChequesScreen*>(register_.get()));
}

} // namespace
