// The journal report screen and its reading of the report: counts, the partial and unbalanced
// banners, the source filter, page sizes growing to the most one pull carries, and the new
// journal request the shell leaves for it.
#include "ledger_books_fixture.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/journal_report_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/retail_shell_commands.h"
#include "retail/services/list_cache.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;

namespace {

// The tests use one path both to script the answers and to read back what was asked, so the two
// cannot drift apart.
const QString kReportPath = QStringLiteral("accounting/journal-report");

// Builds one balanced manual entry: 250.00 on each side, a note and two lines. A test passes only
// the keys it cares about in `extra`; entry(1, {{"note", ""}}) keeps the rest of the defaults.
QJsonObject entry(int id, const QJsonObject& extra = {})
{
    QJsonObject e{{"id", id},          {"reference", QStringLiteral("JE-%1").arg(id)},
                  {"date", "2026-01-05"}, {"source", "manual"},
                  {"note", "Accrual"},   {"debit", "250.00"},
                  {"credit", "250.00"},  {"balanced", true},
                  {"lines", QJsonArray{QJsonObject{}, QJsonObject{}}}};
    // QJsonObject::insert replaces the value of a key that is already there, so `extra` wins over
    // the defaults. A key given as null stays in the entry as null and is not removed.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        e.insert(it.key(), it.value());
    }
    return e;
}

// Builds the `data` part of an answer with `received` entries, numbered from 1. It has no
// `entry_count` and no `truncated` unless `extra` brings them, which lets a case claim more
// entries than it carries. One total is a number and the other a string, so reading has to cope
// with both forms.
QJsonObject report(int received, const QJsonObject& extra = {})
{
    QJsonArray entries;
    for (int i = 1; i <= received; ++i) {
        entries.append(entry(i));
    }
    QJsonObject data{{"entries", entries}, {"total_debits", 500}, {"total_credits", "500.00"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        data.insert(it.key(), it.value());
    }
    return data;
}

Answer answerOf(const QJsonObject& data)
{
    return Answer::json(200, QJsonObject{{"success", true}, {"data", data}});
}

// One report and the three texts the view must make of it. `pageSize` is not part of the report:
// it goes only to partialText, which picks its advice by it.
struct ViewCase {
    const char* name;
    QJsonObject report;
    int pageSize;
    const char* count;
    const char* partial; // empty: no banner
    const char* unbalanced;
};

class ReportReading : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ReportReading, CountsAndBanners)
{
    const ViewCase& c = GetParam();
    const JournalReportView view = JournalReportView::of(c.report);
    EXPECT_EQ(view.countText(), QString::fromUtf8(c.count));
    // The partial text is asked for only when the view says it is truncated. Otherwise an empty
    // string stands in, which matches the empty `partial` of the cases without a banner.
    EXPECT_EQ(view.truncated ? view.partialText(c.pageSize) : QString(), QString::fromUtf8(c.partial));
    // An absent text is compared as an empty string, so an empty `unbalanced` in a case means that
    // there is nothing to warn about.
    EXPECT_EQ(view.unbalancedText().value_or(QString()), QString::fromUtf8(c.unbalanced));
}

// The wording while a larger page can still be asked for: 200 is the number of entries received
// and 734 the `entry_count` of the answer.
const char* kShowMore = "PARTIAL — showing the first 200 of 734 entries. Show more below, or "
                        "narrow the period.";
// The wording once the page size is 500. The counts are the same as above and only the advice
// changes, because showing more is no longer on offer.
const char* kNarrow = "PARTIAL — showing the first 200 of 734 entries. Narrow the period — this "
                      "is the most one pull can carry.";
const char* kTwoUnbalanced = "2 entry(ies) do not balance. An unbalanced entry is exactly what "
                             "this report exists to surface — open each one and check it.";

// The two truncated cases carry the same 200 entries and differ in page size, 200 against 500, so
// the advice must follow the size asked for and not the rows received. The second also gives its
// count as the string "734", and the last gives its unbalanced count as 2.0 yet is worded with a
// plain 2.
INSTANTIATE_TEST_SUITE_P(
    Journal, ReportReading,
    ::testing::Values(
        ViewCase{"empty", QJsonObject{}, 200, "0", "", ""},
        ViewCase{"no count counts what came", report(3), 200, "3", "", ""},
        // Entries that are not maps are skipped.
        ViewCase{"skips", QJsonObject{{"entries", QJsonArray{entry(1), "x", 3}}}, 200, "1", "", ""},
        ViewCase{"truncated", report(200, {{"truncated", true}, {"entry_count", 734}}), 200,
                 "200 of 734", kShowMore, ""},
        ViewCase{"at the most", report(200, {{"truncated", true}, {"entry_count", "734"}}), 500,
                 "200 of 734", kNarrow, ""},
        // The banner counts what the answer says, not the rows received.
        ViewCase{"unbalanced", report(1, {{"entry_count", 9}, {"unbalanced_entries", 2.0}}), 200,
                 "9", "", kTwoUnbalanced}),
    [](const auto& info) {
        QString n = QString::fromUtf8(info.param.name);
        // GoogleTest allows only letters, digits and underscores in a parameter name, so "at the
        // most" becomes "at_the_most".
        n.replace(' ', '_');
        return n.toStdString();
    });

TEST(JournalReportRules, PageSizesSignatureAndCells)
{
    // The steps are 200, 400, 500. The second step is cut short at the limit, and 500 gives itself
    // back, so asking again at the top never exceeds it.
    EXPECT_EQ(journalNextPageSize(200), 400);
    EXPECT_EQ(journalNextPageSize(400), 500);
    EXPECT_EQ(journalNextPageSize(500), 500);
    // Both dates, the source and the page size are all part of the signature, so two requests that
    // differ in one of them get different signatures. The dates are written year first with padded
    // months and days.
    EXPECT_EQ(journalReportSignature({2026, 1, 1}, {2026, 1, 15}, "manual", 400),
              "journal|2026-01-01|2026-01-15|manual|400");

    EXPECT_EQ(journalSourceCell(entry(1, {{"adjusting", true}})), "ADJ · manual");
    // Only a real boolean true marks an entry as adjusting; the string "true" leaves the plain
    // source.
    EXPECT_EQ(journalSourceCell(entry(1, {{"adjusting", "true"}})), "manual");
    EXPECT_EQ(journalDetailCell(entry(1)), "Accrual");
    // An empty note falls back to the number of lines. The elements are only counted, so plain
    // numbers do as well as objects. Below, a null note with no `lines` at all gives zero.
    EXPECT_EQ(journalDetailCell(entry(1, {{"note", ""}, {"lines", QJsonArray{1, 2, 3}}})), "3 line(s)");
    EXPECT_EQ(journalDetailCell(QJsonObject{{"note", QJsonValue::Null}}), "0 line(s)");

    QStringList keys;
    QStringList labels;
    for (const JournalSourceFilter& f : journalSourceFilters()) {
        keys << f.key;
        labels << f.label;
    }
    // Comparing whole lists pins the order as well as the content. The keys matter beyond the
    // screen, since each one except "all" is sent as the `source` of a request.
    EXPECT_EQ(keys, (QStringList{"all", "auto", "manual", "bank", "adjusting"}));
    EXPECT_EQ(labels, (QStringList{"All sources", "From documents", "Manual journals", "Bank",
                                   "Adjusting entries"}));
}

// Joins the scripted backend to the screen under test: answerInTurn lays out the replies, shows
// waits until a given one has arrived, and queries tells what was asked for. The base fixture
// drops the cached journal report first, so the opening load has to reach the backend.
class JournalReportScreenTest : public journaltest::JournalBooksTest {
protected:
    // Gives the queries sent to the report path so far, in the order they were sent. The list is
    // built anew on each call, so one taken earlier does not grow with later loads.
    QList<QUrlQuery> queries() const
    {
        QList<QUrlQuery> sent;
        for (const books::Exchange& e : backend->exchanges(kReportPath)) {
            sent << QUrlQuery(e.query);
        }
        return sent;
    }

    // Answers in turn, each marked with its number in `total_credits`.
    void answerInTurn(const QList<QJsonObject>& reports)
    {
        QList<Answer> answers;
        int n = 0;
        // Each report is taken by value, so numbering it leaves the caller's object alone. The
        // number goes in under the key `load`, counting from 1, which lets shows tell apart
        // answers that are otherwise identical.
        for (QJsonObject r : reports) {
            r.insert("load", ++n);
            answers << answerOf(r);
        }
        backend->script(kReportPath, answers);
    }

    // The screen shows the answer of the `n`th load.
    bool shows(const JournalReportScreen& screen, int n)
    {
        // Both conditions are needed: the number says which answer is held, and the flag that no
        // further load is under way. A report without the mark reads as 0, so it cannot be taken
        // for the first load.
        return kbtest::waitUntil(
            [&] { return !screen._loading && screen._report.value("load").toInt() == n; });
    }

    QString bannerText(const JournalReportScreen& screen, const char* name) const
    {
        auto* banner = shown<AccountingProofBanner>(&screen, QString::fromLatin1(name));
        // A banner that is not shown gives an empty string, so tests check for its absence by
        // comparing with QString().
        return banner ? banner->textLabel()->text() : QString();
    }

    QString subtitle(const JournalReportScreen& screen) const
    {
        auto* page = shown<AccountingPage>(&screen);
        return page ? page->subtitleLabel()->text() : QString();
    }

    // Lives in the fixture, so it outlasts the screens, which are locals of the test bodies and
    // hold a pointer to it.
    RetailNavState nav;
};

TEST_F(JournalReportScreenTest, ShowMoreAsksFourHundredThenFiveHundred)
{
    // All four loads get the same 200 entries of 734. Whatever changes on the screen between the
    // first three therefore comes from the page size alone.
    const QJsonObject partial = report(200, {{"truncated", true}, {"entry_count", 734}});
    answerInTurn({partial, partial, partial, partial});
    JournalReportScreen screen(&nav, &window);
    ASSERT_TRUE(shows(screen, 1));
    // The fake clock's today is 2026-01-15: the period is the month so far.
    EXPECT_EQ(subtitle(screen), "2026-01-01 → 2026-01-15 · 200 of 734 entries");
    EXPECT_EQ(bannerText(screen, "journalPartial"), QString::fromUtf8(kShowMore));

    // The button is asserted before each click because there may be none, and it is fetched again
    // after each load instead of being kept across a rebuild.
    ASSERT_TRUE(screen.moreButton());
    screen.moreButton()->click();
    ASSERT_TRUE(shows(screen, 2));
    ASSERT_TRUE(screen.moreButton());
    screen.moreButton()->click();
    ASSERT_TRUE(shows(screen, 3));
    // The third load asked for 500, the most one pull carries. The answer is still truncated, but
    // the button is gone and the banner tells the user to narrow the period.
    EXPECT_FALSE(screen.moreButton());
    EXPECT_EQ(bannerText(screen, "journalPartial"), QString::fromUtf8(kNarrow));

    // A new period keeps the larger page size.
    screen.setPeriod({2025, 12, 1}, {2025, 12, 31});
    ASSERT_TRUE(shows(screen, 4));
    const QList<QUrlQuery> sent = queries();
    // A hard stop, since the checks below index the list up to its fourth element.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].queryItemValue("per_page"), "200");
    EXPECT_EQ(sent[1].queryItemValue("per_page"), "400");
    EXPECT_EQ(sent[2].queryItemValue("per_page"), "500");
    EXPECT_EQ(sent[3].queryItemValue("per_page"), "500");
    EXPECT_EQ(sent[0].queryItemValue("start_date"), "2026-01-01");
    EXPECT_EQ(sent[0].queryItemValue("end_date"), "2026-01-15");
    EXPECT_EQ(sent[3].queryItemValue("start_date"), "2025-12-01");
}

TEST_F(JournalReportScreenTest, ChipsSendTheirKeyAndAllSendsNone)
{
    // One answer for the opening load and one for each of the five chips.
    answerInTurn(QList<QJsonObject>(6, report(0)));
    JournalReportScreen screen(&nav, &window);
    ASSERT_TRUE(shows(screen, 1));
    EXPECT_FALSE(queries().last().hasQueryItem("source"));
    int asked = 1;
    // "all" comes last on purpose: by then a source has been sent, so the check shows that
    // choosing it takes the filter off again.
    for (const char* key : {"auto", "manual", "bank", "adjusting", "all"}) {
        auto* chip = shown<RFilterChip>(&screen, QStringLiteral("journalChip_") + key);
        ASSERT_TRUE(chip) << key;
        QTest::mouseClick(chip, Qt::LeftButton);
        // Each click must bring the next numbered answer, so a chip that asked for nothing would
        // fail here. The first chip waits for load 2, the last for load 6.
        ASSERT_TRUE(shows(screen, ++asked)) << key;
        const QUrlQuery q = queries().last();
        if (QLatin1String(key) == QLatin1String("all")) {
            EXPECT_FALSE(q.hasQueryItem("source"));
        } else {
            EXPECT_EQ(q.queryItemValue("source"), QString::fromLatin1(key));
        }
        // The chip is looked up again because the load may have rebuilt the screen, and the
        // earlier pointer may belong to the old frame.
        chip = shown<RFilterChip>(&screen, QStringLiteral("journalChip_") + key);
        ASSERT_TRUE(chip);
        EXPECT_TRUE(chip->isSelected()) << key;
    }
    EXPECT_EQ(subtitle(screen), "2026-01-01 → 2026-01-15 · 0 entries");
    auto* table = shown<RDataTable>(&screen, QStringLiteral("journalTable"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->options().emptyText, "No entries in this period.");
    EXPECT_TRUE(table->options().rows.isEmpty());
    EXPECT_EQ(bannerText(screen, "journalPartial"), QString());
    EXPECT_EQ(bannerText(screen, "journalUnbalanced"), QString());
}

TEST_F(JournalReportScreenTest, RowsShowTheEntryAndAnUnbalancedOneIsFlaggedAndMuted)
{
    // The second entry is 10.00 against 9, so the totals are 250 + 10 = 260 and 250 + 9 = 259.
    // Amounts come both as strings and as numbers, and the missing reference is an explicit null.
    answerInTurn({QJsonObject{{"entries", QJsonArray{entry(1, {{"adjusting", true}}),
                                                     entry(2, {{"balanced", false},
                                                               {"reference", QJsonValue::Null},
                                                               {"debit", "10.00"},
                                                               {"credit", 9}})}},
                              {"unbalanced_entries", 1},
                              {"total_debits", "260"},
                              {"total_credits", "259"}}});
    JournalReportScreen screen(&nav, &window);
    ASSERT_TRUE(shows(screen, 1));
    auto* table = shown<RDataTable>(&screen, QStringLiteral("journalTable"));
    ASSERT_TRUE(table);
    // A copy of the rows, so their onOpen callbacks can still be called after the first one has
    // moved the navigation on.
    const QList<RRow> rows = table->options().rows;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].cells[2].text, "ADJ · manual");
    EXPECT_EQ(rows[0].cells[3].text, "Accrual");
    EXPECT_FALSE(rows[0].dimmed);
    // Cell 6 holds the warning. A balanced entry leaves it empty, while the second row carries the
    // text and is dimmed as well.
    EXPECT_EQ(rows[0].cells[6].kind, RCellKind::empty);
    EXPECT_EQ(rows[1].cells[1].text, "—");
    EXPECT_TRUE(rows[1].dimmed);
    EXPECT_EQ(rows[1].cells[6].text, "This entry does not balance");
    EXPECT_TRUE(bannerText(screen, "journalUnbalanced").startsWith("1 entry(ies) do not balance."));
    auto* totals = shown<QLabel>(&screen, QStringLiteral("journalTotals"));
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->text(), QStringLiteral("Debits %1  ·  Credits %2")
                                  .arg(RetailFmt::money(260), RetailFmt::money(259)));

    // Opening a row pushes the entry's page under its reference.
    rows[0].onOpen();
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.drill().first().title(), "JE-1");
    rows[1].onOpen();
    // The missing reference is a dash in the table, but the page falls back to a general title.
    EXPECT_EQ(nav.drill().last().title(), "Journal entry");
}

TEST_F(JournalReportScreenTest, AGeneralEntryRequestMadeBeforeTheScreenOpensTheEditorOnce)
{
    answerInTurn({report(0)});
    // The request is made while no screen exists, so it has to wait in the shared instance until a
    // screen picks it up.
    JournalEntryRequests::requestNew();
    JournalReportScreen screen(&nav, &window);
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 1; }));
    EXPECT_EQ(nav.drill().first().title(), "General Entry");
    EXPECT_FALSE(JournalEntryRequests::instance().pending());
    // The cleared flag keeps later turns from opening it again; a new request opens one more.
    EXPECT_FALSE(kbtest::waitUntil([&] { return nav.drill().size() > 1; }, std::chrono::milliseconds(100)));
    // This time the screen is already open, so it must notice the request while running and not
    // only when it is built.
    JournalEntryRequests::requestNew();
    ASSERT_TRUE(kbtest::waitUntil([&] { return nav.drill().size() == 2; }));
}

TEST_F(JournalReportScreenTest, WithoutTheRightNoEditorOpens)
{
    answerInTurn({report(0)});
    // Replaces the admin that the fixture signed in. It has to come before the screen is built and
    // the button pressed, so that both meet the new user's rights.
    signInAs(QStringLiteral("helper@demo.test")); // a role without permission rows
    JournalReportScreen screen(&nav, &window);
    ASSERT_TRUE(shows(screen, 1));
    screen.newButton()->click();
    // Declared outside the lambda so that the button found during the wait can be clicked
    // afterwards.
    KitButton* cancel = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        cancel = window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"));
        return cancel != nullptr && cancel->isVisible();
    }));
    cancel->click();
    // Nothing is expected to happen, so a passing run waits out the full 100 ms before it
    // concludes that cancelling opened no editor.
    EXPECT_FALSE(kbtest::waitUntil([&] { return nav.isDrilledIn(); }, std::chrono::milliseconds(100)));
}

} // namespace
