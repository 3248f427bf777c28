/*
 * Shares one remembered size for each kind of search list and lets the user change it by dragging.
 * A drag on the grip goes through resize(), which clamps, and setSize(), which signals the
 * changes; frames built on that size adjust their height limit, and the release saves to the
 * preferences. The frame here follows the height only, its width hint coming from the child.
 * Frames and grips hold the size by reference, so it must outlive them.
 */
#include "retail/widgets/search_list_size.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the object on first use, and again whenever the slot is found empty; a new object reads
// the stored size in its constructor.
SearchListSize* makeSearchListSize(ResetOwned<SearchListSize>& slot, SearchListSize* (*make)())
{
    if (!slot) {
        slot.set(make());
    }
    return slot.get();
}

// The grip over the list's bottom-right corner: each drag movement resizes, the release saves.
class SearchListGrip : public QLabel {
public:
    SearchListGrip(SearchListSize& size, QWidget* parent) : QLabel(parent), m_size(size)
    {
        setText(QStringLiteral("⤡"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(18, 18);
        setStyleSheet(QStringLiteral("color: #B4BAC8; font-size: 14px;"));
        setToolTip(QStringLiteral("Drag to make the list bigger"));
        setCursor(Qt::SizeFDiagCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            // Global coordinates, because the grip itself moves as the frame grows, which would
            // shift local ones under a still pointer.
            m_last = event->globalPosition();
            m_dragging = true;
            event->accept();
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging) {
            const QPointF now = event->globalPosition();
            // Deltas run from one event to the next: a press at x 100 with moves to 110 and 125
            // widens by 10, then 15.
            m_size.resize(now - m_last);
            m_last = now;
            event->accept();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_dragging && event->button() == Qt::LeftButton) {
            m_dragging = false;
            m_size.save();
            event->accept();
        }
    }

private:
    SearchListSize& m_size;
    QPointF m_last;
    bool m_dragging = false;
};

} // namespace

SearchListSize::SearchListSize(QString key, double width, double height)
    : m_key(std::move(key)), m_width(width), m_height(height)
{
    load();
}

SearchListSize& SearchListSize::contacts()
{
    static ResetOwned<SearchListSize> slot;
    return *makeSearchListSize(
        slot, [] { return new SearchListSize(QStringLiteral("contacts"), 560, 380); });
}

SearchListSize& SearchListSize::accounts()
{
    static ResetOwned<SearchListSize> slot;
    return *makeSearchListSize(
        slot, [] { return new SearchListSize(QStringLiteral("accounts"), 520, 360); });
}

QString SearchListSize::widthKey() const
{
    return QStringLiteral("search_list.") + m_key + QStringLiteral(".w");
}

QString SearchListSize::heightKey() const
{
    return QStringLiteral("search_list.") + m_key + QStringLiteral(".h");
}

void SearchListSize::load()
{
    // The store answers from memory, so the first list already opens at the stored size.
    const PreferenceStore& prefs = platform::preferences();
    const std::optional<double> w = prefs.getNumber(widthKey());
    const std::optional<double> h = prefs.getNumber(heightKey());
    // Each side stands alone: a stored value is clamped to the limits, a missing one keeps the
    // constructor's default.
    setSize(w ? std::clamp(*w, kMinWidth, kMaxWidth) : m_width,
            h ? std::clamp(*h, kMinHeight, kMaxHeight) : m_height);
}

void SearchListSize::setSize(double width, double height)
{
    // The member changes before its signal, so a slot reading it back gets the new value; an
    // unchanged side stays silent.
    if (width != m_width) {
        m_width = width;
        emit widthChanged(m_width);
    }
    if (height != m_height) {
        m_height = height;
        emit heightChanged(m_height);
    }
}

void SearchListSize::resize(QPointF delta)
{
    setSize(std::clamp(m_width + delta.x(), kMinWidth, kMaxWidth),
            std::clamp(m_height + delta.y(), kMinHeight, kMaxHeight));
}

void SearchListSize::save()
{
    PreferenceStore& prefs = platform::preferences();
    (void)prefs.setDouble(widthKey(), m_width);
    (void)prefs.setDouble(heightKey(), m_height);
}

ResizableSearchList::ResizableSearchList(SearchListSize& size, QWidget* child, QWidget* parent)
    : QFrame(parent), m_size(size), m_child(child)
{
    setObjectName(QStringLiteral("ResizableSearchList"));
    setStyleSheet(QStringLiteral("#ResizableSearchList { background: white; border: 1px solid "
                                 "#E3E6EE; border-radius: 8px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    // The bottom margin keeps the child clear of the strip where the grip sits.
    layout->setContentsMargins(0, 0, 0, kGripStrip);
    layout->setSpacing(0);
    if (m_child) {
        layout->addWidget(m_child);
    }
    m_grip = new SearchListGrip(size, this);
    connect(&size, &SearchListSize::heightChanged, this, [this] {
        setMaximumHeight(int(m_size.height()));
        updateGeometry();
    });
    // The signal reports only later changes, so the current height is applied here.
    setMaximumHeight(int(size.height()));
}

QSize ResizableSearchList::sizeHint() const
{
    const QSize inner = m_child ? m_child->sizeHint() : QSize(0, 0);
    // A short child gets its own height plus the grip strip; with a stored height of 380, a child
    // asking for 900 gives a hint of 380.
    return QSize(inner.width(), std::min(inner.height() + kGripStrip, int(m_size.height())));
}

void ResizableSearchList::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The grip is outside the layout, so it is placed by hand: an 18-pixel grip in a 560 by 380
    // frame lands at 540, 361.
    m_grip->move(width() - m_grip->width() - 2, height() - m_grip->height() - 1);
    m_grip->raise();
}
