#pragma once

// Cheques as PDF: one page per cheque of a cheque print payload, laid out for the stock in the
// printer (a Letter voucher sheet of three 612 x 252 pt sections, the cheque in one and a
// remittance stub in each of the others, or a page the size of one hand-fed cheque), and the
// alignment test that prints a sample cheque with a millimetre ruler and the layout's outlines.
//
// A cheque is never printed wrong: a cheque without an amount above zero, or whose payee or
// amount in words does not fit its place even at 4 pt, fails the whole run and nothing prints.

#include "retail/print/cheque_setup.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// What a cheque build gives: the PDF, or why nothing was printed.
struct ChequePdfResult {
    QByteArray bytes;
    QString error; // e.g. "Cheque 1001 has no amount to print — nothing was printed."

    bool ok() const { return error.isEmpty() && !bytes.isEmpty(); }
};

struct ChequePdfOptions {
    std::optional<QString> memo; // every cheque's memo; none: "Ref " + the run's ref_no
    bool outlines = false;       // outline and label every layout box
    bool ruler = false;          // single cheques: the millimetre ruler (sheets: with outlines)
    std::optional<ChequeSetup> setup; // none: the stored setup
};

// `data` is the payload the books backend serves for a cheque print: "run" {"ref_no", "date"}
// and "cheques" [{"cheque_no", "date", "payee", "address" [...], "amount", "amount_in_words",
// "bills" [{"ref_no", "date", "amount"}]}].
QCoro::Task<ChequePdfResult> buildChequePdf(QJsonObject data, ChequeStock stock,
                                            ChequePdfOptions options = {});

// The alignment test: one sample cheque (number 000000, 1,234.56, today) printed exactly as a
// run on `stock` would print it, memo "Alignment test", with the ruler asked for and, when
// `outlines`, every layout box outlined (a voucher sheet then shows its ruler too). `setup`
// none: the stored setup.
QCoro::Task<ChequePdfResult> buildChequeAlignmentPdf(ChequeStock stock, bool outlines = false,
                                                     std::optional<ChequeSetup> setup = {});

// Millimetres and points as the cheque dialogs show them: whole values without decimals ("12",
// "0", "-3"), any other with one decimal ("215.9", "1.0" for 1.04).
QString _mmText(double value);

// A dialog's way of handing a finished PDF on (the shell opens it in the viewer).
using ChequePdfOpener = std::function<QCoro::Task<void>(QByteArray bytes)>;

// Layout rules shared by the cheque builder, its tests and the layout designer's preview.
namespace chequepdf {

inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double kMinTextSize = 4; // payee and words shrink down to this, never below

// The amount in words filled with asterisks to `target` characters (a space, then
// target - length - 1 "*"); a text that long or longer, and an empty one, stay as they are.
QString _fillLine(const QString& words, int target = 92);

// The text size a layout box of `heightMm` gives a field of `lines` lines: the box's height in
// points less `allowance`, shared by the lines at 1.25 line spacing, kept within 4 and `largest`.
double boxTextSize(double heightMm, double allowance, int lines, double largest);

// How many characters the words are filled to in a words box `widthMm` wide at `size` points:
// the built-in 92 scaled by the width over 168 mm and by 10 pt over the size, within 10 to 400.
int wordsTarget(double widthMm, double size);

// A cheque date as printed: an ISO 8601 date or date-time as "Mar 5, 2025" (the calendar date
// it is written in, whatever its zone); any other text as it is.
QString dateText(const QString& text);

} // namespace chequepdf
