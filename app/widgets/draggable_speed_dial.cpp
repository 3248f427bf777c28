/*
 * Draws a round floating button over a host widget, lets it be dragged, settles it at the left or
 * right edge and opens a menu of register actions from it. The resting place is kept as fractions
 * of the free area, so it holds when the host is resized; m_drag overrides it during a drag, and
 * m_shown is where the circle is painted. Press, move and release together decide between a drag
 * and a click. DialMenu covers the window and reports back through callbacks, leaving its removal
 * to the dial.
 */
#include "widgets/draggable_speed_dial.h"

#include "diagnostics/safe_run.h"
#include "navigator.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "screens/dashboard_module.h"
#include "tab/plain_page.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "utils/retail_pos.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace speed_dial {

// How far the button's top left corner can travel. The floor of zero covers an area too small for
// the button and keeps the bounds in clampDrag() in order, which std::clamp requires.
QSizeF freeSize(const QSizeF& area, double bottomInset)
{
    return {std::max(0.0, area.width() - kFabSize - 2 * kMargin),
            std::max(0.0, area.height() - kFabSize - 2 * kMargin - bottomInset)};
}

QPointF restingTopLeft(const QSizeF& area, const Place& place, double bottomInset)
{
    const QSizeF free = freeSize(area, bottomInset);
    return {place.x * free.width() + kMargin, place.y * free.height() + kMargin};
}

QPointF clampDrag(const QPointF& topLeft, const QSizeF& area, double bottomInset)
{
    const QSizeF free = freeSize(area, bottomInset);
    return {std::clamp(topLeft.x(), kMargin, free.width() + kMargin),
            std::clamp(topLeft.y(), kMargin, free.height() + kMargin)};
}

// The reverse of restingTopLeft(), except that x goes to one of the two edges. With a free width
// of 300, an offset of 149 from the margin gives 0 (left) and 150 gives 1 (right). With no free
// room it answers 1, which also avoids a division by zero.
Place snap(const QPointF& topLeft, const QSizeF& area, double bottomInset)
{
    const QSizeF free = freeSize(area, bottomInset);
    Place p;
    p.x = (free.width() == 0 || (topLeft.x() - kMargin) / free.width() >= 0.5) ? 1 : 0;
    p.y = free.height() == 0 ? 1 : std::clamp((topLeft.y() - kMargin) / free.height(), 0.0, 1.0);
    return p;
}

std::optional<Place> loadStored()
{
    const PreferenceStore& prefs = platform::preferences();
    const auto fx = prefs.getNumber(kFxKey);
    const auto fy = prefs.getNumber(kFyKey);
    // Both numbers must be there and finite, or nothing counts as stored. NaN has to be refused
    // here because std::clamp would pass it on.
    if (!fx || !fy || !std::isfinite(*fx) || !std::isfinite(*fy)) {
        return std::nullopt;
    }
    return Place{std::clamp(*fx, 0.0, 1.0), std::clamp(*fy, 0.0, 1.0)};
}

MenuLayout menuLayout(const QRectF& button, const QSizeF& overlay, int itemCount,
                      double topInset, double bottomInset)
{
    MenuLayout m;
    m.opensUp = button.center().y() > overlay.height() / 2;
    m.alignRight = button.center().x() > overlay.width() / 2;
    // In an overlay 800 high without insets, a button from 600 to 656 opens upwards with room for
    // 600 - 10 - 8 = 582. A wanted height of 250 fits, so the list runs from 340 to 590. In a
    // tight place the height may exceed the room, as up to 120 is granted regardless.
    const double wanted = itemCount * (kItemHeight + 2 * kItemGap);
    const double room = m.opensUp ? button.top() - 10 - topInset - 8
                                  : overlay.height() - button.bottom() - 10 - bottomInset - 8;
    const double height = std::min(wanted, std::max(120.0, room));
    const double width = std::min(kItemWidth, std::max(0.0, overlay.width() - 24));
    const double left = m.alignRight ? button.right() - width : button.left();
    const double top = m.opensUp ? button.top() - 10 - height : button.bottom() + 10;
    m.list = QRectF(left, top, width, height);
    return m;
}

} // namespace speed_dial

using namespace speed_dial;

namespace {

// The place is taken by value because a coroutine keeps its own parameters across co_await, while
// a reference could outlive what it points to.
QCoro::Task<void> saveDialPlace(Place place)
{
    // One key, then the other: a later save overwrites an earlier one, whichever ends last.
    co_await platform::preferences().setDouble(kFxKey, place.x);
    co_await platform::preferences().setDouble(kFyKey, place.y);
}

void paintRaisedCircle(QPainter& p, const QRectF& r, const QColor& fill, double elevation)
{
    p.setPen(Qt::NoPen);
    // Three translucent circles, largest first, overlap into a soft edge. With an elevation of 6
    // they are shifted down by 3, so the shadow reaches 3 pixels out at the sides and 6 below,
    // within the mask's margins of 4 and 6.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawEllipse(r.adjusted(-i, -i + elevation / 2, i, i + elevation / 2));
    }
    p.setBrush(fill);
    p.drawEllipse(r);
}

} // namespace

DraggableSpeedDial::DraggableSpeedDial(register_actions::ClearAction onClear, double bottomInset,
                                       QWidget* host)
    : QWidget(host), m_onClear(std::move(onClear)), m_bottomInset(bottomInset)
{
    setObjectName(QStringLiteral("DraggableSpeedDial"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_glide = new QVariantAnimation(this);
    m_glide->setDuration(220);
    m_glide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (!m_drag) {
            m_shown = v.toPointF();
            setMask(QRegion(buttonRect().toAlignedRect().adjusted(-4, -4, 4, 6)));
            update();
        }
    });
    m_turn = new QVariantAnimation(this);
    m_turn->setDuration(180);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_turnValue = v.toDouble();
        update();
    });
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    // The corner first; a stored place is glided to once read.
    relayout(false);
    if (const auto stored = loadStored()) {
        m_place = *stored;
        relayout(true);
    }
    raise();
    show();
}

DraggableSpeedDial::~DraggableSpeedDial()
{
    // The menu is a child of the window, not of the dial, and would otherwise stay behind.
    // closeMenu() would also start an animation on a widget being destroyed.
    removeMenu();
}

QRectF DraggableSpeedDial::buttonRect() const
{
    const QPointF topLeft =
        m_drag ? *m_drag : restingTopLeft(QSizeF(size()), m_place, m_bottomInset);
    return QRectF(topLeft, QSizeF(kFabSize, kFabSize));
}

void DraggableSpeedDial::relayout(bool animate)
{
    const QPointF target = restingTopLeft(QSizeF(size()), m_place, m_bottomInset);
    // A glide starts from m_shown, so one that interrupts another carries on from where the circle
    // is. While the dial is hidden the target is taken at once.
    m_glide->stop();
    if (animate && isVisible()) {
        m_glide->setStartValue(m_shown);
        m_glide->setEndValue(target);
        m_glide->start();
    } else {
        m_shown = target;
    }
    // The widget covers its whole host, so the mask is what lets mouse events away from the button
    // reach the widgets beneath.
    setMask(QRegion(buttonRect().toAlignedRect().adjusted(-4, -4, 4, 6)));
    update();
}

bool DraggableSpeedDial::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout(false);
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

QList<DialAction> DraggableSpeedDial::actions()
{
    // The mode is asked on each call, so the list follows it: five actions, or four in retail
    // mode, where Tables is left out.
    const bool retail = retail_pos::isRetailPos(this, false);
    QList<DialAction> list;
    // An action may run after the dial is gone, so it holds a QPointer, which then reads null.
    const QPointer<DraggableSpeedDial> self(this);
    list.append({QStringLiteral("till"), QStringLiteral("Open drawer"), QColor(0x2E7D32),
                 [self] { register_actions::openDrawer(self.data()); }});
    list.append({QStringLiteral("money_off"), QStringLiteral("Cash pay out"), QColor(0xEF6C00),
                 [self] { register_actions::showCashOut(self.data()); }});
    list.append({QStringLiteral("play_circle"),
                 retail ? QStringLiteral("Held sales") : QStringLiteral("Resume order"),
                 QColor(0x7B1FA2), [] { navigatorKey().push(&plain_pages::resumeScreen); }});
    if (!retail) {
        list.append({QStringLiteral("table"), QStringLiteral("Tables"), QColor(0x00897B),
                     [] { navigatorKey().push([] { return new SelectTableModule; }); }});
    }
    list.append({QStringLiteral("clear_all"), QStringLiteral("Clear"), QColor(0xD32F2F), [self] {
                     if (self) {
                         diagnostics::safeRun([self] { return self->handleClear(); });
                     }
                 }});
    return list;
}

QCoro::Task<void> DraggableSpeedDial::handleClear()
{
    return register_actions::guardedClear(QPointer<QWidget>(this), m_onClear, true);
}

void DraggableSpeedDial::toggleMenu()
{
    if (m_menu) {
        closeMenu();
        return;
    }
    QWidget* overlay = window();
    if (!overlay || overlay == this || !isVisible() || overlay->size().isEmpty()) {
        return; // not laid out yet
    }
    const QRectF inOverlay(mapTo(overlay, buttonRect().topLeft().toPoint()),
                           buttonRect().size());
    const QPointer<DraggableSpeedDial> self(this);
    m_menu = new DialMenu(
        inOverlay, actions(), [self] { if (self) self->closeMenu(); },
        [self](const DialAction& action) {
            // The menu is closed before the action runs, so it does not cover what the action
            // opens. The action reference stays valid because removeMenu() only schedules the
            // deletion.
            if (self) {
                self->closeMenu();
            }
            if (action.onSelect) {
                action.onSelect();
            }
        },
        overlay);
    m_turn->stop();
    m_turn->setStartValue(m_turnValue);
    // An eighth of a turn, 45 degrees, which makes a cross of the plus icon. Starting from
    // m_turnValue lets a close in mid-turn reverse without a jump.
    m_turn->setEndValue(0.125);
    m_turn->start();
    update();
}

void DraggableSpeedDial::closeMenu()
{
    if (!m_menu) {
        return;
    }
    removeMenu();
    m_turn->stop();
    m_turn->setStartValue(m_turnValue);
    m_turn->setEndValue(0.0);
    m_turn->start();
    update();
}

void DraggableSpeedDial::removeMenu()
{
    if (m_menu) {
        DialMenu* menu = m_menu;
        // The call can come from a click on one of the menu's own buttons, so the menu is hidden
        // now and deleted only once control is back in the event loop.
        m_menu = nullptr;
        menu->hide();
        menu->deleteLater();
    }
}

void DraggableSpeedDial::dragStart()
{
    closeMenu();
    m_glide->stop();
    m_drag = restingTopLeft(QSizeF(size()), m_place, m_bottomInset);
}

void DraggableSpeedDial::dragMove(const QPointF& delta)
{
    if (!m_drag) {
        return;
    }
    // Clamping the running position drops any movement past the edge, so the button follows at
    // once when the pointer turns back.
    m_drag = clampDrag(*m_drag + delta, QSizeF(size()), m_bottomInset);
    m_shown = *m_drag;
    setMask(QRegion(buttonRect().toAlignedRect().adjusted(-4, -4, 4, 6)));
    update();
}

void DraggableSpeedDial::dragEnd()
{
    if (!m_drag) {
        return;
    }
    m_place = snap(*m_drag, QSizeF(size()), m_bottomInset);
    // The order matters: the glide starts from m_shown, and m_drag has to be empty before
    // relayout(), since buttonRect() and the glide's handler both give a running drag priority.
    m_shown = *m_drag;
    m_drag.reset();
    relayout(true);
    savePlace();
}

void DraggableSpeedDial::savePlace()
{
    const Place place = m_place;
    diagnostics::safeRun([place] { return saveDialPlace(place); });
}

void DraggableSpeedDial::mousePressEvent(QMouseEvent* event)
{
    if (!buttonRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressAt = event->position();
    m_moved = false;
}

void DraggableSpeedDial::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt) {
        return;
    }
    const QPointF delta = event->position() - *m_pressAt;
    // Movement below 6 pixels, x and y added, still counts as a click: (3, 2) is 5 and does
    // nothing, (3, 3) starts a drag. Until then m_pressAt stays put, so small movements add up.
    if (!m_moved && delta.manhattanLength() < 6) {
        return;
    }
    if (!m_moved) {
        m_moved = true;
        dragStart();
    }
    m_pressAt = event->position();
    dragMove(delta);
}

void DraggableSpeedDial::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_pressAt) {
        return;
    }
    m_pressAt.reset();
    if (m_moved) {
        dragEnd();
    } else {
        toggleMenu();
    }
}

void DraggableSpeedDial::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = ThemeApplier::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(m_shown, QSizeF(kFabSize, kFabSize));
    paintRaisedCircle(p, r, theme.primary, 6);
    const QColor iconColour = textRoles(theme).onPrimary;
    p.save();
    p.translate(r.center());
    p.rotate(m_turnValue * 360);
    // The icon changes at 22.5 degrees, half-way through the turn, in both directions.
    const bool open = m_turnValue > 0.0625;
    const QIcon icon = asset_icons::icon(open ? QStringLiteral("plus") : QStringLiteral("grid"),
                                         iconColour, 28);
    icon.paint(&p, QRect(-14, -14, 28, 28));
    p.restore();
}

DialMenu::DialMenu(const QRectF& button, QList<DialAction> actions, std::function<void()> close,
                   std::function<void(const DialAction&)> select, QWidget* window)
    : QWidget(window), m_closeFn(std::move(close))
{
    setObjectName(QStringLiteral("DialMenu"));
    setGeometry(window->rect());
    m_layout = menuLayout(button, QSizeF(window->size()), static_cast<int>(actions.size()));
    const AppTheme& theme = ThemeApplier::current();

    // Upwards the first action sits next to the button, so the list runs in reverse.
    QList<DialAction> drawn = actions;
    if (m_layout.opensUp) {
        std::reverse(drawn.begin(), drawn.end());
    }
    const double step = kItemHeight + 2 * kItemGap;
    // With steps of 50, five actions need 250; in an upward list 200 high that ends at 590,
    // drawing starts at 340, 50 above the list's top.
    const double needed = drawn.size() * step;
    // A list longer than its room keeps the end next to the button in view.
    double y = m_layout.opensUp ? m_layout.list.bottom() - needed : m_layout.list.top();
    for (const DialAction& action : drawn) {
        auto* item = new QPushButton(action.label, this);
        item->setObjectName(QStringLiteral("dialAction"));
        item->setIcon(asset_icons::icon(action.icon, action.accent, 16));
        item->setIconSize(QSize(16, 16));
        QFont f = item->font();
        f.setPixelSize(13);
        f.setBold(true);
        item->setFont(f);
        const QString elided =
            QFontMetrics(f).elidedText(action.label, Qt::ElideRight, int(kItemWidth) - 44);
        item->setText(elided);
        item->setToolTip(action.label);
        item->setProperty("dialLabel", action.label);
        item->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: "
                           "18px; text-align: left; padding-left: 12px; }")
                .arg(theme.surface.name(), textRoles(theme).onSurface.name()));
        const double left = m_layout.alignRight ? m_layout.list.right() - kItemWidth
                                                : m_layout.list.left();
        item->setGeometry(QRectF(left, y + kItemGap, kItemWidth, kItemHeight).toRect());
        item->setVisible(QRectF(item->geometry()).intersects(m_layout.list.adjusted(0, -1, 0, 1)));
        // The loop variable refers into drawn, which ends with the constructor, so the click
        // handler needs its own copy.
        const DialAction copy = action;
        connect(item, &QPushButton::clicked, this, [select, copy] { select(copy); });
        m_items.append(item);
        y += step;
    }
    auto* closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("dialClose"));
    // The menu covers the dial, so this button takes the place of the dial's own and a second
    // click there closes the menu.
    closeButton->setGeometry(button.toRect());
    closeButton->setIcon(asset_icons::icon(QStringLiteral("close"), textRoles(theme).onPrimary,
                                           int(button.width() / 2)));
    closeButton->setIconSize(QSize(int(button.width() / 2), int(button.width() / 2)));
    closeButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; "
                                              "border-radius: %2px; }")
                                   .arg(theme.primary.name())
                                   .arg(int(button.width() / 2)));
    connect(closeButton, &QPushButton::clicked, this, [this] { m_closeFn(); });
    m_close = closeButton;
    raise();
    show();
}

void DialMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 64)); // black at 25 %
}

void DialMenu::mousePressEvent(QMouseEvent*)
{
    // Presses on the menu's visible buttons are taken by those buttons, so this handles the shaded
    // area around them.
    m_closeFn();
}
