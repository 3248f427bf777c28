#include "retail/widgets/r_kit_style.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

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

QColor primary700()
{
    return QColor(0x23, 0x2F, 0x8C);
}

QColor brandGradA()
{
    return QColor(0x43, 0x53, 0xD9);
}

void paintShadow(QPainter& p, const QRectF& r, double radius)
{
    // One soft shadow 1 point down: #101828 at 6 %, blurred over 3 points.
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        QColor c(0x10, 0x18, 0x28);
        c.setAlphaF(0.06 / i);
        p.setBrush(c);
        p.drawRoundedRect(r.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5),
                          radius + i * 0.5, radius + i * 0.5);
    }
    p.restore();
}

void paintCardBox(QPainter& p, const QRectF& area, const QColor& fill)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = area.adjusted(1, 1, -1, -2);
    paintShadow(p, r, 10);
    p.setPen(QPen(line(), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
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
