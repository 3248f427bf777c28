/*
 * Works out a bill's amounts from the stored map each time they are asked for, and caches nothing.
 * One signed sum over the payment lines serves both currencies, the open amounts subtract it from
 * the totals, and outstanding picks the currency that applies.
 */
#include "retail/purchases/bill_money.h"

#include "retail/purchases/purchase_document.h"

#include <cmath>

namespace {

constexpr double kHalfCent = 0.005;

// Rounds to cents and also stops at zero: 12.346 gives 12.35, 0.004 gives 0, and an overpaid
// bill's -5 gives 0.
double centsOrZero(double v)
{
    return v >= kHalfCent ? std::round(v * 100) / 100 : 0;
}

bool isReturnLine(const QVariantMap& line)
{
    return purchasedoc::text(line, QStringLiteral("is_return")) == QLatin1String("1");
}

} // namespace

double BillMoney::sumOf(const QString& key) const
{
    double sum = 0;
    for (const QVariantMap& line :
         purchasedoc::maps(m_bill.value(QStringLiteral("payment_lines")))) {
        const double amount = purchasedoc::numberOr0(line, key);
        sum += isReturnLine(line) ? -amount : amount;
    }
    return sum;
}

double BillMoney::total() const
{
    return purchasedoc::numberOr0(m_bill, QStringLiteral("final_total"));
}

double BillMoney::paid() const
{
    return sumOf(QStringLiteral("amount"));
}

double BillMoney::due() const
{
    return centsOrZero(total() - paid());
}

QString BillMoney::ref() const
{
    return purchasedoc::text(m_bill, QStringLiteral("ref_no"));
}

QString BillMoney::fcCode() const
{
    return purchasedoc::text(m_bill, QStringLiteral("fc_currency")).toUpper();
}

double BillMoney::fcRate() const
{
    return purchasedoc::numberOr0(m_bill, QStringLiteral("fc_rate"));
}

bool BillMoney::isForeign() const
{
    return fcCode().size() == 3 && fcRate() > 0;
}

double BillMoney::fcTotal() const
{
    return purchasedoc::numberOr0(m_bill, QStringLiteral("fc_amount"));
}

double BillMoney::fcPaid() const
{
    return sumOf(QStringLiteral("fc_amount"));
}

double BillMoney::fcDue() const
{
    // Past this point the rate is above 0, which the division below relies on.
    if (!isForeign()) {
        return 0;
    }
    const double rate = fcRate();
    const double foreign = fcPaid();
    // Payments recorded in home currency only, without their foreign amount.
    const double rest = paid() - foreign * rate;
    // With a rate of 2, 50 paid at home and 10 recorded as foreign, the rest is 30, worth 15 more,
    // so 25 counts as paid. A rest within half a cent is taken as rounding.
    const double foreignPaid = std::abs(rest) > kHalfCent ? foreign + rest / rate : foreign;
    return centsOrZero(fcTotal() - foreignPaid);
}

double BillMoney::outstanding() const
{
    return isForeign() ? fcDue() : due();
}

QString BillMoney::supplierName() const
{
    const QVariantMap contact = m_bill.value(QStringLiteral("contact")).toMap();
    for (const char* key : {"supplier_business_name", "name"}) {
        const QVariant v = contact.value(key);
        // A null value falls through to the next key.
        if (contact.contains(key) && !v.isNull()) {
            return purchasedoc::text(v);
        }
    }
    return QStringLiteral("—");
}

bool BillMoney::cameFromGoodsReceipt() const
{
    return !purchasedoc::text(m_bill, QStringLiteral("grn_no")).isEmpty();
}
