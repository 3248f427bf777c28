/*
 * Works out the figures of a payment from its arguments alone, keeping nothing between calls.
 * Money is spread over dues or credit notes by a running remainder, rounded to cents after each
 * step so that binary drift never leaves a fraction that passes for money. The surcharge split and
 * its inverse work in whole cents, and the check of a recorded surcharge reuses that split.
 */
#include "retail/payments/payment_arithmetic.h"

#include "retail/payments/open_items.h"
#include "retail/sales/invoice_charge_rules.h"
#include "utils/money.h"

#include <QJsonValue>

#include <cmath>

namespace {

// Below half a cent: a real cent passes the test, while the residue of binary arithmetic does not.
constexpr double kCounts = 0.004;

// Whole cents, halves away from zero.
qint64 centsOf(double amount)
{
    return std::llround(amount * 100.0);
}

double fromCents(qint64 cents)
{
    return money::roundCents(static_cast<double>(cents) / 100.0);
}

} // namespace

// Dues 50, -10 and 80 with amount 100 give 50, 0 and 50. Money beyond the dues is not reported, so
// the shares can add up to less than the amount.
QList<double> allocateOldestFirst(const QList<double>& dues, double amount)
{
    double rest = amount > 0 ? amount : 0.0;
    QList<double> shares;
    shares.reserve(dues.size());
    for (const double raw : dues) {
        const double due = raw > 0 ? raw : 0.0;
        double share = 0;
        if (rest > 0) {
            share = rest < due ? rest : due;
        }
        share = money::roundCents(share);
        rest = money::roundCents(rest - share);
        shares.append(share);
    }
    return shares;
}

// An amount that stopped following starts again once it matches: 100.00 against 100.00 follows,
// 100.01 does not.
bool amountFollowsLines(bool follows, double amount, double applied)
{
    if (follows) {
        return true;
    }
    if (!std::isfinite(amount) || !std::isfinite(applied)) {
        return false;
    }
    // A hair of slack: 100.004 - 100.00 is a little above 0.004 in binary.
    return std::abs(amount - applied) <= kCounts + 1e-9;
}

QList<double> creditCapacity(const QList<double>& dues, const QList<bool>& selected)
{
    QList<double> capacity;
    capacity.reserve(dues.size());
    // A due beyond the end of `selected` counts as not selected.
    for (qsizetype i = 0; i < dues.size(); ++i) {
        capacity.append(i < selected.size() && selected[i] ? dues[i] : 0.0);
    }
    return capacity;
}

QList<CreditLeg> splitCreditLegs(const QList<double>& credits, const QList<double>& rows)
{
    // The rows' remainders outlive each credit, so the next one continues where the last stopped.
    // Credits 30 and 50 on rows 40 and 25 give 30 and 10 on the first row, then 25 on the second;
    // 15 stays unused.
    QList<double> rests = rows;
    QList<CreditLeg> legs;
    for (qsizetype c = 0; c < credits.size(); ++c) {
        double left = credits[c];
        if (!(left > kCounts)) {
            continue;
        }
        for (qsizetype r = 0; r < rests.size() && left > kCounts; ++r) {
            if (!(rests[r] > kCounts)) {
                continue;
            }
            const double leg = money::roundCents(std::min(left, rests[r]));
            legs.append(CreditLeg{leg, static_cast<int>(r), static_cast<int>(c)});
            rests[r] = money::roundCents(rests[r] - leg);
            left = money::roundCents(left - leg);
        }
    }
    return legs;
}

SurchargeSplit splitSurchargeInclusive(double gross, double pct)
{
    const qint64 c = centsOf(gross);
    if (c < 1 || !(pct > 0)) {
        return {fromCents(c), 0.0};
    }
    // Only the payment is rounded and the surcharge is what remains, which keeps the sum exact:
    // 102.40 at 2.4 % gives 100.00 and 2.40.
    const qint64 d = std::llround(static_cast<double>(c) / (1.0 + pct / 100.0));
    return {fromCents(d), fromCents(c - d)};
}

double grossForPayment(double net, double pct)
{
    const qint64 c = centsOf(net);
    if (c < 1 || !(pct > 0)) {
        return fromCents(c);
    }
    const double f = 1.0 + pct / 100.0;
    qint64 d = std::llround(static_cast<double>(c) * f);
    // The factor is above 1, so dividing shrinks the half cent that rounding may have moved, and
    // the first guess normally passes: 33.33 at 2.4 % gives 34.13, which splits back to 33.33.
    // Otherwise the total moves a cent at a time, six times at most.
    for (int i = 0; i < 6; ++i) {
        const qint64 e = std::llround(static_cast<double>(d) / f);
        if (e == c) {
            break;
        }
        d += e < c ? 1 : -1;
    }
    return fromCents(d);
}

SurchargeMode surchargeModeFor(std::optional<double> pct, double base, double surcharge)
{
    double p = pct.value_or(0);
    if (!pct || !(p > 0)) {
        p = base > 0 ? money::roundCents(surcharge / base * 100.0) : 0.0;
    }
    // On top is tried first and wins when both readings fit, as for 2.40 on 100.00 at 2.4 %.
    if (std::abs(money::roundCents(base * p / 100.0) - surcharge) < 0.005) {
        return {p, false, std::nullopt};
    }
    const SurchargeSplit split = splitSurchargeInclusive(base + surcharge, p);
    if (std::abs(split.surcharge - surcharge) < 0.005 && std::abs(split.net - base) < 0.005) {
        return {p, true, std::nullopt};
    }
    // A derived percentage has two decimals and may not reproduce its surcharge: 123.45 on 10000
    // derives 1.23 %, which gives 123.00 on top and 123.01 included, so the amount itself is kept.
    return {p, false, surcharge};
}

std::optional<QJsonObject> receiptSurchargeForEdit(const std::optional<QJsonObject>& receipt)
{
    if (!receipt) {
        return std::nullopt;
    }
    // A journal surcharge of 0 does not end the search; the invoice one is still tried.
    const QJsonValue journal = receipt->value(QStringLiteral("surcharge"));
    if (journal.isObject() &&
        openrow::number(journal.toObject().value(QStringLiteral("amount"))) > kCounts) {
        return journal.toObject();
    }
    const QJsonValue invoice = receipt->value(QStringLiteral("surcharge_invoice"));
    if (invoice.isObject() &&
        openrow::number(invoice.toObject().value(QStringLiteral("amount"))) > kCounts) {
        QJsonObject copy = invoice.toObject();
        copy.insert(QStringLiteral("invoice"), true);
        return copy;
    }
    return std::nullopt;
}

QString surchargePercentText(double pct)
{
    // The sales editor's surcharge chips write percentages the same way.
    return charge_rules::trimPct(pct);
}

double typedAmount(const QString& text)
{
    // Each comma is taken as grouping: "1,234.50" reads as 1234.5.
    QString plain = text;
    plain.remove(QLatin1Char(','));
    return money::parseOrZero(plain.trimmed());
}

QString amountFieldText(double amount)
{
    // Rounding comes before the zero test, so 0.004 leaves the field empty.
    const double cents = money::roundCents(amount);
    return cents == 0 ? QString() : money::wire(cents);
}
