/*
 * Gives the setup commands their shared frame: an option test that needs no Qt application, a
 * reader for standard input, and a runner that builds the application, installs the services and
 * turns a coroutine's answer into the process exit code.
 */
#include "headless_command.h"

#include "platform/host_platform.h"
#include "retail/services/pooled_http.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>

namespace {

QCoro::Task<void> runJob(QCoreApplication* app, HeadlessJob job)
{
    const QStringList args = QCoreApplication::arguments();
    auto run = job(args);
    const int code = co_await std::move(run);
    app->exit(code);
}

} // namespace

bool hasOption(int argc, char* argv[], const char* option)
{
    // Starts at 1 to skip the program name. The match is exact, so "--option=value" doesn't count
    // as "--option".
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            return true;
        }
    }
    return false;
}

QString readStandardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(in.readAll());
}

int runHeadless(int argc, char* argv[], HeadlessJob job)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KavroBooks"));
    QCoreApplication::setApplicationName(QStringLiteral("KavroBooks"));
    installHostPlatform(HostSettings::fromEnvironment(), nullptr);
    // Queued so the job starts inside exec(). A job that finished without suspending would
    // otherwise call exit() before the loop ran, where it has no effect, and exec() would then
    // wait forever.
    QMetaObject::invokeMethod(
        &app,
        [&app, job] {
            auto task = runJob(&app, job);
            // Dropping the task doesn't cancel it: a QCoro coroutine runs on and ends the loop
            // itself through exit().
            Q_UNUSED(task);
        },
        Qt::QueuedConnection);
    const int code = app.exec();
    // Pooled TLS connections are closed while the application object still exists: closing one
    // later, from the HTTP thread's teardown, makes Qt warn on standard error.
    PooledHttp::instance().client().clearConnectionCache();
    return code;
}
