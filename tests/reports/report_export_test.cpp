// What leaves a report viewer: the table built from what is on screen, its print through the lp
// stand-in, memorizing against the books stand-in, and the commented report's page.
#include "../ledger/ledger_books_fixture.h"
#include "../pdf_core/document_printer_fixture.h"

#include "retail/nav/retail_nav.h"
#include "retail/print/retail_pdf_open.h"
#include "retail/reports/report_centre.h"
#include "retail/reports/report_export.h"
#include "widgets/kit_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The last field marks a column as numeric, which here follows from the format: anything but text.
ReportColumn col(const char* key, const char* label, RFormat format = RFormat::text)
{
    return ReportColumn{QString::fromLatin1(key), QString::fromLatin1(label), format,
                        format != RFormat::text};
}

// 40 lines in two sections (the first three are milk), a blank and a grand total that adds up.
Report stock()
{
    // The amounts are 100 to 139. Dairy adds up to 2190 and Bakery to 2590, which gives the grand
    // total of 4780. With headings, subtotals, the blank and the grand total there are 46 rows.
    Report r;
    r.id = QStringLiteral("stock");
    r.title = QStringLiteral("Stock Valuation");
    r.subtitle = QStringLiteral("As of 10 Dec 2026");
    r.basis = QStringLiteral("cash");
    r.generatedAt = QStringLiteral("2025-03-01T14:22:05.123Z");
    r.notes = {QStringLiteral("Costs at average.")};
    r.columns = {col("item", "Item"), col("qty", "Qty", RFormat::qty),
                 col("amt", "Amount", RFormat::money)};
    double total = 0;
    for (int s = 0; s < 2; ++s) {
        r.rows.append(ReportRow::of(RRowKind::section, 0, {s == 0 ? "Dairy" : "Bakery"}));
        double sub = 0;
        for (int k = 0; k < 20; ++k) {
            // Counts on across the sections, so item names and amounts are unique: Dairy has 0 to
            // 19 and Bakery 20 to 39.
            const int i = s * 20 + k;
            const QString item =
                i < 3 ? QStringLiteral("Milk %1").arg(i) : QStringLiteral("Loaf %1").arg(i);
            const double amount = 100 + i;
            r.rows.append(ReportRow::of(RRowKind::detail, 1, {item, 2.5, amount}));
            sub += amount;
        }
        // 20 lines of 2.5 make the quantity of 50, so the written subtotals are true sums of their
        // lines.
        r.rows.append(ReportRow::of(RRowKind::subtotal, 1, {QStringLiteral("Total"), 50.0, sub}));
        total += sub;
    }
    r.rows.append(ReportRow::of(RRowKind::blank, 0, {}));
    r.rows.append(ReportRow::of(RRowKind::grandTotal, 0, {QStringLiteral("TOTAL"), 100.0, total}));
    return r;
}

// What a viewer would hold for `report` under `lens` and `fold`.
struct Shown {
    // The order of these members matters. They are initialised as declared: the result is computed
    // from the report and the lens, and the rows from the result.
    Report report;
    ReportLensState lens;
    ReportLensResult result;
    QList<FoldedRow> rows;

    Shown(Report r, ReportLensState l = {}, ReportFold fold = {})
        : report(std::move(r)), lens(std::move(l)), result(applyReportLens(report, lens)),
          rows(foldReportRows(result.rows, fold))
    {
    }
    // Hands out pointers to this object's own report and result, so the object has to outlive the
    // view and any use of it.
    ReportOnScreen screen() const { return ReportOnScreen{&report, lens, &result, rows}; }
};

ReportLensState searching(const QString& query)
{
    ReportLensState lens;
    lens.query = query;
    return lens;
}

} // namespace

TEST(ReportExport, CellTexts)
{
    struct Case {
        QVariant value;
        RFormat format;
        const char* text;
    };
    // Quantities keep at most four decimals and drop trailing zeros, so 1.23456 becomes 1.2346.
    // Integers are cut toward zero: -7.9 gives -7, not -8. Money has two decimals and no thousands
    // separators. Text in a money column passes through, and a number in a text column is rounded
    // to two decimals: 0.125 is an exact half in binary and goes up to 0.13.
    const QList<Case> cases{
        {2.5, RFormat::qty, "2.5"},
        {qint64(3), RFormat::qty, "3"},
        {1.23456, RFormat::qty, "1.2346"},
        {10, RFormat::pct, "10%"},
        {12.345, RFormat::pct, "12.345%"},
        {7.9, RFormat::integer, "7"},
        {-7.9, RFormat::integer, "-7"},
        {1234.5, RFormat::money, "1234.50"},
        {-1234.5, RFormat::money, "-1234.50"},
        {1234567.0, RFormat::money, "1234567.00"},
        {100, RFormat::qty, "100"},
        {QVariant(), RFormat::money, ""},
        {QStringLiteral("n/a"), RFormat::money, "n/a"},
        {0.125, RFormat::text, "0.13"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_exportText(c.value, c.format), QString::fromUtf8(c.text))
            << c.value.toString().toStdString() << " as "
            << reportFormatName(c.format).toStdString();
    }
    // Zeros before the point are not trailing ones.
    EXPECT_EQ(_trimZeros(QStringLiteral("100")), "100");
    EXPECT_EQ(_trimZeros(QStringLiteral("12.3450")), "12.345");
    // When the whole fraction is zeros, the point goes with them.
    EXPECT_EQ(_trimZeros(QStringLiteral("3.0000")), "3");
}

TEST(ReportExport, NoReportNoTable)
{
    // A view without a report gives no table, and none of its pointers may be followed on the way.
    EXPECT_FALSE(_exportTable(ReportOnScreen{}));
}

TEST(ReportExport, ASearchExportsOnlyTheLinesShownAndSaysSo)
{
    const Shown shown(stock(), searching(QStringLiteral("milk")));
    const std::optional<RetailExportTable> t = _exportTable(shown.screen());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, "Stock Valuation");
    const QString lens = describeReportLens(shown.report, shown.lens);
    // If the description were empty, the subtitle check below would say nothing about the filter.
    ASSERT_FALSE(lens.isEmpty());
    // The lens wording is taken from the function that makes it, so this pins its place and the
    // count of lines. The prepared time drops the milliseconds and the zone mark and keeps the
    // clock time as written.
    EXPECT_EQ(t->subtitle,
              "As of 10 Dec 2026 \u00b7 Cash basis \u00b7 prepared 2025-03-01 14:22:05 "
              "\u00b7 " +
                  lens + " (3 of 40 lines)");
    EXPECT_EQ(t->columns, (QStringList{"Item", "Qty", "Amount"}));
    QStringList items;
    for (const QStringList& row : t->rows) {
        // Trimmed because the first cell of an exported row is indented by its depth, which would
        // let a name with leading spaces slip past the Loaf check.
        items << row.first().trimmed();
        EXPECT_FALSE(row.first().trimmed().startsWith("Loaf"));
    }
    EXPECT_TRUE(items.contains("Milk 2"));
    // Rows, styles and depths are parallel lists: an index must mean the same line in all three.
    EXPECT_EQ(t->rows.size(), t->rowStyles.size());
    EXPECT_EQ(t->rows.size(), t->depths.size());
    // Looks at the first note only, since a filter may add notes of its own after the report's.
    EXPECT_EQ(t->notes.first(), "Costs at average.");
}

TEST(ReportExport, RowsStylesDepthsAndCollapsedSections)
{
    Report r = stock();
    r.truncated = true;
    // Without a generation time the subtitle has no prepared part at all, not an empty one.
    r.generatedAt.reset();
    r.subject = ReportSubject{
        QStringLiteral("For"), QStringLiteral("North store"), {QStringLiteral("1 High St")}};
    // No search and nothing folded, so this view holds the full report.
    const Shown open(r);
    const std::optional<RetailExportTable> all = _exportTable(open.screen());
    ASSERT_TRUE(all);
    // The blank row never leaves; everything else does, in screen order.
    EXPECT_EQ(all->rows.size(), 45);
    EXPECT_EQ(all->subtitle,
              "As of 10 Dec 2026 \u00b7 Cash basis \u00b7 INCOMPLETE \u2014 row limit reached");
    // The section row has a single cell in the report and is filled up with empty ones to the
    // three columns.
    EXPECT_EQ(all->rows.at(0), (QStringList{"Dairy", "", ""}));
    EXPECT_EQ(all->rowStyles.at(0), RetailExportRowStyle::section);
    // Depth 1 becomes four leading spaces in the text and is also kept as a number in the depths
    // list.
    EXPECT_EQ(all->rows.at(1), (QStringList{"    Milk 0", "2.5", "100.00"}));
    EXPECT_EQ(all->depths.at(1), 1);
    EXPECT_EQ(all->rowStyles.at(1), RetailExportRowStyle::normal);
    // Index 21 follows the heading at 0 and the 20 Dairy lines at 1 to 20.
    EXPECT_EQ(all->rowStyles.at(21), RetailExportRowStyle::subtotal);
    EXPECT_EQ(all->rowStyles.last(), RetailExportRowStyle::grand);
    EXPECT_EQ(all->rows.last(), (QStringList{"TOTAL", "100", "4780.00"}));
    EXPECT_EQ(all->partyName, "North store");
    EXPECT_EQ(all->partyLines, QStringList{"1 High St"});

    // Folding starts out with nothing collapsed, so one toggle closes Dairy.
    const Shown folded(r, {}, ReportFold().toggle(QStringLiteral("Dairy")));
    const std::optional<RetailExportTable> some = _exportTable(folded.screen());
    ASSERT_TRUE(some);
    // The 20 lines and the subtotal go, 21 in all. The heading stays at index 0, which puts Bakery
    // right after it.
    EXPECT_EQ(some->rows.size(), 45 - 21);
    EXPECT_EQ(some->rows.at(1).first(), "Bakery");
}

TEST(ReportExport, APrintFollowsTheReportFormat)
{
    const Shown shown(stock());
    // The settings under test differ from a plain export in several ways at once, so the later
    // checks can show that an export takes none of them.
    ReportFormat format;
    format.negative = QStringLiteral("brackets");
    format.basis = false;
    format.timePrepared = false;
    format.thousands = true;
    format.footer = QStringLiteral("  Prepared by the office  ");
    // The flag makes this a print, and the second value is the company name put before the
    // subtitle, trimmed of its spaces.
    ReportExportOptions printed{true, QStringLiteral("  Corner Cafe ")};
    std::optional<RetailExportTable> t = _exportTable(shown.screen(), printed, format);
    ASSERT_TRUE(t);
    // With the basis off, its part and its separator both disappear. With the time off, the date
    // of preparation stands alone.
    EXPECT_EQ(t->subtitle, "Corner Cafe \u00b7 As of 10 Dec 2026 \u00b7 prepared 2025-03-01");
    // The expected text comes from the format itself, so its exact look is tested elsewhere. The
    // next check makes sure that the format changed anything at all.
    EXPECT_EQ(t->rows.at(1).at(2), format.money(100));
    EXPECT_NE(t->rows.at(1).at(2), "100.00");
    EXPECT_EQ(t->rows.at(1).at(1), "2.5"); // only money takes the format
    // The order is fixed: the report's own notes, then the thousands remark, then the trimmed
    // footer.
    EXPECT_EQ(t->notes, (QStringList{"Costs at average.", "All figures in thousands.",
                                     "Prepared by the office"}));

    // The other way round: the time without the date, and the basis back on.
    format.datePrepared = false;
    format.timePrepared = true;
    format.basis = true;
    t = _exportTable(shown.screen(), ReportExportOptions{true, QString()}, format);
    // An empty company name leaves no separator at the start.
    EXPECT_EQ(t->subtitle, "As of 10 Dec 2026 \u00b7 Cash basis \u00b7 prepared 14:22:05");
    format.timePrepared = false;
    t = _exportTable(shown.screen(), ReportExportOptions{true, QString()}, format);
    // With both date and time off, the word prepared goes as well.
    EXPECT_EQ(t->subtitle, "As of 10 Dec 2026 \u00b7 Cash basis");
    // An export ignores the format altogether.
    t = _exportTable(shown.screen(), {}, format);
    EXPECT_EQ(t->subtitle,
              "As of 10 Dec 2026 \u00b7 Cash basis \u00b7 prepared 2025-03-01 14:22:05");
    // Neither the thousands remark nor the footer reaches an exported table, although both are
    // still set in the format.
    EXPECT_EQ(t->notes, QStringList{"Costs at average."});
}

TEST(ReportExport, LensNoteNamesTheTotalsThatAreNotSums)
{
    Report r = stock();
    r.basis = QStringLiteral("accrual");
    // The report's own total is 10 more than its lines: a filtered sum of Amount would mislead.
    r.rows.last().cells[2] = r.rows.last().cells[2].toDouble() + 10;
    // Without a filter the printed total is the report's own, 4790 against lines that add up to
    // 4780. Nothing has been recalculated, so there is no note.
    const Shown unfiltered(r);
    EXPECT_FALSE(_lensNote(unfiltered.report, unfiltered.lens, &unfiltered.result));
    const Shown filtered(r, searching(QStringLiteral("milk")));
    const std::optional<QString> note = _lensNote(filtered.report, filtered.lens, &filtered.result);
    ASSERT_TRUE(note);
    // Amount is named and Qty is not, because the quantity total of 100 does equal its 40 lines of
    // 2.5. The check covers only the start of the sentence.
    EXPECT_TRUE(note->startsWith("No filtered total for Amount: on this report that figure is "
                                 "not a plain sum of its lines"))
        << note->toStdString();
    const std::optional<RetailExportTable> t = _exportTable(filtered.screen());
    // The same note must reach the reader of the table, after the notes the report brought along.
    EXPECT_EQ(t->notes.last(), *note);
    EXPECT_TRUE(t->subtitle.contains("Accrual basis"));
}

TEST(ReportExport, EffectiveParameters)
{
    ReportInfo info;
    info.id = QStringLiteral("sales_by_customer");
    // Only what is listed here is taken from the viewer's choices; the empty report at the end
    // shows the other side.
    info.filters = {QStringLiteral("basis"), QStringLiteral("contact"), QStringLiteral("location")};
    const QString cash = QStringLiteral("cash");
    // No contact is an empty optional and no location is -1; neither leaves a key behind.
    EXPECT_EQ(reportEffectiveParams(info, cash, std::nullopt, -1, {}),
              (QJsonObject{{"basis", "cash"}}));
    // The accrual basis is left out of the result, while cash is written. The contact stays a
    // string and the location becomes a number, which matters when the objects are compared.
    EXPECT_EQ(reportEffectiveParams(info, QStringLiteral("accrual"), QStringLiteral("12"), 3, {}),
              (QJsonObject{{"contact_id", "12"}, {"location_id", 3}}));
    // The viewer's own parameters win over what it worked out.
    EXPECT_EQ(reportEffectiveParams(info, cash, QStringLiteral("12"), -1,
                                    QJsonObject{{"contact_id", "40"}, {"ref", "X"}}),
              (QJsonObject{{"basis", "cash"}, {"contact_id", "40"}, {"ref", "X"}}));
    // With no filters listed, the same basis, contact and location give an empty object.
    ReportInfo plain;
    EXPECT_EQ(reportEffectiveParams(plain, cash, QStringLiteral("12"), 3, {}), QJsonObject());
}

namespace {

// Printing and memorizing against the stand-ins, signed in as the demo's admin.
class ReportOutputTest : public ledgertest::SignedInBooksTest {
protected:
    // The base class goes first because it prepares the home folder and signs in. The print tools
    // are then pointed at scripts that record jobs, so no real printer is used.
    void SetUp() override
    {
        SignedInBooksTest::SetUp();
        state = QDir(kbtest::home()).filePath(QStringLiteral("cups"));
        // The print tools run as separate programs and learn from the environment where to read
        // their script and record their jobs.
        qputenv(cups_tools::kStateVariable, state.toLocal8Bit());
        ASSERT_TRUE(cups_tools::Script{}.write(state));
        DocumentPrinter::setTools({cups_tools::lpstatProgram(), cups_tools::lpProgram()});
        // Keeps files that are written for printing or opening inside the test's home folder.
        retail_pdf_open::setFolders(kbtest::home(), kbtest::home(), kbtest::home());
        // The current format is shared by the whole process, so it is set back to its defaults
        // before a test prints with it.
        ReportFormat::current().setValue(ReportFormat{});
    }

    // Undoes the process-wide settings, which would otherwise reach into later tests. The base
    // class goes last, mirroring the set-up.
    void TearDown() override
    {
        DocumentPrinter::setTools({});
        retail_pdf_open::setFolders({}, {}, {});
        qunsetenv(cups_tools::kStateVariable);
        SignedInBooksTest::TearDown();
    }

    // Returns a builder that makes a fresh view for each call and counts the calls. The view may
    // go out of scope because the table is returned by value. The builder captures the fixture and
    // must not outlive it.
    ReportTableBuilder builder()
    {
        return [this](const ReportExportOptions& options) {
            ++built;
            const Shown s(stock(), searching(QStringLiteral("milk")));
            return _exportTable(s.screen(), options);
        };
    }

    QString state;
    // How often a table was built, which shows whether a refused print stopped before doing the
    // work.
    int built = 0;
};

} // namespace

TEST_F(ReportOutputTest, PrintingTwiceQuicklyPrintsOneCopy)
{
    ReportPrintAction printer;
    // A guarded pointer, which turns null if the window is destroyed while a print is still
    // waiting.
    QPointer<QWidget> context(&window);
    // The task runs up to its first suspension right away, so the printer is already busy before
    // anything is awaited.
    QCoro::Task<void> first = printer._print(context, builder());
    EXPECT_TRUE(printer.printing());
    // Started while the first is still under way; this is the request that must come to nothing.
    QCoro::Task<void> second = printer._print(context, builder());
    kbtest::wait(std::move(first));
    kbtest::wait(std::move(second));
    EXPECT_FALSE(printer.printing());
    const QList<cups_tools::RecordedJob> jobs = cups_tools::recordedJobs(state);
    ASSERT_EQ(jobs.size(), 1);
    // The second request is turned away before the table is built, not just before the job is
    // sent.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(snackText(), "Sent to Office_Laser.");
    // The file comes last on the lp command line. Its name is made from the title, with a hyphen
    // for the space.
    EXPECT_TRUE(QFileInfo(jobs[0].argv.last()).fileName().startsWith("Stock-Valuation-"));

    // The text of the printed PDF can only be read back where this tool is installed.
    const std::optional<QString> pdftotext =
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            ? std::nullopt
            : std::optional<QString>(QStringLiteral("pdftotext"));
    if (!pdftotext) {
        // Leaves the test at once, so what follows runs only where the tool is found.
        GTEST_SKIP() << "pdftotext is not installed";
    }
    // Runs of white space are collapsed, so a line break or wide gap in the PDF cannot split the
    // phrases looked for.
    const QString text = printfix::popplerOutput(*pdftotext, {}, jobs[0].file).simplified();
    EXPECT_TRUE(text.contains("Stock Valuation")) << text.toStdString();
    EXPECT_TRUE(text.contains("As of 10 Dec 2026")) << text.toStdString();
    EXPECT_TRUE(text.contains("Milk 1")) << text.toStdString();
    // Loaf 7 is in the report but not in the search for milk, so the print follows the filtered
    // view.
    EXPECT_FALSE(text.contains("Loaf 7")) << text.toStdString();

    // Once the first has ended, the next request prints again.
    kbtest::wait(printer._print(context, builder()));
    // Recorded jobs add up over the test, so two means one more than before.
    EXPECT_EQ(cups_tools::recordedJobs(state).size(), 2);
}

TEST_F(ReportOutputTest, WithoutTheExportRightNothingPrints)
{
    // Switches to a user without the export right, in place of the admin signed in by the fixture.
    signInAs(QStringLiteral("clerk@demo.test"));
    ReportPrintAction printer;
    QPointer<QWidget> context(&window);
    QCoro::Task<void> print = printer._print(context, builder());
    // The print is suspended on the permission prompt, so the test has to answer it before it can
    // wait for the task to end.
    ASSERT_TRUE(kbtest::waitUntil([&] { return shown<QWidget>(&window, "kb_permission_auth"); }));
    window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"))->click();
    kbtest::wait(std::move(print));
    // A refusal has to release the printer too, or later prints would be taken for repeats.
    EXPECT_FALSE(printer.printing());
    // The right is asked for before any report data is put into a table.
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(cups_tools::recordedJobs(state).isEmpty());
}

TEST_F(ReportOutputTest, NoReportPrintsNothingAndSaysNothing)
{
    ReportPrintAction printer;
    QPointer<QWidget> context(&window);
    // The user may print here, so the missing table alone is what ends the action.
    kbtest::wait(printer._print(
        context, [](const ReportExportOptions&) { return std::optional<RetailExportTable>(); }));
    EXPECT_TRUE(cups_tools::recordedJobs(state).isEmpty());
    EXPECT_EQ(snackText(), "");
}

TEST_F(ReportOutputTest, MemorizeSendsTheEffectiveParameters)
{
    ReportInfo info;
    info.id = QStringLiteral("profit_loss");
    info.name = QStringLiteral("Profit and Loss");
    info.filters = {QStringLiteral("basis"), QStringLiteral("contact")};
    // The report knows a contact filter, but none is chosen, so the parameters hold the basis
    // alone.
    const QJsonObject params =
        reportEffectiveParams(info, QStringLiteral("cash"), std::nullopt, -1, {});
    QPointer<QWidget> context(&window);
    // The task waits until the form is answered. It therefore has to be held while the test fills
    // in the form, and is awaited at the end.
    QCoro::Task<void> memorize = _memorize(context, info, std::nullopt, params);
    MemorizeReportForm* form = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        form = window.findChild<MemorizeReportForm*>();
        return form != nullptr;
    }));
    // No name was passed, so the report's own name is filled in.
    EXPECT_EQ(form->nameField()->text(), "Profit and Loss");
    EXPECT_EQ(form->periodBox()->currentData().toString(), "last_month");
    // A schedule needs real addresses.
    form->scheduleBox()->setCurrentIndex(2);
    // One good and one bad address together: a single bad one is enough to hold up the save.
    form->recipientsField()->setText(QStringLiteral("owner@shop.test, not-an-address"));
    window.findChild<KitButton*>(QStringLiteral("memorize-save"))->click();
    kbtest::processEvents();
    // The message names only the entry that failed, and the form stays open for a second try.
    EXPECT_EQ(form->errorText(), "Not an e-mail address: not-an-address");
    EXPECT_TRUE(backend->memorizedReports().isEmpty());
    form->recipientsField()->setText(QStringLiteral("owner@shop.test"));
    // The same form is saved again after the correction; what was entered before is still there.
    window.findChild<KitButton*>(QStringLiteral("memorize-save"))->click();
    kbtest::wait(std::move(memorize));

    ASSERT_EQ(backend->memorizedReports().size(), 1);
    const QJsonObject sent = backend->memorizedReports().first();
    EXPECT_EQ(sent["report_id"].toString(), "profit_loss");
    EXPECT_EQ(sent["name"].toString(), "Profit and Loss");
    // The parameters arrive as worked out above. The contact filter that was not used leaves no
    // key, not even an empty one.
    EXPECT_EQ(sent["params"].toObject(), (QJsonObject{{"basis", "cash"}}));
    EXPECT_FALSE(sent["params"].toObject().contains("contact_id"));
    // Index 2 of the schedule box is sent as a word and not as its position.
    EXPECT_EQ(sent["schedule"].toString(), "monthly");
    // The recipients are typed as one text but sent as a list.
    EXPECT_EQ(sent["recipients"].toArray(), (QJsonArray{"owner@shop.test"}));
    EXPECT_EQ(snackText(), "Memorized. It is in Reports \u25b8 Memorized Reports.");
}

TEST_F(ReportOutputTest, ACancelledMemorizeShowsNothing)
{
    ReportInfo info;
    info.id = QStringLiteral("profit_loss");
    QPointer<QWidget> context(&window);
    // This time a name is passed, and it is used in place of the report's name, which is empty
    // here.
    QCoro::Task<void> memorize =
        _memorize(context, info, QStringLiteral("P&L"), QJsonObject{{"contact_id", "7"}});
    ASSERT_TRUE(kbtest::waitUntil([&] { return window.findChild<MemorizeReportForm*>(); }));
    auto* form = window.findChild<MemorizeReportForm*>();
    EXPECT_EQ(form->nameField()->text(), "P&L");
    // The form has a box for each parameter, and the box carries the parameter's key as its object
    // name.
    ASSERT_EQ(form->paramBoxes().size(), 1);
    EXPECT_EQ(form->paramBoxes().first()->objectName(), "contact_id");
    window.findChild<KitButton*>(QStringLiteral("memorize-cancel"))->click();
    kbtest::wait(std::move(memorize));
    EXPECT_TRUE(backend->memorizedReports().isEmpty());
    // Cancelling is the user's own choice, so it ends without a message and without saving.
    EXPECT_EQ(snackText(), "");
}

TEST(ReportComment, HandsTheShownReportAndItsParametersToTheCommentedPage)
{
    QWidget workspace;
    auto* screen = new QWidget(&workspace);
    RetailNavState nav;
    // The navigation state is attached to the workspace, but the call below passes the child
    // widget. It has to be found by going up through the parents.
    RetailNavScope::attach(&workspace, &nav);
    ReportInfo info;
    info.id = QStringLiteral("stock");
    Report empty = stock();
    // A report without rows has nothing to comment on: the call returns false and pushes no page.
    empty.rows.clear();
    const QJsonObject params{{"basis", "cash"}, {"contact_id", "12"}};
    EXPECT_FALSE(_commentOnReport(screen, info, empty, params));
    EXPECT_TRUE(nav.drill().isEmpty());

    ASSERT_TRUE(_commentOnReport(screen, info, stock(), params));
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.drill().first().title(), "Comment on Report \u00b7 Stock Valuation");
    // The entry only knows how to build its page, and the test owns what it builds.
    std::unique_ptr<QWidget> page(nav.drill().first().build());
    auto* commented = qobject_cast<CommentedReportPage*>(page.get());
    ASSERT_TRUE(commented);
    EXPECT_EQ(commented->reportId(), "stock");
    EXPECT_EQ(commented->params(), params);
    // The page holds the report as it was shown, blank row included, and does not need to run it
    // again.
    EXPECT_EQ(commented->snapshot().rows.size(), stock().rows.size());
    // A page opened from a viewer starts as a new one: no saved id and no comments yet.
    EXPECT_FALSE(commented->savedId());
    EXPECT_TRUE(commented->comments().isEmpty());
    // Detached by hand because locals are destroyed in reverse order: the navigation state goes
    // before the workspace, which would be left with a pointer to it.
    RetailNavScope::attach(&workspace, nullptr);
}
