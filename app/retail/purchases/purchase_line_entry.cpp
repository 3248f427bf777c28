#include "retail/purchases/purchase_editor_state.h"

QCoro::Task<void> _PurchaseEditorScreenState::_addLine(QVariantMap, bool,
                                                       std::function<void(_PLine&)>)
{
    co_return;
}
QString _PurchaseEditorScreenState::_displayName(const QVariantMap&)
{
    return {};
}
QCoro::Task<void> _PurchaseEditorScreenState::_seedLineTax(std::shared_ptr<_PLine>)
{
    co_return;
}
QCoro::Task<void> _PurchaseEditorScreenState::_addFromMatrix(QWidget*)
{
    co_return;
}
_PurchaseEditorScreenState::GridApplied
_PurchaseEditorScreenState::_applyGridRows(const QVariantList&, const QSet<qint64>&)
{
    return {};
}
QCoro::Task<QSet<qint64>> _PurchaseEditorScreenState::_serialisedAmong(QList<qint64>)
{
    co_return QSet<qint64>();
}
void _PurchaseEditorScreenState::_fillUnits() {}
QCoro::Task<QJsonArray> _PurchaseEditorScreenState::_lineExpenseAccounts()
{
    co_return QJsonArray();
}
QJsonArray _PurchaseEditorScreenState::_expenseRowsOf(const QJsonArray&)
{
    return {};
}
void _PurchaseEditorScreenState::_setLineExpense(const std::shared_ptr<_PLine>&,
                                                 std::optional<qint64>, const QJsonArray&)
{
}
bool _PurchaseEditorScreenState::_hasLine(const _PLine*) const
{
    return false;
}
