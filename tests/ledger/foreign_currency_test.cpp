// The foreign-currency screen: its reading of the balances and the revaluation, the notes of a
// backend that is not migrated or has nothing open, the cached copy under the stale banner, and
// recording the revaluation (the right, the dialog's choice, one journal however often it is
// retried, the ledger tick and the trial balance that shows it).
#include "ledger_books_fixture.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_screen.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/cash_flow_screen.h"
#include "retail/accounting/foreign_currency_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/retail_workspace.h"
#include "retail/services/business_currencies.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "widgets/kit_widgets.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using books::Answer;

namespace {

const QString kRecordPath = QStringLiteral("accounting/foreign-revaluation/record");
const QString kGainAccount = QStringLiteral("Unrealised Exchange Gain or Loss");

// A missing count and a null count both read as 0, which takes the plural like 2; the singular is
// for exactly 1. The remark on inferred settlements follows the count.
TEST(FxReading, DocumentCounts)
{
    struct Case {
        QJsonObject entry;
        const char* text;
    };
    const QList<Case> cases{
        {{{"documents", 1}}, "1 open document"},
        {{{"documents", 2}}, "2 open documents"},
        {{}, "0 open documents"},
        {{{"documents", QJsonValue::Null}}, "0 open documents"},
        {{{"documents", 1}, {"estimated", true}},
         "1 open document · one or more settlements had to be inferred"},
        // Only a true flag counts.
        {{{"documents", 3}, {"estimated", "true"}}, "3 open documents"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fxDocumentsText(c.entry), QString::fromUtf8(c.text));
    }
}

// The sign follows the raw amount while the colour starts at half a cent: 0.004 gets a plus but
// stays neutral, 0.005 turns up, and -0.004 has no plus though it is still neutral. Zero takes a
// plus.
TEST(FxReading, AdjustmentSignAndColour)
{
    struct Case {
        double amount;
        bool plus;
        CashFlowTone tone;
    };
    for (const Case& c :
         {Case{0.004, true, CashFlowTone::neutral}, Case{0.005, true, CashFlowTone::up},
          Case{-0.005, false, CashFlowTone::down}, Case{0, true, CashFlowTone::neutral},
          Case{-0.004, false, CashFlowTone::neutral}}) {
        const QString text = fxAdjustmentText(c.amount);
        EXPECT_EQ(text.startsWith('+'), c.plus) << c.amount;
        EXPECT_TRUE(text.endsWith(RetailFmt::money(c.amount))) << c.amount;
        // The screen colours an adjustment by the ledger's one tone rule.
        EXPECT_EQ(cashFlowTone(c.amount), c.tone) << c.amount;
    }
    // A loss carries the money format's own minus, never a plus beside it.
    EXPECT_EQ(fxAdjustmentText(-27.2), RetailFmt::money(-27.2));
    // Checked apart from the equality above, which would also hold if the money format dropped the
    // minus.
    EXPECT_TRUE(fxAdjustmentText(-27.2).contains('-'));
}

// The server's own message wins when it is more than blanks. Otherwise the fixed sentence is used,
// with the journal taken from reference, then from ref_no, and it ends in a plain full stop when
// neither gives one.
TEST(FxReading, RecordedMessage)
{
    const auto result = [](const QString& msg, const QJsonObject& data) {
        return QJsonObject{{"msg", msg}, {"data", data}};
    };
    const QString plain = QStringLiteral("Home currency adjustment recorded");
    EXPECT_EQ(fxRecordedText(result("Posted FX-9.", {{"reference", "FX-9"}})), "Posted FX-9.");
    EXPECT_EQ(fxRecordedText(result("  ", {{"reference", " FX-9 "}})), plain + " as journal FX-9.");
    EXPECT_EQ(fxRecordedText(result("", {{"ref_no", "JE-4"}})), plain + " as journal JE-4.");
    EXPECT_EQ(fxRecordedText(result("", {{"reference", QJsonValue::Null}, {"ref_no", "JE-4"}})),
              plain + " as journal JE-4.");
    // The text "null" is treated like a JSON null, so it does not appear as a journal name.
    EXPECT_EQ(fxRecordedText(result("", {{"reference", "null"}})), plain + ".");
    EXPECT_EQ(fxRecordedText(result("", {})), plain + ".");
    EXPECT_EQ(fxRecordedText(QJsonObject{}), plain + ".");
}

TEST(FxReading, CountryNamesTheRateSource)
{
    EXPECT_TRUE(fxCountryPart("US").contains("The IRS expects a Treasury"));
    EXPECT_EQ(fxCountryPart("CA"), "at the Bank of Canada rate — the source CRA itself points at.");
}

class ForeignCurrencyTest : public journaltest::JournalBooksTest {
protected:
    void SetUp() override
    {
        JournalBooksTest::SetUp();
        // The cache and the currency list are reached through static calls and outlive a test, so
        // a copy left by an earlier one could otherwise be shown here.
        ListCache::invalidate(QStringLiteral("acct_fx"));
        BusinessCurrencies::reset();
        // The callback holds this fixture's address, so the handle is kept for TearDown to end the
        // subscription while the fixture still exists.
        m_sub = LedgerChanges::subscribe([this] { ++ticks; });
    }
    void TearDown() override
    {
        LedgerChanges::unsubscribe(m_sub);
        BusinessCurrencies::reset();
        JournalBooksTest::TearDown();
    }

    // A screen whose balances and revaluation have both landed.
    ForeignCurrencyScreen* open()
    {
        auto* screen = new ForeignCurrencyScreen(&window);
        screen->resize(1000, 700);
        screen->show();
        EXPECT_TRUE(kbtest::waitUntil([&] {
            // Both flags could read false before a load has started, so a revaluation request seen
            // by the backend is required too. An earlier screen's request would satisfy this as
            // well, which is why tests call clearExchanges() before opening a second screen.
            return !screen->_loading && !screen->_revaluing &&
                   !backend->exchanges("accounting/foreign-revaluation").isEmpty();
        }));
        // A rebuilt frame shows on the next event turn.
        EXPECT_TRUE(kbtest::waitUntil([&] { return shown<AccountingPage>(screen) != nullptr; }));
        return screen;
    }

    QString labelText(const QWidget* root, const QString& name) const
    {
        auto* l = root ? shown<QLabel>(root, name) : nullptr;
        return l ? l->text() : QString();
    }

    QWidget* dialog(const char* name)
    {
        // The predicate stores the widget it finds, so one call both waits and yields it. After a
        // time-out it is still null, and the caller has to check.
        QWidget* found = nullptr;
        kbtest::waitUntil(
            [&] { return (found = shown<QWidget>(&window, QString::fromLatin1(name))); });
        return found;
    }

    // Presses "Record adjustment", answers the dialog and waits for the recording to end.
    void record(ForeignCurrencyScreen* screen, std::optional<QDate> asOf, bool reverse)
    {
        // Counted first, because a test may record more than once and an earlier request must not
        // end the wait below.
        const int before = int(backend->exchanges(kRecordPath).size());
        QPushButton* button = nullptr;
        ASSERT_TRUE(
            kbtest::waitUntil([&] { return (button = shown<QPushButton>(screen, "fx-record")); }));
        ASSERT_TRUE(button->isEnabled());
        button->click();
        QWidget* asked = dialog("fx-record-dialog");
        ASSERT_TRUE(asked);
        // Without a date the dialog keeps its own, which the retry test expects to be 2026-01-15.
        if (asOf) {
            asked->findChild<RDateField*>("fx-record-date")->_picked(*asOf);
        }
        auto* box = asked->findChild<QCheckBox*>("fx-record-reverse");
        EXPECT_TRUE(box->isChecked());
        box->setChecked(reverse);
        asked->findChild<KitButton*>("fx-record-confirm")->click();
        // The write's time-out runs on the program's clock.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            kbtest::clock().advance(std::chrono::milliseconds(100));
            // The request may be noted before the screen has dealt with the answer, so a higher
            // count alone can be too early; the flag alone would not show that a request went out.
            return int(backend->exchanges(kRecordPath).size()) > before && !screen->_recording;
        }));
    }

    QJsonObject lastRecordBody() const
    {
        return QJsonDocument::fromJson(backend->exchanges(kRecordPath).last().body).object();
    }

    // The gain account's credit in the trial balance to `end`, in cents (0: not listed).
    qint64 gainCredit(const QString& end)
    {
        // The start is fixed at the beginning of 2025, so moving the end day by day shows from
        // which day a journal counts.
        const auto r =
            kbtest::wait(RetailApi::instance().accountingTrialBalance("2025-01-01", end));
        EXPECT_TRUE(r.ok());
        for (const QJsonValue& v : r.data().value_or(QJsonObject()).value("rows").toArray()) {
            if (v["name"].toString() == kGainAccount) {
                // Both sides are rounded to whole cents before subtracting, so tests compare
                // integers: 12.80 gives 1280, and a loss comes out negative.
                return std::llround(asNum(v["credit_balance"]) * 100) -
                       std::llround(asNum(v["debit_balance"]) * 100);
            }
        }
        return 0;
    }

    // The references of the revaluation journals the books hold, in order.
    QStringList revaluations() const
    {
        // The next-day mirror is not among them: the retry test finds one reference after a
        // reversed recording, so the size counts recordings, not reversals.
        QStringList refs;
        for (const books::Journal& j : backend->ledger().journals()) {
            if (j.kind == QLatin1String("revaluation")) {
                refs << j.reference;
            }
        }
        return refs;
    }

    int ticks = 0;
    int m_sub = 0;
};

// A currency's row widget is named by its code, while the labels inside share one name across
// rows. Looking up the row first keeps the USD figure from being taken for the EUR one.
TEST_F(ForeignCurrencyTest, ShowsWhatIsOwedAndWhatRevaluingTodayWouldChange)
{
    ForeignCurrencyScreen* screen = open();
    EXPECT_EQ(labelText(shown<QWidget>(screen, "fx-owed-USD"), "fx-owed-count"),
              "2 open documents · one or more settlements had to be inferred");
    EXPECT_EQ(labelText(shown<QWidget>(screen, "fx-owed-EUR"), "fx-owed-count"), "1 open document");
    // USD bills carried at 2,164.80 are 2,192.00 at 1.37: a loss; the euro invoice gains.
    QLabel* usd = shown<QLabel>(shown<QWidget>(screen, "fx-revalued-USD"), "fx-adjustment");
    ASSERT_TRUE(usd);
    // 2,164.80 less 2,192.00 is -27.20: more is owed, so the amount is negative and takes the
    // danger colour.
    EXPECT_EQ(usd->text(), RetailFmt::money(-27.2));
    EXPECT_TRUE(usd->styleSheet().contains(r_kit::danger().name()));
    QLabel* eur = shown<QLabel>(shown<QWidget>(screen, "fx-revalued-EUR"), "fx-adjustment");
    ASSERT_TRUE(eur);
    EXPECT_EQ(eur->text(), "+" + RetailFmt::money(40));
    EXPECT_TRUE(eur->styleSheet().contains(r_kit::success().name()));
    // No pound rate: only the note, beside the others' figures.
    QWidget* gbp = shown<QWidget>(screen, "fx-revalued-GBP");
    ASSERT_TRUE(gbp);
    EXPECT_FALSE(shown<QLabel>(gbp, "fx-adjustment"));
    EXPECT_TRUE(labelText(gbp, "fx-revalued-note").startsWith("No GBP rate"));
    EXPECT_TRUE(
        labelText(screen, "fx-revalue-explain").contains("the source CRA itself points at."));
    EXPECT_TRUE(shown<QPushButton>(screen, "fx-record"));
    EXPECT_FALSE(shown<QWidget>(screen, "fxNotMigrated"));
    EXPECT_TRUE(shown<QWidget>(screen, "CurrencyListPanel"));
}

// Two reasons for having nothing to revalue, with a note for each: one must not appear in place of
// the other.
TEST_F(ForeignCurrencyTest, NotMigratedOrNothingOpenSaysSoWithoutTheRecordButton)
{
    backend->setForeignMigrated(false);
    ForeignCurrencyScreen* screen = open();
    EXPECT_TRUE(shown<QWidget>(screen, "fxNotMigrated"));
    EXPECT_FALSE(shown<QPushButton>(screen, "fx-record"));
    EXPECT_FALSE(shown<QWidget>(screen, "fx-revaluation"));
    EXPECT_FALSE(shown<QWidget>(screen, "fxNothingOpen"));
    delete screen;

    backend->setForeignMigrated(true);
    backend->setForeignDocuments(1, QJsonArray());
    backend->clearExchanges();
    screen = open();
    EXPECT_TRUE(shown<QWidget>(screen, "fxNothingOpen"));
    EXPECT_FALSE(shown<QWidget>(screen, "fxNotMigrated"));
    EXPECT_FALSE(shown<QPushButton>(screen, "fx-record"));
    bool emptyText = false;
    for (QLabel* l : shown<QWidget>(screen, "fx-table")->findChildren<QLabel*>()) {
        emptyText = emptyText ||
                    (l->isVisibleTo(screen) && l->text() == "Nothing open in another currency.");
    }
    EXPECT_TRUE(emptyText);
}

// The balances and the revaluation are separate requests, and here the first one fails. With a
// cached copy the failure marks the screen stale and leaves no error; without one it becomes the
// error panel.
TEST_F(ForeignCurrencyTest, AFailedRefreshKeepsTheCachedCopyUnderTheStaleBanner)
{
    delete open();
    backend->setAnswer("accounting/foreign-balances", Answer::json(500, QJsonObject{}));
    backend->clearExchanges();
    ForeignCurrencyScreen* screen = open();
    EXPECT_TRUE(screen->_stale);
    EXPECT_EQ(screen->_error, std::nullopt);
    auto* page = shown<AccountingPage>(screen);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->staleBanner());
    EXPECT_TRUE(shown<QWidget>(screen, "fx-owed-USD"));
    delete screen;

    // Nothing cached: the error panel, and the revaluation is still asked for.
    ListCache::invalidate(QStringLiteral("acct_fx"));
    // Cleared again, so that open() succeeding shows this screen sent its own revaluation request
    // despite the failed balances.
    backend->clearExchanges();
    screen = open();
    EXPECT_TRUE(screen->_error.has_value());
    page = shown<AccountingPage>(screen);
    ASSERT_TRUE(page && page->errorHeading());
    EXPECT_EQ(page->errorHeading()->text(), "Could not load Foreign Currency.");
}

TEST_F(ForeignCurrencyTest, RecordingUntickedPostsOnceTicksTheLedgerAndTheTrialBalanceShowsIt)
{
    ForeignCurrencyScreen* screen = open();
    const int loadsBefore = int(backend->exchanges("accounting/foreign-balances").size());
    record(screen, QDate(2026, 1, 10), false);
    // Whole objects are compared, so a missing or an additional field fails as well.
    EXPECT_EQ(lastRecordBody(),
              (QJsonObject{{"as_of", "2026-01-10"}, {"reverse_next_day", false}}));
    EXPECT_TRUE(backend->exchanges(kRecordPath).last().header("Idempotency-Key").has_value());
    EXPECT_EQ(ticks, 1);
    ASSERT_EQ(revaluations().size(), 1);
    EXPECT_EQ(snackText(),
              "Home currency adjustment recorded as journal " + revaluations().first() + ".");
    // The screen reads the balances again.
    EXPECT_TRUE(kbtest::waitUntil([&] {
        return int(backend->exchanges("accounting/foreign-balances").size()) == loadsBefore + 1;
    }));
    // The ledger's trial balance (this month so far) lists the gain.
    ListCache::invalidate(QStringLiteral("acct_main_trialBalance"));
    // The screen is given nav's address, so nav is declared first and destroyed last.
    RetailNavState nav;
    AccountingScreen trial(AccountingView::trialBalance, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !trial.loading; }));
    QJsonObject gainRow;
    for (const QJsonValue& v : trial.data.value("rows").toArray()) {
        if (v["name"].toString() == kGainAccount) {
            gainRow = v.toObject();
        }
    }
    EXPECT_EQ(asNum(gainRow.value("credit_balance")), 12.8);
    // A gain of 40.00 on the euro invoice less 27.20 lost on the US bills, not reversed.
    EXPECT_EQ(gainCredit("2026-01-10"), 1280);
    // Ten days on, the gain still stands because no reversal was asked for; on the day before the
    // recording it is not there yet.
    EXPECT_EQ(gainCredit("2026-01-20"), 1280);
    EXPECT_EQ(gainCredit("2026-01-09"), 0);
}

// The backend posts the first recording, yet the program gives up waiting and reports a failure.
// The second attempt repeats the same choices under the same key, and the backend answers it as a
// replay instead of posting again.
TEST_F(ForeignCurrencyTest, ARetryAfterALostAnswerPostsOnceAndTheReversalFollowsNextDay)
{
    // The answer comes after the program stopped waiting for it.
    const RetailApi::Timeouts saved = RetailApi::instance().timeouts();
    // The time-outs belong to the shared RetailApi instance, so they are put back right after the
    // first attempt and the retry runs with the usual limit.
    RetailApi::Timeouts quick = saved;
    quick.write = std::chrono::milliseconds(300);
    RetailApi::instance().setTimeouts(quick);
    backend->loseRevaluationAnswers(1, 1500);
    ForeignCurrencyScreen* screen = open();
    record(screen, std::nullopt, true);
    RetailApi::instance().setTimeouts(saved);
    EXPECT_TRUE(snackText().startsWith("The adjustment was NOT recorded: "))
        << snackText().toStdString();
    EXPECT_EQ(ticks, 0);
    const QByteArray key =
        backend->exchanges(kRecordPath).last().header("Idempotency-Key").value_or("");
    EXPECT_FALSE(key.isEmpty());

    record(screen, std::nullopt, true);
    const books::Exchange retry = backend->exchanges(kRecordPath).last();
    // The key ties the retry to the first attempt; with a fresh one it would look like a new
    // recording and could post twice.
    EXPECT_EQ(retry.header("Idempotency-Key").value_or(""), key);
    EXPECT_TRUE(retry.replayed);
    EXPECT_EQ(ticks, 1);
    ASSERT_EQ(revaluations().size(), 1);
    EXPECT_EQ(snackText(),
              "Home currency adjustment recorded as journal " + revaluations().first() + ".");
    // One journal on today, its mirror tomorrow.
    EXPECT_EQ(gainCredit("2026-01-15"), 1280);
    EXPECT_EQ(gainCredit("2026-01-16"), 0);

    // A new recording after a success is a new write with a key of its own.
    record(screen, QDate(2026, 1, 12), false);
    // Had the old key been kept, the backend could have taken this for one more repeat and posted
    // nothing.
    EXPECT_NE(backend->exchanges(kRecordPath).last().header("Idempotency-Key").value_or(""), key);
    EXPECT_FALSE(backend->exchanges(kRecordPath).last().replayed);
    EXPECT_EQ(revaluations().size(), 2);
}

// A refusal is a definite answer, unlike the lost one above: its msg is shown, subscribers hear
// nothing and the balances are not read again.
TEST_F(ForeignCurrencyTest, ARefusalIsShownAndNothingIsTicked)
{
    backend->setAnswer(
        kRecordPath,
        Answer::json(422, QJsonObject{{"success", false}, {"msg", "The period is closed."}}));
    ForeignCurrencyScreen* screen = open();
    const int loads = int(backend->exchanges("accounting/foreign-balances").size());
    record(screen, std::nullopt, true);
    EXPECT_EQ(snackText(), "The adjustment was NOT recorded: The period is closed.");
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(int(backend->exchanges("accounting/foreign-balances").size()), loads);
}

// The button stays visible without the right; pressing it brings up an authorisation prompt in
// place of the date dialog, and cancelling that ends the attempt.
TEST_F(ForeignCurrencyTest, WithoutTheJournalRightNothingIsAskedOrSent)
{
    signInAs(QStringLiteral("helper@demo.test")); // a role without permission rows
    ForeignCurrencyScreen* screen = open();
    QPushButton* button = shown<QPushButton>(screen, "fx-record");
    ASSERT_TRUE(button);
    button->click();
    KitButton* cancel = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        cancel = window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"));
        return cancel != nullptr && cancel->isVisible();
    }));
    cancel->click();
    // The dialog gets 100 ms in which it could appear, since a single look right after the click
    // might come too early to prove its absence.
    EXPECT_FALSE(kbtest::waitUntil([&] { return shown<QWidget>(&window, "fx-record-dialog"); },
                                   std::chrono::milliseconds(100)));
    EXPECT_TRUE(backend->exchanges(kRecordPath).isEmpty());
}

TEST_F(ForeignCurrencyTest, TheWorkspaceOpensItForItsSubTab)
{
    RetailNavState nav;
    nav.go(RetailModule::accounting, QStringLiteral("foreign_currency"));
    RetailWorkspace workspace(&nav);
    EXPECT_NE(qobject_cast<ForeignCurrencyScreen*>(workspace.content()), nullptr);
}

} // namespace

namespace {

TEST_F(ForeignCurrencyTest, TypedRatesWinByDayAndOneContactsBalancesAreAskedByItsId)
{
    RetailApi& api = RetailApi::instance();
    ASSERT_TRUE(kbtest::wait(api.saveExchangeRate("gbp", "2026-01-10", 1.71)).ok());
    ASSERT_TRUE(kbtest::wait(api.saveExchangeRate("USD", "2026-01-10", 1.3612)).ok());
    // The home currency has no rate to keep.
    EXPECT_FALSE(kbtest::wait(api.saveExchangeRate("CAD", "2026-01-10", 1.1)).ok());
    const QJsonArray typed = kbtest::wait(api.exchangeRates("gbp")).data().value_or(QJsonArray());
    EXPECT_EQ(
        typed,
        (QJsonArray{QJsonObject{{"currency", "GBP"}, {"date", "2026-01-10"}, {"rate", "1.71"}}}));

    struct Case {
        const char* code;
        QDate day;
        const char* source;
        const char* date;
    };
    // On the 10th the typed USD rate wins; on the 11th the bank's rate for that day is used, not
    // the one typed for the day before. The pound gets no bank rate here, so on the 14th it falls
    // back to the rate typed for the 10th.
    for (const Case& c : {Case{"USD", {2026, 1, 10}, "entered", "2026-01-10"},
                          Case{"USD", {2026, 1, 11}, "bank_of_canada", "2026-01-11"},
                          Case{"GBP", {2026, 1, 14}, "entered_earlier", "2026-01-10"}}) {
        const auto r = kbtest::wait(api.exchangeRate(c.code, c.day));
        // Two levels are unwrapped: the outer one says that an answer came, the inner one that it
        // holds a rate.
        ASSERT_TRUE(r.ok() && r.data() && *r.data()) << c.code;
        EXPECT_EQ((**r.data()).value("source").toString(), c.source) << c.code;
        EXPECT_EQ((**r.data()).value("date").toString(), c.date) << c.code;
    }
    // Before any typed pound rate there is none.
    const auto none = kbtest::wait(api.exchangeRate("GBP", QDate(2026, 1, 9)));
    ASSERT_TRUE(none.ok() && none.data());
    // A day without a rate is a successful answer with nothing inside, distinct from a failed
    // request.
    EXPECT_EQ(*none.data(), std::nullopt);

    const auto one = kbtest::wait(api.foreignBalances(302));
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(backend->exchanges("accounting/foreign-balances").last().query, "contact_id=302");
    const QJsonArray rows = one.data()->value("rows").toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["reference"].toString(), "B-2057");
    // The screen asks for every contact.
    kbtest::wait(api.foreignBalances());
    EXPECT_TRUE(backend->exchanges("accounting/foreign-balances").last().query.isEmpty());
}

} // namespace
