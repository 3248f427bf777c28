/*
 * Combines a text field and a scale button and reports what the user does through signals; it
 * neither parses nor stores a weight. Enter and leaving the field both lead to a commit, so the
 * receiver asks takeCommit() whether the text is new. Program updates go through showText() and
 * setLook(), which do not emit this widget's textEdited.
 */
#include "retail/sales/weight_box.h"

#include "retail/theme/retail_theme.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

WeightBox::WeightBox(qint64 serial, QWidget* parent) : QWidget(parent), m_serial(serial)
{
    setObjectName(QStringLiteral("weightBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("weightField"));
    m_field->setFixedSize(96, 30);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Focus changes and Enter are picked up in eventFilter() below.
    m_field->installEventFilter(this);
    m_scale = new QToolButton(this);
    m_scale->setObjectName(QStringLiteral("weightScale"));
    m_scale->setAutoRaise(true);
    // Clicking the scale leaves the focus in the field, so it does not trigger left() and a
    // commit.
    m_scale->setFocusPolicy(Qt::NoFocus);
    m_scale->setToolTip(QStringLiteral("Follow the scale"));
    row->addWidget(m_field);
    row->addWidget(m_scale);
    row->addStretch(1);
    // QLineEdit emits textEdited for user edits only, so a reading shown through setText does not
    // clear the remembered commit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        forgetCommit();
        emit textEdited(text);
    });
    connect(m_scale, &QToolButton::clicked, this, &WeightBox::scaleTapped);
    setLook(false, false);
}

bool WeightBox::hasFieldFocus() const
{
    return m_field->hasFocus();
}

// Enter on "1.25" returns true and remembers it; leaving the field with "1.25" then returns false.
// Typing forgets it, so the same text can be committed again. The comparison is textual: "1.250"
// would be new.
bool WeightBox::takeCommit(const QString& text)
{
    if (m_committed && *m_committed == text) {
        return false;
    }
    m_committed = text;
    return true;
}

void WeightBox::showText(const QString& text)
{
    // Skipping an identical text leaves the cursor and selection alone while the user is in the
    // field.
    if (m_field->text() != text) {
        m_field->setText(text);
        m_field->deselect();
    }
}

void WeightBox::setLook(bool armed, bool scaleConnected)
{
    m_armed = armed;
    m_connected = scaleConnected;
    const QColor primary = RetailTheme::primary();
    // Armed takes precedence over the connection state, so an armed icon keeps the primary colour
    // even without a scale.
    const QColor icon = armed            ? primary
                        : scaleConnected ? RetailTheme::bodyText()
                                         : RetailTheme::faintText();
    m_scale->setText(armed ? QStringLiteral("⚖") : QStringLiteral("⚖︎"));
    m_scale->setStyleSheet(QStringLiteral("color:%1;%2").arg(
        icon.name(), armed ? QStringLiteral("font-weight:700;") : QString()));
    // The empty style sheet removes the armed look again.
    m_field->setStyleSheet(
        armed ? QStringLiteral("font-weight:700;color:%1;border:1.5px solid %1;").arg(primary.name())
              : QString());
}

bool WeightBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Sent on every focus gain, including a return from another window, so true can arrive
            // twice with no false between.
            emit focusChanged(true);
            break;
        case QEvent::FocusOut: {
            // The window losing the keyboard to another window or a popup is not leaving the
            // box: the typed weight stays and readings stay blocked until the user moves on.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
                break;
            }
            // Receivers see the focus as gone before the commit signal arrives.
            emit focusChanged(false);
            emit left();
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit enterPressed();
                // Consuming the key keeps it from the line edit and from any parent that reacts to
                // Enter.
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
