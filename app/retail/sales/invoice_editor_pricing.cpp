// The sales editor's group pricing, amounts-include-tax switch, place of supply and the
// customer's credit.
#include "retail/sales/invoice_editor_screen.h"

#include <QWidget>

QWidget* InvoiceEditorScreen::_creditPanelPart() { return new QWidget; }
void InvoiceEditorScreen::_syncCreditPanel() {}
QCoro::Task<void> InvoiceEditorScreen::_loadCredit() { co_return; }
QCoro::Task<bool> InvoiceEditorScreen::_creditCheckPasses() { co_return true; }
QCoro::Task<void> InvoiceEditorScreen::_applyGroupPricing(bool) { co_return; }
std::optional<double> InvoiceEditorScreen::_shelfPriceFor(std::optional<qint64>) const
{
    return std::nullopt;
}
double InvoiceEditorScreen::_taxPctFor(std::optional<qint64>) const { return 0; }
bool InvoiceEditorScreen::_incTaxApplies() const { return false; }
QWidget* InvoiceEditorScreen::_amountsIncTaxBox() { return nullptr; }
QCoro::Task<void> InvoiceEditorScreen::_setAmountsIncTax(bool) { co_return; }
QCoro::Task<bool> InvoiceEditorScreen::_keepAmountsIncTaxWhole(QList<RetailLine>) { co_return false; }
QCoro::Task<bool> InvoiceEditorScreen::_putUnderIncTax(QList<RetailLine>, bool) { co_return false; }
QCoro::Task<void> InvoiceEditorScreen::_takeOffIncTax(QList<RetailLine>) { co_return; }
void InvoiceEditorScreen::_syncPriceFields() {}
QString InvoiceEditorScreen::_priceShown(double unitPrice) const
{
    return QString::number(unitPrice, 'f', 2);
}
QCoro::Task<void> InvoiceEditorScreen::_applyPlaceOfSupply() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_applyResellerTax() { co_return; }
TaxRegion InvoiceEditorScreen::_saleTaxRegion() const { return {}; }
QCoro::Task<bool> InvoiceEditorScreen::_revertDestinationTax() { co_return false; }
