// The payment-account settings fetched from the books stand-in: kept 120 s, a failed fetch
// leaves the old settings, the stand-in's switches, the sign-out, and the remembered accounts.
#include "../retail/books_fixture.h"
#include "retail/payments/payment_accounts.h"
#include "retail/services/business_caches.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Checks that payment-account settings are fetched over the books backend, kept for a time and
// dropped at sign-out, and that the last used accounts go to the preferences. The kept settings
// are static state behind PaymentAccounts, so the fixture clears them before a test. Tests steer
// the backend's answers and the test clock, call load and then count the exchanges on kPath to
// tell a kept copy from a new fetch. The last test needs no backend and works on the preferences
// alone.
const QString kPath = QStringLiteral("accounting/payment-accounts");

class PaymentAccountsBooks : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, then forget() drops settings an earlier test in the same
        // process may have left. Without it the first load could be served from them and the
        // request counts would be off.
        BooksTest::SetUp();
        PaymentAccounts::forget();
    }

    // Counts exchanges the backend recorded for this path, failed ones included, so a 500 answer
    // adds one as well.
    qsizetype requests() const { return backend->exchanges(kPath).size(); }

    std::optional<PaymentAccountsData> load(bool force = false)
    {
        return kbtest::wait(PaymentAccounts::load(force));
    }
};

TEST_F(PaymentAccountsBooks, LoadsAreKeptFor120Seconds)
{
    const std::optional<PaymentAccountsData> first = load();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->available);
    EXPECT_TRUE(first->useUndepositedFunds);
    EXPECT_EQ(first->undepositedAccountId, 8);
    EXPECT_EQ(requests(), 1);

    kbtest::clock().advance(119s);
    ASSERT_TRUE(load());
    EXPECT_EQ(requests(), 1);

    // 119 + 2 = 121 s since the first fetch, just past the 120 s limit, so the count goes from 1
    // to 2.
    kbtest::clock().advance(2s); // 121 s after the fetch
    ASSERT_TRUE(load());
    EXPECT_EQ(requests(), 2);

    // Forced, whatever the age.
    ASSERT_TRUE(load(true));
    EXPECT_EQ(requests(), 3);
}

TEST_F(PaymentAccountsBooks, AFailedFetchLeavesTheLastSettings)
{
    backend->setAnswer(kPath, books::Answer::json(500, QJsonObject{{"msg", "Down"}}));
    // With nothing kept from before, a failed fetch yields no settings at all.
    EXPECT_FALSE(load());

    backend->clearAnswer(kPath);
    ASSERT_TRUE(load());
    backend->setAnswer(kPath, books::Answer::json(500, QJsonObject{{"msg", "Down"}}));
    // Forced so that the request goes out although the settings are fresh; it fails, and load
    // still returns the earlier ones.
    const std::optional<PaymentAccountsData> kept = load(true);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->available);
    // The failure did not count as a fetch: once stale, the next load asks again.
    kbtest::clock().advance(121s);
    EXPECT_TRUE(load());
    // The failed first load, the good one, the forced failure and the one after 121 s make 4.
    EXPECT_EQ(requests(), 4);

    // A successful answer of the wrong shape hides every account field.
    backend->setAnswer(
        kPath, books::Answer::json(200, QJsonObject{{"success", 1}, {"data", QJsonArray{}}}));
    const std::optional<PaymentAccountsData> odd = load(true);
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->available);
    EXPECT_FALSE(odd->showsField(MoneyDirection::paid));
}

TEST_F(PaymentAccountsBooks, TheStandInsSwitchesReachTheRules)
{
    std::optional<PaymentAccountsData> d = load();
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->showsField(MoneyDirection::received));
    // While Undeposited Funds is on, its account 8 wins over the last used account 7.
    EXPECT_EQ(PaymentAccounts::initialFor(*d, MoneyDirection::received, QStringLiteral("cash"), 7),
              8);

    backend->setUndepositedFunds(false);
    // The clock has not moved, so only a forced load picks up the changed switch.
    d = load(true);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->showsField(MoneyDirection::received));
    EXPECT_EQ(PaymentAccounts::initialFor(*d, MoneyDirection::received, QStringLiteral("cash"), 7),
              1);

    backend->setDepositDefaultBy(QStringLiteral("last_used"));
    d = load(true);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->depositDefaultByMethod);
    EXPECT_EQ(PaymentAccounts::initialFor(*d, MoneyDirection::received, QStringLiteral("cash"), 7),
              7);
    // Paying by company card: the company card.
    EXPECT_EQ(PaymentAccounts::initialFor(*d, MoneyDirection::paid, QStringLiteral("credit")), 9);
}

TEST_F(PaymentAccountsBooks, SignOutForgetsTheSettings)
{
    ASSERT_TRUE(load());
    // Time stands still here, so the second request below can only come from the settings having
    // been dropped.
    kbtest::wait(forgetBusinessCaches());
    EXPECT_FALSE(PaymentAccounts::data());
    ASSERT_TRUE(load());
    EXPECT_EQ(requests(), 2);
}

TEST(PaymentAccountsMemory, RemembersPerBusinessDirectionAndForm)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 3));
    kbtest::wait(PaymentAccounts::remember(MoneyDirection::received, 5));
    kbtest::wait(PaymentAccounts::remember(MoneyDirection::paid, 6));
    kbtest::wait(PaymentAccounts::rememberOn(QStringLiteral("cc_charge"), 9));
    // The key is built from the stored business id and then the direction, in or out, or form: and
    // the form's name, so a form's account never overwrites the one for a direction.
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("deposit_to_last:3:in")), 5);
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("deposit_to_last:3:out")), 6);
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("deposit_to_last:3:form:cc_charge")), 9);
    EXPECT_EQ(PaymentAccounts::lastUsed(MoneyDirection::received), 5);
    EXPECT_EQ(PaymentAccounts::lastUsedOn(QStringLiteral("cc_charge")), 9);
    EXPECT_EQ(PaymentAccounts::lastUsedOn(QStringLiteral("pay_bills_credit")), std::nullopt);

    // Remembering none leaves the stored account.
    kbtest::wait(PaymentAccounts::remember(MoneyDirection::received, std::nullopt));
    EXPECT_EQ(PaymentAccounts::lastUsed(MoneyDirection::received), 5);

    // Another business remembers its own; without one, business 0.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 4));
    EXPECT_EQ(PaymentAccounts::lastUsed(MoneyDirection::received), std::nullopt);
    kbtest::wait(kbtest::prefs().remove(QStringLiteral("bid")));
    kbtest::wait(PaymentAccounts::remember(MoneyDirection::paid, 2));
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("deposit_to_last:0:out")), 2);
}

} // namespace
