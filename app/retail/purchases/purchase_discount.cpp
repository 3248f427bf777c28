/*
 * Does the discount arithmetic of supplier documents as pure functions without shared state; of
 * the three results only a percentage bill discount is rounded to cents.
 */
#include "retail/purchases/purchase_discount.h"

#include "utils/money.h"

#include <QtGlobal>

namespace purchase_discount {

double typedNumber(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    return money::parseOrZero(t);
}

double netUnitCost(const QString& type, double amount, double cost)
{
    if (cost <= 0 || amount <= 0) {
        return cost;
    }
    if (type == QLatin1String("percentage")) {
        return cost * (100 - qBound(0.0, amount, 100.0)) / 100;
    }
    return qMax(0.0, cost - amount);
}

double billDiscountMoney(const QString& type, double entered, double base)
{
    if (entered <= 0) {
        return 0;
    }
    if (type == QLatin1String("percentage")) {
        return money::roundCents(base * qBound(0.0, entered, 100.0) / 100);
    }
    // With a base of 80, an entered 100 gives 80; with a base of 0 it stays 100.
    if (entered > base && base > 0) {
        return base;
    }
    return entered;
}

} // namespace purchase_discount
