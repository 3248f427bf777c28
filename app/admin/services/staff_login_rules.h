#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// Staff sign in as "name@handle", the handle naming their business. Pure rules; every rule but
// usesHandle and namePart is blind to case and surrounding blanks.
class StaffLoginRules {
public:
    // The handle of a staff sign-in name (trimmed, lower-cased), or none.
    static std::optional<QString> handleOfLogin(const QString& login);
    // Whether the login ends in "@" and the handle (any case; nothing trimmed).
    static bool usesHandle(const QString& login, const QString& handle);
    // The login without its "@handle" ending, keeping its case; the login itself without one.
    static QString namePart(const QString& login, const QString& handle);
    // "Admin#<id>" or "Manager#<id>", exactly.
    static bool isAdminRole(const std::optional<QString>& roleName, int businessId);
    // The first rule a new password breaks; `strong` for admin and manager roles.
    static std::optional<QString> passwordError(const std::optional<QString>& password,
                                                bool strong);
    // None when the handle is usable, else the text saying why not.
    static std::optional<QString> handleError(const std::optional<QString>& handle);
    // The first rule the typed name part breaks.
    static std::optional<QString> nameError(const std::optional<QString>& name);

    static const QStringList& reservedHandles();

    static const QRegularExpression& _loginPattern();
    static const QRegularExpression& _namePattern();
    static const QRegularExpression& _handlePattern();
    static const QRegularExpression& _letter();
    static const QRegularExpression& _number();
    static const QRegularExpression& _upper();
    static const QRegularExpression& _lower();
    static const QRegularExpression& _symbol();
};
