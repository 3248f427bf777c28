// A till killed in the middle of switching documents, then started again: every open document is
// still there, and the drafts of another business are untouched.
//
// The till is a child process whose preferences and drafts file live in a home that outlives it.
// It kills itself with SIGKILL between the swap's two drafts saves; the parent then starts again
// on the same files, as the program does.
#include "child_process.h"
#include "harness.h"
#include "platform/folder_services.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"
#include "retail/sales/draft_store.h"
#include "retail/sales/retail_checkout.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const char* const kRoleVar = "KB_SWAP_KILL_ROLE";  // "kill"
const char* const kFirstSaveVar = "KB_SWAP_FIRST_SAVE"; // "ok" or "fails"
const char* const kHomeVar = "KB_SWAP_HOME";

// The till's preferences and support folder on files in `home`.
void useHome(const QString& home)
{
    PlatformServices& r = platform::registry();
    r.preferences = std::make_shared<SqlitePreferenceStore>(QDir(home).filePath("prefs.sqlite"));
    r.appFolders = std::make_shared<RootedAppFolders>(QDir(home).filePath("app"));
}

SavedDraft otherBusinessDraft()
{
    SavedDraft d;
    d.slot = QStringLiteral("edit_invoice#77");
    d.invoiceId = QStringLiteral("77");
    d.payload = *OrderedJson::parse(uR"({"slot":"edit_invoice#77","cart":{"products":"theirs"}})");
    return d;
}

TEST(SwapKillChild, Run)
{
    if (!kbtest::isChild(kRoleVar, "kill")) {
        GTEST_SKIP() << "runs only as a child";
    }
    useHome(qEnvironmentVariable(kHomeVar));
    PreferenceStore& prefs = platform::preferences();
    ASSERT_TRUE(kbtest::wait(DraftStore::write(9, std::nullopt, {otherBusinessDraft()},
                                               QStringLiteral("edit_invoice#77"))));
    kbtest::wait(prefs.setInt("bid", 7));
    kbtest::wait(prefs.setString("products", "A"));
    kbtest::wait(prefs.setString("12", "line of A"));
    kbtest::wait(prefs.setInt("Discountt", 1));

    RetailCheckout& invoice = RetailCheckout::instance();
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    ASSERT_TRUE(kbtest::wait(estimate.activate()));
    kbtest::wait(prefs.setString("products", "B"));
    kbtest::wait(prefs.setDouble("Shipping", 4.5));
    ASSERT_TRUE(kbtest::wait(invoice.activate()));

    const bool firstSaveFails = qgetenv(kFirstSaveVar) == "fails";
    if (firstSaveFails) {
        DraftStore::failWritesForTests(1);
    }
    RetailCheckout::setBetweenSwapSavesHook([firstSaveFails] {
        PreferenceStore& p = platform::preferences();
        if (firstSaveFails) {
            // The target's cart was half written when the power went.
            kbtest::wait(p.setString("products", "half written"));
        }
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
    });
    kbtest::tellParent("SWAPPING", {QStringLiteral("now")});
    (void)kbtest::wait(estimate.activate());
    kbtest::tellParent("FINISHED", {QStringLiteral("now")});
}

class SwapKilled : public ::testing::TestWithParam<const char*> {};

TEST_P(SwapKilled, TheNextStartHoldsEveryOpenDocument)
{
    const bool firstSaveFails = QByteArray(GetParam()) == "fails";
    const QString home = QDir(kbtest::home()).filePath("till");
    ASSERT_TRUE(QDir().mkpath(home));
    {
        kbtest::ChildProcess till("SwapKillChild.Run", {{kRoleVar, "kill"},
                                                        {kFirstSaveVar, GetParam()},
                                                        {kHomeVar, home}});
        ASSERT_TRUE(till.awaitLine("SWAPPING", 30s)) << till.tail();
        ASSERT_TRUE(kbtest::waitUntil([&] { return !till.running(); }, 30s)) << till.tail();
        EXPECT_FALSE(till.output().contains("FINISHED")) << till.tail();
    }

    // Started again on the same files.
    useHome(home);
    PreferenceStore& prefs = platform::preferences();
    EXPECT_EQ(prefs.getBool(RetailCheckout::kSwapPendingKey).value_or(false), firstSaveFails);
    kbtest::wait(RetailCheckout::readSavedDrafts());
    EXPECT_FALSE(prefs.contains(RetailCheckout::kSwapPendingKey));
    EXPECT_FALSE(kbtest::wait(RetailCheckout::recoverInterruptedSwap())) << "nothing left to do";

    RetailCheckout& live = RetailCheckout::instance();
    RetailCheckout& invoice = RetailCheckout::slot(RetailCheckout::kNewInvoice);
    RetailCheckout& estimate = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    if (firstSaveFails) {
        // The swap never recorded its start: the document that was in front is again, with its
        // saved cart in place of the half-written one.
        EXPECT_EQ(&live, &invoice);
        EXPECT_EQ(prefs.getString("products"), QStringLiteral("A"));
        EXPECT_EQ(prefs.getString("12"), QStringLiteral("line of A"));
        EXPECT_EQ(prefs.getInt("Discountt"), 1);
        ASSERT_TRUE(estimate.parkedCart());
        EXPECT_EQ(estimate.parkedCart()->value(u"products").toString(), QStringLiteral("B"));
    } else {
        // The swap is finished: the estimate is in front with its cart.
        EXPECT_TRUE(kbtest::loggedContaining(
            QStringLiteral("[RETAIL_DRAFT] finishing a swap to new_estimate that a crash interrupted")));
        EXPECT_EQ(&live, &estimate);
        EXPECT_EQ(prefs.getString("products"), QStringLiteral("B"));
        EXPECT_EQ(prefs.getDouble("Shipping"), 4.5);
        EXPECT_FALSE(prefs.contains("12"));
        ASSERT_TRUE(invoice.parkedCart());
        EXPECT_EQ(invoice.parkedCart()->value(u"products").toString(), QStringLiteral("A"));
        EXPECT_EQ(invoice.parkedCart()->value(u"12").toString(), QStringLiteral("line of A"));
        const std::optional<SavedDrafts> saved = kbtest::wait(DraftStore::read(7));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->switchingTo, std::nullopt);
        EXPECT_EQ(saved->liveSlot, RetailCheckout::kNewEstimate);
    }
    // Both documents can still be switched to.
    ASSERT_TRUE(kbtest::wait(invoice.activate()));
    EXPECT_EQ(prefs.getString("products"), QStringLiteral("A"));
    ASSERT_TRUE(kbtest::wait(estimate.activate()));
    EXPECT_EQ(prefs.getString("products"), QStringLiteral("B"));

    const std::optional<SavedDrafts> other = kbtest::wait(DraftStore::read(9));
    ASSERT_TRUE(other);
    ASSERT_EQ(other->drafts.size(), 1);
    EXPECT_EQ(other->drafts.first().payload, otherBusinessDraft().payload);
}

INSTANTIATE_TEST_SUITE_P(FirstSave, SwapKilled, ::testing::Values("ok", "fails"));

} // namespace
