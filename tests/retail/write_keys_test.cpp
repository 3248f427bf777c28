/*
 * Checks the keys that keep a repeated save from being applied twice, and the signal that tells
 * lists to reload after a change. A form creates its key at the first save and sends it with each
 * later one, which lets the backend replay its earlier answer instead of booking again. Successful
 * writes passed through RetailApi::moved raise the tick in LedgerChanges, which calls the
 * subscribers, and a debouncer turns a burst of ticks into one reload.
 */
#include "books_fixture.h"

#include "retail/services/ledger_changes.h"

#include <QRegularExpression>

namespace {

using books::Answer;
using retailtest::BooksTest;

TEST(WriteKey, ShapeAndUniqueWithinOneMillisecond)
{
    const QRegularExpression shape(QStringLiteral("^[0-9]{13}-[0-9a-f]{32}$"));
    const QString a = RetailApi::newWriteKey();
    const QString b = RetailApi::newWriteKey(); // the fake clock has not moved
    EXPECT_TRUE(shape.match(a).hasMatch()) << a.toStdString();
    // The first 13 digits follow the clock and are equal here, so the difference must come from
    // the 32 hex digits.
    EXPECT_EQ(a.left(13), b.left(13));
    EXPECT_NE(a, b);
}

// A document form's key slot: filled at the first save, kept after a failure.
struct KeyedForm {
    QString key;
    QCoro::Task<RetailResult<QJsonObject>> save(QJsonObject body)
    {
        // Only an empty slot gets a key. A fresh one on each save would make a retry look like a
        // new transfer.
        if (key.isEmpty()) {
            key = RetailApi::newWriteKey();
        }
        return RetailApi::instance().postForMap(QStringLiteral("bank/transfer"), body, key);
    }
};

TEST_F(BooksTest, LostAnswerThenSaveAgainIsAppliedOnce)
{
    const QJsonObject saved{{QStringLiteral("success"), 1}, {QStringLiteral("msg"), QStringLiteral("Transfer saved")}};
    Answer appliedThenLost = Answer::json(200, saved);
    // The backend carries out the transfer but its answer never arrives, so the client cannot tell
    // that it was saved.
    appliedThenLost.drop = true;
    backend->script(QStringLiteral("bank/transfer"), {appliedThenLost});
    backend->setAnswer(QStringLiteral("bank/transfer"), Answer::json(200, saved));
    const QJsonObject body{{QStringLiteral("amount"), QStringLiteral("50.00")}};

    KeyedForm form;
    auto r = kbtest::wait(form.save(body));
    if (!r.ok()) { // unless the HTTP stack resent it by itself, the user saves again
        r = kbtest::wait(form.save(body));
    }
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    EXPECT_EQ((*r.data())[QStringLiteral("msg")].toString(), QStringLiteral("Transfer saved"));

    int applied = 0;
    // The number of requests may vary with resends by the HTTP stack, so replays are left out and
    // only the applied ones are counted. Each must carry the form's key.
    for (const books::Exchange& e : backend->exchanges(QStringLiteral("bank/transfer"))) {
        EXPECT_EQ(e.header("Idempotency-Key"), form.key.toUtf8());
        applied += e.replayed ? 0 : 1;
    }
    EXPECT_EQ(applied, 1);

    // A different body under a used key is refused; a new form gets a new key.
    const auto clash = kbtest::wait(RetailApi::instance().postForMap(
        QStringLiteral("bank/transfer"), QJsonObject{{QStringLiteral("amount"), QStringLiteral("60.00")}},
        form.key));
    EXPECT_EQ(clash.status(), 409);
    KeyedForm next;
    // The body is the same as before, but the new key makes it a separate transfer, so it is
    // accepted.
    ASSERT_TRUE(kbtest::wait(next.save(body)).ok());
    EXPECT_NE(next.key, form.key);
}

TEST(LedgerChanges, MovedTicksOnlyOnSuccessInSubscriptionOrder)
{
    QStringList calls;
    LedgerChanges::subscribe([&] { calls << QStringLiteral("first"); });
    const int second = LedgerChanges::subscribe([&] { calls << QStringLiteral("second"); });

    // moved() hands the result back unchanged, message and status included, so it can wrap a
    // return value. A failure leaves the tick alone.
    const auto failed = RetailApi::moved(RetailResult<bool>::failure(QStringLiteral("No"), 500));
    EXPECT_EQ(LedgerChanges::tick(), 0);
    EXPECT_EQ(failed.msg(), QStringLiteral("No"));
    EXPECT_EQ(failed.status(), 500);

    const auto ok = RetailApi::moved(RetailResult<bool>::success(true));
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(LedgerChanges::tick(), 1);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    LedgerChanges::unsubscribe(second);
    LedgerChanges::moved();
    // Two calls from the first tick plus one from this: only the remaining subscriber is told.
    EXPECT_EQ(calls.size(), 3);
}

TEST(LedgerChanges, ListReloadsOnce300msAfterTheLastTick)
{
    int reloads = 0;
    LedgerReloadDebouncer debouncer([&] { ++reloads; });
    LedgerChanges::moved();
    kbtest::clock().advance(std::chrono::milliseconds(50));
    LedgerChanges::moved();
    kbtest::clock().advance(std::chrono::milliseconds(50));
    LedgerChanges::moved();
    // Ticks came at 0, 50 and 100 ms. This step ends at 399 ms, past 300 ms from the first tick,
    // so a reload here would mean that later ticks do not restart the wait. The reload is due at
    // 400 ms.
    kbtest::clock().advance(std::chrono::milliseconds(299));
    EXPECT_EQ(reloads, 0);
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(reloads, 1);
    // The wait runs once per burst; without new ticks nothing reloads again.
    kbtest::clock().advance(std::chrono::seconds(5));
    EXPECT_EQ(reloads, 1);
}

} // namespace
