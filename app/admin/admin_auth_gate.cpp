/*
 * Gets an admin's or manager's approval before the caller goes on. It first accepts an approval
 * already given in this session, then the role of the signed-in user, and only then shows a form.
 * The form checks that the login belongs to an approver, has the backend verify the password, and
 * closes with true when both agree. One flag in memory carries the approval from one request to
 * the next; one-shot requests neither read nor set it.
 */
#include "admin/admin_auth_gate.h"

#include "admin/credential_fields.h"
#include "admin/widgets/admin_dialog.h"
#include "functions/common_functions.h"
#include "helpers/secure_auth_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/widgets/r_alert_dialog.h"
#include "tab/register_request.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Kept for the whole process and not per user. clearSessionApproval, setSessionApproved(false) and
// a platform reset take it back.
bool g_sessionApproved = false;

// The first key that exists decides, even when its value is empty: with an empty user_id, username
// is not consulted and the result is empty.
QString signedInIdentity()
{
    const PreferenceStore& prefs = platform::preferences();
    for (const char* key : {"user_id", "username", "user_email"}) {
        if (prefs.contains(QLatin1String(key))) {
            return prefs.getString(QLatin1String(key)).value_or(QString());
        }
    }
    return QString();
}

// The approval form: login, password with its eye button, Cancel and the action.
class AdminAuthPanel : public QWidget {
public:
    AdminAuthPanel(const QString& title, const AdminAuthOptions& options)
    {
        setObjectName(QStringLiteral("kb_admin_auth"));
        auto* column = new QVBoxLayout(this);
        auto* heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("kb_admin_auth_title"));
        QFont big = heading->font();
        big.setPointSizeF(big.pointSizeF() * 1.3);
        big.setBold(true);
        heading->setFont(big);
        column->addWidget(heading);
        auto* subtitle = new QLabel(options.subtitle, this);
        subtitle->setObjectName(QStringLiteral("kb_admin_auth_subtitle"));
        subtitle->setWordWrap(true);
        column->addWidget(subtitle);

        const CredentialFields fields = addCredentialFields(this, column, QStringLiteral("kb_admin_auth"));
        login = fields.login;
        password = fields.password;
        eye = fields.eye;

        // Made without a parent and left out of the column, because showAdminAuthDialog passes it
        // to AdminDialog::build as the action row of the frame. Until then nothing owns it.
        actions = new QWidget;
        auto* row = new QHBoxLayout(actions);
        row->addStretch(1);
        cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                               KitButton::Tone::Primary, actions);
        cancel->setObjectName(QStringLiteral("kb_admin_auth_cancel"));
        row->addWidget(cancel);
        action = new KitButton(options.actionLabel, KitButton::Variant::Filled,
                               KitButton::Tone::Primary, actions);
        action->setObjectName(QStringLiteral("kb_admin_auth_action"));
        row->addWidget(action);
    }

    // Disabling the buttons is not enough, as the return key and the back key do not go through
    // them. verifyPanel and the pop check therefore read busy as well.
    void setBusy(bool on)
    {
        busy = on;
        action->setLoading(on);
        action->setEnabled(!on);
        cancel->setEnabled(!on);
    }

    // The route can be found only once the panel sits inside the dialog, so the pop check is
    // installed on show and not in the constructor. A panel already destroyed does not hold the
    // route open.
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        if (ModalRoute* route = ModalRoute::of(this)) {
            QPointer<AdminAuthPanel> self(this);
            route->setWillPop([self] { return !self || !self->busy; });
        }
    }

    QLineEdit* login = nullptr;
    QLineEdit* password = nullptr;
    QToolButton* eye = nullptr;
    QWidget* actions = nullptr;
    KitButton* cancel = nullptr;
    KitButton* action = nullptr;
    bool busy = false;
};

// The result becomes the value that showAdminAuthDialog awaits. Without a route nothing happens.
void closePanel(AdminAuthPanel* panel, bool result)
{
    if (ModalRoute* route = ModalRoute::of(panel)) {
        route->pop(result);
    }
}

// The button and the return key start this without awaiting it, so the panel may be destroyed
// while a request runs. The QPointer is held by value and tested again after both awaits, before
// the panel is touched.
QCoro::Task<void> verifyPanel(QPointer<AdminAuthPanel> panel)
{
    // A second press of return during a check stops here, so one panel runs one check at a time.
    if (!panel || panel->busy) {
        co_return;
    }
    const QString login = panel->login->text().trimmed();
    // The password goes to the backend as typed, as sign-in sends it.
    const QString password = panel->password->text();
    // The trimmed password serves only this test: one made of spaces is refused, while spaces
    // around a real password are sent along.
    if (login.isEmpty() || password.trimmed().isEmpty()) {
        showSnackBar(panel, QStringLiteral("Please fill both fields"));
        co_return;
    }
    panel->setBusy(true);
    // The role is asked first, so the password of a login that is not an approver is not sent.
    const bool approver = co_await checkIfUserIsAdminOrManager(login);
    if (!panel) {
        co_return;
    }
    if (!approver) {
        panel->setBusy(false);
        showSnackBar(panel, QStringLiteral("Please Enter Admin or Manager User id and password"));
        co_return;
    }
    const bool verified = co_await AdminAuthGate::verifyAdminPassword(login, password);
    if (!panel) {
        co_return;
    }
    if (verified) {
        closePanel(panel, true);
        co_return;
    }
    panel->setBusy(false);
    showSnackBar(panel, QStringLiteral("Invalid credentials"));
}

// Exists for its initializer, which registers the reset hook once when the program loads; the
// value itself is not read.
const bool g_resetHooked = [] {
    platform::onReset([] { g_sessionApproved = false; });
    return true;
}();

} // namespace

bool AdminAuthGate::sessionApproved()
{
    return g_sessionApproved;
}

void AdminAuthGate::clearSessionApproval()
{
    g_sessionApproved = false;
}

void AdminAuthGate::setSessionApproved(bool on)
{
    g_sessionApproved = on;
}

QCoro::Task<bool> AdminAuthGate::isCurrentUserAdminOrManager()
{
    // Trimmed and lower-cased before the lookup, so " Till1 " is asked as "till1". Without an
    // identity the answer is no, and nothing is looked up.
    const QString identity = signedInIdentity().trimmed().toLower();
    if (identity.isEmpty()) {
        co_return false;
    }
    const bool approver = co_await checkIfUserIsAdminOrManager(identity);
    co_return approver;
}

QCoro::Task<QJsonObject> AdminAuthGate::verifyPasswordAnswer(QString login, QString password,
                                                             QString logPrefix)
{
    // A missing token, a failed request, a status other than 200 and a body that is no object all
    // give an empty object. Callers must read its keys with a refusing default, as
    // verifyAdminPassword does.
    const std::optional<QString> token = co_await SecureAuthHelper::getToken();
    if (!token || token->isEmpty()) {
        co_return QJsonObject();
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("username"), login},
                                                      {QStringLiteral("password"), password}})
                                .toJson(QJsonDocument::Compact);
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                              {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const RegisterAnswer answer =
        co_await RegisterRequest::post(QStringLiteral("verify-password"), body, headers, QString());
    if (!answer.answered()) {
        qWarning().noquote() << logPrefix + answer.failure();
        co_return QJsonObject();
    }
    if (answer.status != 200) {
        co_return QJsonObject();
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &error);
    // A parse error leaves a null document, so this one test covers broken JSON as well as a
    // top-level array.
    if (!doc.isObject()) {
        qWarning().noquote() << logPrefix + QStringLiteral("the answer is not a JSON object");
        co_return QJsonObject();
    }
    const QJsonObject o = doc.object();
    co_return o;
}

QCoro::Task<bool> AdminAuthGate::verifyAdminPassword(QString login, QString password)
{
    const QString prefix = QStringLiteral("verifyAdminPassword error: ");
    const QJsonObject o = co_await verifyPasswordAnswer(login, password, prefix);
    // Both keys must hold a JSON true. A missing key, a 1 or the text "true" gives false, because
    // toBool does not convert other types.
    co_return o.value(QStringLiteral("valid")).toBool(false) &&
        o.value(QStringLiteral("is_admin_or_manager")).toBool(false);
}

QCoro::Task<bool> showAdminAuthDialog(QWidget* context, QString title, AdminAuthOptions options)
{
    // Taken before the first await, since the screen may be closed while the user's role is being
    // looked up.
    QPointer<QWidget> screen(context);
    if (!options.oneShot && g_sessionApproved) {
        co_return true;
    }
    // This also applies to one-shot requests: a signed-in admin or manager passes without a form,
    // but the session flag then stays as it was.
    const bool self = co_await AdminAuthGate::isCurrentUserAdminOrManager();
    if (self) {
        if (!options.oneShot) {
            g_sessionApproved = true;
        }
        co_return true;
    }
    // Without a visible screen to show the form on, the request is refused.
    if (!screen || !screen->isVisible()) {
        co_return false;
    }
    auto* panel = new AdminAuthPanel(title, options);
    QPointer<AdminAuthPanel> guard(panel);
    // The actions hold the guarded pointer and not the raw one, so a late press finds null instead
    // of a destroyed panel.
    panel->cancel->setAction([guard] {
        if (guard && !guard->busy) {
            closePanel(guard, false);
        }
    });
    panel->action->setAction([guard] { verifyPanel(guard); });
    QObject::connect(panel->password, &QLineEdit::returnPressed, panel,
                     [guard] { verifyPanel(guard); });
    RAlertDialog* frame = AdminDialog::build(new QWidget, panel, {panel->actions}, 400);
    ModalOptions modal;
    modal.dismissible = false;
    // Escape and the back key close it only while no check is running.
    modal.escapeMaybePops = true;
    const QVariant closed = co_await showOverlayDialog(screen.data(), frame, modal);
    // Only a true passed on by closePanel approves; a dialog closed without a result counts as a
    // refusal.
    const bool approved = closed.isValid() && closed.toBool();
    if (approved && !options.oneShot) {
        g_sessionApproved = true;
    }
    co_return approved;
}
