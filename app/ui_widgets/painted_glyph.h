#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

// Small icons drawn with the painter, so dialogs need no image files.
enum class Glyph { Lock, SystemUpdate, Download, Menu, Info, Tune, CheckCircle, ExpandMore, ExpandLess };

// The glyph a dialog names by its icon name ("lock", "system_update", "download"); none for any
// other name.
std::optional<Glyph> glyphNamed(const QString& name);

// Draws `glyph` filling the square `box` in `colour`.
void paintGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& colour);

// The glyph as an icon `side` pixels square.
QIcon glyphIcon(Glyph glyph, const QColor& colour, int side);

// A glyph as a widget; its colour is read at paint time, so it follows the theme.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(Glyph glyph, int side, std::function<QColor()> colour, QWidget* parent = nullptr);
    Glyph glyph() const { return m_glyph; }
    QColor colour() const { return m_colour(); }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Glyph m_glyph;
    int m_side;
    std::function<QColor()> m_colour;
};
