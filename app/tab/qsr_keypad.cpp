/*
 * Runs an on-screen number pad whose whole state sits in RegisterState: the typed text, a cart
 * line index and flags that say what is being keyed. The read-only functions work out one mode
 * from those flags by a fixed precedence and build the title, label, value and preview from it.
 * The arm and open functions start an entry, press edits the text within the limits of the mode,
 * and titleButton passes the Save to the coroutine for that mode. A quantity or price goes to the
 * cart, a tip or delivery charge to the state and the preference store, and the charge or order is
 * then refreshed.
 */
#include "tab/qsr_keypad.h"

#include "cart/qty.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/cart_mutation_helpers.h"
#include "functions/cart_write_queue.h"
#include "functions/common_functions.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/qsr_charge.h"
#include "tab/register_controller.h"
#include "tab/register_totals.h"
#include "widgets/pay_button_size_dialog.h"

#include <QDebug>

namespace qsr_keypad {

namespace {

// Reads the flags directly because these three modes share one rule set: a decimal point is
// allowed, press applies the seven-digit limit, and the display carries the currency symbol.
bool moneyMode(const RegisterState& s)
{
    return s.qsrKeypadTip || s.qsrKeypadDeliveryFee || s.qsrKeypadPrice;
}

// The pointer aims into s.cartLines, so don't keep it across an update or a co_await that may
// change the list. It is null when the index names no line.
const CartLine* lineOf(const RegisterState& s)
{
    return hasLine(s) ? &s.cartLines.at(s.qsrKeypadLine) : nullptr;
}

// Blank, unreadable, infinite or NaN text gives 0, so callers can calculate without a check. A
// caller that must tell a typed zero from bad text has to parse for itself, as applyLinePrice
// does.
double parsedOrZero(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// QString::number ignores the system locale and writes a point, so a stored "5.00" can be read
// back by parsedOrZero.
QString money2(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// The upper bound matters as much as the -1 that stands for no line: the index is stored apart
// from the list and can outlast a cart that has shrunk.
bool hasLine(const RegisterState& s)
{
    return s.qsrKeypadLine >= 0 && s.qsrKeypadLine < s.cartLines.size();
}

// The weight flag is read from the stored maps, not from CartLine, so the line is matched to its
// map by serial number and not by position. The first matching map decides; with no match the line
// counts as not weighed.
bool lineIsWeighed(const RegisterState& s, int index)
{
    if (index < 0 || index >= s.cartLines.size()) {
        return false;
    }
    const QString serial = QString::number(s.cartLines.at(index).cartLineId);
    for (const QVariant& v : s.cartLineMaps) {
        if (v.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap m = v.toMap();
        if (RegisterTotals::serialText(m.value(QStringLiteral("product_sr_no"))) != serial) {
            continue;
        }
        // A missing or null flag counts as "0". The number 1, the text "1", a boolean true and "
        // TRUE " all come out as weighed after the trim and lower-casing.
        const QVariant w = m.value(QStringLiteral("enable_weight"), QStringLiteral("0"));
        const QString text = w.isNull() ? QStringLiteral("0") : w.toString().trimmed().toLower();
        return text == QLatin1String("1") || text == QLatin1String("true");
    }
    return false;
}

// Also decides in press whether a leading 0 may be typed. In quantity-first entry the line index
// is -1, so the weighed test fails and only whole numbers can be keyed.
bool allowsDecimal(const RegisterState& s)
{
    return moneyMode(s) || lineIsWeighed(s, s.qsrKeypadLine);
}

// Tests the flags in the same order as mode(), so the amount belongs to the mode on show even when
// more than one flag is set.
double moneyCurrent(const RegisterState& s)
{
    if (s.qsrKeypadTip) {
        return s.tipAmount;
    }
    if (s.qsrKeypadDeliveryFee) {
        return parsedOrZero(s.deliveryFeeText);
    }
    if (s.qsrKeypadPrice) {
        const CartLine* line = lineOf(s);
        return line ? line->effectiveUnitPrice : 0;
    }
    return 0;
}

// The order of the tests is the rule, since the flags do not exclude each other: armTip leaves the
// delivery flag as it is, and Tip wins because it is tested first. Weight and Quantity have no
// flag; they are what remains, told apart by the line itself.
Mode mode(const RegisterState& s)
{
    if (s.qsrKeypadTip) {
        return Mode::Tip;
    }
    if (s.qsrKeypadDeliveryFee) {
        return Mode::DeliveryFee;
    }
    if (s.qsrKeypadPrice) {
        return Mode::Price;
    }
    if (s.qsrQtyPending) {
        return Mode::Pending;
    }
    if (lineIsWeighed(s, s.qsrKeypadLine)) {
        return Mode::Weight;
    }
    return Mode::Quantity;
}

// The name is empty when the pad is on no line. The switch has no default label, so compilers that
// check enum switches can report a newly added mode.
QString title(const RegisterState& s)
{
    const CartLine* line = lineOf(s);
    const QString name = line ? line->productName : QString();
    switch (mode(s)) {
    case Mode::Tip:
        return QStringLiteral("TIP — enter amount, then Save");
    case Mode::DeliveryFee:
        return QStringLiteral("DELIVERY CHARGE — enter amount, then Save");
    case Mode::Price:
        return QStringLiteral("PRICE (ex-tax): ") + name;
    case Mode::Pending:
        return QStringLiteral("QTY — then tap a product");
    case Mode::Weight:
        return QStringLiteral("WEIGHT: ") + name;
    case Mode::Quantity:
        break;
    }
    return QStringLiteral("QTY: ") + name;
}

QString displayLabel(const RegisterState& s)
{
    switch (mode(s)) {
    case Mode::Tip:
        return QStringLiteral("Tip: ");
    case Mode::DeliveryFee:
        return QStringLiteral("Delivery: ");
    case Mode::Price:
        return QStringLiteral("Price: ");
    case Mode::Weight:
        return QStringLiteral("Weight: ");
    case Mode::Pending:
    case Mode::Quantity:
        break;
    }
    return QStringLiteral("Qty: ");
}

// Typed text is shown just as keyed, so "12." stays visible while the cents are still to come.
// Only the stored amount is formatted: a tip of 3.5 with nothing typed shows as 3.50 after the
// symbol.
QString displayValue(const RegisterState& s)
{
    if (moneyMode(s)) {
        return s.currencySymbol +
               (s.qsrKeypadText.isEmpty() ? money2(moneyCurrent(s)) : s.qsrKeypadText);
    }
    if (!s.qsrKeypadText.isEmpty()) {
        return s.qsrKeypadText;
    }
    // Without a line, as in quantity-first entry, the pad shows a quantity of 1 until something is
    // typed.
    const CartLine* line = lineOf(s);
    return qtyToString(line ? line->quantity : 1);
}

// The preview is a line's amount, so it belongs to the modes that work on a line; the delivery
// charge has none either.
bool showsPreview(const RegisterState& s)
{
    const Mode m = mode(s);
    return m == Mode::Price || m == Mode::Weight || m == Mode::Quantity;
}

// Starts from the stored line and swaps in the one factor being keyed. With a unit price of 5.00,
// modifiers of 1.50 and quantity 2 it shows 13.00; keying a price of 4 gives (6.50 + 4 - 5) * 2 =
// 11.00.
QString preview(const RegisterState& s)
{
    const CartLine* line = lineOf(s);
    double unit = 0;
    double quantity = 1;
    if (line) {
        unit = line->effectiveUnitPrice;
        quantity = line->quantity;
        if (const auto map = RegisterTotals::mapForSerial(s.cartLineMaps, line->cartLineId)) {
            unit += RegisterTotals::parseLooseModifierTotal(map->value(QStringLiteral("modifier_price")));
        }
    }
    if (mode(s) == Mode::Price) {
        // The keyed price stands for the line's own unit price; its modifiers stay.
        if (!s.qsrKeypadText.isEmpty()) {
            unit += parsedOrZero(s.qsrKeypadText) - (line ? line->effectiveUnitPrice : 0);
        }
    } else if (!s.qsrKeypadText.isEmpty()) {
        quantity = qtyParse(s.qsrKeypadText, quantity);
    }
    return s.currencySymbol + money2(unit * quantity);
}

QString titleButtonText(const RegisterState& s)
{
    return mode(s) == Mode::Pending ? QStringLiteral("OK") : QStringLiteral("Save");
}

// The decimal test comes first, so money modes and weighed lines give up the Save key for the
// point and are saved from the title bar.
QString thirdKey(const RegisterState& s)
{
    if (allowsDecimal(s)) {
        return QStringLiteral(".");
    }
    if (s.qsrQtyPending) {
        return QString();
    }
    return QStringLiteral("Save");
}

// ---- transitions ----

void reset(RegisterState& s)
{
    // The mode flags must be cleared along with the text. openOnLine sets no flag, so a price flag
    // left behind would turn the next tap on a quantity box into a price entry.
    s.qsrKeypadOpen = false;
    s.qsrKeypadLine = -1;
    s.qsrKeypadText.clear();
    s.qsrQtyPending = false;
    s.qsrKeypadTip = false;
    s.qsrKeypadDeliveryFee = false;
    s.qsrKeypadPrice = false;
}

// A second call while quantity-first entry is open closes the pad and drops what was typed.
void toggleQtyPending(RegisterState& s)
{
    if (s.qsrKeypadOpen && s.qsrQtyPending) {
        reset(s);
        return;
    }
    s.qsrSplitActive = false;
    s.qsrKeypadOpen = true;
    s.qsrQtyPending = true;
    s.qsrKeypadLine = -1;
    s.qsrKeypadText.clear();
}

// The text starts empty, so the display shows the stored tip until the first key; saving without
// typing leaves that tip unchanged.
void armTip(RegisterState& s)
{
    s.qsrSplitActive = false;
    s.qsrKeypadTip = true;
    s.qsrQtyPending = false;
    s.qsrKeypadLine = -1;
    s.qsrKeypadOpen = true;
    s.qsrKeypadText.clear();
}

// The tip flag has to be cleared because mode() tests it first. The price flag can stay, since
// delivery is tested ahead of it.
void armDeliveryFee(RegisterState& s)
{
    s.qsrSplitActive = false;
    s.qsrKeypadTip = false;
    s.qsrKeypadDeliveryFee = true;
    s.qsrQtyPending = false;
    s.qsrKeypadLine = -1;
    s.qsrKeypadOpen = true;
    s.qsrKeypadText.clear();
}

// Clears both flags that mode() ranks above price. The index is not checked here; if it names no
// line, applyLinePrice only closes the pad.
void armPrice(RegisterState& s, int lineIndex)
{
    s.qsrSplitActive = false;
    s.qsrKeypadTip = false;
    s.qsrKeypadDeliveryFee = false;
    s.qsrKeypadPrice = true;
    s.qsrQtyPending = false;
    s.qsrKeypadLine = lineIndex;
    s.qsrKeypadOpen = true;
    s.qsrKeypadText.clear();
}

void openOnLine(RegisterState& s, int lineIndex)
{
    s.qsrKeypadOpen = true;
    s.qsrKeypadLine = lineIndex;
    s.qsrKeypadText.clear();
}

void press(RegisterState& s, const QString& key)
{
    QString& text = s.qsrKeypadText;
    if (key == QStringLiteral("⌫")) {
        // chop does nothing on an empty text, so backspace needs no check.
        text.chop(1);
        return;
    }
    if (key == QStringLiteral(".")) {
        if (!allowsDecimal(s) || text.contains(QLatin1Char('.'))) {
            return;
        }
        // A leading point becomes "0.", so half a unit can be keyed as point, 5.
        text += text.isEmpty() ? QStringLiteral("0.") : QStringLiteral(".");
        return;
    }
    if (key.size() != 1 || !key.at(0).isDigit()) {
        return;
    }
    // For "12.5" the point is at 2 and the size is 4, so one digit follows it.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const qsizetype afterPoint = point < 0 ? 0 : text.size() - point - 1;
    if (moneyMode(s)) {
        // At most 7 digits, 2 of them after the point.
        if (point >= 0 && afterPoint >= 2) {
            return;
        }
        // Counts digits without the point, on a copy because remove edits in place and text refers
        // to the live state. "12345.67" holds seven and takes no more.
        if (QString(text).remove(QLatin1Char('.')).size() >= 7) {
            return;
        }
    } else if (point >= 0) {
        // The whole part was held to four digits before the point was typed, so a weight can reach
        // 9999.9999.
        if (afterPoint >= 4) {
            return;
        }
    } else {
        if (text.size() >= 4) {
            return;
        }
        // A whole quantity may not begin with 0, but a weighed line may, so that "0.25" can be
        // keyed digit by digit.
        if (key == QStringLiteral("0") && text.isEmpty() && !allowsDecimal(s)) {
            return;
        }
    }
    text += key;
}

// ---- saves ----

QCoro::Task<void> applyQuantity(Controller c, QPointer<QWidget> context)
{
    const RegisterState& s = c->state();
    const QString text = s.qsrKeypadText;
    const bool weighed = lineIsWeighed(s, s.qsrKeypadLine);
    if (text.isEmpty()) {
        // Saving with nothing typed closes the pad unchanged on an ordinary line. A weighed line
        // keeps the pad open and asks for the weight.
        if (weighed && hasLine(s)) {
            if (c->isShown()) {
                CommonFunctions::toastMsg(kWeightMissing, context);
            }
            co_return;
        }
        c->update([c] { reset(c->state()); });
        co_return;
    }
    const double q = qtyParse(text);
    // A refused quantity returns without a reset, so the pad stays open with the text for
    // correction.
    if (!qtyIsSellable(q)) {
        CommonFunctions::toastMsg(weighed ? kWeightTooSmall : kQtyTooSmall, context);
        co_return;
    }
    if (!hasLine(s)) {
        c->update([c] { reset(c->state()); });
        co_return;
    }
    // The serial number is taken before the wait because the index could name another line by the
    // time the cart has been saved.
    const qint64 serial = s.cartLines.at(s.qsrKeypadLine).cartLineId;
    const CartChange change = co_await CartRuntime::service().updateLineQuantity(serial, q);
    if (change.failed()) {
        qWarning().noquote() << QStringLiteral("[QSR_QTY] updateLineQuantity failed: the cart was "
                                               "not saved");
        CommonFunctions::toastMsg(kQtyNotSaved, context);
    }
    c->update([c] { reset(c->state()); });
    co_await qsr_charge::refreshOrder(c);
}

namespace {

// The keyed price in `products` and on the canonical line, as one turn of the cart's queue so an
// add running beside it is not lost. Answers the list as written.
QCoro::Task<QVariantList> writeLinePrice(qint64 serial, double price, double quantity)
{
    auto turn = co_await CartWriteQueue::instance().nextTurn();
    // Read before the list and the cart state, then given to replaceLines as its guard, so the
    // save is tied to the generation the edit started from.
    const qint64 generation = CartRuntime::generation();
    OrderedJson list = LegacyProductsStore::read();
    OrderedJson record = OrderedJson::object();
    for (OrderedJson& entry : list.items()) {
        if (entry.isObject() && entry.value(u"product_sr_no").text().trimmed() == QString::number(serial)) {
            entry.insert(QStringLiteral("unit_price"), price);
            entry.insert(QStringLiteral("total"), price * quantity);
            // A keyed price takes the place of the line's discount.
            entry.insert(QStringLiteral("discount_type"), QStringLiteral("fixed"));
            entry.insert(QStringLiteral("discount_amount"), QStringLiteral("0"));
            // Copied after the edits, so the canonical line below is rebuilt from the keyed price
            // and the cleared discount.
            record = entry;
            break;
        }
    }
    // Kept for the second write further down and for the answer to the caller.
    const OrderedJson written = list;
    co_await LegacyProductsStore::write(list);

    CartService& service = CartRuntime::service();
    const CartState state = co_await service.loadState();
    QList<CartLine> lines = state.lines;
    for (CartLine& line : lines) {
        if (line.cartLineId == serial) {
            // Base and effective price are both set to the keyed price, in step with the discount
            // set to zero above.
            LegacyItemOverrides overrides;
            overrides.effectiveUnitPrice = price;
            overrides.baseUnitPrice = price;
            overrides.quantity = quantity;
            line = CartMutationHelpers::updateLineFromLegacyItem(line, record, overrides);
        }
    }
    const std::optional<qint64> guard = generation;
    const std::optional<qint64> lastSerial = state.lastCartSerialNumber;
    const CartChange change = co_await service.replaceLines(lines, lastSerial, guard);
    if (change.failed()) {
        qWarning().noquote() << QStringLiteral("[QSR_PRICE] canonical line update failed: the cart "
                                               "was not saved");
    } else if (change.outcome == CartSaveOutcome::Saved) {
        // The edited list replaces the projection the save has just written.
        co_await LegacyProductsStore::write(written);
    }
    co_return written.toVariant().toList();
}

} // namespace

QCoro::Task<void> applyLinePrice(Controller c, QPointer<QWidget> context)
{
    const RegisterState& s = c->state();
    if (!hasLine(s) || s.qsrKeypadText.isEmpty()) {
        if (c->isShown()) {
            c->update([c] { reset(c->state()); });
        }
        co_return;
    }
    bool ok = false;
    // Parsed here and not through parsedOrZero because 0 is accepted as a price and must be told
    // apart from bad text, which keeps the pad open.
    const double price = s.qsrKeypadText.toDouble(&ok);
    if (!ok || !std::isfinite(price) || price < 0) {
        if (c->isShown()) {
            CommonFunctions::toastMsg(kBadPrice, context);
        }
        co_return;
    }
    // A copy, since the state's list may be replaced while the price is being written.
    const CartLine line = s.cartLines.at(s.qsrKeypadLine);
    const QVariantList maps = co_await writeLinePrice(line.cartLineId, price, line.quantity);
    if (c->isShown()) {
        c->update([c, maps] {
            c->state().cartLineMaps = maps;
            reset(c->state());
        });
    }
    co_await qsr_charge::refreshOrder(c);
}

QCoro::Task<void> applyDeliveryFee(Controller c)
{
    const QString text = c->state().qsrKeypadText;
    if (text.isEmpty()) {
        c->update([c] { reset(c->state()); });
        co_return;
    }
    const double v = parsedOrZero(text);
    // A keyed 5 becomes "5.00" in the state and 5 in the store; a keyed 0 blanks the text but
    // still stores 0, replacing an earlier charge. The charge is worked out only after both are
    // set.
    c->update([c, v] { c->state().deliveryFeeText = v > 0 ? money2(v) : QString(); });
    co_await platform::preferences().setDouble(QStringLiteral("Shipping"), v);
    c->update([c] { reset(c->state()); });
    if (c->isShown()) {
        co_await qsr_charge::qsrGetChargeAmount(c);
    }
}

QCoro::Task<void> applyTip(Controller c)
{
    const QString text = c->state().qsrKeypadText;
    if (text.isEmpty()) {
        c->update([c] { reset(c->state()); });
        co_return;
    }
    const double v = parsedOrZero(text);
    // The number feeds moneyCurrent and the text is blank for zero. As with the delivery charge,
    // the state and the store are set before the charge is worked out.
    c->update([c, v] {
        c->state().tipAmount = v;
        c->state().tipText = v > 0 ? money2(v) : QString();
    });
    co_await platform::preferences().setDouble(QStringLiteral("tipAmount"), v);
    c->update([c] { reset(c->state()); });
    if (c->isShown()) {
        co_await qsr_charge::qsrGetChargeAmount(c);
    }
}

QCoro::Task<void> titleButton(Controller c, QPointer<QWidget> context)
{
    switch (mode(c->state())) {
    case Mode::Tip:
        co_await applyTip(c);
        break;
    case Mode::DeliveryFee:
        co_await applyDeliveryFee(c);
        break;
    case Mode::Price:
        co_await applyLinePrice(c, context);
        break;
    case Mode::Pending:
        // The typed quantity is dropped.
        c->update([c] { reset(c->state()); });
        break;
    case Mode::Weight:
    case Mode::Quantity:
        co_await applyQuantity(c, context);
        break;
    }
}

QCoro::Task<void> showQtyKeypadSizeDialog(Controller c, QPointer<QWidget> context)
{
    // The callback holds only a weak pointer, so it does not keep the controller alive. A size
    // that arrives after the screen has gone is ignored.
    std::weak_ptr<RegisterController> weak = c;
    const SizeChanged changed = [weak](double size) {
        if (auto s = weak.lock(); s && s->isShown()) {
            s->update([s, size] { s->state().qtyKeypadScale = size; });
        }
    };
    const QString key = button_size::kQtyKeypadKey;
    const QString subtitle = QStringLiteral("Applies to the slide-up quantity number pad");
    const QString title = QStringLiteral("Quantity Keypad Size");
    const double current = c->state().qtyKeypadScale;
    QWidget* where = context.data();
    co_await showButtonSizeDialog(where, changed, key, subtitle, title, current);
}

} // namespace qsr_keypad
