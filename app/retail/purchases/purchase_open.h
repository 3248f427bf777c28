#pragma once

// Opening a purchase row from a list, report, drill or collection: in the purchase editor, in
// the read-only purchase view, or (cheques and card charges) in the expense form.

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;
class RetailNavState;

namespace purchase_open {

// True exactly when the type is "purchase", the bill did not come from a goods-received note
// and the user may edit.
bool billOpensInEditor(bool fromGoodsReceipt, bool mayEdit, const QString& type);

// `tx` a list row or a full document map; `transactionId` used when given, else the row's id;
// `nav` the navigation state (none: the one around `context`); `onDeleted` is handed to the
// read-only view. Reports a row with no document and a failed fetch of a bare id in a red snack
// bar; a row whose fetch fails opens read-only from the row.
QCoro::Task<void> openPurchase(QWidget* context, std::optional<QVariantMap> tx = std::nullopt,
                               std::optional<qint64> transactionId = std::nullopt,
                               RetailNavState* nav = nullptr, std::function<void()> onDeleted = {});

// The screens a purchase opens in that belong to other parts of the back office. Until those
// install their page, a plain page naming the document is shown.
// The read-only purchase view of a document (title "Purchase <ref>").
using PurchaseViewOpener =
    std::function<void(QWidget* context, const QVariantMap& document, const QString& title,
                       RetailNavState* nav, std::function<void()> onDeleted)>;
// The cheque or card-charge form on a transaction id; `card` for a card charge.
using ExpenseFormOpener = std::function<void(QWidget* context, qint64 transactionId, bool card,
                                             const QString& title, RetailNavState* nav)>;
// An empty function brings back the plain page.
void setPurchaseViewOpener(PurchaseViewOpener opener);
void setExpenseFormOpener(ExpenseFormOpener opener);

} // namespace purchase_open
