/*
 * Checks how a ship-to address, a country name and a tax record are reduced to the codes and words
 * the till prices with. The cases are mostly tables of raw spellings against the expected code,
 * where an empty optional means that no answer could be given, which is kept apart from an empty
 * text. The region and tax cases are pure calls, while the books-country and vocabulary cases
 * write to the shared preferences. Those writes outlive a statement, so their order matters, and
 * each business id used there (7, 3 and 4) stands for a separate company.
 */
#include "harness.h"
#include "retail/services/books_country.h"
#include "retail/services/destination_tax.h"
#include "retail/services/tax_catalog.h"

#include <QJsonValue>

#include <gtest/gtest.h>

#include <optional>

namespace {

// One address as seen from one set of books. An absent state or country differs from a blank one,
// so both forms appear in the table; an absent region is the expected result when the address
// can't be placed.
struct RegionCase {
    const char* books;
    std::optional<const char*> state;
    std::optional<const char*> country;
    std::optional<const char*> region;
};

// Decodes as UTF-8 so that "Québec" arrives as letters rather than bytes. An absent text stays
// absent instead of turning into an empty string.
std::optional<QString> textOrNone(const std::optional<const char*>& s)
{
    return s ? std::optional<QString>(QString::fromUtf8(*s)) : std::nullopt;
}

class NormaliseRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(NormaliseRegion, GivesTheRegionOfTheShipToAddress)
{
    const RegionCase& c = GetParam();
    EXPECT_EQ(DestinationTax::normaliseRegion(textOrNone(c.state), textOrNone(c.country),
                                              QString::fromUtf8(c.books)),
              textOrNone(c.region))
        << c.books << " " << c.state.value_or("(none)") << " / " << c.country.value_or("(none)");
}

// The country decides first: "ON" with "U.S.A." on Canadian books gives US, not Ontario. A foreign
// country collapses into a bucket, US or INTL on Canadian books and CAN or INTL on US books. With
// a blank or absent country the state is looked up among the home subdivisions, so "pei" gives PE
// on Canadian books while "Ontario" gives nothing on US books. A bucket code in the state field,
// such as "INTL", is not accepted as a state.
INSTANTIATE_TEST_SUITE_P(
    BothBooksCountries, NormaliseRegion,
    ::testing::Values(
        // Canadian books.
        RegionCase{"CA", "ON", "U.S.A.", "US"},
        RegionCase{"CA", std::nullopt, "united states", "US"},
        RegionCase{"CA", "Ile-de-France", "France", "INTL"}, RegionCase{"CA", "pei", "", "PE"},
        RegionCase{"CA", "Québec", std::nullopt, "QC"},
        RegionCase{"CA", " Quebec ", "Canada", "QC"}, RegionCase{"CA", "newfoundland", "CAN", "NL"},
        RegionCase{"CA", "bc", "ca", "BC"}, RegionCase{"CA", "INTL", "", std::nullopt},
        RegionCase{"CA", "US", "", std::nullopt}, RegionCase{"CA", "null", "Canada", std::nullopt},
        RegionCase{"CA", "Atlantis", "", std::nullopt},
        RegionCase{"CA", "", "Canada", std::nullopt},
        // US books.
        RegionCase{"US", "ON", "Canada", "CAN"}, RegionCase{"US", "", "Mexico", "INTL"},
        RegionCase{"US", "Washington, D.C.", "", "DC"}, RegionCase{"US", "D.C.", "USA", "DC"},
        RegionCase{"US", "ny", "U.S.", "NY"}, RegionCase{"US", "New York", std::nullopt, "NY"},
        RegionCase{"us", "CAN", "", std::nullopt}, RegionCase{"US", "null", "", std::nullopt},
        RegionCase{"US", "Ontario", "", std::nullopt}));

TEST(TaxRegion, ResolvesProvincesAndTheirFederalPart)
{
    // A province that can't be resolved is expected as an empty code with the unknown model, not
    // as an error. The federal part is 0 under hst, because the harmonised rate isn't split into
    // halves.
    struct Case {
        const char* country;
        const char* province;
        const char* code;
        TaxModel model;
        double federal;
    };
    // A blank country is read as Canada, which is why "ontario" alone resolves. A foreign country
    // wins over a valid province code: "USA" with "BC" gives no code at all.
    const Case cases[] = {
        {"Canada", "P.E.I.", "PE", TaxModel::hst, 0},
        {"", "Colombie-Britannique", "BC", TaxModel::gstPst, 5},
        {"ca", "québec", "QC", TaxModel::gstQst, 5},
        {"C.A.N.", "nwt", "NT", TaxModel::gstOnly, 5},
        {"", "ontario", "ON", TaxModel::hst, 0},
        {"USA", "BC", "", TaxModel::unknown, 0},
        {"", "Narnia", "", TaxModel::unknown, 0},
    };
    // The percentages are compared exactly, which holds because 0 and 5 are exact as doubles.
    for (const Case& c : cases) {
        const TaxRegion r =
            TaxRegion::resolve(QString::fromUtf8(c.country), QString::fromUtf8(c.province));
        EXPECT_EQ(r.code, QString::fromUtf8(c.code)) << c.country << "/" << c.province;
        EXPECT_EQ(r.model, c.model) << c.province;
        EXPECT_EQ(r.federalPercent, c.federal) << c.province;
    }
}

// An empty result from federalHalfOf means that the tax on the line stays as it is; a member means
// that it is to be replaced by that member. The replacement with id -1 therefore removes the tax,
// which is not the same as leaving it alone.
TEST(TaxRegion, FederalHalfInBritishColumbiaAndNoneInOntario)
{
    const TaxRegion bc = TaxRegion::resolve(QStringLiteral("Canada"), QStringLiteral("BC"));
    const TaxMember gst{1, QStringLiteral("GST"), 5};
    const TaxMember pst{2, QStringLiteral("PST BC"), 7};
    const TaxSubject group{3, true, QStringLiteral("GST + PST BC"), 12};
    // In British Columbia the 12 % group of 5 + 7 shrinks to its member whose rate matches the
    // region's federal 5.
    EXPECT_EQ(bc.federalHalfOf({gst, pst}, group), gst);
    // A lone provincial rate: the buyer pays nothing.
    EXPECT_EQ(bc.federalHalfOf({}, TaxSubject{2, false, QStringLiteral("PST BC"), 7}),
              (TaxMember{-1, QStringLiteral("No tax"), 0}));
    // A lone federal rate stays, whether or not it lists itself.
    EXPECT_EQ(bc.federalHalfOf({}, TaxSubject{1, false, QStringLiteral("GST"), 5}), std::nullopt);
    EXPECT_EQ(bc.federalHalfOf({gst}, TaxSubject{1, false, QStringLiteral("GST"), 5}),
              std::nullopt);
    // 5.009 lies within 0.01 of 5; a 0 % tax never changes.
    const TaxMember nearly{9, QStringLiteral("GST*"), 5.009};
    // The provincial member comes first here, so the match has to go by rate and not by position
    // in the list.
    EXPECT_EQ(bc.federalHalfOf({pst, nearly}, group), nearly);
    EXPECT_EQ(bc.federalHalfOf({gst, pst}, TaxSubject{7, true, QStringLiteral("Zero"), 0}),
              std::nullopt);
    // A group without a federal member is left alone.
    EXPECT_EQ(bc.federalHalfOf({pst}, group), std::nullopt);

    // Ontario has no separate federal part to fall back on, so the same group and the same lone
    // rates that changed in British Columbia all stay untouched.
    const TaxRegion on = TaxRegion::resolve(QString(), QStringLiteral("Ontario"));
    EXPECT_EQ(on.federalHalfOf({gst, pst}, group), std::nullopt);
    EXPECT_EQ(on.federalHalfOf({}, TaxSubject{2, false, QStringLiteral("PST BC"), 7}),
              std::nullopt);
    EXPECT_EQ(on.federalHalfOf({}, TaxSubject{4, false, QStringLiteral("HST"), 13}), std::nullopt);
}

TEST(TaxClassification, ParsesNamedFormsElseByPercent)
{
    // A recognised name outranks the percent, and the percent is consulted only when the name
    // gives nothing. "Zero-Rated" at 5 is still zero-rated and "taxable" at 0 is still standard.
    // Without a name, 13 gives standard, while 0 or -1 gives unknown, since a zero rate alone
    // can't tell exempt from zero-rated.
    struct Case {
        QJsonValue value;
        double percent;
        TaxClassification expected;
    };
    const Case cases[] = {
        {QStringLiteral("Zero-Rated"), 5, TaxClassification::zeroRated},
        {QStringLiteral(" ZERO_RATED "), 0, TaxClassification::zeroRated},
        {QStringLiteral("zerorated"), 0, TaxClassification::zeroRated},
        {QStringLiteral("Exempt"), 13, TaxClassification::exempt},
        {QStringLiteral("taxable"), 0, TaxClassification::standard},
        {QStringLiteral("Standard"), 0, TaxClassification::standard},
        {QJsonValue(), 13, TaxClassification::standard},
        {QJsonValue(), 0, TaxClassification::unknown},
        {QStringLiteral("reduced"), 0, TaxClassification::unknown},
        {QJsonValue::Null, -1, TaxClassification::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaxClassifications::parse(c.value, c.percent), c.expected)
            << c.value.toString().toStdString() << " " << c.percent;
    }
}

TEST(BooksCountry, NormalisesAndRemembers)
{
    // Anything not recognised as the United States, including an absent or foreign country, falls
    // back to CA, so callers get one of two codes for these inputs.
    EXPECT_EQ(BooksCountry::normalise(QStringLiteral("u.s.a.")), "US");
    EXPECT_EQ(BooksCountry::normalise(QStringLiteral("  United States  ")), "US");
    EXPECT_EQ(BooksCountry::normalise(QStringLiteral("Mexico")), "CA");
    EXPECT_EQ(BooksCountry::normalise(QString()), "CA");
    EXPECT_EQ(BooksCountry::normalise(std::nullopt), "CA");
    // This check trims and ignores case but accepts the two-letter code alone; longer spellings
    // have to go through normalise first.
    EXPECT_TRUE(BooksCountry::isUnitedStatesCode(QStringLiteral(" us ")));
    EXPECT_FALSE(BooksCountry::isUnitedStatesCode(QStringLiteral("USA")));

    // An unknown business still reads as CA, so isKnown is the way to tell a default from a
    // remembered answer. These two checks must come before the first remember call.
    EXPECT_FALSE(BooksCountry::isKnown(7));
    EXPECT_EQ(BooksCountry::forBusiness(7), "CA");
    kbtest::wait(BooksCountry::remember(7, QStringLiteral("United States of America")));
    EXPECT_TRUE(BooksCountry::isKnown(7));
    // An empty country leaves the earlier one in place.
    kbtest::wait(BooksCountry::remember(7, QStringLiteral("  ")));
    // Had either empty value been stored, it would normalise to CA and turn US books into Canadian
    // ones.
    kbtest::wait(BooksCountry::remember(7, std::nullopt));
    EXPECT_EQ(BooksCountry::forBusiness(7), "US");
    // The normalised code is what is stored, under a key that ends in the business id.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("books_country_7")), "US");
}

TEST(RegionCatalog, NamesSubdivisionsAndBuckets)
{
    EXPECT_EQ(RegionCatalog::nameFor(QStringLiteral("United States"), QStringLiteral("ny")),
              "New York");
    EXPECT_EQ(RegionCatalog::nameFor(QStringLiteral("Canada"), QStringLiteral("US")),
              "United States (export)");
    EXPECT_EQ(RegionCatalog::nameFor(QStringLiteral("USA"), QStringLiteral("DC")),
              "District of Columbia");
    // The name lookup is bound to the country, so a valid US state gives no name under Canada.
    EXPECT_EQ(RegionCatalog::nameFor(QStringLiteral("Canada"), QStringLiteral("NY")), std::nullopt);
    // The full region list holds the 51 subdivisions checked below plus two further entries.
    EXPECT_EQ(RegionCatalog::regionsFor(QStringLiteral("US")).size(), 53);

    const RegionTable provinces = RegionCatalog::subdivisionsFor(QStringLiteral("Canada"));
    QStringList codes;
    for (const auto& entry : provinces) {
        codes << entry.first;
    }
    // The provinces are listed by code: NS comes before NT, although Northwest Territories would
    // sort ahead of Nova Scotia by name.
    EXPECT_EQ(codes, (QStringList{"AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC",
                                  "SK", "YT"}));
    const RegionTable states = RegionCatalog::subdivisionsFor(QStringLiteral("US"));
    EXPECT_EQ(states.size(), 51);
    // The states are listed by name, not by code: Alabama (AL) leads, whereas sorting by code
    // would put AK first.
    EXPECT_EQ(states.first().first, "AL");
    EXPECT_EQ(states.last().first, "WY");
    EXPECT_EQ(RegionCatalog::regionNoun(QStringLiteral("u.s.")), "state");
    EXPECT_EQ(RegionCatalog::regionNoun(QStringLiteral("Canada")), "province");
}

TEST(CountryVocabulary, WordsFeaturesAndTheCurrentBusiness)
{
    // Both vocabularies must carry the same number of features, so a feature added for one country
    // has to be added for the other and the count raised here.
    for (const CountryVocabulary* v :
         {&CountryVocabulary::canada(), &CountryVocabulary::unitedStates()}) {
        EXPECT_TRUE(v->supports(QStringLiteral("nexus_tracking"))) << v->code.toStdString();
        EXPECT_EQ(v->features.size(), 12);
        EXPECT_FALSE(v->supports(QStringLiteral("payroll_magic")));
    }
    EXPECT_EQ(CountryVocabulary::forCountry(QStringLiteral("USA")).taxAuthority, "IRS");
    EXPECT_EQ(CountryVocabulary::unitedStates().regionNoun(), "state");
    EXPECT_EQ(CountryVocabulary::canada().salesTaxName, "GST/HST");
    EXPECT_EQ(CountryVocabulary::canada()
                  .contractorSlipTypes.value("t4a")
                  .toObject()
                  .value("box")
                  .toString(),
              QStringLiteral("Box 048 — fees for services"));

    // The signed-in business is the "bid" preference, and current() follows it. Remembering the
    // country isn't enough to change current(): warm(3) has to run first, and until then the CA
    // default is given.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 3));
    kbtest::wait(BooksCountry::remember(3, QStringLiteral("US")));
    EXPECT_EQ(CountryVocabulary::current().code, "CA"); // not warmed yet
    EXPECT_EQ(CountryVocabulary::warm(3).code, "US");
    EXPECT_EQ(CountryVocabulary::current().code, "US");
    // Another company signed in: its vocabulary is not this one's.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 4));
    EXPECT_EQ(CountryVocabulary::current().code, "CA");
}

} // namespace
