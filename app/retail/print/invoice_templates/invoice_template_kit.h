#pragma once

// The small layout blocks the built-in invoice designs share: signature boxes, tax rows,
// key-value lines, party blocks, the logo slot, a page footer and the item cell of a line table.
// Every block is built anew from its arguments; texts from the data pass through pdfSafeText.

#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/print/pdf_flow.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QPainter;

namespace invoice_kit {

namespace grey {
inline const QColor caption{0x42, 0x42, 0x42};   // signature captions
inline const QColor secondary{0x61, 0x61, 0x61}; // secondary text, keys, signature lines
inline const QColor footer{0x75, 0x75, 0x75};    // page footer text
inline const QColor nameDate{0x9E, 0x9E, 0x9E};  // the Name and Date lines
} // namespace grey

// A (label, amount) pair of the totals.
using TaxRow = QPair<QString, QString>;

// A column `width` wide: `over` in bold and a gap (or a taller gap), the signature line, the
// caption; with `nameAndDate`, a Name line and a Date line under it.
PdfItem signatureBox(const QString& caption, const QColor& line, qreal width,
                     bool nameAndDate = false, const std::optional<QString>& over = std::nullopt);

// One pair per tax row of the data's money, in order: the label (with " on " and the base when
// `withBase`) and the amount.
QList<TaxRow> taxLines(const InvoiceTemplateData& data, bool withBase);

// The key in a cell `width` wide, the value in the rest of the row (wrapping there).
PdfItem kv(const QString& key, const QString& value, qreal width, bool bold = false,
           const std::optional<QColor>& kColor = std::nullopt, qreal size = 8.5);

// The name (0.5 pt larger), the lines, the phone and the e-mail of a party.
PdfItem partyBlock(const InvoiceParty& party, qreal size, bool boldName = true);

// The first letters of the first two words of `name`, upper-cased.
QString logoInitials(const QString& name);
// The company's logo fitted in 2.4 × size by size, or a circle `size` across in `colour` with
// its initials in white.
PdfItem logoSlot(const InvoiceCompany& company, const QColor& colour, qreal size = 54);
// The same drawing, painted by hand into `rect` (for blocks that paint their own layout).
void paintLogo(QPainter& painter, const QRectF& rect, const InvoiceCompany& company,
               const QColor& colour, qreal size);

// A footer row 8 pt below the body: `left` (else the title, number and company name) and
// "Page N of M" over the whole document.
PdfItem pageFooter(const PdfPageInfo& page, const InvoiceTemplateData& data,
                   const QColor& color = grey::footer,
                   const std::optional<QString>& left = std::nullopt);

// The customer's box (with Name and Date) at the left, the authorised signatory's at the right.
PdfItem standardSignatures(const InvoiceTemplateData& data, const QColor& line = grey::secondary);

// "[sku] name" in bold (the name alone without a SKU), the description under it.
PdfItem itemCell(const InvoiceLine& line);

} // namespace invoice_kit
