#include "retail/qb/costing_method.h"

namespace costing_method {

std::pair<double, QString> itemCostFor(const std::optional<QJsonObject>& product360)
{
    Q_UNUSED(product360);
    return {0, QStringLiteral("Cost")};
}

} // namespace costing_method
