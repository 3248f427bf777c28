#pragma once

// A saved bill or purchase order sent again (print, save as PDF, e-mail, WhatsApp) from the
// purchase lists and after a save, and the document payload every purchase PDF is drawn from.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace purchase_doc_actions {

// "Purchase order" or "Purchase invoice".
QString docLabel(bool isPo);
// "PO" or "Bill", then "-" and the reference when it is not blank (nor the text "null").
QString docFileName(bool isPo, const QString& reference);
// The product name, then " - " and the variation name unless that is blank, contains
// "default" or is "dummy" (any case).
QString printName(const QString& productName, const QString& variationName);
// The totals of a saved purchase: subtotal, discount (a percentage of `total_before_tax` when
// `discount_type` is "percentage"), shipping, tax and total; 0 where a value is not a number.
QJsonObject savedTotals(const QJsonObject& purchase);
// The printed supplier block (name, company, address, tax_no, mobile, email) of a contact row.
QJsonObject supplierBlock(const QJsonObject& contact);

// The returns recorded against the bill `id`; empty for an id that is not a whole number.
QCoro::Task<QJsonArray> _returnsFor(QString id);
// The payload of a saved purchase as the backend returns it.
QCoro::Task<QJsonObject> buildPurchaseDocPayload(QJsonObject purchase, bool isPo);
// One line of text asked in a dialog; none when cancelled.
QCoro::Task<std::optional<QString>> _ask(QWidget* context, QString title, QString initial);

// The sheet of the four outputs; completes when it closes (an output then runs on its own).
QCoro::Task<void> showPurchaseDocActions(QWidget* context, QJsonObject purchase, bool isPo);
// One output of the sheet: "print", "save", "email" or "whatsapp".
QCoro::Task<void> runPurchaseDocOutput(QWidget* context, QJsonObject purchase, bool isPo,
                                       QString kind);

// A message of the purchase outputs over `context`, green when `good`, only while it is shown.
void toast(QWidget* context, const QString& text, bool good);
// Told every message the purchase outputs show; empty: nobody is told.
void setToastWatcher(std::function<void(const QString&, bool)> watcher);

} // namespace purchase_doc_actions
