#pragma once

#include <optional>

// `--moneris-setup`: the till's Moneris terminal from `key=value` lines on standard input
// (business_id, store_id, terminal_id, mid, api_token, enabled), so the API token never appears
// on a command line. The token goes to the secure store only. Answers the exit code when the
// option was given.
std::optional<int> runMonerisSetupIfAsked(int argc, char* argv[]);
