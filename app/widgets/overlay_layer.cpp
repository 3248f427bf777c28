/*
 * Puts modal routes and a snack bar over a host, which is a window or a widget marked as one.
 * OverlayLayer::push wraps content in a ModalRoute, shows it, lays it out and moves focus inside;
 * the layer's event filter then keeps keys, shortcuts and focus away from the screen below.
 * Closing goes through ModalRoute::pop, which stores the result in the shared RouteState, has the
 * layer drop the route, queues the waiting coroutine and schedules its own deletion. The layer
 * keeps the routes in opening order, and the newest open one gets the input.
 */
#include "widgets/overlay_layer.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>

namespace {

const char* const kLayerName = "kb_overlay_layer";


bool isFocusable(const QWidget* w)
{
    // isVisibleTo asks whether the widget would show along with its window, so it also works while
    // the window itself is still hidden.
    return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

// The snack bar: a bar at the foot of the window; it does not take the pointer.
class SnackBarWidget : public QWidget {
public:
    SnackBarWidget(QWidget* parent, const QString& text, std::optional<QColor> accent)
        : QWidget(parent), m_accent(accent)
    {
        setObjectName(QStringLiteral("kb_snack_bar"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        m_label = new QLabel(text, this);
        m_label->setObjectName(QStringLiteral("kb_snack_text"));
        m_label->setWordWrap(true);
        row->addWidget(m_label);
        recolour();
        // Colours are worked out from the active theme, so the label has to be set again when
        // another theme is applied; the fill is read while painting.
        connect(&ThemeApplier::instance(), &ThemeApplier::applied, this, [this] { recolour(); });
    }
    QString text() const { return m_label->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill());
        p.drawRoundedRect(rect(), 4, 4);
    }

private:
    QColor fill() const { return m_accent.value_or(ThemeApplier::current().inverseSurface); }
    void recolour()
    {
        setTextColour(m_label, m_accent ? QColor(Qt::white) : ThemeApplier::current().onInverseSurface);
        update();
    }
    std::optional<QColor> m_accent;
    QLabel* m_label;
};

} // namespace

// Wakes the coroutine waiting for a route, if there is one. Callers store the result in the state
// first. The exchange empties the handle, so a second call finds no waiter and cannot resume it
// twice.
void resumeLater(std::shared_ptr<RouteState> state)
{
    if (!state->waiter) {
        return;
    }
    auto h = std::exchange(state->waiter, {});
    // Queued so that the coroutine runs from the event loop and not in the middle of pop or of the
    // route's destructor.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

// Imitates a blur with stacked rounded rectangles, the largest first, each with an equal share of
// the alpha. A blur of 10 gives 5 layers that reach 5, 4, 3, 2 and 1 pixels beyond the base. Near
// the shape they overlap and add up, while at the rim a single faint one remains.
void paintSoftShadow(QPainter& p, const QRectF& r, const OverlayShadow& shadow)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // At least one layer, since the count is a divisor below and a blur under 2 would make it 0.
    const int steps = std::max(1, static_cast<int>(shadow.blur / 2));
    const QRectF base = r.translated(shadow.offset);
    for (int i = steps; i >= 1; --i) {
        const double grow = shadow.blur / 2.0 * i / steps;
        QColor c = shadow.color;
        c.setAlphaF(shadow.color.alphaF() / steps);
        p.setBrush(c);
        // The corner radius grows with the rectangle, so the corners stay concentric.
        p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), shadow.radius + grow,
                          shadow.radius + grow);
    }
    p.restore();
}

int preferredHeightFor(QWidget* content, int width)
{
    // A layout may claim height-for-width and still answer nothing useful for some of its
    // items; never go below what the content needs at the least.
    const int least = content->minimumSizeHint().height();
    // A layout that trades height for width is asked first, then the widget's own rule, and the
    // plain size hint last.
    if (QLayout* l = content->layout(); l && l->hasHeightForWidth()) {
        return std::max(least, l->totalHeightForWidth(width));
    }
    if (content->hasHeightForWidth()) {
        return std::max(least, content->heightForWidth(width));
    }
    return std::max(least, content->sizeHint().height());
}

// ---------------------------------------------------------------------------------------------

ModalRoute::ModalRoute(QWidget* window, QWidget* content, const ModalOptions& options)
    : QWidget(window), m_content(content), m_options(options),
      m_state(std::make_shared<RouteState>())
{
    setObjectName(QStringLiteral("kb_modal_barrier"));
    // The barrier itself must be able to take focus: focusInside falls back to it when the content
    // has nothing focusable, and Escape still arrives that way.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    // Has to be read before the content takes the focus; pop gives it back.
    m_previousFocus = QApplication::focusWidget();
    content->setParent(this);
    setGeometry(QRect(QPoint(0, 0), window->size()));
    // setParent hides a widget, so the content has to be shown again.
    content->show();
    relayout();
}

ModalRoute::~ModalRoute()
{
    // Reached without a pop when the route is destroyed directly, for instance along with its
    // window. The waiter then gets an empty value instead of waiting for ever.
    if (!m_state->done) {
        m_state->done = true;
        m_state->value = QVariant();
        resumeLater(m_state);
    }
}

ModalRoute* ModalRoute::of(const QWidget* w)
{
    for (auto* p = const_cast<QWidget*>(w); p; p = p->parentWidget()) {
        if (auto* r = qobject_cast<ModalRoute*>(p)) {
            return r;
        }
    }
    return nullptr;
}

// Closes the route once; later calls do nothing, and their value is dropped. The route object
// lasts until control is back in the event loop, so handlers of closed() may still use it.
void ModalRoute::pop(const QVariant& value)
{
    if (m_state->done) {
        return;
    }
    // Set before anything else, so a pop triggered by the hiding, the focus change or closed()
    // returns at once.
    m_state->done = true;
    m_state->value = value;
    hide();
    if (auto* layer = OverlayLayer::of(this)) {
        layer->routeClosed(this);
    }
    // Focus goes back only to a widget on the screen of the same host. If the earlier widget sits
    // in another modal, routeClosed has already moved focus into the topmost route left.
    if (m_previousFocus && OverlayLayer::hostOf(m_previousFocus) == OverlayLayer::hostOf(this) &&
        !ModalRoute::of(m_previousFocus)) {
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    }
    resumeLater(m_state);
    emit closed();
    deleteLater();
}

// Lets the m_willPop callback refuse first and reports whether the close went ahead. pop itself
// does not ask.
bool ModalRoute::maybePop(const QVariant& value)
{
    if (m_willPop && !m_willPop()) {
        return false;
    }
    pop(value);
    return true;
}

void ModalRoute::dismiss()
{
    if (m_options.dismissible) {
        pop();
    }
}

void ModalRoute::relayout()
{
    // Content that implements OverlayPlaced picks its own rectangle; the rest is centred. A size
    // hint 200 wide in a host 1000 wide is raised to 280 and lands at x 360. Neither side grows
    // beyond the host.
    if (auto* placed = dynamic_cast<OverlayPlaced*>(m_content)) {
        m_content->setGeometry(placed->placeIn(size()));
        // The route paints the content's shadow, so it must repaint when the content moves.
        update();
        return;
    }
    const int w = std::min(width(), std::max(m_content->sizeHint().width(), 280));
    const int h = std::min(height(), preferredHeightFor(m_content, w));
    m_content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void ModalRoute::focusInside()
{
    // The content's marked field first, else the first focusable widget in tab order.
    QWidget* first = nullptr;
    // The focus chain is a ring through the whole window, so widgets outside this route are
    // skipped and coming back to the route ends the walk.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !isFocusable(w)) {
            continue;
        }
        if (w->property("kbAutofocus").toBool()) {
            first = w;
            break;
        }
        if (!first) {
            first = w;
        }
    }
    (first ? first : this)->setFocus(Qt::OtherFocusReason);
}

void ModalRoute::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(ThemeApplier::current().scrim, m_options.barrierOpacity));
    auto* placed = dynamic_cast<OverlayPlaced*>(m_content);
    // Drawn by the route because a widget cannot paint outside its own rectangle. The content,
    // being a child, is painted over it afterwards.
    const auto shadow = placed ? placed->frameShadow() : std::nullopt;
    if (shadow && m_content->isVisible()) {
        paintSoftShadow(p, QRectF(m_content->geometry()), *shadow);
    }
}

void ModalRoute::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    // A press the content did not use bubbles up to here; only one beside the content counts as a
    // wish to close.
    if (m_content->geometry().contains(e->position().toPoint())) {
        return;
    }
    dismiss();
}

// These are swallowed so that nothing the content leaves unused clicks or scrolls the screen
// below.
void ModalRoute::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void ModalRoute::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
void ModalRoute::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void ModalRoute::wheelEvent(QWheelEvent* e) { e->accept(); }

void ModalRoute::keyPressEvent(QKeyEvent* e)
{
    // Keys the content ignores end here, whether or not they close the route.
    e->accept();
    if (e->key() == Qt::Key_Escape && (m_options.dismissible || m_options.escapeMaybePops)) {
        maybePop();
    }
}

void ModalRoute::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

bool ModalRoute::focusNextPrevChild(bool next)
{
    // Tab cycles within the modal instead of walking into the screen below.
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && isFocusable(w)) {
            chain.append(w);
        }
    }
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    qsizetype i = chain.indexOf(QApplication::focusWidget());
    // Wraps at both ends. With three widgets, Tab on index 2 gives (2 + 1) % 3 = 0, and going back
    // from index 0 gives (0 + 2) % 3 = 2. Adding size - 1 avoids a negative remainder. Focus
    // outside the chain starts at the first widget.
    i = i < 0 ? 0 : (i + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalRoute::event(QEvent* e)
{
    // Qt posts this when the size hint of the content changes, for example after its text grew,
    // and the route then fits it again.
    if (e->type() == QEvent::LayoutRequest) {
        relayout();
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------------------------------------

OverlayLayer::OverlayLayer(QWidget* window) : QObject(window), m_window(window)
{
    // attach finds the layer again by this name.
    setObjectName(QString::fromLatin1(kLayerName));
    window->installEventFilter(this);
}

OverlayLayer::~OverlayLayer()
{
    closeAll();
    // When the program ends, the application object may already be gone.
    if (m_filtering && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

namespace {
const char kOverlayHostProperty[] = "kbOverlayHost";
} // namespace

void OverlayLayer::markHost(QWidget* host)
{
    host->setProperty(kOverlayHostProperty, true);
}

// Starts with the widget itself and stops at the first marked ancestor or, failing that, at the
// window. Modals opened from inside a marked widget therefore cover just that part of the window.
QWidget* OverlayLayer::hostOf(const QWidget* widget)
{
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (w->isWindow() || w->property(kOverlayHostProperty).toBool()) {
            return w;
        }
    }
    return nullptr;
}

OverlayLayer* OverlayLayer::attach(QWidget* window)
{
    window = hostOf(window);
    if (!window) {
        return nullptr;
    }
    // Keeps one layer per host. The search covers direct children alone, so the layer of a marked
    // host nested further down is not mistaken for this one's.
    if (auto* existing = window->findChild<OverlayLayer*>(QString::fromLatin1(kLayerName),
                                                          Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new OverlayLayer(window);
}

OverlayLayer* OverlayLayer::of(const QWidget* widget)
{
    return widget ? attach(const_cast<QWidget*>(widget)) : nullptr;
}

QSize OverlayLayer::area() const
{
    return m_window->size();
}

// The new route becomes the parent of the content and deletes it after closing, so the caller
// gives the content up. The host in turn is the parent of the route.
ModalRoute* OverlayLayer::push(QWidget* content, const ModalOptions& options)
{
    auto* route = new ModalRoute(m_window, content, options);
    m_routes.append(route);
    route->show();
    // Shown widgets are polished: their size hints are final only now.
    route->relayout();
    QPointer<ModalRoute> guard(route);
    // A second pass from the event loop picks up size hints that settle after showing; the guard
    // covers a route already deleted by then.
    QMetaObject::invokeMethod(
        route, [guard] { if (guard) guard->relayout(); }, Qt::QueuedConnection);
    route->raise();
    // The snack bar stays above the newest modal.
    if (m_snack) {
        m_snack->raise();
    }
    route->focusInside();
    updateKeyFilter();
    return route;
}

ModalRoute* OverlayLayer::top() const
{
    // Searched from the newest backwards; entries that are null or already closed are passed over.
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        if (*it && (*it)->isOpen()) {
            return *it;
        }
    }
    return nullptr;
}

QList<ModalRoute*> OverlayLayer::routes() const
{
    QList<ModalRoute*> out;
    for (const auto& r : m_routes) {
        if (r && r->isOpen()) {
            out.append(r);
        }
    }
    return out;
}

void OverlayLayer::closeAll()
{
    // Works on a copy, because each pop calls routeClosed, which changes m_routes. The newest
    // closes first.
    const auto open = routes();
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        (*it)->pop();
    }
}

void OverlayLayer::routeClosed(ModalRoute* route)
{
    m_routes.removeAll(route);
    m_routes.removeAll(nullptr);
    // The route is already off the list, so top() gives the one that was beneath it, if there is
    // one.
    if (ModalRoute* next = top()) {
        next->focusInside();
    }
    updateKeyFilter();
}

void OverlayLayer::updateKeyFilter()
{
    // On the application object the filter sees the events of the whole program, so it is
    // installed just while a modal is open. The flag keeps it from being added or removed twice.
    const bool want = top() != nullptr;
    if (want == m_filtering) {
        return;
    }
    m_filtering = want;
    if (want) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

QWidget* OverlayLayer::showSnackBar(const QString& text, std::chrono::milliseconds duration,
                                    std::optional<QColor> accent)
{
    // One bar at a time: a new one replaces the old at once, and the old timer is cancelled with
    // it.
    if (m_snack) {
        platform::clock().cancel(m_snackTimer);
        m_snack->hide();
        m_snack->deleteLater();
    }
    auto* snack = new SnackBarWidget(m_window, text, accent);
    m_snack = snack;
    layoutSnackBar();
    snack->show();
    snack->raise();
    QPointer<QWidget> guard(snack);
    m_snackTimer = platform::clock().singleShot(duration, snack, [this, guard] {
        if (guard) {
            // Clears the member only if it still points to this bar and not to a later one.
            if (m_snack == guard) {
                m_snack = nullptr;
            }
            guard->hide();
            guard->deleteLater();
        }
    });
    return snack;
}

void OverlayLayer::layoutSnackBar()
{
    if (!m_snack) {
        return;
    }
    const int w = m_window->width();
    // At least 48 high and as wide as the host: in a host 600 high, a text needing 40 gives a bar
    // from 552 down to the edge.
    const int h = std::max(48, preferredHeightFor(m_snack, w));
    m_snack->setGeometry(0, m_window->height() - h, w, h);
}

// Does two jobs. Events of the host itself keep routes and snack bar in step with it and are
// passed on untouched. Events of other objects arrive while a modal is open, through the
// application filter, and are held back if they belong to the screen below.
bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
            for (ModalRoute* r : routes()) {
                // Routes are in no layout, so they do not follow the host's size by themselves.
                r->setGeometry(QRect(QPoint(0, 0), m_window->size()));
            }
            layoutSnackBar();
            break;
        case QEvent::Hide:
            // An explicit close or hide of the window ends its modals; minimising does not.
            if (!event->spontaneous() && !m_window->isVisible()) {
                closeAll();
            }
            break;
        default:
            break;
        }
        return false;
    }
    const auto type = event->type();
    if (type == QEvent::Shortcut) {
        // A shortcut of the screen below (a QShortcut or an action of a widget in this window)
        // stays quiet while a modal is open.
        ModalRoute* topRoute = top();
        // The watched object is the shortcut or action, so its parent tells where it belongs. One
        // without a widget parent, one in another host, or one inside the top route goes through.
        auto* owner = qobject_cast<QWidget*>(watched->parent());
        if (topRoute && owner && hostOf(owner) == m_window && topRoute != owner &&
            !topRoute->isAncestorOf(owner)) {
            return true;
        }
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride && type != QEvent::FocusIn) {
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    ModalRoute* topRoute = top();
    // Other hosts keep their input: a modal blocks just the host it lies over.
    if (!w || !topRoute || hostOf(w) != m_window) {
        return false;
    }
    const bool inside = topRoute == w || topRoute->isAncestorOf(w);
    if (type == QEvent::FocusIn) {
        if (!inside) {
            QPointer<ModalRoute> r(topRoute);
            // Focus has already moved when this event arrives, so it is fetched back instead of
            // blocked. Queuing avoids changing focus inside a focus change, and the route may have
            // closed by the time the call runs.
            QMetaObject::invokeMethod(
                this, [r] { if (r && r->isOpen()) r->focusInside(); }, Qt::QueuedConnection);
        }
        return false;
    }
    // An accepted override makes Qt deliver the key as an ordinary key press instead of looking
    // for a shortcut.
    if (type == QEvent::ShortcutOverride) {
        // The screen's shortcuts stay quiet while a modal is open: the key goes to the modal.
        event->accept();
        return true;
    }
    // Key presses and releases are dropped for widgets outside the top route and pass for those
    // inside.
    return !inside;
}

// Finds the layer through the context's host, creating it on first use; a null context shows
// nothing and returns null.
QWidget* showSnackBar(QWidget* context, const QString& text, std::chrono::milliseconds duration,
                      std::optional<QColor> accent)
{
    OverlayLayer* layer = OverlayLayer::of(context);
    return layer ? layer->showSnackBar(text, duration, accent) : nullptr;
}
