// One journal entry's page: what it says and offers for each kind of entry, the template it
// memorizes, the date its reversal dialogs take, and opening an entry by id.
#include "ledger_books_fixture.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/journal_entry_detail.h"
#include "retail/accounting/journal_entry_open.h"
#include "retail/nav/retail_nav.h"
#include "retail/widgets/r_data_table_view.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QJsonDocument>
#include <QLineEdit>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using books::Answer;

namespace {

// The sample entry mixes the forms the fields may come in: ids and amounts as text and as numbers,
// a null note, and one line with both "account" and "account_name". The third line has an account
// id that is not a number and the fourth is no object at all, to check which lines each reader
// keeps.
QJsonObject manual(const QJsonObject& extra = {})
{
    QJsonObject e{{"id", 42},
                  {"reference", "JE-42"},
                  {"date", "2024-03-31"},
                  {"source", "manual"},
                  {"balanced", true},
                  {"debit", "250.00"},
                  {"credit", "250.00"},
                  {"note", "Accrual"},
                  {"lines", QJsonArray{QJsonObject{{"gl_code", "6100"},
                                                   {"account", "Rent"},
                                                   {"accounting_account_id", "7"},
                                                   {"type", "debit"},
                                                   {"amount", "250.00"},
                                                   {"debit", "250.00"},
                                                   {"note", "March"},
                                                   {"class_id", 3}},
                                       QJsonObject{{"account", "Accrued liabilities"},
                                                   {"account_name", "Accrued Liabilities"},
                                                   {"accounting_account_id", 9},
                                                   {"type", "credit"},
                                                   {"amount", 250},
                                                   {"credit", 250},
                                                   {"note", QJsonValue::Null},
                                                   {"contact_name", "Acme"},
                                                   {"contact_id", 12}},
                                       QJsonObject{{"account", "No id"}, {"accounting_account_id", "x"}},
                                       "not a line"}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // insert() replaces a key that is already there, so a test can override a field, or blank
        // it by passing null.
        e.insert(it.key(), it.value());
    }
    return e;
}

// The extra fields are laid over manual(), and buttons lists the object names in the order the
// header row gives them.
struct IntroCase {
    const char* name;
    QJsonObject extra;
    const char* intro;
    QStringList buttons;
};

// These are UTF-8 bytes, two of them with a dash outside ASCII, so the test converts them with
// fromUtf8 before comparing.
const char* kUnbalanced = "This entry does NOT balance. Debits and credits must be equal.";
const char* kReversed = "This entry has already been reversed. The original stays in the books "
                        "with its contra beside it.";
const char* kAgree = "Debits and credits agree. A correction is a REVERSAL — the original stays.";
const char* kDocument = "This entry came from a document, so it is corrected by correcting the "
                        "document rather than reversed on its own.";

class DetailByKind : public ::testing::TestWithParam<IntroCase> {};

// Collects the actions offered in the header. Callers must first make sure the page has its frame,
// because the frame is used here without a check.
QStringList buttonsOf(const QWidget& page)
{
    QStringList shown;
    const auto* frame = page.findChild<AccountingPage*>();
    for (const QPushButton* b : frame->headerRow()->findChildren<QPushButton*>()) {
        // The page is never shown in these tests, so isVisible() would be false throughout;
        // isVisibleTo() asks whether the button would show along with the page. The name prefix
        // leaves out header buttons that are not entry actions.
        if (b->isVisibleTo(&page) && b->objectName().startsWith("journal-")) {
            shown << b->objectName();
        }
    }
    return shown;
}

TEST_P(DetailByKind, IntroAndActions)
{
    const IntroCase& c = GetParam();
    // Built without a change callback or a parent, which is enough for checking the layout.
    _JournalEntryDetail page(manual(c.extra));
    const auto* frame = page.findChild<AccountingPage*>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->introLabel()->text(), QString::fromUtf8(c.intro));
    // The lists are compared in order, so a button that moves fails as well as one that is
    // missing.
    EXPECT_EQ(buttonsOf(page), c.buttons);
}

const QStringList kAll{"journal-edit", "journal-delete", "journal-schedule", "journal-reverse",
                       "journal-memorize"};

// Intro and buttons are decided separately. The unbalanced document takes its intro from the
// imbalance but still offers only the document button, even though it is also marked reversed. An
// entry without an id keeps the ordinary intro and offers nothing. A transaction id counts whether
// it is text or a number.
INSTANTIATE_TEST_SUITE_P(
    Journal, DetailByKind,
    ::testing::Values(
        IntroCase{"manual", {}, kAgree, kAll},
        IntroCase{"document", {{"transaction_id", "88"}}, kDocument, {"journal-open-document"}},
        IntroCase{"reversed", {{"reversed", true}}, kReversed, {"journal-memorize"}},
        IntroCase{"contra", {{"is_a_reversal", true}}, kReversed, {"journal-memorize"}},
        // Only exactly true counts as reversed.
        IntroCase{"reversed as text", {{"reversed", "true"}}, kAgree, kAll},
        // Unbalanced wins whatever else holds.
        IntroCase{"unbalanced document", {{"balanced", false}, {"transaction_id", 88}, {"reversed", true}},
                  kUnbalanced, {"journal-open-document"}},
        IntroCase{"unsaved", {{"id", QJsonValue::Null}}, kAgree, {}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the spaces in the case
        // names are replaced.
        QString n = QString::fromUtf8(info.param.name);
        n.replace(' ', '_');
        return n.toStdString();
    });

TEST(JournalDetailRules, TheLinesTableShowsEmptyCellsForMissingSides)
{
    // With a null reference the table title keeps its trailing space, while the page heading
    // checked at the end falls back to the bare "Journal entry".
    _JournalEntryDetail page(manual({{"reference", QJsonValue::Null}}));
    auto* table = page.findChild<RDataTable*>(QStringLiteral("journalLines"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->options().title.value_or(QString()), "Journal entry ");
    const QList<RRow>& rows = table->options().rows;
    ASSERT_EQ(rows.size(), 4); // three lines and the total
    EXPECT_EQ(rows[0].cells[0].text, "6100");
    // A missing account code shows a dash, unlike a missing amount, whose cell stays empty.
    EXPECT_EQ(rows[1].cells[0].text, "—");
    EXPECT_EQ(rows[0].cells[5].text, QString()); // no credit on a debit line
    EXPECT_EQ(rows[1].cells[4].text, QString());
    EXPECT_EQ(rows[1].cells[3].text, "Acme");
    // The line whose account id does not read has no amounts either. It is still listed here,
    // though the template drops it.
    EXPECT_EQ(rows[2].cells[4].text, QString());
    EXPECT_EQ(rows[3].cells[1].text, "Total");
    // The total row fills both sides, where an ordinary line leaves the other one empty.
    EXPECT_FALSE(rows[3].cells[4].text.isEmpty());
    EXPECT_FALSE(rows[3].cells[5].text.isEmpty());
    EXPECT_EQ(page.findChild<AccountingPage*>()->titleLabel()->text(), "Journal entry");
}

// The template is stricter than the table: a line needs an account id that reads as a number, and
// its values come out in one fixed form whatever form they arrived in.
TEST(JournalDetailRules, TheTemplateKeepsLinesWithAnAccountAndNamesItselfByTheNote)
{
    const QJsonObject payload = journalEntryTemplate(manual({{"adjusting", true}}));
    const QJsonArray lines = payload["lines"].toArray();
    // Four items go in and two come out: "x" is no account id and the bare string is no line.
    ASSERT_EQ(lines.size(), 2);
    // The text "7" becomes the number 7 and "250.00" becomes 250.0. The whole object is compared,
    // so this line also proves that no contact key is added when the entry has none.
    EXPECT_EQ(lines[0].toObject(), (QJsonObject{{"accounting_account_id", 7},
                                                {"account_name", "Rent"},
                                                {"type", "debit"},
                                                {"amount", 250.0},
                                                {"note", "March"},
                                                {"class_id", 3}}));
    // This line carries both keys with different spelling, and account_name wins over account.
    EXPECT_EQ(lines[1].toObject()["account_name"], "Accrued Liabilities");
    EXPECT_EQ(lines[1].toObject()["note"], "");
    EXPECT_EQ(lines[1].toObject()["contact_id"], 12);
    EXPECT_EQ(payload["adjusting"], true);
    EXPECT_EQ(journalTemplateName(payload), "Accrual");

    // An empty text, the word "null" as text and a real null all count as no note. The text "true"
    // for adjusting is likewise not the boolean and reads as false.
    for (const QJsonValue& note : {QJsonValue(""), QJsonValue("null"), QJsonValue(QJsonValue::Null)}) {
        const QJsonObject blank = journalEntryTemplate(manual({{"note", note}, {"adjusting", "true"}}));
        EXPECT_EQ(blank["note"], "");
        EXPECT_EQ(blank["adjusting"], false);
        // Without a note to name it by, the template falls back to a fixed name.
        EXPECT_EQ(journalTemplateName(blank), "General Journal");
    }
}

TEST(JournalDetailRules, OnlyARealDayTypedAsYearMonthDayReads)
{
    // 2024 is a leap year, so 29 February is a real day.
    for (const char* good : {"2024-03-31", "2024-02-29"}) {
        EXPECT_TRUE(journalDateReads(QString::fromLatin1(good))) << good;
    }
    // Each entry fails for its own reason: nothing typed, a day that does not exist, another
    // order, a month of one digit, a trailing character, and a word.
    for (const char* bad : {"", "2024-02-30", "31/03/2024", "2024-3-31", "2024-03-31x", "tomorrow"}) {
        EXPECT_FALSE(journalDateReads(QString::fromLatin1(bad))) << bad;
    }
}


// Drives a page from button press to request and back. Entries come from manual() and not from the
// books, and a test scripts the answer for the path it needs, so refusals and odd replies can be
// staged exactly. The helpers poll for widgets because dialogs and rebuilt frames appear only
// after events have run.
class JournalEntryRoad : public journaltest::JournalBooksTest {
protected:
    void SetUp() override
    {
        JournalBooksTest::SetUp();
        RetailNavScope::attach(&window, &nav);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
    }

    _JournalEntryDetail* open(const QJsonObject& entry)
    {
        auto* page = new _JournalEntryDetail(entry, [this] { ++changes; }, &window);
        window.layout()->addWidget(page);
        page->show();
        return page;
    }

    void press(_JournalEntryDetail* page, const char* name)
    {
        // A rebuilt page shows its new frame on the next event turn.
        QPushButton* button = nullptr;
        kbtest::waitUntil([&] { return (button = shown<QPushButton>(page, QString::fromLatin1(name))); });
        ASSERT_TRUE(button) << name;
        // click() on a disabled button does nothing, so without this check the test would fail
        // later with a less telling message.
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }

    // Gives null when the dialog does not appear in time, so callers assert the result before
    // using it.
    QWidget* dialog(const char* name)
    {
        QWidget* found = nullptr;
        kbtest::waitUntil([&] {
            found = shown<QWidget>(&window, QString::fromLatin1(name));
            return found != nullptr;
        });
        return found;
    }

    // Finds a button by what the user reads on it. The label may be the button's own text or sit
    // in a separate label widget, so both are tried; if several visible buttons match, the last
    // one is taken.
    KitButton* dialogButton(const QString& label)
    {
        KitButton* found = nullptr;
        kbtest::waitUntil([&] {
            for (auto* b : window.findChildren<KitButton*>()) {
                if (b->isVisible() &&
                    (b->text() == label || (b->labelWidget() && b->labelWidget()->text() == label))) {
                    found = b;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    QString intro(_JournalEntryDetail* page) const
    {
        auto* frame = shown<AccountingPage>(page);
        return frame ? frame->introLabel()->text() : QString();
    }

    // All bodies sent to the path in order, so comparing the whole list also checks how many
    // requests there were.
    QList<QJsonObject> sent(const QString& path) const
    {
        QList<QJsonObject> bodies;
        for (const books::Exchange& e : backend->exchanges(path)) {
            bodies << QJsonDocument::fromJson(e.body).object();
        }
        return bodies;
    }

    RetailNavState nav;
    int changes = 0;
};

// The 42 is the id that manual() gives its entry; the two have to stay the same.
const QString kReversePath = QStringLiteral("accounting/journal-entries/42/reverse");

// The check happens in the dialog: a wrong date shows an error there and keeps it open, and
// cancelling afterwards leaves both the books and the page as they were.
TEST_F(JournalEntryRoad, ADateThatDoesNotReadIsRefusedInTheDialogAndNothingIsSent)
{
    // The backend is ready to accept a reversal, so an empty request list can only mean that
    // nothing was sent.
    backend->setAnswer(kReversePath, Answer::json(200, QJsonObject{{"success", 1}}));
    _JournalEntryDetail* page = open(manual());
    press(page, "journal-reverse");
    QWidget* asked = dialog("journal-reverse-dialog");
    ASSERT_TRUE(asked);
    auto* field = asked->findChild<QLineEdit*>(QStringLiteral("journal-date-field"));
    ASSERT_TRUE(field);
    // Today on the fake clock is prefilled.
    EXPECT_EQ(field->text(), "2026-01-15");
    field->setText(QStringLiteral("31/03/2024"));
    asked->findChild<KitButton*>(QStringLiteral("journal-date-confirm"))->click();
    auto* error = asked->findChild<QLabel*>(QStringLiteral("journal-date-error"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Enter the date as YYYY-MM-DD.");
    // A QPointer turns null once the dialog is deleted, so the wait below works whether closing
    // hides the dialog or destroys it.
    const QPointer<QWidget> reverseDialog(asked);
    dialogButton(QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !reverseDialog || !reverseDialog->isVisible(); }));
    EXPECT_TRUE(backend->exchanges(kReversePath).isEmpty());
    EXPECT_EQ(changes, 0);
}

TEST_F(JournalEntryRoad, ARefusedReversalShowsTheMessageAndLeavesTheEntry)
{
    backend->setAnswer(kReversePath, Answer::json(422, QJsonObject{{"msg", "The period is closed."}}));
    _JournalEntryDetail* page = open(manual());
    press(page, "journal-reverse");
    QWidget* asked = dialog("journal-reverse-dialog");
    ASSERT_TRUE(asked);
    // Confirmed without touching the field, so the date sent is the prefilled one, 2026-01-15 on
    // the fake clock.
    asked->findChild<KitButton*>(QStringLiteral("journal-date-confirm"))->click();
    // The server's own message replaces the page's intro text.
    ASSERT_TRUE(kbtest::waitUntil([&] { return intro(page) == "The period is closed."; }));
    EXPECT_EQ(sent(kReversePath), (QList<QJsonObject>{QJsonObject{{"reversal_date", "2026-01-15"}}}));
    // A refused reversal must not mark the entry as reversed; the reverse button therefore stays
    // and the user can try again.
    EXPECT_FALSE(page->entry().contains("reversed"));
    EXPECT_TRUE(shown<QPushButton>(page, QStringLiteral("journal-reverse")));
    EXPECT_EQ(changes, 0);
}

// The permission question comes before the date dialog. Cancelling it ends the action there, while
// approval carries on to the same dialog that a permitted user gets.
TEST_F(JournalEntryRoad, WithoutTheRightNothingIsSentUnlessAManagerApproves)
{
    backend->setAnswer(kReversePath, Answer::json(200, QJsonObject{{"success", 1}}));
    signInAs(QStringLiteral("helper@demo.test")); // a role without permission rows
    _JournalEntryDetail* page = open(manual());
    press(page, "journal-reverse");
    KitButton* cancel = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        cancel = window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"));
        return cancel != nullptr && cancel->isVisible();
    }));
    cancel->click();
    // This wait is meant to run out: the date dialog must not turn up within 100 ms of the cancel.
    EXPECT_FALSE(kbtest::waitUntil([&] { return window.findChild<QWidget*>("journal-reverse-dialog"); },
                                   std::chrono::milliseconds(100)));
    EXPECT_TRUE(backend->exchanges(kReversePath).isEmpty());

    // A manager's approval lets this one reversal through.
    press(page, "journal-reverse");
    QWidget* panel = dialog("kb_permission_auth");
    ASSERT_TRUE(panel);
    panel->findChild<QLineEdit*>("kb_permission_auth_login")->setText("manager@demo.test");
    panel->findChild<QLineEdit*>("kb_permission_auth_password")->setText("demo-manager-1");
    auto* approve = shown<KitButton>(&window, QStringLiteral("kb_permission_auth_approve"));
    ASSERT_TRUE(approve);
    approve->click();
    QWidget* asked = dialog("journal-reverse-dialog");
    ASSERT_TRUE(asked);
    asked->findChild<KitButton*>(QStringLiteral("journal-date-confirm"))->click();
    // The page's change report is the sign that the answer has arrived and been handled.
    ASSERT_TRUE(kbtest::waitUntil([&] { return changes == 1; }));
    // Two presses but one request: the cancelled attempt sent nothing.
    EXPECT_EQ(backend->exchanges(kReversePath).size(), 1);
}

TEST_F(JournalEntryRoad, DeleteAsksThenRemovesThePageAndARefusalSaysWhy)
{
    const QString path = QStringLiteral("accounting/journal-entries/42");
    // One page is placed on the drill stack so that its removal after the successful delete can be
    // seen.
    nav.pushDrill(RetailDrillPage(QStringLiteral("JE-42"), [] { return new QWidget; }));
    // Both replies have status 200, so the page has to judge by "success". The first says false
    // and is a refusal; the second says "true" as text and has to count as done.
    backend->script(path, {Answer::json(200, QJsonObject{{"success", false}}),
                           Answer::json(200, QJsonObject{{"success", "true"}})});
    _JournalEntryDetail* page = open(manual());
    press(page, "journal-delete");
    ASSERT_TRUE(dialogButton(QStringLiteral("Delete it")));
    auto* title = window.findChild<QLabel*>(QStringLiteral("kb_alert_title"));
    ASSERT_TRUE(title);
    // The question names the entry by its reference, so the user sees which one is about to go.
    EXPECT_TRUE(title->text().contains("Delete JE-42?")) << title->text().toStdString();
    dialogButton(QStringLiteral("Delete it"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return snackText() == "The server refused the delete."; }));
    // After the refusal the page stays on the stack and no change is reported.
    EXPECT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(changes, 0);

    press(page, "journal-delete");
    dialogButton(QStringLiteral("Delete it"))->click();
    // Success takes the page off the stack, as there is no entry left to show.
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().isEmpty(); }));
    EXPECT_EQ(changes, 1);
    // Two confirmed deletes give two requests; the list must be non-empty before last() is used.
    ASSERT_EQ(backend->exchanges(path).size(), 2);
    EXPECT_EQ(backend->exchanges(path).last().method, "DELETE");
}

TEST_F(JournalEntryRoad, AnIdNoLongerInTheBooksSaysSoAndPushesNothing)
{
    // openJournalEntry() goes through an opener installed for the whole program, so it has to be
    // in place before the first call and is removed again at the end of the test, where other
    // tests cannot run into it.
    installJournalEntryOpener();
    backend->setAnswer(QStringLiteral("accounting/journal-report"),
                       Answer::json(200, QJsonObject{{"success", 1},
                                                     {"data", QJsonObject{{"entries", QJsonArray{}}}}}));
    openJournalEntry(&window, 77);
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return snackText() == "That journal entry is not in these books any more."; }));
    EXPECT_FALSE(nav.isDrilledIn());
    // The lookup by id uses the journal report with a journal_id, so an entry that is gone comes
    // back as an empty list and not as an error.
    const QUrlQuery q(backend->exchanges("accounting/journal-report").last().query);
    EXPECT_EQ(q.queryItemValue("journal_id"), "77");
    EXPECT_EQ(q.queryItemValue("per_page"), "10");

    // An id sent as a number finds an entry whose id is text, and its page opens.
    backend->setAnswer(QStringLiteral("accounting/journal-report"),
                       Answer::json(200, QJsonObject{{"success", 1},
                                                     {"data", QJsonObject{{"entries", QJsonArray{
                                                         manual({{"id", "7"}}), manual({{"id", "77"}})}}}}}));
    // The answer now lists the ids "7" and "77" as text. The number 77 has to match the second
    // entry as a whole id for the page to open.
    openJournalEntry(&window, 77);
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.isDrilledIn(); }));
    // The drill page takes its title from the entry's reference, which is JE-42 in manual()
    // whatever id is laid over it.
    EXPECT_EQ(nav.drill().first().title(), "JE-42");
    setJournalEntryOpener({});
}

} // namespace
