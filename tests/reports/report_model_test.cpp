// The report model: reading a run's `data` leniently, what fails it, the snapshot a commented
// report keeps, the display wording and the catalogue filter.
#include "harness.h"
#include "retail/reports/report_info.h"
#include "retail/reports/report_model.h"
#include "services/app_product_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Malformed text, or text whose top level is not an object, comes back as an empty object. A typo
// in a test's literal therefore shows up as missing fields and not as a parse error.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// For documents that must read. A failure is recorded with the reader's own message, but it does
// not stop the calling test, which goes on with a default Report.
Report read(const char* text)
{
    QString error;
    const std::optional<Report> r = Report::fromJson(json(text), &error);
    EXPECT_TRUE(r.has_value()) << error.toStdString();
    return r.value_or(Report{});
}

TEST(ReportModel, AnIdAloneIsAnEmptyReport)
{
    const Report r = read(R"({"id": 7})");
    EXPECT_EQ(r.id, "7");
    // Nothing in the input gives a title, so the fallback word is used. The numeric id has
    // likewise become text.
    EXPECT_EQ(r.title, "Report");
    EXPECT_FALSE(r.subtitle);
    EXPECT_TRUE(r.columns.isEmpty() && r.rows.isEmpty() && r.notes.isEmpty() && r.alerts.isEmpty());
    EXPECT_FALSE(r.truncated);
    EXPECT_FALSE(r.balances);
    EXPECT_FALSE(r.signedTotals);
    EXPECT_FALSE(r.chart);
}

TEST(ReportModel, AlertsRepeatedInNotesAreDroppedOnce)
{
    struct Case {
        const char* alerts;
        // Raw JSON pasted into the document as it stands: R"("2")" arrives as a string and "9" as
        // a number.
        const char* count;
        QStringList notes;
    };
    const QStringList four{"a", "b", "c", "d"};
    const char* two = R"([{"title": "One"}, {"title": "Two", "level": "error"}])";
    // With two alerts and a count of "2", notes a and b go and c and d stay. Without alerts the
    // same count drops nothing. A count of 9 is more than the four notes and empties the list,
    // while -1 and text that is no number leave it whole.
    for (const Case& c : {Case{two, R"("2")", {"c", "d"}}, Case{"[]", R"("2")", four},
                          Case{two, "9", {}}, Case{two, "-1", four}, Case{two, R"("x")", four}}) {
        const QByteArray text =
            QByteArray(R"({"meta": {"notes": ["a", "b", "c", "d"], "alerts": )") + c.alerts +
            R"(, "alerts_in_notes": )" + c.count + "}}";
        const Report r = read(text.constData());
        EXPECT_EQ(r.notes, c.notes) << text.toStdString();
    }
}

TEST(ReportModel, AlertsItemsAndLevels)
{
    // The alert with a blank title and the item with an empty label are both dropped. Three alerts
    // therefore read as two and six items as five, which is why alerts[0] is "Late" and items[0]
    // is "A".
    const Report r = read(R"({"meta": {"alerts": [
        {"title": "   "},
        {"title": " Late ", "level": "urgent", "body": "b",
         "items": [{"label": ""}, {"label": "A", "amount": "12"}, {"label": "B", "amount": "12.5"},
                   {"label": "C", "amount": " 7 "}, {"label": "D", "amount": "1,200"},
                   {"label": "E", "amount": 3, "drill": {"document": "17"}}],
         "action": {"label": "Open", "drill": {"report": "ageing"}}},
        {"title": "Info", "level": "info"}]}})");
    ASSERT_EQ(r.alerts.size(), 2);
    const ReportAlert& a = r.alerts[0];
    EXPECT_EQ(a.title, "Late");
    // "urgent" is not a known level and falls back to warning.
    EXPECT_EQ(a.level, ReportAlertLevel::warning);
    EXPECT_EQ(r.alerts[1].level, ReportAlertLevel::info);
    ASSERT_EQ(a.items.size(), 5);
    // An amount written as text becomes a number: a whole one when it has no fraction ("12"),
    // otherwise a double ("12.5"). Spaces around it are ignored. "1,200" with its comma does not
    // read as a number, so that item stays but has no amount.
    EXPECT_EQ(a.items[0].amount->typeId(), QMetaType::LongLong);
    EXPECT_EQ(a.items[0].amount->toLongLong(), 12);
    EXPECT_EQ(a.items[1].amount->typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(a.items[1].amount->toDouble(), 12.5);
    EXPECT_EQ(a.items[2].amount->toLongLong(), 7);
    EXPECT_FALSE(a.items[3].amount);
    EXPECT_EQ(a.items[4].drill->document, 17);
    EXPECT_EQ(a.actionLabel, "Open");
    EXPECT_EQ(a.actionDrill->report, "ageing");
}

TEST(ReportModel, RowsColumnsAndDrills)
{
    // The stray 5 among the columns and the 7 among the rows are not objects and are skipped
    // without failing the reading, so two columns and five rows remain.
    const Report r = read(R"({"title": "Top Suppliers by supplier's spend",
        "columns": [{"key": "a", "label": "Supplier", "align": "Right", "format": "weird"},
                    {"key": "b", "label": "Suppliers' SUPPLIER Supplierish", "format": "money",
                     "align": "right"}, 5],
        "rows": [{"cells": ["x", 2, 2.0, 3.5, true, null]}, {"kind": "total", "depth": "2"},
                 {"kind": "weird", "depth": "2.5", "cells": {"0": 1}},
                 {"drill": {"params": {"a": 1}},
                  "cell_drills": {"2": {"document": 4}, "x": {"product": 1}}},
                 {"drill": {"report": "r", "params": {"from": "2026-01-01"}},
                  "cell_drills": [null, {"product": "9"}]}, 7]})");
    // The wording swap keeps the case of the first letter and reaches plurals and possessives. It
    // works on whole words, in lower case or with one leading capital, so "SUPPLIER" and
    // "Supplierish" in the second column come through unchanged.
    EXPECT_EQ(r.title, "Top Vendors by vendor's spend");
    ASSERT_EQ(r.columns.size(), 2);
    EXPECT_EQ(r.columns[0].label, "Vendor");
    // The alignment is matched by exact case: "Right" does not align right, whereas "right" in the
    // next column does. An unknown format falls back to text.
    EXPECT_FALSE(r.columns[0].alignRight);
    EXPECT_EQ(r.columns[0].format, RFormat::text);
    EXPECT_EQ(r.columns[1].label, "Vendors' SUPPLIER Supplierish");
    EXPECT_TRUE(r.columns[1].alignRight);
    ASSERT_EQ(r.rows.size(), 5);
    const QVariantList& cells = r.rows[0].cells;
    EXPECT_EQ(r.rows[0].kind, RRowKind::detail);
    EXPECT_EQ(cells[1].typeId(), QMetaType::LongLong);
    // Qt's JSON reader keeps no fraction on a whole number: 2.0 reads as 2.
    EXPECT_EQ(cells[2], QVariant(qint64(2)));
    EXPECT_EQ(cells[3].typeId(), QMetaType::Double);
    EXPECT_EQ(cells[4].typeId(), QMetaType::Bool);
    EXPECT_TRUE(cells[5].isNull());
    EXPECT_EQ(r.rows[1].kind, RRowKind::total);
    // A depth given as the text "2" is accepted, but "2.5" is not a whole number and reads as 0.
    EXPECT_EQ(r.rows[1].depth, 2);
    EXPECT_EQ(r.rows[2].kind, RRowKind::detail);
    EXPECT_EQ(r.rows[2].depth, 0);
    // An object in place of a row's cells gives an empty row. That is milder than an object in
    // place of the row list, which fails the whole reading.
    EXPECT_TRUE(r.rows[2].cells.isEmpty());
    EXPECT_FALSE(r.rows[3].drill); // params alone lead nowhere
    // In the object form the keys are column indexes. "2" becomes 2, and "x" is dropped because it
    // is no number, even though its drill is a good one.
    EXPECT_EQ(r.rows[3].cellDrills.keys(), QList<int>{2});
    EXPECT_EQ(r.rows[3].cellDrills[2].document, 4);
    EXPECT_EQ(r.rows[4].drill->report, "r");
    EXPECT_EQ(r.rows[4].drill->params->value("from").toString(), "2026-01-01");
    // In the list form the position is the column, so the null at 0 leaves no entry and the
    // product drill is kept under 1.
    EXPECT_EQ(r.rows[4].cellDrills.keys(), QList<int>{1});
    EXPECT_EQ(r.rows[4].cellDrills[1].product, 9);
}

TEST(ReportModel, SubjectAndChart)
{
    // Column numbers may come as text: the label "0" reads as 0, and the series "2", 3, "x" keeps
    // 2 and 3.
    Report r = read(R"({"meta": {"subject": {"name": "Acme", "lines": ["", "  ", "1 Main St"]},
                                 "chart": {"label": "0", "series": ["2", 3, "x"]},
                                 "balances": "false", "truncated": 1, "signed_totals": true}})");
    ASSERT_TRUE(r.subject);
    // The subject names no label of its own, so "For" stands in. Blank address lines are left out.
    EXPECT_EQ(r.subject->label, "For");
    EXPECT_EQ(r.subject->lines, QStringList{"1 Main St"});
    ASSERT_TRUE(r.chart);
    EXPECT_EQ(r.chart->labelColumn, 0);
    EXPECT_EQ(r.chart->seriesColumns, (QList<int>{2, 3}));
    // The text "false" is understood here as a real false. The number 1 for truncated, by
    // contrast, does not count as true.
    EXPECT_EQ(r.balances, false);
    EXPECT_FALSE(r.truncated);
    EXPECT_TRUE(r.signedTotals);
    // A subject without a name and a chart without series have nothing to show, so both are left
    // out altogether and the report itself still reads.
    r = read(R"({"meta": {"subject": {"name": ""}, "chart": {"label": 0, "series": []}}})");
    EXPECT_FALSE(r.subject);
    EXPECT_FALSE(r.chart);
}

TEST(ReportModel, ANonListWhereAListBelongsFailsTheReading)
{
    // The wrong value sits at the top level, inside meta, and two levels down in an alert, the
    // subject and the chart. Wherever it is, the whole report is refused and a message is given.
    for (const char* text :
         {R"({"rows": {"0": 1}})", R"({"columns": "a"})", R"({"meta": {"notes": "x"}})",
          R"({"meta": {"alerts": {}}})", R"({"meta": {"alerts": [{"title": "t", "items": 4}]}})",
          R"({"meta": {"subject": {"name": "n", "lines": "l"}}})",
          R"({"meta": {"chart": {"label": 0, "series": 2}}})"}) {
        QString error;
        EXPECT_FALSE(Report::fromJson(json(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    // Missing and null lists are empty ones.
    EXPECT_TRUE(Report::fromJson(json(R"({"rows": null, "meta": {"notes": null}})")));
}

TEST(ReportModel, ASnapshotKeepsWhatACommentedReportShows)
{
    // One alert and a count of 1 drop "n1" during this first reading, so the report being saved
    // already holds just "n2".
    const Report original = read(R"({"id": "pl", "title": "P&L", "subtitle": null,
        "columns": [{"key": "a", "label": "Account"}, {"key": "m", "label": "Amount",
                     "format": "money", "align": "right"}, {"key": "q", "format": "int"}],
        "rows": [{"kind": "section", "cells": ["Income"]},
                 {"depth": 1, "cells": ["Sales", 1200, 3.0], "drill": {"document": 5},
                  "cell_drills": {"1": {"journal": 3}}},
                 {"kind": "grand_total", "cells": ["Total", 1200.5, null]}],
        "meta": {"notes": ["n1", "n2"], "basis": "cash", "generated_at": "2026-12-10T09:00:00",
                 "alerts": [{"title": "A"}], "alerts_in_notes": 1, "truncated": true,
                 "chart": {"label": 0, "series": [1]}}})");
    const QJsonObject snap = original.toSnapshot();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The subtitle is
    // written as an explicit null and not left out.
    EXPECT_EQ(QStringList(snap.keys()),
              (QStringList{"columns", "id", "meta", "rows", "subtitle", "title"}));
    EXPECT_TRUE(snap.value("subtitle").isNull());
    const Report back = Report::fromJson(snap).value_or(Report{});
    EXPECT_EQ(back.id, original.id);
    EXPECT_EQ(back.title, original.title);
    EXPECT_EQ(back.columns, original.columns);
    // The snapshot stores the notes that were left and does not drop again when read back; a
    // second drop would leave this list empty.
    EXPECT_EQ(back.notes, QStringList{"n2"});
    EXPECT_EQ(back.basis, "cash");
    EXPECT_EQ(back.generatedAt, original.generatedAt);
    // Stops the test when the counts differ, so that the loop cannot index past the end of either
    // list.
    ASSERT_EQ(back.rows.size(), original.rows.size());
    for (qsizetype i = 0; i < back.rows.size(); ++i) {
        EXPECT_EQ(back.rows[i].kind, original.rows[i].kind);
        EXPECT_EQ(back.rows[i].depth, original.rows[i].depth);
        // Between them the rows hold text, whole numbers, a fraction and a null, and the values
        // must come back equal to what the first reading made of them.
        EXPECT_EQ(back.rows[i].cells, original.rows[i].cells) << i;
        EXPECT_FALSE(back.rows[i].drill);
        EXPECT_TRUE(back.rows[i].cellDrills.isEmpty());
    }
    // The input had these three set, along with the drills checked above, so finding them empty
    // shows that the snapshot leaves them out.
    EXPECT_FALSE(back.truncated);
    EXPECT_TRUE(back.alerts.isEmpty());
    EXPECT_FALSE(back.chart);
}

TEST(ReportModel, TheBooksEditionLeavesOutTheRegisterClosingSummary)
{
    kbtest::wait(AppProductService::load());
    // Pins the edition first, because the offers checked below hold for this product.
    ASSERT_EQ(AppProductService::current(), AppProduct::kavroBooks);
    EXPECT_FALSE(
        reportOfferedHere(ReportInfo::fromJson(QJsonObject{{"id", "register_closing_summary"}})));
    EXPECT_TRUE(reportOfferedHere(ReportInfo::fromJson(QJsonObject{{"id", "profit_loss"}})));
    // The JSON has no field for the category, for looking ahead or for the kind of party. The
    // category falls back to "Other", and the other two have to be worked out from the fields that
    // are given.
    const ReportInfo info =
        ReportInfo::fromJson(QJsonObject{{"id", "payables_by_due_date"},
                                         {"name", "Supplier Balances"},
                                         {"date", "as_of"},
                                         {"filters", QJsonArray{"contact", "basis"}}});
    EXPECT_EQ(info.name, "Vendor Balances");
    EXPECT_EQ(info.category, "Other");
    EXPECT_EQ(info.dateMode, ReportDateMode::asOf);
    EXPECT_TRUE(info.looksAhead);
    EXPECT_TRUE(info.hasContact() && info.hasBasis() && !info.hasLocation());
    EXPECT_TRUE(info.partyIsSupplier());
}

} // namespace
