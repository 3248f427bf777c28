#pragma once

#include <QString>

#include <optional>

// Staff sign in as "name@handle", the handle naming their business.
class StaffLoginRules {
public:
    // The handle of a staff sign-in name (trimmed, lower-cased), or none.
    static std::optional<QString> handleOfLogin(const QString& login);
    // None when the handle is usable, else the text saying why not.
    static std::optional<QString> handleError(const QString& handle);
};
