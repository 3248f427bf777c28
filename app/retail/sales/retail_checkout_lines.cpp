// The live document's lines: read from the register's cart, and the one-line edits, each written
// into the legacy list and mirrored into the canonical cart (whose save rewrites the legacy list,
// so the canonical line is the one that counts).
#include "retail/sales/retail_checkout.h"

#include "Local_db/local_db.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/cart_mutation_helpers.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "retail/sales/retail_line.h"
#include "retail/services/tax_catalog.h"
#include "retail/services/tax_values.h"

#include <QDebug>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace {

// Joins two stores of the same cart: the legacy "products" list, with one JSON map per line, and
// the canonical CartState, matching them by line serial. Reading goes through lines(), which
// merges cart items, legacy maps, tax rates and tax names and keeps the result in two caches. Most
// edits run inside guard and use editLegacyLine or editBothSides, so both stores receive the
// change. Before a charge, verifyLineLocations compares the chosen locations with the canonical
// lines. Tax names are shared by all documents, and loadTaxNames must have run before lines() for
// them to show.
QHash<qint64, QString>& taxNames()
{
    static QHash<qint64, QString> names;
    return names;
}
// Set after a successful query only, so a failed load is tried again on the next call. Once it is
// set, the names stay for the life of the process.
bool g_taxNamesLoaded = false;

const QString kProducts = QStringLiteral("products");

// The stored "products" list; none when its text is not a JSON list.
std::optional<OrderedJson> readProducts()
{
    QString error;
    OrderedJson list = LegacyProductsStore::read(&error);
    // Failure is told by the error text, not by an empty list. Keeping the two apart stops an edit
    // from treating unreadable data as an empty cart and writing over it.
    if (!error.isEmpty()) {
        return std::nullopt;
    }
    return list;
}

std::optional<qint64> intOf(const OrderedJson& map, QStringView key)
{
    const OrderedJson* v = map.find(key);
    if (!v || v->isNull()) {
        return std::nullopt;
    }
    if (const std::optional<qint64> whole = v->parseInt()) {
        return whole;
    }
    // 12.0 written by a number field still names id 12.
    const std::optional<double> d = v->parseDouble();
    // A fraction is refused instead of being cut off: 12.5 gives none, since id 12 would be a
    // different record.
    if (d && *d == double(qint64(*d))) {
        return qint64(*d);
    }
    return std::nullopt;
}

// A missing key and a JSON null both give none, so each caller picks its own fallback with
// value_or, while a stored 0 is kept as a real value.
std::optional<double> numberOf(const OrderedJson& map, QStringView key)
{
    const OrderedJson* v = map.find(key);
    if (!v || v->isNull()) {
        return std::nullopt;
    }
    return v->parseDouble();
}

// Missing and null values come back as an empty string, which lets callers compare with a literal
// directly and treat absence as no match.
QString textOf(const OrderedJson& map, QStringView key)
{
    const OrderedJson* v = map.find(key);
    if (!v || v->isNull()) {
        return QString();
    }
    return v->text();
}

QJsonObject jsonObjectOf(const OrderedJson& map)
{
    return QJsonObject::fromVariantMap(map.toVariant().toMap());
}

// Merges a cart item with its legacy map. Serial and quantity come from the item; name and unit
// price come from the map when it has them and from the item otherwise. A null map is allowed and
// leaves the map-only facts at their fallbacks.
RetailLine lineFrom(const CartItem& item, const OrderedJson* map)
{
    // Static, so the reference taken on the next line stays valid when there is no map.
    static const OrderedJson kNoMap = OrderedJson::object();
    const OrderedJson& m = map ? *map : kNoMap;
    RetailLine line;
    line.serial = item.productId;
    const QString name = textOf(m, u"product_name");
    line.name = !name.isEmpty() ? name : item.productName;
    line.variationName = textOf(m, u"variation_name");
    line.variationId = intOf(m, u"var_id");
    line.productId = intOf(m, u"pid");
    line.classId = intOf(m, u"class_id");
    line.quantity = item.quantity;
    // The register's add road writes the flag as true; older lines carry 1.
    const QString weighed = textOf(m, u"enable_weight");
    line.weighed = weighed == QLatin1String("1") || weighed == QLatin1String("true");
    // Just a missing or unreadable price falls back to the item's; a stored 0 stays 0.
    line.unitPrice = numberOf(m, u"unit_price").value_or(item.unitPrice);
    line.netUnitPrice = retailNetUnitPrice(line.unitPrice, jsonObjectOf(m));
    line.taxId = intOf(m, u"tax_id");
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
    // The catalogue's percent wins over the one saved on the line. If the line holds 5 but the
    // catalogue has 8 for its tax id, the line shows 8; an id the catalogue lacks keeps the 5.
    if (line.taxId && rates.contains(*line.taxId)) {
        line.taxPercent = rates.value(*line.taxId).percent;
    } else {
        line.taxPercent = numberOf(m, u"product_tax").value_or(0);
    }
    line.lineLocationId = intOf(m, u"line_location_id");
    if (line.taxId) {
        const auto named = taxNames().constFind(*line.taxId);
        if (named != taxNames().constEnd()) {
            line.taxName = *named;
        } else if (*line.taxId != 0) {
            line.taxNameMissing = true;
        }
    }
    line.taxInclusive = textOf(m, u"tax_type") == QLatin1String("inclusive");
    // Uses the net unit price from retailNetUnitPrice, not the listed one: 3 at a net 9.50 gives
    // 28.50.
    line.lineTotal = line.quantity * line.netUnitPrice;
    return line;
}

// Writes the changed list and mirrors the changed map into the canonical line of that id.
QCoro::Task<void> writeAndMirror(OrderedJson list, OrderedJson changed, qint64 serial,
                                 LegacyItemOverrides overrides)
{
    // The whole list goes along for the legacy side, but just the edited map is offered for
    // mirroring, keyed by its serial.
    QHash<qint64, OrderedJson> mirrored{{serial, std::move(changed)}};
    co_await CartRuntime::service().writeLegacyAndMirror(std::move(list), std::move(mirrored),
                                                         overrides);
}

// Unreadable and notFound are kept apart because some callers log a warning for a line that is not
// in the list, but not for a list that could not be read.
enum class EditOutcome { unreadable, notFound, applied };

// The common edit: finds the line map of that serial, lets `change` alter it, writes the list
// back and mirrors the map into the canonical line. `before` may adjust the overrides from the
// found map before the change.
QCoro::Task<EditOutcome> editLegacyLine(qint64 serial, std::function<void(OrderedJson&)> change,
                                        LegacyItemOverrides overrides)
{
    std::optional<OrderedJson> list = readProducts();
    if (!list) {
        co_return EditOutcome::unreadable;
    }
    const int at = LegacyProductsStore::indexOfSerial(*list, serial);
    if (at < 0) {
        co_return EditOutcome::notFound;
    }
    // A reference into the list, so the change below edits the list itself and no separate
    // write-back of the map is needed.
    OrderedJson& map = list->items()[at];
    change(map);
    // Both copies are taken after the change, so the list and the mirrored map carry the same
    // edit.
    const OrderedJson changed = map;
    const OrderedJson whole = *list;
    co_await writeAndMirror(whole, changed, serial, overrides);
    co_return EditOutcome::applied;
}

// The canonical line of that id, read back from the store; none when it is gone.
QCoro::Task<std::optional<CartLine>> canonicalLine(qint64 serial)
{
    // Loads the state anew instead of using the one in memory, so the callers log what was really
    // kept for the line.
    const CartState state = co_await CartRuntime::service().loadState();
    std::optional<CartLine> found;
    for (const CartLine& line : state.lines) {
        if (line.cartLineId == serial) {
            found = line;
            break;
        }
    }
    co_return found;
}

// Used for log text: a missing id prints as "null" instead of a number that could be mistaken for
// a real id.
QString idOrNull(std::optional<qint64> id)
{
    return id ? QString::number(*id) : QStringLiteral("null");
}

// Changes the legacy map of that serial and its canonical line alike (the canonical line carries
// the change into the recorded sale); false, after `missing`, when the list is unreadable or
// the line is not in it.
QCoro::Task<bool> editBothSides(qint64 serial, std::function<void(OrderedJson&)> legacy,
                                std::function<void(CartLine&)> canonical,
                                std::function<void()> missing)
{
    std::optional<OrderedJson> list = readProducts();
    // An unreadable list and an absent serial both end up as -1; the test below separates them
    // again so that missing is called for an absent serial only.
    const int at = list ? LegacyProductsStore::indexOfSerial(*list, serial) : -1;
    if (at < 0) {
        if (list && missing) {
            missing();
        }
        co_return false;
    }
    OrderedJson& map = list->items()[at];
    legacy(map);
    // The canonical save writes the legacy list again from the canonical lines: a note that only
    // the legacy map holds (the line table's note) is carried over so that it is not lost.
    const OrderedJson* noteValue = map.find(u"note");
    // Read after the legacy change, so a note which that change has just set or removed is the one
    // carried over.
    const QString legacyNote = noteValue && !noteValue->isNull() ? noteValue->text() : QString();
    const OrderedJson whole = *list;
    co_await LegacyProductsStore::write(whole);
    CartService& service = CartRuntime::service();
    CartState state;
    // The state in memory is preferred, and the store is read when there is none yet.
    if (CartRuntime::currentState()) {
        state = *CartRuntime::currentState();
    } else {
        state = co_await service.loadState();
    }
    QList<CartLine> lines = state.lines;
    for (CartLine& line : lines) {
        if (line.cartLineId == serial) {
            // The carried note is set before canonical runs, so a callback that sets its own note,
            // as in applyLineTrace, has the last word.
            line.note = legacyNote;
            canonical(line);
        }
    }
    const CartState next = state.copyWith(lines);
    const std::optional<qint64> noGuard;
    co_await service.saveState(next, noGuard);
    co_return true;
}

} // namespace

// ---- reading -----------------------------------------------------------------------------------

QCoro::Task<QList<RetailLine>> RetailCheckout::lines()
{
    // Taken before the first await. It is the answer when the document is not live or loses the
    // cart during the read, so callers get the last complete list, or an empty one if there was
    // none.
    const QList<RetailLine> previous = cachedLines ? *cachedLines : QList<RetailLine>();
    if (!isLive()) {
        co_return previous;
    }
    // Recorded before the await, since another document can take over the cart while this
    // coroutine is suspended.
    const qint64 swapsBefore = swapCount();
    // The rates must be in memory before lineFrom runs, because it looks them up without waiting.
    co_await TaxCatalog::instance().load();

    // An unreadable list counts as empty here: the lines are still built, from the cart items
    // alone.
    const OrderedJson products = readProducts().value_or(OrderedJson::array());
    QVariantList raw;
    for (const OrderedJson& map : products.items()) {
        raw.append(map.toVariant());
    }

    QList<RetailLine> result;
    const QList<CartItem> items = LegacyCart::instance().cartItem();
    for (const CartItem& item : items) {
        // The cart items decide which lines exist and in what order. A legacy map without an item
        // adds no line, and an item without a map gets a null pointer.
        const int at = LegacyProductsStore::indexOfSerial(products, item.productId);
        result.append(lineFrom(item, at >= 0 ? &products.items()[at] : nullptr));
    }

    // A swap that started meanwhile owns the cart now: what was read may be half of another
    // document.
    if (swapCount() != swapsBefore || !isLive()) {
        co_return previous;
    }
    // Both caches change together, after the swap check, so metaForSerial and cachedLines describe
    // the same read.
    rawProducts = raw;
    cachedLines = std::make_shared<QList<RetailLine>>(result);
    co_return result;
}

// Searches the raw maps kept by the last completed lines() call, so it finds nothing before the
// first one and does not see later edits until lines() runs again.
std::optional<QVariantMap> RetailCheckout::metaForSerial(qint64 serial) const
{
    const QString wanted = QString::number(serial);
    for (const QVariant& entry : rawProducts) {
        const QVariantMap map = entry.toMap();
        const QVariant sr = map.value(QStringLiteral("product_sr_no"));
        // Compared as text after textOf has converted the stored value; an entry with no serial or
        // a null one is passed over.
        if (sr.isValid() && !sr.isNull() && taxvalues::textOf(sr).value_or(QString()) == wanted) {
            return map;
        }
    }
    return std::nullopt;
}

// Answers from the stored text without parsing it, for live and parked documents alike. Blank
// text, "null" and "[]" mean no lines, and other text counts as lines.
bool RetailCheckout::holdsLines() const
{
    std::optional<QString> text;
    if (isLive()) {
        text = platform::preferences().getString(kProducts);
    } else if (m_parkedCart) {
        const OrderedJson* v = m_parkedCart->find(kProducts);
        // In a parked cart the list is expected as a string of JSON; a value of another type
        // counts as no lines.
        if (v && v->isString()) {
            text = v->toString();
        }
    }
    if (!text) {
        return false;
    }
    const QString t = text->trimmed();
    return !t.isEmpty() && t != QLatin1String("null") && t != QLatin1String("[]");
}

QCoro::Task<void> RetailCheckout::loadTaxNames()
{
    if (g_taxNamesLoaded) {
        co_return;
    }
    // Without a stored "bid" the query runs for 0.
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT id, name FROM tax_rates WHERE business_id = ?");
    const QVariantList args{bid};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // On failure the names are emptied and the loaded flag stays unset, so lines carry the
    // missing-name mark until a later call succeeds.
    if (rows.failed || !rows.error.isEmpty()) {
        taxNames().clear();
        co_return;
    }
    // The rows are gathered in a local table and put in place in one step, so the shared table is
    // not seen half filled.
    QHash<qint64, QString> names;
    for (const DbRow& row : rows.value) {
        const std::optional<qint64> id = taxvalues::idOf(row.value(QStringLiteral("id")));
        // A row without a usable id could not be looked up from a line, so it is left out.
        if (!id) {
            continue;
        }
        names.insert(*id, row.value(QStringLiteral("name")).toString().trimmed());
    }
    taxNames() = names;
    g_taxNamesLoaded = true;
}

// ---- edits -------------------------------------------------------------------------------------

QCoro::Task<void> RetailCheckout::applyLineDiscount(qint64 serial, QString kind, QString amount)
{
    const QString name = QStringLiteral("applyLineDiscount");
    std::function<QCoro::Task<bool>()> edit = [serial, kind, amount]() -> QCoro::Task<bool> {
        // Capturing by reference is allowed here because the change runs inside editLegacyLine,
        // which is awaited before kind and amount go away.
        std::function<void(OrderedJson&)> change = [&kind, &amount](OrderedJson& map) {
            // Text that is no number counts as 0 and therefore clears the discount below.
            double value = parseDoubleText(amount).value_or(0);
            if (kind == QLatin1String("percentage")) {
                value = std::clamp(value, 0.0, 100.0);
            }
            // Zero, a negative amount, NaN or an empty kind removes the discount. Type and amount
            // are reset together, so no type is left without its amount.
            if (!(value > 0) || kind.isEmpty()) {
                map.insert(QStringLiteral("discount_type"), QString());
                map.insert(QStringLiteral("discount_amount"), OrderedJson(qint64(0)));
                return;
            }
            // A clamped percentage is stored as its clamped value.
            const QString stored =
                kind == QLatin1String("percentage")
                    ? QString::number(value, 'g', QLocale::FloatingPointShortest)
                    : amount.trimmed();
            map.insert(QStringLiteral("discount_type"), kind);
            map.insert(QStringLiteral("discount_amount"), stored);
        };
        // Left empty because a discount changes neither the line's price nor its quantity;
        // applyLinePrice is the edit that fills them in.
        const LegacyItemOverrides overrides;
        const EditOutcome outcome = co_await editLegacyLine(serial, change, overrides);
        co_return outcome == EditOutcome::applied;
    };
    co_await guard<bool>(name, edit);
}

// Keeps the three tax keys consistent. A given id is stored with its percent and removes "no_tax";
// no id stores 0 for both and sets "no_tax" to 1, which marks the line as deliberately untaxed.
QCoro::Task<void> RetailCheckout::applyLineTax(qint64 serial, std::optional<qint64> taxId,
                                               std::optional<double> percent)
{
    const QString name = QStringLiteral("applyLineTax");
    std::function<QCoro::Task<bool>()> edit = [serial, taxId, percent]() -> QCoro::Task<bool> {
        std::function<void(OrderedJson&)> change = [&taxId, &percent](OrderedJson& map) {
            if (taxId) {
                map.insert(QStringLiteral("tax_id"), OrderedJson(*taxId));
                map.insert(QStringLiteral("product_tax"),
                           OrderedJson(std::max(0.0, percent.value_or(0))));
                map.remove(u"no_tax");
            } else {
                map.insert(QStringLiteral("tax_id"), OrderedJson(qint64(0)));
                map.insert(QStringLiteral("product_tax"), OrderedJson(qint64(0)));
                map.insert(QStringLiteral("no_tax"), OrderedJson(qint64(1)));
            }
        };
        const LegacyItemOverrides overrides;
        const EditOutcome outcome = co_await editLegacyLine(serial, change, overrides);
        co_return outcome == EditOutcome::applied;
    };
    co_await guard<bool>(name, edit);
}

QCoro::Task<void> RetailCheckout::applyLineLocation(qint64 serial,
                                                    std::optional<qint64> locationId)
{
    const QString name = QStringLiteral("applyLineLocation");
    std::function<QCoro::Task<bool>()> edit = [serial, locationId]() -> QCoro::Task<bool> {
        std::function<void(OrderedJson&)> change = [&locationId](OrderedJson& map) {
            map.insert(QStringLiteral("line_location_id"), OrderedJson(locationId));
        };
        const LegacyItemOverrides overrides;
        // This read serves the log line alone; editLegacyLine reads the list again for the edit.
        const std::optional<OrderedJson> list = readProducts();
        const bool found = list && LegacyProductsStore::indexOfSerial(*list, serial) >= 0;
        qInfo().noquote() << QStringLiteral("[RETAIL_LOC] applyLineLocation serial=%1 "
                                            "locationId=%2 matched=%3")
                                 .arg(serial)
                                 .arg(idOrNull(locationId))
                                 .arg(found ? QStringLiteral("true") : QStringLiteral("false"));
        const EditOutcome outcome = co_await editLegacyLine(serial, change, overrides);
        if (outcome != EditOutcome::applied) {
            co_return false;
        }
        // Read back to log which location reached the canonical line, the value
        // verifyLineLocations later compares. A line that is gone shows in the log but does not
        // change the result.
        const std::optional<CartLine> line = co_await canonicalLine(serial);
        qInfo().noquote() << QStringLiteral("[RETAIL_LOC] mirrored -> canonical lineLocationId=") +
                                 (line ? idOrNull(line->lineLocationId)
                                       : QStringLiteral("LINE-GONE"));
        co_return true;
    };
    co_await guard<bool>(name, edit);
}

QCoro::Task<void> RetailCheckout::applySoLineLink(qint64 serial, qint64 soLineId)
{
    const QString name = QStringLiteral("applySoLineLink");
    std::function<QCoro::Task<bool>()> edit = [serial, soLineId]() -> QCoro::Task<bool> {
        std::function<void(OrderedJson&)> change = [soLineId](OrderedJson& map) {
            map.insert(QStringLiteral("so_line_id"), OrderedJson(soLineId));
        };
        const LegacyItemOverrides overrides;
        const EditOutcome outcome = co_await editLegacyLine(serial, change, overrides);
        // A missing line is logged because the link is then stored nowhere; an unreadable list
        // returns false without this message.
        if (outcome == EditOutcome::notFound) {
            qWarning().noquote() << QStringLiteral("[RETAIL_SO] applySoLineLink serial=%1 NOT "
                                                   "MATCHED — the fulfilment link would be lost "
                                                   "on save")
                                        .arg(serial);
        }
        if (outcome != EditOutcome::applied) {
            co_return false;
        }
        // As with the location, the canonical line is read back for the log, and the result
        // depends on the edit alone.
        const std::optional<CartLine> line = co_await canonicalLine(serial);
        qInfo().noquote() << QStringLiteral("[RETAIL_SO] applySoLineLink serial=%1 soLineId=%2 "
                                            "-> canonical %3")
                                 .arg(serial)
                                 .arg(soLineId)
                                 .arg(line ? idOrNull(line->soLineId)
                                           : QStringLiteral("LINE-GONE"));
        co_return true;
    };
    co_await guard<bool>(name, edit);
}

QCoro::Task<bool> RetailCheckout::applyLinePrice(qint64 serial, double price)
{
    // Refused before guard is entered, so nothing is read or written. A price of 0 is accepted.
    if (price < 0) {
        co_return false;
    }
    const QString name = QStringLiteral("applyLinePrice");
    std::function<QCoro::Task<bool>()> edit = [serial, price]() -> QCoro::Task<bool> {
        // Stays 1 if no cart item has the serial. The quantity is needed for the line's total and
        // is also passed on as an override.
        double quantity = 1;
        for (const CartItem& item : LegacyCart::instance().cartItem()) {
            if (item.productId == serial) {
                quantity = item.quantity;
                break;
            }
        }
        // Brings the derived amounts in line with the new price. At price 10, tax 8 and quantity 3
        // the total is 30; the price including tax is 10.80, or 10 when the line is already tax
        // inclusive.
        std::function<void(OrderedJson&)> change = [price, quantity](OrderedJson& map) {
            const bool inclusive = textOf(map, u"tax_type") == QLatin1String("inclusive");
            // This is the percent saved on the line, not the catalogue's, so "price_inc_tax"
            // agrees with the "product_tax" beside it.
            const double pct = numberOf(map, u"product_tax").value_or(0);
            map.insert(QStringLiteral("unit_price"), OrderedJson(price));
            map.insert(QStringLiteral("for_inline_discount_calculation"), OrderedJson(price));
            map.insert(QStringLiteral("price_inc_tax"),
                       OrderedJson(inclusive ? price : price * (1 + pct / 100.0)));
            map.insert(QStringLiteral("total"), OrderedJson(price * quantity));
        };
        LegacyItemOverrides overrides;
        // Base and effective price are both set, so the canonical line does not keep an old price
        // in either; the quantity is the one used for the total above.
        overrides.baseUnitPrice = price;
        overrides.effectiveUnitPrice = price;
        overrides.quantity = quantity;
        const EditOutcome outcome = co_await editLegacyLine(serial, change, overrides);
        if (outcome == EditOutcome::notFound) {
            qWarning().noquote() << QStringLiteral("⚠️ applyLinePrice: serial %1 not in the cart "
                                                   "snapshot — price %2 NOT applied")
                                        .arg(serial)
                                        .arg(price);
        }
        co_return outcome == EditOutcome::applied;
    };
    const std::optional<bool> applied = co_await guard<bool>(name, edit);
    // No value from guard counts as not applied, the same answer as for a line that was not found.
    const bool result = applied.value_or(false);
    co_return result;
}

// Without an id the class is taken off: the key is removed from the legacy map and the canonical
// field is emptied. The result is true when the line was in the list and both sides were saved.
QCoro::Task<bool> RetailCheckout::applyLineClass(qint64 serial, std::optional<qint64> classId)
{
    const QString name = QStringLiteral("applyLineClass");
    std::function<QCoro::Task<bool>()> edit = [serial, classId]() -> QCoro::Task<bool> {
        const bool done = co_await editBothSides(
            serial,
            [classId](OrderedJson& map) {
                if (classId) {
                    map.insert(QStringLiteral("class_id"), OrderedJson(*classId));
                } else {
                    map.remove(u"class_id");
                }
            },
            [classId](CartLine& line) { line.classId = classId; },
            [serial, classId]() {
                qWarning().noquote() << QStringLiteral("⚠️ applyLineClass: serial %1 not in the "
                                                       "cart snapshot — class %2 NOT applied")
                                            .arg(serial)
                                            .arg(idOrNull(classId));
            });
        co_return done;
    };
    const std::optional<bool> applied = co_await guard<bool>(name, edit);
    const bool result = applied.value_or(false);
    co_return result;
}

// Lot and warranty are replaced on each call, so leaving one out clears it. The note is touched
// only with writeNote set, and then a missing note clears it as well.
QCoro::Task<bool> RetailCheckout::applyLineTrace(qint64 serial, std::optional<qint64> lotNoLineId,
                                                 std::optional<qint64> warrantyId, bool writeNote,
                                                 std::optional<QString> note)
{
    const QString name = QStringLiteral("applyLineTrace");
    std::function<QCoro::Task<bool>()> edit = [serial, lotNoLineId, warrantyId, writeNote,
                                               note]() -> QCoro::Task<bool> {
        const auto setOrRemove = [](OrderedJson& map, const QString& key, std::optional<OrderedJson> value) {
            if (value) {
                map.insert(key, *value);
            } else {
                map.remove(key);
            }
        };
        const bool done = co_await editBothSides(
            serial,
            [&](OrderedJson& map) {
                setOrRemove(map, QStringLiteral("lot_no_line_id"),
                            lotNoLineId ? std::optional<OrderedJson>(*lotNoLineId) : std::nullopt);
                if (writeNote) {
                    setOrRemove(map, QStringLiteral("note"),
                                note ? std::optional<OrderedJson>(*note) : std::nullopt);
                }
                setOrRemove(map, QStringLiteral("warranty_id"),
                            warrantyId ? std::optional<OrderedJson>(*warrantyId) : std::nullopt);
            },
            [&](CartLine& line) {
                line.lotNoLineId = lotNoLineId;
                // Without writeNote the line keeps the note that editBothSides has just carried
                // over from the legacy map.
                if (writeNote) {
                    line.note = note.value_or(QString());
                }
                line.warrantyId = warrantyId;
            },
            {});
        // The empty callback above means a serial that is not in the list gives false without a
        // warning.
        co_return done;
    };
    const std::optional<bool> applied = co_await guard<bool>(name, edit);
    const bool result = applied.value_or(false);
    co_return result;
}

// Returns the serial of the first line whose canonical location differs from the chosen one, in
// ascending serial order, as QMap is sorted by key. None means that no difference was found, or
// that there was nothing to check.
QCoro::Task<std::optional<qint64>> RetailCheckout::verifyLineLocations(QMap<qint64, qint64> chosen)
{
    std::optional<qint64> none;
    if (!isLive() || chosen.isEmpty()) {
        co_return none;
    }
    // The check uses the canonical lines because they are what reaches the recorded sale; the
    // legacy list could agree while these do not.
    const CartState state = co_await CartRuntime::service().loadState();
    for (auto it = chosen.constBegin(); it != chosen.constEnd(); ++it) {
        const auto line = std::find_if(state.lines.begin(), state.lines.end(),
                                       [&](const CartLine& l) { return l.cartLineId == it.key(); });
        // A choice for a line that is no longer in the cart has nothing to contradict and is
        // passed over.
        if (line == state.lines.end()) {
            continue;
        }
        // The comparison is between optionals, so a line without a location also counts as a
        // mismatch: chosen 4 against none refuses the sale.
        if (line->lineLocationId != std::optional<qint64>(it.value())) {
            qWarning().noquote() << QStringLiteral("[RETAIL_LOC] TRIPWIRE serial=%1 chosen=%2 "
                                                   "canonical=%3 — sale refused")
                                        .arg(it.key())
                                        .arg(it.value())
                                        .arg(idOrNull(line->lineLocationId));
            const std::optional<qint64> refused = it.key();
            co_return refused;
        }
    }
    qInfo().noquote() << QStringLiteral("[RETAIL_LOC] pre-charge check ok for %1 line(s)")
                             .arg(chosen.size());
    co_return none;
}

// ---- amounts including tax -----------------------------------------------------------------

QCoro::Task<bool> AmountsIncludeTax::apply(RetailCheckout& checkout, QMap<qint64, LineRate> rates)
{
    // With no rates there is nothing to change, which counts as success; guard is not entered.
    if (rates.isEmpty()) {
        co_return true;
    }
    const QString name = QStringLiteral("amounts include tax");
    std::function<QCoro::Task<bool>()> work = [rates]() -> QCoro::Task<bool> {
        CartService& service = CartRuntime::service();
        // Works on the canonical lines directly instead of going through the legacy list, and
        // hands all lines back in one replacement.
        const CartState state = co_await service.loadState();
        QList<CartLine> lines;
        for (const CartLine& line : state.lines) {
            const auto rate = rates.constFind(line.cartLineId);
            if (rate == rates.constEnd()) {
                // Lines without a new rate are copied over unchanged. Leaving them out would drop
                // them from the cart, because the list built here replaces the old one.
                lines.append(line);
                continue;
            }
            CartLineChanges changes;
            changes.taxType = rate->inclusive ? QStringLiteral("inclusive")
                                              : QStringLiteral("exclusive");
            changes.baseUnitPrice = rate->unitPrice;
            changes.effectiveUnitPrice = rate->unitPrice;
            double modifiers = 0;
            for (const CartModifierSelection& m : line.modifiers) {
                // A modifier's price counts once per unit of the line. With quantity 2, unit price
                // 10 and one modifier at 1.50, the line total is 2 × 10 + 1.50 × 1 × 2 = 23.
                modifiers += m.unitPrice * m.quantity * line.quantity;
            }
            changes.lineTotal = line.quantity * rate->unitPrice + modifiers;
            // Discount type and amount are put among the changes only when the rate carries them,
            // each on its own.
            if (rate->discountType) {
                changes.discountType = *rate->discountType;
            }
            if (rate->discountAmount) {
                changes.discountAmount = *rate->discountAmount;
            }
            lines.append(line.copyWith(changes));
        }
        // The last serial is passed through as it was, since replacing the lines adds none and the
        // numbering should continue from the same point.
        const std::optional<qint64> lastSerial = state.lastCartSerialNumber;
        const std::optional<qint64> noGuard;
        co_await service.replaceLines(lines, lastSerial, noGuard);
        co_return true;
    };
    // The work runs under the guard of the checkout passed in, and no value from it is reported as
    // false.
    const std::optional<bool> done = co_await checkout.guard<bool>(name, work);
    const bool result = done.value_or(false);
    co_return result;
}
