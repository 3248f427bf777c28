// The support team's picture of the till: probes asked by name, rows that never show a
// credential or a card number, counts of known tables only, and reachability on loopback.

#include "Local_db/discovery_settings.h"
#include "Local_db/local_db.h"
#include "functions/global_card_log.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "support/support_diagnostics.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Json = OrderedJson;

// A failed ASSERT here ends just this helper: the calling test is marked failed but carries on.
// Values in args fill the question marks of the statement in order.
void exec(const QString& sql, const QVariantList& args = {})
{
    LocalDB db;
    const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql, args));
    ASSERT_FALSE(r.failed) << r.error.toStdString();
}

// The default argument is built anew at each call, so a test that changes its own Sources leaves
// the other tests alone.
Json collect(const QStringList& probes,
             SupportDiagnostics::Sources sources = SupportDiagnostics::defaultSources())
{
    return kbtest::wait(SupportDiagnostics::collect(probes, std::move(sources)));
}

// Keeps the object's member order, so comparing the result with a list checks the order of the
// keys as well as their presence.
QStringList keysOf(const Json& object)
{
    QStringList out;
    for (const auto& [key, value] : object.members()) {
        out << key;
    }
    return out;
}

// One column and what redactRow must make of it. The name becomes part of the test's name, so it
// has to be unique and hold just letters, digits and underscores.
struct RowCase {
    const char* name;
    QString column;
    QVariant value;
    Json expected;
};

class RedactRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(RedactRow, CredentialColumnsAreHiddenAndLongTextsCut)
{
    const RowCase c = GetParam();
    const Json row = SupportDiagnostics::redactRow({{c.column, c.value}});
    EXPECT_EQ(row.value(c.column), c.expected) << qPrintable(row.toJson());
}

// A credential column is told by a piece of its name in either letter case: client_SECRET matches,
// and so does monkey, because it contains "key". A number in such a column is hidden too, while an
// empty or null value gives a default Json, which tells "not set" from "set but hidden". For other
// texts 512 characters pass whole, and 600 come back as the first 96 plus the marker.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, RedactRow,
    ::testing::Values(
        RowCase{"api_token_value", "apiToken", QStringLiteral("abc"), Json(QStringLiteral("***redacted***"))},
        RowCase{"api_token_empty", "apiToken", QStringLiteral(""), Json()},
        RowCase{"auth_null", "Auth_Code", QVariant(), Json()},
        RowCase{"secret_number", "client_SECRET", 42, Json(QStringLiteral("***redacted***"))},
        RowCase{"monkey_is_key", "monkey", QStringLiteral("x"), Json(QStringLiteral("***redacted***"))},
        RowCase{"text_600", "note", QString(600, QLatin1Char('a')),
                Json(QString(96, QLatin1Char('a')) + QStringLiteral("…(truncated)"))},
        RowCase{"text_512_kept", "note", QString(512, QLatin1Char('b')),
                Json(QString(512, QLatin1Char('b')))},
        RowCase{"number_kept", "port", 9100, Json(9100)}),
    [](const auto& info) { return std::string(info.param.name); });

// Asks for two known probes with an unknown name between them. The unknown one must vanish without
// an error entry, and meta comes first although nobody asked for it.
TEST(SupportDiagnostics, OnlyMetaAndTheKnownProbesAskedComeBackInOrder)
{
    // The second printer has is_deleted set, which is why configured_printers must hold one row
    // and not two.
    exec(QStringLiteral("INSERT INTO printers (id, name, connection_type, address, port, "
                        "is_default, is_deleted) VALUES (1, 'Front', 'network', '127.0.0.1', "
                        "'9100', 1, 0), (2, 'Gone', 'network', '127.0.0.1', '9100', 0, 1)"));
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isPrintEnabled"), true));
    const Json out = collect({QStringLiteral("printer"), QStringLiteral("nope"),
                              QStringLiteral("system")});
    EXPECT_EQ(keysOf(out), (QStringList{"meta", "printer", "system"}));
    EXPECT_EQ(out.value(u"meta").value(u"platform").toString(), QStringLiteral("macos"));
    const Json& printer = out.value(u"printer");
    EXPECT_TRUE(printer.value(u"receipt_print_enabled").toBool());
    // Nothing in this test sets a cart printing preference, so this reads the value given when
    // none is stored.
    EXPECT_FALSE(printer.value(u"cart_print_enabled").toBool());
    ASSERT_EQ(printer.value(u"configured_printers").size(), 1);
    EXPECT_EQ(printer.value(u"configured_printers").items().front().value(u"name").toString(),
              QStringLiteral("Front"));
    // qVersion() gives the version of the Qt library loaded at run time, so the expectation
    // follows an upgrade of Qt.
    EXPECT_EQ(out.value(u"system").value(u"qt_version").toString(),
              QStringLiteral("Qt ") + QString::fromLatin1(qVersion()));
    EXPECT_EQ(out.value(u"system").value(u"os").toString(), QStringLiteral("macos"));
}

// A table that is missing differs from one that is empty: permissions exists without rows and
// counts 0, while hold and line_voids read as null. In the config probe a missing table becomes an
// empty array.
TEST(SupportDiagnostics, TablesThisDatabaseLacksAreNeitherCountedNorQueried)
{
    exec(QStringLiteral("INSERT INTO products (id, name) VALUES (1, 'Tea'), (2, 'Cake')"));
    exec(QStringLiteral("INSERT INTO discounts (id, name) VALUES (1, 'Staff')"));
    exec(QStringLiteral("DROP TABLE tax_rates"));
    const Json out = collect({QStringLiteral("dirarizi"), QStringLiteral("config")});
    const Json& config = out.value(u"config");
    EXPECT_EQ(config.value(u"discounts").size(), 1);
    // The type is checked apart from the size, since a size of 0 alone does not say that the value
    // is an array.
    EXPECT_TRUE(config.value(u"tax_rates").isArray());
    EXPECT_EQ(config.value(u"tax_rates").size(), 0);
    const Json& counts = out.value(u"dirarizi").value(u"counts");
    // The total is written out, so adding a table to the counted ones or removing one means
    // changing this number. The two checks after it pin the ends of the order without listing all
    // 19.
    EXPECT_EQ(counts.size(), 19);
    EXPECT_EQ(keysOf(counts).first(), QStringLiteral("products"));
    EXPECT_EQ(keysOf(counts).last(), QStringLiteral("permissions"));
    EXPECT_EQ(counts.value(u"products"), Json(qint64(2)));
    EXPECT_EQ(counts.value(u"permissions"), Json(qint64(0)));
    EXPECT_TRUE(counts.value(u"hold").isNull());
    EXPECT_TRUE(counts.value(u"line_voids").isNull());
    // A query on a missing table could fail and still end as null or an empty array, which the
    // value checks would accept. The log shows whether such a query was sent.
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("Database error")))
        << qPrintable(kbtest::logs().join('\n'));
}

// Four printers and two terminals go in, two printers and one terminal come out. The usb printer
// and the one with a blank address are dropped, and so is the terminal whose port is 0.
TEST(SupportDiagnostics, ReachabilityProbesStayOnTheirTargetsAndPortRules)
{
    // Port 0 lets the system pick a free port. The listener has to live until collect is done;
    // nothing needs to take the connections, as a listening socket is enough for a connect to
    // succeed.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const int port = listener.serverPort();
    kbtest::wait(kbtest::prefs().setString(SupportDiagnostics::kReachHostKey,
                                           QStringLiteral("127.0.0.1")));
    exec(QStringLiteral("INSERT INTO printers (id, name, connection_type, address, port) VALUES "
                        "(1, 'Kitchen', 'network', '127.0.0.1', ?), "
                        "(2, 'Odd', 'network', '127.0.0.2', 'abc'), "
                        "(3, 'Usb', 'usb', '127.0.0.1', '1'), "
                        "(4, 'Blank', 'network', '', '9100')"),
         {QString::number(port)});
    exec(QStringLiteral("INSERT INTO global_payment_setting (id, ipAddress, port) VALUES "
                        "(1, '127.0.0.1', ?), (2, '127.0.0.3', 0)"),
         {port});
    // The host preference stored above and this port together point the server check at the
    // listener.
    SupportDiagnostics::Sources sources = SupportDiagnostics::defaultSources();
    sources.serverPort = port;
    // The switch belongs to no object of this test, so it goes off again right after the run. An
    // ASSERT below may leave the test early and would otherwise leave recording on for later
    // tests.
    NetworkTargets::setRecording(true);
    // The value gets a Json of its own, because the result of collect is a temporary that ends
    // with this statement.
    const Json net = collect({QStringLiteral("network")}, sources).value(u"network");
    NetworkTargets::setRecording(false);

    EXPECT_TRUE(net.value(u"server").value(u"reachable").toBool()) << qPrintable(net.toJson());
    EXPECT_TRUE(net.value(u"server").value(u"ms").isInt());
    const auto& printers = net.value(u"printers").items();
    // An ASSERT, not an EXPECT, since the lines below index into the list.
    ASSERT_EQ(printers.size(), 2u) << qPrintable(net.toJson());
    EXPECT_EQ(printers[0].value(u"name").toString(), QStringLiteral("Kitchen"));
    EXPECT_TRUE(printers[0].value(u"reachable").toBool());
    // The stored port 'abc' is no number, so the row is probed on 9100 instead of being dropped.
    EXPECT_EQ(printers[1].value(u"port"), Json(9100));
    const auto& terminals = net.value(u"card_terminal").items();
    ASSERT_EQ(terminals.size(), 1u);
    EXPECT_EQ(terminals[0].value(u"type").toString(), QStringLiteral("global"));
    EXPECT_TRUE(terminals[0].value(u"reachable").toBool());

    const QStringList probed = NetworkTargets::recorded();
    EXPECT_TRUE(probed.contains(QStringLiteral("127.0.0.2:9100")));
    EXPECT_FALSE(probed.contains(QStringLiteral("127.0.0.3:0")));
    for (const QString& target : probed) {
        EXPECT_TRUE(target.startsWith(QStringLiteral("127."))) << qPrintable(target);
    }
}

struct CapCase {
    int entries;
    bool nearCap;
};

class CardLogCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(CardLogCap, NearCapAboveFourHundredFortyNineEntries)
{
    const CapCase c = GetParam();
    // The first entry is the newest. With 450 entries the ts endings run from 1000 down to 551,
    // with 449 down to 552. As text "1000" sorts before "999", so the expected ends fit reading by
    // position and not comparing the strings.
    CardLogEntries log;
    for (int i = 0; i < c.entries; ++i) {
        log.append({{QStringLiteral("ts"), QStringLiteral("2026-01-15T10:%1").arg(1000 - i)},
                    {QStringLiteral("status"), i % 100 == 0 ? QStringLiteral("VOIDED")
                                                           : QStringLiteral("APPROVED")},
                    {QStringLiteral("responseText"),
                     i == 1 ? QStringLiteral("SALE UNVERIFIED") : QStringLiteral("OK")}});
    }
    SupportDiagnostics::Sources sources = SupportDiagnostics::defaultSources();
    // The closure holds its own copy of the log, and the coroutine reads it through the closure,
    // so the stored callable must outlive the running task.
    sources.cardLog = [log]() -> QCoro::Task<CardLogEntries> { co_return log; };
    const Json cardLog = collect({QStringLiteral("activity")}, sources)
                             .value(u"activity")
                             .value(u"card_log");
    EXPECT_EQ(cardLog.value(u"entries"), Json(c.entries));
    EXPECT_EQ(cardLog.value(u"near_cap").toBool(), c.nearCap);
    EXPECT_EQ(cardLog.value(u"newest_ts").toString(), QStringLiteral("2026-01-15T10:1000"));
    EXPECT_EQ(cardLog.value(u"oldest_ts").toString(),
              QStringLiteral("2026-01-15T10:%1").arg(1000 - c.entries + 1));
    // Entries 0, 100, 200, 300 and 400 are VOIDED, which makes 5 for any length from 401 to 500. A
    // case outside that range needs another number here.
    EXPECT_EQ(cardLog.value(u"voided"), Json(5));
    EXPECT_EQ(cardLog.value(u"unverified"), Json(1));
}

// The two sides of the limit: 450 is the first length reported as near the cap.
INSTANTIATE_TEST_SUITE_P(Diagnostics, CardLogCap,
                         ::testing::Values(CapCase{450, true}, CapCase{449, false}));

// Plants a card number in the card log and in both JSON columns of an outbox row, then searches
// the whole output as text, so a leak through an unexpected field is found too.
TEST(SupportDiagnostics, CardNumbersAndAuthorisationsLeaveNoTrace)
{
    const QString pan = QStringLiteral("4111111111111111");
    CardLogEntry e;
    e.insert(QStringLiteral("ts"), GlobalCardLog::timeText(kbtest::clock().now()));
    e.insert(QStringLiteral("status"), QStringLiteral("APPROVED"));
    e.insert(QStringLiteral("responseText"), QStringLiteral("APPROVAL card ") + pan);
    kbtest::wait(GlobalCardLog::logEntry(e));
    // Written by a plain statement, so the row holds the raw number, the same number in groups of
    // four and a bearer value, whatever the outbox's own writing methods would do with them.
    const auto inserted = kbtest::wait(PaymentOutbox::statement(
        QStringLiteral("INSERT INTO payment_outbox (req_id, amount, status, card_json, "
                       "context_json, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
        {QStringLiteral("123456789"), QStringLiteral("10.00"), PaymentOutbox::kApprovedUnrecorded,
         QStringLiteral(R"({"pan":"%1"})").arg(pan),
         QStringLiteral(R"({"bid":1,"authorization":"Bearer sekrit","note":"card 4111 1111 1111 1111"})"),
         PaymentOutbox::timestamp()}));
    ASSERT_TRUE(inserted.ok()) << qPrintable(inserted.error);

    const Json out = collect({QStringLiteral("dirarizi"), QStringLiteral("terminal")});
    const QString text = out.toJson();
    // Both rows must be in the output first: the absence checks below would also hold for an empty
    // one.
    ASSERT_EQ(out.value(u"dirarizi").value(u"payment_outbox").size(), 1) << qPrintable(text);
    ASSERT_EQ(out.value(u"terminal").value(u"card_log_recent").size(), 1) << qPrintable(text);
    EXPECT_FALSE(text.contains(pan));
    // The grouped form needs its own search, because looking for the unbroken digits would not
    // find it.
    EXPECT_FALSE(text.contains(QStringLiteral("4111 1111 1111 1111")));
    EXPECT_FALSE(text.contains(QStringLiteral("sekrit")));
    // The column itself is left out, name included, and not just its content.
    EXPECT_FALSE(text.contains(QStringLiteral("card_json")));
    // The words around the number survive; just the digits are replaced.
    EXPECT_TRUE(text.contains(QStringLiteral("APPROVAL card [REDACTED]"))) << qPrintable(text);
}

TEST(SupportDiagnostics, AThrowingProbeIsAnErrorAndTheOthersStillRun)
{
    SupportDiagnostics::Sources sources = SupportDiagnostics::defaultSources();
    // The co_return is never reached, but it makes the lambda a coroutine. The exception is then
    // kept in the task and comes out where the task is awaited, as with a real read that fails;
    // without it the call itself would throw.
    sources.outboxRows = []() -> QCoro::Task<DbRows> {
        throw std::runtime_error("outbox file is gone");
        co_return DbRows{};
    };
    const Json out = collect({QStringLiteral("dirarizi"), QStringLiteral("system")}, sources);
    EXPECT_EQ(keysOf(out), (QStringList{"meta", "dirarizi", "system"}));
    // Compares the whole object, so the error text must be its one member and no half-filled
    // fields may stay beside it.
    EXPECT_EQ(out.value(u"dirarizi").toJson(),
              QStringLiteral(R"({"error":"outbox file is gone"})"));
    EXPECT_EQ(out.value(u"system").size(), 5);
}

// The names in present must stand in the order in which the test looks them up, last_batch_close
// before app_started_at.
struct MarkCase {
    const char* name;
    QString failing; // the mark whose read fails
    QStringList present;
};

class Marks : public ::testing::TestWithParam<MarkCase> {};

// The batch mark is read before the start mark, and the first failure ends the reading of marks.
// So a failing batch_closed loses both keys, while a failing app_start loses just its own.
TEST_P(Marks, AFailingMarkReadLeavesItAndTheLaterOneOut)
{
    const MarkCase c = GetParam();
    SupportDiagnostics::Sources sources = SupportDiagnostics::defaultSources();
    sources.readMark = [c](const QString& mark) -> std::optional<QString> {
        if (mark == c.failing) {
            throw std::runtime_error("store unreadable");
        }
        // No value means a mark that was never set, which is not a failure: its key stays in the
        // output with null.
        return mark == QStringLiteral("app_start") ? std::optional<QString>("2026-01-15T09:00:00")
                                                   : std::nullopt;
    };
    const Json activity = collect({QStringLiteral("activity")}, sources).value(u"activity");
    QStringList present;
    for (const QString& key : {QStringLiteral("last_batch_close"), QStringLiteral("app_started_at")}) {
        if (activity.contains(key)) {
            present << key;
        }
    }
    EXPECT_EQ(present, c.present);
    // The rest of the activity probe must survive a failing mark, unlike a throwing outbox read,
    // which turns its whole probe into an error.
    EXPECT_TRUE(activity.contains(u"counters"));
    EXPECT_TRUE(activity.contains(u"beep"));
    if (c.present.contains(QStringLiteral("app_started_at"))) {
        EXPECT_EQ(activity.value(u"app_started_at").toString(), QStringLiteral("2026-01-15T09:00:00"));
        EXPECT_TRUE(activity.value(u"last_batch_close").isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Diagnostics, Marks,
    ::testing::Values(MarkCase{"none_fail", {}, {"last_batch_close", "app_started_at"}},
                      MarkCase{"batch_fails", "batch_closed", {}},
                      MarkCase{"start_fails", "app_start", {"last_batch_close"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
