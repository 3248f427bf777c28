/*
 * Answers questions about the open sales documents, and discards them, by turning a document id or
 * sub-tab id into a slot key and asking the slot registry of RetailCheckout. The functions keep no
 * state of their own, and installPageWindowHooks passes them to RetailPageDocuments. Lookups test
 * hasSlot before calling slot, because slot would create an empty document under an unknown key.
 */
#include "retail/sales/page_window_slots.h"

#include "diagnostics/safe_run.h"
#include "retail/retail_page_windows.h"
#include "retail/sales/retail_checkout.h"

namespace {

// The three sub-tab ids serve directly as slot keys. Any other id gives none, so the callers below
// never reach the registry with it.
std::optional<QString> newSlotKeyOf(const QString& subTabId)
{
    if (subTabId == RetailCheckout::kNewInvoice || subTabId == RetailCheckout::kNewSalesOrder ||
        subTabId == RetailCheckout::kNewEstimate) {
        return subTabId;
    }
    return std::nullopt;
}

} // namespace

namespace retailslots {

std::optional<QString> currentEditInvoice()
{
    return RetailCheckout::currentEditDoc();
}

QString editInvoiceReference(const QString& docId)
{
    const QString key = RetailCheckout::editSlotKey(docId);
    if (!RetailCheckout::hasSlot(key)) {
        return QString();
    }
    // Held by reference, so it must not be kept past this call: discarding the slot would end it.
    const auto& invoice = RetailCheckout::slot(key).editingInvoice();
    return invoice ? invoice->ref : QString();
}

void discardEditSlot(const QString& docId)
{
    const QString key = RetailCheckout::editSlotKey(docId);
    // The outcome is not passed back, so a return from here does not tell the caller that the slot
    // is gone.
    diagnostics::safeRun([key] { return RetailCheckout::discardSlot(key); });
}

bool newSlotExists(const QString& subTabId)
{
    const std::optional<QString> key = newSlotKeyOf(subTabId);
    return key && RetailCheckout::hasSlot(*key);
}

void discardNewSlot(const QString& subTabId)
{
    if (const std::optional<QString> key = newSlotKeyOf(subTabId)) {
        const QString k = *key;
        diagnostics::safeRun([k] { return RetailCheckout::discardSlot(k); });
    }
}

bool newSlotHoldsLines(const QString& subTabId)
{
    const std::optional<QString> key = newSlotKeyOf(subTabId);
    return key && RetailCheckout::hasSlot(*key) && RetailCheckout::slot(*key).holdsLines();
}

void installPageWindowHooks()
{
    RetailPageDocuments::setCurrentEditInvoice(currentEditInvoice);
    RetailPageDocuments::setEditInvoiceReference(editInvoiceReference);
    RetailPageDocuments::setDiscardEditSlot(discardEditSlot);
    RetailPageDocuments::setNewSlotExists(newSlotExists);
    RetailPageDocuments::setNewSlotHoldsLines(newSlotHoldsLines);
    RetailPageDocuments::setDiscardNewSlot(discardNewSlot);
}

} // namespace retailslots
