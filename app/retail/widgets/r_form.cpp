/*
 * Provides the parts a form is built from: a titled card, a row that sets its children side by
 * side or stacks them, a labelled field, a toggle and the styling of a text box. The row has no
 * QLayout; one routine both measures and places its children, so the height it reports and the
 * geometry it sets come from the same sums. The card, the field and the toggle use Qt layouts,
 * which take over the widgets handed to them. A toggle reports changes through the owner's
 * callback and is inert without one.
 */
#include "retail/widgets/r_form.h"

#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_kit_style.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// ---- RFormCard

RFormCard::RFormCard(const QString& title, const std::optional<QString>& subtitle,
                     const QList<QWidget*>& children, QWidget* parent)
    : QFrame(parent), m_title(new QLabel(title, this))
{
    setObjectName(QStringLiteral("rformcard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(19, 17, 19, 18);
    col->setSpacing(0);
    m_title->setStyleSheet(
        QStringLiteral("font-size:15px;font-weight:700;color:%1;").arg(r_kit::mainText().name()));
    col->addWidget(m_title);
    if (subtitle) {
        m_subtitle = new QLabel(*subtitle, this);
        m_subtitle->setWordWrap(true);
        m_subtitle->setStyleSheet(
            QStringLiteral("font-size:12px;color:%1;").arg(r_kit::faintText().name()));
        col->addSpacing(3);
        col->addWidget(m_subtitle);
    }
    col->addSpacing(14);
    for (QWidget* child : children) {
        // An alignment with a horizontal part holds a widget at its size hint instead of
        // stretching it. That suits narrow parts; those whose policy can expand, such as RFormRow,
        // have it replaced below by a vertical one alone.
        col->addWidget(child, 0, Qt::AlignLeft | Qt::AlignTop);
        // Rows and full-width parts take the card's width.
        if (child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
            col->setAlignment(child, Qt::AlignTop);
        }
    }
}

void RFormCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    r_kit::paintCardBox(p, QRectF(rect()), Qt::white);
}

// ---- RFormRow

bool formRowStacks(std::optional<int> width, int children)
{
    // A single child never stacks, nor does a row of unknown width. A width of exactly kBreak
    // still counts as side by side.
    if (children < 2 || !width) {
        return false;
    }
    return *width < RFormRow::kBreak;
}

RFormRow::RFormRow(const QList<QWidget*>& children, QWidget* parent)
    : QWidget(parent), m_children(children)
{
    for (QWidget* child : children) {
        child->setParent(this);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContentsMargins(0, 0, 0, kAfter);
}

// Returns the height the row needs at this width, bottom margin included, and moves the children
// only when place is true. It also records the mode in m_stacked, even on a mere measurement, so
// callers that only measure must put the old value back. An empty row needs just the margin.
int RFormRow::layoutAt(int width, bool place) const
{
    const int n = int(m_children.size());
    const int bottomGap = contentsMargins().bottom();
    if (n == 0) {
        return bottomGap;
    }
    m_stacked = formRowStacks(width, n);
    const auto heightOf = [](QWidget* w, int cellWidth) {
        return w->hasHeightForWidth() ? w->heightForWidth(cellWidth) : w->sizeHint().height();
    };
    if (m_stacked) {
        int y = 0;
        for (QWidget* child : m_children) {
            // A stacked child keeps its natural width and is cut to the row's width only when it
            // is wider.
            const int w = std::min(
                width, std::max(child->sizeHint().width(), child->minimumSizeHint().width()));
            const int h = heightOf(child, w);
            if (place) {
                child->setGeometry(0, y, w, h);
            }
            y += h + kStackGap;
        }
        // The loop adds a gap after the last child too, so one is taken off again.
        return y - kStackGap + bottomGap;
    }
    // Cells keep their fraction, and only the edges are cut to whole pixels, so rounding does not
    // add up along the row. Were the gap 10 and the width 111, two cells of 50.5 would span 0 to
    // 50 and 60 to 111, ending exactly at the row's edge.
    const double cell = std::max(0.0, double(width - kSideGap * (n - 1)) / n);
    int tallest = 0;
    for (int i = 0; i < n; ++i) {
        const int left = int(i * (cell + kSideGap));
        const int right = int((i + 1) * cell + i * kSideGap);
        const int h = heightOf(m_children[i], right - left);
        tallest = std::max(tallest, h);
        if (place) {
            m_children[i]->setGeometry(left, 0, right - left, h);
        }
    }
    return tallest + bottomGap;
}

int RFormRow::heightForWidth(int width) const
{
    // A measurement may be for a width the row never gets. Without restoring the flag, resizeEvent
    // would compare against that trial and could miss a real change of mode.
    const bool was = m_stacked;
    const int h = layoutAt(width, false);
    m_stacked = was;
    return h;
}

QSize RFormRow::sizeHint() const
{
    int w = 0;
    for (const QWidget* child : m_children) {
        w += child->sizeHint().width();
    }
    w += kSideGap * std::max(0, int(m_children.size()) - 1);
    // At kBreak or wider the row does not stack, so the hint describes the side-by-side form.
    w = std::max(w, kBreak);
    return QSize(w, heightForWidth(w));
}

QSize RFormRow::minimumSizeHint() const
{
    return QSize(0, 0);
}

void RFormRow::resizeEvent(QResizeEvent*)
{
    const bool was = m_stacked;
    layoutAt(width(), true);
    // Stacking changes the height needed, so the parent layout is told to ask again, but only when
    // the mode flips.
    if (was != m_stacked) {
        updateGeometry();
    }
}

// ---- RField

namespace {

// One line, cut with an ellipsis rather than widening the field.
class RElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

} // namespace

RField::RField(const QString& label, QWidget* child, const std::optional<QString>& help,
               bool required, QWidget* parent)
    : QWidget(parent), m_label(new RElidedLabel(label)), m_child(child)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* line = new QWidget;
    line->setFixedHeight(kLabelHeight);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_label->setStyleSheet(
        QStringLiteral("font-size:12px;font-weight:600;color:%1;").arg(r_kit::bodyText().name()));
    // An explicit minimum overrides the label's own hint, which is the full text width; 0 would
    // count as unset. The layout can then squeeze the label, which cuts its text with an ellipsis,
    // while the tooltip keeps it whole.
    m_label->setMinimumWidth(1);
    m_label->setToolTip(label);
    row->addWidget(m_label, 0);
    if (required) {
        m_mark = new QLabel(QStringLiteral(" *"));
        m_mark->setStyleSheet(
            QStringLiteral("font-size:12px;font-weight:700;color:%1;").arg(r_kit::danger().name()));
        row->addWidget(m_mark);
    }
    row->addStretch(1);
    col->addWidget(line);
    col->addSpacing(kLabelGap);
    // A null child gives a field of label and help only.
    if (child) {
        col->addWidget(child);
    }
    if (help) {
        m_help = new QLabel(*help);
        m_help->setWordWrap(true);
        m_help->setStyleSheet(
            QStringLiteral("font-size:11px;color:%1;").arg(r_kit::faintText().name()));
        col->addSpacing(kHelpGap);
        col->addWidget(m_help);
    }
}

// ---- RFormCheck and RFormSwitch

namespace {

// A switch drawn as a track and a knob.
class RSwitchBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    QSize sizeHint() const override { return QSize(36, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        QColor track = on ? RetailTheme::primary() : QColor(0xC9, 0xCF, 0xDF);
        if (!isEnabled()) {
            track.setAlphaF(0.45);
        }
        const QRectF r(0, (height() - 20) / 2.0, 36, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(r, 10, 10);
        p.setBrush(Qt::white);
        // The knob is 16 wide with 2 pixels around it: on a track 36 wide it starts at 36 - 18 =
        // 18 when on and at 2 when off.
        p.drawEllipse(QRectF(on ? r.right() - 18 : r.left() + 2, r.top() + 2, 16, 16));
    }
    // QCheckBox takes clicks only where its style would draw the box and text; here the whole
    // widget counts, to match the painted track.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

RFormToggle::RFormToggle(Kind kind, const QString& label, bool value,
                         const std::optional<QString>& help, std::function<void(bool)> onChanged,
                         QWidget* parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Lines the box up with the input boxes of the fields beside it.
    col->addSpacing(18 + 6);
    auto* rowBox = new QWidget;
    rowBox->setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QCheckBox* box = kind == Kind::check ? new QCheckBox : new RSwitchBox;
    // Set before the signal is connected, so the starting value does not call m_onChanged.
    box->setChecked(value);
    box->setEnabled(bool(m_onChanged));
    m_box = box;
    m_label = new QLabel(label);
    m_label->setStyleSheet(
        QStringLiteral("font-size:13px;color:%1;").arg(r_kit::mainText().name()));
    if (m_onChanged) {
        m_label->setCursor(Qt::PointingHandCursor);
        m_label->installEventFilter(this);
        // A checkbox's undecided state reads as false.
        connect(box, &QCheckBox::stateChanged, this,
                [this](int state) { m_onChanged(state == Qt::Checked); });
    }
    row->addWidget(box);
    row->addWidget(m_label, 1);
    col->addWidget(rowBox);
    if (help) {
        m_help = new QLabel(*help);
        m_help->setWordWrap(true);
        m_help->setStyleSheet(
            QStringLiteral("font-size:11px;color:%1;").arg(r_kit::faintText().name()));
        col->addSpacing(5);
        col->addWidget(m_help);
    }
}

bool RFormToggle::eventFilter(QObject* watched, QEvent* event)
{
    // The label is a separate widget, so its clicks do not reach the box and are caught here. Only
    // the left button is consumed; other events go on to the base class.
    if (watched == m_label && event->type() == QEvent::MouseButtonRelease && m_onChanged) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            m_onChanged(!m_value);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- rFieldBox

namespace {

// Keeps a suffix control at the right end of its box.
class SuffixPlacer : public QObject {
public:
    // The box owns this object, so the two pointers need no guard as long as the suffix is a child
    // of the box too, which rFieldBox sees to.
    SuffixPlacer(QLineEdit* box, QWidget* suffix) : QObject(box), m_box(box), m_suffix(suffix)
    {
        box->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            place();
        }
        // The filter only watches; returning true would keep the box from handling its own resize
        // and show events.
        return false;
    }

private:
    void place()
    {
        // The suffix is held to a square of the box's height and centred vertically. In a box 200
        // by 34, one of 20 by 20 goes to x 174, y 7, and the text margin becomes 26, so typed text
        // stops before it.
        const QSize s = m_suffix->sizeHint().boundedTo(QSize(m_box->height(), m_box->height()));
        m_suffix->setGeometry(m_box->width() - s.width() - 6, (m_box->height() - s.height()) / 2,
                              s.width(), s.height());
        m_box->setTextMargins(0, 0, s.width() + 6, 0);
    }

    QLineEdit* m_box;
    QWidget* m_suffix;
};

} // namespace

void rFieldBox(QLineEdit* box, const QString& hintText, QWidget* suffix)
{
    // A name the caller has already set is kept.
    box->setObjectName(box->objectName().isEmpty() ? QStringLiteral("rfieldbox")
                                                   : box->objectName());
    box->setPlaceholderText(hintText);
    box->setMinimumHeight(34);
    box->setStyleSheet(QStringLiteral("QLineEdit{background:white;border:1px solid #DFE3EF;"
                                      "border-radius:8px;padding:5px 10px;color:%1;}"
                                      "QLineEdit:focus{border:1.4px solid %2;}")
                           .arg(r_kit::mainText().name(), RetailTheme::primary().name()));
    if (suffix) {
        // The parent comes first, because the placer positions the suffix in the box's own
        // coordinates as soon as it is made.
        suffix->setParent(box);
        new SuffixPlacer(box, suffix);
    }
}
