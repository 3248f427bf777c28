#pragma once

#include <QString>

// "Back-office commands": "Customize Your Menus", saved as
// commands_favorites.png.
int renderBackOfficeFavorites(const QString& folder);
