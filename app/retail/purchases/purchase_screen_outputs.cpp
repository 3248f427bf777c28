// Placeholder: the outputs card and the actions sheet come with their own change, which
// replaces this file.
#include "retail/purchases/purchase_editor_screen.h"

QWidget* PurchaseEditorScreen::_docOutputs()
{
    return new QWidget;
}

QCoro::Task<void> PurchaseEditorScreen::_runCheckedOutputs()
{
    co_return;
}

QCoro::Task<void> PurchaseEditorScreen::_showDocActionsFor(QVariantMap)
{
    co_return;
}
