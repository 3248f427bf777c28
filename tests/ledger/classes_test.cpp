// The classes screen: its plain rules (indent, the banner of amounts on no class, the parents a
// class may take), and the screen and its form against the books stand-in's class routes.
#include "ledger_books_fixture.h"

#include "retail/accounting/accounting_page.h"
#include "retail/accounting/classes_screen.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_form.h"
#include "widgets/kit_widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;

namespace {

// Builds a class row. The parent defaults to null, meaning top level, and the depth to undefined,
// meaning that the key is left out, so a null depth can be tested as a case of its own.
QJsonObject cls(int id, const char* name, QJsonValue parent = QJsonValue(),
                QJsonValue depth = QJsonValue::Undefined)
{
    QJsonObject c{{"id", id}, {"name", name}, {"parent_id", parent}, {"status", "active"}};
    if (!depth.isUndefined()) {
        c.insert("depth", depth);
    }
    return c;
}

// Keeps the order of the list, so the comparisons below check the order of the candidates as well.
QList<qint64> idsOf(const QList<RetailClass>& classes)
{
    QList<qint64> out;
    for (const RetailClass& c : classes) {
        out.append(c.id);
    }
    return out;
}

// The indent is four spaces for each level below the first: depth 3 gives 8 and the text "2" gives
// 4. A depth that is missing, null, unreadable or below 1 counts as the top level.
TEST(ClassesRules, EachLevelBelowTheTopIndentsFourSpaces)
{
    struct Case {
        QJsonValue depth;
        int spaces;
    };
    for (const Case& c : {Case{3, 8}, Case{1, 0}, Case{QJsonValue::Undefined, 0},
                          Case{QJsonValue(), 0}, Case{"2", 4}, Case{0, 0}, Case{"deep", 0}}) {
        const QJsonObject row = cls(5, "East", 1, c.depth);
        EXPECT_EQ(classRowName(row), QString(c.spaces, ' ') + "East")
            << c.depth.toVariant().toString().toStdString();
        // Works the depth back from the indent: 8 spaces give 8 / 4 + 1 = 3, and no spaces give 1,
        // also for a row that was sent with depth 0.
        EXPECT_EQ(classDepth(row), c.spaces / 4 + 1);
    }
}

TEST(ClassesRules, TheBannerShowsWhenMoreThanHalfACentIsOnNoClass)
{
    struct Case {
        double income;
        double cost;
        QJsonValue migrated;
        bool shows;
    };
    for (const Case& c : {Case{0.003, -0.002, QJsonValue::Undefined, true},
                          Case{0.002, 0.002, QJsonValue::Undefined, false}, Case{0, 0, true, false},
                          Case{-250, 0, QJsonValue(), true}, Case{1200, 300, false, false}}) {
        QJsonObject data{{"unclassified", QJsonObject{{"income", c.income}, {"cost", c.cost}}}};
        // Undefined means that the key is not sent at all.
        if (!c.migrated.isUndefined()) {
            data.insert("migrated", c.migrated);
        }
        EXPECT_EQ(showsUnclassifiedBanner(data), c.shows) << c.income << " " << c.cost;
    }
    // The amounts keep their signs; a missing object counts as nothing on no class.
    const QJsonObject data{{"unclassified", QJsonObject{{"income", -250}, {"cost", "12.5"}}}};
    // The cost is sent as text and must still be read as 12.5. The check covers the start of the
    // sentence, where the figures are.
    EXPECT_TRUE(unclassifiedText(data).startsWith("On no class: " + RetailFmt::money(-250) +
                                                  " income and " + RetailFmt::money(12.5) +
                                                  " cost. Those figures"));
    EXPECT_FALSE(showsUnclassifiedBanner(QJsonObject{}));
}

// Offering a class itself or anything below it would let a save close a ring in the tree. The rows
// mix parents sent as numbers and as text, since a descendant must be found either way.
TEST(ClassesRules, AClassIsNeverOfferedItselfOrOneOfItsDescendantsAsParent)
{
    // 1 > 2 > 3, 4 at the top, 5 inside 4; 6 has no usable id.
    const QJsonArray classes{cls(1, "Retail"),         cls(2, "East", 1),
                             cls(3, "Dock", "2"),      cls(4, "Wholesale"),
                             cls(5, "Export", 4),      QJsonObject{{"id", "x"}},
                             QJsonValue("not a class")};
    // A new class has no descendants yet, so every row with a usable id is offered; the last two
    // entries are passed over.
    EXPECT_EQ(idsOf(classParentCandidates(classes, std::nullopt)), (QList<qint64>{1, 2, 3, 4, 5}));
    // Leaving out 1 also leaves out 2 and, through it, 3, although 3 does not name 1 as its
    // parent.
    EXPECT_EQ(idsOf(classParentCandidates(classes, 1)), (QList<qint64>{4, 5}));
    EXPECT_EQ(idsOf(classParentCandidates(classes, 2)), (QList<qint64>{1, 4, 5}));
    // Class 3 has nothing below it, so it is the one row left out.
    EXPECT_EQ(idsOf(classParentCandidates(classes, 3)), (QList<qint64>{1, 2, 4, 5}));
    // A loop the books already hold does not hang the walk.
    const QJsonArray looped{cls(7, "A", 8), cls(8, "B", 7), cls(9, "C")};
    // Each of 7 and 8 is the other's parent, so 8 counts as a descendant of 7 and both are left
    // out.
    EXPECT_EQ(idsOf(classParentCandidates(looped, 7)), (QList<qint64>{9}));
}

// Gives the tests a screen that has finished loading and ways to find its table, form and buttons.
// Edits and deletes are started first, answered through the widgets, and waited for last.
class ClassesBooks : public journaltest::JournalBooksTest {
protected:
    // The kept class list is dropped before each test, so that the first screen has nothing from
    // an earlier test to draw and its load starts from the backend.
    void SetUp() override
    {
        JournalBooksTest::SetUp();
        ListCache::invalidate(QStringLiteral("acct_classes"));
    }

    // Returns once the first load is over. The caller owns the screen and can destroy it before
    // opening another one.
    std::unique_ptr<ClassesScreen> openScreen()
    {
        auto screen = std::make_unique<ClassesScreen>(&window);
        screen->resize(900, 600);
        screen->show();
        EXPECT_TRUE(kbtest::waitUntil([&] { return !screen->_loading; }));
        QCoreApplication::processEvents(); // a rebuilt frame is shown on the next turn
        return screen;
    }

    // Looked up again on each call, because a load can replace the table. The result is null while
    // no table is shown.
    RDataTable* tableWidget(ClassesScreen& screen)
    {
        QCoreApplication::processEvents(); // a rebuilt frame is shown on the next turn
        return shown<RDataTable>(&screen, QStringLiteral("classesTable"));
    }

    const RDataTableOptions& table(ClassesScreen& screen)
    {
        RDataTable* t = tableWidget(screen);
        EXPECT_NE(t, nullptr);
        // A reference is returned, so there must be an object that outlives the call even when no
        // table is found. That case has already been recorded as a failure.
        static const RDataTableOptions none;
        return t ? t->options() : none;
    }

    // The Class cells on screen; none while the table is not shown (a load without a copy).
    QStringList classNames(ClassesScreen& screen)
    {
        QStringList out;
        // A missing table is not a failure here, unlike in the method above, because tests poll
        // this method while a reload is running.
        if (RDataTable* t = tableWidget(screen)) {
            for (const RRow& r : t->options().rows) {
                out.append(r.cells.at(0).text);
            }
        }
        return out;
    }

    // The form appears some time after the edit is started, so this polls for it and returns null
    // if it does not come up in time.
    _ClassForm* openForm()
    {
        _ClassForm* form = nullptr;
        kbtest::waitUntil([&] {
            form = shown<_ClassForm>(&window);
            return form != nullptr;
        });
        return form;
    }

    // Finds a button by the words on it, as a user would. Hidden buttons are passed over, and
    // those without a label widget are skipped before their text is read. The first match wins.
    KitButton* buttonLabelled(const QString& label)
    {
        KitButton* found = nullptr;
        kbtest::waitUntil([&] {
            for (KitButton* b : window.findChildren<KitButton*>()) {
                if (b->isVisible() && b->labelWidget() && b->labelWidget()->text() == label) {
                    found = b;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Looks once and does not wait, so it has to be called when the dialog is already up, for
    // instance after one of its buttons has been found.
    bool showsTitle(const QString& text)
    {
        for (ThemedLabel* l : window.findChildren<ThemedLabel*>(QStringLiteral("kb_alert_title"))) {
            if (l->styledText() == text) {
                return true;
            }
        }
        return false;
    }
};

// The first load leaves closed classes out, and the toggle has to fetch the list again, because
// the closed ones are not in the data already held.
TEST_F(ClassesBooks, ShowClosedAsksForClosedClassesAndTheButtonThenReadsHideClosed)
{
    // A successful load drops the pickers' kept list.
    RetailClasses::cached() = QList<RetailClass>{};
    auto screen = openScreen();
    // The kept list was set to an empty list, which still counts as a value. Having no value now
    // proves that the load dropped it.
    EXPECT_FALSE(RetailClasses::cached().has_value());
    // The count is asserted before the first entry is taken, and the empty query shows that
    // nothing about closed classes was asked.
    ASSERT_EQ(backend->exchanges("accounting/classes").size(), 1);
    EXPECT_TRUE(backend->exchanges("accounting/classes").first().query.isEmpty());
    EXPECT_EQ(screen->toggleButton()->text(), "Show closed");
    EXPECT_EQ(classNames(*screen), (QStringList{"Retail", "    East", "Wholesale"}));
    // Only the top level is bold.
    EXPECT_TRUE(table(*screen).rows.at(0).cells.at(0).strong);
    EXPECT_FALSE(table(*screen).rows.at(1).cells.at(0).strong);
    auto* frame = qobject_cast<AccountingPage*>(screen->frame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->subtitleLabel()->toolTip(), "3 class(es)");

    screen->toggleButton()->click();
    // Two waits are needed: a request is on record before its answer has been drawn, so the fourth
    // row can come later than the second request.
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return backend->exchanges("accounting/classes").size() == 2; }));
    ASSERT_TRUE(kbtest::waitUntil([&] { return classNames(*screen).size() == 4; }));
    const QUrlQuery query(backend->exchanges("accounting/classes").last().query);
    EXPECT_EQ(query.queryItemValue("include_closed"), "1");
    EXPECT_EQ(screen->toggleButton()->text(), "Hide closed");
    // Taken as a copy, so it stays valid if the table is rebuilt while the checks below run.
    const RRow events = table(*screen).rows.at(3);
    EXPECT_EQ(events.cells.at(0).text, "Events");
    EXPECT_TRUE(events.dimmed);
    EXPECT_EQ(events.cells.at(5).text, "Closed");
    EXPECT_EQ(table(*screen).rows.at(0).cells.at(5).text, "Active");
}

// Opens the screen three times with different figures. The first two screens live in their own
// blocks, so each is gone before the figures change for the next.
TEST_F(ClassesBooks, TheUnclassifiedBannerAndTheBooksNotSetUpForClasses)
{
    backend->setUnclassified(0.003, -0.002);
    {
        auto screen = openScreen();
        ASSERT_NE(screen->unclassifiedBanner(), nullptr);
        EXPECT_TRUE(screen->unclassifiedBanner()->isVisibleTo(screen.get()));
    }
    backend->setUnclassified(0.002, 0.002);
    // Without this the next screen could start from the list kept for the previous figures.
    ListCache::invalidate(QStringLiteral("acct_classes"));
    {
        auto screen = openScreen();
        EXPECT_EQ(screen->unclassifiedBanner(), nullptr);
    }
    // Not set up: no banner whatever the figures, its own subtitle and empty text.
    backend->setUnclassified(500, 20);
    // The amounts of 500 and 20 are far above the limit, so it is the missing setup alone that
    // keeps the banner away.
    backend->setClassesMigrated(false);
    ListCache::invalidate(QStringLiteral("acct_classes"));
    auto screen = openScreen();
    EXPECT_EQ(screen->unclassifiedBanner(), nullptr);
    auto* frame = qobject_cast<AccountingPage*>(screen->frame());
    EXPECT_EQ(frame->subtitleLabel()->toolTip(), "Not set up on this server yet");
    EXPECT_EQ(table(*screen).emptyText, "This server has not been updated for classes.");
}

// Goes through the form twice: first with a name that is blank once trimmed, which must send
// nothing, then with one that must be saved.
TEST_F(ClassesBooks, ANewTopClassIsPostedTrimmedWithParentZeroAndTheListReloads)
{
    auto screen = openScreen();
    // Started without waiting, since the edit ends when the form is answered, and that happens
    // further down.
    auto editing = screen->_edit(std::nullopt);
    _ClassForm* form = openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), "New class");
    // A name of spaces only: "Save" does nothing and the form stays.
    form->nameField()->setText("   ");
    buttonLabelled("Save")->click();
    // That nothing happens cannot be polled for, so the test gives a wrong save some time to show
    // itself before it looks.
    QTest::qWait(50);
    EXPECT_NE(shown<_ClassForm>(&window), nullptr);
    // The one request is the screen's own load.
    EXPECT_EQ(backend->exchanges("accounting/classes").size(), 1);

    form->nameField()->setText("  Online ");
    form->codeField()->setText(" ON ");
    form->noteField()->setText("   ");
    buttonLabelled("Save")->click();
    kbtest::wait(std::move(editing));
    const auto posts = backend->exchanges("accounting/classes");
    // Entry 0 is the load and entry 1 the save. There may be a third, the reload, so the count is
    // checked as a minimum.
    ASSERT_GE(posts.size(), 2);
    EXPECT_EQ(posts.at(1).method, "POST");
    // The whole body is compared, so an extra key would fail too. Having no parent is sent as 0
    // and not as null, and a note of spaces becomes an empty text instead of being left out.
    EXPECT_EQ(QJsonDocument::fromJson(posts.at(1).body).object(), (QJsonObject{{"name", "Online"},
                                                                               {"code", "ON"},
                                                                               {"status", "active"},
                                                                               {"note", ""},
                                                                               {"parent_id", 0}}));
    EXPECT_EQ(snackText(), "Saved.");
    // The reload may still be under way when the edit ends, so the new name is waited for.
    ASSERT_TRUE(kbtest::waitUntil([&] { return classNames(*screen).contains("Online"); }));
}

// Calls the API directly, without a form, to check the route and the ids it accepts.
TEST_F(ClassesBooks, EditingPutsToTheClassesOwnPathAndAnIdThatIsNotPositiveSendsNothing)
{
    const auto r = kbtest::wait(api().saveAccountingClass("", 12, "Dock", "", 3, "closed"));
    EXPECT_FALSE(r.ok()); // the stand-in has no class 12
    // The request is recorded even though the backend refused it, so its path, method and body can
    // still be checked.
    const auto sent = backend->exchanges("accounting/classes/12");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().method, "PUT");
    EXPECT_EQ(QJsonDocument::fromJson(sent.first().body).object()["parent_id"], QJsonValue(3));

    // The record is emptied first, so that any request from the next two calls would stand out.
    backend->clearExchanges();
    // Both calls must come back as failures and not as a quiet success, while nothing reaches the
    // backend.
    EXPECT_FALSE(kbtest::wait(api().saveAccountingClass("", 0, "Dock", "", {}, "active")).ok());
    EXPECT_FALSE(kbtest::wait(api().deleteAccountingClass(-3)).ok());
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

// The forms are built straight from rows, so what they offer and return can be checked without
// opening the screen or sending a request.
TEST_F(ClassesBooks, TheFormOffersParentsWithoutTheClassAndItsSubClassesAndSwitchesStatus)
{
    const QJsonArray classes{cls(1, "Retail"), cls(2, "East", 1), cls(3, "Wholesale")};
    _ClassForm retail(classes[0].toObject(), classes);
    EXPECT_EQ(retail.title(), "Edit class");
    ASSERT_NE(retail.parentPicker(), nullptr);
    QStringList offered;
    // Retail is the class being edited and East lies inside it, so Wholesale is the one class
    // left, after the entry for the top level.
    for (int i = 0; i < retail.parentPicker()->box()->count(); ++i) {
        offered.append(retail.parentPicker()->box()->itemText(i));
    }
    EXPECT_EQ(offered, (QStringList{"Top level — not inside another class", "Wholesale"}));

    // The only class: no parent to offer, so no picker.
    _ClassForm alone(classes[0].toObject(), QJsonArray{classes[0]});
    // The picker is left out altogether, so code that uses it has to allow for null.
    EXPECT_EQ(alone.parentPicker(), nullptr);

    // The switch names the status and sets it.
    _ClassForm east(classes[1].toObject(), classes);
    EXPECT_EQ(east.parentId(), 1);
    EXPECT_EQ(east.activeSwitch()->labelText()->text(), "Active");
    EXPECT_EQ(east.activeSwitch()->helpText()->text(), "Offered on documents.");
    // Clicks the box itself, so the check also covers the link from the box to the status and to
    // both texts.
    east.activeSwitch()->box()->click();
    EXPECT_EQ(east.status(), "closed");
    EXPECT_EQ(east.activeSwitch()->labelText()->text(), "Closed");
    EXPECT_TRUE(east.activeSwitch()->helpText()->text().startsWith("Off the pickers."));
    // The result is optional and is asserted before it is read. Changing the status must leave the
    // parent as it was.
    const std::optional<ClassFormResult> r = east.result();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "closed");
    EXPECT_EQ(r->parentId, 1);
}

// A class in use cannot be deleted. The refusal has to reach the user in the server's words, and
// the list is left alone because nothing has changed.
TEST_F(ClassesBooks, ARefusedDeleteShowsTheServersMessageAndLeavesTheList)
{
    auto screen = openScreen();
    // The row is written by hand; its id and name match the Retail class in the books.
    auto deleting = screen->_delete(cls(1, "Retail"));
    KitButton* confirm = buttonLabelled("Delete");
    ASSERT_NE(confirm, nullptr);
    // Finding the button has already waited for the dialog, so the title can be checked at once.
    EXPECT_TRUE(showsTitle("Delete \"Retail\"?"));
    confirm->click();
    kbtest::wait(std::move(deleting));
    EXPECT_EQ(snackText(), "\"Retail\" has been used. Close it instead.");
    EXPECT_EQ(backend->exchanges("accounting/classes").size(), 1); // not reloaded

    // Cancel sends nothing.
    backend->clearExchanges();
    // The same dialog answered the other way: the delete must still come to an end, but without a
    // request.
    auto cancelled = screen->_delete(cls(3, "Wholesale"));
    buttonLabelled("Cancel")->click();
    kbtest::wait(std::move(cancelled));
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

// The counterpart of the refused delete: here the request goes through and the row has to leave
// the list.
TEST_F(ClassesBooks, AnUnusedClassIsDeletedAndTheListReloads)
{
    // Class 3 is given zero figures before the screen opens, so that the backend takes it as
    // unused and accepts the delete.
    backend->setClassFigures(1, 3, 0, 0);
    auto screen = openScreen();
    auto deleting = screen->_delete(cls(3, "Wholesale"));
    buttonLabelled("Delete")->click();
    kbtest::wait(std::move(deleting));
    EXPECT_EQ(snackText(), "Deleted.");
    EXPECT_EQ(backend->exchanges("accounting/classes/3").first().method, "DELETE");
    EXPECT_FALSE(classNames(*screen).contains("Wholesale"));
}

// The right is checked before the form is built. A user without it gets a permission prompt, and
// cancelling that ends the edit.
TEST_F(ClassesBooks, WithoutTheRightTheFormNeverOpens)
{
    // The sign-in comes before the screen is opened, so that all that follows runs as this user.
    signInAs(QStringLiteral("helper@demo.test")); // a role without permission rows
    auto screen = openScreen();
    auto editing = screen->_edit(std::nullopt);
    KitButton* cancel = nullptr;
    // The edit is held up by the prompt, so the test waits for its cancel button to be visible
    // before it can go on.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        cancel = window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"));
        return cancel != nullptr && cancel->isVisible();
    }));
    cancel->click();
    kbtest::wait(std::move(editing));
    EXPECT_EQ(shown<_ClassForm>(&window), nullptr);
    // The list load is still the one request to this route, so the cancelled edit has neither
    // saved nor reloaded anything.
    EXPECT_EQ(backend->exchanges("accounting/classes").size(), 1);
}

// The first load succeeds and fills the kept list. The second fails, and the screen has to go on
// showing the old rows while marking them as stale.
TEST_F(ClassesBooks, AFailedRefreshKeepsTheCachedListUnderTheStaleBanner)
{
    auto screen = openScreen();
    // Set after the screen has opened, since otherwise the first load would fail and there would
    // be no rows to keep.
    backend->setAnswer("accounting/classes", Answer::json(500, QJsonObject{{"msg", "Down"}}));
    kbtest::wait(screen->_load());
    EXPECT_TRUE(screen->_stale);
    auto* frame = qobject_cast<AccountingPage*>(screen->frame());
    ASSERT_NE(frame->staleBanner(), nullptr);
    // The three classes of the first load are still drawn, not an empty table.
    EXPECT_EQ(classNames(*screen).size(), 3);
}

} // namespace
