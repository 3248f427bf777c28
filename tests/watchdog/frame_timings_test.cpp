// The frame mapping for Qt Widgets, fed as the host's notify wrapper feeds it.

#include "watchdog_fixture.h"

#include "platform/frame_timings.h"

#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Records each frame as a pair of build and raster milliseconds. FrameTimings is a shared
// instance, so the connection is tied to `listener` and ends with the fixture instead of calling
// into a destroyed test.
class FrameTimingsTest : public WatchdogTest {
protected:
    void SetUp() override
    {
        WatchdogTest::SetUp();
        QObject::connect(&FrameTimings::instance(), &FrameTimings::frameTimed, &listener,
                         [this](qint64 build, qint64 raster) {
                             frames.append({build, raster});
                         });
    }

    // Opens a delivery of `type` to `receiver`; the loop is busy for `ms` before nested ones.
    static void begin(QObject* receiver, QEvent::Type type, qint64 ms = 0)
    {
        // The event is gone once begin() returns, while endDelivery() takes no arguments, so
        // whatever is needed from it has to be read at the start. Each begin() needs its end(),
        // innermost first.
        QEvent event(type);
        FrameTimings::instance().beginDelivery(receiver, &event);
        clock().block(std::chrono::milliseconds(ms));
    }
    static void end(qint64 ms = 0)
    {
        clock().block(std::chrono::milliseconds(ms));
        FrameTimings::instance().endDelivery();
    }
    static void deliver(QObject* receiver, QEvent::Type type, qint64 ms)
    {
        begin(receiver, type, ms);
        end();
    }

    QWidget window;
    // Declared after `window` so that it is destroyed first; otherwise the window would delete a
    // child that is not on the heap.
    QWidget child{&window};
    QObject listener;
    QList<std::pair<qint64, qint64>> frames;
};

TEST_F(FrameTimingsTest, OneSlowUpdateOfAWindowIsOneFrameCrumb)
{
    watchdog().startEventLoopMonitor();
    deliver(&window, QEvent::UpdateRequest, 350);
    EXPECT_EQ(frames, (QList<std::pair<qint64, qint64>>{{0, 350}}));
    EXPECT_EQ(crumbLines().size(), 1);
    // Dropping the text up to the first space removes the time stamp.
    EXPECT_EQ(crumbLines().value(0).section(' ', 1),
              QStringLiteral("[FRAME] slow frame build=0ms raster=350ms"));
}

TEST_F(FrameTimingsTest, NestedDeliveriesCountOnceInTheOutermost)
{
    // The outer delivery lasts 100 + 150 + 50 + 20 + 30 = 350 ms. The nested layout adds nothing
    // to build, and the nested update makes no frame of its own.
    begin(&window, QEvent::UpdateRequest, 100);
    deliver(&child, QEvent::Paint, 150);
    deliver(&child, QEvent::LayoutRequest, 50);
    begin(&window, QEvent::UpdateRequest, 20);
    end(30);
    end();
    EXPECT_EQ(frames, (QList<std::pair<qint64, qint64>>{{0, 350}}));
}

TEST_F(FrameTimingsTest, BuildAddsUpUntilTheNextFrame)
{
    // Build is 100 + 50 + 30 = 180 ms; the mouse press is left out. The frame uses that sum up, so
    // the next one starts from 0.
    deliver(&child, QEvent::LayoutRequest, 100);
    deliver(&child, QEvent::Polish, 50);
    deliver(&window, QEvent::PolishRequest, 30);
    deliver(&window, QEvent::MouseButtonPress, 100); // neither build nor raster
    deliver(&window, QEvent::UpdateRequest, 200);
    deliver(&window, QEvent::UpdateRequest, 10);
    EXPECT_EQ(frames, (QList<std::pair<qint64, qint64>>{{180, 200}, {0, 10}}));
}

TEST_F(FrameTimingsTest, BuildLongBeforeTheFrameIsNotPartOfIt)
{
    deliver(&child, QEvent::LayoutRequest, 500);
    // One millisecond beyond the permitted gap, so the 500 ms of layout are dropped.
    clock().advance(std::chrono::milliseconds(FrameTimings::buildGapMs + 1));
    deliver(&window, QEvent::UpdateRequest, 40);
    EXPECT_EQ(frames, (QList<std::pair<qint64, qint64>>{{0, 40}}));
}

TEST_F(FrameTimingsTest, OnlyTopLevelWindowsFrame)
{
    // A child's update request gives no frame, however slow, while a bare QWindow counts like a
    // top-level widget.
    deliver(&child, QEvent::UpdateRequest, 400);
    QWindow topWindow;
    deliver(&topWindow, QEvent::UpdateRequest, 60);
    EXPECT_EQ(frames, (QList<std::pair<qint64, qint64>>{{0, 60}}));
}

TEST_F(FrameTimingsTest, FramesUnder300MsLeaveNoCrumb)
{
    watchdog().startEventLoopMonitor();
    // Build and raster are added: 100 + 199 = 299 ms leaves no crumb, 100 + 200 = 300 ms does, so
    // the limit is inclusive.
    deliver(&child, QEvent::LayoutRequest, 100);
    deliver(&window, QEvent::UpdateRequest, 199);
    EXPECT_TRUE(watchdog().breadcrumbs().isEmpty());
    deliver(&child, QEvent::LayoutRequest, 100);
    deliver(&window, QEvent::UpdateRequest, 200);
    EXPECT_EQ(crumbKinds(), QStringList{QStringLiteral("FRAME")});
}

// The mapping rests on Widgets painting a window's widgets while the window handles one
// UpdateRequest.
class PaintProbe final : public QWidget {
public:
    using QWidget::QWidget;
    // Both probes share one flag, and it must be set before the first event, because painting
    // reads it without a null check.
    bool* insideUpdate = nullptr;
    bool paintedInsideUpdate = false;
    bool paintedOutsideUpdate = false;

protected:
    bool event(QEvent* e) override
    {
        // Only the top-level probe raises the flag, so a child's own update request cannot make a
        // paint look nested.
        const bool update = e->type() == QEvent::UpdateRequest && isWindow();
        if (update) {
            *insideUpdate = true;
        }
        // Painting has to happen within this call to be seen as inside; the flag drops right after
        // it returns.
        const bool handled = QWidget::event(e);
        if (update) {
            *insideUpdate = false;
        }
        return handled;
    }
    void paintEvent(QPaintEvent*) override
    {
        (*insideUpdate ? paintedInsideUpdate : paintedOutsideUpdate) = true;
    }
};

TEST_F(FrameTimingsTest, WidgetsPaintsInsideTheWindowsUpdateRequest)
{
    bool insideUpdate = false;
    PaintProbe top;
    top.insideUpdate = &insideUpdate;
    auto* inner = new PaintProbe(&top);
    inner->insideUpdate = &insideUpdate;
    top.resize(120, 80);
    inner->setGeometry(10, 10, 40, 30);
    top.show();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return inner->paintedInsideUpdate || inner->paintedOutsideUpdate; }));
    // The paints caused by show() may arrive by another route, so they are forgotten and the
    // requested update is judged alone.
    inner->paintedInsideUpdate = inner->paintedOutsideUpdate = false;

    // update() merely schedules a paint, so the test has to wait for it.
    inner->update();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return inner->paintedInsideUpdate || inner->paintedOutsideUpdate; }));
    EXPECT_TRUE(inner->paintedInsideUpdate);
    EXPECT_FALSE(inner->paintedOutsideUpdate);
}

} // namespace
