// The cheque register against the books stand-in: the post-dated rule, the window and
// direction chips and what they ask, the post-dated tile, and failed fetches under a new choice
// and after a good one.
#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "books_backend/books_pay_bills.h"
#include "retail/payments/cheques_screen.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Every value goes in as text, the amount included, and the party is the same for each row, so
// tests tell rows apart by number, date, direction and amount.
QJsonObject chequeRow(const QString& number, const QString& paidOn, const QString& direction,
                      const QString& amount)
{
    return QJsonObject{{"cheque_number", number},
                       {"paid_on", paidOn},
                       {"direction", direction},
                       {"amount", amount},
                       {"party", "Harbour Cafe"}};
}

// The trailing underscore keeps the name off the reserved word register. Totals are not summed
// from the rows: they go out exactly as the caller gives them, and are an empty object by default.
books::Answer register_(const QJsonArray& rows, const QJsonObject& totals = {})
{
    return books::Answer::json(200, QJsonObject{{"data", rows}, {"totals", totals}});
}

QString ymd(const QDate& d)
{
    return d.toString("yyyy-MM-dd");
}

class ChequesScreenTest : public retailtest::BooksTest {
protected:
    // Expected dates are built from the machine's current date, so the test clock is set to the
    // same moment before any screen exists. The list cache is reached through static calls and
    // could hold rows from an earlier test, which would hide what a failed fetch really leaves
    // behind.
    void SetUp() override
    {
        BooksTest::SetUp();
        kbtest::clock().setWallTime(QDateTime::currentDateTime());
        shelltest::signInOwner();
        ListCache::invalidate(ChequesScreen::kCacheKey);
        window.resize(1280, 800);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        delete screen.data();
        ListCache::invalidate(ChequesScreen::kCacheKey);
        BooksTest::TearDown();
    }

    // Opening starts the first load, so a test must set its answers before calling this. A load
    // that never ends is recorded as a failure, but the screen is still returned.
    ChequesScreen* open()
    {
        screen = new ChequesScreen(&window);
        window.layout()->addWidget(screen);
        window.show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !screen->_loading; }));
        return screen;
    }

    // Read loadSequence() before the action and pass it here. The asserts leave only this helper
    // when they fail, not the test that called it.
    void settle(int loadsBefore)
    {
        // Looking at _loading alone could pass at once, before the new load has begun, so the
        // sequence must also have moved past the count taken earlier.
        ASSERT_TRUE(kbtest::waitUntil(
            [&] { return screen->loadSequence() > loadsBefore && !screen->_loading; }));
        // The last load's answer has arrived once its request is answered.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            const auto& ex = backend->exchanges();
            return !ex.isEmpty() && ex.last().status != 0;
        }));
        kbtest::processEvents();
    }

    // Gives null when no tile has that name, and callers use the result unchecked, so a renamed
    // tile crashes the test instead of failing it.
    RStatTile* tile(const char* name) const { return screen->findChild<RStatTile*>(name); }

    QWidget window;
    // The window owns the screen as its parent. QPointer turns null once the widget is destroyed,
    // which keeps the delete in TearDown from running twice on one object.
    QPointer<ChequesScreen> screen;
};

// With now at 15:00 on 5 March, a bare "2026-03-05" is not ahead while "2026-03-06" is. With a
// time given, one second past 15:00 is enough, written with a space or a T. Unreadable or empty
// text counts as not post-dated.
TEST(ChequesPostDatedRule, OnlyAMomentAfterNowIsPostDated)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(15, 0));
    struct Case {
        QString paidOn;
        bool postDated;
    };
    const QList<Case> cases = {
        {"2026-03-05", false},
        {"2026-03-06", true},
        {"2026-03-05 15:00:01", true},
        {"2026-03-05 14:59:00", false},
        {"2026-03-05T16:00:00", true},
        {"soon", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChequesScreen::_isPostDated(QJsonObject{{"paid_on", c.paidOn}}, now), c.postDated)
            << c.paidOn.toStdString();
    }
}

TEST_F(ChequesScreenTest, ChipsAskTheirWindowAndDirection)
{
    open();
    QUrlQuery first(backend->exchanges().last().query);
    EXPECT_EQ(first.queryItemValue("start_date"), ymd(QDate::currentDate().addDays(-90)));
    EXPECT_FALSE(first.hasQueryItem("direction"));

    // Taken before the click, since settle() compares against it; read afterwards, it could
    // already include the new load and the wait would never end.
    int before = screen->loadSequence();
    QTest::mouseClick(screen->findChild<RFilterChip*>("chequesChip_1 yr"), Qt::LeftButton);
    settle(before);
    before = screen->loadSequence();
    QTest::mouseClick(screen->findChild<RFilterChip*>("chequesChip_Paid out"), Qt::LeftButton);
    settle(before);
    const books::Exchange& last = backend->exchanges().last();
    EXPECT_EQ(last.path, "retail/cheques");
    const QUrlQuery q(last.query);
    EXPECT_EQ(q.queryItemValue("direction"), "out");
    EXPECT_EQ(q.queryItemValue("per_page"), "200");
    // "1 yr" means 365 days back, not the same date last year.
    EXPECT_EQ(q.queryItemValue("start_date"), ymd(QDate::currentDate().addDays(-365)));
    // 31536000 seconds is 365 days of 86400 seconds: the window also reaches ahead, or post-dated
    // cheques would fall outside it.
    EXPECT_EQ(q.queryItemValue("end_date"),
              ymd(QDateTime::currentDateTime().addSecs(31536000).date()));
    EXPECT_EQ(ChequesScreen::signatureFor(screen->_days, screen->_direction),
              "cheques|d=365|dir=out");
    // The cache entry is filed under both choices, so rows fetched for one window and direction
    // are not taken for those of another.
    EXPECT_TRUE(ListCache::getMap(ChequesScreen::kCacheKey, "cheques|d=365|dir=out"));
    EXPECT_TRUE(screen->findChild<RFilterChip*>("chequesChip_Paid out")->isSelected());
    // The window chip stays selected after the direction click: the two groups hold their choices
    // independently.
    EXPECT_TRUE(screen->findChild<RFilterChip*>("chequesChip_1 yr")->isSelected());
}

TEST_F(ChequesScreenTest, PostDatedChequesAreTotalledApartAndDimmed)
{
    const QDate today = QDate::currentDate();
    backend->setAnswer("retail/cheques",
                       register_({chequeRow("4410", ymd(today.addDays(3)), "in", "100"),
                                  chequeRow("1003", ymd(today.addDays(9)), "out", "40"),
                                  chequeRow("", ymd(today), "", "12"),
                                  QJsonObject{{"ref_no", "B-7"}, {"paid_on", "later"}}},
                                 QJsonObject{{"in", "100.00"}, {"out", "52.00"}}));
    open();
    kbtest::processEvents();
    // 100 received plus 40 paid out: the tile adds both directions together and leaves out the row
    // dated today and the one whose date cannot be read.
    EXPECT_EQ(tile("chequesPostDated")->valueText()->text(), RetailFmt::money(140));
    ASSERT_TRUE(tile("chequesPostDated")->subText());
    EXPECT_EQ(tile("chequesPostDated")->subText()->text(), "2 not yet due");
    EXPECT_EQ(tile("chequesReceived")->valueText()->text(), RetailFmt::money(100));
    // Matches the 52.00 in the answer's totals, which is the 40 going out plus the 12 that has no
    // direction.
    EXPECT_EQ(tile("chequesPaidOut")->valueText()->text(), RetailFmt::money(52));
    const QList<RRow> rows = screen->table()->options().rows;
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows.at(0).dimmed);
    EXPECT_TRUE(rows.at(1).dimmed);
    EXPECT_FALSE(rows.at(2).dimmed); // dated today
    EXPECT_FALSE(rows.at(3).dimmed); // unreadable date
    EXPECT_EQ(rows.at(2).cells.at(0).text, "—");
    EXPECT_EQ(rows.at(2).cells.at(5).text, "Paid out"); // no direction reads as paid out
    EXPECT_EQ(rows.at(3).cells.at(1).text, "—");
    EXPECT_EQ(rows.at(3).cells.at(3).text, "B-7");
}

TEST_F(ChequesScreenTest, FailuresNeverLeaveAnotherChoicesRows)
{
    // The script holds a single answer, which the opening load uses up; the 500 set after it meets
    // the later loads.
    backend->script("retail/cheques", {register_({chequeRow("1", "2026-01-01", "in", "5")},
                                                 QJsonObject{{"in", "5.00"}})});
    open();
    ASSERT_EQ(screen->_rows.size(), 1);
    backend->setAnswer("retail/cheques",
                       books::Answer::json(500, QJsonObject{{"msg", "Books are offline."}}));

    // The same choice again: the rows stay, with the notice.
    int before = screen->loadSequence();
    kbtest::wait(screen->_load());
    EXPECT_EQ(screen->_rows.size(), 1);
    ASSERT_TRUE(screen->findChild<QWidget*>("chequesStaleNotice"));

    // A new window with nothing cached: the old rows and totals go, the red text shows.
    before = screen->loadSequence();
    // SetUp emptied the cache and only the default window has loaded since, so 30 days has no
    // cached rows to fall back on.
    screen->_setDays(30);
    settle(before);
    EXPECT_TRUE(screen->_rows.isEmpty());
    EXPECT_TRUE(screen->_totals.isEmpty());
    auto* error = screen->findChild<QLabel*>("chequesError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Books are offline.");
    EXPECT_FALSE(screen->findChild<QWidget*>("chequesStaleNotice"));
}

TEST_F(ChequesScreenTest, TheDemoRegisterHoldsChequesPaidByPayBills)
{
    using namespace books::paybills;
    backend->addDemoPostDatedCheques();
    backend->addDemoBills();
    RetailPayTransactionArgs args;
    // A minute in the past keeps this cheque from counting as post-dated, so it must be absent
    // from that tile and not dimmed.
    args.paidOn = QDateTime::currentDateTime().addSecs(-60).toString("yyyy-MM-dd HH:mm:ss");
    args.chequeNumber = "1005";
    const RetailResult<QJsonObject> paid = kbtest::wait(RetailApi::instance().payTransaction(
        kChequeAccount, QString(), "cheque", QString(), kPaper30Days, 100.0, args));
    ASSERT_TRUE(paid.ok());
    open();
    kbtest::processEvents();
    // Two demo cheques lie ahead: 100.00 received and 40.00 paid out.
    EXPECT_EQ(tile("chequesPostDated")->valueText()->text(), RetailFmt::money(140));
    EXPECT_EQ(tile("chequesPostDated")->subText()->text(), "2 not yet due");
    EXPECT_EQ(tile("chequesReceived")->valueText()->text(), RetailFmt::money(175.5));
    // The same figure as the post-dated tile, by another sum: the 40.00 demo cheque plus the
    // 100.00 paid above.
    EXPECT_EQ(tile("chequesPaidOut")->valueText()->text(), RetailFmt::money(140));
    const QList<RRow> rows = screen->table()->options().rows;
    // Looked up by cheque number, so the test does not depend on row order; value(0) also copes
    // with a row that has no cells.
    const auto written = std::find_if(
        rows.begin(), rows.end(), [](const RRow& r) { return r.cells.value(0).text == "1005"; });
    ASSERT_NE(written, rows.end());
    EXPECT_EQ(written->cells.value(2).text, "Island Paper Co");
    EXPECT_EQ(written->cells.value(3).text, "B-9111");
    EXPECT_EQ(written->cells.value(5).text, "Paid out");
    EXPECT_FALSE(written->dimmed);
}

} // namespace
