// The filter condition dialog and the report search bar: what each condition gives back, typed
// suggestions, the menus and chips, and the saved searches kept per report.
#include "harness.h"
#include "retail/reports/report_condition_dialog.h"
#include "retail/reports/report_search_bar.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The last member is set for every format except text and date, so of the columns built below only
// "amt" has it.
ReportColumn col(const char* key, const char* label, RFormat format = RFormat::text)
{
    return ReportColumn{QString::fromLatin1(key), QString::fromLatin1(label), format,
                        format != RFormat::text && format != RFormat::date};
}

// Text, number and date columns; "Note" is empty on every line.
Report sales()
{
    Report r;
    r.id = QStringLiteral("sales");
    r.columns = {col("cust", "Customer"), col("note", "Note"), col("amt", "Amount", RFormat::money),
                 col("date", "Date", RFormat::date)};
    // Acme appears three times, Bolt twice and Cobalt once. The tick list is ordered by these
    // counts, so changing them changes the row positions the dialog tests use.
    const QStringList customers{"Acme", "Bolt", "Acme", "Cobalt", "Acme", "Bolt"};
    for (int i = 0; i < customers.size(); ++i) {
        // Amounts run from 10.0 to 60.0 and dates from 1 to 6 March 2024, one step per line. The
        // dates are stored as ISO text, not as QDate.
        r.rows.append(ReportRow::of(RRowKind::detail, 0,
                                    {customers[i], QString(), 10.0 * (i + 1),
                                     QDate(2024, 3, 1 + i).toString(Qt::ISODate)}));
    }
    return r;
}

// An unknown key records a failure but does not stop the test, since a fatal assertion cannot be
// used in a function that returns a value. The caller goes on with a default field.
ReportField fieldOf(const Report& r, const QString& key)
{
    for (const ReportField& f : reportFields(r)) {
        if (f.key == key) {
            return f;
        }
    }
    ADD_FAILURE() << "no field " << key.toStdString();
    return {};
}

QStringList keysOf(const QList<ReportField>& fields)
{
    QStringList out;
    for (const ReportField& f : fields) {
        out << f.key;
    }
    return out;
}

// Writes each filter as "condition:value", for example "equals:paid", or "isEmpty:" when there is
// no value. A missing result and an empty list both come out as an empty list, so tests that
// expect no result check the optional itself.
QStringList valuesOf(const std::optional<QList<RFilter>>& filters)
{
    QStringList out;
    for (const RFilter& f : filters.value_or(QList<RFilter>())) {
        out << rFilterOpName(f.op()) + ":" + f.value();
    }
    return out;
}

// The report and field are taken by value, so the coroutine keeps its own copies while the dialog
// is open. The two pointers must outlive the task. The flag is set after the result is stored, so
// once it is true the result can be read.
QCoro::Task<void> runDialog(QPointer<QWidget> context, Report report, ReportField field,
                            std::optional<QList<RFilter>>* out, bool* done)
{
    *out = co_await showConditionDialog(context, report, field);
    *done = true;
}

} // namespace

TEST(ConditionDialog, ATextFieldWithoutValuesTakesATypedValue)
{
    // Every "note" cell is empty, so there is nothing to tick: the dialog starts on contains with
    // a plain value field, and the find field that goes with ticks is absent.
    _ConditionDialog d(sales(), fieldOf(sales(), "note"));
    EXPECT_EQ(d.op(), RFilterOp::contains);
    ASSERT_TRUE(d.valueField());
    EXPECT_FALSE(d.findField());
    d.setOp(RFilterOp::equals);
    EXPECT_FALSE(d._usesTicks());
    ASSERT_TRUE(d.valueField()); // still a typed value, not ticks
    // An empty value is no condition, so there is no result yet.
    EXPECT_FALSE(d._result());
    // The spaces around the typed text are dropped from the result, but nothing else is changed.
    d.valueField()->setText(QStringLiteral("  paid  "));
    EXPECT_EQ(valuesOf(d._result()), QStringList{"equals:paid"});
    EXPECT_EQ(d.conditionBox()->count(), 5);
}

TEST(ConditionDialog, TickedValuesGiveOneConditionEach)
{
    // This column has values to offer, so the dialog starts on equals with ticks, where "note"
    // started on contains.
    _ConditionDialog d(sales(), fieldOf(sales(), "cust"));
    EXPECT_EQ(d.op(), RFilterOp::equals);
    ASSERT_TRUE(d.findField());
    // Six lines hold three different customers, and each is listed once.
    ASSERT_EQ(d.tickRows().size(), 3);
    EXPECT_EQ(d.tickRows().first()->text(), "Acme"); // most frequent first
    EXPECT_FALSE(d._result());
    // Cobalt is the last row but is ticked first. The result follows the order of ticking, not
    // that of the list, so Cobalt is expected before Acme.
    d.tickRows().at(2)->setChecked(true); // Cobalt
    d.tickRows().at(0)->setChecked(true); // Acme
    // A ticked value stays ticked while the find text hides it.
    d.findField()->setText(QStringLiteral("bo"));
    // "bo" finds Bolt despite the capital letter. Cobalt drops out because it contains "ob", not
    // "bo".
    ASSERT_EQ(d.tickRows().size(), 1);
    EXPECT_EQ(d.tickRows().first()->text(), "Bolt");
    EXPECT_EQ(valuesOf(d._result()), (QStringList{"equals:Cobalt", "equals:Acme"}));
    // Changing the condition keeps the ticks for when it comes back.
    d.setOp(RFilterOp::contains);
    // The condition contains takes typed text, so the tick list goes away while the ticks
    // themselves are remembered.
    EXPECT_FALSE(d.findField());
    d.setOp(RFilterOp::equals);
    EXPECT_EQ(d.ticked(), (QStringList{"Cobalt", "Acme"}));
}

TEST(ConditionDialog, NumbersMustBeWellFormedAndStayAsTyped)
{
    _ConditionDialog d(sales(), fieldOf(sales(), "amt"));
    EXPECT_EQ(d.op(), RFilterOp::equals);
    EXPECT_EQ(d.conditionBox()->count(), 4);
    // An empty value means the typed text must give no result. "5/3/2024" and "12abc" both begin
    // with digits, so reading only a leading number would wrongly accept them.
    struct Case {
        const char* typed;
        std::optional<const char*> value;
    };
    for (const Case& c :
         {Case{"abc", std::nullopt}, Case{"1,250", "1,250"}, Case{" (40) ", "(40)"},
          Case{"5/3/2024", std::nullopt}, Case{"12abc", std::nullopt}, Case{"", std::nullopt}}) {
        // One dialog serves all cases, as setText replaces what the case before it typed.
        d.valueField()->setText(QString::fromUtf8(c.typed));
        const std::optional<QList<RFilter>> r = d._result();
        if (!c.value) {
            EXPECT_FALSE(r) << c.typed;
        } else {
            // The comma and the brackets stay in the filter's value; only outer spaces go.
            // Suggestions in the search bar differ: there "1,250" becomes "1250" and "(40)"
            // becomes "-40".
            EXPECT_EQ(valuesOf(r), QStringList{QStringLiteral("equals:") + *c.value}) << c.typed;
            EXPECT_EQ(r->first().type(), RFieldType::number);
            EXPECT_EQ(r->first().columnLabel(), "Amount");
        }
    }
}

TEST(ConditionDialog, EmptyConditionsAndDates)
{
    // This condition needs no value, so both editors disappear and the result is complete at once.
    _ConditionDialog text(sales(), fieldOf(sales(), "cust"));
    text.setOp(RFilterOp::isEmpty);
    EXPECT_FALSE(text.valueField());
    EXPECT_FALSE(text.findField());
    EXPECT_EQ(valuesOf(text._result()), QStringList{"isEmpty:"});

    _ConditionDialog date(sales(), fieldOf(sales(), "date"));
    ASSERT_TRUE(date.dateButton());
    EXPECT_EQ(date.dateButton()->text(), "Choose a date");
    EXPECT_FALSE(date._result());
    // The button shows the date for reading, "5 Mar 2024", while the filter carries it as
    // 2024-03-05. Changing the condition afterwards keeps the chosen date.
    date.setChosenDate(QDate(2024, 3, 5));
    EXPECT_EQ(date.dateButton()->text(), "5 Mar 2024");
    date.setOp(RFilterOp::greaterThan);
    EXPECT_EQ(valuesOf(date._result()), QStringList{"greaterThan:2024-03-05"});
}

TEST(ConditionDialog, ApplyStaysOpenUntilTheEntryIsComplete)
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    OverlayLayer::attach(&window);
    // Both variables are declared before the task that writes to them, so they also outlive it if
    // an assertion ends the test early.
    std::optional<QList<RFilter>> got;
    bool done = false;
    QCoro::Task<void> task =
        runDialog(QPointer<QWidget>(&window), sales(), fieldOf(sales(), "amt"), &got, &done);
    // The dialog need not exist as soon as the task is started, so the test waits until it turns
    // up among the window's children.
    ASSERT_TRUE(kbtest::waitUntil([&] { return window.findChild<_ConditionDialog*>(); }));
    auto* d = window.findChild<_ConditionDialog*>();
    auto* apply = window.findChild<KitButton*>(QStringLiteral("report-condition-apply"));
    ASSERT_TRUE(apply);
    d->valueField()->setText(QStringLiteral("abc"));
    apply->click();
    // Gives a dialog that was closing the chance to finish the task, so the flag still being false
    // shows that it stayed open.
    kbtest::processEvents();
    EXPECT_FALSE(done);
    d->valueField()->setText(QStringLiteral("1,250"));
    // Return in the value field has to do the same as the Apply button.
    QTest::keyClick(d->valueField(), Qt::Key_Return);
    kbtest::wait(std::move(task));
    EXPECT_TRUE(done);
    EXPECT_EQ(valuesOf(got), QStringList{"equals:1,250"});
}

namespace {

// A bar whose host applies every lens it is handed, as the viewer does.
class SearchBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar =
            std::make_unique<ReportSearchBar>(QStringLiteral("sales"), sales(), ReportLensState());
        // Fixes the day-first reading of slash dates for the bar, so the suggestions expected for
        // "5/3/2024" do not rest on a default.
        bar->setMonthFirst(false);
        // The bar is also the context object, so the connection ends with it. Handing the lens
        // straight back means setLens must not emit every time it is called, or the two would call
        // each other without end.
        QObject::connect(bar.get(), &ReportSearchBar::lensChanged, bar.get(),
                         [this](const ReportLensState& lens) {
                             ++emitted;
                             bar->setLens(lens);
                         });
    }

    // Sets the whole text at once, then runs pending events, so the lens and the suggestions can
    // be read right after the call.
    void type(const QString& text)
    {
        bar->searchField()->setText(text);
        kbtest::processEvents();
    }

    // Deletes the menu it is given, so callers pass one built for the purpose and must not touch
    // it or its actions afterwards. Separators are left out; a disabled entry gets " [off]" and a
    // checked one " [x]", in that order.
    QStringList menuTexts(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                out << a->text() + (a->isEnabled() ? "" : " [off]") +
                           (a->isChecked() ? " [x]" : "");
            }
        }
        delete menu;
        return out;
    }

    // Unlike menuTexts, this leaves the menu alive, because the returned action belongs to it.
    // Returns null when no text matches exactly.
    QAction* actionNamed(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
        return nullptr;
    }

    // Fills the filter, grouping, sort and query together. The sort is by column 2, Amount,
    // largest first. The query is there so the tests can show that saving leaves it out.
    ReportLensState lensWithViews()
    {
        ReportLensState lens;
        lens.filters = {RFilter(QStringLiteral("cust"), QStringLiteral("Customer"),
                                RFilterOp::equals, QStringLiteral("Acme"), RFieldType::text)};
        lens.groupBy = QStringLiteral("cust");
        lens.sortColumn = 2;
        lens.sortAscending = false;
        lens.query = QStringLiteral("typed");
        return lens;
    }

    std::unique_ptr<ReportSearchBar> bar;
    // Counts the lenses the bar itself emits; a call to setLens from a test is no signal from the
    // bar.
    int emitted = 0;
};

} // namespace

TEST_F(SearchBarTest, TypedWordsSuggestTheFieldsTheyFit)
{
    // Digits fit text columns as well as numbers, so both text fields are offered beside the
    // amount.
    type(QStringLiteral("12"));
    EXPECT_EQ(bar->lens().query, "12");
    // Two characters are too few for a date.
    EXPECT_EQ(keysOf(bar->suggestedFields()), (QStringList{"cust", "note", "amt"}));

    // A slash date is no number: day first here, month first for a US business.
    type(QStringLiteral("5/3/2024"));
    EXPECT_EQ(keysOf(bar->suggestedFields()), (QStringList{"cust", "note", "date"}));
    const ReportField date = fieldOf(sales(), "date");
    // The last argument is the month-first switch: the same text is 5 March when it is false and 3
    // May when it is true.
    EXPECT_EQ(reportSuggestion(date, QStringLiteral("5/3/2024"), false)->value(), "2024-03-05");
    EXPECT_EQ(reportSuggestion(date, QStringLiteral("5/3/2024"), true)->value(), "2024-05-03");

    const ReportField amount = fieldOf(sales(), "amt");
    // The suggestion holds a plain number: the thousands comma is removed and brackets become a
    // minus sign. In "1,2,3" the commas do not separate thousands, so nothing is suggested.
    EXPECT_EQ(reportSuggestion(amount, QStringLiteral("1,250"), false)->value(), "1250");
    EXPECT_EQ(reportSuggestion(amount, QStringLiteral("(40)"), false)->value(), "-40");
    EXPECT_EQ(reportSuggestion(amount, QStringLiteral("12.5"), false)->value(), "12.5");
    EXPECT_FALSE(reportSuggestion(amount, QStringLiteral("1,2,3"), false));
    // A text suggestion uses contains, even for a column where the condition dialog starts on
    // equals.
    EXPECT_EQ(reportSuggestion(fieldOf(sales(), "cust"), QStringLiteral(" ac me "), false)->op(),
              RFilterOp::contains);
}

TEST_F(SearchBarTest, ASuggestionChosenTwiceLeavesOneFilter)
{
    // The second round repeats the same choice, and the lens must still hold a single filter with
    // the value 1250.
    for (int i = 0; i < 2; ++i) {
        type(QStringLiteral("1,250"));
        bar->_chooseSuggestion(fieldOf(sales(), "amt"));
        // Choosing a suggestion uses up the typed words: both the field and the lens's query are
        // emptied, so the words do not remain next to the filter made from them.
        EXPECT_EQ(bar->searchField()->text(), "");
        EXPECT_EQ(bar->lens().query, "");
    }
    ASSERT_EQ(bar->lens().filters.size(), 1);
    EXPECT_EQ(bar->lens().filters.first().value(), "1250");
    EXPECT_EQ(bar->filtersButton()->text(), "Filters (1)");
    EXPECT_TRUE(bar->filtersButton()->property("active").toBool());
}

TEST_F(SearchBarTest, EnterMakesAFreeTextFilterAndChipsShowTheLens)
{
    QTest::keyClick(bar->searchField(), Qt::Key_Return); // blank: nothing
    // Return on an empty field must not even emit an unchanged lens.
    EXPECT_EQ(emitted, 0);
    type(QStringLiteral("  late fee "));
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    ASSERT_EQ(bar->lens().filters.size(), 1);
    EXPECT_TRUE(bar->lens().filters.first().isFreeText());
    EXPECT_EQ(bar->chipCaptions(), QStringList{"\"late fee\""});
    // One chip alone shows no "Clear all"; with the three chips further down it is shown.
    EXPECT_FALSE(bar->clearAllShown());

    bar->_addFilters({RFilter(QStringLiteral("note"), QStringLiteral("Note"), RFilterOp::isEmpty,
                              QString(), RFieldType::text)});
    bar->_groupBy(QStringLiteral("cust"));
    // Filter chips come first, in the order added, and the grouping comes last. A condition
    // without a value is written out in words.
    EXPECT_EQ(bar->chipCaptions(),
              (QStringList{"\"late fee\"", "Note is empty", "Group by Customer"}));
    EXPECT_TRUE(bar->clearAllShown());

    // "Clear all" also drops the sort.
    ReportLensState sorted = bar->lens();
    sorted.sortColumn = 2;
    bar->setLens(sorted);
    bar->findChild<QPushButton*>(QStringLiteral("report-clear-all"))->click();
    EXPECT_EQ(bar->lens(), ReportLensState());
    EXPECT_TRUE(bar->chipCaptions().isEmpty());
}

TEST_F(SearchBarTest, GroupByMenu)
{
    // Amount is not offered for grouping, while Note is, although all its cells are empty.
    EXPECT_EQ(menuTexts(bar->_groupByMenu()),
              (QStringList{"No grouping [x]", "Customer", "Note", "Date"}));
    // The menu is kept here because its action has to be triggered first, and it is deleted by
    // hand afterwards. A new one is built for each check, so the mark follows the current lens.
    QMenu* menu = bar->_groupByMenu();
    actionNamed(menu, QStringLiteral("Customer"))->trigger();
    delete menu;
    EXPECT_EQ(bar->lens().groupBy, "cust");
    EXPECT_TRUE(bar->groupByButton()->property("active").toBool());
    EXPECT_EQ(menuTexts(bar->_groupByMenu()),
              (QStringList{"No grouping", "Customer [x]", "Note", "Date"}));
    menu = bar->_groupByMenu();
    actionNamed(menu, QStringLiteral("No grouping"))->trigger();
    delete menu;
    // Choosing no grouping unsets the field altogether and does not leave an empty key behind.
    EXPECT_FALSE(bar->lens().groupBy);
}

TEST_F(SearchBarTest, LineCounts)
{
    // When both counts agree only the total is given, with "line" for exactly 1; otherwise the
    // shown count comes before the total.
    EXPECT_EQ(reportLineCount(1, 1), "1 line");
    EXPECT_EQ(reportLineCount(12, 12), "12 lines");
    EXPECT_EQ(reportLineCount(3, 40), "3 of 40 lines");
    bar->setLineCounts(3, 40);
    EXPECT_EQ(bar->lineCountText(), "3 of 40 lines");
}

TEST_F(SearchBarTest, SavedSearchesAreKeptPerReportWithoutTheQuery)
{
    EXPECT_EQ(menuTexts(bar->_favouritesMenu()),
              (QStringList{"Nothing saved yet [off]", "Save current search\u2026 [off]"}));
    // Typed words alone do not make a lens worth saving, since the query would not be stored.
    type(QStringLiteral("only typed"));
    EXPECT_FALSE(actionNamed(bar->_favouritesMenu(), QStringLiteral("Save current search\u2026"))
                     ->isEnabled());

    bar->setLens(lensWithViews());
    kbtest::wait(bar->_saveAs(QStringLiteral("Acme first")));
    ReportLensState other;
    other.groupBy = QStringLiteral("date");
    bar->setLens(other);
    kbtest::wait(bar->_saveAs(QStringLiteral("By date")));
    // The same name again takes the new lens in its old place.
    ReportLensState replaced = lensWithViews();
    // Only the sort direction differs from the first save under this name, so "asc" in the stored
    // text tells which of the two was kept.
    replaced.sortAscending = true;
    bar->setLens(replaced);
    kbtest::wait(bar->_saveAs(QStringLiteral("Acme first")));

    const QString stored =
        kbtest::prefs().getString(QStringLiteral("report.views.sales")).value_or("");
    EXPECT_FALSE(stored.contains("typed")) << stored.toStdString();
    // The order is checked in the raw text because QJsonObject sorts its keys and would hide the
    // order in which they were written.
    EXPECT_LT(stored.indexOf("Acme first"), stored.indexOf("By date"));
    const QJsonObject map = QJsonDocument::fromJson(stored.toUtf8()).object();
    EXPECT_EQ(map.keys(), (QStringList{"Acme first", "By date"}));
    EXPECT_EQ(map["Acme first"].toObject()["asc"], true);
    EXPECT_FALSE(map["Acme first"].toObject().contains("query"));

    // Choosing one clears the field and emits it as saved.
    type(QStringLiteral("zzz"));
    ASSERT_TRUE(bar->_applySaved(QStringLiteral("Acme first")));
    // The saved lens has lost its query, so the expected one is the replaced lens without the word
    // "typed".
    ReportLensState expected = replaced;
    expected.query.clear();
    EXPECT_EQ(bar->lens(), expected);
    EXPECT_EQ(bar->searchField()->text(), "");
    EXPECT_FALSE(bar->_applySaved(QStringLiteral("acme first"))); // names compare exactly

    // Another report has none; coming back reads them from storage in order.
    bar->setReport(QStringLiteral("payroll"), sales());
    kbtest::processEvents();
    EXPECT_EQ(menuTexts(bar->_favouritesMenu()).first(), "Nothing saved yet [off]");
    bar->setReport(QStringLiteral("sales"), sales());
    kbtest::processEvents();
    ASSERT_EQ(bar->savedViews().size(), 2);
    EXPECT_EQ(bar->savedViews().at(0).first, "Acme first");
    EXPECT_EQ(bar->savedViews().at(0).second, expected);
    // Only the first two entries are compared, as other entries follow the saved names.
    EXPECT_EQ(menuTexts(bar->_favouritesMenu()).mid(0, 2), (QStringList{"Acme first", "By date"}));

    kbtest::wait(bar->_removeSaved(QStringLiteral("Acme first")));
    EXPECT_EQ(
        QJsonDocument::fromJson(
            kbtest::prefs().getString(QStringLiteral("report.views.sales")).value_or("").toUtf8())
            .object()
            .keys(),
        QStringList{"By date"});
}

TEST_F(SearchBarTest, UnreadableSavedSearchesShowNone)
{
    // Here the stored text is valid JSON and "A" is an object, but its filters are a number. That
    // makes the whole set unreadable: no search is shown and a line is logged.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("report.views.broken"),
                                           QStringLiteral("{\"A\": {\"filters\": 3}}")));
    // Here "A" is not an object at all. It is dropped by itself, and "B" beside it still loads.
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("report.views.mixed"),
                                  QStringLiteral("{\"A\": 7, \"B\": {\"group_by\": \"cust\"}}")));
    // Emptied first, so the log line found below comes from switching to this report.
    kbtest::clearLogs();
    bar->setReport(QStringLiteral("broken"), sales());
    kbtest::processEvents();
    EXPECT_TRUE(bar->savedViews().isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining("[report] favourites unreadable: "));
    // A member that is no lens object is skipped silently.
    bar->setReport(QStringLiteral("mixed"), sales());
    kbtest::processEvents();
    ASSERT_EQ(bar->savedViews().size(), 1);
    EXPECT_EQ(bar->savedViews().first().first, "B");
}
