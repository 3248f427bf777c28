/*
 * Shows a one-line serial input with a small verdict label at its end. The owner pushes text and a
 * look in through show(), while typing, commits and focus changes go out as signals, so no verdict
 * is worked out here. An event filter on the inner line edit produces the commit and focus
 * signals. paintLook() draws from m_look and the field's current focus, so it runs again when
 * either changes; between paints a timer turns the spinner.
 */
#include "retail/sales/invoice_serial_field.h"

#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

const QColor kGreen(0x0B, 0x8A, 0x5C);
const QColor kAmber(0xB4, 0x53, 0x09);
const QColor kRed(0xC2, 0x2F, 0x2F);

// A verdict's colour wins over focus: a red field stays red while the user types in it. Only the
// neutral tone tells focused from unfocused.
QColor toneColour(line_trace::Tone tone, bool focused)
{
    switch (tone) {
    case line_trace::Tone::green: return kGreen;
    case line_trace::Tone::amber: return kAmber;
    case line_trace::Tone::red: return kRed;
    case line_trace::Tone::neutral: break;
    }
    return focused ? RetailTheme::primary() : RetailTheme::line();
}

} // namespace

InvoiceSerialField::InvoiceSerialField(qint64 lineSerial, QWidget* parent)
    : QWidget(parent), m_lineSerial(lineSerial)
{
    setObjectName(QStringLiteral("serialCell"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("serialField"));
    m_field->setPlaceholderText(line_trace::kSerialHint);
    // Keys and focus events go to the inner line edit, not to this widget, so the filter has to
    // sit on m_field.
    m_field->installEventFilter(this);
    m_end = new QLabel(this);
    m_end->setObjectName(QStringLiteral("serialEnd"));
    m_end->setAlignment(Qt::AlignCenter);
    m_end->setMinimumWidth(18);
    row->addWidget(m_field, 1);
    row->addWidget(m_end);
    setFocusProxy(m_field);
    m_spin = new QTimer(this);
    m_spin->setInterval(120);
    // Four frames at 120 ms make one turn in about half a second. The timer runs only while the
    // look asks for the spinner.
    connect(m_spin, &QTimer::timeout, this, [this] {
        static const QString frames[] = {QStringLiteral("◐"), QStringLiteral("◓"),
                                         QStringLiteral("◑"), QStringLiteral("◒")};
        m_spinStep = (m_spinStep + 1) % 4;
        m_end->setText(frames[m_spinStep]);
    });
    // textEdited fires for the user's changes but not for setText(), so a text pushed in by show()
    // does not come back as an edit.
    connect(m_field, &QLineEdit::textEdited, this, &InvoiceSerialField::edited);
    paintLook();
}

void InvoiceSerialField::show(const QString& text, const line_trace::SerialLook& look)
{
    // While the field has focus the user's typing stands.
    if (!m_field->hasFocus() && m_field->text() != text) {
        // An equal text is not set again, because setText() moves the cursor to the end and drops
        // the undo history.
        m_field->setText(text);
    }
    // The look is taken even while the field has focus, so a verdict can change under the user's
    // cursor.
    m_look = look;
    paintLook();
}

void InvoiceSerialField::paintLook()
{
    using line_trace::End;
    const QColor border = toneColour(m_look.border, m_field->hasFocus());
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; "
                                          "padding: 2px 6px; }")
                               .arg(border.name()));
    setToolTip(m_look.tooltip);
    m_field->setToolTip(m_look.tooltip);
    // Everything an earlier look may have left is cleared first. Without this the spinner would
    // keep overwriting a later icon, and the count's style would stay on the label.
    m_spin->stop();
    m_end->setPixmap({});
    m_end->setText({});
    m_end->setStyleSheet({});
    const auto iconOf = [this](const QString& name, const QColor& colour) {
        m_end->setPixmap(asset_icons::icon(name, colour, 16).pixmap(16, 16));
    };
    switch (m_look.end) {
    case End::spinner:
        m_end->setText(QStringLiteral("◐"));
        m_spin->start();
        break;
    case End::verified: iconOf(QStringLiteral("check_circle"), kGreen); break;
    case End::blocked: iconOf(QStringLiteral("do_not_disturb"), kRed); break;
    case End::cloudOff: iconOf(QStringLiteral("signal_off"), kAmber); break;
    case End::count:
        m_end->setText(m_look.countText);
        m_end->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                                 .arg((m_look.countAmber ? kAmber : kGreen).name()));
        break;
    case End::nothing: break;
    }
    m_end->setVisible(m_look.end != End::nothing);
}

bool InvoiceSerialField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                emit committed();
                // The key is consumed here, so it does not travel on to a parent, such as a dialog
                // with a default button. Focus stays in the field, so leaving it later commits
                // again.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            paintLook();
            emit focusChanged(true);
        } else if (event->type() == QEvent::FocusOut) {
            paintLook();
            emit focusChanged(false);
            const auto* focus = static_cast<QFocusEvent*>(event);
            // A context menu or a switch to another window takes the focus without the user
            // leaving the cell, so neither commits. focusChanged(false) has gone out all the same.
            if (focus->reason() != Qt::PopupFocusReason &&
                focus->reason() != Qt::ActiveWindowFocusReason) {
                emit committed();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
