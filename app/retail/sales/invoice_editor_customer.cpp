// The sales editor's customer block, billing and shipping cards and the document currency.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/sales/retail_customer_search_field.h"

struct InvoiceEditorScreen::CustomerParts {
    QPointer<RetailCustomerSearchField> search;
};

QWidget* InvoiceEditorScreen::_customerIdentity() { return new QWidget; }
QWidget* InvoiceEditorScreen::_identityLine(const QString&, const QString&) { return new QWidget; }
QWidget* InvoiceEditorScreen::_billingCard(bool) { return new QWidget; }
QWidget* InvoiceEditorScreen::_shippingCard(bool) { return new QWidget; }
QWidget* InvoiceEditorScreen::_addressCard(const QString&, bool, const QString&,
                                           const std::optional<QString>&, const QString&,
                                           const QString&, std::optional<QColor>)
{
    return new QWidget;
}
void InvoiceEditorScreen::_syncCustomer() {}
QCoro::Task<void> InvoiceEditorScreen::_pickCustomer() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_customerPicked(RetailCustomer) { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_editCustomer() { co_return; }
QWidget* InvoiceEditorScreen::_currencyRow() { return new QWidget; }
QCoro::Task<void> InvoiceEditorScreen::_setCurrency(QString, double) { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_applyCustomerCurrency() { co_return; }
QString InvoiceEditorScreen::_lastRateKey(const QString& code)
{
    return QStringLiteral("fx_last_rate_") + code.trimmed().toUpper();
}
