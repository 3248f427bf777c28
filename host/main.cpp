#include "address_lookup_setup.h"
#include "card_terminal_setup.h"
#include "error_reporting_setup.h"
#include "kavro_application.h"
#include "main_kavrobooks.h"
#include "main_window.h"
#include "moneris_setup.h"
#include "platform/host_platform.h"
#include "till_link_setup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // `--error-reporting-setup` stores the e-mail settings read from standard input and exits.
    if (const auto code = runErrorReportingSetupIfAsked(argc, argv)) {
        return *code;
    }
    // `--address-lookup-setup` stores the place-search key read from standard input and exits.
    if (const auto code = runAddressLookupSetupIfAsked(argc, argv)) {
        return *code;
    }
    // `--card-terminal-setup` stores the card paths' switches and terminal binding read from
    // standard input and exits.
    if (const auto code = runCardTerminalSetupIfAsked(argc, argv)) {
        return *code;
    }
    // `--moneris-setup` stores the till's Moneris terminal read from standard input and exits.
    if (const auto code = runMonerisSetupIfAsked(argc, argv)) {
        return *code;
    }
    // `--server-till-setup` and `--pair-with <address>` link tills from a script and exit.
    if (const auto code = runTillLinkSetupIfAsked(argc, argv)) {
        return *code;
    }
    KavroApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KavroBooks"));
    QApplication::setApplicationName(QStringLiteral("KavroBooks"));
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    // Registered before the entry runs: the app calls its services from the first step on.
    installHostPlatform(HostSettings::fromEnvironment(), &window);
    window.show();
    app::mainKavrobooks(entryArguments(QCoreApplication::arguments()), window); // runs on the loop
    return app.exec();
}
