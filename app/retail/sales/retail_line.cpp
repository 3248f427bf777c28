/*
 * Works out a legacy line's net unit price and keeps, for each company, whether amounts include
 * tax, with two small number helpers.
 */
#include "retail/sales/retail_line.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/tax_values.h"

#include <QJsonValue>

#include <algorithm>

// The discount comes first and the modifiers are added after it. A price of 20 with a 10
// percentage discount and modifiers "1.50, x, 2" gives 18 + 1.5 + 2 = 21.5; the unreadable "x" is
// skipped.
double retailNetUnitPrice(double unitPrice, const QJsonObject& lineMap)
{
    const double amount =
        taxvalues::numberOf(lineMap.value(QStringLiteral("discount_amount"))).value_or(0);
    double net = unitPrice;
    if (amount > 0) {
        if (lineMap.value(QStringLiteral("discount_type")).toString() ==
            QLatin1String("percentage")) {
            net = (1 - amount / 100.0) * unitPrice;
        } else {
            // A fixed discount larger than the price stops at 0: 5 less 8 gives 0, before
            // modifiers.
            net = std::max(0.0, unitPrice - amount);
        }
    }
    const QString modifiers =
        taxvalues::textOf(lineMap.value(QStringLiteral("modifier_price"))).value_or(QString());
    if (!modifiers.isEmpty()) {
        for (const QString& part : modifiers.split(QLatin1Char(','))) {
            bool ok = false;
            const double price = part.trimmed().toDouble(&ok);
            if (ok) {
                net += price;
            }
        }
    }
    return net;
}

QString AmountsIncludeTax::_key(qint64 bid)
{
    return QStringLiteral("retail_amounts_inc_tax_") + QString::number(bid);
}

bool AmountsIncludeTax::companyDefault()
{
    const PreferenceStore& prefs = platform::preferences();
    // Without a stored "bid" the key ends in 0; rememberDefault must build the same key.
    const qint64 bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    return prefs.getBool(_key(bid)).value_or(false);
}

QCoro::Task<void> AmountsIncludeTax::rememberDefault(bool on)
{
    PreferenceStore& prefs = platform::preferences();
    const QString key = _key(prefs.getInt(QStringLiteral("bid")).value_or(0));
    // A store that cannot write keeps the old default; nothing else depends on it.
    co_await prefs.setBool(key, on);
}

double AmountsIncludeTax::percentOf(double a, double b)
{
    // Written as a negation so that NaN also returns 0.
    if (!(b > 0)) {
        return 0;
    }
    return std::clamp(a / b * 100.0, 0.0, 100.0);
}

double AmountsIncludeTax::_four(double x)
{
    // Rounds through text: 1.23456 becomes 1.2346.
    return QString::number(x, 'f', 4).toDouble();
}
