#pragma once

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class OverlayLayer;
class QLabel;

struct OverlayShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    double radius = 0;
};

// A frame that decides where it stands inside its window's overlay (the window's content area).
// It may adapt its form to the area (a sheet on a narrow window, a dialog on a wide one).
class OverlayPlaced {
public:
    virtual ~OverlayPlaced() = default;
    virtual QRect placeIn(const QSize& area) = 0;
    // The shadow the barrier paints under the frame, if any.
    virtual std::optional<OverlayShadow> frameShadow() const { return std::nullopt; }
};

// What a modal closes with: an invalid value stands for none.
struct RouteState {
    bool done = false;
    QVariant value;
    std::coroutine_handle<> waiter;
};

// Resumes the coroutine awaiting `state` from the event loop (nothing when none awaits).
void resumeLater(std::shared_ptr<RouteState> state);

// Awaits a modal's closing; resumes the awaiting coroutine from the event loop, never from
// inside the code that closed the modal.
class RouteAwaiter {
public:
    explicit RouteAwaiter(std::shared_ptr<RouteState> state) : m_state(std::move(state)) {}
    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { m_state->waiter = h; }
    QVariant await_resume() const { return m_state->value; }

private:
    std::shared_ptr<RouteState> m_state;
};

struct ModalOptions {
    // A tap on the barrier, Escape and a downward drag of a sheet close it with none.
    bool dismissible = true;
    // Opacity of the theme's scrim over the window.
    double barrierOpacity = 0.54;
    // Escape asks the modal to close (maybe-pop) even when the barrier does not close it.
    bool escapeMaybePops = false;
};

// One modal over a window: a barrier covering the window that takes the pointer, with the
// content frame on it. Keys and focus stay inside while it is the top modal.
class ModalRoute : public QWidget {
    Q_OBJECT
public:
    ModalRoute(QWidget* window, QWidget* content, const ModalOptions& options);
    ~ModalRoute() override;

    // The modal holding `w`, or null.
    static ModalRoute* of(const QWidget* w);

    QWidget* content() const { return m_content; }
    bool isDismissible() const { return m_options.dismissible; }
    // A content that must not be dismissed (a charge in progress) turns the barrier off itself.
    void setDismissible(bool on) { m_options.dismissible = on; }
    bool isOpen() const { return !m_state->done; }

    // Closes with `value` (invalid: none). Later calls do nothing.
    void pop(const QVariant& value = {});
    // Closes unless the will-pop test refuses; answers whether it closed.
    bool maybePop(const QVariant& value = {});
    // Closing from outside the content (barrier tap, drag): only when dismissible.
    void dismiss();
    // A test run before a maybe-pop; false keeps the modal open.
    void setWillPop(std::function<bool()> test) { m_willPop = std::move(test); }

    // Places the content again (after the window or the content changed size).
    void relayout();
    void focusInside();
    RouteAwaiter result() const { return RouteAwaiter(m_state); }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* e) override;

private:
    QWidget* m_content;
    ModalOptions m_options;
    std::function<bool()> m_willPop;
    std::shared_ptr<RouteState> m_state;
    QPointer<QWidget> m_previousFocus;
};

// The overlay of one top-level window: its modals, sheets, barriers and snack bar, all child
// widgets over the window's content. Attach one to every window (second windows included);
// `of` attaches on first use. A widget marked as an overlay host (the zoom layer's stage) holds
// the overlay of everything inside it in place of its window.
class OverlayLayer : public QObject {
    Q_OBJECT
public:
    static void markHost(QWidget* host);
    // The nearest marked host or window holding `widget` (itself included).
    static QWidget* hostOf(const QWidget* widget);

    static OverlayLayer* attach(QWidget* window);
    // The layer of the window holding `widget`.
    static OverlayLayer* of(const QWidget* widget);
    ~OverlayLayer() override;

    QWidget* window() const { return m_window; }
    QSize area() const;

    ModalRoute* push(QWidget* content, const ModalOptions& options);
    ModalRoute* top() const;
    QList<ModalRoute*> routes() const;
    // Resolves every open modal with none (the window is closing).
    void closeAll();

    // Replaces any shown snack bar; drawn above the modals and removed after `duration`.
    QWidget* showSnackBar(const QString& text, std::chrono::milliseconds duration,
                          std::optional<QColor> accent = std::nullopt);
    QWidget* snackBar() const { return m_snack; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OverlayLayer(QWidget* window);
    friend class ModalRoute;
    void routeClosed(ModalRoute* route);
    void layoutSnackBar();
    void updateKeyFilter();

    QWidget* m_window;
    QList<QPointer<ModalRoute>> m_routes;
    QPointer<QWidget> m_snack;
    int m_snackTimer = 0;
    bool m_filtering = false;
};

// The snack bar of the window holding `context`.
QWidget* showSnackBar(QWidget* context, const QString& text,
                      std::chrono::milliseconds duration = std::chrono::seconds(4),
                      std::optional<QColor> accent = std::nullopt);

class QPainter;
// Paints `shadow` under the rectangle `r` (the blur approximated by widening translucent rings).
void paintSoftShadow(QPainter& p, const QRectF& r, const OverlayShadow& shadow);

// Height of the content for a given width, from its layout when it has one.
int preferredHeightFor(QWidget* content, int width);
