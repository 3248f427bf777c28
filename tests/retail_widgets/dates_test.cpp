/*
 * Checks date entry, date range and report period widgets against fixed dates, from typed
 * shorthand up to dialogs driven by clicks. Most checks call the parsing, tapping and column
 * arithmetic directly; two tests show real widgets and run the event loop before they read
 * geometry or look up a dialog. Callbacks write to a local variable, so a test can tell a reported
 * choice from a silent one. Remembered periods depend on state that outlives a single widget, the
 * fake clock and ScreenMemory, so that test sets the clock before a period is chosen or read back.
 */
#include "harness.h"
#include "platform/fake_clock.h"
#include "retail/services/retail_api.h"
#include "retail/services/screen_memory.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_date_range_grid.h"
#include "retail/widgets/r_period_bar.h"
#include "retail/widgets/r_period_picker.h"

#include <QJsonValue>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Mid-week, mid-month and mid-year, so each shorthand that jumps to the edge of a week, month or
// year gives a date different from the base.
const QDateTime kBase = QDate(2026, 3, 18).startOfDay(); // a Wednesday

// Turns a refusal into the text "none", so that accepted and refused inputs fit in one table.
QString quick(const QString& text)
{
    // The third argument is the date that "t" stands for. It differs from the base, so "t" cannot
    // pass by merely returning the base.
    const auto d = parseQuickDate(text, kBase, QDate(2026, 7, 4));
    return d ? d->toString(QStringLiteral("MM/dd/yyyy")) : QStringLiteral("none");
}

} // namespace

TEST(QuickDates, Grammar)
{
    // Each sign moves one day from the base, so "+++" is 18 + 3 = 21 March, and mixed signs are
    // refused. One or two digits are a day in the base month; longer undivided numbers need six or
    // eight digits. Two-digit years land in the 2000s, so 99 gives 2099, while 1899 and 2201 are
    // out of range. Month comes before day and is not swapped to rescue an input: 18/3/2026 is
    // refused. The twenty-digit number must be refused too, not wrapped into a small one.
    const QList<QPair<QString, QString>> cases{
        {"+", "03/19/2026"},     {"+++", "03/21/2026"},   {"-", "03/17/2026"},
        {"--", "03/16/2026"},    {"+-", "none"},          {"m", "03/01/2026"},
        {" M ", "03/01/2026"},   {"h", "03/31/2026"},     {"y", "01/01/2026"},
        {"r", "12/31/2026"},     {"w", "03/15/2026"},     {"k", "03/21/2026"},
        {"t", "07/04/2026"},     {"5", "03/05/2026"},     {"31", "03/31/2026"},
        {"32", "none"},          {"0", "none"},           {"4/5", "04/05/2026"},
        {"4-5", "04/05/2026"},   {"4.5", "04/05/2026"},   {"4 5", "04/05/2026"},
        {"4/5/27", "04/05/2027"}, {"4/5/2027", "04/05/2027"}, {"4/5/99", "04/05/2099"},
        {"4/5/150", "none"},     {"1/1/1899", "none"},    {"12/31/2200", "12/31/2200"},
        {"1/1/2201", "none"},    {"040527", "04/05/2027"}, {"04052027", "04/05/2027"},
        {"0405", "none"},        {"405", "none"},         {"2027-04-05", "04/05/2027"},
        {"2027/4/5", "04/05/2027"}, {"2027.4.5", "04/05/2027"}, {"18/3/2026", "none"},
        {"2/30", "none"},        {"2/29", "none"},        {"4/31", "none"},
        {"", "none"},            {"abc", "none"},         {"1/2/3/4", "none"},
        {"99999999999999999999", "none"}, {"03/18/2026", "03/18/2026"},
    };
    for (const auto& [text, expected] : cases) {
        // All rows share this check, so the typed text is added to the failure message to show
        // which one broke.
        EXPECT_EQ(quick(text), expected) << text.toStdString();
    }
    // 2/29 in a leap year of the base.
    EXPECT_EQ(parseQuickDate(QStringLiteral("2/29"), QDate(2028, 1, 1).startOfDay())->date(), QDate(2028, 2, 29));
    // A Sunday and a Saturday base keep themselves.
    EXPECT_EQ(parseQuickDate(QStringLiteral("w"), QDate(2026, 3, 15).startOfDay())->date(), QDate(2026, 3, 15));
    EXPECT_EQ(parseQuickDate(QStringLiteral("k"), QDate(2026, 3, 21).startOfDay())->date(), QDate(2026, 3, 21));
}

TEST(QuickDates, FieldCommits)
{
    QList<QDateTime> told;
    // The callback should run only when a commit changes the date. The field starts on the base,
    // and building it reports nothing.
    RDateField field(kBase, [&](const QDateTime& d) { told.append(d); });
    EXPECT_EQ(field.field()->text(), QStringLiteral("03/18/2026"));
    field._commit(); // its own text reads back as the same date
    // The short form parses to 18 March 2026, the date already held. The comparison is between
    // dates, not texts, so nothing is reported.
    field.field()->setText(QStringLiteral("3/18"));
    field._commit();
    EXPECT_TRUE(told.isEmpty());
    // February has no 30th, so the commit puts the last good date back in the field and stays
    // silent.
    field.field()->setText(QStringLiteral("2/30"));
    field._commit();
    EXPECT_EQ(field.field()->text(), QStringLiteral("03/18/2026"));
    EXPECT_TRUE(told.isEmpty());
    // Counted from the date the field holds, 18 March, which the refused text before it left
    // unchanged.
    field.field()->setText(QStringLiteral("+++"));
    field._commit();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QDate(2026, 3, 21).startOfDay());
    EXPECT_EQ(field.field()->text(), QStringLiteral("03/21/2026"));
    // Thirteen characters go in and twelve stay: the line edit cuts the text at its maximum
    // length.
    field.field()->setText(QStringLiteral("1234567890123"));
    EXPECT_EQ(field.field()->text().size(), 12);
}

TEST(QuickDates, CalendarDialogPicksWithinItsDates)
{
    QWidget window;
    window.resize(900, 700);
    QList<QDateTime> told;
    auto* field = new RDateField(kBase, [&](const QDateTime& d) { told.append(d); }, &window);
    field->setLabel(QStringLiteral("Due date"));
    field->setRange(QDate(2026, 1, 1), QDate(2026, 6, 30));
    window.show();
    kbtest::processEvents();
    // Looks the dialog up again on each call, since every click on the button opens a new one.
    // Events are processed first so the dialog exists by the time of the search; a null result
    // means that none opened.
    const auto open = [&]() -> RDatePickerDialog* {
        QTest::mouseClick(field->findChild<QToolButton*>(), Qt::LeftButton);
        kbtest::processEvents();
        return window.findChild<RDatePickerDialog*>();
    };

    RDatePickerDialog* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("rdate-picker-heading"))->text(), QStringLiteral("Due date"));
    EXPECT_EQ(dialog->calendar()->selectedDate(), QDate(2026, 3, 18));
    EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2026, 1, 1));
    EXPECT_EQ(dialog->calendar()->maximumDate(), QDate(2026, 6, 30));
    // Moving the selection in the calendar is only provisional. Cancel must leave both the
    // callback and the field's text untouched.
    dialog->calendar()->setSelectedDate(QDate(2026, 4, 2));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("rdate-picker-cancel")), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(field->field()->text(), QStringLiteral("03/18/2026"));

    // OK with the date already shown still tells the screen: the user chose it.
    dialog = open();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("rdate-picker-ok")), Qt::LeftButton);
    kbtest::processEvents();
    // This differs from a typed commit, which stays silent when the date is unchanged.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], kBase);

    dialog = open();
    ASSERT_TRUE(dialog);
    dialog->calendar()->setSelectedDate(QDate(2026, 8, 1)); // past the last date: held at it
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("rdate-picker-ok")), Qt::LeftButton);
    kbtest::processEvents();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], QDate(2026, 6, 30).startOfDay());
    EXPECT_EQ(field->field()->text(), QStringLiteral("06/30/2026"));

    // With the field disabled, the click must open nothing. The search also relies on the dialogs
    // closed earlier being gone from the window.
    field->setEnabledField(false);
    EXPECT_FALSE(open());
}

TEST(RangeGrid, ChoiceSummaryAndColumns)
{
    RDateRangeChoice c(RDateRange{QDate(2026, 1, 10), QDate(2026, 1, 20)});
    // Both ends count: 20 - 10 + 1 = 11 days.
    EXPECT_EQ(c._summary(), QStringLiteral("Jan 10, 2026  \u2192  Jan 20, 2026   \u00b7   11 day(s)"));
    EXPECT_TRUE(c._isEdge(QDate(2026, 1, 20)));
    EXPECT_TRUE(c._inRange(QDate(2026, 1, 15)));
    EXPECT_FALSE(c._inRange(QDate(2026, 1, 21)));
    c._tapDay(QDate(2026, 3, 20)); // a third click starts anew
    EXPECT_FALSE(c.end);
    EXPECT_EQ(c._summary(), QStringLiteral(
        "Mar 20, 2026 \u2014 click another day to close the range, or Save for that single day."));
    // An open range already has a result, the start day used as both ends, so it can be saved
    // after one click.
    EXPECT_EQ(c.result(), (RDateRange{QDate(2026, 3, 20), QDate(2026, 3, 20)}));
    // A second click before the start swaps the ends, so the result still runs from the earlier
    // day to the later one.
    c._tapDay(QDate(2026, 3, 5));
    EXPECT_EQ(c.result(), (RDateRange{QDate(2026, 3, 5), QDate(2026, 3, 20)}));
    c.clear();
    EXPECT_EQ(c._summary(), QStringLiteral("Click a day to start, then another to close the range."));
    c._tapDay(QDate(2026, 3, 5));
    c._tapDay(QDate(2026, 3, 5));
    EXPECT_TRUE(c._summary().endsWith(QStringLiteral("1 day(s)")));
    // Across the spring clock change: calendar days, not hours.
    RDateRangeChoice march(RDateRange{QDate(2026, 3, 1), QDate(2026, 3, 10)});
    EXPECT_TRUE(march._summary().endsWith(QStringLiteral("   \u00b7   10 day(s)")));

    // The count grows with the width but is held between 1 and 6: even 200 pixels gets a column,
    // and 5000 gets no more than six.
    EXPECT_EQ(rRangeGridColumns(700), 3);
    EXPECT_EQ(rRangeGridColumns(200), 1);
    EXPECT_EQ(rRangeGridColumns(5000), 6);
    // Both end months count, so ten full years give 10 × 12 = 120. The month lookup below counts
    // from zero and returns the first of the month: November 2025 plus 3 is February 2026.
    EXPECT_EQ(rMonthCount(QDate(2018, 1, 1), QDate(2027, 12, 31)), 120);
    EXPECT_EQ(rMonthAt(QDate(2025, 11, 15), 3), QDate(2026, 2, 1));
}

TEST(RangeGrid, DialogRefusesDaysOutsideItsDates)
{
    RDateRangeGridDialog dialog(QDate(2026, 1, 5), QDate(2026, 2, 20), std::nullopt, QStringLiteral("Custom range"));
    // Days before the first date or after the last are ignored without disturbing the choice. The
    // click on 21 February leaves the range open, so 1 February can still close it: 26 days in
    // January plus 1 makes 27.
    dialog.clickDay(QDate(2026, 1, 2));
    EXPECT_FALSE(dialog.choice().start);
    dialog.clickDay(QDate(2026, 1, 6));
    dialog.clickDay(QDate(2026, 2, 21));
    EXPECT_FALSE(dialog.choice().end);
    dialog.clickDay(QDate(2026, 2, 1));
    EXPECT_EQ(dialog.summaryText(), QStringLiteral("Jan 6, 2026  \u2192  Feb 1, 2026   \u00b7   27 day(s)"));
    RDateRangeGridDialog opened(QDate(2018, 1, 1), QDate(2027, 12, 31),
                                RDateRange{QDate(2026, 1, 10), QDate(2026, 1, 20)}, QStringLiteral("x"));
    // Months are numbered from zero at the first date's month: January 2018 to January 2026 is 8 ×
    // 12 = 96.
    EXPECT_EQ(opened.firstMonthIndex(), 96);
}

TEST(RangeGrid, ColumnsFollowTheWidthAndTheStartRowComesFirst)
{
    RDateRangeGridDialog dialog(QDate(2018, 1, 1), QDate(2027, 12, 31),
                                RDateRange{QDate(2026, 1, 10), QDate(2026, 1, 20)}, QStringLiteral("Custom range"));
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // Returns the width the grid really gets, which is less than the dialog's by margins and
    // scroll bar. Showing the dialog and processing events makes the layout settle before anything
    // is measured.
    const auto layoutAt = [&](int width) {
        dialog.resize(width, 600);
        dialog.show();
        kbtest::processEvents();
        return scroll->viewport()->width();
    };
    const int wide = layoutAt(780);
    // Columns change at multiples of 232 pixels: 696 is 3 × 232 and 928 is 4 × 232. Asserting the
    // band first separates a style with unusual margins from a wrong column count.
    ASSERT_GE(wide, 696);
    ASSERT_LT(wide, 928);
    EXPECT_EQ(dialog.gridColumns(), 3);
    EXPECT_EQ(dialog.monthCardGeometry(3).x(), dialog.monthCardGeometry(0).x()); // next row
    EXPECT_GT(dialog.monthCardGeometry(3).y(), dialog.monthCardGeometry(2).y());
    const QRect card = dialog.monthCardGeometry(0);
    EXPECT_NEAR(double(card.width()) / card.height(), 1.02, 0.02);
    // January 2026 is month 96: its row (32 at 3 columns) is at the top.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), dialog.monthCardGeometry(96).y() - 12);

    const int narrow = layoutAt(540);
    ASSERT_GE(narrow, 464);
    ASSERT_LT(narrow, 696);
    EXPECT_EQ(dialog.gridColumns(), 2);
    EXPECT_EQ(dialog.monthCardGeometry(2).x(), dialog.monthCardGeometry(0).x());
    EXPECT_EQ(dialog.monthCardGeometry(1).y(), dialog.monthCardGeometry(0).y());
    EXPECT_GT(dialog.monthCardGeometry(1).x(), dialog.monthCardGeometry(0).right());
    // The second column must end inside the viewport, so that no card is cut off on the right.
    EXPECT_LE(dialog.monthCardGeometry(1).right(), narrow);
}

TEST(Periods, PresetsSpelledOutAndCustom)
{
    // The first argument is the month in which the financial year starts, here April. On 18 March
    // 2026 "This year" therefore runs from 1 April 2025 to 31 March 2026.
    const auto presets = ReportPeriods::quickPresets(4, QDate(2026, 3, 18));
    QStringList labels;
    for (const auto& p : presets) {
        labels.append(p.label);
    }
    EXPECT_EQ(labels, (QStringList{"Today", "Yesterday", "This week", "Last week", "This month",
                                   "Last month", "This year"}));
    // Weeks start on Monday here, unlike the "w" shorthand, which goes back to Sunday.
    EXPECT_EQ(presets[2].start, QDate(2026, 3, 16));
    EXPECT_EQ(presets[3].end, QDate(2026, 3, 15));
    EXPECT_EQ(presets[4].spelledOut(), QStringLiteral("1 Mar 2026 \u2013 31 Mar 2026"));
    EXPECT_EQ(presets[0].spelledOut(), QStringLiteral("18 Mar 2026"));
    EXPECT_EQ(presets[6].start, QDate(2025, 4, 1));
    EXPECT_EQ(presets[6].end, QDate(2026, 3, 31));
    // From January, last month has to step back into the previous year.
    EXPECT_EQ(ReportPeriods::quickPresets(1, QDate(2026, 1, 9))[5].start, QDate(2025, 12, 1));
    const auto custom = ReportPeriod::custom(QDate(2026, 3, 5), QDate(2026, 3, 5));
    // A custom label names both ends even for a single day, whereas spelledOut() shortens a
    // one-day preset to one date.
    EXPECT_EQ(custom.label, QStringLiteral("5 Mar 2026 \u2013 5 Mar 2026"));
    EXPECT_EQ(custom.kind, ReportPeriodKind::custom);
}

TEST(Periods, OpeningPeriodFollowsTodayUntilSignOut)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 18), QTime(10, 0)));
    std::optional<ReportPeriod> told;
    // Starting without a period means no date limit, which the tooltip words as everything on
    // file.
    RPeriodBar bar(std::nullopt, [&](const auto& p) { told = p; }, QStringLiteral("invoices"));
    EXPECT_EQ(bar.toolTip(), QStringLiteral("What this page covers \u2014 everything on file"));
    const ReportPeriod thisMonth = rQuickPresetsNow()[4];
    bar._choose(thisMonth);
    EXPECT_EQ(told, thisMonth);
    // These bars have no callback, so choosing must work without one and still be remembered under
    // the page's key.
    RPeriodBar other(std::nullopt, {}, QStringLiteral("expenses"));
    other._choose(ReportPeriod::custom(QDate(2026, 1, 1), QDate(2026, 1, 9)));
    RPeriodBar all(std::nullopt, {}, QStringLiteral("held"));
    all._choose(std::nullopt);

    kbtest::clock().setWallTime(QDateTime(QDate(2026, 4, 2), QTime(9, 0)));
    // The preset is remembered as "this month", not as March's dates, so in April it opens on
    // April. A custom range keeps its own dates. A page set to no period and a page never chosen
    // both give none.
    const auto april = openingPeriod(QStringLiteral("invoices"));
    ASSERT_TRUE(april);
    EXPECT_EQ(april->start, QDate(2026, 4, 1));
    EXPECT_EQ(april->end, QDate(2026, 4, 30));
    EXPECT_EQ(openingPeriod(QStringLiteral("expenses"))->end, QDate(2026, 1, 9));
    EXPECT_FALSE(openingPeriod(QStringLiteral("held")));
    EXPECT_FALSE(openingPeriod(QStringLiteral("grns")));
    // Clearing must forget presets and custom ranges alike, so both kinds are checked afterwards.
    ScreenMemory::clear();
    EXPECT_FALSE(openingPeriod(QStringLiteral("invoices")));
    EXPECT_FALSE(openingPeriod(QStringLiteral("expenses")));
}

TEST(Periods, MonthDialogChipsWithAnAprilYear)
{
    const QDateTime now(QDate(2026, 2, 10), QTime(15, 30));
    RPeriodPickerState s(std::nullopt, 4, now);
    const auto chips = s.chips();
    QStringList texts;
    for (const auto& c : chips) {
        texts.append(c.text);
    }
    EXPECT_EQ(texts, (QStringList{"This month", "Last month",
                                  "This quarter to date \u00b7 Jan\u2013Mar", "Last quarter \u00b7 Oct\u2013Dec",
                                  "Year to date \u00b7 from April", "Last year \u00b7 Apr\u2013Mar"}));
    // The current month stops at the present moment, while finished periods run to 23:59:59 on
    // their last day.
    EXPECT_EQ(chips[0].range.end, now);
    EXPECT_EQ(chips[1].range, (RPeriodRange{QDate(2026, 1, 1).startOfDay(),
                                            QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59))}));
    EXPECT_EQ(chips[3].range.end, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));
    // February 2026 belongs to the year that began in April 2025, so last year is April 2024 to
    // March 2025.
    EXPECT_EQ(chips[4].range.start, QDate(2025, 4, 1).startOfDay());
    EXPECT_EQ(chips[5].range, (RPeriodRange{QDate(2024, 4, 1).startOfDay(), QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59))}));
    EXPECT_EQ(s.fiscalNote(), QStringLiteral(
        "Quarters and years follow this business's financial year, which starts in April."));
    EXPECT_EQ(RPeriodPickerState(std::nullopt, 1, now).chips()[2].text, QStringLiteral("This quarter"));
    EXPECT_TRUE(RPeriodPickerState(std::nullopt, 1, now).fiscalNote().isEmpty());

    // Months: a range, a reversed click, the future refused, the year kept.
    EXPECT_EQ(s.explainLine(), QStringLiteral("Click a month, or two months for a range."));
    // Months are numbered from zero, so 1 is February. Tapping 0 next goes backwards, and the pair
    // is sorted into January to February.
    s._tapMonth(1);
    EXPECT_EQ(s.explainLine(), QStringLiteral("Click another month for a range, or Apply for just February."));
    s._tapMonth(0);
    EXPECT_EQ(s.explainLine(), QStringLiteral("Jan 1, 2026 \u2192 Feb 28, 2026"));
    // June 2026 is still ahead of 10 February 2026, so the tap is dropped and the chosen range
    // stays.
    s._tapMonth(5);
    EXPECT_EQ(*s._firstMonth, 0);
    EXPECT_FALSE(s.nextYearEnabled());
    s.previousYear();
    // Changing the year keeps the chosen months and moves them to 2025.
    EXPECT_EQ(s._end(), QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59)));
    EXPECT_TRUE(s.nextYearEnabled());

    // An existing range opens the picker on its own year, not the current one, with July and
    // September as months 6 and 8.
    RPeriodPickerState preset(RPeriodRange{QDate(2025, 7, 1).startOfDay(), QDate(2025, 9, 30).startOfDay()}, 1, now);
    EXPECT_EQ(preset._year, 2025);
    EXPECT_EQ(*preset._firstMonth, 6);
    EXPECT_EQ(*preset._lastMonth, 8);
}
