#pragma once

#include <QString>

// The brand frame of "Back-office commands": every colour theme's back-office palette, one row
// of fourteen role swatches each with its window bars and grand total, saved as
// commands_brand_palettes.png.
int renderBackOfficeBrand(const QString& folder);
