#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Component colours only the dark theme sets; the light themes leave them to the toolkit.
struct AppThemeComponents {
    QColor card;
    double cardElevation = 2;
    QColor dialogBackground;
    QColor bottomNavBackground;
    QColor bottomNavSelected;
    QColor bottomNavUnselected;
    bool bottomNavFixed = true;
    QColor navBarBackground;
    QColor navBarIndicator;
};

// One named colour theme of the register side. Immutable once built; holders share one instance.
struct AppTheme {
    QString key;
    bool dark = false;
    QColor primary, onPrimary, secondary, onSecondary, tertiary, surface, onSurface, pageBackground;
    std::optional<QColor> canvas;
    QColor appBarBackground, appBarForeground;

    QString label;
    QColor primaryContainer, onPrimaryContainer;
    QColor secondaryContainer, onSecondaryContainer;
    QColor onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    QColor shadow, scrim, inverseSurface, onInverseSurface, inversePrimary;
    QColor background, onBackground;
    std::optional<double> appBarElevation;
    bool appBarTransparentTint = false;
    std::optional<AppThemeComponents> components;

    // What the toolkit falls back to where the theme sets nothing.
    QColor cardColor() const { return components ? components->card : surface; }
    QColor dialogBackground() const
    {
        return components ? components->dialogBackground : surface;
    }
    QColor canvasColor() const { return canvas.value_or(dark ? QColor(0x30, 0x30, 0x30) : background); }
    QColor divider() const { return onSurface; }
};

// The catalogue of the 30 named themes, in picker order. Built on first use, never changed; a key
// outside the catalogue resolves to "corporate_blue".
class AppThemes {
public:
    static const AppTheme& getTheme(const QString& key);
    static bool hasTheme(const QString& key);
    static QColor getThemePreviewColor(const QString& key);
    static QStringList keys();
    // Every theme in catalogue order.
    static const QList<std::pair<QString, const AppTheme*>>& themes();

    static const AppTheme& navyGold();
    static const AppTheme& tealCharcoal();
    static const AppTheme& slateOlive();
    static const AppTheme& coralSunset();
    static const AppTheme& sagePearl();
    static const AppTheme& terracottaWarm();
    static const AppTheme& emeraldLuxe();
    static const AppTheme& warmTaupe();
    static const AppTheme& turquoiseMint();
    static const AppTheme& mauveElegance();
    static const AppTheme& burgundyWineTheme();
    static const AppTheme& lightGrey();
    static const AppTheme& silverGrey();
    static const AppTheme& corporateBlue();
    static const AppTheme& navyBlue();
    static const AppTheme& coffeeBrown();
    static const AppTheme& sunsetOrange();
    static const AppTheme& deepPurple();
    static const AppTheme& forestSage();
    static const AppTheme& roseGold();
    static const AppTheme& oceanBreeze();
    static const AppTheme& lavenderMist();
    static const AppTheme& stoneGray();
    static const AppTheme& coolMint();
    static const AppTheme& dustyRose();
    static const AppTheme& midnightBlue();
    static const AppTheme& softPeach();
    static const AppTheme& powderBlue();
    static const AppTheme& gentleLavender();
    static const AppTheme& creamVanilla();
};
