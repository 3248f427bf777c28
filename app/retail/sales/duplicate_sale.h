#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

class QWidget;

// The kind of document a copy makes.
enum class SaleCopy { invoice, quotation, salesOrder };

// "invoice", "quotation", "sales order".
QString saleCopyNoun(SaleCopy copy);
// The slot a copy goes to: "new_invoice", "new_estimate", "new_sales_order".
QString saleCopySlot(SaleCopy copy);

// Makes a new document of kind `copy` from `sale` in its "new" slot: the customer, the lines at
// their sold prices and the document money, without the link to the sale, its number, its order
// line links or its payments. True: the copy is the live document. False: nothing could be
// copied or the screen closed. None: the user kept what the target slot held.
QCoro::Task<std::optional<bool>> duplicateSale(QPointer<QWidget> context, QJsonObject sale,
                                               SaleCopy copy, bool keepDate);

// The sale's lines as a copy takes them: each map line without its "so_line_id" (a copy does not
// fulfil the order the sale fulfilled).
QVariantList copiedSellLines(const QJsonObject& sale);

// `duplicateSale`, then the slot's sub-tab and a message telling the user what happened.
QCoro::Task<void> duplicateSaleAndOpen(QPointer<QWidget> context, QJsonObject sale,
                                       SaleCopy as = SaleCopy::invoice, bool keepDate = false);
