/*
 * Turns stored colours, window widths and rail heights into the values the register's widgets draw
 * with. The functions keep no state and depend only on their arguments. Both rail functions first
 * take 64 off the height, then derive the tile height, and scale the remaining sizes from it
 * within fixed limits.
 */
#include "tab/register_look.h"

#include "themes/theme_style.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace register_look {

QColor colorFromHex(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    bool ok = false;
    const quint64 value = (QStringLiteral("FF") + digits).toULongLong(&ok, 16);
    if (!ok) {
        return QColor(0, 0, 0, 0);
    }
    const quint32 argb = static_cast<quint32>(value & 0xFFFFFFFFull);
    return QColor::fromRgba(argb);
}

bool isDarkColor(const QString& text)
{
    // Without this, empty text would be parsed as "FF" alone, a transparent blue, and judged by
    // its luminance.
    if (text.isEmpty()) {
        return false;
    }
    return relativeLuminance(colorFromHex(text)) < 0.35;
}

GridSpec gridSpec(int w)
{
    GridSpec g;
    if (w < 650) {
        g = {3, 0.75, 3, 2, 11, 8};
    } else if (w < 1100) {
        g = {3, 0.72, 2, 2, 12, 6};
    } else if (w <= 1400) {
        g = {4, 0.8, 3, 2, 12, 8};
    } else {
        g = {5, 0.75, 3, 2, 13, 8};
    }
    return g;
}

namespace {
double within(double v, double lo, double hi)
{
    return std::clamp(v, lo, hi);
}
} // namespace

RailMetrics railMetrics(double height, int categoryCount, bool qsr, int qsrCategoryCount)
{
    RailMetrics m;
    const double space = height - 24 - 40;
    const int planned = std::clamp(qsr ? qsrCategoryCount : categoryCount, 1, 9999);
    // At height 664 the space is 600. Outside quick service 5 categories give tiles of 120, while
    // 20 would give 30, are raised to 56 and scroll. In quick service with 10 planned, 4
    // categories share the space at 150 each, and 14 keep tiles of 60 and scroll.
    const int divisor = std::clamp(categoryCount, 1, planned);
    double h = space / divisor;
    if (!qsr) {
        h = within(h, 56, 9999);
    }
    m.tileHeight = h;
    m.scrolls = qsr ? categoryCount > planned : categoryCount * h > space;
    m.gap = within(0.08 * h, 3, 10);
    m.padV = within(0.2 * h, 6, 18);
    m.padH = within(0.22 * h, 8, 16);
    m.iconPad = within(0.1 * h, 4, 8);
    m.iconSize = within(0.3 * h, 14, 24);
    m.labelSize = within(0.24 * h, 13, 19);
    m.iconGap = within(0.15 * h, 6, 12);
    m.radius = within(0.16 * h, 6, 12);
    m.titleSize = within(0.28 * h, 14, 18);
    m.titleGap = within(0.25 * h, 8, 20);
    return m;
}

RailGridMetrics railGridMetrics(double height, double railWidth, int categoryCount,
                                int qsrCategoryCount)
{
    RailGridMetrics g;
    const double space = height - 24 - 40;
    const int planned = std::clamp(qsrCategoryCount, 1, 9999);
    // Rounds up, so 7 planned tiles need 4 rows. With a space of 600 the gap is capped at 6 and
    // each tile is (600 - 18) / 4 = 145.5 high.
    g.rows = (planned + 1) / 2;
    g.rowGap = within(0.015 * space, 2, 6);
    g.tileHeight = (space - (g.rows - 1) * g.rowGap) / g.rows;
    const double tileWidth = (railWidth - 24 - 4) / 2;
    g.ratio = g.tileHeight > 0 ? within(tileWidth / g.tileHeight, 0.4, 4) : 4;
    g.labelSize = within(0.2 * g.tileHeight, 11, 17);
    g.radius = within(0.08 * g.tileHeight, 4, 10);
    g.scrolls = categoryCount > planned;
    return g;
}

double categoryLabelSize(const DbRow& category, double automatic)
{
    bool ok = false;
    const double size = category.value(QStringLiteral("btn_font_size")).toString().trimmed().toDouble(&ok);
    return ok && size >= 1 ? size : automatic;
}

std::optional<QColor> forcedLabelColor(const DbRow& category)
{
    const QString c = category.value(QStringLiteral("font_color")).toString();
    if (c == QLatin1String("white")) {
        return QColor(Qt::white);
    }
    if (c == QLatin1String("black")) {
        return QColor(Qt::black);
    }
    return std::nullopt;
}

} // namespace register_look
