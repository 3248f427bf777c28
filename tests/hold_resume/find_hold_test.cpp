// Finding a held order's summary (the till's rows, then the books' hold records) and bringing it
// into one shape.

#include "functions/hold_resume_service.h"
#include "hold_resume_support.h"

using resumetest::json;

namespace {

class FindHold : public resumetest::HoldTest {
protected:
    // Runs only the lookup, without touching the cart; resumeOrder() is used where the whole path
    // counts.
    HoldLoad load(const QString& entry)
    {
        return kbtest::wait(service.loadHoldPayload(json(entry)));
    }

    // Counts requests to the books since the fixture started, so a test can prove that the till's
    // own rows were enough.
    int lookups() { return static_cast<int>(backend->exchanges(QStringLiteral("get-hold-sell")).size()); }

    HoldResumeService service{std::make_shared<LocalDB>()};
};

TEST_F(FindHold, NoIdentifierMeansNoQueryNoRequestAndAFailedResume)
{
    // A row with empty identifiers must not be picked up by an entry that names nothing.
    addHoldRow(1, QVariant(), QString(), QString(), R"({"products":[]})");
    // The text "null", an empty string and a JSON null all count as no identifier.
    const auto r = kbtest::wait(
        service.resumeOrder({}, json(R"({"local_invoice_no":"null","invoice_no":"","order_id":null})")));
    // resumeOrder() gives an error text on failure and nothing on success, hence the value_or("")
    // before comparing.
    EXPECT_EQ(r.value_or(""), HoldResumeService::kLoadFailedText);
    EXPECT_EQ(lookups(), 0);
    EXPECT_FALSE(kbtest::loggedContaining("[HOLD_RESUME] source="));
}

TEST_F(FindHold, LocalRowsNewestFirstWhicheverIdentifierMatched)
{
    // Row 1 matches the entry by local number and order id, row 2 only by invoice number. Row 2 is
    // a day newer, so "b" wins: among local rows the time decides, not how many identifiers match.
    addHoldRow(1, 7, "L1", "", R"({"tip":"a"})", "2026-01-02 09:00:00");
    addHoldRow(2, 0, "", "INV9", R"({"tip":"b"})", "2026-01-03 09:00:00");
    EXPECT_EQ(load(R"({"local_invoice_no":"L1","invoice_no":"INV9","order_id":"7"})").payload->value(u"tip").text(),
              "b");
    // Equal times: the higher id.
    addHoldRow(3, 7, "L3", "", R"({"tip":"c"})", "2026-01-03 09:00:00");
    EXPECT_EQ(load(R"({"local_invoice_no":"L1","invoice_no":"INV9","order_id":"7"})").payload->value(u"tip").text(),
              "c");
    EXPECT_TRUE(kbtest::loggedContaining("[HOLD_RESUME] source=local flutter_invoice_no=L1 order_id=7"));
    EXPECT_EQ(lookups(), 0);
}

TEST_F(FindHold, OrderIdThatIsNotANumberAddsNoCondition)
{
    // Holds made offline have order id 0; "x12" must not reach them.
    addHoldRow(1, 0, "OFF1", "", R"({"tip":"offline"})");
    // With the bad order id dropped, no local condition is left, and an unconditional query would
    // have returned the offline row.
    const HoldLoad r = load(R"({"order_id":"x12"})");
    EXPECT_FALSE(r.payload);
    EXPECT_EQ(lookups(), 1); // given, so the books are asked
}

TEST_F(FindHold, UnreadableLocalSummaryFallsBackToTheBooks)
{
    // The row matches but its summary can't be parsed. That is logged and treated like a missing
    // row, so the same order's summary from the books is used.
    addHoldRow(1, 5, "L5", "", "{not json");
    backend->addHoldRow(QJsonObject{{"order_id", 5}, {"flutter_invoice_no", "L5"}, {"business_id", 1},
                                    {"hold_sell_json", QJsonObject{{"tip", "remote"}}}});
    const HoldLoad r = load(R"({"local_invoice_no":"L5","order_id":5})");
    ASSERT_TRUE(r.payload);
    EXPECT_EQ(r.payload->value(u"tip").text(), "remote");
    EXPECT_TRUE(kbtest::loggedContaining("[HOLD_RESUME] local_decode_error="));
    EXPECT_TRUE(kbtest::loggedContaining("[HOLD_RESUME] source=remote flutter_invoice_no=L5 order_id=5"));
}

TEST(HoldCandidates, ScoreThenUpdatedAtThenId)
{
    const OrderedJson entry = json(R"({"local_invoice_no":"L1","invoice_no":"INV1","order_id":"9"})");
    // Ranks the given rows against the entry and returns their ids in order as "2,1", so a whole
    // ranking is compared in one line.
    const auto ids = [&](const QString& rows) {
        QList<OrderedJson> list;
        const OrderedJson parsed = json(rows);
        for (const OrderedJson& r : parsed.items()) {
            list << r;
        }
        QStringList out;
        for (const OrderedJson& r : HoldResumeService::rankCandidates(list, entry)) {
            out << r.value(u"id").text();
        }
        return out.join(',');
    };
    // 100 (local number alone) beats 60 (invoice number and order id).
    EXPECT_EQ(ids(R"([{"id":1,"invoice_no":"INV1","order_id":9},{"id":2,"flutter_invoice_no":"L1"}])"), "2,1");
    // Equal scores: the later updated_at, then the higher id; an id "x" counts 0.
    EXPECT_EQ(ids(R"([{"id":"x","order_id":9,"updated_at":"2026-02-01"},{"id":3,"order_id":9,"updated_at":"2026-01-01"},
                      {"id":4,"order_id":9,"updated_at":"2026-02-01"}])"),
              "4,x,3");
    // Two empty local numbers are equal but must not score, or rows without a number would match
    // entries without one.
    EXPECT_EQ(HoldResumeService::candidateScore(json(R"({"flutter_invoice_no":""})"), json(R"({"local_invoice_no":""})")), 0);
}

TEST_F(FindHold, BooksRowsCarryTheSelectionKeys)
{
    const QJsonObject summary{{"tip", "1.5"}, {"products", QJsonArray{}}};
    // Row 11 matches by invoice number and order id, which is worth 60. Row 12 matches by local
    // number, worth 100 by itself, so it wins although its updated_at is older.
    backend->addHoldRow(QJsonObject{{"id", 11}, {"order_id", 9}, {"invoice_no", "INV1"}, {"business_id", 1},
                                    {"updated_at", "2026-01-05"}, {"hold_sell_json", summary}});
    backend->addHoldRow(QJsonObject{{"id", 12}, {"order_id", 9}, {"flutter_invoice_no", "L1"}, {"business_id", 1},
                                    {"updated_at", "2026-01-01"}, {"hold_sell_json", summary}});
    backend->setHoldLookupMode(books::HoldLookupMode::AsText);
    const HoldLoad r = load(R"({"local_invoice_no":"L1","invoice_no":"INV1","order_id":"9"})");
    ASSERT_TRUE(r.payload);
    EXPECT_EQ(r.payload->value(u"__selected_hold_row_id").text(), "12");
    EXPECT_EQ(r.payload->value(u"__selected_local_invoice_no").text(), "L1");
    // The selection keys come from the chosen row and not from the entry: row 12 has no invoice
    // number, so this is empty although the entry said INV1.
    EXPECT_EQ(r.payload->value(u"__selected_invoice_no").text(), "");
    EXPECT_EQ(r.payload->value(u"__selected_order_id").text(), "9");
    EXPECT_EQ(r.payload->value(u"tip").text(), "1.5");
    EXPECT_TRUE(kbtest::loggedContaining("[HOLD_RESUME] remote_rows=2 picked_id=12 picked_flutter_invoice_no=L1 "
                                         "picked_updated_at=2026-01-01"));
    const auto sent = backend->exchanges(QStringLiteral("get-hold-sell"));
    ASSERT_EQ(sent.size(), 1);
    // The request narrows by order id only; the local and invoice numbers take part later, when
    // the returned rows are ranked on the till.
    EXPECT_EQ(sent[0].query, "business_id=1&location_id=2&order_id=9");
    EXPECT_EQ(sent[0].header("Authorization").value_or(""), retailtest::kCredential.toUtf8());
}

TEST_F(FindHold, BooksAnswersThatGiveNothing)
{
    backend->addHoldRow(QJsonObject{{"order_id", 9}, {"business_id", 1}, {"hold_sell_json", QJsonObject{{"tip", 1}}}});
    // Each mode must give no payload, but only the server error may set an error. The other three
    // are read as "nothing held", which callers can tell apart from a failed lookup.
    const struct {
        books::HoldLookupMode mode;
        bool error;
    } cases[] = {{books::HoldLookupMode::AsNumber, false},
                 {books::HoldLookupMode::AsList, false},
                 {books::HoldLookupMode::Empty, false},
                 {books::HoldLookupMode::ServerError, true}};
    for (const auto& c : cases) {
        backend->setHoldLookupMode(c.mode);
        const HoldLoad r = load(R"({"order_id":"9"})");
        EXPECT_FALSE(r.payload) << static_cast<int>(c.mode);
        EXPECT_EQ(r.error.has_value(), c.error) << static_cast<int>(c.mode);
    }
    // No business or location on this till: the books are not asked.
    kbtest::wait(kbtest::prefs().remove(QStringLiteral("location_id")));
    // The loop above already made requests, so the count is compared with its value from before
    // and not with 0.
    const int before = lookups();
    EXPECT_FALSE(load(R"({"order_id":"9"})").payload);
    EXPECT_EQ(lookups(), before);
}

TEST(NormaliseHold, DefaultsAndAlternativeKeys)
{
    // The first product uses the alternative keys pid, var_id and updated_qty, the second the
    // usual ones with some values null or missing.
    const HoldLoad n = HoldResumeService::normalizeHoldPayload(json(
        R"({"contact_id":null,"tip":2,"products":[{"pid":5,"var_id":"8","updated_qty":3},
            {"product_id":6,"quantity":2,"unit_price":"4.5","price_inc_tax":null,"tax_id":"3"}]})"));
    ASSERT_TRUE(n.payload);
    const OrderedJson& p = *n.payload;
    // A null contact becomes "1", a missing table "0" and missing payments an empty list; the
    // numeric tip 2 comes out as text.
    EXPECT_EQ(p.value(u"contact_id").text(), "1");
    EXPECT_EQ(p.value(u"tip").text(), "2");
    EXPECT_EQ(p.value(u"table_id").text(), "0");
    EXPECT_EQ(p.value(u"payments").toJson(), "[]");
    const OrderedJson& legacy = p.value(u"products").items()[0];
    // The full text is compared, so key order counts too. pid 5 becomes product_id "5",
    // updated_qty 3 becomes quantity "3", and absent prices become "0".
    EXPECT_EQ(legacy.toJson(),
              R"({"product_id":"5","product_name":"","variation_id":"8","variation_name":"","quantity":"3",)"
              R"("unit_price":"0","price_inc_tax":"0","tax_rate_id":"0","note":"","discount_type":"",)"
              R"("discount_amount":"0","modifier_name":"","modifier":"","modifier_set_id":"","modifier_price":"",)"
              R"("modifier_quantity":""})");
    const OrderedJson& own = p.value(u"products").items()[1];
    EXPECT_EQ(own.value(u"quantity").toString(), "2");
    // A null price_inc_tax falls back to the unit price, here 4.5, and not to 0.
    EXPECT_EQ(own.value(u"price_inc_tax").toString(), "4.5");
    EXPECT_EQ(own.value(u"tax_rate_id").toString(), "3");

    EXPECT_EQ(HoldResumeService::normalizeHoldPayload(json("{}")).payload->value(u"products").toJson(), "[]");
    // A wrong container type is an error, unlike a missing key, which gets its default: products
    // as an object, a product that is no object, and payments as text.
    for (const char* bad : {R"({"products":{"a":1}})", R"({"products":[1]})", R"({"payments":"cash"})"}) {
        const HoldLoad b = HoldResumeService::normalizeHoldPayload(json(QString::fromLatin1(bad)));
        EXPECT_FALSE(b.payload) << bad;
        EXPECT_TRUE(b.error) << bad;
    }
    // Surrounding spaces are ignored, while text that isn't a number gives 0.
    EXPECT_EQ(HoldResumeService::numericOrZero(" 12 "), 12);
    EXPECT_EQ(HoldResumeService::numericOrZero("x12"), 0);
}

TEST_F(FindHold, ProductsThatAreNotAListFailTheResume)
{
    // The summary is valid JSON, so it passes decoding and fails only on its shape; the reason
    // must reach the caller as text.
    addHoldRow(1, 9, "L9", "", R"({"products":"none"})");
    const auto r = kbtest::wait(service.resumeOrder({}, json(R"({"local_invoice_no":"L9"})")));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->contains("not a list"));
}

} // namespace
