/*
 * Asks a second person to approve one refused action with their own login.
 * showPermissionAuthDialog builds the panel, wires its buttons and waits for the dialog to close.
 * Approve or Enter runs approvePanel, which passes the typed login to checkPermissionCredentials:
 * the password is verified first, and only then are that user's grants read and compared with the
 * permission. A success closes the dialog with true, and a failure stays on the panel as an error.
 * The panel's busy flag ties these steps together by blocking a second check and holding the
 * dialog open while one runs.
 */
#include "admin/permission_auth_dialog.h"

#include "admin/admin_auth_gate.h"
#include "admin/credential_fields.h"
#include "admin/widgets/admin_dialog.h"
#include "retail/services/books_access.h"
#include "retail/services/books_permissions.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The approval form: what is asked, login, password with its eye button, the error row, Cancel and
// Approve.
class PermissionAuthPanel : public QWidget {
public:
    PermissionAuthPanel(const QString& featureLabel, const QString& permission)
        : permission(permission)
    {
        setObjectName(QStringLiteral("kb_permission_auth"));
        const AppTheme& theme = ThemeApplier::current();
        auto* column = new QVBoxLayout(this);
        auto* heading = new QLabel(QStringLiteral("Approval Required"), this);
        heading->setObjectName(QStringLiteral("kb_permission_auth_title"));
        QFont big = heading->font();
        big.setPointSizeF(big.pointSizeF() * 1.3);
        big.setBold(true);
        heading->setFont(big);
        column->addWidget(heading);

        feature = new QLabel(featureLabel, this);
        feature->setObjectName(QStringLiteral("kb_permission_auth_feature"));
        feature->setWordWrap(true);
        QColor tint = theme.primary;
        // The background is the primary colour at 8% opacity, so it must be written with its alpha
        // (HexArgb); a plain name() would drop it and hide the text on a solid fill of the same
        // colour.
        tint.setAlphaF(0.08);
        feature->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: %1; background: %2; "
                                              "border-radius: 8px; padding: 10px; }")
                                   .arg(theme.primary.name(), tint.name(QColor::HexArgb)));
        column->addWidget(feature);

        auto* note = new QLabel(QStringLiteral("This is locked for your role. Anyone who has access to it "
                                               "can approve this one action."),
                                this);
        note->setWordWrap(true);
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        note->setFont(small);
        column->addWidget(note);

        const CredentialFields fields = addCredentialFields(
            this, column, QStringLiteral("kb_permission_auth"),
            CredentialFieldsOptions{.passwordMark = true, .enterMovesOn = true});
        login = fields.login;
        password = fields.password;
        eye = fields.eye;

        error = new QLabel(this);
        error->setObjectName(QStringLiteral("kb_permission_auth_error"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(theme.error.name()));
        error->hide();
        column->addWidget(error);

        // Created without a parent and not added to the column, because showPermissionAuthDialog
        // passes it to the dialog frame as the action row.
        actions = new QWidget;
        auto* row = new QHBoxLayout(actions);
        row->addStretch(1);
        cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Variant::Text, KitButton::Tone::Primary,
                               actions);
        cancel->setObjectName(QStringLiteral("kb_permission_auth_cancel"));
        row->addWidget(cancel);
        approve = new KitButton(QStringLiteral("Approve"), KitButton::Variant::Filled, KitButton::Tone::Primary,
                                actions);
        approve->setObjectName(QStringLiteral("kb_permission_auth_approve"));
        row->addWidget(approve);
    }

    // Both buttons are locked while a check runs. The flag is kept as well because Enter in the
    // password field reaches approvePanel without going through the Approve button.
    void setBusy(bool on)
    {
        busy = on;
        approve->setLoading(on);
        approve->setEnabled(!on);
        cancel->setEnabled(!on);
    }

    // The error row: an error mark and the text; hidden when the text is empty.
    void setError(const QString& text)
    {
        // Kept without the warning mark, unlike the label's text.
        errorText = text;
        error->setText(QStringLiteral("⚠ ") + text);
        error->setVisible(!text.isEmpty());
    }

    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        login->setFocus();
        // The route can only be found once the panel sits inside the shown dialog, so the close
        // guard is installed here and not in the constructor. The guarded pointer lets the route
        // close if the panel is already gone.
        if (ModalRoute* route = ModalRoute::of(this)) {
            QPointer<PermissionAuthPanel> self(this);
            route->setWillPop([self] { return !self || !self->busy; });
        }
    }

    QString permission;
    QString errorText;
    QLabel* feature = nullptr;
    QLineEdit* login = nullptr;
    QLineEdit* password = nullptr;
    QToolButton* eye = nullptr;
    QLabel* error = nullptr;
    QWidget* actions = nullptr;
    KitButton* cancel = nullptr;
    KitButton* approve = nullptr;
    bool busy = false;
};

void closePanel(PermissionAuthPanel* panel, bool result)
{
    if (ModalRoute* route = ModalRoute::of(panel)) {
        route->pop(result);
    }
}

// Runs one approval attempt. It takes a QPointer because the panel may be destroyed during the
// await, and it returns at once when a check is already running, so pressing Enter twice sends one
// request.
QCoro::Task<void> approvePanel(QPointer<PermissionAuthPanel> panel)
{
    if (!panel || panel->busy) {
        co_return;
    }
    const QString login = panel->login->text().trimmed();
    // The password goes to the backend as typed.
    const QString password = panel->password->text();
    // Nothing is sent while either field is blank. The login is trimmed first, so one made only of
    // spaces counts as blank, but a password of spaces does not.
    if (login.isEmpty() || password.isEmpty()) {
        panel->setError(QStringLiteral("Enter a login ID and password."));
        co_return;
    }
    panel->setBusy(true);
    panel->setError(QString());
    // Copied out before the await, so the check does not depend on the panel staying alive.
    const QString permission = panel->permission;
    const PermissionAuthResult result = co_await checkPermissionCredentials(login, password, permission);
    // The panel may have gone during the await; every use of it below relies on this test.
    if (!panel) {
        co_return;
    }
    if (result.credentialsOk && result.hasPermission) {
        closePanel(panel, true);
        co_return;
    }
    // Unlock the form before showing the reason, so the approver can correct the entry or someone
    // else can try.
    panel->setBusy(false);
    panel->setError(result.credentialsOk
                        ? login + QStringLiteral(" does not have permission for this. Ask someone who does.")
                        : QStringLiteral("Invalid credentials."));
}

} // namespace

// An empty answer, a missing "valid" or one that is not a JSON boolean all count as a refusal, so
// a failed request can't approve anything.
QCoro::Task<bool> verifyUserPassword(QString login, QString password)
{
    const QString prefix = QStringLiteral("[permissionAuth] verify failed: ");
    const QJsonObject answer = co_await AdminAuthGate::verifyPasswordAnswer(login, password, prefix);
    co_return answer.value(QStringLiteral("valid")).toBool(false);
}

bool grantsHoldPermission(const BooksGrants& grants, const QString& permission)
{
    if (grants.allowAll) {
        return true;
    }
    // Names without a node id are matched as whole strings in the granted names; names with one
    // are decided by canAct alone, even if the names list holds them.
    const std::optional<QString> id = BooksPerm::nodeIdOf(permission);
    if (!id) {
        return grants.names.contains(permission);
    }
    return grants.canAct(*id);
}

QCoro::Task<PermissionAuthResult> checkPermissionCredentials(QString login, QString password,
                                                             QString permission)
{
    const bool verified = co_await verifyUserPassword(login, password);
    // Stopping here leaves both result fields false, which the panel shows as "Invalid
    // credentials." Grants are not read for an unverified login.
    if (!verified) {
        co_return PermissionAuthResult{};
    }
    const BooksGrants grants = co_await BooksAccess::grantsForUsername(login, true);
    PermissionAuthResult result;
    // Set even when the permission is lacking, so the panel can tell a wrong password from a user
    // without the right.
    result.credentialsOk = true;
    result.hasPermission = grantsHoldPermission(grants, permission);
    co_return result;
}

QCoro::Task<bool> showPermissionAuthDialog(QWidget* context, QString featureLabel, QString permission)
{
    QPointer<QWidget> screen(context);
    if (!screen) {
        co_return false;
    }
    auto* panel = new PermissionAuthPanel(featureLabel, permission);
    QPointer<PermissionAuthPanel> guard(panel);
    panel->cancel->setAction([guard] {
        if (guard && !guard->busy) {
            closePanel(guard, false);
        }
    });
    // Approve and Enter share one coroutine, so the busy test inside it covers both.
    panel->approve->setAction([guard] { approvePanel(guard); });
    QObject::connect(panel->password, &QLineEdit::returnPressed, panel, [guard] { approvePanel(guard); });
    RAlertDialog* frame = AdminDialog::build(new QWidget, panel, {panel->actions}, 420);
    ModalOptions modal;
    modal.dismissible = false;
    // Escape and the back key close it only while no check is running.
    modal.escapeMaybePops = true;
    const QVariant closed = co_await showOverlayDialog(screen.data(), frame, modal);
    // A dialog that closes without a value counts as not approved.
    co_return closed.isValid() && closed.toBool();
}
