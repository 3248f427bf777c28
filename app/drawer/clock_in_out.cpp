/*
 * Takes a user ID and a password in an overlay dialog and sends them to DrawerProvider as a
 * clock-in or a clock-out. showClockInOutDialog starts a coroutine that opens the dialog; each of
 * the two punch buttons starts another, punch, which checks the fields, shows the processing page,
 * awaits the provider and then closes the dialog or lets the user try again. The dialog can be
 * destroyed while a call is awaited, so these coroutines hold their widget through a QPointer and
 * test it before use.
 */
#include "drawer/clock_in_out.h"

#include "diagnostics/safe_run.h"
#include "help/help_button.h"
#include "provider/drawer_provider.h"
#include "provider/theme_provider.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Both fields come from here, so they share one touch height and one icon style. The icon's colour
// is read from the theme once, at this point.
QLineEdit* clockField(QWidget* parent, const QString& name, const QString& hint,
                      const QString& icon)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(kMinTouchHeight);
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    edit->addAction(asset_icons::icon(icon, theme.primary, 20), QLineEdit::LeadingPosition);
    return edit;
}

} // namespace

ClockInOutDialog::ClockInOutDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ClockInOutDialog"));
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* face = new QWidget(m_stack);
    auto* column = new QVBoxLayout(face);
    column->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(face);
    icon->setPixmap(asset_icons::icon(QStringLiteral("clock"), theme.primary, 28).pixmap(28, 28));
    titleRow->addWidget(icon);
    titleRow->addWidget(new ThemedLabel(
                            QStringLiteral("Clock In / Clock Out"),
                            [](const AppTheme& t) { return DialogTextStyles::getTitle(t); }, face),
                        1);
    titleRow->addWidget(new HelpButton(QStringLiteral("clock_in_out"), false, face));
    column->addLayout(titleRow);
    auto* line = new ThemedLabel(
        QStringLiteral("Enter your User ID and your password to clock in or out"),
        [](const AppTheme& t) { return DialogTextStyles::getBody(t); }, face);
    line->setWordWrap(true);
    column->addWidget(line);

    m_userId = clockField(face, QStringLiteral("clockUserId"), QStringLiteral("Enter User ID..."),
                          QStringLiteral("person"));
    m_userId->setInputMethodHints(Qt::ImhDigitsOnly);
    // punch reads m_typedUserId and not the edit itself, so the ID reaches a punch only through
    // this connection.
    connect(m_userId, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_typedUserId = text; });
    column->addWidget(m_userId);
    m_password = clockField(face, QStringLiteral("clockPassword"),
                            QStringLiteral("Your password..."), QStringLiteral("lock"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText);
    column->addWidget(m_password);

    // The button actions capture this guarded pointer instead of the raw one, because a punch may
    // still be waiting for the provider when the dialog is destroyed.
    QPointer<ClockInOutDialog> self(this);
    m_in = new KitButton(QStringLiteral("Clock In"), KitButton::Variant::Filled,
                         KitButton::Tone::Primary, face);
    m_in->setObjectName(QStringLiteral("clockInButton"));
    m_in->setLeadingIcon(asset_icons::icon(QStringLiteral("arrow_forward"), Qt::white, 18));
    m_in->setAction([self] { diagnostics::safeRun([self] { return punch(self, true); }); });
    m_out = new KitButton(QStringLiteral("Clock Out"), KitButton::Variant::Filled,
                          KitButton::Tone::Primary, face);
    m_out->setObjectName(QStringLiteral("clockOutButton"));
    m_out->setAccent(theme.secondary);
    m_out->setLeadingIcon(asset_icons::icon(QStringLiteral("logout"), Qt::white, 18));
    m_out->setAction([self] { diagnostics::safeRun([self] { return punch(self, false); }); });
    m_cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                             KitButton::Tone::Primary, face);
    m_cancel->setObjectName(QStringLiteral("clockCancel"));
    m_cancel->setLeadingIcon(asset_icons::icon(QStringLiteral("close"), theme.primary, 18));
    m_cancel->setAction([self] {
        if (self) {
            self->finish(false);
        }
    });
    for (KitButton* b : {m_in, m_out}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(b);
    }
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    m_stack->addWidget(face);

    // The page order matters: the entry form was added first and has index 0, this page gets index
    // 1, and setProcessing switches by those numbers.
    auto* processing = new QWidget(m_stack);
    processing->setObjectName(QStringLiteral("clockProcessing"));
    auto* processingColumn = new QVBoxLayout(processing);
    processingColumn->addStretch(1);
    processingColumn->addWidget(DialogComponents::loadingIndicator(QStringLiteral("Processing...")),
                                0, Qt::AlignCenter);
    processingColumn->addStretch(1);
    m_stack->addWidget(processing);
    // The zero delay moves the focus call to a later turn of the event loop, after the constructor
    // has returned.
    QTimer::singleShot(0, m_userId, qOverload<>(&QWidget::setFocus));
}

// A 1000 x 800 window is wider than tall, so the width is 500 and the height at most 480; at 1920
// wide the half, 960, is cut to 520. The floor of 200 is applied to the size hint before the 60 %
// cap, so in a window 300 high the dialog gets at most 180.
QRect ClockInOutDialog::placeIn(const QSize& area)
{
    const double share = area.width() <= area.height() ? 0.9 : 0.5;
    const int width = std::min(static_cast<int>(area.width() * share), 520);
    const int height =
        std::min(static_cast<int>(area.height() * 0.6), std::max(sizeHint().height(), 200));
    return QRect((area.width() - width) / 2, (area.height() - height) / 2, width, height);
}

void ClockInOutDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, ThemeApplier::current().dialogBackground());
}

void ClockInOutDialog::setProcessing(bool on)
{
    m_processing = on;
    m_stack->setCurrentIndex(on ? 1 : 0);
}

// A successful punch hands true to whoever awaits the route, Cancel hands over an invalid
// QVariant. Without a route around it the dialog closes like an ordinary widget.
void ClockInOutDialog::finish(bool done)
{
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(done ? QVariant(true) : QVariant());
    } else {
        close();
    }
}

QCoro::Task<void> ClockInOutDialog::punch(QPointer<ClockInOutDialog> self, bool in)
{
    // A second press during a running punch ends here, so one dialog has at most one request under
    // way.
    if (!self || self->m_processing) {
        co_return;
    }
    if (self->m_typedUserId.isEmpty()) {
        showSnackBar(self.data(), kNeedUserId);
        co_return;
    }
    if (self->m_password->text().isEmpty()) {
        showSnackBar(self.data(), kNeedPassword);
        co_return;
    }
    // The values are copied before the first co_await, so the call does not depend on the fields,
    // one of which is emptied right away.
    const QString userId = self->m_typedUserId;
    QString password = self->m_password->text();
    // The password is the punch's alone: it leaves the field with this attempt.
    self->m_password->clear();
    self->setProcessing(true);
    DrawerProvider& provider = DrawerProvider::instance();
    bool done = false;
    if (in) {
        done = co_await provider.clockIn(userId, password, self.data());
    } else {
        done = co_await provider.clockOut(userId, password, self.data());
    }
    // Overwrites the local string before the check for a living dialog, so this step is also
    // reached when the dialog went away during the call.
    password.fill(QLatin1Char('\0'));
    if (!self) {
        co_return;
    }
    self->setProcessing(false);
    if (done) {
        self->finish(true);
    } else {
        // After a refused punch the user ID is still in its field and only the password has to be
        // typed again.
        self->m_password->setFocus();
    }
}

namespace clockInOut {

namespace {
QCoro::Task<void> runClockDialog(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    ModalOptions options;
    options.dismissible = false;
    const QVariant closed =
        co_await showOverlayDialog(context.data(), new ClockInOutDialog, options);
    (void)closed;
}
} // namespace

void showClockInOutDialog(QWidget* context)
{
    // The context is wrapped in a QPointer before the coroutine starts, so runClockDialog can tell
    // that the widget has gone.
    diagnostics::safeRun([ctx = QPointer<QWidget>(context)] { return runClockDialog(ctx); });
}

} // namespace clockInOut
