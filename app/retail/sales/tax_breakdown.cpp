/*
 * Turns taxable amounts into one row per tax rate and then fits those rows to a document's tax
 * total. buildTaxBreakdown sums base and tax per rate id without rounding and sorts the rows with
 * taxLineRank. allocateTaxRows is the step that rounds, so it should be given the unrounded rows:
 * the fractions of a cent decide who gets the spare cents.
 */
#include "retail/sales/tax_breakdown.h"

#include "retail/services/tax_catalog.h"
#include "retail/services/tax_values.h"
#include "utils/money.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The running, unrounded sums of one rate id; name and percent come from the first amount seen
// under it.
struct GatheredRow {
    double base = 0;
    QString name;
    double percent = 0;
    double tax = 0;
};

// Expects `upper` in capitals, because only A to Z count as part of a word: "GST 5%" and "GST5"
// hold GST, "GSTX" does not. The words go into the pattern unescaped, so they must be plain
// letters.
bool holdsWord(const QString& upper, const QStringList& words)
{
    for (const QString& word : words) {
        const QRegularExpression re(QStringLiteral("(^|[^A-Z])") + word +
                                    QStringLiteral("($|[^A-Z])"));
        if (re.match(upper).hasMatch()) {
            return true;
        }
    }
    return false;
}

} // namespace

int taxLineRank(const QString& name)
{
    const QString upper = name.trimmed().toUpper();
    if (upper.isEmpty()) {
        return 2;
    }
    if (upper == QLatin1String("G")) {
        return 0;
    }
    if (upper == QLatin1String("P") || upper == QLatin1String("S")) {
        return 1;
    }
    static const QStringList federal{QStringLiteral("GST"), QStringLiteral("HST"),
                                     QStringLiteral("TPS"), QStringLiteral("TVH")};
    static const QStringList provincial{QStringLiteral("PST"), QStringLiteral("QST"),
                                        QStringLiteral("RST"), QStringLiteral("TVQ")};
    // Federal words are tested first, so a combined name such as "GST+PST" ranks 0.
    if (holdsWord(upper, federal)) {
        return 0;
    }
    if (holdsWord(upper, provincial)) {
        return 1;
    }
    return 2;
}

QList<TaxBreakdownRow> buildTaxBreakdown(const QList<TaxableAmount>& amounts)
{
    return buildTaxBreakdown(amounts, TaxCatalog::instance().rates());
}

// Amounts whose id is not a number or is not among the rates are left out, base included. Rows are
// keyed by rate id, so a group member and a direct use of the same rate merge: 100 on a group of
// 5% and 7% plus 50 on that 5% gives 150 taxed 7.50 and 100 taxed 7.00.
QList<TaxBreakdownRow> buildTaxBreakdown(const QList<TaxableAmount>& amounts,
                                         const QHash<qint64, TaxRateInfo>& rates)
{
    QList<qint64> order;
    QHash<qint64, GatheredRow> rows;
    auto addUnder = [&](const TaxRateInfo& rate, double amount) {
        // Only a row with neither amount nor percent is dropped; 40 at 0% still gets its line.
        if (amount == 0 && rate.percent == 0) {
            return;
        }
        const double tax = amount * rate.percent / 100.0;
        auto it = rows.find(rate.id);
        if (it == rows.end()) {
            order.append(rate.id);
            rows.insert(rate.id, GatheredRow{amount, rate.name, rate.percent, tax});
        } else {
            it->base += amount;
            it->tax += tax;
        }
    };
    for (const TaxableAmount& amount : amounts) {
        const std::optional<qint64> id = taxvalues::idOf(amount.taxId);
        if (!id) {
            continue;
        }
        const auto rate = rates.constFind(*id);
        if (rate == rates.constEnd()) {
            continue;
        }
        // A group without members is charged at its own percent. Members are not expanded further.
        if (rate->isGroup && !rate->members.isEmpty()) {
            for (const TaxRateInfo& member : rate->members) {
                addUnder(member, amount.base);
            }
        } else {
            addUnder(*rate, amount.base);
        }
    }
    QList<TaxBreakdownRow> result;
    // QHash has no dependable order, so `order` replays the rates as first seen; the stable sort
    // keeps that order for equal rank and percent.
    for (qint64 id : order) {
        const GatheredRow& row = rows[id];
        const QString name = row.name.isEmpty() ? QStringLiteral("Tax") : row.name;
        result.append(TaxBreakdownRow{name, row.percent, row.base, row.tax});
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const TaxBreakdownRow& a, const TaxBreakdownRow& b) {
                         const int ra = taxLineRank(a.name);
                         const int rb = taxLineRank(b.name);
                         if (ra != rb) {
                             return ra < rb;
                         }
                         return a.percent > b.percent;
                     });
    return result;
}

QList<TaxBreakdownRow> allocateTaxRows(const QList<TaxBreakdownRow>& rows, double totalTax)
{
    // Leaving early also keeps the `k % n` below from dividing by zero.
    if (rows.isEmpty()) {
        return rows;
    }
    const int n = int(rows.size());
    // std::round rounds half away from zero.
    const qint64 target = qint64(std::round(totalTax * 100.0));
    QList<qint64> cents(n);
    QList<double> remainders(n);
    for (int i = 0; i < n; ++i) {
        // A hair above the product keeps 0.29 × 100 (28.999…) at 29 cents.
        const double scaled = rows[i].tax * 100.0;
        // Rounding down, for negative taxes too, leaves the remainder between 0 and 1 apart from
        // the tiny tolerance: -1.5 cents becomes -2 with 0.5 left over.
        cents[i] = qint64(std::floor(scaled + 1e-9));
        remainders[i] = scaled - double(cents[i]);
    }
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Largest remainder first; equal remainders favour the larger tax, then the earlier row.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (remainders[a] != remainders[b]) {
            return remainders[a] > remainders[b];
        }
        return std::abs(rows[a].tax) > std::abs(rows[b].tax);
    });
    // Taxes of 0.333, 0.333 and 0.334 with a total of 1.00 floor to 33 cents each, 99 in all; the
    // missing cent goes to the third row, whose remainder of 0.4 is the largest.
    qint64 missing = target - std::accumulate(cents.begin(), cents.end(), qint64(0));
    for (qint64 k = 0; missing > 0; ++k, --missing) {
        ++cents[order[int(k % n)]];
    }
    // A total below the floored sum takes cents back, starting from the smallest remainder. In
    // both loops the modulo goes round again when the gap exceeds the number of rows.
    for (qint64 k = 0; missing < 0; ++k, ++missing) {
        --cents[order[n - 1 - int(k % n)]];
    }
    QList<TaxBreakdownRow> result;
    result.reserve(n);
    for (int i = 0; i < n; ++i) {
        result.append(TaxBreakdownRow{rows[i].name, rows[i].percent,
                                      money::roundCents(rows[i].base), cents[i] / 100.0});
    }
    return result;
}
