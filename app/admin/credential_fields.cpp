/*
 * Builds the login and password rows shared by approval forms and appends them to the caller's
 * column. The widgets belong to `owner`, and the returned struct only holds plain pointers to
 * them, so they must not be used after `owner` is destroyed.
 */
#include "admin/credential_fields.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CredentialFields addCredentialFields(QWidget* owner, QVBoxLayout* column, const QString& prefix,
                                     CredentialFieldsOptions options)
{
    CredentialFields f;
    column->addWidget(new QLabel(QStringLiteral("Login ID"), owner));
    f.login = new QLineEdit(owner);
    f.login->setObjectName(prefix + QStringLiteral("_login"));
    f.login->addAction(QIcon::fromTheme(QStringLiteral("user-identity")), QLineEdit::LeadingPosition);
    column->addWidget(f.login);

    column->addWidget(new QLabel(QStringLiteral("Password"), owner));
    auto* passwordRow = new QHBoxLayout;
    QLineEdit* password = new QLineEdit(owner);
    f.password = password;
    password->setObjectName(prefix + QStringLiteral("_password"));
    password->setEchoMode(QLineEdit::Password);
    if (options.passwordMark) {
        password->addAction(QIcon::fromTheme(QStringLiteral("changes-prevent")),
                            QLineEdit::LeadingPosition);
    }
    passwordRow->addWidget(password, 1);
    f.eye = new QToolButton(owner);
    f.eye->setObjectName(prefix + QStringLiteral("_eye"));
    f.eye->setText(QStringLiteral("👁"));
    f.eye->setCheckable(true);
    // The password field is the connection's context object, so the captured pointer is never used
    // after the field is gone.
    QObject::connect(f.eye, &QToolButton::toggled, password, [password](bool shown) {
        password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    passwordRow->addWidget(f.eye);
    column->addLayout(passwordRow);
    // Only Enter in the login field is handled here; what Enter does in the password field is left
    // to the caller.
    if (options.enterMovesOn) {
        QObject::connect(f.login, &QLineEdit::returnPressed, password, [password] { password->setFocus(); });
    }
    return f;
}
