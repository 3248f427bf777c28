/*
 * Checks how the tax rate catalogue and the destination tax matrix are loaded, stored locally and
 * read back when the backend answers oddly, slowly or not at all. Both services are single shared
 * instances, so each test sets the fake backend's answer, waits for load(), then reads the
 * instance, the local tables and the number of requests sent. The two are linked: a matrix rule
 * names a rate id, and its percent comes from the catalogue. Within a test, invalidate() or a
 * forced load is what makes a loaded service ask again.
 */
#include "retail/services/books_country.h"
#include "retail/services/destination_tax.h"
#include "retail/services/session_expiry.h"
#include "retail/services/tax_catalog.h"
#include "tax_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using taxtest::TaxBooks;

// Keeps the members' own order, so comparing the result with a list checks the order as well as
// the ids.
QList<qint64> memberIds(const TaxRateInfo& info)
{
    QList<qint64> ids;
    for (const TaxRateInfo& m : info.members) {
        ids << m.id;
    }
    return ids;
}

// Builds one rate as the backend would send it. The id and amount are JSON values so that a test
// can pass a number or text. The group flag follows from the members: an empty array, or a value
// that is not an array, gives 0, and one member or more gives 1.
QJsonObject rate(const QJsonValue& id, const char* name, const QJsonValue& amount,
                 const QJsonValue& subTaxes = QJsonArray())
{
    return QJsonObject{{"id", id},
                       {"name", QString::fromUtf8(name)},
                       {"amount", amount},
                       {"is_tax_group", subTaxes.toArray().isEmpty() ? 0 : 1},
                       {"sub_taxes", subTaxes}};
}

// The café's rates in the local tables, as a download leaves them.
void storeLocalRates()
{
    for (const auto& [id, name, amount, group] :
         {std::tuple{1, "GST", 5.0, 0}, std::tuple{2, "PST BC", 7.0, 0},
          std::tuple{3, "GST + PST BC", 12.0, 1}, std::tuple{4, "HST ON", 13.0, 0}}) {
        TaxBooks::exec(QStringLiteral("INSERT INTO tax_rates (id, name, amount, is_tax_group) "
                                      "VALUES (?, ?, ?, ?)"),
                       {id, QString::fromUtf8(name), amount, group});
    }
    // Group 3 also names tax 42, which has no row in tax_rates, so a reader has to drop it and
    // keep members 1 and 2.
    TaxBooks::exec(QStringLiteral("INSERT INTO group_sub_taxes (group_tax_id, tax_id) VALUES "
                                  "(3, 1), (3, 2), (3, 42)"));
}

TEST_F(TaxBooks, CatalogueLinksMembersGivenAsObjectsOrBareIds)
{
    TaxCatalog& catalog = TaxCatalog::instance();
    kbtest::wait(catalog.load());
    ASSERT_TRUE(catalog.loaded());
    EXPECT_EQ(catalog.businessId(), 1);
    // The size is asserted before the lookups, since value() on a missing id hands back a default
    // entry instead of failing.
    ASSERT_EQ(catalog.rates().size(), 4);
    const TaxRateInfo group = catalog.rates().value(3);
    EXPECT_TRUE(group.isGroup);
    EXPECT_EQ(group.percent, 12);
    EXPECT_EQ(memberIds(group), (QList<qint64>{1, 2}));
    EXPECT_EQ(group.members.first().name, "GST");
    EXPECT_EQ(catalog.rates().value(4).classification, TaxClassification::standard);

    // The same catalogue with bare ids (one as text), a member that does not exist, ids and
    // percents as text, and the list not wrapped.
    QJsonObject zero = rate("8", " Zero ", "0");
    // The padded name and this spelling of the classification are expected to come out as "Zero"
    // and zeroRated.
    zero.insert("accounting_classification", "Zero-Rated");
    // Six entries go in and four rates come out: 1, 2, 3 and 8 are kept, while the object without
    // an id and the bare 17 are skipped. In group 3 the members 1 and "2" are linked, and 99 and
    // "x" are dropped because no rate has such an id.
    backend->setAnswer(
        "tax-json",
        books::Answer::json(
            200, QJsonObject{
                     {"result", QJsonArray{rate(1, "GST", "5"), rate("2", "PST BC", 7),
                                           rate(3, "GST + PST BC", 12, QJsonArray{1, "2", 99, "x"}),
                                           zero, QJsonObject{{"name", "no id"}}, 17}}}));
    // The catalogue is already loaded, so only a forced load fetches the new answer; an unforced
    // one would send nothing.
    kbtest::wait(catalog.load(true));
    ASSERT_EQ(catalog.rates().size(), 4);
    EXPECT_EQ(memberIds(catalog.rates().value(3)), (QList<qint64>{1, 2}));
    EXPECT_EQ(catalog.rates().value(2).percent, 7);
    EXPECT_EQ(catalog.rates().value(8).name, "Zero");
    EXPECT_EQ(catalog.rates().value(8).classification, TaxClassification::zeroRated);
}

TEST_F(TaxBooks, CatalogueOfflineAtFirstUseReadsTheLocalTablesThenAsksTheBackendAgain)
{
    storeLocalRates();
    // The body is HTML rather than JSON, so the fallback must not depend on a readable error
    // answer.
    backend->setAnswer("tax-json", books::Answer::text(503, "<html>down</html>", "text/html"));
    TaxCatalog& catalog = TaxCatalog::instance();
    kbtest::wait(catalog.load());
    // Rates read from the local tables do not count as loaded. This keeps the catalogue usable
    // offline while the next plain load() still goes to the backend.
    EXPECT_FALSE(catalog.loaded());
    ASSERT_EQ(catalog.rates().size(), 4);
    EXPECT_EQ(memberIds(catalog.rates().value(3)), (QList<qint64>{1, 2})); // 42 is not a rate
    // The locally stored rows were written without a classification, so it is reported as unknown
    // rather than taken to be standard.
    EXPECT_EQ(catalog.rates().value(1).classification, TaxClassification::unknown);
    EXPECT_TRUE(
        kbtest::loggedContaining("[TAX] catalog server load failed, falling back to local: "));
    EXPECT_EQ(requests("tax-json"), 1);

    // Still down: the local catalogue stays and the local tables are not needed again.
    exec(QStringLiteral("DELETE FROM tax_rates"));
    kbtest::wait(catalog.load());
    EXPECT_EQ(requests("tax-json"), 2);
    EXPECT_EQ(catalog.rates().size(), 4);

    // The third request succeeds and turns loaded() true, so the unforced load after it leaves the
    // count at 3.
    backend->clearAnswer("tax-json");
    kbtest::wait(catalog.load());
    EXPECT_EQ(requests("tax-json"), 3);
    EXPECT_TRUE(catalog.loaded());
    kbtest::wait(catalog.load());
    EXPECT_EQ(requests("tax-json"), 3);
}

TEST_F(TaxBooks, AnotherCompanysCatalogueNeverStandsInForThisOne)
{
    TaxCatalog& catalog = TaxCatalog::instance();
    kbtest::wait(catalog.load());
    ASSERT_EQ(catalog.rates().size(), 4);
    // The business changes while the first company's four rates are still in memory. The failed
    // load that follows must give an empty catalogue instead of those four.
    signInAs(2, taxtest::kSecond);
    backend->setAnswer("tax-json", books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    kbtest::wait(catalog.load());
    EXPECT_TRUE(catalog.rates().isEmpty()); // nothing local for it either
    EXPECT_FALSE(catalog.loaded());
    backend->clearAnswer("tax-json");
    kbtest::wait(catalog.load());
    EXPECT_EQ(catalog.rates().keys(), QList<qint64>{21});
    EXPECT_EQ(catalog.rates().value(21).percent, 8.875);
    EXPECT_EQ(catalog.businessId(), 2);
}

TEST_F(TaxBooks, OverlappingLoadsShareOneRequest)
{
    // The delay keeps the first request open while the second load starts. The answer also has
    // another shape: the object holding "result" sits inside an array.
    backend->setAnswer(
        "tax-json",
        books::Answer::json(200, QJsonArray{QJsonObject{{"result", QJsonArray{rate(1, "GST", 5)}}}})
            .after(200));
    // Both tasks are started before either is waited for. The second is forced, yet it joins the
    // request under way, so the count stays at 1.
    auto first = TaxCatalog::instance().load();
    auto second = TaxCatalog::instance().load(true);
    // A QCoro task can be moved but not copied, so it is handed over with std::move.
    kbtest::wait(std::move(first));
    kbtest::wait(std::move(second));
    EXPECT_EQ(requests("tax-json"), 1);
    EXPECT_EQ(TaxCatalog::instance().rates().size(), 1);

    backend->setAnswer("destination-tax",
                       books::Answer::json(200, QJsonObject{{"tax_mode", "local"}}).after(200));
    auto a = DestinationTax::instance().load();
    auto b = DestinationTax::instance().load();
    kbtest::wait(std::move(a));
    kbtest::wait(std::move(b));
    EXPECT_EQ(requests("destination-tax"), 1);
    // A matrix in local mode still counts as loaded; isLoaded() says that a load has ended, not
    // that destination tax applies.
    EXPECT_TRUE(DestinationTax::instance().isLoaded());
}

TEST_F(TaxBooks, DestinationMatrixFromTheBackendIsKeptLocallyAndGivesCells)
{
    // Product 5 has category 2, 6 has none, 7 has text that is no category id, and 8 belongs to
    // another business. The lookup further down depends on these differences.
    exec(QStringLiteral("INSERT INTO products (id, business_id, tax_category_id) VALUES "
                        "(5, 1, 2), (6, 1, NULL), (7, 1, 'x'), (8, 9, 1)"));
    // The row holds full names, while homeRegion() is expected to give the code "BC" for it. The
    // location is the one named by the location_id preference.
    exec(QStringLiteral("INSERT INTO business_locations (id, business_id, state, country) VALUES "
                        "(1, 1, 'British Columbia', 'Canada')"));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    DestinationTax& dt = DestinationTax::instance();
    // In local mode nothing is taxed by destination.
    EXPECT_EQ(dt.cellFor(QStringLiteral("BC")), std::nullopt);
    // Product 5 does have a category, yet the result is empty because no destination mode has been
    // loaded.
    EXPECT_TRUE(kbtest::wait(dt.categoriesFor({5})).isEmpty());

    kbtest::wait(dt.load());
    ASSERT_TRUE(dt.isLoaded());
    ASSERT_TRUE(dt.isDestinationBased());
    EXPECT_EQ(dt.booksCountry(), "CA");
    EXPECT_EQ(dt.defaultCategoryId(), 1);
    // Without a category the default one, 1, is used. The results differ in meaning: a cell with a
    // rate id is taxed at that percent, a cell without a rate id at 0 is a rule that charges
    // nothing, and nullopt means that no cell is known, as for category 77.
    EXPECT_EQ(dt.cellFor(QStringLiteral("BC")), (DestinationTaxCell{3, 12}));
    EXPECT_EQ(dt.cellFor(QStringLiteral("ON"), 1), (DestinationTaxCell{4, 13}));
    EXPECT_EQ(dt.cellFor(QStringLiteral("ON"), 2), (DestinationTaxCell{std::nullopt, 0}));
    EXPECT_EQ(dt.cellFor(QStringLiteral("US")), (DestinationTaxCell{std::nullopt, 0}));
    EXPECT_EQ(dt.cellFor(QStringLiteral("bc")), std::nullopt); // codes compare exactly
    EXPECT_EQ(dt.cellFor(QStringLiteral("BC"), 77), std::nullopt);
    EXPECT_EQ(count("destination_tax_rules WHERE business_id = 1"), 30);
    EXPECT_EQ(count("tax_categories WHERE business_id = 1 AND is_default = 1"), 1);
    EXPECT_TRUE(kbtest::logged("[DestinationTax] matrix repaired from server: 30 rules"));
    // The matrix load also teaches BooksCountry which country business 1 is in.
    EXPECT_EQ(BooksCountry::of(1), "CA");

    // Six ids give three entries: 5 is asked for twice but kept once, 8 is another business's
    // product and 999 has no row.
    const auto categories = kbtest::wait(dt.categoriesFor({5, 6, 5, 7, 8, 999}));
    EXPECT_EQ(categories.size(), 3);
    EXPECT_EQ(categories.value(5), 2);
    // value() gives nullopt for a missing product as well as for one without a category, so
    // contains() is needed to tell them apart.
    EXPECT_TRUE(categories.contains(6));
    EXPECT_EQ(categories.value(6), std::nullopt);
    EXPECT_EQ(categories.value(7), std::nullopt);
    EXPECT_EQ(kbtest::wait(dt.homeRegion()), "BC");

    // The request carries the three headers only, in order.
    const books::Exchange sent = backend->exchanges("destination-tax").first();
    QList<QByteArray> names;
    for (const auto& h : sent.headers) {
        // HTTP header names ignore case, so they are lowered before their positions are compared.
        names << h.first.toLower();
    }
    EXPECT_EQ(names.indexOf("content-type"), names.indexOf("accept") - 1);
    EXPECT_EQ(names.indexOf("accept"), names.indexOf("authorization") - 1);
    EXPECT_EQ(sent.header("Authorization"), taxtest::kCafe.toUtf8());
    EXPECT_FALSE(sent.header("X-Device-Name").has_value());
    EXPECT_FALSE(sent.header("X-Till-Location").has_value());
}

TEST_F(TaxBooks, RulesWithoutAKnownRateGiveNoCellAndRulesAreReadFromText)
{
    // The mode is padded, and category 9 is the default through the text "1". Of the six rules,
    // the two for SK share one place, the one with an empty region and the bare text are dropped,
    // and AB, SK and MB remain.
    backend->setAnswer(
        "destination-tax",
        books::Answer::json(
            200,
            QJsonObject{
                {"tax_mode", " destination "},
                {"country", "Canada"},
                {"categories",
                 QJsonArray{QJsonObject{{"id", "x"}}, QJsonObject{{"id", "4"}, {"is_default", 0}},
                            QJsonObject{{"id", 9}, {"is_default", "1"}}}},
                {"rules",
                 QJsonArray{
                     QJsonObject{
                         {"tax_category_id", "9"}, {"region_code", "AB"}, {"tax_rate_id", "77"}},
                     QJsonObject{{"tax_category_id", 9},
                                 {"region_code", "SK"},
                                 {"tax_rate_id", "1"}},
                     QJsonObject{{"tax_category_id", 9}, {"region_code", "SK"}, {"tax_rate_id", 2}},
                     QJsonObject{{"tax_category_id", 9}, {"region_code", ""}, {"tax_rate_id", 1}},
                     QJsonObject{{"tax_category_id", 4}, {"region_code", "MB"}}, "junk"}}}));
    DestinationTax& dt = DestinationTax::instance();
    kbtest::wait(dt.load());
    ASSERT_TRUE(dt.isDestinationBased());
    EXPECT_EQ(dt.defaultCategoryId(), 9);
    // The AB rule is stored, as the count of three shows, but it gives no cell because the
    // catalogue has no percent for 77.
    EXPECT_EQ(dt.cellFor(QStringLiteral("AB")), std::nullopt);               // rate 77 is unknown
    EXPECT_EQ(dt.cellFor(QStringLiteral("SK")), (DestinationTaxCell{2, 7})); // the later rule
    // A rule without any rate id means no tax, so it gives a cell at 0. That differs from a rule
    // naming an unknown rate.
    EXPECT_EQ(dt.cellFor(QStringLiteral("MB"), 4), (DestinationTaxCell{std::nullopt, 0}));
    EXPECT_EQ(count("destination_tax_rules"), 3); // SK once, with its later rate
    EXPECT_EQ(count("destination_tax_rules WHERE region_code = 'SK' AND tax_rate_id = 2"), 1);
}

TEST_F(TaxBooks, WhenTheRatesCannotBeReadTheLocalCopyIsUsedAndAnEmptyOneRepairedOnce)
{
    storeLocalRates();
    // With the rates unreadable, the mode is taken from this row, so it must say "destination" for
    // the local path to give cells.
    exec(QStringLiteral(
        "INSERT INTO business (id, name, tax_mode) VALUES (1, 'Café', 'destination')"));
    backend->setAnswer("tax-json", books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    DestinationTax& dt = DestinationTax::instance();
    kbtest::wait(dt.load());
    ASSERT_TRUE(dt.isLoaded());
    EXPECT_TRUE(dt.isDestinationBased());
    // The answer, whose country was learnt, then the repair that wrote the matrix.
    EXPECT_EQ(requests("destination-tax"), 3);
    EXPECT_EQ(count("destination_tax_rules WHERE business_id = 1"), 30);
    // The percent comes from the locally stored rate 3, since the backend's catalogue is down.
    EXPECT_EQ(dt.cellFor(QStringLiteral("BC")), (DestinationTaxCell{3, 12}));

    // The stored copy is used as it is now: no repair.
    dt.invalidate();
    // Clearing the recorded requests makes the next count cover this load alone.
    backend->clearExchanges();
    kbtest::wait(dt.load());
    // Down from three: the matrix is now stored, so no repair is sent, and the country is already
    // known.
    EXPECT_EQ(requests("destination-tax"), 1);
    EXPECT_EQ(dt.cellFor(QStringLiteral("ON")), (DestinationTaxCell{4, 13}));

    // An empty copy and a backend that cannot repair it: one try, the load still ends.
    exec(QStringLiteral("DELETE FROM destination_tax_rules"));
    backend->setAnswer("destination-tax", books::Answer::json(500, QJsonObject{}));
    dt.invalidate();
    backend->clearExchanges();
    kbtest::wait(dt.load());
    // A failed repair must not leave the service unloaded. It ends loaded with an empty matrix, so
    // the lookup below gives nullopt.
    EXPECT_TRUE(dt.isLoaded());
    EXPECT_EQ(requests("destination-tax"), 2); // the load and one repair
    EXPECT_EQ(dt.cellFor(QStringLiteral("BC")), std::nullopt);
}

TEST_F(TaxBooks, AnEmptyOrFailedAnswerNeverErasesTheStoredMatrix)
{
    DestinationTax& dt = DestinationTax::instance();
    kbtest::wait(dt.load());
    ASSERT_EQ(count("destination_tax_rules"), 30);

    // The answer is a valid 200 in destination mode, but it has no rules. Storing it as it stands
    // would wipe the 30 rows.
    backend->setAnswer("destination-tax",
                       books::Answer::json(200, QJsonObject{{"tax_mode", "destination"},
                                                            {"country", "Canada"},
                                                            {"categories", QJsonArray{}},
                                                            {"rules", QJsonArray{}}}));
    dt.invalidate();
    kbtest::wait(dt.load());
    EXPECT_EQ(count("destination_tax_rules"), 30);
    // Rules that are all unusable count as none.
    backend->setAnswer(
        "destination-tax",
        books::Answer::json(
            200, QJsonObject{{"tax_mode", "destination"},
                             {"rules", QJsonArray{QJsonObject{{"region_code", "BC"}}}}}));
    dt.invalidate();
    kbtest::wait(dt.load());
    EXPECT_EQ(count("destination_tax_rules"), 30);

    // A failure part-way through the replacement leaves the earlier matrix whole.
    exec(QStringLiteral(
        "CREATE TRIGGER refuse_nu BEFORE INSERT ON destination_tax_rules "
        "WHEN NEW.region_code = 'NU' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"));
    backend->clearAnswer("destination-tax");
    // Marks the stored matrix: the backend gives rate 3 for this cell, so finding rate 2
    // afterwards proves that the old rows are back and not a mixture of old and new.
    exec(QStringLiteral("UPDATE destination_tax_rules SET tax_rate_id = 2 WHERE region_code = 'BC' "
                        "AND tax_category_id = 1"));
    dt.invalidate();
    kbtest::wait(dt.load());
    EXPECT_TRUE(kbtest::loggedContaining("[DestinationTax] matrix repair failed: "));
    EXPECT_EQ(count("destination_tax_rules"), 30);
    EXPECT_EQ(count("destination_tax_rules WHERE region_code = 'BC' AND tax_rate_id = 2"), 1);
    EXPECT_EQ(count("tax_categories"), 2);
    // What the backend answered is still what this run uses.
    EXPECT_EQ(dt.cellFor(QStringLiteral("BC")), (DestinationTaxCell{3, 12}));
}

TEST_F(TaxBooks, BusinessZeroPersistsNothingAndDoesNotAskWhoseBooks)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 0));
    DestinationTax& dt = DestinationTax::instance();
    backend->setAnswer("destination-tax", books::Answer::json(502, QJsonObject{}));
    // The request fails with 502, so the destination mode expected below can only come from this
    // row.
    exec(QStringLiteral(
        "INSERT INTO business (id, name, tax_mode) VALUES (0, 'None', 'destination')"));
    kbtest::wait(dt.load());
    EXPECT_TRUE(dt.isLoaded());
    EXPECT_TRUE(dt.isDestinationBased());
    EXPECT_EQ(requests("destination-tax"), 1); // neither the country nor a repair is asked for
    EXPECT_FALSE(BooksCountry::isKnown(0));

    backend->clearAnswer("destination-tax");
    dt.invalidate();
    kbtest::wait(dt.load());
    // The good answer is used from memory, yet both tables stay empty, since business 0 stores
    // nothing.
    EXPECT_EQ(dt.cellFor(QStringLiteral("BC")), (DestinationTaxCell{3, 12}));
    EXPECT_EQ(count("destination_tax_rules"), 0);
    EXPECT_EQ(count("tax_categories"), 0);
}

TEST_F(TaxBooks, ARefusedCredentialOnTheMatrixEndsNoSession)
{
    int signOuts = 0;
    // The hook counts instead of signing out. Its co_return makes the lambda a coroutine, as the
    // Task return type requires.
    SessionExpiry::setSignOutHook([&signOuts]() -> QCoro::Task<void> {
        ++signOuts;
        co_return;
    });
    backend->setAnswer("destination-tax",
                       books::Answer::json(401, QJsonObject{{"message", "Unauthenticated."}}));
    DestinationTax& dt = DestinationTax::instance();
    kbtest::wait(dt.load());
    // A 401 on this request is treated as a failed load and no more: the hook is not called and
    // the stored token is unchanged.
    EXPECT_EQ(signOuts, 0);
    EXPECT_EQ(kbtest::wait(SecureAuthHelper::getToken()), taxtest::kCafe);
    EXPECT_FALSE(dt.isDestinationBased()); // no business row: the local copy says "local"

    // No credential: nothing is sent.
    kbtest::wait(SecureAuthHelper::clearToken());
    dt.invalidate();
    backend->clearExchanges();
    kbtest::wait(dt.load());
    // Without a token the load stops before the network, so not even a request without credentials
    // is recorded.
    EXPECT_EQ(requests("destination-tax"), 0);
}

} // namespace
