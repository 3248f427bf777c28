/*
 * Keeps one version label for the whole process: readAppVersion() fills it from the package
 * information and appVersionText() hands out copies. Until that read has run, the label is
 * "unknown".
 */
#include "config/app_version.h"

#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"

#include <QDebug>

namespace {

QString& versionLabel()
{
    static ResetValue<QString> label(QStringLiteral("unknown"));
    return *label;
}

} // namespace

QString appVersionText()
{
    return versionLabel();
}

QString appVersionLabelFor(const PackageInfoResult& info)
{
    if (!info.ok) {
        return QStringLiteral("unknown");
    }
    if (info.buildNumber.isEmpty()) {
        return info.version;
    }
    // Version 1.4.0 with build number 27 gives 1.4.0+27.
    return info.version + QLatin1Char('+') + info.buildNumber;
}

void readAppVersion()
{
    const PackageInfoResult info = platform::packageInfo().read();
    versionLabel() = appVersionLabelFor(info);
    if (!info.ok) {
        qWarning().noquote() << QStringLiteral("[STARTUP] PackageInfo failed: ") + info.error;
    }
}
