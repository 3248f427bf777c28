// The classic menu tree and what is derived from it: keys, help ids, the flattened list, the
// host of a page and the menus assembled for display.

#include "qb_menu_fixture.h"
#include "retail/nav/qb_menu.h"

#include <gtest/gtest.h>

using qbtest::labelsOf;

namespace {

// Hands back a reference into `menus`, so the list has to outlive the result. An unknown label is
// recorded as a failure without ending the test, and the caller goes on with an empty menu whose
// `items` cannot be indexed.
const QbMenu& menuNamed(const QList<QbMenu>& menus, const QString& label)
{
    if (const QbMenu* menu = qbtest::named(menus, label)) {
        return *menu;
    }
    ADD_FAILURE() << "no menu " << label.toStdString();
    // Static, because the returned reference must stay valid after the call.
    static const QbMenu none;
    return none;
}

// Compares whole paths exactly, ellipsis included, and returns the first match as a pointer into
// `all`. The pointer dies with the list, so callers keep the flattened list in a local.
const QbFlatItem* flatWithPath(const QList<QbFlatItem>& all, const QString& path)
{
    for (const QbFlatItem& flat : all) {
        if (flat.path == path) {
            return &flat;
        }
    }
    return nullptr;
}

} // namespace

TEST(QbMenuTree, HasTheFifteenMenusWithTheirMnemonicsModulesAndSecondaryFlags)
{
    const QList<QbMenu>& menus = kQbMenus();
    EXPECT_EQ(labelsOf(menus),
              (QStringList{"File", "Edit", "View", "Lists", "Company", "Customers", "Vendors",
                           "Employees", "Banking", "Reports", "Inventory", "Forecast", "Amazon",
                           "Window", "Help"}));
    // Appended in menu order, so one string comparison covers the letter, its case and its
    // position: Customers gives u, Vendors n and Employees m, since C, V and E belong to Company,
    // View and Edit.
    QString mnemonics;
    for (const QbMenu& menu : menus) {
        mnemonics += menu.mnemonic;
        const bool moduleMenu = menu.label == "Inventory" || menu.label == "Forecast" ||
                                menu.label == "Amazon";
        EXPECT_EQ(menu.secondary, moduleMenu) << menu.label.toStdString();
        // Employees is the odd one: it belongs to a module, payroll, but is not secondary.
        EXPECT_EQ(menu.module.has_value(), moduleMenu || menu.label == "Employees")
            << menu.label.toStdString();
    }
    EXPECT_EQ(mnemonics, "FEVLCunmBRIozWH");
    EXPECT_EQ(menuNamed(menus, "Employees").module, RetailModule::payroll);
    EXPECT_EQ(menuNamed(menus, "Amazon").module, RetailModule::amazon);

    // Reports: five entries, a separator, the fourteen submenus, a separator, two commands.
    const QbMenu& reports = menuNamed(menus, "Reports");
    // Positions follow from this sum: 0 to 4 are entries, 5 is the separator, so the submenus run
    // from 6 to 19. The check is fatal because the lines below index into the list.
    ASSERT_EQ(reports.items.size(), 5 + 1 + 14 + 1 + 2);
    EXPECT_EQ(reports.items[6].label, "Company & Financial");
    EXPECT_EQ(reports.items[19].label, "Snapshots");
    const std::optional<QbItem> found = qbHostOf(reports.items[6].children, "report:gifi_schedule_100");
    ASSERT_TRUE(found);
    const QbItem& gifi = *found;
    EXPECT_EQ(gifi.label, "GIFI Schedule 100 — Balance Sheet");
    EXPECT_EQ(gifi.page, "report:gifi_schedule_100");
    EXPECT_EQ(gifi.module, RetailModule::reports);
    EXPECT_EQ(gifi.subTab, "report_centre");
}

TEST(QbMenuTree, EveryPlaceItNamesIsASubTabOfItsModule)
{
    // Window entries carry commands only, so the flattened list holds every place.
    int places = 0;
    for (const QbFlatItem& flat : qbAllItems()) {
        if (!flat.item.command) {
            // Page entries count as places too. Fatal, since the next check dereferences both
            // optionals; a wrong sub-tab is merely recorded, so one run can list several bad
            // entries.
            ASSERT_TRUE(flat.item.module && flat.item.subTab) << flat.path.toStdString();
            EXPECT_TRUE(retailHasSubTab(*flat.item.module, *flat.item.subTab))
                << flat.path.toStdString() << " names "
                << retailModuleName(*flat.item.module).toStdString() << "/"
                << flat.item.subTab->toStdString();
            ++places;
        }
    }
    // An empty flattened list would pass the loop with nothing checked.
    EXPECT_GT(places, 0);
}

TEST(QbMenuTree, EntriesAreOfExactlyOneKind)
{
    const QList<QbItem>& file = menuNamed(kQbMenus(), "File").items;
    ASSERT_EQ(file[1].label, "-");
    EXPECT_TRUE(file[1].isSeparator());
    EXPECT_FALSE(file[1].isHeading());
    EXPECT_EQ(file[1], qbSeparator());

    const QbItem& utilities = file[16];
    // Entries are addressed by their position in File, so the label is asserted before the
    // children are read.
    ASSERT_EQ(utilities.label, "Utilities");
    EXPECT_TRUE(utilities.isSubmenu());
    EXPECT_EQ(utilities.children[0].command, "clear_local_data");

    const QList<QbItem>& customers = menuNamed(kQbMenus(), "Customers").items;
    const QbItem* heading = nullptr;
    for (const QbItem& item : customers) {
        if (item.label == "Transactions") {
            heading = &item;
        }
    }
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->isHeading());
    EXPECT_FALSE(heading->isLeaf());

    // Place entries without page or command only switch to their module and sub-tab.
    const QbItem& import = file[5];
    EXPECT_EQ(import.label, "Import from QuickBooks…");
    EXPECT_FALSE(import.page);
    EXPECT_FALSE(import.command);
    EXPECT_EQ(import.module, RetailModule::accounting);
    EXPECT_EQ(import.subTab, "migrate");
    EXPECT_TRUE(import.isLeaf());
    const QbItem& labels = file[9];
    EXPECT_EQ(labels.label, "Print Labels…");
    EXPECT_FALSE(labels.page);
    EXPECT_EQ(labels.module, RetailModule::inventory);
    EXPECT_EQ(labels.subTab, "labels");
}

TEST(QbMenuTree, KeysAndHelpIdsFollowTheEntrysTarget)
{
    QbItem command;
    command.label = "Sign Out";
    command.command = "sign_out";
    // A command wins over anything else the entry holds.
    command.module = RetailModule::sales;
    command.subTab = "invoices";

    // Holds a page and a place together. The page decides, so contacts and customers appear in
    // neither the key nor the help id.
    QbItem page;
    page.label = "Terms List";
    page.page = "terms_list";
    page.module = RetailModule::contacts;
    page.subTab = "customers";

    // Copies the page entry, then swaps in a report id. The key still gets page: in front, giving
    // page:report:ar_aging_summary, while the help id is the report id unchanged.
    QbItem report = page;
    report.page = "report:ar_aging_summary";

    QbItem place;
    place.label = "Chart of Accounts";
    place.module = RetailModule::accounting;
    place.subTab = "coa";

    QbItem heading;
    heading.label = "Transactions";
    QbItem submenu;
    submenu.label = "Utilities";
    // The child has a key of its own, yet the submenu gets none: keys do not pass from children to
    // parent.
    submenu.children = {command};

    // One row per entry, with nullopt where it opens nothing. Rows point at the locals above and
    // at the separator, which qbSeparator() must return by reference for its address to be taken.
    struct Case {
        const QbItem* item;
        std::optional<QString> key;
        std::optional<QString> help;
    };
    const Case cases[] = {
        {&command, QString("cmd:sign_out"), QString("command:sign_out")},
        {&page, QString("page:terms_list"), QString("page:terms_list")},
        {&report, QString("page:report:ar_aging_summary"), QString("report:ar_aging_summary")},
        {&place, QString("screen:accounting:coa"), QString("accounting/coa")},
        {&qbSeparator(), std::nullopt, std::nullopt},
        {&heading, std::nullopt, std::nullopt},
        {&submenu, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qbItemKey(*c.item), c.key) << c.item->label.toStdString();
        EXPECT_EQ(helpIdOf(*c.item), c.help) << c.item->label.toStdString();
    }
    // pageHelp works from the page id alone: an id starting with report: already is a help id,
    // while backup gets page: in front.
    EXPECT_EQ(pageHelp("report:profit_loss"), "report:profit_loss");
    EXPECT_EQ(pageHelp("backup"), "page:backup");
}

TEST(QbMenuTree, FlatteningGivesPathsWithoutEllipsesAndLeavesWindowOut)
{
    const QList<QbFlatItem> all = qbAllItems();

    const QbFlatItem* terms =
        flatWithPath(all, "Lists ▸ Customer & Vendor Profile Lists ▸ Terms List");
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->item.page, "terms_list");
    ASSERT_NE(flatWithPath(all, "File ▸ Back Up Company"), nullptr);
    EXPECT_EQ(flatWithPath(all, "File ▸ Back Up Company…"), nullptr);
    ASSERT_NE(flatWithPath(all, "File ▸ Utilities ▸ Clear Local Data"), nullptr);

    // An entry of two menus comes twice, once per path.
    const QbFlatItem* inCompany = flatWithPath(all, "Company ▸ Company Snapshot");
    const QbFlatItem* inReports = flatWithPath(all, "Reports ▸ Company Snapshot");
    ASSERT_NE(inCompany, nullptr);
    ASSERT_NE(inReports, nullptr);
    // The entries compare equal, so only the path tells the two apart.
    EXPECT_EQ(inCompany->item, inReports->item);

    for (const QbFlatItem& flat : all) {
        EXPECT_FALSE(flat.path.startsWith("Window")) << flat.path.toStdString();
        // Having a key means being a command, a page or a place, so separators, headings and
        // submenus cannot be in the list.
        EXPECT_TRUE(qbItemKey(flat.item).has_value()) << flat.path.toStdString();
        EXPECT_FALSE(flat.item.command.value_or("").startsWith("window:"));
        EXPECT_FALSE(flat.path.contains(QChar(0x2026))) << flat.path.toStdString();
    }
    // The window entries of the assembled menus stay out as well.
    const QList<QbFlatItem> assembled = qbAllItems(qbMenus({{"w1", "Invoices"}}));
    for (const QbFlatItem& flat : assembled) {
        EXPECT_FALSE(flat.item.command.value_or("").startsWith("window:"));
    }
    // One open window adds a separator and an entry to the Window menu; the flattened list must
    // grow by neither.
    EXPECT_EQ(assembled.size(), all.size());
}

TEST(QbMenuTree, HostOfAPageIsTheFirstEntryDepthFirstThatCarriesIt)
{
    // Edit's page entry, not the Reports command of the same label.
    const std::optional<QbItem> history = qbHostOf(kQbMenus(), "transaction_history");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->label, "Transaction History…");
    EXPECT_EQ(history->module, RetailModule::accounting);
    EXPECT_EQ(history->subTab, "general_ledger");
    EXPECT_FALSE(history->command);
    EXPECT_EQ(history->shortcut, "Ctrl H");

    // Inside a submenu, and within one menu's entries.
    const std::optional<QbItem> ship = qbHostOf(menuNamed(kQbMenus(), "Lists").items, "ship_via");
    ASSERT_TRUE(ship);
    EXPECT_EQ(ship->label, "Ship Via List");
    const std::optional<QbItem> report = qbHostOf(kQbMenus(), "report:ar_aging_summary");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->label, "A/R Aging Summary");

    EXPECT_FALSE(qbHostOf(kQbMenus(), "no_such_page"));
    // The page exists under Lists; a search handed File's entries alone must not find it.
    EXPECT_FALSE(qbHostOf(menuNamed(kQbMenus(), "File").items, "terms_list"));
}

TEST(QbMenuTree, AssemblyAddsWindowEntriesAndFavoritesAfterLists)
{
    // With no windows and no favorites the fifteen menus come back as they stand, and Window gets
    // no trailing separator.
    const QList<QbMenu> bare = qbMenus({});
    EXPECT_EQ(bare.size(), 15);
    EXPECT_EQ(labelsOf(menuNamed(bare, "Window").items),
              (QStringList{"Close All", "Tile Vertically", "Tile Horizontally", "Cascade"}));

    QbMenu favorites;
    favorites.label = "Favorites";
    // A letter that none of the other fifteen menus uses.
    favorites.mnemonic = 'a';
    favorites.items = {qbCustomizeFavoritesItem()};
    // Each pair is a window's key and its title. The first key holds colons itself, so its command
    // becomes window:page:sales:invoices, where just the leading window: is the prefix.
    const QList<QbMenu> full = qbMenus({{"page:sales:invoices", "Invoices"}, {"w2", "Bills"}},
                                       favorites);
    EXPECT_EQ(labelsOf(full),
              (QStringList{"File", "Edit", "View", "Lists", "Favorites", "Company", "Customers",
                           "Vendors", "Employees", "Banking", "Reports", "Inventory", "Forecast",
                           "Amazon", "Window", "Help"}));
    const QbMenu& window = menuNamed(full, "Window");
    EXPECT_EQ(window.mnemonic, QChar('W'));
    // Four commands, one separator, two windows: the separator lands at 4 and the windows at 5 and
    // 6, numbered from 1 in their labels.
    ASSERT_EQ(window.items.size(), 4 + 1 + 2);
    EXPECT_TRUE(window.items[4].isSeparator());
    EXPECT_EQ(window.items[5].label, "1  Invoices");
    EXPECT_EQ(window.items[5].command, "window:page:sales:invoices");
    EXPECT_EQ(window.items[6].label, "2  Bills");
    EXPECT_EQ(window.items[6].command, "window:w2");
    // The constant tree is untouched by the assembly.
    EXPECT_EQ(menuNamed(kQbMenus(), "Window").items.size(), 4);
}
