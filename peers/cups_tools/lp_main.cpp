// Stand-in of the system's lp: records the arguments and keeps the file of every job, then takes
// it, refuses it (the script's exit status and standard error) or never answers.

#include "cups_tools/cups_script.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Plays one lp call as the script in the state folder dictates. Recording comes first, so a job
// that is then refused or left hanging can still be inspected. Without a state folder nothing is
// recorded and the default script applies.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString state = qEnvironmentVariable(cups_tools::kStateVariable);
    const cups_tools::Script script = cups_tools::Script::read(state);
    const QStringList args = app.arguments().mid(1);
    if (!state.isEmpty()) {
        cups_tools::recordPid(state, QStringLiteral("lp"), QCoreApplication::applicationPid());
        // The last argument is taken as the file to print; with no arguments this is an empty
        // string.
        const QString path = args.value(args.size() - 1);
        QByteArray file;
        QFile given(path);
        if (given.open(QIODevice::ReadOnly)) {
            file = given.read(64 * 1024 * 1024);
        }
        struct stat info {};
        // The mask drops the file type bits, so a regular file's 0100600 becomes 0600.
        const int mode = ::stat(QFile::encodeName(path).constData(), &info) == 0
                             ? int(info.st_mode & 07777)
                             : -1;
        cups_tools::recordJob(state, args, file, mode);
    }
    if (script.lpHangs) {
        for (;;) {
            ::pause();
        }
    }
    if (script.lpExit != 0) {
        const QByteArray said = script.lpStderr.toLocal8Bit();
        std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
        return script.lpExit;
    }
    // The queue is the argument after "-d", else the script's default, else "printer".
    const qsizetype d = args.indexOf(QStringLiteral("-d"));
    const QString queue =
        d >= 0 ? args.value(d + 1) : script.defaultQueue.value_or(QStringLiteral("printer"));
    QTextStream(stdout) << "request id is " << queue << '-' << QCoreApplication::applicationPid()
                        << " (1 file(s))\n";
    return 0;
}
