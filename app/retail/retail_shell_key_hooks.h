#pragma once

#include "retail/retail_shell_keys.h"

class RetailShell;

// What a shell lends its key handling: its visible modules and sub-tabs, help, and the
// palette, new-document and quick keys. The menu pick is the shell's own and is added by it.
RetailShellKeys::Hooks retailShellKeyHooks(RetailShell* shell);
