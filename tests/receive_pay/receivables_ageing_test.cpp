// The A/R ageing without a screen: due dates by credit terms, the five buckets, which invoices
// count and under whom, the balance notes and the bar's shares.
#include "retail/payments/receivables_ageing.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

QJsonObject invoice(const QString& contact, const QString& total, const QString& date = {})
{
    QJsonObject row{{"status", "final"},
                    {"is_suspend", 0},
                    {"final_total", total},
                    {"contact_id", contact},
                    {"contact", QJsonObject{{"name", "C" + contact}}}};
    if (!date.isEmpty()) {
        row.insert("transaction_date", date);
    }
    return row;
}

TEST(ReceivablesAgeing, DueDatesFollowTheCreditTerms)
{
    const QDateTime jan31 = at(2025, 1, 31, 10);
    // Calendar months carry a day the target month lacks into the next one, at midnight.
    EXPECT_EQ(receivableDueDate(jan31, 1, "months"), at(2025, 3, 3));
    EXPECT_EQ(receivableDueDate(at(2024, 1, 31, 10), 1, "months"), at(2024, 3, 2));
    EXPECT_EQ(receivableDueDate(at(2025, 11, 15, 9), 3, "months"), at(2026, 2, 15));
    // Any other type counts whole days of 24 hours from the invoice's moment.
    EXPECT_EQ(receivableDueDate(jan31, 30, "days"), at(2025, 3, 2, 10));
    EXPECT_EQ(receivableDueDate(jan31, 2, "weeks"), at(2025, 2, 2, 10));
    // No terms (or negative ones): due when dated.
    EXPECT_EQ(receivableDueDate(jan31, 0, "months"), jan31);
    EXPECT_EQ(receivableDueDate(jan31, -5, "days"), jan31);
}

TEST(ReceivablesAgeing, BucketsByWholeDaysPastDue)
{
    const QDateTime due = at(2025, 3, 1, 10);
    struct Case {
        QDateTime now;
        qint64 days;
        int bucket;
    };
    const Case cases[] = {
        {at(2025, 2, 20), -9, 0},      // not yet due (9 days 10 hours)
        {at(2025, 3, 2, 9, 59), 0, 0}, // under 24 hours past the due moment
        {at(2025, 3, 2, 10), 1, 1},    // the first whole day
        {at(2025, 3, 31, 10), 30, 1},  // 30 days
        {at(2025, 4, 1, 10), 31, 2},   // 31 days
        {at(2025, 4, 30, 10), 60, 2},  {at(2025, 4, 30, 11), 60, 2},
        {at(2025, 5, 1, 10), 61, 3},   {at(2025, 5, 30, 10), 90, 3}, // 90 days
        {at(2025, 5, 31, 10), 91, 4},                                // 91 days: over 90
        {at(2026, 3, 1, 10), 365, 4},
    };
    for (const Case& c : cases) {
        const qint64 days = daysPastDue(due, c.now);
        EXPECT_EQ(days, c.days) << c.now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(ageBucketOf(days), c.bucket) << c.now.toString(Qt::ISODate).toStdString();
    }
}

TEST(ReceivablesAgeing, ThirtyDaysTermsStayCurrentUntilADayPastTheDueMoment)
{
    QJsonObject row = invoice("5", "100.00", "2025-06-01 10:00:00");
    row.insert("pay_term_number", "30");
    row.insert("pay_term_type", "days");
    const auto bucketAt = [&](const QDateTime& now) {
        const ReceivablesAgeing a = ageReceivables(QJsonArray{row}, std::nullopt, now);
        EXPECT_EQ(a.rows.size(), 1);
        for (int b = 0; b < kAgeBuckets; ++b) {
            if (a.rows.value(0).buckets[b] > 0) {
                return b;
            }
        }
        return -1;
    };
    EXPECT_EQ(bucketAt(at(2025, 7, 2, 9, 59)), 0);
    EXPECT_EQ(bucketAt(at(2025, 7, 2, 10)), 1);
    // Terms typed as text with blanks still read; a missing type means days.
    row.insert("pay_term_type", " days ");
    EXPECT_EQ(bucketAt(at(2025, 7, 2, 10)), 1);
    row.remove("pay_term_type");
    EXPECT_EQ(bucketAt(at(2025, 7, 2, 10)), 1);
}

TEST(ReceivablesAgeing, OnlyFinalUnsuspendedInvoicesWithACentOpenCount)
{
    const QString day = "2025-06-01 10:00:00";
    QJsonObject draft = invoice("5", "10.00", day);
    draft.insert("status", "draft");
    QJsonObject noStatus = invoice("5", "10.00", day);
    noStatus.remove("status");
    QJsonObject suspended = invoice("5", "10.00", day);
    suspended.insert("is_suspend", "1");
    QJsonObject paid = invoice("5", "10.00", day);
    paid.insert("payment_lines", QJsonArray{QJsonObject{{"amount", "10.00"}, {"is_return", 0}}});
    QJsonObject overpaid = invoice("5", "10.00", day);
    overpaid.insert("payment_lines", QJsonArray{QJsonObject{{"amount", 12}}});
    QJsonObject tiny = invoice("5", "10.004", day);
    tiny.insert("payment_lines", QJsonArray{QJsonObject{{"amount", "10.00"}}});
    // A refund in the payment lines opens part of the invoice again: 100 − 80 + 30 = 50.
    QJsonObject refunded = invoice("6", "100.00", day);
    refunded.insert("payment_lines", QJsonArray{QJsonObject{{"amount", "80.00"}},
                                                QJsonObject{{"amount", "30.00"}, {"is_return", 1}},
                                                QJsonObject{{"amount", "oops"}}});
    QJsonObject halfCent = invoice("7", "10.005", day);
    halfCent.insert("payment_lines", QJsonArray{QJsonObject{{"amount", "10.00"}}});
    const QJsonArray rows{draft,        noStatus, suspended,
                          paid,         overpaid, tiny,
                          refunded,     halfCent, QJsonValue("not a map"),
                          QJsonValue(3)};
    const ReceivablesAgeing a = ageReceivables(rows, std::nullopt, at(2025, 6, 10));
    ASSERT_EQ(a.rows.size(), 2);
    EXPECT_EQ(a.rows[0].contactId, "6");
    EXPECT_DOUBLE_EQ(a.rows[0].balance, 50.00);
    EXPECT_EQ(a.rows[1].contactId, "7");
    EXPECT_DOUBLE_EQ(a.rows[1].balance, 0.01);
    EXPECT_DOUBLE_EQ(a.total, 50.01);
}

TEST(ReceivablesAgeing, WalkInInvoicesNeverAgeAndAMissingContactIsZero)
{
    const QString day = "2025-01-01 10:00:00";
    QJsonObject noContact = invoice("x", "20.00", day);
    noContact.remove("contact_id");
    noContact.remove("contact");
    QJsonObject blank = invoice("  ", "20.00", day);
    QJsonObject walkIn = invoice("1", "999.00", day);
    QJsonObject walkInNumber = walkIn;
    walkInNumber.insert("contact_id", 1);
    const QJsonArray rows{noContact, blank, walkIn, walkInNumber, invoice("4", "5.00", day)};

    const ReceivablesAgeing a = ageReceivables(rows, qint64(1), at(2025, 6, 1));
    ASSERT_EQ(a.rows.size(), 2);
    EXPECT_EQ(a.rows[0].contactId, "0");
    EXPECT_EQ(a.rows[0].name, "Walk-In Customer"); // neither contact nor contact_name
    EXPECT_EQ(a.rows[1].contactId, "4");
    EXPECT_DOUBLE_EQ(a.total, 25.00);

    // When the walk-in customer's id is 0, the invoice without a contact is theirs too.
    EXPECT_EQ(ageReceivables(rows, qint64(0), at(2025, 6, 1)).rows.size(), 2);
    const ReceivablesAgeing zero = ageReceivables(QJsonArray{noContact}, qint64(0), at(2025, 6, 1));
    EXPECT_TRUE(zero.rows.isEmpty());
}

TEST(ReceivablesAgeing, GroupsByCustomerLargestBalanceFirst)
{
    const QDateTime now = at(2025, 6, 30, 12);
    QJsonObject first = invoice("8", "40.00", "2025-06-20 10:00:00");
    first.insert("contact", QJsonObject{{"name", "First Name"}});
    QJsonObject later = invoice("8", "100.00", "2025-03-01 10:00:00"); // older, later in the list
    later.insert("contact", QJsonObject{{"name", "Renamed"}});
    QJsonObject byContactName = invoice("9", "70.00", "2025-06-30T08:00:00");
    byContactName.remove("contact");
    byContactName.insert("contact_name", "Named Here");
    QJsonObject undated = invoice("3", "5.00");
    undated.insert("transaction_date", "yesterday-ish");

    const ReceivablesAgeing a =
        ageReceivables(QJsonArray{first, byContactName, later, undated}, std::nullopt, now);
    ASSERT_EQ(a.rows.size(), 3);
    const _AgedCustomer& big = a.rows[0];
    EXPECT_EQ(big.contactId, "8");
    EXPECT_EQ(big.name, "First Name"); // the first row names the customer
    EXPECT_EQ(big.count, 2);
    EXPECT_DOUBLE_EQ(big.balance, 140.00);
    EXPECT_DOUBLE_EQ(big.buckets[1], 40.00);   // 10 days
    EXPECT_DOUBLE_EQ(big.buckets[4], 100.00);  // 121 days
    EXPECT_EQ(big.oldest, at(2025, 3, 1, 10)); // the invoice date, not the due date
    EXPECT_EQ(a.rows[1].name, "Named Here");
    EXPECT_DOUBLE_EQ(a.rows[1].buckets[0], 70.00);
    // An unreadable date is "now": current, and today its oldest date.
    EXPECT_EQ(a.rows[2].oldest, now);
    EXPECT_DOUBLE_EQ(a.rows[2].buckets[0], 5.00);
    EXPECT_DOUBLE_EQ(a.buckets[0], 75.00);
    EXPECT_DOUBLE_EQ(a.buckets[1], 40.00);
    EXPECT_DOUBLE_EQ(a.buckets[4], 100.00);
    EXPECT_DOUBLE_EQ(a.total, 215.00);
}

TEST(ReceivablesAgeing, BalanceNotesShowDifferencesOfACentOrMore)
{
    _AgedCustomer ann;
    ann.contactId = "4";
    ann.name = "Ann";
    ann.balance = 100.00;
    _AgedCustomer bo = ann;
    bo.contactId = "5";
    bo.name = "Bo";
    _AgedCustomer cy = ann;
    cy.contactId = "6";
    cy.name = "Cy";
    _AgedCustomer di = ann;
    di.contactId = "7";
    di.name = "Di";
    const QMap<QString, double> balances{
        {"4", 115.00},  // 15.00 more on account
        {"5", 100.004}, // rounds to no difference
        {"6", 100.006}, // rounds to a cent
        {"7", 80.00},   // less on account
        {"99", 500.00}, // on account but nothing open: not in the table, no note
    };
    EXPECT_EQ(receivablesBalanceNotes({ann, bo, cy, di}, balances),
              (QStringList{"Ann +$15.00", "Cy +$0.01", "Di \u2212$20.00"}));
    EXPECT_TRUE(receivablesBalanceNotes({ann}, {}).isEmpty());
}

TEST(ReceivablesAgeing, BarSharesAndTileHints)
{
    EXPECT_EQ(ageBarShare(50, 200), 250);
    EXPECT_EQ(ageBarShare(0.01, 100000), 1); // a tiny bucket still shows
    EXPECT_EQ(ageBarShare(200, 200), 1000);
    EXPECT_EQ(ageBarShare(0, 200), std::nullopt);
    EXPECT_EQ(ageBarShare(10, 0), std::nullopt);
    EXPECT_EQ(ageTileHint(50, 200), "25.0%");
    EXPECT_EQ(ageTileHint(1, 3), "33.3%");
    EXPECT_EQ(ageTileHint(0, 200), "0.0%");
    EXPECT_EQ(ageTileHint(0, 0), "—");
}

} // namespace
