/*
 * Decides things for the invoice editor from plain values, without touching widgets or keeping
 * state between calls. It converts discounts and surcharges, packs editor settings into a memo and
 * reads them back, chooses the wording of prompts and settles what the charge and save keys do.
 * For unsaved changes, the document key and signature form a baseline that is later compared with
 * the open document, the total first and the costlier signature only if needed. Money comparisons
 * allow for half a cent, so rounding noise does not count as a change.
 */
#include "retail/sales/invoice_editor_rules.h"

#include "retail/sales/form_duplicate.h"
#include "retail/services/retail_fmt.h"


#include <algorithm>
#include <cmath>

namespace editor_rules {

namespace {

// Whether two totals differ by half a cent or more. Totals are sums of doubles, so 100.005 − 100
// lands a hair under 0.005; the comparison allows for that.
bool movedHalfCent(double a, double b)
{
    return std::abs(a - b) >= 0.005 - 1e-9;
}

} // namespace

double clampPct(double pct)
{
    return std::clamp(pct, 0.0, 100.0);
}

// A flat 15 on lines worth 60 gives 25 percent; a flat 80 would give 133.3 and is held at 100.
double disc1PctFromFlat(double flat, double lineSum)
{
    // Half a cent or less, including zero and negative sums, gives no discount. This also keeps
    // the division away from zero.
    if (lineSum <= 0.005) {
        return 0;
    }
    return clampPct(flat / lineSum * 100.0);
}

// On a new sale only the "credit" method carries the surcharge. An invoice being edited keeps it
// under any method, so switching methods does not drop it from the total.
double surchargeForTotals(const QString& method, double surchargePct, bool editingInvoice)
{
    return (method == QLatin1String("credit") || editingInvoice) ? surchargePct : 0.0;
}

std::optional<double> derivedSurchargePct(double storedSurcharge, double surchargePct,
                                          double net, double tax)
{
    // Recovers a percentage from a stored amount: 3.00 on net 90 plus tax 10 gives 3 percent. A
    // percentage already set wins, and a base of zero or less gives nothing.
    if (storedSurcharge > 0 && surchargePct == 0 && net + tax > 0) {
        return storedSurcharge / (net + tax) * 100.0;
    }
    return std::nullopt;
}

QVariantMap editorMemo(const EditorMemoValues& v)
{
    QVariantMap memo;
    memo.insert(QStringLiteral("disc1Pct"), v.disc1Pct);
    memo.insert(QStringLiteral("disc2Pct"), v.disc2Pct);
    memo.insert(QStringLiteral("disc1Flat"), v.disc1Flat);
    memo.insert(QStringLiteral("amountsIncTax"), v.amountsIncTax);
    // Written only when true; incTaxFromMemo() reads a missing entry as false.
    if (v.incTaxChosen) {
        memo.insert(QStringLiteral("incTaxChosen"), true);
    }
    QVariantMap own;
    for (auto it = v.incTaxOwn.cbegin(); it != v.incTaxOwn.cend(); ++it) {
        // Map keys have to be strings, so the serial is written as text and parsed again on
        // reading.
        own.insert(QString::number(it.key()), it.value());
    }
    memo.insert(QStringLiteral("incTaxOwn"), own);
    return memo;
}

namespace {

double numberIn(const QVariantMap& memo, const QString& key)
{
    const QVariant v = memo.value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    const bool numeric = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int
                         || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Float;
    return numeric && ok && std::isfinite(d) ? d : 0.0;
}

} // namespace

EditorMemoValues discountsFromMemo(const QVariantMap& memo)
{
    EditorMemoValues v;
    v.disc1Pct = numberIn(memo, QStringLiteral("disc1Pct"));
    v.disc2Pct = numberIn(memo, QStringLiteral("disc2Pct"));
    v.disc1Flat = numberIn(memo, QStringLiteral("disc1Flat"));
    return v;
}

std::optional<EditorMemoValues> incTaxFromMemo(const QVariantMap& memo)
{
    const QVariant flag = memo.value(QStringLiteral("amountsIncTax"));
    // Without a real boolean there is no stored choice, and the empty result keeps that apart from
    // a stored false.
    if (flag.typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    EditorMemoValues v;
    v.amountsIncTax = flag.toBool();
    const QVariant chosen = memo.value(QStringLiteral("incTaxChosen"));
    v.incTaxChosen = chosen.typeId() == QMetaType::Bool && chosen.toBool();
    const QVariant own = memo.value(QStringLiteral("incTaxOwn"));
    if (own.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = own.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool ok = false;
            const qint64 serial = it.key().toLongLong(&ok);
            // A key that is not a number is skipped and the remaining entries are still read.
            if (!ok) {
                continue;
            }
            // Anything other than "inclusive" is read as exclusive.
            v.incTaxOwn.insert(serial, it.value().toString() == QLatin1String("inclusive")
                                           ? QStringLiteral("inclusive")
                                           : QStringLiteral("exclusive"));
        }
    }
    return v;
}

std::optional<QString> openDocKey(const std::optional<QString>& editingInvoiceId, bool quoting,
                                  const std::optional<QString>& editingQuotationId,
                                  const std::optional<QString>& pendingInvoiceId)
{
    // The prefix keeps ids of different kinds apart: invoice 12 is "inv:12", estimate 12 is
    // "est:12". An edited invoice comes first, and while quoting a pending invoice is not
    // considered. A document with no saved id has no key.
    if (editingInvoiceId) {
        return QStringLiteral("inv:") + *editingInvoiceId;
    }
    if (quoting) {
        if (editingQuotationId && !editingQuotationId->isEmpty()) {
            return QStringLiteral("est:") + *editingQuotationId;
        }
        return std::nullopt;
    }
    if (pendingInvoiceId && !pendingInvoiceId->isEmpty()) {
        return QStringLiteral("pend:") + *pendingInvoiceId;
    }
    return std::nullopt;
}

QString docSignature(const QMap<QString, QVariant>& snapshot,
                     const QMap<qint64, qint64>& lineLocations,
                     std::optional<qint64> formTemplateId)
{
    QStringList locations;
    // QMap runs in key order, so the text does not depend on the order of insertion: 7 at 2 and 3
    // at 1 always give "3:1,7:2".
    for (auto it = lineLocations.cbegin(); it != lineLocations.cend(); ++it) {
        locations << QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value());
    }
    const QMap<QString, QVariant> extras{
        {QStringLiteral("lineLocations"), locations.join(QLatin1Char(','))},
        {QStringLiteral("template"),
         formTemplateId ? QString::number(*formTemplateId) : QString()}};
    return documentSignature(snapshot, extras);
}

bool docChanged(const ChangeBaseline& base, double grandTotal,
                const std::function<QString()>& signature)
{
    // The baseline counts only if it was taken for the document now open. Otherwise there is
    // nothing to compare with, and the answer is no change.
    if (!base.openDocKey || base.openDocKey != base.signatureKey || !base.savedSignature) {
        return false;
    }
    // A moved total settles it without building the signature, which also catches edits that leave
    // the total alone.
    if (base.savedTotal && movedHalfCent(grandTotal, *base.savedTotal)) {
        return true;
    }
    return signature() != *base.savedSignature;
}

bool hasUnsavedChanges(const UnsavedInputs& in, const std::function<bool()>& changed)
{
    if (!in.editingInvoiceId) {
        // A new document counts as unsaved once it has lines, except in an editor meant for
        // editing, whose invoice is not there yet.
        return !in.editingEditor && in.hasLines;
    }
    // The base total must belong to this same invoice.
    if (in.editBaseId != in.editingInvoiceId || !in.editBaseTotal) {
        return false;
    }
    if (movedHalfCent(in.grandTotal, *in.editBaseTotal)) {
        return true;
    }
    return changed();
}

DiscardPlan discardPlan(const HeldDocument& h)
{
    DiscardPlan plan;
    // The title and the text are chosen separately. Fulfilling an order or converting an estimate
    // keeps the general title but gets its own text and tab.
    if (h.editingInvoiceRef || h.editingQuotationRef) {
        plan.title = QStringLiteral("Cancel editing?");
    } else if (h.resumedHeldSaleRef) {
        plan.title = QStringLiteral("Cancel resume?");
    } else {
        plan.title = QStringLiteral("Clear this cart?");
    }
    if (h.editingInvoiceRef) {
        plan.text = QStringLiteral("Your changes are discarded; invoice ") + *h.editingInvoiceRef
                    + QStringLiteral(" stays exactly as it was on the server.");
        plan.subTab = QStringLiteral("invoices");
    } else if (h.editingQuotationRef) {
        plan.text = QStringLiteral("Your changes are discarded; estimate ")
                    + *h.editingQuotationRef + QStringLiteral(" stays exactly as it was.");
        plan.subTab = QStringLiteral("quotations");
    } else if (h.resumedHeldSaleRef) {
        plan.text = QStringLiteral("Nothing changes — held sale ") + *h.resumedHeldSaleRef
                    + QStringLiteral(" stays parked under Sales › Held.");
        plan.subTab = QStringLiteral("held");
    } else if (h.fulfillingSalesOrderRef) {
        plan.text = QStringLiteral("Nothing changes — order ") + *h.fulfillingSalesOrderRef
                    + QStringLiteral(" keeps its outstanding quantities.");
        plan.subTab = QStringLiteral("sales_orders");
    } else if (h.convertingQuotationRef) {
        plan.text = QStringLiteral("Nothing is invoiced — estimate ") + *h.convertingQuotationRef
                    + QStringLiteral(" stays open.");
        plan.subTab = QStringLiteral("quotations");
    } else {
        plan.text = QStringLiteral("All items in the cart are removed.");
    }
    return plan;
}

QString veilNoun(bool salesOrder, const std::optional<QString>& editingInvoiceRef, bool quoting)
{
    if (salesOrder) {
        return QStringLiteral("sales order");
    }
    if (editingInvoiceRef) {
        return QStringLiteral("invoice ") + *editingInvoiceRef;
    }
    return quoting ? QStringLiteral("quotation") : QStringLiteral("invoice");
}

QString veilText(const QString& noun, bool opening)
{
    return opening ? QStringLiteral("Opening this ") + noun + QStringLiteral("…")
                   : QStringLiteral("Click to carry on with this ") + noun;
}

ChargeKey chargeKeyAction(const KeyState& s)
{
    // Blocking during a save keeps a second key press from starting another one.
    if (!s.hasLines || s.saving || s.underDialog) {
        return ChargeKey::nothing;
    }
    if (s.quoting) {
        return ChargeKey::saveQuotation;
    }
    if (s.ordering) {
        return ChargeKey::saveSalesOrder;
    }
    if (!s.editingInvoice) {
        return ChargeKey::chargeNew;
    }
    // Within half a cent either way counts as no change: 12.50 charges more, 0.004 does nothing,
    // and -3.00 leads to the refund hint.
    if (s.moneyDelta > 0.005) {
        return ChargeKey::chargeMore;
    }
    if (s.moneyDelta >= -0.005) {
        return ChargeKey::noChange;
    }
    return ChargeKey::refundHint;
}

ChargeKey saveKeyAction(const KeyState& s, bool* quotationCorrection)
{
    if (quotationCorrection) {
        *quotationCorrection = false;
    }
    if (!s.hasLines || s.saving || s.underDialog) {
        return ChargeKey::nothing;
    }
    // Has to come before chargeKeyAction(), which tests quoting first and would answer
    // saveQuotation. The flag tells the caller why nothing was chosen.
    if (s.editingInvoice && s.quoting) {
        if (quotationCorrection) {
            *quotationCorrection = true;
        }
        return ChargeKey::nothing;
    }
    return chargeKeyAction(s);
}

QString refundHint(double moneyDelta)
{
    return QStringLiteral("Choose how to refund ") + RetailFmt::money(std::abs(moneyDelta))
           + QStringLiteral(" — the options are on the right.");
}

std::optional<int> scrollingTableHeight(int available)
{
    if (available >= 720) {
        return std::nullopt;
    }
    // 600 gives 372, while 400 would give 248 and is raised to 300. From 720 upwards no height is
    // set.
    return std::max(int(std::floor(0.62 * available)), 300);
}

std::pair<QString, QString> settleFallback(const QStringList& offeredKeys,
                                           const QString& defaultMethod, const QString& method,
                                           bool hasLines)
{
    QStringList allowed = offeredKeys;
    allowed << QStringLiteral("on_account");
    QString def = defaultMethod;
    // The default is replaced only if something is offered to replace it.
    if (!allowed.contains(def) && !offeredKeys.isEmpty()) {
        def = offeredKeys.first();
    }
    QString chosen = method;
    // A method that is no longer offered is changed only while the cart is empty. With cash
    // offered and cheque as both default and method, an empty cart gives cash and cash; with lines
    // the method stays cheque.
    if (!allowed.contains(chosen) && !hasLines) {
        chosen = def;
    }
    return {def, chosen};
}

} // namespace editor_rules
