#include "retail/theme/retail_theme.h"

QColor RetailTheme::primary()
{
    return QColor(0x2C, 0x3A, 0xA8);
}

QColor RetailTheme::primary50()
{
    return QColor(0xEE, 0xF1, 0xFE);
}

QColor RetailTheme::head()
{
    return QColor(0xF4, 0xF6, 0xFB);
}

QColor RetailTheme::rowStripe()
{
    return QColor(0xF7, 0xF9, 0xFE);
}

QColor RetailTheme::windowHue()
{
    return primary();
}

QColor RetailTheme::windowBarEdgeActive()
{
    const QColor hue = windowHue();
    const auto over = [](int c) { return qRound(c * (1.0 - 0.28)); };
    return QColor(over(hue.red()), over(hue.green()), over(hue.blue()));
}

QColor RetailTheme::nav()
{
    return QColor(0x0E, 0x15, 0x38);
}

QColor RetailTheme::navText()
{
    return QColor(0xD6, 0xDC, 0xF6);
}

QColor RetailTheme::primary700()
{
    return QColor(0x1F, 0x2A, 0x80);
}

QColor RetailTheme::brandGradA()
{
    return QColor(0x4F, 0x5F, 0xD8);
}

QColor RetailTheme::hover()
{
    return QColor(0xF7, 0xF9, 0xFE);
}

QColor RetailTheme::scanBg()
{
    return QColor(0xFB, 0xFC, 0xFF);
}

QColor RetailTheme::bg()
{
    return QColor(0xF5, 0xF6, 0xFA);
}

RetailCardBox RetailTheme::cardBox()
{
    RetailCardBox box;
    box.fill = QColor(Qt::white);
    box.border = QColor(0xE3, 0xE7, 0xF0);
    box.shadow = QColor(16, 24, 40, 14);
    box.shadowOffset = QPointF(0, 1);
    box.shadowBlur = 3;
    return box;
}

QColor RetailTheme::nav2()
{
    return QColor(0x16, 0x1F, 0x4E);
}

QColor RetailTheme::navTextDim()
{
    return QColor(0x8E, 0x99, 0xC9);
}
