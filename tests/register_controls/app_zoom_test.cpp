// The application zoom: steps, keys, the badge and the magnified stage.

#include "../dialog/dialog_fixture.h"
#include "harness.h"
#include "widgets/app_modal.h"
#include "widgets/app_zoom.h"

#include <QGraphicsView>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>

namespace {

// Remembers where it was pressed and which keys reached it.
class Recorder : public QWidget {
public:
    // Starts at a point no press inside the widget can report, so a recorder that was never
    // pressed can be told from one pressed at its corner.
    QPoint pressedAt{-1, -1};
    QList<int> keys;

protected:
    // The position is in the recorder's own coordinates. When the content is magnified, this gives
    // the laid-out point and not the point on the screen.
    void mousePressEvent(QMouseEvent* e) override { pressedAt = e->position().toPoint(); }
    void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
};

struct ZoomWindow {
    // The layout makes the zoom a child of the window, so the zoom is deleted together with it.
    // The window is sized, shown and activated before the recorder asks for focus.
    explicit ZoomWindow(int w = 1280, int h = 800)
    {
        recorder = new Recorder;
        recorder->setFocusPolicy(Qt::StrongFocus);
        zoom = new AppZoom(recorder, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(zoom);
        window.resize(w, h);
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
        recorder->setFocus();
        kbtest::processEvents();
    }
    // The event is sent straight to the recorder and handled before sendEvent returns, so a test
    // can read the scale on its next line. With repeat set, it looks like a key being held down.
    void key(int k, Qt::KeyboardModifiers mods = Qt::ControlModifier, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, QString(), repeat);
        QApplication::sendEvent(recorder, &press);
    }
    QWidget window;
    Recorder* recorder;
    AppZoom* zoom;
};

// Waits until the write has finished. Call it before building a ZoomWindow that should start from
// the stored scale.
void store(double scale)
{
    kbtest::wait(kbtest::prefs().setDouble(app_zoom::kScaleKey, scale));
}

} // namespace

TEST(AppZoomSteps, NearestStepAndItsNeighbours)
{
    EXPECT_EQ(app_zoom::indexFor(1.3), 6);   // 1.25
    EXPECT_EQ(app_zoom::indexFor(0.7), 0);   // 0.67 is nearer than 0.75
    EXPECT_EQ(app_zoom::indexFor(0.775), 1); // a tie between 0.75 and 0.8 goes low
    // The step is counted from the nearest step, not from the value itself: 1.3 resolves to 1.25,
    // whose neighbours are 1.5 above and 1.1 below.
    EXPECT_DOUBLE_EQ(app_zoom::stepFrom(1.3, +1), 1.5);
    EXPECT_DOUBLE_EQ(app_zoom::stepFrom(1.3, -1), 1.1);
    // At the top step there is nothing further up, so the scale stays where it is.
    EXPECT_DOUBLE_EQ(app_zoom::stepFrom(2.0, +1), 2.0);
    EXPECT_DOUBLE_EQ(app_zoom::clampStored(5.0), 2.0);
    EXPECT_DOUBLE_EQ(app_zoom::clampStored(0.1), 0.67);
    EXPECT_EQ(app_zoom::badgeText(0.67), QStringLiteral("67%"));
    EXPECT_EQ(app_zoom::badgeText(1.25), QStringLiteral("125%"));
}

TEST(AppZoom, StoredScaleIsUsedThenStepsFromItsNearestStep)
{
    store(1.3);
    {
        // The stored 1.3 is used as it stands, although it is not one of the steps. The inner
        // scope ends this window before the next value is stored.
        ZoomWindow w;
        EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.3);
        EXPECT_FALSE(w.zoom->isBadgeVisible()); // loading shows no badge
        w.key(Qt::Key_Equal);
        EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.5);
        // The new scale is saved in the background, so the test polls for it.
        EXPECT_TRUE(kbtest::waitUntil(
            [] { return kbtest::prefs().getDouble(app_zoom::kScaleKey) == 1.5; }));
    }
    store(1.3);
    ZoomWindow w;
    w.key(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.1);
}

TEST(AppZoom, StoredValuesOutsideTheRangeAreHeld)
{
    const QList<std::pair<double, double>> table{{5.0, 2.0}, {0.1, 0.67}};
    for (const auto& [stored, used] : table) {
        store(stored);
        ZoomWindow w;
        EXPECT_DOUBLE_EQ(w.zoom->scale(), used) << stored;
    }
}

TEST(AppZoom, TheEndsShowNoBadge)
{
    store(2.0);
    ZoomWindow w;
    w.key(Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 2.0);
    EXPECT_FALSE(w.zoom->isBadgeVisible());
    store(0.67);
    ZoomWindow low;
    low.key(Qt::Key_Minus, Qt::MetaModifier);
    EXPECT_DOUBLE_EQ(low.zoom->scale(), 0.67);
    EXPECT_FALSE(low.zoom->isBadgeVisible());
}

TEST(AppZoom, ZeroReturnsToFullSizeAndTheBadgeLastsNineHundredMilliseconds)
{
    ZoomWindow w;
    w.key(Qt::Key_0);
    EXPECT_FALSE(w.zoom->isBadgeVisible()); // already at 100 %
    // The 900 ms that follow outlast any badge left by this call, so the badge checked below
    // belongs to the zero key alone.
    w.zoom->apply(1.5);
    kbtest::clock().advance(std::chrono::milliseconds(900));
    w.key(Qt::Key_0);
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.0);
    EXPECT_TRUE(w.zoom->isBadgeVisible());
    EXPECT_EQ(w.zoom->badgeText(), QStringLiteral("100%"));
    // 899 ms leave the badge up and one more takes it down, so the limit is exactly 900 ms.
    kbtest::clock().advance(std::chrono::milliseconds(899));
    EXPECT_TRUE(w.zoom->isBadgeVisible());
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(w.zoom->isBadgeVisible());
}

TEST(AppZoom, RepeatsAreIgnoredAndKeysWithoutControlReachTheScreen)
{
    ZoomWindow w;
    w.key(Qt::Key_Plus);
    w.key(Qt::Key_Plus, Qt::ControlModifier, true);
    w.key(Qt::Key_Plus, Qt::ControlModifier, true);
    // Three presses arrived but only the first was no repeat, so the scale moved one step, from
    // 1.0 to 1.1.
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.1);
    w.recorder->keys.clear();
    w.key(Qt::Key_Plus, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.1);
    EXPECT_EQ(w.recorder->keys, QList<int>{Qt::Key_Plus});
}

TEST(AppZoom, ContentIsLaidOutSmallerAndDrawnMagnifiedWithItsDialogs)
{
    ZoomWindow w(1280, 800);
    EXPECT_EQ(w.zoom->view(), nullptr); // shown directly at 1.0
    w.zoom->apply(1.25);
    kbtest::processEvents();
    ASSERT_NE(w.zoom->view(), nullptr);
    // The layout size is the window's size divided by the scale: 1280 / 1.25 = 1024 and 800 / 1.25
    // = 640.
    EXPECT_EQ(w.zoom->stage()->size(), QSize(1024, 640));

    QGraphicsView* view = w.zoom->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(500, 500));
    // The click at 500 on the viewport lands at 500 / 1.25 = 400 in the content.
    EXPECT_EQ(w.recorder->pressedAt, QPoint(400, 400));

    // A dialog opened from the content lives inside the stage, so it is scaled with it.
    auto task = showOverlayDialog(w.recorder, new QLabel(QStringLiteral("Hello")));
    OverlayLayer* layer = OverlayLayer::of(w.recorder);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->window(), w.zoom->stage());
    ASSERT_NE(layer->top(), nullptr);
    // The dialog covers the stage in layout units, not the window's 1280 × 800.
    EXPECT_EQ(layer->top()->size(), QSize(1024, 640));
    layer->top()->pop();
    kbtest::wait(std::move(task));

    // Back at 1.0 the content is shown directly, at the window's size.
    w.zoom->apply(1.0);
    kbtest::processEvents();
    EXPECT_EQ(w.zoom->view(), nullptr);
    EXPECT_EQ(w.recorder->window(), &w.window);
    EXPECT_EQ(w.zoom->stage()->size(), QSize(1280, 800));
}

TEST(AppZoom, ThePinchStepsOnlyPastAFifth)
{
    ZoomWindow w;
    w.zoom->pointerDown(1, QPointF(0, 0));
    w.zoom->pointerDown(2, QPointF(100, 0));
    w.zoom->pointerMove(2, QPointF(100, 0)); // first spread: 100
    w.zoom->pointerMove(2, QPointF(119, 0));
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.0);
    // 120 / 100 reaches the factor of 1.2, where 119 did not. The step also makes 120 the spread
    // that later moves are measured against.
    w.zoom->pointerMove(2, QPointF(120, 0));
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.1);
    // 120 / 1.2 is 100, so a spread of 99 is just far enough to step down again. Against the first
    // spread of 100 it would have changed nothing.
    w.zoom->pointerMove(2, QPointF(99, 0)); // under 1 / 1.2 of 120
    EXPECT_DOUBLE_EQ(w.zoom->scale(), 1.0);
}
