// The master-data chip, notice and no-match bar, fed by a completeness checker whose store and
// backend answer from memory.
#include "harness.h"
#include "platform/fake_clock.h"
#include "platform/platform_services.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_widgets.h"
#include "services/master_data_completeness.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The tooltip the chip carries while a download runs; a failing list replaces it with its stored
// error and a note on retrying.
const QString kFetchingTip = QStringLiteral(
    "This computer keeps its own copy of your lists and is still fetching part of it. Everything "
    "keeps working; the lists fill in as it arrives.");

// The till's store as the checker sees it: local counts and sync_state rows from memory.
class MemoryStore final : public CompletenessStore {
public:
    // Keyed by table name. A table without an entry gives the count query no row at all, which is
    // a different answer from a row holding 0.
    QHash<QString, qint64> counts;
    // Also keyed by table name. Tests fill it before a pass, and nothing the checker writes finds
    // its way back into it.
    QHash<QString, DbRow> states;

    // Recognises two statements by their text: the distinct-id count of a table and the sync_state
    // lookup by table name. Anything else gets an empty result without an error, so a reworded
    // query in the checker would read as "no rows" here and not as a failure.
    QCoro::Task<DbResult<DbRows>> rows(QString statement, QVariantList values) override
    {
        DbResult<DbRows> r;
        if (statement.contains(QStringLiteral("COUNT(DISTINCT id)"))) {
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                // The space after the name makes the whole table name match. Without it an entry
                // "products" would also answer a count over a table whose name merely starts with
                // "products".
                if (statement.startsWith(QStringLiteral("SELECT COUNT(DISTINCT id) AS n FROM ") +
                                         it.key() + QLatin1Char(' '))) {
                    r.value.append(DbRow{{QStringLiteral("n"), it.value()}});
                }
            }
        } else if (statement.contains(QStringLiteral("FROM sync_state WHERE table_name")) &&
                   states.contains(values.value(0).toString())) {
            // The table name is read from the first bound value, so the lookup depends on the
            // order in which the checker binds its parameters.
            r.value.append(states.value(values.value(0).toString()));
        }
        co_return r;
    }
    QCoro::Task<DbResult<DbNothing>> exec(QString, QVariantList) override
    {
        // Writes are accepted and dropped: a pass cannot change what a later read of sync_state
        // returns.
        co_return DbResult<DbNothing>{};
    }
    QCoro::Task<DbResult<int>> batch(QList<DbStatement> statements) override
    {
        DbResult<int> r;
        // Reports one per statement as the batch's number, again without storing anything.
        r.value = int(statements.size());
        co_return r;
    }
};

// What the backend answers for one list: the total its count reports (none: unreachable), and
// whether its first count or first page is held until the clock moves 10 s.
struct ListAnswer {
    // Also empty for a list no test mentions, because looking it up creates a default entry; such
    // a list counts as unreachable.
    std::optional<qint64> total;
    bool holdCount = false;
    bool holdPage = false;
};

struct Backend {
    QHash<QString, ListAnswer> lists; // by the path's first word
};

// Sorts request paths by prefix. Whatever starts with neither "contactapi" nor "product" lands on
// variations, so a path for a further list would silently be answered as variations.
QString listOf(const QString& path)
{
    if (path.startsWith(QStringLiteral("contactapi"))) {
        return QStringLiteral("contacts");
    }
    return path.startsWith(QStringLiteral("product")) ? QStringLiteral("products")
                                                      : QStringLiteral("variations");
}

// The backend and the path are taken by value because this coroutine may be suspended for 10 s:
// its frame then holds its own copies, whatever has become of the caller's arguments.
QCoro::Task<MasterFetch> answerFrom(std::shared_ptr<Backend> backend, QString path, qint64,
                                    int size)
{
    ListAnswer& answer = backend->lists[listOf(path)];
    // A request for a single row is the count; any larger size is a page of the download. The two
    // have separate hold flags, so a test can stop a pass at either stage.
    const bool probe = size == 1;
    bool& hold = probe ? answer.holdCount : answer.holdPage;
    if (hold) {
        // Cleared before the wait, so the hold works once: a repeated request for the same list is
        // answered straight away and needs no further move of the clock.
        hold = false;
        co_await platform::clock().sleep(seconds(10));
    }
    MasterFetch out;
    if (probe && answer.total) {
        MasterPage page;
        page.total = answer.total;
        // With one row to a page the last page's number equals the total: 40 rows make 40 pages.
        page.lastPage = answer.total;
        out.page = page;
    }
    // A page of rows never arrives: the download fails.
    co_return out;
}

class MasterDataStatus : public ::testing::Test {
protected:
    // Starts from the default collaborators and replaces those that would reach the database, the
    // network or the till's settings. The delay returns at once, so pauses taken through it cost
    // nothing, while an answer held by the backend still waits for the fake clock to be advanced.
    void SetUp() override
    {
        MasterDataCompleteness::Collaborators c = MasterDataCompleteness::defaults();
        c.store = store;
        c.fetch = [backend = backend](QString path, qint64 page, int size) {
            return answerFrom(backend, path, page, size);
        };
        c.businessId = [] { return qint64(1); };
        c.isClientTill = []() -> QCoro::Task<bool> { co_return false; };
        c.delay = [](milliseconds) -> QCoro::Task<void> { co_return; };
        checker = std::make_unique<MasterDataCompleteness>(c);
    }
    // The widgets are locals of the test body and already destroyed here, so none of them outlives
    // the checker it was given.
    void TearDown() override { checker.reset(); }

    // A sync_state row that is not complete and remembers the server's total.
    void rememberTotal(const QString& table, qint64 total)
    {
        // Zero failures matters as much as the total: the list then counts as incomplete but not
        // as failing, which the widgets word and colour differently.
        store->states.insert(table, DbRow{{QStringLiteral("table_name"), table},
                                          {QStringLiteral("business_id"), 1},
                                          {QStringLiteral("complete"), 0},
                                          {QStringLiteral("server_total"), total},
                                          {QStringLiteral("next_page"), 1},
                                          {QStringLiteral("failures"), 0}});
    }

    // Runs a pass to its end.
    void pass() { kbtest::wait(checker->checkNow()); }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<Backend> backend = std::make_shared<Backend>();
    std::unique_ptr<MasterDataCompleteness> checker;
};

TEST_F(MasterDataStatus, NothingShowsBeforeTheFirstCheckNorOnceEveryListIsWhole)
{
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* chip = new MasterDataStatusChip(12, checker.get());
    auto* notice = new MasterDataNotice({MasterTable::contacts}, false, checker.get());
    column->addWidget(chip);
    column->addWidget(notice);
    // The host has to be shown: a child of a hidden parent is never visible, and the checks below
    // would pass even if the chip and the notice had not hidden themselves.
    host.show();
    EXPECT_FALSE(chip->hasText());
    EXPECT_FALSE(chip->isVisible());
    EXPECT_TRUE(notice->text().isEmpty());
    EXPECT_FALSE(notice->isVisible());

    for (const char* list : {"contacts", "products", "variations"}) {
        // The same 40 on both sides makes each list whole by its count alone, so no page is
        // requested.
        backend->lists[QString::fromLatin1(list)].total = 40;
        store->counts.insert(QString::fromLatin1(list), 40);
    }
    pass();
    EXPECT_EQ(checker->status(MasterTable::contacts).complete, true);
    EXPECT_FALSE(chip->hasText());
    EXPECT_FALSE(chip->isVisible());
    EXPECT_FALSE(notice->isVisible());
}

// Items downloading while contacts cannot even be counted: a download comes first; once it has
// ended, the failing contacts show in amber with their stored error.
TEST_F(MasterDataStatus, ADownloadComesFirstThenTheFailingListRetriesInAmber)
{
    // The count of 5,000 comes back at once but the first page is held, which stops the pass in
    // the middle of the download with the 1,200 local rows to show.
    backend->lists[QStringLiteral("products")] = ListAnswer{5000, false, true};
    // A total of 0 with no local rows is a whole list, which keeps variations out of the texts.
    // Contacts get no entry and are therefore unreachable.
    backend->lists[QStringLiteral("variations")].total = 0;
    store->counts.insert(QStringLiteral("products"), 1200);
    MasterDataStatusChip chip(12, checker.get());
    MasterDataNotice contacts({MasterTable::contacts}, false, checker.get());
    MasterDataNotice items({MasterTable::products, MasterTable::variations}, true, checker.get());
    chip.resize(400, 30);
    chip.show();

    // The task is kept because the pass is still suspended at the held page; its result is read
    // after the clock has moved.
    QCoro::Task<bool> running = checker->checkNow();
    kbtest::processEvents();
    ASSERT_TRUE(checker->status(MasterTable::products).downloading);
    EXPECT_EQ(chip.text(), QStringLiteral("Downloading items 1,200 of 5,000"));
    EXPECT_TRUE(chip.spinning());
    EXPECT_EQ(chip.colour(), RetailTheme::navText());
    EXPECT_EQ(chip.toolTip(), kFetchingTip);
    // No total was ever learned for contacts, so the notice gives the local count alone, "0 so
    // far", in place of "x of y".
    EXPECT_EQ(contacts.text(),
              QStringLiteral("Not every one of your customers & vendors is on this computer yet "
                             "(0 so far) — retrying. Anyone missing is still on the server."));
    EXPECT_FALSE(contacts.downloadSign());
    EXPECT_EQ(items.text(), QStringLiteral("Still downloading items — 1,200 of 5,000. The list "
                                           "fills in as they arrive."));
    EXPECT_TRUE(items.downloadSign());

    kbtest::clock().advance(seconds(10));
    // The released page comes back without rows, so the download fails and the pass reports that
    // not all lists are whole.
    EXPECT_FALSE(kbtest::wait(std::move(running)));
    EXPECT_FALSE(checker->status(MasterTable::products).downloading);
    // Contacts and items are both incomplete now, and the chip names contacts.
    EXPECT_EQ(chip.text(),
              QStringLiteral("Customers & vendors incomplete on this computer — retrying"));
    EXPECT_FALSE(chip.spinning());
    EXPECT_EQ(chip.colour(), QColor(0xFF, 0xD0, 0x8A));
    EXPECT_EQ(chip.toolTip(), QStringLiteral("the server could not be reached to count. It keeps "
                                             "trying on its own; Refresh on the list tries now."));
    // Still 1,200 of 5,000, but worded as a retry now that the download is no longer running.
    EXPECT_EQ(items.text(), QStringLiteral("Not every one of your items is on this computer yet "
                                           "(1,200 of 5,000) — retrying. Anyone missing is still "
                                           "on the server."));
}

// 1,300 rows here against a remembered total of 1,200, while the count is still on its way: the
// list is incomplete without failures and not downloading.
TEST_F(MasterDataStatus, MoreHereThanOnTheServerShowsTheServerTotalTwiceWithAWarningSign)
{
    rememberTotal(QStringLiteral("products"), 1200);
    store->counts.insert(QStringLiteral("products"), 1300);
    backend->lists[QStringLiteral("contacts")].total = 0;
    // Here the count is held and not the page, so during the first checks the widgets have just
    // the remembered total to go by.
    backend->lists[QStringLiteral("products")] = ListAnswer{1200, true, false};
    backend->lists[QStringLiteral("variations")].total = 0;
    MasterDataStatusChip chip(12, checker.get());
    MasterDataNotice notice({MasterTable::products}, false, checker.get());

    QCoro::Task<bool> running = checker->checkNow();
    kbtest::processEvents();
    // The local figure is capped at the total: 1,300 rows against 1,200 read as "1,200 of 1,200",
    // never as more than there are.
    EXPECT_EQ(chip.text(), QStringLiteral("Items not fully downloaded — 1,200 of 1,200"));
    EXPECT_FALSE(chip.spinning());
    EXPECT_EQ(chip.colour(), RetailTheme::navText());
    EXPECT_EQ(notice.text(), QStringLiteral("Still downloading items — 1,200 of 1,200. The list "
                                            "fills in as they arrive."));
    EXPECT_FALSE(notice.downloadSign());

    // The count arrives: whole without a download, and both go.
    kbtest::clock().advance(seconds(10));
    // 1,300 local rows cover the reported 1,200, so the list is whole and the pass succeeds
    // without asking for a page.
    EXPECT_TRUE(kbtest::wait(std::move(running)));
    EXPECT_FALSE(chip.hasText());
    EXPECT_TRUE(notice.isHidden());
}

TEST_F(MasterDataStatus, TheNoticeSpeaksOfTheFirstIncompleteListItWatches)
{
    backend->lists[QStringLiteral("contacts")].total = 0;
    backend->lists[QStringLiteral("products")].total = 10;
    store->counts.insert(QStringLiteral("products"), 10);
    // The backend has no answer for variations, so the 9 in the expected text can only come from
    // this remembered row.
    rememberTotal(QStringLiteral("variations"), 9);
    store->counts.insert(QStringLiteral("variations"), 7);
    MasterDataNotice notice({MasterTable::products, MasterTable::variations}, false, checker.get());
    MasterDataNotice contacts({MasterTable::contacts}, false, checker.get());
    pass();
    // Products come first in the watched order but are whole at 10 of 10, so the notice moves on
    // to variations.
    EXPECT_EQ(notice.text(), QStringLiteral("Not every one of your item SKUs is on this computer "
                                            "yet (7 of 9) — retrying. Anyone missing is still on "
                                            "the server."))
        << notice.text().toStdString();
    EXPECT_TRUE(contacts.text().isEmpty());
}

// Long texts are cut with an ellipsis: the chip on one line, the compact notice on two.
TEST_F(MasterDataStatus, LongTextsAreCutToTheirLines)
{
    backend->lists[QStringLiteral("products")] = ListAnswer{5000, false, true};
    store->counts.insert(QStringLiteral("products"), 1200);
    MasterDataStatusChip chip(0, checker.get());
    MasterDataNotice notice({MasterTable::products}, true, checker.get());
    // The widths are chosen too narrow for the texts; wider ones would leave nothing to cut.
    chip.resize(150, 30);
    notice.resize(160, 80);
    chip.show();
    notice.show();
    QCoro::Task<bool> running = checker->checkNow();
    kbtest::processEvents();
    auto* chipLabel = chip.findChild<QLabel*>(QStringLiteral("masterDataChipText"));
    auto* noticeLabel = notice.findChild<QLabel*>(QStringLiteral("masterDataNoticeText"));
    ASSERT_NE(chipLabel, nullptr);
    ASSERT_NE(noticeLabel, nullptr);
    // The chip's own text stays complete; the cut one exists only in the label inside it.
    EXPECT_EQ(chip.text(), QStringLiteral("Downloading items 1,200 of 5,000"));
    EXPECT_TRUE(chipLabel->text().endsWith(QChar(0x2026))) << chipLabel->text().toStdString();
    EXPECT_FALSE(chipLabel->text().contains(QLatin1Char('\n')));
    // One line break means exactly two lines.
    EXPECT_EQ(noticeLabel->text().count(QLatin1Char('\n')), 1) << noticeLabel->text().toStdString();
    EXPECT_TRUE(noticeLabel->text().endsWith(QChar(0x2026))) << noticeLabel->text().toStdString();
    // Releases the held page so that the pass ends before the widgets and the checker are
    // destroyed.
    kbtest::clock().advance(seconds(10));
    kbtest::wait(std::move(running));
}

TEST(MasterDataNouns, CapitalisedWhereATextBeginsWithOne)
{
    struct Case {
        MasterTable table;
        const char* noun;
        const char* capital;
    };
    for (const Case& c : {Case{MasterTable::contacts, "customers & vendors", "Customers & vendors"},
                          Case{MasterTable::products, "items", "Items"},
                          Case{MasterTable::variations, "item SKUs", "Item SKUs"}}) {
        const QString noun = master_data_status::masterTableNoun(c.table);
        EXPECT_EQ(noun, QString::fromUtf8(c.noun));
        // Only the first letter changes: "item SKUs" becomes "Item SKUs", with the capitals
        // further on left as they are.
        EXPECT_EQ(master_data_status::cap(noun), QString::fromUtf8(c.capital));
    }
    // An empty text has no first letter to raise and must come back empty.
    EXPECT_EQ(master_data_status::cap(QString()), QString());
}

TEST(NoItemMatchBar, NamesTheQueryAndNewProductRunsOnlyWhenGiven)
{
    int created = 0;
    NoItemMatchBar bar(QStringLiteral("flat whte"), [&created] { ++created; });
    bar.resize(600, 60);
    bar.show();
    EXPECT_EQ(bar.text(), QStringLiteral("Nothing in the catalogue matches \"flat whte\"."));
    EXPECT_EQ(bar.newButton()->text(), QStringLiteral("New product"));
    EXPECT_FALSE(bar.newButton()->icon().isNull());
    EXPECT_FALSE(bar.newButton()->inert());
    QTest::mouseClick(bar.newButton(), Qt::LeftButton);
    EXPECT_EQ(created, 1);

    // Without a callback the button stays in its place but is inert and dimmed.
    NoItemMatchBar busy(QStringLiteral("flat whte"), nullptr);
    busy.resize(600, 60);
    busy.show();
    EXPECT_TRUE(busy.newButton()->inert());
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(busy.newButton()->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    QTest::mouseClick(busy.newButton(), Qt::LeftButton);
    // Still 1 from the first bar: the click on the inert button ran nothing.
    EXPECT_EQ(created, 1);
}

} // namespace
