// Drill-through from report lines and figures: the order of targets, which gesture opens what,
// the guard against double opening, the period and params of a drilled-to report, the item 360
// sheet of a product, and the stand-in's demo reports drilling to every kind of target.
#include "drill_fixture.h"

#include "Local_db/local_db.h"
#include "retail/inventory/product_drill_sheet.h"

#include <QUrlQuery>

#include <chrono>

using namespace drilltest;
using namespace std::chrono_literals;

namespace {

// Parses a drill from JSON text. A string that gives no drill fails with a non-fatal EXPECT,
// because ASSERT cannot be used in a function that returns a value. The default drill then stands
// in, so the caller never reads an empty optional.
ReportDrill drillOf(const char* json)
{
    const auto drill = ReportDrill::fromJson(QJsonDocument::fromJson(json).object());
    EXPECT_TRUE(drill) << json;
    return drill.value_or(ReportDrill());
}

QDate ymd(int y, int m, int d)
{
    return QDate(y, m, d);
}

// Covers both days whole, from midnight to 23:59:59, so a range of one day still has its start
// before its end.
ReportRange days(const QDate& from, const QDate& to)
{
    return {QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59, 59))};
}

// Runs one statement and waits for it. The ASSERT needs a void function and returns from this
// helper alone, so after a failed statement the calling test is marked failed but goes on.
void exec(const QString& sql)
{
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql));
    ASSERT_FALSE(r.failed) << sql.toStdString() << ": " << r.error.toStdString();
}

} // namespace

TEST(ReportDrillRules, TheFirstTargetInOrderWinsAndOnlyItemSheetsWaitForADoubleClick)
{
    struct Case {
        const char* drill;
        ReportDrillTarget target;
        // True when a single click only selects the line and a double click opens it.
        bool onDouble;
    };
    // Each drill with two targets pairs the expected one with another that must lose, so the rows
    // chain into the full order: report, variation, product, contact, physical count, payment,
    // document, journal. A variation with a location, as the number 3 or the string "3", opens on
    // one click. With "all" it names no single location and waits for the double click like a
    // product.
    const Case cases[] = {
        {R"({"report":"sales_detail","document":4})", ReportDrillTarget::report, false},
        {R"({"variation":12,"product":3})", ReportDrillTarget::variation, true},
        {R"({"variation":12,"params":{"location_id":3}})", ReportDrillTarget::variation, false},
        {R"({"variation":12,"params":{"location_id":"3"}})", ReportDrillTarget::variation, false},
        {R"({"variation":12,"params":{"location_id":"all"}})", ReportDrillTarget::variation, true},
        {R"({"product":3,"contact":7})", ReportDrillTarget::product, true},
        {R"({"contact":7,"physical_count":2})", ReportDrillTarget::contact, false},
        {R"({"physical_count":2,"payment":9})", ReportDrillTarget::physicalCount, false},
        {R"({"payment":9,"document":4})", ReportDrillTarget::payment, false},
        {R"({"document":4,"journal":5})", ReportDrillTarget::document, false},
        {R"({"journal":5})", ReportDrillTarget::journal, false},
        {R"({"report":"x","variation":12})", ReportDrillTarget::report, false},
    };
    for (const Case& c : cases) {
        const ReportDrill drill = drillOf(c.drill);
        // The target and the gesture are checked apart because they do not follow from each other:
        // the same variation target appears with both gestures.
        EXPECT_EQ(reportDrillTarget(drill), c.target) << c.drill;
        EXPECT_EQ(ReportViewer::opensOnDoubleClick(drill), c.onDouble) << c.drill;
    }
}

TEST(ReportDrillRules, TheDrilledToPeriodFollowsTheModesAndTheDatesGiven)
{
    using M = ReportDateMode;
    // The two carried periods: a quarter, and the single day an as-of report holds, where start
    // and end fall on the same date.
    const ReportRange q1 = days(ymd(2024, 1, 1), ymd(2024, 3, 31));
    const ReportRange asOf31 = days(ymd(2024, 3, 31), ymd(2024, 3, 31));
    // A fixed now, passed in rather than read from a clock, decides where a period with only a
    // start date ends.
    const QDateTime now(QDate(2024, 3, 31), QTime(10, 30));
    struct Case {
        const char* what;
        ReportRange current;
        M from;
        M to;
        // An empty start or end means the drill gave no such date.
        std::optional<QDate> start;
        std::optional<QDate> end;
        // Empty when the rule yields no period at all, which leaves the choice to the caller.
        std::optional<std::pair<QDate, QDate>> expected;
    };
    // A lone end keeps the carried start if that is not later: 29 February 2024 within the quarter
    // gives 1 January to 29 February. An end of 30 June 2023 lies before the carried start, so the
    // period begins on 1 January of the end's own year. A lone start with no carried range runs to
    // now, 31 March 2024, but a start of 1 June lies after now and so ends on itself. A single
    // as-of day is not stretched into a range, hence the empty result without dates.
    const Case cases[] = {
        {"range end only in the carried range",
         q1,
         M::range,
         M::range,
         {},
         ymd(2024, 2, 29),
         std::pair{ymd(2024, 1, 1), ymd(2024, 2, 29)}},
        {"range end before the carried start",
         q1,
         M::range,
         M::range,
         {},
         ymd(2023, 6, 30),
         std::pair{ymd(2023, 1, 1), ymd(2023, 6, 30)}},
        {"as-of to range, no dates", asOf31, M::asOf, M::range, {}, {}, std::nullopt},
        {"as-of to as-of, no dates",
         asOf31,
         M::asOf,
         M::asOf,
         {},
         {},
         std::pair{ymd(2024, 3, 31), ymd(2024, 3, 31)}},
        {"range to as-of, no dates",
         q1,
         M::range,
         M::asOf,
         {},
         {},
         std::pair{ymd(2024, 3, 31), ymd(2024, 3, 31)}},
        {"to none, with dates", q1, M::range, M::none, ymd(2024, 1, 5), ymd(2024, 1, 9),
         std::nullopt},
        {"both dates", asOf31, M::asOf, M::range, ymd(2024, 1, 5), ymd(2024, 1, 9),
         std::pair{ymd(2024, 1, 5), ymd(2024, 1, 9)}},
        {"as-of end only",
         q1,
         M::range,
         M::asOf,
         {},
         ymd(2024, 2, 10),
         std::pair{ymd(2024, 2, 10), ymd(2024, 2, 10)}},
        {"as-of start only",
         q1,
         M::range,
         M::asOf,
         ymd(2024, 2, 11),
         {},
         std::pair{ymd(2024, 2, 11), ymd(2024, 2, 11)}},
        {"range start only in the carried range",
         q1,
         M::range,
         M::range,
         ymd(2024, 2, 1),
         {},
         std::pair{ymd(2024, 2, 1), ymd(2024, 3, 31)}},
        {"range start only, nothing carried, in the past",
         asOf31,
         M::asOf,
         M::range,
         ymd(2023, 5, 1),
         {},
         std::pair{ymd(2023, 5, 1), ymd(2024, 3, 31)}},
        {"range start only, nothing carried, after now",
         asOf31,
         M::asOf,
         M::range,
         ymd(2024, 6, 1),
         {},
         std::pair{ymd(2024, 6, 1), ymd(2024, 6, 1)}},
        {"range, no dates",
         q1,
         M::range,
         M::range,
         {},
         {},
         std::pair{ymd(2024, 1, 1), ymd(2024, 3, 31)}},
    };
    for (const Case& c : cases) {
        const std::optional<ReportRange> got =
            reportDrillRange(c.current, c.start, c.end, c.from, c.to, now);
        // Fatal, because the checks below dereference the expected pair whenever a range came
        // back.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            // Only the dates are compared; the times of day are left open.
            EXPECT_EQ(got->start.date(), c.expected->first) << c.what;
            EXPECT_EQ(got->end.date(), c.expected->second) << c.what;
        }
    }
    // A start that is not a date counts as missing; a date and time gives its date.
    EXPECT_FALSE(reportParseYmd(QJsonValue(QStringLiteral("soon"))));
    // A null JSON value, as a missing key would give, is no date either.
    EXPECT_FALSE(reportParseYmd(QJsonValue()));
    // 29 February exists in 2024 and must survive the parsing; the time part is dropped.
    EXPECT_EQ(reportParseYmd(QJsonValue(QStringLiteral("2024-02-29T08:15:00"))), ymd(2024, 2, 29));
    EXPECT_EQ(reportParseYmd(QJsonValue(QStringLiteral("2024-02-29"))), ymd(2024, 2, 29));
}

TEST(ReportDrillRules, AFigureLinksOnlyWhenItShowsSomethingAndLedgersKnowVendors)
{
    ReportRow row;
    // Six kinds of cell in one row: text, a tiny amount, null, spaces, a negative figure and a
    // plain number.
    row.cells = {QStringLiteral("Bread"), 0.00005, QVariant(), QStringLiteral("  "), -12.5, 3};
    // Stops before the last cell, so cell 5 shows a 3 but has no drill. The first five share the
    // same drill, which leaves the shown value as the only difference between them.
    for (int i = 0; i < 5; ++i) {
        row.cellDrills.insert(i, drillOf(R"({"document":4})"));
    }
    EXPECT_NE(reportCellLink(row, 0), nullptr);
    EXPECT_EQ(reportCellLink(row, 1), nullptr); // an amount that rounds to nothing
    EXPECT_EQ(reportCellLink(row, 2), nullptr); // null
    EXPECT_EQ(reportCellLink(row, 3), nullptr); // blank
    // A negative figure is still something to look into, so the size of the amount counts and not
    // its sign.
    EXPECT_NE(reportCellLink(row, 4), nullptr);
    EXPECT_EQ(reportCellLink(row, 5), nullptr); // no drill on that cell

    // Builds a report from its id and category, the two things the supplier rule is tried with
    // here.
    const auto info = [](const char* id, const char* category) {
        return infoOf(QString::fromLatin1(id), ReportDateMode::range,
                      QString::fromLatin1(category));
    };
    // Either the category or the id can mark a vendor report. Accounts Payable and Purchases do it
    // by category, and sales_by_supplier by its id although its category is Sales. The word
    // purchases in an id is not enough: open_purchases under another category stays a customer
    // report.
    EXPECT_TRUE(reportDrillsToSupplier(info("ageing", "Accounts Payable")));
    EXPECT_TRUE(reportDrillsToSupplier(info("open_orders", "Purchases")));
    EXPECT_FALSE(reportDrillsToSupplier(info("open_purchases", "What you owe")));
    EXPECT_TRUE(reportDrillsToSupplier(info("sales_by_supplier", "Sales")));
    EXPECT_FALSE(reportDrillsToSupplier(info("sales_by_customer", "Sales")));
}

// The trailing underscore keeps the fixture's name apart from the ReportDrill type. The base class
// supplies the window, the navigation state, the pointer helpers and the list of what was opened.
class ReportDrill_ : public DrillTest {};

TEST_F(ReportDrill_, EachTargetOpensThroughItsOwnOpener)
{
    // Most of these drills also carry a target of lower order, so a wrong choice would show up as
    // a different entry in the opened list. The last one names location 3, which lets a variation
    // open on the single click used below.
    const QJsonArray rows{
        line({QStringLiteral("Bill 7")},
             QJsonDocument::fromJson(R"({"document":4,"journal":5})").object()),
        line({QStringLiteral("Payment 9")},
             QJsonDocument::fromJson(R"({"payment":9,"document":4})").object()),
        line({QStringLiteral("Count 2")},
             QJsonDocument::fromJson(R"({"physical_count":2,"payment":9})").object()),
        line({QStringLiteral("Avery Chen")},
             QJsonDocument::fromJson(R"({"contact":7,"physical_count":2})").object()),
        line({QStringLiteral("Entry 5")}, QJsonDocument::fromJson(R"({"journal":5})").object()),
        line({QStringLiteral("Scone")},
             QJsonDocument::fromJson(R"({"variation":12,"product":3,"params":{"location_id":3}})")
                 .object()),
    };
    open(runAnswer({col(QStringLiteral("Name"))}, rows));
    // No time has to pass between these clicks, since the guard against double opening does not
    // hold back a different line.
    for (int i = 0; i < rows.size(); ++i) {
        click(i);
    }
    // The ledger and the stock card take their name from the line's first cell. The stock card's
    // location reads Location 3 because no column of this report names it.
    EXPECT_EQ(opened,
              (QStringList{"document 4", "payment 9", "count 2", "customer ledger 7 Avery Chen",
                           "journal 5", "stock card 12 at 3 · Scone · Location 3"}));
    // Every opener gets the workspace's navigation state.
    for (RetailNavState* n : navs) {
        EXPECT_EQ(n, &nav);
    }
    // The footer counts the report's lines and is not changed by the drilling.
    EXPECT_EQ(viewer->findChild<QLabel*>(QStringLiteral("report-footer-count"))->text(),
              QStringLiteral("6 row(s)"));
}

TEST_F(ReportDrill_, AFigureOpensItsOwnDrillAndAVendorReportOpensAVendorLedger)
{
    // The cell drills are keyed by column index, so "1" is Main St and "2" is Kiosk. The first
    // line has no drill of its own, while the second has nothing but a line drill.
    const QJsonArray rows{
        line({QStringLiteral("Scone"), 4, 0.00005}, QJsonValue(),
             QJsonDocument::fromJson(R"({"1":{"variation":12,"params":{"location_id":1}},
                                          "2":{"variation":12,"params":{"location_id":2}}})")
                 .object()),
        line({QStringLiteral("Coastal Foods"), 2, 3},
             QJsonDocument::fromJson(R"({"contact":31})").object()),
    };
    open(runAnswer({col(QStringLiteral("Item")), col(QStringLiteral("Main St"), "qty"),
                    col(QStringLiteral("Kiosk"), "qty")},
                   rows),
         infoOf(QStringLiteral("stock_drills"), ReportDateMode::range,
                QStringLiteral("Accounts Payable")));
    // The stock card's location name comes from the heading of the clicked column, Main St, and
    // not from the id 1.
    click(0, 1);
    // A figure too small to show has no link, and this line has no drill of its own.
    click(0, 2);
    // This figure has no drill of its own, so the click falls back to the line's contact. The
    // Accounts Payable category turns that into a vendor ledger.
    click(1, 2);
    // Two entries for three clicks: the one on 0.00005 left nothing behind.
    EXPECT_EQ(opened, (QStringList{"stock card 12 at 1 · Scone · Main St",
                                   "vendor ledger 31 Coastal Foods"}));
    // The hint is found as the last label in the footer, so a label added after it would break
    // this check.
    EXPECT_EQ(viewer->findChild<QLabel*>(QStringLiteral("report-footer-count"))
                  ->parentWidget()
                  ->findChildren<QLabel*>()
                  .last()
                  ->text(),
              QStringLiteral("Click any line — or any figure — to see what is behind it"));
}

TEST_F(ReportDrill_, TwoClicksWithinTheGuardOpenOnceAndAnotherLineOpensAtOnce)
{
    const QJsonArray rows{
        line({QStringLiteral("INV-1")}, QJsonDocument::fromJson(R"({"document":1})").object()),
        line({QStringLiteral("INV-2")}, QJsonDocument::fromJson(R"({"document":2})").object()),
    };
    ReportViewer& v = open(runAnswer({col(QStringLiteral("Ref"))}, rows));
    // The line's gesture, without the pointer: two quick pointer clicks would make a double one.
    v._drill(0);
    // The test clock moves only when told to. 1100 ms after the first opening the guard still
    // holds, so the repeat is swallowed.
    kbtest::clock().advance(1100ms);
    v._drill(0);
    EXPECT_EQ(opened, QStringList{"document 1"});
    // The guard belongs to the line: at the same moment a different line opens without waiting.
    v._drill(1);
    EXPECT_EQ(opened, (QStringList{"document 1", "document 2"}));
    kbtest::clock().advance(1300ms);
    v._drill(1);
    // Follows at the same instant as the line before it and opens because the line has changed.
    v._drill(0);
    EXPECT_EQ(opened, (QStringList{"document 1", "document 2", "document 2", "document 1"}));
    // The busy flag must be down once the openings have ended, or later drills would be held up.
    EXPECT_FALSE(v.state()._drilling);
}

TEST_F(ReportDrill_, AProductOpensItsFirstLiveVariationOnADoubleClickAndAnUnknownOneSaysSo)
{
    // The tables are emptied first so that the rows inserted below are the only products and
    // variations the lookup can find.
    exec(QStringLiteral("DELETE FROM variations"));
    exec(QStringLiteral("DELETE FROM products"));
    exec(QStringLiteral("INSERT INTO products (id, business_id, name, type) VALUES "
                        "(501, 1, 'Espresso Beans', 'variable')"));
    // 600 has a deletion date and is passed over although its id is lowest. 601 holds the text
    // 'null' instead of a real NULL and must still count as live. It is inserted after 602, so
    // simply taking the first inserted live row would give the wrong answer.
    exec(QStringLiteral(
        "INSERT INTO variations (id, name, product_id, sub_sku, default_sell_price, deleted_at) "
        "VALUES (600, 'Gone', 501, 'EB-G', 5, '2024-01-01 00:00:00'), "
        "(602, 'Small', 501, 'EB-S', 10, NULL), (601, 'Large', 501, 'EB-L', 20, 'null')"));
    // Product 501 is in the local tables and 999 is not, whatever its line is called.
    const QJsonArray rows{
        line({QStringLiteral("Espresso Beans")},
             QJsonDocument::fromJson(R"({"product":501})").object()),
        line({QStringLiteral("Gone")}, QJsonDocument::fromJson(R"({"product":999})").object()),
    };
    ReportViewer& v = open(runAnswer({col(QStringLiteral("Item"))}, rows));
    // A report whose drills wait for a double click says so in its hint, in place of the
    // click-any-line wording.
    EXPECT_EQ(v.findChild<QLabel*>(QStringLiteral("report-footer-count"))
                  ->parentWidget()
                  ->findChildren<QLabel*>()
                  .last()
                  ->text(),
              QStringLiteral("Double-click an item to open Product 360"));

    // A single click only selects the line.
    click(0);
    EXPECT_EQ(v.state()._selected, 0);
    // Gives an opening that was wrongly started a chance to show its sheet before the check that
    // there is none.
    kbtest::processEvents();
    EXPECT_EQ(window.findChild<ProductDrillSheetView*>(), nullptr);

    // The unknown product goes first, while no sheet is open, so the check for no sheet after the
    // message means something.
    doubleClick(1);
    // The product is looked up asynchronously, so the message does not appear within the double
    // click itself.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), QStringLiteral("That product is not in this device's catalogue yet."));
    EXPECT_EQ(window.findChild<ProductDrillSheetView*>(), nullptr);

    doubleClick(0);
    ProductDrillSheetView* sheet = nullptr;
    // The sheet also appears only after the lookup; the pointer is kept from the poll that finds
    // it.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        sheet = window.findChild<ProductDrillSheetView*>();
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->sheet().variationId, 601);
    // Closes the sheet and lets the event loop finish with it before the fixture is torn down. The
    // pointer must not be used after this.
    RWindows::close(sheet);
    kbtest::processEvents();
}

TEST_F(ReportDrill_, ADrilledToReportRunsItsPeriodAndSendsTheParamsAsQueryOnly)
{
    ReportInfo detail = infoOf(QStringLiteral("sales_detail"));
    detail.name = QStringLiteral("Sales Detail");
    ReportInfo sheet = infoOf(QStringLiteral("balance_sheet"), ReportDateMode::asOf);
    // The drill looks reports up here for their title and date mode. The third id used below is
    // left out on purpose.
    ReportCentreCache::instance().setAll({detail, sheet});
    // The memo holds the characters that separate parts of a URL, to show that a parameter cannot
    // spill into the path or split into further query items. The second line tries the same with
    // the report id.
    const QJsonArray rows{
        line(
            {QStringLiteral("February")},
            QJsonDocument::fromJson(
                R"({"report":"sales_detail","params":{"end_date":"2024-02-29","memo":"../x?y=1&z=#2"}})")
                .object()),
        line({QStringLiteral("Elsewhere")},
             QJsonDocument::fromJson(R"({"report":"a/../b","params":{"start_date":"soon"}})")
                 .object()),
        line({QStringLiteral("Balance")},
             QJsonDocument::fromJson(R"({"report":"balance_sheet"})").object()),
    };
    open(runAnswer({col(QStringLiteral("Month"))}, rows), infoOf(QStringLiteral("by_month")),
         days(ymd(2024, 1, 1), ymd(2024, 3, 31)));
    // Forgets the request of the report just opened, so what is recorded from here on comes from
    // drilled-to pages.
    backend->clearExchanges();

    // The drill gives only an end date, so the carried start stays: 1 January to 29 February.
    click(0);
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.topDrill().title(), QStringLiteral("Sales Detail"));
    // The navigation entry builds its page on demand and the caller owns it; nothing else here
    // would delete it.
    std::unique_ptr<QWidget> page(nav.topDrill().build());
    auto* drilled = qobject_cast<ReportViewer*>(page.get());
    ASSERT_NE(drilled, nullptr);
    EXPECT_EQ(drilled->range().start.date(), ymd(2024, 1, 1));
    EXPECT_EQ(drilled->range().end.date(), ymd(2024, 2, 29));
    // The request has to be finished before the recorded exchanges are read.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !drilled->state()._loading; }));
    const auto sent = backend->exchanges(QStringLiteral("reports/run/sales_detail"));
    ASSERT_EQ(sent.size(), 1);
    const QUrlQuery query(sent.first().query);
    // Decoding gives the memo back whole, with its ampersand and hash inside the one value.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("memo"), QUrl::FullyDecoded),
              QStringLiteral("../x?y=1&z=#2"));
    // The start is sent although the drill did not name it: the query carries the worked-out
    // period, not just the drill's own params.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("start_date")), QStringLiteral("2024-01-01"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("end_date")), QStringLiteral("2024-02-29"));
    page.reset();

    // An id the catalogue does not hold opens as a range report of this category, its one path
    // segment encoded; an unreadable start counts as none.
    click(1);
    ASSERT_EQ(nav.drill().size(), 2);
    // Without a catalogue entry there is no name to show, so the id itself becomes the title.
    EXPECT_EQ(nav.topDrill().title(), QStringLiteral("a/../b"));
    page.reset(nav.topDrill().build());
    drilled = qobject_cast<ReportViewer*>(page.get());
    ASSERT_NE(drilled, nullptr);
    EXPECT_EQ(drilled->info().category, QStringLiteral("Sales"));
    // With "soon" counted as missing, the drill has no dates and the whole carried quarter is
    // used.
    EXPECT_EQ(drilled->range().start.date(), ymd(2024, 1, 1));
    EXPECT_EQ(drilled->range().end.date(), ymd(2024, 3, 31));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !drilled->state()._loading; }));
    // The encoded path is compared because a decoded one could not tell a slash inside the id from
    // one that separates segments.
    bool encoded = false;
    for (const books::Exchange& e : backend->exchanges()) {
        encoded = encoded || e.encodedPath.endsWith(QStringLiteral("reports/run/a%2F..%2Fb"));
    }
    EXPECT_TRUE(encoded);
    page.reset();

    // A range report drilled to an as-of one runs as of the range's end.
    click(2);
    page.reset(nav.topDrill().build());
    drilled = qobject_cast<ReportViewer*>(page.get());
    ASSERT_NE(drilled, nullptr);
    // Both ends are 31 March, the end of the carried quarter, as an as-of report has a single day.
    EXPECT_EQ(drilled->range().start.date(), ymd(2024, 3, 31));
    EXPECT_EQ(drilled->range().end.date(), ymd(2024, 3, 31));
}

TEST_F(ReportDrill_, FromAnAsOfReportARangeReportWithoutDatesOpensOnItsDefaultPeriod)
{
    // The cached entry makes the target a range report; the mode comes from the catalogue and not
    // from the report it is opened from.
    ReportCentreCache::instance().setAll({infoOf(QStringLiteral("sales_detail"))});
    open(runAnswer({col(QStringLiteral("Name"))},
                   {line({QStringLiteral("Sales")},
                         QJsonDocument::fromJson(R"({"report":"sales_detail"})").object())}),
         infoOf(QStringLiteral("as_of_drills"), ReportDateMode::asOf),
         days(ymd(2024, 3, 15), ymd(2024, 3, 15)));
    click(0);
    std::unique_ptr<QWidget> page(nav.topDrill().build());
    auto* drilled = qobject_cast<ReportViewer*>(page.get());
    ASSERT_NE(drilled, nullptr);
    // No period follows from a single as-of day, so the viewer falls back to its default range.
    EXPECT_EQ(drilled->range(), ReportViewer::defaultRange(drilled->info()));
    // Pins the date as well: 1 January and not the carried 15 March.
    EXPECT_EQ(drilled->range().start.date(), ymd(2024, 1, 1));
}

TEST_F(ReportDrill_, TheDemoReportsDrillToEveryKindOfTarget)
{
    // The real date is used on both sides: the demo books are laid out around it, and the reports
    // are run for the year that ends on it.
    const QDate today = QDate::currentDate();
    backend->addDemoBooks(today);
    backend->addDemoOpenItems();
    backend->addDemoDepositedReceipt();
    const QString from = today.addYears(-1).toString(Qt::ISODate);
    const QString to = today.toString(Qt::ISODate);
    QSet<ReportDrillTarget> targets;
    // Collects the target of a drill and skips places that have none. What is noted must have a
    // target, because the result is dereferenced.
    const auto note = [&](const std::optional<ReportDrill>& d) {
        if (d) {
            targets.insert(*reportDrillTarget(*d));
        }
    };
    // The targets are gathered over these five reports together; no single one has to reach them
    // all.
    for (const char* id : {"profit_loss", "receivables_ageing", "stock_on_hand",
                           "payments_and_journals", "transaction_history"}) {
        const QString reportId = QString::fromLatin1(id);
        const std::optional<QString> start = from;
        const std::optional<QString> end = to;
        // The end goes before the start in this call. Both are named optionals, which makes a swap
        // easier to spot.
        const auto run = kbtest::wait(api().runReport(reportId, end, start, std::nullopt, {}));
        ASSERT_TRUE(run.ok()) << id << ": " << run.msg().value_or(QString()).toStdString();
        // Drills can sit on a line, on its figures, on an alert's action and on an alert's items.
        // All four are walked, since a kind may occur in just one of them.
        for (const ReportRow& row : run.data()->rows) {
            note(row.drill);
            for (const ReportDrill& d : row.cellDrills) {
                note(d);
            }
        }
        for (const ReportAlert& alert : run.data()->alerts) {
            note(alert.actionDrill);
            for (const ReportAlertItem& item : alert.items) {
                note(item.drill);
            }
        }
    }
    const QSet<ReportDrillTarget> every{
        ReportDrillTarget::report,   ReportDrillTarget::variation,     ReportDrillTarget::product,
        ReportDrillTarget::contact,  ReportDrillTarget::physicalCount, ReportDrillTarget::payment,
        ReportDrillTarget::document, ReportDrillTarget::journal};
    // Sets are compared, so one drill of a kind is enough, and a missing kind fails the test.
    EXPECT_EQ(targets, every);
}
