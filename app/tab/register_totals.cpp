/*
 * Turns the cart's canonical lines and the legacy line maps stored as `products` text into the
 * amount due, the sub-total and the discount given. amountToPay decodes that text, values each
 * line through lineValue, then subtracts what has already been paid or returned. Canonical lines
 * supply price and quantity while the maps supply modifier prices, and the two are joined by
 * serial number compared as text. The tax and delivery lookups are coroutines that query the local
 * database only when the values at hand do not settle the answer; they return nullopt for "could
 * not be found out", which differs from 0 or false.
 */
#include "tab/register_totals.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include <QtMath>


double RegisterTotals::returnedAmount = 0;

namespace {

// Exists for its initialiser, which registers the reset callback during static initialisation; the
// bool's value is not used here.
const bool kReturnedAmountReset = [] {
    platform::onReset([] { RegisterTotals::returnedAmount = 0; });
    return true;
}();

QString looseText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    return value.toString().trimmed();
}

bool isNullWord(const QString& t)
{
    return t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

// Decodes `products`: empty text gives an empty list; anything but a JSON list gives none.
std::optional<QVariantList> decodeLineMaps(const QString& text)
{
    // Empty text is a valid empty list, kept apart from broken JSON, so that amountToPay gives up
    // only on the latter.
    if (text.isEmpty()) {
        return QVariantList();
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return std::nullopt;
    }
    return doc.toVariant().toList();
}

// Subtracts a percentage (50 at 10 gives 45) or a fixed sum (50 less 10 gives 40); an unknown type
// leaves the amount as it is.
double applyDiscount(double amount, const QString& type, double d)
{
    if (d == 0) {
        return amount;
    }
    if (type == QLatin1String("percentage")) {
        return amount - amount * d / 100;
    }
    if (type == QLatin1String("fixed")) {
        return amount - d;
    }
    return amount;
}

} // namespace

double RegisterTotals::parseLooseAmount(const QVariant& value)
{
    const QString t = looseText(value);
    if (t.isEmpty() || isNullWord(t)) {
        return 0;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && qIsFinite(v) ? v : 0;
}

double RegisterTotals::parseLooseModifierTotal(const QVariant& value)
{
    const QString t = looseText(value);
    if (t.isEmpty() || isNullWord(t)) {
        return 0;
    }
    double sum = 0;
    const QStringList parts = t.split(QLatin1Char(','));
    for (const QString& part : parts) {
        sum += parseLooseAmount(part);
    }
    return sum;
}

QString RegisterTotals::serialText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    // JSON numbers decode as doubles, so whole ones go through qint64 to get plain digits with no
    // exponent: 3.0 gives "3". Below 1e15 a double holds whole numbers exactly and the cast cannot
    // overflow.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        if (d == std::floor(d) && qAbs(d) < 1e15) {
            return QString::number(static_cast<qint64>(d));
        }
    }
    return value.toString().trimmed();
}

std::optional<QVariantMap> RegisterTotals::mapForSerial(const QVariantList& lineMaps, qint64 serial)
{
    const QString wanted = QString::number(serial);
    for (const QVariant& v : lineMaps) {
        const QVariantMap m = v.toMap();
        if (serialText(m.value(QStringLiteral("product_sr_no"))) == wanted) {
            return m;
        }
    }
    return std::nullopt;
}

double RegisterTotals::lineValue(const CartLine& line, const QVariantList& lineMaps)
{
    const double base = line.effectiveUnitPrice * line.quantity;
    const std::optional<QVariantMap> map = mapForSerial(lineMaps, line.cartLineId);
    // A line without a legacy map still counts, just without modifiers.
    if (!map) {
        return base;
    }
    // Modifiers are priced per unit: 2 × 10.00 with "1.50,0.50" gives 20 + 2.00 × 2 = 24.
    return base + parseLooseModifierTotal(map->value(QStringLiteral("modifier_price"))) * line.quantity;
}

RegisterTotals::Amount RegisterTotals::amountToPay(const AmountInputs& in)
{
    Amount out;
    const std::optional<QVariantList> decoded = decodeLineMaps(in.productsText);
    // Checked before any figure is worked out, so a caller must test `decoded` before using the
    // other fields.
    if (!decoded) {
        out.decoded = false;
        return out;
    }
    out.payLineMaps = *decoded;
    if (in.lines.isEmpty()) {
        out.emptyCart = true;
        out.text = money::wire(0);
        return out;
    }
    double total = 0;
    for (const CartLine& line : in.lines) {
        total += lineValue(line, in.lineMaps);
    }
    const double subTotal = total;
    // The order discount applies to the whole sum, after `subTotal` has been kept without it.
    total = applyDiscount(total, in.discountType, in.discountForDb);

    double paid = 0;
    double paidSubTotal = 0;
    if (in.isAlreadyPaid) {
        for (const QVariant& v : std::as_const(out.payLineMaps)) {
            const QVariantMap m = v.toMap();
            // The presence of the key marks a line as paid, whatever its value.
            if (!m.contains(QStringLiteral("paid_product"))) {
                continue;
            }
            // Modifiers count per unit on the paid side too, as they do on the cart side.
            double quantity = 1;
            const QString serial = serialText(m.value(QStringLiteral("product_sr_no")));
            // `paid_product` is added as it stands; the quantity multiplies only the modifiers. It
            // stays 1 when the paid line is no longer in the cart.
            for (const CartLine& line : in.lines) {
                if (QString::number(line.cartLineId) == serial) {
                    quantity = line.quantity;
                    break;
                }
            }
            paid += parseLooseAmount(m.value(QStringLiteral("paid_product"))) +
                    parseLooseModifierTotal(m.value(QStringLiteral("modifier_price"))) * quantity;
        }
        paidSubTotal = paid;
        // The paid part gets the same discount as the total, so the two can be subtracted. With
        // 10% off, a total of 40 and 10 paid give 36 - 9 = 27 due.
        paid = applyDiscount(paid, in.discountType, in.discountForDb);
    }
    // A part payment lowers what is due but is no discount.
    const double partial = in.isPartialPaid ? parseLooseAmount(in.partialPaidAmount) : 0;
    const double due = total - partial - paid - in.returned;
    out.amountToPay = due;
    out.cartSubTotal = subTotal - paidSubTotal - in.returned;
    // Adding the part payment back leaves only the discount: a sub-total of 24 at 10% with 5
    // part-paid gives 16.60 due, and 24 - (16.60 + 5) = 2.40. Returns lower both sides and so
    // cancel out.
    out.discountGiven = money::roundCents(out.cartSubTotal - (due + partial));
    out.text = money::wire(due);
    return out;
}

QString RegisterTotals::normalizedRoundMethod(const QString& amountRoundingMethod)
{
    return money::normalizedStep(amountRoundingMethod);
}

QCoro::Task<std::optional<double>> RegisterTotals::recoverTaxPct(std::optional<QVariantMap> line)
{
    if (!line) {
        co_return std::nullopt;
    }
    bool ok = false;
    const qint64 taxId = line->value(QStringLiteral("tax_id")).toLongLong(&ok);
    const double rate = line->value(QStringLiteral("tax_rate")).toDouble();
    // A missing or unreadable tax id counts as untaxed, which is a known 0 and not a failure.
    if (!ok || taxId == 0) {
        co_return 0.0;
    }
    // A recorded rate of 0 beside a real tax id is not taken at its word; the tax row decides.
    if (rate > 0) {
        co_return rate;
    }
    // The connection object, the SQL and its arguments are named locals, so they live in the
    // coroutine frame while the query is suspended.
    LocalDB db;
    const QString sql = QStringLiteral("SELECT amount FROM tax_rates WHERE id = ? LIMIT 1");
    const QVariantList args{taxId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[QSR_CHARGE] tax_rates lookup failed for tax_id=%1: %2")
                                    .arg(taxId)
                                    .arg(rows.error);
        co_return std::nullopt;
    }
    if (rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    bool parsed = false;
    // Read through text so that an empty amount fails to parse and gives none, while a stored "0"
    // remains a real rate of 0.
    const double amount =
        rows.value.constFirst().value(QStringLiteral("amount")).toString().trimmed().toDouble(&parsed);
    if (!parsed || !qIsFinite(amount)) {
        co_return std::nullopt;
    }
    qInfo().noquote() << QStringLiteral("[QSR_CHARGE] tax recovered from local tax_rates: tax_id=%1 rate=%2")
                             .arg(taxId)
                             .arg(amount);
    co_return amount;
}

QCoro::Task<std::optional<bool>> RegisterTotals::isDeliveryServiceSelected()
{
    const PreferenceStore& prefs = platform::preferences();
    // The stored preferences are tried first; the database is queried only when neither the charge
    // nor the address settles it. A missing service id becomes 0, which answers false without a
    // query.
    if (prefs.getDouble(QStringLiteral("Shipping")).value_or(0) > 0) {
        co_return true;
    }
    if (!prefs.getString(QStringLiteral("address_line_1")).value_or(QString()).trimmed().isEmpty()) {
        co_return true;
    }
    const qint64 serviceId = prefs.getInt(QStringLiteral("types_of_service_id")).value_or(0);
    const std::optional<bool> delivery = co_await isDeliveryServiceType(serviceId);
    co_return delivery;
}

QCoro::Task<std::optional<bool>> RegisterTotals::isDeliveryServiceType(qint64 serviceId)
{
    if (serviceId <= 0) {
        co_return false;
    }
    LocalDB db;
    const QString sql = QStringLiteral("SELECT name FROM types_of_services WHERE id = ? LIMIT 1");
    const QVariantList args{serviceId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed) {
        co_return std::nullopt;
    }
    if (rows.value.isEmpty()) {
        co_return false;
    }
    // Matched in lower case anywhere in the name, so "Home Delivery" counts.
    const bool delivery = rows.value.constFirst()
                              .value(QStringLiteral("name"))
                              .toString()
                              .toLower()
                              .contains(QLatin1String("delivery"));
    co_return delivery;
}
