/*
 * Holds the state of a split payment and works out amounts, refusals and final payment lines
 * without touching a widget. A split runs from setType() and createLegs() through selectLeg(), the
 * method, tip and payment entries and payRefusal() to payCash() or payCard(); finishLines() then
 * turns the paid legs into payment lines, and record() saves the split for restore(). The legs are
 * JSON objects, so what is shown and what is stored is one structure, and `splitPayStatus` in a
 * leg locks it against edits. Leg ids tie Items units to legs, while `selectedLeg` is a position
 * in the list.
 */
#include "tab/split_model.h"

#include "functions/cloud_tenders.h"
#include "tab/pay_tab_model.h"
#include "tab/register_totals.h"
#include "utils/money.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString cents(double v)
{
    return money::wire(v);
}

// Leg amounts are text when this model writes them but may be numbers in a restored record, so
// both forms are read.
double num(const QJsonValue& v)
{
    return v.isDouble() ? v.toDouble() : money::parseOrZero(v.toString());
}

bool isPaid(const QJsonObject& leg)
{
    return leg.value(QStringLiteral("splitPayStatus")).toBool();
}

const QStringList kCardKeys{QStringLiteral("credit_card_no"),        QStringLiteral("credit_card_type"),
                            QStringLiteral("account_type"),          QStringLiteral("approval_code"),
                            QStringLiteral("credit_transaction_id"), QStringLiteral("response_id"),
                            QStringLiteral("payment_response_id"),   QStringLiteral("bank_account_number")};

} // namespace

QList<SplitModel::Source> SplitModel::sources(const QVariantList& lineMaps, const QList<CartLine>& lines)
{
    QList<Source> out;
    for (const QVariant& v : lineMaps) {
        const QVariantMap m = v.toMap();
        const QString serial = RegisterTotals::serialText(m.value(QStringLiteral("product_sr_no")));
        const CartLine* found = nullptr;
        for (const CartLine& line : lines) {
            if (QString::number(line.cartLineId) == serial) {
                found = &line;
                break;
            }
        }
        if (!found) {
            continue;
        }
        Source s;
        s.serial = serial;
        s.name = m.value(QStringLiteral("product_name")).toString();
        const double q = found->quantity;
        // A fractional or single quantity is one unit: 3 gives 3 units, 2.5 gives 1 and 1 gives 1.
        s.units = (q >= 2 && std::floor(q) == q) ? int(q) : 1;
        s.value = PayTabModel::taxedLineValue(*found, m, lineMaps);
        out << s;
    }
    return out;
}

QList<SplitModel::Unit> SplitModel::unitsFor(const QList<Source>& sources)
{
    QList<Unit> out;
    for (const Source& s : sources) {
        for (int k = 1; k <= s.units; ++k) {
            Unit u;
            u.item.productName = s.units < 2 ? s.name : s.name + QLatin1Char(' ') + QString::number(k);
            u.serial = s.serial;
            out << u;
        }
    }
    return out;
}

QStringList SplitModel::legMethods(QStringList methods)
{
    methods.removeAll(QStringLiteral("Credit"));
    return methods;
}

// The zero tip must stay the text "0.0", because selectLeg() compares with exactly that to show an
// empty tip field.
QJsonObject SplitModel::newLeg(int id, const QString& amount)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("amount"), amount},
                       {QStringLiteral("percent"), QStringLiteral("0.0")},
                       {QStringLiteral("tip"), QStringLiteral("0.0")},
                       {QStringLiteral("change"), QStringLiteral("0.0")},
                       {QStringLiteral("isSelected"), false},
                       {QStringLiteral("splitPayStatus"), false}};
}

std::optional<QString> SplitModel::setType(const QString& type)
{
    if (!paymentLines.isEmpty() || anyPaid()) {
        return kCantClear;
    }
    // clear() sets the type back to kSelectType, so the new type has to be stored after it. The
    // units stay as they are, with the leg numbers already given to them.
    clear();
    splitType = type;
    return std::nullopt;
}

std::optional<QString> SplitModel::clear()
{
    if (anyPaid()) {
        return kCantClear;
    }
    splitType = kSelectType;
    splitNumberText.clear();
    splitCount = 0;
    legs.clear();
    legSelected = false;
    selectedLeg = 0;
    return std::nullopt;
}

std::optional<QString> SplitModel::createLegs()
{
    if (anyPaid()) {
        return kCantClear;
    }
    if (splitType == kSelectType) {
        return kPleaseSelectType;
    }
    const QString typed = splitNumberText.trimmed();
    bool ok = typed.isEmpty();
    const int n = typed.isEmpty() ? 0 : typed.toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    legs.clear();
    legSelected = false;
    selectedLeg = 0;
    splitCount = std::max(0, n);
    // Even: every leg the same share to cents, the last one the cents left over, so the legs
    // add up to the total.
    const double share = n > 0 ? money::roundCents(total / n) : 0;
    for (int k = 1; k <= n; ++k) {
        QString amount = QStringLiteral("0.0");
        if (splitType == QLatin1String("Even")) {
            // A total of 10.00 over 3 legs gives a share of 3.33; the last leg takes 10.00 - 3.33
            // * 2 = 3.34.
            amount = k < n ? cents(share) : cents(total - share * (n - 1));
        }
        legs << newLeg(k, amount);
    }
    // Items legs start at 0.0 and take their value at once from units whose number matches the
    // leg's id, which may be left from an earlier split.
    if (splitType == QLatin1String("Items")) {
        recomputeItems();
    }
    return std::nullopt;
}

bool SplitModel::setPercent(int leg, const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{0,3}$"));
    // Empty text passes the pattern and counts as 0 percent, so the field can be emptied while
    // typing.
    if (leg < 0 || leg >= legs.size() || isPaid(legs[leg]) || !digits.match(text).hasMatch() ||
        text.toInt() > 100) {
        return false;
    }
    legs[leg].insert(QStringLiteral("percent"), text);
    // With a total of 80.00, "25" gives 20.00. The other legs are not adjusted; payRefusal()
    // checks the sum later.
    legs[leg].insert(QStringLiteral("amount"), cents(total * money::parseOrZero(text) / 100.0));
    return true;
}

bool SplitModel::setLegAmount(int leg, const QString& text)
{
    if (leg < 0 || leg >= legs.size() || isPaid(legs[leg])) {
        return false;
    }
    // The text is kept as typed, even when it is no number; num() reads it later.
    legs[leg].insert(QStringLiteral("amount"), text);
    return true;
}

bool SplitModel::selectLeg(int leg)
{
    if (leg < 0 || leg >= legs.size() || isPaid(legs[leg])) {
        return false;
    }
    for (QJsonObject& l : legs) {
        l.insert(QStringLiteral("isSelected"), false);
    }
    legs[leg].insert(QStringLiteral("isSelected"), true);
    selectedLeg = leg;
    legSelected = true;
    const QString tip = legs[leg].value(QStringLiteral("tip")).toString();
    // A tip typed earlier on this leg comes back, and an untouched one leaves the field empty for
    // its placeholder.
    tipText = tip == QLatin1String("0.0") ? QString() : tip;
    dueText.clear();
    paymentText = legs[leg].value(QStringLiteral("amount")).toString();
    changeText.clear();
    return true;
}

void SplitModel::setUnits(const QList<SelectedProducts>& items)
{
    // Items are matched to units by position, so the chooser's list must keep the order of
    // `units`. The serials are not replaced, and surplus items are ignored.
    for (int i = 0; i < units.size() && i < items.size(); ++i) {
        units[i].item = items[i];
    }
    recomputeItems();
}

double SplitModel::itemsValue(int legNumber) const
{
    // `d` and `q` are the discount and the redeemed points as percentages of the subtotal: a fixed
    // 5.00 on 50.00 gives 10, points worth 2.50 give 5. A zero subtotal skips both divisions.
    double d = 0;
    if (discountType == QLatin1String("percentage")) {
        d = discountValue;
    } else if (discountType == QLatin1String("fixed") && subTotal != 0) {
        d = discountValue * 100.0 / subTotal;
    }
    const double q = subTotal != 0 ? redeemedPointsAmount * 100.0 / subTotal : 0;
    double sum = 0;
    for (const Unit& u : units) {
        if (u.item.row != legNumber) {
            continue;
        }
        const Source* line = nullptr;
        for (const Source& s : lineSources) {
            // The serial decides when the unit has one, since two cart lines can share a name. A
            // unit without a serial falls back to the name.
            if (!u.serial.isEmpty() ? s.serial == u.serial : s.name == u.item.productName) {
                line = &s;
                break;
            }
        }
        if (!line && u.serial.isEmpty()) {
            // A unit of a line of several: its name less the " k" suffix.
            const int blank = u.item.productName.lastIndexOf(QLatin1Char(' '));
            const QString bare = blank > 0 ? u.item.productName.left(blank) : QString();
            for (const Source& s : lineSources) {
                if (s.units >= 2 && s.name == bare) {
                    line = &s;
                    break;
                }
            }
        }
        if (line) {
            // A line worth 30.00 with 3 units, 10 percent discount and 5 percent points adds 30.00
            // * 0.85 / 3 = 8.50 per unit.
            sum += line->value * (1.0 - d / 100.0 - q / 100.0) / line->units;
        }
    }
    return sum;
}

void SplitModel::recomputeItems()
{
    if (splitType != QLatin1String("Items")) {
        return;
    }
    for (QJsonObject& leg : legs) {
        // A paid leg keeps the amount that was taken, whatever units are moved later.
        if (!isPaid(leg)) {
            leg.insert(QStringLiteral("amount"), cents(itemsValue(leg.value(QStringLiteral("id")).toInt())));
        }
    }
}

void SplitModel::selectMethod(const QString& name)
{
    for (int i = 0; i < methods.size() && i < methodSelected.size(); ++i) {
        methodSelected[i] = methods[i] == name;
    }
    if (name == QLatin1String("Card")) {
        cardMethod = true;
        paymentText = legs.isEmpty() || selectedLeg >= legs.size()
                          ? QString()
                          : legs[selectedLeg].value(QStringLiteral("amount")).toString();
        return;
    }
    cardType.clear();
    cardMethod = false;
    paymentText.clear();
}

bool SplitModel::methodChosen(const QString& name) const
{
    const int i = int(methods.indexOf(name));
    return i >= 0 && i < methodSelected.size() && methodSelected[i];
}

void SplitModel::toggleCardType(const QString& type)
{
    cardType = cardType == type ? QString() : type;
}

// Stores the tip on the leg before calling setPayment(), which reads it back for the change. A
// share of 20.00 with a tip of 3.00 makes the due amount and the payment both 23.00.
void SplitModel::setTip(const QString& text)
{
    if (!legSelected || selectedLeg >= legs.size() || isPaid(legs[selectedLeg])) {
        return;
    }
    tipText = text;
    legs[selectedLeg].insert(QStringLiteral("tip"), text);
    dueText = cents(chosenShare() + money::parseOrZero(text));
    setPayment(dueText);
}

void SplitModel::setPayment(const QString& text)
{
    paymentText = text;
    if (!legSelected || selectedLeg >= legs.size() || isPaid(legs[selectedLeg])) {
        return;
    }
    const double change = money::parseOrZero(text) - (chosenShare() + chosenTip());
    // A payment short of share and tip shows "0.0" instead of a negative change: 25.00 against
    // 23.00 gives 2.00, 20.00 gives "0.0". Rounding before the comparison keeps a floating-point
    // remainder from counting as short.
    changeText = money::roundCents(change) < 0 ? QStringLiteral("0.0") : cents(change);
    legs[selectedLeg].insert(QStringLiteral("change"), changeText);
}

double SplitModel::chosenShare() const
{
    return selectedLeg < legs.size() ? num(legs[selectedLeg].value(QStringLiteral("amount"))) : 0;
}

double SplitModel::chosenTip() const
{
    return selectedLeg < legs.size() ? num(legs[selectedLeg].value(QStringLiteral("tip"))) : 0;
}

std::optional<QString> SplitModel::payRefusal() const
{
    if (!legSelected || selectedLeg >= legs.size() || isPaid(legs[selectedLeg])) {
        // An empty text refuses without a message: there is no payable leg chosen, and the caller
        // shows no toast for it.
        return QString();
    }
    double sum = 0;
    for (const QJsonObject& leg : legs) {
        sum += num(leg.value(QStringLiteral("amount")));
    }
    // One cent of difference is let through, with 1e-9 for binary rounding: three legs of 3.33
    // pass against 10.00, a sum of 9.98 does not.
    if (std::abs(sum - total) > 0.01 + 1e-9) {
        return QStringLiteral("Please enter split amounts that add up to ") + currencySymbol +
               cents(total) + QLatin1Char('.');
    }
    if (cardMethod) {
        if (cardType.isEmpty()) {
            return kSelectCardType;
        }
        return std::nullopt;
    }
    const double due = money::roundCents(chosenShare() + chosenTip());
    if (money::roundCents(money::parseOrZero(paymentText)) < due) {
        return QStringLiteral("Please enter at least ") + currencySymbol + cents(due) +
               QStringLiteral(" for this split.");
    }
    return std::nullopt;
}

// Needs a valid chosen leg, which payRefusal() has checked. It writes no `method`, and
// finishLines() reads that absence as "cash".
void SplitModel::payCash()
{
    QJsonObject& leg = legs[selectedLeg];
    const double change = money::parseOrZero(paymentText) - (chosenShare() + chosenTip());
    leg.insert(QStringLiteral("amount"), cents(chosenShare()));
    leg.insert(QStringLiteral("tip"), cents(chosenTip()));
    leg.insert(QStringLiteral("change"), cents(std::max(0.0, change)));
    leg.insert(QStringLiteral("splitPayStatus"), true);
    legSelected = false;
}

void SplitModel::payCard(const QJsonObject& cardKeys, double tip, double surcharge,
                         std::optional<double> approved)
{
    const double share = chosenShare();
    double paidShare = share;
    // The tip is taken off the approved sum first. A share of 50.00 with 35.00 approved and a tip
    // of 5.00 leaves a paid share of 30.00 and a new leg of 20.00.
    if (approved && money::roundCents(*approved - tip) < money::roundCents(share)) {
        paidShare = money::roundCents(*approved - tip);
    }
    QJsonObject leg = legs[selectedLeg];
    leg.insert(QStringLiteral("amount"), cents(paidShare + surcharge));
    if (surcharge > 0 || cardKeys.value(QStringLiteral("bank_account_number")).toString() == QLatin1String("Global")) {
        leg.insert(QStringLiteral("surcharge"), cents(surcharge));
    }
    leg.insert(QStringLiteral("tip"), cents(tip));
    leg.insert(QStringLiteral("change"), QStringLiteral("0.0"));
    leg.insert(QStringLiteral("splitPayStatus"), true);
    leg.insert(QStringLiteral("method"), QStringLiteral("card"));
    for (auto it = cardKeys.begin(); it != cardKeys.end(); ++it) {
        leg.insert(it.key(), it.value());
    }
    legs[selectedLeg] = leg;
    if (paidShare < share) {
        int maxId = 0;
        for (const QJsonObject& l : legs) {
            maxId = std::max(maxId, l.value(QStringLiteral("id")).toInt());
        }
        // The new id is one above the highest in use, not the position, because units point to
        // legs by id. The paid leg sits before the insertion, so its index still holds.
        legs.insert(selectedLeg + 1, newLeg(maxId + 1, cents(share - paidShare)));
        // The tab draws no more rows than `splitCount`, so the added leg would stay hidden without
        // this.
        splitCount = int(legs.size());
        splitNumberText = QString::number(splitCount);
    }
    legSelected = false;
}

bool SplitModel::anyPaid() const
{
    for (const QJsonObject& leg : legs) {
        if (isPaid(leg)) {
            return true;
        }
    }
    return false;
}

bool SplitModel::allPaid() const
{
    if (legs.isEmpty()) {
        return false;
    }
    for (const QJsonObject& leg : legs) {
        if (!isPaid(leg)) {
            return false;
        }
    }
    return true;
}

bool SplitModel::partlyPaid() const
{
    return !allPaid() && anyPaid();
}

SplitModel::Finish SplitModel::finishLines() const
{
    Finish f;
    for (const QJsonObject& leg : legs) {
        if (!isPaid(leg)) {
            continue;
        }
        // The totals come from the leg itself, before any expansion into tenders, so a leg counts
        // once however many lines it yields.
        f.amounts += num(leg.value(QStringLiteral("amount")));
        f.tips += num(leg.value(QStringLiteral("tip")));
        f.change += num(leg.value(QStringLiteral("change")));
        const OrderedJson slot = OrderedJson::fromVariant(leg.toVariantMap());
        if (const std::optional<CloudTenders::List> expanded = CloudTenders::expandSplitSlot(slot)) {
            for (const OrderedJson& line : *expanded) {
                f.lines.append(QJsonObject::fromVariantMap(line.toVariant().toMap()));
            }
            continue;
        }
        QJsonObject line{{QStringLiteral("amount"), money::roundCents(num(leg.value(QStringLiteral("amount"))))},
                         {QStringLiteral("method"), leg.value(QStringLiteral("method")).toString(QStringLiteral("cash"))},
                         {QStringLiteral("tip"), cents(num(leg.value(QStringLiteral("tip"))))}};
        for (const QString& key : kCardKeys) {
            line.insert(key, leg.value(key).toVariant().toString());
        }
        line.insert(QStringLiteral("surcharge"), leg.contains(QStringLiteral("surcharge"))
                                                     ? leg.value(QStringLiteral("surcharge")).toVariant().toString()
                                                     : QStringLiteral("0.00"));
        f.lines.append(line);
    }
    return f;
}

QJsonObject SplitModel::record() const
{
    QJsonArray lines;
    for (const QJsonObject& leg : legs) {
        lines.append(leg);
    }
    QJsonArray items;
    QJsonArray serials;
    for (const Unit& u : units) {
        // The serials run parallel to the items: entry n of one belongs to entry n of the other,
        // and restore() relies on it.
        items.append(QJsonDocument::fromJson(u.item.toJson().toJson().toUtf8()).object());
        serials.append(u.serial);
    }
    return QJsonObject{{QStringLiteral("splitType"), splitType},
                       {QStringLiteral("splitLines"), lines},
                       {QStringLiteral("splitItems"),
                        QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact))},
                       {QStringLiteral("splitItemSerials"), serials}};
}

bool SplitModel::restore(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject rec = doc.object();
    if (!doc.isObject() || !rec.value(QStringLiteral("splitLines")).isArray()) {
        // Refusal comes before the first assignment, so a failed restore leaves the model as it
        // was and another stored text can be tried.
        return false;
    }
    splitType = rec.value(QStringLiteral("splitType")).toString(kSelectType);
    legs.clear();
    for (const QJsonValue& v : rec.value(QStringLiteral("splitLines")).toArray()) {
        legs << v.toObject();
    }
    splitCount = int(legs.size());
    splitNumberText = QString::number(splitCount);
    legSelected = false;
    selectedLeg = 0;
    const QString itemsText = rec.value(QStringLiteral("splitItems")).toString();
    if (!itemsText.isEmpty()) {
        const QJsonArray serials = rec.value(QStringLiteral("splitItemSerials")).toArray();
        const std::optional<OrderedJson> parsed = OrderedJson::parse(itemsText);
        if (parsed && parsed->isArray()) {
            // The units built from the cart are replaced just when the stored list parses; without
            // it they stand.
            units.clear();
            int i = 0;
            for (const OrderedJson& e : parsed->items()) {
                if (const std::optional<SelectedProducts> p = SelectedProducts::fromJson(e)) {
                    units << Unit{*p, i < serials.size() ? serials.at(i).toString() : QString()};
                }
                // The count advances for unreadable entries as well, which keeps the later units
                // on their own serials.
                ++i;
            }
        }
    }
    return true;
}
