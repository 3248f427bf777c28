/*
 * Builds a dialog that is dragged by its title bar and resized from its rim, and stores its size
 * and place under its id. The title bar and grips turn pointer moves into deltas for dragTitle and
 * dragGrip, which work from m_last, the panel of the last layout, then ask for a new layout.
 * placeIn clamps the wanted size and place to the window and renews m_last. Releasing after a move
 * calls remember. Inside an in-app window the dialog is just body and footer filling the area it
 * is given.
 */
#include "retail/widgets/r_movable_dialog.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/theme/retail_theme.h"
#include "retail/windows/r_windows.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace movable_layout {

QRectF panelRect(double W, double H, double w, double h, double minW, double minH,
                 std::optional<QPointF> place)
{
    // The size leaves a 16 pixel margin unless the minimum needs it, and the minimum is itself
    // capped at the window so the clamp bounds stay ordered. A 900 × 640 panel in an 800 × 600
    // window becomes 784 × 584, centred at (8, 8). In a window 400 wide, a minimum of 420 yields
    // the full 400.
    const double width = std::clamp(std::min(w, W - 16), std::min(minW, W), W);
    const double height = std::clamp(std::min(h, H - 16), std::min(minH, H), H);
    const QPointF p = place.value_or(QPointF((W - width) / 2, (H - height) / 2));
    const double left = std::clamp(p.x(), 0.0, std::max(0.0, W - width));
    const double top = std::clamp(p.y(), 0.0, std::max(0.0, H - height));
    return {left, top, width, height};
}

Resized applyGrip(Grip grip, double dx, double dy, const QRectF& panel, double minW, double minH,
                  double W, double H)
{
    // Left and top grips grow the panel against the direction of the movement, hence the negated
    // deltas; the flags mark the sides whose origin has to follow.
    double dw = 0, dh = 0;
    bool movesLeft = false, movesTop = false;
    switch (grip) {
    case Grip::Bottom: dh = dy; break;
    case Grip::Right: dw = dx; break;
    case Grip::Left: dw = -dx; movesLeft = true; break;
    case Grip::Top: dh = -dy; movesTop = true; break;
    case Grip::BottomRight: dw = dx; dh = dy; break;
    case Grip::BottomLeft: dw = -dx; dh = dy; movesLeft = true; break;
    case Grip::TopRight: dw = dx; dh = -dy; movesTop = true; break;
    case Grip::TopLeft: dw = -dx; dh = -dy; movesLeft = true; movesTop = true; break;
    }
    Resized r;
    r.w = std::clamp(panel.width() + dw, std::min(minW, W), W);
    r.h = std::clamp(panel.height() + dh, std::min(minH, H), H);
    double left = panel.left();
    double top = panel.top();
    // The origin moves by the change in the clamped size, not by the raw delta, so the right edge
    // holds even at a limit. For a panel at left 200, 500 wide, with a minimum of 420, dragging
    // the left grip by +100 gives width 420 and left 280; the right edge stays at 700.
    if (movesLeft) {
        left += panel.width() - r.w;
    }
    if (movesTop) {
        top += panel.height() - r.h;
    }
    r.place = QPointF(left, top);
    return r;
}

// The edge strips run the full length of their side and so overlap the 16 pixel corner squares.
// The stacking of the grips decides which one gets the pointer there.
QRect gripArea(Grip grip, const QSize& s)
{
    const int w = s.width(), h = s.height();
    switch (grip) {
    case Grip::Bottom: return {0, h - 8, w, 8};
    case Grip::Right: return {w - 8, 0, 8, h};
    case Grip::Left: return {0, 0, 8, h};
    case Grip::Top: return {0, 0, w, 8};
    case Grip::BottomRight: return {w - 16, h - 16, 16, 16};
    case Grip::BottomLeft: return {0, h - 16, 16, 16};
    case Grip::TopRight: return {w - 16, 0, 16, 16};
    case Grip::TopLeft: return {0, 0, 16, 16};
    }
    return {};
}

SizeAndPlace toggleMaximise(double w, double h, double defaultW, double defaultH, double W, double H)
{
    // The test allows 8 pixels below the maximised size. In a 1000 × 700 window, maximising gives
    // 984 × 684 and anything from 976 × 676 counts as maximised. A wanted size larger than the
    // window counts too, so that double-click goes back to the defaults.
    if (w >= W - 24 && h >= H - 24) {
        return {defaultW, defaultH, std::nullopt};
    }
    return {W - 16, H - 16, QPointF(8, 8)};
}

} // namespace movable_layout

namespace {

using movable_layout::Grip;

// One order serves creation, grip() and resizeEvent, which match m_grips to it by index. Corners
// come after edges because later grips are raised above earlier ones; otherwise the edge strips
// would cover the corners.
constexpr Grip kGripOrder[] = {Grip::Bottom,      Grip::Right,      Grip::Left,     Grip::Top,
                               Grip::BottomRight, Grip::BottomLeft, Grip::TopRight, Grip::TopLeft};

Qt::CursorShape gripCursor(Grip g)
{
    switch (g) {
    case Grip::Bottom:
    case Grip::Top:
        return Qt::SizeVerCursor;
    case Grip::Left:
    case Grip::Right:
        return Qt::SizeHorCursor;
    case Grip::BottomRight:
    case Grip::TopLeft:
        return Qt::SizeFDiagCursor;
    default:
        return Qt::SizeBDiagCursor;
    }
}

class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text)
    {
        // The ignored horizontal policy keeps a long title from widening the dialog, and stops the
        // text changes in resizeEvent from feeding back into the layout width. The label can
        // shrink to 20 pixels.
        setMinimumWidth(20);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        // Elides from the full text rather than the text on show, so a label that widens again
        // gets its lost words back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

class GripDots : public QWidget {
public:
    explicit GripDots(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 180));
        for (int c = 0; c < 2; ++c) {
            for (int r = 0; r < 3; ++r) {
                // Two columns at x 5.5 and 10.5 and three rows at y 3, 8 and 13 fit the fixed 16 ×
                // 16 square.
                p.drawEllipse(QPointF(5.5 + 5 * c, 3 + 5 * r), 1.3, 1.3);
            }
        }
    }
};

class MovableTitleBar : public QWidget {
public:
    MovableTitleBar(RMovableDialog* dialog) : QWidget(dialog), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("kb_movable_title_bar"));
        setFixedHeight(44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), RetailTheme::windowHue());
        p.fillRect(QRect(0, height() - 1, width(), 1), RetailTheme::windowBarEdgeActive());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Global positions are needed because the bar moves along with the dialog; a local
        // position would shift under a still pointer and spoil the next delta.
        m_last = e->globalPosition();
        m_dragging = e->button() == Qt::LeftButton;
        m_moved = false;
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_dragging) {
            const QPointF now = e->globalPosition();
            m_dialog->dragTitle(now - m_last);
            m_last = now;
            m_moved = true;
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Saves once at the end of a real drag, not on every movement, and a plain click writes
        // nothing.
        if (m_dragging && m_moved) {
            m_dialog->remember();
        }
        m_dragging = false;
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // Qt delivers the second press as this event instead of a press, so m_dragging stays false
        // and the release that follows does not save again; toggleMaximise has already done so.
        m_dialog->toggleMaximise();
        e->accept();
    }

private:
    RMovableDialog* m_dialog;
    QPointF m_last;
    bool m_dragging = false;
    bool m_moved = false;
};

// The footer bar: white, with a thin line above it.
class MovableFooter : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, width(), 1), QColor(0xE3, 0xE6, 0xEE));
    }
};

class MovableGrip : public QWidget {
public:
    MovableGrip(RMovableDialog* dialog, Grip grip) : QWidget(dialog), m_dialog(dialog), m_grip(grip)
    {
        setObjectName(QStringLiteral("kb_movable_grip"));
        setCursor(gripCursor(grip));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        m_last = e->globalPosition();
        m_pressed = e->button() == Qt::LeftButton;
        m_moved = false;
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_pressed) {
            const QPointF now = e->globalPosition();
            m_dialog->dragGrip(m_grip, now - m_last);
            m_last = now;
            m_moved = true;
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The grips lie over the dialog's content, so a press released without movement is treated
        // as a click meant for what is beneath. A single move event is enough to make it a resize
        // instead.
        if (m_pressed && m_moved) {
            m_dialog->remember();
        } else if (m_pressed) {
            forwardClick(e->position().toPoint());
        }
        m_pressed = false;
        e->accept();
    }

private:
    // A click on the rim still reaches the button beneath it.
    void forwardClick(const QPoint& local)
    {
        // childAt skips widgets that are transparent for mouse events, so the grip hides itself
        // from the lookup and then becomes active again at once.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QWidget* under = m_dialog->childAt(mapTo(m_dialog, local));
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // The hit may be a child inside a button, so the search climbs through the parents and
        // gives up at the dialog.
        for (QWidget* w = under; w && w != m_dialog; w = w->parentWidget()) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                b->click();
                return;
            }
        }
    }

    RMovableDialog* m_dialog;
    Grip m_grip;
    QPointF m_last;
    bool m_pressed = false;
    bool m_moved = false;
};

} // namespace

QString RMovableDialog::widthKey(const QString& id) { return QStringLiteral("rdlg_%1_w").arg(id); }
QString RMovableDialog::heightKey(const QString& id) { return QStringLiteral("rdlg_%1_h").arg(id); }
QString RMovableDialog::xKey(const QString& id) { return QStringLiteral("rdlg_%1_x").arg(id); }
QString RMovableDialog::yKey(const QString& id) { return QStringLiteral("rdlg_%1_y").arg(id); }

// The starting size is read from m_fields, since the parameter has already been moved from. This
// relies on m_fields being declared before m_w and m_h.
RMovableDialog::RMovableDialog(Fields fields, QWidget* parent)
    : QWidget(parent), m_fields(std::move(fields)), m_w(m_fields.width), m_h(m_fields.height)
{
    setObjectName(QStringLiteral("kb_movable_dialog"));
    // Decided once here and fixed for the dialog's life; it also switches off the title bar,
    // grips, stored size, shadow, mask and frame painting.
    m_inWindow = RWindows::of(m_fields.context) != nullptr;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (!m_inWindow) {
        auto* bar = new MovableTitleBar(this);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(12, 4, 8, 4);
        row->setSpacing(8);
        row->addWidget(new GripDots(bar));
        auto* titles = new QVBoxLayout;
        titles->setSpacing(0);
        auto* title = new ElidedLabel(m_fields.title, bar);
        title->setObjectName(QStringLiteral("kb_movable_title"));
        title->setFont(kitFont(QString(), 14, 700));
        setTextColour(title, Qt::white);
        titles->addWidget(title);
        if (m_fields.subtitle) {
            auto* sub = new ElidedLabel(*m_fields.subtitle, bar);
            sub->setFont(kitFont(QString(), 11, 400));
            setTextColour(sub, QColor(255, 255, 255, qRound(255 * 0.7)));
            titles->addWidget(sub);
        }
        row->addLayout(titles, 1);
        for (QWidget* a : m_fields.titleActions) {
            row->addWidget(a);
        }
        auto* close = new CloseGlyphButton(18, 32, [] { return QColor(Qt::white); }, bar);
        // The route is looked up on the click, because the dialog is built before it is put into
        // one.
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (auto* route = ModalRoute::of(this)) {
                route->maybePop();
            }
        });
        row->addWidget(close);
        m_titleBar = bar;
        col->addWidget(bar);
    }
    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(m_fields.bodyPadding);
    if (m_fields.child) {
        bodyLayout->addWidget(m_fields.child);
    }
    col->addWidget(body, 1);
    if (!m_fields.footerActions.isEmpty()) {
        auto* footer = new MovableFooter(this);
        footer->setObjectName(QStringLiteral("kb_movable_footer"));
        auto* frow = new QHBoxLayout(footer);
        // The right margin is 4 because an 8 pixel gap also follows the last action, giving 12 as
        // on the left.
        frow->setContentsMargins(12, 10, 4, 10);
        frow->setSpacing(0);
        frow->addStretch(1);
        for (QWidget* a : m_fields.footerActions) {
            frow->addWidget(a);
            frow->addSpacing(8);
        }
        col->addWidget(footer);
    }
    // No grips and no stored geometry in a window, where placeIn hands back the whole area
    // regardless of size and place.
    if (m_inWindow) {
        return;
    }
    for (Grip g : kGripOrder) {
        auto* grip = new MovableGrip(this, g);
        // The grips have to sit above the title bar, body and footer, or those would take the
        // presses along the rim.
        grip->raise();
        m_grips.append(grip);
    }
    // Restore the remembered size and place; a place needs both coordinates.
    const PreferenceStore& prefs = platform::preferences();
    // Stored values are taken as they are and limited only at layout. A width of 1200 opened in a
    // window 800 wide shows as 784, while m_w keeps 1200 for a larger window.
    if (auto w = prefs.getDouble(widthKey(m_fields.id))) {
        m_w = *w;
    }
    if (auto h = prefs.getDouble(heightKey(m_fields.id))) {
        m_h = *h;
    }
    const auto x = prefs.getDouble(xKey(m_fields.id));
    const auto y = prefs.getDouble(yKey(m_fields.id));
    if (x && y) {
        m_place = QPointF(*x, *y);
    }
}

QWidget* RMovableDialog::grip(Grip g) const
{
    const auto i = static_cast<qsizetype>(std::find(std::begin(kGripOrder), std::end(kGripOrder), g) -
                                          std::begin(kGripOrder));
    // The list is empty inside a window, so the result is null there.
    return i < m_grips.size() ? m_grips[i] : nullptr;
}

// The space the panel may use: the route's size when shown in one, else the parent's, else the
// dialog's own.
QSize RMovableDialog::area() const
{
    if (auto* route = ModalRoute::of(this)) {
        return route->size();
    }
    return parentWidget() ? parentWidget()->size() : size();
}

void RMovableDialog::relayoutInRoute()
{
    if (auto* route = ModalRoute::of(this)) {
        route->relayout();
    } else if (parentWidget()) {
        setGeometry(placeIn(parentWidget()->size()));
    }
}

void RMovableDialog::dragTitle(const QPointF& delta)
{
    // Starts from the clamped panel of the last layout, so pushing past an edge does not build up.
    // With the panel at left 0, a move of -30 is laid out at 0 again and a following +5 shows at
    // 5. It needs placeIn to have run, as m_last is empty before that.
    m_place = m_last.topLeft() + delta;
    relayoutInRoute();
}

void RMovableDialog::dragGrip(Grip g, const QPointF& delta)
{
    const QSize a = area();
    // Resizes the panel as shown, which can be smaller than the wanted m_w × m_h.
    const auto r = movable_layout::applyGrip(g, delta.x(), delta.y(), m_last, m_fields.minWidth,
                                             m_fields.minHeight, a.width(), a.height());
    // The place is set even for the right and bottom grips: a dialog without one is centred, so
    // growing it would move the opposite edge as well.
    m_place = r.place;
    m_w = r.w;
    m_h = r.h;
    relayoutInRoute();
}

void RMovableDialog::toggleMaximise()
{
    const QSize a = area();
    const auto next = movable_layout::toggleMaximise(m_w, m_h, m_fields.width, m_fields.height,
                                                     a.width(), a.height());
    m_w = next.w;
    m_h = next.h;
    m_place = next.place;
    relayoutInRoute();
    remember();
}

void RMovableDialog::remember()
{
    PreferenceStore& prefs = platform::preferences();
    // Failures of the store are ignored: the dialog simply opens at its defaults next time.
    prefs.setDouble(widthKey(m_fields.id), m_w);
    prefs.setDouble(heightKey(m_fields.id), m_h);
    if (m_place) {
        prefs.setDouble(xKey(m_fields.id), m_place->x());
        prefs.setDouble(yKey(m_fields.id), m_place->y());
    }
}

QRect RMovableDialog::placeIn(const QSize& a)
{
    if (m_inWindow) {
        return QRect(QPoint(0, 0), a);
    }
    // m_last keeps the unrounded panel for the next drag, so fractions of a pixel are not lost;
    // only the returned geometry is rounded.
    m_last = movable_layout::panelRect(a.width(), a.height(), m_w, m_h, m_fields.minWidth,
                                       m_fields.minHeight, m_place);
    return QRect(qRound(m_last.x()), qRound(m_last.y()), qRound(m_last.width()),
                 qRound(m_last.height()));
}

std::optional<OverlayShadow> RMovableDialog::frameShadow() const
{
    if (m_inWindow) {
        return std::nullopt;
    }
    return OverlayShadow{QColor(0, 0, 0, 40), QPointF(0, 8), 24, 10};
}

void RMovableDialog::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    for (qsizetype i = 0; i < m_grips.size(); ++i) {
        // The grips are in no layout, so they have to be moved here whenever the size changes.
        m_grips[i]->setGeometry(movable_layout::gripArea(kGripOrder[i], size()));
    }
    if (!m_inWindow) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        // The mask cuts the children too. Without it the square corners of the title bar and
        // footer would stick out past the rounded frame.
        setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }
}

void RMovableDialog::paintEvent(QPaintEvent*)
{
    if (m_inWindow) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xD0, 0xD4, 0xDC), 1));
    p.setBrush(Qt::white);
    // The half pixel inset centres the one pixel pen on the outermost pixels, so the border is not
    // cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

QCoro::Task<QVariant> showMovableDialogValue(QWidget* context, QString title,
                                             std::optional<QString> subtitle, QString id,
                                             double width, double height, QWidget* child)
{
    RMovableDialog::Fields f;
    f.title = title;
    f.subtitle = subtitle;
    f.child = child;
    f.id = id;
    f.width = width;
    f.height = height;
    f.minWidth = 420;
    f.minHeight = 320;
    // The task is held in a local, which lives in the coroutine's frame and so outlasts the
    // suspension.
    QCoro::Task<QVariant> shown = showMovableFields(context, std::move(f), false);
    const QVariant v = co_await shown;
    co_return v;
}

QCoro::Task<QVariant> showMovableFields(QWidget* context, RMovableDialog::Fields fields,
                                        bool dismissible)
{
    // Has to be set before the fields are moved into the dialog, whose constructor uses the
    // context to choose between window and free-standing form.
    fields.context = context;
    ModalOptions options;
    options.dismissible = dismissible;
    options.barrierOpacity = 0.15;
    options.escapeMaybePops = true;
    QWidget* frame = new RMovableDialog(std::move(fields));
    const QVariant v = co_await showOverlayDialog(context, frame, options);
    co_return v;
}
