#pragma once

#include <QString>

// The window frames of "Back-office windows": a page window and a tool window over the desk,
// one active and one not, in the other platforms' look and in the macOS look, saved as
// windows_<name>.png.
int renderBackOfficeWindows(const QString& folder);
