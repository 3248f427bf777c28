#pragma once

#include "database_helper/db_result.h"

#include <QColor>
#include <QString>

// Sizes and colours of the register's category rail and product grid, worked out from the
// window's width and the space given, so the widgets only draw them.
namespace register_look {

// A stored button colour ("#1565C0", "1565C0", "801565C0"): the digits after FF, lowest 32 bits
// as alpha-red-green-blue. Fewer than six digits leave it transparent; non-hex text too.
QColor colorFromHex(const QString& text);
// Whether text on that colour should be white: its relative luminance is below 0.35. False for
// empty text.
bool isDarkColor(const QString& text);

// The product grid's shape in one width band of the window.
struct GridSpec {
    int columns = 3;
    double cardAspect = 0.75; // width ÷ height
    int pictureParts = 3;     // picture : text share of the card's height
    int textParts = 2;
    int textSize = 11;
    int innerMargin = 8;
};
GridSpec gridSpec(int windowWidth);

// Sizes of the single-column rail for the space B and the tile count.
struct RailMetrics {
    double tileHeight = 56;
    bool scrolls = false;
    double gap = 3, padV = 6, padH = 8, iconPad = 4, iconSize = 14, labelSize = 13, iconGap = 6,
           radius = 6, titleSize = 14, titleGap = 8;
};
// `height` is the rail's height H; the title and margins take 64 of it.
RailMetrics railMetrics(double height, int categoryCount, bool qsr, int qsrCategoryCount);

// The two-column quick-service rail: tile height, width ratio and label size.
struct RailGridMetrics {
    int rows = 1;
    double rowGap = 2;
    double tileHeight = 0;
    double ratio = 1;
    double labelSize = 11;
    double radius = 4;
    bool scrolls = false;
};
RailGridMetrics railGridMetrics(double height, double railWidth, int categoryCount,
                                int qsrCategoryCount);

// The label size of a category tile: its `btn_font_size` when a number of at least 1, else the
// automatic size.
double categoryLabelSize(const DbRow& category, double automatic);
// The forced label colour: "white" or "black" exactly; none otherwise.
std::optional<QColor> forcedLabelColor(const DbRow& category);

} // namespace register_look
