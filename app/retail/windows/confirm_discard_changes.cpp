/*
 * Asks the user whether to drop the changes to a transaction; the task returned by rConfirm()
 * carries the answer.
 */
#include "retail/widgets/r_confirm.h"
#include "retail/windows/r_window_manager.h"

QCoro::Task<bool> confirmDiscardChanges(QWidget* context, QString detail)
{
    return rConfirm(context, QStringLiteral("You have changed the transaction."), std::move(detail),
                    QStringLiteral("Discard changes"), true, QStringLiteral("Keep editing"));
}
