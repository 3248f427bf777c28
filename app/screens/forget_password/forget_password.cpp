/*
 * Lets a user ask for a password reset: the screen takes an email address, posts it to the backend
 * and shows the answer in a dialog. The button or the Return key leads to send(), which checks the
 * field, waits for requestReset and passes the ResetOutcome to an error or a success dialog.
 * readAnswer alone decides what a status and body mean, and touches neither network nor widgets.
 * The success dialog's button also leaves the screen, while the error dialog keeps it up for
 * another try. The user may leave during a wait, so send() and the success path test a QPointer
 * before going on.
 */
#include "screens/forget_password/forget_password.h"

#include "diagnostics/safe_run.h"
#include "navigator.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "provider/theme_provider.h"
#include "retail/services/pooled_http.h"
#include "screens/login.h"
#include "services/books_server.h"
#include "services/url_controller.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace forget_password {

// Returns the complaint to show under the field; an empty string means the text may be sent, and
// send() relies on that to decide whether to go on.
QString validateEmail(const QString& text)
{
    if (text.isEmpty()) {
        return QStringLiteral("Please enter your email address");
    }
    static const QRegularExpression shape(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    if (!shape.match(text).hasMatch()) {
        return QStringLiteral("Please enter a valid email address");
    }
    return QString();
}

namespace {
// Any JSON value, a bare text included; nullopt when the body is not JSON.
std::optional<QJsonValue> decodeValue(const QByteArray& body)
{
    QJsonParseError error;
    // The brackets turn a bare value into a one-element array, since a JSON document is read here
    // as an array: the body "hi" with its quotes becomes ["hi"].
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size test catches bodies that parse only because of the added brackets: an empty body
    // gives [] with no element, and 1,2 gives two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().first();
}

// The first text of an `email` list; nullopt when it has another shape.
std::optional<QString> firstEmailText(const QJsonValue& email)
{
    // Accepts a plain text as well as a list: "taken" and ["taken","bad"] both give "taken", while
    // [] and [5] give nullopt.
    if (email.isString()) {
        return email.toString();
    }
    if (email.isArray() && !email.toArray().isEmpty() && email.toArray().first().isString()) {
        return email.toArray().first().toString();
    }
    return std::nullopt;
}
} // namespace

// Sorts an answer into success, a message from the backend, or a network error. Status 200 alone
// does not mean success: the body must also have a known shape, and an `email` entry in it marks a
// refusal.
ResetOutcome readAnswer(int status, const QByteArray& body)
{
    const ResetOutcome networkError{false, kNetworkError};
    const std::optional<QJsonValue> value = decodeValue(body);
    if (!value) {
        return networkError;
    }
    // For a value that is not an object this is an empty object, so the lookups below find nothing
    // in it.
    const QJsonObject object = value->toObject();
    if (status == 200) {
        if (value->isString()) {
            // A bare text counts as success only when it equals kFixedAnswer exactly; another
            // wording is reported as a network error.
            return value->toString() == kFixedAnswer ? ResetOutcome{true, kFixedAnswer}
                                                     : networkError;
        }
        if (!value->isObject()) {
            return networkError;
        }
        // Under status 200 an object without `email` is a success, and its `message` is optional.
        if (!object.contains(QStringLiteral("email"))) {
            const QJsonValue message = object.value(QStringLiteral("message"));
            // Absent, null and text are the accepted forms of `message`; a number, list or object
            // there means the answer has an unknown shape.
            if (!message.isUndefined() && !message.isNull() && !message.isString()) {
                return networkError;
            }
            // toString() gives an empty string for an absent or null message, so those cases and
            // an empty text share the default sentence below.
            const QString text = message.toString();
            return {true, text.isEmpty()
                              ? QStringLiteral("Password reset link has been sent to your email.")
                              : text};
        }
        // With `email` present the answer is a failure even at 200, and the first text of that
        // entry is what the user reads.
        const auto first = firstEmailText(object.value(QStringLiteral("email")));
        return first ? ResetOutcome{false, *first} : networkError;
    }
    // For other statuses `message` is looked at before `email`. Once the key exists it decides the
    // result, so {"message":5,"email":"x"} gives the network error, not "x".
    if (value->isObject() && object.contains(QStringLiteral("message"))) {
        const QJsonValue message = object.value(QStringLiteral("message"));
        return message.isString() ? ResetOutcome{false, message.toString()} : networkError;
    }
    if (value->isObject() && object.contains(QStringLiteral("email"))) {
        const auto first = firstEmailText(object.value(QStringLiteral("email")));
        return first ? ResetOutcome{false, *first} : networkError;
    }
    // Reached by valid JSON that has neither key, such as [] with status 500. A body that is not
    // JSON has already left as a network error.
    return {false, QStringLiteral("Failed to send reset link. Please try again.")};
}

// Takes the address by value so that the coroutine owns its copy across the wait. Failures come
// back as a ResetOutcome with success false, in a form the caller can show directly.
QCoro::Task<ResetOutcome> requestReset(QString email)
{
    HttpCall call;
    call.verb = "POST";
    call.url = QUrl(UrlController().baseUrl + QStringLiteral("forget-password"));
    // A public request: no session credential goes with it.
    call.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                    {QByteArrayLiteral("Content-Type"),
                     QByteArrayLiteral("application/x-www-form-urlencoded")}};
    call.body = "email=" + QUrl::toPercentEncoding(email.trimmed());
    call.maxAnswerBytes = 1024 * 1024;
    // Tested before the send, so the typed address does not leave the device for a refused URL.
    // The user sees the ordinary network error and the log holds the reason.
    if (!BooksServer::isSafeAddress(call.url)) {
        qWarning().noquote() << QStringLiteral("[AUTH] Password reset refused: the backend address "
                                               "is neither https nor on this computer");
        co_return ResetOutcome{false, kNetworkError};
    }
    // kRequestLimit is 20,000 ms, so the request is given 20 seconds.
    const HttpAnswer a = co_await PooledHttp::instance().send(call, kRequestLimit);
    // Without an answer there is no status or body to judge, so readAnswer is skipped.
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        co_return ResetOutcome{false, kNetworkError};
    }
    co_return readAnswer(a.status, a.body);
}

} // namespace forget_password

// ---------------------------------------------------------------- the answer dialogs

ResetAnswerDialog::ResetAnswerDialog(bool success, const QString& message, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(success ? QStringLiteral("resetSuccessDialog") : QStringLiteral("resetErrorDialog"));
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    // One colour, green or red, drives the icon, the button's accent and the title's text colour.
    const QColor mark = success ? QColor(0x2E, 0x7D, 0x32) : QColor(0xC6, 0x28, 0x28);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(asset_icons::icon(success ? QStringLiteral("check_circle")
                                              : QStringLiteral("error"),
                                      mark, 56)
                        .pixmap(56, 56));
    column->addWidget(icon);
    auto* title = new QLabel(success ? QStringLiteral("Email Sent!") : QStringLiteral("Error"), this);
    title->setObjectName(QStringLiteral("resetDialogTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPixelSize(22);
    tf.setBold(true);
    title->setFont(tf);
    // The mark goes through toneTextOnSurfaces with the theme, instead of being used raw as it is
    // for the icon.
    setTextColour(title, toneTextOnSurfaces(theme, mark));
    column->addWidget(title);
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("resetDialogMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    setTextColour(text, roles.onSurface);
    column->addWidget(text);
    m_button = new KitButton(success ? QStringLiteral("Back to Login") : QStringLiteral("Try Again"),
                             KitButton::Variant::Filled, KitButton::Tone::Primary, this);
    m_button->setObjectName(QStringLiteral("resetDialogButton"));
    m_button->setAccent(mark);
    // The action is stored in the button, so it holds a QPointer to the dialog, not a bare
    // pointer.
    QPointer<ResetAnswerDialog> self = this;
    m_button->setAction([self] {
        if (self) {
            if (ModalRoute* route = ModalRoute::of(self)) {
                // The value true is what showSuccessDialog later reads to tell this button from
                // another way of closing.
                route->pop(true);
            }
        }
    });
    column->addWidget(m_button);
}

// Gives the dialog's rectangle, centred in the area. A 1000 by 800 area gives width 500 and x 250;
// a 400 wide one gives 90 percent, 360. The height is what the content needs at that width, capped
// at 70 percent of the area, here 560.
QRect ResetAnswerDialog::placeIn(const QSize& area)
{
    const int w = area.width() > 600 ? 500 : area.width() * 9 / 10;
    const int h = std::min(area.height() * 7 / 10, preferredHeightFor(this, w));
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

// A faint black shadow, alpha 60 of 255, moved 6 pixels down.
std::optional<OverlayShadow> ResetAnswerDialog::frameShadow() const
{
    return OverlayShadow{QColor(0, 0, 0, 60), QPointF(0, 6), 16, 16};
}

// Draws only the rounded background; the labels and button are child widgets. The theme is read at
// each paint, while the text colours were fixed in the constructor.
void ResetAnswerDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeProvider::instance().currentTheme().dialogBackground());
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

// ---------------------------------------------------------------- the screen

ForgetPassword::ForgetPassword(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ForgetPassword"));
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The title bar: transparent, a back arrow and the centred title.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 4, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("back"));
    back->setToolTip(QStringLiteral("Back"));
    back->setIcon(asset_icons::icon(QStringLiteral("arrow_back"), roles.onPrimary, 24));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setMinimumSize(kMinTouchHeight, kMinTouchHeight);
    // This is the class's own close(), which pops the route; it hides QWidget::close().
    connect(back, &QToolButton::clicked, this, [this] { close(); });
    auto* title = new QLabel(QStringLiteral("Reset Password"), bar);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    setTextColour(title, roles.onPrimary);
    barRow->addWidget(back);
    barRow->addWidget(title, 1);
    // An empty space on the right as wide as the back button's minimum, so that the title is
    // centred in the bar and not just in the space beside the button.
    barRow->addSpacing(kMinTouchHeight);
    outer->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area and its content stay transparent so that the primary colour filled in by
    // paintEvent shows behind the column.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                                           " { background: transparent; }"));
    auto* content = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(content);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("resetColumn"));
    // On wide windows the column stops growing at 500 pixels and the rest is left as empty space.
    m_column->setMaximumWidth(kColumnMaxWidth);
    centre->addWidget(m_column);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_logo = new QLabel(m_column);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setAlignment(Qt::AlignCenter);
    // The asset name is kept on the label because relayout() reads it back each time it scales the
    // logo.
    m_logo->setProperty("logoName", Login::logoFor(theme.primary));
    column->addWidget(m_logo);
    m_heading = new QLabel(QStringLiteral("Forgot Password?"), m_column);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setAlignment(Qt::AlignCenter);
    setTextColour(m_heading, roles.onPrimary);
    column->addWidget(m_heading);
    auto* note = new QLabel(QStringLiteral("Enter your registered email address and we'll send you "
                                           "a link to reset your password"),
                            m_column);
    note->setObjectName(QStringLiteral("note"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    setTextColour(note, roles.onPrimary);
    column->addWidget(note);

    m_email = new QLineEdit(m_column);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(QStringLiteral("Enter your email address"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->setMinimumHeight(kMinTouchHeight + 4);
    m_email->addAction(asset_icons::icon(QStringLiteral("mail"), roles.onSurfaceMuted, 20),
                       QLineEdit::LeadingPosition);
    column->addWidget(m_email);
    m_error = new QLabel(m_column);
    m_error->setObjectName(QStringLiteral("emailError"));
    m_error->setWordWrap(true);
    // The complaint sits straight on the primary background, so its colour is chosen against
    // theme.primary from a pale red and white.
    setTextColour(m_error, readableOn(theme.primary, {QColor(0xFF, 0xCD, 0xD2), Qt::white}));
    m_error->hide();
    column->addWidget(m_error);

    m_send = new KitButton(QStringLiteral("Send Reset Link"), KitButton::Variant::Filled,
                           KitButton::Tone::Primary, m_column);
    m_send->setObjectName(QStringLiteral("sendResetLink"));
    m_send->setAccent(theme.surface);
    m_send->setMinimumHeight(50);
    // The stored action can be called independently of this constructor, so both lambdas keep a
    // QPointer instead of this.
    QPointer<ForgetPassword> self = this;
    m_send->setAction([self] {
        if (self) {
            diagnostics::safeRun([self] { return self->send(); });
        }
    });
    column->addWidget(m_send);
    // Return in the field goes through the button's click, so both ways of sending share one
    // action.
    connect(m_email, &QLineEdit::returnPressed, m_send, &KitButton::click);

    auto* backToLogin = new QToolButton(m_column);
    backToLogin->setObjectName(QStringLiteral("backToLogin"));
    backToLogin->setText(QStringLiteral("Back to Login"));
    backToLogin->setIcon(asset_icons::icon(QStringLiteral("arrow_back"), roles.onPrimary, 18));
    backToLogin->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    backToLogin->setAutoRaise(true);
    backToLogin->setMinimumHeight(kMinTouchHeight);
    backToLogin->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent;"
                                              " border: none; font-weight: 600; }")
                                   .arg(roles.onPrimary.name()));
    connect(backToLogin, &QToolButton::clicked, this, [this] { close(); });
    column->addWidget(backToLogin, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Has to come last: relayout() uses the scroll content, the heading and the logo without null
    // checks.
    relayout();
}

// A tenth of the width from 600 up, otherwise a fixed 24: 1000 gives 100, 600 gives 60 and 599
// gives 24.
int ForgetPassword::sideMarginFor(int width)
{
    return width >= 600 ? width / 10 : 24;
}

// Measures the top-level window, as relayout() does, not this widget's own width.
int ForgetPassword::sideMargin() const
{
    return sideMarginFor(window() ? window()->width() : width());
}

// Applies everything that depends on the width, with 600 as the border between the two sizes. It
// runs at construction and after each resize.
void ForgetPassword::relayout()
{
    const int w = window() ? window()->width() : width();
    const bool wide = w >= 600;
    if (auto* centre = qobject_cast<QHBoxLayout*>(m_scroll->widget()->layout())) {
        const int side = sideMarginFor(w);
        centre->setContentsMargins(side, 32, side, 32);
    }
    QFont f = m_heading->font();
    f.setPixelSize(wide ? 32 : 28);
    f.setBold(true);
    m_heading->setFont(f);
    const QString logoName = m_logo->property("logoName").toString();
    // The logo is scaled from the original bytes each time, so repeated resizing does not blur it
    // further. If the asset can't be read or decoded, the label keeps what it had.
    if (const auto bytes = platform::assets().read(logoName)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(*bytes)) {
            m_logo->setPixmap(pixmap.scaled(wide ? 180 : 140, wide ? 130 : 100,
                                            Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
}

void ForgetPassword::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void ForgetPassword::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ThemeProvider::instance().currentTheme().primary);
}

// Keeps the flag that send() tests and the button's look and enabled state in step, so change them
// through here.
void ForgetPassword::setLoading(bool loading)
{
    m_isLoading = loading;
    m_send->setLoading(loading);
    m_send->setEnabled(!loading);
}

// Pops the navigator without a value. The success path calls it only after its dialog has closed,
// so the dialog is no longer the top route.
void ForgetPassword::close()
{
    // The sign-in screen shows nothing for the empty result.
    navigatorKey().pop();
}

QCoro::Task<void> ForgetPassword::send()
{
    // Ignores a second start while a request is under way, whichever way it was triggered.
    if (m_isLoading) {
        co_return;
    }
    const QString complaint = forget_password::validateEmail(m_email->text());
    // Set on each attempt, so a valid address also clears and hides an earlier complaint.
    m_error->setText(complaint);
    m_error->setVisible(!complaint.isEmpty());
    if (!complaint.isEmpty()) {
        co_return;
    }
    QPointer<ForgetPassword> self = this;
    setLoading(true);
    const QString email = m_email->text();
    const ResetOutcome outcome = co_await forget_password::requestReset(email);
    // The screen may have been destroyed during the request; from here members are reached through
    // self.
    if (!self) {
        co_return;
    }
    if (outcome.success) {
        // The dialog task is started but not awaited, so the loading state below ends while the
        // dialog is still open, not when it closes.
        self->showSuccessDialog(outcome.message);
    } else {
        self->showErrorDialog(outcome.message);
    }
    if (self) {
        self->setLoading(false);
    }
}

// Can be dismissed without the button, and its result is ignored: either way the user is back at
// the form with the typed address still there.
QCoro::Task<void> ForgetPassword::showErrorDialog(QString message)
{
    ModalOptions options;
    options.dismissible = true;
    co_await showOverlayDialog(this, new ResetAnswerDialog(false, message), options);
}

QCoro::Task<void> ForgetPassword::showSuccessDialog(QString message)
{
    QPointer<ForgetPassword> self = this;
    ModalOptions options;
    // Not dismissible, so the user leaves through the button, whose pop(true) sets closedBy.
    options.dismissible = false;
    const QVariant closedBy =
        co_await showOverlayDialog(this, new ResetAnswerDialog(true, message), options);
    // An empty QVariant converts to false, so a dialog closed without a result leaves the screen
    // open.
    if (self && closedBy.toBool()) {
        self->close();
    }
}
