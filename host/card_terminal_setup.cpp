/*
 * Runs the card-terminal setup as a windowless command. The option check comes first, then a
 * coroutine hands standard input to CardTerminalSetup and reports the outcome: stored names on
 * standard output with code 0, an error on standard error with code 1.
 */
#include "card_terminal_setup.h"

#include "config/card_terminal_setup.h"
#include "headless_command.h"

#include <cstdio>

namespace {

QCoro::Task<int> applyCardTerminalSetupFromStdin(QStringList)
{
    const QString text = readStandardInput();
    const CardTerminalSetup::Result r = co_await CardTerminalSetup::apply(text);
    if (!r.ok) {
        fprintf(stderr, "card-terminal setup: %s; nothing was stored\n", qPrintable(r.error));
        co_return 1;
    }
    printf("card-terminal setup: stored %s\n", qPrintable(r.stored.join(QStringLiteral(", "))));
    co_return 0;
}

} // namespace

std::optional<int> runCardTerminalSetupIfAsked(int argc, char* argv[])
{
    if (!hasOption(argc, argv, "--card-terminal-setup")) {
        return std::nullopt;
    }
    // The job is passed as a plain function pointer, so it can't capture state and reads its input
    // itself.
    return runHeadless(argc, argv, &applyCardTerminalSetupFromStdin);
}
