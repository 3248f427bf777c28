/*
 * Drives a data table through key, mouse and context-menu events, plus a few direct calls to its
 * drag and view methods, and checks what its model, labels, stored preferences and remembered
 * screen state then hold. Small builders make columns and rows, one helper puts a table on screen,
 * and others read text back from the live widgets. Tests of persistence destroy one table and
 * build a second from the same options, so whatever the second one knows must have come from
 * preferences or screen memory. Preferences are mostly read after pending events have run.
 */
#include "harness.h"
#include "platform/memory_platform.h"
#include "retail/services/retail_export.h"
#include "retail/services/screen_memory.h"
#include "retail/widgets/r_data_table_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

RColumn viewCol(const QString& label, std::optional<QString> key = std::nullopt, bool numeric = false)
{
    RColumn c;
    c.label = label;
    c.key = std::move(key);
    c.numeric = numeric;
    return c;
}

// One cell is added per text, in column order, and nothing is padded, so the caller passes as many
// texts as the table has columns to fill.
RRow viewRow(const QStringList& texts)
{
    RRow r;
    for (const QString& t : texts) {
        r.cells.append(rCellText(t));
    }
    return r;
}

// The name counts from 1 while the year depends on the zero-based index: three rows give Row 1
// with 2025, Row 2 with 2026 and Row 3 with 2025.
QList<RRow> numberedRows(int n)
{
    QList<RRow> rows;
    for (int i = 0; i < n; ++i) {
        rows.append(viewRow({QStringLiteral("Row %1").arg(i + 1), i % 2 ? QStringLiteral("2026") : QStringLiteral("2025")}));
    }
    return rows;
}

// Options are taken by value, so a test can go on editing its own copy and build another table
// from it. The widget has to be shown and the events run first, because visibility checks and
// mouse positions depend on a laid-out window. The caller owns the table, and letting the pointer
// go out of scope closes it.
std::unique_ptr<RDataTable> shown(RDataTableOptions options, int width = 900)
{
    auto table = std::make_unique<RDataTable>(std::move(options));
    table->resize(width, 600);
    table->show();
    kbtest::processEvents();
    return table;
}

// Reads the model attached to the view rather than the options, so the list reflects the current
// search, filters and sort. Rows scrolled out of sight are included.
QStringList shownFirstColumn(const RDataTable& t)
{
    QStringList out;
    auto* model = t.body()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        out.append(model->data(model->index(r, 0)).toString());
    }
    return out;
}

QString countText(const RDataTable& t)
{
    // The label is found by its object name. If the widget renames it, findChild returns null and
    // this line crashes instead of failing an expectation.
    return t.toolbar()->findChild<QLabel*>(QStringLiteral("rtable-count"))->text();
}

} // namespace

// Pins both sides of the threshold: seven rows leave the toolbar hidden, eight bring it up with
// its search box.
TEST(TableView, ToolbarShowsFromEightRows)
{
    RDataTableOptions o;
    o.columns = {viewCol(QStringLiteral("Name")), viewCol(QStringLiteral("Year"))};
    o.rows = numberedRows(7);
    auto seven = shown(o);
    EXPECT_FALSE(seven->toolbar()->isVisible());
    o.rows = numberedRows(8);
    auto eight = shown(o);
    EXPECT_TRUE(eight->toolbar()->isVisible());
    EXPECT_TRUE(eight->searchBox()->isVisible());
    EXPECT_EQ(eight->searchBox()->placeholderText(), QStringLiteral("Search this list\u2026"));
}

TEST(TableView, TypingEnterAndEscapeInTheSearchBox)
{
    RDataTableOptions o;
    o.columns = {viewCol(QStringLiteral("Name")), viewCol(QStringLiteral("Year"))};
    o.rows = numberedRows(10);
    // Three rows share the word Acme but only two of them have the year 2026, so a search on both
    // words must drop Acme West.
    o.rows[2] = viewRow({QStringLiteral("Acme North"), QStringLiteral("2026")});
    o.rows[5] = viewRow({QStringLiteral("Acme South"), QStringLiteral("2026")});
    o.rows[6] = viewRow({QStringLiteral("Acme West"), QStringLiteral("2025")});
    QStringList told;
    o.onSearch = [&](const QString& text) { told.append(text); };
    auto t = shown(o);
    t->searchBox()->setFocus();
    // The double space and the lower case are deliberate. The words are matched separately,
    // ignoring case, and may sit in different cells: "acme" is found in the name and "2026" in the
    // year.
    QTest::keyClicks(t->searchBox(), QStringLiteral("acme  2026"));
    EXPECT_EQ(shownFirstColumn(*t), (QStringList{"Acme North", "Acme South"}));
    // The callback gets the text exactly as typed, with both spaces, not the split words.
    EXPECT_EQ(told.last(), QStringLiteral("acme  2026"));

    t->searchBox()->clear();
    QTest::keyClicks(t->searchBox(), QStringLiteral("acme"));
    // Forgets the calls made while typing, so that the list afterwards holds only what Return
    // itself reported.
    told.clear();
    QTest::keyClick(t->searchBox(), Qt::Key_Return);
    // Return turns the typed text into a filter and empties the box. Emptying it is reported once,
    // as an empty string.
    EXPECT_EQ(t->pipeline().facets, (QList<RFilter>{RFilter::freeText(QStringLiteral("acme"))}));
    EXPECT_TRUE(t->searchBox()->text().isEmpty());
    EXPECT_EQ(told, QStringList{QString()});
    // Entering the same text again must not add a second equal filter. The one filter still
    // matches all three Acme rows, as the year is no longer asked for.
    QTest::keyClicks(t->searchBox(), QStringLiteral("acme"));
    QTest::keyClick(t->searchBox(), Qt::Key_Return);
    EXPECT_EQ(t->pipeline().facets.size(), 1);
    EXPECT_EQ(shownFirstColumn(*t).size(), 3);

    // Escape with text clears the box; a second Escape is not the box's and travels on.
    QTest::keyClicks(t->searchBox(), QStringLiteral("north"));
    told.clear();
    // The event is built and sent by hand because QTest::keyClick gives no access to it
    // afterwards, and the test needs to read whether it was accepted.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(t->searchBox(), &first);
    EXPECT_TRUE(t->searchBox()->text().isEmpty());
    EXPECT_EQ(told, QStringList{QString()});
    QKeyEvent second(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(t->searchBox(), &second);
    EXPECT_FALSE(second.isAccepted());
}

TEST(TableView, HeadingClicksCycleTheSort)
{
    RDataTableOptions o;
    o.columns = {viewCol(QStringLiteral("Qty"))};
    // The values tell a numeric sort from a text sort: as text, 100 would come before 12 and 9.
    // The column is not marked numeric, yet the order must be 9, 12, 100. The dash stands for no
    // value.
    for (const char* v : {"12", "9", "\u2014", "100"}) {
        o.rows.append(viewRow({QString::fromUtf8(v)}));
    }
    auto t = shown(o);
    auto* header = t->body()->horizontalHeader();
    // Ten pixels in from the left edge of the section keeps the click on the heading and away from
    // the divider at its right edge.
    const QPoint middle(header->sectionPosition(0) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(shownFirstColumn(*t), (QStringList{"9", "12", "100", "\u2014"}));
    EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("QTY \u2191"));
    // The second click reverses the numbers but leaves the dash last, so the descending order is
    // not simply the ascending one turned round. The third click brings back the order in which
    // the rows were given.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(shownFirstColumn(*t), (QStringList{"100", "12", "9", "\u2014"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(shownFirstColumn(*t), (QStringList{"12", "9", "\u2014", "100"}));
}

TEST(TableView, KeysSelectAndOpenRows)
{
    RDataTableOptions o;
    o.columns = {viewCol(QStringLiteral("Name"))};
    // The heading takes model row 0, so invoice rows start at 1 and the index stored by onOpen is
    // the model row minus one.
    RRow heading;
    heading.fullWidth = true;
    heading.content = rCellText(QStringLiteral("March"));
    o.rows.append(heading);
    int opened = -1;
    for (int i = 0; i < 20; ++i) {
        RRow r = viewRow({QStringLiteral("Invoice %1").arg(i + 1)});
        // The loop index is captured by value so each row reports its own number. The reference to
        // opened stays valid because the table is declared later and so destroyed first.
        r.onOpen = [&opened, i] { opened = i; };
        o.rows.append(r);
    }
    auto t = shown(o);
    // The row count includes the heading, 20 invoices plus 1, while the position label further
    // down counts invoices only.
    EXPECT_EQ(countText(*t), QStringLiteral("21 rows"));
    t->body()->setFocus();
    // With no row selected Return has nothing to open, so the table must leave the event
    // unaccepted for others to use.
    QKeyEvent enterNone(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(t->body(), &enterNone);
    EXPECT_FALSE(enterNone.isAccepted());
    EXPECT_EQ(opened, -1);

    // Up with nothing selected lands on the first row, here the heading.
    QTest::keyClick(t->body(), Qt::Key_Up);
    EXPECT_EQ(t->cursor(), 0);
    EXPECT_EQ(t->positionLabel(), QString()); // the heading is selected
    QTest::keyClick(t->body(), Qt::Key_Down);
    QTest::keyClick(t->body(), Qt::Key_Return);
    EXPECT_EQ(opened, 0);
    // Return left the cursor on row 1, so two more steps reach model row 3, which is the third
    // invoice.
    QTest::keyClick(t->body(), Qt::Key_Down);
    QTest::keyClick(t->body(), Qt::Key_Down);
    EXPECT_EQ(t->positionLabel(), QStringLiteral("Row 3 of 20"));
    EXPECT_EQ(t->toolbar()->findChild<QLabel*>(QStringLiteral("rtable-position"))->text(),
              QStringLiteral("Row 3 of 20"));
    // Thirty steps from row 3 would run past the end. The cursor stops at 20, the last model row,
    // and does not wrap.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(t->body(), Qt::Key_Down);
    }
    EXPECT_EQ(t->cursor(), 20);

    // A double click opens the row under the pointer.
    t->body()->scrollToTop();
    // visualRect gives viewport coordinates, so the row has to be scrolled into view first. Model
    // row 2 is the second invoice, hence 1 in opened.
    const QRect second = t->body()->visualRect(t->body()->model()->index(2, 0));
    QTest::mouseDClick(t->body()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(opened, 1);
}

TEST(TableView, WidthsHiddenColumnsAndViewsPersist)
{
    RDataTableOptions o;
    o.title = QStringLiteral("Invoices");
    o.columns = {viewCol(QStringLiteral("No.")), viewCol(QStringLiteral("Customer"), QStringLiteral("customer")),
                 viewCol(QStringLiteral("Amount"), std::nullopt, true), RColumn::actions()};
    o.columns[1].width = 120;
    o.rows = {viewRow({QStringLiteral("1"), QStringLiteral("Acme"), QStringLiteral("10.00")})};
    {
        auto t = shown(o);
        // The drag starts at x 100 with a width of 120. Moving to 700 adds 600 and gives 720; the
        // two extreme moves are held at the limits of 44 and 900.
        t->_armDrag(1, 100);
        t->_dragColumn(700);
        EXPECT_EQ(t->columnWidth(1), 720);
        t->_dragColumn(-5000);
        EXPECT_EQ(t->columnWidth(1), 44);
        t->_dragColumn(5000);
        EXPECT_EQ(t->columnWidth(1), 900);
        t->_endDrag();
        kbtest::processEvents();
        // Widths are stored as column index and width with one decimal. Only the dragged column is
        // listed, not the designed widths of the others.
        EXPECT_EQ(kbtest::prefs().getString(rWidthsKey(o.columns)), QStringLiteral("1:900.0"));

        t->toggleColumn(0);
        t->toggleColumn(2);
        t->toggleColumn(1); // the last labelled column stays
        EXPECT_EQ(t->hiddenColumns(), (QSet<int>{0, 2}));
        t->toggleColumn(3); // no label: never hidden
        EXPECT_EQ(kbtest::prefs().getString(rHiddenKey(o.columns)), QStringLiteral("0,2"));
        EXPECT_TRUE(t->toolbar()->findChild<QPushButton*>(QStringLiteral("rtable-columns"))->text()
                    == QStringLiteral("Columns (2 hidden)"));

        t->_addFacet(RFilter::freeText(QStringLiteral("acme")));
        // The name is trimmed before it is stored, and the view keeps the filters in force at that
        // moment.
        t->saveView(QStringLiteral(" Overdue "));
        kbtest::processEvents();
        EXPECT_EQ(t->views().at(0).first, QStringLiteral("Overdue"));
    }
    {
        // The first table is gone by now, so its widths, hidden columns and saved view can only
        // have come back through preferences.
        auto again = shown(o);
        EXPECT_EQ(again->userWidths(), (QMap<int, double>{{1, 900}}));
        EXPECT_EQ(again->hiddenColumns(), (QSet<int>{0, 2}));
        ASSERT_EQ(again->views().size(), 1);
        EXPECT_EQ(again->views().at(0).second, (QList<RFilter>{RFilter::freeText(QStringLiteral("acme"))}));
        again->deleteView(QStringLiteral("Overdue"));
        kbtest::processEvents();
        // Deleting the last view leaves an empty object under its key, whereas clearing the hidden
        // columns or widths below removes their keys altogether.
        EXPECT_EQ(kbtest::prefs().getString(rViewsKey(o.columns, o.title)), QStringLiteral("{}"));
        again->_setHidden({});
        again->_resetWidths();
        kbtest::processEvents();
        EXPECT_FALSE(kbtest::prefs().contains(rHiddenKey(o.columns)));
        EXPECT_FALSE(kbtest::prefs().contains(rWidthsKey(o.columns)));
    }
    // Text that is not valid JSON must not stop the table from opening: it starts with no views
    // and writes the reason to the log.
    kbtest::prefs().setString(rViewsKey(o.columns, o.title), QStringLiteral("{broken"));
    auto broken = shown(o);
    EXPECT_TRUE(broken->views().isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[rtable] saved views unreadable: ")));
}

TEST(TableView, RightClickOnADividerResetsThatColumnOnly)
{
    RDataTableOptions o;
    o.columns = {viewCol(QStringLiteral("No.")), viewCol(QStringLiteral("Customer")),
                 viewCol(QStringLiteral("Amount"), std::nullopt, true)};
    o.columns[1].width = 120;
    o.rows = {viewRow({QStringLiteral("1"), QStringLiteral("Acme"), QStringLiteral("10.00")})};
    auto t = shown(o);
    for (const auto& [column, to] : {std::pair{1, 300.0}, std::pair{0, 200.0}}) {
        t->_armDrag(column, 0);
        // The drag is armed at x 0, so the distance moved is the wanted width minus the present
        // one. For Customer that is 300 - 120 = 180.
        t->_dragColumn(to - t->columnWidth(column));
        t->_endDrag();
    }
    ASSERT_EQ(t->userWidths(), (QMap<int, double>{{0, 200}, {1, 300}}));
    // isHidden reads the button's own flag. isVisible would also be false whenever the toolbar
    // around it is hidden, which is to be expected with a single row.
    EXPECT_FALSE(t->toolbar()->findChild<QPushButton*>(QStringLiteral("rtable-reset-widths"))->isHidden());
    auto* header = t->body()->horizontalHeader();
    const auto rightClick = [&](int x) {
        const QPoint at(x, header->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
        QApplication::sendEvent(header->viewport(), &event);
        kbtest::processEvents();
    };
    // Worked out afresh on each call, because a reset changes the section widths and moves every
    // divider to its right.
    const auto rightEdge = [&](int column) {
        return header->sectionViewportPosition(column) + header->sectionSize(column);
    };

    // In the middle of a heading: the column chooser, no width changes.
    rightClick(rightEdge(1) - 60);
    EXPECT_EQ(t->userWidths().size(), 2);
    // Closes the chooser so that no popup is open when the next right click is sent.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) {
            menu->close();
        }
    }
    // On the divider of the dragged Customer column: back to its designed 120, the other kept.
    rightClick(rightEdge(1) - 3);
    EXPECT_EQ(t->userWidths(), (QMap<int, double>{{0, 200}}));
    EXPECT_EQ(t->columnWidth(1), 120);
    EXPECT_EQ(header->sectionSize(1), 120);
    EXPECT_EQ(kbtest::prefs().getString(rWidthsKey(o.columns)), QStringLiteral("0:200.0"));
    // The last shown column has no handle.
    rightClick(rightEdge(2) - 3);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) {
            menu->close();
        }
    }
    // This was the last dragged width, so the stored key goes away and the reset button hides
    // again.
    rightClick(rightEdge(0) - 1);
    EXPECT_TRUE(t->userWidths().isEmpty());
    EXPECT_FALSE(kbtest::prefs().contains(rWidthsKey(o.columns)));
    EXPECT_TRUE(t->toolbar()->findChild<QPushButton*>(QStringLiteral("rtable-reset-widths"))->isHidden());
}

TEST(TableView, ExportTableAndScreenMemory)
{
    RDataTableOptions o;
    o.title = QStringLiteral("Invoices");
    o.subtitle = QStringLiteral("March 2026");
    o.memoryKey = QStringLiteral("invoices-list");
    o.columns = {viewCol(QStringLiteral("No.")), viewCol(QStringLiteral("Customer")), RColumn::actions()};
    o.rows = {viewRow({QStringLiteral("1"), QStringLiteral("Acme")}),
              viewRow({QStringLiteral("2"), QStringLiteral("Beta")})};
    {
        auto t = shown(o);
        // The export follows the search: only the Acme row is left. The actions column has no
        // label and is dropped from the headings.
        t->searchBox()->setText(QStringLiteral("acme"));
        const auto table = t->_buildExportTable();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->columns, (QStringList{"No.", "Customer"}));
        EXPECT_EQ(table->rows, (QList<QStringList>{{"1", "Acme"}}));
        EXPECT_EQ(table->subtitle, QStringLiteral("March 2026"));
        t->toggleColumn(0);
        t->toggleColumn(1); // refused: the last labelled column
        EXPECT_EQ(t->_buildExportTable()->columns, (QStringList{"Customer"}));
        t->_addFacet(RFilter::freeText(QStringLiteral("beta")));
        // The box now holds "b", which goes together with the "beta" filter. Both match only the
        // second row, so the next table can show that it restored and applied the two of them.
        t->searchBox()->setText(QStringLiteral("b"));
    }
    {
        auto back = shown(o);
        EXPECT_EQ(back->searchBox()->text(), QStringLiteral("b"));
        EXPECT_EQ(back->pipeline().facets.size(), 1);
        EXPECT_EQ(shownFirstColumn(*back), QStringList{"2"});
    }
    // Title, columns and memory key stay the same, so an empty box and no filters show that both
    // were kept in screen memory and not in preferences.
    ScreenMemory::clear(); // sign-out
    auto fresh = shown(o);
    EXPECT_TRUE(fresh->searchBox()->text().isEmpty());
    EXPECT_TRUE(fresh->pipeline().facets.isEmpty());
    // Without a title no export table is built at all.
    o.title.reset();
    EXPECT_FALSE(shown(o)->_buildExportTable());
}

TEST(TableView, EveryLabelledColumnHiddenExportsAll)
{
    RDataTableOptions o;
    o.title = QStringLiteral("T");
    RColumn a = viewCol(QStringLiteral("A"));
    // Column A has a label but cannot be sorted. After B is toggled the export still carries both
    // headings, in column order.
    a.sortable = false;
    o.columns = {a, viewCol(QStringLiteral("B"))};
    o.rows = {viewRow({QStringLiteral("x"), QStringLiteral("y")})};
    auto t = shown(o);
    t->toggleColumn(1);
    EXPECT_EQ(t->_buildExportTable()->columns, (QStringList{"A", "B"}));
}
