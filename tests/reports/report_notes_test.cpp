// The cards above a report's table: loud and quiet notes, the row-limit line, the balance alarm
// and the alert cards with their chips and actions, which drill like the table does.
#include "drill_fixture.h"

#include "retail/reports/report_notes.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_widgets.h"

#include <chrono>

using namespace drilltest;
using namespace std::chrono_literals;

namespace {

// Text that does not parse gives an empty object, which the viewer treats like a run without any
// meta.
QJsonObject metaOf(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Collects the texts of the labels with this object name, at any depth below the widget.
// isHidden() looks at the label's own flag and not at its parents, so a label inside a panel that
// is not on screen still counts. Tests that care about the panel check its visibility separately.
QStringList textsOf(QWidget* under, const char* name)
{
    QStringList out;
    for (QLabel* label : under->findChildren<QLabel*>(QString::fromLatin1(name))) {
        if (!label->isHidden()) {
            out << label->text();
        }
    }
    return out;
}

const QJsonArray kColumns{col(QStringLiteral("Account")), col(QStringLiteral("Amount"), "money")};
// One row is enough to count as a report with contents. Without rows the viewer puts its notes
// into another panel, as a later test shows.
const QJsonArray kOneRow{line({QStringLiteral("Sales"), 12})};

} // namespace

TEST(ReportNotesRules, OnlyNotesOpeningInCapitalsAreLoud)
{
    // What matters is how the note opens. "WORSE than budget" is loud on one capital word and
    // "Warning:" is quiet, although both warn. A leading space already makes a note quiet, since
    // the text is not trimmed first.
    const std::pair<const char*, bool> cases[] = {
        {"WARNING: two accounts have no type.", true},
        {"Warning: two accounts have no type.", false},
        {"THIS REPORT uses last year's rates.", true},
        {"WORSE than budget by 12%.", true},
        {"NOT CLASSIFIED: 3 lines.", true},
        {"DOES NOT include drafts.", true},
        {"INCOMPLETE — the bank feed is behind.", true},
        {"This report uses last year's rates.", false},
        {" WARNING with a space first", false},
        {"", false},
    };
    for (const auto& [text, loud] : cases) {
        // The literals are read as UTF-8 because one of them holds a long dash.
        EXPECT_EQ(reportNoteIsLoud(QString::fromUtf8(text)), loud) << text;
    }
}

class ReportNotes : public DrillTest {
protected:
    // Asks the current viewer on each call, so it stays right after a test has replaced the
    // viewer. A panel pointer kept from before would not.
    ReportNotesPanel* cards() { return viewer->notesPanel(); }
};

TEST_F(ReportNotes, LoudNotesStandInTheWarningBoxAndTheRowLimitLineOnlyWithoutOne)
{
    // Truncated with a loud note: that note, and not the fixed line.
    open(runAnswer(kColumns, kOneRow,
                   metaOf(R"({"truncated":true,"notes":["INCOMPLETE: the kiosk has not synced.",
                                                       "Warning: rounded to cents."]})")));
    ASSERT_TRUE(cards()->isVisible());
    // The fixed row-limit line uses the same label name as a loud note. A list with just this one
    // text therefore also proves that the line is absent.
    EXPECT_EQ(textsOf(cards(), "report-note-loud"),
              QStringList{"INCOMPLETE: the kiosk has not synced."});
    // The number counts the quiet notes alone: two notes came in, one of them is loud, so it says
    // 1.
    EXPECT_EQ(textsOf(cards(), "report-notes-toggle-text"), QStringList{"About this report (1)"});

    // Truncated without a loud note, and without notes at all.
    for (const char* meta : {R"({"truncated":true,"notes":["Warning: rounded to cents."]})",
                             R"({"truncated":true})"}) {
        // A quiet note does not stand in for the row-limit line, so both answers must show it.
        open(runAnswer(kColumns, kOneRow, metaOf(meta)));
        EXPECT_EQ(textsOf(cards(), "report-note-loud"),
                  QStringList{"This report hit its row limit and is incomplete."})
            << meta;
    }

    // Neither truncated nor noted: no cards at all.
    open(runAnswer(kColumns, kOneRow));
    EXPECT_FALSE(cards()->isVisible());
}

TEST_F(ReportNotes, QuietNotesFoldUnderAboutThisReportAndTheFoldSurvivesARun)
{
    const QJsonObject meta =
        metaOf(R"({"notes":["Ageing by invoice date.","Includes opening balances.","In CAD."]})");
    ReportViewer& v = open(runAnswer(kColumns, kOneRow, meta));
    // The fold starts closed: the toggle names the number of quiet notes, and none of their texts
    // is shown yet.
    EXPECT_EQ(textsOf(cards(), "report-notes-toggle-text"), QStringList{"About this report (3)"});
    EXPECT_TRUE(textsOf(cards(), "report-note-quiet").isEmpty());
    EXPECT_TRUE(textsOf(cards(), "report-note-loud").isEmpty());

    QWidget* toggle = cards()->findChild<QWidget*>(QStringLiteral("report-notes-toggle"));
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    kbtest::processEvents();
    // Once the fold is open the count goes away, as the notes themselves can be seen. Each one is
    // drawn with a bullet and two spaces in front, which are part of the label's text.
    EXPECT_EQ(textsOf(cards(), "report-notes-toggle-text"), QStringList{"About this report"});
    EXPECT_EQ(
        textsOf(cards(), "report-note-quiet"),
        (QStringList{"•  Ageing by invoice date.", "•  Includes opening balances.", "•  In CAD."}));

    // The same notes are sent again for a second run. Three quiet labels after it mean that the
    // fold stayed open, since a closed one would show none.
    backend->script(QStringLiteral("reports/run/drills"), {runAnswer(kColumns, kOneRow, meta)});
    v._load();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !v.state()._loading; }));
    EXPECT_EQ(textsOf(cards(), "report-note-quiet").size(), 3);

    // The cards never take more than 40 % of the window.
    EXPECT_LE(cards()->maximumHeight(), int(window.height() * 0.4));
}

TEST_F(ReportNotes, TheBalanceAlarmGivesWayToAnErrorAlert)
{
    struct Case {
        const char* meta;
        bool alarm;
        QStringList alerts;
    };
    // An unbalanced report raises the alarm unless an alert of level error already says what is
    // wrong. The warning "Two accounts unused" does not replace it, so there both are shown. A
    // report that says nothing about balancing raises no alarm, just like one that balances.
    const Case cases[] = {
        {R"({"balances":false})", true, {}},
        {R"({"balances":false,"alerts":[{"level":"error","title":"Suspense has 40.00"}]})",
         false,
         {"Suspense has 40.00"}},
        {R"({"balances":false,"alerts":[{"level":"warning","title":"Two accounts unused"}]})",
         true,
         {"Two accounts unused"}},
        {R"({"balances":true})", false, {}},
        {R"({})", false, {}},
    };
    for (const Case& c : cases) {
        open(runAnswer(kColumns, kOneRow, metaOf(c.meta)));
        EXPECT_EQ(textsOf(cards(), "report-alarm-text"),
                  c.alarm ? QStringList{"This report does not balance. Do not file from it."}
                          : QStringList())
            << c.meta;
        EXPECT_EQ(textsOf(cards(), "report-alert-title"), c.alerts) << c.meta;
    }
}

TEST_F(ReportNotes, AlertCardsDrawTheirLevelItemsAndActionAndTheirChipsDrill)
{
    // The three alerts differ in what they can do: the first has one chip with a drill and one
    // without, the second an action that leads nowhere, and the third an action with a drill.
    open(runAnswer(kColumns, kOneRow, metaOf(R"({"alerts":[
            {"level":"notice","title":"Customers over their limit","body":"Call them first.",
             "items":[{"label":"Avery Chen","amount":"-40.5","drill":{"contact":7}},
                      {"label":"Walk-in"}]},
            {"level":"info","title":"Stock take due","action":{"label":"Open stock take"}},
            {"level":"error","title":"Suspense has 40.00",
             "action":{"label":"Open entry","drill":{"journal":5}}}]})")));
    const QList<QFrame*> alertCards =
        cards()->findChildren<QFrame*>(QStringLiteral("report-alert"));
    // The indexes below rely on the cards being found in the order in which the alerts were sent.
    ASSERT_EQ(alertCards.size(), 3);
    // An unfamiliar level is drawn as a warning.
    EXPECT_EQ(alertCards[0]->property("level").toString(), QStringLiteral("warning"));
    EXPECT_EQ(alertCards[1]->property("level").toString(), QStringLiteral("info"));
    EXPECT_EQ(textsOf(alertCards[0], "report-alert-body"), QStringList{"Call them first."});
    // A label without a drill makes no button.
    EXPECT_EQ(alertCards[1]->findChild<RButton*>(), nullptr);
    ASSERT_NE(alertCards[2]->findChild<RButton*>(), nullptr);

    const QList<QFrame*> chips =
        alertCards[0]->findChildren<QFrame*>(QStringLiteral("report-alert-item"));
    ASSERT_EQ(chips.size(), 2);
    auto* amount = chips[0]->findChild<QLabel*>(QStringLiteral("report-alert-item-amount"));
    ASSERT_NE(amount, nullptr);
    // The amount was sent as the text "-40.5" and must be shown through the same money format as
    // the rest of the program, so the expected text is built with that function.
    EXPECT_EQ(amount->text(), RetailFmt::money(-40.5));
    EXPECT_EQ(amount->palette().color(QPalette::WindowText), QColor(0xC2, 0x2F, 0x2F));
    EXPECT_EQ(chips[0]->toolTip(), QStringLiteral("Open"));
    // "Walk-in" was sent without an amount, so its chip has no amount label at all, not an empty
    // one.
    EXPECT_EQ(chips[1]->findChild<QLabel*>(QStringLiteral("report-alert-item-amount")), nullptr);

    // A chip drills with its label as the row's name; one without a drill does nothing.
    QTest::mouseClick(chips[1], Qt::LeftButton);
    // The chip without a drill is clicked first. Had it opened something, the list below would
    // hold more than this one entry.
    QTest::mouseClick(chips[0], Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_EQ(opened, QStringList{"customer ledger 7 Avery Chen"});
    // The test does not move the clock between the chip and this button, and still both open: the
    // chip's drill does not hold the button back.
    alertCards[2]->findChild<RButton*>()->click();
    kbtest::processEvents();
    EXPECT_EQ(opened, (QStringList{"customer ledger 7 Avery Chen", "journal 5"}));
}

// The two buttons belong to different alerts, so the guard covers them together and not one by
// one.
TEST_F(ReportNotes, TwoAlertActionsPressedWithinTheGuardOpenOnlyTheFirst)
{
    open(runAnswer(kColumns, kOneRow, metaOf(R"({"alerts":[
        {"title":"Unposted bill","action":{"label":"Open bill","drill":{"document":4}}},
        {"title":"Unapplied payment","action":{"label":"Open payment","drill":{"payment":9}}}]})")));
    const QList<RButton*> actions = cards()->findChildren<RButton*>();
    ASSERT_EQ(actions.size(), 2);
    actions[0]->click();
    kbtest::clock().advance(1000ms);
    // One second after the first press this one is still refused, and it is not kept for later:
    // nothing more opens until the button is pressed again.
    actions[1]->click();
    EXPECT_EQ(opened, QStringList{"document 4"});
    // Now 1300 ms have passed since the first press but just 300 ms since the refused one. The
    // press is accepted, so a refused press does not start the guard again.
    kbtest::clock().advance(300ms);
    actions[1]->click();
    EXPECT_EQ(opened, (QStringList{"document 4", "payment 9"}));
}

TEST_F(ReportNotes, AReportWithoutRowsShowsOnlyItsNotesAboveTheEmptyMessage)
{
    // The input holds an unbalanced flag and an alert besides the note. Both would show above a
    // table, which makes their absence below meaningful.
    ReportViewer& v = open(runAnswer(
        kColumns, {}, metaOf(R"({"balances":false,"notes":["WARNING: no sales were posted."],
                   "alerts":[{"title":"Nothing posted"}]})")));
    EXPECT_EQ(v.bodyMessage(), QStringLiteral("Nothing to report for this period."));
    // This is a panel of its own, found by name, and not the one that cards() returns.
    auto* empty = v.findChild<ReportNotesPanel*>(QStringLiteral("report-cards-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(textsOf(empty, "report-note-loud"), QStringList{"WARNING: no sales were posted."});
    EXPECT_TRUE(textsOf(empty, "report-alarm-text").isEmpty());
    EXPECT_TRUE(textsOf(empty, "report-alert-title").isEmpty());
}

TEST_F(ReportNotes, TheDemoStockReportCarriesLoudAndQuietNotesAndChipsToStockCards)
{
    ReportInfo info = infoOf(QStringLiteral("stock_on_hand"), ReportDateMode::asOf);
    // The viewer is replaced by one for another report. The old one goes first so that the window
    // never holds two, and the new one is stored in the same member because cards() reads it from
    // there. The window is its parent and owns it.
    delete viewer;
    viewer = new ReportViewer(info, {}, std::nullopt, {}, &window);
    window.layout()->addWidget(viewer);
    viewer->show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    // Loading also ends when a run fails, so the report itself is checked before its cards are
    // read.
    ASSERT_TRUE(viewer->report());
    kbtest::processEvents();
    const QStringList loud = textsOf(cards(), "report-note-loud");
    ASSERT_EQ(loud.size(), 1);
    EXPECT_TRUE(loud.first().startsWith(QStringLiteral("WARNING: "))) << loud.first().toStdString();
    EXPECT_EQ(textsOf(cards(), "report-notes-toggle-text"), QStringList{"About this report (3)"});
    QFrame* chip = cards()->findChild<QFrame*>(QStringLiteral("report-alert-item"));
    ASSERT_NE(chip, nullptr);
    // The label is read before the click, because the text expected afterwards is built from it
    // and the demo data decides which item comes first.
    const QString item =
        chip->findChild<QLabel*>(QStringLiteral("report-alert-item-label"))->text();
    QTest::mouseClick(chip, Qt::LeftButton);
    kbtest::processEvents();
    ASSERT_EQ(opened.size(), 1);
    // Just the ending is compared: the location, the item's name and the location's name. What
    // stands before it depends on the item and is left open.
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral(" at 2 · ") + item +
                                        QStringLiteral(" · Location 2")))
        << opened.first().toStdString();
    auto* action = cards()->findChild<RButton*>(QStringLiteral("report-alert-action"));
    ASSERT_NE(action, nullptr);
    action->click();
    // The chip's entry is still in the list, so the action's entry is the last one.
    EXPECT_EQ(opened.last(), QStringLiteral("count 12"));
}
