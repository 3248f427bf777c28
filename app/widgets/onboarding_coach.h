#pragma once

#include "widgets/overlay_layer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// One step of a guided tour: the control to highlight and the card that explains it.
struct CoachStep {
    enum class Placement { Above, Below };
    QPointer<QWidget> target;
    QString title;
    QString text;
    Placement placement = Placement::Below;
    // The card floats in the upper part of the window instead of next to the target.
    bool centred = false;
};

// The tour on show: the window darkened with a cut-out around the current target, a card with
// the step's title, text, count and button, and "SKIP" at the top right. A tap anywhere on it
// (the target included) moves on; the last step's "Done" or "SKIP" ends it.
class CoachOverlay final : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    CoachOverlay(QList<CoachStep> steps, QWidget* parent = nullptr);

    int step() const { return m_step; }
    int stepCount() const { return static_cast<int>(m_steps.size()); }
    QWidget* card() const { return m_card; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* skipButton() const { return m_skip; }
    // "left", "right" or "centre": where the current card is aligned.
    QString cardAlignment() const { return m_alignment; }
    QRect highlight() const { return m_highlight; }

    void next();
    void skip();

    QRect placeIn(const QSize& area) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void showStep();
    void finish();

    QList<CoachStep> m_steps;
    int m_step = 0;
    QWidget* m_card;
    QLabel* m_title;
    QLabel* m_text;
    QLabel* m_count;
    QPushButton* m_next;
    QPushButton* m_skip;
    QString m_alignment;
    QRect m_highlight;
};

class OnboardingCoach {
public:
    // Shows the tour for the steps whose target is on screen, over the window of `context`;
    // returns at once with the overlay, or null when no step is left.
    static CoachOverlay* show(QWidget* context, const QList<CoachStep>& steps);
    // The card's alignment for a target's rectangle in a window `width` wide.
    static QString alignmentFor(const std::optional<QRect>& target, int width);
};
