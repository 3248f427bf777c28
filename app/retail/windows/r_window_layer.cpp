/*
 * Shows the windows held by RWindowManager as child widgets of one desk-sized layer. The layer
 * registers a listener, and relayout() walks the manager's stack from back to front, building or
 * updating a positioned box, a frame with its title bar, and the resize grips. Title bars, frames
 * and grips hold only ids or weak references; mouse input becomes calls on the manager, and the
 * geometry comes back through relayout(). The functions in rwindow_layout are plain arithmetic on
 * rectangles. The coroutines at the end close windows after asking about unsaved changes, or move
 * a page to a second screen.
 */
#include "retail/windows/r_window_layer.h"

#include "diagnostics/safe_run.h"
#include "retail/nav/retail_nav.h"
#include "retail/theme/retail_theme.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/second_screen.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace rwindow_layout {

namespace {
// An empty range takes its lower bound (a narrow window on a small desk).
double keepWithin(double v, double lo, double hi)
{
    // std::clamp is undefined when the upper bound lies below the lower one, so that case has to
    // be caught first.
    return hi < lo ? lo : std::clamp(v, lo, hi);
}
} // namespace

// In a narrow desk relayout() gives the front window the whole area and hides those behind it. A
// desk exactly kNarrowDesk wide still counts as wide.
bool isNarrow(const QSizeF& desk)
{
    return desk.width() < kNarrowDesk;
}

// Moves the rectangle but keeps its size, so a window larger than the desk stays larger.
QRectF clamp(const QRectF& rect, const QSizeF& desk)
{
    // The lower bound lets a window slide off to the left until only kKeepWidth of its right side
    // remains. If kKeepWidth were 100, a 600 wide window could go to -500.
    const double left = keepWithin(rect.left(), -(rect.width() - kKeepWidth),
                                   std::max(0.0, desk.width() - kKeepWidth));
    // The top does not go below zero, because the title bar is the part used for dragging and
    // would be out of reach above the desk.
    const double top = keepWithin(rect.top(), 0, std::max(0.0, desk.height() - kKeepTop));
    return QRectF(left, top, rect.width(), rect.height());
}

// The size is cut to 75% of the desk's width and 82% of its height before the position is worked
// out, so the position formulas use the size that is really shown.
QRectF firstPlacement(const QSizeF& size, const std::optional<QPointF>& place, int j,
                      const QSizeF& desk)
{
    const double w = std::min(size.width(), 0.75 * desk.width());
    const double h = std::min(size.height(), 0.82 * desk.height());
    double left = 0;
    double top = 0;
    if (place) {
        // The place is an alignment from -1 to 1 per axis. With a desk 1000 wide and a window 600
        // wide, -1 gives 0, 0 gives 200 and 1 gives 400.
        left = (desk.width() - w) * (place->x() + 1) / 2;
        top = (desk.height() - h) * (place->y() + 1) / 2;
    } else {
        // Windows without a place cascade from the centre by their position in the stack: index 0
        // has offset 0, index 5 has 140, and index 6 starts again at 0.
        const double offset = (j % 6) * 28;
        left = (desk.width() - w) / 2 + offset;
        top = (desk.height() - h) / 2 + offset;
    }
    // On a small desk the cascade offset can push the window too far out, so the result goes
    // through the same limits as a dragged one.
    return clamp(QRectF(left, top, w, h), desk);
}

// Grips 0 to 3 are the top, bottom, left and right edges, 4 to 7 the corners. This numbering is
// shared with kEdges and with the cursor table in Grip, so the three must change together.
QRectF gripArea(int grip, const QRectF& s)
{
    const double L = s.left(), T = s.top(), R = s.right(), B = s.bottom();
    switch (grip) {
    // Edge strips are 6 pixels thick, half inside and half outside, and stop 6 pixels short of the
    // corners. For a window from x 100 to 500 the strip runs from 106 to 494, leaving the ends to
    // the 12 pixel corner squares.
    case 0: return QRectF(QPointF(L + 6, T - 3), QPointF(R - 6, T + 3));
    case 1: return QRectF(QPointF(L + 6, B - 3), QPointF(R - 6, B + 3));
    case 2: return QRectF(QPointF(L - 3, T + 6), QPointF(L + 3, B - 6));
    case 3: return QRectF(QPointF(R - 3, T + 6), QPointF(R + 3, B - 6));
    case 4: return QRectF(QPointF(L - 6, T - 6), QPointF(L + 6, T + 6));
    case 5: return QRectF(QPointF(R - 6, T - 6), QPointF(R + 6, T + 6));
    case 6: return QRectF(QPointF(L - 6, B - 6), QPointF(L + 6, B + 6));
    case 7: return QRectF(QPointF(R - 6, B - 6), QPointF(R + 6, B + 6));
    default: return {};
    }
}

namespace {
// Which edges each grip moves: left, top, right, bottom.
struct Edges {
    bool l, t, r, b;
};
// Rows follow the grip numbers: top, bottom, left, right, then top-left, top-right, bottom-left,
// bottom-right.
constexpr Edges kEdges[kGrips] = {
    {false, true, false, false}, {false, false, false, true}, {true, false, false, false},
    {false, false, true, false}, {true, true, false, false},  {false, true, true, false},
    {true, false, false, true},  {false, false, true, true},
};
} // namespace

// The delta is the step since the last mouse event, applied to the current rectangle, and not the
// distance from where the press began.
QRectF resize(int grip, const QPointF& delta, const QRectF& rect, const QSizeF& minSize,
              const QSizeF& desk)
{
    // The number indexes kEdges below, so anything outside the table returns the rectangle
    // unchanged.
    if (grip < 0 || grip >= kGrips) {
        return rect;
    }
    const Edges e = kEdges[grip];
    const double l = e.l ? delta.x() : 0, r = e.r ? delta.x() : 0;
    const double t = e.t ? delta.y() : 0, b = e.b ? delta.y() : 0;
    double left = rect.left() + l, right = rect.right() + r;
    // At the minimum the dragged edge stops and the opposite one stays put. With left 100, right
    // 400 and a minimum of 250, dragging the left edge by 100 would leave 200, so left becomes
    // 150.
    if (right - left < minSize.width()) {
        if (l != 0) {
            left = right - minSize.width();
        } else {
            // Besides a drag of the right edge, this also catches a rectangle that was already
            // under the minimum while no vertical edge moved, which the first placement's cut to
            // the desk can produce. It then grows to the right.
            right = left + minSize.width();
        }
    }
    double top = rect.top() + t, bottom = rect.bottom() + b;
    if (bottom - top < minSize.height()) {
        if (t != 0) {
            top = bottom - minSize.height();
        } else {
            bottom = top + minSize.height();
        }
    }
    // The top edge stops at the top of the desk for the sake of the title bar, while the right
    // edge may go up to 400 beyond it. The left and bottom edges have no limit here.
    top = std::max(top, 0.0);
    right = std::min(right, desk.width() + 400);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace rwindow_layout

namespace {

std::optional<bool>& forcedMacStyle()
{
    // An empty value means that the platform decides. Returning a reference lets the getter and
    // the setter below share this one variable.
    static std::optional<bool> forced;
    return forced;
}

// Pages with one of these sub-tab ids get no pop-out button, even though retailPageOf() finds a
// place for them.
const QStringList kDocumentEditors = {
    QStringLiteral("new_invoice"),  QStringLiteral("edit_invoice"), QStringLiteral("new_sales_order"),
    QStringLiteral("new_estimate"), QStringLiteral("new_purchase"), QStringLiteral("edit_purchase"),
    QStringLiteral("new_po"),       QStringLiteral("new_expense"),  QStringLiteral("new_transfer"),
};

// A module page window that can move to a second native window.
bool canPopOut(const RWindowEntry& entry)
{
    // Tool windows and ids with a menu part are turned away before the page lookup.
    if (!entry.isPage || entry.id.contains(QLatin1String("#menu:"))) {
        return false;
    }
    const auto place = retailPageOf(entry.id);
    return place && !kDocumentEditors.contains(place->subTabId);
}

const QColor kInactiveEdge(0xDF, 0xE3, 0xEF);
const QColor kDarkText(0x14, 0x1A, 0x2E);

// ---- buttons of the title bar ------------------------------------------------------------------

// A control that runs its tap when a left press is released over it.
class Tappable : public QWidget {
public:
    // Presses are not handled here, so Qt passes them on to the title bar, which brings the window
    // to the front before the release runs the tap.
    Tappable(std::function<void()> tap, QWidget* parent) : QWidget(parent), m_tap(std::move(tap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_tap) {
            const auto tap = m_tap; // the tap may close the window holding this control
            tap();
        }
    }

private:
    std::function<void()> m_tap;
};

// The dark or light setting can change after construction, because TitleBar::setActive() recolours
// existing buttons instead of making new ones. The glyphs are drawn with lines, so they follow the
// ink colour without separate images.
class WinButton : public Tappable {
public:
    enum class Glyph { popOut, minimise, maximise, restore, close };
    WinButton(bool onDark, Glyph glyph, const QString& tip, bool danger, int iconSize,
              std::function<void()> tap, QWidget* parent)
        : Tappable(std::move(tap), parent), m_onDark(onDark), m_glyph(glyph), m_danger(danger),
          m_iconSize(iconSize)
    {
        // The height equals the title bar's fixed 38 pixels, so the hover colour fills the bar
        // from top to bottom.
        setFixedSize(46, 38);
        setToolTip(tip);
        setAttribute(Qt::WA_Hover);
    }

    void setOnDark(bool onDark)
    {
        m_onDark = onDark;
        update();
    }

protected:
    void enterEvent(QEnterEvent*) override { m_hover = true; update(); }
    void leaveEvent(QEvent*) override { m_hover = false; update(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_hover) {
            p.fillRect(rect(), m_danger ? QColor(0xE8, 0x11, 0x23)
                               : m_onDark ? QColor(255, 255, 255, 36)
                                          : QColor(0, 0, 0, 20));
        }
        // The close button turns red under the mouse, so its glyph goes white even on an inactive,
        // light bar.
        const QColor ink = (m_onDark || (m_danger && m_hover)) ? Qt::white : kDarkText;
        p.setPen(QPen(ink, 1.2));
        // The glyph takes 60% of the icon size and is centred in the button: an icon size of 16
        // gives a box of 9.6 pixels, 13 gives 7.8.
        const double s = m_iconSize * 0.6;
        const QRectF box(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s);
        switch (m_glyph) {
        case Glyph::minimise: p.drawLine(box.bottomLeft() - QPointF(0, s / 2), box.bottomRight() - QPointF(0, s / 2)); break;
        case Glyph::maximise: p.drawRect(box); break;
        case Glyph::restore:
            // The front square sits at the lower left. The polyline after it draws only those
            // parts of the back square that the front one does not cover, so no lines cross.
            p.drawRect(box.adjusted(0, s / 4, -s / 4, 0));
            p.drawPolyline(QPolygonF{box.topLeft() + QPointF(s / 4, s / 4), box.topLeft() + QPointF(s / 4, 0),
                                     box.topRight(), box.bottomRight() - QPointF(0, s / 4),
                                     box.bottomRight() - QPointF(s / 4, s / 4)});
            break;
        case Glyph::close:
            p.drawLine(box.topLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomLeft());
            break;
        case Glyph::popOut:
            p.drawRect(box.adjusted(0, s / 3, -s / 3, 0));
            p.drawLine(box.center(), box.topRight());
            break;
        }
    }

private:
    bool m_onDark;
    Glyph m_glyph;
    bool m_danger;
    int m_iconSize;
    bool m_hover = false;
};

// The three macOS-look lights: close, minimise, zoom.
class TrafficLight : public Tappable {
public:
    // The lit callback is asked at each paint instead of being stored as a flag, so the bar can
    // change state without calling into its lights; updating the bar repaints its children as
    // well.
    TrafficLight(QColor colour, const QString& tip, std::function<bool()> lit,
                 std::function<void()> tap, QWidget* parent)
        : Tappable(std::move(tap), parent), m_colour(colour), m_lit(std::move(lit))
    {
        setFixedSize(13, 13);
        setToolTip(tip);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 31), 0.5));
        p.setBrush(m_lit && m_lit() ? m_colour : QColor(0xD5, 0xD5, 0xD8));
        // The quarter pixel inset leaves room for half of the 0.5 wide outline, so the circle with
        // its edge spans exactly 0 to 13 and is not cut off.
        p.drawEllipse(QRectF(0.25, 0.25, 12.5, 12.5));
    }

private:
    QColor m_colour;
    std::function<bool()> m_lit;
};

} // namespace

bool macWindowStyle()
{
    // A forced look wins over the platform, which makes either look available on any system.
    if (forcedMacStyle()) {
        return *forcedMacStyle();
    }
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS)
    return true;
#else
    return false;
#endif
}

// Passing no value goes back to the platform's look. Nothing is redrawn here; open windows change
// at the next relayout, because WindowFrame::show() compares the style with the one its bar was
// built for.
void setMacWindowStyle(std::optional<bool> forced)
{
    forcedMacStyle() = forced;
}

// ---- scope ----------------------------------------------------------------------------------

RWindowScope::RWindowScope(std::shared_ptr<RWindowEntry> entry, QWidget* parent)
    : QWidget(parent), m_entry(entry)
{
    // A scope without an entry is allowed and simply gets no object name.
    if (entry) {
        setObjectName(QStringLiteral("rwindow-body-") + entry->id);
    }
}

void RWindowScope::setChild(QWidget* child)
{
    if (m_child == child) {
        return;
    }
    m_child = child;
    if (child) {
        // The scope becomes the child's parent and so its owner. setParent() hides a widget, which
        // is why show() has to follow it.
        child->setParent(this);
        child->setGeometry(rect());
        child->show();
    }
}

// The search starts with the widget itself and goes up through its parents. A null widget, or one
// outside any scope, gives null.
RWindowScope* RWindowScope::around(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<RWindowScope*>(const_cast<QWidget*>(w))) {
            return scope;
        }
    }
    return nullptr;
}

void RWindowScope::resizeEvent(QResizeEvent*)
{
    // The scope has no layout, so its child follows its size only through this handler.
    if (m_child) {
        m_child->setGeometry(rect());
    }
}

// ---- one window on the layer ----------------------------------------------------------------

namespace {

// The title bar: drag area, title and subtitle, and the controls of either look.
class TitleBar : public QWidget {
public:
    // The maximised state, the look and the texts are fixed when the bar is built; a change in any
    // of them makes WindowFrame::show() build a new bar. Only the active state changes in place.
    TitleBar(std::shared_ptr<RWindowEntry> entry, bool active, bool shownMax, bool mac,
             QWidget* context, QWidget* parent)
        : QWidget(parent), m_entry(entry), m_active(active), m_shownMax(shownMax)
    {
        setFixedHeight(38);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The button callbacks capture the id and not the entry, so they do not keep a closed
        // window's entry alive.
        const QString id = entry->id;
        auto& manager = RWindowManager::instance();
        QPointer<QWidget> where(context);
        auto closeAsking = [where, id] {
            // The entry is looked up at the moment of the tap, so a tap on a window that has gone
            // does nothing. The context pointer is tracked too, and is null here if that widget
            // was deleted.
            if (auto e = RWindowManager::instance().find(id)) {
                QWidget* const over = where;
                diagnostics::safeRun([over, e] { return closeWindowAsking(over, e); });
            }
        };
        auto minimise = [id] { RWindowManager::instance().minimize(id); };
        auto zoom = [id] { RWindowManager::instance().toggleMaximize(id); };
        Q_UNUSED(manager);

        auto* titles = new QWidget(this);
        auto* col = new QVBoxLayout(titles);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        m_title = new QLabel(entry->title, titles);
        m_title->setObjectName(QStringLiteral("rwindow-title-") + id);
        QFont bold = m_title->font();
        bold.setBold(true);
        // 13 * 0.75 gives 9.75 points, which is 13 pixels at 96 dpi.
        bold.setPointSizeF(13 * 0.75);
        m_title->setFont(bold);
        m_title->setAlignment((mac ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addStretch();
        col->addWidget(m_title);
        if (!entry->subtitle.isEmpty()) {
            auto* sub = m_subtitle = new QLabel(entry->subtitle, titles);
            QFont small = sub->font();
            small.setPointSizeF(10.5 * 0.75);
            sub->setFont(small);
            sub->setAlignment(m_title->alignment());
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            col->addWidget(sub);
        }
        col->addStretch();
        // Presses on the texts have to reach the bar itself, since its handlers do the dragging
        // and the double click.
        titles->setAttribute(Qt::WA_TransparentForMouseEvents);

        if (mac) {
            row->addSpacing(10);
            // The lights are children of this bar and are destroyed with it, so the captured
            // pointer does not outlive the bar.
            auto lit = [this] { return m_active || underMouse() || m_lightsHover; };
            auto* close = new TrafficLight(QColor(0xFF, 0x5F, 0x57), QStringLiteral("Close"), lit, closeAsking, this);
            auto* min = new TrafficLight(QColor(0xFE, 0xBC, 0x2E), QStringLiteral("Minimise"), lit, minimise, this);
            auto* max = new TrafficLight(QColor(0x28, 0xC8, 0x40),
                                         shownMax ? QStringLiteral("Exit full size") : QStringLiteral("Zoom"),
                                         lit, zoom, this);
            close->setObjectName(QStringLiteral("rwindow-close-") + id);
            min->setObjectName(QStringLiteral("rwindow-min-") + id);
            max->setObjectName(QStringLiteral("rwindow-max-") + id);
            row->addWidget(close);
            row->addSpacing(8);
            row->addWidget(min);
            row->addSpacing(8);
            row->addWidget(max);
            row->addSpacing(12);
            row->addWidget(titles, 1);
            // Balances the space used on the left, which is 10 + 13 + 8 + 13 + 8 + 13 + 12 = 77
            // pixels. With 70 on the right, the centred title sits 3.5 pixels off the middle of
            // the window.
            row->addSpacing(70);
        } else {
            row->addSpacing(12);
            auto* icon = new QLabel(this);
            icon->setPixmap(entry->icon.pixmap(16, 16));
            icon->setFixedSize(16, 16);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
            row->addSpacing(8);
            row->addWidget(titles, 1);
            // Only this look offers the pop-out button, and only for pages that canPopOut()
            // accepts.
            if (canPopOut(*entry)) {
                auto* pop = new WinButton(active, WinButton::Glyph::popOut,
                                          QStringLiteral("Open on another monitor"), false, 13,
                                          [where, id] {
                                              if (auto e = RWindowManager::instance().find(id)) {
                                                  QWidget* const over = where;
                                                  diagnostics::safeRun([over, e] { return _popOut(over, e); });
                                              }
                                          },
                                          this);
                pop->setObjectName(QStringLiteral("rwindow-pop-") + id);
                row->addWidget(pop);
                // The list lets setActive() recolour the buttons. It stays empty in the macOS
                // look, where the lights read the active state themselves.
                m_buttons.append(pop);
            }
            auto* min = new WinButton(active, WinButton::Glyph::minimise, QStringLiteral("Minimise"),
                                      false, 16, minimise, this);
            min->setObjectName(QStringLiteral("rwindow-min-") + id);
            row->addWidget(min);
            m_buttons.append(min);
            auto* max = new WinButton(active,
                                      shownMax ? WinButton::Glyph::restore : WinButton::Glyph::maximise,
                                      shownMax ? QStringLiteral("Restore down") : QStringLiteral("Maximise"),
                                      false, shownMax ? 13 : 15, zoom, this);
            max->setObjectName(QStringLiteral("rwindow-max-") + id);
            row->addWidget(max);
            m_buttons.append(max);
            auto* close = new WinButton(active, WinButton::Glyph::close, QStringLiteral("Close"), true,
                                        16, closeAsking, this);
            close->setObjectName(QStringLiteral("rwindow-close-") + id);
            row->addWidget(close);
            m_buttons.append(close);
        }
    }

    // Recolours the bar for the window becoming active or not; the bar itself stays, so a drag
    // that made the window active goes on.
    void setActive(bool active)
    {
        m_active = active;
        const QColor ink = active ? Qt::white : kDarkText;
        m_title->setStyleSheet(QStringLiteral("color: %1").arg(ink.name()));
        if (m_subtitle) {
            QColor dim = ink;
            dim.setAlphaF(0.78);
            // The colour has to be written with its alpha part; the default name() leaves it out
            // and the subtitle would be as strong as the title.
            m_subtitle->setStyleSheet(QStringLiteral("color: %1").arg(dim.name(QColor::HexArgb)));
        }
        for (WinButton* button : m_buttons) {
            button->setOnDark(active);
        }
        update();
    }

    // Called with the drag offset while the title is dragged, and once when it is released.
    std::function<void(QPointF)> onMove;
    std::function<void()> onMoveEnd;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The active bar takes the accent while the back-office shell runs, else the second
        // navigation colour.
        const QColor bar = !m_active ? RetailTheme::windowBarInactive()
                           : RWindowManager::instance().context() ? RetailTheme::primary()
                                                                  : RetailTheme::nav2();
        p.fillRect(rect(), bar);
        p.fillRect(QRect(0, height() - 1, width(), 1),
                   m_active ? RetailTheme::windowBarEdgeActive()
                            : RetailTheme::windowBarEdgeInactive());
    }
    // Any mouse button brings the window to the front, but only the left one starts a drag.
    // Focusing can run a relayout inside this handler; the bar survives it because the active
    // state is not among the things that force a new bar.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (auto entry = m_entry.lock()) {
            RWindowManager::instance().focus(entry->id);
        }
        if (e->button() == Qt::LeftButton) {
            m_dragFrom = e->globalPosition();
            m_dragging = true;
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A window filling the desk has no position of its own to drag, whether it is maximised or
        // the desk is narrow.
        if (!m_dragging || m_shownMax || !onMove) {
            return;
        }
        // Global positions are needed because the bar moves along with the window; positions
        // relative to the bar would shift under the pointer during the drag.
        const QPointF now = e->globalPosition();
        onMove(now - m_dragFrom);
        // Moving the start along turns each call into a step. A press at x 100 followed by moves
        // to 110 and 125 reports 10 and then 15.
        m_dragFrom = now;
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // A plain click without movement ends here too, so the end callback also runs when the
        // position has not changed.
        if (m_dragging && !m_shownMax && onMoveEnd) {
            onMoveEnd();
        }
        m_dragging = false;
    }
    // Qt sends this event in place of the second press, so no new drag starts and the release that
    // follows finds the dragging flag cleared.
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (auto entry = m_entry.lock()) {
            RWindowManager::instance().toggleMaximize(entry->id);
        }
    }

private:
    // A weak reference, so a bar waiting for deletion does not keep the entry of a closed window
    // alive.
    std::weak_ptr<RWindowEntry> m_entry;
    bool m_active;
    bool m_shownMax;
    bool m_lightsHover = false;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QList<WinButton*> m_buttons;
    QPointF m_dragFrom;
    bool m_dragging = false;
};

// Holds the keyboard focus for its window and claims it when the window becomes active.
class WindowFocus : public QWidget {
public:
    // This widget becomes the parent of the entry's content, so focus anywhere in the content
    // counts as focus within the window.
    WindowFocus(std::shared_ptr<RWindowEntry> entry, QWidget* parent) : QWidget(parent), m_entry(entry)
    {
        setObjectName(QStringLiteral("rwindow-") + entry->id);
        // A page window's holder is skipped by Tab; a tool window's takes part.
        setFocusPolicy(entry->isPage ? Qt::ClickFocus : Qt::StrongFocus);
    }

    void setActive(bool active)
    {
        // Only the change from inactive to active claims the focus. Relayouts also happen during
        // drags and resizes, and claiming at each of them would disturb a user who has moved on to
        // another field.
        const bool became = active && !m_active;
        m_active = active;
        if (became) {
            QPointer<WindowFocus> self(this);
            // Waits for the event loop, so the running relayout can finish placing and showing the
            // content first. claim() checks the state again, since another window may be active by
            // then.
            QTimer::singleShot(0, this, [self] {
                if (self) {
                    self->claim();
                }
            });
        }
    }

    void claim()
    {
        const auto entry = m_entry.lock();
        if (!entry || entry->minimized || RWindowManager::instance().active() != entry.get()) {
            return;
        }
        QWidget* focused = QApplication::focusWidget();
        // Focus already inside the window stays on its field instead of jumping to the holder.
        if (focused && (focused == this || isAncestorOf(focused))) {
            return;
        }
        // This exception is for page windows; a tool window takes the focus even from such a
        // field. inherits() compares class names up the hierarchy, so subclasses of these editors
        // count as well.
        if (entry->isPage && focused && !RWindows::of(focused) &&
            (focused->inherits("QLineEdit") || focused->inherits("QTextEdit") ||
             focused->inherits("QPlainTextEdit") || focused->inherits("QAbstractSpinBox"))) {
            return; // a field outside every window keeps its focus
        }
        setFocus(Qt::OtherFocusReason);
    }

    void resizeEvent(QResizeEvent*) override
    {
        // There is no layout here, so the content follows the size by hand. The list of children
        // may also hold objects that are not widgets, hence the cast.
        for (QObject* o : children()) {
            if (auto* w = qobject_cast<QWidget*>(o)) {
                w->setGeometry(rect());
            }
        }
    }

private:
    std::weak_ptr<RWindowEntry> m_entry;
    bool m_active = false;
};

// The frame: border, background and shadow around the title bar and the content.
class WindowFrame : public QWidget {
public:
    // The nesting is fixed once: the frame holds the scope, the scope holds the focus holder, and
    // that one receives the entry's content in show(). The title bar is added later, because it
    // depends on the state.
    WindowFrame(std::shared_ptr<RWindowEntry> entry, QWidget* parent) : QWidget(parent), m_entry(entry)
    {
        setObjectName(QStringLiteral("rwindow-") + entry->id);
        m_column = new QVBoxLayout(this);
        // The one pixel margin keeps the title bar and content off the border that paintEvent()
        // draws.
        m_column->setContentsMargins(1, 1, 1, 1);
        m_column->setSpacing(0);
        m_scope = new RWindowScope(entry, this);
        m_focus = new WindowFocus(entry, m_scope);
        m_scope->setChild(m_focus);
        m_shadow = new QGraphicsDropShadowEffect(this);
        m_shadow->setOffset(0, 8);
        setGraphicsEffect(m_shadow);
    }

    // Rebuilds the title bar for the present state and puts the content in place.
    void show(bool active, bool shownMax, QWidget* context, std::function<void(QPointF)> move,
              std::function<void()> moveEnd)
    {
        // This overload hides QWidget::show(), so the frame becomes visible together with its
        // parent box. An entry that has gone leaves the frame as it was.
        const auto entry = m_entry.lock();
        if (!entry) {
            return;
        }
        m_active = active;
        // A window filling the desk has square corners; the others get 10 pixels in the macOS look
        // and 6 in the other one.
        m_radius = shownMax ? 0 : (macWindowStyle() ? 10 : 6);
        // These are the values the bar's constructor turns into widgets. Something new that the
        // constructor reads and that can change later belongs in this tuple, or the old bar stays.
        // The active state is left out so that a change of it keeps the bar and a drag in
        // progress.
        const auto look = std::make_tuple(shownMax, macWindowStyle(), entry->title,
                                          entry->subtitle, entry->icon.cacheKey());
        if (!m_bar || look != m_look) {
            if (m_bar) {
                // The old bar may be running the tap that caused this rebuild: it goes later,
                // but leaves the frame (and the names tests look for) at once.
                m_column->removeWidget(m_bar);
                m_bar->hide();
                for (QWidget* w : m_bar->findChildren<QWidget*>()) {
                    w->setObjectName(QString());
                }
                m_bar->deleteLater();
            }
            auto* bar = new TitleBar(entry, active, shownMax, macWindowStyle(), context, this);
            m_bar = bar;
            // Position 0 keeps a replaced bar above the content, which is already in the column by
            // then.
            m_column->insertWidget(0, bar);
            m_look = look;
        }
        // The cast holds because m_bar is set only a few lines above, to a TitleBar. The call is
        // needed for a new bar as well, since its constructor does not set the text colours.
        static_cast<TitleBar*>(m_bar.data())->setActive(active);
        static_cast<TitleBar*>(m_bar.data())->onMove = std::move(move);
        static_cast<TitleBar*>(m_bar.data())->onMoveEnd = std::move(moveEnd);
        if (m_column->indexOf(m_scope) < 0) {
            m_column->addWidget(m_scope, 1);
        }
        // Content is moved over once, and again only if something else has become its parent.
        // Doing it at each relayout would hide and show the content, as setParent() hides a
        // widget.
        if (entry->child && entry->child->parentWidget() != m_focus) {
            entry->child->setParent(m_focus);
            entry->child->setGeometry(m_focus->rect());
            entry->child->show();
        }
        m_shadow->setColor(QColor(0x1C, 0x25, 0x3A, active ? 64 : 31));
        m_shadow->setBlurRadius(active ? 28 : 14);
        m_focus->setActive(active);
        // The corner radius can change without a resize, for example when the look is switched, so
        // the mask is renewed here as well as in resizeEvent().
        clipToShape();
        update();
    }

    QWidget* focusHolder() const { return m_focus; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half pixel inset puts the one pixel border on pixel centres, so it is drawn sharp
        // and stays inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        QColor border = m_active ? RetailTheme::primary() : kInactiveEdge;
        if (m_active) {
            border.setAlphaF(0.55);
        }
        p.fillPath(path, Qt::white);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }
    void mousePressEvent(QMouseEvent*) override
    {
        // Only presses that the content leaves unhandled travel up to this handler.
        if (auto entry = m_entry.lock()) {
            RWindowManager::instance().focus(entry->id);
        }
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        clipToShape();
    }

private:
    // The title bar and the content are clipped to the frame's rounded shape.
    void clipToShape()
    {
        // Without a radius the mask must be removed, or a window that was rounded before would
        // keep its old shape after being maximised.
        if (m_radius <= 0) {
            clearMask();
            return;
        }
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

    std::weak_ptr<RWindowEntry> m_entry;
    QVBoxLayout* m_column;
    RWindowScope* m_scope;
    WindowFocus* m_focus;
    QPointer<QWidget> m_bar;
    QGraphicsDropShadowEffect* m_shadow;
    // The state the present bar was built for, in the order used in show().
    std::tuple<bool, bool, QString, QString, qint64> m_look;
    bool m_active = false;
    double m_radius = 6;
};

// A resize grip: lets presses through to what lies below only outside its own area.
class Grip : public QWidget {
public:
    // Grips are children of the layer and not of the window's box, because half of their area lies
    // outside the frame, where the box would cut them off.
    Grip(QString id, int n, QWidget* parent) : QWidget(parent), m_id(std::move(id)), m_n(n)
    {
        setObjectName(QStringLiteral("rwindow-grip-%1-%2").arg(m_id).arg(n));
        // The order is that of gripArea(); the two diagonals differ, as the top-left and
        // bottom-right corners move along one and the other two corners along the other.
        static const Qt::CursorShape shapes[rwindow_layout::kGrips] = {
            Qt::SizeVerCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeHorCursor,
            Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
        };
        setCursor(shapes[n]);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        RWindowManager::instance().focus(m_id);
        m_from = e->globalPosition();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        auto& manager = RWindowManager::instance();
        const auto entry = manager.find(m_id);
        const auto desk = manager.deskSize();
        // A window can be closed, or have no rectangle yet, while events still arrive; such moves
        // are ignored.
        if (!entry || !entry->rect || !desk) {
            return;
        }
        const QPointF now = e->globalPosition();
        manager.setRect(m_id, rwindow_layout::resize(m_n, now - m_from, *entry->rect,
                                                     entry->minSize, *desk));
        // The start moves along even when resize() has stopped at the minimum size, so the edge
        // follows the pointer again as soon as it turns back.
        m_from = now;
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // The size is remembered once at the end of the drag and not at each step.
        if (const auto entry = RWindowManager::instance().find(m_id); entry && entry->rect) {
            _Geometry::remember(entry->geometryKey, *entry->rect);
        }
    }

private:
    QString m_id;
    int m_n;
    QPointF m_from;
};

} // namespace

// ---- the layer --------------------------------------------------------------------------------

struct RWindowLayer::Private {
    struct Box {
        // The widget that is placed and animated. The frame fills it, so moving this one moves the
        // whole window.
        QPointer<QWidget> at;
        QPointer<WindowFrame> frame;
        QList<QPointer<Grip>> grips;
        // Where the box is or is heading. During an animation this differs from its present
        // geometry.
        QRect target;
        // The animation deletes itself when it stops, so the pointer has to clear itself.
        QPointer<QPropertyAnimation> move;
    };
    QHash<QString, Box> boxes;
    int listener = 0;
    // Set while relayout() runs, so that a manager notification arriving meanwhile does not start
    // it again.
    bool laying = false;
};

RWindowLayer::RWindowLayer(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>())
{
    setObjectName(QStringLiteral("rwindow-behind"));
    auto& manager = RWindowManager::instance();
    manager.attachLayer();
    _Geometry::load();
    QPointer<RWindowLayer> self(this);
    // Registering does not lay anything out. The first layout comes with the first notification or
    // resize event.
    d->listener = manager.listen([self] {
        if (self) {
            self->relayout();
        }
    });
}

RWindowLayer::~RWindowLayer()
{
    auto& manager = RWindowManager::instance();
    // The listener goes first: its guarded pointer is still valid during this destructor, so a
    // notification from detaching would otherwise reach a layer that is being taken apart.
    manager.unlisten(d->listener);
    manager.detachLayer();
}

QWidget* RWindowLayer::windowWidget(const QString& id) const
{
    // Gives null for an id that has no box yet, such as a window that no relayout has seen.
    const auto it = d->boxes.constFind(id);
    return it == d->boxes.cend() ? nullptr : it->at.data();
}

void RWindowLayer::relayout()
{
    // A nested call is dropped and not queued; the run in progress has its own copy of the window
    // list.
    if (d->laying) {
        return;
    }
    d->laying = true;
    auto& manager = RWindowManager::instance();
    const QSizeF desk = size();
    manager.setDeskSize(desk);
    const bool narrow = rwindow_layout::isNarrow(desk);
    const auto windows = manager.windows();
    const RWindowEntry* active = manager.active();

    // Windows below the front-most shown one stay off-stage on a narrow desk or below a
    // maximised front window.
    int cutOff = -1;
    // Only the front-most window that is not minimised is examined. With A, B maximised and C
    // minimised, the cut is 1: A is hidden and B shown. If B were normal and A maximised, the loop
    // would stop at B and both would be shown.
    for (int j = int(windows.size()) - 1; j >= 0; --j) {
        if (!windows[j]->minimized) {
            if (narrow || windows[j]->maximized) {
                cutOff = j;
            }
            break;
        }
    }

    // Boxes of closed windows go, with their content.
    for (auto it = d->boxes.begin(); it != d->boxes.end();) {
        const bool open = std::any_of(windows.cbegin(), windows.cend(),
                                      [&](const auto& e) { return e->id == it.key(); });
        if (open) {
            ++it;
            continue;
        }
        // Grips do not belong to the box, so deleting the box would leave them behind on the
        // layer.
        for (const auto& grip : it->grips) {
            delete grip.data();
        }
        if (it->at) {
            it->at->hide();
            // The closing may have started from a button inside this box, whose handler is still
            // on the call stack, so the deletion waits for the event loop.
            it->at->deleteLater();
        }
        it = d->boxes.erase(it);
    }

    QRegion mask;
    bool toolShown = false;
    QPointer<RWindowLayer> self(this);
    for (int j = 0; j < windows.size(); ++j) {
        const auto& entry = windows[j];
        const QString id = entry->id;
        if (!entry->rect) {
            // The first placement is stored in the entry, so it is worked out once and later
            // relayouts keep the position.
            entry->rect = rwindow_layout::firstPlacement(entry->size, entry->place, j, desk);
        }
        // A narrow desk fills the window without touching the maximised flag, so the window
        // returns to its own rectangle when the desk grows.
        const bool shownMax = narrow || entry->maximized;
        const bool offStage = entry->minimized || j < cutOff;
        toolShown = toolShown || (!entry->isPage && !entry->minimized);
        // The limits apply only to what is shown. The stored rectangle stays, so a window pushed
        // in by a shrinking desk moves back when there is room again.
        const QRect shown = (shownMax ? QRectF(QPointF(0, 0), desk)
                                      : rwindow_layout::clamp(*entry->rect, desk))
                                .toRect();

        // The reference would become invalid if the hash grew. This line is the only one that adds
        // to it, and the guard at the top prevents a second run.
        Private::Box& box = d->boxes[id];
        if (!box.at) {
            box.at = new QWidget(this);
            box.at->setObjectName(QStringLiteral("rwindow-at-") + id);
            box.frame = new WindowFrame(entry, box.at);
            auto* fill = new QVBoxLayout(box.at);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(box.frame);
        }
        auto move = [id, self](QPointF delta) {
            auto& m = RWindowManager::instance();
            const auto e = m.find(id);
            const auto deskSize = m.deskSize();
            if (e && e->rect && deskSize) {
                // Clamping the stored rectangle at each step means that dragging past the limit
                // does not build up a hidden distance.
                m.setRect(id, rwindow_layout::clamp(e->rect->translated(delta), *deskSize));
            }
        };
        auto moveEnd = [id] {
            if (const auto e = RWindowManager::instance().find(id); e && e->rect) {
                _Geometry::remember(e->geometryKey, *e->rect);
            }
        };
        // Hidden windows are updated too, so their content has its parent and their title is
        // current when they come back.
        box.frame->show(entry.get() == active, shownMax, this, move, moveEnd);

        if (offStage) {
            box.at->hide();
        } else {
            // The comparison uses the target and not the present geometry; otherwise a relayout
            // during an animation would find a difference and start it anew.
            if (box.target != shown) {
                if (box.move) {
                    box.move->stop();
                }
                // A window that is not visible yet, whether new or restored, goes straight to its
                // place and does not slide in from an old position.
                if (entry->animate && box.at->isVisible()) {
                    auto* anim = new QPropertyAnimation(box.at, "geometry", box.at);
                    anim->setDuration(180);
                    anim->setEasingCurve(QEasingCurve::OutCubic);
                    // No start value is set, so Qt starts from the geometry at that moment. An
                    // interrupted move therefore goes on from where it was stopped.
                    anim->setEndValue(shown);
                    anim->start(QAbstractAnimation::DeleteWhenStopped);
                    box.move = anim;
                } else {
                    box.at->setGeometry(shown);
                }
                box.target = shown;
            }
            box.at->show();
            // Raising in list order puts the last window on top. Its grips are raised right after
            // it, so they lie above their own window but below the next one.
            box.at->raise();
            // More room is left below because the shadow is offset 8 pixels downwards. The grips
            // reach at most 6 pixels outside the window, so the mask covers them as well.
            mask += shown.adjusted(-24, -24, 24, 36); // the shadow
        }

        const bool grips = !shownMax && !offStage;
        // Grips are made the first time a window is shown at its own size. After that they are
        // only hidden and shown again.
        if (grips && box.grips.isEmpty()) {
            for (int n = 0; n < rwindow_layout::kGrips; ++n) {
                box.grips.append(new Grip(id, n, this));
            }
        }
        for (int n = 0; n < box.grips.size(); ++n) {
            if (Grip* g = box.grips[n]) {
                g->setVisible(grips);
                if (grips) {
                    g->setGeometry(rwindow_layout::gripArea(n, shown).toRect());
                    g->raise();
                }
            }
        }
    }

    // A shown tool window lets the whole desk catch presses (they minimise it); otherwise the
    // desk below takes every press outside the windows.
    if (toolShown) {
        clearMask();
    } else if (mask.isEmpty()) {
        // With no window shown the mask is a single pixel at -1, -1, outside the layer, so no
        // press lands on it.
        setMask(QRegion(-1, -1, 1, 1));
    } else {
        setMask(mask);
    }
    d->laying = false;
}

void RWindowLayer::resizeEvent(QResizeEvent*)
{
    // The size of the layer is the desk, so a resize can change the narrow state, the limits and
    // all maximised windows at once.
    relayout();
}

void RWindowLayer::mousePressEvent(QMouseEvent*)
{
    auto& manager = RWindowManager::instance();
    // Only an active tool window is minimised. With a page window in front, a press on the layer
    // changes nothing.
    if (RWindowEntry* active = manager.active(); active && !active->isPage) {
        manager.minimize(active->id);
    }
}

// ---- closing with unsaved work --------------------------------------------------------------

QCoro::Task<void> closeWindowAsking(QWidget* context, std::shared_ptr<RWindowEntry> entry)
{
    // The entry is passed by value, so the coroutine holds it while the question is open, even if
    // the window is closed in another way. A null entry does nothing.
    if (!entry) {
        co_return;
    }
    auto& manager = RWindowManager::instance();
    if (entry->isDirty()) {
        // The question is kept in a local variable because it has to live until the awaited answer
        // arrives.
        const auto ask = manager.discardQuestion();
        const QString detail = QStringLiteral("Leaving it now discards the changes.");
        const bool discard = co_await ask(context, detail);
        if (!discard) {
            co_return;
        }
    }
    manager.close(entry->id);
}

QCoro::Task<void> closeAllWindowsAsking(QWidget* context)
{
    auto& manager = RWindowManager::instance();
    const QPointer<QWidget> where(context);
    // A copy of the list, because closing windows changes the manager's own one during the loop.
    const auto stacked = manager.windows();
    QList<std::shared_ptr<RWindowEntry>> kept;
    // Goes from front to back. With A, B changed, C and D changed, from back to front, C and A
    // close at once and the questions come for D and then B.
    for (auto it = stacked.crbegin(); it != stacked.crend(); ++it) {
        if ((*it)->isDirty()) {
            kept.append(*it);
        } else {
            manager.close((*it)->id);
        }
    }
    std::optional<QString> firstKept;
    for (const auto& entry : kept) {
        // Without the context there is nowhere to ask, so the remaining changed windows stay open.
        if (!where) {
            break;
        }
        if (!manager.find(entry->id)) {
            continue; // closed meanwhile
        }
        // Brings the window forward first, so the user can see what the question is about.
        manager.focus(entry->id);
        const QString detail = QStringLiteral("\"%1\" has changes that are not saved. Closing it now "
                                              "discards them.")
                                   .arg(entry->title);
        QWidget* const over = where;
        const auto ask = manager.discardQuestion();
        const bool discard = co_await ask(over, detail);
        if (discard) {
            manager.close(entry->id);
        } else if (!firstKept) {
            // Refusing does not end the loop; the windows after it are still asked about. Only the
            // first one kept, the one nearest the front, is noted.
            firstKept = entry->id;
        }
    }
    // The later questions have brought other windows forward, so the first kept one is put back in
    // front.
    if (firstKept) {
        manager.focus(*firstKept);
    }
}

// ---- popping out ------------------------------------------------------------------------------

QCoro::Task<void> _popOut(QWidget* context, std::shared_ptr<RWindowEntry> entry)
{
    if (!entry) {
        co_return;
    }
    // The second screen opens a page by module and sub-tab, so an id without such a place cannot
    // be moved.
    const auto place = retailPageOf(entry->id);
    if (!place) {
        co_return;
    }
    const QPointer<QWidget> where(context);
    const QString id = entry->id;
    // The second window is opened before this one is closed, so a failure leaves the page where it
    // was.
    const bool opened = co_await openOnSecondScreen(place->module, place->subTabId, entry->title);
    if (opened) {
        RWindowManager::instance().close(id);
        co_return;
    }
    // The context may have been deleted during the wait, and it may have no overlay; in both cases
    // the failure passes without a message.
    if (where) {
        if (OverlayLayer* overlay = OverlayLayer::of(where)) {
            overlay->showSnackBar(QStringLiteral("This build cannot open a second window."),
                                  std::chrono::seconds(4));
        }
    }
}
