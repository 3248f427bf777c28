// The journal name picker: what it lists for a query, its local read, its remote search against
// the books stand-in (pause, both kinds, latest query wins) and what a choice answers.
#include "../retail/books_fixture.h"
#include "books_backend/books_catalogue.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/journal_name_picker.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace journal_name_picker;

namespace {

// The id is a QJsonValue so that a row can carry a number, a string or null; the cases below rely
// on all three.
QJsonObject contact(const QJsonValue& id, const QString& name, const QString& type,
                    const QString& mobile = {}, const QString& company = {})
{
    return {{"id", id}, {"name", name}, {"type", type}, {"mobile", mobile},
            {"supplier_business_name", company}};
}

QStringList ids(const QList<QJsonObject>& rows)
{
    QStringList out;
    for (const QJsonObject& r : rows) {
        // Goes through _idText, so the number 2 and the string "2" compare as the same id.
        out << _idText(r);
    }
    return out;
}

// ---- The rules without a display

TEST(JournalNameResults, LocalMatchesThenRemoteNotAlreadyListed)
{
    const QList<QJsonObject> local{contact(2, "Bert Hale", "supplier", "", "Acme Ltd"),
                                   contact(1, "Ada Byron", "customer", "555-1234"),
                                   contact(QJsonValue(), "Ada Noid", "customer")};
    const QList<QJsonObject> remote{contact("2", "Bert Hale", "supplier"),
                                    contact(9, "Acme Remote", "both")};
    // Local rows are filtered by the query, remote ones are taken as they come: "zzz" matches
    // nothing locally and still lists 2 and 9. "Ada Noid" matches "ADA" by name but has no id, so
    // it is left out.
    const QList<std::pair<const char*, QStringList>> cases{
        {"", {"2", "1", "9"}},        // every local row with an id, the remote 2 not repeated
        {"  ADA ", {"1", "2", "9"}},  // trimmed, any case; the remote 2 now comes from the books
        {"5551234", {"1", "2", "9"}}, // a phone typed without the dash it is stored with
        {"acme", {"2", "9"}},         // by company name
        {"zzz", {"2", "9"}},
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(ids(_results(local, remote, query)), expected) << query;
    }
}

TEST(JournalNameResults, RemoteAnswersMergeByIdCustomersFirst)
{
    const QList<QJsonObject> customers{contact(4, "Both Co", "both"), contact(5, "Cara", "customer"),
                                       contact("", "Blank id", "customer")};
    const QList<QJsonObject> suppliers{contact(7, "Sup", "supplier"),
                                       contact(4, "Both Co (as supplier)", "both")};
    // Customers go in first: 4 and 5, with the blank id dropped. The suppliers then add 7, while 4
    // is already there, which gives 4, 5, 7.
    const QList<QJsonObject> merged = _remoteRows(customers, suppliers);
    EXPECT_EQ(ids(merged), QStringList({"4", "5", "7"}));
    // The row met twice keeps its first place and takes the later row.
    EXPECT_EQ(merged.at(0).value("name").toString(), "Both Co (as supplier)");
    // A failed answer contributes nothing; the other still counts.
    EXPECT_EQ(ids(_remoteRows(std::nullopt, suppliers)), QStringList({"7", "4"}));
}

TEST(JournalNameResults, TitleAndSubtitle)
{
    // The name is trimmed before it is compared with the company, so a company equal to the name
    // is not shown twice.
    EXPECT_EQ(_title(contact(1, " Ada ", "customer", "", "Ada")), "Ada");
    EXPECT_EQ(_title(contact(1, "Ada", "customer", "", " Byron Ltd ")), "Ada  \u00b7  Byron Ltd");
    EXPECT_EQ(_subtitle(contact(1, "Ada", "both", "555-1234")), "Both  \u00b7  555-1234");
    EXPECT_EQ(_subtitle(contact(1, "Ada", "supplier", "  ")), "Supplier");
    EXPECT_EQ(_subtitle(contact(1, "Ada", "lead", "555")), "555");
    // An id that is not a number gives 0, the same id that the answer for Nobody carries.
    EXPECT_EQ(_idOf(contact("x1", "Ada", "customer")), 0);
    EXPECT_EQ(_idOf(contact("12", "Ada", "customer")), 12);
}

// ---- The dialog over the till's database and the books stand-in

class NamePickerTest : public retailtest::BooksTest {
protected:
    // The window must be on screen before a dialog is laid over it and clicked. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        window.resize(900, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The dialog goes before the overlays and the base fixture it works with. It is null in tests
    // that open the picker through openPicker(), and deleting null does nothing.
    void TearDown() override
    {
        delete dialog;
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        retailtest::BooksTest::TearDown();
    }

    void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(sql, args));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
    // The two optional values stay QVariants so that a row can hold no value, an empty string or
    // the word "null", which the list test tells apart from a real date.
    void localContact(int id, int business, const QString& type, const QString& name,
                      const QVariant& deletedAt = {}, const QVariant& status = {})
    {
        exec("INSERT INTO contacts (id, business_id, type, name, deleted_at, contact_status) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {id, business, type, name, deletedAt, status});
    }
    int standInContact(const QString& name, const QString& type)
    {
        return backend->catalogue().addContact({{"name", name}, {"type", type}}).value("id").toInt();
    }

    void open(std::optional<qint64> current = {})
    {
        dialog = new _NamePickerDialog(current, 2, &window);
        dialog->setOnDone([this](std::optional<JournalName> a) { answers << a; });
        dialog->show();
        ASSERT_TRUE(kbtest::waitUntil([this] { return !dialog->loading(); }));
    }
    void type(const QString& text) { dialog->queryField()->setText(text); }
    // Moves the test clock, on which the pause before a search runs, and then handles the events
    // that have become due.
    void settle(std::chrono::milliseconds ms)
    {
        kbtest::clock().advance(ms);
        QCoreApplication::processEvents();
    }
    QStringList shownNames() const
    {
        QStringList out;
        for (const QJsonObject& r : dialog->results()) {
            out << r.value("name").toString();
        }
        return out;
    }

    QWidget window;
    _NamePickerDialog* dialog = nullptr;
    // One entry for each call of the done callback, so a test can also see that a choice answered
    // just once.
    QList<std::optional<JournalName>> answers;
};

TEST_F(NamePickerTest, ListsTheBusinessActiveCustomersAndSuppliersByName)
{
    // Business 1 is the one listed, in name order without regard to case, so Alice precedes bob. A
    // deletion date hides Eve, but "null" and an empty string in that column count as not deleted,
    // which keeps Fay and Ivy. Status "inactive" hides Gus, while a row without a status stays.
    localContact(1, 1, "customer", "bob");
    localContact(2, 1, "supplier", "Alice");
    localContact(3, 1, "both", "carl");
    localContact(4, 2, "customer", "Dan (other business)");
    localContact(5, 1, "customer", "Eve (deleted)", "2024-01-01 10:00:00");
    localContact(6, 1, "customer", "Fay", "null");
    localContact(7, 1, "customer", "Gus (inactive)", {}, "inactive");
    localContact(8, 1, "lead", "Hal (not a customer)");
    localContact(9, 1, "customer", "Ivy", "", "active");
    open();
    EXPECT_EQ(shownNames(), QStringList({"Alice", "bob", "carl", "Fay", "Ivy"}));
    QStringList subtitles;
    for (QLabel* l : dialog->findChildren<QLabel*>("journal_name_subtitle")) {
        subtitles << l->text();
    }
    EXPECT_TRUE(subtitles.contains("Both")) << subtitles.join('|').toStdString();
    // Two characters filter the local list at once and ask the books nothing.
    type("al");
    EXPECT_EQ(shownNames(), QStringList({"Alice"}));
    // Well past the 350 ms pause, so a search that was due would have gone out by now.
    settle(1000ms);
    EXPECT_TRUE(backend->contactSearches().isEmpty());
}

TEST_F(NamePickerTest, AThirdCharacterSearchesBothKindsOnceAfterThePause)
{
    const int both = standInContact("Quillon Both", "both");
    standInContact("Quillon Supply", "supplier");
    open();
    type("qu");
    settle(1000ms);
    EXPECT_TRUE(backend->contactSearches().isEmpty());
    type("qui");
    // 349 ms and then 1 ms more pin the pause at exactly 350 ms after the last change.
    settle(349ms);
    EXPECT_TRUE(backend->contactSearches().isEmpty());
    settle(1ms);
    ASSERT_TRUE(kbtest::waitUntil([this] { return backend->contactSearches().size() == 2; }));
    QStringList types;
    for (const QUrlQuery& q : backend->contactSearches()) {
        types << q.queryItemValue("type");
        for (const char* key : {"name", "biz_name", "mobile_num"}) {
            EXPECT_EQ(q.queryItemValue(key), "qui") << key;
        }
        EXPECT_EQ(q.queryItemValue("per_page"), "20");
    }
    types.sort();
    EXPECT_EQ(types, QStringList({"customer", "supplier"}));
    ASSERT_TRUE(kbtest::waitUntil([this] { return !dialog->searching(); }));
    // The contact of both kinds came in both answers and is listed once.
    EXPECT_EQ(shownNames(), QStringList({"Quillon Both", "Quillon Supply"}));
    EXPECT_EQ(_idOf(dialog->results().first()), both);

    // Falling below three characters drops the remote rows at once, without waiting for the pause.
    // There are no local contacts here, so the list is empty and the label for no match appears.
    type("qu");
    EXPECT_TRUE(dialog->remoteMatches().isEmpty());
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_NE(dialog->findChild<QLabel*>("journal_name_none"), nullptr);
    settle(1000ms);
    EXPECT_EQ(backend->contactSearches().size(), 2);
}

TEST_F(NamePickerTest, AnOverTakenSearchDoesNotReplaceTheLatest)
{
    standInContact("Quillon Both", "both");
    standInContact("Quillon Supply", "supplier");
    // Only answers to this text are held back, for 600 ms, so the later query can finish first;
    // the 900 ms wait below outlasts them.
    backend->setContactSearchDelayFor("qui", 600);
    open();
    type("qui");
    settle(350ms);
    // Both requests for "qui" must be out before the text changes; otherwise the new text would
    // just restart the pause and there would be no overtaken search.
    ASSERT_TRUE(kbtest::waitUntil([this] { return backend->contactSearches().size() == 2; }));
    type("quillon s");
    settle(350ms);
    ASSERT_TRUE(kbtest::waitUntil([this] { return !dialog->searching(); }));
    EXPECT_EQ(shownNames(), QStringList({"Quillon Supply"}));
    // The slow answers to "qui" arrive afterwards and change nothing.
    QTest::qWait(900);
    EXPECT_EQ(dialog->lastRemoteQuery(), "quillon s");
    EXPECT_EQ(shownNames(), QStringList({"Quillon Supply"}));
}

TEST_F(NamePickerTest, ChoicesAnswerTheNameAsStoredOrNobody)
{
    localContact(3, 1, "customer", "  Ada Spaced ");
    localContact(4, 1, "supplier", "Bo");
    open(4);
    const auto marks = [this] {
        QList<bool> out;
        for (QRadioButton* r : dialog->findChildren<QRadioButton*>("journal_name_mark")) {
            out << r->isChecked();
        }
        return out;
    };
    // Nobody row first, then Ada, then Bo: the line's contact is marked, not "Nobody".
    EXPECT_EQ(marks(), QList<bool>({false, false, true}));
    // resultRows() leaves out the Nobody row, so index 0 is Ada although her mark is the second.
    QTest::mouseClick(dialog->resultRows().at(0), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(answers.at(0).has_value());
    EXPECT_EQ(answers.at(0)->id, 3);
    // The stored name is answered with its spaces, though _title trims it for display.
    EXPECT_EQ(answers.at(0)->name, "  Ada Spaced ");
}

struct Shown {
    // A cancelled picker also leaves answer empty, so done is what tells that the call has
    // returned.
    bool done = false;
    std::optional<JournalName> answer;
};

_NamePickerDialog* openPicker(QWidget& window, Shown& shown, std::optional<qint64> current)
{
    // The picker returns only after a choice, so it runs as a coroutine while the test clicks. It
    // writes to shown by reference, and the caller must keep that alive until done is set.
    diagnostics::safeRun([&window, &shown, current]() -> QCoro::Task<void> {
        shown.answer = co_await showJournalNamePicker(&window, current, 3);
        shown.done = true;
    });
    _NamePickerDialog* found = nullptr;
    kbtest::waitUntil([&] {
        found = window.findChild<_NamePickerDialog*>();
        return found && found->isVisible() && !found->loading();
    });
    return found;
}

TEST_F(NamePickerTest, ShownOverTheWindowNobodyAnswersZeroAndCancelAnswersNone)
{
    QApplication::setActiveWindow(&window);
    {
        Shown shown;
        _NamePickerDialog* d = openPicker(window, shown, std::nullopt);
        ASSERT_NE(d, nullptr);
        EXPECT_NE(window.findChild<QLabel*>(), nullptr);
        bool titled = false;
        for (QLabel* l : window.findChildren<QLabel*>()) {
            titled = titled || l->text() == "Name for line 3";
        }
        EXPECT_TRUE(titled);
        auto* nobodyMark = d->nobodyRow()->findChild<QRadioButton*>("journal_name_mark");
        ASSERT_NE(nobodyMark, nullptr);
        EXPECT_TRUE(nobodyMark->isChecked());
        QTest::mouseClick(d->nobodyRow(), Qt::LeftButton);
        ASSERT_TRUE(kbtest::waitUntil([&] { return shown.done; }));
        ASSERT_TRUE(shown.answer.has_value());
        // Nobody is an answer of its own, with id 0 and no name, and not the empty optional that
        // Cancel gives.
        EXPECT_EQ(shown.answer->id, 0);
        EXPECT_TRUE(shown.answer->name.isEmpty());
    }
    // Lets the first dialog finish closing, so the next openPicker() does not find it instead of
    // its own.
    kbtest::processEvents();
    {
        Shown shown;
        _NamePickerDialog* d = openPicker(window, shown, 5);
        ASSERT_NE(d, nullptr);
        QPushButton* cancel = nullptr;
        for (QPushButton* b : window.findChildren<QPushButton*>()) {
            if (b->isVisible() && b->text().contains("Cancel")) {
                cancel = b;
            }
        }
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(kbtest::waitUntil([&] { return shown.done; }));
        EXPECT_FALSE(shown.answer.has_value());
    }
}

} // namespace
