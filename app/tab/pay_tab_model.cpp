/*
 * Turns stored settings and cart data into the state behind a tender screen. Tender names come
 * from JSON text through enabledAccounts and customLabels, and setTenders joins them into lists.
 * The amount follows a second path: owedTotal computes it from its inputs alone, applyOwed copies
 * it into the model, and changeReturned, creditStep, payGate and okContinue then compare against
 * that balance, so a fresh total has to be applied before they are called. applyOwed does not set
 * amountCalculated; until the caller does, payGate answers Ignore.
 */
#include "tab/pay_tab_model.h"

#include "functions/common_functions.h"
#include "tab/register_totals.h"
#include "utils/money.h"

#include <QRegularExpression>

namespace {

// The match is exact: the number 2, the text "True", null and nested values all read as off.
bool enabledFlag(const OrderedJson& v)
{
    if (v.isBool()) {
        return v.toBool();
    }
    if (v.isInt()) {
        return v.parseInt() == 1;
    }
    if (v.isString()) {
        return v.toString() == QLatin1String("1") || v.toString() == QLatin1String("true");
    }
    return false;
}

// The multiplier that adds a line's tax: a product_tax of 10 gives 1.10. A line marked "inclusive"
// gives 1.0 whatever its product_tax says, since its price already holds the tax.
double taxFactor(const QVariantMap& lineMap)
{
    const QVariant type = lineMap.value(QStringLiteral("tax_type"));
    if (type.isValid() && !type.isNull() && type.toString() == QLatin1String("inclusive")) {
        return 1.0;
    }
    return 1.0 + RegisterTotals::parseLooseAmount(lineMap.value(QStringLiteral("product_tax"))) / 100.0;
}

// Compares the serial as text with each cartLineId and returns the first match, or null when there
// is none. The pointer leads into the caller's list, so it must not outlive that list or a change
// to it.
const CartLine* lineForSerial(const QList<CartLine>& lines, const QVariant& serial)
{
    const QString key = RegisterTotals::serialText(serial);
    for (const CartLine& line : lines) {
        if (QString::number(line.cartLineId) == key) {
            return &line;
        }
    }
    return nullptr;
}

} // namespace

QStringList PayTabModel::enabledAccounts(const QString& defaultPaymentAccounts)
{
    QStringList keys;
    if (defaultPaymentAccounts.trimmed().isEmpty()) {
        return keys;
    }
    const std::optional<OrderedJson> doc = OrderedJson::parse(defaultPaymentAccounts);
    if (!doc || !doc->isObject()) {
        return keys;
    }
    for (const OrderedJson::Member& m : doc->members()) {
        if (m.second.isObject() && enabledFlag(m.second.value(u"is_enabled"))) {
            keys << m.first;
        }
    }
    return keys;
}

QMap<QString, QString> PayTabModel::customLabels(const QString& customLabelsJson)
{
    QMap<QString, QString> labels;
    if (customLabelsJson.isEmpty()) {
        return labels;
    }
    const std::optional<OrderedJson> doc = OrderedJson::parse(customLabelsJson);
    if (!doc || !doc->isObject()) {
        return labels;
    }
    const OrderedJson& payments = doc->value(u"payments");
    if (!payments.isObject()) {
        return labels;
    }
    // Missing and null entries are skipped, but an entry of another type stops the loop and keeps
    // what was read so far: with text in 1, a number in 2 and text in 3, the result holds just the
    // first.
    for (int n = 1; n <= 7; ++n) {
        const QString key = QStringLiteral("custom_pay_%1").arg(n);
        const OrderedJson* v = payments.find(key);
        if (!v || v->isNull()) {
            continue;
        }
        if (!v->isString()) {
            break; // a label that is not text ends the reading
        }
        const QString label = v->toString().trimmed();
        if (!label.isEmpty()) {
            labels.insert(key, label);
        }
    }
    return labels;
}

// Without a custom label, "bank-transfer" becomes "Bank Transfer" and "paytm_qr" becomes
// "Paytm_qr", because the underscore belongs to the run. select() compares against labels spelled
// this way, so a change in the capitalising would break its matches.
QString PayTabModel::tenderLabel(const QString& key, const QMap<QString, QString>& custom)
{
    static const QRegularExpression customKey(QStringLiteral("^custom_pay_[1-7]$"));
    if (customKey.match(key).hasMatch() && custom.contains(key)) {
        return custom.value(key);
    }
    static const QRegularExpression runs(QStringLiteral("[A-Za-z0-9_]+|[^A-Za-z0-9_]+"));
    QString out;
    auto it = runs.globalMatch(key);
    while (it.hasNext()) {
        const QString run = it.next().captured(0);
        if (run.front().isLetterOrNumber() || run.front() == QLatin1Char('_')) {
            out += run.left(1).toUpper() + run.mid(1).toLower();
        } else {
            out += QLatin1Char(' ');
        }
    }
    return out.trimmed();
}

// Builds both lists side by side, so that index i means the same tender in paymentMethods and
// methodSelected. function, func and selectTile rely on that pairing.
void PayTabModel::setTenders(const QStringList& accountKeys, const QMap<QString, QString>& custom)
{
    QStringList methods;
    QList<bool> selected;
    for (const QString& key : accountKeys) {
        methods << tenderLabel(key, custom);
        selected << (key == QLatin1String("cash"));
    }
    methods << QStringLiteral("Credit");
    selected << false;
    paymentMethods = methods;
    methodSelected = selected;
}

double PayTabModel::taxedLineValue(const CartLine& line, const QVariantMap& lineMap,
                                   const QVariantList& lineMaps)
{
    return RegisterTotals::lineValue(line, lineMaps) * taxFactor(lineMap);
}

// Sums the taxed lines, then takes one of two routes. For an order already paid, the result is the
// difference from what was paid, and discount and tip stay zero. Otherwise a sum of 100 with 10
// percent off, 5 in points, a tip of 2 and shipping of 3 gives 100 - 10 - 5 + 2 + 3 = 90 before
// rounding.
PayTabModel::Owed PayTabModel::owedTotal(const OwedInputs& in)
{
    Owed out;
    out.discountType = in.discountType;
    const QString step = in.roundStep.isEmpty() ? QStringLiteral("0") : in.roundStep;
    double sum = 0;
    for (const QVariant& v : in.lineMaps) {
        const QVariantMap m = v.toMap();
        // A product map whose serial matches no cart line adds nothing to the owed side.
        if (const CartLine* line = lineForSerial(in.lines, m.value(QStringLiteral("product_sr_no")))) {
            sum += taxedLineValue(*line, m, in.lineMaps);
        }
    }
    if (in.alreadyPaid) {
        // Only the lines' difference: the paid side counts each paid line's price with its
        // modifiers per unit and its tax, as the owed side does.
        double paid = 0;
        for (const QVariant& v : in.lineMaps) {
            const QVariantMap m = v.toMap();
            const QVariant paidProduct = m.value(QStringLiteral("paid_product"));
            if (!paidProduct.isValid() || paidProduct.isNull()) {
                continue;
            }
            const CartLine* line = lineForSerial(in.lines, m.value(QStringLiteral("product_sr_no")));
            // A paid line that has left the cart still counts as paid, with its modifiers taken
            // once.
            const double quantity = line ? line->quantity : 1.0;
            // Only the modifiers are multiplied here; paid_product goes in as it stands. With
            // paid_product 20, modifiers 2, quantity 3 and 10 percent tax, the line adds (20 + 6)
            // * 1.1 = 28.6.
            paid += (RegisterTotals::parseLooseAmount(paidProduct) +
                     RegisterTotals::parseLooseModifierTotal(m.value(QStringLiteral("modifier_price"))) *
                         quantity) *
                    taxFactor(m);
        }
        // Floored at zero, so a cart now worth less than was paid leaves nothing owed instead of a
        // negative balance.
        const double a = std::max(0.0, sum - paid - in.returned);
        out.balance = CommonFunctions::roundingMethod(money::wire(a), step);
        return out;
    }
    // The percentage applies to the taxed sum, before points and earlier payments come off. Any
    // other discount type leaves the discount at zero.
    if (in.discountType == QLatin1String("percentage")) {
        out.discountAmount = sum * in.discountForDb / 100.0;
    } else if (in.discountType == QLatin1String("fixed")) {
        out.discountAmount = in.discountForDb;
    }
    double c = sum - out.discountAmount - in.redeemedPointsAmount;
    if (in.partialPaid) {
        c -= RegisterTotals::parseLooseAmount(in.partialPaidAmount);
    }
    out.tip = money::parseOrZero(in.tipText);
    // The floor comes after the tip and charges are added, so they can make up for an excess
    // discount: c at -5 with shipping of 8 leaves 3 to pay.
    const double e = std::max(0.0, c - in.returned + out.tip + in.shipping + in.packing);
    out.balance = CommonFunctions::roundingMethod(money::wire(e), step);
    return out;
}

// The test reads the model's own alreadyPaid, not the flag in OwedInputs, so the two must agree.
// For a paid order owedTotal returns zero discount and tip, and copying those would wipe the
// values already held.
void PayTabModel::applyOwed(const Owed& owed)
{
    balance = owed.balance;
    if (!alreadyPaid) {
        discountAmount = owed.discountAmount;
        discountType = owed.discountType;
        tipAmount = owed.tip;
    }
}

std::optional<double> PayTabModel::typedAmount() const
{
    const QString t = amountText.trimmed();
    if (t.isEmpty()) {
        return 0.0;
    }
    const std::optional<double> v = parseDoubleText(t);
    return v;
}

// Against a balance of 42.5, typing 50 gives a change of 7.5 and "paid", while 40 gives "0.00" and
// "partial". The difference is rounded to cents before the sign test, so a tiny floating-point
// remainder cannot turn an exact payment into a partial one.
QString PayTabModel::changeReturned()
{
    if (amountText.trimmed().isEmpty()) {
        changeText = QStringLiteral("0.00");
        paymentStatus = QStringLiteral("paid");
        return changeText;
    }
    const std::optional<double> typed = parseDoubleText(amountText.trimmed());
    if (!typed) {
        return changeText;
    }
    const double change = money::roundCents(*typed - balance);
    if (change >= 0) {
        changeText = money::wire(change);
        paymentStatus = QStringLiteral("paid");
    } else {
        changeText = QStringLiteral("0.00");
        paymentStatus = QStringLiteral("partial");
    }
    return changeText;
}

// Unlike changeReturned, this has no floor at zero and leaves paymentStatus alone: 40 typed
// against 42.5 gives -2.5.
void PayTabModel::amountSubmitted()
{
    if (const std::optional<double> typed = parseDoubleText(amountText.trimmed())) {
        changeText = money::wire(*typed - balance);
    }
}

// Sets the four mode flags from the name, so at most one is on, and any other name turns them all
// off. Credit sets out.method too, which makes it a write, while the Paytm names leave it unset.
// The selected tile is not touched here; function and selectTile do that.
PayTabModel::SelectOutcome PayTabModel::select(const QString& name)
{
    SelectOutcome out;
    const bool keepCardType = name == QLatin1String("Card");
    cashMode = name == QLatin1String("Cash");
    cardMode = name == QLatin1String("Card");
    paytmQrMode = name == QLatin1String("Paytm_qr");
    paytmLinkMode = name == QLatin1String("Paytm_link");
    if (!keepCardType) {
        cardType.clear();
    }
    if (name == QLatin1String("Cash")) {
        out.method = QStringLiteral("cash");
    } else if (name == QLatin1String("Card")) {
        out.method = QStringLiteral("card");
    } else if (name == QLatin1String("Credit")) {
        out.method = QString();
        out.credit = true;
    }
    return out;
}

// Looks the label up before changing anything, so an unknown name keeps the present selection. If
// two tenders share a label, the first is taken.
void PayTabModel::function(const QString& name)
{
    const int index = paymentMethods.indexOf(name);
    if (index < 0) {
        return;
    }
    for (int i = 0; i < methodSelected.size(); ++i) {
        methodSelected[i] = i == index;
    }
}

bool PayTabModel::func(const QString& label) const
{
    for (int i = 0; i < paymentMethods.size() && i < methodSelected.size(); ++i) {
        if (paymentMethods.at(i) == label && methodSelected.at(i)) {
            return true;
        }
    }
    return false;
}

// Works by position without a range check: an index that matches no tile, such as -1, leaves
// nothing selected.
void PayTabModel::selectTile(int index)
{
    for (int i = 0; i < methodSelected.size(); ++i) {
        methodSelected[i] = i == index;
    }
}

PayTabModel::CreditStep PayTabModel::creditStep() const
{
    // Zero has to be tested first, or an empty cart with no credit limit would pass the next test
    // as 0 <= 0 and be recorded.
    if (money::roundCents(balance) == 0) {
        return CreditStep::EmptyCart;
    }
    if (money::roundCents(balance) <= money::roundCents(creditLimit)) {
        return CreditStep::Record;
    }
    return CreditStep::NotEnough;
}

PayTabModel::PayGate PayTabModel::payGate() const
{
    if (!amountCalculated || tenderBusy) {
        return PayGate::Ignore;
    }
    const std::optional<double> typed = typedAmount();
    if (!typed) {
        return PayGate::Ignore;
    }
    // Both sides are compared in whole cents. A blank amount reads as 0, so with a balance due it
    // leads to the alert unless continueBelowTotal is set.
    if (money::roundCents(*typed) >= money::roundCents(balance) || continueBelowTotal) {
        return PayGate::Pay;
    }
    return PayGate::Alert;
}

// Does not pay by itself: it sets the flag that lets a later payGate call through below the total.
// When the credit falls short, the flag keeps its value.
bool PayTabModel::okContinue()
{
    if (money::roundCents(creditLimit) >= money::roundCents(balance)) {
        continueBelowTotal = true;
        return true;
    }
    return false;
}

// Copies the applied figures, so the tip is the one taken by applyOwed, not the text still in
// tipText.
DisplaySummary PayTabModel::displaySummary() const
{
    DisplaySummary s;
    s.discount = discountAmount;
    s.tip = tipAmount;
    s.shipping = shippingCharge;
    s.package = packingCharge;
    s.finalTotal = balance;
    s.currency = currencySymbol;
    return s;
}
