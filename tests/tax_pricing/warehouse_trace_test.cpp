/*
 * Drives the warehouse client and the lot and warranty settings against a local books server whose
 * answers each test picks, and checks the warranty date arithmetic without a server. Both services
 * are process-wide instances that outlive a test, so the settings test resets its service before
 * each fresh load. What they hold belongs to the business in the "bid" preference, and changing
 * that preference hides it. The server records the requests it gets, which is how the tests prove
 * that a second load sent nothing.
 */
#include "retail/services/retail_trace.h"
#include "retail/services/session_expiry.h"
#include "retail/services/warehouse_api.h"
#include "tax_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using taxtest::TaxBooks;

TEST_F(TaxBooks, WarehouseAcceptsOnlyTheBooleanTrue)
{
    // The message is matched by its start, because the text after "Network error: " depends on the
    // failure underneath.
    struct Case {
        books::WarehouseMode mode;
        bool ok;
        const char* msg; // the start of the message
    };
    // An HTTP 200 alone is no success. Without a usable message the status is reported instead,
    // hence the odd-looking "Server error 200", and a page or an empty body that can't be read as
    // JSON counts as a network error.
    const Case cases[] = {
        {books::WarehouseMode::Success, true, ""},
        {books::WarehouseMode::SuccessOne, false, "Server error 200"},
        {books::WarehouseMode::SuccessText, false, "Saved"},
        {books::WarehouseMode::Refused, false, "Bin not found"},
        {books::WarehouseMode::Html, false, "Network error: "},
        {books::WarehouseMode::Empty, false, "Network error: "},
    };
    WarehouseApi& api = WarehouseApi::instance();
    for (const Case& c : cases) {
        backend->setWarehouseMode(c.mode);
        const WarehouseResult r = kbtest::wait(api.getBody(QStringLiteral("bins?location_id=2")));
        EXPECT_EQ(r.ok, c.ok) << int(c.mode);
        // The data must be present exactly when the call succeeded, so a refused body can't be
        // mistaken for a result.
        EXPECT_EQ(r.data.has_value(), c.ok) << int(c.mode);
        if (!c.ok) {
            EXPECT_TRUE(r.msg.startsWith(QString::fromUtf8(c.msg)))
                << int(c.mode) << ": " << r.msg.toStdString();
        } else {
            EXPECT_TRUE(r.msg.isEmpty());
            // getBody hands back the whole answer with its "success" member, unlike get, which
            // unwraps "data".
            EXPECT_EQ(r.data->toObject().value("success"), true);
        }
    }
    // The number 1 is not the boolean true, so the server's own message has to come through here.
    backend->setAnswer(
        "warehouse/moves",
        books::Answer::json(200, QJsonObject{{"success", 1}, {"msg", "Use a new bin"}}));
    EXPECT_EQ(kbtest::wait(api.get(QStringLiteral("moves"))).msg, "Use a new bin");

    // `_get` gives the answer's data, none when there is none.
    backend->setWarehouseMode(books::WarehouseMode::Success);
    const WarehouseResult withData =
        kbtest::wait(api.get(QStringLiteral("overview?location_id=2")));
    ASSERT_TRUE(withData.ok);
    EXPECT_EQ(withData.data->toObject().value("path"), "warehouse/overview");
    backend->setAnswer("warehouse/scan", books::Answer::json(200, QJsonObject{{"success", true}}));
    const WarehouseResult bare = kbtest::wait(api.get(QStringLiteral("scan")));
    EXPECT_TRUE(bare.ok);
    // Success without data is a valid outcome of get, so callers must look at ok and data
    // separately.
    EXPECT_EQ(bare.data, std::nullopt);
    EXPECT_EQ(bare.msg, "");
}

TEST_F(TaxBooks, WarehouseRequestsCarryThreeHeadersAndA401EndsNoSession)
{
    int signOuts = 0;
    // Counts the sign-outs that an expired session would trigger. The count must still be 0 after
    // the 401 below, because a refusal by the warehouse routes must not throw the cashier out.
    SessionExpiry::setSignOutHook([&signOuts]() -> QCoro::Task<void> {
        ++signOuts;
        co_return;
    });
    WarehouseApi& api = WarehouseApi::instance();
    EXPECT_EQ(api.u(QStringLiteral("suggest-bin?variation_id=5&location_id=2")),
              backend->baseUrl() + "warehouse/suggest-bin?variation_id=5&location_id=2");
    const WarehouseResult posted =
        kbtest::wait(api.post(QStringLiteral("moves"), QJsonObject{{"bin_id", 4}, {"qty", "2"}}));
    EXPECT_TRUE(posted.ok);
    const books::Exchange sent = backend->exchanges("warehouse/moves").first();
    EXPECT_EQ(sent.method, "POST");
    // The quantity stays a JSON string and the body is compact; a change in either breaks this
    // exact comparison.
    EXPECT_EQ(sent.body, R"({"bin_id":4,"qty":"2"})");
    QList<QByteArray> names;
    // Header names are compared in lower case, as HTTP ignores their case. Adjacent positions then
    // prove the order content-type, accept, authorization with nothing in between.
    for (const auto& h : sent.headers) {
        names << h.first.toLower();
    }
    EXPECT_EQ(names.indexOf("content-type") + 1, names.indexOf("accept"));
    EXPECT_EQ(names.indexOf("accept") + 1, names.indexOf("authorization"));
    EXPECT_EQ(sent.header("Authorization"), taxtest::kCafe.toUtf8());
    EXPECT_FALSE(sent.header("X-Device-Name").has_value());
    kbtest::wait(api.getBody(QStringLiteral("suggest-bin?variation_id=5&location_id=2")));
    // Exchanges are looked up by path alone, and the query is kept beside them.
    EXPECT_EQ(backend->exchanges("warehouse/suggest-bin").first().query,
              "variation_id=5&location_id=2");

    backend->setAnswer("warehouse/bins",
                       books::Answer::json(401, QJsonObject{{"message", "Unauthenticated."}}));
    const WarehouseResult refused = kbtest::wait(api.get(QStringLiteral("bins")));
    EXPECT_FALSE(refused.ok);
    // The server's text sits under "message", which is not taken over; the status text is shown
    // instead.
    EXPECT_EQ(refused.msg, "Server error 401");
    EXPECT_EQ(signOuts, 0);

    // Overviews are the signed-in company's only.
    api.rememberOverview(2, QStringLiteral("{\"bins\":3}"));
    EXPECT_EQ(api.overview(2), "{\"bins\":3}");
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
    // The argument is the same 2 as before. Only the signed-in business changed, and that alone
    // hides the stored overview.
    EXPECT_EQ(api.overview(2), std::nullopt);
}

TEST_F(TaxBooks, LotSettingsLoadOnceAndKeepDefaultsOnFailure)
{
    RetailTrace& trace = RetailTrace::instance();
    int notified = 0;
    QObject::connect(&trace, &RetailTrace::changed, &trace, [&notified] { ++notified; });
    struct Case {
        QJsonValue lotNumbers;
        bool on;
    };
    // The number 1 and the text "1" switch lot numbers on, while the boolean true and the text
    // "true" do not. This is the reverse of the warehouse rule, where the boolean alone counts.
    for (const Case& c : {Case{1, true}, Case{"1", true}, Case{true, false}, Case{"true", false}}) {
        // Without the reset the settings would count as loaded and the new answer would never be
        // fetched.
        trace.reset();
        backend->setAnswer(
            "lot-settings",
            books::Answer::json(
                200, QJsonObject{{"data", QJsonObject{{"enable_lot_number", c.lotNumbers},
                                                      {"on_product_expiry", "stop_selling"}}}}));
        kbtest::wait(trace.load());
        EXPECT_EQ(trace.lotNumbersOn(), c.on) << c.lotNumbers.toVariant().toString().toStdString();
        EXPECT_TRUE(trace.stopSellingExpired());
        // The answer carries no expiry type, so the default must survive a partial answer.
        EXPECT_EQ(trace.expiryType(), "add_expiry");
    }
    // One notification for each of the four rounds of reset and load.
    EXPECT_EQ(notified, 4);

    trace.reset();
    backend->clearExchanges();
    backend->setAnswer("lot-settings", books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    backend->setAnswer("warranties", books::Answer::json(500, QJsonObject{}));
    kbtest::wait(trace.load());
    // A failed load still counts as loaded, with the defaults in place. The second load further
    // down therefore sends nothing, and the two exchanges are the first load's settings and
    // warranties requests.
    EXPECT_TRUE(trace.loaded());
    EXPECT_FALSE(trace.lotNumbersOn());
    EXPECT_EQ(trace.expiryType(), "add_expiry");
    EXPECT_EQ(trace.onProductExpiry(), "keep_selling");
    EXPECT_FALSE(trace.stopSellingExpired());
    EXPECT_TRUE(trace.warranties().isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining("[RETAIL_TRACE] settings load failed: "));
    EXPECT_TRUE(kbtest::loggedContaining("[RETAIL_TRACE] warranties load failed: "));
    kbtest::wait(trace.load());
    EXPECT_EQ(backend->exchanges().size(), 2);

    // Loaded from the stand-in: a second load sends nothing.
    backend->clearAnswer("lot-settings");
    backend->clearAnswer("warranties");
    trace.reset();
    // Clears the failed requests from the record, so that the count of 2 below covers this round
    // alone.
    backend->clearExchanges();
    kbtest::wait(trace.load());
    kbtest::wait(trace.load());
    EXPECT_EQ(backend->exchanges().size(), 2);
    EXPECT_TRUE(trace.lotNumbersOn());
    EXPECT_TRUE(trace.productExpiryOn());
    ASSERT_EQ(trace.warranties().size(), 2);
    EXPECT_EQ(RetailTrace::warrantyDuration(trace.warranties().at(1).toObject()), "90 days");
    // Another company's settings are not this one's.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
    // No reset is needed for a change of company: the flags read as not loaded as soon as the
    // business differs.
    EXPECT_FALSE(trace.loaded());
    EXPECT_FALSE(trace.lotNumbersOn());
}

TEST(RetailTraceDates, WarrantyEnds)
{
    // Months and years move the calendar fields and let an impossible day roll over, ending at
    // midnight; days keep the time of the start.
    struct Case {
        QJsonObject warranty;
        QDateTime start;
        QDateTime end;
    };
    const QTime noon(12, 30);
    // One month after 31 January 2026 is 31 February, three days past the 28th, hence 3 March; in
    // the leap year 2024 it is two days past the 29th, hence 2 March. Thirteen months from
    // December 2026 carry into January 2028. A duration without a type counts as years, and "abc"
    // counts as 0, so that end is midnight of the start day. Ninety days from 1 January use up 31
    // + 28 + 31 and land on 1 April at 12:30.
    const Case cases[] = {
        {{{"duration", 1}, {"duration_type", "months"}},
         QDateTime(QDate(2026, 1, 31), noon),
         QDateTime(QDate(2026, 3, 3), QTime(0, 0))},
        {{{"duration", "1"}, {"duration_type", "months"}},
         QDateTime(QDate(2024, 1, 31), noon),
         QDateTime(QDate(2024, 3, 2), QTime(0, 0))},
        {{{"duration", 13}, {"duration_type", "months"}},
         QDateTime(QDate(2026, 12, 15), noon),
         QDateTime(QDate(2028, 1, 15), QTime(0, 0))},
        {{{"duration", 1}, {"duration_type", "years"}},
         QDateTime(QDate(2024, 2, 29), noon),
         QDateTime(QDate(2025, 3, 1), QTime(0, 0))},
        {{{"duration", 2}},
         QDateTime(QDate(2026, 5, 4), noon),
         QDateTime(QDate(2028, 5, 4), QTime(0, 0))},
        {{{"duration", 0}, {"duration_type", "days"}},
         QDateTime(QDate(2026, 5, 4), noon),
         QDateTime(QDate(2026, 5, 4), noon)},
        {{{"duration", 90}, {"duration_type", "days"}},
         QDateTime(QDate(2026, 1, 1), noon),
         QDateTime(QDate(2026, 4, 1), noon)},
        {{{"duration", "abc"}, {"duration_type", "weeks"}},
         QDateTime(QDate(2026, 5, 4), noon),
         QDateTime(QDate(2026, 5, 4), QTime(0, 0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RetailTrace::warrantyEnd(c.warranty, c.start), c.end)
            << c.start.toString(Qt::ISODate).toStdString() << " + "
            << RetailTrace::warrantyDuration(c.warranty).toStdString();
    }
    EXPECT_EQ(RetailTrace::warrantyDuration({{"duration", 12}, {"duration_type", "months"}}),
              "12 months");
    // With no type the text keeps its trailing space, although warrantyEnd reads the same record
    // as years.
    EXPECT_EQ(RetailTrace::warrantyDuration({{"duration", 12}}), "12 ");
}

} // namespace
