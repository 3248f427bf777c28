/*
 * Works out what the customer owes for the cart and publishes it to the register state. The inputs
 * are gathered from the cart, the preferences and the screen state, then compute prices and taxes
 * each line, adds the order-wide charges, takes off the reductions and rounds. Missing tax data
 * does not stop a charge: it is flagged and logged, and the sum goes on with what is known. A
 * second entry point runs the same calculation without discount, points and tip and leaves the
 * state alone, while the refresh also renews the lines on the screen.
 */
#include "tab/qsr_charge.h"

#include "Local_db/local_db.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/common_functions.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/register_controller.h"
#include "tab/register_totals.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

namespace qsr_charge {

namespace {

const QString kTag = QStringLiteral("[QSR_CHARGE] ");

// A map value read through its text form: numbers and texts alike; none when it does not parse.
std::optional<double> numberOf(const OrderedJson& v)
{
    bool ok = false;
    const double d = v.text().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

QVariantMap taxEntry(const CartLine& line)
{
    return QVariantMap{{QStringLiteral("tax_rate"), line.taxRate},
                       {QStringLiteral("tax_id"), line.taxId},
                       {QStringLiteral("tax_type"), line.taxType}};
}

// The match is case-sensitive after trimming. Any other text, an empty one included, means tax is
// added on top of the price.
bool inclusive(const QString& taxType)
{
    return taxType.trimmed() == QLatin1String("inclusive");
}

// The rate is a percentage taken from the business's default sales tax. A failed query is logged
// and gives 0, as does a missing row or an amount that is not a finite number, so the delivery is
// then charged without tax.
QCoro::Task<double> deliveryTaxRate()
{
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT amount FROM tax_rates WHERE id = (SELECT default_sales_tax FROM business WHERE id "
        "= ? LIMIT 1) LIMIT 1");
    const QVariantList args{platform::preferences().getInt(QStringLiteral("bid")).value_or(0)};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << kTag +
                                    QStringLiteral("delivery tax rate unavailable, charging "
                                                   "delivery untaxed: ") +
                                    rows.error;
        co_return 0.0;
    }
    if (rows.value.isEmpty()) {
        co_return 0.0;
    }
    bool ok = false;
    const double rate = rows.value.constFirst().value(QStringLiteral("amount")).toString().toDouble(&ok);
    co_return ok && std::isfinite(rate) ? rate : 0.0;
}

} // namespace

QCoro::Task<Outcome> compute(Inputs in)
{
    Outcome out;
    // An empty cart returns the default outcome at once, so delivery, packing and tip are not
    // charged on their own.
    if (in.lines.isEmpty()) {
        co_return out;
    }
    // Line metadata: the first map of each serial.
    OrderedJson maps = OrderedJson::array();
    // The text passed in serves just to detect missing metadata; the maps themselves come from the
    // store below.
    const QString trimmed = in.productsText.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("null")) {
        qWarning().noquote() << kTag + QStringLiteral("products metadata is empty while the cart is not");
        out.metaBroken = true;
    } else {
        QString error;
        maps = LegacyProductsStore::read(&error);
        if (!error.isEmpty()) {
            qWarning().noquote() << kTag + QStringLiteral("products metadata failed to parse: ") + error;
            out.metaBroken = true;
            // Whatever was read before the error is discarded, so every line falls back to its own
            // tax fields instead of mixing in partial metadata.
            maps = OrderedJson::array();
        }
    }
    // The hash points at elements held by maps, so maps must stay unchanged until the line loop
    // has finished.
    QHash<QString, const OrderedJson*> bySerial;
    for (const OrderedJson& m : maps.items()) {
        if (!m.isObject()) {
            continue;
        }
        const QString serial = m.value(u"product_sr_no").text().trimmed();
        // A repeated serial keeps its first map; a plain insert would let the last one win.
        if (!bySerial.contains(serial)) {
            bySerial.insert(serial, &m);
        }
    }

    double sum = 0;
    for (const CartLine& line : std::as_const(in.lines)) {
        // Every line at its own unit price: the canonical effective price already carries the
        // line's discount, so the discount is not taken off a second time.
        const double unit = std::max(0.0, line.effectiveUnitPrice);
        // A line and its map are joined by the cart line id written as text.
        const OrderedJson* meta = bySerial.value(QString::number(line.cartLineId), nullptr);
        if (meta) {
            // The modifier total counts per unit. A unit price of 4.00, a quantity of 2 and
            // modifiers of 0.50 give 9.00; at 13 percent the tax is 1.17 and the line adds 10.17.
            const double modifiers =
                RegisterTotals::parseLooseModifierTotal(meta->value(u"modifier_price").text());
            const double value = unit * line.quantity + modifiers * line.quantity;
            std::optional<double> rate = numberOf(meta->value(u"product_tax"));
            // The line's own tax fields are consulted when the map has no usable rate. A stored
            // rate of 0 is a valid answer and does not trigger the lookup.
            if (!rate) {
                const std::optional<QVariantMap> entry = taxEntry(line);
                rate = co_await RegisterTotals::recoverTaxPct(entry);
            }
            if (!rate) {
                // An unknown rate is charged as 0 but flagged, which tells it apart from a real
                // zero rate.
                out.taxUnresolved = true;
                rate = 0.0;
            }
            // With a map present, its tax type decides, not the one on the line.
            const QString type = meta->value(u"tax_type").text();
            const double tax = inclusive(type) ? 0 : *rate * value / 100;
            sum += value + tax;
        } else {
            // Without a map there are no modifiers to add, and both rate and type come from the
            // line.
            const double value = unit * line.quantity;
            const std::optional<QVariantMap> entry = taxEntry(line);
            const std::optional<double> rate = co_await RegisterTotals::recoverTaxPct(entry);
            double tax = 0;
            if (!rate) {
                out.taxUnresolved = true;
            } else if (!inclusive(line.taxType)) {
                tax = value * *rate / 100;
            }
            sum += value + tax;
        }
    }
    // The subtotal already contains the added line taxes, but no delivery, packing, discount,
    // points or tip.
    out.subtotal = sum;

    double deliveryTax = 0;
    // The rate is queried just when there is a delivery charge. A charge of 5.00 at 13 percent
    // adds 0.65; the packing charge below gets no tax here.
    if (in.shipping > 0) {
        const double rate = co_await deliveryTaxRate();
        deliveryTax = rate * in.shipping / 100;
    }
    double unrounded = sum;
    unrounded += in.shipping;
    unrounded += deliveryTax;
    unrounded += in.packingCharge;
    unrounded -= in.discountAmount;
    unrounded -= in.redeemedPointsAmount;
    unrounded += in.tipAmount;
    // The floor comes after every addition and reduction, so a discount larger than the order
    // gives 0 instead of a negative charge. It must precede the rounding.
    unrounded = std::max(0.0, unrounded);
    // The amount is cut to two decimals first, then rounded by the business's step.
    out.charge = CommonFunctions::roundingMethod(QString::number(unrounded, 'f', 2), in.roundStep);

    // The degraded result is still returned; the warning records which fallback was used and the
    // figures it led to.
    if (out.metaBroken || out.taxUnresolved) {
        qWarning().noquote() << kTag +
                                    QStringLiteral("DEGRADED TAX PATH metaBlobBroken=%1 "
                                                   "taxUnresolved=%2 lines=%3 subtotal=%4 charge=%5")
                                        .arg(out.metaBroken ? QStringLiteral("true") : QStringLiteral("false"),
                                             out.taxUnresolved ? QStringLiteral("true") : QStringLiteral("false"))
                                        .arg(in.lines.size())
                                        .arg(sum)
                                        .arg(out.charge);
    }
    co_return out;
}

QCoro::Task<QList<CartLine>> currentLines()
{
    // The cart in memory is preferred, and the stored one is loaded when there is none.
    if (const std::optional<CartState>& current = CartRuntime::currentState()) {
        co_return current->lines;
    }
    const CartState stored = co_await CartRuntime::service().loadState();
    co_return stored.lines;
}

namespace {

// The order as the charge reads it: the lines, `products`, the delivery and packing charges, the
// screen's adjustments and the business's rounding step.
QCoro::Task<Inputs> orderInputs(std::shared_ptr<RegisterController> c)
{
    // The one suspension comes first; the preferences and screen state below are then read without
    // a break, so they belong to the same moment.
    const QList<CartLine> lines = co_await currentLines();
    const PreferenceStore& prefs = platform::preferences();
    Inputs in;
    in.lines = lines;
    in.productsText = prefs.getString(QStringLiteral("products")).value_or(QString());
    in.shipping = prefs.getDouble(QStringLiteral("Shipping")).value_or(0);
    in.packingCharge = prefs.getDouble(QStringLiteral("packing_charge")).value_or(0);
    const RegisterState& s = c->state();
    in.discountAmount = s.discountAmount;
    in.redeemedPointsAmount = s.redeemedPointsAmount;
    in.tipAmount = s.tipAmount;
    in.roundStep = RegisterTotals::normalizedRoundMethod(s.amountRoundingMethod);
    co_return in;
}

} // namespace

QCoro::Task<double> qsrGetChargeAmount(std::shared_ptr<RegisterController> c)
{
    const Inputs in = co_await orderInputs(c);
    qInfo().noquote() << kTag + QStringLiteral("called — cart.cartItem.length=%1").arg(in.lines.size());
    const Outcome out = co_await compute(in);
    // All three values go in under one update, so the charge is not shown beside an older subtotal
    // or tax flag.
    c->update([c, out] {
        RegisterState& st = c->state();
        st.qsrChargeSubtotal = out.subtotal;
        st.qsrTaxUnresolved = out.taxUnresolved;
        st.qsrChargeAmount = out.charge;
    });
    co_return out.charge;
}

QCoro::Task<Outcome> chargeBeforeAdjustments(std::shared_ptr<RegisterController> c)
{
    // Delivery, its tax, packing and the rounding step still apply; just the three adjustments are
    // zeroed, on a local copy.
    Inputs in = co_await orderInputs(c);
    in.discountAmount = 0;
    in.redeemedPointsAmount = 0;
    in.tipAmount = 0;
    const Outcome out = co_await compute(in);
    co_return out;
}

QCoro::Task<void> refreshOrder(std::shared_ptr<RegisterController> c)
{
    if (!c->isShown()) {
        co_return;
    }
    co_await qsrGetChargeAmount(c);
    // Checked again because the screen may have been left while the charge was being computed.
    if (!c->isShown()) {
        co_return;
    }
    // Lines and maps are both fetched before the update, so the state receives them together.
    const QList<CartLine> lines = co_await currentLines();
    const QVariantList maps = LegacyProductsStore::read().toVariant().toList();
    c->update([c, lines, maps] {
        c->state().cartLines = lines;
        c->state().cartLineMaps = maps;
    });
}

} // namespace qsr_charge
