// The Receive Payment state loading a customer's open items from the books stand-in, as the form
// does when it opens: the rows and credits it keeps, the requests it sends, the account and the
// exchange rate it starts on.
#include "../retail/books_fixture.h"
#include "retail/payments/receive_payment_state.h"
#include "utils/money.h"

#include <QUrlQuery>

namespace {

using namespace books::openitems;

class ReceivePaymentStateBooksTest : public retailtest::BooksTest {
protected:
    void TearDown() override
    {
        PaymentAccounts::forget();
        BooksTest::TearDown();
    }

    std::unique_ptr<ReceivePaymentState> opened(int contactId)
    {
        auto state = std::make_unique<ReceivePaymentState>(QString::number(contactId), "Customer");
        state->start();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !state->loading && state->accounts; }));
        return state;
    }

    QList<QUrlQuery> queriesOf(const QString& path) const
    {
        QList<QUrlQuery> out;
        for (const books::Exchange& e : backend->exchanges()) {
            if (e.path == path) {
                out << QUrlQuery(e.query);
            }
        }
        return out;
    }
};

TEST_F(ReceivePaymentStateBooksTest, LoadsTheOpenItemsOfOneCustomerOldestFirst)
{
    const auto state = opened(kAgedCustomer);
    ASSERT_FALSE(state->loadError) << state->loadError->toStdString();

    QStringList rows;
    for (const OpenInvoice& row : state->rows) {
        rows << row.label + "=" + money::wire(row.due());
    }
    // The draft and the suspended sale are not listed; the refund makes INV-8105 owe 50.00.
    EXPECT_EQ(rows, (QStringList{"INV-8101=100.00", "INV-8102=150.00", "INV-8103=60.00",
                                 "General Journal=30.00", "INV-8104=40.00", "GJ 42=50.00",
                                 "INV-8105=50.00"}));
    QStringList credits;
    for (const OpenCredit& credit : state->credits) {
        credits << credit.label + "=" + money::wire(credit.remaining);
    }
    EXPECT_EQ(credits.size(), 2);
    EXPECT_TRUE(credits.contains("CN-8301=50.00"));
    EXPECT_TRUE(credits.contains("GJ 77=15.00"));

    // A new payment starts at the total due, every row paid in full.
    EXPECT_EQ(state->amountText, "480.00");
    EXPECT_DOUBLE_EQ(state->applied(), 480.00);

    // Both payment statuses for this customer only, 300 rows each.
    const QList<QUrlQuery> sells = queriesOf("sell");
    ASSERT_EQ(sells.size(), 2);
    QStringList statuses;
    for (const QUrlQuery& q : sells) {
        EXPECT_EQ(q.queryItemValue("contact_id"), QString::number(kAgedCustomer));
        EXPECT_EQ(q.queryItemValue("per_page"), "300");
        statuses << q.queryItemValue("payment_status");
    }
    EXPECT_EQ(statuses, (QStringList{"due", "partial"}));
    const QList<QUrlQuery> journal = queriesOf("accounting/journal-open-items");
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal[0].queryItemValue("side"), "customer");
    EXPECT_EQ(journal[0].queryItemValue("kind"), "charges");

    // The terms discount of INV-8104 is offered, posted to the company's default account.
    ASSERT_TRUE(kbtest::waitUntil([&] { return state->discountAccount.has_value(); }));
    EXPECT_TRUE(state->termsDiscounts.contains(kInv20Days));
    EXPECT_EQ(*state->discountAccount, backend->openItems().discountAccountId());
    const QList<QUrlQuery> discounts = queriesOf("qb/terms-discounts");
    ASSERT_FALSE(discounts.isEmpty());
    EXPECT_EQ(discounts[0].queryItemValue("paid_on"),
              state->date.toString(QStringLiteral("yyyy-MM-dd")));
}

TEST_F(ReceivePaymentStateBooksTest, ForeignInvoicesCarryTheirDueInTheirCurrency)
{
    const auto state = opened(kForeignCustomer);
    ASSERT_EQ(state->rows.size(), 2);
    EXPECT_EQ(state->fxCurrency(), "EUR");
    ASSERT_TRUE(state->rows[0].fx);
    EXPECT_EQ(state->rows[0].fx->currency, "EUR");
    EXPECT_DOUBLE_EQ(state->rows[0].fx->foreignDue, 80.00);
    ASSERT_TRUE(state->rows[1].fx);
    EXPECT_EQ(state->rows[1].fx->currency, "USD");
    // Whatever rate the books give (or the booked 1.25), the EUR row owes 80.00 EUR at it.
    const double rate = state->fxRate();
    ASSERT_GT(rate, 0);
    EXPECT_DOUBLE_EQ(state->rows[0].due(), money::roundCents(80.00 * rate));
}

TEST_F(ReceivePaymentStateBooksTest, AFailedReadOfTheOpenInvoicesShowsItsMessage)
{
    backend->setAnswer("sell", books::Answer::json(500, QJsonObject{{"msg", "Books are busy"}}));
    const auto state = opened(kTwoInvoiceCustomer);
    EXPECT_EQ(state->loadError.value_or(""), "Books are busy");
    EXPECT_TRUE(state->rows.isEmpty());
}

} // namespace
