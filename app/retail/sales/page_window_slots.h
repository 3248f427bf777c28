#pragma once

#include <QString>

#include <optional>

// What page windows ask of the open sales documents: the correction in front, an edit slot's
// invoice number, whether a new document is open, and closing a document's slot when its window
// closes. The shell hands these to the page windows' document hooks.
namespace retailslots {

// The invoice under correction that is in front, if any.
std::optional<QString> currentEditInvoice();
// The number of the invoice loaded in the correction slot of `docId` (empty when none).
QString editInvoiceReference(const QString& docId);
// Closes the correction slot of `docId`.
void discardEditSlot(const QString& docId);
// Whether the new document of a sub-tab ("new_invoice", "new_sales_order", "new_estimate") is
// open; any other sub-tab has none.
bool newSlotExists(const QString& subTabId);
// Closes the new document of that sub-tab.
void discardNewSlot(const QString& subTabId);
// Whether the new document of that sub-tab has lines.
bool newSlotHoldsLines(const QString& subTabId);

// Hands the functions above to the page windows' document hooks (the shell does this at start).
void installPageWindowHooks();

} // namespace retailslots
