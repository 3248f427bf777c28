#include "security/device_identity.h"

#include "platform/platform_services.h"
#include "platform/secure_store.h"

#include <QRandomGenerator>
#include <QSysInfo>

namespace {

QString newDeviceKey()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString key;
    key.reserve(40);
    for (int i = 0; i < 40; ++i) {
        key.append(
            alphabet.at(static_cast<int>(QRandomGenerator::system()->bounded(alphabet.size()))));
    }
    return key;
}

bool isDeviceKey(const QString& text)
{
    if (text.size() != 40) {
        return false;
    }
    for (const QChar c : text) {
        if (!(c.isDigit() || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z') ||
              (c.toLatin1() >= 'A' && c.toLatin1() <= 'Z'))) {
            return false;
        }
    }
    return true;
}

} // namespace

QString DeviceIdentity::deviceName(const QString& hostName)
{
    const QString name = hostName.trimmed();
    if (name.isEmpty() || name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("Mac");
    }
    return name;
}

QCoro::Task<DeviceIdentity::Fields> DeviceIdentity::signInFields()
{
    const SecureStoreResult stored = co_await platform::secureStore().read(kDeviceKeyEntry);
    QString key = stored.ok && stored.value ? *stored.value : QString();
    if (!isDeviceKey(key)) {
        key = newDeviceKey();
        co_await platform::secureStore().write(kDeviceKeyEntry, key);
    }
    co_return Fields{{QStringLiteral("device_key"), key},
                     {QStringLiteral("device_name"), deviceName(QSysInfo::machineHostName())},
                     {QStringLiteral("device_platform"), QStringLiteral("Mac")}};
}
