/*
 * Carries out the actions on a cart line and on the whole order: quantity, deletion, modifiers,
 * editing, customer name, hold, bill and pay. The order is kept in three places that must agree:
 * the cart behind CartRuntime::service(), preferences such as `products` and `total`, and the
 * controller's cartLines and cartLineMaps. Line changes write the cart first and bring the other
 * two in line afterwards, matching lines to maps by serial. The cart can change during an await,
 * so the deletions check the index again before using it. Plus, minus and the normal register's
 * delete first ask kitchenAllows.
 */
#include "tab/register_cart_actions.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "dialog/add_customer_name_dialog.h"
#include "dialog/edit_item.h"
#include "functions/cart_write_queue.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "models/app_state.h"
#include "navigator.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/widgets/r_alert_dialog.h"
#include "tab/pay_tab.h"
#include "tab/plain_page.h"
#include "tab/register_controller.h"
#include "tab/register_hold_print.h"
#include "tab/register_request.h"
#include "tab/register_seams.h"
#include "tab/register_totals.h"
#include "utils/money.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSet>

#include <algorithm>

namespace register_cart {

namespace {

PreferenceStore& prefs()
{
    return platform::preferences();
}

HoldHook& holdHook()
{
    // A function static exists from its first use, so the reset hook and the setters can reach it
    // whatever the order of static initialization.
    static HoldHook hook;
    return hook;
}

PayPageBuilder& payPageBuilder()
{
    static PayPageBuilder builder;
    return builder;
}

// The constant exists only to run the registration at program start. After a reset hold() has no
// hook and pay() builds its own tender page again.
const bool g_cartHooksReset = [] {
    platform::onReset([] {
        holdHook() = nullptr;
        payPageBuilder() = nullptr;
    });
    return true;
}();

// The tender screen on the register's order: its lines, the amount to pay after and before the
// cart discount, and the quick-service adjustment's discount and points.
QWidget* payTabFor(const RegisterState& s)
{
    PayTabModel::Args args;
    args.products = s.cartLineMaps;
    args.amount = s.amountToPay;
    args.subTotal = s.cartSubTotal;
    args.adjustDiscount = s.discountAmount;
    args.adjustPoints = s.redeemedPoints;
    // Created without a parent: pay() hands it to the navigator or deletes it.
    return new PayTab(args);
}

QString textOf(const QVariant& v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

QString jsonOf(const QVariantList& list)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact));
}

// No value means empty text, broken JSON or JSON that is not an array. "[]" is a valid answer, an
// empty list, and callers tell the two apart.
std::optional<QVariantList> decodeList(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return std::nullopt;
    }
    return doc.array().toVariantList();
}

// A number of a loose text for the returned-line value; none for text that is not one.
std::optional<double> strictNumber(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int ||
        v.typeId() == QMetaType::LongLong) {
        return v.toDouble();
    }
    // Text is trimmed first, so " 2.50 " gives 2.5. Empty text gives no value rather than 0, so
    // callers must deal with blanks before they call.
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Log form of the serials, such as {3, 7}, or {} for an empty list.
QString setText(const QList<qint64>& serials)
{
    QStringList parts;
    for (qint64 s : serials) {
        parts.append(QString::number(s));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Step 4 of both deletions for a recorded sale. False when the deletion must stop.
QCoro::Task<bool> recordedSaleStep(Controller c, QPointer<QWidget> context, qint64 serial,
                                   bool online)
{
    const RegisterState& s = c->state();
    // An order with none of these marks passes at once, online or not.
    if (!(s.isAlreadyPaid || s.isDue || s.isPartialPaid)) {
        co_return true;
    }
    if (!online) {
        CommonFunctions::toastMsg(kConnectFirst, context);
        co_return false;
    }
    // These defaults hold when the serial is no longer among the lines; the price is then taken
    // from the stored map and the quantity stays 1.
    double quantity = 1;
    double unit = 0;
    bool haveLine = false;
    for (const CartLine& l : s.cartLines) {
        if (l.cartLineId == serial) {
            quantity = l.quantity;
            unit = l.effectiveUnitPrice;
            haveLine = true;
        }
    }
    // Summed locally first, so a bad number in a later map stops the deletion with the shared
    // returnedAmount untouched.
    double returned = 0;
    for (int j = 0; j < s.cartLineMaps.size(); ++j) {
        const QVariantMap m = s.cartLineMaps.at(j).toMap();
        // Only a map with a sell_line_id counts as returned; a line without one adds nothing.
        if (!m.contains(QStringLiteral("sell_line_id")) ||
            RegisterTotals::serialText(m.value(QStringLiteral("product_sr_no"))) !=
                QString::number(serial)) {
            continue;
        }
        // Pay maps are paired with cart maps by position; where the pay list is shorter, the cart
        // map itself supplies modifiers and tax.
        const QVariantMap payMap = j < s.payLineMaps.size() ? s.payLineMaps.at(j).toMap() : m;
        double price = unit;
        if (!haveLine) {
            const std::optional<double> stored = strictNumber(payMap.value(QStringLiteral("unit_price")));
            if (!stored) {
                qWarning().noquote() << QStringLiteral("[CART_DELETE] returned line: unit price "
                                                       "is not a number");
                co_return false;
            }
            price = *stored;
        }
        const std::optional<double> value =
            returnedLineValue(payMap, price, quantity, c->normalizedRoundMethod());
        if (!value) {
            qWarning().noquote() << QStringLiteral("[CART_DELETE] returned line: a price or the "
                                                   "tax is not a number");
            co_return false;
        }
        returned += *value;
    }
    // A sale that is only due passes the same checks, but its value is not added to the returned
    // amount.
    if (s.isAlreadyPaid || s.isPartialPaid) {
        c->update([returned] { RegisterTotals::returnedAmount += returned; });
    }
    co_return true;
}

} // namespace

QString ModifierChip::label(const QString& currencySymbol) const
{
    QString text = QStringLiteral("\uFFFD ") + name;
    bool ok = false;
    const double p = price.toDouble(&ok);
    // With "$", a price of "1.5" adds " +$1.50"; a zero, empty or non-numeric price leaves the
    // name alone.
    if (ok && p > 0) {
        text += QStringLiteral(" +") + currencySymbol + QString::number(p, 'f', 2);
    }
    return text;
}

std::optional<QList<ModifierChip>> modifierChips(const QVariantMap& lineMap)
{
    const QString names = textOf(lineMap.value(QStringLiteral("modifier_name")));
    // The stored text may be the word null, which counts as no modifiers just like empty text.
    if (names.isEmpty() || names == QStringLiteral("null")) {
        return std::nullopt;
    }
    QStringList parts;
    for (const QString& p : names.split(QLatin1Char(','))) {
        if (!p.trimmed().isEmpty()) {
            parts.append(p.trimmed());
        }
    }
    const QStringList prices =
        textOf(lineMap.value(QStringLiteral("modifier_price"))).split(QLatin1Char(','));
    QList<ModifierChip> chips;
    QSet<QString> seen;
    for (int k = 0; k < parts.size(); ++k) {
        if (seen.contains(parts.at(k))) {
            continue;
        }
        seen.insert(parts.at(k));
        // The chip carries its place in the list before duplicates are dropped:
        // "Cheese,Cheese,Bacon" gives Cheese with 0 and Bacon with 2, not 1. A missing price
        // becomes empty text.
        chips.append({parts.at(k), k < prices.size() ? prices.at(k).trimmed() : QString(), k});
    }
    if (chips.isEmpty()) {
        return std::nullopt;
    }
    return chips;
}

// Decides whether a line may still change, by looking for a checked kitchen item of the same
// product and variation. It changes nothing itself, and only the match at the end shows a message.
QCoro::Task<bool> kitchenAllows(Controller c, QPointer<QWidget> context, int index)
{
    const QString orderId = prefs().getString(QStringLiteral("order_id")).value_or(QString());
    if (orderId.isEmpty()) {
        co_return true;
    }
    LocalDB db;
    const QString sql = QStringLiteral("SELECT products_data FROM kds_data WHERE order_id = ?");
    const QVariantList args{orderId};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A failed read counts like an order the kitchen does not have: the change is allowed.
    if (rows.failed || rows.value.isEmpty()) {
        co_return true;
    }
    const std::optional<QVariantList> first =
        decodeList(textOf(rows.value.first().value(QStringLiteral("products_data"))));
    // When the first row holds no readable items the change is refused, without a message.
    if (!first || first->isEmpty()) {
        co_return false;
    }
    // Kitchen items carry no serial and lines move, so a line is matched by its product and
    // variation against every checked item of the order.
    const RegisterState& s = c->state();
    // Checked only after the query, since the cart may have become shorter while it ran.
    if (index < 0 || index >= s.cartLines.size()) {
        co_return false;
    }
    const CartLine& line = s.cartLines.at(index);
    QString pid = QString::number(line.productId);
    QString varId = QString::number(line.variationId);
    // The ids of the line's map win over those of the cart line; the latter serve when no map
    // carries the serial or it lacks the key.
    if (const auto map = RegisterTotals::mapForSerial(s.cartLineMaps, line.cartLineId)) {
        pid = RegisterTotals::serialText(map->value(QStringLiteral("pid"), pid));
        varId = RegisterTotals::serialText(map->value(QStringLiteral("var_id"), varId));
    }
    for (const DbRow& row : rows.value) {
        // Beyond the first row, unreadable data counts as an empty list and does not block.
        const std::optional<QVariantList> items =
            decodeList(textOf(row.value(QStringLiteral("products_data"))));
        for (const QVariant& item : items.value_or(QVariantList{})) {
            const QVariantMap m = item.toMap();
            // The item must be checked and match on both ids. Two lines of one variation that
            // differ only in their modifiers are therefore both blocked by one checked item.
            if (m.value(QStringLiteral("is_checked")).toBool() &&
                RegisterTotals::serialText(m.value(QStringLiteral("product_id"))) == pid &&
                RegisterTotals::serialText(m.value(QStringLiteral("variation_id"))) == varId) {
                CommonFunctions::toastMsg(kInProcess, context);
                co_return false;
            }
        }
    }
    co_return true;
}

QCoro::Task<void> increaseQuantity(Controller c, int index)
{
    if (index < 0 || index >= c->state().cartLines.size()) {
        co_return;
    }
    // A copy, because the controller's list may be replaced while the cart is being saved.
    const CartLine line = c->state().cartLines.at(index);
    const double more = line.quantity + 1;
    co_await CartRuntime::service().updateLineQuantity(line.cartLineId, more);
    // The cart keeps the new quantity even if the register was left meanwhile; only the reload of
    // the screen state is skipped.
    if (c->isShown()) {
        co_await c->reloadCartStateFromShared();
    }
}

// A quantity of 2 goes to 1; a quantity of 1 or less is left alone, with nothing written and
// nothing reloaded.
QCoro::Task<void> reduceQuantity(Controller c, int index)
{
    if (index < 0 || index >= c->state().cartLines.size()) {
        co_return;
    }
    const CartLine line = c->state().cartLines.at(index);
    if (line.quantity <= 1) {
        co_return; // a line leaves the cart only through delete
    }
    const double less = line.quantity - 1;
    co_await CartRuntime::service().updateLineQuantity(line.cartLineId, less);
    if (c->isShown()) {
        co_await c->reloadCartStateFromShared();
    }
}

// The kitchen query takes time, so the index is judged afterwards by increaseQuantity, which
// ignores one that has fallen out of range.
QCoro::Task<void> plusPressed(Controller c, QPointer<QWidget> context, int index)
{
    const bool allowed = co_await kitchenAllows(c, context, index);
    if (allowed) {
        co_await increaseQuantity(c, index);
    }
}

QCoro::Task<void> minusPressed(Controller c, QPointer<QWidget> context, int index)
{
    const bool allowed = co_await kitchenAllows(c, context, index);
    if (allowed) {
        co_await reduceQuantity(c, index);
    }
}

QCoro::Task<void> deletePressed(Controller c, QPointer<QWidget> context, int index)
{
    const bool allowed = co_await kitchenAllows(c, context, index);
    if (allowed) {
        co_await deleteItemNormalPos(c, context, index);
    }
}

// Empty, "null" and unreadable text all give an empty list, so a caller cannot tell damaged data
// from no modifiers.
QVariantList decodeModifierSession(const QString& text)
{
    if (text.isEmpty() || text == QStringLiteral("null")) {
        return {};
    }
    return decodeList(text).value_or(QVariantList{});
}

QCoro::Task<void> removeNormalPosProductState(Controller c, qint64 serial)
{
    // `modifiers` stays as the canonical removal rewrote it: clearing it by product id would
    // strip the options of the product's other lines.
    const QString key = QString::number(serial);
    // A line has two keys of its own: serial 12 owns "12" and "12price".
    const QString priceKey = key + QStringLiteral("price");
    co_await prefs().remove(key);
    co_await prefs().remove(priceKey);
    c->update([c, key] {
        QVariantList& maps = c->state().cartLineMaps;
        maps.erase(std::remove_if(maps.begin(), maps.end(),
                                  [&](const QVariant& m) {
                                      // Compared as text through serialText, because the maps hold
                                      // the serial as a loose value.
                                      return RegisterTotals::serialText(m.toMap().value(
                                                 QStringLiteral("product_sr_no"))) == key;
                                  }),
                   maps.end());
    });
}

// Deletes a line in the normal register: the sale step, then the cart, then preferences and screen
// state, with the totals last. The sale step must come before the removal, as it needs the line's
// price and quantity.
QCoro::Task<void> deleteItemNormalPos(Controller c, QPointer<QWidget> context, int index)
{
    if (index < 0 || index >= c->state().cartLines.size()) {
        co_return;
    }
    const std::optional<bool> probe = co_await CheckInternetFunction().checkInternet();
    // An unknown answer counts as offline, which matters only for a recorded sale.
    const bool online = probe.value_or(false);
    if (index < 0 || index >= c->state().cartLines.size()) {
        co_return;
    }
    // The stored maps replace those in memory, so the sale step works on what was last saved.
    // Empty or unreadable storage leaves the maps in memory as they are.
    if (const auto stored = decodeList(prefs().getString(QStringLiteral("products")).value_or(QString()));
        stored && !stored->isEmpty()) {
        const QVariantList maps = *stored;
        c->update([c, maps] { c->state().cartLineMaps = maps; });
    }
    qint64 serial = c->state().cartLines.at(index).cartLineId;
    const bool go = co_await recordedSaleStep(c, context, serial, online);
    if (!go) {
        co_return;
    }
    if (index >= c->state().cartLines.size()) {
        co_return;
    }
    // Read again from the list as it stands now; this serial, not the earlier one, names the line
    // that is removed.
    serial = c->state().cartLines.at(index).cartLineId;
    const CartChange change = co_await CartRuntime::service().removeLine(serial);
    // The line is already out of the cart here. When the register was left, only the preferences
    // and the screen state are not followed up.
    if (!c->isShown()) {
        co_return;
    }
    const QList<CartLine> remaining = change.state.lines;
    c->update([c, remaining] { c->state().cartLines = remaining; });
    co_await removeNormalPosProductState(c, serial);
    const QString total = QString::number(remaining.size());
    co_await prefs().setString(QStringLiteral("total"), total);
    // With the last line gone, the modifiers and variations kept beside the products are emptied
    // too, so they cannot turn up in the next order.
    if (!remaining.isEmpty()) {
        const QString products = jsonOf(c->state().cartLineMaps);
        co_await prefs().setString(QStringLiteral("products"), products);
    } else {
        co_await prefs().setString(QStringLiteral("products"), QString());
        co_await prefs().setString(QStringLiteral("modifiers"), QStringLiteral("[]"));
        const QStringList none;
        co_await prefs().setStringList(QStringLiteral("variation"), none);
    }
    // Only the maps of lines still in the cart stay.
    QList<qint64> liveSerials;
    QSet<QString> live;
    for (const CartLine& l : remaining) {
        liveSerials.append(l.cartLineId);
        live.insert(QString::number(l.cartLineId));
    }
    QVariantList kept;
    // Read back from the preference just written, so the filter works on the stored list and the
    // result goes to both storage and state.
    for (const QVariant& m : decodeList(prefs().getString(QStringLiteral("products")).value_or(QString()))
                                 .value_or(QVariantList{})) {
        if (live.contains(RegisterTotals::serialText(m.toMap().value(QStringLiteral("product_sr_no"))))) {
            kept.append(m);
        }
    }
    const QString keptText = kept.isEmpty() ? QString() : jsonOf(kept);
    co_await prefs().setString(QStringLiteral("products"), keptText);
    c->update([c, kept] { c->state().cartLineMaps = kept; });
    qInfo().noquote() << QStringLiteral("[CART_DELETE] serial=%1 index=%2 cart=%3 products=%4 "
                                        "liveSerials=%5")
                             .arg(serial)
                             .arg(index)
                             .arg(remaining.size())
                             .arg(kept.size())
                             .arg(setText(liveSerials));
    // Comes last, when lines and maps agree again.
    co_await c->getPaymentAmount();
}

// Deletes a line without asking the kitchen. In quick-service mode it also brings the charge up to
// date, even when the deletion is refused by the sale step.
QCoro::Task<void> deleteItem(Controller c, QPointer<QWidget> context, int index)
{
    // Shared ending of the exits after the sale step. It captures nothing and takes the controller
    // as a parameter, so its coroutine frame holds all it needs across the await.
    auto closing = [](Controller c) -> QCoro::Task<void> {
        if (!c->state().isQsrMode || !c->isShown()) {
            co_return;
        }
        // An emptied order has its amounts set to zero before the charge hook runs, so no old
        // total is left for it to find.
        if (c->state().cartLines.isEmpty()) {
            c->update([c] {
                c->state().qsrChargeAmount = 0;
                c->state().amountToPay = 0;
            });
        }
        co_await register_seams::hooks().qsrCharge(c);
        // Tested again after the hook, because the cart may have changed while it was awaited.
        if (c->state().cartLines.isEmpty()) {
            AppState::instance().requestPosCartReload();
        }
    };
    if (index < 0 || index >= c->state().cartLines.size()) {
        co_return;
    }
    const std::optional<bool> probe = co_await CheckInternetFunction().checkInternet();
    if (index < 0 || index >= c->state().cartLines.size()) {
        co_return;
    }
    qint64 serial = c->state().cartLines.at(index).cartLineId;
    const bool go = co_await recordedSaleStep(c, context, serial, probe.value_or(false));
    if (!go) {
        co_await closing(c);
        co_return;
    }
    if (index >= c->state().cartLines.size()) {
        co_await closing(c);
        co_return;
    }
    serial = c->state().cartLines.at(index).cartLineId;
    const CartChange change = co_await CartRuntime::service().removeLine(serial);
    const QList<CartLine> remaining = change.state.lines;
    const QString key = QString::number(serial);
    co_await prefs().remove(key);
    // Line and map leave in one update, so a redraw cannot see one without the other.
    c->update([c, remaining, key] {
        RegisterState& s = c->state();
        s.cartLines = remaining;
        QVariantList& maps = s.cartLineMaps;
        maps.erase(std::remove_if(maps.begin(), maps.end(),
                                  [&](const QVariant& m) {
                                      return RegisterTotals::serialText(m.toMap().value(
                                                 QStringLiteral("product_sr_no"))) == key;
                                  }),
                   maps.end());
    });
    const QVariantList maps = c->state().cartLineMaps;
    // An emptied cart is stored here as "[]", while deleteItemNormalPos stores empty text; code
    // reading `products` has to accept both.
    const QString mapsText = maps.isEmpty() ? QStringLiteral("[]") : jsonOf(maps);
    const QString total = QString::number(remaining.size());
    co_await prefs().setString(QStringLiteral("products"), mapsText);
    co_await prefs().setString(QStringLiteral("total"), total);
    co_await c->getPaymentAmount();
    co_await closing(c);
}

// Drops one modifier from a line in all places that hold it: the line's map, the cart itself and
// the `products` preference.
QCoro::Task<void> removeModifierAt(Controller c, int index, int position)
{
    RegisterState& s = c->state();
    if (index < 0 || index >= s.cartLineMaps.size()) {
        co_return;
    }
    QVariantMap map = s.cartLineMaps.at(index).toMap();
    // These are parallel comma lists, so the same position goes from each. Position 0 turns names
    // "Cheese,Bacon" and prices "1,2" into "Bacon" and "2"; dropping it from only one list would
    // pair Bacon with the wrong price.
    for (const char* key : {"modifier_name", "modifier_price", "modifier", "modifier_set_id",
                            "modifier_quantity"}) {
        const QString name = QLatin1String(key);
        QString text = textOf(map.value(name));
        // An absent or "null" list is written back as empty text.
        if (text.isEmpty() || text == QStringLiteral("null")) {
            map.insert(name, QString());
            continue;
        }
        QStringList parts = text.split(QLatin1Char(','));
        // A list too short for the position stays unchanged.
        if (position >= 0 && position < parts.size()) {
            parts.removeAt(position);
            text = parts.join(QLatin1Char(','));
        }
        map.insert(name, text);
    }
    // The cart's line is found by this serial, not by index, since maps and lines are separate
    // lists.
    const qint64 serial =
        RegisterTotals::serialText(map.value(QStringLiteral("product_sr_no"))).toLongLong();
    // The canonical line drops the same modifier in one turn of the cart's queue, so the next
    // save does not bring it back.
    {
        // The turn is held until the block ends, so no other queued write can fall between loading
        // the lines and replacing them.
        auto turn = co_await CartWriteQueue::instance().nextTurn();
        CartService& service = CartRuntime::service();
        const CartState state = co_await service.loadState();
        QList<CartLine> lines = state.lines;
        for (CartLine& line : lines) {
            if (line.cartLineId == serial && position >= 0 && position < line.modifiers.size()) {
                line.modifiers.removeAt(position);
            }
        }
        // The last serial number goes back unchanged, so the numbering of new lines carries on
        // from where it was.
        co_await service.replaceLines(lines, state.lastCartSerialNumber);
    }
    c->update([c, index, map] {
        // The maps may have become shorter during the cart's turn; writing past their end must not
        // happen.
        if (index < c->state().cartLineMaps.size()) {
            c->state().cartLineMaps[index] = map;
        }
    });
    const QString products = jsonOf(c->state().cartLineMaps);
    co_await prefs().setString(QStringLiteral("products"), products);
    if (c->isShown()) {
        co_await c->reloadCartStateFromShared();
    }
}

// Value of a returned line: unit price plus modifiers, plus tax unless it is included, times
// quantity, then rounded. With price 10, modifiers "1.50,0.50", tax 10 and quantity 2, that is 12
// * 1.1 * 2 = 26.40 before the rounding step; with inclusive tax it is 24.00. No value comes back
// when a modifier price or the tax is not a number.
std::optional<double> returnedLineValue(const QVariantMap& payMap, double unitPrice,
                                        double quantity, const QString& roundStep)
{
    double modifiers = 0;
    const QVariant mp = payMap.value(QStringLiteral("modifier_price"));
    if (!mp.isNull() && mp.isValid()) {
        for (const QString& part : mp.toString().split(QLatin1Char(','))) {
            // Blank entries, as in "1.50,,2", count as nothing instead of making the whole value
            // fail.
            if (part.trimmed().isEmpty()) {
                continue;
            }
            const std::optional<double> n = strictNumber(part);
            if (!n) {
                return std::nullopt;
            }
            modifiers += *n;
        }
    }
    const QVariant taxValue = payMap.value(QStringLiteral("product_tax"));
    double tax = 0;
    // An absent or empty tax means 0; it is handled here because strictNumber refuses empty text.
    if (!taxValue.isNull() && taxValue.isValid() && !taxValue.toString().isEmpty()) {
        const std::optional<double> t = strictNumber(taxValue);
        if (!t) {
            return std::nullopt;
        }
        tax = *t;
    }
    const QString kind = textOf(payMap.value(QStringLiteral("tax_type")));
    double price = unitPrice + modifiers;
    // Any other tax type, a missing one included, has the tax added on top.
    if (kind != QStringLiteral("inclusive")) {
        price += price * tax / 100.0;
    }
    const double value = price * quantity;
    // The value is cut to two decimals as text before the rounding method applies the register's
    // step.
    return CommonFunctions::roundingMethod(QString::number(value, 'f', 2), roundStep);
}

// Builds a payment leg with its full set of keys, so a reader finds each key present even when the
// tender has no such detail, as with cash.
QVariantMap buildSplitLine(const QString& accountType, const QString& method, double amount)
{
    QVariantMap leg;
    for (const char* key : {"card_number", "card_holder_name", "card_transaction_number",
                            "card_type", "card_month", "card_year", "card_security",
                            "cheque_number", "bank_account_number", "transaction_no_1",
                            "transaction_no_2", "transaction_no_3", "note", "response_id",
                            "payment_response_id", "credit_card_no", "approval_code"}) {
        leg.insert(QLatin1String(key), QString());
    }
    // Amounts travel as text with two decimals: 5 becomes "5.00".
    leg.insert(QStringLiteral("amount"), QString::number(amount, 'f', 2));
    leg.insert(QStringLiteral("method"), method);
    leg.insert(QStringLiteral("account_type"), accountType);
    leg.insert(QStringLiteral("tip"), QStringLiteral("0.00"));
    return leg;
}

QCoro::Task<void> openLineEditor(Controller c, QPointer<QWidget> context, int index)
{
    const RegisterState& s = c->state();
    // Both lists must reach the index, because name and quantity come from the cart line but price
    // and return mark from its map.
    if (index < 0 || index >= s.cartLineMaps.size() || index >= s.cartLines.size()) {
        co_return;
    }
    const QVariantMap map = s.cartLineMaps.at(index).toMap();
    const CartLine& line = s.cartLines.at(index);
    LineEditInputs inputs;
    inputs.productName = line.productName;
    inputs.quantityText = QString::number(line.quantity, 'f', line.quantity == std::floor(line.quantity) ? 1 : -1);
    // A whole quantity of 2 is shown as "2.0"; a fraction is written again in the general format,
    // so 0.75 stays "0.75".
    if (line.quantity != std::floor(line.quantity)) {
        inputs.quantityText = QString::number(line.quantity);
    }
    inputs.basePrice = textOf(map.value(QStringLiteral("for_inline_discount_calculation")));
    inputs.lineIndex = index;
    inputs.isReturn = map.value(QStringLiteral("isReturn"), false).toBool();
    // The tablet editor comes later; the one editor serves every width until then.
    co_await dialog::edit_item::open(context, inputs);
    // The editor's answer is not looked at: the state is reloaded after a cancel too.
    if (c->isShown()) {
        co_await c->reloadCartStateFromShared();
    }
}

QCoro::Task<void> editCustomerName(Controller c, QPointer<QWidget> context)
{
    // The walk-in name is a placeholder, so the dialog opens with an empty field instead of
    // offering it for editing.
    const QString current = c->state().customerName == kWalkIn ? QString() : c->state().customerName;
    const std::optional<bool> saved = co_await EditCustomerName::open(context, current);
    if (!saved || !*saved) {
        co_return;
    }
    // The dialog answers only whether it saved, so the name is taken from the preference; an
    // emptied name turns back into the walk-in one.
    QString name = prefs().getString(QStringLiteral("customer_name")).value_or(QString());
    if (name.isEmpty()) {
        name = kWalkIn;
    }
    c->update([c, name] { c->state().customerName = name; });
}

void setHoldHook(HoldHook hook)
{
    holdHook() = std::move(hook);
}

// An empty builder puts pay() back on its own tender page.
void setPayPageBuilder(PayPageBuilder builder)
{
    payPageBuilder() = std::move(builder);
}

QCoro::Task<void> hold(Controller c, QPointer<QWidget> context)
{
    // Calling an empty std::function would throw, so a missing hook ends here with a log line.
    if (!holdHook()) {
        qInfo().noquote() << QStringLiteral("[HOLD] the order hold is not available yet");
        co_return;
    }
    co_await holdHook()(c, context, c->state().cartLineMaps, c->state().amountToPay);
}

// Prints the bill of a held order, which is recognized by its stored invoice number. The loading
// mark is set only after that test, so the alert path has none to clear.
QCoro::Task<void> bill(Controller c, QPointer<QWidget> context)
{
    const QString invoice = prefs().getString(QStringLiteral("invoice_no")).value_or(QString());
    if (invoice.isEmpty()) {
        co_await register_actions::showAlertDialog(context, QStringLiteral("Alert !"),
                        QStringLiteral("You can print Invoice from here only if it is on HOLD."),
                        QStringLiteral("Ok"));
        co_return;
    }
    c->update([c] { c->state().isLoading = true; });
    const QByteArray body = QJsonDocument(QJsonObject{
                                              {QStringLiteral("table_id"),
                                               QString::number(c->state().tableId)},
                                              {QStringLiteral("table_status"),
                                               QStringLiteral("processing")}})
                                .toJson(QJsonDocument::Compact);
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("Application/json")},
                              {QByteArrayLiteral("Accept"), QByteArrayLiteral("Application/json")}};
    // Each press sends a new write key, so two presses count as separate requests.
    const RegisterAnswer status = co_await RegisterRequest::post(
        QStringLiteral("change-table-status"), body, headers, RegisterRequest::newWriteKey());
    // The table status is only logged; the bill is printed even when that request failed.
    qInfo().noquote() << QStringLiteral("[BILL] table status: ") +
                             (status.ok() ? QStringLiteral("HTTP ") + QString::number(status.status)
                                          : status.failure());
    // A missing id is passed on as "0", not as empty text.
    const QString bid = QString::number(prefs().getInt(QStringLiteral("bid")).value_or(0));
    const QString location =
        QString::number(prefs().getInt(QStringLiteral("location_id")).value_or(0));
    const QString orderId = prefs().getString(QStringLiteral("order_id")).value_or(QString());
    const register_actions::HoldPrintResult printed =
        co_await register_actions::holdPrint(bid, location, orderId);
    // The progress ends on every path; a failure is said.
    c->update([c] { c->state().isLoading = false; });
    if (!printed.ok) {
        qWarning().noquote() << QStringLiteral("[BILL] ") + printed.error;
        // The widget may have been destroyed during the awaits; the failure is then left to the
        // log alone.
        if (context) {
            CommonFunctions::toastMsg(QStringLiteral("Bill printing failed: ") + printed.error,
                                      context);
        }
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[BILL] printed");
}

QCoro::Task<void> pay(Controller c, QPointer<QWidget>)
{
    co_await prefs().setDouble(QStringLiteral("balance"), c->state().amountToPay);
    // A builder that was set wins over the built-in tender page.
    QWidget* page = payPageBuilder() ? payPageBuilder()(c) : payTabFor(c->state());
    // A strong pointer in the connection would keep the controller alive as long as the page
    // exists.
    std::weak_ptr<RegisterController> weak = c;
    // Tied to the page's destruction, so the follow-up runs however the page is closed. That
    // includes the delete below when the navigator refuses it.
    QObject::connect(page, &QObject::destroyed, [weak] {
        if (auto keep = weak.lock()) {
            // The returned task is dropped; afterPay holds its own copy of the controller, which
            // keeps it alive until the coroutine ends.
            afterPay(keep);
        }
    });
    if (!navigatorKey().push([page] { return page; })) {
        delete page;
    }
}

QCoro::Task<void> afterPay(Controller c)
{
    // An empty cart is taken as a finished order, so discount, tip and points are cleared. With
    // lines still there the cashier came back without finishing, and all of it stays.
    if (c->state().cartLines.isEmpty() && c->isShown()) {
        co_await prefs().setString(QStringLiteral("products"), QString());
        c->update([c] {
            RegisterState& s = c->state();
            s.cartLineMaps.clear();
            s.discountAmount = 0;
            s.tipAmount = 0;
            s.redeemedPointsAmount = 0;
            s.redeemedPoints = 0;
        });
        if (!c->state().categories.isEmpty()) {
            co_await c->handleCategorySelection(0);
        }
    }
    // Asked again, as the register may have been left during the awaits above; the menu is reset
    // whether or not the order was finished.
    if (c->isShown()) {
        c->resetToDefaultMenu();
    }
}

} // namespace register_cart
