// The daily sales report's data: reading an answer strictly, the figures, the reconciliation's
// conditional lines, the sections and the Z payload; and the fetches against the books stand-in
// (whole reports only, the last-chosen period wins).

#include "provider/drawer_provider.h"
#include "provider/dsr_report.h"
#include "register_day_fixture.h"
#include "tab/register_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using dayfix::RegisterDayTest;

// Wraps `data` in the one-member envelope that parse() looks for, so a test writes only the
// report's own members. An empty object still gives a well-formed answer, which lets the status
// cases fail on the status alone.
QByteArray body(const QJsonObject& data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson();
}

// Reads `data` into a fresh report; fails the test on an error.
dsr::Report parsed(const QJsonObject& data)
{
    // Both this report and the one passed as the third argument are default ones, so no figure
    // from another answer can show up in a test's result.
    dsr::Report out;
    const auto error = dsr::Report::parse(200, body(data), dsr::Report{}, out);
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion can only be used in a function
    // returning void. After a failure the caller still gets `out` and goes on checking it.
    EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
    return out;
}

QStringList labels(const QList<DsrMetric>& metrics)
{
    QStringList l;
    for (const DsrMetric& m : metrics) {
        l << m.label;
    }
    return l;
}

// Returns the amount of the first metric with this label. A missing line comes back as the text
// <absent>, so a table of cases can hold "no such line" in the same column as a real amount, and
// an empty amount is not mistaken for a missing line.
QString amountOf(const QList<DsrMetric>& metrics, const QString& label)
{
    for (const DsrMetric& m : metrics) {
        if (m.label == label) {
            return m.amount;
        }
    }
    return QStringLiteral("<absent>");
}

// The tie is judged on the double actually held, not on the decimal as typed. 0.125 is exact in
// binary, so it is a true tie and goes up to 0.13, where rounding half to even would give 0.12.
// 1.005 is held slightly below its decimal and gives 1.00. Negative ties go outwards, -2.5 to -3,
// and a small negative keeps its sign: -0.001 gives -0.00.
TEST(DsrNumbers, FixedTextRoundsTiesOnTheExactValueAwayFromZero)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.13"},   {1.005, 2, "1.00"},  {-0.001, 2, "-0.00"}, {-12, 2, "-12.00"},
        {2.5, 0, "3"},        {-2.5, 0, "-3"},     {99.995, 2, "100.00"}, {1234567.891, 2, "1234567.89"},
        {0, 2, "0.00"},       {9.999, 2, "10.00"},
    };
    for (const auto& c : cases) {
        // The value is streamed because the cases share one assertion, and the failure message
        // would not otherwise say which number was being formatted.
        EXPECT_EQ(dsr::fixed(c.value, c.decimals), QLatin1String(c.text)) << c.value;
    }
    // numberOf() ignores blanks around a number and turns text that is no number into 0.0. The
    // word null matters here, since a missing sum can be stored as exactly that text and must
    // still count as zero.
    EXPECT_EQ(dsr::numberOf(QStringLiteral(" 12.5 ")), 12.5);
    EXPECT_EQ(dsr::numberOf(QStringLiteral("null")), 0.0);
    EXPECT_EQ(dsr::numberOf(QStringLiteral("abc")), 0.0);
}

TEST(DsrReport, BeforeAnyFetchEverythingReadsZeroAndTheSevenFixedLinesShow)
{
    // No parse() runs here, so this pins what the default member values and the display methods
    // give by themselves, as a screen would read them before its first answer.
    const dsr::Report r;
    for (const QString& d : {r.itemSalesDisplay(), r.addonsDisplay(), r.grossSalesDisplay(),
                             r.discountsDisplay(), r.returnsDisplay(), r.reconNetSalesDisplay(),
                             r.taxDisplay(), r.netSalesDisplay(), r.preTaxSalesDisplay(),
                             r.apcDisplay(), r.tipsDisplay(), r.surchargeDisplay(),
                             r.deliveryDisplay(), r.collectedDisplay(), r.roundingDisplay(),
                             r.payoutsDisplay(), r.netCollectionDisplay(), r.varianceDisplay()}) {
        EXPECT_EQ(d, QStringLiteral("0.00"));
    }
    // Bills are a count and not money, so zero is written without decimals.
    EXPECT_EQ(r.billsDisplay(), QStringLiteral("0"));
    EXPECT_EQ(r.reportPeriodLabel(), QStringLiteral("Current business day"));
    EXPECT_EQ(r.closingTime, QStringLiteral("00:00:00"));
    const QList<DsrSectionData> sections = r.reportSections();
    // ASSERT stops the test on a wrong count. The sections are read by position elsewhere, so
    // their number and order are part of what callers rely on.
    ASSERT_EQ(sections.size(), 8);
    for (const DsrSectionData& s : sections) {
        // A section without rows still has its TOTAL line with zeros, so a table or printout can
        // draw it without a special case.
        EXPECT_FALSE(s.hasRows()) << s.key.toStdString();
        EXPECT_EQ(s.total.label, QStringLiteral("TOTAL"));
        EXPECT_EQ(s.total.amount, QStringLiteral("0.00"));
        EXPECT_EQ(s.total.quantity, QStringLiteral("0"));
    }
    // The service-mode section is optional: without data it is absent altogether, while the eight
    // others stay as empty sections.
    EXPECT_FALSE(r.serviceModeSectionData().has_value());
    // With no figures only the fixed lines appear. Discounts, tips, surcharge, rounding, payouts
    // and variance each need a figure of their own before they are listed.
    const QList<DsrMetric> recon = r.reconciliationMetrics();
    EXPECT_EQ(labels(recon),
              (QStringList{"Item Sales", "Add-ons (Modifiers)", "Net Sales", "Tax", "Total",
                           "Payments Collected", "Net Collection"}));
    for (const DsrMetric& m : recon) {
        EXPECT_EQ(m.amount, QStringLiteral("0.00"));
    }
    EXPECT_EQ(r.headlineSummary().size(), 10);
}

TEST(DsrReport, RoundingAndVarianceLinesShowOnlyFromOneCent)
{
    const struct {
        const char* payments;
        const char* items;
        const char* netSale;
        const char* rounding; // amount of the "Rounding" line, or <absent>
        const char* variance; // amount of the "Variance" line, or <absent>
        // The payload carries a variance in every case, rounded to two decimals without the
        // one-cent test. So 100.009 against 100 leaves the line out, as 0.009 is under a cent, yet
        // the payload reads 0.01.
        const char* payloadVariance;
    } cases[] = {
        {"100.004", "100", "100.004", "<absent>", "<absent>", "0.00"},
        {"99.99", "100", "99.99", "-0.01", "<absent>", "0.00"},
        {"100.00", "99.97", "100.00", "0.03", "<absent>", "0.00"},
        {"100.009", "100.009", "100", "<absent>", "<absent>", "0.01"},
        {"100.00", "100.00", "90.00", "<absent>", "10.00", "10.00"},
    };
    for (const auto& c : cases) {
        // Only the payments, the items and net_sale are set. Tax, tips and the other parts stay at
        // zero, so each expected difference can be worked out from the row alone.
        dsr::Report r;
        r.paymentSum = QLatin1String(c.payments);
        r.productSum = QLatin1String(c.items);
        r.stats = QVariantMap{{QStringLiteral("net_sale"), QLatin1String(c.netSale)}};
        const QList<DsrMetric> recon = r.reconciliationMetrics();
        EXPECT_EQ(amountOf(recon, QStringLiteral("Rounding")), QLatin1String(c.rounding)) << c.payments;
        EXPECT_EQ(amountOf(recon, QStringLiteral("Variance")), QLatin1String(c.variance)) << c.payments;
        // The Total line shows the payments, not the sum of the items. In the third case the items
        // make 99.97, the Rounding line adds 0.03, and Total reads 100.00, so the column adds up
        // for the reader.
        EXPECT_EQ(amountOf(recon, QStringLiteral("Total")), dsr::fixed(dsr::numberOf(r.paymentSum)));
        // The null date and empty texts are enough here, as only the figures under stats are
        // looked at.
        const QCborMap payload = r.buildDsrReportPayload({}, {}, {}, QDateTime());
        EXPECT_EQ(payload.value(QStringLiteral("stats")).toMap().value(QStringLiteral("variance")).toString(),
                  QLatin1String(c.payloadVariance));
    }
}

TEST(DsrReport, AnAnswerIsReadIntoRowsSectionsAndFigures)
{
    books::BooksBackend backend;
    const dsr::Report r = parsed(backend.dailySaleReportData(QUrlQuery()));
    EXPECT_EQ(r.productSales.size(), 3);
    EXPECT_EQ(r.closingTime, QStringLiteral("02:00:00"));
    EXPECT_EQ(r.paymentCount, QStringLiteral("30"));
    EXPECT_EQ(r.paymentSum, QStringLiteral("231.97"));
    EXPECT_EQ(r.grossSalesDisplay(), QStringLiteral("222.00"));
    EXPECT_EQ(r.reconNetSalesDisplay(), QStringLiteral("215.00"));
    EXPECT_EQ(r.preTaxSalesDisplay(), QStringLiteral("215.00"));
    EXPECT_EQ(r.roundingDisplay(), QStringLiteral("0.02"));
    EXPECT_EQ(r.billsDisplay(), QStringLiteral("30"));
    // The seeded day has all six conditional lines that this list adds to the seven fixed ones.
    // The order is checked as well: each line sits where it enters the sum, with Rounding just
    // before Total and Less Payouts just before Net Collection.
    EXPECT_EQ(labels(r.reconciliationMetrics()),
              (QStringList{"Item Sales", "Add-ons (Modifiers)", "Less Discounts", "Net Sales", "Tax",
                           "Tips", "Card Surcharge", "Rounding", "Total", "Payments Collected",
                           "Less Payouts", "Net Collection", "Variance"}));
    const QList<DsrSectionData> s = r.reportSections();
    // Discounts and payment methods are capitalised; rows keep their answer's order.
    EXPECT_EQ(s[3].rows[0].label, QStringLiteral("Percentage"));
    // The labels are checked by row position, so a change that sorted the rows would fail here
    // even if every row were still present.
    EXPECT_EQ(s[3].rows[1].label, QStringLiteral("Fixed"));
    EXPECT_EQ(s[6].rows[0].label, QStringLiteral("Cash"));
    EXPECT_EQ(s[6].rows[1].amount, QStringLiteral("151.97"));
    EXPECT_EQ(s[2].rows[0].label, QStringLiteral("Oat Milk"));
    EXPECT_EQ(s[2].rows[0].quantity, QStringLiteral("8"));
    EXPECT_EQ(s[5].total.amount, QStringLiteral("10.75"));
    const auto modes = r.serviceModeSectionData();
    // The optional must hold a value before the arrow below reads through it, so this has to be an
    // ASSERT.
    ASSERT_TRUE(modes.has_value());
    EXPECT_EQ(modes->rows.size(), 2);
    // The total of the service modes agrees with the payments and the bill count read above,
    // 231.97 and 30. The same sales are only split another way.
    EXPECT_EQ(modes->total.amount, QStringLiteral("231.97"));
    EXPECT_EQ(modes->total.quantity, QStringLiteral("30"));
    // The payload carries the service-mode section first, then the eight, in key order.
    const QCborMap payload =
        r.buildDsrReportPayload(QStringLiteral("today"), QStringLiteral("$"), QStringLiteral("Cafe"),
                                QDateTime(QDate(2024, 5, 15), QTime(14, 5)));
    // Nine sections: the eight fixed ones and the optional service-mode one in front. Whoever
    // reads the payload by position must allow for this shift, so the title of the first entry is
    // checked below.
    const QCborArray sections = payload.value(QStringLiteral("sections")).toArray();
    ASSERT_EQ(sections.size(), 9);
    EXPECT_EQ(sections[0].toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("ORDERS BY TYPE"));
    // Key order is part of the text. The expected start has title, then locationName, then
    // generatedAt, which is not alphabetical, so going through QJsonObject, which sorts its keys,
    // would break the match. The date is written day first.
    const QByteArray json = dsr::orderedJson(payload);
    EXPECT_TRUE(json.startsWith(
        R"({"meta":{"title":"DAILY SALES REPORT / Z REPORT","locationName":"Cafe","generatedAt":"15-05-2024 14:05",)"))
        << json.left(200).toStdString();
    // A line with no quantity writes null for it and does not leave the key out, so every line
    // checked here has the same shape.
    EXPECT_TRUE(json.contains(R"({"label":"Bills","amount":"30","quantity":null})"));
    EXPECT_TRUE(json.contains(R"({"key":"payouts","title":"PAYOUTS","quantityLabel":"NO OF TICKETS","amountLabel":"AMOUNT","rows":[)"));
}

TEST(DsrReport, APayoutWithNoTicketsGivesNoRowButCountsInTheFigures)
{
    const dsr::Report r = parsed(QJsonObject{
        {QStringLiteral("payout_amount"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Float")},
                     {QStringLiteral("amount"), QStringLiteral("15.00")},
                     {QStringLiteral("no_of_tickets"), 0}}}});
    EXPECT_TRUE(r.payoutRows.isEmpty());
    EXPECT_EQ(amountOf(r.reconciliationMetrics(), QStringLiteral("Less Payouts")),
              QStringLiteral("15.00"));
    // Payouts are the eighth section. Its total comes from the payout figures and not from adding
    // up rows, or it would read 0.00 here.
    const DsrSectionData payouts = r.reportSections().at(7);
    EXPECT_EQ(payouts.total.amount, QStringLiteral("15.00"));
    EXPECT_EQ(payouts.total.quantity, QStringLiteral("0"));
}

// A bare date is read as midnight, so 2024-03-05 becomes 12:00 AM. A blank or a T may separate
// date and time, and seconds are dropped: 02:00:59 shows as 2:00 AM. Without an end there is no
// "to" part, and a start that is no date is shown as received.
TEST(DsrReport, PeriodLabelAndTheTextsOfReceivedValues)
{
    const struct {
        QJsonValue start;
        QJsonValue end;
        const char* label;
    } cases[] = {
        {QJsonValue::Null, QJsonValue::Null, "Current business day"},
        {QStringLiteral("2024-03-05 21:30:00"), QJsonValue::Null, "Mar 5, 9:30 PM"},
        {QStringLiteral("2024-03-05"), QStringLiteral("2024-03-06T02:00:59"),
         "Mar 5, 12:00 AM to Mar 6, 2:00 AM"},
        {QStringLiteral("yesterday-ish"), QJsonValue::Null, "yesterday-ish"},
    };
    // The two dates go through parse() and are not set on the report directly, so null members in
    // an answer are covered too.
    for (const auto& c : cases) {
        const dsr::Report r = parsed(QJsonObject{{QStringLiteral("start_date"), c.start},
                                                 {QStringLiteral("end_date"), c.end}});
        EXPECT_EQ(r.reportPeriodLabel(), QLatin1String(c.label));
    }
    // Read from the wire text.
    dsr::Report r;
    // Written as raw text so that the numbers reach the reader as a server would send them,
    // without QJsonDocument writing them first.
    ASSERT_FALSE(dsr::Report::parse(
        200,
        R"({"data":{"total_tip_sale":12.25,"total_category_items":7,"total_addon_sale":12.5}})",
        dsr::Report{}, r));
    // Numbers become the shortest plain text and are not padded: 7 stays 7 and 12.5 stays 12.5.
    // The two decimals are added only when a figure is formatted for display.
    EXPECT_EQ(r.tipSum, QStringLiteral("12.25"));
    EXPECT_EQ(r.categoryCount, QStringLiteral("7"));
    EXPECT_EQ(r.addonSum, QStringLiteral("12.5"));
    // A missing sum does not become the same text everywhere: the product sum holds the word null,
    // the surcharge holds 0. Both count as zero once numberOf() reads them, so code that shows
    // these members must go through it.
    EXPECT_EQ(r.productSum, QStringLiteral("null"));
    EXPECT_EQ(r.surchargeSum, QStringLiteral("0"));
}

TEST(DsrReport, AnswersThatDoNotHoldAWholeReportFail)
{
    // Builds an answer that holds nothing but one row under `key`, so a failure can only come from
    // that row.
    const auto list = [](const char* key, const QJsonObject& row) {
        return body(QJsonObject{{QLatin1String(key), QJsonArray{row}}});
    };
    // Only status 200 is read at all: 201 fails even with a well-formed body. The data member must
    // be an object, so a list, null or a bare array share one message. After that a single wrong
    // field in a single row rejects the whole answer, such as a category quantity sent as the
    // number 3 where the text "3" is accepted.
    const struct {
        int status;
        QByteArray body;
        const char* error; // exact text, or "" for any
    } cases[] = {
        {201, body({}), "DSR API returned status 201"},
        {204, QByteArray(), "DSR API returned status 204"},
        {200, R"({"data":[]})", "DSR API returned unexpected data shape"},
        {200, R"({"data":null})", "DSR API returned unexpected data shape"},
        {200, R"([1,2])", "DSR API returned unexpected data shape"},
        {200, "<html>oops</html>", ""},
        {200, list("category_sale", {{"name", "Coffee"}, {"quantity", 3}, {"total", "9.00"}}), ""},
        {200, list("addons", {{"variations", QJsonObject{}}, {"quantity", 2.5}, {"total", "1"}}), ""},
        {200, list("addons", {{"variations", "Oat"}, {"quantity", 2}, {"total", "1"}}), ""},
        {200, list("discounts", {{"discount_type", ""}, {"no_of_tickets", 1}}), ""},
        {200, list("payment_mode_wise", {{"method", "cash"}, {"amount", "abc"}, {"transaction_count", 1}}),
         "Invalid double"},
        {200, list("payment_mode_wise", {{"method", "cash"}, {"amount", "1"}, {"transaction_count", "1"}}), ""},
        {200, body({{"taxes", QJsonObject{}}}), ""},
        {200, list("taxes", {{"name", "GST"}, {"transaction", QJsonObject{{"tax_amount", 1.5}}}}), ""},
    };
    for (const auto& c : cases) {
        dsr::Report out;
        const auto error = dsr::Report::parse(c.status, c.body, dsr::Report{}, out);
        // ASSERT, because the next lines dereference the optional. The body is printed to show
        // which case was wrongly accepted.
        ASSERT_TRUE(error.has_value()) << c.body.toStdString();
        EXPECT_FALSE(error->isEmpty());
        // Looks at the first character, so an empty string means that the exact wording is left
        // open and only a non-empty message is required.
        if (*c.error) {
            EXPECT_EQ(*error, QLatin1String(c.error)) << c.body.toStdString();
        }
    }
    // The same places accept their own types, null, and skip what the report skips.
    const dsr::Report ok = parsed(QJsonObject{
        {"category_sale", QJsonArray{QJsonObject{{"name", "Coffee"}, {"quantity", "3"}, {"total", "9.00"}},
                                     QJsonObject{{"name", QJsonValue::Null}, {"quantity", QJsonValue::Null}}}},
        {"taxes", QJsonArray{QJsonObject{{"name", "GST"}}}},
        {"product_taxes", QJsonArray{QJsonObject{{"name", "GST"}, {"transaction_item", QJsonArray{}}}}},
        {"closing_time", ""}});
    // Must stop the test if a row was lost, as the lines below index the second row.
    ASSERT_EQ(ok.categorySales.size(), 2);
    EXPECT_EQ(ok.reportSections()[0].rows[0].quantity, QStringLiteral("3"));
    // A null name is shown as a dash and a null quantity as 0, so an incomplete category is still
    // listed and not dropped.
    EXPECT_EQ(ok.reportSections()[0].rows[1].label, QStringLiteral("-"));
    EXPECT_EQ(ok.reportSections()[0].rows[1].quantity, QStringLiteral("0"));
    // Tax rows without a transaction, or with an empty list of items, are left out without an
    // error. Missing detail is accepted, while detail of the wrong type fails the answer.
    EXPECT_TRUE(ok.taxRows.isEmpty());
    EXPECT_TRUE(ok.productTaxRows.isEmpty());
    EXPECT_EQ(ok.closingTime, QStringLiteral("00:00:00"));
}

// Runs whole fetches through a provider of its own against the fixture's backend. GoogleTest
// builds the fixture anew for each test, so the provider starts with no report and no earlier
// request.
class DsrFetchTest : public RegisterDayTest {
protected:
    DrawerProvider provider;

    // The seeded day with `patch` laid over it and the `dropped` members taken out.
    books::Answer seeded(const QJsonObject& patch = {}, int delayMs = 0,
                         const QStringList& dropped = {})
    {
        // Begins with a complete, valid day, so a test states only what differs. The patch
        // replaces whole top-level members and does not merge into them: a patched stats object
        // loses the members it does not repeat.
        QJsonObject data = backend.dailySaleReportData(QUrlQuery());
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            data.insert(it.key(), it.value());
        }
        // Runs after the patch, so a key named in both is gone. Taking a member out is a different
        // case from sending it as null.
        for (const QString& key : dropped) {
            data.remove(key);
        }
        books::Answer a = books::Answer::json(200, QJsonObject{{QStringLiteral("data"), data}});
        // A delay lets a test make an earlier request's answer arrive after a later one's.
        return delayMs ? a.after(delayMs) : a;
    }
};

TEST_F(DsrFetchTest, AFetchSendsTheLocationAndOnlyTheGivenBoundsAndNotifiesOnce)
{
    // Counts the changed signals over both fetches. Two in total shows that a fetch announces its
    // result once, and not once per figure.
    int notified = 0;
    QObject::connect(&provider, &DrawerProvider::changed, [&] { ++notified; });
    EXPECT_FALSE(kbtest::wait(provider.dailySalesReport()).has_value());
    EXPECT_FALSE(kbtest::wait(provider.dailySalesReport(QStringLiteral("2024-05-14"),
                                                        QStringLiteral("2024-05-15"),
                                                        QStringLiteral("02:00:00"),
                                                        QStringLiteral("02:00:59")))
                     .has_value());
    EXPECT_EQ(notified, 2);
    const QList<QUrlQuery> q = backend.dailySaleReportQueries();
    ASSERT_EQ(q.size(), 2);
    EXPECT_EQ(q[0].toString(), QStringLiteral("location_id=7"));
    // Fully decoded, so the colons in the times compare as plain text. The bounds follow the
    // location in a fixed order, both dates before both times.
    EXPECT_EQ(q[1].toString(QUrl::FullyDecoded),
              QStringLiteral("location_id=7&start_date=2024-05-14&end_date=2024-05-15&"
                             "start_time=02:00:00&end_time=02:00:59"));
    // The start of the period joins the date and the time that were sent, 2024-05-14 and 02:00:00,
    // in the form the period label can read.
    EXPECT_EQ(provider.report().periodStart, QStringLiteral("2024-05-14 02:00:00"));
    EXPECT_EQ(provider.report().payoutsDisplay(), QStringLiteral("15.00"));
}

TEST_F(DsrFetchTest, AFailedFetchLeavesEveryFigureAsItWas)
{
    // A good fetch comes first, as a failure could not be seen to keep figures if there were none
    // to lose.
    ASSERT_FALSE(kbtest::wait(provider.dailySalesReport()).has_value());
    // Comparing the whole payload as text covers every figure it carries, without a list of fields
    // that would need extending.
    const QByteArray before = dsr::orderedJson(provider.buildDsrReportPayload({}, {}, {}));
    // Connected after the good fetch, so any count above zero comes from one of the failed ones.
    int notified = 0;
    QObject::connect(&provider, &DrawerProvider::changed, [&] { ++notified; });
    // The bad row comes after the sums and texts, which a partial read would already have taken.
    backend.script(QStringLiteral("daily-sale-report"),
                   {seeded({{"total_product_sale", "999.00"},
                            {"closing_time", "05:00:00"},
                            {"category_sale", QJsonArray{QJsonObject{{"quantity", 3}}}}}),
                    books::Answer::json(201, QJsonObject{}),
                    books::Answer::text(200, "not json", "text/plain")});
    // One round for each scripted answer: a bad row, a wrong status and a body that is not JSON.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(kbtest::wait(provider.dailySalesReport()).has_value());
    }
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(dsr::orderedJson(provider.buildDsrReportPayload({}, {}, {})), before);
    // The rejected first answer held 05:00:00, so the old value shows that nothing was taken from
    // it before its bad row was met.
    EXPECT_EQ(provider.report().closingTime, QStringLiteral("02:00:00"));
}

// The first answer is held back 400 ms, so it arrives after the second although it was asked for
// earlier. The order of the requests must decide, not the order of arrival.
TEST_F(DsrFetchTest, OfTwoOverlappingFetchesTheLaterRequestedOneWins)
{
    backend.script(QStringLiteral("daily-sale-report"),
                   {seeded({{"start_date", "first"}}, 400), seeded({{"start_date", "second"}})});
    auto first = provider.dailySalesReport();
    auto second = provider.dailySalesReport(QStringLiteral("2024-05-01"));
    EXPECT_FALSE(kbtest::wait(std::move(second)).has_value());
    // The overtaken fetch reports no error, since being replaced is not a failure. It has to be
    // awaited before the check below, or its late answer would not yet have had the chance to
    // overwrite the report.
    EXPECT_FALSE(kbtest::wait(std::move(first)).has_value());
    EXPECT_EQ(provider.report().periodStart, QStringLiteral("second"));
}

TEST_F(DsrFetchTest, AnAnswerWithoutServiceModesEmptiesThem)
{
    backend.script(QStringLiteral("daily-sale-report"),
                   {seeded(), seeded({}, 0, {QStringLiteral("service_mode")})});
    ASSERT_FALSE(kbtest::wait(provider.dailySalesReport()).has_value());
    // Makes sure the first answer did fill the service modes, so that the emptiness below is the
    // work of the second.
    ASSERT_TRUE(provider.serviceModeSectionData().has_value());
    ASSERT_FALSE(kbtest::wait(provider.dailySalesReport()).has_value());
    EXPECT_TRUE(provider.report().serviceModes.isEmpty());
    EXPECT_TRUE(provider.report().serviceModeTotals.isEmpty());
    const QCborArray sections =
        provider.buildDsrReportPayload({}, {}, {}).value(QStringLiteral("sections")).toArray();
    // With the service modes gone the sections start with the categories again. A leftover section
    // would still hold the first place.
    EXPECT_EQ(sections[0].toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("CATEGORY SALES"));
}

TEST_F(DsrFetchTest, AnExpenseAddsToTheStandInsPayouts)
{
    const RegisterAnswer answer = kbtest::wait(RegisterRequest::post(
        QStringLiteral("expense"), QByteArrayLiteral(R"({"final_total":"12.50"})"), {}, {}));
    // The expense must have been accepted, otherwise the payout figures below would say nothing
    // about it.
    ASSERT_EQ(answer.status, 201);
    ASSERT_FALSE(kbtest::wait(provider.dailySalesReport()).has_value());
    // The seeded payout of 15.00 and the expense of 12.50 make 27.50.
    EXPECT_EQ(provider.report().payoutsDisplay(), QStringLiteral("27.50"));
    EXPECT_EQ(provider.report().payoutCount, QStringLiteral("2"));
}

} // namespace
