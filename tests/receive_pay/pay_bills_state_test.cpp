// The Pay Bills form's state without a display: the bills a load keeps, edit mode, how a typed
// amount spreads, the credit plan, the exchange rate and the amounts kept for a retry. The
// reads answer from memory; the stand-in's answers are covered in pay_bills_posting_test.cpp.
#include "retail/payments/pay_bills_state.h"

#include "harness.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Books {
    QJsonArray due;
    QJsonArray partial;
    // A set text makes that status's request fail with code 500 and this message; left empty, the
    // request succeeds with the rows above.
    std::optional<QString> dueFailure;
    std::optional<QString> partialFailure;
    QJsonArray journal;
    QJsonArray credits;
    std::optional<QString> nextCheque;
    // The account ids a cheque number was asked for, in order. An empty list proves that no such
    // read was made, which the number in the form alone could not show.
    QList<qint64> chequeAsks;
};

// A status other than "due" is answered from the partial side. The pointer and the text are taken
// by value, so the coroutine's frame holds its own copies while it is suspended.
QCoro::Task<RetailResult<QJsonArray>> billsAnswer(std::shared_ptr<Books> b, QString status)
{
    const bool due = status == QLatin1String("due");
    const std::optional<QString> failure = due ? b->dueFailure : b->partialFailure;
    if (failure) {
        co_return RetailResult<QJsonArray>::failure(*failure, 500);
    }
    co_return RetailResult<QJsonArray>::success(due ? b->due : b->partial);
}
QCoro::Task<QJsonArray> rowsAnswer(QJsonArray rows)
{
    co_return rows;
}
QCoro::Task<RetailResult<QJsonObject>> emptyMap()
{
    co_return RetailResult<QJsonObject>::success(QJsonObject());
}
QCoro::Task<std::optional<double>> noRate()
{
    co_return std::nullopt;
}
// The order matters: "cheque" stands first, and the tests expect it for a new payment as well as
// for a payment whose method is not in this list.
QCoro::Task<QList<PayMethod>> paidMethods()
{
    co_return QList<PayMethod>{{"cheque", "Cheque"}, {"cash", "Cash"}, {"credit", "Credit card"}};
}
QCoro::Task<std::optional<PaymentAccountsData>> noSettings()
{
    co_return std::nullopt;
}
QCoro::Task<std::optional<qint64>> noAccount()
{
    co_return std::nullopt;
}
QCoro::Task<RetailResult<std::optional<QString>>> chequeAnswer(std::shared_ptr<Books> b, qint64 id)
{
    b->chequeAsks << id;
    co_return RetailResult<std::optional<QString>>::success(b->nextCheque);
}

// The lambdas are plain functions that pass their captured pointer on to a free coroutine. If a
// lambda were itself the coroutine, its body would reach the captures through the closure object,
// which may be gone by the time it resumes.
PayBillsReads readsFrom(std::shared_ptr<Books> b)
{
    PayBillsReads r;
    r.bills = [b](QString, QString status) { return billsAnswer(b, status); };
    r.journalOpenItems = [b](QString) { return rowsAnswer(b->journal); };
    r.openSupplierCredits = [b](QString) { return rowsAnswer(b->credits); };
    r.foreignBalances = [](std::optional<qint64>) { return emptyMap(); };
    r.termsDiscounts = [](QList<qint64>, QString) { return emptyMap(); };
    r.rateOn = [](QString, QDate) { return noRate(); };
    r.paidMethods = paidMethods;
    r.paymentAccounts = noSettings;
    r.lastUsedAccount = noAccount;
    r.lastCardAccount = [] { return std::optional<qint64>(); };
    r.discountAccounts = [] { return rowsAnswer(QJsonArray()); };
    r.vendorDiscountAccount = [] { return std::optional<qint64>(); };
    r.nextCheckNumber = [b](qint64 id) { return chequeAnswer(b, id); };
    return r;
}

// A purchase row as the bill reads return it. The reference is a QJsonValue so that text such as
// "null" or a number can be given; without payment lines the row owes its whole total.
QJsonObject bill(qint64 id, const QJsonValue& ref, const QString& date, double total,
                 QJsonArray lines = {})
{
    return QJsonObject{{"id", id},
                       {"ref_no", ref},
                       {"transaction_date", date},
                       {"final_total", total},
                       {"payment_lines", lines}};
}

// One text for each bill in list order, so a single comparison checks the order, the label and the
// amount together. Two fixed decimals keep a tiny floating-point remainder from failing it.
QStringList labelsAndOwed(const QList<PayBill>& bills)
{
    QStringList out;
    for (const PayBill& b : bills) {
        out << b.label() + "=" + QString::number(b.owed(), 'f', 2);
    }
    return out;
}

class PayBillsStateTest : public ::testing::Test {
protected:
    // Builds the state for one supplier and runs the event loop until its first load has ended.
    // The books must be filled before this call, because that load reads them. A payment passed in
    // opens the form in edit mode. The wait is an EXPECT since ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<PayBillsState> opened(std::optional<QJsonObject> payment = std::nullopt)
    {
        auto state =
            std::make_unique<PayBillsState>("301", "Coastal Foods", payment, readsFrom(books));
        state->start();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !state->loading; }));
        return state;
    }

    // Three bills owing 40.00, oldest first.
    void threeOf40()
    {
        books->due = {bill(1, "B-1", "2026-01-01", 40), bill(2, "B-2", "2026-01-02", 40),
                      bill(3, "B-3", "2026-01-03", 40)};
    }

    std::shared_ptr<Books> books = std::make_shared<Books>();
};

// Six rows go in and four come out, sorted by date. The bill of 0.005 is under a cent and drops
// out while 0.01 stays, and the goods receipt is left out although it has the earliest date and a
// total of 500. The text "null" counts as no reference, and a journal item owes its total less
// what is applied: 30 - 5 = 25.
TEST(OpenBillsFrom, ReadsWhatEachRowStillOwes)
{
    const QJsonArray rows{
        // 100 less a payment of 60 plus a return of 10 (subtracted) owes 50.
        bill(10, "B-10", "2026-02-01", 100,
             {QJsonObject{{"amount", "60"}, {"is_return", 0}},
              QJsonObject{{"amount", 10}, {"is_return", "1"}}}),
        bill(11, "B-11", "2026-02-02", 0.005),
        bill(12, "null", "2026-02-03", 0.01),
        QJsonObject{{"id", 13},
                    {"ref_no", "GRN-13"},
                    {"sub_status", "item_receipt"},
                    {"transaction_date", "2026-01-01"},
                    {"final_total", "500"}},
        billRowOfJournalItem(QJsonObject{
            {"id", 20}, {"ref_no", "null"}, {"date", "2026-02-04"}, {"total", 30}, {"applied", 5}}),
        billRowOfJournalItem(QJsonObject{
            {"id", 21}, {"ref_no", 123}, {"date", "2026-02-05"}, {"total", "7"}, {"applied", 0}}),
    };
    const QList<PayBill> bills = openBillsFrom(rows, {});
    EXPECT_EQ(labelsAndOwed(bills),
              (QStringList{"B-10=50.00", "Bill #12=0.01", "General Journal=25.00", "GJ 123=7.00"}));
    for (const PayBill& b : bills) {
        EXPECT_FALSE(b.fx) << b.label().toStdString();
    }
}

// The rows are handed over with ids 31, 30 and 29 on one date, so the expected order can come only
// from the sort by id.
TEST(OpenBillsFrom, ForeignDuesAndSameDateOrder)
{
    QJsonObject eur = bill(31, "B-31", "2026-03-01", 149);
    eur.insert("fc_currency", "EUR");
    eur.insert("fc_rate", 1.49);
    eur.insert("fc_amount", "100.00");
    // A journal row keeps no foreign due even when the foreign balances name its id.
    QJsonObject journal = billRowOfJournalItem(QJsonObject{
        {"id", 29}, {"ref_no", "9"}, {"date", "2026-03-01"}, {"total", 10}, {"applied", 0}});
    // Dues are looked up by bill id, and a journal item's id may equal one of these keys.
    // Attaching this due to row 29 would turn a home-currency item of 10 into a foreign one.
    const QMap<qint64, FxDue> dues{{29, FxDue{"USD", 7, 1.4}}};
    const QList<PayBill> bills =
        openBillsFrom({eur, bill(30, "B-30", "2026-03-01", 5), journal}, dues);

    // Same date: by id.
    ASSERT_EQ(bills.size(), 3);
    EXPECT_EQ(bills.at(0).id, 29);
    EXPECT_EQ(bills.at(1).id, 30);
    EXPECT_EQ(bills.at(2).id, 31);
    EXPECT_FALSE(bills.at(0).fx);
    ASSERT_TRUE(bills.at(2).fx);
    EXPECT_EQ(bills.at(2).fx->currency, "EUR");
    EXPECT_DOUBLE_EQ(bills.at(2).fx->foreignDue, 100.0);

    // The list is const, so the rate is changed on a copy. At first the bill owes 149, which is
    // also 100.00 EUR at the carried 1.49. At 1.5 it owes 100 x 1.5 = 150, and 75 of home money
    // pays 75 / 1.5 = 50 EUR.
    PayBill b = bills.at(2);
    EXPECT_DOUBLE_EQ(b.owed(), 149.0);
    b.rate = 1.5;
    EXPECT_DOUBLE_EQ(b.owed(), 150.0);
    ASSERT_TRUE(b.foreignFor(75));
    EXPECT_DOUBLE_EQ(*b.foreignFor(75), 50.0);
}

// The due request succeeds here and only the partial one fails. The bill that did arrive must not
// be listed, because half a list would look like the whole debt.
TEST_F(PayBillsStateTest, EitherBillRequestFailingStopsTheLoadWithItsMessage)
{
    books->due = {bill(1, "B-1", "2026-01-01", 40)};
    books->partialFailure = "Server error 502 for purchases";
    auto state = opened();
    ASSERT_TRUE(state->error);
    EXPECT_EQ(*state->error, "Server error 502 for purchases");
    EXPECT_TRUE(state->bills.isEmpty());

    // Now both requests fail, since the partial failure is still set, and the message of the due
    // request is the one expected.
    books->dueFailure = "Session expired — please log in again.";
    kbtest::wait(state->load());
    EXPECT_EQ(*state->error, "Session expired — please log in again.");
}

// The sources are merged by date, not kept one after another: the partial bill of Jan 1 (100 - 30
// = 70), the journal item of Jan 3, then the due bill of Jan 5. A bill's amount is filled with
// what it owes before it is ticked, so the payment itself still reads 0.00.
TEST_F(PayBillsStateTest, ALoadListsDueThenPartialBillsJournalItemsAndCredits)
{
    books->due = {bill(2, "B-2", "2026-01-05", 40)};
    books->partial = {bill(1, "B-1", "2026-01-01", 100, {QJsonObject{{"amount", 30}}})};
    books->journal = {QJsonObject{
        {"id", 5}, {"ref_no", "8"}, {"date", "2026-01-03"}, {"total", 20}, {"applied", 0}}};
    books->credits = {QJsonObject{{"id", 77}, {"remaining", "15.00"}}};
    auto state = opened();
    ASSERT_FALSE(state->error);
    EXPECT_EQ(labelsAndOwed(state->bills), (QStringList{"B-1=70.00", "GJ 8=20.00", "B-2=40.00"}));
    EXPECT_EQ(state->amounts.value(1), "70.00");
    EXPECT_EQ(state->amountText, "0.00");
    EXPECT_EQ(state->credits.size(), 1);
    EXPECT_EQ(state->method, "cheque");
}

TEST_F(PayBillsStateTest, EditModePutsThePaymentsBillsBackAsTheyStoodBeforeIt)
{
    books->due = {bill(4, "B-4", "2026-01-04", 40)};
    books->credits = {QJsonObject{{"id", 77}, {"remaining", "15.00"}}};
    // Bill 4 is named twice, but the entry with a parent_payment_id is not counted: the bill gets
    // 60.00, not 69.00, and the payment is 60 + 25 = 85.00. Bill 3 is no longer among the open
    // bills, so its number and date have to come from the allocation.
    const QJsonObject payment{
        {"id", 900},
        {"method", "cash"},
        {"paid_on", "2026-02-01 09:30:00"},
        {"note", "Supplier payment"},
        {"allocations",
         QJsonArray{
             QJsonObject{{"transaction_id", 4}, {"amount", "60.00"}},
             QJsonObject{{"transaction_id", 3},
                         {"amount", "25.00"},
                         {"number", "B-3"},
                         {"date", "2026-01-02"}},
             QJsonObject{{"transaction_id", 4}, {"amount", "9"}, {"parent_payment_id", 1}}}}};
    auto state = opened(payment);

    // The bill still open owes 40 + 60; the settled one comes back owing what was paid on it.
    EXPECT_EQ(labelsAndOwed(state->bills), (QStringList{"B-3=25.00", "B-4=100.00"}));
    // Ticks follow the order of the allocations, whereas the bills themselves are sorted by date.
    EXPECT_EQ(state->ticked, (QList<qint64>{4, 3}));
    EXPECT_EQ(state->amounts.value(4), "60.00");
    EXPECT_EQ(state->amounts.value(3), "25.00");
    EXPECT_EQ(state->amountText, "85.00");
    // The books do offer a credit here, so the empty list shows that edit mode leaves credits out.
    EXPECT_TRUE(state->credits.isEmpty());
    EXPECT_EQ(state->method, "cash");
    EXPECT_EQ(state->date, QDateTime(QDate(2026, 2, 1), QTime(9, 30)));
    // The note "Supplier payment" is not shown as a memo, while a note such as "Paid Jan" in the
    // next test is.
    EXPECT_TRUE(state->memoText.isEmpty());
    // Edit mode fetches no cheque number.
    EXPECT_TRUE(books->chequeAsks.isEmpty());
}

TEST_F(PayBillsStateTest, AMethodNotOfferedFallsBackToTheFirst)
{
    auto state = opened(QJsonObject{{"id", 1}, {"method", "barter"}, {"note", "Paid Jan"}});
    EXPECT_EQ(state->method, "cheque");
    EXPECT_EQ(state->memoText, "Paid Jan");
}

// 100 over three bills of 40 gives 40, 40 and 20. The ticks are set by the spread itself; nothing
// was ticked beforehand.
TEST_F(PayBillsStateTest, ATypedAmountIsSpreadOldestFirst)
{
    threeOf40();
    auto state = opened();
    state->applyAmount("100");
    EXPECT_EQ(state->ticked, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(state->amounts.value(1), "40.00");
    EXPECT_EQ(state->amounts.value(2), "40.00");
    EXPECT_EQ(state->amounts.value(3), "20.00");
    // The typed text stays as typed.
    EXPECT_EQ(state->amountText, "0.00");

    // The comma is dropped, so "5,0" is read as 50: bill 1 gets 40 and bill 2 gets 10. Bill 3
    // loses its tick and its amount goes back to the full 40.00, ready to be ticked again.
    state->applyAmount("5,0");
    EXPECT_EQ(state->ticked, (QList<qint64>{1, 2}));
    EXPECT_EQ(state->amounts.value(2), "10.00");
    EXPECT_EQ(state->amounts.value(3), "40.00");
}

// Credit 7 has no "remaining" and is worth its final_total of 60. Credit 8 is never ticked, so its
// 5 must not show up in a plan.
TEST_F(PayBillsStateTest, TickedCreditsCoverTheOldestTickedBillsFirst)
{
    books->due = {bill(1, "B-1", "2026-01-01", 30), bill(2, "B-2", "2026-01-02", 50)};
    books->credits = {QJsonObject{{"id", 7}, {"final_total", "60"}},
                      QJsonObject{{"id", 8}, {"remaining", "5"}}};
    auto state = opened();
    state->setCreditTicked("7", true);
    EXPECT_TRUE(state->creditPlan().isEmpty()) << "no bill is ticked";
    EXPECT_DOUBLE_EQ(state->creditTotal(), 0.0);

    // The newer bill is ticked first on purpose. The plan still starts with bill 1: 30 of the
    // credit covers it, and the other 30 goes towards the 50 of bill 2. Picked are 30 + 50 = 80,
    // which leaves 80 - 60 = 20 in cash, and that cash is what syncAmount writes as the payment.
    state->setTicked(2, true);
    state->setTicked(1, true);
    EXPECT_EQ(state->creditPlan(), (QList<CreditPlanEntry>{{30, 1, "7"}, {30, 2, "7"}}));
    EXPECT_DOUBLE_EQ(state->pickedTotal(), 80.0);
    EXPECT_DOUBLE_EQ(state->cash(), 20.0);
    state->syncAmount();
    EXPECT_EQ(state->amountText, "20.00");

    // A credit never covers more of a bill than the amount entered for it.
    state->setAmount(2, 10);
    EXPECT_EQ(state->creditPlan(), (QList<CreditPlanEntry>{{30, 1, "7"}, {10, 2, "7"}}));
}

// Taking a discount ticks the bill and lowers its payment: 40 - 0.80 = 39.20. Unticking the bill
// takes the discount out of the total.
TEST_F(PayBillsStateTest, OnlyTickedBillsDiscountsCount)
{
    threeOf40();
    auto state = opened();
    state->takeDiscount(2, 0.8);
    EXPECT_TRUE(state->isTicked(2));
    EXPECT_EQ(state->amounts.value(2), "39.20");
    EXPECT_DOUBLE_EQ(state->discountTotal(), 0.8);
    state->setTicked(2, false);
    EXPECT_DOUBLE_EQ(state->discountTotal(), 0.0);
}

TEST_F(PayBillsStateTest, ANewRateKeepsAPartPaymentUnlessTheBillNowOwesLess)
{
    QJsonObject eur = bill(9, "B-9", "2026-01-01", 100);
    eur.insert("fc_currency", "EUR");
    eur.insert("fc_rate", 1.0);
    eur.insert("fc_amount", "100");
    books->due = {eur};
    auto state = opened();
    EXPECT_EQ(state->rateText, "1.0") << "the carried rate, a whole rate with one decimal";
    state->setTicked(9, true);
    state->setAmount(9, 10);

    // At 1.5 the bill owes 100 x 1.5 = 150. The entered 10 is home money and is not scaled with
    // the rate.
    state->rateText = "1.5";
    state->applyFxRate();
    EXPECT_DOUBLE_EQ(state->bill(9)->owed(), 150.0);
    EXPECT_EQ(state->amounts.value(9), "10.00");

    // At 0.08 the bill owes 8, less than the 10 entered, so its amount is cut to 8.00 and the
    // payment follows.
    state->rateText = "0.08";
    state->applyFxRate();
    EXPECT_EQ(state->amounts.value(9), "8.00");
    EXPECT_EQ(state->amountText, "8.00");

    // Without a rate the bill is back on its home figure.
    state->rateText.clear();
    state->applyFxRate();
    EXPECT_DOUBLE_EQ(state->bill(9)->owed(), 100.0);
}

TEST_F(PayBillsStateTest, TheNextChequeNumberFillsOnlyAnEmptyOrAutoFilledReference)
{
    books->nextCheque = "1005";
    auto state = opened();
    state->accountId = 4;
    kbtest::wait(state->fillChequeNumber());
    EXPECT_EQ(state->referenceText, "1005");
    EXPECT_TRUE(state->chequeAutoFilled);

    // This is the state after a user has typed a number. The books move on to 1006 so that an
    // overwrite would be visible.
    state->referenceText = "88";
    state->chequeAutoFilled = false;
    books->nextCheque = "1006";
    kbtest::wait(state->fillChequeNumber());
    EXPECT_EQ(state->referenceText, "88");

    state->toBePrinted = true;
    state->referenceText.clear();
    kbtest::wait(state->fillChequeNumber());
    EXPECT_TRUE(state->referenceText.isEmpty());
    // One ask in the whole test: neither the typed reference nor the cheque still to be printed
    // led to a read, and opening the form made none either.
    EXPECT_EQ(books->chequeAsks, (QList<qint64>{4}));
}

TEST_F(PayBillsStateTest, ARetryKeepsOnlyTheFailedBillsAtTheirTypedAmounts)
{
    threeOf40();
    auto state = opened();
    // The spread ticks the three bills at 40 each. The discount then brings bill 3 down to 39, and
    // bill 1 is set to 25.
    state->applyAmount("120");
    state->takeDiscount(3, 1.0);
    state->setAmount(1, 25);
    // Bill 1 was paid 25; bill 2's payment of 40 failed and it now owes 30 (paid elsewhere
    // meanwhile); bill 3's failed too, after its discount posted.
    books->due = {bill(1, "B-1", "2026-01-01", 15), bill(2, "B-2", "2026-01-02", 30),
                  bill(3, "B-3", "2026-01-03", 40)};
    kbtest::wait(state->load());
    // This runs after the load because the amounts are capped against the bills just read. The map
    // holds the failed bills with their typed amounts, the second argument the bills whose
    // discount is already booked. Bill 2 gets min(40, 30) = 30 and bill 3 min(39, 40) = 39,
    // together 69.00; bill 1 is not in the map and ends up unticked.
    state->keepForRetry({{2, 40.0}, {3, 39.0}}, {3});

    EXPECT_EQ(state->ticked, (QList<qint64>{2, 3}));
    EXPECT_EQ(state->amounts.value(2), "30.00") << "capped at what it now owes";
    EXPECT_EQ(state->amounts.value(3), "39.00") << "never more than was typed";
    EXPECT_DOUBLE_EQ(state->discountOn(3), 0.0) << "its discount posted";
    EXPECT_EQ(state->amountText, "69.00");
}

} // namespace
