#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

class QFont;

// The icon of a category, picked from its name by keyword groups (first group wins), drawn from
// the Material icon font shipped in the assets ("fonts/MaterialIcons-Regular.ttf").
class FoodCategoryIcons {
public:
    // The Material name of the icon for `categoryName`; "restaurant_menu" when no group matches.
    static QString getCategoryIcon(const QString& categoryName);
    // Whether any keyword occurs in `name` (a plain substring test).
    static bool containsAny(const QString& name, const QStringList& keywords);

    // The glyph of a Material icon name in the icon font; 0 when the name is unknown.
    static char32_t codepoint(const QString& materialName);
    // The icon font at `pixelSize`, loaded from the assets once; a null family when missing.
    static QFont iconFont(int pixelSize);
    static bool fontAvailable();
    // The named icon drawn in `colour`, `side` pixels square; a null icon when the font or the
    // name is missing.
    static QIcon icon(const QString& materialName, const QColor& colour, int side);
};
