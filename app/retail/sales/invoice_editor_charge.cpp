// Charging a new sales document from the editor: settle methods, surcharge, reference,
// deposit-to, the charge itself and the split payment's checks.
#include "retail/sales/invoice_editor_screen.h"

QWidget* InvoiceEditorScreen::_methodChip(const QString&, const QString&, bool) { return nullptr; }
QCoro::Task<void> InvoiceEditorScreen::_makeDefaultMethod(QString, QString) { co_return; }
QWidget* InvoiceEditorScreen::_surchargeChip(double) { return nullptr; }
QWidget* InvoiceEditorScreen::_customSurchargeChip() { return nullptr; }
QCoro::Task<void> InvoiceEditorScreen::_customSurcharge() { co_return; }
QString InvoiceEditorScreen::_trimPct(double) { return {}; }
std::optional<QString> InvoiceEditorScreen::_payRefLabel() const { return std::nullopt; }
std::optional<QString> InvoiceEditorScreen::_payRefHint() const { return std::nullopt; }
bool InvoiceEditorScreen::_showsDepositTo() const { return false; }
std::optional<qint64> InvoiceEditorScreen::_depositToSent() const { return std::nullopt; }
QString InvoiceEditorScreen::_serverMethod(const QString& key) const { return key; }
void InvoiceEditorScreen::_rememberDepositTo(std::optional<qint64>) {}
QString InvoiceEditorScreen::_payMethodLabel(const QString& key) const { return key; }
QCoro::Task<void> InvoiceEditorScreen::_charge() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_splitPay() { co_return; }
