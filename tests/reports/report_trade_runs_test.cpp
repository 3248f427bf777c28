// The stand-in's runs worked out from its bills and sales: bills to pay by due date, the day's
// takings by payment method and sales by customer, for the dates asked.
#include "../retail/books_fixture.h"
#include "books_backend/books_pay_bills.h"
#include "retail/reports/report_model.h"

#include <gtest/gtest.h>

namespace {

namespace pb = books::paybills;

// Each test puts bills or sales into the backend, runs a report through the api and reads the
// returned rows with the helpers below.
class TradeRuns : public retailtest::BooksTest {
protected:
    // The end date comes first and the start is optional, so a period is passed in reverse order:
    // the last day, then the first.
    Report run(const QString& id, const QDate& end, std::optional<QDate> start = std::nullopt,
               const QJsonObject& params = {})
    {
        // A missing start is passed on as missing, not as an empty text.
        const std::optional<QString> startText =
            start ? std::optional<QString>(start->toString(Qt::ISODate)) : std::nullopt;
        const auto r = kbtest::wait(
            api().runReport(id, end.toString(Qt::ISODate), startText, std::nullopt, params));
        // A failed run is recorded without stopping, since a fatal check cannot be used in a
        // function that returns a value. The caller then gets an empty report and its own checks
        // fail in turn.
        EXPECT_TRUE(r.ok()) << id.toStdString() << ": "
                            << r.msg().value_or(QString()).toStdString();
        return r.data().value_or(Report());
    }

    static QStringList labels(const Report& r)
    {
        QStringList out;
        for (const ReportColumn& c : r.columns) {
            out << c.label;
        }
        return out;
    }

    // Detail rows by their cell `column`, with the section they sit under.
    struct Line {
        // Stays empty for a row that comes before the first section.
        QString section;
        ReportRow row;
    };
    // The map sorts by cell text, so keys() comes out in alphabetical order and says nothing about
    // the order in the report. If two rows share the text, the later one replaces the earlier.
    static QMap<QString, Line> details(const Report& r, int column)
    {
        QMap<QString, Line> out;
        QString section;
        for (const ReportRow& row : r.rows) {
            if (row.kind == RRowKind::section) {
                // Remembered until the next section row, because the detail rows do not name their
                // section themselves.
                section = row.cells.value(0).toString();
            } else if (row.kind == RRowKind::detail) {
                out.insert(row.cells.value(column).toString(), {section, row});
            }
        }
        return out;
    }

    // Every section's subtotal is the sum of its lines' last cells, and the grand total the sum
    // of the subtotals; gives the grand total.
    static double checkWindows(const Report& r)
    {
        double section = 0;
        double subtotals = 0;
        // Kept optional so that a report without a grand total is told apart from one whose grand
        // total is 0.
        std::optional<double> grand;
        for (const ReportRow& row : r.rows) {
            // The amount is taken from the last column, so this fits only reports whose last
            // column is the one being summed.
            const double last = row.cells.isEmpty() ? 0 : row.cells.last().toDouble();
            switch (row.kind) {
            case RRowKind::section:
                // Each section starts its own sum; without this the second subtotal would be
                // compared with the lines of two sections.
                section = 0;
                break;
            case RRowKind::detail:
                section += last;
                break;
            case RRowKind::subtotal:
                // The small tolerance absorbs the rounding of sums of doubles.
                EXPECT_NEAR(last, section, 0.001) << row.cells.value(0).toString().toStdString();
                subtotals += last;
                break;
            case RRowKind::grandTotal:
                grand = last;
                break;
            default:
                break;
            }
        }
        EXPECT_TRUE(grand.has_value());
        // A report with no sections still needs a grand total, and it must be 0; a missing one is
        // compared as -1 and fails here as well.
        EXPECT_NEAR(grand.value_or(-1), subtotals, 0.001);
        return grand.value_or(0);
    }
};

TEST_F(TradeRuns, BillsToPayListEveryOwedBillInItsDueWindow)
{
    // The expected due dates are counted from the current day, so it is read once and used for
    // both the run and the checks.
    const QDate today = QDate::currentDate();
    const Report r = run(QStringLiteral("payables_by_due_date"), today);
    EXPECT_EQ(r.title, QStringLiteral("Bills to Pay by Due Date"));
    EXPECT_EQ(labels(r), (QStringList{"Date", "Due date", "Ref", "Vendor", "Owed"}));
    EXPECT_EQ(r.columns.last().format, RFormat::money);

    // Column 2 is the Ref, which identifies a bill.
    const auto bills = details(r, 2);
    ASSERT_TRUE(bills.contains(QStringLiteral("B-9101")));
    // Binding the returned copy to a const reference keeps it alive to the end of the test.
    const Line& oldest = bills.value(QStringLiteral("B-9101"));
    EXPECT_EQ(oldest.section, QStringLiteral("Overdue"));
    EXPECT_EQ(oldest.row.cells.value(3).toString(), QStringLiteral("Coastal Foods"));
    EXPECT_DOUBLE_EQ(oldest.row.cells.value(4).toDouble(), 300.0);
    EXPECT_EQ(oldest.row.cells.value(1).toString(), today.addDays(-90).toString(Qt::ISODate));
    // Required before the drill is dereferenced. It leads from the line to the bill it stands for.
    ASSERT_TRUE(oldest.row.drill.has_value());
    EXPECT_EQ(oldest.row.drill->document, pb::kBill120Days);
    // What is left on a part-paid bill; a 30-day-old bill on 30-day terms falls due today; the
    // goods receipt is not a bill.
    EXPECT_DOUBLE_EQ(bills.value(QStringLiteral("B-9102")).row.cells.value(4).toDouble(), 150.0);
    EXPECT_EQ(bills.value(QStringLiteral("B-9111")).section, QStringLiteral("Due today"));
    EXPECT_EQ(bills.value(QStringLiteral("B-9105")).section, QStringLiteral("Due later"));
    EXPECT_FALSE(bills.contains(QStringLiteral("GRN-9106")));
    // The addends make 1179.00, so a bill left out or listed twice shows up even if it is not
    // named above.
    EXPECT_DOUBLE_EQ(checkWindows(r), 300 + 150 + 100 + 100 + 80 + 300 + 149);

    // A payment shows at once; a paid bill leaves the report.
    ASSERT_TRUE(backend->billBook().relieve(pb::kBill120Days, 5000, QJsonObject()));
    // Payments are given in cents: the 5000 above takes B-9101 from 300.00 to 250.00, and this
    // 8000 settles B-9105 completely.
    ASSERT_TRUE(backend->billBook().relieve(pb::kBill5Days, 8000, QJsonObject()));
    // The report has to be run again, since the earlier result is a copy of the state before the
    // payments.
    const auto paid = details(run(QStringLiteral("payables_by_due_date"), today), 2);
    EXPECT_DOUBLE_EQ(paid.value(QStringLiteral("B-9101")).row.cells.value(4).toDouble(), 250.0);
    EXPECT_FALSE(paid.contains(QStringLiteral("B-9105")));
}

TEST_F(TradeRuns, BillsToPayAreCountedFromTheDateAskedAndNarrowToOneSupplier)
{
    // Fifty days back, B-9101 was already 40 days past its due date, as it fell due 90 days before
    // today.
    const QDate asOf = QDate::currentDate().addDays(-50);
    const Report r = run(QStringLiteral("payables_by_due_date"), asOf);
    EXPECT_TRUE(r.subtitle.value_or(QString()).startsWith(QStringLiteral("As of")));
    const auto bills = details(r, 2);
    // Bills not yet received by then are not owed yet.
    EXPECT_EQ(bills.keys(), (QStringList{"B-9101", "B-9102"}));
    EXPECT_EQ(bills.value(QStringLiteral("B-9101")).section, QStringLiteral("Overdue"));
    // The window is counted from the date asked and not from today, by which time this due date
    // has long passed.
    EXPECT_EQ(bills.value(QStringLiteral("B-9102")).section, QStringLiteral("Due within 7 days"));

    // The supplier's id is sent as text.
    const Report paper =
        run(QStringLiteral("payables_by_due_date"), QDate::currentDate(), std::nullopt,
            QJsonObject{{"contact_id", QString::number(pb::kIslandPaper)}});
    const auto papers = details(paper, 2);
    EXPECT_EQ(papers.keys(), (QStringList{"B-9111", "B-9112", "B-9113"}));
    // The totals must be those of the narrowed list, 300.00, and not of the whole bill book.
    EXPECT_DOUBLE_EQ(checkWindows(paper), 300.0);
}

TEST_F(TradeRuns, TakingsSplitByMethodAddUpToTheDaysPayments)
{
    const QJsonObject avery{{"id", 2}, {"name", "Avery Chen"}};
    // Stores a sale directly in the backend. A payment line without a date of its own counts on
    // the day of the sale.
    const auto sale = [&](qint64 id, const char* day, const char* total, const QJsonArray& lines,
                          const char* type = "sell") {
        backend->addStoredSale(QJsonObject{{"id", id},
                                           {"type", type},
                                           {"status", "final"},
                                           {"contact_id", 2},
                                           {"contact", avery},
                                           {"location_id", 1},
                                           {"transaction_date", QString::fromLatin1(day)},
                                           {"final_total", total},
                                           {"payment_lines", lines}});
    };
    const auto pay = [](const char* method, const char* amount, bool refund = false,
                        const char* paidOn = nullptr) {
        // A refund keeps a positive amount and is marked by the flag; the report does the
        // subtracting.
        QJsonObject p{{"method", method}, {"amount", amount}, {"is_return", refund ? 1 : 0}};
        if (paidOn) {
            p.insert("paid_on", QString::fromLatin1(paidOn));
        }
        return p;
    };
    sale(7001, "2026-12-03 09:00:00", "35.50", {pay("cash", "20.00"), pay("card", "15.50")});
    // A refund on the day comes off; a later payment of an earlier sale counts on its own day.
    sale(7002, "2026-12-03 12:00:00", "10.00", {pay("card", "10.00"), pay("card", "2.00", true)});
    // Of these 40.00 only the 25.00 by bank belongs to 3 December; the 15.00 in cash stays on the
    // 1st.
    sale(7003, "2026-12-01 12:00:00", "40.00",
         {pay("bank_transfer", "25.00", false, "2026-12-03 15:00:00"),
          pay("cash", "15.00", false, "2026-12-01 12:00:00")});
    // A return's refund is not the day's takings here, nor is another day's sale.
    sale(7004, "2026-12-03 16:00:00", "5.00", {pay("cash", "5.00", true)}, "sell_return");
    sale(7005, "2026-12-04 09:00:00", "9.00", {pay("cash", "9.00")});
    // A register sale paid in cash with change given back, and by card.
    const QJsonObject registerSale{
        {"contact_id", "1"},
        {"transaction_date", "2026-12-03 17:00:00"},
        {"final_total", "18.00"},
        {"payments", QJsonArray{QJsonObject{{"amount", "10.00"}, {"method", "cash"}},
                                QJsonObject{{"amount", "10.00"}, {"method", "card"}}}},
        {"change_return", "2.00"},
        {"is_suspend", "0"}};
    // This sale goes in through the same sell request a client would send, not straight into the
    // store. Its 10.00 in cash less 2.00 change plus 10.00 by card make up the 18.00 due.
    ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"),
                                              QJsonObject{{"sells", QJsonArray{registerSale}}}))
                    .ok());

    const QDate day(2026, 12, 3);
    const Report r = run(QStringLiteral("daily_takings_by_method"), day, day);
    EXPECT_EQ(labels(r), (QStringList{"Method", "Payments", "Amount"}));
    const auto methods = details(r, 0);
    // The stored method bank_transfer appears under a readable name.
    EXPECT_EQ(methods.keys(), (QStringList{"Bank transfer", "Card", "Cash"}));
    // The 8.00 is the register's 10.00 in cash less the 2.00 change. The 5.00 refunded on the
    // return is not taken off.
    EXPECT_DOUBLE_EQ(methods.value(QStringLiteral("Cash")).row.cells.value(2).toDouble(),
                     20.0 + 8.0);
    EXPECT_DOUBLE_EQ(methods.value(QStringLiteral("Card")).row.cells.value(2).toDouble(),
                     15.5 + 10 - 2 + 10);
    // Four card entries: one from the first sale, the payment and the refund of the second, and
    // one from the register. The refund lowers the amount but still counts as an entry.
    EXPECT_EQ(methods.value(QStringLiteral("Card")).row.cells.value(1).toInt(), 4);
    EXPECT_EQ(methods.value(QStringLiteral("Cash")).section, QStringLiteral("2026-12-03"));
    // The day comes to 86.50, the figure used again for the three days below.
    EXPECT_DOUBLE_EQ(checkWindows(r), 20 + 15.5 + 10 - 2 + 25 + 8 + 10);

    // Over three days, each day in its own section with its own total.
    const Report days =
        run(QStringLiteral("daily_takings_by_method"), QDate(2026, 12, 4), QDate(2026, 12, 1));
    QStringList sections;
    for (const ReportRow& row : days.rows) {
        if (row.kind == RRowKind::section) {
            sections << row.cells.value(0).toString();
        }
    }
    // There is no section for 2 December because nothing was paid that day, and the days run from
    // the earliest on.
    EXPECT_EQ(sections, (QStringList{"2026-12-01", "2026-12-03", "2026-12-04"}));
    // The three days make 110.50, which also checks that the 40.00 sale is split into 15.00 and
    // 25.00 by payment day.
    EXPECT_DOUBLE_EQ(checkWindows(days), 15 + 86.5 + 9);

    // Another location took nothing.
    const Report elsewhere =
        run(QStringLiteral("daily_takings_by_method"), day, day, QJsonObject{{"location_id", 2}});
    EXPECT_EQ(elsewhere.detailRowCount(), 0);
    // Even without lines the report must carry a grand total, here 0.
    EXPECT_DOUBLE_EQ(checkWindows(elsewhere), 0);
}

TEST_F(TradeRuns, SalesByCustomerTotalsEachCustomersSalesInThePeriod)
{
    // Sales are final unless a test says otherwise, and no payment lines are needed because this
    // report adds up the sale totals.
    const auto sale = [&](qint64 id, int contact, const char* name, const char* day,
                          const char* total, const char* status = "final") {
        backend->addStoredSale(QJsonObject{{"id", id},
                                           {"type", "sell"},
                                           {"status", status},
                                           {"contact_id", contact},
                                           {"contact", QJsonObject{{"name", name}}},
                                           {"transaction_date", QString::fromLatin1(day)},
                                           {"final_total", total}});
    };
    sale(7101, 2, "Avery Chen", "2026-11-02 10:00:00", "40.00");
    sale(7102, 2, "Avery Chen", "2026-11-20 10:00:00", "12.50");
    sale(7103, 7, "Mill Lane Deli", "2026-11-05 10:00:00", "99.00");
    // Large on purpose: a draft counted by mistake would swamp the customer's 99.00.
    sale(7104, 7, "Mill Lane Deli", "2026-11-06 10:00:00", "500.00", "draft");
    // One day after the period ends.
    sale(7105, 7, "Mill Lane Deli", "2026-12-01 10:00:00", "30.00");

    const Report r =
        run(QStringLiteral("sales_by_customer"), QDate(2026, 11, 30), QDate(2026, 11, 1));
    EXPECT_EQ(r.title, QStringLiteral("Sales by Customer"));
    EXPECT_EQ(labels(r), (QStringList{"Customer", "Sales", "Total"}));
    const auto customers = details(r, 0);
    EXPECT_EQ(customers.keys(), (QStringList{"Avery Chen", "Mill Lane Deli"}));
    const ReportRow avery = customers.value(QStringLiteral("Avery Chen")).row;
    // The two November sales, 40.00 and 12.50, become one line of 52.50.
    EXPECT_EQ(avery.cells.value(1).toInt(), 2);
    EXPECT_DOUBLE_EQ(avery.cells.value(2).toDouble(), 52.5);
    ASSERT_TRUE(avery.drill.has_value());
    // The line covers several sales, so it leads to the customer and not to a single document.
    EXPECT_EQ(avery.drill->contact, 2);
    // Only the sale of 5 November is left once the draft of 500.00 and the December sale of 30.00
    // are excluded.
    EXPECT_DOUBLE_EQ(
        customers.value(QStringLiteral("Mill Lane Deli")).row.cells.value(2).toDouble(), 99.0);
    // Required because taking the last row of an empty list is not allowed.
    ASSERT_FALSE(r.rows.isEmpty());
    // This report closes with a plain total and not a grand total, so checkWindows, which demands
    // one, does not fit it.
    EXPECT_EQ(r.rows.last().kind, RRowKind::total);
    // The two customers' totals, 52.50 and 99.00.
    EXPECT_DOUBLE_EQ(r.rows.last().cells.value(2).toDouble(), 151.5);
}

} // namespace
