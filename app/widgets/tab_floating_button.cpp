/*
 * Draws and drives a round menu button whose actions fan out above it. The tab_fab functions turn
 * window size and animation value into positions, and mainButtonRect() and actionRect() build on
 * them, so painting, hit testing and the mask agree on one geometry. The animation writes
 * m_progress, and each change must renew the mask as well as the picture. A press goes to an
 * action or to the main button, and a chosen action runs as a coroutine that can outlast the
 * button, hence the QPointers.
 */
#include "widgets/tab_floating_button.h"

#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "navigator.h"
#include "screens/dashboard_module.h"
#include "services/beep_service.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/active_register_hold.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tab_fab {

int mainButtonSize(double windowWidth)
{
    if (windowWidth < 650) {
        return 44;
    }
    if (windowWidth < 1100) {
        return 48;
    }
    if (windowWidth < 1400) {
        return 54;
    }
    return 64;
}

// The height of the strip comes from the window, its bottom edge from the host. For a window of
// 1200 × 800 and a host 740 high, m is 15 and bottom is 740 - (30 - 15) = 725, which gives a band
// from x 400 to 800 and y 485 to 725.
QRectF band(const QSizeF& host, const QSizeF& window)
{
    const double W = window.width();
    const double m = W >= 650 ? 15 : 12;
    const double bottom = host.height() - (window.height() * 0.075 / 2 - m);
    return QRectF(W / 3, bottom - kBandHeight, W / 3, kBandHeight);
}

QPointF actionOffset(int index, int count, double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    // Angles run from pi to 2 pi, and y grows downwards, so the fan opens upwards. With five
    // actions at full value, index 0 lies at (-90, 0), index 2 at (0, -90) and index 4 at (90, 0).
    // The max() keeps a lone action from dividing by zero.
    const double a = std::numbers::pi + index * std::numbers::pi / std::max(1, count - 1);
    return {std::cos(a) * kFanRadius * v, std::sin(a) * kFanRadius * v};
}

double expandCurve(double t)
{
    return QEasingCurve(QEasingCurve::OutBack).valueForProgress(t);
}

} // namespace tab_fab

using namespace tab_fab;

TabFloatingButton::TabFloatingButton(register_actions::ClearAction onClear, QWidget* host)
    : QWidget(host), m_onClear(std::move(onClear))
{
    setObjectName(QStringLiteral("TabFloatingButton"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_controller = new QVariantAnimation(this);
    m_controller->setDuration(250);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        updateMask();
        update();
    });

    const QPointer<TabFloatingButton> self(this);
    // List order is fan order from left to right. The angles follow from the list's size, so a
    // sixth entry would narrow the steps from 45 to 36 degrees.
    m_actions = {
        {QStringLiteral("till"), QStringLiteral("Open"), QColor(0x4CAF50),
         [self] { return CommonFunctions::openCashDrawer(QPointer<QWidget>(self.data())); }},
        {QStringLiteral("money_off"), QStringLiteral("Pay Out"), QColor(0xFF9800),
         [self] { return runPayOut(QPointer<QWidget>(self.data())); }},
        {QStringLiteral("pause_circle"), QStringLiteral("Hold"), QColor(0x2196F3),
         [self] { return runHold(QPointer<QWidget>(self.data())); }},
        {QStringLiteral("play_circle"), QStringLiteral("Resume"), QColor(0x9C27B0),
         [] { return runResume(); }},
        {QStringLiteral("clear_all"), QStringLiteral("Clear"), QColor(0xF44336),
         [self] { return runClear(self); }},
    };
    if (host) {
        host->installEventFilter(this);
    }
    relayout();
    raise();
    show();
}

QCoro::Task<void> TabFloatingButton::runPayOut(QPointer<QWidget> context)
{
    register_actions::showCashOut(context.data());
    co_return;
}

QCoro::Task<void> TabFloatingButton::runResume()
{
    navigatorKey().push([] { return new ResumeScreenModule; });
    co_return;
}

QCoro::Task<void> TabFloatingButton::runClear(QPointer<TabFloatingButton> self)
{
    // The button can be gone by the time the action starts; then there is nothing to clear
    // through.
    if (self) {
        co_await self->handleClear();
    }
}

QCoro::Task<void> TabFloatingButton::runHold(QPointer<QWidget> context)
{
    const RegisterHoldSlot::Action hold = activeRegisterHold().action();
    if (!hold) {
        CommonFunctions::toastMsg(QStringLiteral("Open the order screen to hold a sale."),
                                  context.data());
        co_return;
    }
    co_await hold();
}

QCoro::Task<void> TabFloatingButton::handleClear()
{
    // Not a coroutine itself: it hands over the task of guardedClear, whose by-value parameters
    // keep their own copy of the host's action. With false, the clear still runs if this button
    // disappears during the audit record.
    return register_actions::guardedClear(QPointer<QWidget>(this), m_onClear, false);
}

void TabFloatingButton::relayout()
{
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    updateMask();
    update();
}

bool TabFloatingButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        relayout();
        // Puts the button back above siblings that the host has gained since the last raise.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

QRectF TabFloatingButton::mainButtonRect() const
{
    const QWidget* w = window();
    const QSizeF win = w ? QSizeF(w->size()) : QSizeF(size());
    const QRectF b = band(QSizeF(size()), win);
    const double side = mainButtonSize(win.width());
    // The square stands on the band's lower edge: in a window 1200 wide it has side 54 and spans x
    // 573 to 627.
    return QRectF(b.center().x() - side / 2, b.bottom() - side, side, side);
}

QRectF TabFloatingButton::actionRect(int index) const
{
    // The same value scales distance and size, so a folded action is an empty rectangle at the
    // main button's centre. The clamp cuts off the curve's overshoot, which would make the circles
    // larger than kActionSize.
    const double v = std::clamp(expandCurve(m_progress), 0.0, 1.0);
    const QPointF centre = mainButtonRect().center() +
                           actionOffset(index, static_cast<int>(m_actions.size()), v);
    const double side = kActionSize * v;
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

void TabFloatingButton::updateMask()
{
    QRegion region(mainButtonRect().toAlignedRect());
    if (m_progress > 0) {
        for (int i = 0; i < m_actions.size(); ++i) {
            // The mask clips painting as well as the pointer, so the margin must hold the shadow,
            // which reaches 3 pixels below the circle. Folded actions are left out, and presses
            // there reach the host.
            region += actionRect(i).toAlignedRect().adjusted(-3, -3, 3, 5);
        }
    }
    setMask(region);
}

void TabFloatingButton::toggleExpand()
{
    // The flag names the end being headed for and changes at once; m_progress follows with the
    // animation.
    m_expanded = !m_expanded;
    // A tap during the animation turns it round from where it has got to.
    m_controller->stop();
    m_controller->setStartValue(m_progress);
    m_controller->setEndValue(m_expanded ? 1.0 : 0.0);
    m_controller->setDuration(std::max(1, int(250 * std::abs((m_expanded ? 1.0 : 0.0) -
                                                             m_progress))));
    m_controller->start();
    update();
}

void TabFloatingButton::finishAnimations()
{
    m_controller->stop();
    // Stopping leaves the value where it was, so the end value, the mask and the repaint are set
    // by hand.
    m_progress = m_expanded ? 1.0 : 0.0;
    updateMask();
    update();
}

void TabFloatingButton::selectAction(int index)
{
    if (index < 0 || index >= m_actions.size()) {
        return;
    }
    BeepService::instance().beep();
    // A copy, which the lambda below copies again, so the running action does not depend on the
    // entry in m_actions.
    const auto action = m_actions.at(index).onSelect;
    // The fan folds at once whatever the action does; it runs on meanwhile.
    if (action) {
        diagnostics::safeRun([action] { return action(); });
    }
    // Without this check, an action selected from code while the fan is folded would open it.
    if (m_expanded) {
        toggleExpand();
    }
}

void TabFloatingButton::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // Actions are tested before the main button, so they win where the two overlap early in the
    // animation. Once folding has begun they no longer take presses. The test is by circle: a
    // press in a corner of the square misses.
    if (m_expanded && m_progress > 0) {
        for (int i = 0; i < m_actions.size(); ++i) {
            const QRectF r = actionRect(i);
            if (QLineF(at, r.center()).length() <= r.width() / 2) {
                selectAction(i);
                return;
            }
        }
    }
    if (mainButtonRect().contains(at)) {
        BeepService::instance().beep();
        toggleExpand();
        return;
    }
    event->ignore();
}

void TabFloatingButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double v = std::clamp(expandCurve(m_progress), 0.0, 1.0);
    if (v > 0) {
        p.setOpacity(v);
        for (int i = 0; i < m_actions.size(); ++i) {
            const ActionButton& a = m_actions.at(i);
            const QRectF r = actionRect(i);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 40));
            p.drawEllipse(r.translated(0, 2).adjusted(-1, -1, 1, 1));
            p.setBrush(a.colour);
            p.drawEllipse(r);
            // Icon and label positions are given for a circle of 60 and shrink with it: at a
            // diameter of 30, s is 0.5 and the icon is 9 pixels wide. The font size is held at 1
            // or more because QFont rejects a pixel size of zero.
            const double s = r.width() / kActionSize;
            const QIcon icon = asset_icons::icon(a.icon, Qt::white, 18);
            icon.paint(&p, QRectF(r.center().x() - 9 * s, r.top() + 12 * s, 18 * s, 18 * s)
                               .toRect());
            QFont f = font();
            f.setPixelSize(std::max(1, int(std::round(8 * s))));
            f.setWeight(QFont::DemiBold);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(r.left(), r.top() + 32 * s, r.width(), 12 * s), Qt::AlignCenter,
                       a.label);
        }
        p.setOpacity(1);
    }
    // The main button: no fill, a white icon turning with the fan.
    const QRectF b = mainButtonRect();
    // Three quarters of a turn in all; at half progress, where the icon changes to the cross, it
    // stands at 135 degrees.
    const double turn = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(m_progress) * 0.75;
    p.save();
    // With the origin at the button's centre, the icon turns about its own middle.
    p.translate(b.center());
    p.rotate(turn * 360);
    const int side = int(b.width() * 0.6);
    const QIcon icon = asset_icons::icon(
        m_progress > 0.5 ? QStringLiteral("close") : QStringLiteral("menu"), Qt::white, side);
    icon.paint(&p, QRect(-side / 2, -side / 2, side, side));
    p.restore();
}
