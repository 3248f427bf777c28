// The credit panel's figures and the on-account credit check's questions, without a display;
// and the panel as drawn for the cases that change what it shows.
#include "../retail/books_fixture.h"
#include "harness.h"
#include "retail/sales/credit_panel.h"
#include "retail/services/retail_fmt.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Figures = RetailCreditPanel::Figures;
using Status = RetailCreditPanel::Status;

CreditPosition limited(double limit, double used, std::optional<double> available)
{
    CreditPosition p;
    p.limit = limit;
    p.used = used;
    p.available = available;
    return p;
}

// Leaves limit and available at their defaults, which figures reads as a customer without a limit.
CreditPosition unlimited(double used)
{
    CreditPosition p;
    p.used = used;
    return p;
}

} // namespace

// Runs each position through figures and compares the status, icon, label and amount. All of them
// have a limit, so the kind must stay withLimit even when no available figure came with it.
TEST(CreditPanelTest, StatusFollowsWhatIsLeft)
{
    struct Case {
        const char* what;
        CreditPosition position;
        double total;
        bool onAccount;
        Status status;
        QString label;
        QString shown;
    };
    // 200 of 1,000 is 20% and low, while 250 is 25% and ok, so the cut lies between them. A total
    // of 900 changes nothing when it is not on account. In the last case 150 against 100 left is
    // over, yet the label and amount still show the $100.00 available before the sale.
    const Case cases[] = {
        {"200 of 1,000 left is low", limited(1000, 800, 200), 0, false, Status::low,
         QStringLiteral("Available"), QStringLiteral("$200.00")},
        {"250 of 1,000 left is fine", limited(1000, 750, 250), 0, false, Status::ok,
         QStringLiteral("Available"), QStringLiteral("$250.00")},
        {"another method ignores the document", limited(1000, 750, 250), 900, false, Status::ok,
         QStringLiteral("Available"), QStringLiteral("$250.00")},
        {"less than half a cent over still reads available", limited(1000, 1000.004, -0.004), 0,
         false, Status::low, QStringLiteral("Available"), QStringLiteral("$0.00")},
        {"a cent over", limited(1000, 1000.01, -0.01), 0, false, Status::over,
         QStringLiteral("Over by"), QStringLiteral("$0.01")},
        {"a limit without an available figure", limited(500, 0, std::nullopt), 0, false,
         Status::low, QStringLiteral("Available"), QStringLiteral("$0.00")},
        {"on account past what is left", limited(1000, 900, 100), 150, true, Status::over,
         QStringLiteral("Available"), QStringLiteral("$100.00")},
    };
    for (const Case& c : cases) {
        const Figures f = RetailCreditPanel::figures(c.position, c.total, c.onAccount);
        EXPECT_EQ(f.kind, Figures::Kind::withLimit) << c.what;
        EXPECT_EQ(f.status, c.status) << c.what;
        EXPECT_EQ(f.overIcon, c.status == Status::over) << c.what;
        EXPECT_EQ(f.availableLabel, c.label) << c.what;
        // Compared as formatted money, so -0.004 must read $0.00 with no minus sign, and -0.01
        // must read $0.01 beside "Over by".
        EXPECT_EQ(RetailFmt::money(f.availableShown), c.shown) << c.what;
    }
}

TEST(CreditPanelTest, AfterLineAndBarFollowTheDocumentOnAccount)
{
    // 150 charged against 100 left gives the $50.00 in the line.
    const Figures over = RetailCreditPanel::figures(limited(1000, 900, 100), 150, true);
    EXPECT_TRUE(over.afterOver);
    EXPECT_EQ(over.afterLine, QStringLiteral("This invoice puts them $50.00 over"));
    // Used 900/1000; the sale fills what is left and no more.
    EXPECT_EQ(over.usedWeight, 900);
    // The sale is cut from 150 to the 100 left, so the three weights still add up to the limit:
    // 900 + 100 + 0 = 1000.
    EXPECT_EQ(over.saleWeight, 100);
    EXPECT_EQ(over.restWeight, 0);

    const Figures left = RetailCreditPanel::figures(limited(1000, 900, 100), 60, true);
    EXPECT_FALSE(left.afterOver);
    EXPECT_EQ(left.afterLine, QStringLiteral("After this invoice · $40.00 left"));
    // 60 fits in the 100 left, so it is drawn whole and 40 remains: 900 + 60 + 40 = 1000.
    EXPECT_EQ(left.saleWeight, 60);
    EXPECT_EQ(left.restWeight, 40);

    // Same position and total as the first case; only the on-account flag differs, and it alone
    // removes the line and the sale segment.
    const Figures other = RetailCreditPanel::figures(limited(1000, 900, 100), 150, false);
    EXPECT_TRUE(other.afterLine.isEmpty());
    EXPECT_EQ(other.saleWeight, 0);

    const Figures empty = RetailCreditPanel::figures(limited(1000, 900, 100), 0.004, true);
    EXPECT_TRUE(empty.afterLine.isEmpty()) << "a total of half a cent or less shows no line";
}

TEST(CreditPanelTest, WithoutALimitItShowsWhatIsOwed)
{
    // Less than half a cent counts as nothing owing, while one cent is already a debt.
    const Figures nothing = RetailCreditPanel::figures(unlimited(0.004), 0, true);
    EXPECT_EQ(nothing.kind, Figures::Kind::unlimited);
    EXPECT_FALSE(nothing.owing);
    EXPECT_EQ(nothing.owingText, QStringLiteral("Nothing owing"));

    const Figures owing = RetailCreditPanel::figures(unlimited(0.01), 0, true);
    EXPECT_TRUE(owing.owing);
    EXPECT_EQ(owing.owingText, QStringLiteral("$0.01 owing"));

    // The walk-in flag wins over the limit: this position would otherwise show $1,000.00
    // available.
    CreditPosition walkIn = limited(1000, 0, 1000);
    walkIn.isWalkIn = true;
    EXPECT_EQ(RetailCreditPanel::figures(walkIn, 10, true).kind, Figures::Kind::hidden);
    EXPECT_EQ(RetailCreditPanel::figures(std::nullopt, 10, true).kind, Figures::Kind::hidden);
}

TEST(CreditPanelTest, DrawnPanel)
{
    // Even with nothing to show, build returns a widget; its zero maximum size keeps it from
    // taking room in a layout.
    std::unique_ptr<QWidget> hidden(RetailCreditPanel::build(std::nullopt, 10, true));
    EXPECT_EQ(hidden->maximumSize(), QSize(0, 0));

    int clicks = 0;
    // The total is 0, so the warning comes from the account alone, already one cent past its
    // limit.
    std::unique_ptr<QWidget> panel(
        RetailCreditPanel::build(limited(1000, 1000.01, -0.01), 0, true, [&] { ++clicks; }));
    EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("creditOverIcon")));
    // The object name ends in the label's text, so finding it also proves that the label reads
    // "Over by".
    const QLabel* value = panel->findChild<QLabel*>(QStringLiteral("creditValue_Over by"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text(), QStringLiteral("$0.01"));
    EXPECT_TRUE(panel->toolTip().startsWith(QStringLiteral("Their limit")));
    // A known size keeps the click at (5, 5) inside the panel.
    panel->resize(240, 120);
    panel->show();
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    // The bar has no sale segment when nothing is charged on account.
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("creditBarSale")));
}

TEST(CreditPanelTest, CreditCheckQuestions)
{
    // A limit of 0 is treated like no limit: neither is checked.
    EXPECT_FALSE(credit_check::checks(std::nullopt));
    EXPECT_FALSE(credit_check::checks(0));
    EXPECT_TRUE(credit_check::checks(500));

    EXPECT_FALSE(credit_check::overLimit(QStringLiteral("Avery Chen"), 500, 400, 100))
        << "reaching the limit exactly passes";
    // 400 + 100.01 = 500.01, one cent past the limit, while the 400 + 100 above only reaches it.
    const auto over = credit_check::overLimit(QStringLiteral("Avery Chen"), 500, 400, 100.01);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->title, QStringLiteral("Over credit limit"));
    EXPECT_EQ(over->text, QStringLiteral("Avery Chen owes $400.00 now; this sale takes them to "
                                         "$500.01 — over their $500.00 limit. Proceed anyway?"));

    const credit_check::Question unavailable =
        credit_check::unavailable(QStringLiteral("Avery Chen"), QStringLiteral("Server Error"));
    EXPECT_EQ(unavailable.title, QStringLiteral("Credit check unavailable"));
    EXPECT_EQ(unavailable.text, QStringLiteral("Could not fetch Avery Chen's balance (Server "
                                               "Error). Record this on-account sale anyway?"));
}

namespace {

class OpenBalanceTest : public retailtest::BooksTest {};

} // namespace

TEST_F(OpenBalanceTest, OpenBalanceIsTheContactsEntryOrNothingOwed)
{
    // Balances are keyed by contact id, with the amounts as text, so the reply has to be parsed
    // into a number.
    backend->setContactBalances(false, QJsonObject{{"2", "400.00"}}, QJsonObject{});
    const auto owed = kbtest::wait(api().contactOpenBalance(QStringLiteral("2")));
    ASSERT_TRUE(owed.ok());
    // The -1 fallback keeps an answer without data from passing as a real balance.
    EXPECT_DOUBLE_EQ(owed.data().value_or(-1), 400.00);

    // Contact 77 has no entry, which is a successful answer of 0 and not an error.
    const auto missing = kbtest::wait(api().contactOpenBalance(QStringLiteral("77")));
    ASSERT_TRUE(missing.ok());
    EXPECT_DOUBLE_EQ(missing.data().value_or(-1), 0.0);

    // A server failure must stay an error; read as 0, it would make the customer look free of
    // debt.
    backend->setAnswer(QStringLiteral("retail/contact-balances"),
                       books::Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Server Error"}}));
    const auto failed = kbtest::wait(api().contactOpenBalance(QStringLiteral("2")));
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.msg().value_or(QString()).isEmpty());
}
