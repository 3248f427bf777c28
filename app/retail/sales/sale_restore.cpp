// Putting a stored sale back into the live document: its lines at the prices and quantities
// they were sold at, and its money and header.
#include "retail/sales/invoice_edit_loader.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "functions/add_to_cart_line.h"
#include "retail/print/invoice_doc_totals.h"
#include "retail/sales/retail_line.h"
#include "retail/services/tax_catalog.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Backend text, cleaned: trimmed, the text "null" read as empty.
QString cleanText(const QVariant& v)
{
    // An absent key and a stored null both end as empty text, so callers need no check of their
    // own.
    if (!v.isValid() || v.isNull()) {
        return QString();
    }
    const QString t = v.toString().trimmed();
    return t == QStringLiteral("null") ? QString() : t;
}

double numberOr(const QVariant& v, double fallback)
{
    return addcart::number(v).value_or(fallback);
}

// Tells a line sold in its own right from one that belongs to another. Lines with a children_type
// are neither added to the cart nor counted in the sums.
bool isTopLevel(const QVariantMap& line)
{
    return line.value(QStringLiteral("children_type")).toString().trimmed().isEmpty();
}

bool isMap(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

// A number as the line edits take it as text: "10", "2.5".
QString amountText(double x)
{
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written as "0.3", and whole
    // numbers get no decimals.
    return QString::number(x, 'g', 15);
}

// The quantity a restored line must hold: the sold quantity to 4 decimals, 1 when none was sold
// or it cannot be read.
double soldQuantity(const QVariantMap& line)
{
    // Used both to set the quantity and to check it afterwards, so the two cannot disagree about
    // what zero, negative or unreadable input means.
    const double q = qtyParse(line.value(QStringLiteral("quantity")), 1);
    return q > 0 ? qtyNormalise(q) : 1.0;
}

// Does nothing for an unknown price; _verifyRestoredPrices later refuses such a line.
QCoro::Task<void> applySoldPrice(RetailCheckout* checkout, qint64 serial,
                                 const SoldLinePrice& price)
{
    if (!price.known) {
        co_return;
    }
    // The price before discount goes in first and the discount after it. A line sold at 90 after
    // 10 % off is restored as 100 with a 10 % discount, so the invoice still shows the discount.
    if (price.discounted) {
        co_await checkout->applyLinePrice(serial, price.base);
        const QString amount = amountText(price.discountAmount);
        co_await checkout->applyLineDiscount(serial, price.discountType, amount);
    } else {
        co_await checkout->applyLinePrice(serial, price.unitPrice);
    }
}

// A snapshot of the live lines by serial. It does not follow later edits, so it has to be read
// again after a change.
QCoro::Task<QMap<qint64, RetailLine>> linesBySerial(RetailCheckout* checkout)
{
    const QList<RetailLine> lines = co_await checkout->lines();
    QMap<qint64, RetailLine> out;
    for (const RetailLine& l : lines) {
        out.insert(l.serial, l);
    }
    co_return out;
}

} // namespace

// Reads the sold price from a stored line and decides whether it can be restored at all.
// applySoldPrice acts on the result, and _verifyRestoredPrices checks against it.
SoldLinePrice SoldLinePrice::of(const QVariantMap& sellLine)
{
    SoldLinePrice p;
    const std::optional<double> unit = addcart::number(sellLine.value(QStringLiteral("unit_price")));
    const std::optional<double> before =
        addcart::number(sellLine.value(QStringLiteral("unit_price_before_discount")));
    // The price before discount is preferred and the unit price stands in for it; the next line
    // does the reverse. With just one of them stored, both fields hold that one.
    p.base = before ? *before : unit.value_or(0);
    p.unitPrice = unit ? *unit : p.base;
    p.discountType = sellLine.value(QStringLiteral("line_discount_type")).toString().trimmed();
    if (p.discountType == QStringLiteral("null")) {
        p.discountType.clear();
    }
    p.discountAmount = numberOr(sellLine.value(QStringLiteral("line_discount_amount")), 0);
    // A discount counts when its amount is above zero and its type is one of the two known words;
    // otherwise the line is restored at its plain unit price.
    p.discounted = p.discountAmount > 0 && (p.discountType == QStringLiteral("percentage") ||
                                            p.discountType == QStringLiteral("fixed"));
    // Known means a discount on a positive base, or a readable unit_price that is not negative. A
    // price of 0 is thus a valid sold price, while a line without any price is not.
    p.known = (p.discounted && p.base > 0) ||
              (sellLine.contains(QStringLiteral("unit_price")) && unit && p.unitPrice >= 0);
    return p;
}

// Gives the note to put back on the document. No value means "leave the note alone", whereas an
// empty text is a value and sets an empty note.
std::optional<QString> documentNoteOf(const QVariantMap& sale)
{
    const QVariant suspend = sale.value(QStringLiteral("is_suspend"));
    // The flag may arrive as a bool, a number or a text, so true, 1, "1" and "true" are all
    // accepted.
    const bool suspended = (suspend.typeId() == QMetaType::Bool && suspend.toBool()) ||
                           suspend.toString().trimmed() == QStringLiteral("1") ||
                           suspend.toString().trimmed() == QStringLiteral("true");
    if (suspended || sale.value(QStringLiteral("sub_status")).toString() == QStringLiteral("Hold")) {
        return std::nullopt;
    }
    if (!sale.contains(QStringLiteral("additional_notes"))) {
        return std::nullopt;
    }
    return cleanText(sale.value(QStringLiteral("additional_notes")));
}

// For callers that need just the map of new serials to stored lines. The refusal is dropped, so a
// refused restore shows as an empty map.
QCoro::Task<QMap<qint64, QVariantMap>> restoreSellLines(QWidget* context, QVariantList sellLines)
{
    RestoredLines restored = co_await restoreSellLinesChecked(context, sellLines);
    QMap<qint64, QVariantMap> out = restored.soldLines;
    co_return out;
}

namespace {

// Adds the stored lines one by one, edits each to its sold state and then checks the whole cart. A
// refusal is returned as a fresh RestoredLines without lines, so a partial restore is not mistaken
// for a finished one.
QCoro::Task<RestoredLines> restoreInBatch(QWidget* context, QVariantList sellLines)
{
    // A null context means no screen watches the restore; a given one that closes stops it.
    const bool watched = context != nullptr;
    QPointer<QWidget> screen(context);
    RetailCheckout* live = &RetailCheckout::instance();
    LocalDB db;
    // Loaded before the loop because restoreLineTax reads the rates without loading them itself.
    co_await TaxCatalog::instance().load();
    AddProductToCart adder;

    RestoredLines result;
    bool quantityFailed = false;
    for (const QVariant& item : sellLines) {
        if (!isMap(item)) {
            continue;
        }
        const QVariantMap entry = item.toMap();
        const std::optional<qint64> variationId =
            addcart::integer(entry.value(QStringLiteral("variation_id")));
        // Such entries are skipped and do not refuse the restore.
        if (!isTopLevel(entry) || !variationId) {
            continue;
        }
        const std::optional<CatalogueRow> row = co_await catalogueRowOf(&db, *variationId);
        if (!row) {
            continue;
        }
        // Tested after the awaited lookup, during which the screen may have gone. Without
        // `watched`, a caller that passed no screen would look like one whose screen had closed.
        if (watched && screen.isNull()) {
            RestoredLines closed;
            closed.refusal = RestoreRefusal::Closed;
            co_return closed;
        }
        const CartProductRef product{row->productId, row->name};
        const QString variationText = QString::number(*variationId);
        // Does nothing, so the screen is not redrawn for each line in the middle of the restore.
        const std::function<void()> repaint = [] {};
        const QVariant categoryId(row->categoryId);
        const AddToCartResult added = co_await adder.addToCart(categoryId, product,
                                                               variationText, context, repaint,
                                                               true);
        if (!added.ok()) {
            // The line could not be put in the cart: the sale cannot be rebuilt as sold.
            qWarning().noquote() << QStringLiteral("[RETAIL] restoring variation %1 failed: %2")
                                        .arg(*variationId)
                                        .arg(added.message());
            RestoredLines failed;
            failed.refusal = RestoreRefusal::NoLines;
            co_return failed;
        }
        // Read after the ok() check. All edits below address the new cart line through this
        // serial.
        const qint64 serial = *added.serial;

        const double quantity = soldQuantity(entry);
        // The update is saved for lines sold in another quantity than 1. _verifyRestoredQuantities
        // later confirms what every restored line really holds.
        if (quantity != 1.0) {
            const CartChange change =
                co_await CartRuntime::service().updateLineQuantity(serial, quantity);
            if (change.failed()) {
                // Remembered rather than returned, so the loop finishes and the prices are checked
                // first. If both are wrong, the refusal given is Price.
                quantityFailed = true;
            }
        }
        const std::optional<qint64> classId =
            addcart::integer(entry.value(QStringLiteral("class_id")));
        // A class id of zero or below counts as no class.
        if (classId && *classId > 0) {
            co_await live->applyLineClass(serial, classId);
        }
        co_await restoreLineTax(live, serial, entry);
        if (const auto location = addcart::integer(entry.value(QStringLiteral("line_location_id")))) {
            co_await live->applyLineLocation(serial, location);
        }
        if (const auto soLine = addcart::integer(entry.value(QStringLiteral("so_line_id")))) {
            co_await live->applySoLineLink(serial, *soLine);
        }
        // The sold price is the last edit of the line, after quantity, class, tax and location, so
        // none of those can change it afterwards.
        co_await applySoldPrice(live, serial, SoldLinePrice::of(entry));
        // Keeps the stored line under its new serial; the two checks below compare the cart with
        // it.
        result.soldLines.insert(serial, entry);
    }

    if (result.soldLines.isEmpty()) {
        result.refusal = RestoreRefusal::NoLines;
        co_return result;
    }
    const bool pricesHold = co_await _verifyRestoredPrices(live, result.soldLines);
    if (!pricesHold) {
        RestoredLines refused;
        refused.refusal = RestoreRefusal::Price;
        co_return refused;
    }
    bool quantitiesHold = !quantityFailed;
    // A failed update already settles the answer, so the cart is read again only when every update
    // went through.
    if (quantitiesHold) {
        quantitiesHold = co_await _verifyRestoredQuantities(live, result.soldLines);
    }
    if (!quantitiesHold) {
        RestoredLines refused;
        refused.refusal = RestoreRefusal::Quantity;
        co_return refused;
    }
    co_return result;
}

} // namespace

// Wraps restoreInBatch in a cart batch and adds the outcome of the save to its result.
QCoro::Task<RestoredLines> restoreSellLinesChecked(QWidget* context, QVariantList sellLines)
{
    // Every line takes several edits; the cart is stored once, after the last of them, so a
    // restore costs what its lines do, and a crash midway leaves the cart as it was before.
    CartService::Batch batch(CartRuntime::service());
    RestoredLines restored = co_await restoreInBatch(context, sellLines);
    const CartSaveOutcome stored = co_await batch.finish();
    // A refusal found during the restore is kept, because it says more than the failed save. A
    // save that fails after a good restore becomes NoLines, so the caller does not go on with a
    // cart that was not stored.
    if (stored == CartSaveOutcome::Failed && restored.refusal == RestoreRefusal::None) {
        qWarning().noquote() << QStringLiteral("[RETAIL] the restored cart could not be stored");
        RestoredLines failed;
        failed.refusal = RestoreRefusal::NoLines;
        co_return failed;
    }
    co_return restored;
}

// Puts the tax of the sale on the line: the catalogue's rate if the id is known there, otherwise a
// rate worked out from the stored amounts.
QCoro::Task<void> restoreLineTax(RetailCheckout* checkout, qint64 serial, QVariantMap sellLine)
{
    const std::optional<qint64> taxId = addcart::integer(sellLine.value(QStringLiteral("tax_id")));
    // No tax id, or id 0, is set as an explicit 0 % rather than skipped, so the line does not keep
    // the tax it got when it was added.
    if (!taxId || *taxId == 0) {
        const std::optional<qint64> noRate;
        const std::optional<double> untaxed(0.0);
        co_await checkout->applyLineTax(serial, noRate, untaxed);
        co_return;
    }
    double percent = 0;
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
    if (rates.contains(*taxId)) {
        percent = rates.value(*taxId).percent;
    } else {
        const double incTax = numberOr(sellLine.value(QStringLiteral("unit_price_inc_tax")), 0);
        const double itemTax = numberOr(sellLine.value(QStringLiteral("item_tax")), 0);
        // Works the rate back from the sold money: 110 with tax and 10 item tax leave 100 net, so
        // 10 %. Without a price including tax, the unit price serves as net.
        const double net = incTax > 0 ? incTax - itemTax
                                      : numberOr(sellLine.value(QStringLiteral("unit_price")), 0);
        // The guard avoids a division by zero for a free line, which gets 0 %.
        percent = net > 0 ? itemTax / net * 100 : 0;
    }
    const std::optional<double> pct(percent);
    co_await checkout->applyLineTax(serial, taxId, pct);
}

// Compares each restored line with its sold price, tries once more on a difference and refuses the
// restore if that does not help. No lines means nothing to refuse.
QCoro::Task<bool> _verifyRestoredPrices(RetailCheckout* checkout,
                                        QMap<qint64, QVariantMap> soldLines)
{
    if (soldLines.isEmpty()) {
        co_return true;
    }
    QMap<qint64, RetailLine> lines = co_await linesBySerial(checkout);
    for (auto it = soldLines.cbegin(); it != soldLines.cend(); ++it) {
        const qint64 serial = it.key();
        const SoldLinePrice price = SoldLinePrice::of(it.value());
        // Stops at the first line without a usable price, since a catalogue price in its place
        // could change what the customer was charged.
        if (!price.known) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ invoice edit refused: line (serial %1) carries no "
                                        "unit_price, so its sold price cannot be restored")
                                        .arg(serial);
            co_return false;
        }
        // Less than half a cent apart counts as equal, which absorbs floating-point noise: 9.999
        // matches 10.00, 9.99 does not. It takes the snapshot as an argument so it can be asked
        // again after the retry.
        const auto matches = [&](const QMap<qint64, RetailLine>& now) {
            return now.contains(serial) &&
                   std::abs(now.value(serial).unitPrice - price.expectedBase()) < 0.005;
        };
        if (matches(lines)) {
            continue;
        }
        co_await applySoldPrice(checkout, serial, price);
        // The snapshot must be read again here; the old one still holds the price from before the
        // retry.
        lines = co_await linesBySerial(checkout);
        if (matches(lines)) {
            continue;
        }
        const QString shown = lines.contains(serial)
                                  ? QString::number(lines.value(serial).unitPrice)
                                  : QStringLiteral("null");
        qWarning().noquote() << QStringLiteral(
                                    "⚠️ invoice edit refused: line (serial %1) restored at %2 but "
                                    "sold at %3 — refusing rather than restating the charge")
                                    .arg(serial)
                                    .arg(shown)
                                    .arg(QString::number(price.expectedBase()));
        co_return false;
    }
    co_return true;
}

// Checks the quantities without a retry: the first line that is missing or differs refuses the
// restore.
QCoro::Task<bool> _verifyRestoredQuantities(RetailCheckout* checkout,
                                            QMap<qint64, QVariantMap> soldLines)
{
    if (soldLines.isEmpty()) {
        co_return true;
    }
    const QMap<qint64, RetailLine> lines = co_await linesBySerial(checkout);
    for (auto it = soldLines.cbegin(); it != soldLines.cend(); ++it) {
        const double expected = soldQuantity(it.value());
        // The tolerance is half a step of the fourth decimal, the precision soldQuantity works to,
        // so a real difference of 0.0001 is still caught.
        const bool holds = lines.contains(it.key()) &&
                           std::abs(lines.value(it.key()).quantity - expected) < 0.00005;
        if (!holds) {
            qWarning().noquote()
                << QStringLiteral("⚠️ invoice edit refused: line (serial %1) holds quantity %2 but "
                                  "was sold as %3")
                       .arg(it.key())
                       .arg(lines.contains(it.key())
                                ? qtyToString(lines.value(it.key()).quantity)
                                : QStringLiteral("null"))
                       .arg(qtyToString(expected));
            co_return false;
        }
    }
    co_return true;
}

// Puts the document-level values back: header, discount, shipping and shipment details. The return
// value is the surcharge found in the payments, which is not set on the document here but left to
// the caller.
QCoro::Task<double> restoreDocumentMoney(QVariantMap sale, QVariantList sellLines,
                                         bool includeShipping)
{
    RetailCheckout* doc = &RetailCheckout::instance();

    double linesSum = 0;
    double lineTax = 0;
    QSet<qint64> lineTaxIds;
    for (const QVariant& item : sellLines) {
        if (!isMap(item)) {
            continue;
        }
        const QVariantMap line = item.toMap();
        // Collected before the top-level test, so the taxes of child lines are also offered as
        // candidates for the shipping rate.
        if (const auto taxId = addcart::integer(line.value(QStringLiteral("tax_id")))) {
            lineTaxIds.insert(*taxId);
        }
        if (!isTopLevel(line)) {
            continue;
        }
        // An unreadable quantity counts as 0 here, so the line adds nothing to the sums.
        const double quantity = qtyParse(line.value(QStringLiteral("quantity")), 0);
        linesSum += SoldLinePrice::of(line).unitPrice * quantity;
        // item_tax is an amount per unit, hence the multiplication: 3 units with 0.50 each add
        // 1.50.
        lineTax += quantity * numberOr(line.value(QStringLiteral("item_tax")), 0);
    }

    // A key that is absent leaves the document's value alone, while a key without a readable
    // number passes on an empty one. The same holds for the class below.
    if (sale.contains(QStringLiteral("project_id"))) {
        const std::optional<qint64> project =
            addcart::integer(sale.value(QStringLiteral("project_id")));
        co_await doc->setProject(project);
    }
    if (sale.contains(QStringLiteral("class_id"))) {
        const std::optional<qint64> docClass =
            addcart::integer(sale.value(QStringLiteral("class_id")));
        co_await doc->setClass(docClass);
    }
    if (sale.contains(QStringLiteral("fc_currency"))) {
        const QVariant code = sale.value(QStringLiteral("fc_currency"));
        std::optional<QString> currency;
        if (code.isValid() && !code.isNull()) {
            currency = code.toString();
        }
        const std::optional<double> rate = addcart::number(sale.value(QStringLiteral("fc_rate")));
        co_await doc->setCurrency(currency, rate);
    }
    if (const std::optional<QString> note = documentNoteOf(sale)) {
        const QString noteText = *note;
        co_await doc->setSaleNote(noteText);
    }

    const double discount = numberOr(sale.value(QStringLiteral("discount_amount")), 0);
    const bool percentage =
        sale.value(QStringLiteral("discount_type")).toString() == QStringLiteral("percentage");
    if (discount > 0) {
        // The document keeps its discount as a percentage, so a fixed amount is converted: 15 off
        // lines worth 150 becomes 10 %. Lines worth nothing give 0 instead of a division by zero.
        const double pct = percentage ? discount : (linesSum > 0 ? discount / linesSum * 100 : 0);
        doc->restoredDisc1Pct = std::clamp(pct, 0.0, 100.0);
    }

    double surcharge = 0;
    // A split payment can carry a surcharge on several payment lines, so they are added up.
    for (const QVariant& p : sale.value(QStringLiteral("payment_lines")).toList()) {
        if (isMap(p)) {
            surcharge += numberOr(p.toMap().value(QStringLiteral("surcharge")), 0);
        }
    }

    const double shippingCharge = numberOr(sale.value(QStringLiteral("shipping_charges")), 0);
    if (shippingCharge > 0 && includeShipping) {
        const double discountMoney = percentage ? discount * linesSum / 100 : discount;
        const double finalTotal = numberOr(sale.value(QStringLiteral("final_total")), 0);
        const double shippingTax =
            finalTotal - (linesSum - discountMoney + shippingCharge + lineTax + surcharge);
        const double shippingPct = shippingTax / shippingCharge * 100;
        std::optional<TaxRateInfo> rate;
        // A remainder outside this range is not taken for a tax, and shipping is then set as
        // untaxed. The catalogue is loaded here because this function does not rely on a restore
        // having run before it.
        if (shippingPct > 0 && shippingPct <= 16) {
            co_await TaxCatalog::instance().load();
            const std::optional<qint64> preferred =
                addcart::integer(sale.value(QStringLiteral("shipping_tax_id")));
            // Looks for a catalogue rate that yields this tax on this charge, given the sale's own
            // shipping tax id and the ids seen on the lines.
            rate = invoice_doc_totals::rateProducing(preferred, lineTaxIds, shippingCharge,
                                                     shippingTax);
        }
        if (rate) {
            const std::optional<qint64> taxId(rate->id);
            const std::optional<double> taxPct(rate->percent);
            co_await doc->setShipping(shippingCharge, taxId, taxPct);
        } else {
            // An explicit 0 % keeps it untaxed (the charge alone would take the default rate).
            const std::optional<qint64> noRate;
            const std::optional<double> untaxed(0.0);
            co_await doc->setShipping(shippingCharge, noRate, untaxed);
        }
    }

    const auto text = [&sale](const char* key) {
        return cleanText(sale.value(QString::fromLatin1(key)));
    };
    // Keeps the part before the "T" of a date with a time; a plain date passes through unchanged.
    const QString expected = text("expected_delivery_date").section(QLatin1Char('T'), 0, 0);
    const QString bol = text("shipping_bol_number");
    const QString carrier = text("shipping_details");
    const QString carrierCode = text("shipping_carrier_code");
    const QString deliveredTo = text("delivered_to");
    const QString status = text("shipping_status");
    const QString tracking = text("shipping_tracking_number");
    // Set on every call, even when shipping was left out above; details the sale does not have are
    // passed as empty texts.
    co_await doc->setShipmentDetails(bol, carrier, carrierCode, deliveredTo, expected, status,
                                     tracking);
    co_return surcharge;
}
