// The editor's plain decisions: first discount and surcharge passed to the totals, the memo the
// editor keeps in its slot, the open-document key and signature, unsaved work, discard texts and
// targets, the veil, and what the charge and save keys do.
#include "harness.h"
#include "retail/sales/invoice_editor_rules.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

using namespace editor_rules;

TEST(EditorRulesTest, FlatFirstDiscountBecomesAPercentOfTheLines)
{
    struct Case {
        double flat, sum, pct;
    };
    // 10 on 40 is 25 %. 10 on 5 would be 200 % and is held at 100. A sum of up to 0.005 counts as
    // no lines and gives 0, which also avoids dividing by next to nothing; from 0.006 on the
    // division is made and the cap applies.
    for (const Case& c : {Case{10, 40, 25}, Case{10, 0.004, 0}, Case{10, 5, 100},
                          Case{10, 0.005, 0}, Case{10, 0.006, 100}}) {
        EXPECT_DOUBLE_EQ(disc1PctFromFlat(c.flat, c.sum), c.pct) << c.flat << " on " << c.sum;
    }
    EXPECT_DOUBLE_EQ(clampPct(120), 100);
    EXPECT_DOUBLE_EQ(clampPct(-3), 0);
}

TEST(EditorRulesTest, SurchargeGoesToTheTotalsOnlyForCardOrCorrection)
{
    // The last argument marks a correction. It lets the surcharge through whatever the method, so
    // a saved invoice keeps the surcharge it was made with even when "cash" is now chosen.
    EXPECT_DOUBLE_EQ(surchargeForTotals("credit", 3, false), 3);
    EXPECT_DOUBLE_EQ(surchargeForTotals("cash", 3, false), 0);
    EXPECT_DOUBLE_EQ(surchargeForTotals("cash", 3, true), 3);
    // A saved surcharge of 3.00 on net 90 + tax 10 is 3 %; derived once only.
    EXPECT_EQ(derivedSurchargePct(3.0, 0, 90, 10), std::optional<double>(3.0));
    // A percentage that is already there wins, so deriving again cannot overwrite it. A base of 0
    // or a surcharge of 0 gives no value either, which tells "nothing to derive" apart from a
    // derived 0 %.
    EXPECT_EQ(derivedSurchargePct(3.0, 3, 90, 10), std::nullopt);
    EXPECT_EQ(derivedSurchargePct(3.0, 0, 0, 0), std::nullopt);
    EXPECT_EQ(derivedSurchargePct(0, 0, 90, 10), std::nullopt);
}

TEST(EditorRulesTest, MemoRoundTripsAndReadsOnlyWhatItUnderstands)
{
    EditorMemoValues v;
    // The three discounts have different values so that a mix-up of keys between writing and
    // reading would show.
    v.disc1Pct = 5;
    v.disc2Pct = 2.5;
    v.disc1Flat = 10;
    v.amountsIncTax = true;
    v.incTaxOwn = {{7, "inclusive"}, {9, "exclusive"}};
    QVariantMap memo = editorMemo(v);
    EXPECT_FALSE(memo.contains("incTaxChosen")); // present only when chosen
    const EditorMemoValues d = discountsFromMemo(memo);
    EXPECT_EQ(d.disc1Pct, 5);
    EXPECT_EQ(d.disc2Pct, 2.5);
    EXPECT_EQ(d.disc1Flat, 10);
    const auto inc = incTaxFromMemo(memo);
    ASSERT_TRUE(inc);
    EXPECT_TRUE(inc->amountsIncTax);
    // The key was left out of the memo, and its absence has to read back as false.
    EXPECT_FALSE(inc->incTaxChosen);
    EXPECT_EQ(inc->incTaxOwn, v.incTaxOwn);

    // A memo from elsewhere: text numbers count as missing, odd keys and values are mended.
    QVariantMap odd{{"disc1Pct", "7"},
                    {"amountsIncTax", false},
                    {"incTaxChosen", true},
                    {"incTaxOwn", QVariantMap{{"x", "inclusive"}, {"3", "gross"}}}};
    // The text "7" is not converted: a value of the wrong type falls back to 0 instead of turning
    // into a discount nobody entered.
    EXPECT_EQ(discountsFromMemo(odd).disc1Pct, 0);
    const auto inc2 = incTaxFromMemo(odd);
    ASSERT_TRUE(inc2);
    EXPECT_TRUE(inc2->incTaxChosen);
    // The key "x" is no line number and its entry is dropped. The entry for 3 is kept, but its
    // unknown value "gross" becomes "exclusive".
    EXPECT_EQ(inc2->incTaxOwn, (QMap<qint64, QString>{{3, "exclusive"}}));
    // Without a bool switch the memo says nothing about it.
    EXPECT_FALSE(incTaxFromMemo(QVariantMap{{"amountsIncTax", "true"}}));
}

TEST(EditorRulesTest, OpenDocumentKeyNamesTheSavedDocument)
{
    // An invoice id comes first, even with the quotation flag on and both other ids present. After
    // that the flag alone chooses between estimate and pending invoice: with an empty estimate id
    // the result is no key, not the pending "3". An empty text counts as no id.
    EXPECT_EQ(openDocKey(QString("41"), true, QString("9"), QString("3")), "inv:41");
    EXPECT_EQ(openDocKey(std::nullopt, true, QString("9"), QString("3")), "est:9");
    EXPECT_EQ(openDocKey(std::nullopt, true, QString(""), QString("3")), std::nullopt);
    EXPECT_EQ(openDocKey(std::nullopt, false, QString("9"), QString("3")), "pend:3");
    EXPECT_EQ(openDocKey(std::nullopt, false, std::nullopt, QString("")), std::nullopt);
}

TEST(EditorRulesTest, DocChangedComparesTotalsThenSignatures)
{
    const QMap<QString, QVariant> values{
        {"cart_state_v2", "[1]"}, {"doc_note", "hi"}, {"terminal_id", "K9"}};
    const QString saved = docSignature(values, {{4, 2}}, 11);
    EXPECT_EQ(saved, docSignature(values, {{4, 2}}, 11)); // stable
    // A key outside the document does not count.
    QMap<QString, QVariant> other = values;
    other["terminal_id"] = "K10";
    EXPECT_EQ(docSignature(other, {{4, 2}}, 11), saved);
    ChangeBaseline base{QString("est:9"), QString("est:9"), saved, 100.0};
    // The signature is passed as a function so that it is built only when the totals cannot
    // decide. The counter shows whether that happened.
    int asked = 0;
    auto same = [&] { ++asked; return saved; };
    // Moved by 0.004: the signatures decide (unchanged); by 0.005: changed without asking.
    EXPECT_FALSE(docChanged(base, 100.004, same));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(docChanged(base, 100.005, same));
    EXPECT_EQ(asked, 1);
    // Only a line's warehouse, or only the form template, changes the signature.
    EXPECT_TRUE(docChanged(base, 100, [&] { return docSignature(values, {{4, 3}}, 11); }));
    EXPECT_TRUE(docChanged(base, 100, [&] { return docSignature(values, {{4, 2}}, 12); }));
    // No baseline, or a baseline of another document: nothing changed.
    EXPECT_FALSE(docChanged({std::nullopt, std::nullopt, saved, 1.0}, 50, same));
    // The total moved from 100 to 50, yet the answer is no: the two document keys are compared
    // before anything else, as a baseline says nothing about a different document.
    EXPECT_FALSE(docChanged({QString("est:8"), QString("est:9"), saved, 100.0}, 50, same));
}

TEST(EditorRulesTest, UnsavedWork)
{
    // Stands for a document comparison that finds no difference, so each result below comes from
    // the state alone.
    auto never = [] { return false; };
    EXPECT_TRUE(hasUnsavedChanges({false, true, std::nullopt, {}, {}, 0}, never));
    EXPECT_FALSE(hasUnsavedChanges({true, true, std::nullopt, {}, {}, 0}, never));
    EXPECT_FALSE(hasUnsavedChanges({false, false, std::nullopt, {}, {}, 0}, never));
    // A correction: only once its baseline is taken; the total or the document decides.
    EXPECT_FALSE(hasUnsavedChanges({true, true, QString("41"), std::nullopt, {}, 90}, never));
    // With the baseline taken for the same invoice "41", a total that moved by 0.005 counts as a
    // change and one that moved by 0.004 does not. The last check has equal totals and relies on
    // the document comparison.
    EXPECT_TRUE(hasUnsavedChanges({true, true, QString("41"), QString("41"), 80.0, 80.005}, never));
    EXPECT_FALSE(hasUnsavedChanges({true, true, QString("41"), QString("41"), 80.0, 80.004}, never));
    EXPECT_TRUE(hasUnsavedChanges({true, true, QString("41"), QString("41"), 80.0, 80},
                                  [] { return true; }));
}

TEST(EditorRulesTest, DiscardAsksByWhatTheSlotHolds)
{
    struct Case {
        HeldDocument held;
        QString title, text;
        std::optional<QString> subTab;
    };
    // Each case fills one field of HeldDocument and leaves the others empty. Estimates appear
    // twice: in the second field the estimate itself is being edited, in the fifth it is only the
    // source of an invoice and stays open. With nothing held there is no list to return to, so
    // subTab is empty.
    const QList<Case> cases{
        {{QString("INV-7")}, "Cancel editing?",
         "Your changes are discarded; invoice INV-7 stays exactly as it was on the server.",
         QString("invoices")},
        {{std::nullopt, QString("E-2")}, "Cancel editing?",
         "Your changes are discarded; estimate E-2 stays exactly as it was.",
         QString("quotations")},
        {{std::nullopt, std::nullopt, QString("H-3")}, "Cancel resume?",
         "Nothing changes — held sale H-3 stays parked under Sales › Held.", QString("held")},
        {{std::nullopt, std::nullopt, std::nullopt, QString("SO-4")}, "Clear this cart?",
         "Nothing changes — order SO-4 keeps its outstanding quantities.",
         QString("sales_orders")},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString("E-5")},
         "Clear this cart?", "Nothing is invoiced — estimate E-5 stays open.",
         QString("quotations")},
        {{}, "Clear this cart?", "All items in the cart are removed.", std::nullopt},
    };
    for (const Case& c : cases) {
        const DiscardPlan p = discardPlan(c.held);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.subTab, c.subTab) << c.text.toStdString();
    }
}

TEST(EditorRulesTest, VeilNamesTheParkedDocument)
{
    // The first flag of veilNoun means a sales order and the last a quotation. An invoice number
    // outranks the quotation flag, and the sales order flag outranks both and drops the number.
    // The flag of veilText switches from the invitation to click to the text shown while opening.
    EXPECT_EQ(veilText(veilNoun(false, std::nullopt, false), false),
              "Click to carry on with this invoice");
    EXPECT_EQ(veilText(veilNoun(false, std::nullopt, true), false),
              "Click to carry on with this quotation");
    EXPECT_EQ(veilText(veilNoun(false, QString("INV-7"), true), false),
              "Click to carry on with this invoice INV-7");
    EXPECT_EQ(veilText(veilNoun(true, QString("INV-7"), false), true),
              "Opening this sales order…");
}

TEST(EditorRulesTest, ChargeAndSaveKeys)
{
    KeyState s;
    s.hasLines = true;
    s.editingInvoice = true;
    struct Case {
        double delta;
        ChargeKey action;
    };
    // Here exactly half a cent either way still means no change, and only more than that asks for
    // money or a refund. The document comparison above draws the line differently: there 0.005
    // already counts as changed.
    for (const Case& c : {Case{0.005, ChargeKey::noChange}, Case{0.0051, ChargeKey::chargeMore},
                          Case{-0.005, ChargeKey::noChange},
                          Case{-0.0051, ChargeKey::refundHint}}) {
        s.moneyDelta = c.delta;
        EXPECT_EQ(chargeKeyAction(s), c.action) << c.delta;
    }
    // The sign is dropped and the amount rounded to cents, so -0.0051 reads as 0.01. The first
    // check follows the shared money format, the second fixes the exact text the user sees.
    EXPECT_EQ(refundHint(-0.0051),
              "Choose how to refund " + RetailFmt::money(0.01) + " — the options are on the right.");
    EXPECT_EQ(refundHint(-0.0051), "Choose how to refund $0.01 — the options are on the right.");

    // The flags are added one after another to the same state, so each step shows which one wins:
    // a sales order over a plain charge, then a quotation over a sales order.
    KeyState fresh;
    fresh.hasLines = true;
    EXPECT_EQ(chargeKeyAction(fresh), ChargeKey::chargeNew);
    fresh.ordering = true;
    EXPECT_EQ(chargeKeyAction(fresh), ChargeKey::saveSalesOrder);
    fresh.quoting = true;
    EXPECT_EQ(chargeKeyAction(fresh), ChargeKey::saveQuotation);
    // Each guard is set on a copy through a pointer to member, so that one at a time is tested and
    // fresh stays as it was for the check after the loop.
    for (auto guard : {&KeyState::saving, &KeyState::underDialog}) {
        KeyState g = fresh;
        g.*guard = true;
        EXPECT_EQ(chargeKeyAction(g), ChargeKey::nothing);
    }
    fresh.hasLines = false;
    EXPECT_EQ(chargeKeyAction(fresh), ChargeKey::nothing);

    bool quotationCorrection = false;
    KeyState both = s;
    // A correction that is also marked as a quotation does nothing, although the state still
    // carries the refund amount -0.0051 from the loop. The output flag tells the caller why, so it
    // can explain the refusal.
    both.quoting = true;
    EXPECT_EQ(saveKeyAction(both, &quotationCorrection), ChargeKey::nothing);
    EXPECT_TRUE(quotationCorrection);
    s.moneyDelta = 1;
    // The flag is still true from the call before, so this also proves that saveKeyAction resets
    // it every time and does not only set it.
    EXPECT_EQ(saveKeyAction(s, &quotationCorrection), ChargeKey::chargeMore);
    EXPECT_FALSE(quotationCorrection);
}

TEST(EditorRulesTest, TableHeightAndSettleFallback)
{
    // Below 720 the table gets a height of its own and scrolls; from 720 on there is none. It does
    // not shrink in step with the window: 319 less in height takes only 145 off the table.
    EXPECT_EQ(scrollingTableHeight(719), std::optional<int>(445));
    EXPECT_EQ(scrollingTableHeight(400), std::optional<int>(300));
    EXPECT_EQ(scrollingTableHeight(720), std::nullopt);
    // A location offering card and bank transfer only: the cheque chosen on an empty document
    // falls back to the default; with lines it stays.
    const QStringList offered{"debit", "credit", "e-transfer"};
    // The result is the default method followed by the chosen one. "on_account" stays the default
    // although it is not among the offered methods, while "cash" in the second check is not
    // offered and gives way to "debit", the first on the list.
    EXPECT_EQ(settleFallback(offered, "on_account", "cheque", false),
              std::make_pair(QString("on_account"), QString("on_account")));
    EXPECT_EQ(settleFallback(offered, "cash", "cheque", true),
              std::make_pair(QString("debit"), QString("cheque")));
}
