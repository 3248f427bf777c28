#include "retail/sales/invoice_editor_screen.h"

#include "retail/sales/retail_checkout.h"

QList<PayMethod> _InvoiceEditorScreenState::defaultSettleMethods()
{
    return salesSettlementMethods(std::nullopt);
}

std::optional<QString> InvoiceEditorScreen::identityKey(const QString& subTabId,
                                                        const std::optional<QString>& key)
{
    if (subTabId == RetailCheckout::kNewInvoice) {
        return QStringLiteral("sales-entry-new");
    }
    if (subTabId == RetailCheckout::kEditInvoice) {
        return QStringLiteral("sales-entry-edit")
               + (key && !key->isEmpty() ? QLatin1Char('-') + *key : QString());
    }
    return std::nullopt;
}

RetailCheckout& InvoiceEditorScreen::slotFor(bool editing, bool quotation, bool salesOrder,
                                             const std::optional<QString>& docKey)
{
    if (salesOrder) {
        return RetailCheckout::slot(RetailCheckout::kNewSalesOrder);
    }
    if (quotation) {
        return RetailCheckout::slot(RetailCheckout::kNewEstimate);
    }
    if (editing) {
        return RetailCheckout::slot(RetailCheckout::editSlotKey(docKey));
    }
    return RetailCheckout::slot(RetailCheckout::kNewInvoice);
}

InvoiceEditorScreen::InvoiceEditorScreen(bool editing_, bool quotation_, bool salesOrder_,
                                         std::optional<QString> docKey_, RetailNavState* nav,
                                         QWidget* parent)
    : QWidget(parent), editing(editing_), quotation(quotation_), salesOrder(salesOrder_),
      docKey(std::move(docKey_)), m_nav(nav)
{
    setObjectName(QStringLiteral("InvoiceEditorScreen"));
    _checkout = &slotFor(editing, quotation, salesOrder, docKey);
}

InvoiceEditorScreen::~InvoiceEditorScreen() = default;

void InvoiceEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

void InvoiceEditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}
