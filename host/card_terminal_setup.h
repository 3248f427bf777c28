#pragma once

#include <optional>

// `KavroBooks --card-terminal-setup`: reads the card paths' switches and this till's terminal
// binding as key=value lines from standard input, stores them and exits. Returns the exit code
// when the option was given, else none.
std::optional<int> runCardTerminalSetupIfAsked(int argc, char* argv[]);
