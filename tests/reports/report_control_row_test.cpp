// The report viewer's title row and run controls against the books stand-in: the period
// button, the basis switch, the contact and location chips, the fold buttons, the ranking
// order box and the layout switch.
#include "Local_db/local_db.h"
#include "platform/fake_clock.h"
#include "retail/qb/qb_prefs.h"
#include "retail/reports/ranking_sort.h"
#include "retail/reports/report_buttons_pref.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_format.h"
#include "retail/reports/report_party_picker.h"
#include "retail/reports/report_viewer.h"
#include "retail/services/retail_locations.h"
#include "retail/widgets/r_period_picker.h"
#include "retail/widgets/r_widgets.h"
#include "viewer_controls_fixture.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using books::Answer;

namespace {

using namespace viewerfix;

class ControlRowTest : public ViewerControlsTest {};

// The end runs to the last second of its day, so day(d, d) covers one whole day.
ReportRange day(QDate start, QDate end)
{
    return {QDateTime(start, QTime(0, 0)), QDateTime(end, QTime(23, 59, 59))};
}

} // namespace

TEST_F(ControlRowTest, AnAsOfReportShowsItsDateAndAsksWhichDate)
{
    backend->script("reports/run/ctl_asof", {runAnswer({detail("Cash", 10)})});
    // Start and end are the same day, and the button shows that one date.
    open(infoOf("ctl_asof", ReportDateMode::asOf), {}, day({2025, 3, 31}, {2025, 3, 31}));
    auto* period = control<RButton>("report-period");
    ASSERT_NE(period, nullptr);
    EXPECT_EQ(period->label(), "As of 31 Mar 2025");

    QTest::mouseClick(period, Qt::LeftButton);
    RPeriodPickerDialog* dialog = nullptr;
    // The dialog is looked up again on each pass because it may appear only some time after the
    // click.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        dialog = window.findChild<RPeriodPickerDialog*>();
        return dialog && dialog->isVisible();
    }));
    // The question is searched among all labels, so the test does not depend on where the dialog
    // puts it; a failure prints every text found.
    QStringList texts;
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        texts << l->text();
    }
    EXPECT_TRUE(texts.contains("As of which date?")) << texts.join('|').toStdString();
    // Dismissed: the period and the runs stay as they were.
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == "Cancel") {
            QTest::mouseClick(b, Qt::LeftButton);
        }
    }
    kbtest::processEvents();
    // The one request is the first run, so a second would mean that dismissing the dialog ran the
    // report again.
    EXPECT_EQ(sent("ctl_asof").size(), 1);
    EXPECT_EQ(viewer->range().end.date(), QDate(2025, 3, 31));

    // A range report names both ends; a report without dates has no period button.
    viewer.reset();
    backend->script("reports/run/ctl_range", {runAnswer({detail("Cash", 10)})});
    open(infoOf("ctl_range", ReportDateMode::range), {}, day({2025, 1, 1}, {2025, 3, 31}));
    EXPECT_EQ(control<RButton>("report-period")->label(), "1 Jan 2025 \u2013 31 Mar 2025");
    // The title for the period dialog, which differs from the question an as-of report asks.
    EXPECT_EQ(viewer->_dateTitle(), "Choose a period");
    viewer.reset();
    backend->script("reports/run/ctl_none", {runAnswer({detail("Cash", 10)})});
    open(infoOf("ctl_none", ReportDateMode::none));
    EXPECT_EQ(control<RButton>("report-period"), nullptr);
    // Without dates, basis, contact or location there is nothing to ask the server for, so the
    // list of controls is empty.
    EXPECT_TRUE(viewer->_serverControls().isEmpty());
}

TEST_F(ControlRowTest, CashSendsTheBasisAndAccrualSendsNone)
{
    // Before a report exists the switch stands in the filter bar, so the basis can be set.
    backend->script("reports/run/ctl_basis",
                    {runAnswer({detail("Sales", 5)}).after(400), runAnswer({detail("Sales", 5)}),
                     runAnswer({detail("Sales", 5)})});
    // Built by hand so the test can look at the viewer while the first answer, delayed by
    // after(400), is still on its way.
    viewer = std::make_unique<ReportViewer>(infoOf("ctl_basis", ReportDateMode::range, {"basis"}),
                                            QJsonObject{}, std::nullopt,
                                            ReportViewer::LayoutSwitch{}, &window);
    viewer->show();
    kbtest::processEvents();
    ASSERT_NE(viewer->filterBar(), nullptr);
    EXPECT_NE(viewer->filterBar()->findChild<ReportBasisSwitch*>(), nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    kbtest::processEvents();
    // Once the report is there the filter bar is gone, and the switch is found among the report's
    // own controls instead.
    EXPECT_EQ(viewer->filterBar(), nullptr);

    auto* basis = control<ReportBasisSwitch>("report-basis");
    ASSERT_NE(basis, nullptr);
    EXPECT_EQ(basis->basis(), "accrual");
    QTest::mouseClick(basis->segment("cash"), Qt::LeftButton);
    // Waits for the second request before reading the last one, which would otherwise still be the
    // first run.
    ASSERT_TRUE(kbtest::waitUntil([&] { return sent("ctl_basis").size() == 2; }));
    EXPECT_EQ(sent("ctl_basis").last().queryItemValue("basis"), "cash");
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    kbtest::processEvents();

    // The present segment ignores taps; the other one runs again without a basis.
    basis = control<ReportBasisSwitch>("report-basis");
    QTest::mouseClick(basis->segment("cash"), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_EQ(sent("ctl_basis").size(), 2);
    QTest::mouseClick(basis->segment("accrual"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return sent("ctl_basis").size() == 3; }));
    // Accrual is expressed by leaving the basis out, so the request looks like one where it was
    // never chosen.
    EXPECT_FALSE(sent("ctl_basis").last().hasQueryItem("basis"));
}

TEST_F(ControlRowTest, TheLocationChipShowsOnlyWithMoreThanOnePermittedLocation)
{
    LocalDB db;
    // Clears the table first, so the two locations added next are the only ones known.
    ASSERT_TRUE(kbtest::wait(db.updateTable("DELETE FROM business_locations")).ok());
    ASSERT_TRUE(
        kbtest::wait(db.updateTable("INSERT INTO business_locations (id, business_id, name) VALUES "
                                    "(1, 1, 'Main Street'), (2, 1, 'Airport')"))
            .ok());
    struct Case {
        const char* permissions;
        bool chip;
    };
    // Both locations exist in either case; only the permissions differ, so the chip must follow
    // what the user may see and not what the business has.
    for (const Case& c :
         {Case{R"(["location.1"])", false}, Case{R"(["location.1", "location.2"])", true}}) {
        SCOPED_TRACE(c.permissions);
        kbtest::wait(kbtest::prefs().setString("all_permissions", c.permissions));
        // The scope is shared and keeps what it loaded, so it is reset and loaded again after the
        // permissions change and before the viewer reads it.
        RetailLocationScope::instance().reset();
        kbtest::wait(RetailLocationScope::instance().load());
        backend->script("reports/run/ctl_loc", {runAnswer({detail("Sales", 5)})});
        open(infoOf("ctl_loc", ReportDateMode::range, {"location"}));
        // Location is the only filter this report has, so the bar comes and goes with the chip.
        EXPECT_EQ(viewer->_hasFilterBar(), c.chip);
        auto* chip = control<ReportFilterChip>("report-location-chip");
        EXPECT_EQ(chip != nullptr, c.chip);
        if (chip) {
            EXPECT_EQ(chip->label(), RetailLocationScope::instance().label());
            EXPECT_EQ(chip->toolTip(), "Set in the location picker at the top of the window.");
            // The chip only shows the location: it can neither be tapped nor cleared, as its
            // tooltip tells where to change it.
            EXPECT_FALSE(chip->tappable());
            EXPECT_EQ(chip->clearButton(), nullptr);
        }
        // The viewer goes before the next pass changes the permissions beneath it.
        viewer.reset();
        kbtest::processEvents();
    }
}

TEST_F(ControlRowTest, TheWalkInCustomerIsClearableAndThePickersAllClearsTheContact)
{
    backend->script("reports/run/ctl_contact",
                    {runAnswer({detail("Sale", 5)}), runAnswer({detail("Sale", 5)}),
                     runAnswer({detail("Sale", 5)})});
    // Id 0 is a real contact, the walk-in customer, so it must count as a choice and not as
    // "none".
    open(infoOf("ctl_contact", ReportDateMode::range, {"contact"}), {{"contact_id", "0"}});
    auto* chip = control<ReportFilterChip>("report-contact-chip");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isActive());
    EXPECT_EQ(chip->label(), "Walk-In Customer");
    ASSERT_NE(chip->clearButton(), nullptr);
    EXPECT_EQ(chip->clearButton()->toolTip(), "Clear");
    QTest::mouseClick(chip->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return sent("ctl_contact").size() == 2; }));
    // Clearing drops the parameter from the request; sending 0 would ask for the walk-in customer
    // again.
    EXPECT_FALSE(sent("ctl_contact").last().hasQueryItem("contact_id"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    kbtest::processEvents();
    chip = control<ReportFilterChip>("report-contact-chip");
    EXPECT_FALSE(chip->isActive());
    EXPECT_EQ(chip->label(), "All customers");

    // A contact chosen earlier, then "All customers" in the picker: no contact again.
    viewer->_setContact(77, "Harbour Bakery");
    // Setting the contact starts a run by itself, the third and last one scripted so far.
    ASSERT_TRUE(kbtest::waitUntil([&] { return sent("ctl_contact").size() == 3; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !viewer->state()._loading; }));
    kbtest::processEvents();
    chip = control<ReportFilterChip>("report-contact-chip");
    EXPECT_EQ(chip->label(), "Harbour Bakery");
    // The point lies near the chip's left edge, so the click goes to the chip and not to its clear
    // button, a widget of its own.
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(20, 16));
    _PartyPickerDialog* picker = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        picker = window.findChild<_PartyPickerDialog*>();
        return picker != nullptr;
    }));
    // The first three answers are used up, so a fourth is scripted before the choice that sends
    // the request.
    backend->script("reports/run/ctl_contact", {runAnswer({detail("Sale", 5)})});
    picker->pickAll();
    ASSERT_TRUE(kbtest::waitUntil([&] { return sent("ctl_contact").size() == 4; }));
    EXPECT_FALSE(sent("ctl_contact").last().hasQueryItem("contact_id"));
    // Id and name are cleared together, or the chip would go on naming a contact that is no longer
    // applied.
    EXPECT_FALSE(viewer->state()._contactId.has_value());
    EXPECT_EQ(viewer->state()._contactName, "");
}

TEST_F(ControlRowTest, TheCurrentFoldButtonIsHighlightedAndInert)
{
    // Two sections with a detail and a total each, so that one can be open while the other is
    // closed.
    const QJsonArray rows{
        QJsonObject{{"kind", "section"}, {"cells", QJsonArray{"Income"}}},
        detail("Sales", 100, 1),
        QJsonObject{{"kind", "total"}, {"cells", QJsonArray{"Total Income", 100}}},
        QJsonObject{{"kind", "section"}, {"cells", QJsonArray{"Costs"}}},
        detail("Rent", 40, 1),
        QJsonObject{{"kind", "total"}, {"cells", QJsonArray{"Total Costs", 40}}}};
    backend->script("reports/run/ctl_fold", {runAnswer(rows)});
    open(infoOf("ctl_fold", ReportDateMode::range));
    // Finds both buttons anew on each call and returns collapse first, expand second; a missing
    // button fails the test and reads as unchecked.
    const auto states = [&] {
        auto* collapse = control<QPushButton>("report-collapse-all");
        auto* expand = control<QPushButton>("report-expand-all");
        EXPECT_TRUE(collapse && expand);
        return std::pair{collapse ? collapse->isChecked() : false,
                         expand ? expand->isChecked() : false};
    };
    // A fresh report is fully open, which makes expand the current button.
    EXPECT_EQ(states(), (std::pair{false, true}));
    QTest::mouseClick(control<QPushButton>("report-collapse-all"), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(viewer->state()._fold.all);
    EXPECT_EQ(states(), (std::pair{true, false}));
    // The current one does nothing.
    QTest::mouseClick(control<QPushButton>("report-collapse-all"), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(viewer->state()._fold.all);
    // The fold state is a general setting plus the sections that differ from it; a second click on
    // the current button must leave both as they are.
    EXPECT_TRUE(viewer->state()._fold.flipped.isEmpty());
    // One section flipped: neither is current.
    viewer->_setFold(viewer->state()._fold.toggle("Income"));
    kbtest::processEvents();
    // With everything folded and Income flipped, Income is open and Costs closed, which matches
    // neither button.
    EXPECT_EQ(states(), (std::pair{false, false}));
    // Folding works on the rows already received, so the first run stays the only request.
    EXPECT_EQ(sent("ctl_fold").size(), 1);
}

TEST_F(ControlRowTest, TheRankingBoxNamesAColumnSortThatIsNeitherOrder)
{
    // This report id opens by amount, highest first, which gives the box a known starting text.
    backend->script("reports/run/abc_analysis",
                    {runAnswer({detail("Bread", 30), detail("Apples", 90)})});
    open(infoOf("abc_analysis", ReportDateMode::range));
    auto* box = control<QComboBox>("report-rank-sort");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), "Sort: Amount high\u2192low");
    // Selecting an entry from code does not emit activated, so the signal is raised directly.
    // Entry 0 is the name order.
    box->activated(0); // as a choice from the list does
    kbtest::processEvents();
    EXPECT_EQ(viewer->state()._rankSort, RankingSort::nameAZ);
    EXPECT_EQ(control<QComboBox>("report-rank-sort")->currentText(), "Sort: Name A\u2192Z");
    // Amounts smallest first is neither order.
    viewer->_toggleSort(1);
    kbtest::processEvents();
    // Column 1 holds the amounts. Coming from the name order its first toggle sorts ascending, 30
    // before 90, and the box has to say so instead of naming a ranking order that does not apply.
    EXPECT_EQ(control<QComboBox>("report-rank-sort")->currentText(), "Sort: by column");
    // Reordering happens on the rows at hand and sends nothing.
    EXPECT_EQ(sent("abc_analysis").size(), 1);
}

TEST_F(ControlRowTest, ViewAsCarriesTheDatesAndTheCashBasisToTheHost)
{
    // The start month is moved to April, so a year that began in January would give a different
    // date below.
    kbtest::wait(RetailApi::instance().adoptFiscalYearStart(QJsonValue(4)));
    ASSERT_EQ(RetailApi::instance().fiscalYearStartMonth(), 4);
    backend->script("reports/run/balance_sheet", {runAnswer({detail("Cash", 10)})});
    std::optional<ReportInfo> gotInfo;
    std::optional<ReportRange> gotRange;
    QJsonObject gotParams;
    int calls = 0;
    ReportInfo bs = infoOf("balance_sheet", ReportDateMode::asOf, {"basis"});
    ReportInfo pl = infoOf("profit_loss", ReportDateMode::range, {"basis"});
    pl.name = "Profit and Loss";
    // The switch is given only an id and takes the report's details from this cache, so both
    // layouts have to be in it before the viewer opens.
    ReportCentreCache::instance().setAll({bs, pl});
    // The callback stands for the host and keeps what it is handed, since switching layout is
    // passed on to the host and not done by the viewer itself.
    open(bs, {{"basis", "cash"}, {"ref", "X"}}, day({2025, 2, 15}, {2025, 2, 15}),
         [&](const ReportInfo& info, std::optional<ReportRange> range, QJsonObject params) {
             ++calls;
             gotInfo = info;
             gotRange = range;
             gotParams = params;
         });
    ASSERT_NE(control<QToolButton>("report-view-as"), nullptr);
    // The layout already shown does nothing.
    kbtest::wait(viewer->_viewAs("balance_sheet"));
    // An id the catalogue does not hold is ignored as well, so the host hears of neither call.
    kbtest::wait(viewer->_viewAs("no_such_layout"));
    EXPECT_EQ(calls, 0);

    kbtest::wait(viewer->_viewAs("profit_loss"));
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(gotInfo->id, "profit_loss");
    ASSERT_TRUE(gotRange);
    // A range has to be made from the single date 15 Feb 2025. That day comes before April, so its
    // fiscal year began on 1 Apr 2024, and the range runs from there to the date itself.
    EXPECT_EQ(gotRange->start.date(), QDate(2024, 4, 1));
    EXPECT_EQ(gotRange->end.date(), QDate(2025, 2, 15));
    // A parameter the viewer was opened with travels along, and the cash basis is carried beside
    // it.
    EXPECT_EQ(gotParams.value("ref").toString(), "X");
    EXPECT_EQ(gotParams.value("basis").toString(), "cash");
    EXPECT_EQ(gotInfo->name, "Profit and Loss");
    // The start month lives in a shared object, so it is set back to January for the tests that
    // follow.
    kbtest::wait(RetailApi::instance().adoptFiscalYearStart(QJsonValue(1)));
}
