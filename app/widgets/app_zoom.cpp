/*
 * Scales a whole child widget in steps, driven by Ctrl or Meta key presses and two-finger pinches.
 * Both inputs end in apply, which stores the scale, rebuilds the display, shows a short-lived
 * percentage badge and saves the value. At 100% the stage holding the child sits directly in the
 * layout; at other scales it moves into a graphics scene whose view is magnified. Moving the stage
 * between the two also moves its ownership, so the order of the steps in rebuild and the
 * destructor matters.
 */
#include "widgets/app_zoom.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace app_zoom {

// Finds the nearest step; on a tie the earlier one stays, because the comparison is strict.
int indexFor(double scale)
{
    int best = 0;
    for (int i = 1; i < int(kSteps.size()); ++i) {
        if (std::abs(kSteps[i] - scale) < std::abs(kSteps[best] - scale)) {
            best = i;
        }
    }
    return best;
}

// Steps past either end stay on the end step, which apply then treats as no change.
double stepFrom(double scale, int d)
{
    const int i = std::clamp(indexFor(scale) + d, 0, int(kSteps.size()) - 1);
    return kSteps[i];
}

// Limits the range only. A stored value between two steps is used as it is, and the next step
// counts from the nearest one.
double clampStored(double value)
{
    return std::clamp(value, kSteps.front(), kSteps.back());
}

QString badgeText(double scale)
{
    // Rounding hides floating-point residue: 1.1 × 100 is slightly above 110 and still shows as
    // 110%.
    return QStringLiteral("%1%").arg(std::lround(scale * 100));
}

} // namespace app_zoom

using namespace app_zoom;

namespace {
QCoro::Task<void> saveZoomScale(double scale)
{
    // A failed write leaves the stored value as it was; nothing to report.
    const bool written = co_await platform::preferences().setDouble(kScaleKey, scale);
    (void)written;
}
} // namespace

AppZoom::AppZoom(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("AppZoom"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stage = new QWidget;
    m_stage->setObjectName(QStringLiteral("zoomStage"));
    OverlayLayer::markHost(m_stage);
    auto* stageLayout = new QVBoxLayout(m_stage);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    stageLayout->addWidget(child);
    m_stack->addWidget(m_stage);

    // The badge is a child of the zoom, not of the stage, so it keeps its size at every scale;
    // mouse events pass through it.
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("zoomBadge"));
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setStyleSheet(QStringLiteral(
        "#zoomBadge { background: rgba(33, 33, 33, 230); color: white; border-radius: 8px;"
        " padding: 8px 14px; font-size: 13px; font-weight: 600; }"));
    m_badge->hide();

    // Key presses go to whichever widget has the focus, so they are caught at the application.
    qApp->installEventFilter(this);
    // Comes last because rebuild uses the stack, the stage and the badge.
    load();
}

AppZoom::~AppZoom()
{
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    if (m_badgeTimer != 0 && platform::registry().clock) {
        platform::clock().cancel(m_badgeTimer);
    }
    // The stage may be a top-level widget inside the scene: it goes with the zoom.
    if (m_proxy) {
        // Releasing the stage first stops the scene from deleting it too. With no parent left it
        // is deleted by hand; at 100% it has a parent and goes with the other children.
        m_proxy->setWidget(nullptr);
    }
    if (!m_stage->parent()) {
        delete m_stage;
    }
}

void AppZoom::load()
{
    const auto stored = platform::preferences().getNumber(kScaleKey);
    // A missing, infinite or NaN value leaves the initial scale. Loading calls rebuild directly,
    // so it neither shows the badge nor writes the value back.
    if (stored && std::isfinite(*stored)) {
        m_scale = clampStored(*stored);
        rebuild();
    }
}

void AppZoom::save()
{
    // The number is copied so the write does not need this widget, which may be gone before it
    // finishes.
    const double scale = m_scale;
    diagnostics::safeRun([scale] { return saveZoomScale(scale); });
}

bool AppZoom::isBadgeVisible() const
{
    return !m_badge->isHidden();
}

QString AppZoom::badgeText() const
{
    return m_badge->text();
}

bool AppZoom::handleKey(QKeyEvent* event)
{
    // Ignoring auto-repeat makes a held key count as one step.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) {
        return false;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!(mods & (Qt::ControlModifier | Qt::MetaModifier))) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        step(+1);
        return true;
    case Qt::Key_Minus:
        step(-1);
        return true;
    case Qt::Key_0:
        apply(1.0);
        return true;
    default:
        return false;
    }
}

void AppZoom::step(int d)
{
    apply(stepFrom(m_scale, d));
}

void AppZoom::apply(double scale)
{
    // Requests that change nothing, such as stepping beyond the last step, end here without a
    // badge or a save.
    if (std::abs(scale - m_scale) < 0.001) {
        return;
    }
    m_scale = scale;
    rebuild();
    m_badge->setText(app_zoom::badgeText(m_scale));
    // The badge is placed from its right edge, so its size must fit the new text before the move.
    m_badge->adjustSize();
    m_badge->move(width() - 16 - m_badge->width(), 12);
    m_badge->show();
    m_badge->raise();
    // Restarts the countdown, so the badge stays for the full time after the latest of several
    // quick changes.
    if (m_badgeTimer != 0) {
        platform::clock().cancel(m_badgeTimer);
    }
    m_badgeTimer = platform::clock().singleShot(std::chrono::milliseconds(kBadgeMs), this,
                                                [this] { hideBadge(); });
    save();
}

void AppZoom::hideBadge()
{
    // Zero means no timer is pending, which keeps apply and the destructor from cancelling one
    // that has already fired.
    m_badgeTimer = 0;
    m_badge->hide();
}

void AppZoom::rebuild()
{
    const bool direct = std::abs(m_scale - 1.0) < 1e-9;
    if (direct) {
        if (m_view) {
            // The stage must leave the proxy before the view goes, or it would be destroyed with
            // the scene.
            m_proxy->setWidget(nullptr);
            m_stack->insertWidget(0, m_stage);
            m_stack->setCurrentWidget(m_stage);
            m_stage->show();
            // Deletion is deferred because this can run while an event from inside the view is
            // still being handled. The pointers are cleared at once, so layoutStage already sees
            // the unscaled state.
            m_view->deleteLater();
            m_view = nullptr;
            m_scene = nullptr;
            m_proxy = nullptr;
        }
        return;
    }
    if (!m_view) {
        m_stack->removeWidget(m_stage);
        // A proxy can embed only a top-level widget, so the stage gives up its parent before
        // addWidget.
        m_stage->setParent(nullptr);
        m_view = new QGraphicsView(this);
        m_view->setObjectName(QStringLiteral("zoomView"));
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_view->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                               QPainter::TextAntialiasing);
        m_scene = new QGraphicsScene(m_view);
        m_view->setScene(m_scene);
        // Taken out of the window the stage is hidden; the proxy shows what its widget shows.
        m_stage->show();
        m_proxy = m_scene->addWidget(m_stage);
        m_stack->addWidget(m_view);
        m_stack->setCurrentWidget(m_view);
    }
    layoutStage();
    m_badge->raise();
}

// Lays the stage out at the size divided by the scale, then magnifies it back. At 1.25 a width of
// 1000 becomes 800 for the stage and fills 1000 again on screen, so the content reflows instead of
// being cut off.
void AppZoom::layoutStage()
{
    if (!m_view) {
        return;
    }
    const QSizeF divided(width() / m_scale, height() / m_scale);
    m_proxy->setGeometry(QRectF(QPointF(0, 0), divided));
    m_scene->setSceneRect(QRectF(QPointF(0, 0), divided));
    m_view->setTransform(QTransform::fromScale(m_scale, m_scale));
}

void AppZoom::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStage();
    if (!m_badge->isHidden()) {
        m_badge->move(width() - 16 - m_badge->width(), 12);
    }
}

bool AppZoom::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Keys of this window only: other top-level windows keep theirs.
        auto* w = qobject_cast<QWidget*>(watched);
        // While scaled, the stage is a top-level widget of its own, so widgets inside it report
        // m_stage as their window. Receivers that are not widgets give a null `w` and are passed
        // on.
        const bool ours = w && (w == window() || w->window() == window() ||
                                w->window() == m_stage || isAncestorOf(w));
        if (ours && handleKey(static_cast<QKeyEvent*>(event))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppZoom::pointerDown(int id, const QPointF& at)
{
    m_pointers.insert(id, at);
}

// Turns a two-finger spread into steps. The first move with two pointers only records a starting
// spread, and smaller changes add up against it until they reach a factor of 1.2. From 100, a
// spread of 120 steps up and becomes the new base, so the next step comes at 144; shrinking from
// 100 to 83 steps down.
void AppZoom::pointerMove(int id, const QPointF& at)
{
    if (!m_pointers.contains(id)) {
        return;
    }
    m_pointers.insert(id, at);
    if (m_pointers.size() != 2 || !m_blockingPointers.isEmpty()) {
        return;
    }
    const auto points = m_pointers.values();
    const double spread = QLineF(points.at(0), points.at(1)).length();
    if (!m_lastSpread) {
        m_lastSpread = spread;
        return;
    }
    // A starting spread of zero counts as no change, which avoids dividing by it.
    const double ratio = *m_lastSpread > 0 ? spread / *m_lastSpread : 1.0;
    if (ratio >= 1.2) {
        step(+1);
        m_lastSpread = spread;
    } else if (ratio <= 1 / 1.2) {
        step(-1);
        m_lastSpread = spread;
    }
}

void AppZoom::pointerUp(int id)
{
    m_pointers.remove(id);
    m_blockingPointers.remove(id);
    // With fewer than two pointers the pinch is over; forgetting the spread keeps the next one
    // from being measured against it.
    if (m_pointers.size() < 2) {
        m_lastSpread.reset();
    }
}
