// The report viewer's command buttons: where they sit (kept per user, read live), which show
// and which are enabled before the first run and on an empty report, busy buttons that ignore a
// second tap, and the buttons that change themselves once pressed.
#include "books_backend/books_ledger.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/report_buttons_pref.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_month_bars.h"
#include "retail/reports/report_viewer.h"
#include "retail/services/books_access.h"
#include "retail/widgets/r_export_button.h"
#include "retail/widgets/r_widgets.h"
#include "viewer_controls_fixture.h"

#include <QCoroTimer>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using books::Answer;

namespace {

// Two detail rows are enough for the buttons that need a filled report. A test that wants other
// states scripts an empty or delayed answer instead.
Answer twoLines()
{
    return viewerfix::runAnswer({viewerfix::detail("Rent", 1200), viewerfix::detail("Power", 80)});
}

// The id ties the tests together: it is the last part of the scripted path
// reports/run/strip_figures and of the stored preference report.widths.strip_figures. Changing it
// here means changing both there.
ReportInfo financial()
{
    ReportInfo info;
    info.id = QStringLiteral("strip_figures");
    info.name = QStringLiteral("Strip Figures");
    info.category = QStringLiteral("Financial statements");
    return info;
}

// The keys of the shown buttons, in order, and the enabled ones.
QStringList keys(const QList<ReportStripButton>& buttons, bool enabledOnly = false)
{
    QStringList out;
    for (const ReportStripButton& b : buttons) {
        if (!enabledOnly || b.look.enabled) {
            // Drops the common prefix, so report-strip-Print compares as Print. The key is not the
            // label: Hide Header keeps its key after its label has turned into Show Header.
            out << b.look.key().mid(QStringLiteral("report-strip-").size());
        }
    }
    return out;
}

// A print that fails once it has started.
QCoro::Task<void> failSoon()
{
    // Suspending first hands control back to the caller while the action is still running. Without
    // it the exception would be raised before a test could see the busy mark.
    co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    throw std::runtime_error("printer on fire");
}

// Taps the button as the strip does and notes whether its failure came through.
QCoro::Task<void> tapAndCatch(ReportViewer* viewer, ReportStripButton button, bool* threw,
                              bool* done)
{
    // A null face stands in for the tapped widget, which works here because the test's action
    // ignores its argument. The button is taken by value so that the coroutine holds its own copy
    // across the suspension.
    const QPointer<QWidget> face;
    try {
        // Awaiting rethrows what the action threw. The done flag is set after both a normal end
        // and a caught failure, so a waiting test is released either way; threw tells the two
        // apart.
        co_await viewer->_tapStrip(button, face);
    } catch (const std::runtime_error&) {
        *threw = true;
    }
    *done = true;
}

// Narrows the fixture's open to the two things most tests here vary: the report and whether to
// wait for its first run.
class StripTest : public viewerfix::ViewerControlsTest {
protected:
    // Hides the base class's open, so a test that needs a date range must call
    // ViewerControlsTest::open by its full name. With wait false it returns while the first run
    // may still be under way.
    ReportViewer& open(const ReportInfo& info, bool wait = true)
    {
        return ViewerControlsTest::open(info, {}, std::nullopt, {}, wait);
    }
};

} // namespace

TEST(ReportButtonsPref, TheKeyNamesTheUserAndOnlyLeftGivesTheColumn)
{
    // An empty user means the preference is removed, which differs from storing a blank text.
    struct KeyCase {
        const char* name;
        std::optional<PreferenceValue> user;
        const char* key;
    };
    // A missing, blank or "null" user shares the bare key. Otherwise the id follows a colon as
    // trimmed text, so the number 42 gives report_buttons_v1:42 and " keeper " gives
    // report_buttons_v1:keeper.
    const QList<KeyCase> cases{
        {"no user id", std::nullopt, "report_buttons_v1"},
        {"an empty one", PreferenceValue(QStringLiteral("  ")), "report_buttons_v1"},
        {"the text null", PreferenceValue(QStringLiteral("null")), "report_buttons_v1"},
        {"a number", PreferenceValue(qint64(42)), "report_buttons_v1:42"},
        {"a login, trimmed", PreferenceValue(QStringLiteral(" keeper ")),
         "report_buttons_v1:keeper"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user) {
            kbtest::wait(kbtest::prefs().set(QStringLiteral("user_id"), *c.user));
        } else {
            // Removing is explicit because the preferences outlive a single case, and a user id
            // left from before would end up in the key.
            kbtest::wait(kbtest::prefs().remove(QStringLiteral("user_id")));
        }
        EXPECT_EQ(ReportButtonsPref::_keyFor(kbtest::prefs()), QString::fromLatin1(c.key));
    }
    EXPECT_EQ(ReportButtonsPref::parse(QStringLiteral("left")), ReportButtonPlace::left);
    // The match is exact in case and spaces: " left" is not trimmed as a user id is, and gives the
    // top.
    for (const char* other : {"Left", "top", "", " left"}) {
        EXPECT_EQ(ReportButtonsPref::parse(QString::fromLatin1(other)), ReportButtonPlace::top)
            << other;
    }
}

TEST_F(StripTest, TheStoredPlaceIsReadAndAChangeMovesAnOpenViewersButtons)
{
    // Asking the code under test for the key keeps the test right for whichever user the fixture
    // has signed in.
    const QString key = ReportButtonsPref::_keyFor(kbtest::prefs());
    kbtest::wait(kbtest::prefs().setString(key, QStringLiteral("left")));
    backend->script(QStringLiteral("reports/run/strip_figures"), {twoLines()});
    open(financial());
    // The place is live state filled in asynchronously, so the widgets are looked at only after it
    // has become left.
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return ReportButtonsPref::place().value() == ReportButtonPlace::left; }));
    kbtest::processEvents();
    // The column and the toolbar are alternatives: exactly one of them is visible in each place,
    // and the faces take their column look and height from it.
    EXPECT_TRUE(viewer->_buttonColumn()->isVisible());
    EXPECT_FALSE(viewer->_qbToolbar()->isVisible());
    EXPECT_EQ(viewer->_buttonColumn()->width(), 184);
    // Stops the test here if the button is missing, since the next lines dereference it.
    ASSERT_NE(face(QStringLiteral("Print")), nullptr);
    EXPECT_TRUE(face(QStringLiteral("Print"))->look().column);
    EXPECT_EQ(face(QStringLiteral("Print"))->height(), 34);

    // The preferences page's choice moves the buttons of the open viewer and is stored.
    kbtest::wait(ReportButtonsPref::set(ReportButtonPlace::top));
    kbtest::processEvents();
    EXPECT_FALSE(viewer->_buttonColumn()->isVisible());
    EXPECT_TRUE(viewer->_qbToolbar()->isVisible());
    EXPECT_FALSE(face(QStringLiteral("Print"))->look().column);
    EXPECT_EQ(face(QStringLiteral("Print"))->height(), 32);
    EXPECT_EQ(kbtest::prefs().getString(key), QStringLiteral("top"));

    // A value that is not a text is unreadable: the place stays; nothing stored is the top.
    ReportButtonsPref::place().setValue(ReportButtonPlace::left);
    // The live place was just set to left without storing it. Starting from left is what makes the
    // check telling: from the top, a kept place and a fall back to the default would look the
    // same.
    kbtest::wait(kbtest::prefs().setInt(key, 1));
    kbtest::wait(ReportButtonsPref::load());
    EXPECT_EQ(ReportButtonsPref::place().value(), ReportButtonPlace::left);
    // With the key gone, loading does replace the live left by the top, unlike the unreadable
    // number above, which left it alone.
    kbtest::wait(kbtest::prefs().remove(key));
    kbtest::wait(ReportButtonsPref::load());
    EXPECT_EQ(ReportButtonsPref::place().value(), ReportButtonPlace::top);
}

TEST_F(StripTest, BeforeTheFirstRunOnlyTheButtonsThatNeedNoReportAreEnabled)
{
    // The delay holds the run open long enough to inspect the buttons while nothing has been
    // loaded.
    backend->script(QStringLiteral("reports/run/strip_figures"), {twoLines().after(600)});
    open(financial(), false);
    // If the run had already ended, the lists below would describe a loaded report, so the test
    // stops rather than compare them.
    ASSERT_TRUE(viewer->state()._loading);
    const QList<ReportStripButton> buttons = viewer->_qbButtons(false);
    // List equality also fixes the order of the buttons. All fourteen are shown from the start;
    // only the enabled state differs, with five of them usable.
    EXPECT_EQ(keys(buttons),
              (QStringList{"Customize", "Comment on Report", "Memorize", "Print", "E-mail", "Excel",
                           "Account numbers", "Hide Header", "Refresh", "Search", "Summary",
                           "Filter", "Columns", "Pin"}));
    EXPECT_EQ(keys(buttons, true),
              (QStringList{"Customize", "Account numbers", "Hide Header", "Refresh", "Pin"}));
    // The faces on screen agree.
    kbtest::processEvents();
    EXPECT_TRUE(face(QStringLiteral("Refresh"))->isEnabled());
    EXPECT_FALSE(face(QStringLiteral("Excel"))->isEnabled());

    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    // The list is built again because the earlier one is a snapshot taken during loading. Summary
    // is left out of the names below, so nothing is claimed about it here.
    const QStringList loaded = keys(viewer->_qbButtons(false), true);
    for (const char* now : {"Comment on Report", "Memorize", "Print", "E-mail", "Excel", "Search",
                            "Filter", "Columns"}) {
        EXPECT_TRUE(loaded.contains(QString::fromLatin1(now))) << now;
    }
}

TEST_F(StripTest, AReportWithoutRowsCannotBeSentButCanBeKeptAndSearched)
{
    // The run succeeds but carries no rows. That is a different state from not having run:
    // Memorize, Search, Filter and Columns are off before the first run and on here.
    backend->script(QStringLiteral("reports/run/strip_figures"), {viewerfix::runAnswer({})});
    open(financial());
    const QStringList enabled = keys(viewer->_qbButtons(false), true);
    for (const char* off : {"Comment on Report", "Print", "E-mail", "Excel"}) {
        EXPECT_FALSE(enabled.contains(QString::fromLatin1(off))) << off;
    }
    for (const char* on : {"Memorize", "Search", "Filter", "Columns"}) {
        EXPECT_TRUE(enabled.contains(QString::fromLatin1(on))) << on;
    }
}

TEST_F(StripTest, WithoutTheExportRightEmailAndExcelAreAbsent)
{
    signInAs(QStringLiteral("clerk@demo.test"));
    // Guards the premise: if this user could export, the absences checked below would say nothing
    // about the right.
    ASSERT_FALSE(BooksAccess::instance().canView(kReportExportRight));
    backend->script(QStringLiteral("reports/run/strip_figures"), {twoLines()});
    open(financial());
    const QStringList shown = keys(viewer->_qbButtons(false));
    EXPECT_FALSE(shown.contains(QStringLiteral("E-mail")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Excel")));
    // Nothing may stand between Print and Account numbers once the two export buttons are left
    // out, so no disabled or blank button remains in their place. Were both names missing, -1
    // would be compared with 0 and fail.
    EXPECT_EQ(shown.indexOf(QStringLiteral("Account numbers")),
              shown.indexOf(QStringLiteral("Print")) + 1);
}

TEST_F(StripTest, ASecondRefreshWhileTheFirstRunsDoesNothing)
{
    // One answer is for opening, the delayed one for the first refresh and the last for the
    // refresh after it. The delay keeps the button busy while the second tap is made.
    backend->script(QStringLiteral("reports/run/strip_figures"),
                    {twoLines(), twoLines().after(500), twoLines()});
    open(financial());
    const auto runs = [&] {
        // Counts requests that reached the backend, so a second tap that slipped through would
        // show even if its answer changed nothing on screen.
        return backend->exchanges(QStringLiteral("reports/run/strip_figures")).size();
    };
    ASSERT_EQ(runs(), 1);
    QTest::mouseClick(face(QStringLiteral("Refresh")), Qt::LeftButton);
    kbtest::processEvents();
    // The second tap proves something only if the first has already marked the button, so this is
    // required before going on.
    ASSERT_TRUE(viewer->state()._busyButtons.contains(QStringLiteral("Refresh")));
    ReportStripFace* busy = face(QStringLiteral("Refresh"));
    EXPECT_TRUE(busy->look().busy);
    EXPECT_TRUE(busy->look().on);
    QTest::mouseClick(busy, Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    // Loading and the busy mark are separate state, and both must end before the requests are
    // counted. A tap that had been queued instead of ignored would then have a chance to show up
    // as a third run.
    EXPECT_TRUE(kbtest::waitUntil(
        [&] { return !viewer->state()._busyButtons.contains(QStringLiteral("Refresh")); }));
    EXPECT_EQ(runs(), 2);
    EXPECT_FALSE(face(QStringLiteral("Refresh"))->look().busy);
    // Once it has ended a tap runs again.
    QTest::mouseClick(face(QStringLiteral("Refresh")), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return runs() == 3; }));
}

TEST_F(StripTest, AFailingWorkActionLosesItsBusyMark)
{
    backend->script(QStringLiteral("reports/run/strip_figures"), {twoLines()});
    open(financial());
    // Built by the viewer's own factory but with an action that fails after starting. The name
    // Print is also the key under which the busy mark is looked up below.
    ReportStripButton failing = viewer->_stripButton(
        QStringLiteral("Print"), QStringLiteral("print"), QString(),
        [](QWidget*) { return failSoon(); }, false, QString(), false, QString(), true);
    bool threw = false;
    bool done = false;
    // The task is not awaited: it runs at once up to the sleep and then carries on by itself. That
    // is why the busy mark can be checked on the next line, and why the flags must stay alive
    // until done is set.
    tapAndCatch(viewer.get(), failing, &threw, &done);
    EXPECT_TRUE(viewer->state()._busyButtons.contains(QStringLiteral("Print")));
    // Waiting runs the event loop, without which the sleep in the action would not end.
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    // Both halves matter: the failure reaches the one who tapped, and the mark is cleared on that
    // path too. A mark left behind would make the button ignore later taps.
    EXPECT_TRUE(threw);
    EXPECT_FALSE(viewer->state()._busyButtons.contains(QStringLiteral("Print")));
}

TEST_F(StripTest, ResetWidthsGoesOncePressedAndHideHeaderBecomesShowHeader)
{
    // Stored before opening, so that the viewer starts with a width of its own and has something
    // to reset.
    kbtest::wait(kbtest::prefs().setStringList(QStringLiteral("report.widths.strip_figures"),
                                               {QStringLiteral("Name=240")}));
    backend->script(QStringLiteral("reports/run/strip_figures"), {twoLines()});
    open(financial());
    kbtest::processEvents();
    ASSERT_NE(face(QStringLiteral("Reset widths")), nullptr);
    QTest::mouseClick(face(QStringLiteral("Reset widths")), Qt::LeftButton);
    kbtest::processEvents();
    // The button goes as soon as the overrides in memory are empty, while the stored copy is
    // removed asynchronously and has to be waited for.
    EXPECT_EQ(face(QStringLiteral("Reset widths")), nullptr);
    EXPECT_TRUE(viewer->state()._widthOverrides.empty());
    EXPECT_TRUE(kbtest::waitUntil(
        [] { return !kbtest::prefs().contains(QStringLiteral("report.widths.strip_figures")); }));

    // The title must be there first, or its absence at the end would prove nothing.
    ASSERT_NE(viewer->toolbarRow()->findChild<QLabel*>(QStringLiteral("report-title")), nullptr);
    QTest::mouseClick(face(QStringLiteral("Hide Header")), Qt::LeftButton);
    kbtest::processEvents();
    // Looked up by the old name because the key stays the same while the label changes.
    ReportStripFace* shown = face(QStringLiteral("Hide Header"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->look().label, QStringLiteral("Show Header"));
    EXPECT_TRUE(shown->look().on);
    EXPECT_EQ(viewer->toolbarRow()->findChild<QLabel*>(QStringLiteral("report-title")), nullptr);
}

TEST_F(StripTest, SummaryAndRefreshHintFollowWhatTheSummaryKeyDoes)
{
    // Sections that fold: Summary folds them, so F5 is its key and not Refresh's.
    backend->script(
        QStringLiteral("reports/run/strip_figures"),
        {viewerfix::runAnswer(
            {QJsonObject{{"kind", "section"}, {"cells", QJsonArray{"Costs"}}},
             QJsonObject{{"kind", "detail"}, {"depth", 1}, {"cells", QJsonArray{"Rent", 9}}},
             QJsonObject{{"kind", "total"}, {"cells", QJsonArray{"Total Costs", 9}}}})});
    open(financial());
    // The expectations below hold only for a report that can fold; the same button does something
    // else on the daily sales further down.
    ASSERT_TRUE(viewer->_canFold());
    // Builds the button list afresh on each call, so a call after the tap sees the new state. An
    // unknown name gives a default button.
    const auto find = [&](const QString& id) {
        for (const ReportStripButton& b : viewer->_qbButtons(false)) {
            if (b.look.key() == QStringLiteral("report-strip-") + id) {
                return b;
            }
        }
        return ReportStripButton{};
    };
    EXPECT_TRUE(find(QStringLiteral("Refresh")).look.hint.isEmpty());
    EXPECT_TRUE(find(QStringLiteral("Summary")).look.enabled);
    EXPECT_FALSE(find(QStringLiteral("Summary")).look.on);
    EXPECT_EQ(find(QStringLiteral("Summary")).tip,
              QStringLiteral("Show only the group totals, and back"));
    QTest::mouseClick(face(QStringLiteral("Summary")), Qt::LeftButton);
    kbtest::processEvents();
    // The tap sets the fold state of the viewer, and the button's on look follows it.
    EXPECT_TRUE(viewer->state()._fold.all);
    EXPECT_TRUE(find(QStringLiteral("Summary")).look.on);
}

// The demo statements as a user sees them: the strip on top of the profit and loss, then the
// column at the left of the daily sales with last year beside them and the month chart under
// them. Pictures of both are saved when KB_REPORT_STRIP_SHOTS names a folder (the command is in
// the README's report viewer section).
TEST_F(StripTest, TheDemoReportsWithTheStripOnTopAndAtTheLeft)
{
    const QString shots = qEnvironmentVariable("KB_REPORT_STRIP_SHOTS");
    const auto save = [&](const char* name) {
        // Without the folder the test still makes all its other checks and just skips the
        // pictures.
        if (shots.isEmpty()) {
            return;
        }
        QDir().mkpath(shots);
        // Lets pending layout and painting finish, so that the picture shows the state that was
        // just checked.
        kbtest::processEvents();
        const QString file = QDir(shots).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    };
    window.resize(1280, 800);
    // The end is the last second of 31 March, so that the whole day lies inside the range.
    const ReportRange quarter{QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                              QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59))};

    // A quarter of takings and costs in the demo books, so that the statement has figures.
    books::Ledger& ledger = backend->ledger();
    const auto named = [&](const char* type, int skip = 0) {
        for (const books::Account& a : ledger.accounts()) {
            // The countdown is reached only for accounts of the asked type, so other types do not
            // use it up. With a skip of 2 the matching accounts see 2, 1 and 0, and the third is
            // returned. Too few matches give an empty name, which is caught before posting.
            if (a.primaryType == QLatin1String(type) && skip-- == 0) {
                return a.name;
            }
        }
        return QString();
    };
    const QString bank = named("asset");
    // Amounts are whole cents: 1'845'000 is 18,450.00.
    const struct {
        QString account;
        qint64 cents;
        bool income;
    } postings[] = {{named("income"), 1'845'000, true},
                    {named("income", 1), 412'550, true},
                    {named("expenses"), 690'000, false},
                    {named("expenses", 1), 128'940, false},
                    {named("expenses", 2), 54'300, false}};
    int day = 0;
    for (const auto& p : postings) {
        ASSERT_FALSE(p.account.isEmpty());
        books::Journal j;
        j.kind = QStringLiteral("journal");
        // Steps of 17 days give 10 and 27 January, 13 February, and 2 and 19 March, all inside the
        // quarter. A sixth posting would fall on 5 April, outside it.
        j.date = QDate(2026, 1, 10).addDays(17 * day++);
        j.memo = QStringLiteral("Quarter figures");
        // Each journal has two lines of the same amount on opposite sides, so it balances: income
        // is credited and the bank debited, and for a cost the other way round.
        books::JournalLine figure;
        figure.account = p.account;
        books::JournalLine money;
        money.account = bank;
        (p.income ? figure.credit : figure.debit) = p.cents;
        (p.income ? money.debit : money.credit) = p.cents;
        j.lines = {figure, money};
        ASSERT_TRUE(ledger.post(j).has_value());
    }

    ReportInfo pl = viewerfix::infoOf("profit_loss", ReportDateMode::range);
    pl.name = QStringLiteral("Profit and Loss");
    pl.category = QStringLiteral("Business overview");
    // The full name is needed because the open of this class takes no range.
    ViewerControlsTest::open(pl, {}, quarter);
    viewer->resize(window.size());
    ASSERT_TRUE(viewer->report().has_value());
    // The five postings go to five different accounts, hence at least five lines; the demo books
    // may add more.
    EXPECT_GE(viewer->report()->detailRowCount(), 5);
    EXPECT_TRUE(viewer->_qbToolbar()->isVisible());
    EXPECT_FALSE(viewer->_buttonColumn()->isVisible());
    EXPECT_NE(face(QStringLiteral("Previous year")), nullptr);
    EXPECT_EQ(viewer->toolbarRow()->findChild<RButton*>(QStringLiteral("report-period"))->label(),
              QStringLiteral("1 Jan 2026 \u2013 31 Mar 2026"));
    save("report-strip-top.png");

    // Set before the second viewer is opened, so that one starts with the column instead of being
    // switched to it.
    kbtest::wait(ReportButtonsPref::set(ReportButtonPlace::left));
    ReportInfo days = viewerfix::infoOf("daily_sales", ReportDateMode::range);
    days.name = QStringLiteral("Daily Sales");
    days.category = QStringLiteral("Sales");
    ViewerControlsTest::open(days, {}, quarter);
    viewer->resize(window.size());
    ASSERT_TRUE(viewer->_canPrior());
    QTest::mouseClick(face(QStringLiteral("Previous year")), Qt::LeftButton);
    // Last year's figures arrive later than the tap, and the labels checked below depend on them.
    ASSERT_TRUE(kbtest::waitUntil([&] { return viewer->state()._priorReport.has_value(); }));
    QTest::mouseClick(face(QStringLiteral("Summary")), Qt::LeftButton);
    kbtest::processEvents();
    // Here Summary groups the days by month, where on the report with sections it folded them.
    EXPECT_TRUE(viewer->state()._byMonth);
    EXPECT_TRUE(face(QStringLiteral("Previous year"))->look().on);
    EXPECT_TRUE(face(QStringLiteral("Summary"))->look().on);
    EXPECT_TRUE(viewer->_buttonColumn()->isVisible());
    // Each month of this quarter has its line and its bar.
    for (const char* month : {"Jan 2026", "Feb 2026", "Mar 2026"}) {
        EXPECT_TRUE(viewer->monthChartView()->months().contains(QString::fromLatin1(month)))
            << month;
    }
    QStringList labels;
    for (const ReportColumn& c : viewer->report()->columns) {
        labels << c.label;
    }
    // Joining the labels lets one search find the earlier year in whichever column carries it.
    EXPECT_TRUE(labels.join('|').contains(QStringLiteral("(2025)")))
        << labels.join('|').toStdString();
    EXPECT_TRUE(viewer->monthChartView()->isVisible());
    save("report-strip-left-prior-by-month.png");
}
