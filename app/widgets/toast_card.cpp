/*
 * Lays out and paints a toast card at the bottom of its parent window. The constructor builds the
 * label and the optional button, then place() fits the text and sets the geometry, and does so
 * again whenever the window is resized. The full message stays in a property of the label, because
 * the visible text is cut to the current width.
 */
#include "widgets/toast_card.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kWideWindow = 650;

// Wraps word by word and elides what is left on the last line. simplified() turns the message's
// own line breaks into spaces, so they do not use up lines.
QString elidedToLines(const QString& text, const QFont& font, int width, int lines)
{
    const QFontMetrics fm(font);
    QString out;
    QString rest = text.simplified();
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        if (line == lines - 1) {
            out += fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        int cut = rest.size();
        while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > width) {
            const int space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
            // Steps back one space at a time: "Printer not found" is tried at 17, 11 and then 7
            // characters. A word too wide by itself loses one character at a time.
            cut = space > 0 ? space : cut - 1;
        }
        // At least one character is taken, so the rest shrinks even when the width holds none.
        cut = std::max(cut, 1);
        out += rest.left(cut) + QLatin1Char('\n');
        rest = rest.mid(cut).trimmed();
    }
    return out.trimmed();
}

} // namespace

ToastCard::ToastCard(QWidget* window, const QString& message, const QColor& accent,
                     std::function<void()> onReport)
    : QWidget(window), m_accent(accent)
{
    setObjectName(QStringLiteral("kb_toast"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("kb_toast_text"));
    m_message->setProperty("fullText", message);
    QFont f = m_message->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    m_message->setFont(f);
    QPalette p = m_message->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(0xFF222222));
    m_message->setPalette(p);
    row->addWidget(m_message, 1);
    if (onReport) {
        m_report = new QPushButton(QStringLiteral("Report"), this);
        m_report->setObjectName(QStringLiteral("kb_toast_report"));
        m_report->setFlat(true);
        QPalette bp = m_report->palette();
        bp.setColor(QPalette::ButtonText, accent);
        m_report->setPalette(bp);
        connect(m_report, &QPushButton::clicked, this, [onReport] { onReport(); });
        row->addWidget(m_report);
    }
    window->installEventFilter(this);
    // Comes last because place() reads the label's property and the button's width.
    place();
}

void ToastCard::place()
{
    QWidget* window = parentWidget();
    const bool wide = window->width() >= kWideWindow;
    const int maxWidth = wide ? 520 : 420;
    // A window 800 wide gives a card of 520 at x 140; one 400 wide gives 368 at x 16. The 28 taken
    // off below is the row's left and right margins.
    const int width = std::min(maxWidth, window->width() - 32);
    const int reportWidth = m_report ? m_report->sizeHint().width() + 8 : 0;
    m_message->setText(elidedToLines(m_message->property("fullText").toString(), m_message->font(),
                                     std::max(40, width - 28 - reportWidth), 3));
    // Read after setText(), since the height depends on the number of lines.
    const int height = std::max(48, sizeHint().height());
    const int lift = wide ? 120 : 88;
    setGeometry((window->width() - width) / 2, window->height() - lift - height, width, height);
}

bool ToastCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ToastCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(0xFFF2F2F2);
    fill.setAlphaF(0.9);
    QColor border = m_accent;
    border.setAlphaF(0.28);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the whole one-pixel border, drawn centred on its path, inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
