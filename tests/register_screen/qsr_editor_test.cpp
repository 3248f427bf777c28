// Arranging a category's quick-service buttons: drops, the covered cells, saving whole or not at
// all, Cancel, leaving by another category; and the quick-service tour.

#include "Local_db/local_db.h"
#include "models/app_state.h"
#include "register_b_support.h"
#include "tab/qsr_grid.h"
#include "tab/qsr_layout_editor.h"
#include "tab/qsr_product_body.h"
#include "tab/category_rail.h"
#include "tab/register_seams.h"
#include "tab/tabscreen.h"
#include "widgets/onboarding_coach.h"

#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;
using regtest::exec;
using Cells = QMap<QString, QPair<int, int>>;

// One name serves as variation id, product id and label, so the expected maps below can be keyed
// by the same letter. Row and column are given outright, which makes a record look as if its
// position had been saved.
QVariantMap rec(const QString& name, int row, int col, bool isDouble = false)
{
    return QVariantMap{{"var_id", name},      {"product_id", name}, {"display_name", name},
                       {"qsr_grid_row", row}, {"qsr_grid_col", col}, {"is_double", isDouble}};
}

// Goes through order() but collects into a map sorted by id, so two arrangements compare equal
// whatever order their buttons were placed in. The order itself is checked through the request
// body in the save test.
Cells cellsOf(const qsr_grid::Positions& p)
{
    Cells out;
    for (const QString& vid : p.order()) {
        out.insert(vid, p.at(vid));
    }
    return out;
}

// Reads the positions back from the variations table rather than from the controller's state, so a
// save that changed just the memory would be noticed. An id without a row is left out of the
// result, and a comparison with a full map then fails.
QMap<QString, QPair<int, int>> storedCells(const QStringList& ids)
{
    LocalDB db;
    QMap<QString, QPair<int, int>> out;
    for (const QString& id : ids) {
        const QVariantList args{id};
        const DbResult<DbRows> r = kbtest::wait(
            db.getDataTable("SELECT qsr_grid_row, qsr_grid_col FROM variations WHERE id = ?", args));
        if (!r.value.isEmpty()) {
            out.insert(id, {r.value.first().value("qsr_grid_row").toInt(),
                            r.value.first().value("qsr_grid_col").toInt()});
        }
    }
    return out;
}

class QsrEditor : public RegisterBTest {
protected:
    // The categories go into the database before loadCatalogue() reads it, and quick-service mode
    // is on before Coffee is selected, because the selection then loads the buttons the tests
    // start from. The logs are cleared last, so a log check sees what the test itself caused.
    void SetUp() override
    {
        RegisterBTest::SetUp();
        regtest::addQsrCategories();
        loadCatalogue(controller);
        controller->state().isQsrMode = true;
        coffee = regtest::categoryNames(controller->state()).indexOf("Coffee");
        kbtest::wait(controller->handleCategorySelection(coffee));
        kbtest::clearLogs();
    }

    // Hand-made buttons on a 3-column Coffee grid (no database rows behind them).
    void arrange(const QVariantList& records)
    {
        // Set before the editor opens, since the editor takes its column count from the category.
        // That count decides where a displaced button finds its next free cell.
        controller->state().categories[coffee].insert("qsr_columns", 3);
        controller->state().qsrProducts = records;
        kbtest::wait(qsr_layout_editor::enterQsrDragMode(controller, coffee));
        // A failed ASSERT leaves arrange() but not the test that called it, so the checks after
        // the call still run and fail as well.
        ASSERT_TRUE(controller->state().qsrDragMode);
    }

    // Reads the live state on each call, so a copy taken before a drop or a save keeps the older
    // arrangement to compare with.
    Cells arrangement() const { return cellsOf(controller->state().qsrDragPositions); }

    // Index into the controller's category list, found by name in SetUp(). It is not the category
    // id, which is 10 in the save request.
    int coffee = -1;
};

TEST_F(QsrEditor, ADropMovesOnlyWhatItCovers)
{
    arrange({rec("A", 0, 0), rec("B", 0, 1), rec("C", 0, 2), rec("D", 1, 0)});
    EXPECT_EQ(controller->state().qsrDragColumns, 3);
    // C leaves (0, 2) for the free cell (1, 1). Nothing moves up to close the gap it leaves, and
    // A, B and D keep their cells.
    qsr_layout_editor::onQsrDrop(controller, "C", 1, 1);
    EXPECT_EQ(arrangement(), (Cells{{"A", {0, 0}}, {"B", {0, 1}}, {"C", {1, 1}}, {"D", {1, 0}}}));

    // A double button dropped over B's cell takes both cells; B goes to the first free one.
    arrange({rec("A", 0, 0, true), rec("C", 0, 1), rec("B", 2, 2)});
    // A covers two rows, so at (1, 2) it takes (1, 2) and (2, 2), the second being B's cell. B
    // gives way and searches in reading order: (0, 0) is free because A has just left it. C at (0,
    // 1) is not covered and stays.
    qsr_layout_editor::onQsrDrop(controller, "A", 1, 2);
    EXPECT_EQ(arrangement(), (Cells{{"A", {1, 2}}, {"C", {0, 1}}, {"B", {0, 0}}}));
}

TEST_F(QsrEditor, TheGridTakesDropsOnlyOnUncoveredCells)
{
    arrange({rec("A", 0, 0), rec("B", 0, 1), rec("C", 0, 2), rec("D", 1, 0)});
    // Made after arrange(), so its first refresh() already finds drag mode on and shows the
    // editor.
    QsrProductBody body(controller);
    body.resize(640, 500);
    body.show();
    body.refresh(1280);
    QTest::qWait(50); // laid out at its size
    ASSERT_EQ(body.shown(), QsrProductBody::Shown::Editor);
    // 2 rows used + 3 spare, 3 columns.
    EXPECT_EQ(body.cells().size(), 15);
    // isVisible() is true just when the parents are shown too, which is why the test calls
    // body.show() first.
    EXPECT_EQ(body.saveBar()->isVisible(), true);
    EXPECT_EQ(body.barText()->text(),
              "Drag product buttons into place, then save this category layout.");

    // Plays a whole drag with real mouse events instead of calling onQsrDrop(), so the hold time,
    // the cell under the pointer and the refusal of covered cells are tested too. The button is
    // looked up by variation id on each call, because the refresh at the end may change the
    // buttons.
    const auto dragTo = [&](const QString& vid, QsrDropCell* target) {
        qsr_buttons::QsrCardVisual* face = nullptr;
        for (auto* b : body.buttons()) {
            if (b->record().value("var_id") == vid) {
                face = b;
            }
        }
        // Leaves the lambda alone, as ASSERT does in any function; the caller goes on to its own
        // checks.
        ASSERT_TRUE(face);
        const QPointF grasp(10, 10);
        // The events go to the button, so the target's centre has to be turned from canvas
        // coordinates into the button's own. The result may well lie outside the button, as it
        // does for a mouse grabbed during a drag.
        const QPointF end = face->mapFrom(body.canvas(), target->geometry().center());
        QMouseEvent press(QEvent::MouseButtonPress, grasp, face->mapToGlobal(grasp), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(face, &press);
        // The press has to outlast kHoldMs before the button starts to drag. The extra 100 ms keep
        // a slow timer from turning the drag into a plain click.
        QTest::qWait(QsrDragButton::kHoldMs + 100);
        // A Qt move event names no button that caused it, but lists the left one as still held.
        // The release below is the reverse: the left button caused it and none is held any more.
        QMouseEvent move(QEvent::MouseMove, end, face->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(face, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, face->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(face, &release);
        kbtest::processEvents();
        // Brings the widgets in line with the state after the drop, so the next cellAt() finds a
        // cell of the current grid.
        body.refresh(1280);
    };
    // Over A's cell: not taken.
    dragTo("C", body.cellAt(0, 0));
    EXPECT_EQ(arrangement(), (Cells{{"A", {0, 0}}, {"B", {0, 1}}, {"C", {0, 2}}, {"D", {1, 0}}}));
    // An empty cell: taken, and the grid follows.
    dragTo("C", body.cellAt(2, 1));
    EXPECT_EQ(arrangement().value("C"), (QPair<int, int>{2, 1}));
}

TEST_F(QsrEditor, SaveStoresEveryPositionThenShowsThePlacedGrid)
{
    // The starting point matters: with no saved position the editor opens on the automatic
    // arrangement, and the save has to store those computed cells too, not just buttons that were
    // dragged.
    ASSERT_FALSE(qsr_grid::hasCustomLayout(controller->state().qsrProducts));
    kbtest::wait(qsr_layout_editor::enterQsrDragMode(controller, coffee));
    const Cells shown = arrangement();
    ASSERT_EQ(shown.size(), 4);
    kbtest::wait(qsr_layout_editor::saveQsrLayout(controller));

    // Compares database and editor for all four buttons, although none of them was moved.
    EXPECT_EQ(storedCells(shown.keys()), shown);
    EXPECT_FALSE(controller->state().qsrDragMode);
    EXPECT_FALSE(controller->state().qsrSavingLayout);
    EXPECT_TRUE(qsr_grid::hasCustomLayout(controller->state().qsrProducts));
    // ASSERT rather than EXPECT, because first() on the next line needs a list that is not empty.
    ASSERT_EQ(backend.exchanges("update-qsr-layout").size(), 1);
    const books::Exchange sent = backend.exchanges("update-qsr-layout").first();
    // In the editor's order: the reading order of the arrangement it opened with.
    const QVariantList entries = qsr_grid::computePlacements(
        controller->state().qsrProducts, qsr_grid::categoryColumnsForIndex(controller->state(), coffee));
    // The body is compared as text, so key order and the missing spaces count. Variation 7 at row
    // 1, column 2 would become {"variation_id":"7","row":1,"col":2}: the id is a string, row and
    // column are numbers.
    QStringList parts;
    for (const QVariant& v : entries) {
        const QVariantMap e = v.toMap();
        parts << QStringLiteral(R"({"variation_id":"%1","row":%2,"col":%3})")
                     .arg(e.value("var_id").toString())
                     .arg(e.value("__r").toInt())
                     .arg(e.value("__c").toInt());
    }
    EXPECT_EQ(QString::fromUtf8(sent.body),
              R"({"category_id":"10","positions":[)" + parts.join(',') + "]}");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

TEST_F(QsrEditor, BackendDownStillKeepsTheLayoutAndCloses)
{
    kbtest::wait(kbtest::prefs().setString("books_base_url", "http://127.0.0.1:1/connector/api/"));
    kbtest::wait(qsr_layout_editor::enterQsrDragMode(controller, coffee));
    qsr_layout_editor::onQsrDrop(controller, "403", 3, 0);
    // Taken after the drop and before the save, since closing the editor discards the positions in
    // the state.
    const Cells wanted = arrangement();
    kbtest::wait(qsr_layout_editor::saveQsrLayout(controller));
    EXPECT_EQ(storedCells(wanted.keys()), wanted);
    // A failed sync is logged and nothing more: the rows are already stored, and the editor closes
    // as after a full success.
    EXPECT_TRUE(kbtest::loggedContaining("QSR layout server sync skipped: "));
    EXPECT_FALSE(controller->state().qsrDragMode);
}

TEST_F(QsrEditor, AFailedLocalWriteLeavesTheEarlierLayoutAndTheNextSaveWritesItAll)
{
    // Gives one button a saved position, so the earlier layout is more than empty columns and a
    // partial write would show. Selecting the category again loads that position into the records.
    exec("UPDATE variations SET qsr_grid_row = 5, qsr_grid_col = 1 WHERE id = 401");
    kbtest::wait(controller->handleCategorySelection(coffee));
    const QStringList ids{"401", "402", "403", "411"};
    const Cells before = storedCells(ids);
    // This table is a switch for the trigger below. While it holds a row, updating the grid row of
    // variation 411 fails; once it is emptied the same update goes through, without dropping the
    // trigger.
    exec("CREATE TABLE layout_lock (id INTEGER)");
    exec("INSERT INTO layout_lock VALUES (1)");
    // In SQLite, RAISE(ABORT) undoes just the statement that failed. Rows that the same save
    // updated before 411 go back to their old values only if the save runs as one transaction, and
    // the check against the earlier cells depends on that.
    exec("CREATE TRIGGER layout_fails BEFORE UPDATE OF qsr_grid_row ON variations "
         "WHEN NEW.id = 411 AND EXISTS (SELECT 1 FROM layout_lock) "
         "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");

    kbtest::wait(qsr_layout_editor::enterQsrDragMode(controller, coffee));
    qsr_layout_editor::onQsrDrop(controller, "401", 0, 0);
    const Cells wanted = arrangement();
    kbtest::wait(qsr_layout_editor::saveQsrLayout(controller));

    // A reference, not a copy, so the checks below see the state as the failed save left it.
    const RegisterState& s = controller->state();
    EXPECT_EQ(storedCells(ids), before); // nothing half-written
    // The editor stays open with its arrangement, and the saving flag is down again, so the user
    // can retry without placing the buttons a second time.
    EXPECT_TRUE(s.qsrDragMode);
    EXPECT_FALSE(s.qsrSavingLayout);
    EXPECT_EQ(arrangement(), wanted);
    EXPECT_TRUE(s.qsrLayoutError.startsWith("Layout not saved: ")) << s.qsrLayoutError.toStdString();
    EXPECT_TRUE(s.qsrLayoutError.contains("disk is full"));
    // The books are told after the local write has succeeded, so a failed write must send no
    // request.
    EXPECT_TRUE(backend.exchanges("update-qsr-layout").isEmpty());

    // A body made after the failure still shows the message, because it comes from the state and
    // not from an event the widget had to witness.
    QsrProductBody body(controller);
    body.resize(640, 500);
    body.refresh(1280);
    EXPECT_EQ(body.barText()->text(), s.qsrLayoutError);
    EXPECT_TRUE(body.saveButton()->isEnabled());

    exec("DELETE FROM layout_lock");
    // Saves again without entering the editor anew, so what is written is the arrangement kept
    // from the failed attempt.
    kbtest::wait(qsr_layout_editor::saveQsrLayout(controller));
    EXPECT_EQ(storedCells(ids), wanted);
    EXPECT_FALSE(controller->state().qsrDragMode);
    // Counts both attempts together: none from the failed one and one from this.
    EXPECT_EQ(backend.exchanges("update-qsr-layout").size(), 1);
}

TEST_F(QsrEditor, CancelAndAnotherCategoryLeaveWithoutWriting)
{
    const QStringList ids{"401", "402", "403", "411"};
    const Cells before = storedCells(ids);
    QsrProductBody body(controller);
    body.resize(640, 500);
    kbtest::wait(qsr_layout_editor::enterQsrDragMode(controller, coffee));
    qsr_layout_editor::onQsrDrop(controller, "403", 2, 2);
    // The body was made before the editor opened, so it has to be refreshed before its Cancel
    // button is used.
    body.refresh(1280);
    QTest::mouseClick(body.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(controller->state().qsrDragMode);
    // The positions are dropped too, so the next opening starts from the saved records and not
    // from the abandoned drop.
    EXPECT_TRUE(controller->state().qsrDragPositions.isEmpty());
    EXPECT_EQ(storedCells(ids), before);

    kbtest::wait(qsr_layout_editor::enterQsrDragMode(controller, coffee));
    qsr_layout_editor::onQsrDrop(controller, "403", 2, 2);
    // Selecting another category is the second way out. It needs a category after Coffee in the
    // list, and it drops the arrangement just as Cancel does.
    kbtest::wait(controller->handleCategorySelection(coffee + 1));
    EXPECT_FALSE(controller->state().qsrDragMode);
    EXPECT_EQ(storedCells(ids), before);
    // Without a name, exchanges() covers all requests, so neither way out may have sent anything.
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

// ---- the screen: the grids in place and the tour ----

class QsrScreen : public RegisterBTest {
protected:
    // The screen goes before the base class takes down what it works with. Deleting it also
    // removes it from its parent window, so it is not deleted twice, and a null pointer is
    // harmless if open() never ran. AppState outlives the test, so its mode is put back for the
    // next one.
    void TearDown() override
    {
        delete screen;
        AppState::instance().setQsrMode(false);
        RegisterBTest::TearDown();
    }

    // Database, preference, AppState and window width are all set before the TabScreen is built,
    // so it starts in quick-service mode at the wanted width. The waits then follow its own
    // loading, as open() has no task to wait for.
    void open(int width)
    {
        regtest::addQsrCategories();
        exec("UPDATE variations SET color = '#2E7D32' WHERE id = 411");
        kbtest::wait(kbtest::prefs().setBool("isQsrMode", true));
        AppState::instance().setQsrMode(true);
        window.resize(width, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new TabScreen(&window);
        layout->addWidget(screen);
        screen->show();
        auto c = screen->controller();
        ASSERT_TRUE(kbtest::waitUntil([c] { return c->state().isQsrMode && !c->state().categories.isEmpty(); }));
        const int coffee = regtest::categoryNames(c->state()).indexOf("Coffee");
        kbtest::wait(c->handleCategorySelection(coffee));
        // Coffee has four buttons. body() is null until the screen has made one, hence the check
        // before using it.
        ASSERT_TRUE(kbtest::waitUntil([this] { return body() && body()->buttons().size() == 4; }));
        settle();
    }

    QsrProductBody* body() const { return screen->findChild<QsrProductBody*>(); }

    // Five rounds of events and 20 ms each, about 100 ms in all. One round may not do, because
    // handling a layout or refresh event can post further ones.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            kbtest::processEvents();
            QTest::qWait(20);
        }
    }

    // Saves a picture just when KB_REGISTER_SHOTS names a folder; without it an ordinary run
    // writes no files.
    void shoot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("KB_REGISTER_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(window.grab().save(QDir(folder).filePath(name + ".png")));
        }
    }

    // Null until open(); afterwards a child of the window, deleted early in TearDown().
    TabScreen* screen = nullptr;
};

TEST_F(QsrScreen, SectionedGridThenPlacedAfterASave)
{
    open(1280);
    EXPECT_EQ(body()->shown(), QsrProductBody::Shown::Sectioned);
    // Three price steps make three sections, with a divider between neighbours.
    EXPECT_EQ(body()->dividers(), 2);
    // P S is double height (from its product): two rows and a gap.
    QMap<QString, int> heights;
    for (auto* b : body()->buttons()) {
        heights.insert(b->record().value("display_name").toString(), b->height());
    }
    // The gap is 6 pixels, so 5 leaves one pixel for heights rounded to whole numbers.
    EXPECT_GE(heights.value("P S"), 2 * heights.value("Q") + 5);
    shoot("register_qsr_sections_1280x800");

    auto c = screen->controller();
    kbtest::wait(qsr_layout_editor::enterQsrDragMode(c, c->state().selectedCategoryIndex));
    settle();
    EXPECT_EQ(body()->shown(), QsrProductBody::Shown::Editor);
    shoot("register_qsr_editor_1280x800");
    // No button was dragged, yet the save stores positions for all of them. That alone switches
    // the body from sections to the placed grid.
    kbtest::wait(qsr_layout_editor::saveQsrLayout(c));
    settle();
    EXPECT_EQ(body()->shown(), QsrProductBody::Shown::Placed);
    shoot("register_qsr_placed_1280x800");
}

TEST_F(QsrScreen, TheTourHasSixStepsFromQuickServiceWidth)
{
    QList<CoachStep> given;
    int shows = 0;
    // Stands in for the real tour: it keeps the steps and counts the calls, so the contents can be
    // checked without an overlay on the window.
    register_seams::hooks().showCoach = [&](QWidget*, QList<CoachStep> steps) {
        given = steps;
        ++shows;
    };
    open(1280);
    screen->showQsrCoachMarks();
    ASSERT_EQ(shows, 1);
    // Stops the test here if the count is off, because the checks below index into the list.
    ASSERT_EQ(given.size(), 6);
    QStringList titles;
    for (const CoachStep& s : given) {
        titles << s.title;
    }
    EXPECT_EQ(titles, (QStringList{"Your categories", "Style your product buttons", "The cart",
                                   "Action buttons", "Product search", "Previous invoices"}));
    EXPECT_TRUE(given[0].centred);
    EXPECT_TRUE(given[1].centred);
    EXPECT_EQ(given[2].placement, CoachStep::Placement::Below);
    EXPECT_EQ(given[3].placement, CoachStep::Placement::Above);
    EXPECT_FALSE(given[4].centred);
    EXPECT_EQ(given[1].text, "Long-press any product button to change its color, size or font — "
                             "make your best-sellers stand out.");
    EXPECT_EQ(given[0].target.data(), static_cast<QWidget*>(screen->rail()));

    window.resize(640, 800);
    settle();
    screen->showQsrCoachMarks();
    // At 640 wide the call shows no tour, so the count stays at the 1 from the wide window.
    EXPECT_EQ(shows, 1);
}

} // namespace
