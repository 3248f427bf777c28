#pragma once

#include "widgets/register_actions.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// The fan arithmetic of the tablet register's action button, apart from any widget.
namespace tab_fab {

inline constexpr double kBandHeight = 240;
inline constexpr double kFanRadius = 90;
inline constexpr double kActionSize = 60;

// The main button's side for a window `windowWidth` wide: 44, 48, 54 or 64.
int mainButtonSize(double windowWidth);
// The band the control occupies inside a host `host` large, for a window W × H.
QRectF band(const QSizeF& host, const QSizeF& window);
// The offset of action `index` of `count` from the button's centre at expand value `value`
// (clamped to 0..1, so the curve's overshoot never carries an action past its place).
QPointF actionOffset(int index, int count, double value);
// The ease-out-back curve of the expansion (it overshoots 1 before settling).
double expandCurve(double t);

} // namespace tab_fab

// One action of the fan.
struct ActionButton {
    QString icon;
    QString label;
    QColor colour;
    std::function<QCoro::Task<void>()> onSelect;
};

// The tablet register's menu button, centred at the bottom of its host: a tap fans five
// register actions out in a half circle above it; a second tap, or choosing an action, folds
// them back. It lies over the host's whole area and takes the pointer only where it draws.
class TabFloatingButton : public QWidget {
    Q_OBJECT
public:
    TabFloatingButton(register_actions::ClearAction onClear, QWidget* host);

    bool isExpanded() const { return m_expanded; }
    // 0 folded, 1 expanded (the controller's raw value).
    double progress() const { return m_progress; }
    const QList<ActionButton>& actionButtons() const { return m_actions; }
    // The main button's rectangle in this widget, and action `i`'s at the current value.
    QRectF mainButtonRect() const;
    QRectF actionRect(int index) const;

    void toggleExpand();
    // A tap on action `index`: plays the click, starts the action, folds the fan.
    void selectAction(int index);
    QCoro::Task<void> handleClear();
    // Jumps the animations to their end (tests and a hidden host).
    void finishAnimations();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    static QCoro::Task<void> runHold(QPointer<QWidget> context);
    static QCoro::Task<void> runPayOut(QPointer<QWidget> context);
    static QCoro::Task<void> runResume();
    static QCoro::Task<void> runClear(QPointer<TabFloatingButton> self);
    void relayout();
    void updateMask();

    register_actions::ClearAction m_onClear;
    QList<ActionButton> m_actions;
    bool m_expanded = false;
    double m_progress = 0;
    QVariantAnimation* m_controller;
};
