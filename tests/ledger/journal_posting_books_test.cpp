// Saving manual journal entries against the stand-in's books: the body the client sends, the
// write key that keeps a retried create from posting twice, an edit over a newer version, the
// scheduled reversal, and the memorized template.
#include "../retail/books_fixture.h"
#include "retail/services/books_session.h"
#include "retail/widgets/memorize.h"
#include "widgets/overlay_layer.h"
#include "diagnostics/safe_run.h"

#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

using Save = RetailApi::JournalEntrySave;

QJsonObject debitLine(int account, double amount)
{
    return QJsonObject{{QStringLiteral("accounting_account_id"), account},
                       {QStringLiteral("debit"), amount},
                       {QStringLiteral("contact_id"), QString()}};
}

// The same shape with credit in place of debit; a line holds one of the two keys, and the absent
// one is not sent as zero.
QJsonObject creditLine(int account, double amount)
{
    return QJsonObject{{QStringLiteral("accounting_account_id"), account},
                       {QStringLiteral("credit"), amount},
                       {QStringLiteral("contact_id"), QString()}};
}

// The entry of the worked example: memo "Accrual", account 5 debited and 9 credited 250.
Save accrual()
{
    // The id is left unset, which makes the save a create; the edit tests set it.
    Save s;
    s.operationDate = QStringLiteral("2026-03-31");
    s.lines = QJsonArray{debitLine(5, 250.0), creditLine(9, 250.0)};
    s.note = QStringLiteral("Accrual");
    // Each call makes a fresh key, so two accrual() results are two separate creates. A retry has
    // to send the same Save again, not a new accrual().
    s.idempotencyKey = RetailApi::newWriteKey();
    return s;
}

QJsonObject parsed(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// ---- the body -----------------------------------------------------------------------------

TEST(JournalEntryBody, TheWorkedExampleOnLocationThreeIsExactlyItsBody)
{
    const QJsonObject body = RetailApi::journalEntryBody(accrual(), 3);
    QJsonObject first = debitLine(5, 250.0);
    first.insert(QStringLiteral("location_id"), 3);
    QJsonObject second = creditLine(9, 250.0);
    second.insert(QStringLiteral("location_id"), 3);
    // The write key is not part of the body; it goes as a header. Currency and adjusting are sent
    // even when empty or false, unlike the optional keys.
    const QJsonObject expected{{QStringLiteral("operation_date"), QStringLiteral("2026-03-31")},
                               {QStringLiteral("lines"), QJsonArray{first, second}},
                               {QStringLiteral("adjusting"), false},
                               {QStringLiteral("currency"), QString()},
                               {QStringLiteral("note"), QStringLiteral("Accrual")}};
    EXPECT_EQ(body, expected) << QJsonDocument(body).toJson().toStdString();
}

TEST(JournalEntryBody, TheTillsLocationGoesOnlyOnLinesWithoutOne)
{
    Save s = accrual();
    QJsonObject own = debitLine(5, 10);
    own.insert(QStringLiteral("location_id"), 7);
    QJsonObject blank = creditLine(9, 10);
    blank.insert(QStringLiteral("location_id"), QString());
    // An empty location_id counts as none, so the second line takes the till's 3, while the first
    // keeps its own 7.
    s.lines = QJsonArray{own, blank};
    const QJsonArray lines = RetailApi::journalEntryBody(s, 3)[QStringLiteral("lines")].toArray();
    EXPECT_EQ(lines[0][QStringLiteral("location_id")].toInt(), 7);
    EXPECT_EQ(lines[1][QStringLiteral("location_id")].toInt(), 3);
    // The caller's lines stay as they were.
    EXPECT_EQ(s.lines[1][QStringLiteral("location_id")].toString(), QString());

    // A till without a location adds none.
    const QJsonArray bare = RetailApi::journalEntryBody(accrual(), 0)[QStringLiteral("lines")].toArray();
    EXPECT_FALSE(bare[0].toObject().contains(QStringLiteral("location_id")));
}

struct CurrencyCase {
    const char* name;
    const char* currency;
    // The rate put into the save; it may be set and still not be sent, as in HomeSendsNeither.
    std::optional<double> rate;
    bool homeAdjust;
    const char* sentCurrency;
    std::optional<double> sentRate;      // none: no `exchange_rate`
    std::optional<bool> sentHomeAdjust;  // none: no `home_adjustment`
};

class JournalEntryCurrency : public ::testing::TestWithParam<CurrencyCase> {};

TEST_P(JournalEntryCurrency, RateAndAdjustmentFollowTheCurrency)
{
    const CurrencyCase& c = GetParam();
    Save s = accrual();
    s.currency = QString::fromUtf8(c.currency);
    s.exchangeRate = c.rate;
    s.homeCurrencyAdjustment = c.homeAdjust;
    const QJsonObject body = RetailApi::journalEntryBody(s, 0);
    EXPECT_EQ(body[QStringLiteral("currency")].toString(), QString::fromUtf8(c.sentCurrency));
    // Presence is checked apart from the value, because reading a missing key gives 0 or false and
    // would look like a sent value.
    EXPECT_EQ(body.contains(QStringLiteral("exchange_rate")), c.sentRate.has_value());
    if (c.sentRate) {
        EXPECT_DOUBLE_EQ(body[QStringLiteral("exchange_rate")].toDouble(), *c.sentRate);
    }
    EXPECT_EQ(body.contains(QStringLiteral("home_adjustment")), c.sentHomeAdjust.has_value());
    if (c.sentHomeAdjust) {
        EXPECT_EQ(body[QStringLiteral("home_adjustment")].toBool(), *c.sentHomeAdjust);
    }
}

// The currency is trimmed and upper-cased, so " eur " goes out as EUR. A home adjustment drops the
// rate of 1.1, and a blank currency drops both keys. With a foreign currency home_adjustment is
// sent even when false.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalEntryCurrency,
    ::testing::Values(
        CurrencyCase{"Euro", " eur ", 1.1, false, "EUR", 1.1, false},
        CurrencyCase{"HomeAdjustmentSendsNoRate", "EUR", 1.1, true, "EUR", std::nullopt, true},
        CurrencyCase{"ForeignWithoutARate", "EUR", std::nullopt, false, "EUR", std::nullopt, false},
        CurrencyCase{"HomeSendsNeither", "", 1.1, false, "", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalEntryBody, OptionalKeysOnlyWhenTheyHoldSomething)
{
    Save s = accrual();
    // A note of spaces and an empty expected version count as not given, and the reference is
    // trimmed before it is sent.
    s.note = QStringLiteral("   ");
    s.refNo = QStringLiteral("  JE-77 ");
    s.expectedUpdatedAt = QString();
    s.autoReverse = true;
    s.adjusting = true;
    QJsonObject body = RetailApi::journalEntryBody(s, 0);
    EXPECT_FALSE(body.contains(QStringLiteral("note")));
    EXPECT_EQ(body[QStringLiteral("ref_no")].toString(), QStringLiteral("JE-77"));
    EXPECT_FALSE(body.contains(QStringLiteral("expected_updated_at")));
    EXPECT_EQ(body[QStringLiteral("auto_reverse")], QJsonValue(true));
    EXPECT_EQ(body[QStringLiteral("adjusting")], QJsonValue(true));

    s.expectedUpdatedAt = QStringLiteral("2026-03-31T10:00:00.000Z");
    body = RetailApi::journalEntryBody(s, 0);
    EXPECT_EQ(body[QStringLiteral("expected_updated_at")].toString(),
              QStringLiteral("2026-03-31T10:00:00.000Z"));
}

// ---- against the stand-in -----------------------------------------------------------------

class JournalPostingBooks : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        saved = api().timeouts();
        // This stored location is where the 3 on the posted lines comes from; the saves themselves
        // name none.
        kbtest::wait(kbtest::prefs().setInt(BooksSession::kLocationIdKey, 3));
    }
    void TearDown() override
    {
        api().setTimeouts(saved);
        kbtest::wait(kbtest::prefs().remove(BooksSession::kLocationIdKey));
        BooksTest::TearDown();
    }

    // The requests the stand-in saw to a path, in order.
    QList<books::Exchange> sentTo(const QByteArray& method, const QString& path)
    {
        QList<books::Exchange> found;
        for (const books::Exchange& e : backend->exchanges()) {
            if (e.method == method && e.path == path) {
                found.append(e);
            }
        }
        return found;
    }

    // The pointer leads into the backend's own list and may not survive a change to it, so look
    // the journal up again after each save and copy what is needed later. Null means there is no
    // journal with that id.
    const books::Journal* journal(int id)
    {
        for (const books::Journal& j : backend->ledger().journals()) {
            if (j.id == id) {
                return &j;
            }
        }
        return nullptr;
    }

    int manualJournals()
    {
        int n = 0;
        // Counts by kind, so entries of other kinds in the ledger do not disturb the number.
        for (const books::Journal& j : backend->ledger().journals()) {
            n += j.kind == QStringLiteral("journal") ? 1 : 0;
        }
        return n;
    }

    // Saves, checks the outcome and returns the new id. EXPECT is used because ASSERT needs a
    // function returning void; after a failure the id may be 0.
    qint64 created(Save s)
    {
        const RetailResult<bool> r = kbtest::wait(api().saveJournalEntry(s));
        EXPECT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        EXPECT_TRUE(api().lastJournalId.has_value());
        return api().lastJournalId.value_or(0);
    }

    RetailApi::Timeouts saved;
};

TEST_F(JournalPostingBooks, ACreateSendsTheExampleWithItsKeyAndTheTrialBalanceShowsIt)
{
    const Save s = accrual();
    const qint64 id = created(s);
    ASSERT_GT(id, 0);

    const QList<books::Exchange> posts = sentTo("POST", QStringLiteral("accounting/journal-entries"));
    ASSERT_EQ(posts.size(), 1);
    // The body on the wire must be the very one journalEntryBody() builds for location 3, so the
    // body tests above hold for real saves too.
    EXPECT_EQ(parsed(posts[0].body), RetailApi::journalEntryBody(s, 3));
    EXPECT_EQ(posts[0].header("Idempotency-Key").value_or(QByteArray()), s.idempotencyKey.toUtf8());

    const books::Journal* j = journal(int(id));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->memo, QStringLiteral("Accrual"));
    EXPECT_EQ(j->reference, QStringLiteral("JE-%1").arg(id));
    EXPECT_EQ(j->source, QStringLiteral("manual"));
    EXPECT_FALSE(j->updatedAt.isEmpty());
    ASSERT_EQ(j->lines.size(), 2);
    EXPECT_EQ(j->lines[0].locationId, 3);

    const auto tb = kbtest::wait(api().accountingTrialBalance(QStringLiteral("2026-01-01"),
                                                              QStringLiteral("2026-12-31")));
    ASSERT_TRUE(tb.ok());
    // Starts at -1 so that a failure tells a missing row for account 9 from one with a zero
    // balance.
    double equipmentCredit = -1;
    for (const QJsonValue& row : tb.data()->value(QStringLiteral("rows")).toArray()) {
        if (row[QStringLiteral("id")].toInt() == 9) {
            equipmentCredit = row[QStringLiteral("credit_balance")].toDouble();
        }
    }
    EXPECT_DOUBLE_EQ(equipmentCredit, 250.0);
    EXPECT_EQ(tb.data()->value(QStringLiteral("balanced")), QJsonValue(true));
}

TEST_F(JournalPostingBooks, ARetryAfterALostAnswerCarriesTheSameKeyAndBooksOneEntry)
{
    RetailApi::Timeouts quick = api().timeouts();
    // Time enough for a loaded machine to deliver the request before the client gives up.
    quick.write = std::chrono::milliseconds(1500);
    api().setTimeouts(quick);
    // One answer is held back beyond the 1500 ms write limit: the entry is posted, but the client
    // gives up before it hears so.
    backend->loseJournalAnswers(1, 4000);
    const Save s = accrual();
    std::optional<RetailResult<bool>> lost;
    // Started as a coroutine so that the test can move the clock while the save waits. The copy in
    // the coroutine stays alive across the wait.
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const Save first = s;
        lost = co_await api().saveJournalEntry(first);
    });
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Each poll moves the test clock on by 100 ms, so the write limit comes up while the
        // request is in flight.
        kbtest::clock().advance(std::chrono::milliseconds(100));
        return lost.has_value();
    }));
    EXPECT_FALSE(lost->ok());
    EXPECT_FALSE(api().lastJournalId.has_value());
    // Back to the usual limits before the retry, so that it is not cut short as well.
    api().setTimeouts(saved);
    // Waits until the first post is booked, although the client saw it fail; the retry then meets
    // a key already used.
    ASSERT_TRUE(kbtest::waitUntil([&] { return manualJournals() == 1; }));

    // The same Save with the same key: the books answer with the entry they already have, so the
    // count stays at one and the id is the first entry's.
    const qint64 id = created(s);
    EXPECT_EQ(manualJournals(), 1);
    EXPECT_EQ(id, backend->ledger().journals().last().id);
    const QList<books::Exchange> posts = sentTo("POST", QStringLiteral("accounting/journal-entries"));
    // At least two rather than exactly two, since the transport may repeat a request by itself.
    ASSERT_GE(posts.size(), 2);
    for (const books::Exchange& e : posts) {
        EXPECT_EQ(e.header("Idempotency-Key").value_or(QByteArray()), s.idempotencyKey.toUtf8());
    }
    EXPECT_TRUE(posts.last().replayed);

    // Another body under the used key is refused and posts nothing.
    Save other = s;
    other.note = QStringLiteral("Something else");
    // other is a copy and so has the used key with a different note. The books answer 409 instead
    // of replaying the first entry, which would hide that the new text was not saved.
    const RetailResult<bool> refused = kbtest::wait(api().saveJournalEntry(other));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.status(), 409);
    EXPECT_EQ(manualJournals(), 1);
}

// An answer lost as the connection closes is kept whole: the retry under the same key gets the
// entry's id, not an empty success.
TEST_F(JournalPostingBooks, AnAnswerDroppedOnTheWireIsReplayedWholeUnderItsKey)
{
    backend->loseJournalAnswers(1, -1);
    const Save s = accrual();
    // Lost on the wire (the transport may repeat it by itself, under the same key).
    const RetailResult<bool> dropped = kbtest::wait(api().saveJournalEntry(s));
    (void)dropped;
    // created() also demands an id, so a replay that says success without one would fail here.
    const qint64 id = created(s);
    EXPECT_EQ(manualJournals(), 1);
    EXPECT_EQ(id, backend->ledger().journals().last().id);
    const QList<books::Exchange> posts = sentTo("POST", QStringLiteral("accounting/journal-entries"));
    ASSERT_GE(posts.size(), 2);
    EXPECT_TRUE(posts.last().replayed);
}

TEST_F(JournalPostingBooks, TheBooksRefuseWhatCannotPostWithTheirMessage)
{
    struct Case {
        const char* name;
        QJsonArray lines;
        const char* msg;
    };
    const QList<Case> cases{
        {"unbalanced", QJsonArray{debitLine(5, 100.0), creditLine(9, 99.99)},
         "The journal does not balance: debits 100.00, credits 99.99."},
        {"unknown account", QJsonArray{debitLine(5, 10.0), creditLine(9999, 10.0)},
         "There is no account 9999 in these books."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh accrual() for each case brings a new key; with a shared one the second case
        // could be refused for the reused key and not for its account.
        Save s = accrual();
        s.lines = c.lines;
        const RetailResult<bool> r = kbtest::wait(api().saveJournalEntry(s));
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.msg().value_or(QString()), QString::fromUtf8(c.msg));
        EXPECT_EQ(r.status(), 422);
        EXPECT_FALSE(api().lastJournalId.has_value());
    }
    EXPECT_EQ(manualJournals(), 0);
}

TEST_F(JournalPostingBooks, AnEditOverANewerVersionGetsTheConflictAndChangesNothing)
{
    const qint64 id = created(accrual());
    // A copy, because the save below changes the journal and its updatedAt.
    const QString loaded = journal(int(id))->updatedAt;

    // Someone else's edit, made from the version both loaded.
    Save theirs = accrual();
    theirs.id = id;
    theirs.expectedUpdatedAt = loaded;
    theirs.note = QStringLiteral("Their accrual");
    ASSERT_TRUE(kbtest::wait(api().saveJournalEntry(theirs)).ok());
    const QString newer = journal(int(id))->updatedAt;
    EXPECT_NE(newer, loaded);

    Save mine = accrual();
    mine.id = id;
    // Now out of date, since the other edit has changed updatedAt. Without this value the books
    // could not tell that 300.0 would overwrite work not yet seen.
    mine.expectedUpdatedAt = loaded;
    mine.lines = QJsonArray{debitLine(5, 300.0), creditLine(9, 300.0)};
    const RetailResult<bool> r = kbtest::wait(api().saveJournalEntry(mine));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status(), 409);
    EXPECT_EQ(r.msg().value_or(QString()),
              QStringLiteral("Someone else changed this journal entry after you opened it. Open "
                             "it again to see their changes."));
    const books::Journal* j = journal(int(id));
    EXPECT_EQ(j->memo, QStringLiteral("Their accrual"));
    // Still 250.00 in cents; had the refused edit gone through, this would be 30000.
    EXPECT_EQ(j->lines[0].debit, 25000);
    EXPECT_EQ(j->updatedAt, newer);

    // The edits went as PUTs on the id, without a write key.
    const QList<books::Exchange> puts =
        sentTo("PUT", QStringLiteral("accounting/journal-entries/%1").arg(id));
    ASSERT_EQ(puts.size(), 2);
    // Both saves do hold a key from accrual(), but the client sends it only with a create. For an
    // edit, expected_updated_at does the guarding.
    for (const books::Exchange& e : puts) {
        EXPECT_FALSE(e.header("Idempotency-Key").has_value());
    }
    EXPECT_EQ(parsed(puts[1].body)[QStringLiteral("expected_updated_at")].toString(), loaded);
    EXPECT_EQ(api().lastJournalId, std::optional<qint64>(id)); // an edit leaves it alone
}

TEST_F(JournalPostingBooks, TheReversalIsScheduledForTheFirstOfNextMonthAndCleared)
{
    Save s = accrual();
    // The last day of December makes the next month fall in the next year.
    s.operationDate = QStringLiteral("2025-12-31");
    s.autoReverse = true;
    const qint64 id = created(s);
    const books::Journal* entry = journal(int(id));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->autoReverseOn, QDate(2026, 1, 1));
    // The entry and its reversal point at each other: autoReversalId leads to the mirror, whose
    // reversesId leads back.
    const books::Journal* mirror = journal(entry->autoReversalId);
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(mirror->isAReversal);
    EXPECT_EQ(mirror->reversesId, int(id));
    EXPECT_EQ(mirror->date, QDate(2026, 1, 1));
    EXPECT_EQ(mirror->lines[0].credit, 25000); // the debit of account 5 comes back as a credit
    // Copied now, because clearing the schedule removes the mirror and the pointer with it.
    const int mirrorId = mirror->id;

    const auto cleared = kbtest::wait(api().scheduleJournalReversal(id, true));
    ASSERT_TRUE(cleared.ok()) << cleared.msg().value_or(QString()).toStdString();
    const auto sent = sentTo("POST", QStringLiteral("accounting/journal-entries/%1/auto-reverse").arg(id));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(parsed(sent[0].body), (QJsonObject{{QStringLiteral("clear"), true}}));
    EXPECT_EQ(journal(mirrorId), nullptr);
    EXPECT_FALSE(journal(int(id))->autoReverseOn.isValid());

    // Scheduled again on a given day; a day that does not read is refused.
    ASSERT_TRUE(kbtest::wait(api().scheduleJournalReversal(id, false, QStringLiteral("2026-01-15"))).ok());
    EXPECT_EQ(journal(int(id))->autoReverseOn, QDate(2026, 1, 15));
    // The day is not in year-month-day form. The refusal leaves the earlier schedule for 15
    // January in place.
    const auto bad = kbtest::wait(api().scheduleJournalReversal(id, false, QStringLiteral("15/01/2026")));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(journal(int(id))->autoReverseOn, QDate(2026, 1, 15));
}

TEST_F(JournalPostingBooks, AnIdThatIsNotAboveZeroSendsNothing)
{
    Save s = accrual();
    // An id that is set but not above zero is an error, not a create; only an unset id means that.
    s.id = 0;
    EXPECT_FALSE(kbtest::wait(api().saveJournalEntry(s)).ok());
    EXPECT_FALSE(kbtest::wait(api().scheduleJournalReversal(-4, true)).ok());
    // The prefix covers creates, edits and the auto-reverse path, so one loop shows that neither
    // call reached the books.
    for (const books::Exchange& e : backend->exchanges()) {
        EXPECT_FALSE(e.path.startsWith(QStringLiteral("accounting/journal-entries"))) << e.path.toStdString();
    }
}

// ---- memorizing ---------------------------------------------------------------------------

class MemorizeJournalBooks : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        window.resize(900, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Open overlays are closed and their events handled while the window still exists.
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        BooksTest::TearDown();
    }
    // Gives an empty text when no snack bar is up, so a comparison fails without touching null.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }
    QWidget window;
};

TEST_F(MemorizeJournalBooks, TheTemplateAndEverySettingAreStored)
{
    const QJsonObject payload{{QStringLiteral("note"), QString()},
                              {QStringLiteral("adjusting"), false},
                              {QStringLiteral("lines"), QJsonArray{QJsonObject{
                                                            {QStringLiteral("accounting_account_id"), 5},
                                                            {QStringLiteral("type"), QStringLiteral("debit")},
                                                            {QStringLiteral("amount"), 250.0}}}}};
    std::optional<bool> result;
    // The call ends only when the dialog is done, so it runs alongside the test; result stays
    // empty until then.
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const QPointer<QWidget> context(&window);
        const QString proposed = QStringLiteral("General Journal");
        result = co_await memorize::memorizeJournal(context, payload, proposed);
    });
    memorize::MemorizeDialog* d = nullptr;
    // The predicate also stores the dialog, which appears as a child of the window some time after
    // the call starts.
    ASSERT_TRUE(kbtest::waitUntil([&] { return (d = window.findChild<memorize::MemorizeDialog*>()); }));
    EXPECT_EQ(d->nameField()->text(), QStringLiteral("General Journal"));
    EXPECT_EQ(d->modeBox()->count(), 3); // a journal may also be entered by itself

    // A blank name keeps the dialog open.
    d->nameField()->setText(QStringLiteral("  "));
    d->submit();
    kbtest::processEvents();
    EXPECT_FALSE(result.has_value());

    d->nameField()->setText(QStringLiteral("Month-end accrual"));
    // Entries are picked by their data, so neither the order nor the label of the choices matters.
    d->modeBox()->setCurrentIndex(d->modeBox()->findData(memorize::kAutomatic));
    d->intervalBox()->setCurrentIndex(d->intervalBox()->findData(QStringLiteral("weekly")));
    d->everyField()->setValue(2);
    d->startField()->setDate(QDate(2026, 2, 1));
    d->runsField()->setValue(12);
    d->advanceField()->setValue(3);
    d->groupField()->setText(QStringLiteral(" Month end "));
    d->submit();
    ASSERT_TRUE(kbtest::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_EQ(snackText(), QStringLiteral("\"Month-end accrual\" will be entered by itself when due."));

    ASSERT_EQ(backend->recurringEntries().size(), 1);
    const QJsonObject sent = backend->recurringEntries().first();
    // The payload goes in unchanged beside the settings. The first run falls on the start date, so
    // next_run_on equals starts_on, and the group has lost its outer spaces.
    const QJsonObject expected{{QStringLiteral("kind"), QStringLiteral("journal")},
                               {QStringLiteral("memorized"), true},
                               {QStringLiteral("payload"), payload},
                               {QStringLiteral("name"), QStringLiteral("Month-end accrual")},
                               {QStringLiteral("mode"), memorize::kAutomatic},
                               {QStringLiteral("interval_type"), QStringLiteral("weekly")},
                               {QStringLiteral("interval_count"), 2},
                               {QStringLiteral("starts_on"), QStringLiteral("2026-02-01")},
                               {QStringLiteral("next_run_on"), QStringLiteral("2026-02-01")},
                               {QStringLiteral("max_runs"), 12},
                               {QStringLiteral("days_in_advance"), 3},
                               {QStringLiteral("group"), QStringLiteral("Month end")}};
    EXPECT_EQ(sent, expected) << QJsonDocument(sent).toJson().toStdString();
}

TEST(MemorizeJournalTemplate, NoEndAndNoGroupAreLeftOpen)
{
    memorize::RecurringSettings settings;
    settings.name = QStringLiteral("Rent");
    settings.startsOn = QDate(2026, 1, 1);
    const QJsonObject body = memorize::journalTemplate(QJsonObject{}, settings);
    // A missing key would be undefined and not null, so this proves that max_runs is sent as an
    // explicit null. A blank group, by contrast, is left out altogether.
    EXPECT_TRUE(body[QStringLiteral("max_runs")].isNull());
    EXPECT_FALSE(body.contains(QStringLiteral("group")));
    EXPECT_EQ(body[QStringLiteral("interval_type")].toString(), QStringLiteral("monthly"));
}

} // namespace
