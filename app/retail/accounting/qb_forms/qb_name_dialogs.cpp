#include "retail/accounting/qb_forms/qb_name_dialogs.h"

namespace qb_name_dialogs {

QList<std::pair<QString, QString>> nameTypes() { return {}; }
QString customerPickerSql() { return {}; }
std::optional<PickedContact> pickedFromRow(const QJsonObject&) { return std::nullopt; }
QJsonObject newNameBody(const QString&, const QString&, const QString&, const QString&) { return {}; }

QCoro::Task<std::optional<PickedContact>> pickContact(QWidget*, bool, std::optional<QString>)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> askNameType(QWidget*)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<PickedContact>> showNewOtherName(QWidget*, QString)
{
    co_return std::nullopt;
}

} // namespace qb_name_dialogs
