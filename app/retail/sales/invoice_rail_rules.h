#pragma once

// The settlement rail's decisions as plain functions: the balanced grid's rows, the totals card's
// rows, the document tiles, what the settlement card and the "When this is saved" card show and
// which preference a chip writes, and the action area per document kind. The screen gathers the
// inputs; nothing here touches a widget, the slot or the preference store.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace rail_rules {

// The kind of the open document, derived on every redraw in this order.
enum class DocKind {
    editing, // a saved invoice being corrected
    quoting, // an estimate
    ordering, // a sales order
    invoice, // an invoice to be charged
};
DocKind docKind(bool editingInvoice, bool quoting, bool ordering);
// Posting documents (an invoice to be charged or a correction) show the settlement and output
// cards; estimates and sales orders do not.
bool isPosting(DocKind kind);

// The balanced grid: the item count of each row for `n` items in at most `maxColumns` columns
// (rows = ⌈n / c⌉, per row = ⌈n / rows⌉, the last row takes what is left). No items: no rows.
QList<int> gridRows(int n, int maxColumns);

// Colour roles of the rail's texts and notices.
enum class Tone { normal, green, amber, red, grey, blue, primary };

// ---- totals card ---------------------------------------------------------------------------
struct TotalsInputs {
    double subtotal = 0;
    double discount1 = 0;
    double discount2 = 0;
    double shipping = 0;
    double taxable = 0;
    double surcharge = 0;
    double roundOff = 0;
    double total = 0;
    double quantity = 0;
    QString unitNoun = QStringLiteral("units");
    bool amountsIncTax = false;
    double disc1Pct = 0;
    double disc1Flat = 0;
    double disc2Pct = 0;
    double surchargePct = 0;
};
// One row of the totals card. `key` names it ("subtotal", "discount1", "discount2", "shipping",
// "taxable", "tax", "surcharge", "roundOff", "grandTotal"); the "tax" row is drawn by the tax
// breakdown and carries no texts here.
struct TotalsRow {
    QString key;
    QString label;
    QString value;
    Tone tone = Tone::normal;
    bool operator==(const TotalsRow&) const = default;
};
QList<TotalsRow> totalsRows(const TotalsInputs& in);
// A percent in the pattern "#,##0.#" ("2.5", "10", "1,250").
QString pctText(double pct);

// ---- document tiles -----------------------------------------------------------------------
struct TileInputs {
    double discount1 = 0;
    double discount2 = 0;
    double disc1Pct = 0;
    double disc2Pct = 0;
    double shipping = 0;
    // The seven shipment details: status, carrier, carrier code, tracking, bill of lading,
    // delivered to, expected date.
    QStringList shipment;
    QString shipStatusShort; // the status label's part before " — "; empty without a status
    QString carrier;
    qint64 payTermNumber = 0;
    QString payTermLabel;
    QString saleNote;
    bool hasProjects = false;
    QString projectLabel; // `_projectLabel`
    bool hasProject = false;
    bool hasClasses = false;
    QString classLabel; // `_classLabel`
    bool hasClass = false;
    QString formTemplateName;
    bool hasFormTemplate = false;
    qint64 billableCount = 0;
};
struct Tile {
    QString key; // "discount", "shipping", "terms", "note", "job", "class", "template", "time"
    QString label;
    QString icon;
    QString value;
    bool active = false;
    bool operator==(const Tile&) const = default;
};
QList<Tile> documentTiles(const TileInputs& in);
// `_shipmentRecorded`: any of the shipment details is not empty.
bool shipmentRecorded(const QStringList& shipment);
// `_shippingTileValue`: the amount (when above 0), the short status and the carrier, joined by
// " · "; "None" when there is none of them.
QString shippingTileValue(double shipping, const QString& statusShort, const QString& carrier);
// `_projectLabel` / `_classLabel`: "None" without an id, the listed label, or the prefix ("Job #",
// "Class #") and the id when the list does not hold it.
QString idLabel(std::optional<qint64> id, const std::optional<QString>& listedLabel,
                const QString& missingPrefix);

// ---- settlement card ----------------------------------------------------------------------
// Whether the settlement card shows, and its title.
bool showsSettlement(DocKind kind, double editMoneyDelta);
QString settlementTitle(DocKind kind);
// Whether the amber "On Account" chip follows the method chips.
bool offersOnAccount(DocKind kind);
// The line under the chips while "on_account" is chosen: none otherwise.
struct Note {
    QString text;
    Tone tone = Tone::normal;
    bool operator==(const Note&) const = default;
};
std::optional<Note> onAccountNote(const QString& method, bool walkIn, const QString& customerName);
// The card surcharge chips show only for "credit" on a new document.
bool showsSurchargeChips(const QString& method, DocKind kind);
// The surcharge presets in their order (0 reads "None").
QList<double> surchargePresets();

// ---- "When this is saved" card --------------------------------------------------------------
enum class Output { invoice, packageSlip, printPack, email, whatsApp, printLater, emailLater };
struct OutputChip {
    Output output;
    QString label;
    bool operator==(const OutputChip&) const = default;
};
// The chips of the card in their order: all seven for a new document, "Invoice" and "Package
// slip" while a saved invoice is corrected.
QList<OutputChip> outputChips(DocKind kind);
// The preference a toggled chip writes: "retail_print_a4" and "retail_print_slip" only when no
// saved invoice is edited, "retail_print_pack" always, none for the other four.
std::optional<QString> outputPreferenceKey(Output output, bool editingInvoice);

// ---- action area ----------------------------------------------------------------------------
// What a button runs.
enum class Action {
    none,
    charge,          // `_charge`
    splitPay,        // `_splitPay`
    saveQuotation,   // `_saveQuotation`
    saveSalesOrder,  // `_saveSalesOrder`
    savePending,     // `_savePending`
    saveAndNew,      // save and new
    duplicate,       // save and duplicate
    attach,          // attachments
    invoiceInstead,  // the slot's flags turn the document into an invoice
    discard,         // `_discardCart`
};
struct ActionInputs {
    DocKind kind = DocKind::invoice;
    bool saving = false;
    bool hasLines = false;
    QString method = QStringLiteral("on_account");
    QString totalText; // the total in `RetailFmt.money`
    bool openedForNewEstimate = false; // the editor's `quotation` flag
    bool pendingLoaded = false;
    std::optional<QString> heldRef;
    QString heldName;
    std::optional<QString> orderRef;      // the sales order being fulfilled
    std::optional<QString> estimateRef;   // the estimate being invoiced
};
struct ActionButton {
    QString label;
    QString icon;
    Action action = Action::none;
    bool enabled = false;
    bool operator==(const ActionButton&) const = default;
};
// The primary button (none while a saved invoice is corrected: its buttons are the correction's).
std::optional<ActionButton> primaryButton(const ActionInputs& in);
// The secondary buttons in their order, and the grid's column count.
QList<ActionButton> secondaryButtons(const ActionInputs& in);
int secondaryColumns(DocKind kind);
// The source banner of an invoice to be charged: its text, icon and tone; none when no source.
struct Banner {
    QString text;
    QString icon;
    Tone tone = Tone::normal;
    bool operator==(const Banner&) const = default;
};
std::optional<Banner> sourceBanner(const ActionInputs& in);
// The "Clear" button shows for an invoice to be charged that has lines and no source banner.
bool showsClear(const ActionInputs& in);

} // namespace rail_rules
