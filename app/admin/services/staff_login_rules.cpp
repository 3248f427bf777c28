/*
 * Holds the rules for staff sign-in names of the form "name@handle", for new passwords and for
 * telling admin roles apart. The functions keep no state beyond constant patterns and a reserved
 * list, each built on first use. The error functions return the text of the first broken rule, or
 * nothing when the input is acceptable. Handles and name parts are trimmed and lower-cased before
 * they are matched, since the patterns accept only lower-case letters.
 */
#include "admin/services/staff_login_rules.h"

namespace {

// Treats a missing value as empty text, so the error functions need no separate case for it.
QString normalised(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed().toLower();
}

} // namespace

// Joins the name and handle patterns around an "@", with the handle as group 1. The length limits
// are repeated here, so a change to either of the other two patterns has to be made here as well.
const QRegularExpression& StaffLoginRules::_loginPattern()
{
    static const QRegularExpression p(
        QStringLiteral("^[a-z0-9][a-z0-9._-]{1,29}@([a-z][a-z0-9]{2,19})$"));
    return p;
}

// One leading letter or digit plus 1 to 29 further characters gives the 2 to 30 that nameError()
// announces.
const QRegularExpression& StaffLoginRules::_namePattern()
{
    static const QRegularExpression p(QStringLiteral("^[a-z0-9][a-z0-9._-]{1,29}$"));
    return p;
}

const QRegularExpression& StaffLoginRules::_handlePattern()
{
    static const QRegularExpression p(QStringLiteral("^[a-z][a-z0-9]{2,19}$"));
    return p;
}

// Accepts letters of any script, not just a to z. A letter without case satisfies this pattern but
// neither _upper() nor _lower().
const QRegularExpression& StaffLoginRules::_letter()
{
    static const QRegularExpression p(QStringLiteral("\\p{L}"));
    return p;
}

const QRegularExpression& StaffLoginRules::_number()
{
    static const QRegularExpression p(QStringLiteral("\\p{N}"));
    return p;
}

const QRegularExpression& StaffLoginRules::_upper()
{
    static const QRegularExpression p(QStringLiteral("\\p{Lu}"));
    return p;
}

const QRegularExpression& StaffLoginRules::_lower()
{
    static const QRegularExpression p(QStringLiteral("\\p{Ll}"));
    return p;
}

// Separators count as well as symbols and punctuation, so a space inside a password meets the
// symbol rule.
const QRegularExpression& StaffLoginRules::_symbol()
{
    static const QRegularExpression p(QStringLiteral("[\\p{Z}\\p{S}\\p{P}]"));
    return p;
}

// Entries must be in lower case, because handleError() looks up the lower-cased handle by exact
// comparison.
const QStringList& StaffLoginRules::reservedHandles()
{
    static const QStringList reserved{
        QStringLiteral("admin"),    QStringLiteral("administrator"), QStringLiteral("root"),
        QStringLiteral("system"),   QStringLiteral("support"),       QStringLiteral("help"),
        QStringLiteral("info"),     QStringLiteral("test"),          QStringLiteral("demo"),
        QStringLiteral("null"),     QStringLiteral("none"),          QStringLiteral("api"),
        QStringLiteral("www"),      QStringLiteral("mail"),          QStringLiteral("kavro"),
        QStringLiteral("dirarizi"), QStringLiteral("kavrobooks"),    QStringLiteral("ilvy"),
        QStringLiteral("owner"),    QStringLiteral("staff"),         QStringLiteral("user"),
        QStringLiteral("users"),    QStringLiteral("manager"),       QStringLiteral("cashier")};
    return reserved;
}

std::optional<QString> StaffLoginRules::handleOfLogin(const QString& login)
{
    // " Ana.B@Shop1 " becomes "ana.b@shop1" and yields "shop1". A login with no "@", or with a
    // part that breaks its pattern, yields nothing.
    const QRegularExpressionMatch m = _loginPattern().match(login.trimmed().toLower());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1);
}

bool StaffLoginRules::usesHandle(const QString& login, const QString& handle)
{
    if (login.isEmpty() || handle.isEmpty()) {
        return false;
    }
    // The "@" is part of the comparison, so "ana@myshop" does not pass as using the handle "shop".
    return login.toLower().endsWith(QLatin1Char('@') + handle.toLower());
}

QString StaffLoginRules::namePart(const QString& login, const QString& handle)
{
    if (!usesHandle(login, handle)) {
        return login;
    }
    // The extra 1 stands for the "@": "ana@Shop1" has 9 characters, and 9 - 5 - 1 leaves "ana".
    return login.left(login.size() - handle.size() - 1);
}

bool StaffLoginRules::isAdminRole(const std::optional<QString>& roleName, int businessId)
{
    if (!roleName) {
        return false;
    }
    const QString id = QString::number(businessId);
    // Compares whole names with their case: for business 7, "Admin#7" fits, while "admin#7" and
    // "Admin#70" do not.
    return *roleName == QStringLiteral("Admin#") + id ||
           *roleName == QStringLiteral("Manager#") + id;
}

std::optional<QString> StaffLoginRules::passwordError(const std::optional<QString>& password,
                                                      bool strong)
{
    // The password is not trimmed, so blanks at either end count towards its length.
    const QString p = password.value_or(QString());
    if (p.size() < 8) {
        return QStringLiteral("Use at least 8 characters");
    }
    if (!_letter().match(p).hasMatch()) {
        return QStringLiteral("Include at least one letter");
    }
    if (!_number().match(p).hasMatch()) {
        return QStringLiteral("Include at least one number");
    }
    // "abcdefg1" passes the basic rules but fails here for want of a capital; "Abcdefg1" then
    // lacks a symbol, and "Abcdef1!" passes.
    if (strong) {
        if (!_upper().match(p).hasMatch() || !_lower().match(p).hasMatch()) {
            return QStringLiteral("Include both upper and lower case letters");
        }
        if (!_symbol().match(p).hasMatch()) {
            return QStringLiteral("Include at least one symbol");
        }
    }
    return std::nullopt;
}

std::optional<QString> StaffLoginRules::handleError(const std::optional<QString>& handle)
{
    const QString h = normalised(handle);
    if (!_handlePattern().match(h).hasMatch()) {
        return QStringLiteral("3 to 20 letters and numbers, starting with a letter");
    }
    // Checked after the pattern, so only a well-formed handle gets the message about being
    // reserved, which shows it in lower case.
    if (reservedHandles().contains(h)) {
        return QLatin1Char('"') + h + QStringLiteral("\" is reserved — choose another");
    }
    return std::nullopt;
}

std::optional<QString> StaffLoginRules::nameError(const std::optional<QString>& name)
{
    const QString n = normalised(name);
    if (n.isEmpty()) {
        return QStringLiteral("Enter a username");
    }
    // This check and the one for blanks come before the general pattern, which would refuse the
    // same input with a less helpful message.
    if (n.contains(QLatin1Char('@'))) {
        return QStringLiteral("Leave out the @ — it is added for you");
    }
    static const QRegularExpression blank(QStringLiteral("\\s"));
    if (blank.match(n).hasMatch()) {
        return QStringLiteral("Usernames cannot contain spaces");
    }
    if (!_namePattern().match(n).hasMatch()) {
        return QStringLiteral("Use 2 to 30 letters, numbers, dots, dashes or underscores");
    }
    return std::nullopt;
}
