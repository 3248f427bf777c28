/*
 * Runs the error-report sender setup as a windowless command. A coroutine gives all of standard
 * input to ErrorReportingConfig in one call, then prints either the error or the stored names and
 * answers 1 or 0.
 */
#include "error_reporting_setup.h"

#include "config/error_reporting_config.h"
#include "headless_command.h"

#include <cstdio>

namespace {

QCoro::Task<int> applySetupFromStdin(QStringList)
{
    const QString text = readStandardInput();
    const ErrorReportingConfig::SetupResult r = co_await ErrorReportingConfig::applySetup(text);
    if (!r.ok) {
        // The wording allows for settings stored before the one that failed, so a non-zero exit
        // code doesn't mean that nothing changed.
        fprintf(stderr, "error-reporting setup: %s; nothing further was stored\n",
                qPrintable(r.error));
        co_return 1;
    }
    printf("error-reporting setup: stored %s\n", qPrintable(r.stored.join(QStringLiteral(", "))));
    co_return 0;
}

} // namespace

std::optional<int> runErrorReportingSetupIfAsked(int argc, char* argv[])
{
    if (!hasOption(argc, argv, "--error-reporting-setup")) {
        return std::nullopt;
    }
    return runHeadless(argc, argv, &applySetupFromStdin);
}
