// The window layer: where windows first appear, how they stay reachable and resize, the narrow
// desk, windows kept off-stage, the frame's controls in both looks and presses beside windows.

#include "harness.h"

#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace rl = rwindow_layout;

namespace {

// There is one manager for the whole process, so whatever a test leaves open would reach the next;
// the fixture below resets it before and after each test.
RWindowManager& wm()
{
    return RWindowManager::instance();
}

struct ClampCase {
    const char* name;
    QRectF rect;
    QSizeF desk;
    QPointF topLeft;
};

class ClampWindow : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampWindow, KeepsTitleBarAndAStripOfWidthOnTheDesk)
{
    const ClampCase& c = GetParam();
    const QRectF out = rl::clamp(c.rect, c.desk);
    EXPECT_EQ(out.topLeft(), c.topLeft);
    EXPECT_EQ(out.size(), c.rect.size()) << "the size never changes";
}

// The left edge may run from 120 - width to desk width - 120, the top from 0 to desk height - 40.
// For a 400-wide window on 1000 × 800 that is -280 to 880 and 0 to 760. In the last row it is 20
// to -20 across and 0 to -10 down, and the lower bound wins both times, giving (20, 0).
INSTANTIATE_TEST_SUITE_P(
    WindowLayer, ClampWindow,
    ::testing::Values(
        ClampCase{"FarLeftKeeps120", QRectF(-900, 50, 400, 300), QSizeF(1000, 800), QPointF(-280, 50)},
        ClampCase{"FarDownKeepsTheTop40", QRectF(100, 5000, 400, 300), QSizeF(1000, 800), QPointF(100, 760)},
        ClampCase{"UpStopsAtZero", QRectF(100, -50, 400, 300), QSizeF(1000, 800), QPointF(100, 0)},
        ClampCase{"FarRightKeeps120", QRectF(2000, 10, 400, 300), QSizeF(1000, 800), QPointF(880, 10)},
        // A 100-wide window on a 100-wide desk: the range of its left edge is empty.
        ClampCase{"EmptyRangeTakesTheLowerBound", QRectF(-500, 10, 100, 60), QSizeF(100, 30), QPointF(20, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a place the window is centred, (1400 - 600) / 2 = 400 and (900 - 400) / 2 = 250, then
// shifted by 28 for each step of the index, which wraps after six. A given place replaces the
// cascade: index 3 would otherwise add 84 to the 640.
TEST(WindowLayer, FirstPlacementCascadesBySixAndHonoursAPlace)
{
    const QSizeF desk(1400, 900);
    const QRectF first = rl::firstPlacement(QSizeF(600, 400), std::nullopt, 0, desk);
    EXPECT_EQ(first, QRectF(400, 250, 600, 400));
    EXPECT_EQ(rl::firstPlacement(QSizeF(600, 400), std::nullopt, 1, desk), first.translated(28, 28));
    EXPECT_EQ(rl::firstPlacement(QSizeF(600, 400), std::nullopt, 6, desk), first);
    // Centre right: (1400 - 760) × 2 / 2.
    EXPECT_EQ(rl::firstPlacement(QSizeF(760, 560), QPointF(1, 0), 3, desk).left(), 640);
    // The size is capped at 75 % × 82 % of the desk.
    EXPECT_EQ(rl::firstPlacement(QSizeF(1500, 920), std::nullopt, 0, desk).size(),
              QSizeF(1050, 0.82 * 900));
}

// The number picks the grip: 0 top, 1 bottom, 2 left, 3 right, 4 top-left, 7 bottom-right. The
// point is the distance dragged, not a position. Dragging the left edge by 400 would put it at
// 500, but it stops at 300, where the width up to the fixed right edge at 600 is the minimum 300.
TEST(WindowLayer, ResizingKeepsTheMinimumAndTheLimits)
{
    const QRectF r(100, 100, 500, 400);
    const QSizeF min(300, 200), desk(1000, 800);
    // Left edge past the minimum width: the right edge stays.
    EXPECT_EQ(rl::resize(2, QPointF(400, 0), r, min, desk), QRectF(300, 100, 300, 400));
    // Right edge past it: the left edge stays.
    EXPECT_EQ(rl::resize(3, QPointF(-400, 0), r, min, desk), QRectF(100, 100, 300, 400));
    // Top-left corner upward past 0 stops at 0; bottom edge past the minimum height.
    EXPECT_EQ(rl::resize(4, QPointF(-50, -300), r, min, desk), QRectF(50, 0, 550, 500));
    EXPECT_EQ(rl::resize(1, QPointF(0, -350), r, min, desk), QRectF(100, 100, 500, 200));
    // The right edge stops at desk width + 400.
    EXPECT_EQ(rl::resize(7, QPointF(2000, 10), r, min, desk).right(), 1400);
    // Grips sit on the edges: the top one 6 in from each corner, 3 either side of the edge.
    EXPECT_EQ(rl::gripArea(0, r), QRectF(QPointF(106, 97), QPointF(594, 103)));
    // A corner grip is a 12 × 12 square centred on the corner, here (600, 500); it fills the 6
    // that the edge grips leave free beside it.
    EXPECT_EQ(rl::gripArea(7, r), QRectF(QPointF(594, 494), QPointF(606, 506)));
}

class WindowLayerOnDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        wm().reset();
        setMacWindowStyle(false);
        desk = std::make_unique<QWidget>();
        desk->resize(1200, 800);
        layer = new RWindowLayer(desk.get());
        // No layout sizes the layer, so it gets the desk's area here, and tests can later resize
        // it alone.
        layer->setGeometry(desk->rect());
        // isVisible() is true only when the parents are shown too, so without this the visibility
        // checks below would fail.
        desk->show();
    }
    void TearDown() override
    {
        // The desk goes first and takes its child layer along, so the final reset finds no layer
        // attached.
        desk.reset();
        setMacWindowStyle(std::nullopt);
        wm().reset();
    }

    std::shared_ptr<RWindowEntry> open(const char* id, bool page = false, QSizeF size = {500, 300})
    {
        auto e = std::make_shared<RWindowEntry>(QString::fromLatin1(id), new QWidget, page);
        e->title = QString::fromLatin1(id);
        e->size = size;
        e->minSize = QSizeF(200, 150);
        wm().open(e);
        // The frame exists and rect is filled in by the time the caller looks at them.
        kbtest::processEvents();
        return e;
    }
    // findChild searches all levels by object name and gives null when there is none; the tests
    // use that null to show that a control was left out.
    QWidget* part(const QString& name) const { return layer->findChild<QWidget*>(name); }
    bool gripsShown(const QString& id) const
    {
        QWidget* g = part(QStringLiteral("rwindow-grip-%1-0").arg(id));
        return g && g->isVisible();
    }

    std::unique_ptr<QWidget> desk;
    // Owned by desk through Qt's parent link, so it dangles once desk is reset.
    RWindowLayer* layer = nullptr;
};

TEST_F(WindowLayerOnDesk, ANarrowDeskMaximisesEveryWindowWithoutGrips)
{
    EXPECT_EQ(wm().layers(), 1);
    auto a = open("a");
    auto b = open("b");
    const QRect own = layer->windowWidget(QStringLiteral("b"))->geometry();
    // Opened second, b sits one cascade step past a: a at ((1200 - 500) / 2, (800 - 300) / 2) =
    // (350, 250), b at (378, 278).
    EXPECT_EQ(own, a->rect->translated(28, 28).toRect());
    EXPECT_TRUE(gripsShown(QStringLiteral("b")));

    // 719 and 720 lie on either side of the narrow limit. Below it only the front window is shown
    // and fills the layer, whatever its own rect and flag say.
    layer->resize(719, 600);
    kbtest::processEvents();
    EXPECT_EQ(layer->windowWidget(QStringLiteral("b"))->geometry(), QRect(0, 0, 719, 600));
    EXPECT_FALSE(gripsShown(QStringLiteral("b")));
    EXPECT_FALSE(layer->windowWidget(QStringLiteral("a"))->isVisible()) << "kept off-stage";
    EXPECT_FALSE(b->maximized) << "the window's own flag is kept";

    layer->resize(720, 600);
    kbtest::processEvents();
    EXPECT_EQ(layer->windowWidget(QStringLiteral("b"))->geometry(),
              rl::clamp(*b->rect, QSizeF(720, 600)).toRect());
    EXPECT_TRUE(gripsShown(QStringLiteral("b")));
    EXPECT_TRUE(layer->windowWidget(QStringLiteral("a"))->isVisible());
}

TEST_F(WindowLayerOnDesk, WindowsBelowAMaximisedFrontWindowKeepTheirContent)
{
    auto a = open("a");
    // A marker inside a's content. Finding the same object again after a was hidden and shown
    // proves that the content was kept and not built anew.
    auto* field = new QWidget(a->child);
    field->setObjectName(QStringLiteral("state"));
    open("b");
    wm().toggleMaximize(QStringLiteral("b"));
    kbtest::processEvents();
    EXPECT_FALSE(layer->windowWidget(QStringLiteral("a"))->isVisible());
    EXPECT_FALSE(gripsShown(QStringLiteral("b")));
    wm().toggleMaximize(QStringLiteral("b"));
    kbtest::processEvents();
    EXPECT_TRUE(layer->windowWidget(QStringLiteral("a"))->isVisible());
    EXPECT_EQ(a->child->findChild<QWidget*>(QStringLiteral("state")), field);
    EXPECT_EQ(RWindows::of(field), a.get()) << "screens find their window through the scope";
}

TEST_F(WindowLayerOnDesk, DraggingTheTitleMovesAndClampsAndARemembersOnRelease)
{
    auto a = open("a");
    a->geometryKey = QStringLiteral("quick_window");
    QWidget* title = part(QStringLiteral("rwindow-title-a"))->parentWidget()->parentWidget();
    const QRectF start = *a->rect;
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(100, 10));
    // Only the global position moves; the local one stays at (100, 10), so the drag has to be
    // measured in global coordinates. Moving by -5000 runs into the clamp, which leaves 120 of the
    // 500 showing: left = -380.
    QMouseEvent drag(QEvent::MouseMove, QPointF(100, 10), title->mapToGlobal(QPointF(100 - 5000, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &drag);
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(a->rect->left(), -(start.width() - 120));
    EXPECT_EQ(a->rect->top(), start.top());
    EXPECT_EQ(_Geometry::cached(QStringLiteral("quick_window")), a->rect);
}

// The pop-out needs more than the page flag: new_invoice and the id with a #menu part are opened
// as pages too and go without it.
TEST_F(WindowLayerOnDesk, PopOutShowsOnlyOnPlainModulePagesInTheOtherLook)
{
    open("page:sales:invoices", true);
    open("page:sales:new_invoice", true);
    open("page:sales:invoices#menu:customers", true);
    open("ledger");
    EXPECT_TRUE(part(QStringLiteral("rwindow-pop-page:sales:invoices")));
    EXPECT_FALSE(part(QStringLiteral("rwindow-pop-page:sales:new_invoice")));
    EXPECT_FALSE(part(QStringLiteral("rwindow-pop-page:sales:invoices#menu:customers")));
    EXPECT_FALSE(part(QStringLiteral("rwindow-pop-ledger")));
    for (const char* control : {"rwindow-min-ledger", "rwindow-max-ledger", "rwindow-close-ledger"}) {
        EXPECT_TRUE(part(QString::fromLatin1(control))) << control;
    }
    EXPECT_EQ(part(QStringLiteral("rwindow-max-ledger"))->toolTip(), QStringLiteral("Maximise"));

    setMacWindowStyle(true);
    wm().retitle(QStringLiteral("page:sales:invoices"), QStringLiteral("Invoices"));
    kbtest::processEvents();
    EXPECT_FALSE(part(QStringLiteral("rwindow-pop-page:sales:invoices")));
    EXPECT_EQ(part(QStringLiteral("rwindow-max-ledger"))->toolTip(), QStringLiteral("Zoom"));
    EXPECT_EQ(part(QStringLiteral("rwindow-close-ledger"))->size(), QSize(13, 13));
}

TEST_F(WindowLayerOnDesk, TheFramesControlsMinimiseMaximiseAndClose)
{
    auto a = open("a");
    QTest::mouseClick(part(QStringLiteral("rwindow-max-a")), Qt::LeftButton);
    EXPECT_TRUE(a->maximized);
    kbtest::processEvents();
    EXPECT_EQ(part(QStringLiteral("rwindow-max-a"))->toolTip(), QStringLiteral("Restore down"));
    QTest::mouseClick(part(QStringLiteral("rwindow-min-a")), Qt::LeftButton);
    EXPECT_TRUE(a->minimized);
    // Focusing brings the window back from minimised, so that its close button can be clicked.
    wm().focus(QStringLiteral("a"));
    kbtest::processEvents();
    QTest::mouseClick(part(QStringLiteral("rwindow-close-a")), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_FALSE(wm().find(QStringLiteral("a")));
}

TEST_F(WindowLayerOnDesk, APressBesideWindowsMinimisesOnlyAnActiveToolWindow)
{
    auto page = open("page:sales:invoices", true, {300, 200});
    // A 300 × 200 window is centred at (450, 300) on this desk, so (5, 5) is bare.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(page->minimized);
    EXPECT_EQ(wm().active(), page.get());

    auto tool = open("ledger", false, {300, 200});
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(tool->minimized);
    EXPECT_EQ(wm().active(), page.get());
}

TEST_F(WindowLayerOnDesk, TheLastLayerGoingClosesTheWindows)
{
    auto a = open("a");
    // TearDown resets desk again, which does nothing on an empty pointer. The shared pointer a
    // keeps the entry alive so its completion can still be read.
    desk.reset();
    EXPECT_EQ(wm().layers(), 0);
    EXPECT_TRUE(a->completion.isCompleted());
}

} // namespace
