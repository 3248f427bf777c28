/*
 * Stacks a title, content and actions in a column, paints its own rounded background and works out
 * its own rectangle for the overlay. Dragging the title handle sends pointer steps to the dialog,
 * which adds them to a clamped offset from the centre. It then has its modal route lay it out
 * again or, without a route, moves itself within its parent. The rectangle is derived from the
 * area's size, the contents' preferred size and that offset.
 */
#include "retail/widgets/r_alert_dialog.h"

#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QLabel>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Wraps the title: shows the move cursor and turns drags into offsets of the dialog.
class AlertTitleHandle : public QWidget {
public:
    AlertTitleHandle(RAlertDialog* dialog, QWidget* title)
        : QWidget(dialog), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("kb_alert_title_handle"));
        setCursor(Qt::SizeAllCursor);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(title);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            // Global coordinates are needed because the handle moves along with the dialog; local
            // ones would shift under the pointer.
            m_last = e->globalPosition();
            m_dragging = true;
        }
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_dragging) {
            const QPointF now = e->globalPosition();
            m_dialog->dragBy(now - m_last);
            // Advances even when the dialog is held at its limit, so it follows at once when the
            // pointer turns back, without first making up the overshoot.
            m_last = now;
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        m_dragging = false;
        e->accept();
    }

private:
    RAlertDialog* m_dialog;
    QPointF m_last;
    bool m_dragging = false;
};

// The painted corners and the shadow share this default, so they match when no radius is given.
constexpr double kAlertRadius = 28;

} // namespace

QSizeF alertDragBounds(double W, double H)
{
    // An 800 by 600 window allows 340 sideways and 260 up or down. A window under 120 wide gives 0
    // instead of a negative bound, which keeps the low end of std::clamp at or below its high end,
    // as it requires.
    return {std::max(0.0, W / 2 - 60), std::max(0.0, H / 2 - 40)};
}

QPointF clampAlertOffset(const QPointF& offset, double W, double H)
{
    const QSizeF b = alertDragBounds(W, H);
    return {std::clamp(offset.x(), -b.width(), b.width()),
            std::clamp(offset.y(), -b.height(), b.height())};
}

RAlertDialog::RAlertDialog(const Fields& fields, QWidget* parent) : QWidget(parent), m_fields(fields)
{
    setObjectName(QStringLiteral("kb_alert_dialog"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const bool hasContent = fields.content != nullptr;
    if (fields.title) {
        m_handle = new AlertTitleHandle(this, fields.title);
        auto* pad = new QVBoxLayout;
        // The default bottom gap is 16 above content and 20 when no content follows.
        pad->setContentsMargins(fields.titlePadding.value_or(QMargins(24, 24, 24, hasContent ? 16 : 20)));
        pad->addWidget(m_handle);
        col->addLayout(pad);
    }
    if (fields.content) {
        QWidget* body = fields.content;
        if (fields.scrollable) {
            body = new FitScrollArea(fields.content, this);
        }
        auto* pad = new QVBoxLayout;
        // Under a title the top padding is 0, because the title's own padding already separates
        // them. The bottom is 24 when the content comes last and 20 above actions.
        pad->setContentsMargins(fields.contentPadding.value_or(
            QMargins(24, fields.title ? 0 : 24, 24, fields.actions.isEmpty() ? 24 : 20)));
        pad->addWidget(body);
        // The stretch gives spare height to the content, not to the title or the buttons.
        col->addLayout(pad, 1);
    }
    if (!fields.actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(fields.actionsPadding.value_or(QMargins(24, 0, 24, 24)));
        row->setSpacing(8);
        row->addStretch(1);
        for (QWidget* a : fields.actions) {
            row->addWidget(a);
        }
        col->addLayout(row);
    }
}

void RAlertDialog::dragBy(const QPointF& delta)
{
    ModalRoute* route = ModalRoute::of(this);
    // The area must be the one the dialog is placed in, since the bounds depend on it: the
    // route's, else the parent's, else the dialog's own size.
    const QSize area = route ? route->size() : (parentWidget() ? parentWidget()->size() : size());
    m_offset = clampAlertOffset(m_offset + delta, area.width(), area.height());
    if (route) {
        route->relayout();
    } else if (parentWidget()) {
        setGeometry(placeIn(parentWidget()->size()));
    }
}

QColor RAlertDialog::backgroundColor() const
{
    // Without a colour of its own the dialog reads the theme at each call, so a repaint after a
    // theme change uses the new background.
    return m_fields.backgroundColor.value_or(ThemeApplier::current().dialogBackground());
}

namespace {

// The width a dialog's wrapping texts would like: their longest paragraph on one line, up to the
// kit's widest alert, plus the dialog's side padding.
int wrappedTextWidth(const QWidget* dialog)
{
    constexpr int kWidestText = 512;
    int widest = 0;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // Labels that do not wrap already count in full in the size hint. isHidden, unlike a test
        // for visibility, still lets in labels that only wait for the dialog to be shown.
        if (!label->wordWrap() || label->isHidden()) {
            continue;
        }
        // Rich text is reduced to its plain words first, otherwise the tags would be measured as
        // text.
        const QString plain = label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())
                                  ? label->text()
                                  : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        for (const QString& line : plain.split(QLatin1Char('\n'))) {
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line) + 2);
        }
    }
    // A longest line of 600 gives 512 + 48 = 560; the 48 is the default side padding of 24 twice.
    return std::min(widest, kWidestText) + 48;
}

} // namespace

QRect RAlertDialog::placeIn(const QSize& area)
{
    // A phone keeps a narrow margin round the dialog; wider windows a roomier one.
    const int side = area.width() < 600 ? 16 : 40;
    const int maxW = std::max(0, area.width() - 2 * side);
    // The window's limit is applied last and wins over the minimum of 280: in an area 290 wide the
    // margins leave 258, and the dialog gets 258.
    const int w = std::min(maxW, std::max({280, sizeHint().width(), wrappedTextWidth(this)}));
    // The width must be settled first, as the height of wrapping text depends on it. The margin
    // above and below is 16 in narrow areas and 24 in wider ones.
    const int h = std::min(std::max(0, area.height() - 2 * std::min(side, 24)), preferredHeightFor(this, w));
    const QPointF centre(area.width() / 2.0 + m_offset.x(), area.height() / 2.0 + m_offset.y());
    return QRect(qRound(centre.x() - w / 2.0), qRound(centre.y() - h / 2.0), w, h);
}

std::optional<OverlayShadow> RAlertDialog::frameShadow() const
{
    return OverlayShadow{QColor(0, 0, 0, 50), QPointF(0, 6), 16,
                         m_fields.radius.value_or(kAlertRadius)};
}

void RAlertDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    const double r = m_fields.radius.value_or(kAlertRadius);
    // Only the rounded shape is filled; the corners outside it are left unpainted.
    p.drawRoundedRect(QRectF(rect()), r, r);
}
