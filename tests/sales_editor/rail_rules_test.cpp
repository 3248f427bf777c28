// The rail's plain decisions: the balanced grid, the totals rows, the document tiles, the
// settlement and output cards, and the action area of each document kind.
#include "harness.h"
#include "retail/sales/invoice_rail_rules.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

using namespace rail_rules;

namespace {

// Reduces the rows to their keys in drawing order, so one comparison checks which rows are there,
// which are not, and their sequence.
QStringList keysOf(const QList<TotalsRow>& rows)
{
    QStringList keys;
    for (const TotalsRow& r : rows) {
        keys << r.key;
    }
    return keys;
}

// Gives the labels in drawing order, so a comparison also fails on a missing, extra or moved
// button.
QStringList labelsOf(const QList<ActionButton>& buttons)
{
    QStringList labels;
    for (const ActionButton& b : buttons) {
        labels << b.label;
    }
    return labels;
}

// Answers a pointer into the list passed in, or null when no button has exactly this label. The
// pointer lives no longer than the list: with a temporary list, use it within the same expression
// and do not store it.
const ActionButton* find(const QList<ActionButton>& buttons, const QString& label)
{
    for (const ActionButton& b : buttons) {
        if (b.label == label) {
            return &b;
        }
    }
    return nullptr;
}

// The typographic minus sign U+2212, which the discount texts carry. It is a different character
// from the ASCII hyphen that a negative round-off shows.
const QString kMinus = QString(QChar(0x2212));

} // namespace

TEST(RailRulesTest, BalancedGridRows)
{
    struct Case {
        int n, columns;
        QList<int> rows;
    };
    // Rows are filled from the top, but four in three columns become 2 + 2 and not 3 + 1. Seven in
    // three columns keep a last row of one, and no items give no rows.
    for (const Case& c : {Case{7, 2, {2, 2, 2, 1}}, Case{7, 3, {3, 3, 1}}, Case{4, 3, {2, 2}},
                          Case{5, 3, {3, 2}}, Case{6, 3, {3, 3}}, Case{6, 2, {2, 2, 2}},
                          Case{1, 3, {1}}, Case{0, 2, {}}}) {
        EXPECT_EQ(gridRows(c.n, c.columns), c.rows) << c.n << " in " << c.columns;
    }
}

TEST(RailRulesTest, EmptyDocumentShowsOnlyTheFixedRows)
{
    // The currency symbol is static and shared by all tests in the process, so a test that
    // compares money texts sets it first.
    RetailFmt::symbol = QStringLiteral("$");
    const QList<TotalsRow> rows = totalsRows(TotalsInputs{});
    // Default inputs have no discount, shipping, surcharge or round-off, and a row for one of
    // these appears only when there is something to show.
    EXPECT_EQ(keysOf(rows), (QStringList{"subtotal", "taxable", "tax", "grandTotal"}));
    EXPECT_EQ(rows.first().label, "Subtotal · 0 units");
    EXPECT_EQ(rows.last().label, "GRAND TOTAL");
    EXPECT_EQ(rows.last().value, "$0.00");
}

TEST(RailRulesTest, OptionalTotalsRowsAndTheirTexts)
{
    RetailFmt::symbol = QStringLiteral("$");
    // The figures stand alone: the parts come to 94.88 while the total is given as 95, and no
    // expectation adds them up. What counts is how each one is labelled and signed.
    TotalsInputs in;
    in.subtotal = 100;
    in.quantity = 2.5;
    in.unitNoun = QStringLiteral("kg");
    in.amountsIncTax = true;
    in.discount1 = 10;
    in.disc1Pct = 10;
    in.disc1Flat = 10; // entered as an amount: no percent in the label
    in.discount2 = 4.5;
    in.disc2Pct = 5;
    in.shipping = 7;
    in.surcharge = 2.4;
    in.surchargePct = 2.4;
    in.roundOff = -0.02;
    in.total = 95;
    const QList<TotalsRow> rows = totalsRows(in);
    // The indexes used below rest on this order: shipping is row 3, the surcharge row 6 and the
    // round-off row 7.
    EXPECT_EQ(keysOf(rows), (QStringList{"subtotal", "discount1", "discount2", "shipping",
                                         "taxable", "tax", "surcharge", "roundOff", "grandTotal"}));
    EXPECT_EQ(rows[0].label, "Subtotal incl. tax · 2.5 kg");
    EXPECT_EQ(rows[1].label, "Discount 1");
    EXPECT_EQ(rows[1].value, kMinus + "$10.00");
    EXPECT_EQ(rows[1].tone, Tone::green);
    EXPECT_EQ(rows[2].label, "Discount 2 (5%)");
    // Amounts that raise the total carry a plus sign, while discounts carry the typographic minus.
    EXPECT_EQ(rows[3].value, "+$7.00");
    EXPECT_EQ(rows[6].label, "Card surcharge (2.4%)");
    EXPECT_EQ(rows[6].tone, Tone::amber);
    EXPECT_EQ(rows[7].value, "-$0.02"); // a negative round-off keeps its own sign, no "+"

    // With the flat amount back at zero the discount counts as a percentage and the label names
    // it. The rows themselves stay the same, so the indexes still hold.
    in.disc1Flat = 0;
    in.disc1Pct = 12.5;
    in.roundOff = 0.03;
    const QList<TotalsRow> again = totalsRows(in);
    EXPECT_EQ(again[1].label, "Discount 1 (12.5%)");
    EXPECT_EQ(again[7].value, "+$0.03");
}

TEST(RailRulesTest, PercentPattern)
{
    struct Case {
        double pct;
        const char* text;
    };
    // The text has at most one decimal, left out when it is zero, and groups thousands: 2.45 is
    // rounded to "2.5" and 1250 becomes "1,250".
    for (const Case& c : {Case{0, "0"}, Case{2, "2"}, Case{2.4, "2.4"}, Case{2.45, "2.5"},
                          Case{1250, "1,250"}}) {
        EXPECT_EQ(pctText(c.pct), c.text) << c.pct;
    }
}

TEST(RailRulesTest, DocumentTiles)
{
    RetailFmt::symbol = QStringLiteral("$");
    TileInputs in;
    in.formTemplateName = QStringLiteral("Standard");
    QList<Tile> tiles = documentTiles(in);
    // No projects and no classes: six tiles, none highlighted.
    QStringList keys;
    for (const Tile& t : tiles) {
        keys << t.key;
        EXPECT_FALSE(t.active) << t.key.toStdString();
    }
    EXPECT_EQ(keys, (QStringList{"discount", "shipping", "terms", "note", "template", "time"}));
    EXPECT_EQ(tiles[0].value, "None");
    EXPECT_EQ(tiles[1].value, "None");
    EXPECT_EQ(tiles[2].value, "On receipt");
    EXPECT_EQ(tiles[5].value, "Add…");

    // The tile shows both discounts as one sum: 5 + 2 gives "−$7.00".
    in.discount1 = 5;
    in.discount2 = 2;
    in.disc1Pct = 5; // derived from an amount still highlights, with the sum of both
    in.payTermNumber = 0;
    in.payTermLabel = QStringLiteral("Net 0"); // a name does not beat a number below 1
    in.shipment = {QString(), QStringLiteral("UPS")};
    in.carrier = QStringLiteral("UPS");
    in.hasProjects = true;
    // A label falls back step by step: the name if there is one, else the prefix with the id ("Job
    // #7"), else "None".
    in.projectLabel = idLabel(7, std::nullopt, QStringLiteral("Job #"));
    in.hasProject = true;
    in.hasClasses = true;
    in.classLabel = idLabel(std::nullopt, std::nullopt, QStringLiteral("Class #"));
    in.billableCount = 3;
    tiles = documentTiles(in);
    // The project and class tiles take places 4 and 5, which moves the time tile from 5 to 7.
    ASSERT_EQ(tiles.size(), 8);
    EXPECT_TRUE(tiles[0].active);
    EXPECT_EQ(tiles[0].value, kMinus + "$7.00");
    EXPECT_TRUE(tiles[1].active); // a recorded shipment without an amount
    EXPECT_EQ(tiles[1].value, "UPS");
    EXPECT_EQ(tiles[2].value, "On receipt");
    EXPECT_EQ(tiles[4].value, "Job #7");
    EXPECT_EQ(tiles[5].value, "None");
    // `hasClasses` only makes the tile appear; without a chosen class it is not highlighted.
    EXPECT_FALSE(tiles[5].active);
    EXPECT_EQ(tiles[7].value, "3 added");

    // The amount, status and carrier are joined in this order.
    EXPECT_EQ(shippingTileValue(12.5, "Shipped", "DHL"), "$12.50 · Shipped · DHL");
    EXPECT_EQ(idLabel(4, QStringLiteral("Retail"), QStringLiteral("Class #")), "Retail");
}

TEST(RailRulesTest, SettlementCardPerKindAndMethod)
{
    // An invoice shows the card even at zero. Estimates and orders do not show it, as nothing is
    // collected on them.
    EXPECT_TRUE(showsSettlement(DocKind::invoice, 0));
    EXPECT_FALSE(showsSettlement(DocKind::quoting, 0));
    EXPECT_FALSE(showsSettlement(DocKind::ordering, 0));
    // A correction shows the card only when the difference is above half a cent, so a remainder of
    // floating-point arithmetic does not ask for money: 0.005 is still nothing, 0.006 counts.
    EXPECT_FALSE(showsSettlement(DocKind::editing, 0.005));
    EXPECT_TRUE(showsSettlement(DocKind::editing, 0.006));
    EXPECT_EQ(settlementTitle(DocKind::editing), "Collect difference by");
    EXPECT_EQ(settlementTitle(DocKind::invoice), "Settlement");
    EXPECT_FALSE(offersOnAccount(DocKind::editing));

    EXPECT_EQ(onAccountNote("on_account", true, "Walk-in"),
              (Note{"⚠ Select a customer — walk-ins cannot buy on account.", Tone::amber}));
    EXPECT_EQ(onAccountNote("on_account", false, "Ada"),
              (Note{"Invoice posts as DUE for Ada and appears in Receivables.", Tone::grey}));
    // The note belongs to the on-account method; with another method even a walk-in gets none.
    EXPECT_EQ(onAccountNote("cash", true, "Walk-in"), std::nullopt);

    // The chips need both a credit card and a document that is not a correction.
    EXPECT_TRUE(showsSurchargeChips("credit", DocKind::invoice));
    EXPECT_FALSE(showsSurchargeChips("debit", DocKind::invoice));
    EXPECT_FALSE(showsSurchargeChips("credit", DocKind::editing));
}

TEST(RailRulesTest, OutputChipsAndTheirPreferences)
{
    EXPECT_EQ(outputChips(DocKind::invoice).size(), 7);
    const QList<OutputChip> editing = outputChips(DocKind::editing);
    ASSERT_EQ(editing.size(), 2);
    EXPECT_EQ(editing[0].label, "Invoice");
    EXPECT_EQ(editing[1].label, "Package slip");

    // The answer is the preference under which a choice is remembered, or none when it must not be
    // stored. With the second argument true, the invoice and the package slip lose their key while
    // the print pack keeps its own.
    EXPECT_EQ(outputPreferenceKey(Output::invoice, false), "retail_print_a4");
    EXPECT_EQ(outputPreferenceKey(Output::invoice, true), std::nullopt);
    EXPECT_EQ(outputPreferenceKey(Output::packageSlip, false), "retail_print_slip");
    EXPECT_EQ(outputPreferenceKey(Output::packageSlip, true), std::nullopt);
    EXPECT_EQ(outputPreferenceKey(Output::printPack, true), "retail_print_pack");
    // These four have no key even with the second argument false, so a choice made for one save
    // does not carry over to the next.
    for (Output o : {Output::email, Output::whatsApp, Output::printLater, Output::emailLater}) {
        EXPECT_EQ(outputPreferenceKey(o, false), std::nullopt);
    }
}

TEST(RailRulesTest, InvoicePrimaryButtonFollowsTheMethod)
{
    // The same inputs are changed step by step through the whole test, so each block also depends
    // on the values set before it.
    ActionInputs in;
    in.totalText = QStringLiteral("$12.50");
    in.hasLines = true;
    std::optional<ActionButton> primary = primaryButton(in);
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->label, "Save & Close");
    EXPECT_EQ(primary->icon, "money");
    EXPECT_EQ(primary->action, Action::charge);
    EXPECT_TRUE(primary->enabled);

    in.method = QStringLiteral("cash");
    primary = primaryButton(in);
    EXPECT_EQ(primary->label, "Save & Close — $12.50 paid");
    EXPECT_EQ(primary->icon, "till");

    // Saving comes before the method: although cash is still set, the label, the icon and the
    // enabled state all change.
    in.saving = true;
    primary = primaryButton(in);
    EXPECT_EQ(primary->label, "Recording…");
    EXPECT_TRUE(primary->icon.isEmpty());
    EXPECT_FALSE(primary->enabled);

    // `saving` is still true here, which is why the order first shows its own progress text.
    in.kind = DocKind::ordering;
    EXPECT_EQ(primaryButton(in)->label, "Saving…");
    in.saving = false;
    EXPECT_EQ(primaryButton(in)->label, "Create Sales Order — $12.50");
    EXPECT_EQ(primaryButton(in)->action, Action::saveSalesOrder);
    in.kind = DocKind::quoting;
    EXPECT_EQ(primaryButton(in)->label, "Save & Close");
    EXPECT_EQ(primaryButton(in)->action, Action::saveQuotation);
    in.kind = DocKind::editing;
    EXPECT_EQ(primaryButton(in), std::nullopt);
    EXPECT_TRUE(secondaryButtons(in).isEmpty());
}

TEST(RailRulesTest, SecondaryButtonsPerKind)
{
    ActionInputs in;
    // A new invoice without lines: every save is disabled, no banner, no Clear.
    QList<ActionButton> buttons = secondaryButtons(in);
    EXPECT_EQ(labelsOf(buttons), (QStringList{"Save & New", "Duplicate", "Attach", "Split",
                                             "Estimate", "Pending", "Order"}));
    // The seven buttons are laid out by the same balancing rule as above, giving 3 + 3 + 1.
    EXPECT_EQ(gridRows(int(buttons.size()), secondaryColumns(in.kind)), (QList<int>{3, 3, 1}));
    for (const char* label : {"Split", "Estimate", "Pending", "Order", "Save & New"}) {
        EXPECT_FALSE(find(buttons, label)->enabled) << label;
    }
    EXPECT_FALSE(primaryButton(in)->enabled);
    EXPECT_EQ(sourceBanner(in), std::nullopt);
    EXPECT_FALSE(showsClear(in));

    in.hasLines = true;
    EXPECT_TRUE(showsClear(in));
    EXPECT_EQ(find(secondaryButtons(in), "Split")->action, Action::splitPay);

    // A held sale: blue banner, no "Estimate", two rows of three.
    in.heldRef = QStringLiteral("H-3");
    // Without "Estimate" six buttons remain. "Clear" is hidden although there are lines, because
    // the document came from a held sale.
    in.heldName = QStringLiteral("Table 4");
    buttons = secondaryButtons(in);
    EXPECT_EQ(find(buttons, "Estimate"), nullptr);
    EXPECT_EQ(gridRows(int(buttons.size()), 3), (QList<int>{3, 3}));
    EXPECT_EQ(sourceBanner(in), (Banner{"Held H-3 · Table 4", "pause_circle", Tone::blue}));
    EXPECT_FALSE(showsClear(in));
    in.heldName.clear();
    EXPECT_EQ(sourceBanner(in)->text, "Held H-3");

    // The order banner comes before the others; the order has no "Order" button.
    in.orderRef = QStringLiteral("SO-9");
    // All three references are set at this point, the held one included. The order wins; once it
    // is reset, the estimate still comes before the held sale.
    in.estimateRef = QStringLiteral("E-2");
    EXPECT_EQ(sourceBanner(in)->text, "Fulfilling order SO-9 — charging updates what is still owed");
    EXPECT_EQ(sourceBanner(in)->tone, Tone::green);
    EXPECT_EQ(find(secondaryButtons(in), "Order"), nullptr);
    in.orderRef.reset();
    EXPECT_EQ(sourceBanner(in)->text, "From estimate E-2 — saving marks it invoiced");
    EXPECT_EQ(sourceBanner(in)->tone, Tone::primary);

    in = ActionInputs{};
    // Fresh inputs drop the references set above. A loaded pending sale renames the button, so
    // exactly one of the two labels may be found.
    in.pendingLoaded = true;
    EXPECT_NE(find(secondaryButtons(in), "Keep Pending"), nullptr);
    EXPECT_EQ(find(secondaryButtons(in), "Pending"), nullptr);

    // Estimates: "Invoice instead" only when the editor was not opened for a new estimate.
    in = ActionInputs{};
    in.kind = DocKind::quoting;
    in.hasLines = true;
    EXPECT_EQ(labelsOf(secondaryButtons(in)),
              (QStringList{"Save & New", "Duplicate", "Attach", "Order", "Invoice instead"}));
    in.openedForNewEstimate = true;
    EXPECT_EQ(find(secondaryButtons(in), "Invoice instead"), nullptr);
    EXPECT_EQ(secondaryColumns(in.kind), 2);
    EXPECT_EQ(sourceBanner(in), std::nullopt);

    in = ActionInputs{};
    in.kind = DocKind::ordering;
    // Saving leaves the list of buttons as it is: they are disabled, not removed, so the layout
    // does not jump.
    in.saving = true;
    buttons = secondaryButtons(in);
    EXPECT_EQ(labelsOf(buttons), (QStringList{"Save & New", "Duplicate", "Attach",
                                             "Estimate instead", "Invoice instead"}));
    EXPECT_EQ(find(buttons, "Estimate instead")->action, Action::saveQuotation);
    EXPECT_FALSE(find(buttons, "Invoice instead")->enabled);
}
