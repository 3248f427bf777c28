// The daily sales report screen against the books stand-in: the periods its presets send, its
// loading, report and message states, the tables and cards it draws, and PRINT.

#include "drawer/daily_sales_report.h"
#include "escpos_printer/escpos_decode.h"
#include "models/app_state.h"
#include "provider/drawer_provider.h"
#include "register_day_fixture.h"
#include "services/terminal_identity.h"
#include "widgets/kit_widgets.h"

#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

using dayfix::RegisterDayTest;

// Opens the real screen in the fixture's window at a fixed time of day, so the dates a preset
// sends can be written out in the tests. The helpers open the screen, wait for its requests, and
// read back the last query and the label texts.
class DsrScreenTest : public RegisterDayTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so that the time set next is the one in force when a
        // test begins.
        RegisterDayTest::SetUp();
        // Wednesday 15 May 2024.
        kbtest::clock().setWallTime(QDateTime(QDate(2024, 5, 15), QTime(10, 0)));
    }

    DailySalesReport* open()
    {
        // The window is the parent and so owns the screen. A test that opens a second one deletes
        // the first beforehand, so that two screens do not send requests side by side.
        auto* screen = new DailySalesReport(&window);
        // The size is copied once, so a test that wants a certain width resizes the window before
        // calling open(), or resizes the screen itself later.
        screen->resize(window.size());
        screen->show();
        return screen;
    }
    // Waits until `count` report requests have been answered and the screen is idle.
    bool settled(DailySalesReport* screen, int count)
    {
        // `count` is the running total of requests the backend has recorded, not the number since
        // the last call. A test therefore raises it by one for each action that fetches. The
        // second wait then lets loading end before the result is read.
        return kbtest::waitUntil([&] {
            return backend.dailySaleReportQueries().size() >= count && !screen->isLoading() &&
                   (screen->hasReport() || screen->message() != DailySalesReport::kNoInternet ||
                    backend.dailySaleReportQueries().size() >= count);
        }) && kbtest::waitUntil([&] { return !screen->isLoading(); });
    }
    QString lastQuery() const
    {
        // Needs at least one recorded request, as last() may not be called on an empty list. Tests
        // wait for the screen to settle first.
        return backend.dailySaleReportQueries().last().toString(QUrl::FullyDecoded);
    }
    // Collects the texts of labels that are not hidden themselves. With a name given, a label
    // counts if it or its direct parent has that object name, so deeper nesting is not matched.
    // isHidden() does not look at ancestors, so a label inside a hidden block is still returned.
    static QStringList texts(QWidget* root, const QString& objectName = {})
    {
        QStringList out;
        for (QLabel* l : root->findChildren<QLabel*>()) {
            if (!l->isHidden() && (objectName.isEmpty() || l->parentWidget()->objectName() == objectName ||
                                   l->objectName() == objectName)) {
                out << l->text();
            }
        }
        return out;
    }
    books::Answer day(const QJsonObject& patch)
    {
        // Patches the seeded day one top-level member at a time, so a nested object such as stats
        // has to be given in full.
        QJsonObject data = backend.dailySaleReportData(QUrlQuery());
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            data.insert(it.key(), it.value());
        }
        return books::Answer::json(200, QJsonObject{{QStringLiteral("data"), data}});
    }
};

// Days begin at the closing time, here 02:00. A finished period ends on the day after its last
// one: last week, seen from Wednesday 15 May, runs from Monday 6 May to Monday 13 May at closing.
// The edge cases are January reaching back into December, 1 March in a leap year, and a week that
// begins today.
TEST(DsrScreenRules, PresetsStepCalendarDaysFromTheClosingTime)
{
    const QTime two(2, 0);
    const QDateTime wed(QDate(2024, 5, 15), QTime(10, 0));
    const struct {
        const char* key;
        QDateTime now;
        QDate from;
        QDate to;
        // True for a period that is over and so has an end time. A period still running, like
        // thisWeek, gives the end date alone.
        bool toTime;
    } cases[] = {
        {"yesterday", wed, QDate(2024, 5, 14), QDate(2024, 5, 15), true},
        {"thisWeek", wed, QDate(2024, 5, 13), QDate(2024, 5, 15), false},
        {"lastWeek", wed, QDate(2024, 5, 6), QDate(2024, 5, 13), true},
        {"thisMonth", wed, QDate(2024, 5, 1), QDate(2024, 5, 15), false},
        {"lastMonth", wed, QDate(2024, 4, 1), QDate(2024, 5, 1), true},
        {"lastMonth", QDateTime(QDate(2024, 1, 9), QTime(9, 0)), QDate(2023, 12, 1), QDate(2024, 1, 1), true},
        {"yesterday", QDateTime(QDate(2024, 3, 1), QTime(9, 0)), QDate(2024, 2, 29), QDate(2024, 3, 1), true},
        {"thisWeek", QDateTime(QDate(2024, 5, 13), QTime(9, 0)), QDate(2024, 5, 13), QDate(2024, 5, 13), false},
        // The night after the clocks went forward: 24 hours back would land on the 9th.
        {"yesterday", QDateTime(QDate(2024, 3, 11), QTime(0, 30), QTimeZone("America/Toronto")),
         QDate(2024, 3, 10), QDate(2024, 3, 11), true},
    };
    for (const auto& c : cases) {
        // The time is passed in and not read from the clock, which lets each row choose its own
        // day. In the last row 24 hours before 00:30 on 11 March would be 23:30 on 9 March, as the
        // 10th had only 23 hours.
        const DsrPeriod p = dsr_screen::periodFor(QLatin1String(c.key), c.now, two);
        EXPECT_EQ(p.fromDate, c.from) << c.key;
        EXPECT_EQ(p.toDate, c.to) << c.key;
        EXPECT_EQ(p.fromTime, two);
        EXPECT_EQ(p.toTime.has_value(), c.toTime) << c.key;
    }
    // Today has no start date at all. That is what makes the screen send the location alone and
    // leave the current business day to the server.
    EXPECT_FALSE(dsr_screen::periodFor(QStringLiteral("today"), wed, two).fromDate.has_value());
    // A text without a colon or with a part that is no number falls back to midnight as a whole:
    // 02:xx does not keep its 2. Valid seconds are dropped, so 23:15:09 becomes 23:15.
    EXPECT_EQ(dsr_screen::parseClosingTime(QStringLiteral("0200")), QTime(0, 0));
    EXPECT_EQ(dsr_screen::parseClosingTime(QStringLiteral("02:xx")), QTime(0, 0));
    EXPECT_EQ(dsr_screen::parseClosingTime(QStringLiteral("23:15:09")), QTime(23, 15));
}

TEST(DsrScreenRules, SizesAndTexts)
{
    // The widths sit on both sides of every step. The size does not simply grow with the width:
    // below 300 it is 14, then 12 up to 599, 14 up to 1100, 15 up to 1400 and 16 beyond.
    const int widths[] = {299, 300, 599, 600, 1100, 1101, 1400, 1401};
    const int sizes[] = {14, 12, 12, 14, 14, 15, 15, 16};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dsr_screen::textSize(widths[i]), sizes[i]) << widths[i];
    }
    // 650 is the shared breakpoint: from there five cards fit on a line and blocks take a smaller
    // share of the width, 0.75 or 0.80 with the flag, in place of 0.92.
    EXPECT_EQ(dsr_screen::statCardsPerLine(649), 3);
    EXPECT_EQ(dsr_screen::statCardsPerLine(650), 5);
    EXPECT_DOUBLE_EQ(dsr_screen::blockShare(649), 0.92);
    EXPECT_DOUBLE_EQ(dsr_screen::blockShare(650), 0.75);
    EXPECT_DOUBLE_EQ(dsr_screen::blockShare(650, true), 0.80);
    EXPECT_EQ(dsr_screen::pctStr(33.333), QStringLiteral("33.3%"));
    // A missing percentage arrives as an invalid QVariant and must still print as a number.
    EXPECT_EQ(dsr_screen::pctStr(QVariant()), QStringLiteral("0.0%"));
    EXPECT_EQ(dsr_screen::money(QStringLiteral("$"), QStringLiteral("1234.5")), QStringLiteral("$1234.50"));
    // The word null is what a missing sum can hold as text, so it has to come out as zero money
    // and not as the word.
    EXPECT_EQ(dsr_screen::money(QStringLiteral("$"), QStringLiteral("null")), QStringLiteral("$0.00"));
}

TEST_F(DsrScreenTest, PresetsSendThePeriodFromTheReportsClosingTime)
{
    DailySalesReport* screen = open();
    // The first report has to be in before a preset is applied, because its closing time of
    // 02:00:00 is the time the presets send.
    ASSERT_TRUE(settled(screen, 1));
    EXPECT_EQ(lastQuery(), QStringLiteral("location_id=7"));
    ASSERT_TRUE(screen->hasReport());
    const struct {
        const char* key;
        const char* query;
    } cases[] = {
        {"yesterday", "location_id=7&start_date=2024-05-14&end_date=2024-05-15&start_time=02:00:00&end_time=02:00:59"},
        {"thisWeek", "location_id=7&start_date=2024-05-13&end_date=2024-05-15&start_time=02:00:00"},
        {"lastMonth", "location_id=7&start_date=2024-04-01&end_date=2024-05-01&start_time=02:00:00&end_time=02:00:59"},
        {"today", "location_id=7"},
    };
    // Starts at one for the request that opening the screen sent by itself.
    int sent = 1;
    for (const auto& c : cases) {
        screen->applyPreset(QLatin1String(c.key));
        // Raised before the wait, so each round waits for its own request and lastQuery() cannot
        // return the one before.
        ASSERT_TRUE(settled(screen, ++sent));
        EXPECT_EQ(lastQuery(), QLatin1String(c.query));
    }
    // Only a From date: the toast, and nothing is sent.
    screen->showCustom();
    // The period has a From date and nothing else, which is not enough to apply.
    screen->setPeriod(DsrPeriod{QDate(2024, 5, 1), std::nullopt, std::nullopt, std::nullopt});
    screen->apply();
    EXPECT_TRUE(waitForToast(DailySalesReport::kSelectDates));
    // A request that should not happen gives nothing to wait for, so a short pause gives it time
    // to appear before the count is compared.
    QTest::qWait(50);
    EXPECT_EQ(backend.dailySaleReportQueries().size(), sent);
    // The refused attempt leaves the screen on the custom choice, so the user can add the missing
    // date.
    EXPECT_EQ(screen->preset(), QStringLiteral("custom"));
}

TEST_F(DsrScreenTest, FailuresShowTheirMessageAndAClientTillSendsNothing)
{
    backend.setAnswer(QStringLiteral("daily-sale-report"),
                      books::Answer::json(500, QJsonObject{{"message", "Server Error"}}));
    DailySalesReport* screen = open();
    // Waits for the message itself, as the answer arrives some time after the screen opens.
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen->message() == DailySalesReport::kServerError; }));
    EXPECT_FALSE(screen->hasReport());
    // message() is only the stored text, so the labels are checked too, to see that it is really
    // drawn.
    EXPECT_TRUE(texts(screen).contains(DailySalesReport::kServerError));
    delete screen;

    // Asking for port 0 lets the system pick a free one. Closing the server again leaves an
    // address where nothing listens, so the connection is refused without leaving the machine.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString dead = QStringLiteral("http://127.0.0.1:%1/connector/api/").arg(closed.serverPort());
    closed.close();
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), dead));
    screen = open();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->isLoading() && !screen->hasReport(); }));
    // A till that cannot reach the server gets another message than one whose server answered with
    // an error.
    EXPECT_EQ(screen->message(), DailySalesReport::kNoInternet);
    delete screen;

    // The working address is put back first, so that the missing request below can only come from
    // the till being a client.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
    // Clears the requests recorded for the first screen, since the last check expects an empty
    // list.
    backend.clearExchanges();
    ASSERT_TRUE(kbtest::wait(AppTypeDetector::instance().setAppType(QStringLiteral("client"))).ok);
    screen = open();
    // Nothing signals that no fetch will come, so the test waits a fixed time in which one would
    // have been recorded.
    QTest::qWait(300);
    EXPECT_FALSE(screen->hasReport());
    EXPECT_EQ(screen->message(), DailySalesReport::kNoInternet);
    EXPECT_TRUE(backend.dailySaleReportQueries().isEmpty());
}

TEST_F(DsrScreenTest, TheReportPageDrawsTheSummaryCardsAndServiceModes)
{
    // Set before the screen opens, so that the amounts read below carry the symbol.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("currency_symbol"), QStringLiteral("$")));
    QJsonArray modes = backend.dailySaleReportData(QUrlQuery())
                           .value("service_mode").toObject().value("modes").toArray();
    // QJsonArray and QJsonObject hand out copies, so the changed mode has to be written back into
    // the array, and the array into the service_mode object, before it can reach the answer.
    QJsonObject first = modes[0].toObject();
    first.insert("pct", 33.333);
    first.insert("payments", QJsonArray{QJsonObject{{"method", "card"}, {"count", 3}, {"amount", 30.0}}});
    modes[0] = first;
    QJsonObject sm = backend.dailySaleReportData(QUrlQuery()).value("service_mode").toObject();
    sm.insert("modes", modes);
    // Payments of 100.00 against a computed total of 99.97.
    backend.setAnswer(QStringLiteral("daily-sale-report"),
                      day({{"service_mode", sm},
                           {"total_product_sale", "89.22"}, {"total_addon_sale", "0"},
                           {"total_discount_sale", "0"}, {"total_tip_sale", "0"},
                           {"total_surcharge_sale", "0"}, {"total_delivery_sale", "0"},
                           {"stats", QJsonObject{{"net_sale", "99.97"}, {"tax", "10.75"}, {"apc", 5}, {"no_of_tickets", 20}}},
                           {"payment_mode_wise", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", "100.00"}, {"transaction_count", 20}}}}}));
    // 1280 is above the 650 breakpoint, and it has to be set before open() copies the window's
    // size.
    window.resize(1280, 800);
    DailySalesReport* screen = open();
    ASSERT_TRUE(settled(screen, 1));
    ASSERT_TRUE(screen->hasReport());
    QWidget* summary = screen->findChild<QWidget*>(QStringLiteral("dsrSummary"));
    ASSERT_NE(summary, nullptr);
    // The labels come in the order they were created, with each amount right after its caption, so
    // the amount is found at the caption's index plus one.
    const QStringList lines = texts(summary);
    const qsizetype rounding = lines.indexOf(QStringLiteral("Rounding"));
    // indexOf() gives -1 for a missing line, and the next line would then read the wrong label.
    // The whole list is printed to show what was drawn instead.
    ASSERT_GE(rounding, 0) << lines.join('|').toStdString();
    // Items of 89.22 and tax of 10.75 make 99.97. The payments are 100.00, which leaves 0.03.
    EXPECT_EQ(lines.at(rounding + 1), QStringLiteral("$0.03"));
    const qsizetype total = lines.indexOf(QStringLiteral("Total"));
    ASSERT_GE(total, 0);
    // Total is the amount paid, 100.00, and not the computed 99.97. The Rounding line accounts for
    // the difference.
    EXPECT_EQ(lines.at(total + 1), QStringLiteral("$100.00"));

    EXPECT_TRUE(texts(screen).contains(QStringLiteral("33.3%")));
    // The method from the answer is capitalised and followed by its count.
    EXPECT_TRUE(texts(screen, QStringLiteral("dsrModePayment")).contains(QStringLiteral("Card (3)")));
    // 1280 wide: five stat cards to a line.
    auto* stats = screen->findChild<QWidget*>(QStringLiteral("dsrStats"));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(static_cast<QGridLayout*>(stats->layout())->columnCount(), 5);
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("dsrServiceTypes")), nullptr);
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("dsrServiceModes")), nullptr);

    // 649 wide: three to a line. Retail mode hides both service-mode blocks.
    window.resize(649, 800);
    // AppState is one shared instance that outlives this test, which is why the mode is switched
    // off again at the end.
    AppState::instance().setRetailMode(true);
    screen->resize(window.size());
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Looked up again on every try, because a change of width may replace the page and leave
        // an earlier pointer dangling.
        auto* s = screen->findChild<QWidget*>(QStringLiteral("dsrStats"));
        return s && !s->isHidden() && static_cast<QGridLayout*>(s->layout())->columnCount() == 3;
    }));
    ASSERT_TRUE(kbtest::waitUntil([&] {
        const auto blocks = screen->findChildren<QWidget*>(QStringLiteral("dsrServiceTypes"));
        // all_of() is true for an empty list, so the blocks may be either hidden or gone
        // altogether.
        return std::all_of(blocks.begin(), blocks.end(), [](QWidget* b) { return b->isHidden(); });
    }));
    const auto sections = screen->findChildren<QWidget*>(QStringLiteral("dsrServiceModes"));
    EXPECT_TRUE(std::all_of(sections.begin(), sections.end(), [](QWidget* b) { return b->isHidden(); }));
    AppState::instance().setRetailMode(false);
}

TEST_F(DsrScreenTest, TheStoreClosingTimeIsTheTillsOwnLocations)
{
    // The till's own location, 7, is put second and has blanks around its time. Taking the first
    // row would give 05:00:00, and not trimming would leave the blanks in.
    exec(QStringLiteral("INSERT INTO business_locations (id, business_id, name, time) VALUES "
                        "(3, 1, 'Warehouse', '05:00:00'), (7, 1, 'Harbour Front', ' 02:30:00 ')"));
    DailySalesReport* screen = open();
    kbtest::wait(screen->loadClosingTimeFromDb());
    EXPECT_EQ(screen->storeClosingTime(), QStringLiteral("02:30:00"));
    // Without a row of its own the till takes the first one.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 9));
    // The preference alone changes nothing here. The time is read again, and as location 9 has no
    // row the first one, 05:00:00, is used.
    kbtest::wait(screen->loadClosingTimeFromDb());
    EXPECT_EQ(screen->storeClosingTime(), QStringLiteral("05:00:00"));
}

TEST_F(DsrScreenTest, PrintPutsTheScreensFiguresOnThePrinter)
{
    escpos::EscPosPrinter printer;
    // Port 0 lets the system choose, and start() returns the port it got, with 0 meaning that it
    // failed. That port then goes into the printer row, so the application finds the printer
    // through its own settings.
    const quint16 port = printer.start(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    exec(QStringLiteral("INSERT INTO printers (id, business_id, name, connection_type, "
                        "capability_profile, char_per_line, address, port, is_default) VALUES "
                        "(1, 1, 'Front', 'network', 'ESC-POS', '80mm', '127.0.0.1', ?, 1)"),
         {QString::number(port)});
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("currency_symbol"), QStringLiteral("$")));
    DailySalesReport* screen = open();
    // The report must have arrived before the click, as the ticket is compared with its figures.
    ASSERT_TRUE(settled(screen, 1));
    ASSERT_NE(screen->printButton(), nullptr);
    QTest::mouseClick(screen->printButton(), Qt::LeftButton);
    // Waits for the connection to close and not just to open, so that the whole ticket has been
    // received before it is decoded.
    ASSERT_TRUE(kbtest::waitUntil([&] { return printer.closedCount() >= 1; }));
    const QString ticket = escpos::decodeToText(printer.connections().first());
    // The screen works on the shared provider, so this is the same report that was drawn and
    // printed.
    const dsr::Report& r = DrawerProvider::instance().report();
    for (const DsrMetric& m : r.reconciliationMetrics()) {
        // The label, at least one blank, the currency sign and the amount have to stand on the
        // ticket in that order. Both texts are escaped because the label "Add-ons (Modifiers)" has
        // brackets and every amount has a point, which a pattern would read as syntax.
        EXPECT_TRUE(ticket.contains(QRegularExpression(QRegularExpression::escape(m.label) +
                                                       QStringLiteral(" +\\$") +
                                                       QRegularExpression::escape(m.amount))))
            << m.label.toStdString();
        // The same amount must also be in the table on the screen, which ties paper and display to
        // one set of figures.
        EXPECT_TRUE(texts(screen, QStringLiteral("dsrRecon")).contains(QStringLiteral("$") + m.amount));
    }
    EXPECT_TRUE(ticket.contains(QStringLiteral("Harbour Front")) || ticket.contains(QStringLiteral("Business Location")));
}

} // namespace
