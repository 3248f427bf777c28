#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace memorize {

// Opens the memorize dialog seeded with `name`; when confirmed, saves a recurring entry of kind
// "form" whose payload holds the form kind and `source_transaction_id`. True when saved.
QCoro::Task<bool> memorizeForm(QPointer<QWidget> context, QString formKind,
                               qint64 sourceTransactionId, QString name);

} // namespace memorize
