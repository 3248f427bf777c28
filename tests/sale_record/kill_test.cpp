// A till killed in the middle of recording a card sale, or of replaying one, then started again:
// every approved charge ends as exactly one sale at the books, and nothing is left behind.
//
// The till is a child process with a home of its own that outlives it (durable preferences, the
// company file and the outbox file), talking to the books stand-in that this test program runs
// on loopback. It kills itself with SIGKILL from a message handler when the trace of the step
// reaches the named mark, or is killed by the parent while the stand-in holds the answer back.

#include "../retail/books_fixture.h"
#include "cart/services/cart_runtime.h"
#include "child_process.h"
#include "database_helper/local_db_engine.h"
#include "database_helper/sqlite_connection.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "platform/fake_clock.h"
#include "platform/folder_services.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"
#include "sale_lines.h"
#include "services/books_server.h"
#include "services/sale_sync_service.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

const char* const kKillRoleVar = "KB_KILL_ROLE"; // "first" or "again"
const char* const kKillKindVar = "KB_KILL_KIND"; // "sell" or "replay"
const char* const kKillMarkVar = "KB_KILL_MARK"; // the trace mark to die at; empty: none
const char* const kKillHomeVar = "KB_KILL_HOME";
const char* const kKillBaseVar = "KB_KILL_BASE";
const QString kReqId = QStringLiteral("123450001");

// ---- the child ----

QByteArray& killMark()
{
    static QByteArray mark;
    return mark;
}

QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void killAtMark(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (!killMark().isEmpty() && msg.startsWith(QLatin1String("[PAY_TIMING]")) &&
        msg.contains(QString::fromUtf8(killMark()))) {
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
    }
    if (previousHandler()) {
        previousHandler()(type, context, msg);
    }
}

// The till's services on files in the shared home, its clock `minutes` after the first run's.
std::shared_ptr<FakeClock> useSharedHome(int minutes)
{
    const QString home = qEnvironmentVariable(kKillHomeVar);
    PlatformServices& r = platform::registry();
    r.preferences = std::make_shared<SqlitePreferenceStore>(QDir(home).filePath("prefs.sqlite"));
    r.appFolders = std::make_shared<RootedAppFolders>(QDir(home).filePath("app"));
    auto clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 1, 15), QTime(10, minutes)));
    r.clock = clock;
    PreferenceStore& prefs = *r.preferences;
    kbtest::wait(prefs.setString(BooksServer::kBaseUrlKey, qEnvironmentVariable(kKillBaseVar)));
    kbtest::wait(prefs.setInt("bid", 1));
    kbtest::wait(prefs.setString("terminal_id", "K9Z"));
    kbtest::wait(prefs.setString("_name", "Dana"));
    kbtest::wait(prefs.setString("method", "card"));
    kbtest::wait(prefs.setBool("split", false));
    kbtest::wait(prefs.setInt("table_id", 5));
    kbtest::wait(SecureAuthHelper::saveToken(retailtest::kCredential));
    kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
    return clock;
}

SellArgs paidCard()
{
    SellArgs a;
    a.paymentStatus = QStringLiteral("paid");
    a.balance = 11.5;
    a.amountText = QStringLiteral("11.5");
    return a;
}

// The card is approved on an order of two lines.
void approveCharge()
{
    PreferenceStore& prefs = platform::preferences();
    const auto table = kbtest::wait(LocalDbEngine().insertToDB(
        "INSERT INTO res_tables (id, business_id, table_status) VALUES (5, 1, 'occupied')", {}));
    ASSERT_TRUE(table.ok()) << table.error.toStdString();
    CartRuntime::setCurrentState(saletest::twoLineCart());
    kbtest::wait(prefs.setString(
        "Global_payment_data", R"({"cardNum":"****1","creditTransactionId":")" + kReqId + R"("})"));
    kbtest::wait(PaymentOutbox::recordApproved(QStringLiteral("11.50"), false, kReqId));
}

int countIn(const QString& file, const QString& sql)
{
    QString error;
    SqliteConnection c = SqliteConnection::open(file, true, &error);
    return c.isOpen() ? c.scalar(sql).toInt() : -1;
}

TEST(SaleKillChild, Run)
{
    if (!kbtest::isAnyChild(kKillRoleVar)) {
        GTEST_SKIP() << "runs only as a child";
    }
    const bool first = kbtest::isChild(kKillRoleVar, "first");
    const bool replay = kbtest::isChild(kKillKindVar, "replay");
    std::shared_ptr<FakeClock> clock = useSharedHome(first ? 0 : 10);
    PreferenceStore& prefs = platform::preferences();
    if (first) {
        approveCharge();
        if (replay) {
            // The order left the register without its sale: the charge is the recovery's.
            kbtest::wait(prefs.remove(LocalInvoiceNo::kOrderInvoiceNoKey));
            clock->advance(std::chrono::seconds(91));
        }
        killMark() = qgetenv(kKillMarkVar);
        previousHandler() = qInstallMessageHandler(killAtMark);
        kbtest::tellParent("STARTED", {QStringLiteral("till")});
        if (replay) {
            kbtest::wait(PaymentOutbox::recoverPending());
        } else {
            (void)kbtest::wait(PaySellClass().createSell(paidCard()));
        }
        kbtest::tellParent("FINISHED", {QStringLiteral("till")});
        kbtest::awaitStopRequest(std::chrono::seconds(60));
        return;
    }
    // Started again: an order still on the register is paid again, then the recovery and the
    // uploader run as they would over the next minutes.
    if (!prefs.getString(LocalInvoiceNo::kOrderInvoiceNoKey).value_or(QString()).isEmpty()) {
        CartRuntime::setCurrentState(saletest::twoLineCart());
        const SellResult again = kbtest::wait(PaySellClass().createSell(paidCard()));
        ASSERT_FALSE(again.failed()) << again.error->toStdString();
    }
    clock->advance(std::chrono::seconds(91));
    kbtest::wait(PaymentOutbox::recoverPending());
    (void)kbtest::wait(SaleSyncService::drain());
    const QString support = platform::appFolders().support();
    const int pending = countIn(
        PaymentOutbox::filePath(),
        "SELECT COUNT(*) FROM payment_outbox WHERE status IN ('approved_unrecorded', 'held')");
    const int queued = countIn(QDir(support).filePath("kavrobooks_1.sqlite"),
                               "SELECT COUNT(*) FROM local_invoice_json");
    kbtest::tellParent("RESUMED", {QString::number(pending), QString::number(queued)});
}

// ---- the parent ----

enum class Kill { AtMark, WhileHeld };

struct KillCase {
    const char* name;
    const char* kind;
    const char* mark;
    Kill how = Kill::AtMark;
    bool firstReplayFails = false; // the books answer the first replay with a 500

    friend void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
};

class KilledTill : public retailtest::BooksTest, public ::testing::WithParamInterface<KillCase> {
protected:
    QList<QPair<QString, QString>> vars(const char* role) const
    {
        const KillCase& c = GetParam();
        return {{kKillRoleVar, QString::fromLatin1(role)},
                {kKillKindVar, QString::fromLatin1(c.kind)},
                {kKillMarkVar, QString::fromUtf8(c.mark)},
                {kKillHomeVar, QDir(kbtest::home()).filePath("till")},
                {kKillBaseVar, backend->baseUrl()}};
    }
};

TEST_P(KilledTill, EveryApprovedChargeEndsAsExactlyOneSale)
{
    const KillCase& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(QDir(kbtest::home()).filePath("till")));
    if (c.how == Kill::WhileHeld) {
        backend->loseSellAnswers(1, 25'000);
    }
    if (c.firstReplayFails) {
        backend->setAnswer("sell", books::Answer::text(500, "{}", "application/json"));
    }
    {
        kbtest::ChildProcess till("SaleKillChild.Run", vars("first"));
        ASSERT_TRUE(till.awaitLine("STARTED", std::chrono::seconds(30))) << till.tail();
        if (c.how == Kill::WhileHeld) {
            ASSERT_TRUE(kbtest::waitUntil([&] { return backend->exchanges("sell").size() == 1; },
                                          std::chrono::seconds(30)))
                << till.tail();
            ::kill(static_cast<pid_t>(till.pid()), SIGKILL);
        }
        ASSERT_TRUE(kbtest::waitUntil([&] { return !till.running(); }, std::chrono::seconds(30)))
            << "the till was not killed at its mark:\n"
            << till.tail();
        EXPECT_FALSE(till.output().contains("FINISHED")) << till.tail();
    }
    backend->clearAnswer("sell");

    kbtest::ChildProcess again("SaleKillChild.Run", vars("again"));
    const auto words = again.awaitLine("RESUMED", std::chrono::seconds(60));
    ASSERT_TRUE(words) << again.tail();
    EXPECT_TRUE(again.awaitExit(std::chrono::seconds(30))) << again.tail();
    EXPECT_EQ(*words, (QStringList{"0", "0"})) << "outbox rows still pending, sales still queued";
    ASSERT_EQ(backend->sales().size(), 1);
    const QJsonObject sale = backend->sales().first();
    EXPECT_EQ(sale["payments"][0]["response_id"].toString(), kReqId);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, KilledTill,
    ::testing::Values(KillCase{"Start", "sell", "START createSell"},
                      KillCase{"PayloadBuilt", "sell", "· payload_built"},
                      KillCase{"ApiPayloadBuilt", "sell", "· api_payload_built"},
                      KillCase{"InternetChecked", "sell", "· internet_checked"},
                      KillCase{"PostStart", "sell", "· sell_POST_start"},
                      KillCase{"AnswerHeld", "sell", "", Kill::WhileHeld},
                      KillCase{"PostDone", "sell", "· sell_POST_done"},
                      KillCase{"TableSynced", "sell", "· table_status_synced"},
                      KillCase{"Returned", "sell", "· createSell_return"},
                      KillCase{"End", "sell", "END createSell"},
                      KillCase{"ReplayRecordedAtTheBooks", "replay", "", Kill::WhileHeld},
                      KillCase{"ReplayQueuedOffline", "replay", "· replay_queued", Kill::AtMark,
                               true},
                      KillCase{"ReplayBeforeItsStatus", "replay", "· replay_recorded"}));

} // namespace
