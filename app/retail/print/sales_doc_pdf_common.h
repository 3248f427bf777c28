#pragma once

// What the quotation, sales order and credit note PDFs share beyond the document frame: the
// customer's party lines, the two-panel party block, the business's tax line, the stamp colours
// and how money figures are read and held back.

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sales_doc_pdf {

inline const QColor kAccepted{0x0B, 0x8A, 0x5C};
inline const QColor kDeclined{0xC2, 0x2F, 0x2F};
inline const QColor kPartDelivered{0xB0, 0x6A, 0x00};

// Figures of half a cent or less get no row of their own.
bool worthARow(double amount);

// `is_company` lower-cased: "1" or "true" a company, other text a person, empty not stated.
std::optional<bool> companyFlag(const QString& text);

// The customer of a document map as its party panel prints it.
struct SalesDocCustomer {
    QString displayName; // company or person, by the company flag; empty without either
    // The display name, the other name when it differs, the address, mobile, e-mail and
    // "Tax No. " with the tax number, each only when not empty.
    QStringList lines;
};
SalesDocCustomer customerOf(const QJsonObject& customer);

// The business's tax label, a blank and its tax number; empty without a tax number.
QString businessTaxLine(const PdfBusiness& business);

// "For " and the business name, "For us" without one.
QString forBusinessCaption(const PdfBusiness& business);

// A totals row maker: label, value text, bold for the final row.
using TotalRowFn = std::function<PdfItem(const QString&, const QString&, bool)>;
// The totals box's rows from a `totals` map: "Subtotal" always; "Discount" (as "-" and the
// amount), "Shipping" and "Tax" when worth a row; the divider; `finalLabel` with the total.
QList<PdfItem> totalsRows(const QJsonObject& totals, const QString& finalLabel,
                          const TotalRowFn& row);

// The document's A4 flow: the footer with `title` and the number on every page, and the
// letterhead with `title`, `heading`, the date and the number.
PdfFlow openedFlow(const std::optional<PdfTheme>& theme, const PdfBusiness& business,
                   const QString& title, const QString& heading, const QString& when,
                   const QString& ref);

// One row, two bordered cells 1.3 : 1.0, both as tall as the taller.
PdfItem partyBlock(const PdfItem& left, const PdfItem& right);

} // namespace sales_doc_pdf
