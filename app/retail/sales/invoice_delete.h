#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

class QWidget;

// Deletes an invoice for good after the cancel right, a fresh payments check and the user's
// confirmation. `id` is the invoice's id as text, `ref` its number for messages, `hasPayments`
// what the caller knows. True when the invoice was deleted.
QCoro::Task<bool> confirmAndDeleteInvoice(QPointer<QWidget> context, bool hasPayments,
                                          QString id, QString ref);
