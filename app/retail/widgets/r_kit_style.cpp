/*
 * Supplies the kit's fixed colours and draws the card frame on a painter the caller owns.
 * paintCardBox insets the area, lets paintShadow lay down the shadow, then fills and outlines the
 * card on top. Both read the theme's card box on each call, so a later paint follows the current
 * theme.
 */
#include "retail/widgets/r_kit_style.h"

#include "retail/theme/retail_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace r_kit {

QColor mainText()
{
    return QColor(0x14, 0x1A, 0x2E);
}

QColor bodyText()
{
    return QColor(0x3A, 0x42, 0x58);
}

QColor mutedText()
{
    return QColor(0x6B, 0x74, 0x90);
}

QColor faintText()
{
    return QColor(0x98, 0xA0, 0xB8);
}

QColor line()
{
    return QColor(0xDF, 0xE3, 0xEF);
}

QColor danger()
{
    return QColor(0xC2, 0x2F, 0x2F);
}

QColor success()
{
    return QColor(0x0B, 0x8A, 0x5C);
}

QColor amber()
{
    return QColor(0xB4, 0x53, 0x09);
}

void paintShadow(QPainter& p, const QRectF& r, double radius)
{
    // The card frame's one soft shadow, blurred over a few steps.
    const RetailCardBox box = RetailTheme::cardBox();
    p.save();
    p.setPen(Qt::NoPen);
    const int steps = std::max(1, int(box.shadowBlur));
    // The largest, faintest layer goes first and the alphas build up towards the card. With a blur
    // of 4 the layers grow by 2, 1.5, 1 and 0.5 at a quarter, a third, a half and the full shadow
    // alpha.
    for (int i = steps; i >= 1; --i) {
        QColor c = box.shadow;
        c.setAlphaF(box.shadow.alphaF() / i);
        p.setBrush(c);
        const double grow = i * 0.5;
        p.drawRoundedRect(r.translated(box.shadowOffset).adjusted(-grow, -grow, grow, grow),
                          radius + grow, radius + grow);
    }
    p.restore();
}

void paintCardBox(QPainter& p, const QRectF& area, const QColor& fill)
{
    const RetailCardBox box = RetailTheme::cardBox();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = area.adjusted(1, 1, -1, -2);
    paintShadow(p, r, box.radius);
    p.setPen(QPen(box.border, box.borderWidth));
    p.setBrush(fill);
    // A stroke is centred on its path, so moving the path in by half the pen keeps the outline
    // inside r.
    const double half = box.borderWidth / 2.0;
    p.drawRoundedRect(r.adjusted(half, half, -half, -half), box.radius, box.radius);
}

void headingStyle(QLabel* label)
{
    QFont f = label->font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(faintText().name()));
}

} // namespace r_kit
