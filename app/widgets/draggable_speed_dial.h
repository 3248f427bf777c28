#pragma once

#include "widgets/register_actions.h"

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QPropertyAnimation;
class QVariantAnimation;

// The place and menu arithmetic of the phone register's speed dial, apart from any widget.
namespace speed_dial {

inline constexpr double kFabSize = 56;
inline constexpr double kMargin = 12;
inline const QString kFxKey = QStringLiteral("speed_dial_fx");
inline const QString kFyKey = QStringLiteral("speed_dial_fy");

// The resting place as fractions of the free area: (1, 1) is the bottom-right corner.
struct Place {
    double x = 1;
    double y = 1;
    bool operator==(const Place&) const = default;
};

// The free width and height of an area (never below 0).
QSizeF freeSize(const QSizeF& area, double bottomInset);
// The button's top-left corner at rest.
QPointF restingTopLeft(const QSizeF& area, const Place& place, double bottomInset);
// Holds a dragged top-left corner inside the area's margins.
QPointF clampDrag(const QPointF& topLeft, const QSizeF& area, double bottomInset);
// Where a drag released at `topLeft` comes to rest: the nearer side (a tie goes right), at its
// height.
Place snap(const QPointF& topLeft, const QSizeF& area, double bottomInset);
// The stored place: both keys present, each held to 0..1; else none (the corner).
std::optional<Place> loadStored();

// The open menu's frame for the button rectangle `button` in an overlay of `overlay`.
struct MenuLayout {
    bool opensUp = true;
    bool alignRight = true;
    QRectF list; // the list's rectangle (scrolls when the items need more height)
};
inline constexpr double kItemWidth = 148;
inline constexpr double kItemHeight = 36;
inline constexpr double kItemGap = 2; // above and below each item
MenuLayout menuLayout(const QRectF& button, const QSizeF& overlay, int itemCount,
                      double topInset = 0, double bottomInset = 0);

} // namespace speed_dial

// One entry of the dial's menu.
struct DialAction {
    QString icon;
    QString label;
    QColor accent;
    std::function<void()> onSelect;
};

class DialMenu;

// The phone register's floating, draggable action button. It lies over its host's whole area
// (it is the host's child and follows its size) but takes the pointer only on the button. It
// rests against the nearer side edge, remembers its place for every phone screen, and opens a
// menu of register actions above every page and dialog.
class DraggableSpeedDial : public QWidget {
    Q_OBJECT
public:
    DraggableSpeedDial(register_actions::ClearAction onClear, double bottomInset, QWidget* host);
    ~DraggableSpeedDial() override;

    speed_dial::Place place() const { return m_place; }
    // The button's rectangle in the host, at rest (the animation's end) or while dragged.
    QRectF buttonRect() const;
    bool isDragging() const { return m_drag.has_value(); }
    bool isMenuOpen() const { return m_menu != nullptr; }
    DialMenu* menu() const { return m_menu; }

    // The actions as the menu would list them now.
    QList<DialAction> actions();

    void toggleMenu();
    void closeMenu();
    // The Clear entry: guarded, recorded, then the host's clear.
    QCoro::Task<void> handleClear();

    // Drag steps (the pointer handlers use them; tests too).
    void dragStart();
    void dragMove(const QPointF& delta);
    void dragEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout(bool animate);
    void savePlace();
    void removeMenu();

    register_actions::ClearAction m_onClear;
    double m_bottomInset;
    speed_dial::Place m_place;
    std::optional<QPointF> m_drag;
    QPointF m_shown; // the top-left corner drawn now
    QVariantAnimation* m_glide;
    QVariantAnimation* m_turn;
    double m_turnValue = 0;
    QPointer<DialMenu> m_menu;
    std::optional<QPointF> m_pressAt;
    bool m_moved = false;
    int m_saveRun = 0;
};

// The open menu, laid over the whole window above every page and dialog: a backdrop that closes
// it, a close button over the dial's button and the entries beside it.
class DialMenu : public QWidget {
    Q_OBJECT
public:
    DialMenu(const QRectF& button, QList<DialAction> actions, std::function<void()> close,
             std::function<void(const DialAction&)> select, QWidget* window);

    const speed_dial::MenuLayout& layoutInfo() const { return m_layout; }
    // The entry buttons, top to bottom as drawn.
    QList<QWidget*> items() const { return m_items; }
    QWidget* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_closeFn;
    speed_dial::MenuLayout m_layout;
    QList<QWidget*> m_items;
    QWidget* m_close = nullptr;
};
