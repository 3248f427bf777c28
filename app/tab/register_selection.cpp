/*
 * Turns a product tap, a search pick, a scanned code or a scale reading into a change of the cart.
 * Taps and search picks read the product's variations from the local database and branch on the
 * product type. A scan asks the backend first, then adds through the local catalogue when the
 * product is there, or writes a line directly when it isn't. The adders get callbacks that repaint
 * the register or reload its products, and these hold the controller weakly. The scale route only
 * changes the quantity of a line already in the cart.
 */
#include "tab/register_selection.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "functions/add_product_to_cart_from_search_bar.h"
#include "functions/add_to_cart_misc.h"
#include "functions/cart_write_queue.h"
#include "functions/common_functions.h"
#include "helpers/barcode_scanner_helper.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "scale/scale_service.h"
#include "services/beep_service.h"
#include "tab/product_record.h"
#include "tab/register_controller.h"
#include "tab/register_request.h"
#include "tab/register_seams.h"
#include "ui_widgets/misc_product.h"
#include "ui_widgets/select_variation.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace register_selection {

namespace {

// Gives one row per variation, with the product's name and type repeated on each, so those two can
// be read from the first row. The aliases are looked up by name below, and the rows are also
// handed to the dialogs, so renaming one affects both.
const QString kVariationsOfProduct = QStringLiteral(
    "SELECT variations.id AS id, products.name AS product_name, variations.default_sell_price AS "
    "default_sell_price, variations.sell_price_inc_tax AS sell_price_inc_tax, variations.name AS "
    "var_name, products.type AS type FROM products JOIN variations ON variations.product_id = "
    "products.id WHERE products.id = ?");

const QString kMiscPrefix = QStringLiteral("Miscellaneous");

// The weak pointer keeps a stored callback from holding a closed register alive; once the
// controller is gone the callback does nothing. The empty update changes no state and is there for
// the repaint alone.
std::function<void()> repaintOf(const Controller& c)
{
    std::weak_ptr<RegisterController> weak = c;
    return [weak] {
        if (auto s = weak.lock()) {
            s->update([] {});
        }
    };
}

ModifierSheetFlow::After afterModifiersOf(const Controller& c)
{
    std::weak_ptr<RegisterController> weak = c;
    return [weak]() -> QCoro::Task<void> {
        // Locking gives a strong pointer that lasts until the reload has finished, so the
        // controller can't disappear halfway through it.
        if (auto s = weak.lock()) {
            co_await s->initializeProducts();
        }
    };
}

// The adders stay for the process: a modifier dialog they opened may close after the tap ended.
AddProductToCart& gridAdder()
{
    // Created on first use and never deleted, so no destructor runs at exit under a callback that
    // still refers to it. The two adders below follow the same pattern.
    static AddProductToCart* adder = new AddProductToCart;
    return *adder;
}

AddProductToCartFromSearchBar& searchAdder()
{
    static AddProductToCartFromSearchBar* adder = new AddProductToCartFromSearchBar;
    return *adder;
}

AddToCartMisc& miscAdder()
{
    static AddToCartMisc* adder = new AddToCartMisc;
    return *adder;
}

void reportFailedAdd(const AddToCartResult& r, QWidget* context)
{
    // A failure without a message stays silent, as does a success, so callers can pass each result
    // here unchecked.
    if (!r.ok() && !r.message().isEmpty()) {
        CommonFunctions::toastMsg(r.message(), context);
    }
}

// A line of its own for a scanned product the till's catalogue lacks: the backend's price,
// tax included, no tax id.
QCoro::Task<bool> addUnknownScannedLine(qint64 productId, QString name, double price)
{
    // The turn is held until the coroutine returns, which makes loading, numbering and saving one
    // step in the write queue. A queued write slipping in between would be overwritten, because
    // the whole list of lines is saved back.
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    CartService& service = CartRuntime::service();
    const CartState state = co_await service.loadState();
    // The new line gets the highest id in use plus one: ids 3, 7 and 5 give 8, and an empty cart
    // gives 1. Counting the lines instead could repeat an id after a removal.
    qint64 serial = 0;
    for (const CartLine& l : state.lines) {
        serial = std::max(serial, l.cartLineId);
    }
    ++serial;
    CartLine line;
    line.cartLineId = serial;
    line.productId = productId;
    line.productName = name;
    line.quantity = 1;
    // With a quantity of 1 and no tax to add, the unit prices and the line total are the same
    // number.
    line.baseUnitPrice = price;
    line.effectiveUnitPrice = price;
    line.taxType = QStringLiteral("inclusive");
    line.taxRate = 0;
    line.noTax = true;
    line.lineTotal = price;
    QList<CartLine> lines = state.lines;
    lines.append(line);
    const CartChange change = co_await service.replaceLines(lines, serial);
    // True means the cart was saved, which the caller needs before it announces the item.
    co_return !change.failed();
}

} // namespace

QString variationsOfProductSql()
{
    return kVariationsOfProduct;
}

// Shortens a variation name to one capital for the cart: " large " gives "L". Placeholder names
// give an empty string, which callers take as no abbreviation.
QString cartVariationAbbr(const QString& variationName)
{
    const QString trimmed = variationName.trimmed();
    const QString lower = trimmed.toLower();
    static const QStringList plain{QStringLiteral("null"),         QStringLiteral("none"),
                                   QStringLiteral("dummy"),        QStringLiteral("no variation"),
                                   QStringLiteral("no variations"), QStringLiteral("no var"),
                                   QStringLiteral("novariation"),  QStringLiteral("no size")};
    // The listed words must match the whole trimmed name, but "default" counts anywhere in it:
    // "Default size" gives nothing, while "None added" gives "N".
    if (lower.isEmpty() || plain.contains(lower) || lower.contains(QStringLiteral("default"))) {
        return QString();
    }
    return trimmed.left(1).toUpper();
}

QCoro::Task<void> handleProductSelection(Controller c, QPointer<QWidget> context, int index)
{
    // The beep answers the tap itself, so it sounds even when the checks below then stop the add.
    BeepService::instance().beep();
    if (index < 0 || index >= c->state().products.size()) {
        co_return;
    }
    // A copy, not a reference: the product list may be reloaded while this coroutine waits for the
    // database or a dialog.
    const product record = c->state().products.at(index);
    LocalDB db;
    const QVariantList args{record.productId};
    const DbResult<DbRows> rows = co_await db.getDataTable(kVariationsOfProduct, args);
    // A failed query and a product without variations both end the tap without a message.
    if (rows.failed || rows.value.isEmpty()) {
        co_return;
    }
    const DbRow first = rows.value.first();
    const QString type = first.value(QStringLiteral("type")).toString();
    const CartProductRef ref{record.productId, record.name};
    if (type == QStringLiteral("variable")) {
        const QVariant picked = co_await SelectVariation::open(context, rows.value);
        // Only a QString counts as a chosen variation id; whatever else the picker returns means
        // nothing was picked, and the cart stays as it is.
        if (picked.typeId() != QMetaType::QString) {
            co_return;
        }
        const AddToCartResult r =
            co_await gridAdder().addToCart(record.categoryId, ref, picked.toString(), context,
                                           repaintOf(c), false, afterModifiersOf(c));
        reportFailedAdd(r, context);
        co_return;
    }
    // Past this point only "single" products remain; any other type adds nothing.
    if (type != QStringLiteral("single")) {
        co_return;
    }
    const QString productName = first.value(QStringLiteral("product_name")).toString();
    // The test uses the name from the database, not the one on the button, and is case-sensitive:
    // "Miscellaneous Food" opens the price dialog, "Misc Food" doesn't.
    if (productName.size() >= kMiscPrefix.size() && productName.startsWith(kMiscPrefix)) {
        // The open-price dialog: "Cancel" adds nothing.
        const std::optional<DbRows> priced = co_await MiscProduct::open(context, rows.value);
        if (!priced || priced->isEmpty()) {
            co_return;
        }
        const DbRow row = priced->first();
        // Price and variation id come from the row the dialog returned, not from the rows queried
        // above, so the price settled there is the one added.
        const AddToCartResult r = co_await miscAdder().addToCartMiscProduct(
            ref, row.value(QStringLiteral("default_sell_price")).toString(),
            row.value(QStringLiteral("id")).toString(), context, repaintOf(c));
        reportFailedAdd(r, context);
        co_return;
    }
    // A single product needs no picker: the variation id already stored in the button's record is
    // used.
    const AddToCartResult r =
        co_await gridAdder().addToCart(record.categoryId, ref, record.variationId, context,
                                       repaintOf(c), false, afterModifiersOf(c));
    reportFailedAdd(r, context);
}

// The search counterpart of handleProductSelection. Here the suggestion stands for a product,
// despite its type's name: its id, name, category and variation are what gets added. There is no
// beep and no open-price dialog on this route.
QCoro::Task<void> addToCardSearch(Controller c, QPointer<QWidget> context,
                                  register_search::Customer suggestion,
                                  std::function<void()> clearSearch)
{
    LocalDB db;
    const QVariantList args{suggestion.id};
    const DbResult<DbRows> rows = co_await db.getDataTable(kVariationsOfProduct, args);
    // The field empties right away, without waiting for a variation picker.
    if (clearSearch) {
        c->update(clearSearch);
    }
    if (rows.failed || rows.value.isEmpty()) {
        co_return;
    }
    // A recalled past sale on show is closed first: the item starts a fresh order.
    co_await register_seams::hooks().qsrStartFreshIfViewingHistory(c, context);
    const QString type = rows.value.first().value(QStringLiteral("type")).toString();
    const CartProductRef ref{suggestion.id, suggestion.name};
    if (type == QStringLiteral("variable")) {
        const QVariant picked = co_await SelectVariation::open(context, rows.value);
        if (picked.typeId() != QMetaType::QString) {
            co_return;
        }
        const QString id = picked.toString();
        // The picker returns only an id, so the rows are searched again for its name. A database
        // NULL becomes an empty string and therefore gives no abbreviation.
        QString varName;
        for (const DbRow& row : rows.value) {
            if (row.value(QStringLiteral("id")).toString() == id) {
                const QVariant v = row.value(QStringLiteral("var_name"));
                varName = v.isNull() ? QString() : v.toString();
                break;
            }
        }
        const QString abbr = cartVariationAbbr(varName);
        // For a product "Coffee" with the variation "Large" this gives "Coffee L". Without an
        // abbreviation it stays empty instead of repeating the plain name.
        const QString display =
            abbr.isEmpty() ? QString() : suggestion.name + QLatin1Char(' ') + abbr;
        const AddToCartResult r =
            co_await searchAdder().addToCart(ref, suggestion.categoryId, id, context, repaintOf(c),
                                             afterModifiersOf(c), display);
        reportFailedAdd(r, context);
        co_return;
    }
    if (type == QStringLiteral("single")) {
        const AddToCartResult r =
            co_await searchAdder().addToCart(ref, suggestion.categoryId, suggestion.varId, context,
                                             repaintOf(c), afterModifiersOf(c));
        reportFailedAdd(r, context);
    }
}

// Returns true only when a line was really added. The backend's answer decides what the code
// means; the local database then decides how the product is added.
QCoro::Task<bool> addScannedCode(Controller c, QPointer<QWidget> context, QString code)
{
    QUrlQuery query;
    // Encoded here as one query value, so "&", "+" or "#" in a code stay part of it.
    query.setQuery(QStringLiteral("sku=") + QString::fromLatin1(QUrl::toPercentEncoding(code)));
    const RegisterAnswer answer = co_await RegisterRequest::get(QStringLiteral("product"), query);
    // ok() covers every way to miss a usable answer: a timeout, a refused address, an expired
    // session or a status outside 200 to 299.
    if (!answer.ok()) {
        qWarning().noquote() << QStringLiteral("[SCAN] product lookup failed: ") +
                                    answer.failure();
        co_return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    // A body that isn't JSON, or has no "data" array, also ends up as an empty array here, so the
    // next check catches all of these cases.
    const QJsonArray data = doc.object().value(QStringLiteral("data")).toArray();
    if (data.isEmpty() || !data.first().isObject()) {
        co_return false;
    }
    const QJsonObject first = data.first().toObject();
    const QString name = first.value(QStringLiteral("name")).toString();
    const QJsonValue idValue = first.value(QStringLiteral("id"));
    // The id may come as text or as a number: "412" and 412 both give 412. Anything unreadable
    // gives 0, which is rejected below.
    const qint64 productId = idValue.isString() ? idValue.toString().toLongLong()
                                                : static_cast<qint64>(idValue.toDouble());
    // Takes the first variation of the first group. Qt returns an undefined value for a missing
    // array element and an empty object from that, so a gap at any level ends as a missing price
    // instead of a crash.
    const QJsonObject variation = first.value(QStringLiteral("product_variations"))
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value(QStringLiteral("variations"))
                                      .toArray()
                                      .at(0)
                                      .toObject();
    const QJsonValue priceValue = variation.value(QStringLiteral("sell_price_inc_tax"));
    // A missing price would read as 0 just like a free item, so validity is tracked apart from the
    // value. Text must convert, a JSON number always counts, and anything else stays false. A real
    // price of 0 is accepted.
    bool priceOk = false;
    const double price = priceValue.isString() ? priceValue.toString().toDouble(&priceOk)
                                               : priceValue.toDouble();
    if (priceValue.isDouble()) {
        priceOk = true;
    }
    if (productId <= 0 || !priceOk) {
        qWarning().noquote() << QStringLiteral("[SCAN] product answer unreadable");
        co_return false;
    }
    const QJsonValue varValue = variation.value(QStringLiteral("id"));
    // A missing variation id becomes "0" here and goes into the local lookup like any other.
    const QString variationId = varValue.isString()
                                    ? varValue.toString()
                                    : QString::number(static_cast<qint64>(varValue.toDouble()));

    // Waits until the answer has proved readable, so a failed scan doesn't close a recalled sale.
    co_await register_seams::hooks().qsrStartFreshIfViewingHistory(c, context);
    LocalDB db;
    // Product and variation must both match, so a product known locally without this variation
    // counts as not found.
    const QString localSql = QStringLiteral(
        "SELECT products.id AS id, products.name AS name, products.category_id AS category_id "
        "FROM products JOIN variations ON variations.product_id = products.id WHERE products.id "
        "= ? AND variations.id = ? LIMIT 1");
    const QVariantList localArgs{productId, variationId};
    const DbResult<DbRows> local = co_await db.getDataTable(localSql, localArgs);
    bool added = false;
    // The known product goes through the same adder as a tap, modifiers included. No match, or a
    // failed query, leads to the directly written line with the backend's name and price.
    if (!local.failed && !local.value.isEmpty()) {
        const DbRow row = local.value.first();
        const CartProductRef ref{QString::number(productId), row.value(QStringLiteral("name")).toString()};
        const AddToCartResult r = co_await gridAdder().addToCart(
            row.value(QStringLiteral("category_id")), ref, variationId, context, repaintOf(c),
            false, afterModifiersOf(c));
        added = r.ok();
        reportFailedAdd(r, context);
    } else {
        added = co_await addUnknownScannedLine(productId, name, price);
    }
    // The message and the reload come only after a successful add; the name shown is the
    // backend's, even when the line took the local one.
    if (added) {
        CommonFunctions::toastMsg(name + QStringLiteral(" added to cart"), context);
        co_await c->initializeProducts();
    }
    co_return added;
}

QCoro::Task<void> scanQR(Controller c, QPointer<QWidget> context)
{
    const QString code = co_await BarcodeScannerHelper::scanBarcode(context);
    // Both "-1" and an empty text from the scanner count as no code, and the backend isn't asked.
    if (code == QStringLiteral("-1") || code.isEmpty()) {
        co_return;
    }
    co_await addScannedCode(c, context, code);
}

// Writes a scale reading as the quantity of the line with id serial. True means the cart was
// saved, even if the register is no longer on show.
QCoro::Task<bool> applyScaleWeight(Controller c, QPointer<QWidget> context, qint64 serial)
{
    ScaleService& scale = ScaleService::instance();
    const std::optional<double> weight = co_await scale.readForSale();
    if (weight && ScaleService::qtyIsSellable(*weight)) {
        // The weight is saved before the screen is looked at, so leaving the register during the
        // reading doesn't lose it; only the refresh, the charge and the message are skipped.
        const CartChange change = co_await CartRuntime::service().updateLineQuantity(serial, *weight);
        if (change.failed()) {
            qWarning().noquote() << QStringLiteral("[SCALE] applying weight failed: the cart was "
                                                   "not saved");
            co_return false;
        }
        if (!c->isShown()) {
            co_return true;
        }
        // The reload must come first: the charge is worked out from the controller's cart state,
        // which still has the old quantity until then.
        co_await c->reloadCartStateFromShared();
        co_await register_seams::hooks().qsrCharge(c);
        CommonFunctions::toastMsg(ScaleService::qtyToString(*weight) + QLatin1Char(' ') +
                                      ScaleService::unitText(scale.sellingUnit()) +
                                      QStringLiteral(" from scale"),
                                  context);
        co_return true;
    }
    if (c->isShown()) {
        // Reached without a reading or with one that can't be sold. A settled zero asks for the
        // item to be put on the scale; each other state gets the second text.
        const bool zero = scale.latest().stability == ScaleStability::stableZero;
        CommonFunctions::toastMsg(zero ? QStringLiteral("Put the item on the scale, or enter the "
                                                        "weight.")
                                       : QStringLiteral("Scale not settled — enter the weight."),
                                  context);
    }
    co_return false;
}

} // namespace register_selection
