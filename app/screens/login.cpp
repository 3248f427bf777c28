/*
 * Shows the sign-in screen and passes what is typed to the shared LoginState, which does the
 * authentication. The screen has two views, the form and a syncing view, and one of them shows at
 * a time. LoginState answers through a LoginScreenView, which turns its calls into field texts,
 * messages, dialogs and finally the home. The first time it is shown, the screen starts a server
 * check and a credential fill side by side; for a company with a saved password the fill ends in
 * an automatic sign-in. Those coroutines hold the screen weakly and test it again after waiting.
 */
#include "screens/login.h"

#include "security/two_factor_dialog.h"

#include "admin/services/staff_login_rules.h"
#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "helpers/secure_auth_helper.h"
#include "navigator.h"
#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/url_opener.h"
#include "provider/theme_provider.h"
#include "screens/dashboard_module.h"
#include "screens/forget_password/forget_password.h"
#include "screens/login_dialogs.h"
#include "screens/login_state.h"
#include "screens/login_view.h"
#include "services/books_server.h"
#include "services/company_registry.h"
#include "services/terminal_identity.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

#include <cmath>

namespace {

const QString kSyncingHeading = QStringLiteral("Syncing Data...");
const QString kSyncingText =
    QStringLiteral("Please wait while your data is being downloaded from the Cloud Server. It "
                   "may take some time based on your internet connection.");
const QString kDefaultLegalNotice = QStringLiteral("© KavroBooks. All rights reserved.");
const QString kDefaultSupportContact = QStringLiteral("Need help? Contact your administrator.");
const QColor kNoticeAmber(0xFF, 0xA0, 0x00);

// False for a destroyed screen as well as for a hidden one, so a caller that has waited needs just
// this test before touching the screen or opening a dialog.
bool screenShown(const QPointer<Login>& screen)
{
    return screen && screen->isVisible();
}

// A missing setting, an empty one and one made of spaces all give the fallback.
QString settingOr(const QString& key, const QString& fallback)
{
    const QString v = platform::preferences().getString(key).value_or(QString()).trimmed();
    return v.isEmpty() ? fallback : v;
}

// Keeps the scheme, host and port of the backend's base URL and replaces the rest. With a base
// path of /api/v1, "register" gives the path /register, not /api/v1/register.
QUrl backendHostPath(const QString& path)
{
    QUrl base(BooksServer::baseUrl());
    base.setPath(QLatin1Char('/') + path);
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

// Tests the screen itself, so callers can await it after a slow request. If the user has moved on,
// no dialog appears.
QCoro::Task<void> showServerOfflineOn(QPointer<Login> screen)
{
    if (!screenShown(screen)) {
        co_return;
    }
    co_await login_dialogs::showServerOffline(screen);
}

// Asks a client till's own server for a sign of life. Other kinds of till, and a client with no
// server URL stored, return without sending a request.
QCoro::Task<void> checkServerAvailability(QPointer<Login> screen)
{
    const QString appType = co_await AppTypeDetector::instance().getAppType();
    const QString serverUrl = platform::preferences()
                                  .getString(AppTypeDetector::kServerUrlKey)
                                  .value_or(QString());
    if (appType != AppTypeDetector::kClient || serverUrl.isEmpty()) {
        co_return;
    }
    const QUrl url(serverUrl + QStringLiteral("/api/health"));
    HttpHeaders headers{{"Content-Type", "application/json"}};
    const std::chrono::milliseconds limit = LoginState::Limits{}.health;
    const HttpAnswer answer =
        co_await LoginState::instance()._authGet(url, std::move(headers), limit);
    // No answer in time and an answer other than 200 are treated alike: a server that replies 503
    // is reported as offline too.
    if (answer.outcome != HttpAnswer::Outcome::Answered || answer.status != 200) {
        co_await showServerOfflineOn(screen);
    }
}

// Remembered credentials into the form; old ones from the legacy table move to the secure store.
QCoro::Task<void> getUser(QPointer<Login> screen)
{
    // With the option off, neither store is read and the form stays as it is.
    if (!SecureAuthHelper::isRememberMeEnabled()) {
        co_return;
    }
    const std::optional<QString> username = co_await SecureAuthHelper::getSavedUsername();
    const std::optional<QString> password = co_await SecureAuthHelper::getSavedPassword();
    // Both halves are needed. A username without its password counts as nothing saved and leads to
    // the legacy table.
    if (username && password) {
        // The reads above can suspend, so the screen may be gone by now.
        if (screen) {
            screen->fillForm(*username, *password);
        }
    } else {
        const std::optional<std::pair<QString, QString>> legacy =
            co_await LoginState::legacyRememberedLogin();
        if (legacy) {
            if (screen) {
                screen->fillForm(legacy->first, legacy->second);
            }
            // Moving the pair does not depend on the screen: it goes on even if the user has left,
            // so it need not be started again next time.
            co_await SecureAuthHelper::saveCredentials(legacy->first, legacy->second);
            // Reads the password back instead of trusting the save. If the store returned nothing
            // or another value, the legacy rows stay and the move is tried again on a later
            // opening.
            const std::optional<QString> kept = co_await SecureAuthHelper::getSavedPassword();
            // The old rows go only once the secure store holds the pair.
            if (kept && *kept == legacy->second) {
                co_await LoginState::emptyLegacyRememberedLogin();
            }
        }
    }
    // The tick mirrors the stored option, so it is set even when no credentials were found.
    if (screen) {
        screen->setRemember(true);
    }
}

// Remembered credentials go in first and the chosen company's go over them, so the company wins.
// Sign-in starts by itself only when the company has both a username and a saved password.
QCoro::Task<void> initCredentialsAndMaybeAutoLogin(QPointer<Login> screen,
                                                   std::optional<Login::Company> company)
{
    co_await getUser(screen);
    if (!company || !screen) {
        co_return;
    }
    std::optional<QString> saved;
    // Without a positive business id there is nothing to look up, and the company is treated as
    // having no saved password.
    if (company->businessId > 0) {
        saved = co_await CompanyRegistry::password(company->businessId);
    }
    if (!screen) {
        co_return;
    }
    // An absent password clears the field. Otherwise the remembered password of another account
    // would remain beside this company's username.
    screen->fillForm(company->username, saved.value_or(QString()));
    if (screen->isVisible()) {
        // Replaces the tick set by getUser(), so it now tells whether this company's password is
        // stored.
        screen->setRemember(saved.has_value());
    }
    if (!saved || company->username.isEmpty()) {
        co_return;
    }
    const std::chrono::milliseconds delay(Login::kAutoSignInDelayMs);
    // The pause gives the user time to see the filled form or leave it. Leaving or hiding the
    // screen in that time cancels the sign-in.
    co_await platform::clock().sleep(delay);
    if (!screenShown(screen)) {
        co_return;
    }
    // Reads the fields again at this point, so changes typed during the pause are the ones sent.
    screen->submit();
}

// `running` points into the Login object, so it is written only after the weak pointer shows that
// the object still exists. Clearing it lets the Enter key start another attempt.
QCoro::Task<void> keyboardSignIn(QPointer<Login> screen, bool* running)
{
    co_await LoginState::instance()._authenticate();
    if (screen) {
        *running = false;
    }
}

// The object name is the handle by which a label is found later, so it has to stay unique within
// the screen.
QLabel* textLabel(const QString& text, const char* name, QWidget* parent, int px, bool bold)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// Colours every text and control of the screen for its primary-coloured background: texts and
// outlines in the theme's text-on-primary role, LOG IN filled in the surface colour with the
// primary colour (made readable there) as its label, and every control a finger can hit.
void styleOnPrimary(QWidget* root, const AppTheme& theme)
{
    // Works on the widgets that exist at the time of the call, so it must run after both views are
    // built; anything added later keeps the default look.
    const ThemeTextRoles roles = textRoles(theme);
    const QString onPrimary = roles.onPrimary.name();
    for (QLabel* label : root->findChildren<QLabel*>()) {
        setTextColour(label, roles.onPrimary);
    }
    // The fields are touch height too, with room for their leading icons.
    for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
        field->setMinimumHeight(kMinTouchHeight);
    }
    for (QCheckBox* box : root->findChildren<QCheckBox*>()) {
        box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; min-height: %2px; }")
                               .arg(onPrimary)
                               .arg(kMinTouchHeight));
    }
    const QString flat = QStringLiteral(
        "QPushButton, QToolButton { color: %1; background: transparent; border: none;"
        " min-height: %2px; padding: 0 8px; font-weight: 600; text-decoration: underline; }"
        "QPushButton:hover, QPushButton:pressed, QPushButton:focus"
        " { color: %1; background: transparent; }"
        "QPushButton:disabled, QToolButton:disabled { color: %1; text-decoration: none; }");
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        // Flat marks the buttons that look like links. LOG IN and the passkey button are not flat
        // and get their own styles below.
        if (b->isFlat()) {
            b->setStyleSheet(flat.arg(onPrimary).arg(kMinTouchHeight));
        }
    }
    for (QToolButton* b : root->findChildren<QToolButton*>()) {
        // A field's own icon button is a tool button too: it keeps the field's look.
        if (qobject_cast<QLineEdit*>(b->parentWidget())) {
            continue;
        }
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent;"
                                        " border: 1px solid %1; border-radius: 12px;"
                                        " min-height: %2px; padding: 0 12px; }")
                             .arg(onPrimary)
                             .arg(kMinTouchHeight - 2));
    }
    if (auto* logIn = root->findChild<QPushButton*>(QStringLiteral("logIn"))) {
        logIn->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                           " min-height: 48px; font-size: 16px; font-weight: 700; }"
                           "QPushButton:pressed { background: %3; }")
                .arg(theme.surface.name(), adjustedOn(theme.primary, {theme.surface}).name(),
                     theme.surfaceVariant.name()));
    }
    if (auto* passkey = root->findChild<QPushButton*>(QStringLiteral("passkey"))) {
        passkey->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid %1;"
                           " border-radius: 12px; min-height: 44px; font-size: 15px; font-weight: 600; }")
                .arg(onPrimary));
    }
}

} // namespace

// The screen's side of the sign-in: the syncing view, field messages, toasts, the kit's dialogs
// and the home through the root navigator.
class LoginScreenView final : public LoginView {
public:
    // Holds a plain pointer to the screen it belongs to and reaches into its private widgets, so
    // it must not be used once that screen is gone.
    explicit LoginScreenView(Login* screen) : LoginView(screen), m_screen(screen) {}

    bool isShown() const override { return m_screen->isVisible(); }
    void setBusy(bool busy) override { m_screen->setBusyView(busy); }
    void showFields(const QString& username, const QString& password) override
    {
        m_screen->m_username->setText(username);
        m_screen->m_password->setText(password);
        // Text set by code does not raise textEdited, so the handle chip has to be brought up to
        // date by hand.
        m_screen->refreshHandle();
    }
    void showFieldErrors(const QString& usernameError, const QString& passwordError) override
    {
        // Joins the two messages on one line. With one of them empty, trimming removes the spare
        // space; with both empty, the status line is cleared.
        const QString text = (usernameError + QLatin1Char(' ') + passwordError).trimmed();
        m_screen->m_status->setText(text);
    }
    void showFailure(const QString& text) override
    {
        // The toast passes, while the status line keeps the reason in view until the next attempt
        // starts.
        m_screen->m_status->setText(text);
        CommonFunctions::toastMsg(text, m_screen);
    }
    void showServerOffline() override
    {
        // The caller cannot wait for a void call, so the dialog runs as a task of its own with a
        // weak pointer to the screen.
        QPointer<Login> screen(m_screen);
        diagnostics::safeRun([screen] { return showServerOfflineOn(screen); });
    }
    QCoro::Task<void> showVerifyEmail(QString email,
                                      std::function<QCoro::Task<QString>()> resend) override
    {
        return login_dialogs::showVerifyEmail(m_screen, std::move(email), std::move(resend));
    }
    QCoro::Task<void> showSyncFailures(QStringList failures) override
    {
        return login_dialogs::showSyncFailures(m_screen, std::move(failures));
    }
    QCoro::Task<std::optional<QString>> askTwoFactor(QJsonObject challenge,
                                                     QString signInName) override
    {
        auto dialog = TwoFactorDialog::show(m_screen, std::move(challenge), std::move(signInName));
        auto ticket = co_await std::move(dialog);
        co_return ticket;
    }
    QWidget* dialogHost() const override { return m_screen; }
    void openHome() override
    {
        // Replaces the whole route stack, so going back from the home does not lead to the sign-in
        // form.
        navigatorKey().replaceAll([] { return new DashboardModule; });
    }

private:
    Login* m_screen;
};

// The build order is fixed: the syncing view copies the form's logo, styling needs both views, and
// LoginState is attached last because it may call the view, which uses these widgets.
Login::Login(bool canGoBack, QString banner, std::optional<Company> company, QWidget* parent)
    : QWidget(parent), m_canGoBack(canGoBack), m_banner(std::move(banner)),
      m_company(std::move(company))
{
    setObjectName(QStringLiteral("Login"));
    // The screen stands on the theme's primary colour; the logo is chosen to stay readable on it.
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.primary);
    pal.setColor(QPalette::WindowText, textRoles(theme).onPrimary);
    setPalette(pal);
    // Without this, Qt does not paint the palette's window colour for a plain child widget.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildForm();
    buildSyncing();
    layout->addWidget(m_formView);
    layout->addWidget(m_syncing);
    // Must stay after buildForm() and buildSyncing(), because it searches for their widgets.
    styleOnPrimary(this, theme);

    m_view = new LoginScreenView(this);
    LoginState& state = LoginState::instance();
    state.attach(m_view);
    // LoginState outlives the screen. A new form therefore starts with the username it still
    // holds, and opens on the syncing view if a sign-in is already running.
    m_username->setText(state.username());
    setBusyView(state.busy());
    refreshHandle();

}

Login::~Login() = default;

void Login::buildForm()
{
    m_formView = new QScrollArea(this);
    m_formView->setObjectName(QStringLiteral("loginForm"));
    m_formView->setWidgetResizable(true);
    m_formView->setFrameShape(QFrame::NoFrame);
    // The viewport paints no background of its own, so it does not cover the screen's primary
    // colour.
    m_formView->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageLayout = new QHBoxLayout(page);
    m_column = new QWidget(page);
    m_column->setObjectName(QStringLiteral("loginColumn"));
    // On wide screens the form stops growing here, whatever margins applyWidth() sets around it.
    m_column->setMaximumWidth(kFormMaxWidth);
    pageLayout->addWidget(m_column);
    m_formView->setWidget(page);

    auto* form = new QVBoxLayout(m_column);
    m_logo = new QLabel(m_column);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setAlignment(Qt::AlignCenter);
    const QString logoName = logoFor(ThemeProvider::instance().currentTheme().primary);
    m_logo->setProperty("logoName", logoName);
    // A logo that cannot be read or decoded leaves an empty label, and the form works without it.
    if (const auto bytes = platform::assets().read(logoName)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(*bytes)) {
            m_logo->setPixmap(pixmap.scaledToHeight(72, Qt::SmoothTransformation));
        }
    }
    form->addWidget(m_logo);
    form->addWidget(textLabel(QStringLiteral("Welcome Back"), "heading", m_column, 26, true));
    form->addWidget(textLabel(QStringLiteral("Sign in to your KavroBooks account"), "subheading",
                              m_column, 14, false));
    // The banner is also shown as a passing notice by showEvent(); this copy stays on the form.
    if (!m_banner.isEmpty()) {
        form->addWidget(textLabel(m_banner, "banner", m_column, 13, false));
    }

    auto* userRow = new QHBoxLayout;
    m_username = new QLineEdit(m_column);
    m_username->setObjectName(QStringLiteral("username"));
    const QColor fieldIcon = textRoles(ThemeProvider::instance().currentTheme()).onSurfaceMuted;
    m_username->addAction(asset_icons::icon(QStringLiteral("person"), fieldIcon, 20),
                          QLineEdit::LeadingPosition);
    // Gets its text and visibility from refreshHandle(), which the constructor calls once the form
    // exists.
    m_chip = new QToolButton(m_column);
    m_chip->setObjectName(QStringLiteral("handleChip"));
    userRow->addWidget(m_username, 1);
    userRow->addWidget(m_chip);
    form->addLayout(userRow);

    auto* passwordRow = new QHBoxLayout;
    m_password = new QLineEdit(m_column);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->addAction(asset_icons::icon(QStringLiteral("lock"), fieldIcon, 20),
                          QLineEdit::LeadingPosition);
    auto* eye = new QToolButton(m_column);
    eye->setObjectName(QStringLiteral("showPassword"));
    eye->setCheckable(true);
    eye->setText(QStringLiteral("Show"));
    passwordRow->addWidget(m_password, 1);
    passwordRow->addWidget(eye);
    form->addLayout(passwordRow);

    auto* rememberRow = new QHBoxLayout;
    m_remember = new QCheckBox(QStringLiteral("Remember me"), m_column);
    m_remember->setObjectName(QStringLiteral("remember"));
    auto* forgot = new QPushButton(QStringLiteral("Forgot Password?"), m_column);
    forgot->setObjectName(QStringLiteral("forgotPassword"));
    forgot->setFlat(true);
    connect(forgot, &QPushButton::clicked, this,
            [] { navigatorKey().push([] { return new ForgetPassword; }); });
    rememberRow->addWidget(m_remember);
    rememberRow->addStretch();
    rememberRow->addWidget(forgot);
    form->addLayout(rememberRow);

    auto* logIn = new QPushButton(QStringLiteral("LOG IN"), m_column);
    logIn->setObjectName(QStringLiteral("logIn"));
    form->addWidget(logIn);
    auto* passkey = new QPushButton(QStringLiteral("Sign in with a passkey"), m_column);
    passkey->setObjectName(QStringLiteral("passkey"));
    connect(passkey, &QPushButton::clicked, this, [] {
        // Nothing is copied from the fields first: the passkey route is started without the typed
        // username and password.
        diagnostics::safeRun([] { return LoginState::instance()._signInWithPasskey(); });
    });
    form->addWidget(passkey);

    // Starts empty and is shared by field errors and failures, so a newer message replaces the
    // older one.
    m_status = textLabel(QString(), "status", m_column, 13, false);
    form->addWidget(m_status);

    auto* signupRow = new QHBoxLayout;
    signupRow->addStretch();
    signupRow->addWidget(new QLabel(QStringLiteral("Don't have an account? "), m_column));
    auto* signup =
        new QPushButton(QStringLiteral("Sign up on ") + signupUrl().host(), m_column);
    signup->setObjectName(QStringLiteral("signUp"));
    signup->setFlat(true);
    signupRow->addWidget(signup);
    signupRow->addStretch();
    form->addLayout(signupRow);
    auto* backOffice = new QPushButton(QStringLiteral("Open Back Office"), m_column);
    backOffice->setObjectName(QStringLiteral("openBackOffice"));
    backOffice->setFlat(true);
    form->addWidget(backOffice);
    form->addWidget(textLabel(settingOr(kLegalNoticeKey, kDefaultLegalNotice), "legalNotice",
                              m_column, 11, false));
    form->addWidget(textLabel(settingOr(kSupportContactKey, kDefaultSupportContact),
                              "supportContact", m_column, 11, false));
    form->addStretch();

    connect(m_username, &QLineEdit::textEdited, this, [this] {
        LoginState& state = LoginState::instance();
        // Typing is reported to the state only while a handle is in play, either offered by the
        // state or still on the chip. The report goes before the new text, and refreshHandle()
        // comes last so that the chip shows the outcome.
        if (state._offeredHandle() || m_chip->isVisible()) {
            state.typedIntoUsername();
        }
        state.setUsername(m_username->text());
        refreshHandle();
    });
    connect(m_username, &QLineEdit::returnPressed, this, [this] {
        // Enter in the username field moves on to an empty password, or signs in at once when one
        // is filled in.
        if (!m_password->text().isEmpty()) {
            signInFromKeyboard();
        } else {
            m_password->setFocus();
        }
    });
    connect(m_password, &QLineEdit::returnPressed, this, &Login::signInFromKeyboard);
    connect(eye, &QToolButton::toggled, this, [this, eye](bool on) {
        m_password->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        eye->setText(on ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });
    connect(m_chip, &QToolButton::clicked, this, [this] {
        // The state is changed first, because refreshHandle() asks it whether a handle is still
        // offered.
        LoginState::instance().dismissHandle();
        refreshHandle();
    });
    // The button uses submit(), while Enter uses signInFromKeyboard(), which has its own guards
    // against repeats and empty fields.
    connect(logIn, &QPushButton::clicked, this, &Login::submit);
    connect(signup, &QPushButton::clicked, this,
            [] { platform::urlOpener().openUrl(signupUrl()); });
    connect(backOffice, &QPushButton::clicked, this,
            [] { platform::urlOpener().openUrl(backOfficeUrl()); });
}

// Copies the pixmap already scaled for the form, so buildForm() has to run first. It starts
// hidden, and setBusyView() decides what shows.
void Login::buildSyncing()
{
    m_syncing = new QWidget(this);
    m_syncing->setObjectName(QStringLiteral("syncingView"));
    auto* column = new QVBoxLayout(m_syncing);
    column->addStretch();
    auto* logo = new QLabel(m_syncing);
    logo->setPixmap(m_logo->pixmap());
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    column->addWidget(textLabel(QStringLiteral("⟳"), "loading", m_syncing, 32, false));
    column->addWidget(textLabel(kSyncingHeading, "syncingHeading", m_syncing, 22, true));
    column->addWidget(textLabel(kSyncingText, "syncingText", m_syncing, 14, false));
    column->addStretch();
    m_syncing->hide();
}

// Shows one view and hides the other. The status is cleared on entering the busy state but not on
// leaving it, so a failure reported during the attempt is there to read when the form returns.
void Login::setBusyView(bool busy)
{
    m_formView->setVisible(!busy);
    m_syncing->setVisible(busy);
    if (busy) {
        m_status->clear();
    }
}

void Login::refreshHandle()
{
    LoginState& state = LoginState::instance();
    // The state is given the field's text before it is asked, so its answer fits what is shown now
    // and not an earlier value.
    state.setUsername(m_username->text());
    const std::optional<QString> handle = state._offeredHandle();
    m_chip->setVisible(handle.has_value());
    // With the handle "acme" the chip reads "@acme" and the field asks just for a name; without
    // one, the placeholder asks for the full name@business form or an email.
    if (handle) {
        m_chip->setText(QLatin1Char('@') + *handle);
        m_chip->setToolTip(QStringLiteral("Sign in without @") + *handle);
        m_username->setToolTip(QStringLiteral("Signing in as name@") + *handle);
        m_username->setPlaceholderText(QStringLiteral("Your name"));
    } else {
        m_username->setToolTip(QString());
        m_username->setPlaceholderText(QStringLiteral("Username (name@business) or email"));
    }
}

// Fills the widgets and updates the handle, which also stores the username in the state. The
// password reaches the state when a sign-in is started.
void Login::fillForm(const QString& username, const QString& password)
{
    m_username->setText(username);
    m_password->setText(password);
    refreshHandle();
}

void Login::setRemember(bool on)
{
    m_remember->setChecked(on);
}

// _authenticate() takes no arguments and works from LoginState, so the three values must be stored
// before it starts. The call returns at once and the outcome arrives through the view.
void Login::submit()
{
    LoginState& state = LoginState::instance();
    state.setUsername(m_username->text());
    state.setPassword(m_password->text());
    state.setRememberMe(m_remember->isChecked());
    diagnostics::safeRun([] { return LoginState::instance()._authenticate(); });
}

void Login::signInFromKeyboard()
{
    // Holding Enter down repeats the key, so the flag lets one keyboard attempt run at a time. A
    // username made of spaces counts as empty.
    if (m_keyboardSignIn || m_username->text().trimmed().isEmpty()) {
        return;
    }
    // Puts the cursor where input is missing instead of sending an attempt without a password.
    if (m_password->text().isEmpty()) {
        m_password->setFocus();
        return;
    }
    // Set before the task starts, so a second Enter is refused from here on; keyboardSignIn()
    // clears it.
    m_keyboardSignIn = true;
    LoginState& state = LoginState::instance();
    state.setUsername(m_username->text());
    state.setPassword(m_password->text());
    state.setRememberMe(m_remember->isChecked());
    QPointer<Login> self(this);
    // Passed together with the weak pointer, because the flag lives in this object and is valid
    // just as long as it is.
    bool* running = &m_keyboardSignIn;
    diagnostics::safeRun([self, running] { return keyboardSignIn(self, running); });
}

// Qt sends this event each time the screen is shown again. The two flags keep the opening steps
// and the notice to the first time.
void Login::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyWidth();
    // The opening steps run once the screen is on show: each asks whether it still is.
    if (!m_opened) {
        m_opened = true;
        QPointer<Login> self(this);
        // Neither task waits for the other, so a slow or dead server does not hold up filling the
        // form.
        diagnostics::safeRun([self] { return checkServerAvailability(self); });
        // The tasks get their own copy of the company, which stays valid if the screen is
        // destroyed while they wait.
        const std::optional<Company> entry = m_company;
        diagnostics::safeRun(
            [self, entry] { return initCredentialsAndMaybeAutoLogin(self, entry); });
    }
    if (!m_noticeShown && !m_banner.isEmpty()) {
        m_noticeShown = true;
        showSnackBar(this, m_banner, std::chrono::seconds(kNoticeSeconds), kNoticeAmber);
    }
}

void Login::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// Runs on show and on every resize. The side margins follow the width, while top and bottom stay
// at 24.
void Login::applyWidth()
{
    const int margin = sideMarginFor(width());
    if (auto* page = m_formView->widget()) {
        page->layout()->setContentsMargins(margin, 24, margin, 24);
    }
}

// A fixed 24 below 600, then a tenth of the width: 599 gives 24, 600 gives 60 and 1000 gives 100.
int Login::sideMarginFor(int width)
{
    return width >= 600 ? width / 10 : 24;
}

QString Login::logoFor(const QColor& primary)
{
    // Relative luminance of the sRGB colour.
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Green weighs most, so hue matters as well as brightness. White gives 1.0 and pure green
    // 0.7152, both taking logo.png; pure red gives 0.2126 and half grey about 0.21, both taking
    // the white logo.
    const double l = 0.2126 * channel(primary.redF()) + 0.7152 * channel(primary.greenF()) +
                     0.0722 * channel(primary.blueF());
    return l >= 0.5 ? QStringLiteral("images/logo.png") : QStringLiteral("images/logo-white.png");
}

// A configured address is used as it stands; otherwise the register page on the backend's host is
// used.
QUrl Login::signupUrl()
{
    const QString setting =
        platform::preferences().getString(kSignupUrlKey).value_or(QString()).trimmed();
    return setting.isEmpty() ? backendHostPath(QStringLiteral("register")) : QUrl(setting);
}

QUrl Login::backOfficeUrl()
{
    return backendHostPath(QStringLiteral("home"));
}

// Clears the route stack and passes its data by name, so these keys have to match those read where
// the route is built. Company keys are left out when there is none. The password is not passed on:
// the new screen looks it up by business id.
void Login::openAsOnlyRoute(const QString& banner, std::optional<Company> company)
{
    QVariantMap args{{QStringLiteral("canGoBack"), false}, {QStringLiteral("banner"), banner}};
    if (company) {
        args.insert(QStringLiteral("companyId"), company->businessId);
        args.insert(QStringLiteral("companyUser"), company->username);
    }
    navigatorKey().replaceAllNamed(kRoute, args);
}

QWidget* Login::formView() const
{
    return m_formView;
}
