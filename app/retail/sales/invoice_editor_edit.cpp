// Correcting a saved invoice: the figures beside the ones the catalogue file keeps, refreshing
// the invoice's payments, the update itself and the action buttons the rail shows meanwhile.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/sales/edit_correction.h"
#include "retail/sales/edit_update_rules.h"
#include "retail/sales/retail_checkout.h"

namespace {
EditCorrection correctionNow(const RetailCheckout* checkout, std::optional<double> openingTotal,
                             double total)
{
    const RetailEditingInvoice* invoice =
        checkout && checkout->editingInvoice() ? &*checkout->editingInvoice() : nullptr;
    return EditCorrection::of(invoice, openingTotal, total);
}
} // namespace

double InvoiceEditorScreen::_editUnreconciled() const
{
    return correctionNow(_checkout, _editBaseTotal, _grandTotal()).unreconciled();
}

bool InvoiceEditorScreen::_editUntouched() const
{
    return correctionNow(_checkout, _editBaseTotal, _grandTotal()).untouched();
}

bool InvoiceEditorScreen::isCardMethod(const QString& method)
{
    return ::isCardMethod(method);
}

QCoro::Task<bool> InvoiceEditorScreen::_refreshEditPayments()
{
    co_return false;
}

QCoro::Task<void> InvoiceEditorScreen::_chargeEdit(QString mode, std::optional<QString>)
{
    _toast(QStringLiteral("Updating a saved invoice is not available yet (") + mode + QStringLiteral(")."));
    co_return;
}
