#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// Deletes an invoice for good after the cancel right, a fresh payments check and the user's
// confirmation. `id` is the invoice's id as text, `ref` its number for messages. True when the
// invoice was deleted.
QCoro::Task<bool> confirmAndDeleteInvoice(QPointer<QWidget> context, bool hasPayments,
                                          QString id, QString ref);

// The question asked before the delete; tests replace it. Answers true for "Delete".
using DeleteInvoiceQuestion = std::function<QCoro::Task<bool>(QWidget* context, QString ref)>;
void setDeleteInvoiceQuestion(DeleteInvoiceQuestion question);
