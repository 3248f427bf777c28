#pragma once

// The sales document editor's decisions as plain functions: what a refresh passes to the
// totals, the memo the editor keeps in its slot, which saved document the slot holds, whether
// the document changed, what a discard asks and where it goes, what the veil and the keys say.
// The screen gathers the inputs; nothing here touches a widget or the slot.

#include <QMap>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

namespace editor_rules {

// A percent limited to 0..100.
double clampPct(double pct);
// The first discount typed as an amount, as a percent of the lines' sum: 0 when the sum is at
// most 0.005, else flat / sum × 100 limited to 0..100.
double disc1PctFromFlat(double flat, double lineSum);
// The surcharge percent the totals get: the percent for a card ("credit") settle or while an
// invoice is corrected, else 0.
double surchargeForTotals(const QString& method, double surchargePct, bool editingInvoice);
// The percent of a correction's saved card surcharge, derived once: some only when the stored
// surcharge is above 0, the percent now is exactly 0 and net + tax is above 0.
std::optional<double> derivedSurchargePct(double storedSurcharge, double surchargePct,
                                          double net, double tax);

// The values the editor keeps in its slot's memo.
struct EditorMemoValues {
    double disc1Pct = 0;
    double disc2Pct = 0;
    double disc1Flat = 0;
    bool amountsIncTax = false;
    bool incTaxChosen = false;
    QMap<qint64, QString> incTaxOwn; // serial → "inclusive" / "exclusive"
};
QVariantMap editorMemo(const EditorMemoValues& values);
// The three discounts of a memo (each 0 when missing or not a number).
EditorMemoValues discountsFromMemo(const QVariantMap& memo);
// The amounts-include-tax part of a memo: none unless `amountsIncTax` holds a bool; entries of
// `incTaxOwn` whose key is not an integer are skipped, any value but "inclusive" is "exclusive".
std::optional<EditorMemoValues> incTaxFromMemo(const QVariantMap& memo);

// Which saved document the slot holds ("inv:", "est:" or "pend:" and its id), or none.
std::optional<QString> openDocKey(const std::optional<QString>& editingInvoiceId, bool quoting,
                                  const std::optional<QString>& editingQuotationId,
                                  const std::optional<QString>& pendingInvoiceId);

// The document's signature: a stable JSON text of the store's document keys (`snapshot` may hold
// others; only document keys count) and two extras, the line warehouses and the form template.
QString docSignature(const QMap<QString, QVariant>& snapshot,
                     const QMap<qint64, qint64>& lineLocations,
                     std::optional<qint64> formTemplateId);

struct ChangeBaseline {
    std::optional<QString> openDocKey;
    std::optional<QString> signatureKey;
    std::optional<QString> savedSignature;
    std::optional<double> savedTotal;
};
// Whether a saved document differs from what was opened; `signature` is asked only when the
// totals do not already tell.
bool docChanged(const ChangeBaseline& base, double grandTotal,
                const std::function<QString()>& signature);

struct UnsavedInputs {
    bool editingEditor = false;
    bool hasLines = false;
    std::optional<QString> editingInvoiceId;
    std::optional<QString> editBaseId;
    std::optional<double> editBaseTotal;
    double grandTotal = 0;
};
bool hasUnsavedChanges(const UnsavedInputs& in, const std::function<bool()>& docChanged);

// What the slot holds, noted before a discard.
struct HeldDocument {
    std::optional<QString> editingInvoiceRef{};
    std::optional<QString> editingQuotationRef{};
    std::optional<QString> resumedHeldSaleRef{};
    std::optional<QString> fulfillingSalesOrderRef{};
    std::optional<QString> convertingQuotationRef{};
};
struct DiscardPlan {
    QString title;
    QString text;
    // The sub-tab shown after "Proceed"; none: the view stays.
    std::optional<QString> subTab;
};
DiscardPlan discardPlan(const HeldDocument& held);

// The noun of the veil ("sales order", "invoice INV-7", "quotation", "invoice").
QString veilNoun(bool salesOrder, const std::optional<QString>& editingInvoiceRef,
                 bool quoting);
// The veil's text: the carry-on line, or the opening line while activation runs.
QString veilText(const QString& noun, bool opening);

// What the charge key does with the present document.
enum class ChargeKey {
    nothing,
    saveQuotation,
    saveSalesOrder,
    chargeNew,
    chargeMore, // update of a correction in mode "charge_more"
    noChange,   // update of a correction in mode "no_change"
    refundHint, // nothing saved; the refund toast
};
struct KeyState {
    bool hasLines = false;
    bool saving = false;
    bool underDialog = false;
    bool quoting = false;
    bool ordering = false;
    bool editingInvoice = false;
    double moneyDelta = 0; // the correction's money difference
};
ChargeKey chargeKeyAction(const KeyState& s);
// The save key: as the charge key, but a correction also marked as a quotation saves nothing
// (`quotationCorrection` true) and a quotation saves the quotation.
ChargeKey saveKeyAction(const KeyState& s, bool* quotationCorrection);
// "Choose how to refund $0.01 — the options are on the right."
QString refundHint(double moneyDelta);

// The line table's height in a main column of `available` points: none (the table fills what is
// left and nothing scrolls) from 720 points up, else 62 % of it but at least 300.
std::optional<int> scrollingTableHeight(int available);

// The settle method keys after the location's methods are read: the default falls back to the
// first offered method when not offered; the chosen one to the default on an empty document.
std::pair<QString, QString> settleFallback(const QStringList& offeredKeys,
                                           const QString& defaultMethod,
                                           const QString& method, bool hasLines);

} // namespace editor_rules
