/*
 * Draws small one-colour icons as vector shapes, so a single description serves every size.
 * paintGlyph() does the work: it maps a 24-unit grid onto the target box, draws the shape chosen
 * by the switch and gives the painter back as it was. glyphIcon() calls it on a pixmap and
 * GlyphView on itself, while glyphNamed() turns a few icon names into glyphs.
 */
#include "ui_widgets/painted_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>

#include <algorithm>

// The match is exact and case-sensitive, and covers only some of the glyphs; Menu or Info, for
// example, cannot be reached by name.
std::optional<Glyph> glyphNamed(const QString& name)
{
    if (name == QStringLiteral("lock")) {
        return Glyph::Lock;
    }
    if (name == QStringLiteral("system_update")) {
        return Glyph::SystemUpdate;
    }
    if (name == QStringLiteral("download")) {
        return Glyph::Download;
    }
    return std::nullopt;
}

namespace {

// A downward arrow whose shaft runs from `top` to the tip at `tip`.
void paintDownArrow(QPainter& p, const QPointF& top, const QPointF& tip, double head, double stroke,
                    const QColor& colour)
{
    // Leaves its own pen and an empty brush on the painter, so a caller that draws more afterwards
    // must set its pen again, as Download does for the tray.
    QPen pen(colour, stroke);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(top, tip);
    QPainterPath chevron;
    // The two arms rise from the tip at 45 degrees. With the tip at (12, 15) and a head of 4.5
    // they start at (7.5, 10.5) and (16.5, 10.5).
    chevron.moveTo(tip + QPointF(-head, -head));
    chevron.lineTo(tip);
    chevron.lineTo(tip + QPointF(head, -head));
    p.drawPath(chevron);
}

} // namespace

void paintGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, scaled to the box.
    const double s = std::min(box.width(), box.height()) / 24.0;
    // Centres the drawing when the box is not square: a 48 by 24 box at the origin gives s = 1 and
    // an offset of (12, 0). The offset is in box units, so it must come before the scale. Pen
    // widths are scaled too, so 2.2 becomes 4.4 at s = 2.
    p.translate(box.center() - QPointF(12 * s, 12 * s));
    p.scale(s, s);
    switch (glyph) {
    case Glyph::Lock: {
        QPen shackle(colour, 2.2);
        shackle.setCapStyle(Qt::FlatCap);
        p.setPen(shackle);
        p.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(7.5, 11);
        arc.lineTo(7.5, 7.5);
        // Qt counts angles anticlockwise from three o'clock, so this starts at the left, (7.5,
        // 7.5), and the negative sweep goes over the top to (16.5, 7.5).
        arc.arcTo(QRectF(7.5, 3, 9, 9), 180, -180);
        arc.lineTo(16.5, 11);
        p.drawPath(arc);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPainterPath body;
        // The body starts at y = 10 and is painted after the shackle, covering the flat ends of
        // its legs at y = 11.
        body.addRoundedRect(QRectF(4.5, 10, 15, 11.5), 2, 2);
        // A keyhole cut out of the body.
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 15), 1.6, 1.6);
        hole.addRect(QRectF(11.3, 15, 1.4, 3.2));
        p.drawPath(body.subtracted(hole));
        break;
    }
    case Glyph::SystemUpdate: {
        // A handset with an arrow pointing down into it.
        QPen frame(colour, 2);
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6, 2, 12, 20), 2, 2);
        p.drawLine(QPointF(6, 5.5), QPointF(18, 5.5));
        p.drawLine(QPointF(6, 18.5), QPointF(18, 18.5));
        paintDownArrow(p, QPointF(12, 8.5), QPointF(12, 15.5), 3, 2, colour);
        break;
    }
    case Glyph::Download: {
        // An arrow onto a tray.
        paintDownArrow(p, QPointF(12, 3), QPointF(12, 15), 4.5, 2.2, colour);
        QPen tray(colour, 2.2);
        tray.setCapStyle(Qt::RoundCap);
        tray.setJoinStyle(Qt::RoundJoin);
        p.setPen(tray);
        QPainterPath base;
        base.moveTo(4, 16);
        base.lineTo(4, 20.5);
        base.lineTo(20, 20.5);
        base.lineTo(20, 16);
        p.drawPath(base);
        break;
    }
    case Glyph::Menu: {
        QPen bar(colour, 2.2);
        bar.setCapStyle(Qt::RoundCap);
        p.setPen(bar);
        for (const double y : {6.5, 12.0, 17.5}) {
            p.drawLine(QPointF(4, y), QPointF(20, y));
        }
        break;
    }
    case Glyph::Info: {
        // A ring with an "i" inside.
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The pen is switched off so that the outline does not thicken the dot and stem.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(12, 7.8), 1.3, 1.3);
        p.drawRoundedRect(QRectF(11, 10.5, 2, 6.5), 0.8, 0.8);
        break;
    }
    case Glyph::Tune: {
        // Three sliders with their knobs at different places.
        QPen rail(colour, 2);
        rail.setCapStyle(Qt::RoundCap);
        p.setPen(rail);
        p.setBrush(colour);
        // Knob centres along the rails at y = 6, 12 and 18. The pen stays on, so half its width is
        // added to the radius and each knob reaches 3.2 units.
        const double knobs[] = {8, 15, 11};
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + i * 6;
            p.drawLine(QPointF(3, y), QPointF(21, y));
            p.drawEllipse(QPointF(knobs[i], y), 2.2, 2.2);
        }
        break;
    }
    case Glyph::CheckCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath tick;
        tick.moveTo(7, 12.3);
        tick.lineTo(10.5, 15.8);
        tick.lineTo(17.2, 9);
        // Subtraction works on areas, so the open tick line is first turned into an outline 2.4
        // units wide.
        QPainterPathStroker stroker;
        stroker.setWidth(2.4);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The tick is a gap in the disc, not a second colour, so whatever lies behind the icon
        // shows through it.
        p.drawPath(disc.subtracted(stroker.createStroke(tick)));
        break;
    }
    case Glyph::ExpandMore:
    case Glyph::ExpandLess: {
        QPen chevron(colour, 2.2);
        chevron.setCapStyle(Qt::RoundCap);
        chevron.setJoinStyle(Qt::RoundJoin);
        p.setPen(chevron);
        p.setBrush(Qt::NoBrush);
        // Flips the chevron about y = 12. ExpandMore runs 9, 15, 9 and points down; ExpandLess
        // runs 15, 9, 15 and points up.
        const double dir = glyph == Glyph::ExpandMore ? 1 : -1;
        QPainterPath path;
        path.moveTo(6, 12 - 3 * dir);
        path.lineTo(12, 12 + 3 * dir);
        path.lineTo(18, 12 - 3 * dir);
        p.drawPath(path);
        break;
    }
    }
    p.restore();
}

QIcon glyphIcon(Glyph glyph, const QColor& colour, int side)
{
    // Drawn at twice the size so it stays sharp on a high-density screen.
    QPixmap pixmap(side * 2, side * 2);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and copied into the icon.
        QPainter p(&pixmap);
        paintGlyph(p, glyph, QRectF(0, 0, side * 2, side * 2), colour);
    }
    // Set after painting, because a painter on a pixmap with ratio 2 would double the coordinates
    // and draw past the edge. With side 24 the pixmap has 48 pixels and counts as 24.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

GlyphView::GlyphView(Glyph glyph, int side, std::function<QColor()> colour, QWidget* parent)
    : QWidget(parent), m_glyph(glyph), m_side(side), m_colour(std::move(colour))
{
    setObjectName(QStringLiteral("kb_glyph"));
    setFixedSize(side, side);
    // Mouse events pass through to the widget underneath, so a glyph placed on something clickable
    // does not swallow the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Calls the stored function, which must not be empty: calling an empty std::function throws.
    paintGlyph(p, m_glyph, QRectF(rect()), colour());
}
