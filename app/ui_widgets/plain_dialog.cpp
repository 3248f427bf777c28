/*
 * Lays a dialog over a host widget as its child and hands the answer to a coroutine. Buttons,
 * presses outside the panel, Escape and destruction all lead to one finished() signal, with m_done
 * guarding against a second. showPlainDialog() connects that signal to a relay and suspends until
 * the relay holds a result. The dialog belongs to its host and is deleted on closing, while the
 * relay belongs to the coroutine, so the answer can outlive the dialog.
 */
#include "ui_widgets/plain_dialog.h"

#include "navigator.h"

#include <QCoroSignal>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Carries the dialog's answer to its awaiting coroutine on a later turn of the event loop, so
// the coroutine never resumes inside the dialog's own destructor.
class PlainDialogRelay final : public QObject {
    Q_OBJECT
public:
    // Kept beside the signal so that the waiting loop can test for an answer whatever ended its
    // wait.
    std::optional<int> result;

    void take(int r)
    {
        if (!result) {
            // Stored before done() is emitted, because the coroutine may resume inside the emit
            // and reads it at once. Later answers are ignored.
            result = r;
            emit done();
        }
    }

signals:
    void done();
};

QString buttonStyle(const QColor& accent)
{
    // An empty style sheet leaves the button with its normal palette look.
    if (!accent.isValid()) {
        return {};
    }
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                          "border-radius: 6px; padding: 10px 18px; font-weight: 600; }")
        .arg(accent.name());
}

} // namespace

PlainDialog::PlainDialog(QWidget* host, PlainDialogSpec spec)
    : QWidget(host), m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("PlainDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("panel"));
    m_panel->setAutoFillBackground(true);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setMaximumWidth(520);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    if (!m_spec.icon.isEmpty()) {
        auto* icon = new QLabel(m_spec.icon, m_panel);
        icon->setObjectName(QStringLiteral("icon"));
        if (m_spec.accent.isValid()) {
            icon->setStyleSheet(QStringLiteral("color: %1;").arg(m_spec.accent.name()));
        }
        titleRow->addWidget(icon);
    }
    auto* title = new QLabel(m_spec.title, m_panel);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* text = new QLabel(m_spec.text, m_panel);
    text->setObjectName(QStringLiteral("text"));
    text->setWordWrap(true);
    column->addWidget(text);
    if (!m_spec.note.isEmpty()) {
        auto* note = new QLabel(m_spec.note, m_panel);
        note->setObjectName(QStringLiteral("note"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: grey; font-style: italic;"));
        QFont noteFont = note->font();
        noteFont.setPointSizeF(noteFont.pointSizeF() * 0.9);
        note->setFont(noteFont);
        column->addWidget(note);
    }

    auto* buttonRow = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right. With full-width buttons it is left out
    // and each button gets stretch 1, sharing the row.
    if (!m_spec.fullWidthButtons) {
        buttonRow->addStretch();
    }
    for (int i = 0; i < m_spec.buttons.size(); ++i) {
        auto* b = new QPushButton(m_spec.buttons.at(i), m_panel);
        b->setObjectName(QStringLiteral("button%1").arg(i));
        b->setStyleSheet(buttonStyle(m_spec.accent));
        connect(b, &QPushButton::clicked, this, [this, i] { press(i); });
        buttonRow->addWidget(b, m_spec.fullWidthButtons ? 1 : 0);
    }
    column->addLayout(buttonRow);

    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(m_panel, 0, Qt::AlignHCenter);
    outer->addStretch();

    if (host) {
        // The dialog is not in the host's layout, so it watches the host's resize events to keep
        // covering it.
        host->installEventFilter(this);
    }
}

PlainDialog::~PlainDialog()
{
    // Whoever waits hears of it even when the screen under the dialog goes first.
    if (!m_done) {
        // Only reached when finish() has not run, for instance when the host is deleted with the
        // dialog still open.
        m_done = true;
        emit finished(-1);
    }
}

void PlainDialog::open()
{
    if (QWidget* host = parentWidget()) {
        setGeometry(host->rect());
    }
    show();
    raise();
    setFocus();
}

void PlainDialog::press(int button)
{
    // Late presses and bad indexes do nothing: with two buttons, 0 and 1 count and 2 is ignored.
    if (m_done || button < 0 || button >= m_spec.buttons.size()) {
        return;
    }
    if (m_spec.onPress) {
        m_spec.onPress(button);
    }
    // When closeOnPress is false the press ends with onPress. No finished() is sent, so a
    // coroutine awaiting the dialog goes on waiting.
    if (m_spec.closeOnPress) {
        finish(button);
    }
}

void PlainDialog::tapOutside()
{
    if (m_spec.dismissible) {
        finish(-1);
    }
}

void PlainDialog::finish(int result)
{
    if (m_done) {
        return;
    }
    // Set before the signal and the close, so a slot that calls back into press() or tapOutside()
    // cannot finish it again, and the destructor does not add a -1.
    m_done = true;
    emit finished(result);
    close();
}

bool PlainDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The base class does not consume the event, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void PlainDialog::mousePressEvent(QMouseEvent* event)
{
    // Presses on bare parts of the panel reach this handler too, so the position decides. The
    // panel is a direct child, so its geometry and the event use the same coordinates.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        tapOutside();
    }
    event->accept();
}

void PlainDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape shares the outside press's path, so it also does nothing when the dialog is not
        // dismissible.
        tapOutside();
    }
    event->accept(); // nothing reaches the screen underneath
}

void PlainDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Black at alpha 110 of 255 dims the host to a little over half its brightness.
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

QWidget* rootDialogHost()
{
    QWidget* screen = navigatorKey().currentScreen();
    return screen ? screen->window() : nullptr;
}

QList<PlainDialog*> plainDialogsOver(const QWidget* host)
{
    QList<PlainDialog*> out;
    if (!host) {
        return out;
    }
    for (QObject* child : host->children()) {
        // Only direct children of the host are examined. isOpen() leaves out a dialog that has
        // finished but is still awaiting deletion.
        auto* d = qobject_cast<PlainDialog*>(child);
        if (d && d->isOpen()) {
            out.append(d);
        }
    }
    return out;
}

QCoro::Task<int> showPlainDialog(QWidget* host, PlainDialogSpec spec)
{
    if (!host) {
        co_return -1;
    }
    // Lives in the coroutine's frame, so it stays valid through each suspension and goes when the
    // coroutine ends.
    auto relay = std::make_unique<PlainDialogRelay>();
    auto* dialog = new PlainDialog(host, std::move(spec));
    // A queued connection copies the number into an event for the relay, so it arrives even if the
    // dialog is destroyed in the meantime.
    QObject::connect(dialog, &PlainDialog::finished, relay.get(), &PlainDialogRelay::take,
                     Qt::QueuedConnection);
    dialog->open();
    // A user may take any time to answer: wait in long slices until the relay has the answer.
    while (!relay->result) {
        // This returns on the signal or after an hour. The return value does not matter, as the
        // loop tests the relay's result and waits again if there is none.
        const auto woke = co_await qCoro(relay.get(), &PlainDialogRelay::done, std::chrono::hours(1));
        (void)woke;
    }
    co_return *relay->result;
}

#include "plain_dialog.moc"
