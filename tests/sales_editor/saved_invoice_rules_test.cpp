// A saved invoice in the rail and its credit note, as plain decisions: one stored payment's row,
// the foot rows and difference band, and which sold lines a credit note returns.
#include "harness.h"
#include "retail/sales/saved_invoice_rules.h"
#include "retail/services/retail_fmt.h"

#include <gtest/gtest.h>

using namespace saved_invoice;

namespace {

// Builds one stored payment in the string-keyed shape the rules read. method and amount go in
// last, so they win over the same keys in extra. The amount is a QVariant, so a case can pass a
// number, a decimal text or something unreadable.
QVariantMap pay(const QString& method, const QVariant& amount, QVariantMap extra = {})
{
    extra.insert(QStringLiteral("method"), method);
    extra.insert(QStringLiteral("amount"), amount);
    return extra;
}

} // namespace

TEST(SavedInvoicePayments, ReferenceLinePerMethod)
{
    struct Case {
        QVariantMap payment;
        std::optional<QString> line;
    };
    // The cases fix three details of the lookup: surrounding spaces are trimmed, so " 7781 "
    // prints as 7781; the text "null" counts as no value; and a payment without a usable reference
    // gives nullopt, not an empty line.
    const QList<Case> cases = {
        {pay("card", "30"), std::nullopt},
        {pay("debit", "30", {{"approval_code", "A1B2"}}), QStringLiteral("Auth no. A1B2")},
        {pay("credit", "30", {{"credit_transaction_id", " 7781 "}}),
         QStringLiteral("Transaction no. 7781")},
        {pay("card", "30", {{"credit_transaction_id", "null"}}), std::nullopt},
        {pay("cheque", "30", {{"cheque_number", "00412"}}), QStringLiteral("Cheque no. 00412")},
        {pay("custom_pay_2", "30", {{"transaction_no_1", "TX-9"}}), QStringLiteral("Ref TX-9")},
        {pay("cash", "30"), std::nullopt},
        // A method the till spells differently is not a card payment.
        {pay("Card", "30", {{"credit_transaction_id", "55"}}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paymentRefLine(c.payment), c.line)
            << c.payment.value("method").toString().toStdString();
    }
}

TEST(SavedInvoicePayments, RowsWarnOfMissingAuthorisationAndMarkRefunds)
{
    // The symbol is shared state that outlives a test, so it is set here before the first row is
    // formatted instead of depending on which test ran earlier.
    RetailFmt::symbol = QStringLiteral("$");
    // A card payment with no approval code and no transaction id is what raises the warning. Its
    // numeric id becomes the receipt id.
    const PaymentRow card = paymentRow(pay("card", "30", {{"id", 41}}), "Card");
    EXPECT_TRUE(card.noAuthorization);
    EXPECT_EQ(card.icon, payIcon("card"));
    EXPECT_EQ(card.amount, "$30.00");
    EXPECT_EQ(card.receiptId, 41);

    // The stored amount of a refund is positive; the sign, the title suffix and the other icon all
    // come from is_return, which is read here from the text "1". A refund gets no authorisation
    // warning although it has no reference either, and an id that is not a number leaves receiptId
    // empty.
    const PaymentRow refund =
        paymentRow(pay("card", "12.5", {{"is_return", "1"}, {"id", "x"}}), "Card");
    EXPECT_FALSE(refund.noAuthorization);
    EXPECT_TRUE(refund.refund);
    EXPECT_EQ(refund.title, "Card — refund");
    // The sign is U+2212, the true minus, and stands before the currency symbol. A plain hyphen
    // would fail this comparison.
    EXPECT_EQ(refund.amount, QStringLiteral("\u2212$12.50"));
    EXPECT_NE(refund.icon, payIcon("card"));
    EXPECT_FALSE(refund.receiptId);

    // A note that is the reference shows once, as the reference line; an unreadable amount is 0.
    const PaymentRow cheque = paymentRow(
        pay("cheque", "abc", {{"cheque_number", "412"}, {"note", " 412 "}, {"credit_card_no", ""}}),
        "Cheque");
    EXPECT_EQ(cheque.refLine, "Cheque no. 412");
    // The note is compared with the reference after trimming, so " 412 " still counts as a repeat
    // of 412.
    EXPECT_FALSE(cheque.note);
    EXPECT_FALSE(cheque.cardLine);
    EXPECT_EQ(cheque.amount, "$0.00");
    // Cash has no reference line, so there is nothing for the note to repeat and it stays. The
    // card number is printed as stored, with its mask already in it.
    const PaymentRow noted =
        paymentRow(pay("cash", "5", {{"note", "left at desk"}, {"credit_card_no", "****4242"}}),
                   "Cash");
    EXPECT_EQ(noted.note, "left at desk");
    EXPECT_EQ(noted.cardLine, "card ****4242");
}

TEST(SavedInvoicePayments, IconsAndWhichListIsShown)
{
    // The icon lookup ignores case, unlike paymentRefLine, where "Card" is not treated as "card".
    EXPECT_EQ(payIcon("CASH"), payIcon("cash"));
    EXPECT_EQ(payIcon("credit"), payIcon("debit"));
    const QStringList distinct = {payIcon("cash"), payIcon("card"), payIcon("cheque"),
                                  payIcon("bank_transfer"), payIcon("custom_pay_1")};
    // A set drops duplicates, so a size of 5 proves that no two of these methods share an icon.
    EXPECT_EQ(QSet<QString>(distinct.begin(), distinct.end()).size(), 5);

    const QList<QVariantMap> original = {pay("cash", "100")};
    QVariantMap tx;
    // Without payment_lines, or with a value that is not a list, the original payments are the
    // fallback.
    EXPECT_EQ(storedPayments(tx, original), original);
    tx.insert("payment_lines", "not a list");
    EXPECT_EQ(storedPayments(tx, original), original);
    // A real list replaces the original payments completely. The bare 5 is not a map and is
    // dropped, while the order of the others is kept, which puts cash at index 1.
    tx.insert("payment_lines", QVariantList{pay("card", "30"), 5, pay("cash", "70")});
    const QList<QVariantMap> rows = storedPayments(tx, original);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value("method"), "cash");
}

TEST(SavedInvoiceRail, DifferenceBandAndFootRows)
{
    using rail_rules::Tone;
    struct Case {
        double delta;
        bool untouched;
        QString payState;
        double balanceAfter;
        QString label;
        double amount;
        Tone tone;
    };
    // A non-zero delta decides the band first, and its amount is shown without sign: -10 becomes a
    // refund of 10. Half a cent or less counts as zero, for the delta (0.005) and for the balance
    // (0.004). With no delta, an open balance of 40 is shown, and untouched only changes its
    // wording.
    const QList<Case> cases = {
        {0, true, "paid", 0, "BALANCE DUE", 0, Tone::grey},
        {10, false, "paid", 0, "COLLECT MORE", 10, Tone::amber},
        {-10, false, "paid", 0, "REFUND CUSTOMER", 10, Tone::green},
        {0.005, false, "paid", 0, "NO PAYMENT CHANGE", 0, Tone::grey},
        {0, true, "partial", 40, "BALANCE DUE", 40, Tone::grey},
        {0, false, "partial", 40, "BALANCE AFTER UPDATE", 40, Tone::grey},
        {0, false, "due", 0.004, "NO PAYMENT CHANGE", 0, Tone::grey},
    };
    for (const Case& c : cases) {
        const DifferenceBand band = differenceBand(c.delta, c.untouched, c.payState, c.balanceAfter);
        EXPECT_EQ(band.label, c.label) << c.delta;
        EXPECT_DOUBLE_EQ(band.amount, c.amount) << c.delta;
        EXPECT_EQ(band.tone, c.tone) << c.delta;
    }
    EXPECT_EQ(paidLabel(true), "Payments");
    EXPECT_EQ(paidLabel(false), "Originally paid");

    // The difference is passed with its sign but printed as a magnitude, the sign choosing "over"
    // or "under". A difference of half a cent, or an invoice that is only partly paid, gives no
    // note at all.
    EXPECT_TRUE(rebuiltNote("paid", 0.30)->startsWith("Rebuilt 0.30 over what was paid — "));
    EXPECT_TRUE(rebuiltNote("paid", -0.30)->startsWith("Rebuilt 0.30 under what was paid"));
    EXPECT_FALSE(rebuiltNote("paid", 0.005));
    EXPECT_FALSE(rebuiltNote("partial", 0.30));
}

TEST(CreditNoteLines, ReturnsOnlyWhatWentDown)
{
    auto sold = [](const QVariant& id, const QString& qty, const QVariant& price) {
        return QVariantMap{{"id", id},         {"product_id", 7},       {"variation_id", 70},
                           {"quantity", qty},  {"unit_price_inc_tax", price}};
    };
    // The map key is the editor line's serial, while the id inside is what the note sends as
    // sell_line_id. QMap runs in key order, so 501 comes out before 502.
    const QMap<qint64, QVariantMap> soldLines = {
        {1, sold(501, "3.0000", "5.00")},     // 3 → 1: returns 2
        {2, sold(502, "1", "3.50")},          // removed: returns all of it
        {3, sold(503, "2", "9")},             // raised to 5: nothing
        {4, sold(504, "1", "9")},             // 0.00005 less: below the threshold
        {5, sold(QVariant(), "4", "9")},      // no backend id: never returned
        {6, sold("506", "x", "9")},           // unreadable quantity: nothing sold
    };
    // Serial 2 is absent on purpose: a missing entry means the line is gone and counts as 0 now.
    // Serials 5 and 6 stand at 0, so nothing but the missing id and the unreadable quantity can
    // keep them off the note.
    const QMap<qint64, double> now = {{1, 1}, {3, 5}, {4, 0.99995}, {5, 0}, {6, 0}};
    const QJsonArray lines = creditNoteLines(soldLines, now);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toObject().value("sell_line_id").toInt(), 501);
    EXPECT_DOUBLE_EQ(lines[0].toObject().value("quantity").toDouble(), 2);
    EXPECT_DOUBLE_EQ(lines[0].toObject().value("unit_price_inc_tax").toDouble(), 5);
    EXPECT_EQ(lines[0].toObject().value("variation_id").toInt(), 70);
    EXPECT_EQ(lines[1].toObject().value("sell_line_id").toInt(), 502);
    EXPECT_DOUBLE_EQ(lines[1].toObject().value("quantity").toDouble(), 1);
    // 2 × 5.00 for the lowered line plus 1 × 3.50 for the removed one.
    EXPECT_DOUBLE_EQ(creditTotal(lines), 13.50);

    // A price cut without a quantity change returns nothing.
    EXPECT_TRUE(creditNoteLines({{1, sold(501, "3", "5")}}, {{1, 3}}).isEmpty());
}

TEST(CreditNoteLines, Texts)
{
    RetailFmt::symbol = QStringLiteral("$");
    // The first argument counts lines, not pieces: a single line with two pieces returned still
    // reads as 1.
    EXPECT_EQ(creditNoteConfirmText(2, 13.5, "Ada Shop", "INV-7", "Credit notes"),
              "2 returned line(s) worth $13.50 will be credited to Ada Shop.\n\nInvoice INV-7 "
              "stays exactly as it was sold. Stock goes back to the warehouse each line came "
              "from, and the note appears under Credit notes.");
    EXPECT_EQ(creditNoteFailedText("Return rejected by server", "INV-7"),
              "Credit note FAILED (Return rejected by server) — INV-7 is unchanged.");
    EXPECT_EQ(creditNoteIssuedText("CN-3", 13.5, "INV-7"),
              "Credit note CN-3 issued for $13.50 against INV-7. INV-7 itself is unchanged.");
    // Without a reference the number goes together with its space, so the sentence closes up with
    // no gap. The write-off note below drops its brackets in the same way.
    EXPECT_EQ(creditNoteIssuedText("", 2, "INV-7"),
              "Credit note issued for $2.00 against INV-7. INV-7 itself is unchanged.");
    EXPECT_EQ(damagedWriteOffNote("INV-7", "CN-3"), "Damaged on credit note for INV-7 (CN-3)");
    EXPECT_EQ(damagedWriteOffNote("INV-7", ""), "Damaged on credit note for INV-7");

    // The sentence starts with a space because it is appended to the issued text. nullopt means
    // the write-off went through; an error text switches to the failure wording, which leaves out
    // the count.
    EXPECT_EQ(creditNoteWriteOffSentence(2, std::nullopt), " 2 damaged item(s) written off.");
    EXPECT_EQ(creditNoteWriteOffSentence(2, QStringLiteral("Locked")),
              " Damaged write-off FAILED (Locked) — record it in the back office.");
}
