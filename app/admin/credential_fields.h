#pragma once

#include <QString>

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The login and password rows of the approval forms: "Login ID" with its field, "Password" with
// its field and the eye button that shows the typed password. Object names are `prefix` +
// "_login", "_password" and "_eye".
struct CredentialFields {
    QLineEdit* login = nullptr;
    QLineEdit* password = nullptr;
    QToolButton* eye = nullptr;
};

struct CredentialFieldsOptions {
    // A lock mark at the start of the password field.
    bool passwordMark = false;
    // Enter in the login field moves to the password.
    bool enterMovesOn = false;
};

CredentialFields addCredentialFields(QWidget* owner, QVBoxLayout* column, const QString& prefix,
                                     CredentialFieldsOptions options = {});
