#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The app's look for one brand palette: the light colour scheme, the palette and the style sheet
// the back-office screens are drawn with.
struct BooksMaterialTheme {
    QColor primary, onPrimary, secondary, onSecondary, tertiary, onTertiary;
    QColor primaryContainer, onPrimaryContainer, secondaryContainer, onSecondaryContainer;
    QColor tertiaryContainer, onTertiaryContainer, inversePrimary;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, background, surfaceContainerLowest, surfaceContainerLow;
    QColor surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor onSurface, inverseSurface, onInverseSurface, onSurfaceVariant;
    QColor outline, outlineVariant, onBackground, surfaceTint;
    QColor canvas, scaffoldBackground, appBarBackground, appBarForeground, drawerBackground;
    QColor divider;

    QPalette palette;
    QString styleSheet;
};

// The material theme for the palette `RetailBrand::paletteFor(key)` gives. Pure.
BooksMaterialTheme booksMaterialTheme(const QString& key);
