// The period chooser and its dialogs, and the party picker over the till's database and the
// books stand-in (local at once, the books after a pause, the latest search wins).
#include "../retail/books_fixture.h"
#include "books_backend/books_catalogue.h"
#include "diagnostics/safe_run.h"
#include "platform/fake_clock.h"
#include "retail/quick_keys.h"
#include "retail/reports/report_party_picker.h"
#include "retail/reports/report_period_picker.h"
#include "retail/widgets/r_date_range_grid.h"
#include "retail/widgets/r_period_picker.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_manager.h"
#include "widgets/overlay_layer.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Matches a part of the button's text, with its exact case, and returns the first hit. Hidden
// buttons are passed over, so one left in a closed dialog is not picked, and null means that no
// visible button fits.
QPushButton* buttonNamed(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->text().contains(text)) {
            return b;
        }
    }
    return nullptr;
}

// Unlike the button search, this wants the whole text to be equal.
bool showsText(QWidget* root, const QString& text)
{
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->isVisible() && l->text() == text) {
            return true;
        }
    }
    return false;
}

// ---- the period chooser

TEST(ReportPeriodPicker, RollingChipsAMenuOfTheRestAndTwoDatesLeftToTheOwner)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 2, 10), QTime(9, 0)));
    const ReportPeriods periods(4);
    const QList<ReportPeriod> presets = periods.presets();
    // Records what the chooser reports. An entry without a value is the request for two dates,
    // which the owner has to ask for itself.
    std::vector<std::optional<ReportPeriod>> told;
    ReportPeriodPicker picker(periods, ReportPeriod::rollingDays(30),
                              [&told](std::optional<ReportPeriod> p) { told.push_back(p); });
    QStringList chips;
    QList<bool> selected;
    for (RFilterChip* c : picker.chips()) {
        chips << c->label();
        selected << c->isSelected();
    }
    EXPECT_EQ(chips, QStringList({"7d", "30d", "90d"}));
    // The chip that matches the starting value of 30 days is the selected one.
    EXPECT_EQ(selected, QList<bool>({false, true, false}));
    // While a chip holds the value, the menu button shows its general caption. Further down, a
    // period without a chip puts its own label there.
    EXPECT_EQ(picker.menuButton()->text(), "Quarter, month, year");
    EXPECT_EQ(picker.menuButton()->toolTip(), "Months, quarters and years");

    QTest::mouseClick(picker.chips().at(0), Qt::LeftButton);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.back(), ReportPeriod::rollingDays(7));

    // The menu: a heading that cannot be chosen, the six other presets, a divider, two dates.
    const QList<QAction*> lines = picker.menu()->actions();
    // One heading, six presets, one divider and the line for two dates make nine.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.at(0)->text(), "PERIODS YOU CAN FILE FROM");
    EXPECT_FALSE(lines.at(0)->isEnabled());
    EXPECT_TRUE(lines.at(7)->isSeparator());
    EXPECT_EQ(lines.at(8)->text(), "Pick two dates\u2026");
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(lines.at(i)->text(), presets.at(i + 2).label);
        EXPECT_FALSE(lines.at(i)->isChecked());
    }
    lines.at(8)->trigger();
    ASSERT_EQ(told.size(), 2u);
    // The chooser opens no dialog here; it reports an empty value and leaves the dates to its
    // owner.
    EXPECT_FALSE(told.back().has_value());
    lines.at(2)->trigger();
    EXPECT_EQ(told.back(), presets.at(4));

    // Periods compare by their ends: the quick "Last month" ticks January's line.
    const ReportPeriod lastMonth = ReportPeriods::quickPresets(4, QDate(2026, 2, 10)).at(5);
    ASSERT_EQ(lastMonth.label, "Last month");
    picker.setValue(lastMonth);
    EXPECT_EQ(picker.menuButton()->text(), "Last month");
    // January has no chip, so the earlier selection must be gone.
    for (RFilterChip* c : picker.chips()) {
        EXPECT_FALSE(c->isSelected());
    }
    QStringList ticked;
    for (QAction* a : picker.menu()->actions()) {
        if (a->isChecked()) {
            ticked << a->text();
        }
    }
    EXPECT_EQ(ticked, QStringList({"January 2026"}));
}

TEST(ReportPeriodPicker, ChipTexts)
{
    // The short form is made from the label. A label that is not one of the rolling windows passes
    // through unchanged.
    const QList<std::pair<const char*, const char*>> cases{{"Last 7 days", "7d"},
                                                           {"Last 90 days", "90d"},
                                                           {"Last 12 months", "1y"},
                                                           {"This month", "This month"}};
    for (const auto& [label, chip] : cases) {
        EXPECT_EQ(ReportPeriodPicker::chipText(label), chip) << label;
    }
}

TEST(PeriodDialog, MonthCardsAndLastMonthEndAtTheCloseOfTheirLastDay)
{
    // The day is handed to the state directly, so this test leaves the shared clock alone.
    const QDateTime now(QDate(2025, 5, 10), QTime(14, 0));
    RPeriodPickerState s(std::nullopt, 1, now);
    // Months count from 0, so this taps March and then January. The range still runs forward, from
    // 1 January to the end of March, whichever month was tapped first.
    s._tapMonth(2);
    s._tapMonth(0);
    EXPECT_EQ(s._start(), QDate(2025, 1, 1).startOfDay());
    EXPECT_EQ(s._end(), QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59)));
    // With a full range in place, a tap on February moves the end to the 28th, the last day of
    // that month in 2025.
    s._tapMonth(1);
    EXPECT_EQ(s._end(), QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59)));
    // The second chip is the month before the given day: April, for 10 May.
    EXPECT_EQ(s.chips().at(1).range,
              (RPeriodRange{QDate(2025, 4, 1).startOfDay(),
                            QDateTime(QDate(2025, 4, 30), QTime(23, 59, 59))}));
}

// Gives a test a real, shown window for the dialogs to stand on.
class PickerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1000, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override
    {
        // Closes what a test has left open, then lets the pending events run while the window
        // still exists.
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
    }
    // Waits until a child of this type is on screen. findChild() returns the first match, so this
    // suits the first opening of a dialog. When the same kind is opened again, the tests look
    // through all matches for the visible one.
    template <typename T> T* waitFor()
    {
        T* found = nullptr;
        kbtest::waitUntil([&] {
            found = window.findChild<T*>();
            return found && found->isVisible();
        });
        return found;
    }
    QWidget window;
};

TEST_F(PickerWindow, ExactDatesCancelledKeepTheDialogAndChosenCloseIt)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2025, 5, 10), QTime(14, 0)));
    // An empty answer can also mean a cancel, so a separate flag tells that the call has ended.
    bool done = false;
    std::optional<RPeriodRange> answer;
    const RPeriodRange initial{QDate(2025, 2, 1).startOfDay(),
                               QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59))};
    // Starts the dialog without waiting for it. The coroutine rests at its co_await while the test
    // goes on to click, and fills the two variables when the dialog closes.
    diagnostics::safeRun([this, &done, &answer, initial]() -> QCoro::Task<void> {
        answer = co_await showPeriodPicker(QPointer<QWidget>(&window), initial);
        done = true;
    });
    auto* dialog = waitFor<RPeriodPickerDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("rperiod-exact"), Qt::LeftButton);
    auto* grid = waitFor<RDateRangeGridDialog>();
    ASSERT_NE(grid, nullptr);
    // The grid opens on the start of the range that was handed in.
    EXPECT_EQ(grid->choice().start, QDate(2025, 2, 1));
    QTest::mouseClick(buttonNamed(grid, "Cancel"), Qt::LeftButton);
    kbtest::processEvents();
    // Cancelling the grid leads back to the period dialog, which stays open and has given no
    // answer yet.
    EXPECT_FALSE(done);
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->findChild<QPushButton*>("rperiod-exact"), Qt::LeftButton);
    grid = nullptr;
    // The cancelled grid may still be among the window's children, so the visible one is searched
    // for.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        for (auto* g : window.findChildren<RDateRangeGridDialog*>()) {
            grid = g->isVisible() ? g : grid;
        }
        return grid != nullptr;
    }));
    // The first click sets the start and the second the end.
    grid->clickDay(QDate(2025, 3, 3));
    grid->clickDay(QDate(2025, 3, 9));
    QTest::mouseClick(buttonNamed(grid, "Save"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    ASSERT_TRUE(answer.has_value());
    // The chosen days widen to whole days, from midnight on the 3rd to the last second of the 9th.
    EXPECT_EQ(*answer, (RPeriodRange{QDate(2025, 3, 3).startOfDay(),
                                     QDateTime(QDate(2025, 3, 9), QTime(23, 59, 59))}));
}

TEST_F(PickerWindow, TwoDatesStartFromTheCurrentPeriodAndACancelGivesNothing)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2025, 5, 10), QTime(14, 0)));
    const ReportPeriod current = ReportPeriod::month(2025, 4);
    // Two layers: the outer one says whether the call has ended, the inner one whether a period
    // was chosen.
    std::optional<std::optional<ReportPeriod>> answer;
    // Kept under a name because the test runs it twice, once to cancel and once to save.
    const auto ask = [this, &answer, current]() -> QCoro::Task<void> {
        answer = co_await pickCustomPeriod(QPointer<QWidget>(&window), current);
    };
    diagnostics::safeRun(ask);
    auto* grid = waitFor<RDateRangeGridDialog>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->choice().start, QDate(2025, 4, 1));
    EXPECT_TRUE(showsText(grid, "THE PERIOD THIS REPORT COVERS"));
    QTest::mouseClick(buttonNamed(grid, "Cancel"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return answer.has_value(); }));
    // The call has ended, but without a period.
    EXPECT_FALSE(answer->has_value());

    // Without this the second wait would pass at once on the answer to the first call.
    answer.reset();
    diagnostics::safeRun(ask);
    grid = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        for (auto* g : window.findChildren<RDateRangeGridDialog*>()) {
            grid = g->isVisible() ? g : grid;
        }
        return grid != nullptr;
    }));
    grid->clickDay(QDate(2025, 4, 7));
    grid->clickDay(QDate(2025, 4, 20));
    QTest::mouseClick(buttonNamed(grid, "Save"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    // Periods compare by their dates and not by kind, so the kind gets a check of its own below.
    EXPECT_EQ(**answer, ReportPeriod::custom(QDate(2025, 4, 7), QDate(2025, 4, 20)));
    EXPECT_EQ((*answer)->kind, ReportPeriodKind::custom);
}

// ---- the party picker

class PartyPickerTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the tests need its backend and the till's database.
        retailtest::BooksTest::SetUp();
        window.resize(900, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // The dialog goes before the base is taken down, so that it does not outlive the backend
        // it searches. Tests that open no dialog of their own leave the pointer null, which delete
        // accepts.
        delete dialog;
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        retailtest::BooksTest::TearDown();
    }
    // Writes straight into the till's contacts table. The default deletedAt is an invalid
    // QVariant, which is bound as NULL and marks a contact that is still there.
    void localContact(int id, int business, const QString& type, const QString& name,
                      const QVariant& deletedAt = {}, const QString& mobile = {})
    {
        LocalDB db;
        const auto r = kbtest::wait(
            db.updateTable("INSERT INTO contacts (id, business_id, type, name, deleted_at, mobile) "
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           {id, business, type, name, deletedAt, mobile}));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
    // Opens the dialog directly, without the function that callers use, so a test can read its
    // state. It returns once the local contacts are loaded.
    void open(bool supplier, std::optional<qint64> current = {})
    {
        dialog = new _PartyPickerDialog(supplier, current, &window);
        dialog->setOnDone([this](std::optional<ReportParty> a) { answers << a; });
        dialog->show();
        ASSERT_TRUE(kbtest::waitUntil([this] { return !dialog->loading(); }));
    }
    // Replaces the whole text in a single change, unlike typing it key by key.
    void type(const QString& text) { dialog->queryField()->setText(text); }
    // Moves the fake clock and then lets the events run, so that a search whose pause has just
    // ended is really sent.
    void settle(std::chrono::milliseconds ms)
    {
        kbtest::clock().advance(ms);
        QCoreApplication::processEvents();
    }
    QStringList shownNames() const
    {
        QStringList out;
        for (const QJsonObject& r : dialog->results()) {
            out << r.value("name").toString();
        }
        return out;
    }

    QWidget window;
    _PartyPickerDialog* dialog = nullptr;
    // Collects the answers, so a test can also see how often the dialog answered.
    QList<std::optional<ReportParty>> answers;
};

TEST_F(PartyPickerTest, ListsOneKindOfThisBusinessByNameAndSpeaksOfVendors)
{
    localContact(1, 1, "customer", "bob");
    localContact(2, 1, "supplier", "Alice", {}, "555-0101");
    localContact(3, 1, "both", "carl");
    localContact(4, 2, "supplier", "Dan (other business)");
    localContact(5, 1, "supplier", "Eve (deleted)", "2024-01-01 10:00:00");
    localContact(6, 1, "supplier", "Fay", "null");
    open(true);
    // Bob is just a customer, Dan belongs to business 2 and Eve has a deletion date. "both" counts
    // as a vendor, and the text "null" in deleted_at counts as not deleted. The order ignores
    // case; otherwise "carl" would come after "Fay".
    EXPECT_EQ(shownNames(), QStringList({"Alice", "carl", "Fay"}));
    QStringList subtitles;
    for (QLabel* l : dialog->findChildren<QLabel*>("report_party_subtitle")) {
        subtitles << l->text();
    }
    // Alice alone has a phone number, and contacts without one get no second line.
    EXPECT_EQ(subtitles, QStringList({"555-0101"}));
    EXPECT_TRUE(showsText(dialog, "All vendors"));
    // Nothing chosen yet: the line for all parties carries the mark.
    EXPECT_TRUE(dialog->allRow()->findChild<QRadioButton*>("report_party_mark")->isChecked());

    // One or two characters filter here and ask the books nothing.
    type("ca");
    EXPECT_EQ(shownNames(), QStringList({"carl"}));
    type("x");
    EXPECT_EQ(dialog->emptyText(), "No vendor matches that.");
    // Well past the pause, so a search that was merely waiting would have been sent by now.
    settle(1000ms);
    EXPECT_TRUE(backend->contactSearches().isEmpty());
}

TEST_F(PartyPickerTest, ThreeCharactersAskTheBooksOnceAfterThePauseAndAddWhatIsNotHere)
{
    // The same id is used in the books and on the till, which lets the dialog see that both
    // results are one contact.
    const int both = backend->catalogue()
                         .addContact({{"name", "Quay Bakers"}, {"type", "both"}})
                         .value("id")
                         .toInt();
    localContact(both, 1, "both", "Quay Bakers");
    localContact(40, 1, "customer", "Anna Quayle");
    // A contact is already chosen here, which decides the mark checked further down.
    open(false, both);
    type("qu");
    settle(1000ms);
    EXPECT_TRUE(backend->contactSearches().isEmpty());
    type("qua");
    // The second text arrives 200 ms into the pause and starts it again. After 349 ms more, 549 ms
    // since "qua", nothing has been sent yet; one more millisecond completes the 350 and sends a
    // single search, for "quay".
    settle(200ms);
    type("quay");
    settle(349ms);
    EXPECT_TRUE(backend->contactSearches().isEmpty());
    settle(1ms);
    ASSERT_TRUE(kbtest::waitUntil(
        [this] { return !dialog->searching() && !dialog->remoteMatches().isEmpty(); }));
    ASSERT_EQ(backend->contactSearches().size(), 1);
    const QUrlQuery q = backend->contactSearches().first();
    EXPECT_EQ(q.queryItemValue("type"), "customer");
    EXPECT_EQ(q.queryItemValue("name"), "quay");
    // The contact found both ways keeps its local place; the one this till has not synced
    // comes after the local ones.
    EXPECT_EQ(shownNames(), QStringList({"Anna Quayle", "Quay Bakers", "Zephyr Quay Traders"}));
    const QList<QRadioButton*> marks = dialog->findChildren<QRadioButton*>("report_party_mark");
    QList<bool> checked;
    for (QRadioButton* m : marks) {
        checked << m->isChecked();
    }
    // Four marks for three results, since the line for all parties comes first. The third mark is
    // Quay Bakers, the contact the dialog was opened with.
    EXPECT_EQ(checked, QList<bool>({false, false, true, false}));
    // resultRows() does not include the line for all parties, so index 2 is the third result, the
    // one that came from the books alone.
    QTest::mouseClick(dialog->resultRows().at(2), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(answers.at(0).has_value());
    EXPECT_EQ(answers.at(0)->id, 9001);
    EXPECT_EQ(answers.at(0)->name, "Zephyr Quay Traders");
}

TEST_F(PartyPickerTest, AStaleReplyIsDropped)
{
    // Holds back the reply to "zep" for 600 ms, long enough for the next search to overtake it.
    backend->setContactSearchDelayFor("zep", 600);
    open(true);
    // Overtaken by a later search.
    type("zep");
    settle(350ms);
    // Waits until the search has reached the books. Changing the text earlier could stop it from
    // being sent, and no stale reply would exist.
    ASSERT_TRUE(kbtest::waitUntil([this] { return backend->contactSearches().size() == 1; }));
    type("zzz");
    settle(350ms);
    ASSERT_TRUE(kbtest::waitUntil(
        [this] { return backend->contactSearches().size() == 2 && !dialog->searching(); }));
    // Waits in real time for longer than the 600 ms delay, so that the late reply has had its
    // chance to spoil the list.
    QTest::qWait(900);
    EXPECT_EQ(dialog->lastRemote(), "zzz");
    EXPECT_TRUE(shownNames().isEmpty());
    // Cut back to two characters while the books still think: their reply lists nothing.
    type("zep");
    settle(350ms);
    ASSERT_TRUE(kbtest::waitUntil([this] { return backend->contactSearches().size() == 3; }));
    // Two characters start no new search, so nothing newer overtakes "zep" here. Its reply must be
    // dropped because of the changed text alone, and the dialog must not go on showing that it
    // searches.
    type("ze");
    QTest::qWait(900);
    EXPECT_FALSE(dialog->searching());
    EXPECT_TRUE(shownNames().isEmpty());
}

TEST_F(PartyPickerTest, ShownOverTheWindowAllAnswersZeroAndCancelNothing)
{
    QApplication::setActiveWindow(&window);
    // One round answers with the line for all parties, the other with Cancel.
    for (const bool cancel : {false, true}) {
        bool done = false;
        std::optional<ReportParty> answer;
        diagnostics::safeRun([this, &done, &answer]() -> QCoro::Task<void> {
            answer = co_await showReportPartyPicker(&window, std::nullopt, true);
            done = true;
        });
        _PartyPickerDialog* d = nullptr;
        ASSERT_TRUE(kbtest::waitUntil([&] {
            d = window.findChild<_PartyPickerDialog*>();
            return d && d->isVisible() && !d->loading();
        }));
        // The headings lie in the frame around the dialog, so they are looked for in the whole
        // window.
        EXPECT_TRUE(showsText(&window, "Filter to one vendor"));
        EXPECT_TRUE(showsText(&window, "Type a name; the report narrows to them"));
        if (cancel) {
            QTest::mouseClick(buttonNamed(&window, "Cancel"), Qt::LeftButton);
        } else {
            QTest::mouseClick(d->allRow(), Qt::LeftButton);
        }
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
        // "All" is a real answer with id 0 and no name, while Cancel gives no value. A caller can
        // so tell clearing the filter from leaving it as it was.
        EXPECT_EQ(answer.has_value(), !cancel);
        if (answer) {
            EXPECT_EQ(answer->id, 0);
            EXPECT_TRUE(answer->name.isEmpty());
        }
        // Lets the closed dialog go away before the next round looks for a new one.
        kbtest::processEvents();
    }
}

TEST_F(PartyPickerTest, TheCustomerLedgerQuickKeyAsksForTheRegistersCustomerFirst)
{
    localContact(12, 1, "customer", "Bea Register");
    localContact(13, 1, "customer", "Cy Other");
    // Makes contact 12 the register's customer, whom the picker should mark when it opens.
    kbtest::wait(kbtest::prefs().setString("customer_id", "12"));
    RWindowManager& wm = RWindowManager::instance();
    // The window manager is one shared instance, so it is emptied before the test and again at its
    // end to keep windows from reaching other tests.
    wm.reset();
    wm.attachLayer();
    QApplication::setActiveWindow(&window);
    const QuickAction ledger = *quickActionFor(QLatin1Char('J'), false, false);
    bool done = false;
    diagnostics::safeRun([this, ledger, &done]() -> QCoro::Task<void> {
        // Runs the key's action as a whole: it asks for the customer and then opens the ledger.
        co_await QuickKeys::run(&window, nullptr, ledger, {});
        done = true;
    });
    _PartyPickerDialog* d = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        d = window.findChild<_PartyPickerDialog*>();
        return d && d->isVisible() && !d->loading();
    }));
    EXPECT_TRUE(showsText(&window, "Filter to one customer"));
    QList<bool> checked;
    for (QRadioButton* m : d->findChildren<QRadioButton*>("report_party_mark")) {
        checked << m->isChecked();
    }
    // The first mark is the line for all parties and the second is Bea, contact 12.
    EXPECT_EQ(checked, QList<bool>({false, true, false}));
    // Picks Cy, who was not marked, so the ledger opens after a choice that differs from the
    // register's customer.
    QTest::mouseClick(d->resultRows().at(1), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return wm.find(QStringLiteral("quick:Customer ledger")) != nullptr; }));
    // The coroutine writes to a local variable, so it is given time to end before the test leaves
    // this scope.
    kbtest::waitUntil([&] { return done; });
    wm.detachLayer();
    wm.reset();
}

} // namespace
