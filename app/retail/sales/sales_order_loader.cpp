// Fulfilling a sales order: the quantities still to be invoiced become the New Invoice.
#include "retail/sales/sales_order_loader.h"

#include "Local_db/local_db.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "functions/cart_mutation_helpers.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/windows/r_window_manager.h"

#include <QDebug>
#include <QPointer>

#include <cmath>

namespace {

// Rounds to four decimals so that binary residue does not count as quantity: 0.3 - 0.1 is stored
// as 0.19999999999999998 and comes back as 0.2.
double round4(double v)
{
    return std::round(v * 10000.0) / 10000.0;
}

// A number from a stored field: numbers, and texts holding one; 0 otherwise.
double numberOf(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// An integer id from a stored field (a whole number, or a text holding one).
std::optional<qint64> integerOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const QString text = v.toString().trimmed();
    const qint64 id = text.toLongLong(&ok);
    if (ok) {
        return id;
    }
    // Second try for whole numbers written as decimals, such as "12.0", which toLongLong refuses;
    // "12.5" gives none. The bound stays just below 2^53, up to which a double holds every whole
    // number exactly.
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15) {
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

QString cleaned(const QVariant& v)
{
    const QString text = v.isNull() ? QString() : v.toString().trimmed();
    // A stored text "null" counts as empty, so it is never taken for an id or a name.
    return text == QLatin1String("null") ? QString() : text;
}

QCoro::Task<void> writeCustomer(const QVariantMap& order)
{
    const QString contactId = cleaned(order.value(QStringLiteral("contact_id")));
    if (contactId.isEmpty() || WalkInContact::matches(contactId)) {
        co_return;
    }
    QString name = cleaned(order.value(QStringLiteral("contact")).toMap().value(QStringLiteral("name")));
    if (name.isEmpty()) {
        name = QStringLiteral("Walk-In Customer");
    }
    PreferenceStore& prefs = platform::preferences();
    const QString idKey = QStringLiteral("customer_id");
    const QString nameKey = QStringLiteral("customer_name");
    co_await prefs.setString(idKey, contactId);
    co_await prefs.setString(nameKey, name);
}

// `watched`: a screen asked, and the load stops once it is closed.
QCoro::Task<std::optional<QString>> loadOrder(QPointer<QWidget> context, bool watched,
                                              QVariantMap order,
                                              std::optional<QMap<qint64, double>> claims)
{
    using namespace sales_order_texts;
    // Asked before anything is touched, so a refusal leaves the open invoice as it was. The result
    // of the whole load is a reason text when it stopped, and none when it succeeded.
    if (!(co_await mayReplaceNewInvoice(context.data()))) {
        std::optional<QString> cancelled = kCancelled;
        co_return cancelled;
    }
    RetailCheckout* doc = co_await RetailCheckout::useSlot(RetailCheckout::kNewInvoice);
    co_await doc->resetSaleState();
    co_await writeCustomer(order);

    const QVariant linesValue = order.value(QStringLiteral("sell_lines"));
    // Anything but a list counts as no lines, and the load then ends through the "nothing open"
    // exit.
    const QVariantList lines =
        linesValue.typeId() == QMetaType::QVariantList ? linesValue.toList() : QVariantList();
    LocalDB db;
    AddProductToCart adder;
    // anythingOpen means some line still had a quantity to invoice, while added counts the lines
    // that reached the cart. Keeping both lets the exits below tell "nothing left to invoice" from
    // "nothing found in the catalogue".
    bool anythingOpen = false;
    bool invoicedBefore = false;
    int added = 0;
    QMap<qint64, qint64> soLineIds;
    QMap<qint64, qint64> locations;
    QVariantList addedLines;
    QMap<qint64, QVariantMap> wanted; // serial → the line with the quantity it must hold
    // The lines' edits are stored in one save once the last of them is made.
    CartService::Batch batch(CartRuntime::service());

    for (const QVariant& entry : lines) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap line = entry.toMap();
        const double invoiced = numberOf(line.value(QStringLiteral("so_quantity_invoiced")));
        const double remaining = round4(numberOf(line.value(QStringLiteral("quantity"))) - invoiced);
        // Noted before the claims are applied, so an earlier invoice on a line that is not claimed
        // now still counts for the order's money further down.
        if (invoiced > 0) {
            invoicedBefore = true;
        }
        double quantity = remaining;
        // With claims, only lines that have a positive claim are loaded, and a claim cannot exceed
        // what is left: with 10 ordered and 4 invoiced, 6 remain, so a claim of 8 loads 6 and a
        // claim of 2 loads 2. Without claims the whole remainder is loaded.
        if (claims) {
            const std::optional<qint64> id = integerOf(line.value(QStringLiteral("id")));
            if (!id || !claims->contains(*id) || !(claims->value(*id) > 0)) {
                continue;
            }
            const double claim = round4(claims->value(*id));
            quantity = claim <= remaining ? claim : remaining;
        }
        // Written as a negated comparison so that NaN is turned away along with zero and negative
        // amounts.
        if (!(quantity > 0)) {
            continue;
        }
        anythingOpen = true;
        const std::optional<qint64> variationId = integerOf(line.value(QStringLiteral("variation_id")));
        if (!variationId) {
            continue;
        }
        const std::optional<CatalogueRow> item = co_await catalogueRowOf(&db, *variationId);
        if (!item) {
            continue;
        }
        // The screen may have been closed during the lookup, in which case the QPointer has turned
        // null. A load started without a screen has a null context from the beginning, so watched
        // must be tested too or it would always stop here.
        if (watched && !context) {
            std::optional<QString> cancelled = kCancelled;
            co_return cancelled;
        }
        const std::function<void()> nothing = [] {};
        const QVariant categoryId(item->categoryId);
        const CartProductRef product{item->productId, item->name};
        const QString variationText = QString::number(*variationId);
        QWidget* const screen = context.data();
        const AddToCartResult result =
            co_await adder.addToCart(categoryId, product, variationText, screen, nothing, true);
        if (!result.serial) {
            continue;
        }
        const qint64 serial = *result.serial;
        quantity = round4(quantity);
        // A quantity of exactly 1 needs no update call; the check after the loop still compares
        // that line with the rest.
        if (quantity > 0 && quantity != 1) {
            co_await CartRuntime::service().updateLineQuantity(serial, quantity);
        }
        co_await restoreLineTax(doc, serial, line);
        const SoldLinePrice price = SoldLinePrice::of(line);
        // A discounted line gets its base price first and the discount on top. A plain price is
        // applied only when it is above zero; otherwise the line keeps the price it got when it
        // was added.
        if (price.known && price.discounted) {
            co_await doc->applyLinePrice(serial, price.base);
            // Fifteen significant digits drop the binary tail, so 0.1 + 0.2 is written as "0.3",
            // not 0.30000000000000004.
            const QString discount = QString::number(price.discountAmount, 'g', 15);
            co_await doc->applyLineDiscount(serial, price.discountType, discount);
        } else if (price.known && price.unitPrice > 0) {
            co_await doc->applyLinePrice(serial, price.unitPrice);
        }
        if (const std::optional<qint64> soLine = integerOf(line.value(QStringLiteral("id")))) {
            soLineIds.insert(serial, *soLine);
        }
        if (const std::optional<qint64> location =
                integerOf(line.value(QStringLiteral("line_location_id")))) {
            locations.insert(serial, *location);
        }
        // The copy carries the quantity to invoice, while addedLines keeps the order's own line.
        // With 10 ordered and 4 invoiced, the check expects 6 and restoreDocumentMoney still sees
        // 10.
        QVariantMap held = line;
        held.insert(QStringLiteral("quantity"), quantity);
        wanted.insert(serial, held);
        addedLines.append(line);
        ++added;
    }

    // This exit and the two below finish the batch first and then reset the sale, so that the held
    // edits are dealt with before the slot is emptied and no half-loaded order stays behind.
    if (!anythingOpen) {
        co_await batch.finish();
        co_await doc->resetSaleState();
        std::optional<QString> reason = claims ? kClaimEmpty : kAllInvoiced;
        co_return reason;
    }
    if (added == 0) {
        co_await batch.finish();
        co_await doc->resetSaleState();
        std::optional<QString> reason = kNoneInCatalogue;
        co_return reason;
    }
    // Every line must hold the quantity to invoice; one that could not be set stops the load.
    if (!(co_await _verifyRestoredQuantities(doc, wanted))) {
        qWarning().noquote() << QStringLiteral("[RETAIL_SO] order %1: a line quantity could not be set")
                                    .arg(cleaned(order.value(QStringLiteral("id"))));
        co_await batch.finish();
        co_await doc->resetSaleState();
        std::optional<QString> reason = kQuantitiesNotSet;
        co_return reason;
    }
    // The last argument is true only when no line of the order had been invoiced before, including
    // lines the claims left out.
    co_await restoreDocumentMoney(order, addedLines, !invoicedBefore);
    // Runs only after the quantities are verified, since the links tie cart serials to order lines
    // and a load that is given up should leave none.
    co_await _stampSoLines(soLineIds);
    for (auto it = locations.constBegin(); it != locations.constEnd(); ++it) {
        co_await doc->applyLineLocation(it.key(), it.value());
    }
    // A failed save is only logged; the load goes on to link the order and still reports success.
    if (co_await batch.finish() == CartSaveOutcome::Failed) {
        qWarning().noquote() << QStringLiteral("[RETAIL_SO] order %1: the cart could not be stored")
                                    .arg(cleaned(order.value(QStringLiteral("id"))));
    }
    const QString orderId = cleaned(order.value(QStringLiteral("id")));
    const QString orderKey = QStringLiteral("sales_order_ids");
    co_await platform::preferences().setString(orderKey, orderId);
    QString ref = cleaned(order.value(QStringLiteral("ref_no")));
    if (ref.isEmpty()) {
        ref = cleaned(order.value(QStringLiteral("invoice_no")));
    }
    // The link to the order is set only after every check has passed, and before scheduleSave, so
    // that the save asked for next can include it. The reference shown is ref_no, or invoice_no
    // when that is empty.
    doc->fulfillingSalesOrder = RetailSalesOrderRef{orderId, locations, ref};
    RetailCheckout::scheduleSave();
    co_return std::nullopt;
}

} // namespace

// A failed query and an unknown variation both give none, which makes the loader skip the line.
// The inner join also leaves out a variation whose product row is missing.
QCoro::Task<std::optional<CatalogueRow>> catalogueRowOf(LocalDB* db, qint64 variationId)
{
    const QString sql = QStringLiteral(
        "SELECT v.id AS var_id, v.name AS var_name, p.id AS product_id, p.name AS name, "
        "p.category_id AS category_id FROM variations v JOIN products p ON "
        "p.id = v.product_id WHERE v.id = ? LIMIT 1");
    const QVariantList args{variationId};
    const DbResult<DbRows> rows = co_await db->getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow& row = rows.value.first();
    const QString name = cleaned(row.value(QStringLiteral("name")));
    const QString variation = cleaned(row.value(QStringLiteral("var_name")));
    const QString lower = variation.toLower();
    CatalogueRow item;
    item.productId = cleaned(row.value(QStringLiteral("product_id")));
    // Placeholder variation names are not shown: "Shirt" with "Red" becomes "Shirt — Red", while
    // "Default" or "dummy" leaves "Shirt".
    item.name = variation.isEmpty() || lower.contains(QLatin1String("default")) ||
                        lower == QLatin1String("dummy")
                    ? name
                    : name + QStringLiteral(" — ") + variation;
    const QString category = cleaned(row.value(QStringLiteral("category_id")));
    item.categoryId = category.isEmpty() ? QStringLiteral("0") : category;
    std::optional<CatalogueRow> out = item;
    co_return out;
}

// Answers true without asking when the slot does not exist, is editing a saved invoice or holds no
// lines. The existence check has to come first, before the slot is fetched.
QCoro::Task<bool> mayReplaceNewInvoice(QWidget* context)
{
    if (!RetailCheckout::hasSlot(RetailCheckout::kNewInvoice)) {
        co_return true;
    }
    const RetailCheckout& current = RetailCheckout::slot(RetailCheckout::kNewInvoice);
    if (current.editingInvoice() || !current.holdsLines()) {
        co_return true;
    }
    // A question registered with the window manager takes the place of the standard confirmation
    // dialog.
    RWindowManager::DiscardQuestion ask = RWindowManager::instance().discardQuestion();
    const QString detail = sales_order_texts::kReplaceNewInvoiceDetail;
    const bool discard = ask ? co_await ask(context, detail) : co_await confirmDiscardChanges(context, detail);
    co_return discard;
}

QCoro::Task<std::optional<QString>> loadSalesOrderForFulfilment(
    QWidget* context, QVariantMap order, std::optional<QMap<qint64, double>> claimQuantities)
{
    QPointer<QWidget> screen(context);
    // Recorded now, because once the load's turn comes a null QPointer could mean either a closed
    // screen or none given.
    const bool watched = context != nullptr;
    // The queue runs one load at a time, so two orders cannot mix their lines in the same cart.
    // loadOrder takes its arguments by value, so the running coroutine does not depend on this
    // lambda's captures.
    std::function<QCoro::Task<std::optional<QString>>()> task = [screen, watched, order,
                                                                 claimQuantities]() {
        return loadOrder(screen, watched, order, claimQuantities);
    };
    std::optional<QString> out = co_await SalesLoadQueue::run<std::optional<QString>>(task);
    co_return out;
}

QCoro::Task<void> _stampSoLines(QMap<qint64, qint64> soLineIds)
{
    if (soLineIds.isEmpty()) {
        co_return;
    }
    QString error;
    OrderedJson list = LegacyProductsStore::read(&error);
    // An unreadable list is left alone, because writing back from here would replace it with
    // whatever was parsed.
    if (!error.isEmpty() || !list.isArray()) {
        co_return;
    }
    QHash<qint64, OrderedJson> linked; // serial → its changed legacy entry
    for (OrderedJson& entry : list.items()) {
        if (!entry.isObject()) {
            continue;
        }
        const std::optional<qint64> serial = integerOf(entry.value(u"product_sr_no").toVariant());
        if (!serial || !soLineIds.contains(*serial)) {
            continue;
        }
        entry.insert(QStringLiteral("so_line_id"), OrderedJson(soLineIds.value(*serial)));
        linked.insert(*serial, entry);
    }
    // When no entry matched, nothing has changed and the write is skipped.
    if (linked.isEmpty()) {
        co_return;
    }
    co_await CartRuntime::service().writeLegacyAndMirror(std::move(list), std::move(linked));
}
