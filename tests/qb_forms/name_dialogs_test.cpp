// The name dialogs and the contact create against the books stand-in: the type question, a new
// employee or other name with its failures, and the customer picker over the local contacts.
#include "../dialog/dialog_fixture.h"
#include "../retail/books_fixture.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/qb_forms/qb_name_dialogs.h"
#include "widgets/kit_widgets.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

using books::BooksBackend;

// Runs the name dialogs in a real window, with a books backend that records what it is sent. A
// test starts a dialog as a coroutine that stores its answer and then sets a done flag, drives the
// widgets by object name, waits for the flag and only then reads the answer. The exchanges logged
// by the backend show what was posted. The picker tests build on the same fixture but fill the
// local contacts table first, since their list comes from there.
class NameDialogsTest : public retailtest::BooksTest {
protected:
    // Closes dialogs a test left open and lets the resulting events run before the base fixture is
    // torn down.
    void TearDown() override
    {
        OverlayLayer::of(&w.window)->closeAll();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // Reads the whole log on each call, so the count grows over a test and includes creates that
    // were refused. The path must match exactly; requests to longer contact paths are not counted.
    QList<QJsonObject> contactPosts() const
    {
        QList<QJsonObject> out;
        for (const books::Exchange& e : backend->exchanges()) {
            if (e.method == "POST" && e.path == QStringLiteral("contactapi")) {
                out << QJsonDocument::fromJson(e.body).object();
            }
        }
        return out;
    }

    // Polls, because a dialog appears only after its coroutine has run, and content() may still be
    // null until then. On a timeout it records a non-fatal failure carrying the name and returns
    // null.
    template <typename T>
    T* named(const char* name)
    {
        T* found = nullptr;
        EXPECT_TRUE(kbtest::waitUntil([&] {
            found = w.content() ? dialogtest::findNamed<T>(w.content(), name) : nullptr;
            return found != nullptr;
        })) << name;
        return found;
    }

    // The ASSERT leaves only this helper, so a test goes on after a missing button and fails at
    // its next wait.
    void press(const char* name)
    {
        auto* b = named<KitButton>(name);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    dialogtest::TestWindow w;
};

TEST_F(NameDialogsTest, TheTypeQuestionAnswersCustomerUntouchedAndTheChoiceOtherwise)
{
    struct Case {
        // Null leaves the radio buttons alone, which checks the preselected answer, "customer".
        const char* choose; // none: OK at once
        std::optional<QString> expected;
        bool cancel = false;
    } cases[] = {{nullptr, QStringLiteral("customer")},
                 {"name-type-employee", QStringLiteral("employee")},
                 {"name-type-supplier", std::nullopt, true}};
    for (const Case& c : cases) {
        // Starts with a value no case expects, so an answer that was never written cannot pass for
        // the empty one that cancel gives.
        std::optional<QString> answer = QStringLiteral("unset");
        bool done = false;
        diagnostics::safeRun([&]() -> QCoro::Task<void> {
            answer = co_await qb_name_dialogs::askNameType(&w.window);
            // Set after the answer, so a true flag means the answer is final.
            done = true;
        });
        if (c.choose) {
            auto* radio = named<QRadioButton>(c.choose);
            ASSERT_NE(radio, nullptr);
            radio->click();
        }
        // The last case picks supplier and then cancels: the choice is dropped and the answer is
        // empty.
        press(c.cancel ? "name_type_cancel" : "name_type_ok");
        // The coroutine writes to this turn's locals by reference, so it has to finish before the
        // turn ends.
        ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
        EXPECT_EQ(answer, c.expected);
    }
    EXPECT_TRUE(contactPosts().isEmpty());
}

TEST_F(NameDialogsTest, ANewEmployeeIsCreatedWithWhatWasTyped)
{
    std::optional<PickedContact> answer;
    bool done = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        answer = co_await qb_name_dialogs::showNewOtherName(&w.window, QStringLiteral("employee"));
        done = true;
    });
    auto* name = named<QLineEdit>("new-name-name");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(kbtest::waitUntil([&] { return name->hasFocus(); }));

    // Blanks: the message, and nothing sent.
    QTest::keyClicks(name, "   ");
    // Return in the field submits as the OK button does. Three blanks count as no name, so the
    // dialog stays open with its message.
    QTest::keyClick(name, Qt::Key_Return);
    kbtest::processEvents();
    EXPECT_EQ(named<QLabel>("new-name-message")->text(), "Enter the name.");
    EXPECT_TRUE(contactPosts().isEmpty());

    // setText replaces the blanks typed above. The spaces around the name are trimmed in the
    // posted body as well as in the answer.
    name->setText("  Rita Moreno ");
    // A blank phone is left out of the request: the comparison of the whole body below would fail
    // on an extra "mobile" key.
    named<QLineEdit>("new-name-phone")->setText(" ");
    press("new_name_ok");
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    ASSERT_TRUE(answer);
    EXPECT_GT(answer->id, 0);
    EXPECT_EQ(answer->name, "Rita Moreno");
    EXPECT_EQ(answer->row, (QJsonObject{{"id", answer->id}, {"name", "Rita Moreno"}, {"type", "employee"}}));
    ASSERT_EQ(contactPosts().size(), 1);
    EXPECT_EQ(contactPosts().first(), (QJsonObject{{"type", "employee"}, {"first_name", "Rita Moreno"}}));
    // The books keep the employee under its name.
    const auto stored = kbtest::wait(api().contactById(answer->id));
    ASSERT_TRUE(stored.ok() && stored.data());
    EXPECT_EQ(stored.data()->value("name").toString(), "Rita Moreno");
    EXPECT_EQ(stored.data()->value("type").toString(), "employee");
}

TEST_F(NameDialogsTest, AFailedCreateKeepsTheDialogOpenWithTheMessage)
{
    struct Case {
        BooksBackend::ContactCreateSwitch mode;
        QString message;
    } cases[] = {
        {BooksBackend::ContactCreateSwitch::TextId, "The name could not be saved."},
        {BooksBackend::ContactCreateSwitch::Refuse, "A contact with this name already exists."},
    };
    std::optional<PickedContact> answer;
    bool done = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        answer = co_await qb_name_dialogs::showNewOtherName(&w.window, QStringLiteral("other"));
        done = true;
    });
    auto* name = named<QLineEdit>("new-name-name");
    ASSERT_NE(name, nullptr);
    name->setText("Parking Authority");
    // Both failures hit the same open dialog, so the second turn also shows that a retry works
    // after the first.
    for (const Case& c : cases) {
        backend->setContactCreateSwitch(c.mode);
        // Taken before the press, so the wait below is for this turn's request and not an earlier
        // one.
        const qsizetype before = contactPosts().size();
        press("new_name_ok");
        ASSERT_TRUE(kbtest::waitUntil([&] { return contactPosts().size() == before + 1; }));
        auto* message = named<QLabel>("new-name-message");
        // The message arrives after the request is logged and needs its own wait. The two texts
        // differ, so the one left from the previous turn cannot satisfy it.
        ASSERT_TRUE(kbtest::waitUntil([&] { return message->text() == c.message; }))
            << message->text().toStdString();
        EXPECT_FALSE(done);
        EXPECT_EQ(name->text(), "Parking Authority");
        EXPECT_TRUE(named<KitButton>("new_name_ok")->isEnabled());
    }
    press("new_name_cancel");
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    // Cancelling after failed creates answers nothing, although requests were sent.
    EXPECT_FALSE(answer);
}

TEST_F(NameDialogsTest, ThePhoneFieldFormatsANorthAmericanNumberAsItIsTyped)
{
    bool done = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        co_await qb_name_dialogs::showNewOtherName(&w.window, QStringLiteral("other"));
        done = true;
    });
    auto* phone = named<QLineEdit>("new-name-phone");
    ASSERT_NE(phone, nullptr);
    // These ten digits start with 1, so they are a country code and nine digits, not yet a whole
    // number, and stay as typed.
    QTest::keyClicks(phone, "1416555123");
    EXPECT_EQ(phone->text(), "1416555123");
    // The 4 completes 1 plus ten digits: the leading 1 is dropped, 4165551234 becomes (416)
    // 555-1234, and the extension typed after it is kept.
    QTest::keyClicks(phone, "4 x9");
    EXPECT_EQ(phone->text(), "(416) 555-1234 x9");
    named<QLineEdit>("new-name-name")->setText("Harbour Parking");
    press("new_name_ok");
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    ASSERT_EQ(contactPosts().size(), 1);
    // The phone goes out under "mobile", in the formatted form.
    EXPECT_EQ(contactPosts().first().value("mobile").toString(), "(416) 555-1234 x9");
}

TEST_F(NameDialogsTest, CreateContactReadsTheAnswer)
{
    // A refused create carries the books' message; an unreachable server the network text.
    backend->setContactCreateSwitch(BooksBackend::ContactCreateSwitch::Refuse);
    // Sent straight through the API without a dialog, so the result's status and message can be
    // read directly.
    const QJsonObject body{{"type", "other"}, {"first_name", "Pat"}};
    const auto refused = kbtest::wait(api().createContact(body));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.msg(), "A contact with this name already exists.");
    EXPECT_EQ(refused.status(), 422);

    backend->setContactCreateSwitch(BooksBackend::ContactCreateSwitch::Normal);
    const auto made = kbtest::wait(api().createContact(body));
    ASSERT_TRUE(made.ok()) << made.msg().value_or("").toStdString();
    EXPECT_TRUE(made.data()->value("id").isDouble());
    EXPECT_EQ(made.data()->value("name").toString(), "Pat");

    // Comes last because no later call in this test could reach the books.
    backend.reset(); // nothing listens any more
    const auto lost = kbtest::wait(api().createContact(body));
    EXPECT_FALSE(lost.ok());
    // Only the start is compared, as the rest of the text depends on the network error.
    EXPECT_TRUE(lost.msg().value_or("").startsWith("Network error — customer NOT created: "))
        << lost.msg().value_or("").toStdString();
}

class PickContactTest : public NameDialogsTest {
protected:
    void SetUp() override
    {
        NameDialogsTest::SetUp();
        LocalDB db;
        // Clears the table first, so the list can hold only the rows below. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_FALSE(kbtest::wait(db.updateTable(QStringLiteral("DELETE FROM contacts"))).failed);
        // Only 7 and 8 belong in the list. 8 has type "both", which counts as a customer, and the
        // text "null" as its deletion date, which counts as not deleted. 9 drops out by its date,
        // 10 by its status and 11 by its type; an empty status counts as active.
        const QList<QVariantList> rows{
            {7, "customer", "Liam Roy", "Roy Resale Ltd", QVariant(), QVariant()},
            {8, "both", "Mia Both", QVariant(), "null", QVariant()},
            {9, "customer", "Old Gone", QVariant(), "2026-01-01", QVariant()},
            {10, "customer", "Ina Inactive", QVariant(), QVariant(), "inactive"},
            {11, "supplier", "Sid Supplier", QVariant(), QVariant(), QVariant()},
        };
        for (const QVariantList& r : rows) {
            ASSERT_FALSE(kbtest::wait(db.updateTable(
                                          QStringLiteral("INSERT INTO contacts (id, type, name,"
                                                         " supplier_business_name, deleted_at,"
                                                         " contact_status) VALUES (?, ?, ?, ?, ?, ?)"),
                                          r))
                             .failed);
        }
    }

    // Members rather than locals, because the coroutine writes them after open() has returned.
    std::optional<PickedContact> answer;
    bool done = false;

    // Returns once the search field exists, so a test can read the rows straight away. canClear is
    // captured by copy, since the coroutine outlives this call.
    void open(bool canClear)
    {
        diagnostics::safeRun([this, canClear]() -> QCoro::Task<void> {
            answer = co_await qb_name_dialogs::pickContact(&w.window, canClear);
            done = true;
        });
        ASSERT_NE(named<QLineEdit>("pick_contact_search"), nullptr);
    }

    // The names the drawn rows show, in order.
    QStringList shownTitles()
    {
        // Only these seeded names are recognised; a row showing anything else would be missing
        // from the result.
        const QStringList all{"Liam Roy", "Mia Both", "Old Gone", "Ina Inactive", "Sid Supplier"};
        QStringList out;
        for (auto* tile : w.content()->findChildren<QWidget*>("pick_contact_row")) {
            QString texts;
            for (auto* label : tile->findChildren<QLabel*>()) {
                // The line break keeps a name from matching across the texts of two labels.
                texts += label->text() + "\n";
            }
            for (const QString& name : all) {
                if (texts.contains(name)) {
                    out << name;
                }
            }
        }
        return out;
    }
};

TEST_F(PickContactTest, ListsActiveCustomersFiltersAndAnswersThePersonsName)
{
    open(false);
    EXPECT_EQ(shownTitles(), (QStringList{"Liam Roy", "Mia Both"}));
    EXPECT_EQ(dialogtest::findNamed<KitButton>(w.content(), "pick_contact_clear"), nullptr);
    EXPECT_NE(dialogtest::findNamed<KitButton>(w.content(), "pick_contact_new"), nullptr);

    auto* search = named<QLineEdit>("pick_contact_search");
    QTest::keyClicks(search, "zzz");
    EXPECT_NE(dialogtest::findNamed<QLabel>(w.content(), "pick_contact_none"), nullptr);
    // Replaces the "zzz", where more key clicks would append to it. The word occurs only in the
    // business name "Roy Resale Ltd", and in another case, yet the answer carries the person's
    // name.
    search->setText("resale");
    ASSERT_EQ(shownTitles(), (QStringList{"Liam Roy"}));
    auto* tile = w.content()->findChild<QWidget*>("pick_contact_row");
    // The press alone picks the row; no release is sent.
    QTest::mousePress(tile, Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, 7);
    EXPECT_EQ(answer->name, "Liam Roy");
}

TEST_F(PickContactTest, ClearAnswersIdZeroAndCancelNothing)
{
    open(true);
    press("pick_contact_clear");
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    ASSERT_TRUE(answer);
    // Clear gives a contact with id 0 and no name, while cancel gives no contact at all, so a
    // caller can tell "remove the name" from "leave it as it is".
    EXPECT_EQ(answer->id, 0);
    EXPECT_EQ(answer->name, "");

    // Without this reset the wait below would end at once on the first round's flag. The answer
    // still holds the cleared contact, so the last check also shows that cancel overwrote it.
    done = false;
    open(true);
    press("pick_contact_cancel");
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_FALSE(answer);
}

} // namespace
