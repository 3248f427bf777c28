// The accounting screen's general ledger against the books stand-in: the window and its reset,
// the search pause, one account on its own, and the account filter.
#include "../retail/books_fixture.h"
#include "retail/accounting/account_picker.h"
#include "retail/accounting/accounting_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/list_cache.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_period_picker.h"

#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

using books::Answer;

namespace {

// Key both for scripting the answer and for looking up the recorded exchanges, so requests(),
// settled() and lastQuery() look at ledger reads alone.
const QString kGlPath = QStringLiteral("accounting/general-ledger");

// Puts the ledger fields under "data" beside "success", so a test states just the fields it cares
// about.
QJsonObject answerOf(const QJsonObject& data)
{
    return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
}

// A label of the frame in view (the screen builds its frame anew on every change; the new one
// shows once events run).
bool showsTextStarting(const QWidget* w, const QString& text)
{
    kbtest::processEvents();
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        // isVisibleTo(w) leaves out labels under a hidden ancestor, so text in a frame that is no
        // longer in view does not count as a match.
        if (label->isVisibleTo(w) && label->text().startsWith(text)) {
            return true;
        }
    }
    return false;
}

// Holds one screen parented to the window, answered by the base class's backend. A test sets its
// answers or posts its journals first and then calls open(), because the screen sends its first
// read on opening.
class GeneralLedgerScreen : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The restore is waited for here so that it cannot still be running while a screen reads.
        kbtest::wait(ListCache::restore());
        window.resize(1200, 800);
    }

    void TearDown() override
    {
        // The screen goes before the base class tears down. Deleting it also takes it out of the
        // window's children, so the window does not delete it again, and a test that already
        // deleted it leaves null here, which delete accepts.
        delete screen;
        BooksTest::TearDown();
    }

    void open()
    {
        screen = new AccountingScreen(AccountingView::generalLedger, &nav, &window);
        window.show();
        // Both halves are needed: settled() is already true while no request has been recorded,
        // and a closed exchange does not yet mean the screen has taken in the answer.
        ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->loading && settled(); }));
    }

    int requests() const { return static_cast<int>(backend->exchanges(kGlPath).size()); }

    bool settled() const
    {
        for (const books::Exchange& e : backend->exchanges(kGlPath)) {
            // A closedAt of 0 marks an exchange that is still open. With no exchanges the loop is
            // skipped and the result is true, so later waits pair this with a request count.
            if (e.closedAt == 0) {
                return false;
            }
        }
        return true;
    }

    // Needs at least one recorded ledger read, since last() must not be called on an empty list.
    QUrlQuery lastQuery() const { return QUrlQuery(backend->exchanges(kGlPath).last().query); }

    RDataTable* table() const { return screen->findChild<RDataTable*>(); }

    RetailNavState nav;
    QWidget window;
    AccountingScreen* screen = nullptr;
};

} // namespace

// The limit starts at 2000 and grows by 1000 for each press of the button. A new period must start
// from 2000 again, not carry the 3000 over.
TEST_F(GeneralLedgerScreen, ShowMoreWidensTheWindowAndANewPeriodResetsIt)
{
    backend->setAnswer(kGlPath, Answer::json(200, answerOf(QJsonObject{
                                                      {"truncated", true},
                                                      {"rows_shown", 2000},
                                                      {"row_count", 5312},
                                                      {"balanced", true}})));
    open();
    // The default period is this month to today (the fake clock's 2026-01-15).
    EXPECT_EQ(lastQuery().toString(),
              QStringLiteral("start_date=2026-01-01&end_date=2026-01-15&limit=2000"));
    ASSERT_NE(table(), nullptr);
    EXPECT_TRUE(table()->options().subtitle.endsWith(
        QStringLiteral("PARTIAL — 2000 of 5312 lines. Filter by account or shorten the period "
                       "for a complete export.")));

    auto* more = screen->findChild<QPushButton*>(QStringLiteral("gl-more"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->text().endsWith(QStringLiteral("Show 1,000 more")));
    more->click();
    // The count alone turns true once the second request is recorded; the other two conditions
    // hold the test back until the answer has arrived and been taken in.
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests() == 2 && settled() && !screen->loading; }));
    EXPECT_EQ(lastQuery().queryItemValue(QStringLiteral("limit")), QStringLiteral("3000"));
    EXPECT_EQ(screen->glWindow, 3000);

    // The returned value is kept and waited for only after a chip is clicked, because the choice
    // in the dialog is what lets it finish.
    auto picking = screen->_pickRange();
    kbtest::processEvents();
    auto* picker = window.findChild<RPeriodPickerDialog*>();
    ASSERT_NE(picker, nullptr);
    // The chips share one object name, so the label tells them apart.
    for (QPushButton* chip : picker->findChildren<QPushButton*>(QStringLiteral("rperiod-chip"))) {
        if (chip->text() == QStringLiteral("Last month")) {
            chip->click();
        }
    }
    kbtest::wait(std::move(picking));
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests() == 3 && settled(); }));
    EXPECT_EQ(lastQuery().toString(),
              QStringLiteral("start_date=2025-12-01&end_date=2025-12-31&limit=2000"));
}

// Covers three ways a keystroke can end: one read for the last text, no read when the text comes
// back to the current search, and a plain ledger read when the text is blank.
TEST_F(GeneralLedgerScreen, SearchWaitsForAPauseAndReturningToTheCurrentSearchSendsNothing)
{
    open();
    ASSERT_EQ(requests(), 1);
    // Keystrokes inside the pause: one read, of the last text, trimmed.
    screen->_onLedgerSearch(QStringLiteral("r"));
    screen->_onLedgerSearch(QStringLiteral("ren"));
    screen->_onLedgerSearch(QStringLiteral(" rent "));
    kbtest::processEvents();
    EXPECT_EQ(requests(), 1);
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests() == 2 && settled() && !screen->loading; }));
    EXPECT_EQ(lastQuery().queryItemValue(QStringLiteral("search")), QStringLiteral("rent"));
    EXPECT_EQ(screen->glSearch, QStringLiteral("rent"));
    EXPECT_TRUE(showsTextStarting(screen, QStringLiteral("Nothing anywhere in the books matches \"rent\"")));
    RDataTable* search = screen->findChild<RDataTable*>(QStringLiteral("gl-search-table"));
    ASSERT_NE(search, nullptr);
    // The search table is a new widget, so its box has to be given the term again or the typed
    // text would vanish under the user.
    EXPECT_EQ(search->searchBox()->text(), QStringLiteral("rent"));

    // Typing away and back to the current search inside the pause sends nothing.
    screen->_onLedgerSearch(QStringLiteral("ren"));
    screen->_onLedgerSearch(QStringLiteral("rent"));
    // A request that never comes cannot be polled for, so the test sleeps for longer than the
    // pause and then counts.
    QTest::qWait(600);
    EXPECT_EQ(requests(), 2);

    // Only spaces is no search: back to the ledger.
    screen->_onLedgerSearch(QStringLiteral("   "));
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests() == 3 && settled() && !screen->loading; }));
    EXPECT_FALSE(lastQuery().hasQueryItem(QStringLiteral("search")));
    EXPECT_EQ(screen->findChild<RDataTable*>(QStringLiteral("gl-search-table")), nullptr);
}

// A search still waiting out its pause has to end with the screen; if it fired later, the count
// would be 2.
TEST_F(GeneralLedgerScreen, ASearchPendingWhenTheScreenClosesSendsNothing)
{
    open();
    screen->_onLedgerSearch(QStringLiteral("rent"));
    delete screen;
    // Cleared so that TearDown does not delete the same screen twice.
    screen = nullptr;
    QTest::qWait(600);
    EXPECT_EQ(requests(), 1);
}

TEST_F(GeneralLedgerScreen, TheAccountFilterNarrowsToOneAccountOnItsOwnAndClearWidensAgain)
{
    books::Journal rent;
    rent.kind = QStringLiteral("journal");
    rent.date = QDate(2026, 1, 5);
    // Amounts are in cents: 500.00 debited to Rent and 500.00 credited to the bank account, so the
    // whole ledger balances while Rent alone does not.
    rent.lines = {{"Rent", 50000, 0, {}}, {"Operating Chequing", 0, 50000, {}}};
    ASSERT_TRUE(backend->ledger().post(rent));
    // The books assign the id, so it is looked up after posting and not written into the test.
    const int rentId = backend->ledger().accountNamed(QStringLiteral("Rent"))->id;
    open();
    auto* button = screen->findChild<QPushButton*>(QStringLiteral("gl-account"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().endsWith(QStringLiteral("All accounts")));
    EXPECT_TRUE(showsTextStarting(screen, QStringLiteral("Balanced — debits equal credits at ")));

    // Runs one full pass through the picker: start it, let the dialog appear, make the choice,
    // then wait for the picker to finish and for the read that follows.
    const auto pick = [&](const std::function<void(AccountPickerDialog*)>& choose) {
        auto picking = screen->_pickLedgerAccount();
        kbtest::processEvents();
        auto* picker = window.findChild<AccountPickerDialog*>();
        ASSERT_NE(picker, nullptr);
        choose(picker);
        kbtest::wait(std::move(picking));
        ASSERT_TRUE(kbtest::waitUntil([&] { return settled() && !screen->loading; }));
    };
    // Widened by hand so that the reset to 2000 after choosing an account can be seen; at the
    // default the check would pass without any reset.
    screen->glWindow = 3000;
    pick([&](AccountPickerDialog* picker) {
        const QList<QJsonObject> matches = picker->matches();
        // pickMatch() takes a position in the offered list, so the id is first turned into an
        // index.
        for (int i = 0; i < matches.size(); ++i) {
            if (matches[i].value(QStringLiteral("id")).toInt() == rentId) {
                picker->pickMatch(i);
                return;
            }
        }
        ADD_FAILURE() << "Rent is not offered";
    });
    EXPECT_EQ(screen->glAccountId, rentId);
    EXPECT_EQ(screen->glWindow, 2000);
    EXPECT_EQ(lastQuery().queryItemValue(QStringLiteral("account_id")), QString::number(rentId));
    EXPECT_TRUE(showsTextStarting(
        screen, QStringLiteral("Rent on its own — debits and credits are not expected to match "
                               "inside one account. ")));
    // The frame was built anew for the filter, so the earlier pointer must not be used and the
    // button is looked up again.
    button = screen->findChild<QPushButton*>(QStringLiteral("gl-account"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().endsWith(QStringLiteral(" Rent")));

    pick([](AccountPickerDialog* picker) { picker->clear(); });
    // Clearing leaves the optional empty, and the next request then omits account_id altogether.
    EXPECT_FALSE(screen->glAccountId);
    EXPECT_FALSE(lastQuery().hasQueryItem(QStringLiteral("account_id")));
}
