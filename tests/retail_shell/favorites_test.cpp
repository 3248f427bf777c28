// The Favorites menu, the list kept under "qb_favorites_v1", and the customise dialog's editing.

#include "harness.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/qb_favorites.h"
#include "retail/nav/qb_menu_bar.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Flattens a menu to its labels in menu order, so one list comparison checks content, order and
// separators together; a separator reads as "-".
QStringList labels(const QbMenu& menu)
{
    QStringList out;
    for (const QbItem& item : menu.items) {
        out << item.label;
    }
    return out;
}

// QbFavorites is one instance for the whole process and keeps what it has loaded, so it is reset
// on both sides of a test. Without that, the load of one test would leave the next one looking at
// old keys.
class FavoritesTest : public ::testing::Test {
protected:
    void SetUp() override { QbFavorites::instance().resetForTests(); }
    void TearDown() override { QbFavorites::instance().resetForTests(); }
    // Writes the keys straight to the preference store, past QbFavorites, and waits for the write
    // to finish. It has to come before the first load() of a test, because a later write is no
    // longer picked up.
    void store(const QStringList& keys)
    {
        kbtest::wait(platform::preferences().setStringList("qb_favorites_v1", keys));
    }
};

TEST_F(FavoritesTest, NoneStoredGivesOnlyTheCustomiseEntry)
{
    kbtest::wait(QbFavorites::instance().load());
    const QbMenu menu = QbFavorites::instance().menu();
    EXPECT_EQ(menu.label, "Favorites");
    EXPECT_EQ(menu.mnemonic, QChar('t'));
    EXPECT_EQ(labels(menu), QStringList{"Customize Favorites…"});
}

TEST_F(FavoritesTest, StoredKeysLoadOnceAndUnknownOnesAreSkipped)
{
    // The middle key names no command. It is left out of the menu but not out of the list: two
    // favourites are shown, while keys() still counts three at the end.
    store({"page:company_snapshot", "cmd:no_such_command", "screen:amazon:fees"});
    kbtest::wait(QbFavorites::instance().load());
    EXPECT_TRUE(QbFavorites::instance().loaded());
    const QbMenu menu = QbFavorites::instance().menu();
    EXPECT_EQ(labels(menu),
              (QStringList{"Company Snapshot", "Fees", "-", "Customize Favorites…"}));

    // Read once per process: a later change of the store is not read again.
    store({});
    kbtest::wait(QbFavorites::instance().load());
    EXPECT_EQ(QbFavorites::instance().keys().size(), 3);
}

TEST_F(FavoritesTest, AFavouriteOfAHiddenModuleStaysStoredButIsNotShown)
{
    store({"screen:amazon:fees"});
    kbtest::wait(QbFavorites::instance().load());
    QbMenuBarInputs in;
    // The favourites menu goes into the full menu set unfiltered; hiding the amazon entry is the
    // work of QbMenuContent, through the callbacks below.
    in.menus = qbMenus({}, QbFavorites::instance().menu());
    in.moduleVisible = [](RetailModule m) { return m != RetailModule::amazon; };
    in.canOpen = [](RetailModule m, const QString&) { return m != RetailModule::amazon; };
    in.commandVisible = [](const QString&) { return true; };
    QbMenuContent content(in);
    ASSERT_FALSE(content.reachable(QbFavorites::instance().menu().items.first()));
    const auto shown = content.content().menus;
    const auto fav = std::find_if(shown.begin(), shown.end(),
                                  [](const QbMenu& m) { return m.label == "Favorites"; });
    ASSERT_NE(fav, shown.end());
    // The separator goes along with the hidden favourite. The unfiltered menu is Fees, "-",
    // Customize; with Fees gone there is nothing left to separate.
    EXPECT_EQ(labels(*fav), QStringList{"Customize Favorites…"});
    // Right after Lists.
    const auto lists = std::find_if(shown.begin(), shown.end(),
                                    [](const QbMenu& m) { return m.label == "Lists"; });
    EXPECT_EQ(lists + 1, fav);
    EXPECT_EQ(QbFavorites::instance().keys(), QStringList{"screen:amazon:fees"});
    // An editor opened on these keys still has the hidden one among its chosen entries, so editing
    // starts from the full list and not from what the menu shows.
    QbFavoritesEditor editor(QbFavorites::instance().keys());
    EXPECT_EQ(editor.chosen(), QStringList{"screen:amazon:fees"});
}

TEST_F(FavoritesTest, TheEditorAddsByKeySearchesPathsAndMovesWithinBounds)
{
    QbFavoritesEditor editor({});
    const auto snapshotRows = [&] {
        QStringList paths;
        // available() gives indexes into all(), not positions in the filtered list, which is why
        // its results can go to all().at(), selectAvailable() and addNow() alike. The lambda
        // searches afresh on each call, so it sees the effect of an add.
        for (int i : editor.available("company snapshot")) {
            paths << editor.all().at(i).path;
        }
        return paths;
    };
    ASSERT_EQ(snapshotRows().size(), 2) << snapshotRows().join(" | ").toStdString();
    EXPECT_FALSE(editor.canAdd());
    editor.selectAvailable(editor.available("company snapshot").first());
    EXPECT_TRUE(editor.canAdd());
    editor.add();
    EXPECT_FALSE(editor.selectedAvailable());
    EXPECT_TRUE(snapshotRows().isEmpty()); // both rows of the one key leave the list
    EXPECT_EQ(editor.pathOf(editor.chosen().first()), "Reports ▸ Company Snapshot");

    QStringList aging;
    // The search text is trimmed and its case ignored: "  AGING " has to find "Inventory Aging".
    // The filter() calls below match case, so they check the paths as they are shown.
    for (int i : editor.available("  AGING ")) {
        aging << editor.all().at(i).path;
    }
    EXPECT_GE(aging.filter("Inventory Aging").size(), 1) << aging.join(" | ").toStdString();
    EXPECT_GE(aging.filter("A/R Aging").size(), 1) << aging.join(" | ").toStdString();
    EXPECT_GE(aging.filter("A/P Aging").size(), 1) << aging.join(" | ").toStdString();

    // addNow() takes a row without selecting it first. The added key leaves the available rows, so
    // the same expression on the next line yields another entry, and the chosen list grows from
    // one to three.
    editor.addNow(editor.available("aging").first());
    editor.addNow(editor.available("aging").first());
    const QStringList three = editor.chosen();
    ASSERT_EQ(three.size(), 3);
    editor.selectChosen(0);
    EXPECT_FALSE(editor.canMoveUp());
    EXPECT_TRUE(editor.canMoveDown());
    // The selection travels with the moved entry: [0, 1, 2] becomes [1, 0, 2] and the selected row
    // goes from 0 to 1, so repeated moves carry the same favourite.
    editor.moveDown();
    EXPECT_EQ(editor.selectedChosen(), 1);
    EXPECT_EQ(editor.chosen(), (QStringList{three[1], three[0], three[2]}));
    editor.selectChosen(2);
    EXPECT_FALSE(editor.canMoveDown());
    // Removing the last row leaves nothing selected, hence canRemove() is false although two
    // entries remain.
    editor.remove();
    EXPECT_EQ(editor.chosen(), (QStringList{three[1], three[0]}));
    EXPECT_FALSE(editor.canRemove());
}

// Returns the first visible match, or null. The dialog is opened twice in the same window, and a
// hidden widget of the same name must not be taken for the open one.
template <typename T>
T* shown(const QWidget& in, const char* name)
{
    for (T* w : in.findChildren<T*>(name)) {
        if (w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// Looks through the widgets of the whole application, so the text must match exactly and the
// button must be visible.
QAbstractButton* anyButton(const QString& text)
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        if (b && b->isVisible() && b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

TEST_F(FavoritesTest, CancelKeepsTheListAndOkSavesTheEdits)
{
    store({"page:company_snapshot"});
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // Cancel has to run first: it leaves the stored favourite in place, so the OK round still has
    // a row to remove.
    for (const char* closeWith : {"Cancel", "OK"}) {
        SCOPED_TRACE(closeWith);
        bool done = false;
        // The coroutine uses the captures of this lambda after its first suspension, so the lambda
        // is kept in a named variable that outlives the task.
        auto run = [&]() -> QCoro::Task<void> {
            co_await showCustomizeFavorites(&window);
            done = true;
        };
        auto task = run();
        ASSERT_TRUE(kbtest::waitUntil([&] { return anyButton("< Remove") != nullptr; }));
        auto* chosen = shown<QListWidget>(window, "favorites-chosen");
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->height(), 340);
        // Item views take mouse input on their viewport, and visualItemRect() is given in viewport
        // coordinates.
        QTest::mouseClick(chosen->viewport(), Qt::LeftButton, {},
                          chosen->visualItemRect(chosen->item(0)).center());
        QTest::mouseClick(anyButton("< Remove"), Qt::LeftButton);
        EXPECT_EQ(chosen->count(), 0);
        QTest::mouseClick(anyButton(closeWith), Qt::LeftButton);
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
        // The finished task is not enough: the dialog must also be gone from the window before the
        // next round searches for its widgets by name.
        ASSERT_TRUE(kbtest::waitUntil(
            [&] { return shown<QWidget>(window, "customize-favorites") == nullptr; }));
        if (QString(closeWith) == "Cancel") {
            EXPECT_EQ(QbFavorites::instance().keys(), QStringList{"page:company_snapshot"});
        }
    }
    // Cancel changed nothing; OK saved the emptied list, in memory and in the store.
    EXPECT_TRUE(QbFavorites::instance().keys().isEmpty());
    EXPECT_EQ(platform::preferences().getStringList("qb_favorites_v1"), QStringList{});
}

} // namespace
