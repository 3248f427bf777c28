#pragma once

#include <QString>

// "Back-office commands": the command palette (blank and with "chart" typed) and the item
// lookup waiting for text, saved as commands_<name>.png.
int renderBackOfficeCommandPalette(const QString& folder);
