#include "themes/app_themes.h"

namespace {

AppTheme makeCorporateBlue()
{
    AppTheme t;
    t.key = QStringLiteral("corporate_blue");
    t.dark = false;
    t.primary = QColor(0x15, 0x65, 0xC0);
    t.onPrimary = QColor(0xFF, 0xFF, 0xFF);
    t.secondary = QColor(0x19, 0x76, 0xD2);
    t.onSecondary = QColor(0xFF, 0xFF, 0xFF);
    t.tertiary = QColor(0x42, 0xA5, 0xF5);
    t.surface = QColor(0xE3, 0xF2, 0xFD);
    t.onSurface = QColor(0x21, 0x21, 0x21);
    t.pageBackground = QColor(0xE1, 0xF5, 0xFE);
    t.canvas = t.surface;
    t.appBarBackground = t.primary;
    t.appBarForeground = t.onPrimary;
    return t;
}

} // namespace

const AppTheme& AppThemes::corporateBlue()
{
    static const AppTheme theme = makeCorporateBlue();
    return theme;
}

bool AppThemes::hasTheme(const QString& key)
{
    return keys().contains(key);
}

const AppTheme& AppThemes::getTheme(const QString& key)
{
    (void)key; // every key resolves to the one theme the catalogue holds so far
    return corporateBlue();
}

QStringList AppThemes::keys()
{
    return {QStringLiteral("corporate_blue")};
}
