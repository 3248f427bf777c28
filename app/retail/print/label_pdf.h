#pragma once

// Product labels as a PDF: each queued item repeated by its copies, laid out on a sheet or a
// roll stock, each label drawn from a design of positioned fields, with a note for every barcode
// that could not be printed as designed.

#include "retail/print/document_printer.h"
#include "retail/print/label_model.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

// The texts of the warnings a render leaves.
namespace label_warning {
inline const QString kNoNumber = QStringLiteral("No barcode number — label printed without one");
inline const QString kNotEncoded = QStringLiteral("Could not encode — printed as text");
// "EAN-13 needs 12 digits (this has 10) — printed as Code 128 instead", or "... and this is not
// numeric — ..." when the value has other characters.
QString wrongDigits(LabelSymbology symbology, const QString& value);
} // namespace label_warning

struct LabelRenderResult {
    QByteArray bytes; // empty when nothing was printed (a document without pages)
    QList<LabelWarning> warnings;
    int labelCount = 0;
    // Why nothing was built (a stock without positions, a writer that failed); empty otherwise.
    QString error;
};

// Lays out `items` (each `copies` times) on `stock`, leaving the first `skip` positions of the
// first sheet empty (a roll always starts at its first position; a skip of a whole sheet or more
// leaves only the last position), and draws each label from `design`. A stock with fewer than
// one position a page is refused with `error` set and nothing drawn.
QCoro::Task<LabelRenderResult> buildLabelsPdf(QString businessName, QList<LabelItem> items,
                                              int skip, LabelStock stock, LabelTemplate design);

// What a text field prints for `item`: its prefix followed directly by the value, trimmed.
// `today` is the packed date's text.
QString labelFieldText(const LabelField& field, const LabelItem& item, const QString& businessName,
                       const QString& today);

// Prints a label PDF at actual size on the label printer `printer` through a private file
// "labels-<epoch ms>.pdf", removed once the print system has answered.
QCoro::Task<SilentPrintResult> printLabelsPdf(QByteArray bytes, QString printer);
