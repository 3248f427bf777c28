// Stand-in of the system's lpstat: "-e" lists the script's queues, "-d" names its default.

#include "cups_tools/cups_script.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

// Answers one lpstat query from the script in the state folder, or from the default script when
// there is none. The process id is recorded before a possible hang, so a caller can still find the
// waiting process.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString state = qEnvironmentVariable(cups_tools::kStateVariable);
    const cups_tools::Script script = cups_tools::Script::read(state);
    if (!state.isEmpty()) {
        cups_tools::recordPid(state, QStringLiteral("lpstat"), QCoreApplication::applicationPid());
    }
    if (script.lpstatHangs) {
        for (;;) {
            ::pause();
        }
    }
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    // The whole argument list must match, so "-e" with anything added falls through to the error
    // and exit status 1.
    if (args == QStringList{QStringLiteral("-e")}) {
        for (const QString& queue : script.queues) {
            out << queue << '\n';
        }
        return 0;
    }
    if (args == QStringList{QStringLiteral("-d")}) {
        // Having no default isn't a failure: the exit status is 0 both ways.
        if (script.defaultQueue) {
            out << "system default destination: " << *script.defaultQueue << '\n';
        } else {
            out << "no system default destination\n";
        }
        return 0;
    }
    std::fprintf(stderr, "lpstat: this stand-in knows only -e and -d\n");
    return 1;
}
