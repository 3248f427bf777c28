// The card terminals' report printouts: the LAN day-end report and batch lines, the cloud day-end
// report and batch summary, each at the printer stand-in against its golden file.

#include "dialog/day_end_printouts.h"
#include "printing_fixture.h"

namespace {

// Keeps just the text, so the row checks do not depend on bold or centring.
QStringList texts(const QList<ReportLine>& lines)
{
    QStringList out;
    for (const ReportLine& l : lines) {
        out << l.text;
    }
    return out;
}

// The line builders are given this time directly, while the print calls take it from the test
// clock. Both therefore show the same 21:30.
const QDateTime kNow(QDate(2026, 3, 4), QTime(21, 30), Qt::LocalTime);

// Deliberately uneven data: counts and amounts come as numbers or as text, creditCnt is empty, the
// second brand has no count, and the brand list ends in an entry that is not an object. The report
// has to cope with these without losing the good rows.
QJsonObject lanReport()
{
    return QJsonObject{
        {"merchantName", "Corner Café — Main 東京"},
        {"batchRecord",
         QJsonObject{{"batchId", "000123"}, {"batchSeqNbr", 7}, {"batchStatus", "OPEN"},
                     {"openUtcDateTime", "2026-03-04T08:00:00Z"}, {"totalCount", 5},
                     {"totalAmount", "118.5"}, {"saleCnt", 4}, {"saleAmt", 128.5}, {"returnCnt", "1"},
                     {"returnAmt", "10.00"}, {"creditCnt", ""}, {"totalGratuityAmt", "6"},
                     {"batchTransactions",
                      QJsonArray{QJsonObject{{"cardType", "VISA"}, {"totalCnt", 3}, {"totalAmount", "98.5"}},
                                 QJsonObject{{"cardType", "MASTERCARD"}, {"totalAmount", 20}}, "junk"}}}}};
}

// Amounts are whole cents, some as text. They agree with one another: 15050 in sales less 1000
// refunded gives the net 14050. The zero void and gratuity values are there to show that such rows
// are left out.
QJsonObject cloudSummary()
{
    return QJsonObject{{"merchant_name", "Corner Cafe"}, {"device_reference", "T-9"},
                       {"merchant_id", "M-55"}, {"opened_at", "2026-03-04T07:15:00"},
                       {"total_count", 6}, {"net_cents", "14050"}, {"sale_count", "5"},
                       {"sale_cents", 15050}, {"refund_count", 1}, {"refund_cents", 1000},
                       {"void_count", 0}, {"void_cents", 0}, {"gratuity_cents", 0},
                       {"surcharge_cents", 125}, {"declined_count", 1}, {"cancelled_count", 1},
                       {"by_brand", QJsonArray{QJsonObject{{"brand", "Visa"}, {"count", 4}, {"cents", 12000}}}}};
}

TEST(DayEndLines, RowsFollowTheDataAndTheWidth)
{
    const QStringList lan = texts(DayEndPrintouts::batchReportLines(lanReport(), 32));
    // The two wide characters become one ? each, so the text keeps its length, while the é
    // survives.
    EXPECT_EQ(lan[1], "Corner Café - Main ??") << "dashes made plain, wide scripts as ?";
    EXPECT_TRUE(lan.contains("Total Count                    5")) << "totalCount stands in for totalCnt";
    EXPECT_TRUE(lan.contains("Sale Amount               128.50"));
    // A brand without a count still gets its row, with 0 in its place, and the number 20 is shown
    // with two decimals. No currency code is set, so there is no prefix.
    EXPECT_TRUE(lan.contains("MASTERCARD (0)             20.00"));
    EXPECT_FALSE(lan.join("\n").contains("Credit Count")) << "an empty value drops its row";
    // The "junk" entry after the two brands added no line: the report still ends in its divider.
    EXPECT_EQ(lan.last(), QString(32, '-'));
    EXPECT_EQ(CardPrintouts::lr(10, "Opened", "2026-03-04T08:00:00Z"), "Opened 2026-03-04T08:00:00Z");

    // No declined rows and no orphans: the day-end ends with the batch lines' divider.
    const QStringList dayEnd = texts(DayEndPrintouts::dayEndLines(lanReport(), 0, 0, 42, kNow));
    EXPECT_EQ(dayEnd.mid(0, 3), (QStringList{"*** BATCH CLOSED ***", "SUCCESSFULLY", "Closed at 2026-03-04 21:30"}));
    EXPECT_EQ(dayEnd.last(), QString(42, '-'));

    const QStringList summary =
        texts(DayEndPrintouts::cloudDayEndLines(cloudSummary(), false, 0, "DVC_0123456789ABCDEF", 48, kNow));
    EXPECT_EQ(summary.mid(0, 2), (QStringList{"BATCH SUMMARY (NOT CLOSED)", "As of 2026-03-04 21:30"}));
    // The reference loses its "DVC_" and is cut to the first 12 of the 16 characters that follow.
    EXPECT_TRUE(summary.contains(CardPrintouts::lr(48, "Batch Ref", "0123456789AB")));
    EXPECT_TRUE(summary.contains(CardPrintouts::lr(48, "As of", "2026-03-04 21:30")));
    // One declined and one cancelled attempt are counted together: 1 + 1 = 2.
    EXPECT_TRUE(summary.contains(CardPrintouts::lr(48, "Declined attempts (not settled)", "2")));
    const QString all = summary.join("\n");
    EXPECT_FALSE(all.contains("Void")) << "void_count 0";
    EXPECT_FALSE(all.contains("Gratuity")) << "gratuity_cents 0";
    // The counterpart to the dropped rows: 125 cents is not zero, so the surcharge stays.
    EXPECT_TRUE(all.contains("Surcharge"));
}

class DayEndPrint : public printfix::Till {
protected:
    void SetUp() override
    {
        printfix::Till::SetUp();
        // Set after the base SetUp and before any printing, because the reports print the current
        // time and are compared with fixed files.
        kbtest::clock().setWallTime(kNow);
    }
};

TEST_F(DayEndPrint, ReportsReachThePrinterAsTheirGoldens)
{
    QJsonArray declined{QJsonObject{{"amount", "5.00"}}, QJsonObject{{"amount", "7.00"}}};
    // Fails before anything is sent, so this call adds no job to the three counted below.
    EXPECT_FALSE(kbtest::wait(DayEndPrintouts::printDayEndReport(lanReport(), declined, 1))) << "no printer";

    printfix::defaultPrinter("network", "127.0.0.1", QString::number(port), "80mm");
    // The goldens contain this currency, so it is set before the first report is built.
    kbtest::wait(kbtest::prefs().setString("currencyCode", "USD"));
    EXPECT_TRUE(kbtest::wait(DayEndPrintouts::printDayEndReport(lanReport(), declined, 1)));
    EXPECT_TRUE(kbtest::wait(DayEndPrintouts::printCloudDayEndReport(cloudSummary(), true, 2, "DVC_0123456789ABCDEF")));
    // Not closed, with the remaining arguments left at their defaults: this is the batch summary,
    // not the day-end report.
    EXPECT_TRUE(kbtest::wait(DayEndPrintouts::printCloudDayEndReport(cloudSummary(), false)));
    ASSERT_TRUE(waitForJobs(3));
    // The prints ran one after another, so the connections are in the order of the calls.
    printfix::expectGolden("day_end_lan_80mm", printer.connections()[0]);
    printfix::expectGolden("day_end_cloud_closed_80mm", printer.connections()[1]);
    printfix::expectGolden("batch_summary_cloud_80mm", printer.connections()[2]);
    const QString lan = printfix::decoded(printer.connections()[0]);
    // Comes from the last argument, 1, of the LAN call; the row tests passed 0 and got no such
    // block. The declined line below comes from the two entries in `declined`.
    EXPECT_TRUE(lan.contains("!! CHARGES NOT IN POS"));
    EXPECT_TRUE(lan.contains("Declined attempts (not settled)"));
}

} // namespace
