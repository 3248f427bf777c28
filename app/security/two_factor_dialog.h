#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The second step of a password sign-in: proves the user by one of their methods and gives the
// one-use ticket the sign-in sends back, or none when the user cancels.
class TwoFactorDialog {
public:
    // Opens modally over `context` (a tap outside leaves it open) with the answer's two-step
    // block and the login name as typed.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, QJsonObject block,
                                                    QString login);

    // The method asked first: the first "totp" or "sms", else "passkey" when listed, else the
    // first listed; none for an empty list.
    static std::optional<QString> _firstCodeMethod(const QStringList& methods);
    // `trust_days` as a whole number (or its text); 30 otherwise.
    static int trustDays(const QJsonValue& value);
    // The method's label; the id itself for an unknown one.
    static QString methodLabel(const QString& id);
};
