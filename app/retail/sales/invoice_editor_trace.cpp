// The trace of the editor's lines: class chip, batch, warranty and serial capture.

#include "retail/sales/invoice_editor_screen.h"

QWidget* InvoiceEditorScreen::_lineClassChip(const RetailLine&)
{
    return nullptr;
}

QCoro::Task<void> InvoiceEditorScreen::_pickLineClass(RetailLine)
{
    co_return;
}

// Looks the trace up with operator[] on the member container, which adds a default trace when the
// serial has none yet. A caller therefore needs no check for a missing entry, but even a plain
// read leaves one behind.
LineTrace& InvoiceEditorScreen::_traceFor(qint64 serial)
{
    // The result is a reference into _traces, so changes made through it are stored without a
    // separate write back.
    return _traces[serial];
}

QWidget* InvoiceEditorScreen::_lineTraceStrip(const RetailLine&)
{
    return nullptr;
}

QCoro::Task<void> InvoiceEditorScreen::_pickWarranty(RetailLine)
{
    co_return;
}

QCoro::Task<void> InvoiceEditorScreen::_pickLot(RetailLine)
{
    co_return;
}

QWidget* InvoiceEditorScreen::_serialField(const RetailLine&)
{
    return nullptr;
}

void InvoiceEditorScreen::_serialEdited(qint64, const QString&) {}

QCoro::Task<void> InvoiceEditorScreen::_commitSerials(qint64)
{
    co_return;
}

QCoro::Task<void> InvoiceEditorScreen::_stampTrace(qint64)
{
    co_return;
}

bool InvoiceEditorScreen::_isSerialized(const RetailLine&) const
{
    return false;
}

QWidget* InvoiceEditorScreen::_itemCell(const RetailLine&, QWidget*)
{
    return nullptr;
}

QWidget* InvoiceEditorScreen::_serialCell(const RetailLine&, QWidget*)
{
    return nullptr;
}
