// The layout canvas driven with the mouse as a host would use it: fitting, grid, frame, picking,
// snapped moves and resizes held inside the page, and the stored form of a box.

#include "retail/widgets/layout_canvas.h"

#include <QImage>
#include <QtTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A host as both real ones are: it owns the boxes and the selection and rebuilds the canvas
// with them.
class CanvasHost {
public:
    CanvasHost(double pageW, double pageH, QSize size, double grid, bool snap,
               LayoutMargins margins = {})
        : m_pageW(pageW), m_pageH(pageH), m_grid(grid), m_snap(snap), m_margins(margins)
    {
        canvas = std::make_unique<LayoutCanvas>(config());
        canvas->resize(size);
        canvas->show();
    }

    std::shared_ptr<LayoutBox> add(const QString& id, double x, double y, double w, double h)
    {
        auto box = std::make_shared<LayoutBox>(LayoutBox{id, id.toUpper(), x, y, w, h});
        boxes.append(box);
        rebuild();
        return box;
    }

    void select(const QString& id)
    {
        selected = id;
        rebuild();
    }

    void rebuild() { canvas->setConfig(config()); }

    QPoint centreOf(const QString& id) const { return canvas->boxRect(id)->center().toPoint(); }
    QPoint handleOf(const QString& id) const { return canvas->handleRect(id)->center().toPoint(); }

    // Presses at `from`, goes well past the drag threshold, then to `from + by` and lets go:
    // the box follows the whole travel, not the path.
    void drag(QPoint from, QPoint by)
    {
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas.get(), from + QPoint(0, 30));
        QTest::mouseMove(canvas.get(), from + by);
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, from + by);
    }

    void tap(QPoint at) { QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at); }

    QList<std::shared_ptr<LayoutBox>> boxes;
    std::optional<QString> selected;
    QList<std::optional<QString>> picks;
    int changes = 0;
    std::unique_ptr<LayoutCanvas> canvas;

private:
    LayoutCanvas::Config config()
    {
        LayoutCanvas::Config c;
        c.key = QStringLiteral("test-canvas");
        c.pageWidth = m_pageW;
        c.pageHeight = m_pageH;
        c.boxes = boxes;
        c.margins = m_margins;
        c.grid = m_grid;
        c.snap = m_snap;
        c.selected = selected;
        c.onChanged = [this] { ++changes; };
        c.onSelect = [this](std::optional<QString> id) {
            picks.append(id);
            selected = id;
            rebuild();
        };
        return c;
    }

    double m_pageW, m_pageH, m_grid;
    bool m_snap;
    LayoutMargins m_margins;
};

TEST(LayoutCanvasFit, LargestScaleThatFitsTheSpace)
{
    // A cheque section across 600 pixels, and a Letter page limited by its height.
    EXPECT_NEAR(LayoutCanvas::fitScale(600, 340, 215.9, 88.9), 600 / 215.9, 1e-9);
    EXPECT_NEAR(LayoutCanvas::fitScale(600, 340, 215.9, 88.9), 2.78, 0.005);
    EXPECT_DOUBLE_EQ(LayoutCanvas::fitScale(500, 400, 612, 792), 400.0 / 792);
    // Unbounded height follows the page's proportions; the scale is held to 0.05..10.
    EXPECT_DOUBLE_EQ(LayoutCanvas::fitScale(600, std::nullopt, 215.9, 88.9), 600 / 215.9);
    EXPECT_DOUBLE_EQ(LayoutCanvas::fitScale(600, std::nullopt, 10, 5), 10);
    EXPECT_DOUBLE_EQ(LayoutCanvas::fitScale(10, 1000, 1000, 100), 0.05);
    // The height still limits a held scale.
    EXPECT_DOUBLE_EQ(LayoutCanvas::fitScale(10, std::nullopt, 1000, 100), 0.01);

    CanvasHost letter(612, 792, QSize(500, 400), 6, true, {36, 36, 36, 36});
    EXPECT_DOUBLE_EQ(letter.canvas->scale(), 400.0 / 792);
    // At the top of the space, centred across it.
    const QRectF page = letter.canvas->pageRect();
    EXPECT_DOUBLE_EQ(page.top(), 0);
    EXPECT_NEAR(page.height(), 400, 1e-9);
    EXPECT_NEAR(page.left(), (500 - 612 * 400.0 / 792) / 2, 1e-9);
    // Laid out without a height limit, the page keeps its proportions.
    CanvasHost cheque(215.9, 88.9, QSize(600, 340), 1, true);
    EXPECT_EQ(cheque.canvas->heightForWidth(600), 248);
}

TEST(LayoutCanvasGrid, LinesOnlyWhenFourPixelsApart)
{
    const double s = 600 / 215.9;
    const QRectF noMargins(0, 0, 215.9, 88.9);
    EXPECT_TRUE(LayoutGridPainter(s, 1, noMargins).lines(600).isEmpty());
    EXPECT_TRUE(LayoutGridPainter(s, 0, noMargins).lines(600).isEmpty());
    const QList<double> lines = LayoutGridPainter(s, 2.5, noMargins).lines(600);
    ASSERT_GE(lines.size(), 2);
    EXPECT_DOUBLE_EQ(lines[0], 0);
    EXPECT_NEAR(lines[1], 6.95, 0.01);
    EXPECT_LE(lines.last(), 600);
    EXPECT_EQ(lines.size(), 87); // 0 … 86 × 6.95 ≤ 600

    // On screen: a column on a 2.5 grid line is tinted, the same column under a 1-unit grid is
    // plain white.
    for (const double grid : {1.0, 2.5}) {
        CanvasHost host(215.9, 88.9, QSize(600, 340), grid, true);
        const QImage shot = host.canvas->grab().toImage();
        const QRectF page = host.canvas->pageRect();
        const int x = int(page.left() + 10 * 2.5 * s);
        const int y = int(page.top() + page.height() / 2) + 1;
        const QRgb px = shot.pixel(x, y);
        if (grid == 1.0) {
            EXPECT_EQ(qGray(px), 255) << "no grid at 1 unit";
        } else {
            EXPECT_LT(qGray(px), 255) << "grid line at 2.5 units";
        }
    }
}

TEST(LayoutCanvasGrid, DashedFrameOnlyWithAMargin)
{
    EXPECT_TRUE(LayoutGridPainter(1, 6, QRectF(0, 0, 612, 792)).frameDashes().isEmpty());
    EXPECT_TRUE(LayoutGridPainter(1, 6, QRectF(36, 36, 0, 720)).frameDashes().isEmpty());
    const QList<QLineF> dashes = LayoutGridPainter(1, 6, QRectF(36, 36, 20, 10)).frameDashes();
    ASSERT_FALSE(dashes.isEmpty());
    // Top side first, from its left end: 3-pixel dashes every 6 pixels, the last one cut at 20.
    EXPECT_EQ(dashes[0], QLineF(36, 36, 39, 36));
    EXPECT_EQ(dashes[1], QLineF(42, 36, 45, 36));
    EXPECT_EQ(dashes[3], QLineF(54, 36, 56, 36));
    // Then the right side, downward.
    EXPECT_EQ(dashes[4], QLineF(56, 36, 56, 39));
    EXPECT_EQ(dashes.size(), 4 + 2 + 4 + 2);
}

TEST(LayoutCanvasPick, TapsSelectAndOnlyTheSelectedBoxHasADot)
{
    CanvasHost host(100, 50, QSize(500, 250), 1, true);
    host.add("a", 10, 10, 20, 10);
    host.add("b", 50, 10, 20, 10);
    EXPECT_FALSE(host.canvas->handleRect("a"));
    host.tap(host.centreOf("b"));
    ASSERT_EQ(host.picks.size(), 1);
    EXPECT_EQ(host.picks[0], QString("b"));
    EXPECT_TRUE(host.canvas->handleRect("b"));
    EXPECT_FALSE(host.canvas->handleRect("a"));
    EXPECT_EQ(host.canvas->controlAt(host.handleOf("b")), "layout-resize-b");
    EXPECT_EQ(host.canvas->controlAt(host.centreOf("a")), "layout-box-a");
    EXPECT_EQ(host.changes, 0) << "a tap moves nothing";

    const QPoint empty = host.canvas->pageRect().bottomLeft().toPoint() + QPoint(5, -5);
    EXPECT_EQ(host.canvas->controlAt(empty), "layout-canvas-page");
    host.tap(empty);
    ASSERT_EQ(host.picks.size(), 2);
    EXPECT_EQ(host.picks[1], std::nullopt);
    EXPECT_FALSE(host.canvas->handleRect("b"));

    // The later box lies on top where they overlap.
    host.add("c", 15, 12, 20, 10);
    host.tap(host.canvas->boxRect("a")->bottomRight().toPoint() - QPoint(2, 2));
    EXPECT_EQ(host.picks.last(), QString("c"));
}

struct SnapCase {
    bool snap;
    double grid;
    double travel; // page units
    double x;
};

class LayoutCanvasMove : public ::testing::TestWithParam<SnapCase> {};

TEST_P(LayoutCanvasMove, FromTheStartPlusTheWholeTravel)
{
    const SnapCase c = GetParam();
    // 10 pixels a unit, so the travel is exact in whole pixels.
    CanvasHost host(60, 30, QSize(600, 300), c.grid, c.snap);
    const auto box = host.add("a", 12, 4, 10, 5);
    host.drag(host.centreOf("a"), QPoint(int(std::lround(c.travel * 10)), 0));
    EXPECT_NEAR(box->x, c.x, 1e-9);
    EXPECT_DOUBLE_EQ(box->y, c.snap && c.grid > 0 ? 5 : 4)
        << "y snaps too; the path down and back is no travel";
    // The drag picked the box and reported every step.
    EXPECT_EQ(host.picks.value(0), QString("a"));
    EXPECT_GE(host.changes, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutCanvasMove,
                         ::testing::Values(SnapCase{true, 5, 1.4, 15}, SnapCase{true, 5, 1.2, 15},
                                           SnapCase{true, 5, 0, 10}, SnapCase{false, 5, 3.3, 15.3},
                                           SnapCase{true, 0, 3.3, 15.3}));

TEST(LayoutCanvasMove, HeldInsideThePage)
{
    CanvasHost host(215.9, 88.9, QSize(600, 340), 1, true);
    const auto narrow = host.add("narrow", 100, 10, 50, 6);
    host.drag(host.centreOf("narrow"), QPoint(400, 400));
    EXPECT_NEAR(narrow->x, 165.9, 1e-9);
    EXPECT_NEAR(narrow->y, 82.9, 1e-9);
    host.drag(host.centreOf("narrow"), QPoint(-590, -300));
    EXPECT_DOUBLE_EQ(narrow->x, 0);
    EXPECT_DOUBLE_EQ(narrow->y, 0);

    // Wider than the page: pinned to the left edge.
    const auto wide = host.add("wide", 0, 40, 250, 6);
    host.drag(QPoint(300, int(host.canvas->boxRect("wide")->center().y())), QPoint(100, 0));
    EXPECT_DOUBLE_EQ(wide->x, 0);
}

TEST(LayoutCanvasMove, MarginsHoldTheBoxInside)
{
    CanvasHost host(612, 792, QSize(500, 400), 6, true, {36, 36, 36, 36});
    const auto block = host.add("block", 100, 100, 200, 50);
    host.drag(host.centreOf("block"), QPoint(-200, -200));
    EXPECT_DOUBLE_EQ(block->x, 36);
    EXPECT_DOUBLE_EQ(block->y, 36);
    host.drag(host.centreOf("block"), QPoint(300, 400));
    EXPECT_DOUBLE_EQ(block->x, 612 - 36 - 200);
    EXPECT_DOUBLE_EQ(block->y, 792 - 36 - 50);
}

TEST(LayoutCanvasResize, SnappedSizeBetweenEightAndTheEdge)
{
    // Limited by the height, so the page (and the dots at its right edge) sit inside the widget.
    CanvasHost host(215.9, 88.9, QSize(700, 248), 1, true);
    const auto edge = host.add("edge", 200, 10, 10, 10);
    host.select("edge");
    host.drag(host.handleOf("edge"), QPoint(200, 0));
    EXPECT_NEAR(edge->w, 15.9, 1e-9);
    EXPECT_DOUBLE_EQ(edge->x, 200) << "a resize leaves the position";
    EXPECT_TRUE(host.picks.isEmpty()) << "a resize keeps the selection as it is";
    host.drag(host.handleOf("edge"), QPoint(-200, -200));
    EXPECT_DOUBLE_EQ(edge->w, 8);
    EXPECT_DOUBLE_EQ(edge->h, 8);

    // Beyond the room left, the least size still holds, its right edge past the page.
    const auto past = host.add("past", 210, 40, 5, 10);
    host.select("past");
    host.drag(host.handleOf("past"), QPoint(50, 0));
    EXPECT_DOUBLE_EQ(past->w, 8);

    // The size itself snaps, not the right edge.
    const auto mid = host.add("mid", 10.3, 40, 20, 10);
    host.select("mid");
    host.drag(host.handleOf("mid"), QPoint(int(std::lround(5.4 * host.canvas->scale())), 0));
    EXPECT_DOUBLE_EQ(mid->w, 25);
}

TEST(LayoutCanvasBox, StoredFormRoundsToOneDecimal)
{
    const LayoutBox box{"date", "Date", 12.34, 0.05, 40, 6.25};
    const QJsonObject json = box.toJson();
    EXPECT_EQ(json.keys(), (QStringList{"h", "w", "x", "y"}));
    EXPECT_DOUBLE_EQ(json["x"].toDouble(), 12.3);
    EXPECT_DOUBLE_EQ(json["y"].toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(json["w"].toDouble(), 40.0);
    EXPECT_DOUBLE_EQ(json["h"].toDouble(), 6.3);
    EXPECT_DOUBLE_EQ(LayoutBox({"n", "", -0.25, 0, 0, 0}).toJson()["x"].toDouble(), -0.3);
}

} // namespace
