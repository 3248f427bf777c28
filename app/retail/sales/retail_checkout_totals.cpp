// The live document's totals: the lines with the slot's shipping, worked out by the pure
// computation, with the business's cash rounding when paying cash.
#include "retail/sales/retail_checkout.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "retail/sales/retail_line.h"
#include "retail/sales/retail_totals.h"
#include "retail/services/tax_catalog.h"
#include "utils/ordered_json.h"

RetailTotals RetailCheckout::computeFrom(const QList<RetailLine>& lines,
                                         std::function<double(double)> round,
                                         std::optional<qint64> shippingTaxId, double discount1Pct,
                                         double discount2Pct, double shipping,
                                         double shippingTaxPct, double surchargePct)
{
    return retailComputeFrom(lines, round, shippingTaxId, discount1Pct, discount2Pct, shipping,
                             shippingTaxPct, surchargePct);
}

// Works the totals out through _computeLive and keeps them in cachedTotals while the document is
// live. Once it no longer is, that copy is returned without looking at the four arguments, so
// roundCash and the percentages count only when a computation runs.
QCoro::Task<RetailTotals> RetailCheckout::compute(bool roundCash, double discount1Pct,
                                                  double discount2Pct, double surchargePct)
{
    if (!isLive() && cachedTotals) {
        const RetailTotals parked = *cachedTotals;
        co_return parked;
    }
    const RetailTotals totals =
        co_await _computeLive(roundCash, discount1Pct, discount2Pct, surchargePct);
    // Asked again because the document may have stopped being live during the await. The totals
    // still go to the caller then, but the cache keeps what it held.
    if (isLive()) {
        cachedTotals = std::make_shared<RetailTotals>(totals);
    }
    co_return totals;
}

QCoro::Task<RetailTotals> RetailCheckout::_computeLive(bool roundCash, double discount1Pct,
                                                       double discount2Pct, double surchargePct)
{
    const QList<RetailLine> current = co_await lines();
    // Without lines the result is a default RetailTotals, returned before the tax catalogue or the
    // rounding setting is loaded.
    if (current.isEmpty()) {
        const RetailTotals zero;
        co_return zero;
    }
    // computeFrom is a plain call that cannot wait, so the catalogue and the rounding setting are
    // awaited before it.
    co_await TaxCatalog::instance().load();
    const QString method = co_await _loadRoundMethod();
    RetailRounding round;
    if (roundCash) {
        round = retailCashRounding(method);
    }
    const RetailTotals totals = computeFrom(current, round, shippingTaxId, discount1Pct,
                                            discount2Pct, shipping, shippingTaxPct, surchargePct);
    co_return totals;
}

QCoro::Task<QString> RetailCheckout::_loadRoundMethod()
{
    if (roundMethod) {
        const QString known = *roundMethod;
        co_return known;
    }
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT pos_settings FROM business WHERE id = ? AND is_active = 1 LIMIT 1");
    const QVariantList args{bid};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // The fallback for a failed query, no row, settings that are not an object, and a missing or
    // null key.
    QString method = QStringLiteral("0");
    if (!rows.failed && rows.error.isEmpty() && !rows.value.isEmpty()) {
        const QString text = rows.value.first().value(QStringLiteral("pos_settings")).toString();
        const std::optional<OrderedJson> settings = OrderedJson::parse(text);
        if (settings && settings->isObject()) {
            const OrderedJson* value = settings->find(u"amount_rounding_method");
            const QString step = value && !value->isNull() ? value->text() : QStringLiteral("0");
            // The parsed number serves only as a test. The setting travels on as text: "0.05" is
            // returned as "0.05", while text that does not parse leaves "0".
            if (parseDoubleText(step)) {
                method = step.trimmed();
            }
        }
    }
    roundMethod = method;
    co_return method;
}
