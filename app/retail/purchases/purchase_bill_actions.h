#pragma once

// What the purchase editor does with a saved bill besides saving it: delete or void it, label
// its items, memorize it, copy it into a new document, and keep a just-created document on screen
// as a new copy. The screen's buttons run these; they hold no widgets of their own beyond the
// questions and snack bars they show over `context`.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class _PurchaseEditorScreenState;
class _PLine;

namespace purchase_bill_actions {

enum class Removal { remove, voidIt };

// Deletes or voids the saved bill `id`: the delete right of purchase invoices (or a manager's
// approval), the confirmation, the call and its snack bar. `setBusy` is told while the call is
// out; `tell` shows the outcome (red when `error`). True when the bill is gone (or void); false
// when refused, declined or failed.
using Tell = std::function<void(const QString& text, bool error)>;
QCoro::Task<bool> removeSavedBill(QPointer<QWidget> context, Removal kind, QString id, QString ref,
                                  std::function<void(bool)> setBusy, Tell tell);

// The label wizard's items for a document's lines: `variation_id`, the trimmed `quantity` and
// `lot_number` texts, in line order.
QVariantList labelItems(const QList<std::shared_ptr<_PLine>>& lines);
// "Labels · <ref>", or "Labels · Bill" without a number.
QString labelsTitle(const QVariantMap& bill);

// Memorizing: "purchase_order" or "bill", and the proposed name.
QString memorizeKind(bool isPo);
QString memorizeName(const QString& supplierName, bool isPo);
QString saveBeforeMemorizeText(bool isPo);

// The snack bar after a copy was opened, and the question when the copy's page holds work.
QString copiedText(bool isPo, const QVariantMap& source);
QString copyDiscardsText(bool isPo);

// Turns a just-created document into a new unsaved copy of it: no number, no reference, a bill
// back on account, no lots, serials or dates on its lines, nothing counted as read from a
// document, a new write key and no pending attachments. The rest stays.
void keepAsCopy(_PurchaseEditorScreenState& s);
QString keptAsCopyText(bool isPo, const QString& ref);

} // namespace purchase_bill_actions
