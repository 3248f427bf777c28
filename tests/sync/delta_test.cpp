// The incremental sync against the books stand-in: requests, failures, the stamp, fan-out,
// pictures, rights and the caches it drops.
#include "delta_fixture.h"

#include "functions/weighed_products.h"
#include "retail/services/books_access.h"
#include "retail/services/books_country.h"
#include "retail/services/destination_tax.h"

#include <QUrlQuery>

using synctest::Delta;

namespace {

struct PlanCase {
    const char* path;
    // A stands for Authorization alone, AA adds Accept, and CAA adds Content-Type to both.
    const char* headers; // A, AA or CAA
    bool business;
    // True when the request carries last_sync_time and so gets changes only; false when the list
    // is asked for whole.
    bool since;
};

// One row for each request of a run. The first test also compares deltaFetchNames() with 25, so a
// new request needs a row here and a new count there.
const PlanCase kPlanCases[] = {
    {"gravity", "AA", false, false},
    {"global-payment", "A", false, false},
    {"category-json", "AA", false, true},
    {"product-json", "A", false, true},
    {"tax-json", "A", false, false},
    {"variation-json", "A", false, true},
    {"business-details", "A", false, true},
    {"business-locations-all", "A", false, false},
    {"contact-json", "CAA", false, true},
    {"customer-groups", "CAA", false, true},
    {"tables-json", "CAA", false, true},
    {"user-with-roles", "CAA", false, true},
    {"unit-json", "CAA", false, true},
    {"warranty-json", "CAA", false, true},
    {"service-json", "CAA", false, true},
    {"selling-price-group", "CAA", false, true},
    {"discount-all", "CAA", true, true},
    {"invoice-layouts-all", "CAA", true, true},
    {"model-has-permission-all", "A", true, false},
    {"role-has-permission-all", "A", true, false},
    {"roles-all", "A", true, true},
    {"permissions-all", "A", false, false},
    {"variation-group-prices", "CAA", false, true},
    {"brand-json", "CAA", false, true},
    {"destination-tax", "CAA", false, false},
};

// The variation takes the product's own id, so details built for different products never
// overwrite each other's variation row.
QJsonObject productDetail(int id, const QString& name, int enableWeight = 0)
{
    return QJsonObject{{"id", id},
                       {"business_id", 1},
                       {"name", name},
                       {"sku", QStringLiteral("D%1").arg(id)},
                       {"type", "single"},
                       {"unit", QJsonObject{{"id", 1}}},
                       {"category", QJsonObject{{"id", 4}}},
                       {"product_tax", QJsonObject{{"id", 3}}},
                       {"enable_weight", enableWeight},
                       {"enable_stock", 1},
                       {"product_variations",
                        QJsonArray{QJsonObject{
                            {"id", id}, {"name", "DUMMY"}, {"product_id", id}, {"is_dummy", 1}}}},
                       {"updated_at", "2026-12-01T10:00:00.000000Z"}};
}

} // namespace

TEST_F(Delta, ANoChangeRunAsksThe25WithTheirHeadersRewritesTheWholeListsAndStampsItsStart)
{
    // Local drift that only the whole lists undo; a change-list family keeps its local state.
    exec("UPDATE tax_rates SET name = 'drifted' WHERE id = 1");
    exec("UPDATE global_payment_setting SET port = '1'");
    // Location 7 exists only on this till. The locations are asked for whole, so a row the backend
    // does not list has to disappear.
    exec("INSERT INTO business_locations (id, business_id, name) VALUES (7, 1, 'Closed')");
    // Categories come as changes since the stamp. With no change reported, this local name must
    // survive the run.
    exec("UPDATE categories SET name = 'Local name' WHERE id = 2");
    exec("UPDATE tabel_last_sync SET last_sync_time = '2026-06-01 12:00:00'");
    const QString before = nowText();
    runDelta("2026-06-01 12:00:00");

    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    EXPECT_EQ(DataLastSynced::deltaFetchNames().size(), 25);
    for (const PlanCase& c : kPlanCases) {
        const QList<books::Exchange> asked = backend.exchanges(QString::fromLatin1(c.path));
        // Exactly one request per path: a repeated or forgotten fetch fails here before its
        // headers are looked at.
        ASSERT_EQ(asked.size(), 1) << c.path;
        const books::Exchange& e = asked.first();
        const QString set = QString::fromLatin1(c.headers);
        EXPECT_EQ(e.header("Authorization"), synctest::kToken.toUtf8()) << c.path;
        EXPECT_EQ(e.header("Accept").has_value(), set != "A") << c.path;
        EXPECT_EQ(e.header("Content-Type").has_value(), set == "CAA") << c.path;
        const QUrlQuery q(e.query);
        // queryItemValue gives an empty string for a missing key, so one comparison covers both
        // the rows that must send the parameter and those that must not.
        EXPECT_EQ(q.queryItemValue("business_id"), c.business ? "1" : "") << c.path;
        // The recorded time less ten minutes, its space sent as %20.
        EXPECT_EQ(q.queryItemValue("last_sync_time", QUrl::FullyDecoded),
                  c.since ? "2026-06-01 11:50:00" : "")
            << c.path;
    }
    EXPECT_EQ(value("SELECT name FROM tax_rates WHERE id = 1"), "GST");
    EXPECT_EQ(value("SELECT port FROM global_payment_setting"), "9110");
    EXPECT_EQ(count("business_locations WHERE id = 7"), 0);
    EXPECT_EQ(value("SELECT name FROM categories WHERE id = 2"), "Local name");
    // The stamp is year-first text of fixed width, so comparing the strings compares the times.
    const QString stamp = value("SELECT last_sync_time FROM tabel_last_sync").toString();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, nowText());
    EXPECT_EQ(value("SELECT tax_mode FROM business WHERE id = 1"), "destination");
}

TEST_F(Delta, ALateUnitListIsTheOneEntryAndHoldsTheStampWhileTheRestIsWritten)
{
    exec("UPDATE units SET actual_name = 'Local' WHERE id = 1");
    exec("UPDATE tax_rates SET name = 'drifted' WHERE id = 1");
    // The answer is held back far longer than the short wait in runPastTheLimit, which then moves
    // the test clock on by 90 seconds. The limit passes without the test really waiting that long.
    backend.setAnswer("unit-json", books::Answer::json(
                                       200, result({QJsonObject{{"id", 1},
                                                                {"actual_name", "Late"},
                                                                {"updated_at", QJsonValue::Null}}}))
                                       .after(60'000));
    const QString recorded = value("SELECT last_sync_time FROM tabel_last_sync").toString();
    // brand-json serves as the signal that the run has got as far as its last lists; only then is
    // the clock moved, so the other answers are already in.
    runPastTheLimit(recorded, "brand-json");

    EXPECT_EQ(failures(), QStringList{"unit-json timed out after 90s"});
    EXPECT_TRUE(kbtest::loggedContaining(
        "[DeltaSync] NOT advancing last_sync — 1 failure(s): unit-json timed out after 90s"));
    EXPECT_EQ(value("SELECT actual_name FROM units WHERE id = 1"), "Local");
    // One late list does not stop the others from being written. Only the stamp is held, and the
    // next run repeats the period.
    EXPECT_EQ(value("SELECT name FROM tax_rates WHERE id = 1"), "GST");
    EXPECT_EQ(value("SELECT last_sync_time FROM tabel_last_sync"), recorded);
}

TEST_F(Delta, ALateProductDetailLeavesThatProductAndWritesTheOthers)
{
    // The late product sits between the two good ones, so a sync that stopped at the first missing
    // detail would leave product 3 unwritten.
    backend.setAnswer("product-json", books::Answer::json(200, result({QJsonObject{{"id", 1}},
                                                                       QJsonObject{{"id", 99}},
                                                                       QJsonObject{{"id", 3}}})));
    backend.setAnswer("product/1",
                      books::Answer::json(200, dataList({productDetail(1, "New one")})));
    backend.setAnswer("product/3",
                      books::Answer::json(200, dataList({productDetail(3, "New three")})));
    backend.setAnswer(
        "product/99",
        books::Answer::json(200, dataList({productDetail(99, "Late")})).after(60'000));
    const QString recorded = value("SELECT last_sync_time FROM tabel_last_sync").toString();
    runPastTheLimit(recorded, "product/99");

    EXPECT_EQ(failures(), QStringList{"product/99 timed out after 90s"});
    EXPECT_EQ(value("SELECT name FROM products WHERE id = 1"), "New one");
    EXPECT_EQ(value("SELECT name FROM products WHERE id = 3"), "New three");
    EXPECT_EQ(count("products WHERE id = 99"), 0);
    // Product 99 was listed as changed but never stored. Moving the stamp would drop it from the
    // next change list, so the old one stays.
    EXPECT_EQ(value("SELECT last_sync_time FROM tabel_last_sync"), recorded);
}

TEST_F(Delta, ALateContactListIsTwoEntriesAndWritesNoContact)
{
    backend.setAnswer(
        "contact-json",
        books::Answer::json(200, result({QJsonObject{{"id", 2}, {"name", "Late"}}})).after(60'000));
    const QString recorded = value("SELECT last_sync_time FROM tabel_last_sync").toString();
    runPastTheLimit(recorded, "brand-json");

    // The first entry is the request that timed out; the second comes from storing the contacts,
    // which had no list to work from.
    ASSERT_EQ(failures().size(), 2) << failures().join(" | ").toStdString();
    EXPECT_EQ(failures().at(0), "contact-json timed out after 90s");
    EXPECT_TRUE(failures().at(1).startsWith("contacts could not be stored: "));
    EXPECT_NE(value("SELECT name FROM contacts WHERE id = 2"), "Late");
    EXPECT_EQ(value("SELECT last_sync_time FROM tabel_last_sync"), recorded);
}

TEST_F(Delta, ALongRunStampsTheTimeItStarted)
{
    // Stamps have whole seconds, so the run must last over two of them for its start and its end
    // to be told apart.
    backend.setAnswer("brand-json", books::Answer::json(200, result({})).after(2'200));
    const QString before = nowText();
    runDelta("2026-06-01 12:00:00");
    const QString after = nowText();
    ASSERT_TRUE(failures().isEmpty());
    const QString stamp = value("SELECT last_sync_time FROM tabel_last_sync").toString();
    // The run took over two seconds; its stamp is the time read before the first request.
    EXPECT_GE(stamp, before);
    EXPECT_LT(stamp, after);
    // Together the two checks allow a stamp from 0 to 1 second after the time read before the run.
    // With 12:00:00 before, 12:00:01 passes, but a stamp taken at the end, 12:00:02 or later,
    // gives 2 and fails.
    EXPECT_LE(QDateTime::fromString(stamp, "yyyy-MM-dd HH:mm:ss")
                  .secsTo(QDateTime::fromString(before, "yyyy-MM-dd HH:mm:ss")),
              0);
    EXPECT_LE(QDateTime::fromString(before, "yyyy-MM-dd HH:mm:ss")
                  .secsTo(QDateTime::fromString(stamp, "yyyy-MM-dd HH:mm:ss")),
              1);
}

TEST_F(Delta, AnErrorStatusHoldsTheStampAndAnEndedSessionSignsOut)
{
    backend.setAnswer("warranty-json", books::Answer::json(500, QJsonObject{{"message", "Down"}}));
    const QString recorded = value("SELECT last_sync_time FROM tabel_last_sync").toString();
    runDelta(recorded);
    EXPECT_EQ(failures(), QStringList{"warranty-json failed: HTTP 500"});
    EXPECT_EQ(value("SELECT last_sync_time FROM tabel_last_sync"), recorded);

    // The forced 500 is removed so that the second half depends on the revoked credential alone.
    backend.clearAnswer("warranty-json");
    backend.revokeCredential(synctest::kToken);
    exec("UPDATE tax_rates SET name = 'drifted' WHERE id = 1");
    runDelta(recorded);
    // An ended session is one event for the whole run, however many of its requests are answered
    // with 401.
    EXPECT_EQ(*signOuts, 1);
    EXPECT_TRUE(failures().contains("tax-json failed: HTTP 401"));
    // The tax list is normally rewritten whole, so the drifted name shows that the body of a 401
    // was not taken for a list.
    EXPECT_EQ(value("SELECT name FROM tax_rates WHERE id = 1"), "drifted");
    EXPECT_EQ(value("SELECT last_sync_time FROM tabel_last_sync"), recorded);
}

TEST_F(Delta, ThirtyChangedProductsNeverHaveMoreDetailRequestsOpenThanTheBound)
{
    QJsonArray listed;
    for (int id = 1; id <= 30; ++id) {
        listed.append(QJsonObject{{"id", id}});
        // The 40 ms delay makes the detail requests overlap. With instant answers few would be
        // open together and the bound would not be tested.
        backend.setAnswer(
            QStringLiteral("product/%1").arg(id),
            books::Answer::json(200, dataList({productDetail(id, "Batch")})).after(40));
    }
    // A text that is no whole number never becomes part of an address.
    listed.append(QJsonObject{{"id", "../users"}});
    backend.setAnswer("product-json",
                      books::Answer::json(200, QJsonArray{QJsonObject{{"result", listed}}}));
    runDelta("2026-06-01 12:00:00");
    // Six at once by default…
    EXPECT_LE(backend.mostOpenAtOnce("product/"), 6);
    // The lower limit shows that the details really are fetched side by side; one at a time would
    // satisfy the upper limit as well.
    EXPECT_GE(backend.mostOpenAtOnce("product/"), 2);

    // …and the bound holds at any setting.
    DataLastSynced::DeltaLimits three = DataLastSynced::deltaLimits();
    // Only this field of a copy of the current limits is changed, so the others keep their values.
    // The limits are static and reach the new DataLastSynced that runDelta creates.
    three.detailsAtOnce = 3;
    DataLastSynced::setDeltaLimits(three);
    runDelta("2026-06-01 12:00:00");

    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    int details = 0;
    for (const books::Exchange& e : backend.exchanges()) {
        details += e.path.startsWith("product/") ? 1 : 0;
        EXPECT_FALSE(e.path.contains("users") && e.path.startsWith("product"))
            << e.path.toStdString();
    }
    // Thirty-one entries were listed, but the one with a text id leads to no request, which leaves
    // thirty.
    EXPECT_EQ(details, 30);
    EXPECT_EQ(backend.mostOpenAtOnce("product/"), 3);
    EXPECT_EQ(count("products WHERE name = 'Batch'"), 30);
}

TEST_F(Delta, CategoryPicturesAreOneSegmentOfTheMediaHostAndOnlyRealImagesAreKept)
{
    const QString picture = QString::fromLatin1(books::Catalogue::picturePng().toBase64());
    const QString fallback = QString::fromLatin1(books::Catalogue::defaultPicturePng().toBase64());
    backend.setAnswer("uploads/missing.png",
                      books::Answer::text(404, "<html><body>Not found</body></html>", "text/html"));
    // Status and content type both claim a picture here. It is the bytes that decide, so nothing
    // is kept.
    backend.setAnswer("uploads/notes.png", books::Answer::text(200, "not a picture", "image/png"));
    struct Case {
        int id;
        QJsonValue image;
        QString stored;
        QString askedPath; // as sent; empty: none asked under uploads/
    };
    // Three outcomes: a real picture is stored as base64, a null image gets the default picture,
    // and a named image that fails or is no picture is stored as an empty string. In the last case
    // the slash is sent as %2F, so the name stays one segment under uploads/ and cannot climb out
    // of it.
    const QList<Case> cases{
        {1, "latte.png", picture, "/uploads/latte.png"}, {2, QJsonValue::Null, fallback, ""},
        {3, "missing.png", "", "/uploads/missing.png"},  {4, "notes.png", "", "/uploads/notes.png"},
        {5, "../x", picture, "/uploads/..%2Fx"},
    };
    QJsonArray rows;
    for (const Case& c : cases) {
        rows.append(QJsonObject{{"id", c.id}, {"name", "Pictured"}, {"image", c.image}});
    }
    backend.setAnswer("category-json",
                      books::Answer::json(200, QJsonArray{QJsonObject{{"result", rows}}}));
    runDelta("2026-06-01 12:00:00");

    QStringList uploads;
    for (const books::Exchange& e : backend.exchanges()) {
        if (e.path.startsWith("uploads/")) {
            // The encoded form is needed because once decoded, ..%2Fx and ../x look the same.
            uploads << e.encodedPath;
            // Pictures may live on another host than the backend, so the till's token must not go
            // with these requests.
            EXPECT_FALSE(e.header("Authorization").has_value());
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(value(QStringLiteral("SELECT image FROM categories WHERE id = %1").arg(c.id)),
                  c.stored)
            << c.id;
        if (!c.askedPath.isEmpty()) {
            EXPECT_TRUE(uploads.contains(c.askedPath))
                << c.askedPath.toStdString() << " in " << uploads.join(", ").toStdString();
        }
    }
    // Cases 1, 3, 4 and 5 name an image. Case 2 has none and accounts for the single request for
    // the default picture.
    EXPECT_EQ(uploads.size(), 4);
    EXPECT_EQ(asked("img/default.png"), 1);
}

TEST_F(Delta, RightsFollowTheBackendAndAMalformedOrFailingReplacementChangesNothing)
{
    // A user moved from role 2 to 5, a user whose role was withdrawn, and a new user with two.
    const auto user = [](int id, const QJsonArray& roles) {
        return QJsonObject{{"id", id},
                           {"business_id", 1},
                           {"first_name", "Staff"},
                           {"role", roles.isEmpty() ? QJsonValue::Null : QJsonValue("Role")},
                           {"roles", roles},
                           {"updated_at", "2026-12-01T10:00:00Z"}};
    };
    // The role id is given both as id and in the pivot, as one entry of the roles list that user()
    // takes.
    const auto role = [](int userId, int roleId) {
        return QJsonObject{{"id", roleId},
                           {"pivot", QJsonObject{{"model_id", userId}, {"role_id", roleId}}}};
    };
    backend.setAnswer("user-with-roles",
                      books::Answer::json(200, dataList({user(2, {role(2, 5)}), user(10, {}),
                                                         user(77, {role(77, 2), role(77, 5)})})));
    const qint64 rights = count("role_has_permissions");
    ASSERT_EQ(count("role_has_permissions WHERE permission_id = 25 AND role_id = 2"), 1);
    postChange(QJsonObject{{"kind", "revoke"}, {"permission_id", 25}, {"role_id", 2}});
    // The rights are loaded beforehand; otherwise the check that the run dropped them would pass
    // without proving anything.
    kbtest::wait(BooksAccess::instance().load());
    ASSERT_TRUE(BooksAccess::instance().isLoaded());
    runDelta("2026-06-01 12:00:00");

    EXPECT_EQ(ints("SELECT role_id FROM model_has_roles WHERE model_id = 2"), QList<qint64>{5});
    // An empty roles list means the role was withdrawn, so the user's rows go and none replace
    // them.
    EXPECT_EQ(count("model_has_roles WHERE model_id = 10"), 0);
    EXPECT_EQ(ints("SELECT role_id FROM model_has_roles WHERE model_id = 77 ORDER BY role_id"),
              (QList<qint64>{2, 5}));
    EXPECT_EQ(count("role_has_permissions WHERE permission_id = 25 AND role_id = 2"), 0);
    EXPECT_EQ(count("role_has_permissions"), rights - 1);
    EXPECT_FALSE(BooksAccess::instance().isLoaded());

    // An answer with `error` true, and one whose second row cannot be stored: the old rows stay.
    exec("DELETE FROM model_has_permissions");
    // A single known row shows the difference: taking the refused answer's empty result as the new
    // list would delete it.
    exec("INSERT INTO model_has_permissions (permission_id, model_id) VALUES (1, 10)");
    backend.setAnswer("model-has-permission-all",
                      books::Answer::json(
                          200, QJsonArray{QJsonObject{{"error", true}, {"result", QJsonArray{}}}}));
    // This answer is acceptable as a whole, so the replacement begins, but its second row has no
    // role. The old rows must all come back, and the good first row must not remain as the only
    // right.
    backend.setAnswer(
        "role-has-permission-all",
        books::Answer::json(
            200, QJsonArray{QJsonObject{
                     {"error", false},
                     {"result", QJsonArray{QJsonObject{{"permission_id", 1}, {"role_id", 1}},
                                           QJsonObject{{"permission_id", 2},
                                                       {"role_id", QJsonValue::Null}}}}}}));
    runDelta("2026-06-01 12:00:00");
    EXPECT_EQ(ints("SELECT model_id FROM model_has_permissions"), QList<qint64>{10});
    EXPECT_EQ(count("role_has_permissions"), rights - 1);
}

TEST_F(Delta, AfterARunTheCachesReloadAndAnEmptyProductListLeavesTheWeighedSet)
{
    kbtest::wait(WeighedProducts::load());
    ASSERT_FALSE(WeighedProducts::isWeighed(5));
    kbtest::wait(DestinationTax::instance().load());
    ASSERT_TRUE(DestinationTax::instance().isLoaded());

    // No product changed: the loaded set stays, even though the table moved under it.
    exec("UPDATE products SET enable_weight = 1 WHERE id = 6");
    runDelta("2026-06-01 12:00:00");
    // load() does not read the table again while the set is still held, so product 6 stays
    // unweighed here.
    kbtest::wait(WeighedProducts::load());
    EXPECT_FALSE(WeighedProducts::isWeighed(6));
    // Unlike the weighed set, the destination tax is dropped even when no product changed.
    EXPECT_FALSE(DestinationTax::instance().isLoaded());
    kbtest::wait(DestinationTax::instance().load());
    EXPECT_EQ(DestinationTax::instance().mode(), "destination");
    EXPECT_EQ(BooksCountry::of(1), "CA");
    EXPECT_EQ(kbtest::prefs().getString("books_country_1"), "CA");

    backend.setAnswer("product-json", books::Answer::json(200, result({QJsonObject{{"id", 5}}})));
    backend.setAnswer("product/5",
                      books::Answer::json(200, dataList({productDetail(5, "Weighed", 1)})));
    runDelta("2026-06-01 12:00:00");
    kbtest::wait(WeighedProducts::load());
    EXPECT_TRUE(WeighedProducts::isWeighed(5));
    // Product 5 arriving drops the set, and the new load reads the whole table, so the earlier
    // change to product 6 shows up as well.
    EXPECT_TRUE(WeighedProducts::isWeighed(6));
}

TEST_F(Delta, APriceChangedOnTheStandInArrivesAtTheNextSync)
{
    postChange(QJsonObject{{"kind", "price"}, {"variation_id", 1}, {"price", 3.15}});
    // Tax rules have no change list: the matrix is asked for whole, so the changed rule arrives
    // whatever the stamp says.
    postChange(QJsonObject{{"kind", "tax-rule"}, {"region_code", "AB"}, {"tax_rate_id", 3}});
    const QString recorded = value("SELECT last_sync_time FROM tabel_last_sync").toString();
    runDelta(recorded);
    ASSERT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    EXPECT_DOUBLE_EQ(value("SELECT default_sell_price FROM variations WHERE id = 1").toDouble(),
                     3.15);
    // Just the variation whose price changed has the newer time; the rest were not sent or
    // rewritten.
    EXPECT_EQ(count("variations WHERE updated_at > '2026-02-01'"), 1);
    EXPECT_EQ(value("SELECT tax_rate_id FROM destination_tax_rules WHERE tax_category_id = 1 AND "
                    "region_code = 'AB'"),
              3);
}

TEST_F(Delta, TheFirstDownloadBringsGroupPricesAndBrandsWhole)
{
    EXPECT_EQ(count("variation_group_prices"), 9);
    EXPECT_EQ(count("brands"), 2);
    const QList<books::Exchange> prices = backend.exchanges("variation-group-prices");
    ASSERT_EQ(prices.size(), 1);
    // The first download uses the same request as later runs but with the earliest time, which
    // makes the change list a full list.
    EXPECT_EQ(QUrlQuery(prices.first().query).queryItemValue("last_sync_time", QUrl::FullyDecoded),
              "1970-01-01 00:00:00");
    EXPECT_EQ(value("SELECT price_inc_tax FROM variation_group_prices WHERE id = 1"), "2.60");
}
