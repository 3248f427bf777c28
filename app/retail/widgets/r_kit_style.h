#pragma once

// The fixed colours and the card frame the back-office kit draws with.

#include <QColor>
#include <QRectF>

class QLabel;
class QPainter;

namespace r_kit {

QColor mainText();  // #141A2E
QColor bodyText();  // #3A4258
QColor mutedText(); // #6B7490
QColor faintText(); // #98A0B8
QColor line();      // #DFE3EF: hairlines and card borders
QColor danger();    // #C22F2F
QColor success();   // #0B8A5C
QColor amber();     // #B45309

// The theme's card frame, filled with `fill`.
void paintCardBox(QPainter& p, const QRectF& area, const QColor& fill);
void paintShadow(QPainter& p, const QRectF& r, double radius);
// The small, bold, faint, letter-spaced heading style of section titles and tile labels.
void headingStyle(QLabel* label);

} // namespace r_kit
