#pragma once

// The label designs the designer offers to start from, and the limits every design read from
// preferences or from the books is held to, so a stored design can never make the label drawing
// divide by nothing or draw without end.

#include "retail/print/label_model.h"

#include <QList>

namespace label_template {

// A design's padding is a length like any other label size; a field's position and size are
// fractions of the safe area.
constexpr double kMaxPaddingMm = 1000;
constexpr double kMinFontPt = 1;
constexpr double kMaxFontPt = 200;

// "Retail price label", "Small label (barcode + price)" and "Apparel swing tag", in that order.
const QList<LabelTemplate>& builtIns();
// The first built-in: the design of a wizard that restored none.
const LabelTemplate& retailPriceLabel();

// `design` with its padding in 0..kMaxPaddingMm (1.5 when not finite), every field's x, y, w and
// h in 0..1 and its font size in kMinFontPt..kMaxFontPt.
LabelTemplate bounded(LabelTemplate design);

} // namespace label_template
