/*
 * Connects the page windows to the purchase editor's state by giving RetailPageDocuments three
 * callbacks. Each one asks for RetailPurchaseEditing when it runs, so it sees the bills open at
 * that moment and not those at installation.
 */
#include "retail/purchases/purchase_window_hooks.h"

#include "retail/purchases/purchase_document.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/retail_page_windows.h"

void installPurchaseWindowHooks()
{
    RetailPageDocuments::setCurrentEditBill([]() -> std::optional<QString> {
        const RetailPurchaseEditing& editing = RetailPurchaseEditing::instance();
        if (const std::optional<QVariantMap> current = editing.current();
            current && !editing.isPurchaseOrder() && !editing.isDuplicating()) {
            const QString id = RetailPurchaseEditing::idOf(*current);
            if (!id.isEmpty()) {
                return id;
            }
        }
        // Reached for a purchase order, a copy or a document without an id; the result is empty
        // when no bill is open.
        return editing.lastBillId();
    });
    RetailPageDocuments::setBillRefNo([](const QString& billId) {
        const std::optional<QVariantMap> bill = RetailPurchaseEditing::instance().billFor(billId);
        return bill ? purchasedoc::text(*bill, QStringLiteral("ref_no")) : QString();
    });
    RetailPageDocuments::setForgetBill(
        [](const QString& billId) { RetailPurchaseEditing::instance().forgetBill(billId); });
}
