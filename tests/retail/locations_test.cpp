/*
 * Checks which locations a signed-in user may work with, how the choice among them is restored,
 * and how names and addresses are read. Rights come from the administrator flag, the
 * all_permissions preference or the user's roles, and the till's own location is the fallback when
 * they grant none of the business's locations. Results are kept in static or singleton state, so
 * the table-driven tests write preferences and tables first, then clear that state, and load last.
 * A change of bid makes the next load start over.
 */
#include "Local_db/local_db.h"
#include "harness.h"
#include "retail/services/permitted_locations.h"
#include "retail/services/retail_locations.h"

#include <gtest/gtest.h>

namespace {

void sql(const QString& statement)
{
    LocalDB db;
    ASSERT_TRUE(kbtest::wait(db.updateTable(statement)).ok()) << statement.toStdString();
}

// Business 1: Main Street (1), Airport (2), a blank name (5, ordered first), a deleted Depot (7);
// business 2: Elsewhere (3).
void loadLocations()
{
    sql("DELETE FROM business_locations");
    // The text null and blanks stand for missing values, so location 2 has no city and is not
    // deleted, whereas the dated row 7 is.
    sql("INSERT INTO business_locations (id, business_id, name, location_id, city, country, "
        "landmark, deleted_at) VALUES "
        "(1, 1, 'Main Street', 'BL0001', 'Vancouver', 'Canada', NULL, NULL), "
        "(2, 1, 'Airport', 'BL0002', 'null', ' Canada ', 'Gate 4', 'null'), "
        "(5, 1, '  ', NULL, NULL, NULL, NULL, NULL), "
        "(7, 1, 'Depot', 'BL0007', NULL, NULL, NULL, '2026-01-01 10:00:00'), "
        "(3, 2, 'Elsewhere', 'BL0003', NULL, NULL, NULL, NULL)");
}

// The business is always 1; a home of 0 leaves the till without a location of its own.
void signIn(qint64 home)
{
    kbtest::wait(kbtest::prefs().setInt("bid", 1));
    kbtest::wait(kbtest::prefs().setInt("location_id", home));
}

QStringList shown(const QList<PermittedLocation>& list)
{
    QStringList out;
    for (const PermittedLocation& l : list) {
        out.append(l.toString());
    }
    return out;
}

struct RightsCase {
    const char* name;
    bool admin;
    const char* permissions; // all_permissions; null: unset
    const char* username;    // null: unset
    qint64 home;
    QStringList expected;
};

TEST(PermittedLocations, RightsNarrowTheBusinesssLocations)
{
    // The blank name of location 5 sorts first and prints as Location 5, and the deleted Depot is
    // still offered. A right to location 9, which business 1 lacks, leaves the home location 2.
    // Clerk matches the username clerk despite the capital and gets location.2 through role 1;
    // boss is found by e-mail and gets everything through Admin#1.
    const QList<RightsCase> cases{
        {"administrator", true, nullptr, nullptr, 1,
         {"Location 5 (5)", "Airport (2)", "Depot (7)", "Main Street (1)"}},
        {"sign-in rights name 2 and 5", false, R"(["location.2", "location.5", "sell.view"])",
         nullptr, 1, {"Location 5 (5)", "Airport (2)"}},
        {"all locations by name", false, R"(["access_all_locations"])", nullptr, 1,
         {"Location 5 (5)", "Airport (2)", "Depot (7)", "Main Street (1)"}},
        {"no location right", false, R"(["sell.view"])", nullptr, 1, {"Main Street (1)"}},
        {"a right to a location not held here", false, R"(["location.9"])", nullptr, 2,
         {"Airport (2)"}},
        {"a user not in the users table", false, nullptr, "nobody", 1, {"Main Street (1)"}},
        {"role with a location right", false, nullptr, "Clerk", 1, {"Airport (2)"}},
        {"an Admin# role", false, nullptr, "boss@x.test", 1,
         {"Location 5 (5)", "Airport (2)", "Depot (7)", "Main Street (1)"}},
        {"no rights, no home", false, "not json", nullptr, 0, {}},
    };
    for (const RightsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A permission list or username left by the case before would change the rights of this
        // one.
        kbtest::wait(kbtest::prefs().clear());
        loadLocations();
        sql("DELETE FROM users");
        sql("DELETE FROM roles");
        sql("DELETE FROM model_has_roles");
        sql("DELETE FROM permissions");
        sql("DELETE FROM role_has_permissions");
        sql("DELETE FROM model_has_permissions");
        sql("INSERT INTO users (id, username, email) VALUES (10, 'clerk', 'c@x.test'), "
            "(11, 'boss', 'boss@x.test')");
        sql("INSERT INTO roles (id, name) VALUES (1, 'Cashier#1'), (2, 'Admin#1')");
        sql("INSERT INTO model_has_roles (model_id, role_id) VALUES (10, 1), (11, 2)");
        sql("INSERT INTO permissions (id, name) VALUES (1, 'location.2'), (2, 'sell.view')");
        sql("INSERT INTO role_has_permissions (role_id, permission_id) VALUES (1, 1), (1, 2)");
        signIn(c.home);
        kbtest::wait(kbtest::prefs().setBool("is_admin", c.admin));
        if (c.permissions) {
            kbtest::wait(kbtest::prefs().setString("all_permissions", c.permissions));
        }
        if (c.username) {
            kbtest::wait(kbtest::prefs().setString("username", c.username));
        }
        // The list is kept between calls and the business is 1 in every case, so without this an
        // earlier case's answer could be given again.
        PermittedLocations::clear();
        EXPECT_EQ(shown(kbtest::wait(PermittedLocations::all())), c.expected);
    }
}

TEST(PermittedLocations, WithoutReadableRowsOnlyThisTill)
{
    signIn(4);
    // Without the table the lookup fails, and the till's own location 4 is offered under a general
    // name.
    sql("DROP TABLE business_locations");
    EXPECT_EQ(shown(kbtest::wait(PermittedLocations::all())), QStringList{"This location (4)"});
    EXPECT_TRUE(kbtest::loggedContaining("[LOCATIONS] permitted lookup failed, using this till "
                                         "only: "));
    PermittedLocations::clear();
    signIn(0);
    EXPECT_TRUE(kbtest::wait(PermittedLocations::all()).isEmpty());
}

TEST(PermittedLocations, ALoadIsSharedAndForgottenUnderAnotherBusiness)
{
    loadLocations();
    signIn(1);
    kbtest::wait(kbtest::prefs().setBool("is_admin", true));
    // Both calls are made before either is awaited, so the second has to join the load of the
    // first; the single log line proves that one lookup served both.
    auto first = PermittedLocations::all();
    auto second = PermittedLocations::all();
    EXPECT_EQ(kbtest::wait(std::move(first)).size(), 4);
    EXPECT_EQ(kbtest::wait(std::move(second)).size(), 4);
    EXPECT_EQ(kbtest::logs().filter("[LOCATIONS] granted=all").size(), 1);
    // No clear() is called here: the changed bid alone must make the list be read anew.
    kbtest::wait(kbtest::prefs().setInt("bid", 2));
    EXPECT_EQ(shown(kbtest::wait(PermittedLocations::all())), QStringList{"Elsewhere (3)"});
}

struct ScopeCase {
    const char* name;
    const char* permissions;
    std::optional<qint64> saved;
    qint64 home;
    // The value -1 stands for all locations, in the saved preference as in the expected choice.
    qint64 chosen;
    bool hasChoice;
};

TEST(RetailLocationScope, TheChoiceIsRestoredAmongTheOfferedLocations)
{
    // A saved choice counts only while it is still offered: with rights to 2 and 5, a saved 1
    // falls back to -1. A single permitted location is chosen whatever was saved, and hasChoice()
    // is then false.
    const QList<ScopeCase> cases{
        {"one location only, whatever was saved", R"(["location.2"])", 1, 1, 2, false},
        {"a saved location no longer permitted", R"(["location.2", "location.5"])", 1, 1, -1,
         true},
        {"saved: all locations", R"(["access_all_locations"])", -1, 1, -1, true},
        {"nothing saved, this till's location offered", R"(["access_all_locations"])",
         std::nullopt, 1, 1, true},
        {"nothing saved, this till's location not offered", R"(["location.2", "location.5"])",
         std::nullopt, 1, -1, true},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        kbtest::wait(kbtest::prefs().clear());
        loadLocations();
        signIn(c.home);
        kbtest::wait(kbtest::prefs().setString("all_permissions", c.permissions));
        if (c.saved) {
            kbtest::wait(kbtest::prefs().setInt(RetailLocationScope::kChoiceKey, *c.saved));
        }
        RetailLocationScope& scope = RetailLocationScope::instance();
        scope.reset();
        kbtest::wait(scope.load());
        EXPECT_EQ(scope.selectedId(), c.chosen);
        EXPECT_EQ(scope.hasChoice(), c.hasChoice);
        // All locations is expressed as no id at all, so -1 must not come out here.
        EXPECT_EQ(scope.apiLocationId(), c.chosen == -1 ? std::nullopt
                                                        : std::optional<qint64>(c.chosen));
    }
}

TEST(RetailLocationScope, SelectTakesOnlyOfferedLocationsAndAnotherBusinessReloads)
{
    loadLocations();
    signIn(1);
    kbtest::wait(kbtest::prefs().setString("all_permissions", R"(["location.1", "location.2"])"));
    RetailLocationScope& scope = RetailLocationScope::instance();
    kbtest::wait(scope.load());
    EXPECT_EQ(scope.label(), "Main Street");
    // Location 7 belongs to business 1 but isn't permitted, so the choice stays at 1 and nothing
    // is saved.
    kbtest::wait(scope.select(7));
    EXPECT_EQ(scope.selectedId(), 1);
    EXPECT_FALSE(kbtest::prefs().getInt(RetailLocationScope::kChoiceKey).has_value());
    kbtest::wait(scope.select(-1));
    EXPECT_EQ(scope.label(), "All locations");
    EXPECT_EQ(kbtest::prefs().getInt(RetailLocationScope::kChoiceKey), -1);

    kbtest::wait(kbtest::prefs().setInt("bid", 2));
    kbtest::wait(kbtest::prefs().setString("all_permissions", R"(["access_all_locations"])"));
    // No reset() is called: load() has to see that the business differs from the one it loaded for
    // and read the locations again.
    kbtest::wait(scope.load());
    EXPECT_EQ(scope.loadedBusinessId(), 2);
    ASSERT_EQ(scope.locations().size(), 1);
    EXPECT_EQ(scope.locations().first().name, "Elsewhere");
}

TEST(RetailLocations, LiveLocationsWithTheirAddresses)
{
    loadLocations();
    signIn(1);
    const RetailLocations l = kbtest::wait(RetailLocations::load());
    EXPECT_EQ(l.tillLocationId, 1);
    EXPECT_TRUE(l.hasMultiple());
    EXPECT_EQ(l.nameOf(7), "Location 7"); // deleted
    EXPECT_EQ(l.nameOf(2), "Airport");
    EXPECT_EQ(l.nameOf(std::nullopt), "");
    // An address joins the parts that are present: location 2 has the text null as its city, so
    // Gate 4 and the trimmed Canada remain.
    EXPECT_EQ(l.addressOf(1), "Vancouver, Canada");
    EXPECT_EQ(l.addressOf(2), "Gate 4, Canada");
    EXPECT_EQ(l.addressOf(99), "");
}

} // namespace
