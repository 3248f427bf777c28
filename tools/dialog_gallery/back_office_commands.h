#pragma once

#include <QString>

// "Back-office commands": the classic menu bar offering its command entries and one of its
// menus opened, saved as commands_<name>.png.
int renderBackOfficeCommands(const QString& folder);
