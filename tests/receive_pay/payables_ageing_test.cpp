// The A/P ageing without a screen: which bills count and under whom, terms taken from the bill or
// else the supplier, journal items as bills, and the journal reference label.
#include "retail/payments/open_items.h"
#include "retail/payments/payables_ageing.h"

#include <gtest/gtest.h>

namespace {

// A local time without a zone, like the date texts in the rows, so an age counted between the two
// is in whole days and a parsed date can be compared with it directly.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// A bill row with its supplier nested under "contact". The contact id is text here; a test that
// needs a number replaces it.
QJsonObject bill(const QString& contact, const QString& total, const QString& date,
                 const QJsonObject& supplier = {})
{
    QJsonObject contactMap = supplier;
    // The made-up name is added only when the caller gave neither name field. Otherwise a supplier
    // with just "name" would get a business name too, and the fall back to "name" could not be
    // tested.
    if (!contactMap.contains("supplier_business_name") && !contactMap.contains("name")) {
        contactMap.insert("supplier_business_name", "S" + contact);
    }
    return QJsonObject{{"final_total", total},
                       {"contact_id", contact},
                       {"transaction_date", date},
                       {"contact", contactMap}};
}

// The index of the first bucket holding money, or -1 when there is none. It suits a supplier with
// a single bill; with money in several buckets it would report only the least overdue one. In
// these tests 0 is not yet due, 1 is 1–30 days and 2 is 31–60.
int bucketOf(const _AgedSupplier& s)
{
    for (int b = 0; b < kAgeBuckets; ++b) {
        if (s.buckets[b] > 0) {
            return b;
        }
    }
    return -1;
}

// Both rows are dated Mar 10, ten days before now. The journal item has no terms and lands in 1–30
// with 500 - 200 = 300, while the bill's 60 days keep its 40 in the not yet due bucket.
TEST(PayablesAgeing, AJournalItemTenDaysOldIsItsOpenPartInOneToThirty)
{
    const QDateTime now = at(2026, 3, 20, 12);
    const QJsonObject item{{"id", 77},
                           {"ref_no", "  J-9 "},
                           {"date", "2026-03-10 09:00:00"},
                           {"total", "500.00"},
                           {"applied", "200.00"},
                           {"contact_id", 31},
                           {"contact_name", "Northern Dairy"}};
    // The supplier's long terms play no part: the journal row carries none of them.
    QJsonObject theirBill = bill("31", "40.00", "2026-03-10 09:00:00",
                                 {{"supplier_business_name", "Northern Dairy"},
                                  {"pay_term_number", 60},
                                  {"pay_term_type", "days"}});
    // A number in place of the helper's text, as in the journal item. Both rows must end up under
    // the one supplier "31".
    theirBill.insert("contact_id", 31);
    // "junk" and 5 are not objects and are skipped, so two of the four entries remain. Bills come
    // before journal items, which is why the item is looked up at index 1.
    const QJsonArray rows = payablesRowsFrom(QJsonArray{theirBill}, QJsonArray{"junk"},
                                             QJsonArray{item, QJsonValue(5)});
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject asBill = rows[1].toObject();
    EXPECT_EQ(asBill.value("ref_no").toString(), "GJ J-9");
    EXPECT_EQ(asBill.value("transaction_date").toString(), "2026-03-10 09:00:00");

    const PayablesAgeing a = agePayables(rows, now);
    ASSERT_EQ(a.rows.size(), 1);
    const _AgedSupplier& dairy = a.rows[0];
    EXPECT_EQ(dairy.contactId, "31");
    EXPECT_EQ(dairy.name, "Northern Dairy");
    EXPECT_EQ(dairy.count, 2);
    EXPECT_DOUBLE_EQ(dairy.buckets[1], 300.00);
    EXPECT_DOUBLE_EQ(dairy.buckets[0], 40.00); // the bill is on 60 days' terms
    EXPECT_DOUBLE_EQ(a.total, 340.00);
    EXPECT_EQ(dairy.oldest, at(2026, 3, 10, 9));
}

// Open amounts are 0.004, 0.01, -2, 50 and 25. The first is under a cent and drops out, and the
// overpaid bill drops out too instead of lowering the total. The goods receipt does count here,
// unlike in openBillsFrom, which leaves it off the form.
TEST(PayablesAgeing, OnlyRowsWithACentOpenCountGoodsReceiptsToo)
{
    const QString day = "2026-01-05 10:00:00";
    QJsonObject underACent = bill("5", "10.004", day);
    underACent.insert("payment_lines", QJsonArray{QJsonObject{{"amount", "10.00"}}});
    QJsonObject cent = bill("6", "10.01", day);
    cent.insert("payment_lines", QJsonArray{QJsonObject{{"amount", "10.00"}}});
    QJsonObject overpaid = bill("7", "10.00", day);
    overpaid.insert("payment_lines", QJsonArray{QJsonObject{{"amount", 12}}});
    // 100 − 60 paid + 10 returned = 50.
    QJsonObject returned = bill("8", "100.00", day);
    returned.insert("payment_lines",
                    QJsonArray{QJsonObject{{"amount", "60.00"}, {"is_return", 0}},
                               QJsonObject{{"amount", "10.00"}, {"is_return", "1"}}});
    QJsonObject receipt = bill("9", "25.00", day);
    receipt.insert("sub_status", "item_receipt");

    const PayablesAgeing a =
        agePayables(QJsonArray{underACent, cent, overpaid, returned, receipt}, at(2026, 1, 6));
    QStringList ids;
    for (const _AgedSupplier& s : a.rows) {
        ids << s.contactId;
    }
    // Suppliers are listed by balance, largest first: 50, 25 and 0.01, which add up to 75.01.
    EXPECT_EQ(ids, (QStringList{"8", "9", "6"}));
    EXPECT_DOUBLE_EQ(a.rows[0].balance, 50.00);
    EXPECT_DOUBLE_EQ(a.total, 75.01);
}

// One bill, 40 days old, is aged under four sets of terms, so that only the terms can move it
// between buckets.
TEST(PayablesAgeing, TermsComeFromTheBillElseTheSupplier)
{
    const QDateTime now = at(2026, 4, 1, 12);
    const QString day = "2026-02-20 12:00:00"; // 40 days before now
    const QJsonObject net30{{"supplier_business_name", "Net Thirty"},
                            {"pay_term_number", "30"},
                            {"pay_term_type", "days"}};
    struct Case {
        const char* what;
        QJsonObject row;
        int bucket;
    };
    // The supplier's 30 days are present as well and would give bucket 1. Bucket 0 therefore shows
    // that the bill's own terms win.
    QJsonObject ownTerms = bill("1", "10.00", day, net30);
    ownTerms.insert("pay_term_number", 2);
    ownTerms.insert("pay_term_type", "months"); // due Apr 20
    // The supplier's number of the bill's type: one month, due Mar 20 (one day or none would
    // leave it 31–60).
    QJsonObject unreadableNumber = bill("1", "10.00", day,
                                        {{"supplier_business_name", "Next Day"},
                                         {"pay_term_number", 1},
                                         {"pay_term_type", "days"}});
    // "soon" is no number, so the number comes from the supplier and the type stays the bill's.
    // That makes one month from Feb 20, due Mar 20 and 12 days late on Apr 1.
    unreadableNumber.insert("pay_term_number", "soon");
    unreadableNumber.insert("pay_term_type", "months");
    // Without terms the bill is 40 days late, bucket 2. With the supplier's 30 days it falls due
    // on Mar 22 and is 10 days late, bucket 1.
    const Case cases[] = {
        {"no terms at all: due on its date", bill("1", "10.00", day), 2},
        {"the supplier's 30 days", bill("1", "10.00", day, net30), 1},
        {"the bill's own two months", ownTerms, 0},
        {"supplier's number, bill's type", unreadableNumber, 1},
    };
    for (const Case& c : cases) {
        const PayablesAgeing a = agePayables(QJsonArray{c.row}, now);
        ASSERT_EQ(a.rows.size(), 1) << c.what;
        EXPECT_EQ(bucketOf(a.rows[0]), c.bucket) << c.what;
    }
    // Exactly 30 whole days past due is 1–30; 31 is 31–60.
    const QJsonObject due = bill("1", "10.00", "2026-03-01 12:00:00");
    EXPECT_EQ(bucketOf(agePayables(QJsonArray{due}, at(2026, 3, 31, 12)).rows[0]), 1);
    EXPECT_EQ(bucketOf(agePayables(QJsonArray{due}, at(2026, 4, 1, 12)).rows[0]), 2);
}

// The totals fall from 20 to 11, so the sort by balance keeps the rows in the order given and each
// can be checked by index. A missing contact id becomes "0", while an empty one stays empty and is
// not merged with it. The text "null" and an empty name both count as no name.
TEST(PayablesAgeing, ContactsWithoutIdOrNameStillCount)
{
    const QString day = "2026-01-05 10:00:00";
    QJsonObject noId = bill("x", "20.00", day);
    noId.remove("contact_id");
    QJsonObject blankId = bill("", "15.00", day);
    QJsonObject nameOnly = bill("4", "12.00", day, {{"name", "Plain Name"}});
    QJsonObject nameless = bill("5", "11.00", day);
    nameless.insert("contact", QJsonObject{{"supplier_business_name", "null"}, {"name", ""}});

    const PayablesAgeing a =
        agePayables(QJsonArray{noId, blankId, nameOnly, nameless}, at(2026, 1, 6));
    ASSERT_EQ(a.rows.size(), 4);
    EXPECT_EQ(a.rows[0].contactId, "0");
    EXPECT_EQ(a.rows[1].contactId, ""); // an empty id is a line of its own
    EXPECT_EQ(a.rows[2].name, "Plain Name");
    EXPECT_EQ(a.rows[3].name, "Supplier 5");
}

// Undefined is what a JSON object returns for a key it lacks, so a row without a reference is
// covered too. Blanks are trimmed before the test for "null", and the prefix is added even when
// the reference already starts with GJ.
TEST(PayablesAgeing, JournalReferenceLabels)
{
    const std::pair<QJsonValue, QString> cases[] = {
        {QJsonValue(), "General Journal"},
        {QJsonValue(QJsonValue::Undefined), "General Journal"},
        {QJsonValue(""), "General Journal"},
        {QJsonValue("   "), "General Journal"},
        {QJsonValue("null"), "General Journal"},
        {QJsonValue(" null "), "General Journal"},
        {QJsonValue("  GJ-12 "), "GJ GJ-12"},
        {QJsonValue(123), "GJ 123"},
    };
    for (const auto& [ref, label] : cases) {
        EXPECT_EQ(journalBillRef(ref), label) << label.toStdString();
    }
}

} // namespace
