#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>

class QWidget;

// The fourteen back-office colours of one brand, in role order (see RetailTheme). Immutable.
struct RetailBrandPalette {
    QColor nav, nav2, navBorder, navText, navTextDim;
    QColor primary, primary700, primary50, brandGradA;
    QColor bg, head, hover, rowStripe, scanBg;

    // The built-in corporate-blue palette.
    static const RetailBrandPalette& corporateBlue();
    // The palette derived from `seed`: its hue, with the accent darkened until white text on it
    // reads (contrast 4.5) or its lightness reaches 0.05.
    static RetailBrandPalette fromSeed(const QColor& seed);

    // The fourteen colours in role order.
    std::array<QColor, 14> colours() const;
    bool operator==(const RetailBrandPalette& o) const { return colours() == o.colours(); }
};

// Which brand palette the back office shows. The key is the register's selected colour theme.
class RetailBrand {
public:
    static inline const QString kDefaultKey = QStringLiteral("corporate_blue");

    // "corporate_blue" and unknown keys give the built-in palette; a named theme gives the palette
    // derived from its primary colour.
    static RetailBrandPalette paletteFor(const QString& key);
    // Applies the key's palette to RetailTheme. False (and nothing changed) when the key is
    // already the applied one.
    static bool apply(const QString& key);
    // The key last applied; "corporate_blue" at start.
    static QString applied();
};

// Keeps the back office's colours on the selected theme. `wrap` hands back the child after
// applying the selected key; the scope then follows ThemeProvider while the child lives, and on
// a change of palette repaints every window so each screen reads the new colours.
class RetailBrandScope final : public QObject {
    Q_OBJECT
public:
    static QWidget* wrap(QWidget* child);

    // The key the scope applies: the provider's selection, "corporate_blue" without a provider.
    static QString selectedKey();

private:
    explicit RetailBrandScope(QWidget* child);
    void build();
    void repaintAll();

    QPointer<QWidget> m_child;
    bool m_repaintQueued = false;
};
