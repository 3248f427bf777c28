// The stand-in's books: what a recorded sale, its payments, a correction and a delete post, and
// the customer balances read from the receivable; the next-number and payment-accounts answers.
#include "../retail/books_fixture.h"

#include <QUrlQuery>

using books::Journal;
using books::JournalLine;
using books::Ledger;
namespace accounts = books::accounts;

namespace {

// The parts add up to 130.00: 113.00 + 10.50 + 5.00 + 1.50. Tests also pass other totals with the
// same products, and the difference then falls to the sales account. The tax ids are given once as
// a number and once as a text, so both forms have to be understood.
QJsonObject saleFor(const QString& contact, double total, QJsonArray payments = {},
                    double change = 0)
{
    // 113.00 including 13 % (HST ON, rate 4) and 10.50 including 5 % (GST, rate 1), with
    // 5.00 shipping and 1.50 surcharge.
    const QJsonArray products{
        QJsonObject{{"variation_id", 1}, {"quantity", 1}, {"unit_price", "113.00"}, {"tax_rate_id", 4}},
        QJsonObject{{"variation_id", 2}, {"quantity", 2}, {"unit_price", "5.25"}, {"tax_rate_id", "1"}}};
    return QJsonObject{{"contact_id", contact},
                       {"sell_price_tax", "includes"},
                       {"products", products},
                       {"shipping_charges", 5.0},
                       {"surcharge", 1.5},
                       {"final_total", QString::number(total, 'f', 2)},
                       {"payments", payments},
                       {"change_return", QString::number(change, 'f', 2)},
                       {"is_suspend", "0"}};
}

// Wraps the sale in the list that the sell endpoint expects, for a new sale and for a correction
// alike.
QJsonObject sells(const QJsonObject& sale)
{
    return QJsonObject{{"sells", QJsonArray{sale}}};
}

class BooksLedgerTest : public retailtest::BooksTest {
protected:
    // Returns nothing for a contact that the answer does not list, which is different from a
    // balance of 0.00. A contact without any posting is absent; one whose sale was deleted is
    // still listed, with zero.
    std::optional<double> balanceOf(const QString& contact)
    {
        const auto r = kbtest::wait(api().contactBalances());
        EXPECT_TRUE(r.ok());
        const QMap<QString, double> map = r.data().value_or(QMap<QString, double>());
        if (!map.contains(contact)) {
            return std::nullopt;
        }
        return map.value(contact);
    }

    // The optional sale id is left out of the sum, so that a sale being corrected does not count
    // against its own customer's credit. The amount goes through a variant, which accepts a number
    // as well as a text.
    double creditUsed(const QString& contact, std::optional<qint64> exclude = {})
    {
        const auto r = kbtest::wait(api().contactCredit(contact, exclude));
        EXPECT_TRUE(r.ok());
        return r.data().value_or(QJsonObject()).value("used").toVariant().toDouble();
    }

    // The customer's receivable in the books equals the balance the program reads.
    void expectBooksAgree(const QString& contact)
    {
        // The ledger counts in whole cents and the program in dollars, hence the division by 100.
        // The contact must already have a posting, because a missing balance stops the check here.
        const Ledger& ledger = backend->ledger();
        EXPECT_TRUE(ledger.balanced());
        const std::optional<double> read = balanceOf(contact);
        ASSERT_TRUE(read.has_value());
        EXPECT_DOUBLE_EQ(*read, double(ledger.receivable(contact)) / 100.0);
    }
};

} // namespace

TEST_F(BooksLedgerTest, SalePaymentCorrectionAndDeleteKeepTheBooksBalanced)
{
    // Contact 5 starts with nothing owed.
    EXPECT_EQ(balanceOf(QStringLiteral("5")), std::nullopt);

    // Together 90.00 of the 130.00. The cash names no account and goes to undeposited funds, while
    // the card payment goes straight to deposit account 6.
    const QJsonArray payments{QJsonObject{{"amount", "50.00"}, {"method", "cash"}},
                              QJsonObject{{"amount", "40.00"}, {"method", "card"},
                                          {"deposit_account_id", 6}}};
    const auto posted =
        kbtest::wait(api().postForMap(QStringLiteral("sell"), sells(saleFor("5", 130.0, payments, 0))));
    ASSERT_TRUE(posted.ok());
    // Held by reference, so the same variable shows the books after the correction and the delete
    // as well.
    const Ledger& ledger = backend->ledger();
    // Tax per rate: 113 * 13/113 = 13.00; 10.50 * 5/105 = 0.50.
    EXPECT_EQ(ledger.balance(accounts::taxPayable(QStringLiteral("HST ON"))), -1300);
    // Balances are debits less credits in cents, so tax, shipping, surcharge and sales come out
    // negative, and money received positive.
    EXPECT_EQ(ledger.balance(accounts::taxPayable(QStringLiteral("GST"))), -50);
    EXPECT_EQ(ledger.balance(accounts::kShipping), -500);
    EXPECT_EQ(ledger.balance(accounts::kSurcharge), -150);
    // Sales take what is left of the total after tax, shipping and surcharge: 110.00.
    EXPECT_EQ(ledger.balance(accounts::kSales), -(13000 - 1300 - 50 - 500 - 150));
    EXPECT_EQ(ledger.balance(accounts::kUndeposited), 5000);
    EXPECT_EQ(ledger.balance(accounts::deposit(QStringLiteral("6"))), 4000);
    // 130.00 less the 90.00 paid leaves 40.00 owed.
    EXPECT_EQ(*balanceOf(QStringLiteral("5")), 40.0);
    expectBooksAgree(QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(creditUsed(QStringLiteral("5")), 40.0);

    // A correction to 120.00 with the same payments: reversed and posted again.
    kbtest::wait(api().postForMap(QStringLiteral("sell/1"), sells(saleFor("5", 120.0, payments)),
                                  QString(), QStringLiteral("PUT")));
    const auto updates = backend->exchanges(QStringLiteral("sell/1"));
    // The reply to the correction was not kept, so its success is checked from the backend's own
    // list of exchanges.
    ASSERT_EQ(updates.size(), 1);
    ASSERT_EQ(updates.first().status, 200);
    // 120.00 − 90.00. Without the reversal the first posting would still count on top of this one.
    EXPECT_EQ(*balanceOf(QStringLiteral("5")), 30.0);
    // Still 50.00 and not 100.00, which shows that the payments of the first posting were reversed
    // along with the sale.
    EXPECT_EQ(ledger.balance(accounts::kUndeposited), 5000);
    expectBooksAgree(QStringLiteral("5"));
    // The sale under correction is left out of what is used.
    EXPECT_DOUBLE_EQ(creditUsed(QStringLiteral("5"), 1), 0.0);

    // A delete reverses everything the sale posted.
    ASSERT_TRUE(kbtest::wait(api().deleteInvoice(QStringLiteral("1"))).ok());
    // Zero rather than absent: the contact stays in the books once something has been posted for
    // it.
    EXPECT_EQ(*balanceOf(QStringLiteral("5")), 0.0);
    for (const QString& account : {accounts::kSales, accounts::kUndeposited, accounts::kShipping,
                                   accounts::deposit(QStringLiteral("6"))}) {
        EXPECT_EQ(ledger.balance(account), 0) << account.toStdString();
    }
    expectBooksAgree(QStringLiteral("5"));
}

TEST_F(BooksLedgerTest, ChangeGivenBackAndSalesThatDoNotPost)
{
    // 60.00 tendered in cash for 42.00: 18.00 goes back out of the same account.
    QJsonObject sale = saleFor("6", 42.0, QJsonArray{QJsonObject{{"amount", "60.00"}}}, 18.0);
    // Without products there is no tax to work out, which keeps this test to the payment and its
    // change.
    sale.remove("products");
    ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"), sells(sale))).ok());
    // 42.00 − 60.00 + 18.00 = 0, so the customer owes nothing and has no credit either.
    EXPECT_EQ(*balanceOf(QStringLiteral("6")), 0.0);
    // 6000 − 1800 = 4200 cents, the price of the sale. A payment without a method or account also
    // lands in undeposited funds.
    EXPECT_EQ(backend->ledger().balance(accounts::kUndeposited), 4200);

    // A quotation, a suspended sale and a held sale post nothing.
    QJsonObject quotation = saleFor("7", 10.0);
    quotation.insert("is_quotation", 1);
    quotation.insert("status", "draft");
    QJsonObject suspended = saleFor("7", 10.0);
    suspended.insert("is_suspend", "1");
    QJsonObject held = saleFor("7", 10.0);
    held.insert("sub_status", "Hold");
    // Counted as a difference, since the books already hold the journals of the demo company and
    // of the sale above.
    const int before = int(backend->ledger().journals().size());
    for (const QJsonObject& s : {quotation, suspended, held}) {
        ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"), sells(s))).ok());
    }
    EXPECT_EQ(backend->ledger().journals().size(), before);
    // The contact must not even appear with a zero balance, as nothing was posted for it.
    EXPECT_EQ(balanceOf(QStringLiteral("7")), std::nullopt);
    expectBooksAgree(QStringLiteral("6"));
}

TEST(LedgerTest, AnUnbalancedJournalIsRefused)
{
    Ledger ledger;
    // Debit 1000 against credit 999: a single cent of difference is enough to be refused.
    Journal uneven;
    uneven.kind = QStringLiteral("sale");
    uneven.lines = {JournalLine{accounts::kReceivable, 1000, 0, QStringLiteral("2")},
                    JournalLine{accounts::kSales, 0, 999, {}}};
    EXPECT_EQ(ledger.post(uneven), std::nullopt);
    // Both sides are −5 and would balance, so it is the sign of the amounts that gets this one
    // refused. The empty journal below also balances at zero and is refused all the same.
    Journal negative;
    negative.lines = {JournalLine{accounts::kReceivable, -5, 0, {}},
                      JournalLine{accounts::kSales, 0, -5, {}}};
    EXPECT_EQ(ledger.post(negative), std::nullopt);
    EXPECT_EQ(ledger.post(Journal{}), std::nullopt);
    EXPECT_TRUE(ledger.journals().isEmpty());

    Journal even = uneven;
    even.lines[1].credit = 1000;
    // The first accepted journal gets number 1, so the three refused ones have not used up any
    // numbers.
    EXPECT_EQ(ledger.post(even), 1);
    EXPECT_EQ(ledger.receivable(QStringLiteral("2")), 1000);
}

TEST_F(BooksLedgerTest, DemoBalancesComeFromTheReceivable)
{
    // A negative balance is money the company owes the customer.
    EXPECT_EQ(balanceOf(QStringLiteral("2")), 125.0);
    EXPECT_EQ(balanceOf(QStringLiteral("3")), -25.0);
    // A sale on account to Avery Chen moves both the balance and the credit used.
    ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"), sells(saleFor("2", 130.0)))).ok());
    // The 125.00 already owed plus 130.00 with no payment. Leaving out sale 1, the one just
    // posted, brings the credit used back to 125.00.
    EXPECT_EQ(balanceOf(QStringLiteral("2")), 255.0);
    EXPECT_DOUBLE_EQ(creditUsed(QStringLiteral("2")), 255.0);
    EXPECT_DOUBLE_EQ(creditUsed(QStringLiteral("2"), 1), 125.0);
    expectBooksAgree(QStringLiteral("2"));
}

TEST_F(BooksLedgerTest, NextInvoiceNumberWithAndWithoutNext)
{
    auto next = kbtest::wait(api().nextInvoiceNumber(3));
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.data().value_or(std::nullopt), QStringLiteral("INV-00001"));
    const auto asked = backend->exchanges(QStringLiteral("qb/next-invoice-number"));
    ASSERT_EQ(asked.size(), 1);
    // The location is sent when one is given; the call without one further down must leave the
    // parameter out entirely.
    EXPECT_EQ(QUrlQuery(asked.first().query).queryItemValue(QStringLiteral("location_id")),
              QStringLiteral("3"));

    ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"), sells(saleFor("2", 10.0)))).ok());
    next = kbtest::wait(api().nextInvoiceNumber());
    // Recording one sale moves the next number on by one, while asking for it alone does not
    // reserve it.
    EXPECT_EQ(next.data().value_or(std::nullopt), QStringLiteral("INV-00002"));
    EXPECT_FALSE(QUrlQuery(backend->exchanges(QStringLiteral("qb/next-invoice-number")).last().query)
                     .hasQueryItem(QStringLiteral("location_id")));

    backend->setNextInvoiceNumber(std::nullopt);
    next = kbtest::wait(api().nextInvoiceNumber());
    ASSERT_TRUE(next.ok());
    // The fallback "set" would appear if the answer had brought no data at all. Getting an empty
    // value instead shows that the backend answered and had no number to offer.
    EXPECT_EQ(next.data().value_or(QStringLiteral("set")), std::nullopt);
}

TEST_F(BooksLedgerTest, SalesListHoldsDraftsQuotationsAndSuspendedAmongFinals)
{
    QJsonObject draft = saleFor("2", 10.0);
    draft.insert("status", "draft");
    // The final sale is posted before the draft, and the expected order of the rows below depends
    // on that.
    ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"), sells(saleFor("2", 10.0)))).ok());
    ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"), sells(draft))).ok());
    const auto list = kbtest::wait(api().invoices(200));
    ASSERT_TRUE(list.ok());
    const QJsonArray rows = list.data().value_or(QJsonArray());
    // The two sales posted here, plus at least the demo company's quotation and suspended sale
    // that the loop looks for.
    ASSERT_GE(rows.size(), 4);
    // Newest first: the draft, then the final sale, then the demo company's.
    EXPECT_EQ(rows.at(0)["id"].toInt(), 2);
    EXPECT_EQ(rows.at(0)["status"].toString(), QStringLiteral("draft"));
    EXPECT_EQ(rows.at(1)["status"].toString(), QStringLiteral("final"));
    bool quotation = false;
    bool suspended = false;
    for (const QJsonValue& r : rows) {
        // The flag may arrive as the number 1 or as the text "1"; going through a variant makes
        // both compare equal.
        quotation |= r["is_quotation"].toVariant().toString() == QLatin1String("1");
        suspended |= r["is_suspend"].toVariant().toString() == QLatin1String("1");
    }
    EXPECT_TRUE(quotation);
    EXPECT_TRUE(suspended);
}

TEST_F(BooksLedgerTest, PaymentAccountsSettings)
{
    // The settings sit inside a data object, so the reader passed to the call unwraps it. A reply
    // without one would give an empty object and fail the checks below.
    const auto r = kbtest::wait(api().get<QJsonObject>(
        QStringLiteral("accounting/payment-accounts"),
        [](const QJsonValue& v) { return v.toObject().value("data").toObject(); }));
    ASSERT_TRUE(r.ok());
    const QJsonObject data = r.data().value_or(QJsonObject());
    EXPECT_TRUE(data.value("available").toBool());
    EXPECT_EQ(data.value("undeposited_account_id").toInt(), 8);
    EXPECT_FALSE(data.value("deposit_to").toArray().isEmpty());
}
