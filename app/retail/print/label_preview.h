#pragma once

// One label drawn on screen exactly as the label PDF lays it out (same field boxes, texts and
// barcode kinds, scaled to pixels), and the barcode drawing both share: zint encodes the value
// and its vector output is painted as rectangles and texts, so the screen and the paper agree.

#include "retail/print/label_model.h"
#include "retail/print/pdf_chrome.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// The barcode generator's settings for a kind: zint's symbology and its first option (the error
// correction of QR Code, level L, and of PDF417, level 2); 0 leaves zint's default.
struct LabelBarcodeKind {
    int zintSymbology = 0;
    int option1 = 0;
};
LabelBarcodeKind barcodeFor(LabelSymbology symbology);

// Whether `value` can be drawn in `symbology` without falling back to Code 128: not empty, and
// for the strictly numeric kinds only digits, as many as the kind needs or one more.
bool encodesCleanly(LabelSymbology symbology, const QString& value);

namespace label_draw {

// Draws `data` in `symbology` filling `box`, with the human-readable line `textHeight` high at
// the bottom when `drawText` (never for the two-dimensional kinds) in `textFont`. False, with
// nothing drawn, when the box is empty or the generator refuses the value (characters the kind
// cannot carry, a wrong check digit). Codabar is framed by start A and stop B, not shown.
bool paintBarcode(QPainter& painter, const QRectF& box, LabelSymbology symbology,
                  const QString& data, bool drawText, qreal textHeight, const QFont& textFont);

// A field's text in at most two lines of 1.1 times the font's height, aligned by `align` and
// centred vertically in `box`; the rest is cut off.
void paintFieldText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                    LabelAlign align);

// The theme's face at `points`; the writer's Helvetica without a theme.
QFont themeFont(const std::optional<PdfTheme>& theme, qreal points, bool bold);

} // namespace label_draw

// Draws one barcode in a box of the screen: the kind after the Code 128 fallback, the value, and
// whether the human-readable line shows.
struct BarcodePainter {
    LabelSymbology symbology = LabelSymbology::code128;
    QString data;
    bool drawText = true;

    // Into the box (0, 0, size): nothing when it is empty; the value as text when the generator
    // refuses it. Whether anything was drawn.
    bool paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const BarcodePainter& old) const;
};

class LabelPreview : public QWidget {
public:
    LabelPreview(LabelTemplate design, LabelStock stock, LabelItem item, double scale,
                 QString businessName, bool outline, QWidget* parent = nullptr);

    const LabelTemplate& design() const { return m_design; }
    const LabelStock& stock() const { return m_stock; }
    const LabelItem& item() const { return m_item; }
    double scale() const { return m_scale; }
    const QString& businessName() const { return m_businessName; }
    bool outline() const { return m_outline; }

    // The label's size in pixels: lw and lh times the scale.
    QSize labelSize() const;
    QSize sizeHint() const override;

    // Field `field`'s box on the label, in pixels.
    QRectF fieldBox(const LabelField& field) const;
    // The barcode a barcode field shows for the item; none when the item has no number.
    std::optional<BarcodePainter> barcodePainterFor(const LabelField& field) const;
    // The text a text field shows (prefix and value, trimmed); empty draws nothing.
    QString textFor(const LabelField& field) const;

    // Text of `points` at `scale` pixels a millimetre, in pixels.
    static double textPixels(double points, double scale);
    // Today as dd/MM/yyyy, from the program's clock.
    static QString today();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LabelTemplate m_design;
    LabelStock m_stock;
    LabelItem m_item;
    double m_scale;
    QString m_businessName;
    bool m_outline;
};
