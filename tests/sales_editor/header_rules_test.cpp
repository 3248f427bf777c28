// The header band's plain decisions: document date, status pill, the number box and its hint,
// stepping over the invoice list and its discard question, the band's texts.
#include "harness.h"
#include "retail/sales/invoice_header_rules.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/memorize.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace InvoiceHeaderRules;

TEST(HeaderRulesTest, DocumentDateReadsIsoDatesAndDateTimesOnly)
{
    // A row without a date says the value must be refused: documentDateOf then has to return
    // nothing instead of an invalid date.
    struct Case {
        QVariant value;
        std::optional<QDate> date;
    };
    // Blanks around the text are tolerated, and both "T" and a space may part the date from the
    // time. A slashed date such as 04/03/2026 is refused, since it could mean 4 March or 3 April.
    const Case cases[] = {
        {QStringLiteral("2026-03-04"), QDate(2026, 3, 4)},
        {QStringLiteral(" 2026-03-04T10:15:00 "), QDate(2026, 3, 4)},
        {QStringLiteral("2026-03-04 10:15:00"), QDate(2026, 3, 4)},
        {QStringLiteral("04/03/2026"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        QVariantMap tx;
        // The invalid QVariant is never inserted, so the last row tests a map without the key,
        // while the empty string above it tests a key that is present but blank.
        if (c.value.isValid()) {
            tx.insert(QStringLiteral("transaction_date"), c.value);
        }
        const auto at = documentDateOf(tx);
        // Only the calendar day is compared; the 10:15 in two of the inputs is not checked here.
        // The ternary carries "no date" over as nullopt, so one comparison covers both kinds of
        // row.
        EXPECT_EQ(at ? std::optional<QDate>(at->date()) : std::nullopt, c.date)
            << c.value.toString().toStdString();
    }
}

TEST(HeaderRulesTest, StatusFollowsTheDocumentAndThePaidAmount)
{
    struct Case {
        StatusInput in;
        DocumentStatus want;
    };
    // The first three rows are documents with nothing paid, told apart by the two trailing flags.
    // The others are judged with a tolerance of about half a cent: 0.005 paid of 100 is still
    // unpaid and 0.01 is a part payment. At the other end 99.994 leaves 0.006 open and stays
    // partly paid, while 99.996 leaves 0.004 and counts as paid. Paying 120 of 100 is simply paid,
    // with no status of its own.
    const Case cases[] = {
        {{false, 0, 0, true, false}, {QStringLiteral("Held"), RPillKind::neutral}},
        {{false, 0, 0, false, false}, {QStringLiteral("Draft"), RPillKind::draft}},
        {{false, 0, 0, false, true}, {QStringLiteral("Revising estimate"), RPillKind::info}},
        {{true, 0.005, 100, false, false}, {QStringLiteral("Unpaid"), RPillKind::unpaid}},
        {{true, 0.01, 100, false, false}, {QStringLiteral("Partly paid"), RPillKind::partial}},
        {{true, 99.994, 100, false, false}, {QStringLiteral("Partly paid"), RPillKind::partial}},
        {{true, 99.996, 100, false, false}, {QStringLiteral("Paid"), RPillKind::paid}},
        {{true, 120, 100, false, false}, {QStringLiteral("Paid"), RPillKind::paid}},
    };
    for (const Case& c : cases) {
        const DocumentStatus got = documentStatus(c.in);
        EXPECT_EQ(got.label, c.want.label) << c.in.paid;
        EXPECT_EQ(got.kind, c.want.kind) << c.in.paid;
    }
}

TEST(HeaderRulesTest, NumberBoxOnlyForANewPostingInvoice)
{
    // Empty braces leave the flags at their defaults, which is the one combination here that shows
    // the box. Each line below raises a single flag, so any one of the four is enough to hide it.
    EXPECT_TRUE(showsNumberBox({}));
    EXPECT_FALSE(showsNumberBox({true, false, false, false}));  // a saved invoice
    EXPECT_FALSE(showsNumberBox({false, true, false, false}));  // revised estimate, draft
    EXPECT_FALSE(showsNumberBox({false, false, true, false}));  // new estimate
    EXPECT_FALSE(showsNumberBox({false, false, false, true}));  // sales order

    // Without a number from the server the hint falls back to a fixed text, so the box never shows
    // an empty placeholder.
    EXPECT_EQ(numberHint(std::nullopt), QStringLiteral("On saving"));
    EXPECT_EQ(numberHint(QStringLiteral("INV-00042")), QStringLiteral("INV-00042"));
    // The number may arrive as an integer and is handed on as text. An empty string counts as no
    // number, just like a missing key, so callers have only one "none" to handle.
    EXPECT_EQ(savedInvoiceNo({{QStringLiteral("invoice_no"), 1043}}), QStringLiteral("1043"));
    EXPECT_EQ(savedInvoiceNo({{QStringLiteral("invoice_no"), QString()}}), std::nullopt);
    EXPECT_EQ(savedInvoiceNo({}), std::nullopt);
}

TEST(HeaderRulesTest, NextNumberAnswerAndWhoseItIs)
{
    // A string and a JSON number both end up as text. Null, another key name or an array around
    // the object gives no number; the array is not searched for an object inside it.
    EXPECT_EQ(nextNumberOf(QJsonObject{{"next", "INV-7"}}), QStringLiteral("INV-7"));
    EXPECT_EQ(nextNumberOf(QJsonObject{{"next", 1044}}), QStringLiteral("1044"));
    EXPECT_EQ(nextNumberOf(QJsonObject{{"next", QJsonValue::Null}}), std::nullopt);
    EXPECT_EQ(nextNumberOf(QJsonObject{{"number", "INV-7"}}), std::nullopt);
    EXPECT_EQ(nextNumberOf(QJsonArray{QJsonObject{{"next", "INV-7"}}}), std::nullopt);

    // An answer arrives later than its question, so the ticket taken when asking is compared with
    // the one that holds now. Both parts must match: with the same text but 5 in place of 4 the
    // answer is stale, and so it is when the text changed and the 4 did not.
    const AskTicket asked{QStringLiteral("new_invoice"), 4};
    EXPECT_TRUE(keepsNextNumberAnswer(asked, {QStringLiteral("new_invoice"), 4}));
    EXPECT_FALSE(keepsNextNumberAnswer(asked, {QStringLiteral("new_invoice"), 5}));
    EXPECT_FALSE(keepsNextNumberAnswer(asked, {QStringLiteral("edit_invoice"), 4}));
}

namespace {

// The parameters are QJsonValue so that a row can carry its id and flags as numbers or as strings,
// both of which the list below mixes.
QJsonObject row(QJsonValue id, QJsonValue quotation, QJsonValue suspended, QJsonValue status)
{
    return QJsonObject{{"id", id}, {"is_quotation", quotation}, {"is_suspend", suspended},
                       {"status", status}};
}

} // namespace

TEST(HeaderRulesTest, SteppingWalksFinalInvoicesOnly)
{
    // Rows 8 and 4 fall out as quotations, 7 as suspended and 6 as a draft, and the bare string
    // because it is no object. A flag is off as 0 or "0" and on as 1 or "1". That leaves 9, 5 and
    // 3 in their given order, which runs from newest to oldest.
    const QJsonArray list{row(9, 0, "0", "final"),   row(8, "1", 0, "final"),
                          row(7, 0, "1", "final"),   row(6, 0, 0, "draft"),
                          QJsonValue("not a row"),   row("5", "0", "0", "final"),
                          row(4, 1, 0, "draft"),     row(3, 0, 0, "final")};
    const QList<QJsonObject> kept = steppableInvoices(list);
    // The size is asserted because the at() calls below would be out of range on a shorter list.
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept.at(0).value("id").toInt(), 9);
    EXPECT_EQ(kept.at(1).value("id").toString(), QStringLiteral("5"));
    EXPECT_EQ(kept.at(2).value("id").toInt(), 3);

    // Positions refer to the filtered list: 9 is at 0, "5" at 1 and 3 at 2. From "5" a step of +1
    // therefore gives 2 and -1 gives 0. Ids are looked up as text, although 9 and 3 are stored as
    // numbers.
    EXPECT_EQ(adjacentIndex(kept, QStringLiteral("5"), +1), 2);  // older
    EXPECT_EQ(adjacentIndex(kept, QStringLiteral("5"), -1), 0);  // newer
    EXPECT_EQ(adjacentIndex(kept, QStringLiteral("9"), -1), std::nullopt); // newest has no newer
    EXPECT_EQ(adjacentIndex(kept, QStringLiteral("3"), +1), std::nullopt); // oldest has no older
    EXPECT_EQ(adjacentIndex(kept, QStringLiteral("8"), +1), std::nullopt); // not among them
}

TEST(HeaderRulesTest, SteppingAsksOnlyWhenWorkIsAtStake)
{
    // A new document: only with lines.
    EXPECT_EQ(stepGuardDetail({false, 0, false, std::nullopt, 0}), std::nullopt);
    // Two lines are enough to ask, even though the total is 0: for a new document the line count
    // decides, not the amount.
    EXPECT_EQ(stepGuardDetail({false, 2, false, std::nullopt, 0}),
              QStringLiteral("Opening another invoice discards this one."));
    // A correction: by a total moved 0.005 or more from the one first read.
    const QString changed = QStringLiteral(
        "Your changes to this invoice have not been saved. Opening another one discards them.");
    EXPECT_EQ(stepGuardDetail({true, 2, true, 100.0, 100.004}), std::nullopt);
    EXPECT_EQ(stepGuardDetail({true, 2, true, 100.0, 100.005}), changed);
    EXPECT_EQ(stepGuardDetail({true, 2, true, 100.0, 99.995}), changed);
    // In binary doubles 0.105 - 0.1 comes out a hair below 0.005, so a bare comparison with 0.005
    // would miss this change. The limit has to allow for that rounding error.
    EXPECT_EQ(stepGuardDetail({true, 2, true, 0.1, 0.105}), changed);
    // Not this invoice's baseline, or none: nothing asked.
    EXPECT_EQ(stepGuardDetail({true, 2, false, 100.0, 140}), std::nullopt);
    EXPECT_EQ(stepGuardDetail({true, 2, true, std::nullopt, 140}), std::nullopt);
}

TEST(HeaderRulesTest, BandTexts)
{
    // The total is held as text, so the pay line has to read a number out of "100.00" before it
    // can compare it with what was paid.
    const QVariantMap tx{{QStringLiteral("final_total"), QStringLiteral("100.00")}};
    EXPECT_EQ(payStateLine(0, tx, QString()),
              QStringLiteral("Unpaid — edit freely, only the balance due changes."));
    EXPECT_EQ(payStateLine(40, tx, QString()),
              QStringLiteral("Paid ") + RetailFmt::money(40) + QStringLiteral(" of ") +
                  RetailFmt::money(100) +
                  QStringLiteral(" — edits adjust the balance; money moves only if the total "
                                 "drops below what was paid."));
    // Once the paid amount reaches the total, the "of" part is dropped and the payment summary
    // from the third argument takes its place.
    EXPECT_EQ(payStateLine(100, tx, QStringLiteral("Cash $100.00")),
              QStringLiteral("Paid ") + RetailFmt::money(100) +
                  QStringLiteral(" — Cash $100.00 · only the difference moves."));
    // An unreadable total counts as 0: anything paid is then paid in full.
    EXPECT_TRUE(payStateLine(5, {{QStringLiteral("final_total"), QStringLiteral("n/a")}},
                             QStringLiteral("Card"))
                    .endsWith(QStringLiteral("Card · only the difference moves.")));

    // The empty string is refused as well, so a document without an id cannot pass for one with an
    // integer id.
    EXPECT_TRUE(isIntegerId(QStringLiteral("1043")));
    EXPECT_FALSE(isIntegerId(QStringLiteral("draft-7")));
    EXPECT_FALSE(isIntegerId(QString()));

    const QVariantMap named{{QStringLiteral("contact"),
                             QVariantMap{{QStringLiteral("name"), QStringLiteral("Avery Chen")}}}};
    // The name joins the contact and the number. Without a contact the word "Invoice" stands in,
    // and without a number no trailing blank is left behind.
    EXPECT_EQ(memorizeName(named, QStringLiteral("INV-1043")), QStringLiteral("Avery Chen INV-1043"));
    EXPECT_EQ(memorizeName({}, QStringLiteral("INV-1043")), QStringLiteral("Invoice INV-1043"));
    EXPECT_EQ(memorizeName({}, QString()), QStringLiteral("Invoice"));

    // One entry in the list is enough, even an empty map. A string that merely looks like a list
    // is not parsed and counts as no payment lines.
    EXPECT_TRUE(hasPaymentLines({{QStringLiteral("payment_lines"), QVariantList{QVariantMap{}}}}));
    EXPECT_FALSE(hasPaymentLines({{QStringLiteral("payment_lines"), QVariantList{}}}));
    EXPECT_FALSE(hasPaymentLines({{QStringLiteral("payment_lines"), QStringLiteral("[1]")}}));
}

TEST(HeaderRulesTest, LayoutByWidth)
{
    // Both limits belong to the wider layout: 1180 still fits one row and 820 still gets two rows,
    // and one pixel less moves to the next layout.
    EXPECT_EQ(headerLayoutFor(1180), HeaderLayout::OneRow);
    EXPECT_EQ(headerLayoutFor(1179), HeaderLayout::TwoRows);
    EXPECT_EQ(headerLayoutFor(820), HeaderLayout::TwoRows);
    EXPECT_EQ(headerLayoutFor(819), HeaderLayout::Narrow);
}

TEST(MemorizeFormTest, ModesTemplateAndConfirmation)
{
    using namespace memorize;
    // The order of the modes is checked along with their presence. An estimate is not offered the
    // automatic mode.
    EXPECT_EQ(modesFor(QStringLiteral("invoice")), (QStringList{kMemorized, kReminder, kAutomatic}));
    EXPECT_EQ(modesFor(QStringLiteral("estimate")), (QStringList{kMemorized, kReminder}));

    // The blanks around the name must be gone in the entry. The form and the id of the source
    // document sit one level down, under "payload", while kind and name are at the top.
    const QJsonObject entry = formTemplate(QStringLiteral("invoice"), 1043,
                                           QStringLiteral(" Avery Chen INV-1043 "), kReminder);
    EXPECT_EQ(entry.value("kind").toString(), QStringLiteral("form"));
    EXPECT_EQ(entry.value("name").toString(), QStringLiteral("Avery Chen INV-1043"));
    EXPECT_EQ(entry.value("payload").toObject().value("form").toString(), QStringLiteral("invoice"));
    EXPECT_EQ(entry.value("payload").toObject().value("source_transaction_id").toInteger(), 1043);

    // The wording depends on the mode alone; the name is put in quotation marks unchanged.
    EXPECT_EQ(savedText(QStringLiteral("Rent"), kMemorized),
              QStringLiteral("\"Rent\" is in the Memorized Transaction List."));
    EXPECT_EQ(savedText(QStringLiteral("Rent"), kReminder),
              QStringLiteral("\"Rent\" will be on your Reminders when due."));
    EXPECT_EQ(savedText(QStringLiteral("Rent"), kAutomatic),
              QStringLiteral("\"Rent\" will be entered by itself when due."));
}
