#pragma once

#include <QString>

// "Back-office windows": the window strip below the desk, with open windows (one active, one
// minimised) and with none (the window-mode button alone), saved as windows_<name>.png.
int renderBackOfficeWindowStrip(const QString& folder);
