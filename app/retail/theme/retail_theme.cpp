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
