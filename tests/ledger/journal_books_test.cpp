// Journal entries against the books stand-in: the report computed from the books' journals, an
// entry's page reversing, scheduling, memorizing and deleting through the program's requests.
#include "ledger_books_fixture.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/journal_entry_detail.h"
#include "retail/nav/retail_nav.h"
#include "retail/widgets/memorize.h"
#include "widgets/kit_widgets.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using books::Journal;
using books::JournalLine;

namespace {

// The window carries the navigation state and a layout, post() writes straight into the books, and
// the report and page helpers then read the result back through the program's own requests. That
// way each test compares what the program shows with what the books hold.
class JournalBooks : public journaltest::JournalBooksTest {
protected:
    void SetUp() override
    {
        JournalBooksTest::SetUp();
        // Attached before any page exists, so that pages opened under the window can find the
        // navigation state.
        RetailNavScope::attach(&window, &nav);
        new QVBoxLayout(&window);
    }

    // Posts a two-line entry of equal sides: Rent debited and Accounts Payable credited by the
    // same number of cents. A kind other than "journal" stands for a document's entry, with saleId
    // linking it to that document.
    int post(const QDate& date, qint64 cents, const QString& kind = QStringLiteral("journal"),
             qint64 saleId = 0)
    {
        Journal j;
        j.kind = kind;
        j.saleId = saleId;
        j.date = date;
        j.memo = QStringLiteral("Accrual");
        // Only a hand-written journal gets the source "manual"; the report's source filter is
        // tested against this difference.
        j.source = kind == QLatin1String("journal") ? QStringLiteral("manual") : QString();
        j.lines = {JournalLine{QStringLiteral("Rent"), cents, 0, {}},
                   JournalLine{QStringLiteral("Accounts Payable"), 0, cents, {}}};
        j.lines[0].note = QStringLiteral("March");
        const std::optional<int> id = backend->ledger().post(j);
        // A refused post marks the test as failed but lets it run on with id 0.
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    // A failed request is reported as a test failure and gives an empty object, so callers can
    // index the result without checking it first.
    QJsonObject report(const QString& start, const QString& end, int perPage = 200,
                       const QString& source = QStringLiteral("all"))
    {
        const auto r = kbtest::wait(api().accountingJournalReport(start, end, perPage, source));
        EXPECT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        return r.data().value_or(QJsonObject());
    }

    QJsonObject byId(qint64 id)
    {
        const auto r = kbtest::wait(api().journalEntryById(id));
        EXPECT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        // Two layers are unwrapped: the outer is empty when the request failed, the inner when the
        // books have no such entry. Both end as an empty object, and the check on ok() above tells
        // them apart.
        const std::optional<QJsonObject> found = r.data().value_or(std::nullopt);
        return found.value_or(QJsonObject());
    }

    _JournalEntryDetail* open(qint64 id)
    {
        // The window is the parent and owns the page. The callback counts how often the page
        // reports a change to the books.
        auto* page = new _JournalEntryDetail(byId(id), [this] { ++changes; }, &window);
        window.layout()->addWidget(page);
        page->show();
        return page;
    }

    void press(_JournalEntryDetail* page, const QString& name)
    {
        QPushButton* button = nullptr;
        // The lambda both stores the button and reports whether it was found, so the wait ends
        // with the pointer already set. Polling is needed because the page rebuilds its frame
        // after a change.
        kbtest::waitUntil([&] { return (button = shown<QPushButton>(page, name)); });
        ASSERT_TRUE(button) << name.toStdString();
        button->click();
    }

    // Types `text` into the date dialog and confirms it.
    void answerDate(const char* dialogName, const QString& text)
    {
        QWidget* dialog = nullptr;
        ASSERT_TRUE(kbtest::waitUntil(
            [&] { return (dialog = shown<QWidget>(&window, QString::fromLatin1(dialogName))); }));
        // Replaces the whole field, including a date already filled in. An empty text is a valid
        // answer too: the scheduling test uses it to clear a date.
        dialog->findChild<QLineEdit*>(QStringLiteral("journal-date-field"))->setText(text);
        dialog->findChild<KitButton*>(QStringLiteral("journal-date-confirm"))->click();
    }

    QString intro(_JournalEntryDetail* page) const
    {
        // Between two frames there may be none in view, so an empty text is returned and the
        // surrounding wait simply polls again.
        auto* frame = shown<AccountingPage>(page);
        return frame ? frame->introLabel()->text() : QString();
    }

    QJsonObject lastBody(const QString& path) const
    {
        // The most recent request on the path counts, which lets one path be checked after each of
        // several actions.
        const auto sent = backend->exchanges(path);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }

    RetailNavState nav;
    int changes = 0;
};

// Three March entries and one from April are posted out of date order, so the order, the period
// limit, the source filter and the page size each have something to get wrong.
TEST_F(JournalBooks, TheReportIsTheBooksJournalsByPeriodSourceAndPageSize)
{
    const int march = post({2024, 3, 31}, 25000);
    post({2024, 3, 2}, 1000);
    const int sale = post({2024, 3, 15}, 5000, QStringLiteral("sale"), 88);
    post({2024, 4, 1}, 700);

    const QJsonObject all = report("2024-03-01", "2024-03-31");
    const QJsonArray entries = all["entries"].toArray();
    ASSERT_EQ(entries.size(), 3);
    // Date order, both sides on one entry.
    EXPECT_EQ(entries[0].toObject()["date"], "2024-03-02");
    // The entry of 31 March was posted first but comes last, after those of the 2nd and the 15th.
    EXPECT_EQ(entries[2].toObject()["id"], march);
    EXPECT_EQ(all["entry_count"], 3);
    EXPECT_EQ(all["truncated"], false);
    EXPECT_EQ(all["unbalanced_entries"], 0);
    // 10.00 + 50.00 + 250.00 = 310.00; the 7.00 posted on 1 April is outside the period.
    EXPECT_EQ(all["total_debits"], "310.00");
    const QJsonObject entry = entries[2].toObject();
    EXPECT_EQ(entry["reference"], QStringLiteral("JE-%1").arg(march));
    EXPECT_EQ(entry["source"], "manual");
    EXPECT_EQ(entry["debit"], "250.00");
    const QJsonObject line = entry["lines"].toArray()[0].toObject();
    EXPECT_EQ(line["account"], "Rent");
    EXPECT_EQ(line["type"], "debit");
    EXPECT_EQ(line["debit"], "250.00");
    // A line carries only the side it has; the other key is absent, not zero.
    EXPECT_FALSE(line.contains("credit"));
    EXPECT_EQ(line["note"], "March");
    EXPECT_GT(line["accounting_account_id"].toInt(), 0);

    // The sale is the entry that counts as "auto", the two hand-written journals are "manual", and
    // nothing here came from a bank.
    EXPECT_EQ(report("2024-03-01", "2024-03-31", 200, "auto")["entries"].toArray()[0].toObject()["transaction_id"], 88);
    EXPECT_EQ(report("2024-03-01", "2024-03-31", 200, "manual")["entry_count"], 2);
    EXPECT_EQ(report("2024-03-01", "2024-03-31", 200, "bank")["entry_count"], 0);

    // With a page size of 2 the list is cut to two entries, but entry_count still gives all 3 in
    // the period.
    const QJsonObject first = report("2024-03-01", "2024-03-31", 2);
    EXPECT_EQ(first["truncated"], true);
    EXPECT_EQ(first["entries"].toArray().size(), 2);
    EXPECT_EQ(first["entry_count"], 3);

    // By id, whatever the date; a document's journal comes back as such.
    EXPECT_EQ(byId(sale)["transaction_id"], 88);
    EXPECT_TRUE(byId(9999).isEmpty());
}

TEST_F(JournalBooks, ReversingOnADateLeavesTheOriginalAndListsTheContraBesideIt)
{
    const int id = post({2024, 3, 31}, 25000);
    // Read after the entry is posted, so it already includes the 25000 debit that the reversal has
    // to take back.
    const qint64 rentBefore = backend->ledger().balance(QStringLiteral("Rent"));
    _JournalEntryDetail* page = open(id);
    press(page, QStringLiteral("journal-reverse"));
    answerDate("journal-reverse-dialog", QStringLiteral("2024-03-31"));
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return intro(page) == "Reversed on 2024-03-31. The contra entry is in the ledger beside this one.";
    }));
    // The date is the whole body; the entry itself is named by the id in the path.
    EXPECT_EQ(lastBody(QStringLiteral("accounting/journal-entries/%1/reverse").arg(id)),
              (QJsonObject{{"reversal_date", "2024-03-31"}}));
    EXPECT_EQ(changes, 1);
    // Only Memorize stays.
    EXPECT_FALSE(shown<QPushButton>(page, QStringLiteral("journal-reverse")));
    EXPECT_FALSE(shown<QPushButton>(page, QStringLiteral("journal-edit")));
    EXPECT_FALSE(shown<QPushButton>(page, QStringLiteral("journal-delete")));
    EXPECT_FALSE(shown<QPushButton>(page, QStringLiteral("journal-schedule")));
    EXPECT_TRUE(shown<QPushButton>(page, QStringLiteral("journal-memorize")));

    // Original and contra share the same date, so this also checks that the original is listed
    // first.
    const QJsonArray entries = report("2024-03-01", "2024-03-31")["entries"].toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject()["reversed"], true);
    const QJsonObject contra = entries[1].toObject();
    EXPECT_EQ(contra["is_a_reversal"], true);
    EXPECT_EQ(contra["date"], "2024-03-31");
    // Rent was debited 250.00 in the original, so the contra credits it by the same amount.
    EXPECT_EQ(contra["lines"].toArray()[0].toObject()["credit"], "250.00");
    // The reversal works by adding an entry: Rent falls by 25000 cents while the original stays in
    // the report.
    EXPECT_EQ(backend->ledger().balance(QStringLiteral("Rent")), rentBefore - 25000);

    // A second reversal is refused by the books, and the page says so.
    const auto again = kbtest::wait(api().reverseJournalEntry(id, QStringLiteral("2024-03-31")));
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.msg().value_or(QString()), "This entry has already been reversed.");
}

// Setting and clearing go to the same path and differ only in the body: a date in auto_reverse_on,
// or "clear" set to true.
TEST_F(JournalBooks, ScheduleThenClearTheAutomaticReversal)
{
    const int id = post({2024, 3, 31}, 25000);
    const QString path = QStringLiteral("accounting/journal-entries/%1/auto-reverse").arg(id);
    _JournalEntryDetail* page = open(id);
    press(page, QStringLiteral("journal-schedule"));
    answerDate("journal-schedule-dialog", QStringLiteral("2024-04-01"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return intro(page) == "It will reverse itself on 2024-04-01."; }));
    EXPECT_EQ(lastBody(path), (QJsonObject{{"auto_reverse_on", "2024-04-01"}}));
    // Assigned afresh after each change, because the page builds new buttons and an old pointer
    // may no longer be valid.
    QPushButton* schedule = nullptr;
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return (schedule = shown<QPushButton>(page, QStringLiteral("journal-schedule"))); }));
    EXPECT_EQ(schedule->text(), "Reverses 2024-04-01");
    EXPECT_EQ(byId(id)["auto_reverse_on"], "2024-04-01");

    press(page, QStringLiteral("journal-schedule"));
    // Confirming an empty field is how a schedule is taken off; the page turns it into the clear
    // request and not an empty date.
    answerDate("journal-schedule-dialog", QString());
    ASSERT_TRUE(kbtest::waitUntil([&] { return intro(page) == "The scheduled reversal is cleared."; }));
    EXPECT_EQ(lastBody(path), (QJsonObject{{"clear", true}}));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return (schedule = shown<QPushButton>(page, QStringLiteral("journal-schedule"))); }));
    EXPECT_EQ(schedule->text(), "Reverse later");
    EXPECT_TRUE(byId(id)["auto_reverse_on"].isNull());
    // Scheduling and clearing each report one change.
    EXPECT_EQ(changes, 2);
}

TEST_F(JournalBooks, MemorizeSendsTheEntrysTemplate)
{
    const int id = post({2024, 3, 31}, 25000);
    _JournalEntryDetail* page = open(id);
    press(page, QStringLiteral("journal-memorize"));
    memorize::MemorizeDialog* dialog = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] { return (dialog = shown<memorize::MemorizeDialog>(&window)); }));
    // The suggested name is the entry's note.
    EXPECT_EQ(dialog->nameField()->text(), "Accrual");
    dialog->submit();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges("accounting/recurring").isEmpty(); }));
    const QJsonObject payload = lastBody(QStringLiteral("accounting/recurring"))["payload"].toObject();
    EXPECT_EQ(payload["note"], "Accrual");
    const QJsonArray lines = payload["lines"].toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toObject()["account_name"], "Rent");
    // The 25000 cents posted appear in the template as the number 250.0, not as the text "250.00"
    // that the report uses.
    EXPECT_EQ(lines[0].toObject()["amount"], 250.0);
    EXPECT_EQ(lines[1].toObject()["type"], "credit");
}

// The same request has to succeed for a manual entry and fail for one made by a sale, leaving the
// sale's entry in the books.
TEST_F(JournalBooks, DeleteTakesAManualEntryOutAndADocumentsEntryStays)
{
    const int id = post({2024, 3, 31}, 25000);
    const int sale = post({2024, 3, 15}, 5000, QStringLiteral("sale"), 88);
    const auto refused = kbtest::wait(api().deleteJournalEntry(sale));
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(byId(sale).isEmpty());

    ASSERT_TRUE(kbtest::wait(api().deleteJournalEntry(id)).ok());
    EXPECT_TRUE(byId(id).isEmpty());
    // Only the sale's entry is left of the two posted in March.
    EXPECT_EQ(report("2024-03-01", "2024-03-31")["entry_count"], 1);
    EXPECT_TRUE(backend->ledger().balanced());

    // A second delete of the same id fails with a message of its own, so a page left open on a
    // deleted entry has something to say.
    const auto gone = kbtest::wait(api().deleteJournalEntry(id));
    EXPECT_FALSE(gone.ok());
    EXPECT_EQ(gone.msg().value_or(QString()), "That journal entry is not in these books any more.");
}

} // namespace
