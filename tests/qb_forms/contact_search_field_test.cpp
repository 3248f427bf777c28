// The name field driven with real keys, presses and focus changes, over rows a test hands it.
#include "../dialog/dialog_fixture.h"
#include "retail/accounting/qb_forms/contact_search_field.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/r_wide_autocomplete.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Drives the contact search field through a real window with key presses, mouse presses and focus
// changes. A test hook replaces the field's database read with four fixed rows, and the fixture
// records the SQL asked for, the contacts picked and the number of clears. Each test builds the
// field above a plain text box, waits for the rows, gives the field the focus and then types;
// where the focus lands afterwards shows whether the field moved on. One row has an id that is not
// an integer, so it can be listed but not picked.
QList<QJsonObject> demoRows()
{
    return {
        QJsonObject{{"id", 2}, {"name", "Avery Chen"}, {"type", "supplier"}},
        QJsonObject{{"id", 3}, {"name", "Bo Lin"}, {"type", "supplier"}},
        QJsonObject{{"id", "x"}, {"name", "Broken Id"}, {"type", "supplier"}},
        QJsonObject{{"id", 9},
                    {"name", "Priya Nair"},
                    {"supplier_business_name", "Harbourview Catering"},
                    {"type", "both"}},
    };
}

class ContactFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook is static and its lambda holds this fixture's pointer, so it has to be
        // installed before a field is made and removed before the fixture goes away.
        ContactSearchField::setRowSourceForTest([this](QString sql) -> QCoro::Task<QList<QJsonObject>> {
            sqls << sql;
            const QList<QJsonObject> rows = demoRows();
            co_return rows;
        });
    }
    void TearDown() override
    {
        // The field goes first, while its row source is still in place; then the hook is emptied
        // so that no later test calls into a destroyed fixture.
        drop();
        ContactSearchField::setRowSourceForTest({});
    }

    void drop()
    {
        // Option lists and dialogs live in the overlay layer and not under the holder, so they are
        // closed before the widgets that opened them are deleted.
        OverlayLayer::of(&w.window)->closeAll();
        // Deleting the holder deletes the field and the box with it, which is why the two plain
        // pointers are set to null. The QPointer clears itself, so a second call, as in TearDown
        // after a test's own drop, deletes nothing.
        delete holder;
        field = nullptr;
        next = nullptr;
        kbtest::processEvents();
    }

    // The field above a plain box that takes the focus next.
    void make(std::optional<PickedContact> contact, bool withCleared)
    {
        ContactSearchField::Params p;
        p.contact = contact;
        p.onPicked = [this](const PickedContact& c) { picks << c; };
        // The callback is set only on request, because the field behaves differently without one:
        // it then puts the old name back instead of clearing.
        if (withCleared) {
            p.onCleared = [this] { ++cleared; };
        }
        p.showBalance = true;
        holder = new QWidget(&w.window);
        holder->resize(w.window.size());
        field = new ContactSearchField(p);
        next = new QLineEdit;
        next->setObjectName("next");
        auto* col = new QVBoxLayout(holder);
        col->addWidget(field);
        col->addWidget(next);
        col->addStretch(1);
        holder->show();
        // The rows arrive from a coroutine, so the field is ready for typing only once they are
        // there.
        ASSERT_TRUE(kbtest::waitUntil([&] { return !field->rows().isEmpty(); }));
    }

    void focusField()
    {
        // Waiting for the open list matters: keys sent earlier could reach the field before it has
        // options to act on.
        field->field()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(kbtest::waitUntil([&] { return field->autocomplete()->optionsShowing(); }));
    }

    dialogtest::TestWindow w;
    // The holder is a child of the window declared above it. Members are destroyed in reverse
    // order, so the window outlives this pointer.
    QPointer<QWidget> holder;
    ContactSearchField* field = nullptr;
    QLineEdit* next = nullptr;
    QList<PickedContact> picks;
    int cleared = 0;
    QStringList sqls;
};

TEST_F(ContactFieldTest, OneReadOfSuppliersAndThePickMovesOn)
{
    make(std::nullopt, false);
    ASSERT_EQ(sqls.size(), 1);
    EXPECT_TRUE(sqls.first().contains("type IN ('supplier', 'both')"));
    EXPECT_EQ(field->field()->placeholderText(), "Search supplier…");
    focusField();
    QTest::keyClicks(field->field(), "harbour");
    // Two options are the one match and the new-name entry after it; Enter takes the first.
    ASSERT_TRUE(kbtest::waitUntil([&] { return field->autocomplete()->options().size() == 2; }));
    QTest::keyClick(field->field(), Qt::Key_Return);
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks.first().id, 9);
    // The pick carries the business name as its label, while the attached row still holds the
    // person's own name.
    EXPECT_EQ(picks.first().name, "Harbourview Catering");
    EXPECT_EQ(picks.first().row.value("name").toString(), "Priya Nair");
    EXPECT_EQ(field->field()->text(), "Harbourview Catering");
    EXPECT_TRUE(next->hasFocus());
    // Under the field: the chosen supplier's balance and the edit link.
    EXPECT_TRUE(field->editLink()->isVisible());
    EXPECT_EQ(field->editLink()->text(), "Edit vendor");
}

TEST_F(ContactFieldTest, FocusingTheChosenNameListsItFirstOnceTheNamesHaveLoaded)
{
    make(PickedContact{9, "Harbourview Catering", {}}, false);
    focusField();
    const auto options = field->autocomplete()->options();
    // All four rows are offered, including the one with the unusable id, and the new-name entry
    // makes five. The chosen contact moves to the front from its last place in the source.
    ASSERT_EQ(options.size(), 5);
    EXPECT_EQ(options.first().value("id"), 9);
    EXPECT_TRUE(contact_search::isNewNameOption(options.last()));
}

TEST_F(ContactFieldTest, TabNeverPicksAndTheTextFallsBack)
{
    make(PickedContact{2, "Avery Chen", {}}, true);
    focusField();
    // "Bo" matches Bo Lin, so there is something Tab could have picked. Leaving must drop the
    // unfinished text and show the chosen name again.
    QTest::keyClicks(field->field(), "Bo");
    QTest::keyClick(field->field(), Qt::Key_Tab);
    EXPECT_TRUE(picks.isEmpty());
    EXPECT_EQ(field->field()->text(), "Avery Chen");
    EXPECT_EQ(cleared, 0);
}

TEST_F(ContactFieldTest, LeavingAnEmptiedFieldClearsOnlyWithOnCleared)
{
    // Both settings run in one test, so the widgets are dropped and the counter set back to 0 at
    // the end of each round.
    for (const bool withCleared : {true, false}) {
        SCOPED_TRACE(withCleared);
        make(PickedContact{2, "Avery Chen", {}}, withCleared);
        focusField();
        field->field()->clear();
        next->setFocus(Qt::TabFocusReason);
        kbtest::processEvents();
        EXPECT_EQ(cleared, withCleared ? 1 : 0);
        EXPECT_EQ(field->field()->text(), withCleared ? "" : "Avery Chen");
        drop();
        cleared = 0;
    }
}

TEST_F(ContactFieldTest, EnterOnAnEmptyBoxMovesOnWithoutAddingAName)
{
    make(std::nullopt, false);
    focusField();
    // In an empty box with no contact the new-name entry is the first option, so Enter must be
    // kept from taking it and opening a dialog.
    QTest::keyClick(field->field(), Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_TRUE(picks.isEmpty());
    EXPECT_EQ(OverlayLayer::of(&w.window)->top(), nullptr); // no dialog opened
}

TEST_F(ContactFieldTest, AnUnmatchedTextWithEnterOpensTheNewNameFlowWithAnEmptyName)
{
    make(std::nullopt, false);
    focusField();
    QTest::keyClicks(field->field(), "Nobody Here");
    // One option means that no row matched and only the new-name entry is left, which makes it the
    // one Enter takes.
    ASSERT_TRUE(kbtest::waitUntil([&] { return field->autocomplete()->options().size() == 1; }));
    QTest::keyClick(field->field(), Qt::Key_Return);
    QLineEdit* name = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The dialog opens some time after the key press, so both the content and the box inside
        // it are looked up again on each poll.
        name = w.content() ? dialogtest::findNamed<QLineEdit>(w.content(), "contactName") : nullptr;
        return name != nullptr;
    }));
    // The typed text is not carried over as the new name, and the search box is emptied too.
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(field->field()->text(), "");
    // The dialog taking the focus clears nothing, and cancelling it changes nothing.
    OverlayLayer::of(&w.window)->closeAll();
    kbtest::processEvents();
    EXPECT_TRUE(picks.isEmpty());
    EXPECT_EQ(cleared, 0);
}

TEST_F(ContactFieldTest, APrimaryPressPicksOnceAndARowWithoutAnIntegerIdIsNotPicked)
{
    make(std::nullopt, false);
    focusField();
    QTest::keyClicks(field->field(), "Broken");
    ASSERT_TRUE(kbtest::waitUntil([&] { return field->autocomplete()->options().size() == 2; }));
    auto tiles = field->autocomplete()->optionsView()->findChildren<ContactOptionTile*>();
    // There are two options but just one contact tile, because the new-name entry is not drawn as
    // a ContactOptionTile.
    ASSERT_EQ(tiles.size(), 1);
    QTest::mouseClick(tiles.first(), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_TRUE(picks.isEmpty());

    field->field()->selectAll();
    QTest::keyClicks(field->field(), "Lin");
    ASSERT_TRUE(kbtest::waitUntil([&] {
        tiles = field->autocomplete()->optionsView()->findChildren<ContactOptionTile*>();
        // The tile count alone proves nothing, since the earlier list also had one tile. Waiting
        // for id 3 as well makes sure the list belongs to the new text.
        return tiles.size() == 1 && field->autocomplete()->options().first().value("id") == 3;
    }));
    // The pick happens on the press and may close the list, deleting the tile. The guarded pointer
    // lets the release be sent only if the tile still exists, and the release must not pick again.
    QPointer<ContactOptionTile> tile(tiles.first());
    QTest::mousePress(tile, Qt::LeftButton);
    ASSERT_EQ(picks.size(), 1);
    if (tile) {
        QTest::mouseRelease(tile, Qt::LeftButton);
    }
    kbtest::processEvents();
    EXPECT_EQ(picks.size(), 1);
    EXPECT_EQ(picks.first().id, 3);
}

TEST_F(ContactFieldTest, TheFormHandingBackOrChangingTheContact)
{
    make(std::nullopt, false);
    focusField();
    QTest::keyClicks(field->field(), "Avery");
    ASSERT_TRUE(kbtest::waitUntil([&] { return field->autocomplete()->options().size() == 2; }));
    QTest::keyClick(field->field(), Qt::Key_Return);
    ASSERT_EQ(picks.size(), 1);
    // The form catches up: the echo goes, the text stays.
    field->setContact(picks.first());
    EXPECT_FALSE(field->localChoice());
    EXPECT_EQ(field->field()->text(), "Avery Chen");

    // The form changes the contact while the user types something else: the typing stays.
    focusField();
    // The field has the focus, so a new contact from the form must not overwrite the half-typed
    // text; it shows once the focus leaves.
    field->field()->setText("Pri");
    field->setContact(PickedContact{3, "Bo Lin", {}});
    EXPECT_EQ(field->field()->text(), "Pri");
    // Without the focus the text follows the form.
    next->setFocus();
    kbtest::processEvents();
    EXPECT_EQ(field->field()->text(), "Bo Lin");
    // Taking the contact away empties the text and hides the edit link, as there is nobody left to
    // edit.
    field->setContact(std::nullopt);
    EXPECT_EQ(field->field()->text(), "");
    EXPECT_FALSE(field->editLink()->isVisible());
}

} // namespace
