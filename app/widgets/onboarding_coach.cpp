/*
 * Runs a guided tour as one modal overlay that darkens the window, leaves a hole around the
 * current target and places a card beside it. OnboardingCoach::show drops the steps whose target
 * is not on screen and pushes the overlay on the window's layer. From then on showStep does the
 * work: it recomputes texts, highlight and card position from the target's present place, after
 * each step and each resize. The tour ends through finish, which closes the surrounding route.
 */
#include "widgets/onboarding_coach.h"

#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kCardMaxWidth = 420;
constexpr int kCardGap = 20;
constexpr int kHighlightMargin = 4;
constexpr double kHighlightRadius = 12;

// The pointer goes null when the target is destroyed, so a step for a control that no longer
// exists counts as off screen.
bool onScreen(const QPointer<QWidget>& target)
{
    return target && target->isVisible() && target->window() && target->window()->isVisible();
}

QFont coachFont(const QWidget* w, double px, bool bold)
{
    QFont f = w->font();
    // Pixel sizes are whole numbers: 14.5 becomes 15.
    f.setPixelSize(qRound(px));
    f.setBold(bold);
    return f;
}
} // namespace

QString OnboardingCoach::alignmentFor(const std::optional<QRect>& target, int width)
{
    if (!target || width <= 0) {
        return QStringLiteral("centre");
    }
    // center() works on whole pixels, and the half moves to the middle of that pixel: a target at
    // x 100 and 51 wide gives 125 + 0.5. In a window 1000 wide, middles below 350 go left, those
    // above 650 go right, and the rest stay in the centre.
    const double centre = target->center().x() + 0.5;
    if (centre < width * 0.35) {
        return QStringLiteral("left");
    }
    if (centre > width * 0.65) {
        return QStringLiteral("right");
    }
    return QStringLiteral("centre");
}

// Null comes back for a null context, when no step survives the check, or when there is no layer.
// Otherwise the route owns the overlay and deletes it after the tour, so a caller must not use the
// pointer beyond that.
CoachOverlay* OnboardingCoach::show(QWidget* context, const QList<CoachStep>& steps)
{
    if (!context) {
        return nullptr;
    }
    QList<CoachStep> kept;
    for (const CoachStep& s : steps) {
        if (onScreen(s.target)) {
            kept.append(s);
        }
    }
    if (kept.isEmpty()) {
        return nullptr;
    }
    OverlayLayer* layer = OverlayLayer::of(context);
    if (!layer) {
        return nullptr;
    }
    auto* overlay = new CoachOverlay(kept);
    ModalOptions options;
    options.dismissible = false;
    // The barrier is left clear because the overlay paints its own darkness; a tinted barrier
    // would show through the hole and dim the target too.
    options.barrierOpacity = 0;
    layer->push(overlay, options);
    return overlay;
}

CoachOverlay::CoachOverlay(QList<CoachStep> steps, QWidget* parent)
    : QWidget(parent), m_steps(std::move(steps))
{
    setObjectName(QStringLiteral("onboardingCoach"));
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("coachCard"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(18, 16, 18, 12);
    column->setSpacing(8);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("coachTitle"));
    m_title->setWordWrap(true);
    m_title->setFont(coachFont(this, 19, true));
    setTextColour(m_title, Qt::white);
    m_text = new QLabel(m_card);
    m_text->setObjectName(QStringLiteral("coachText"));
    m_text->setWordWrap(true);
    m_text->setFont(coachFont(this, 14.5, false));
    setTextColour(m_text, Qt::white);
    column->addWidget(m_title);
    column->addWidget(m_text);
    auto* bottom = new QHBoxLayout;
    m_count = new QLabel(m_card);
    m_count->setObjectName(QStringLiteral("coachCount"));
    setTextColour(m_count, QColor(0xE0, 0xE0, 0xE0));
    m_next = new QPushButton(m_card);
    m_next->setObjectName(QStringLiteral("coachNext"));
    m_next->setMinimumHeight(kMinTouchHeight);
    m_next->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1F1F1F; background: #FFFFFF; border: none; border-radius: 8px;"
        " padding: 0 18px; font-weight: 700; }"));
    connect(m_next, &QPushButton::clicked, this, &CoachOverlay::next);
    bottom->addWidget(m_count);
    bottom->addStretch(1);
    bottom->addWidget(m_next);
    column->addLayout(bottom);

    m_skip = new QPushButton(QStringLiteral("SKIP"), this);
    m_skip->setObjectName(QStringLiteral("coachSkip"));
    m_skip->setMinimumSize(72, kMinTouchHeight);
    m_skip->setStyleSheet(QStringLiteral(
        "QPushButton { color: #FFFFFF; background: transparent; border: 1px solid #FFFFFF;"
        " border-radius: 8px; padding: 0 14px; font-weight: 700; }"));
    connect(m_skip, &QPushButton::clicked, this, &CoachOverlay::skip);
    // The overlay does not have its final size yet. This call fills in the texts, and resizeEvent
    // places everything again.
    showStep();
}

QRect CoachOverlay::placeIn(const QSize& area)
{
    return QRect(QPoint(0, 0), area);
}

void CoachOverlay::next()
{
    // With two steps, the first call moves from index 0 to 1 and the second finds 1 + 1 >= 2 and
    // ends the tour.
    if (m_step + 1 >= stepCount()) {
        finish();
        return;
    }
    ++m_step;
    showStep();
}

void CoachOverlay::skip()
{
    finish();
}

void CoachOverlay::finish()
{
    // An overlay used without a route has nothing to pop and deletes itself.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop();
    } else {
        deleteLater();
    }
}

void CoachOverlay::showStep()
{
    if (m_steps.isEmpty()) {
        return;
    }
    const CoachStep& s = m_steps.at(m_step);
    m_title->setText(s.title);
    m_text->setText(s.text);
    m_count->setText(QStringLiteral("%1 of %2").arg(m_step + 1).arg(stepCount()));
    m_next->setText(m_step + 1 == stepCount() ? QStringLiteral("Done") : QStringLiteral("Next"));

    std::optional<QRect> target;
    // The target may have gone since the tour began. The step is then still shown, but without a
    // hole and with a centred card.
    if (s.target && s.target->isVisible()) {
        const QPoint topLeft = s.target->mapTo(s.target->window(), QPoint(0, 0));
        QPoint origin(0, 0);
        if (parentWidget()) {
            origin = parentWidget()->mapTo(parentWidget()->window(), QPoint(0, 0));
        }
        // Both points are in window coordinates, and their difference is the place within the
        // parent, which the overlay fills from (0, 0). A target at (300, 200) under a parent at
        // (0, 50) lands at (300, 150).
        target = QRect(topLeft - origin, s.target->size());
    }
    m_highlight = target ? target->adjusted(-kHighlightMargin, -kHighlightMargin,
                                            kHighlightMargin, kHighlightMargin)
                         : QRect();
    const int w = width();
    const int h = height();
    m_alignment = s.centred ? QStringLiteral("centre") : OnboardingCoach::alignmentFor(target, w);
    // A window 1000 wide gets the full 420 and one 390 wide gets 350. Below 40 the width stops at
    // 0 instead of going negative.
    const int cardWidth = std::max(0, std::min(kCardMaxWidth, w - 2 * kCardGap));
    m_card->setFixedWidth(cardWidth);
    // The height depends on how the texts wrap, so the width is settled first.
    const int cardHeight = preferredHeightFor(m_card, cardWidth);
    int x = (w - cardWidth) / 2;
    if (m_alignment == QLatin1String("left")) {
        x = kCardGap;
    } else if (m_alignment == QLatin1String("right")) {
        x = w - cardWidth - kCardGap;
    }
    int y = static_cast<int>(h * 0.28);
    if (!s.centred && target) {
        // With the highlight's top at 500 and a card 160 high, Above gives 500 - 20 - 160 = 320.
        y = s.placement == CoachStep::Placement::Above
                ? m_highlight.top() - kCardGap - cardHeight
                : m_highlight.bottom() + kCardGap;
        // Keeps the card 20 pixels inside the window. The inner max holds the upper bound at 20 or
        // more when the card is taller than the window, because std::clamp needs its bounds in
        // order.
        y = std::clamp(y, kCardGap, std::max(kCardGap, h - cardHeight - kCardGap));
    }
    m_card->setGeometry(x, y, cardWidth, cardHeight);
    m_skip->adjustSize();
    m_skip->move(w - m_skip->width() - 16, 16);
    m_skip->raise();
    update();
}

void CoachOverlay::resizeEvent(QResizeEvent*)
{
    showStep();
}

void CoachOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath dark;
    dark.addRect(rect());
    if (!m_highlight.isNull()) {
        QPainterPath hole;
        hole.addRoundedRect(QRectF(m_highlight), kHighlightRadius, kHighlightRadius);
        // Cutting the shape out of the path leaves these pixels unpainted, so the real control
        // shows through.
        dark = dark.subtracted(hole);
    }
    p.fillPath(dark, QColor(0, 0, 0, 204));
    QPainterPath card;
    card.addRoundedRect(QRectF(m_card->geometry()), 14, 14);
    // The card's background is painted here and not by the card widget, which is why showStep ends
    // with update().
    p.fillPath(card, QColor(0x26, 0x2A, 0x33));
}

void CoachOverlay::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    // Labels let presses through to here, so a tap on the card's text must be told apart from one
    // beside the card. The buttons take their own clicks.
    if (m_card->geometry().contains(e->position().toPoint())) {
        return;
    }
    next();
}
