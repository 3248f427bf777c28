/*
 * Holds what the add roads share, from catalogue rows to a saved cart line. The SQL texts fetch
 * the rows, workOutFigures turns them into ids, tax and prices, and catalogueLine and lineMap
 * shape those into the map a CommitRequest carries. commitLine gives the request to CartManager,
 * saves the lines through the cart service and reports a serial, an error or a cleared cart. The
 * cart generation is compared again after waits, because a clear can come in between;
 * putLegacyInStep then rewrites the legacy keys. unsaved and handOver pass the outcome to the
 * dialog flow.
 */
#include "functions/add_to_cart_line.h"

#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/trace.h"
#include "functions/cart_line_factory.h"
#include "functions/cart_manager.h"
#include "functions/modifier_sheet_flow.h"
#include "functions/weighed_products.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <algorithm>

QString AddToCartResult::message() const
{
    if (cartCleared) {
        return addcart::kCartClearedText;
    }
    return error;
}

AddToCartResult AddToCartResult::failure(QString error)
{
    AddToCartResult r;
    r.error = std::move(error);
    return r;
}

AddToCartResult AddToCartResult::cleared()
{
    AddToCartResult r;
    r.cartCleared = true;
    return r;
}

namespace addcart {

namespace {

// A coroutine without a wait: it gives a plain callback the task type that the dialog flow takes.
QCoro::Task<void> runRepaint(std::function<void()> repaint)
{
    if (repaint) {
        repaint();
    }
    co_return;
}

} // namespace

// After a clear the manager may already have written `products` and `total` (and the add its
// `variation`) for the line that is now dropped: rewrite them from the cart in memory, so no
// phantom line reaches the next sale.
QCoro::Task<void> putLegacyInStep()
{
    const CartState state = CartRuntime::currentState().value_or(CartState::empty());
    OrderedJson products = CartRuntime::service().buildLegacyProductsPayload(state);
    const bool productsOk = co_await LegacyProductsStore::write(std::move(products));
    // The stored total counts lines, not units: two lines with quantities 3 and 1 give "2".
    const QString total = QString::number(state.lines.size());
    const bool totalOk = co_await platform::preferences().setString(CartKeys::total, total);
    const QStringList variation = CartRuntime::service().buildLegacyVariationList(state);
    const bool variationOk =
        co_await platform::preferences().setStringList(CartKeys::variation, variation);
    // All three writes are tried even if one fails. A failure is only logged, because commitLine
    // reports the cleared cart either way.
    if (!productsOk || !totalOk || !variationOk) {
        qWarning().noquote() << QStringLiteral(
            "[CART_V2] event=stale_add_restore_failed: the legacy cart could not be rewritten");
    }
    LegacyCart::instance().cartItem(); // rebuilt from the cart in memory
}

// Null is kept apart from zero: an unset or unreadable value gives no number, and the caller
// decides what that means. Text is trimmed first, so " 12.50 " reads as 12.5, while empty text
// gives nothing.
std::optional<double> number(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return v.toDouble();
    default:
        break;
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Accepts whole numbers only. A double 5.0 gives 5 and 5.5 gives nothing; the text "5" is read,
// but "5.0" is refused because toLongLong takes no decimal point.
std::optional<qint64> integer(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        return v.toLongLong();
    }
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        return d == static_cast<double>(static_cast<qint64>(d))
                   ? std::optional<qint64>(static_cast<qint64>(d))
                   : std::nullopt;
    }
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A result counts as failed if it has the flag or an error text. A bare flag gets a general text,
// so an empty answer means the read succeeded.
QString lookupError(const DbResult<DbRows>& r)
{
    if (r.failed && r.error.isEmpty()) {
        return QStringLiteral("database unavailable");
    }
    return r.error;
}

// Works in a fixed order: stored prices, group percentage, category discount, then the floor at
// zero. With a base of 100, a group percentage of -10 and a 20 percent discount, the base goes to
// 90 and then to 72. error must point to a string, as it is written without a test.
std::optional<Prices> workOutPrices(const DbRow& row, double groupPercent,
                                    const DbRows& discountRows, QString* error)
{
    const std::optional<double> base = number(row.value(QStringLiteral("default_sell_price")));
    const std::optional<double> inclusive = number(row.value(QStringLiteral("sell_price_inc_tax")));
    // An unreadable price stops the add; taken as 0 it would sell the product for nothing.
    if (!base || !inclusive) {
        *error = QStringLiteral("The product's price could not be read");
        return std::nullopt;
    }
    Prices p;
    p.base = *base;
    p.inclusive = *inclusive;
    const QVariant type = row.value(QStringLiteral("tax_type"));
    p.taxType = type.isNull() ? QString() : type.toString();
    if (p.taxType.isEmpty()) {
        p.taxType = QStringLiteral("exclusive");
    }
    // A tax-inclusive product stored with an inclusive price of 0 takes its base price instead.
    if (p.taxType == QLatin1String("inclusive") && p.inclusive == 0) {
        p.inclusive = p.base;
    }
    if (groupPercent != 0) {
        p.base = p.base + p.base * groupPercent / 100;
    }
    if (!discountRows.isEmpty()) {
        const DbRow& d = discountRows.first();
        const std::optional<double> amount = number(d.value(QStringLiteral("discount_amount")));
        if (!amount) {
            *error = QStringLiteral("The category discount could not be read");
            return std::nullopt;
        }
        // Only the first discount row is used, and a type other than "fixed" is a percentage: an
        // amount of 5 takes a price of 20 to 15 when fixed and to 19 otherwise.
        if (d.value(QStringLiteral("discount_type")).toString() == QLatin1String("fixed")) {
            p.inclusive -= *amount;
            p.base -= *amount;
        } else {
            p.inclusive -= p.inclusive * *amount / 100;
            p.base -= p.base * *amount / 100;
        }
    }
    // A fixed discount of 30 on a price of 20 would give -10; the price stops at 0.
    p.base = std::max(0.0, p.base);
    p.inclusive = std::max(0.0, p.inclusive);
    return p;
}

namespace sql {

QString modifierSets()
{
    return QStringLiteral(
        "SELECT products.id, res_product_modifier_sets.modifier_set_id FROM products "
        "JOIN res_product_modifier_sets ON res_product_modifier_sets.product_id = products.id "
        "WHERE products.business_id = ? AND products.id = ?");
}

QString categoryDiscount()
{
    return QStringLiteral("SELECT discount_type, discount_amount FROM discounts "
                          "WHERE business_id = ? AND category_id = ?");
}

// Bind business, variation and product in that order. The product must be the variation's own, so
// a mismatched pair finds nothing. The left join keeps products without a tax rate, with a null
// amount. The last test compares with the text 'null', which a real SQL NULL would not match.
QString productRow()
{
    return QStringLiteral(
        "SELECT variations.id AS id, variations.name AS name, products.warranty_id AS "
        "warranty_id, variations.default_sell_price AS default_sell_price, "
        "variations.sell_price_inc_tax AS sell_price_inc_tax, tax_rates.amount AS amount, "
        "products.tax AS tax, products.tax_type AS tax_type, products.name AS product_name "
        "FROM variations "
        "JOIN products ON variations.product_id = products.id "
        "JOIN product_variations ON variations.product_variation_id = product_variations.id "
        "LEFT JOIN tax_rates ON products.tax = tax_rates.id "
        "WHERE products.business_id = ? AND variations.id = ? AND products.id = ? AND "
        "variations.deleted_at = 'null'");
}

QString businessTax()
{
    return QStringLiteral(
        "SELECT tax_rates.amount AS amount, business.default_sales_tax AS tax_id "
        "FROM business JOIN tax_rates ON tax_rates.id = business.default_sales_tax "
        "WHERE business.id = ?");
}

// A customer outside any group yields no row, and workOutFigures then uses a percentage of 0. The
// business is matched on the group, not on the contact.
QString customerGroup()
{
    return QStringLiteral(
        "SELECT customer_groups.amount AS amount FROM contacts JOIN customer_groups ON "
        "contacts.customer_group_id = customer_groups.id WHERE customer_groups.business_id = ? "
        "AND contacts.id = ?");
}

} // namespace sql

// A null product tax means 0, but a value that is not a whole number fails the add. With
// defaultTaxId set, a product tax of 0 takes the business's tax_id, so 0 with a default of 3
// becomes 3; without the flag it stays 0.
std::optional<Figures> workOutIdsAndTax(const QString& productId, const DbRow& row,
                                        const DbRows& taxRows, bool defaultTaxId, QString* error)
{
    Figures f;
    const std::optional<qint64> pid = integer(productId);
    const std::optional<qint64> vid = integer(row.value(QStringLiteral("id")));
    if (!pid || !vid) {
        *error = QStringLiteral("The product id could not be read");
        return std::nullopt;
    }
    f.productId = *pid;
    f.variationId = *vid;
    const QVariant taxValue = row.value(QStringLiteral("tax"));
    const std::optional<qint64> productTax =
        taxValue.isNull() ? std::optional<qint64>(0) : integer(taxValue);
    if (!productTax) {
        *error = QStringLiteral("The product's tax could not be read");
        return std::nullopt;
    }
    const DbRow defaultTax = taxRows.isEmpty() ? DbRow() : taxRows.first();
    f.taxId = *productTax;
    if (f.taxId == 0 && defaultTaxId) {
        f.taxId = integer(defaultTax.value(QStringLiteral("tax_id"))).value_or(0);
    }
    const QVariant ownRate = row.value(QStringLiteral("amount"));
    const QVariant rateValue = !ownRate.isNull() ? ownRate : defaultTax.value(QStringLiteral("amount"));
    if (!rateValue.isNull()) {
        const std::optional<double> rate = number(rateValue);
        if (!rate) {
            *error = QStringLiteral("The tax rate could not be read");
            return std::nullopt;
        }
        f.taxRate = *rate;
    }
    return f;
}

// The first step that fails leaves its text in error and ends the work, so an empty result comes
// with a reason for the caller to show.
std::optional<Figures> workOutFigures(const QString& productId, const DbRow& row,
                                      const DbRows& taxRows, const DbRows& groupRows,
                                      const DbRows& discountRows, bool defaultTaxId,
                                      QString* error)
{
    std::optional<Figures> f = workOutIdsAndTax(productId, row, taxRows, defaultTaxId, error);
    if (!f) {
        return std::nullopt;
    }
    double groupPercent = 0;
    if (!groupRows.isEmpty()) {
        const std::optional<double> g = number(groupRows.first().value(QStringLiteral("amount")));
        if (!g) {
            *error = QStringLiteral("The customer group price could not be read");
            return std::nullopt;
        }
        groupPercent = *g;
    }
    const std::optional<Prices> prices = workOutPrices(row, groupPercent, discountRows, error);
    if (!prices) {
        return std::nullopt;
    }
    f->prices = *prices;
    return f;
}

// The map describes one unit, so total equals the unit price. commitLine reads pid and var_id back
// from it, and the line factory builds a new cart line from it.
OrderedJson lineMap(const LineFields& f)
{
    OrderedJson m = OrderedJson::object({
        {QStringLiteral("pid"), f.productId},
        {QStringLiteral("product_name"), f.productName},
        {QStringLiteral("product_sr_no"), 0},
        {QStringLiteral("tax_id"), f.taxId},
        {QStringLiteral("var_id"), f.variationId},
        {QStringLiteral("for_inline_discount_calculation"), f.unitPrice},
        {QStringLiteral("unit_price"), f.unitPrice},
        {QStringLiteral("price_inc_tax"), f.priceIncTax},
        {QStringLiteral("product_tax"), f.taxRate},
        {QStringLiteral("tax_type"), f.taxType},
        {QStringLiteral("note"), QString()},
        {QStringLiteral("variation_name"), f.variationName},
        {QStringLiteral("total"), f.unitPrice},
        {QStringLiteral("warranty_id"), OrderedJson::fromVariant(f.warrantyId)},
    });
    // The weighed flag has three states: the key is left out when the answer is not known, which
    // differs from a known no, written as 0.
    if (f.weighed) {
        m.insert(QStringLiteral("enable_weight"), *f.weighed ? 1 : 0);
    }
    return m;
}

// Needs WeighedProducts::load() to have finished, because isWeighed is asked here without a wait.
// The product name comes from the caller; the row's own name column is the variation's.
LineFields catalogueLine(const Figures& figures, const DbRow& row, const QString& name)
{
    LineFields fields;
    fields.productId = figures.productId;
    fields.productName = name;
    fields.taxId = figures.taxId;
    fields.variationId = figures.variationId;
    fields.unitPrice = figures.prices.base;
    fields.priceIncTax = figures.prices.inclusive;
    fields.taxRate = figures.taxRate;
    fields.taxType = figures.prices.taxType;
    fields.variationName = row.value(QStringLiteral("name")).toString();
    fields.warrantyId = row.value(QStringLiteral("warranty_id"));
    fields.weighed = WeighedProducts::isWeighed(figures.productId);
    return fields;
}

QString productRowError(const DbResult<DbRows>& rows)
{
    if (const QString error = lookupError(rows); !error.isEmpty()) {
        return QStringLiteral("The product could not be read: ") + error;
    }
    if (rows.value.isEmpty()) {
        return QStringLiteral("Product not found for this business");
    }
    return QString();
}

// No value means the line was saved and the caller may go on. A cleared cart is tested before the
// error, and the flow, when given, hears of either one before the caller does.
std::optional<AddToCartResult> unsaved(const CommitOutcome& committed, ModifierSheetFlow* flow)
{
    if (committed.cartCleared) {
        if (flow) {
            flow->fail(kCartClearedText);
        }
        return AddToCartResult::cleared();
    }
    if (!committed.error.isEmpty()) {
        if (flow) {
            flow->fail(committed.error);
        }
        return AddToCartResult::failure(committed.error);
    }
    return std::nullopt;
}

bool handOver(ModifierSheetFlow& flow, qint64 serial, const std::function<void()>& repaint,
              const std::function<QCoro::Task<void>()>& onAfterModifiers)
{
    // Read before lineWritten, so the answer is the state at the handover, whatever that call
    // changes.
    const bool open = flow.dialogOpen();
    flow.lineWritten(serial, onAfterModifiers ? onAfterModifiers : asAfter(repaint));
    return open;
}

QStringList variationList()
{
    return platform::preferences().getStringList(CartKeys::variation).value_or(QStringList());
}

QCoro::Task<void> writeVariationList(QStringList list)
{
    const bool ok = co_await platform::preferences().setStringList(CartKeys::variation, list);
    if (!ok) {
        qWarning().noquote() << QStringLiteral("[CART_V2] could not write ") +
                                    CartKeys::variation;
    }
}

// Not a coroutine: setStringList is called before this returns, and the caller awaits the task
// later. commitLine relies on that to set the list right beside the save's keys.
QCoro::Task<bool> startVariationWrite(const QStringList& list)
{
    return platform::preferences().setStringList(CartKeys::variation, list);
}

QCoro::Task<void> removeModifierNames(QString serialKey)
{
    // Nothing to remove costs no flush: most lines never had modifier names.
    PreferenceStore& prefs = platform::preferences();
    if (serialKey.isEmpty() || !prefs.contains(serialKey)) {
        co_return;
    }
    const bool removed = co_await prefs.remove(serialKey);
    if (!removed) {
        qWarning().noquote() << QStringLiteral("[CART_V2] could not remove ") + serialKey;
    }
}

// The callback is copied into the lambda, which may run after the add has ended. An empty one is
// accepted, as runRepaint tests it.
std::function<QCoro::Task<void>()> asAfter(std::function<void()> repaint)
{
    return [repaint] { return runRepaint(repaint); };
}

namespace {

// Awaits the manager's writes left for this add; false when one of them failed.
QCoro::Task<bool> managerWritesDone(std::shared_ptr<std::vector<QCoro::Task<bool>>> writes)
{
    bool ok = true;
    if (writes) {
        for (QCoro::Task<bool>& write : *writes) {
            const bool done = co_await write;
            // Each write is awaited before the results are combined, so one failure does not leave
            // later writes unfinished.
            ok = ok && done;
        }
    }
    co_return ok;
}

} // namespace

// Saves in two steps: the manager finds or makes the row and gives its serial, then the line under
// that serial is rebuilt and saved through the cart service. The line is reported as saved only if
// no clear came in between and both steps' writes succeeded.
QCoro::Task<CommitOutcome> commitLine(CommitRequest req)
{
    CommitOutcome out;
    // Nothing has been written for this add yet, so there is nothing to put back.
    if (req.generation != CartRuntime::generation()) {
        out.cartCleared = true;
        co_return out;
    }
    const QString pid = req.line.value(u"pid").text();
    const QString varId = req.line.value(u"var_id").text();
    trace(QStringLiteral("[CART_DIAG][CALLER]"),
          QStringLiteral("event=dispatch_to_manager source=%1 pid=%2 var_id=%3")
              .arg(req.source, pid, varId));
    const std::optional<qint64> guard = req.generation;
    const CartAddResult added = co_await CartManager::instance().addOrUpdate(
        req.opensModifierSheet, req.quickServiceMode, req.line, req.productName, req.source,
        req.unitPrice, req.alwaysNew, guard, true);
    trace(QStringLiteral("[CART_DIAG][CALLER]"),
          QStringLiteral("event=manager_return source=%1 pid=%2 var_id=%3 serial=%4 new=%5")
              .arg(req.source, pid, varId)
              .arg(added.serial)
              .arg(added.isNewRow));
    if (added.dropped || req.generation != CartRuntime::generation()) {
        // The manager's writes must finish first; otherwise they could land after the rewrite and
        // bring the dropped line back.
        co_await managerWritesDone(added.pendingWrites);
        co_await putLegacyInStep();
        out.cartCleared = true;
        co_return out;
    }
    if (!added.error.isEmpty()) {
        co_await managerWritesDone(added.pendingWrites);
        out.error = added.error;
        co_return out;
    }
    out.serial = added.serial;
    out.isNewRow = added.isNewRow;

    const CartState stored = co_await CartRuntime::service().loadState();
    QList<CartLine> lines;
    std::optional<CartLine> found;
    // Takes the touched line out of the list. It is appended again below and so moves to the end:
    // serials 1, 2, 3 with 2 touched become 1, 3, 2.
    for (const CartLine& l : stored.lines) {
        if (l.cartLineId == added.serial && !found) {
            found = l;
        } else {
            lines << l;
        }
    }
    CartLine line;
    // A row the manager knows but the stored cart lacks is built afresh with quantity 1, like a
    // new one.
    if (added.isNewRow || !found) {
        line = CartRuntime::lineFactory().fromLegacyProductMap(req.line, 1, added.serial,
                                                               req.unitPrice);
    } else {
        // Raises the quantity by one and works the total out from the line's own price, not the
        // request's. Two units at 5.00 with modifiers of 1.50 per unit become 3 * 5.00 + 3 * 1.50
        // = 19.50.
        const double quantity = found->quantity + 1;
        const double lineTotal = found->effectiveUnitPrice * quantity +
                                 found->modifierSumPerUnit() * quantity;
        line = found->copyWith({.quantity = quantity, .lineTotal = lineTotal});
    }
    out.quantity = line.quantity;
    lines << line;
    out.lineCount = static_cast<int>(lines.size());
    // The save sets its keys at once; `variation` is set right after them, so all reach the
    // disk in one flush of the store.
    QCoro::Task<CartChange> save = CartRuntime::service().replaceLines(lines, added.serial, guard);
    std::optional<QCoro::Task<bool>> variationWrite;
    // loadState has waited since the last check, so the generation is compared again; after a
    // clear the old list must not be written.
    if (req.variationList && (added.isNewRow || req.variationOnEveryAdd) &&
        req.generation == CartRuntime::generation()) {
        variationWrite.emplace(startVariationWrite(*req.variationList));
    }
    const CartChange change = co_await save;
    const bool managerOk = co_await managerWritesDone(added.pendingWrites);
    if (variationWrite) {
        const bool variationOk = co_await *variationWrite;
        // A failed write of the variation list does not fail the add; that is judged by the save
        // and the manager's writes.
        if (!variationOk) {
            qWarning().noquote() << QStringLiteral("[CART_V2] could not write ") +
                                        CartKeys::variation;
        }
    }
    if (change.outcome == CartSaveOutcome::Dropped || req.generation != CartRuntime::generation()) {
        co_await putLegacyInStep();
        out.cartCleared = true;
        co_return out;
    }
    // out.serial is already set here, so callers must test the error before using it, as unsaved
    // does.
    if (change.failed() || !managerOk) {
        out.error = QStringLiteral("The cart could not be saved");
        co_return out;
    }
    trace(QStringLiteral("[CART_V2]"),
          QStringLiteral("event=canonical_line_saved source=%1 pid=%2 var_id=%3 serial=%4 "
                         "qty=%5 lines=%6")
              .arg(req.source, pid, varId)
              .arg(added.serial)
              .arg(out.quantity)
              .arg(out.lineCount));
    co_return out;
}

} // namespace addcart
