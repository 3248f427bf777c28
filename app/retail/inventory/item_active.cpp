#include "retail/inventory/item_active.h"

namespace item_active {

QString activeItemsOnly()
{
    return QStringLiteral(" and ifnull(p.is_inactive, 0) = 0");
}

bool itemRowInactive(const QVariantMap& row)
{
    const QVariant value = row.value(QStringLiteral("is_inactive"));
    if (value.isNull() || !value.isValid()) {
        return false;
    }
    const QString text = value.toString().trimmed();
    return text == QStringLiteral("1") || text == QStringLiteral("1.0") ||
           text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

QString makeInactiveMessage(double onHand)
{
    Q_UNUSED(onHand);
    return {};
}

QCoro::Task<bool> setItemActive(QPointer<QWidget> context, bool inactiveNow, QString name,
                                qint64 productId, double onHand)
{
    Q_UNUSED(context);
    Q_UNUSED(inactiveNow);
    Q_UNUSED(name);
    Q_UNUSED(productId);
    Q_UNUSED(onHand);
    co_return false;
}

} // namespace item_active
