/*
 * Checks customer group pricing, price lists, currencies and exchange rates, and that none of
 * these, nor the tax data, leaks from one company to another. The pricing tests fill the local
 * tables and read rules through RetailPricing, which remembers its answers until invalidate() is
 * called. The currency tests set the fake backend's answers and count requests to show when a load
 * or a rate is really asked for. The last test switches companies and back, reloading the services
 * after each switch.
 */
#include "functions/common_functions.h"
#include "retail/services/business_currencies.h"
#include "retail/services/destination_tax.h"
#include "retail/services/retail_pricing.h"
#include "retail/services/tax_catalog.h"
#include "tax_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using taxtest::TaxBooks;

// Fills in groups and contacts for each outcome of the rule lookup. Contact 15 points to a group
// that does not exist and contact 18 holds text, which SQLite keeps even in a number column.
void storeGroups()
{
    TaxBooks::exec(QStringLiteral(
        "INSERT INTO customer_groups (id, name, amount, price_calculation_type, "
        "selling_price_group_id) VALUES (1, 'Regulars', 5, 'percentage', NULL), "
        "(2, 'Staff', -10, 'percentage', NULL), (3, 'Zero', 0, 'percentage', NULL), "
        "(4, 'Wholesale', 0, 'selling_price_group', 7), "
        "(5, 'No list', 0, 'selling_price_group', NULL), (6, 'Odd', 3, 'fixed', NULL)"));
    TaxBooks::exec(QStringLiteral(
        "INSERT INTO contacts (id, customer_group_id) VALUES (10, 2), (11, 3), (12, 4), (13, 5), "
        "(14, NULL), (15, 99), (16, 1), (17, 6), (18, 'abc')"));
}

TEST_F(TaxBooks, GroupRulesForCustomers)
{
    storeGroups();
    RetailPricing& pricing = RetailPricing::instance();
    // A contact id as the caller has it, possibly missing, with the rule expected for it. No rule
    // means the ordinary price.
    struct Case {
        std::optional<QString> contact;
        std::optional<RetailPriceRule> rule;
    };
    // A rule holds the group's name, its percent and its price list. Contact 10 is in group 2, so
    // it gets Staff at -10 and no list; contact 12 is in group 4, so it gets Wholesale at 0 and
    // list 7. A rule that would change nothing, like 0 percent, is given as none.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("10"), RetailPriceRule{QStringLiteral("Staff"), -10, std::nullopt}},
        {QStringLiteral("16"), RetailPriceRule{QStringLiteral("Regulars"), 5, std::nullopt}},
        {QStringLiteral("11"), std::nullopt}, // 0 %
        {QStringLiteral("12"), RetailPriceRule{QStringLiteral("Wholesale"), 0, 7}},
        {QStringLiteral("13"), std::nullopt}, // a price-list group without its list
        {QStringLiteral("14"), std::nullopt},
        {QStringLiteral("15"), std::nullopt}, // no such group
        {QStringLiteral("17"), std::nullopt}, // another kind of rule
        {QStringLiteral("18"), std::nullopt}, // an unreadable group
        {QStringLiteral("abc"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kbtest::wait(pricing.ruleForCustomer(c.contact)), c.rule)
            << c.contact.value_or(QStringLiteral("(none)")).toStdString();
    }
    // "abc" was looked up as contact 0 and is remembered as having no group.
    exec(QStringLiteral("INSERT INTO contacts (id, customer_group_id) VALUES (0, 1)"));
    // Contact 0 now has group 1, so a fresh lookup would find Regulars. Still getting none proves
    // that the empty answer was remembered too.
    EXPECT_EQ(kbtest::wait(pricing.ruleForCustomer(QStringLiteral("abc"))), std::nullopt);

    // A changed group shows after invalidate.
    exec(QStringLiteral("UPDATE customer_groups SET amount = -15 WHERE id = 2"));
    // The table already says -15, but the remembered rule is used until invalidate() drops it.
    EXPECT_EQ(kbtest::wait(pricing.ruleForCustomer(QStringLiteral("10")))->percent, -10);
    pricing.invalidate();
    EXPECT_EQ(kbtest::wait(pricing.ruleForCustomer(QStringLiteral("10")))->percent, -15);
}

TEST_F(TaxBooks, PriceListPricesAboveZeroOnly)
{
    // On list 7 only variations 1 and 6 have a usable price: 2 is zero, 3 is negative and 4 is
    // unreadable. The row on list 8 must not replace the 9.50 of variation 1.
    exec(QStringLiteral(
        "INSERT INTO variation_group_prices (variation_id, price_group_id, price_inc_tax) VALUES "
        "(1, 7, '9.50'), (2, 7, '0'), (3, 7, '-1'), (4, 7, 'abc'), (1, 8, '3'), (6, 7, 11)"));
    // Variation 1 is asked for twice and 5 has no row, so seven ids give two prices.
    const auto prices =
        kbtest::wait(RetailPricing::instance().groupPrices(7, {1, 2, 3, 4, 1, 5, 6}));
    EXPECT_EQ(prices.size(), 2);
    EXPECT_EQ(prices.value(1), 9.5);
    EXPECT_EQ(prices.value(6), 11);
    EXPECT_TRUE(kbtest::wait(RetailPricing::instance().groupPrices(7, {})).isEmpty());
}

TEST_F(TaxBooks, CurrenciesLabelsAndRates)
{
    kbtest::wait(BusinessCurrencies::load());
    EXPECT_EQ(BusinessCurrencies::home(), "CAD");
    EXPECT_EQ(BusinessCurrencies::active(), (QStringList{"CAD", "USD", "EUR"}));
    EXPECT_EQ(BusinessCurrencies::nameOf(QStringLiteral("USD")), "US dollar");
    // A currency that the company does not have is shown by its code.
    EXPECT_EQ(BusinessCurrencies::nameOf(QStringLiteral("JPY")), "JPY");
    // An empty code stands for the home currency. Codes are trimmed and matched without regard to
    // case, so " cad" gets the same label.
    EXPECT_EQ(BusinessCurrencies::label(QString()), "CAD (home)");
    EXPECT_EQ(BusinessCurrencies::label(QStringLiteral(" cad")), "CAD (home)");
    EXPECT_EQ(BusinessCurrencies::label(QStringLiteral("usd")), "USD");
    // Loaded: a second load asks nothing.
    kbtest::wait(BusinessCurrencies::load());
    EXPECT_EQ(requests("accounting/currencies"), 1);

    // The home currency, also when given as an empty code, is worth 1 by definition, so no request
    // is made, as the count of 0 confirms.
    EXPECT_EQ(kbtest::wait(BusinessCurrencies::rateOn(QStringLiteral(" cad "), QDate(2026, 3, 1))),
              1.0);
    EXPECT_EQ(kbtest::wait(BusinessCurrencies::rateOn(QString(), QDate(2026, 3, 1))), 1.0);
    EXPECT_EQ(requests("accounting/exchange-rate"), 0);
    EXPECT_EQ(kbtest::wait(BusinessCurrencies::rateOn(QStringLiteral("eur"), QDate(2026, 3, 1))),
              1.49);
    const books::Exchange asked = backend->exchanges("accounting/exchange-rate").first();
    // The code was passed in small letters and is sent in capitals, with the date in ISO form.
    EXPECT_EQ(asked.query, "currency=EUR&date=2026-03-01");

    // A rate of 0 (or none at all) falls back to the remembered one, else none.
    for (const QJsonValue& rate :
         {QJsonValue(0), QJsonValue("0"), QJsonValue("abc"), QJsonValue(-2)}) {
        backend->setAnswer(
            "accounting/exchange-rate",
            books::Answer::json(200, QJsonObject{{"data", QJsonObject{{"rate", rate}}}}));
        // Removed first, so that a rate remembered from an earlier answer cannot stand in and hide
        // the missing one. Then 1.52 is planted to show that it is used for the same bad answer.
        kbtest::wait(kbtest::prefs().remove(QStringLiteral("fx_last_rate_EUR")));
        EXPECT_EQ(
            kbtest::wait(BusinessCurrencies::rateOn(QStringLiteral("EUR"), QDate(2026, 3, 1))),
            std::nullopt);
        kbtest::wait(kbtest::prefs().setDouble(QStringLiteral("fx_last_rate_EUR"), 1.52));
        EXPECT_EQ(
            kbtest::wait(BusinessCurrencies::rateOn(QStringLiteral("EUR"), QDate(2026, 3, 1))),
            1.52);
    }
    // A server error is handled like an unusable rate: the remembered 1.52 is returned.
    backend->setAnswer("accounting/exchange-rate", books::Answer::json(500, QJsonObject{}));
    EXPECT_EQ(kbtest::wait(BusinessCurrencies::rateOn(QStringLiteral("EUR"), QDate(2026, 3, 1))),
              1.52);
    // A remembered 0 is no rate either. Returning it would turn converted amounts into 0.
    kbtest::wait(kbtest::prefs().setDouble(QStringLiteral("fx_last_rate_EUR"), 0));
    EXPECT_EQ(kbtest::wait(BusinessCurrencies::rateOn(QStringLiteral("EUR"), QDate(2026, 3, 1))),
              std::nullopt);
}

TEST_F(TaxBooks, NoHomeCurrencyMeansAskAgainAndOneLoadAtATime)
{
    // There is no home currency, and one of the two list entries is a bare number. Only CAD is
    // kept, so all() has one entry while active() stays empty.
    backend->setAnswer(
        "accounting/currencies",
        books::Answer::json(
            200, QJsonObject{
                     {"data",
                      QJsonObject{{"home", QJsonValue::Null},
                                  {"currencies", QJsonArray{1, QJsonObject{{"code", "CAD"}}}}}}}));
    kbtest::wait(BusinessCurrencies::load());
    EXPECT_EQ(BusinessCurrencies::home(), "");
    EXPECT_EQ(BusinessCurrencies::label(QString()), "Home currency");
    EXPECT_TRUE(BusinessCurrencies::active().isEmpty());
    EXPECT_EQ(BusinessCurrencies::all().size(), 1);
    kbtest::wait(BusinessCurrencies::load());
    // Without a home currency the load does not count as done, so the second plain load asks
    // again.
    EXPECT_EQ(requests("accounting/currencies"), 2);

    // The home code arrives in small letters with an empty active list. It is turned into capitals
    // and becomes the only active currency. The delay lets the two loads below overlap.
    backend->setAnswer(
        "accounting/currencies",
        books::Answer::json(
            200, QJsonObject{{"data", QJsonObject{{"home", "cad"}, {"active", QJsonArray{}}}}})
            .after(200));
    auto first = BusinessCurrencies::load();
    auto second = BusinessCurrencies::load();
    kbtest::wait(std::move(first));
    kbtest::wait(std::move(second));
    // Two requests came from the earlier loads, so the overlapping pair added just one.
    EXPECT_EQ(requests("accounting/currencies"), 3);
    EXPECT_EQ(BusinessCurrencies::active(), QStringList{"CAD"});

    // A failed forced load keeps what was known.
    backend->setAnswer("accounting/currencies", books::Answer::json(500, QJsonObject{}));
    kbtest::wait(BusinessCurrencies::load(true));
    // The fourth request shows that the forced load really asked, although a home currency was
    // known; its failure leaves CAD in place.
    EXPECT_EQ(requests("accounting/currencies"), 4);
    EXPECT_EQ(BusinessCurrencies::home(), "CAD");
}

TEST_F(TaxBooks, ASecondCompanyGetsItsOwnCurrencyGroupRulesAndMatrix)
{
    storeGroups();
    // The café's values are loaded and asserted first. Otherwise the checks after the switch could
    // pass simply because nothing had been held.
    kbtest::wait(BusinessCurrencies::load());
    kbtest::wait(DestinationTax::instance().load());
    kbtest::wait(TaxCatalog::instance().load());
    ASSERT_EQ(BusinessCurrencies::home(), "CAD");
    ASSERT_EQ(kbtest::wait(RetailPricing::instance().ruleForCustomer(QStringLiteral("10")))->name,
              "Staff");
    ASSERT_EQ(DestinationTax::instance().cellFor(QStringLiteral("BC")),
              (DestinationTaxCell{3, 12}));

    // Signed in to the other company without a sign-out between: nothing of the café is used.
    signInAs(2, taxtest::kSecond);
    // Nothing has been loaded for the second company yet, so the right answer is empty rather than
    // the café's CAD.
    EXPECT_EQ(BusinessCurrencies::home(), "");
    EXPECT_EQ(DestinationTax::instance().cellFor(QStringLiteral("BC")), std::nullopt);
    // Group 1 and contact 10 reuse ids from the café on purpose: a rule remembered across the
    // switch would answer Staff at -10 instead of Members at 3.
    exec(QStringLiteral("INSERT INTO customer_groups (id, name, amount, price_calculation_type) "
                        "VALUES (1, 'Members', 3, 'percentage')"));
    exec(QStringLiteral("INSERT INTO contacts (id, customer_group_id) VALUES (10, 1)"));
    EXPECT_EQ(kbtest::wait(RetailPricing::instance().ruleForCustomer(QStringLiteral("10"))),
              (RetailPriceRule{QStringLiteral("Members"), 3, std::nullopt}));
    kbtest::wait(BusinessCurrencies::load());
    EXPECT_EQ(BusinessCurrencies::home(), "USD");
    EXPECT_EQ(BusinessCurrencies::label(QString()), "USD (home)");
    kbtest::wait(DestinationTax::instance().load());
    DestinationTax& dt = DestinationTax::instance();
    EXPECT_EQ(dt.booksCountry(), "US");
    // Rate 21 belongs to the second company's catalogue, so both the rule and its percent have
    // changed with the company.
    EXPECT_EQ(dt.cellFor(QStringLiteral("NY")), (DestinationTaxCell{21, 8.875}));
    EXPECT_EQ(dt.cellFor(QStringLiteral("CAN")), (DestinationTaxCell{std::nullopt, 0}));
    EXPECT_EQ(count("destination_tax_rules WHERE business_id = 2"), 3);
    kbtest::wait(TaxCatalog::instance().load());
    EXPECT_EQ(TaxCatalog::instance().businessId(), 2);
    EXPECT_EQ(TaxCatalog::instance().rates().keys(), QList<qint64>{21});

    // A sign-out forgets it all; back in the café, its own values return.
    kbtest::wait(CommonFunctions::logoutFunc(false));
    // The sign-out clears the loaded state, so the services are loaded again after signing back
    // in.
    EXPECT_FALSE(DestinationTax::instance().isLoaded());
    signInAs(1, taxtest::kCafe);
    kbtest::wait(BusinessCurrencies::load());
    kbtest::wait(DestinationTax::instance().load());
    EXPECT_EQ(BusinessCurrencies::home(), "CAD");
    EXPECT_EQ(DestinationTax::instance().booksCountry(), "CA");
    EXPECT_EQ(DestinationTax::instance().cellFor(QStringLiteral("ON")),
              (DestinationTaxCell{4, 13}));
    // The groups are not stored a second time, so this rule comes from the café's own rows, which
    // outlasted both the switch and the sign-out.
    EXPECT_EQ(kbtest::wait(RetailPricing::instance().ruleForCustomer(QStringLiteral("10")))->name,
              "Staff");
}

} // namespace
