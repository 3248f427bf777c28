#include "retail/sales/credit_position.h"

QCoro::Task<std::optional<CreditPosition>> CreditPosition::load(QString contactId,
                                                                std::optional<qint64> excludeTransactionId)
{
    Q_UNUSED(contactId);
    Q_UNUSED(excludeTransactionId);
    co_return std::nullopt;
}

CreditPosition CreditPosition::_from(const QJsonObject& map)
{
    Q_UNUSED(map);
    return {};
}

double CreditPosition::fraction() const
{
    return 0;
}
