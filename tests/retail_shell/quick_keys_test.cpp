// The back office's quick actions and their keys, the command palette's lists and its Enter
// rule, the quick windows, the item lookup over a small catalogue, and the palette in a real
// shell opened by the demo owner.

#include "../retail/books_fixture.h"
#include "Local_db/local_db.h"
#include "admin/services/pos_permissions.h"
#include "platform/preference_store.h"
#include "retail/nav/qb_menu.h"
#include "retail/nav/qb_menu_bar.h"
#include "retail/quick_keys.h"
#include "retail/retail_shell.h"
#include "retail/services/books_access.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

QStringList ids(const QList<QuickAction>& actions)
{
    QStringList out;
    for (const QuickAction& a : actions) {
        out << a.id;
    }
    return out;
}

// The lookup takes a letter plus two conditions that change its meaning. Shift picks another
// action for the same letter, as T gives memorized_list and Shift T trial_balance; a text field
// holds back plain Ctrl A but not the Shift form.
TEST(QuickKeys, KeysPickTheBooksActions)
{
    struct Case {
        char key;
        bool inText;
        bool shift;
        const char* expected; // "" for none
    };
    const Case cases[] = {
        {'A', true, false, ""},                   // Ctrl A selects the text
        {'A', true, true, "chart_of_accounts"},   // Ctrl Shift A opens the chart anyway
        {'A', false, false, "chart_of_accounts"},
        {'J', false, false, "customer_ledger"},
        {'J', true, true, "supplier_ledger"},
        {'L', false, false, ""},                  // moved to Ctrl J in the books list
        {'T', false, false, "memorized_list"},
        {'T', false, true, "trial_balance"},
        {'I', false, false, "create_invoice"},
        {'I', false, true, "item_lookup"},
        {'Q', false, false, ""},
    };
    for (const Case& c : cases) {
        const auto a = quickActionFor(QChar::fromLatin1(c.key), c.inText, c.shift);
        // No action turns into a null QString, which Qt treats as equal to an empty one, so those
        // rows need no branch of their own.
        EXPECT_EQ(a ? a->id : QString(), QLatin1String(c.expected))
            << c.key << " text " << c.inText << " shift " << c.shift;
    }
    EXPECT_EQ(activeQuickActions().size(), 15);
    // Key labels must be unique: a letter with or without Shift leads to one action, and a second
    // holder of the same key could not be reached from the keyboard.
    QSet<QString> keys;
    for (const QuickAction& a : activeQuickActions()) {
        const QString k = a.keyLabel();
        EXPECT_FALSE(keys.contains(k)) << k.toStdString();
        keys.insert(k);
    }
    EXPECT_TRUE(keys.contains(QStringLiteral("Ctrl Shift J")));
}

TEST(QuickKeys, SearchMatchesTitleHintAndKeywords)
{
    EXPECT_EQ(searchQuickActions(QStringLiteral("  ")).size(), 15);
    // The ids contain none of the searched words, so these matches come from title, hint or
    // keywords. The same goes for TB and p&l below.
    EXPECT_EQ(ids(searchQuickActions(QStringLiteral("due aging"))),
              (QStringList{QStringLiteral("money_to_collect"), QStringLiteral("bills_to_pay")}));
    EXPECT_EQ(ids(searchQuickActions(QStringLiteral("TB"))), QStringList{QStringLiteral("trial_balance")});
    EXPECT_EQ(ids(searchQuickActions(QStringLiteral("register"))),
              (QStringList{QStringLiteral("use_register"), QStringLiteral("todays_takings")}));
    EXPECT_EQ(ids(searchQuickActions(QStringLiteral("p&l"))), QStringList{QStringLiteral("profit_loss")});
    EXPECT_TRUE(searchQuickActions(QStringLiteral("zebra")).isEmpty());
}

TEST(QuickKeys, MenuBarHintsNameTheQuickKeyOfAPlace)
{
    EXPECT_EQ(ribbonQuickKeys(RetailModule::accounting, QStringLiteral("trial_balance")),
              QStringLiteral("Ctrl Shift T"));
    EXPECT_EQ(ribbonQuickKeys(RetailModule::accounting, QStringLiteral("coa")), QStringLiteral("Ctrl A"));
    EXPECT_FALSE(ribbonQuickKeys(RetailModule::sales, QStringLiteral("customers")).has_value());
}

// ---- the palette ----

QbFlatItem flat(const QString& label, const QString& path, RetailModule module = RetailModule::accounting,
                const QString& subTab = QStringLiteral("coa"))
{
    // Builds a place entry with no page and no command. Label and path are passed separately so
    // that they can differ, as with the label Print Chart… under the path File ▸ Print Chart.
    QbItem item;
    item.label = label;
    item.module = module;
    item.subTab = subTab;
    return QbFlatItem{item, path};
}

// Feeds a palette with known lists and writes down what it picks, with a prefix naming the
// callback. The callbacks capture `this`, so the rig must outlive the palette; the tests declare
// it first, which makes it the last to be destroyed.
struct PaletteRig {
    QStringList picked;
    CommandPaletteInputs inputs(bool withMenus = true)
    {
        CommandPaletteInputs in;
        if (withMenus) {
            // For the text chart this list holds two labels that start with it under different
            // paths, a repeat of the first entry, two labels that merely contain it, and Terms
            // List, which matches through its path alone.
            in.menuItems = {flat(QStringLiteral("Chart of Accounts"), QStringLiteral("Lists ▸ Chart of Accounts")),
                            flat(QStringLiteral("Print Chart…"), QStringLiteral("File ▸ Print Chart")),
                            flat(QStringLiteral("Open Account Chart"), QStringLiteral("Lists ▸ Open Account Chart")),
                            flat(QStringLiteral("Chart of Accounts"), QStringLiteral("Lists ▸ Chart of Accounts")),
                            flat(QStringLiteral("Chart of Accounts"), QStringLiteral("Company ▸ Chart of Accounts")),
                            flat(QStringLiteral("Terms List"), QStringLiteral("Charts ▸ Terms List"))};
            in.onMenuItem = [this](const QbItem& i) { picked << QStringLiteral("menu:") + i.label; };
        }
        in.modules = retailModules().mid(0, 12);
        in.onModule = [this](RetailModule m) { picked << QStringLiteral("module:") + retailModuleName(m); };
        in.onQuick = [this](const QuickAction& a) { picked << QStringLiteral("quick:") + a.id; };
        // The first action's sub-tab is not visible to this user.
        in.quickAvailable = [](const QuickAction& a) { return a.id != QLatin1String("create_invoice"); };
        return in;
    }
};

QStringList paths(const QList<QbFlatItem>& items)
{
    QStringList out;
    for (const QbFlatItem& f : items) {
        out << f.path;
    }
    return out;
}

// findChildren returns widgets depth first in child order, so a heading label switches collecting
// on or off for the rows up to the next heading. This holds while the palette creates headings and
// rows in display order. An unknown heading gives an empty list.
QStringList keyCaps(const CommandPalette& p, const QString& heading)
{
    QStringList caps;
    bool inSection = false;
    for (QObject* o : p.findChildren<QWidget*>()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (auto* l = qobject_cast<QLabel*>(w); l && l->objectName() == QLatin1String("palette_heading")) {
            inSection = l->text() == heading;
        } else if (inSection && w->objectName() == QLatin1String("palette_row")) {
            caps << w->property("keyCap").toString();
        }
    }
    return caps;
}

TEST(CommandPalette, BlankTextListsNoMenusAndEnterRunsTheFirstAvailableAction)
{
    PaletteRig rig;
    CommandPalette p(rig.inputs());
    EXPECT_TRUE(p._menuMatches().isEmpty());
    EXPECT_EQ(p._modules().size(), 12);
    EXPECT_EQ(p.search(p.searchField()->text()).size(), 14); // one action not available
    // With a blank field Enter goes to the quick actions although modules are listed too.
    // create_invoice heads the actions but is unavailable, so the next one, write_cheques, runs.
    QTest::keyClick(p.searchField(), Qt::Key_Return);
    EXPECT_EQ(rig.picked, QStringList{QStringLiteral("quick:write_cheques")});
    // Ctrl 1 to 9 by place in the whole list; the tenth and later have none.
    const QStringList caps = keyCaps(p, QStringLiteral("GO TO"));
    ASSERT_EQ(caps.size(), 12);
    EXPECT_EQ(caps.first(), QStringLiteral("Ctrl 1"));
    EXPECT_EQ(caps.at(8), QStringLiteral("Ctrl 9"));
    EXPECT_EQ(caps.mid(9), (QStringList{QString(), QString(), QString()}));
}

TEST(CommandPalette, MenuMatchesOrderDedupAndEnter)
{
    PaletteRig rig;
    CommandPalette p(rig.inputs());
    // Within a rank the input order holds: entries 0 and 4 start with the text, 1 and 2 contain
    // it, 5 matches by path, and 3 drops out as a repeat of 0.
    p.searchField()->setText(QStringLiteral("chart"));
    // Labels that begin with the text first, then those containing it, then path-only matches;
    // the same label and path once, the same label under another path again.
    EXPECT_EQ(paths(p._menuMatches()),
              (QStringList{QStringLiteral("Lists ▸ Chart of Accounts"), QStringLiteral("Company ▸ Chart of Accounts"),
                           QStringLiteral("File ▸ Print Chart"), QStringLiteral("Lists ▸ Open Account Chart"),
                           QStringLiteral("Charts ▸ Terms List")}));
    // A hyphen in the typed text counts like a space, so this matches the label Open Account
    // Chart.
    p.searchField()->setText(QStringLiteral("open account-chart"));
    EXPECT_EQ(paths(p._menuMatches()), QStringList{QStringLiteral("Lists ▸ Open Account Chart")});
    p.searchField()->setText(QStringLiteral("chart"));
    // Enter takes the first menu match, and picking it closes the dialog as accepted.
    QTest::keyClick(p.searchField(), Qt::Key_Return);
    EXPECT_EQ(rig.picked, QStringList{QStringLiteral("menu:Chart of Accounts")});
    EXPECT_EQ(p.result(), QDialog::Accepted);
}

TEST(CommandPalette, ModulesFilteredKeepTheirPlaceAndEnterPicksTheModule)
{
    PaletteRig rig;
    CommandPalette p(rig.inputs(false));
    EXPECT_EQ(p.searchField()->placeholderText(), QStringLiteral("Go to a module, or look something up…"));
    // Typing the label of the module at index 2 narrows the list, yet its row keeps Ctrl 3 from
    // the full list; numbering the filtered rows would give Ctrl 1. With no menu match to take,
    // Enter falls to the module.
    const QString third = retailModuleLabel(retailModules().at(2));
    p.searchField()->setText(third);
    EXPECT_TRUE(p._menuMatches().isEmpty());
    ASSERT_FALSE(p._modules().isEmpty());
    EXPECT_EQ(keyCaps(p, QStringLiteral("GO TO")).first(), QStringLiteral("Ctrl 3"));
    QTest::keyClick(p.searchField(), Qt::Key_Return);
    EXPECT_EQ(rig.picked, QStringList{QStringLiteral("module:") + retailModuleName(retailModules().at(2))});
}

TEST(CommandPalette, OverThirtyMenuMatchesAreCutAndUnavailableActionsLeftOut)
{
    PaletteRig rig;
    CommandPaletteInputs in = rig.inputs();
    for (int i = 0; i < 40; ++i) {
        in.menuItems.append(flat(QStringLiteral("Report %1").arg(i), QStringLiteral("Reports ▸ %1").arg(i)));
    }
    CommandPalette p(in);
    p.searchField()->setText(QStringLiteral("report"));
    EXPECT_EQ(p._menuMatches().size(), 30);
    // Aimed at create_invoice, which quickAvailable turns away: the search leaves the action out
    // altogether.
    p.searchField()->setText(QStringLiteral("invoice new"));
    EXPECT_TRUE(p.search(p.searchField()->text()).isEmpty());
    p.searchField()->setText(QStringLiteral("qqqq"));
    // With no row in any section a label takes their place, Enter has no target, and typing alone
    // has picked nothing.
    EXPECT_NE(p.findChild<QLabel*>(QStringLiteral("palette_nothing")), nullptr);
    EXPECT_FALSE(p._first());
    EXPECT_TRUE(rig.picked.isEmpty());
}

// ---- quick windows and the guard ----

TEST(QuickKeys, ASecondRunBringsTheQuickWindowForward)
{
    // The window manager is one object for the whole process, so it is emptied before and after; a
    // window left behind would otherwise count in the next test.
    RWindowManager& wm = RWindowManager::instance();
    wm.reset();
    wm.attachLayer();
    QWidget host;
    const QuickAction tb = *quickActionFor(QLatin1Char('T'), false, true);
    // The last argument is the question asked before opening, left empty here. Waiting drives the
    // task to its end, so the window exists when find() looks for quick: plus the title.
    kbtest::wait(QuickKeys::run(&host, nullptr, tb, {}));
    ASSERT_NE(wm.find(QStringLiteral("quick:Trial balance")), nullptr);
    const int before = wm.windows().size();
    kbtest::wait(QuickKeys::run(&host, nullptr, tb, {}));
    // An equal count shows that the second run reused the window; a guard count of zero shows that
    // neither run left its guard behind.
    EXPECT_EQ(wm.windows().size(), before);
    EXPECT_EQ(QuickKeys::guardCount(), 0);
    wm.detachLayer();
    wm.reset();
}

TEST(QuickKeys, ARefusedPlaceOpensNothing)
{
    RWindowManager& wm = RWindowManager::instance();
    wm.reset();
    wm.attachLayer();
    QWidget host;
    QStringList asked;
    // Notes the place asked for and answers no. A lambda coroutine keeps its captures in the
    // closure object, not in the coroutine's frame, so the closure must last until the task is
    // done; the tab is taken by value so that it survives a suspension.
    QuickKeys::MayOpen refuse = [&asked](RetailModule m, QString t) -> QCoro::Task<bool> {
        asked << retailModuleName(m) + QLatin1Char('/') + t;
        co_return false;
    };
    kbtest::wait(QuickKeys::run(&host, nullptr, *quickActionFor(QLatin1Char('G'), false, false), refuse));
    EXPECT_EQ(asked, QStringList{QStringLiteral("accounting/general_ledger")});
    EXPECT_EQ(wm.find(QStringLiteral("quick:General ledger")), nullptr);
    wm.detachLayer();
    wm.reset();
}

// ---- the item lookup ----

void exec(const QString& sql, const QVariantList& args = {})
{
    // Waits for the statement, so later lines see its effect. The ASSERT leaves this helper alone:
    // a failed statement marks the test as failed, but the calling code runs on.
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
}

// Nine products with one variation each. The lookup lists variations, whose ids are the product's
// id plus 10, so an expected 13 means Cherry.
class ItemLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes business 1 the current one. Product 9 belongs to business 2 and must stay out of
        // the results even though its SKU is AB12 too.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        exec(QStringLiteral("DELETE FROM variations"));
        exec(QStringLiteral("DELETE FROM products"));
        // Two pairs of names differ just where a LIKE wildcard would match: Q%Z against QxxZ and
        // snake_case against snakeXcase. O'Brien carries a quote, and Banana's name holds the text
        // that is Cherry's SKU.
        exec(QStringLiteral("INSERT INTO products (id, business_id, name) VALUES "
                            "(1, 1, 'Apple juice'), (2, 1, 'Banana AB12 bread'), (3, 1, 'Cherry'), "
                            "(4, 1, 'O''Brien tea'), (5, 1, 'Q%Z mug'), (6, 1, 'QxxZ mug'), "
                            "(7, 1, 'snake_case pen'), (8, 1, 'snakeXcase pen'), (9, 2, 'AB12 other shop')"));
        exec(QStringLiteral("INSERT INTO variations (id, product_id, name, sub_sku, sell_price_inc_tax) VALUES "
                            "(11, 1, 'Default', 'JU-1', '2.5'), (12, 2, 'Large', 'B-7', ''), "
                            "(13, 3, 'DUMMY', 'AB12', '1'), (14, 4, '', 'T-1', '3'), (15, 5, 'x', 'M-1', '1'), "
                            "(16, 6, 'y', 'M-2', '1'), (17, 7, 'z', 'P-1', '1'), (18, 8, 'w', 'P-2', '1'), "
                            "(19, 9, 'v', 'AB12', '1')"));
    }

    static QStringList found(_ItemLookup& lookup, const QString& text)
    {
        // The field is filled first, because an answer that arrives for a cleared field is
        // dropped. Awaiting _search directly means the rows are in place when they are read.
        lookup.searchField()->setText(text);
        kbtest::wait(lookup._search(text));
        QStringList out;
        for (const ItemLookupRow& r : lookup.results()) {
            out << r.varId.toString();
        }
        return out;
    }
};

TEST_F(ItemLookup, ExactSkuFirstOnlyThisBusinessAndWildcardsLiteral)
{
    _ItemLookup lookup;
    // The item whose SKU is the text leads; the name match follows; the other shop's never shows.
    EXPECT_EQ(found(lookup, QStringLiteral("AB12")), (QStringList{QStringLiteral("13"), QStringLiteral("12")}));
    // Typed with a hyphen it equals no SKU: both by product name.
    EXPECT_EQ(found(lookup, QStringLiteral("AB-12")), (QStringList{QStringLiteral("12"), QStringLiteral("13")}));
    // As a pattern, q%z would also find 16, QxxZ mug, and snake_case would also find 18,
    // snakeXcase pen.
    EXPECT_EQ(found(lookup, QStringLiteral("q%z")), QStringList{QStringLiteral("15")});
    EXPECT_EQ(found(lookup, QStringLiteral("snake_case")), QStringList{QStringLiteral("17")});
    EXPECT_EQ(found(lookup, QStringLiteral("o'brien")), QStringList{QStringLiteral("14")});
    // The quote and the comment marks count as text to look for, so no row comes back rather than
    // the whole catalogue.
    EXPECT_EQ(found(lookup, QStringLiteral("') OR 1=1 --")), QStringList{});
    EXPECT_EQ(lookup.emptyText(), QStringLiteral("Nothing matches"));
}

TEST_F(ItemLookup, FollowsCatalogueChangesBetweenKeystrokes)
{
    _ItemLookup lookup;
    EXPECT_EQ(found(lookup, QStringLiteral("cherry")), QStringList{QStringLiteral("13")});
    // Changes the table behind the open lookup. The old name must stop matching and the new one
    // must work at the next search, so rows read earlier cannot serve as the answer.
    exec(QStringLiteral("UPDATE products SET name = 'Plum' WHERE id = 3"));
    EXPECT_EQ(found(lookup, QStringLiteral("cherry")), QStringList{});
    EXPECT_EQ(found(lookup, QStringLiteral("plum")), QStringList{QStringLiteral("13")});
    exec(QStringLiteral("DELETE FROM variations WHERE id = 13"));
    EXPECT_EQ(found(lookup, QStringLiteral("plum")), QStringList{});
}

TEST_F(ItemLookup, NamesOfRows)
{
    // A variation name is left out when it is blank, is Dummy, or contains default in any letter
    // case, as in my DEFAULT size; Large follows the product after a dash.
    const struct {
        const char* vname;
        const char* shown;
    } cases[] = {{"Default", "Tea"}, {"my DEFAULT size", "Tea"}, {"Dummy", "Tea"}, {"  ", "Tea"},
                 {"Large", "Tea — Large"}};
    for (const auto& c : cases) {
        ItemLookupRow row;
        row.pname = QStringLiteral("Tea");
        row.vname = QString::fromUtf8(c.vname);
        EXPECT_EQ(_ItemLookup::_name(row), QString::fromUtf8(c.shown)) << c.vname;
    }
}

TEST_F(ItemLookup, ClearingWinsOverALaterAnswerAndFortyRowsAtMost)
{
    for (int i = 0; i < 45; ++i) {
        // Ids rise while names fall: product 100 is Widget 44 and product 144 is Widget 00.
        // Padding to two digits makes text order equal number order.
        exec(QStringLiteral("INSERT INTO products (id, business_id, name) VALUES (?, 1, ?)"),
             {100 + i, QStringLiteral("Widget %1").arg(44 - i, 2, 10, QLatin1Char('0'))});
        exec(QStringLiteral("INSERT INTO variations (id, product_id, name, sub_sku, sell_price_inc_tax) "
                             "VALUES (?, ?, '', ?, '1')"),
             {200 + i, 100 + i, QStringLiteral("W%1").arg(i)});
    }
    _ItemLookup lookup;
    // 45 match, 40 are shown. Widget 00 was inserted last, so finding it first means that sorting
    // comes before the cut.
    EXPECT_EQ(found(lookup, QStringLiteral("widget")).size(), 40);
    EXPECT_EQ(lookup.results().first().pname, QStringLiteral("Widget 00"));
    // A search starts, the field is cleared before it answers; the late answer is dropped.
    auto late = lookup._search(QStringLiteral("apple"));
    lookup.searchField()->clear();
    kbtest::wait(std::move(late));
    // Runs queued events, so an answer delivered late through the event loop would show up in the
    // checks below.
    kbtest::processEvents();
    EXPECT_TRUE(lookup.results().isEmpty());
    EXPECT_EQ(lookup.emptyText(), QStringLiteral("Start typing"));
    EXPECT_TRUE(lookup.findChildren<QPushButton*>(QStringLiteral("item_lookup_row")).isEmpty());
}

// ---- the palette in the shell ----

class PaletteShell : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        RWindowManager::instance().reset();
        RetailWindowMode::set(false);
        QbMenus::reset();
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("business_app_type"), QStringLiteral("Both")));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, username TEXT, email TEXT)"));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS roles (id INTEGER PRIMARY KEY, name TEXT)"));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS model_has_roles (model_id INTEGER, role_id INTEGER)"));
        exec(QStringLiteral("INSERT OR REPLACE INTO users (id, username, email) VALUES (1, 'owner@demo.test', 'owner@demo.test')"));
        exec(QStringLiteral("INSERT OR REPLACE INTO roles (id, name) VALUES (10, 'Admin#1')"));
        exec(QStringLiteral("INSERT INTO model_has_roles (model_id, role_id) VALUES (1, 10)"));
        retailtest::storeSignedInUser(QStringLiteral("owner@demo.test"));
        // Comes after the role rows and the signed-in user are stored, so that permissions worked
        // out earlier are not reused for this owner.
        BooksAccess::instance().reset();
        PosPermissions::instance().invalidate();
    }

    void TearDown() override
    {
        // A test that fails midway can leave the palette open. It is closed before the shell goes,
        // queued events then run, and the base fixture is torn down last, since its setup came
        // first.
        if (CommandPalette* p = openPalette()) {
            p->reject();
        }
        shell.reset();
        kbtest::processEvents();
        RWindowManager::instance().reset();
        BooksTest::TearDown();
    }

    std::unique_ptr<RetailShell> shell;
};

TEST_F(PaletteShell, OwnerTypesChartAndEnterOpensTheChartOfAccounts)
{
    shell = std::make_unique<RetailShell>();
    shell->resize(1200, 800);
    shell->show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return shell->availabilityLoaded(); }));
    ASSERT_NE(shell->menuBar(), nullptr);
    // Ctrl+K reaches the palette through the shell's keys.
    shell->activateWindow();
    QTest::keyClick(shell.get(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(kbtest::waitUntil([&] { return openPalette() != nullptr; }));
    CommandPalette* palette = openPalette();
    // Single flight: a second opening while one is open is ignored.
    _openPalette(shell.get());
    EXPECT_EQ(openPalette(), palette);
    // Typed key by key and followed by Enter without a pause, so the matches must be up to date as
    // soon as the text changes.
    QTest::keyClicks(palette->searchField(), QStringLiteral("chart"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return shell->nav()->module() == RetailModule::accounting
               && shell->nav()->subTabId() == QLatin1String("coa");
    }));
    EXPECT_TRUE(kbtest::waitUntil([&] { return openPalette() == nullptr; }));
}

} // namespace
