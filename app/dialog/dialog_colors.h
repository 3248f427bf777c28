#pragma once

#include <QColor>

// Colours the card-terminal status dialogs share.
class DialogColors {
public:
    // The current theme's error colour, readable as text on its surfaces.
    static QColor error();
};
