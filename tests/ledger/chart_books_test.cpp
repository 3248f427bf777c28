// The chart and the trial balance over the books stand-in's demo company: figures computed from
// its journals and its per-location reading.
#include "../retail/books_fixture.h"

#include "retail/accounting/accounting_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_fmt.h"

#include <QLabel>

namespace {

// Reads the demo company's trial balance through the API and through the screen, and checks the
// screen's verdict against the API's totals. The demo books are built for the test clock's date,
// and the expected amounts are computed from a reading instead of being written down. The list
// cache must be cleared whenever the backend's settings change, or a new screen could show the
// earlier answer.
class DemoBooksTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        kbtest::wait(ListCache::restore());
        backend->addDemoBooks(kbtest::clock().now().date());
    }

    // The verdict's text as the trial balance shows it.
    QString verdictShown()
    {
        // A new screen for each reading, so that it loads under the backend's current settings.
        AccountingScreen screen(AccountingView::trialBalance, &nav);
        EXPECT_TRUE(kbtest::waitUntil([&] { return !screen.loading; }));
        auto* verdict = screen.findChild<QWidget*>("tb-verdict");
        QString text;
        // Joins the verdict's labels without a separator; if there is no verdict the text is empty
        // and the comparison fails.
        for (const QLabel* l : verdict ? verdict->findChildren<QLabel*>() : QList<QLabel*>()) {
            text += l->text();
        }
        return text;
    }

    QJsonObject trialBalance()
    {
        const QString today = kbtest::clock().now().date().toString("yyyy-MM-dd");
        const auto r = kbtest::wait(api().accountingTrialBalance("2026-01-01", today));
        EXPECT_TRUE(r.ok());
        return r.data().value_or(QJsonObject());
    }

    RetailNavState nav;
};

TEST_F(DemoBooksTest, TheDemoYearBalancesAndOneLocationIsStatedNotJudged)
{
    const QJsonObject tb = trialBalance();
    const double debit = tb.value("total_debit").toDouble();
    ASSERT_GT(debit, 0);
    EXPECT_EQ(verdictShown(), "Balanced — debits equal credits at " + RetailFmt::money(debit));

    ListCache::clear();
    backend->setBooksLocation(1);
    EXPECT_EQ(verdictShown(),
              "One location on its own need not balance — an inter-store movement has a leg in "
              "each. Debits " +
                  RetailFmt::money(trialBalance().value("total_debit").toDouble()) +
                  " vs credits " +
                  RetailFmt::money(trialBalance().value("total_credit").toDouble()) +
                  ", stated not judged.");

    ListCache::clear();
    backend->setBooksLocation(std::nullopt);
    backend->setTrialBalanceVerdictOmitted(true); // a missing verdict is judged
    // The omitted verdict decides, not the totals: the difference is 0 and the books are still
    // called out of balance.
    EXPECT_TRUE(verdictShown().startsWith("OUT OF BALANCE by " + RetailFmt::money(0)));
}

} // namespace
