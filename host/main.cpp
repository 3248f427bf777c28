#include "error_reporting_setup.h"
#include "main_window.h"
#include "platform/host_platform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (const auto code = runErrorReportingSetupIfAsked(argc, argv)) {
        return *code;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KavroBooks"));
    QApplication::setApplicationName(QStringLiteral("KavroBooks"));
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    installHostPlatform(HostSettings::fromEnvironment(), &window);
    window.show();
    return app.exec();
}
