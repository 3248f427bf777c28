/*
 * Turns the editor's draft into the JSON bodies that create or update a bill or a purchase order,
 * and says why a draft can't be saved yet. The builders do not repeat the checks in refusal, so it
 * has to be asked before them. All four bodies take their item rows from productLine, and the bill
 * bodies also take shipping and discount from purchaseTotals, fed by moneyInput. Create bodies
 * mostly leave empty fields out, while update bodies mostly send them as empty, 0 or null, so a
 * cleared field shows. The fingerprint for spotting edits is built from the update bodies.
 */
#include "retail/purchases/purchase_body.h"

#include "retail/purchases/purchase_discount.h"
#include "retail/services/location_pay_methods.h"
#include "utils/money.h"

#include <cmath>

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

OrderedJson idOrNull(const std::optional<qint64>& id)
{
    return id ? OrderedJson(*id) : OrderedJson();
}

// Offered lists send the choice or 0 (none); unoffered ones send nothing.
void offeredChoice(OrderedJson& body, const QString& key, bool offered,
                   const std::optional<qint64>& id)
{
    if (offered) {
        body.insert(key, OrderedJson(id.value_or(0)));
    }
}

OrderedJson expenseLinesOf(const PurchaseDraft& d)
{
    OrderedJson out = OrderedJson::array();
    for (const auto& line : d.filledExpenseLines()) {
        out.append(line->toJson());
    }
    return out;
}

// A term without a type counts in days.
QString termType(const PayTerm& t)
{
    return t.type.isEmpty() ? QStringLiteral("days") : t.type;
}

} // namespace

// Read from the typed text on each call, so it can't fall out of step with the field.
double PurchaseDraftLine::qty() const
{
    return purchase_discount::typedNumber(qtyText);
}

// Filled by position, so the order must match the fields of PurchaseMoneyLine.
PurchaseMoneyLine PurchaseDraftLine::money() const
{
    return {qty(),        purchase_discount::typedNumber(costText),
            discountType, discountAmount,
            taxRateId,    taxPct};
}

QString PurchaseDraft::dateIso() const
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Both parts are needed: "USD" with a rate of 0 still counts as home currency.
bool PurchaseDraft::fcActive() const
{
    return fcCode.trimmed().size() == 3 && fcRate > 0;
}

ExpenseLines PurchaseDraft::filledExpenseLines() const
{
    ExpenseLines out;
    // An order has no expense lines, whatever the draft still holds, so callers need no test of
    // their own.
    if (isPo) {
        return out;
    }
    for (const auto& line : expenseLines) {
        // Null pointers are dropped here, which lets the callers use each returned line without
        // checking it.
        if (line && expenseLineFilled(*line)) {
            out.append(line);
        }
    }
    return out;
}

PurchaseMoneyInput PurchaseDraft::moneyInput() const
{
    PurchaseMoneyInput in;
    for (const PurchaseDraftLine& line : lines) {
        in.lines.append(line.money());
    }
    in.discountText = discountText;
    in.discountIsPct = discountIsPct;
    in.shippingText = shippingText;
    in.shippingTaxId = shippingTaxId;
    in.shippingTaxPct = shippingTaxPct;
    // The whole list goes in, not the filled one, with isPo beside it.
    in.expenseLines = expenseLines;
    in.isPo = isPo;
    return in;
}

namespace purchase_body {

// The checks run in order and the first that fails gives the message, so the user sees one problem
// at a time. None means that no check failed. The incomplete load comes first because no other
// correction could make such a draft fit to save.
std::optional<QString> refusal(const PurchaseDraft& d)
{
    const QString kind = d.isPo ? QStringLiteral("purchase order") : QStringLiteral("bill");
    if (d.loadIncomplete) {
        return QStringLiteral("This ") + kind +
               QStringLiteral(" did not load in full, so it is not saved — saving it would replace "
                              "its lines with what is showing. Close it and open it again.");
    }
    if (d.supplierId.isEmpty()) {
        return QStringLiteral("Pick the vendor first.");
    }
    const ExpenseLines filled = d.filledExpenseLines();
    // For an order the filled list is empty, so it needs an item; a bill may consist of expense
    // lines alone.
    if (d.lines.isEmpty() && filled.isEmpty()) {
        return d.isPo ? QStringLiteral("Add at least one item.")
                      : QStringLiteral("Add a line on the Expenses or Items tab.");
    }
    for (const auto& line : filled) {
        if (!line->accountId) {
            return QStringLiteral("Every Expenses line needs an account.");
        }
    }
    for (const PurchaseDraftLine& line : d.lines) {
        const double qty = line.qty();
        if (qty <= 0) {
            return quoted(line.name) + QStringLiteral(" needs a quantity.");
        }
        const QString cost = line.costText.trimmed();
        // An empty cost is refused, but a cost of 0 passes, so a free item needs its 0 typed in.
        if (cost.isEmpty() || purchase_discount::typedNumber(cost) < 0) {
            return quoted(line.name) + (d.isPo ? QStringLiteral(" needs the expected unit cost.")
                                               : QStringLiteral(" needs the unit cost you paid."));
        }
        // Serials are counted only on a received bill's new lines. A line that already has a
        // purchase_line_id is not counted again.
        if (!d.isPo && d.status == QLatin1String("received") && !line.purchaseLineId &&
            line.serialised) {
            // A quantity of 2.5 rounds to 3 and so asks for three serials.
            const qint64 units = qint64(std::round(qty)); // halves away from zero
            if (line.serials.size() != units) {
                return quoted(line.name) + QStringLiteral(" needs one serial per unit — ") +
                       QString::number(line.serials.size()) + QStringLiteral(" of ") +
                       QString::number(units) + QStringLiteral(" scanned.");
            }
        }
    }
    return std::nullopt;
}

// One row, the same for bills and orders. The draft is needed only for its kind and status, which
// decide about the serials at the end.
OrderedJson productLine(const PurchaseDraftLine& line, const PurchaseDraft& d)
{
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("product_id"), OrderedJson(line.productId));
    o.insert(QStringLiteral("variation_id"), OrderedJson(line.variationId));
    o.insert(QStringLiteral("quantity"), OrderedJson(line.qty()));
    o.insert(QStringLiteral("purchase_price"),
             OrderedJson(money::roundFour(purchase_discount::typedNumber(line.costText))));
    // Type and amount go together or not at all; an amount without a type is left out.
    if (line.discountAmount > 0 && !line.discountType.isEmpty()) {
        o.insert(QStringLiteral("discount_type"), OrderedJson(line.discountType));
        o.insert(QStringLiteral("discount_amount"), OrderedJson(line.discountAmount));
    }
    if (line.taxRateId) {
        o.insert(QStringLiteral("tax_rate_id"), OrderedJson(*line.taxRateId));
    }
    if (line.lineLocationId) {
        o.insert(QStringLiteral("line_location_id"), OrderedJson(*line.lineLocationId));
    }
    // Only a line that does not track stock has this key, and without a chosen account it carries
    // an empty text instead of being dropped.
    if (!line.tracksStock) {
        o.insert(QStringLiteral("expense_account_id"), line.expenseAccountId
                                                           ? OrderedJson(*line.expenseAccountId)
                                                           : OrderedJson(QString()));
    }
    const QString lot = line.lotText.trimmed();
    // On a saved serialised line the first serial takes the place of the typed lot. A new line
    // sends its typed lot here and its serials in the list below.
    if (line.serialised && line.purchaseLineId && !line.serials.isEmpty()) {
        o.insert(QStringLiteral("lot_number"), OrderedJson(line.serials.first()));
    } else if (!lot.isEmpty()) {
        o.insert(QStringLiteral("lot_number"), OrderedJson(lot));
    }
    if (line.mfgDate) {
        o.insert(QStringLiteral("mfg_date"), OrderedJson(line.mfgDate->toString(kDay)));
    }
    if (line.expDate) {
        o.insert(QStringLiteral("exp_date"), OrderedJson(line.expDate->toString(kDay)));
    }
    if (line.purchaseLineId) {
        o.insert(QStringLiteral("purchase_line_id"), OrderedJson(*line.purchaseLineId));
    }
    o.insert(QStringLiteral("description"), OrderedJson(line.descText.trimmed()));
    o.insert(QStringLiteral("class_id"), idOrNull(line.classId));
    o.insert(QStringLiteral("contact_id"), idOrNull(line.contactId));
    // A line marked billable but without a contact is sent as false.
    o.insert(QStringLiteral("billable"), OrderedJson(line.billable && line.contactId.has_value()));
    // The same conditions as for the count in refusal, except that the serialised flag is not
    // asked: what matters here is that there are serials.
    if (!d.isPo && d.status == QLatin1String("received") && !line.purchaseLineId &&
        !line.serials.isEmpty()) {
        OrderedJson serials = OrderedJson::array();
        for (const QString& s : line.serials) {
            serials.append(OrderedJson(s));
        }
        o.insert(QStringLiteral("serials"), serials);
    }
    return o;
}

OrderedJson productLines(const PurchaseDraft& d)
{
    OrderedJson out = OrderedJson::array();
    for (const PurchaseDraftLine& line : d.lines) {
        out.append(productLine(line, d));
    }
    return out;
}

OrderedJson createBill(const PurchaseDraft& d, bool allowDuplicate)
{
    const PurchaseTotals t = purchaseTotals(d.moneyInput());
    OrderedJson b = OrderedJson::object();
    b.insert(QStringLiteral("contact_id"), OrderedJson(d.supplierId));
    b.insert(QStringLiteral("location_id"), OrderedJson(d.locationId));
    b.insert(QStringLiteral("status"), OrderedJson(d.status));
    // An invalid date gives an empty text, and the key is then left out.
    if (const QString date = d.dateIso(); !date.isEmpty()) {
        b.insert(QStringLiteral("transaction_date"), OrderedJson(date));
    }
    if (const QString ref = d.refNo.trimmed(); !ref.isEmpty()) {
        b.insert(QStringLiteral("ref_no"), OrderedJson(ref));
    }
    // The key appears only when duplicates are allowed; it is not sent as false.
    if (allowDuplicate) {
        b.insert(QStringLiteral("allow_duplicate_ref"), OrderedJson(true));
    }
    if (const QString notes = d.notes.trimmed(); !notes.isEmpty()) {
        b.insert(QStringLiteral("additional_notes"), OrderedJson(notes));
    }
    b.insert(QStringLiteral("shipping_charges"), OrderedJson(money::wire(t.shipping)));
    if (d.shippingTaxId) {
        b.insert(QStringLiteral("shipping_tax_rate_id"), OrderedJson(*d.shippingTaxId));
    }
    // Means little without the type beside it: 10 is ten percent or a fixed 10.
    b.insert(QStringLiteral("discount_amount"), OrderedJson(money::wire(t.discountEntered)));
    b.insert(QStringLiteral("discount_type"),
             OrderedJson(d.discountIsPct ? QStringLiteral("percentage") : QStringLiteral("fixed")));
    b.insert(QStringLiteral("products"), productLines(d));
    // Left out when no line is filled, whereas updateBill sends an empty array.
    if (!d.filledExpenseLines().isEmpty()) {
        b.insert(QStringLiteral("account_lines"), expenseLinesOf(d));
    }
    if (const QString details = d.shippingDetails.trimmed(); !details.isEmpty()) {
        b.insert(QStringLiteral("shipping_details"), OrderedJson(details));
    }
    // A bill on credit carries no payment key. With any other method it gets an array of one row,
    // built with the bill's grand total.
    if (d.payMethod != QLatin1String("on_credit")) {
        OrderedJson payment = OrderedJson::array();
        payment.append(OrderedJson::fromVariant(
            purchasePaymentRow(d.payMethod, d.payFromId, d.payRef, t.grand).toVariantMap()));
        b.insert(QStringLiteral("payment"), payment);
    }
    if (d.projectId) {
        b.insert(QStringLiteral("project_id"), OrderedJson(*d.projectId));
    }
    if (d.classId) {
        b.insert(QStringLiteral("class_id"), OrderedJson(*d.classId));
    }
    // A term of 0 days is due on receipt and is expressed by leaving both keys out.
    if (d.payTerm.number > 0) {
        b.insert(QStringLiteral("pay_term_number"), OrderedJson(d.payTerm.number));
        b.insert(QStringLiteral("pay_term_type"), OrderedJson(termType(d.payTerm)));
    }
    if (d.fcActive()) {
        b.insert(QStringLiteral("foreign_currency"), OrderedJson(d.fcCode));
        b.insert(QStringLiteral("exchange_rate"), OrderedJson(d.fcRate));
    }
    return b;
}

// Sends the item and expense lists whole, not just the changes, which is why refusal stops a draft
// that loaded only in part.
OrderedJson updateBill(const PurchaseDraft& d)
{
    const PurchaseTotals t = purchaseTotals(d.moneyInput());
    OrderedJson b = OrderedJson::object();
    // The stamp the draft was loaded with, passed back unchanged and only if there was one.
    if (!d.loadedUpdatedAt.isEmpty()) {
        b.insert(QStringLiteral("expected_updated_at"), OrderedJson(d.loadedUpdatedAt));
    }
    if (const QString date = d.dateIso(); !date.isEmpty()) {
        b.insert(QStringLiteral("transaction_date"), OrderedJson(date));
    }
    b.insert(QStringLiteral("status"), OrderedJson(d.status));
    if (!d.supplierId.isEmpty()) {
        b.insert(QStringLiteral("contact_id"), OrderedJson(d.supplierId));
    }
    // Sent even when empty, unlike in createBill, so that removing the number or the notes reaches
    // the body.
    b.insert(QStringLiteral("ref_no"), OrderedJson(d.refNo.trimmed()));
    b.insert(QStringLiteral("additional_notes"), OrderedJson(d.notes.trimmed()));
    b.insert(QStringLiteral("discount_amount"), OrderedJson(t.discountEntered));
    b.insert(QStringLiteral("discount_type"),
             OrderedJson(d.discountIsPct ? QStringLiteral("percentage") : QStringLiteral("fixed")));
    b.insert(QStringLiteral("shipping_charges"), OrderedJson(t.shipping));
    b.insert(QStringLiteral("shipping_details"), OrderedJson(d.shippingDetails.trimmed()));
    if (d.shippingTaxId) {
        b.insert(QStringLiteral("shipping_tax_rate_id"), OrderedJson(*d.shippingTaxId));
    }
    offeredChoice(b, QStringLiteral("project_id"), d.projectsOffered, d.projectId);
    offeredChoice(b, QStringLiteral("class_id"), d.classesOffered, d.classId);
    // The number is always there, with a negative one raised to 0; the type joins it only above 0.
    b.insert(QStringLiteral("pay_term_number"), OrderedJson(qMax(0, d.payTerm.number)));
    if (d.payTerm.number > 0) {
        b.insert(QStringLiteral("pay_term_type"), OrderedJson(termType(d.payTerm)));
    }
    // An empty code marks a bill without an active foreign currency, and the rate is then left
    // out.
    b.insert(QStringLiteral("foreign_currency"), OrderedJson(d.fcActive() ? d.fcCode : QString()));
    if (d.fcActive()) {
        b.insert(QStringLiteral("exchange_rate"), OrderedJson(d.fcRate));
    }
    b.insert(QStringLiteral("products"), productLines(d));
    b.insert(QStringLiteral("account_lines"), expenseLinesOf(d));
    return b;
}

// Leaner than a bill: no status, totals, payment, currency or expense lines, but an expected
// delivery date.
OrderedJson createOrder(const PurchaseDraft& d)
{
    OrderedJson b = OrderedJson::object();
    b.insert(QStringLiteral("contact_id"), OrderedJson(d.supplierId));
    b.insert(QStringLiteral("location_id"), OrderedJson(d.locationId));
    if (const QString date = d.dateIso(); !date.isEmpty()) {
        b.insert(QStringLiteral("transaction_date"), OrderedJson(date));
    }
    if (const QString ref = d.refNo.trimmed(); !ref.isEmpty()) {
        b.insert(QStringLiteral("ref_no"), OrderedJson(ref));
    }
    if (const QString notes = d.notes.trimmed(); !notes.isEmpty()) {
        b.insert(QStringLiteral("additional_notes"), OrderedJson(notes));
    }
    // A choice of 0 means none and is dropped here, as is a missing one.
    if (d.projectId && *d.projectId > 0) {
        b.insert(QStringLiteral("project_id"), OrderedJson(*d.projectId));
    }
    if (d.classId && *d.classId > 0) {
        b.insert(QStringLiteral("class_id"), OrderedJson(*d.classId));
    }
    if (d.expectedDelivery) {
        b.insert(QStringLiteral("expected_delivery_date"),
                 OrderedJson(d.expectedDelivery->toString(kDay)));
    }
    if (d.payTerm.number > 0) {
        b.insert(QStringLiteral("pay_term_number"), OrderedJson(d.payTerm.number));
        b.insert(QStringLiteral("pay_term_type"), OrderedJson(termType(d.payTerm)));
    }
    b.insert(QStringLiteral("products"), productLines(d));
    return b;
}

OrderedJson updateOrder(const PurchaseDraft& d)
{
    OrderedJson b = OrderedJson::object();
    b.insert(QStringLiteral("contact_id"), OrderedJson(d.supplierId));
    if (const QString date = d.dateIso(); !date.isEmpty()) {
        b.insert(QStringLiteral("transaction_date"), OrderedJson(date));
    }
    b.insert(QStringLiteral("ref_no"), OrderedJson(d.refNo.trimmed()));
    b.insert(QStringLiteral("additional_notes"), OrderedJson(d.notes.trimmed()));
    // The key is always present, so taking the date away shows as a null.
    b.insert(QStringLiteral("expected_delivery_date"),
             d.expectedDelivery ? OrderedJson(d.expectedDelivery->toString(kDay)) : OrderedJson());
    b.insert(QStringLiteral("pay_term_number"), OrderedJson(qMax(0, d.payTerm.number)));
    b.insert(QStringLiteral("pay_term_type"),
             d.payTerm.number > 0 ? OrderedJson(termType(d.payTerm)) : OrderedJson());
    offeredChoice(b, QStringLiteral("project_id"), d.projectsOffered, d.projectId);
    offeredChoice(b, QStringLiteral("class_id"), d.classesOffered, d.classId);
    b.insert(QStringLiteral("products"), productLines(d));
    return b;
}

// Two equal texts mean that nothing the update would send has changed. The terms id is added by
// hand because the bodies carry only the number and type: two named terms of 30 days would
// otherwise look alike. A draft field that is in neither, such as locationId or payMethod, goes
// unnoticed here.
QString editFingerprint(const PurchaseDraft& d)
{
    const OrderedJson update = d.isPo ? updateOrder(d) : updateBill(d);
    const QString terms = d.payTerm.termsId ? QString::number(*d.payTerm.termsId) : QString();
    return update.toJson() + QLatin1Char('|') + terms;
}

// Lines, filled expenses, the vendor, the number and the notes count as work. A changed date, pay
// method or term alone does not, nor does a reference or note of blanks.
bool newDocumentHasWork(const PurchaseDraft& d)
{
    return !d.lines.isEmpty() || !d.filledExpenseLines().isEmpty() || !d.supplierId.isEmpty() ||
           !d.refNo.trimmed().isEmpty() || !d.notes.trimmed().isEmpty();
}

} // namespace purchase_body
