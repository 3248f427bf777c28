#pragma once

// The cheque printer's dialogs: "Cheque Printer Setup" (File ▸ Cheque Printer Setup), which edits
// the stored setup and stock and prints an alignment test, and the stock question asked before
// every cheque print. Both are overlay dialogs over the calling window, awaited as tasks.

#include "retail/print/cheque_pdf.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Edits the stored setup and stock; `openPdf` takes the alignment test's bytes. Completes when
// the dialog has closed (at once when `context` has gone).
QCoro::Task<void> showChequeSetupDialog(QPointer<QWidget> context, ChequePdfOpener openPdf);

// Asks which stock is loaded before `count` cheques print; the chosen stock (remembered for next
// time), or none on Cancel, a tap outside, or when `context` has gone.
QCoro::Task<std::optional<ChequeStock>> showChequeStockDialog(QPointer<QWidget> context, int count);

// The layout designer behind the setup dialog's "Layout designer…" button: it answers whether it
// saved. The designer's own file installs it; until then the button is disabled.
using ChequeLayoutDesignerOpener =
    std::function<QCoro::Task<bool>(QPointer<QWidget> context, ChequePdfOpener openPdf)>;
void setChequeLayoutDesignerOpener(ChequeLayoutDesignerOpener opener);
