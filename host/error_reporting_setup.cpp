#include "error_reporting_setup.h"

#include "config/error_reporting_config.h"
#include "platform/host_platform.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

QCoro::Task<void> applySetupFromStdin(QCoreApplication* app)
{
    QFile in;
    QString text;
    if (in.open(stdin, QIODevice::ReadOnly)) {
        text = QString::fromUtf8(in.readAll());
    }
    const ErrorReportingConfig::SetupResult r = co_await ErrorReportingConfig::applySetup(text);
    if (!r.ok) {
        fprintf(stderr, "error-reporting setup: %s; nothing further was stored\n",
                qPrintable(r.error));
        app->exit(1);
        co_return;
    }
    printf("error-reporting setup: stored %s\n", qPrintable(r.stored.join(QStringLiteral(", "))));
    app->exit(0);
}

} // namespace

std::optional<int> runErrorReportingSetupIfAsked(int argc, char* argv[])
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        asked = asked || std::strcmp(argv[i], "--error-reporting-setup") == 0;
    }
    if (!asked) {
        return std::nullopt;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KavroBooks"));
    QCoreApplication::setApplicationName(QStringLiteral("KavroBooks"));
    installHostPlatform(HostSettings::fromEnvironment(), nullptr);
    QMetaObject::invokeMethod(
        &app,
        [&app] {
            auto task = applySetupFromStdin(&app);
            Q_UNUSED(task);
        },
        Qt::QueuedConnection);
    return app.exec();
}
