/*
 * Draws and drives a segmented switch whose selection belongs to the owner. A click or an arrow
 * key only reports a value through the change handler; m_value changes in setValue alone, and
 * restyle() then derives checked state and focus policy from it. The outer widget paints the white
 * box, the border and the dividing lines, while each button fills its own segment. Without a
 * change handler the switch is display-only.
 */
#include "retail/widgets/form_segments.h"

#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_kit_style.h"
#include "ui_widgets/asset_icon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

std::optional<QVariant> formSegmentsStep(const QList<FormSegment>& segments, const QVariant& value,
                                         int step, bool changeable)
{
    if (!changeable || segments.isEmpty()) {
        return std::nullopt;
    }
    int index = -1;
    for (int i = 0; i < segments.size(); ++i) {
        if (segments[i].value == value) {
            index = i;
            break;
        }
    }
    // With values A, B, C and B selected, +1 gives index 2 and selects C; from C it gives 3 and
    // nothing happens. An unmatched value has index −1, so +1 selects the first segment and −1
    // finds none.
    const int next = index + step;
    if (next < 0 || next >= segments.size()) {
        return std::nullopt;
    }
    return segments[next].value;
}

namespace {

constexpr int kSegmentHeight = 32;
constexpr int kAmountGap = 10;

// One segment: icon or check mark, caption and amount, tinted when focused or hovered.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const FormSegment& segment, bool changeable, QWidget* parent)
        : QAbstractButton(parent), m_segment(segment), m_changeable(changeable)
    {
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(segment.label);
        if (changeable) {
            setCursor(Qt::PointingHandCursor);
        }
    }

    QString amountText() const
    {
        return m_segment.amount ? RetailFmt::money(*m_segment.amount) : QString();
    }

    QSize sizeHint() const override
    {
        // Measured in the bold font of the selected state, so a change of selection does not
        // change the width. The 24 is paintEvent's 12-pixel left inset taken twice; the 22 is its
        // 20-pixel icon step plus the 2 spare pixels of the caption. A 50-pixel caption without
        // amount gives 24 + 50 + 22 = 96. Icon room is kept even without an icon, since the check
        // mark needs it.
        const QFont f = captionFont(true);
        int w = 24 + QFontMetrics(f).horizontalAdvance(m_segment.label) + 22;
        if (m_segment.amount) {
            w += kAmountGap + QFontMetrics(f).horizontalAdvance(amountText());
        }
        return QSize(w, kSegmentHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const bool lit = hasFocus() || underMouse();
        QColor fill = selected ? RetailTheme::primary() : QColor(Qt::white);
        // An unselected segment that cannot be chosen stays white under the pointer.
        if (lit && (m_changeable || selected)) {
            fill = selected ? RetailTheme::primary700() : RetailTheme::primary50();
        }
        // The outer segments follow the box's rounded corners.
        QPainterPath shape;
        const double r = 6;
        const QRectF area(rect());
        // An inner side is pushed out by 12 pixels, so its rounded corners fall outside the button
        // and the intersection leaves a straight edge. A middle segment 100 wide is drawn from −12
        // to 112 and cut back to 0 to 100.
        shape.addRoundedRect(area.adjusted(m_first ? 0 : -2 * r, 0, m_last ? 0 : 2 * r, 0), r, r);
        p.fillPath(shape.intersected([&] {
            QPainterPath whole;
            whole.addRect(area);
            return whole;
        }()),
                   fill);
        const QColor ink = selected       ? QColor(Qt::white)
                           : m_changeable ? RetailTheme::primary()
                                          : r_kit::faintText();
        int x = 12;
        // The check mark takes the place of the segment's own icon while selected.
        const QString iconName = selected ? QStringLiteral("check") : m_segment.icon;
        if (!iconName.isEmpty()) {
            asset_icons::icon(iconName, ink, 14).paint(&p, QRect(x, (height() - 14) / 2, 14, 14));
            x += 20;
        }
        const QFont f = captionFont(selected);
        p.setFont(f);
        p.setPen(ink);
        const int cw = QFontMetrics(f).horizontalAdvance(m_segment.label);
        p.drawText(QRect(x, 0, cw + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_segment.label);
        if (m_segment.amount) {
            p.drawText(QRect(x + cw + kAmountGap, 0, width() - x - cw - kAmountGap, height()),
                       Qt::AlignVCenter | Qt::AlignLeft, amountText());
        }
    }

private:
    QFont captionFont(bool bold) const
    {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(bold ? QFont::Bold : QFont::DemiBold);
        return f;
    }

    FormSegment m_segment;
    bool m_changeable;

public:
    // Set by FormSegments right after construction; a lone segment is both first and last, so all
    // its corners are rounded.
    bool m_first = false;
    bool m_last = false;
};

} // namespace

FormSegments::FormSegments(const QList<FormSegment>& segments, const QVariant& value,
                           std::function<void(const QVariant&)> onChanged, QWidget* parent)
    : QWidget(parent), m_segments(segments), m_value(value), m_onChanged(std::move(onChanged))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The 1-pixel margins and spacing leave the parent's border and dividing lines uncovered by
    // the buttons.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    for (int i = 0; i < segments.size(); ++i) {
        // Tests the member, because the parameter was moved from in the initialiser list.
        auto* b = new SegmentButton(segments[i], bool(m_onChanged), this);
        b->m_first = i == 0;
        b->m_last = i == segments.size() - 1;
        // The filter sees arrow keys before the button, which would otherwise use them to move
        // focus among its siblings.
        b->installEventFilter(this);
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            // The owner decides the selection: undo the button's own toggle first.
            restyle();
            if (m_onChanged) {
                m_onChanged(m_segments[i].value);
            }
        });
        row->addWidget(b);
        m_buttons.append(b);
    }
    restyle();
}

// Does not call the change handler, so an owner may call it from inside that handler without a
// loop.
void FormSegments::setValue(const QVariant& value)
{
    m_value = value;
    restyle();
}

int FormSegments::selectedIndex() const
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].value == m_value) {
            return i;
        }
    }
    return -1;
}

QString FormSegments::amountText(int index) const
{
    // value() gives null for an index out of range, and the cast holds because the constructor
    // puts only SegmentButtons in the list. The result is the amount alone, empty where the
    // segment has none.
    const auto* b = static_cast<const SegmentButton*>(m_buttons.value(index));
    return b ? b->amountText() : QString();
}

void FormSegments::restyle()
{
    // Checking by index keeps a single segment checked even when two share a value.
    const int selected = selectedIndex();
    for (int i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton* b = m_buttons[i];
        b->setChecked(i == selected);
        // Without a change handler only the selected segment is reachable with Tab.
        b->setFocusPolicy(m_onChanged || i == selected ? Qt::StrongFocus : Qt::NoFocus);
        b->update();
    }
}

void FormSegments::step(int by)
{
    // Leaves m_value as it is: until the owner calls setValue, the next arrow counts from the old
    // value.
    const std::optional<QVariant> next =
        formSegmentsStep(m_segments, m_value, by, bool(m_onChanged));
    if (next) {
        m_onChanged(*next);
    }
}

bool FormSegments::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        // Arrows from the numeric keypad carry KeypadModifier, so it is masked out; arrows with
        // Ctrl, Shift or Alt go on to the button.
        const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
            step(e->key() == Qt::Key_Left ? -1 : +1);
            // Used up even at the ends, where no step is possible, so focus stays put.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FormSegments::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = RetailTheme::primary();
    border.setAlphaF(0.45);
    // The half-pixel inset centres the 1-pixel border on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 7, 7);
    p.fillPath(path, Qt::white);
    // The lines between segments.
    p.setPen(QPen(r_kit::line(), 1));
    for (int i = 1; i < m_buttons.size(); ++i) {
        // The middle of the 1-pixel gap: a button starting at 51 gets its line at 50.5, which
        // fills pixel 50.
        const double x = m_buttons[i]->geometry().left() - 0.5;
        p.drawLine(QPointF(x, 1), QPointF(x, height() - 1));
    }
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}
