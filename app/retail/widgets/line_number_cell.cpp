/*
 * Sets up a right-aligned label in muted text entirely in its constructor; nothing here renumbers
 * it later.
 */
#include "retail/widgets/line_number_cell.h"

#include "retail/widgets/r_kit_style.h"

// A header cell ignores the number and takes its own object name and a smaller, bolder font.
LineNumberCell::LineNumberCell(bool isHeader, int number, QWidget* parent)
    : QLabel(isHeader ? QStringLiteral("#") : QString::number(number), parent)
{
    setObjectName(isHeader ? QStringLiteral("line-number-header") : QStringLiteral("line-number"));
    setFixedWidth(kWidth);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setContentsMargins(0, 0, 6, 0);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(isHeader ? QStringLiteral("color:%1;font-size:11px;font-weight:700;")
                                 .arg(r_kit::mutedText().name())
                           : QStringLiteral("color:%1;font-size:12px;")
                                 .arg(r_kit::mutedText().name()));
}
