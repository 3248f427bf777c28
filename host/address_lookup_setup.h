#pragma once

#include <optional>

// `KavroBooks --address-lookup-setup`: reads the place-search key from standard input (never
// from the command line, so it stays out of process lists), keeps it in the secure store and
// exits. An empty input removes the key, which turns address lookup off. Returns the exit code
// when the option was given, else none.
std::optional<int> runAddressLookupSetupIfAsked(int argc, char* argv[]);
