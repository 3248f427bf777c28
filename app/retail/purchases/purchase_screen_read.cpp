// Placeholder: reading a vendor's invoice comes with its own change, which replaces this file.
#include "retail/purchases/purchase_editor_screen.h"

QWidget* PurchaseEditorScreen::_readInvoiceButton()
{
    return new QWidget;
}

QWidget* PurchaseEditorScreen::_readStatus()
{
    return new QWidget;
}

QCoro::Task<void> PurchaseEditorScreen::_readInvoice()
{
    co_return;
}
