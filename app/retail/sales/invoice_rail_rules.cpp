// The settlement rail's decisions: grid rows, totals rows, tiles, settlement and output cards,
// and the action area per document kind.
#include "retail/sales/invoice_rail_rules.h"

#include "retail/sales/sales_names.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_action_grid.h"

#include <QLocale>

#include <cmath>

namespace rail_rules {

// The first flag that is set wins, in the order editing, quoting, ordering. An open invoice
// therefore stays a correction even if `quoting` is also true, and with no flag set the document
// is a new invoice.
DocKind docKind(bool editingInvoice, bool quoting, bool ordering)
{
    if (editingInvoice) {
        return DocKind::editing;
    }
    if (quoting) {
        return DocKind::quoting;
    }
    if (ordering) {
        return DocKind::ordering;
    }
    return DocKind::invoice;
}

// Estimates and sales orders are the kinds that answer false.
bool isPosting(DocKind kind)
{
    return kind == DocKind::editing || kind == DocKind::invoice;
}

// Splits `n` tiles into row lengths, filling each row before the next. If the shape is three rows
// of three for n = 7, the result is 3, 3, 1; the last row takes what is left.
QList<int> gridRows(int n, int maxColumns)
{
    const ActionGridShape shape = actionGridShape(n, maxColumns);
    QList<int> rows;
    int left = n;
    for (int r = 0; r < shape.rows; ++r) {
        const int here = std::min(left, shape.perRow);
        rows.append(here);
        left -= here;
    }
    return rows;
}

QString pctText(double pct)
{
    // "#,##0.#": grouping, at most one decimal, none when it is zero.
    QLocale c(QLocale::English, QLocale::UnitedStates);
    // Formats with one fixed decimal and then trims it: 8.875 reads "8.9", and 1250 goes from
    // "1,250.0" to "1,250".
    QString text = c.toString(pct, 'f', 1);
    if (text.endsWith(QLatin1String(".0"))) {
        text.chop(2);
    }
    // A tiny negative value can round to "-0.0", which the trim above leaves as "-0"; the sign is
    // dropped so that no negative zero is shown.
    if (text == QLatin1String("-0")) {
        text = QStringLiteral("0");
    }
    return text;
}

namespace {
// The typographic minus sign U+2212, not the ASCII hyphen, so text searched for or compared with
// "-" will not match it.
const QString kMinus = QString(QChar(0x2212));
}

// Builds the rows from top to bottom in display order, each led by a key. Subtotal, taxable
// amount, tax and grand total are present for every sale; the others appear only when their amount
// calls for it, so a row has to be found by key and not by position. The amounts come ready-made
// in `in`; nothing is added up or checked here.
QList<TotalsRow> totalsRows(const TotalsInputs& in)
{
    QList<TotalsRow> rows;
    // With tax-inclusive amounts, a quantity formatted as 3 and the noun "items", this reads
    // "Subtotal incl. tax · 3 items".
    const QString subLabel = (in.amountsIncTax ? QStringLiteral("Subtotal incl. tax")
                                               : QStringLiteral("Subtotal"))
                             + QStringLiteral(" · ") + RetailFmt::qty(in.quantity)
                             + QLatin1Char(' ') + in.unitNoun;
    rows.append({QStringLiteral("subtotal"), subLabel, RetailFmt::money(in.subtotal)});
    if (in.discount1 > 0) {
        // A flat first discount has no rate to quote, so the percentage is left out of the label.
        // The row itself depends on the amount, so a rate that yields 0 shows no row.
        const QString label = in.disc1Flat > 0
                                  ? QStringLiteral("Discount 1")
                                  : QStringLiteral("Discount 1 (") + pctText(in.disc1Pct)
                                        + QStringLiteral("%)");
        rows.append({QStringLiteral("discount1"), label,
                     kMinus + RetailFmt::money(in.discount1), Tone::green});
    }
    if (in.discount2 > 0) {
        rows.append({QStringLiteral("discount2"),
                     QStringLiteral("Discount 2 (") + pctText(in.disc2Pct) + QStringLiteral("%)"),
                     kMinus + RetailFmt::money(in.discount2), Tone::green});
    }
    if (in.shipping > 0) {
        rows.append({QStringLiteral("shipping"), QStringLiteral("Shipping"),
                     QStringLiteral("+") + RetailFmt::money(in.shipping)});
    }
    rows.append({QStringLiteral("taxable"), QStringLiteral("Taxable amount"),
                 RetailFmt::money(in.taxable)});
    // This row carries only its key, with label and value empty. It marks the place of the tax
    // between the taxable amount and the surcharge.
    rows.append({QStringLiteral("tax"), QString(), QString()});
    if (in.surcharge > 0) {
        rows.append({QStringLiteral("surcharge"),
                     QStringLiteral("Card surcharge (") + pctText(in.surchargePct)
                         + QStringLiteral("%)"),
                     QStringLiteral("+") + RetailFmt::money(in.surcharge), Tone::amber});
    }
    // Rounding can go either way, hence the test against zero instead of "above zero". A positive
    // amount gets its "+" here; a negative one is passed to the money format as it is.
    if (in.roundOff != 0) {
        const QString value = in.roundOff > 0 ? QStringLiteral("+") + RetailFmt::money(in.roundOff)
                                              : RetailFmt::money(in.roundOff);
        rows.append({QStringLiteral("roundOff"), QStringLiteral("Round off"), value});
    }
    rows.append({QStringLiteral("grandTotal"), QStringLiteral("GRAND TOTAL"),
                 RetailFmt::money(in.total)});
    return rows;
}

// True as soon as one detail is not empty; an empty list gives false. Details are not trimmed, so
// a single space counts as recorded.
bool shipmentRecorded(const QStringList& shipment)
{
    for (const QString& detail : shipment) {
        if (!detail.isEmpty()) {
            return true;
        }
    }
    return false;
}

// Joins whichever parts exist, in the order charge, status, carrier. No charge with status
// "Packed" and carrier "Own van" gives "Packed · Own van"; "None" appears only when all three are
// missing.
QString shippingTileValue(double shipping, const QString& statusShort, const QString& carrier)
{
    QStringList parts;
    if (shipping > 0) {
        parts << RetailFmt::money(shipping);
    }
    if (!statusShort.isEmpty()) {
        parts << statusShort;
    }
    if (!carrier.isEmpty()) {
        parts << carrier;
    }
    return parts.isEmpty() ? QStringLiteral("None") : parts.join(QStringLiteral(" · "));
}

// A set id without a listed label is still shown by its number: id 7 with the prefix "Job #" gives
// "Job #7". "None" is kept for a missing id, so the two cases stay distinct.
QString idLabel(std::optional<qint64> id, const std::optional<QString>& listedLabel,
                const QString& missingPrefix)
{
    if (!id) {
        return QStringLiteral("None");
    }
    if (listedLabel) {
        return *listedLabel;
    }
    return missingPrefix + QString::number(*id);
}

// Each tile holds a key, a caption, an icon name, the value text and a flag for whether something
// is set. Job and class depend on the inputs, so there are six to eight tiles and their positions
// shift; use the key to find one.
QList<Tile> documentTiles(const TileInputs& in)
{
    QList<Tile> tiles;
    // Goes by the two rates, not the amounts. When either is above zero the tile shows both
    // amounts as one sum, so 10 and 5 appear as a discount of 15.
    const bool discounted = in.disc1Pct > 0 || in.disc2Pct > 0;
    tiles.append({QStringLiteral("discount"), QStringLiteral("DISCOUNT"), QStringLiteral("percent"),
                  discounted ? kMinus + RetailFmt::money(in.discount1 + in.discount2)
                             : QStringLiteral("None"),
                  discounted});
    // Shipment details count as well as the charge, so a free delivery with a recorded detail
    // still marks the tile as set.
    const bool recorded = shipmentRecorded(in.shipment);
    tiles.append({QStringLiteral("shipping"), QStringLiteral("SHIPPING"), QStringLiteral("truck"),
                  shippingTileValue(in.shipping, in.shipStatusShort, in.carrier),
                  in.shipping > 0 || recorded});
    // Zero and negative terms both read "On receipt"; `payTermLabel` is used from 1 upwards.
    tiles.append({QStringLiteral("terms"), QStringLiteral("TERMS"), QStringLiteral("calendar"),
                  in.payTermNumber < 1 ? QStringLiteral("On receipt") : in.payTermLabel,
                  in.payTermNumber > 0});
    tiles.append({QStringLiteral("note"), QStringLiteral("NOTE"), QStringLiteral("note"),
                  in.saleNote.isEmpty() ? QStringLiteral("None") : in.saleNote,
                  !in.saleNote.isEmpty()});
    if (in.hasProjects) {
        tiles.append({QStringLiteral("job"), QStringLiteral("JOB"), QStringLiteral("business"),
                      in.projectLabel, in.hasProject});
    }
    if (in.hasClasses) {
        tiles.append({QStringLiteral("class"), QStringLiteral("CLASS"), QStringLiteral("category"),
                      in.classLabel, in.hasClass});
    }
    tiles.append({QStringLiteral("template"), QStringLiteral("TEMPLATE"), QStringLiteral("grid"),
                  in.formTemplateName, in.hasFormTemplate});
    tiles.append({QStringLiteral("time"), QStringLiteral("TIME & COSTS"), QStringLiteral("hourglass"),
                  in.billableCount != 0 ? QString::number(in.billableCount) + QStringLiteral(" added")
                                        : QStringLiteral("Add…"),
                  in.billableCount > 0});
    return tiles;
}

bool showsSettlement(DocKind kind, double editMoneyDelta)
{
    if (kind == DocKind::invoice) {
        return true;
    }
    // The limit is half of 0.01, which keeps floating-point residue from opening the card: a
    // difference of 0.001 stays hidden and 0.01 shows it. A negative difference leaves nothing to
    // collect, so it hides the card too.
    return kind == DocKind::editing && editMoneyDelta > 0.005;
}

QString settlementTitle(DocKind kind)
{
    return kind == DocKind::editing ? QStringLiteral("Collect difference by")
                                    : QStringLiteral("Settlement");
}

// Estimates and orders answer true here as well, although `showsSettlement` hides the card for
// them.
bool offersOnAccount(DocKind kind)
{
    return kind != DocKind::editing;
}

// Only the on-account method has a note. The walk-in case is tested first because it is a warning
// and `customerName` is not used for it.
std::optional<Note> onAccountNote(const QString& method, bool walkIn, const QString& customerName)
{
    if (method != QLatin1String("on_account")) {
        return std::nullopt;
    }
    if (walkIn) {
        return Note{QStringLiteral("⚠ Select a customer — walk-ins cannot buy on account."),
                    Tone::amber};
    }
    return Note{QStringLiteral("Invoice posts as DUE for ") + customerName
                    + QStringLiteral(" and appears in Receivables."),
                Tone::grey};
}

// The method must be exactly "credit"; a correction never offers the chips, even when its
// difference is collected by that method.
bool showsSurchargeChips(const QString& method, DocKind kind)
{
    return method == QLatin1String("credit") && kind != DocKind::editing;
}

// A correction gets the first two chips only, the other kinds get all seven. The list order is the
// display order.
QList<OutputChip> outputChips(DocKind kind)
{
    QList<OutputChip> chips{
        {Output::invoice, QStringLiteral("Invoice")},
        {Output::packageSlip, QStringLiteral("Package slip")},
    };
    if (kind == DocKind::editing) {
        return chips;
    }
    chips.append({Output::printPack, QStringLiteral("Print pack")});
    chips.append({Output::email, QStringLiteral("Email")});
    chips.append({Output::whatsApp, QStringLiteral("WhatsApp")});
    chips.append({Output::printLater, QStringLiteral("Print Later")});
    chips.append({Output::emailLater, QStringLiteral("Email Later")});
    return chips;
}

// No key means the output has no stored preference under this function. While an invoice is being
// corrected, the invoice and package slip choices have none, so they stay apart from the ones used
// for new sales. The print pack key does not depend on `editingInvoice`.
std::optional<QString> outputPreferenceKey(Output output, bool editingInvoice)
{
    switch (output) {
    case Output::invoice:
        // The string is wrapped in an optional explicitly because the two branches of the
        // conditional need a common type, and `std::nullopt` and a plain string have none.
        return editingInvoice ? std::nullopt : std::optional<QString>(QStringLiteral("retail_print_a4"));
    case Output::packageSlip:
        return editingInvoice ? std::nullopt
                              : std::optional<QString>(QStringLiteral("retail_print_slip"));
    case Output::printPack:
        return QStringLiteral("retail_print_pack");
    default:
        return std::nullopt;
    }
}

// Chooses the one main button for the document kind; a correction has none. During a save the
// label changes to a progress text and the icon is blanked.
std::optional<ActionButton> primaryButton(const ActionInputs& in)
{
    // Needs at least one line and no save in progress, so a second press cannot start another save
    // while the first is running.
    const bool ready = !in.saving && in.hasLines;
    switch (in.kind) {
    case DocKind::editing:
        return std::nullopt;
    case DocKind::quoting:
        return ActionButton{in.saving ? QStringLiteral("Saving…")
                                      : sales_names::estimateSaveLabel(false, in.totalText),
                            in.saving ? QString() : QStringLiteral("note"), Action::saveQuotation,
                            ready};
    case DocKind::ordering:
        return ActionButton{in.saving ? QStringLiteral("Saving…")
                                      : QStringLiteral("Create Sales Order — ") + in.totalText,
                            in.saving ? QString() : QStringLiteral("shopping_bag"),
                            Action::saveSalesOrder, ready};
    case DocKind::invoice:
        break;
    }
    const bool onAccount = in.method == QLatin1String("on_account");
    QString icon;
    if (!in.saving) {
        icon = onAccount ? QStringLiteral("money") : QStringLiteral("till");
    }
    return ActionButton{in.saving ? QStringLiteral("Recording…")
                                  : sales_names::invoiceSaveLabel(onAccount, in.totalText),
                        icon, Action::charge, ready};
}

// Starts with three buttons shared by the kinds that have any, then adds those of the document
// kind. `ready` guards the actions that save, using the same test as `primaryButton`.
QList<ActionButton> secondaryButtons(const ActionInputs& in)
{
    if (in.kind == DocKind::editing) {
        return {};
    }
    const bool ready = !in.saving && in.hasLines;
    // Save & New and Duplicate save first, so they wait for lines; files can be attached at
    // any time.
    QList<ActionButton> out{
        {QStringLiteral("Save & New"), QStringLiteral("plus"), Action::saveAndNew, ready},
        {QStringLiteral("Duplicate"), QString(), Action::duplicate, ready},
        {QStringLiteral("Attach"), QString(), Action::attach, true},
    };
    switch (in.kind) {
    case DocKind::quoting:
        // A document that already carries an order reference does not offer to create an order
        // again; the invoice case below applies the same rule.
        if (!in.orderRef) {
            out.append({QStringLiteral("Order"), QStringLiteral("shopping_bag"), Action::saveSalesOrder,
                        ready});
        }
        if (!in.openedForNewEstimate) {
            // Waits only for a running save, not for lines, so an empty estimate can still be
            // switched to an invoice.
            out.append({QStringLiteral("Invoice instead"), QString(),
                        Action::invoiceInstead, !in.saving});
        }
        break;
    case DocKind::ordering:
        out.append({QStringLiteral("Estimate instead"), QStringLiteral("note"),
                    Action::saveQuotation, ready});
        out.append({QStringLiteral("Invoice instead"), QString(),
                    Action::invoiceInstead, !in.saving});
        break;
    case DocKind::invoice:
        out.append({QStringLiteral("Split"), QStringLiteral("split"), Action::splitPay, ready});
        // Estimate is left out while a held sale is loaded. Pending stays in either case, and only
        // its label changes when a pending sale is open.
        if (!in.heldRef) {
            out.append({QStringLiteral("Estimate"), QStringLiteral("note"), Action::saveQuotation,
                        ready});
        }
        out.append({in.pendingLoaded ? QStringLiteral("Keep Pending") : QStringLiteral("Pending"),
                    QStringLiteral("hourglass"), Action::savePending, ready});
        if (!in.orderRef) {
            out.append({QStringLiteral("Order"), QStringLiteral("shopping_bag"), Action::saveSalesOrder,
                        ready});
        }
        break;
    // The early return has already answered this kind; the case is listed so that the switch names
    // it too.
    case DocKind::editing:
        break;
    }
    return out;
}

// A new invoice can have seven secondary buttons and an estimate or order five, so three and two
// columns both come to three rows at most.
int secondaryColumns(DocKind kind)
{
    return kind == DocKind::invoice ? 3 : 2;
}

// Names where a new invoice came from. At most one banner is shown, and the order of the tests
// decides: an order reference hides an estimate reference, which in turn hides a held one.
std::optional<Banner> sourceBanner(const ActionInputs& in)
{
    if (in.kind != DocKind::invoice) {
        return std::nullopt;
    }
    if (in.orderRef) {
        return Banner{QStringLiteral("Fulfilling order ") + *in.orderRef
                          + QStringLiteral(" — charging updates what is still owed"),
                      QStringLiteral("shopping_bag"), Tone::green};
    }
    if (in.estimateRef) {
        return Banner{QStringLiteral("From estimate ") + *in.estimateRef
                          + QStringLiteral(" — saving marks it invoiced"),
                      QStringLiteral("note"), Tone::primary};
    }
    if (in.heldRef) {
        QString text = QStringLiteral("Held ") + *in.heldRef;
        // The name is optional; without it the text ends after the reference, with no dangling
        // separator.
        if (!in.heldName.isEmpty()) {
            text += QStringLiteral(" · ") + in.heldName;
        }
        return Banner{text, QStringLiteral("pause_circle"), Tone::blue};
    }
    return std::nullopt;
}

// Clear is offered only for an invoice with lines that did not come from an order, estimate or
// held sale. It asks `sourceBanner`, so a new kind of source added there also hides Clear.
bool showsClear(const ActionInputs& in)
{
    return in.kind == DocKind::invoice && in.hasLines && !sourceBanner(in);
}

} // namespace rail_rules
