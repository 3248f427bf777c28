#pragma once

#include "security/security_api.h"

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

Q_DECLARE_METATYPE(SecurityResult)

// Passkeys are used or made in the system browser on a page of the books backend; this opens
// that page, shows a small waiting dialog and polls the backend until it reports the outcome.
class PasskeyHandoff {
public:
    using Start = std::function<QCoro::Task<SecurityResult>()>;

    static constexpr int kDefaultExpirySeconds = 600;
    static const QString kNotOnServerText;

    // The poll that reported "done"; none for a refused start, a closed dialog or a gone screen.
    static QCoro::Task<std::optional<SecurityResult>>
    run(QWidget* context, Start start, QString title, QString waiting, bool rememberDevice = false);

    // A snack bar on the screen of `context`; nothing for an empty message.
    static void _say(QWidget* context, const QString& message);

    // The page may open only over https on the books backend's host (http when that host is this
    // computer).
    static bool isServerPage(const QUrl& page);
    // `expires_in` as whole seconds; 600 otherwise.
    static int expirySeconds(const QJsonValue& value);
};
