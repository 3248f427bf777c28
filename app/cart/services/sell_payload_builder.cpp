/*
 * Builds the sale lines sent for a cart, joining cart data with catalogue data from the local
 * database. build() first reads the product rows for the whole cart and the customer's group
 * adjustment, then makes the lines one by one in cart order, each catalogue line adding its own
 * category discount query. The catalogue price does not overrule the cart: it replaces the cart's
 * price only when both agree to four decimals. A database read that reports an error is logged and
 * the sale goes on with what the cart holds.
 */
#include "cart/services/sell_payload_builder.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "cart/services/legacy_cart_serializer.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kMiscPrefix = QStringLiteral("Miscellaneous");

// Reads through text, so a number stored as text works as well: " 12.50 " gives 12.5. Null, empty
// or other text gives no value, which leaves the choice of fallback to the caller.
std::optional<double> parsedDouble(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QString readError(const DbResult<DbRows>& r)
{
    // Callers take an empty text as success, so a failure that brings no message must be given one
    // here, or it would pass for a read that found no rows.
    if (r.failed && r.error.isEmpty()) {
        return QStringLiteral("database unavailable");
    }
    return r.error;
}

} // namespace

// Opens its own LocalDB object when none is handed in, so m_db is set for the queries below.
SellPayloadBuilder::SellPayloadBuilder(std::shared_ptr<LocalDB> localDB)
    : m_db(localDB ? std::move(localDB) : std::make_shared<LocalDB>())
{
}

SellPayloadBuilder::~SellPayloadBuilder() = default;

QCoro::Task<SellPayload> SellPayloadBuilder::build(CartState state)
{
    const PreferenceStore& prefs = platform::preferences();
    const qint64 businessId = prefs.getInt(QStringLiteral("bid")).value_or(0);
    QString customerId = prefs.getString(QStringLiteral("customer_id")).value_or(QString());
    // Covers both a missing preference and one stored as empty text; either way customer "1" is
    // used for the group lookup.
    if (customerId.isEmpty()) {
        customerId = QStringLiteral("1");
    }
    const QHash<qint64, DbRow> meta = co_await loadProductMeta(state.lines, businessId);
    const std::optional<GroupAdjustment> adjustment =
        co_await loadCustomerGroupAdjustment(businessId, customerId);

    SellPayload payload;
    QStringList taxIds;
    int withSalesOrder = 0;
    for (const CartLine& line : state.lines) {
        // No row is found for variations without a catalogue match or after a failed lookup;
        // buildLine then works from the cart alone.
        const std::optional<DbRow> lineMeta =
            meta.contains(line.variationId) ? std::optional<DbRow>(meta.value(line.variationId))
                                            : std::nullopt;
        OrderedJson sale = co_await buildLine(line, businessId, lineMeta, adjustment);
        payload.products.append(std::move(sale));
        // Lines without tax add the word "null" instead of being skipped, so each position still
        // belongs to its line: tax ids 5, 0, 7 give "5,null,7".
        taxIds << (line.taxId == 0 ? QStringLiteral("null") : QString::number(line.taxId));
        if (line.soLineId) {
            ++withSalesOrder;
        }
    }
    if (withSalesOrder > 0) {
        qDebug().noquote() << QStringLiteral("[SELL_PAYLOAD] %1 of %2 line(s) carry so_line_id — "
                                             "this sale fulfils a sales order")
                                  .arg(withSalesOrder)
                                  .arg(state.lines.size());
    }
    payload.taxRateIds = taxIds.join(QLatin1Char(','));
    co_return payload;
}

QCoro::Task<QHash<qint64, DbRow>> SellPayloadBuilder::loadProductMeta(QList<CartLine> lines,
                                                                       qint64 businessId)
{
    QHash<qint64, DbRow> meta;
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const CartLine& line : lines) {
        // Variation ids 4, 4, 0, 9 become 4, 9: doubles need one lookup, and ids of 0 or below are
        // not looked up at all.
        if (line.variationId > 0 && !seen.contains(line.variationId)) {
            seen.insert(line.variationId);
            ids << line.variationId;
        }
    }
    // Returns before the query is built, since with no ids the IN list would have nothing in it.
    if (ids.isEmpty()) {
        co_return meta;
    }
    // One placeholder per id: the values are bound, never written into the text.
    QStringList marks(ids.size(), QStringLiteral("?"));
    const QString sql =
        QStringLiteral("SELECT variations.id AS variation_id, p.unit_id, p.type AS product_type, "
                       "variations.default_sell_price FROM variations JOIN products AS p ON "
                       "variations.product_id = p.id WHERE p.business_id = ? AND variations.id "
                       "IN (%1)")
            .arg(marks.join(QStringLiteral(", ")));
    // The business id comes first because its placeholder stands before the IN list; the ids
    // follow in the order of their marks.
    QVariantList args{businessId};
    for (qint64 id : ids) {
        args << id;
    }
    const DbResult<DbRows> r = co_await m_db->getDataTable(sql, args);
    if (const QString error = readError(r); !error.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("[SELL_PAYLOAD] product meta lookup failed (using cart data): ") +
                   error;
        // An empty result is a usable answer: each line then keeps its cart price, product type
        // "single" and an empty unit.
        co_return meta;
    }
    for (const DbRow& row : r.value) {
        bool ok = false;
        const qint64 id = row.value(QStringLiteral("variation_id")).toString().toLongLong(&ok);
        if (ok) {
            meta.insert(id, row);
        }
    }
    co_return meta;
}

QCoro::Task<std::optional<SellPayloadBuilder::GroupAdjustment>>
SellPayloadBuilder::loadCustomerGroupAdjustment(qint64 businessId, QString customerId)
{
    const QString sql = QStringLiteral(
        "SELECT customer_groups.amount, customer_groups.price_calculation_type AS discount_type "
        "FROM contacts JOIN customer_groups ON contacts.customer_group_id = customer_groups.id "
        "WHERE customer_groups.business_id = ? AND contacts.id = ?");
    const QVariantList args{businessId, customerId};
    const DbResult<DbRows> r = co_await m_db->getDataTable(sql, args);
    if (const QString error = readError(r); !error.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("[SELL_PAYLOAD] customer group lookup failed (ignored): ") + error;
        co_return std::nullopt;
    }
    // A customer without a group gives no row because of the inner join, and so no adjustment.
    if (r.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow& row = r.value.first();
    GroupAdjustment adjustment;
    // An unreadable amount counts as 0, which leaves prices unchanged. A type other than
    // "percentage" is taken as a fixed sum to add.
    adjustment.amount = parsedDouble(row.value(QStringLiteral("amount"))).value_or(0);
    adjustment.isPercentage =
        row.value(QStringLiteral("discount_type")).toString() == QLatin1String("percentage");
    co_return adjustment;
}

// Finds a discount through the category of the variation's product and uses the first row
// returned. At a price of 50 and an amount of 10, "fixed" gives 40, while another type is read as
// a percentage and gives 45. With no row or a failed query the price comes back as it was.
QCoro::Task<double> SellPayloadBuilder::applyCategoryDiscount(qint64 variationId,
                                                              qint64 businessId, double price)
{
    const QString sql = QStringLiteral(
        "SELECT discount_type, discount_amount FROM discounts WHERE business_id = ? AND "
        "category_id IN (SELECT products.category_id FROM variations JOIN products ON "
        "variations.product_id = products.id WHERE variations.id = ? AND "
        "products.business_id = ?)");
    const QVariantList args{businessId, variationId, businessId};
    const DbResult<DbRows> r = co_await m_db->getDataTable(sql, args);
    if (const QString error = readError(r); !error.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("[SELL_PAYLOAD] category discount lookup failed (ignored): ") +
                   error;
        co_return price;
    }
    if (r.value.isEmpty()) {
        co_return price;
    }
    const DbRow& row = r.value.first();
    const double amount = parsedDouble(row.value(QStringLiteral("discount_amount"))).value_or(0);
    const double discounted =
        row.value(QStringLiteral("discount_type")).toString() == QLatin1String("fixed")
            ? price - amount
            : price - amount * price / 100;
    // A discount larger than the price makes it free, never negative.
    co_return std::max(0.0, discounted);
}

QCoro::Task<OrderedJson> SellPayloadBuilder::buildLine(CartLine line, qint64 businessId,
                                                       std::optional<DbRow> meta,
                                                       std::optional<GroupAdjustment> adjustment)
{
    // Starts from the base price, not the effective one; the line's own discount travels
    // separately in discount_type and discount_amount.
    double price = line.baseUnitPrice;
    // Lines whose name starts with the prefix, and lines without a catalogue row, skip the
    // comparison and keep the price in the cart.
    if (!line.productName.startsWith(kMiscPrefix) && meta) {
        double catalogue = parsedDouble(meta->value(QStringLiteral("default_sell_price")))
                               .value_or(line.baseUnitPrice);
        // The amount is added, so a negative one lowers the price: -10 on 20 gives 18 as a
        // percentage and 10 as a fixed sum. This comes before the category discount, and swapping
        // the two can change the result.
        if (adjustment) {
            catalogue = adjustment->isPercentage
                            ? catalogue + adjustment->amount * catalogue / 100
                            : catalogue + adjustment->amount;
        }
        catalogue = co_await applyCategoryDiscount(line.variationId, businessId, catalogue);
        // Recovers digits lost by rounding. A cart price of 3.3333 and a catalogue price of
        // 3.33333333 both become 33333, so the longer one is used; a cart price of 3.34 becomes
        // 33400, differs, and stands as a price set on the line.
        if (std::llround(price * 10000) == std::llround(catalogue * 10000)) {
            price = catalogue;
        }
    }
    // Takes the tax out of an inclusive price: 110 at 10% is sent as 100. It follows the
    // comparison above, which needs both prices before this step.
    if (line.taxType == QLatin1String("inclusive") && line.taxRate > 0) {
        price = price / (line.taxRate / 100 + 1);
    }

    const QVariant typeValue = meta ? meta->value(QStringLiteral("product_type")) : QVariant();
    const QString productType = typeValue.isNull() || typeValue.toString().isEmpty()
                                    ? QStringLiteral("single")
                                    : typeValue.toString();
    const OrderedJson unitId =
        meta ? OrderedJson::fromVariant(meta->value(QStringLiteral("unit_id"))) : OrderedJson();

    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("product_type"), productType);
    sale.insert(QStringLiteral("product_name"), line.productName);
    sale.insert(QStringLiteral("unit_price"), price);
    // A line without tax has no tax_rate_id key at all, while the joined tax ids in build() still
    // hold a place for it.
    if (line.taxId != 0) {
        sale.insert(QStringLiteral("tax_rate_id"), line.taxId);
    }
    sale.insert(QStringLiteral("note"), line.note);
    sale.insert(QStringLiteral("lot_no_line_id"), line.lotNoLineId);
    if (line.classId) {
        sale.insert(QStringLiteral("class_id"), *line.classId);
    }
    sale.insert(QStringLiteral("product_id"), line.productId);
    sale.insert(QStringLiteral("variation_id"), line.variationId);
    sale.insert(QStringLiteral("variation_name"), line.variationName);
    sale.insert(QStringLiteral("quantity"), OrderedJson::fromVariant(qtyForWire(line.quantity)));
    sale.insert(QStringLiteral("product_unit_id"), unitId);
    sale.insert(QStringLiteral("sub_unit_id"), unitId);
    // An empty type is sent as null and not as empty text, with the key present in both cases.
    sale.insert(QStringLiteral("discount_type"), line.discountType.isEmpty()
                                                     ? OrderedJson()
                                                     : OrderedJson(line.discountType));
    bool amountOk = false;
    const double discountAmount = line.discountAmount.trimmed().toDouble(&amountOk);
    // Empty or unreadable amounts are sent as 0.0, so the field is numeric whatever text the line
    // holds.
    sale.insert(QStringLiteral("discount_amount"), amountOk ? discountAmount : 0.0);
    // Uses the same joining as the products entries, so commas in names become ";" here too. The
    // five keys are written even for a line without modifiers, as empty strings.
    const LegacyCartSerializer::ModifierFields modifiers =
        LegacyCartSerializer::joinModifierFields(line);
    sale.insert(QStringLiteral("modifier_name"), modifiers.names);
    sale.insert(QStringLiteral("modifier"), modifiers.variationIds);
    sale.insert(QStringLiteral("modifier_set_id"), modifiers.setIds);
    sale.insert(QStringLiteral("modifier_price"), modifiers.prices);
    sale.insert(QStringLiteral("modifier_quantity"), modifiers.quantities);
    // Both links below are left out when the line has none, so a reader sees a missing key and not
    // a null.
    if (line.lineLocationId) {
        sale.insert(QStringLiteral("line_location_id"), *line.lineLocationId);
    }
    if (line.soLineId) {
        sale.insert(QStringLiteral("so_line_id"), *line.soLineId);
    }
    co_return sale;
}
