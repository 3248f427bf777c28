#pragma once

#include <QHash>
#include <QPointF>
#include <QSet>
#include <QWidget>

#include <array>
#include <optional>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QStackedLayout;

// The zoom steps and their arithmetic, apart from any widget.
namespace app_zoom {

inline constexpr std::array<double, 10> kSteps{0.67, 0.75, 0.8, 0.9, 1.0,
                                               1.1,  1.25, 1.5, 1.75, 2.0};
inline const QString kScaleKey = QStringLiteral("app_zoom_scale");
inline constexpr int kBadgeMs = 900;

// The index of the nearest step; on equal distances the lower index.
int indexFor(double scale);
// The step `d` (+1 or −1) away from the nearest step of `scale`, held at the ends.
double stepFrom(double scale, int d);
// A stored value held between the lowest and the highest step (not snapped).
double clampStored(double value);
// "125%".
QString badgeText(double scale);

} // namespace app_zoom

// The whole application's zoom, around the main window's content: Ctrl (or Command) with plus
// or equals, minus and zero step it from 67 % to 200 %; the choice is kept across restarts and a
// badge shows the new percentage for a moment. At any scale but 1.0 the content, with its
// dialogs, sheets and snack bars (its overlay lives inside it), is laid out at the window's size
// divided by the scale and drawn magnified; at 1.0 it is shown directly. Separate top-level
// windows are not zoomed.
class AppZoom : public QWidget {
    Q_OBJECT
public:
    explicit AppZoom(QWidget* child, QWidget* parent = nullptr);
    ~AppZoom() override;

    double scale() const { return m_scale; }
    bool isBadgeVisible() const;
    QString badgeText() const;
    QWidget* child() const { return m_child; }
    // The widget holding the content and its overlay (laid out at the divided size).
    QWidget* stage() const { return m_stage; }
    // The view drawing the stage magnified; null at 1.0.
    QGraphicsView* view() const { return m_view; }

    // The keyboard handler; true when the event was taken.
    bool handleKey(QKeyEvent* event);
    void step(int d);
    void apply(double scale);

    // The pinch: two tracked pointers whose spread grows or shrinks by a fifth step the zoom.
    // Nothing feeds it pointers yet.
    void pointerDown(int id, const QPointF& at);
    void pointerMove(int id, const QPointF& at);
    void pointerUp(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void save();
    void rebuild();
    void layoutStage();
    void hideBadge();

    QWidget* m_child;
    QWidget* m_stage;
    QStackedLayout* m_stack;
    QGraphicsScene* m_scene = nullptr;
    QGraphicsView* m_view = nullptr;
    QGraphicsProxyWidget* m_proxy = nullptr;
    QLabel* m_badge;
    double m_scale = 1.0;
    int m_badgeTimer = 0;
    QHash<int, QPointF> m_pointers;
    QSet<int> m_blockingPointers;
    std::optional<double> m_lastSpread;
};
