// Address completion against the place-search stand-in.

#include "address_lookup/address_lookup_stand_in.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/services/address_lookup.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace {

using places::AddressLookupStandIn;
using places::PlacesAnswer;

const QString kKey = QString::fromLatin1(AddressLookupStandIn::kDemoKey);

class AddressLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stand = std::make_unique<AddressLookupStandIn>();
        // The server has to be running before its address is stored. A fatal failure here keeps
        // the test body from running against nothing.
        ASSERT_NE(stand->start(), 0);
        kbtest::wait(kbtest::prefs().setString(AddressLookup::kBaseUrlKey, stand->baseUrl()));
        kbtest::secureStore().values.insert(AddressLookup::kKeyEntry, kKey);
    }

    void TearDown() override
    {
        // The key never reaches a log line.
        for (const QString& line : kbtest::logs()) {
            // Checked after each test of this fixture, so a new log message that includes the
            // request address fails whichever test triggers it.
            EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
        }
        stand.reset();
    }

    static AddressLookup& lookup() { return AddressLookup::instance(); }

    // Waits for the task to end, so a test can read `lastError` and the recorded queries straight
    // afterwards.
    QList<AddressSuggestion> suggest(const QString& text)
    {
        return kbtest::wait(lookup().suggest(text));
    }
    ResolvedAddress resolve(const QString& placeId)
    {
        return kbtest::wait(lookup().resolve(placeId));
    }
    // Having no error passes. When there is one, its text may come from the network layer or the
    // service, so it is searched for the key.
    void expectErrorFree()
    {
        if (const auto e = lookup().lastError()) {
            EXPECT_FALSE(e->contains(kKey));
        }
    }

    std::unique_ptr<AddressLookupStandIn> stand;
};

TEST_F(AddressLookupTest, NoKeyNoRequest)
{
    // Takes away the key that `SetUp` stored. Without one both calls return empty results before
    // any request, and that is not reported as an error.
    kbtest::secureStore().values.clear();
    EXPECT_FALSE(kbtest::wait(lookup().isConfigured()));
    EXPECT_TRUE(suggest(QStringLiteral("1055 West Georgia")).isEmpty());
    EXPECT_TRUE(resolve(QStringLiteral("kb-demo-vancouver")).isEmpty());
    EXPECT_TRUE(stand->queries().isEmpty());
    EXPECT_EQ(lookup().lastError(), std::nullopt);
}

TEST_F(AddressLookupTest, ThreeCharactersMakeOneRequestWithTheServiceQuery)
{
    EXPECT_TRUE(kbtest::wait(lookup().isConfigured()));
    // Spaces are trimmed before the length is checked: six characters are typed here but only two
    // remain, one short of the minimum.
    EXPECT_TRUE(suggest(QStringLiteral("  10  ")).isEmpty());
    EXPECT_TRUE(stand->queries().isEmpty());

    // The ampersand and the bar would split or damage the query if sent unescaped. The decoded
    // input must match the typed text minus its outer spaces.
    const QList<AddressSuggestion> found = suggest(QStringLiteral(" 100 Queen & W|est "));
    EXPECT_TRUE(found.isEmpty()); // no demo address has those words
    ASSERT_EQ(stand->queries().size(), 1);
    const places::PlacesQuery q = stand->queries().first();
    EXPECT_EQ(q.path, AddressLookupStandIn::kAutocompletePath);
    EXPECT_EQ(q.query.queryItemValue("input", QUrl::FullyDecoded), "100 Queen & W|est");
    EXPECT_EQ(q.query.queryItemValue("types"), "address");
    EXPECT_EQ(q.query.queryItemValue("components", QUrl::FullyDecoded), "country:ca|country:us");
    EXPECT_EQ(q.query.queryItemValue("key", QUrl::FullyDecoded), kKey);
    // Input, types, components and key make four, so an extra parameter slipping into the request
    // fails here.
    EXPECT_EQ(q.query.queryItems().size(), 4);

    const QList<AddressSuggestion> queen = suggest(QStringLiteral("queen street"));
    ASSERT_EQ(queen.size(), 1);
    EXPECT_EQ(queen[0].placeId, "kb-demo-toronto");
    EXPECT_EQ(queen[0].description, "100 Queen Street West, Toronto, ON M5H 2N2, Canada");
}

TEST_F(AddressLookupTest, RefusalsAndZeroResults)
{
    // A wrong key: the service's own message.
    kbtest::wait(lookup().storeKey(QStringLiteral("WrongKey_123")));
    EXPECT_TRUE(suggest(QStringLiteral("Georgia")).isEmpty());
    // When the service explains a refusal, its message is what the user sees; the status goes only
    // to the log line.
    EXPECT_EQ(lookup().lastError(), "The provided API key is invalid.");
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[ADDRESS] autocomplete REQUEST_DENIED: The provided API key is invalid.")));

    // Unknown text clears it.
    kbtest::wait(lookup().storeKey(kKey));
    // A search that finds nothing is still a successful exchange, so it clears the error left by
    // the wrong key.
    EXPECT_TRUE(suggest(QStringLiteral("Nowhere Lane")).isEmpty());
    EXPECT_EQ(lookup().lastError(), std::nullopt);

    // A refusal without a message: the status.
    stand->setAnswer(AddressLookupStandIn::kAutocompletePath,
                     PlacesAnswer::json(QJsonObject{{"status", "OVER_QUERY_LIMIT"}}));
    EXPECT_TRUE(suggest(QStringLiteral("Georgia")).isEmpty());
    EXPECT_EQ(lookup().lastError(), "OVER_QUERY_LIMIT");

    // Place details follow the same rule as suggestions: the message wins over the status, and it
    // replaces the quota error left above.
    stand->setAnswer(AddressLookupStandIn::kDetailsPath,
                     PlacesAnswer::json(QJsonObject{{"status", "INVALID_REQUEST"},
                                                    {"error_message", "Bad place"}}));
    EXPECT_TRUE(resolve(QStringLiteral("x")).isEmpty());
    EXPECT_EQ(lookup().lastError(), "Bad place");
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[ADDRESS] details INVALID_REQUEST: Bad place")));
    expectErrorFree();
}

TEST_F(AddressLookupTest, PredictionsWithoutAPlaceIdAreSkipped)
{
    // Of these five entries the first three are dropped: no id, an empty id, and a value that is
    // not an object. An entry with an id but no description is kept with empty text, so two remain
    // in their original order.
    const QJsonArray predictions{QJsonObject{{"description", "No id"}},
                                 QJsonObject{{"description", "Empty id"}, {"place_id", ""}},
                                 QJsonValue("not an object"), QJsonObject{{"place_id", "p-2"}},
                                 QJsonObject{{"description", "Kept"}, {"place_id", "p-3"}}};
    stand->setAnswer(
        AddressLookupStandIn::kAutocompletePath,
        PlacesAnswer::json(QJsonObject{{"status", "OK"}, {"predictions", predictions}}));
    const QList<AddressSuggestion> found = suggest(QStringLiteral("anything"));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].placeId, "p-2");
    EXPECT_EQ(found[0].description, "");
    EXPECT_EQ(found[1].description, "Kept");
}

// What one place id should resolve to. `empty` is stated separately because it does not follow
// from all the fields being blank: a country alone still counts as empty.
struct ResolveCase {
    const char* placeId;
    const char* street;
    const char* city;
    const char* region;
    const char* postalCode;
    const char* country;
    bool empty;
};

class AddressResolve : public AddressLookupTest,
                       public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(AddressResolve, FillsTheFields)
{
    const ResolveCase& c = GetParam();
    const ResolvedAddress a = resolve(QString::fromLatin1(c.placeId));
    EXPECT_EQ(a.street, QString::fromUtf8(c.street));
    EXPECT_EQ(a.city, QString::fromUtf8(c.city));
    EXPECT_EQ(a.region, QString::fromUtf8(c.region));
    EXPECT_EQ(a.postalCode, QString::fromUtf8(c.postalCode));
    EXPECT_EQ(a.country, QString::fromUtf8(c.country));
    EXPECT_EQ(a.isEmpty(), c.empty);
    // The request is checked for the unknown place too, since an id is sent to the service without
    // being judged first.
    const places::PlacesQuery q = stand->queries().last();
    EXPECT_EQ(q.path, AddressLookupStandIn::kDetailsPath);
    EXPECT_EQ(q.query.queryItemValue("fields"), "address_component");
    EXPECT_EQ(q.query.queryItemValue("place_id", QUrl::FullyDecoded), c.placeId);
}

// Region and country are expected in their short forms, such as BC and CA. The postal code is text
// throughout, which keeps the leading zero of 05401.
INSTANTIATE_TEST_SUITE_P(
    Places, AddressResolve,
    ::testing::Values(ResolveCase{"kb-demo-vancouver", "1055 West Georgia Street", "Vancouver",
                                  "BC", "V6E 3P3", "CA", false},
                      // Both a locality and a postal town: the locality wins.
                      ResolveCase{"kb-demo-toronto", "100 Queen Street West", "Toronto", "ON",
                                  "M5H 2N2", "CA", false},
                      // Only a postal town.
                      ResolveCase{"kb-demo-burlington", "12 Elm Road", "Burlington", "VT", "05401",
                                  "US", false},
                      // Only a country.
                      ResolveCase{"kb-demo-canada", "", "", "", "", "CA", true},
                      ResolveCase{"no such place", "", "", "", "", "", true}));

TEST_F(AddressLookupTest, AResolveLeavesAnEarlierErrorAlone)
{
    // Makes a suggestion fail first, so there is an error for the following resolve to leave in
    // place.
    stand->setAnswer(AddressLookupStandIn::kAutocompletePath,
                     PlacesAnswer::json(QJsonObject{{"status", "UNKNOWN_ERROR"}}));
    suggest(QStringLiteral("Georgia"));
    EXPECT_FALSE(resolve(QStringLiteral("kb-demo-seattle")).isEmpty());
    // A successful resolve does not clear the error, whereas a successful suggestion does.
    // Clearing it in both would break this.
    EXPECT_EQ(lookup().lastError(), "UNKNOWN_ERROR");
}

TEST_F(AddressLookupTest, FailedExchangesAreUnavailable)
{
    // The connection ends without an answer. The user gets one fixed text for such failures, and
    // the cause is written to the log.
    stand->setAnswer(AddressLookupStandIn::kAutocompletePath, PlacesAnswer::dropped());
    EXPECT_TRUE(suggest(QStringLiteral("Georgia")).isEmpty());
    EXPECT_EQ(lookup().lastError(), "Address lookup unavailable");
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[ADDRESS] autocomplete failed: ")));

    // A page in place of JSON can't be read as an answer, so it counts as a failed exchange and
    // not as a refusal with a status.
    PlacesAnswer html;
    html.contentType = "text/html";
    html.body = "<html>Service down</html>";
    stand->setAnswer(AddressLookupStandIn::kDetailsPath, html);
    EXPECT_TRUE(resolve(QStringLiteral("kb-demo-seattle")).isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[ADDRESS] details failed: ")));

    // A base where the key would travel in the clear: nothing is sent.
    kbtest::clearLogs();
    stand->clearQueries();
    kbtest::wait(kbtest::prefs().setString(AddressLookup::kBaseUrlKey,
                                           QStringLiteral("http://maps.example.com")));
    EXPECT_TRUE(suggest(QStringLiteral("Georgia")).isEmpty());
    EXPECT_EQ(lookup().lastError(), "Address lookup unavailable");
    EXPECT_TRUE(stand->queries().isEmpty());
    expectErrorFree();
}

TEST_F(AddressLookupTest, ALookupGetsEightSeconds)
{
    PlacesAnswer late = PlacesAnswer::json(QJsonObject{{"status", "ZERO_RESULTS"}});
    // Far longer than the limit, so it is the lookup's own deadline that ends the wait and not
    // this answer.
    late.delayMs = 60'000;
    stand->setAnswer(AddressLookupStandIn::kAutocompletePath, late);
    auto task = lookup().suggest(QStringLiteral("Georgia"));
    // The request must be under way before the clock moves, so that the advance counts against its
    // deadline.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !stand->queries().isEmpty(); }));
    // The test clock is moved by hand, so no real time passes. Seven seconds must leave the task
    // pending and one more reaches the limit of eight. Events are processed in between to let a
    // timer that fired too early show itself.
    kbtest::clock().advance(std::chrono::seconds(7));
    kbtest::processEvents();
    EXPECT_FALSE(task.isReady());
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_TRUE(kbtest::wait(std::move(task)).isEmpty());
    EXPECT_EQ(lookup().lastError(), "Address lookup unavailable");
    EXPECT_TRUE(
        kbtest::logged(QStringLiteral("[ADDRESS] autocomplete failed: no answer within 8 s")));
}

// The whole query is cut from an address, not just the key, because it also holds what the user
// typed, here 12 Elm. The text around the address stays readable.
TEST(AddressLookupScrub, ErrorTextsLoseTheQueryAndTheKey)
{
    EXPECT_EQ(AddressLookup::scrubbed(
                  QStringLiteral("Error transferring https://maps.googleapis.com/maps/api/place/"
                                 "autocomplete/json?input=12%20Elm&key=AIzaSecret_1 - server "
                                 "replied: Forbidden"),
                  QStringLiteral("AIzaSecret_1")),
              "Error transferring https://maps.googleapis.com/maps/api/place/autocomplete/json - "
              "server replied: Forbidden");
    // Outside an address there is no query to cut, so the key itself is replaced by an ellipsis.
    EXPECT_EQ(AddressLookup::scrubbed(QStringLiteral("key AIzaSecret_1 refused"),
                                      QStringLiteral("AIzaSecret_1")),
              "key … refused");
}

TEST_F(AddressLookupTest, TheKeyIsStoredOnlyInTheSecureStore)
{
    // A key with a space inside is refused, and the refusal must leave the key already stored
    // untouched.
    const AddressLookup::KeySetup bad =
        kbtest::wait(lookup().storeKey(QStringLiteral("two words")));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(kbtest::secureStore().values.value(AddressLookup::kKeyEntry), kKey);

    // Pasted keys often bring spaces or a line break along, so the ends are trimmed before the
    // check and `Abc_123` is what gets stored.
    const AddressLookup::KeySetup stored =
        kbtest::wait(lookup().storeKey(QStringLiteral(" Abc_123 \n")));
    EXPECT_TRUE(stored.ok);
    EXPECT_EQ(kbtest::secureStore().values.value(AddressLookup::kKeyEntry), "Abc_123");
    // Goes through all the preferences instead of one known entry, so a copy written under any
    // name is found.
    for (const QString& key : kbtest::prefs().keys()) {
        EXPECT_FALSE(kbtest::prefs().getString(key).value_or(QString()).contains("Abc_123"));
    }

    // An empty key is a request to remove the entry and succeeds, after which the lookup reports
    // itself as not configured.
    const AddressLookup::KeySetup removed = kbtest::wait(lookup().storeKey(QString()));
    EXPECT_TRUE(removed.ok);
    EXPECT_FALSE(kbtest::secureStore().values.contains(AddressLookup::kKeyEntry));
    EXPECT_FALSE(kbtest::wait(lookup().isConfigured()));

    // A store that can't be written has to show in the result, otherwise the user would believe
    // the key was saved.
    kbtest::secureStore().failWith = QStringLiteral("locked");
    EXPECT_FALSE(kbtest::wait(lookup().storeKey(kKey)).ok);
}

TEST_F(AddressLookupTest, AnUnreadableStoreIsTriedAgainLater)
{
    // A store that can't be read gives no key, so the search ends empty and sends nothing.
    kbtest::secureStore().failWith = QStringLiteral("locked");
    EXPECT_TRUE(suggest(QStringLiteral("Georgia")).isEmpty());
    EXPECT_TRUE(stand->queries().isEmpty());
    kbtest::secureStore().failWith.clear();
    // The failed read must not be remembered as having no key: once the store opens, the same
    // search works on the same instance, without storing the key again.
    EXPECT_EQ(suggest(QStringLiteral("Georgia")).size(), 1);
}

} // namespace
