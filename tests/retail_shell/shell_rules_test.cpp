// What the back-office shell lets a user see: which sub-tabs apply, hidden modules, landing
// sub-tabs, the books warm-up's screens, and the edition and fiscal-month preferences.

#include "retail/retail_shell_rules.h"

#include <gtest/gtest.h>

namespace {

// Only names is filled in; the other fields keep what a default-constructed BooksGrants gives
// them. The tests count on such grants being held to their names, unlike those from
// BooksGrants::owner().
BooksGrants governedBy(std::initializer_list<const char*> names)
{
    BooksGrants g;
    for (const char* n : names) {
        g.names.insert(QString::fromLatin1(n));
    }
    return g;
}

// Baseline that the tests then bend in a few facts. Owner grants keep rights from being the reason
// a tab or module drops out.
RetailShellFacts ownerFacts()
{
    RetailShellFacts f;
    f.grants = BooksGrants::owner();
    f.subTabsOf = retailSubTabIdsOf;
    f.unavailable = {};
    return f;
}

// The rows below are filled by position, so the three flags must stay in the order books,
// firmLinks, amazon: swapping them would still compile and quietly change what a row tests.
struct AppliesCase {
    const char* name;
    RetailModule module;
    const char* subTab;
    bool books;
    bool firmLinks;
    bool amazon;
    const char* country;
    bool applies;
};

class TabApplies : public ::testing::TestWithParam<AppliesCase> {};

TEST_P(TabApplies, FollowsTheEditionLinksAndCountry)
{
    const AppliesCase& c = GetParam();
    RetailShellFacts f = ownerFacts();
    f.businessHasBooks = c.books;
    f.firmLinks = c.firmLinks;
    f.amazonConnected = c.amazon;
    f.countryCode = QString::fromLatin1(c.country);
    EXPECT_EQ(RetailShellRules(f).tabApplies(c.module, QString::fromLatin1(c.subTab)), c.applies);
}

// Some rows come in pairs that differ in one fact, which pins the cause: home is false without
// books and true with them, and fba_shipping is false until Amazon is connected. The country is
// passed on as written, so " us " must still make levies drop out. Each name becomes part of a
// test's name and must be unique, with only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, TabApplies,
    ::testing::Values(
        AppliesCase{"RegisterOnlyHasNoHome", RetailModule::dashboard, "home", false, false, false, "CA", false},
        AppliesCase{"BooksHaveHome", RetailModule::dashboard, "home", true, false, false, "CA", true},
        AppliesCase{"RegisterOnlyHasNoAssemblies", RetailModule::inventory, "assemblies", false, false, false, "CA", false},
        AppliesCase{"RegisterOnlyHasNoClasses", RetailModule::accounting, "classes", false, false, false, "CA", false},
        AppliesCase{"RegisterOnlyHasNoBillables", RetailModule::accounting, "billables", false, false, false, "CA", false},
        AppliesCase{"RegisterOnlyHasNoRegisters", RetailModule::accounting, "registers", false, false, false, "CA", false},
        AppliesCase{"SetupWizardAlways", RetailModule::dashboard, "setup_wizard", false, false, false, "CA", true},
        AppliesCase{"ClientsWithFirmLinks", RetailModule::dashboard, "clients", false, true, false, "CA", true},
        AppliesCase{"NoClientsWithoutLinksOrBooks", RetailModule::dashboard, "clients", false, false, false, "CA", false},
        AppliesCase{"FbaShippingNeedsAmazon", RetailModule::forecast, "fba_shipping", true, false, false, "CA", false},
        AppliesCase{"FbaShippingWithAmazon", RetailModule::forecast, "fba_shipping", true, false, true, "CA", true},
        AppliesCase{"AmazonSettingsUnconnected", RetailModule::amazon, "settings", true, false, false, "CA", true},
        AppliesCase{"AmazonOtherUnconnected", RetailModule::amazon, "orders", true, false, false, "CA", false},
        AppliesCase{"CanadaHasRoe", RetailModule::payroll, "roe", true, false, false, "CA", true},
        AppliesCase{"UsHasNoPier", RetailModule::payroll, "pier", true, false, false, "US", false},
        AppliesCase{"UsHasNoLevies", RetailModule::payroll, "levies", true, false, false, " us ", false},
        AppliesCase{"OtherRowsAlways", RetailModule::sales, "invoices", false, false, false, "US", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellRules, BillsInboxFollowsTheChatRightOnlyForGovernedUsers)
{
    RetailShellFacts f = ownerFacts();
    // Purchase rights alone are not enough for a governed user: the tab appears only once the two
    // ilvy names are there as well.
    f.grants = governedBy({"books.purchases.view", "books.purchases.new_purchase.view"});
    EXPECT_FALSE(RetailShellRules(f).tabApplies(RetailModule::purchases, QStringLiteral("bills_inbox")));
    f.grants.names.insert(QStringLiteral("books.ilvy.view"));
    f.grants.names.insert(QStringLiteral("books.ilvy.chat.view"));
    EXPECT_TRUE(RetailShellRules(f).tabApplies(RetailModule::purchases, QStringLiteral("bills_inbox")));
    f.grants = BooksGrants{false, {}, false}; // rights that do not govern
    EXPECT_TRUE(RetailShellRules(f).tabApplies(RetailModule::purchases, QStringLiteral("bills_inbox")));
}

TEST(ShellRules, RightsIdsFollowTheSubTabAliases)
{
    EXPECT_EQ(booksSubTabRightsId(RetailModule::sales, QStringLiteral("edit_invoice")), "sales.new_invoice");
    EXPECT_EQ(booksSubTabRightsId(RetailModule::sales, QStringLiteral("new_estimate")), "sales.quotations");
    EXPECT_EQ(booksSubTabRightsId(RetailModule::dashboard, QStringLiteral("home")), "dashboard.overview");
    EXPECT_EQ(booksSubTabRightsId(RetailModule::dashboard, QStringLiteral("setup_wizard")), "dashboard.setup");
    EXPECT_EQ(booksSubTabRightsId(RetailModule::purchases, QStringLiteral("bills_inbox")), "purchases.new_purchase");
    EXPECT_EQ(booksSubTabRightsId(RetailModule::sales, QStringLiteral("invoices")), "sales.invoices");
}

TEST(ShellRules, AModuleWithoutAViewableSubTabIsHidden)
{
    RetailShellFacts f = ownerFacts();
    // May view sales itself, but none of its sub-tabs; may view contacts and one of its sub-tabs.
    const QString firstContacts = retailSubTabIdsOf(RetailModule::contacts).first();
    f.grants = governedBy({"books.sales.view", "books.contacts.view"});
    // Joined by hand instead of through booksSubTabRightsId, so this works only while the first
    // contacts sub-tab's rights id equals its own id; an alias there would leave contacts hidden
    // and fail the test.
    f.grants.names.insert(QStringLiteral("books.contacts.") + firstContacts + QStringLiteral(".view"));
    const QSet<RetailModule> hidden = RetailShellRules(f).hiddenModules();
    EXPECT_TRUE(hidden.contains(RetailModule::sales));
    EXPECT_FALSE(hidden.contains(RetailModule::contacts));
    EXPECT_TRUE(hidden.contains(RetailModule::accounting)); // not viewable at all
}

TEST(ShellRules, RightsThatFailedHideEveryModule)
{
    RetailShellFacts f = ownerFacts();
    f.grants = BooksGrants::nothing();
    // The result is a set and holds no duplicates, so comparing sizes is enough to show that no
    // module was left out.
    EXPECT_EQ(RetailShellRules(f).hiddenModules().size(), retailModules().size());
}

TEST(ShellRules, VisibleModulesLeaveOutHiddenAndUnavailableInBarOrder)
{
    RetailShellFacts f = ownerFacts();
    f.hidden = {RetailModule::sales};
    f.unavailable = {RetailModule::amazon, RetailModule::edi};
    const QList<RetailModule> visible = RetailShellRules(f).visibleModules();
    EXPECT_FALSE(visible.contains(RetailModule::sales));
    EXPECT_FALSE(visible.contains(RetailModule::amazon));
    EXPECT_FALSE(visible.contains(RetailModule::edi));
    // Stops the test before at(0) and at(1) could index past the end. With sales out of the way,
    // purchases must follow dashboard directly.
    ASSERT_GE(visible.size(), 2);
    EXPECT_EQ(visible.at(0), RetailModule::dashboard);
    EXPECT_EQ(visible.at(1), RetailModule::purchases);
}

TEST(ShellRules, LandingIsTheFirstUsableSubTabElseTheFirstVisible)
{
    const QStringList sales = retailSubTabIdsOf(RetailModule::sales);
    ASSERT_GE(sales.size(), 3);
    RetailShellFacts f = ownerFacts();
    f.businessHasBooks = true;
    // Views the first two sub-tabs, may act only in the second.
    f.grants = governedBy({"books.sales.view"});
    // The full name is the rights id between books. and an ending; invoices would give
    // books.sales.invoices.view. A .view name alone makes a sub-tab visible but not usable, an
    // .allow name makes it usable, so the second sub-tab wins over the first despite its later
    // place.
    f.grants.names.insert(booksSubTabRightsId(RetailModule::sales, sales.at(0)).prepend("books.") + ".view");
    f.grants.names.insert(booksSubTabRightsId(RetailModule::sales, sales.at(1)).prepend("books.") + ".allow");
    EXPECT_EQ(RetailShellRules(f).landingSubTab(RetailModule::sales), sales.at(1));

    // With the .allow name gone no sub-tab is usable, and the landing falls back to the first one
    // that can be viewed.
    f.grants.names.remove(booksSubTabRightsId(RetailModule::sales, sales.at(1)).prepend("books.") + ".allow");
    EXPECT_EQ(RetailShellRules(f).landingSubTab(RetailModule::sales), sales.at(0));

    // The right to the module itself gives no place to land, so callers must cope with nullopt.
    f.grants = governedBy({"books.sales.view"});
    EXPECT_EQ(RetailShellRules(f).landingSubTab(RetailModule::sales), std::nullopt);
}

TEST(ShellRules, BooksWarmUpTakesViewableUnlockedAccountingScreens)
{
    RetailShellFacts f = ownerFacts();
    f.grants = governedBy({"books.accounting.view", "books.accounting.coa.allow",
                           "books.accounting.trial_balance.view", "books.accounting.banking.allow"});
    // Trial balance is viewable but locked; banking needs an explicit grant, which it has.
    EXPECT_EQ(RetailShellRules(f).booksWarmUpIds(),
              (QSet<QString>{QStringLiteral("coa"), QStringLiteral("banking")}));
    // Hiding the module empties the list although the grants are unchanged, so both are consulted.
    f.hidden = {RetailModule::accounting};
    EXPECT_TRUE(RetailShellRules(f).booksWarmUpIds().isEmpty());
}

TEST(ShellRules, EditionAndFiscalMonthPreferences)
{
    // Surrounding spaces and capitals do not keep an edition from matching. A missing value counts
    // as having no books.
    EXPECT_TRUE(retailEditionHasBooks(QStringLiteral(" both ")));
    EXPECT_TRUE(retailEditionHasBooks(QStringLiteral("KAVROBOOKS")));
    EXPECT_FALSE(retailEditionHasBooks(QStringLiteral("DirarIZI")));
    EXPECT_FALSE(retailEditionHasBooks(QString()));

    // Months 1 to 12 are accepted, and 0 and 13 check the values just outside. An absent or
    // non-numeric preference also gives nullopt and not a default month, so the choice of a
    // fallback stays with the caller.
    EXPECT_EQ(retailFiscalStartMonth(QVariant(4)), 4);
    EXPECT_EQ(retailFiscalStartMonth(QVariant(12)), 12);
    EXPECT_EQ(retailFiscalStartMonth(QVariant(13)), std::nullopt);
    EXPECT_EQ(retailFiscalStartMonth(QVariant(0)), std::nullopt);
    EXPECT_EQ(retailFiscalStartMonth(QVariant()), std::nullopt);
    EXPECT_EQ(retailFiscalStartMonth(QVariant(QStringLiteral("x"))), std::nullopt);
}

} // namespace
