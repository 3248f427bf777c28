#include "admin/services/staff_login_rules.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<QString> StaffLoginRules::handleOfLogin(const QString& login)
{
    static const QRegularExpression staffName(
        QStringLiteral("^[a-z0-9][a-z0-9._-]{1,29}@([a-z][a-z0-9]{2,19})$"));
    const QRegularExpressionMatch m = staffName.match(login.trimmed().toLower());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1);
}

std::optional<QString> StaffLoginRules::handleError(const QString& handle)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9]{2,19}$"));
    // Names that would read as the system's own rather than a business's.
    static const QStringList reserved{QStringLiteral("admin"),  QStringLiteral("api"),
                                      QStringLiteral("root"),   QStringLiteral("support"),
                                      QStringLiteral("system"), QStringLiteral("www")};
    if (!shape.match(handle).hasMatch()) {
        return QStringLiteral("A handle is 3 to 20 letters and digits and starts with a letter.");
    }
    if (reserved.contains(handle.toLower())) {
        return QStringLiteral("That handle is reserved.");
    }
    return std::nullopt;
}
