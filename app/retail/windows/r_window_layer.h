#pragma once

#include "retail/windows/r_windows.h"

#include <QCoroTask>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// Where the window layer puts windows, as pure functions of the desk size.
namespace rwindow_layout {

// Below this width the desk shows every window maximised.
constexpr double kNarrowDesk = 720;
// A window keeps this much of its width, and of its top (its title bar), on the desk.
constexpr double kKeepWidth = 120;
constexpr double kKeepTop = 40;

bool isNarrow(const QSizeF& desk);
// Keeps a window reachable; the size never changes. An empty range takes its lower bound.
QRectF clamp(const QRectF& rect, const QSizeF& desk);
// The first rectangle of a window at stacking position j.
QRectF firstPlacement(const QSizeF& size, const std::optional<QPointF>& place, int j,
                      const QSizeF& desk);
// The eight resize grips, in order: top, bottom, left, right edges; top-left, top-right,
// bottom-left, bottom-right corners.
constexpr int kGrips = 8;
QRectF gripArea(int grip, const QRectF& shown);
// The rectangle after dragging grip `grip` by `delta` from `rect`.
QRectF resize(int grip, const QPointF& delta, const QRectF& rect, const QSizeF& minSize,
              const QSizeF& desk);

} // namespace rwindow_layout

// True when window frames take the macOS look (the theme's target platform). Tests and the
// gallery override it.
bool macWindowStyle();
void setMacWindowStyle(std::optional<bool> forced);

// Lets the screens inside a window find their entry (RWindows::of).
class RWindowScope final : public QWidget {
    Q_OBJECT
public:
    RWindowScope(std::shared_ptr<RWindowEntry> entry, QWidget* parent = nullptr);
    std::shared_ptr<RWindowEntry> entry() const { return m_entry.lock(); }
    // Puts the window's content in the scope (it stays the content's parent until replaced).
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

    // The scope a widget lies in, or null.
    static RWindowScope* around(const QWidget* widget);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    std::weak_ptr<RWindowEntry> m_entry;
    QPointer<QWidget> m_child;
};

// The in-app windows of RWindowManager drawn over the shell's desk: placement, clamping,
// dragging, resizing, frames and title bars.
class RWindowLayer final : public QWidget {
    Q_OBJECT
public:
    explicit RWindowLayer(QWidget* parent = nullptr);
    ~RWindowLayer() override;

    // The positioned window of `id` ("rwindow-at-" + id), or null.
    QWidget* windowWidget(const QString& id) const;
    // Lays the windows out now (it also follows every change of the manager).
    void relayout();

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Closes one window, asking first when it holds unsaved work.
QCoro::Task<void> closeWindowAsking(QWidget* context, std::shared_ptr<RWindowEntry> entry);
// Closes every window: the clean ones at once, then asks about each one with unsaved work, from
// the front window down.
QCoro::Task<void> closeAllWindowsAsking(QWidget* context);

// Moves a module page window to a second native window; shows "This build cannot open a second
// window." when that cannot be done.
QCoro::Task<void> _popOut(QWidget* context, std::shared_ptr<RWindowEntry> entry);
