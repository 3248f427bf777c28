// Reading foreign dues and backend values for the payment screens, without a backend.
#include "retail/payments/open_items.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// fxForeignFor turns money paid in the home currency into the document's currency by dividing by
// the rate and rounding to cents: 50.00 / 1.25 gives 40.00, and 10.00 / 1.5 gives 6.67. A payment
// of 99.99 is a cent short of the whole due, so it stays a plain division, 79.992 read as 79.99. A
// rate of zero or a payment of zero or less settles nothing.
TEST(OpenItemsReaders, ForeignAmountAPaymentSettles)
{
    struct Case {
        double paid, foreignDue, rate, expected;
    };
    const Case cases[] = {
        {100.00, 80.00, 1.25, 80.00}, // reaches 100.00 - 0.005: the whole due
        {50.00, 80.00, 1.25, 40.00},  {99.99, 80.00, 1.25, 79.99},
        {130.00, 80.00, 1.25, 80.00}, // more than owed settles the due, no more
        {0.00, 80.00, 1.25, 0.00},    {-5.00, 80.00, 1.25, 0.00},
        {50.00, 80.00, 0.00, 0.00},   {10.00, 40.00, 1.5, 6.67},
    };
    for (const Case& c : cases) {
        // EXPECT_DOUBLE_EQ tolerates only a few units in the last binary place, so an unrounded
        // 6.6667 would fail here; the result has to come back already rounded.
        EXPECT_DOUBLE_EQ(fxForeignFor(c.paid, c.foreignDue, c.rate), c.expected)
            << c.paid << " " << c.foreignDue << " " << c.rate;
    }
}

TEST(OpenItemsReaders, ForeignDueOfADocumentRow)
{
    // The currency has spaces and lower case and the figures are text, so the reader has to trim,
    // upper-case and parse before the comparison with "EUR" can hold.
    const QJsonObject eur{{"fc_currency", " eur "}, {"fc_rate", "1.25"}, {"fc_amount", "80.00"}};
    EXPECT_EQ(fxDueFromRow(eur, 100.00, 0), (FxDue{"EUR", 80.00, 1.25}));
    // Part paid: the home due at the document's rate, whatever fc_amount says.
    EXPECT_EQ(fxDueFromRow(eur, 75.00, 25.00), (FxDue{"EUR", 60.00, 1.25}));
    QJsonObject unreadable = eur;
    unreadable.insert("fc_amount", "n/a");
    // With fc_amount unreadable the home due is divided by the rate instead: 100.01 / 1.25 =
    // 80.008, rounded to 80.01.
    EXPECT_EQ(fxDueFromRow(unreadable, 100.01, 0), (FxDue{"EUR", 80.01, 1.25}));

    // Each row breaks one condition for a foreign due: a usable three-letter currency and a rate
    // above zero. "nul" has the right length and is still refused, and "EURO" is refused rather
    // than cut to "EUR".
    const QJsonObject notForeign[] = {
        QJsonObject{{"fc_currency", "nul"}, {"fc_rate", "1.25"}},
        QJsonObject{{"fc_currency", QJsonValue::Null}, {"fc_rate", "1.25"}},
        QJsonObject{{"fc_currency", "EURO"}, {"fc_rate", "1.25"}},
        QJsonObject{{"fc_currency", "EUR"}, {"fc_rate", "0"}},
        QJsonObject{{"fc_currency", "EUR"}, {"fc_rate", "null"}},
        QJsonObject{},
    };
    for (const QJsonObject& row : notForeign) {
        // The row is streamed so that a failure names the case that caused it, as the loop has no
        // other label.
        EXPECT_EQ(fxDueFromRow(row, 100, 0), std::nullopt)
            << QJsonDocument(row).toJson().constData();
    }
}

TEST(OpenItemsReaders, ForeignDuesOfAForeignBalancesAnswer)
{
    const QJsonArray rows{
        QJsonObject{{"side", "receivable"},
                    {"transaction_id", "5"},
                    {"currency", "eur"},
                    {"due_foreign", "-80.50"},
                    {"carried_at", "1.30"}},
        QJsonObject{
            {"side", "payable"}, {"transaction_id", 6}, {"currency", "USD"}, {"due_foreign", "10"}},
        QJsonObject{{"transaction_id", 7},
                    {"currency", "GBP"},
                    {"due_foreign", 12.5},
                    {"carried_at", "null"}}, // no side: the side asked for
        QJsonObject{{"side", "receivable"},
                    {"transaction_id", 8},
                    {"currency", "EU"},
                    {"due_foreign", "10"}},
        QJsonObject{{"side", "receivable"},
                    {"transaction_id", "x"},
                    {"currency", "EUR"},
                    {"due_foreign", "10"}},
        QJsonObject{{"side", "receivable"},
                    {"transaction_id", 9},
                    {"currency", "EUR"},
                    {"due_foreign", "null"}},
        QJsonObject{{"side", "receivable"},
                    {"transaction_id", 7},
                    {"currency", "GBP"},
                    {"due_foreign", "13.00"},
                    {"carried_at", 1.7}}, // replaces the first of 7
        QJsonValue("not a row"),
    };
    // The side filters the rows, and a row without a side counts for whichever side is asked. The
    // two-letter currency, the id "x", the "null" due and the entry that is no object are dropped
    // one by one without losing the rest.
    const QMap<qint64, FxDue> dues = fxDuesFrom(QJsonObject{{"rows", rows}}, "receivable");
    // QMap returns its keys in ascending order, so this list follows the ids and not the order of
    // the rows.
    EXPECT_EQ(dues.keys(), (QList<qint64>{5, 7}));
    // The sign of the due is dropped: "-80.50" is read as 80.50.
    EXPECT_EQ(dues.value(5), (FxDue{"EUR", 80.50, 1.30}));
    EXPECT_EQ(dues.value(7), (FxDue{"GBP", 13.00, 1.7}));

    const QMap<qint64, FxDue> payable = fxDuesFrom(QJsonObject{{"rows", rows}}, "payable");
    // Here the later row of 7 is filtered out as a receivable, so 7 comes from the row without a
    // side.
    EXPECT_EQ(payable.keys(), (QList<qint64>{6, 7}));
    EXPECT_EQ(payable.value(6).bookedRate, std::nullopt);

    // An object where the array belongs is treated like a missing "rows" key: no dues and no
    // failure.
    EXPECT_TRUE(fxDuesFrom(QJsonObject{{"rows", QJsonObject{}}}, "receivable").isEmpty());
    EXPECT_TRUE(fxDuesFrom(QJsonObject{}, "receivable").isEmpty());
}

TEST(OpenItemsReaders, ValuesAreReadThroughTheirText)
{
    // JSON null and the word "null" both read as no text, so a backend that writes null as a
    // string cannot put that word on a screen.
    EXPECT_EQ(openrow::text(QJsonValue::Null), QString());
    EXPECT_EQ(openrow::text("null"), QString());
    EXPECT_EQ(openrow::text(12), QStringLiteral("12"));
    // Spaces survive this reader, so code that needs a trimmed value, such as a currency, has to
    // trim it separately.
    EXPECT_EQ(openrow::text(" INV-1 "), QStringLiteral(" INV-1 "));

    EXPECT_DOUBLE_EQ(openrow::number("12.50"), 12.5);
    EXPECT_DOUBLE_EQ(openrow::number(7.25), 7.25);
    // number folds anything unreadable into 0; numberOrNone is the one to use where a missing
    // value must stay distinct from zero.
    EXPECT_DOUBLE_EQ(openrow::number("abc"), 0);
    EXPECT_DOUBLE_EQ(openrow::number("null"), 0);
    EXPECT_EQ(openrow::numberOrNone(QJsonValue()), std::nullopt);

    EXPECT_EQ(openrow::id("7"), 7);
    EXPECT_EQ(openrow::id(7), 7);
    // An id must be whole: 7.5 is refused instead of being cut to 7, which would point at another
    // document.
    EXPECT_EQ(openrow::id(7.5), std::nullopt);
    EXPECT_EQ(openrow::id(true), std::nullopt);
    EXPECT_EQ(openrow::id("null"), std::nullopt);

    EXPECT_EQ(openrow::date("2026-03-01")->date(), QDate(2026, 3, 1));
    EXPECT_EQ(openrow::date("2026-03-01 10:30:00")->time(), QTime(10, 30));
    EXPECT_TRUE(openrow::date("2026-03-01T10:30:00"));
    // Only year-first dates are accepted, since a day-first text could also be read month-first.
    EXPECT_EQ(openrow::date("01/03/2026"), std::nullopt);
    EXPECT_EQ(openrow::date("null"), std::nullopt);
}

} // namespace
