#pragma once

#include <optional>

// `KavroBooks --error-reporting-setup`: reads the error-report sender settings as key=value lines
// from standard input (never from the command line, so the password stays out of process lists),
// stores them and exits. Returns the exit code when the option was given, else none.
std::optional<int> runErrorReportingSetupIfAsked(int argc, char* argv[]);
