// The payment outbox file: what a row holds, its statuses, the business it belongs to, and that a
// row outlives a till killed right after the approval.

#include "child_process.h"
#include "database_helper/sqlite_connection.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "platform/app_folders.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// Environment variable that tells a child process its role. The crash test sets it to "record",
// and the child test runs only when it finds that value.
const char* const kOutboxRoleVar = "KB_OUTBOX_CHILD";

class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each approval copies the business id into its context, and pending() filters by it, so
        // tests that change bid later have to set it back to 4 before they list.
        kbtest::wait(kbtest::prefs().setString("terminal_id", "K9Z"));
        kbtest::wait(kbtest::prefs().setInt("bid", 4));
    }

    // Reads the file through a connection of its own, so the tests see what was written and not
    // what PaymentOutbox reports. Sorting by id gives the order in which the rows were inserted.
    static DbRows allRows(const QString& path = PaymentOutbox::filePath())
    {
        QString error;
        SqliteConnection c = SqliteConnection::open(path, true, &error);
        EXPECT_TRUE(c.isOpen()) << error.toStdString();
        return c.query("SELECT * FROM payment_outbox ORDER BY id", {}, SqliteConnection::BlobForm::Bytes)
            .value;
    }

    // Looks at the first row with this request id only. "none" is not a status but means that no
    // such row exists.
    static QString statusOf(const QString& reqId)
    {
        for (const DbRow& r : allRows()) {
            if (r.value("req_id").toString() == reqId) {
                return r.value("status").toString();
            }
        }
        return "none";
    }

    // Records a sale of 12.50, the false saying that it is not a refund. With the default data,
    // the card and print data come from the stored result of the terminal.
    static void approve(const QString& reqId, OutboxApproval data = OutboxApproval())
    {
        kbtest::wait(PaymentOutbox::recordApproved("12.50", false, reqId, data));
    }
};

TEST_F(OutboxTest, RowCarriesAmountCardDataCartAndContext)
{
    PreferenceStore& prefs = kbtest::prefs();
    kbtest::wait(prefs.setString("Global_payment_data", R"({"cardNum":"****4242"})"));
    kbtest::wait(prefs.setString("Global_print_data", R"({"aid":"A0"})"));
    // An empty customer id is set on purpose: the context below has to show customer "1" in its
    // place.
    kbtest::wait(prefs.setString("customer_id", ""));
    kbtest::wait(prefs.setInt("table_id", 5));
    kbtest::wait(prefs.setString("method", "card"));
    kbtest::wait(prefs.setDouble("Shipping", 2.5));
    kbtest::wait(prefs.setString("_name", "Dana"));
    kbtest::wait(prefs.setString(LocalInvoiceNo::kOrderInvoiceNoKey, "DanaK9Z0000001AB"));

    approve("000071234");
    approve("000071235", OutboxApproval{QString(), true, QString(), "Card"});
    kbtest::wait(PaymentOutbox::recordApproved("3.00", true, "000071236")); // a refund

    const DbRows rows = allRows();
    // Three approvals were recorded but only two rows exist, because a refund is not entered in
    // the outbox.
    ASSERT_EQ(rows.size(), 2);
    const DbRow& lan = rows[0];
    EXPECT_EQ(lan.value("req_id").toString(), "000071234");
    EXPECT_EQ(lan.value("amount").toString(), "12.50");
    EXPECT_EQ(lan.value("status").toString(), "approved_unrecorded");
    EXPECT_EQ(lan.value("card_json").toString(), R"({"cardNum":"****4242"})");
    EXPECT_EQ(lan.value("print_json").toString(), R"({"aid":"A0"})");
    EXPECT_EQ(lan.value("attempts").toLongLong(), 0);
    EXPECT_TRUE(lan.value("updated_at").isNull());
    EXPECT_EQ(lan.value("created_at").toString(), "2026-01-15T10:00:00.000000");
    // The cart is stored as an object with its lines even when nothing is in it, so a reader can
    // rely on the key.
    EXPECT_TRUE(OrderedJson::parse(lan.value("cart_json").toString())->contains(u"lines"));
    // The context is a snapshot of the preferences at the moment of approval, compared as text so
    // that the order of the keys counts too. Ids that are not set become null, while amounts that
    // are not set become 0.0.
    EXPECT_EQ(lan.value("context_json").toString().toStdString(),
              std::string(
              R"({"customer_id":"1","location_id":null,"table_id":5,"types_of_service_id":null,)"
              R"("method":"card","provider":"Global","split_leg":false,"discount_type":null,)"
              R"("discount_amount":0.0,"rp_redeemed":null,"rp_redeemed_amount":0.0,"shipping":2.5,)"
              R"("packing":0.0,"waiter_id":null,"cashier":"Dana","invoice_no":"DanaK9Z0000001AB","bid":4})"));
    // Empty card data given is kept empty, not taken from the stored result.
    EXPECT_EQ(rows[1].value("card_json").toString(), "");
    EXPECT_EQ(rows[1].value("print_json").toString(), "");
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] approved charge insured req=000071234 amount=12.50 lines=0"));
}

TEST_F(OutboxTest, FileIsPrivateDurableAndHoldsNoCredential)
{
    // The token is put in both places where the till may keep it, so that a copy from either one
    // into the outbox would be found below.
    kbtest::wait(SecureAuthHelper::saveToken("Bearer sekrit-token-7781"));
    kbtest::wait(kbtest::prefs().setString("token", "sekrit-token-7781"));
    approve("111110001");

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PaymentOutbox::filePath()).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write,
    // and nobody else may do anything. The folder's 0700 also shields the files SQLite puts beside
    // the database.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString folder = QFileInfo(PaymentOutbox::filePath()).absolutePath();
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    QString error;
    SqliteConnection c = SqliteConnection::open(PaymentOutbox::filePath(), true, &error);
    EXPECT_EQ(c.scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(c.scalar("PRAGMA user_version").toLongLong(), 1);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_outbox_status_created'")
                  .toLongLong(),
              1);
    c.close();
    // The whole folder is searched, not just the database file, because in WAL mode a fresh row
    // may still be only in the log file next to it.
    EXPECT_FALSE(kbtest::anyFileHolds(folder, "sekrit-token-7781"));
}

// One table over the statuses: what each operation does to a row in each status.
TEST_F(OutboxTest, StatusRules)
{
    // A row keeps the order number that was current when it was approved. The key is therefore
    // switched to ORDER-B before the last approval.
    kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kOrderInvoiceNoKey, "ORDER-A"));
    approve("pending1");
    approve("held1");
    approve("voided1");
    approve("recorded1");
    kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kOrderInvoiceNoKey, "ORDER-B"));
    approve("other1");

    // Hold moves the rows of order A only; the one row of B stays pending.
    EXPECT_EQ(kbtest::wait(PaymentOutbox::markHeld("ORDER-A")), 4);
    EXPECT_EQ(statusOf("other1"), "approved_unrecorded");
    kbtest::wait(PaymentOutbox::markRecorded("recorded1"));
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::markVoided("voided1")));
    kbtest::wait(PaymentOutbox::markRecorded("pending1")); // a held row settles too
    EXPECT_EQ(statusOf("pending1"), "recorded");

    // The cases run in order on the same rows, so each starts from what the earlier ones left.
    // Recorded and voided are final: neither voiding, recording nor holding moves a row out of
    // them. Held and pending rows can still be settled, and an unknown id creates no row.
    const struct {
        const char* op;
        const char* reqId;
        const char* after;
    } cases[] = {
        {"void", "recorded1", "recorded"},  {"void", "voided1", "voided"},
        {"record", "voided1", "voided"},    {"hold", "recorded1", "recorded"},
        {"void", "held1", "voided"},        {"record", "other1", "recorded"},
        {"record", "nobody", "none"},
    };
    for (const auto& c : cases) {
        const QString op = QString::fromLatin1(c.op);
        const QString id = QString::fromLatin1(c.reqId);
        if (op == "void") {
            kbtest::wait(PaymentOutbox::markVoided(id));
        } else if (op == "record") {
            kbtest::wait(PaymentOutbox::markRecorded(id));
        } else {
            // A hold works by order number and ignores the request id of the case, so it is tried
            // on every row of ORDER-A at once.
            kbtest::wait(PaymentOutbox::markHeld("ORDER-A"));
        }
        EXPECT_EQ(statusOf(id), QString::fromLatin1(c.after)) << c.op << " " << c.reqId;
    }
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] markRecorded req=nobody rows=0"));
}

TEST_F(OutboxTest, PendingListsOnlyUnrecordedRowsOfThisBusiness)
{
    kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kOrderInvoiceNoKey, "N1"));
    approve("a");
    approve("held");
    approve("voided");
    kbtest::wait(PaymentOutbox::markHeld("N1"));
    kbtest::wait(PaymentOutbox::markVoided("voided"));
    kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kOrderInvoiceNoKey, "N2"));
    approve("b");
    approve("b"); // two rows of one id
    kbtest::wait(kbtest::prefs().setInt("bid", 9));
    approve("elsewhere");
    // With bid removed, the next row is stored without a business. Such a row is still listed for
    // business 4, while the row of business 9 is not, so a charge made before the business was
    // known is not lost from view.
    kbtest::wait(kbtest::prefs().remove("bid"));
    approve("nobusiness");
    kbtest::wait(kbtest::prefs().setInt("bid", 4));

    QStringList ids;
    for (const DbRow& r : kbtest::wait(PaymentOutbox::pending())) {
        ids << r.value("req_id").toString();
    }
    // The newest row comes first, and both rows with the id "b" are listed.
    EXPECT_EQ(ids, (QStringList{"nobusiness", "b", "b"}));
    // Of the ids asked for, only those whose row is held come back. A voided row and an id without
    // a row are left out.
    EXPECT_EQ(kbtest::wait(PaymentOutbox::heldRows({"a", "held", "voided", "zzz"})),
              (QStringList{"a", "held"}));

    // Settling goes by request id and so covers both rows at once. A second call finds none left
    // to change and logs zero rows, which makes a repeat harmless.
    kbtest::wait(PaymentOutbox::markRecorded("b"));
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] markRecorded req=b rows=2"));
    kbtest::wait(PaymentOutbox::markRecorded("b"));
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] markRecorded req=b rows=0"));
}

TEST_F(OutboxTest, DiagnosticRowsAreTheNewestFiveHundredWithoutCardData)
{
    // Asking before anything has been recorded gives an empty list and not an error.
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::diagnosticRows()).isEmpty());
    for (int i = 1; i <= 600; ++i) {
        approve(QString::number(i), OutboxApproval{"{\"cardNum\":\"x\"}", false, "{}", "Global"});
    }
    const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
    // Of 600 rows the newest 500 are returned, newest first, so the list runs from 600 down to
    // 101.
    ASSERT_EQ(rows.size(), 500);
    EXPECT_EQ(rows.first().value("req_id").toString(), "600");
    EXPECT_EQ(rows.last().value("req_id").toString(), "101");
    // The card columns are absent from the result, not merely blank, even though each row was
    // stored with card data.
    EXPECT_FALSE(rows.first().contains("card_json"));
    EXPECT_FALSE(rows.first().contains("print_json"));
    EXPECT_TRUE(rows.first().contains("context_json"));
}

TEST_F(OutboxTest, UnreadableFileGivesEmptyListsAndTheApprovalGoesOn)
{
    QFile f(PaymentOutbox::filePath());
    // Nothing has been recorded yet in this test, so the folder may not exist and opening the file
    // for writing would then fail.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(f).absolutePath()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // These bytes are not a SQLite header, so the database can't be used. The card has already
    // been charged by the time recordApproved runs, so a failure there is logged and must not stop
    // the sale.
    f.write(QByteArray(4096, 'x'));
    f.close();
    approve("lost");
    EXPECT_TRUE(kbtest::loggedContaining("[PAY_OUTBOX] recordApproved failed (payment continues): "));
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::pending()).isEmpty());
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::diagnosticRows()).isEmpty());
}

// The child records an approval, says where its file is, and is killed before it can close it.
TEST(OutboxCrashChild, RecordThenWait)
{
    // In a normal run of the test program this test skips itself. It has work to do only when the
    // crash test starts it with the role set.
    if (!kbtest::isChild(kOutboxRoleVar, "record")) {
        GTEST_SKIP() << "runs only as a child";
    }
    kbtest::wait(kbtest::prefs().setString("terminal_id", "C1D"));
    kbtest::wait(PaymentOutbox::recordApproved("40.00", false, "555550001"));
    // Sent only after the wait on recordApproved has returned, so the parent can't kill the child
    // before the row has been written.
    kbtest::tellParent("RECORDED", {PaymentOutbox::filePath()});
    // Keeps the process alive with the outbox in use until the kill arrives. The limit of 60
    // seconds ends the child even if the parent is gone.
    kbtest::awaitStopRequest(std::chrono::seconds(60));
}

TEST(OutboxCrash, RowSurvivesAKillRightAfterTheApproval)
{
    kbtest::ChildProcess child("OutboxCrashChild.RecordThenWait", {{kOutboxRoleVar, "record"}});
    const auto words = child.awaitLine("RECORDED", std::chrono::seconds(30));
    ASSERT_TRUE(words) << child.tail();
    // SIGKILL: nothing of the child's runs after this.
    ::kill(static_cast<pid_t>(child.pid()), SIGKILL);
    // The child has to be gone before the file is opened, so that its locks are released and it
    // can't write anything more.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !child.running(); }, std::chrono::seconds(10)));

    QString error;
    // The line from the child was split into words, so joining them with spaces restores a path
    // that contains a space.
    SqliteConnection c = SqliteConnection::open(words->join(' '), false, &error);
    ASSERT_TRUE(c.isOpen()) << error.toStdString();
    const DbRows rows =
        c.query("SELECT req_id, status, amount FROM payment_outbox", {}, SqliteConnection::BlobForm::Bytes).value;
    // The child had no chance to close the database, so the row has to come from what was already
    // on disk, including the write-ahead log that SQLite reads back when the file is next opened.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("req_id").toString(), "555550001");
    EXPECT_EQ(rows[0].value("status").toString(), "approved_unrecorded");
    EXPECT_EQ(rows[0].value("amount").toString(), "40.00");
}

} // namespace
