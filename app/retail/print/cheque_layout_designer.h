#pragma once

#include "retail/print/cheque_pdf.h"

#include <QCoroTask>

class QWidget;

// The cheque layout designer: the user drags and sizes the printed fields of a cheque (date,
// payee, amounts, memo, payee address and, on sheet stock, the signature line) onto where the
// stock has its boxes, in millimetres. It edits the shared sheet layout (top, middle and bottom
// styles) and the single cheque's fields, the two fine shifts and the chosen stock, prints a
// sample on plain paper through `openPdf`, and stores everything only on Save.
//
// Completes with true only when the user saved; false for Cancel, a tap outside, or when
// `context` is gone before the dialog could open.
QCoro::Task<bool> openChequeLayoutDesigner(QWidget* context, ChequePdfOpener openPdf);

// Hands the designer to the setup dialog's "Layout designer…" button (the shell does this once
// at start-up).
void installChequeLayoutDesigner();
