#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

// One named colour theme of the register side. Themes are immutable and shared.
struct AppTheme {
    QString key;
    bool dark = false;
    QColor primary, onPrimary, secondary, onSecondary, tertiary, surface, onSurface, pageBackground;
    // Set only by the themes whose canvas follows their surface.
    std::optional<QColor> canvas;
    QColor appBarBackground, appBarForeground;
};

// The catalogue of named colour themes. A key it does not list resolves to "corporate_blue".
class AppThemes {
public:
    static const AppTheme& getTheme(const QString& key);
    static bool hasTheme(const QString& key);
    static const AppTheme& corporateBlue();
    // The keys in catalogue order.
    static QStringList keys();
};
