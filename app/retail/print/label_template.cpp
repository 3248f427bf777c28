/*
 * Supplies the ready-made label designs and brings any other design into the ranges that drawing
 * relies on. The built-ins are assembled once from small helpers and shared by const reference,
 * while bounding changes only its own copy of a design.
 */
#include "retail/print/label_template.h"

#include <algorithm>
#include <cmath>

namespace label_template {

namespace {

// A built-in field: centred, no text or prefix, Code 128 with its number shown.
LabelField part(LabelFieldType type, double x, double y, double w, double h, double fontSize,
                bool bold)
{
    LabelField f;
    f.type = type;
    f.x = x;
    f.y = y;
    f.w = w;
    f.h = h;
    f.fontSize = fontSize;
    f.bold = bold;
    f.align = LabelAlign::center;
    f.symbology = LabelSymbology::code128;
    f.showBarcodeText = true;
    return f;
}

LabelTemplate design(const char* name, QList<LabelField> fields)
{
    LabelTemplate t;
    t.name = QString::fromUtf8(name);
    t.fields = std::move(fields);
    t.showBorder = false;
    t.padding = 1.5;
    return t;
}

// NaN and both infinities take the fallback, not a bound: std::clamp would hand NaN straight back,
// since comparisons with it are false.
double within(double v, double lo, double hi, double fallback)
{
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

} // namespace

const QList<LabelTemplate>& builtIns()
{
    using T = LabelFieldType;
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid. Fields stack downwards: in the first design the name ends at 0.02 + 0.20 = 0.22,
    // where the variation starts.
    static const QList<LabelTemplate> all{
        design("Retail price label", {part(T::productName, 0.02, 0.02, 0.96, 0.20, 6.5, true),
                                      part(T::variation, 0.02, 0.22, 0.96, 0.14, 5.5, false),
                                      part(T::barcode, 0.06, 0.37, 0.88, 0.40, 7.0, false),
                                      part(T::price, 0.02, 0.79, 0.96, 0.19, 9.0, true)}),
        design("Small label (barcode + price)",
               {part(T::barcode, 0.04, 0.06, 0.92, 0.56, 7.0, false),
                part(T::price, 0.02, 0.66, 0.96, 0.30, 8.0, true)}),
        design("Apparel swing tag", {part(T::brand, 0.02, 0.02, 0.96, 0.16, 7.0, true),
                                     part(T::productName, 0.02, 0.18, 0.96, 0.14, 5.5, false),
                                     part(T::variation, 0.02, 0.32, 0.96, 0.18, 8.0, true),
                                     part(T::barcode, 0.08, 0.52, 0.84, 0.28, 7.0, false),
                                     part(T::price, 0.02, 0.81, 0.96, 0.17, 8.0, true)}),
    };
    return all;
}

const LabelTemplate& retailPriceLabel()
{
    return builtIns().front();
}

LabelTemplate bounded(LabelTemplate t)
{
    t.padding = within(t.padding, 0, kMaxPaddingMm, 1.5);
    // Each value is bounded by itself, so x + w may still pass 1: x 0.9 with w 0.5 is left as it
    // is.
    for (LabelField& f : t.fields) {
        f.x = within(f.x, 0, 1, 0);
        f.y = within(f.y, 0, 1, 0);
        f.w = within(f.w, 0, 1, 0.5);
        f.h = within(f.h, 0, 1, 0.2);
        f.fontSize = within(f.fontSize, kMinFontPt, kMaxFontPt, 7);
    }
    return t;
}

} // namespace label_template
