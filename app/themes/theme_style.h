#pragma once

#include <QObject>
#include <QString>

struct AppTheme;
class QColor;
class QFont;
class QPalette;

// The application palette and style sheet derived from one theme.
QPalette themePalette(const AppTheme& theme);
QString themeStyleSheet(const AppTheme& theme);

// `c` with its alpha scaled to `opacity` (0..1).
QColor withOpacity(const QColor& c, double opacity);

// "Segoe UI" and "PTSans" stand for PT Sans on this platform. Idempotent.
void installFontMapping();
// A font of `family` (empty: the application's) at `px` logical pixels and CSS-style `weight`.
QFont kitFont(const QString& family, double px, int weight);

// Applies the selected theme to the whole application: palette, style sheet, and every open
// screen, overlay and dialog (kit widgets re-read their roles when the palette changes).
class ThemeApplier : public QObject {
    Q_OBJECT
public:
    static ThemeApplier& instance();
    // The theme last applied; "corporate_blue" before the first apply.
    static const AppTheme& current();
    // Resolves `key` through the catalogue (unknown keys give "corporate_blue") and applies it.
    static void apply(const QString& key);

signals:
    void applied(const QString& key);

private:
    ThemeApplier() = default;
    const AppTheme* m_current = nullptr;
};
