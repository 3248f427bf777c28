// Placeholder: the currency row, the settlement card and the saved-bill actions come with
// their own change, which replaces this file.
#include "retail/purchases/purchase_editor_screen.h"

#include "retail/purchases/purchase_document.h"

#include <QVariantList>

QWidget* PurchaseEditorScreen::_foreignCurrencyRow()
{
    return new QWidget;
}

QWidget* PurchaseEditorScreen::_billSettlementCard()
{
    return new QWidget;
}

QWidget* PurchaseEditorScreen::_savedBillActions()
{
    return new QWidget;
}

QCoro::Task<void> PurchaseEditorScreen::_applySupplierCurrency()
{
    co_return;
}

double PurchaseEditorScreen::_billPaid() const
{
    double paid = 0;
    const QVariantList payments = s->_bill().value(QStringLiteral("payment_lines")).toList();
    for (const QVariant& row : payments) {
        paid += purchasedoc::numberOr0(row.toMap(), QStringLiteral("amount"));
    }
    return paid;
}

double PurchaseEditorScreen::_billDue() const
{
    return purchasedoc::numberOr0(s->_bill(), QStringLiteral("final_total")) - _billPaid();
}

void PurchaseEditorScreen::_duplicatePressed() {}

QCoro::Task<void> PurchaseEditorScreen::_duplicate(std::optional<QVariantMap>)
{
    co_return;
}

void PurchaseEditorScreen::_keepAsCopy(const QString&) {}

QCoro::Task<void> PurchaseEditorScreen::_memorize()
{
    co_return;
}

void PurchaseEditorScreen::memorizeFromKey() {}
