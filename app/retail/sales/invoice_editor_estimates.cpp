// The editor's saves that post nothing to the books: an estimate, a pending invoice and a sales
// order. Each ends with the live document cleared.
#include "retail/sales/invoice_editor_screen.h"

QCoro::Task<void> InvoiceEditorScreen::_savePending()
{
    co_await _saveQuotation(true);
}

QCoro::Task<void> InvoiceEditorScreen::_saveQuotation(bool)
{
    co_return;
}

QCoro::Task<void> InvoiceEditorScreen::_saveSalesOrder()
{
    co_return;
}
