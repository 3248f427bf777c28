#include "reporting_fixture.h"

#include <QDir>
#include <QFile>

namespace {

// Creates a file of exactly the given size in the test home directory. The QFile destructor closes
// it on return, so its content is on disk before the service reads it.
QString writeFile(const QString& name, qsizetype size, char fill)
{
    const QString path = QDir(kbtest::home()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, fill));
    return path;
}

// Log of the lookups made by fakeContextQuery(), one "table:arguments" entry each. It lives
// outside the fixture because the query is a plain function with no object to keep state in, so a
// test must clear it before use.
QStringList s_queries;

// The database side of the context, as the local database would answer.
QCoro::Task<std::optional<QList<QVariantMap>>> fakeContextQuery(QString sql, QVariantList args)
{
    QStringList argText;
    for (const QVariant& a : args) {
        argText << a.toString();
    }
    // Takes the word after "FROM " as the table, so a query on business_locations with the
    // arguments 3 and 12 is logged as "business_locations:3,12". The match is case-sensitive and
    // needs a space after FROM. A table not named below gives an empty list, which means no rows
    // and not a failure.
    const QString table = sql.section(QStringLiteral("FROM "), 1).section(QLatin1Char(' '), 0, 0);
    s_queries << table + QLatin1Char(':') + argText.join(QLatin1Char(','));
    QList<QVariantMap> rows;
    if (table == QLatin1String("business")) {
        rows.append({{QStringLiteral("name"), QStringLiteral("Corner Shop")}});
    } else if (table == QLatin1String("business_locations")) {
        rows.append({{QStringLiteral("name"), QStringLiteral("Main St")}});
    } else if (table == QLatin1String("printers")) {
        rows.append({{QStringLiteral("name"), QStringLiteral("Kitchen")},
                     {QStringLiteral("connection_type"), QStringLiteral("network")}});
    }
    co_return rows;
}

// An empty optional stands for a query that failed, unlike the empty list above.
QCoro::Task<std::optional<QList<QVariantMap>>> failingContextQuery(QString, QVariantList)
{
    co_return std::nullopt;
}

} // namespace

TEST_F(ReportingTest, OneReportGoesOutOverStartTlsWithEveryHeaderAndLine)
{
    startSmtp();
    configure();
    queueOne();
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(waitForIdle());

    const SmtpReceivedMessage& m = smtp().messages().first();
    EXPECT_EQ(m.subject, QStringLiteral("DirarIZI Bug: Runtime Error (1 error) — 2026-01-15"));
    EXPECT_EQ(m.from, QStringLiteral("\"DirarIZI Error Reporter\" <reporter@dirarizi.test>"));
    EXPECT_EQ(m.to, QStringLiteral("<support@dirarizi.test>"));
    EXPECT_EQ(m.mailFrom, kUser);
    EXPECT_EQ(m.rcptTo, QStringList{kRecipient});
    EXPECT_EQ(m.authUser, kUser);
    EXPECT_TRUE(m.bodyContentType.contains(QStringLiteral("charset=UTF-8"), Qt::CaseInsensitive));
    // The dash in the subject travels as an encoded word; the header block stays ASCII.
    EXPECT_TRUE(m.header(QStringLiteral("Subject")).startsWith(QStringLiteral("=?UTF-8?B?")));
    // The headers end at the first blank line. The body is left out of this check because only the
    // header block has to be plain ASCII.
    const QByteArray head = m.raw.left(m.raw.indexOf("\r\n\r\n"));
    EXPECT_FALSE(std::any_of(head.begin(), head.end(), [](char ch) { return ch & 0x80; }));
    EXPECT_EQ(m.header(QStringLiteral("MIME-Version")), QStringLiteral("1.0"));
    // Comparing QDateTime values compares points in time, so the header may use any offset as long
    // as it names 10:00 local time.
    EXPECT_EQ(QDateTime::fromString(m.header(QStringLiteral("Date")), Qt::RFC2822Date),
              QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    // The whole body is compared, so an added, missing or moved line fails. No query function and
    // no session preferences are set in this test, hence Unknown in each context line. Fields the
    // report does not have, such as a detail or a repeat count, get no line at all.
    const QStringList expected{"DirarIZI Support Error Report",
                               "App Version: 1.0.0+1",
                               "Platform: macOS",
                               "Reported: 2026-01-15 10:00:00",
                               "business.{name}: Unknown",
                               "business.{id}: Unknown",
                               "business_locations_{id}: Unknown",
                               "business_locations.{name}: Unknown",
                               "user: Unknown",
                               "default_printer: Unknown",
                               QString(60, '='),
                               "",
                               "[1] Runtime Error",
                               "Occurred At: 2026-01-15 10:00:00",
                               "Error Message: SqliteException: disk I/O error",
                               "Where/Context: Platform Error",
                               QString(60, '-')};
    EXPECT_EQ(m.body.split(QStringLiteral("\r\n")), expected) << m.body.toStdString();

    // A single session shows that the mail went out without a second connection, and the login
    // must come after the switch to TLS so that the password does not travel in clear text.
    ASSERT_EQ(smtp().sessions().size(), 1);
    const auto& session = smtp().sessions().first();
    EXPECT_TRUE(session.tls);
    EXPECT_TRUE(session.authenticated);
    EXPECT_FALSE(session.authBeforeTls);
    EXPECT_TRUE(service().queue().isEmpty());
    EXPECT_TRUE(
        kbtest::logged(QStringLiteral("Error reports sent successfully to support@dirarizi.test")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[ERROR_SERVICE] Force sending 1")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[ERROR_SERVICE] Force send completed")));
}

// Reports 0 to 99 differ only in a number after the colon, so they share one signature and one
// queue entry. The first mail shows no count; the other 99 appear only in the log, as 100x. Once
// the full 21,600 seconds have passed, the next report is queued again and carries the total, 101.
// Its context is different, which shows that the context is not part of the signature.
TEST_F(ReportingTest, RepeatsWithinSixHoursMakeOneMailThenTheCountShows)
{
    startSmtp();
    configure();
    const QString stack = QStringLiteral("#0 SaleService.record (sale_service.cpp:40:9)");
    for (int i = 0; i < 100; ++i) {
        service().reportError(QStringLiteral("SqliteException: sale %1 not written").arg(i), stack,
                              QStringLiteral("Platform Error"));
    }
    ASSERT_EQ(service().queue().size(), 1);
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_FALSE(smtp().messages()[0].body.contains(QStringLiteral("Occurrences")));
    // Wait for the first send to end before moving the clock, so that the second send does not
    // overlap it.
    ASSERT_TRUE(waitForIdle());

    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[ERROR_SERVICE] Suppressed repeat (100x): SqliteException: sale 99 not written")));
    kbtest::clock().advance(std::chrono::seconds(21'600));
    service().reportError(QStringLiteral("SqliteException: sale 100 not written"), stack,
                          QStringLiteral("x"));
    ASSERT_EQ(service().queue().size(), 1);
    EXPECT_EQ(service().queue().first().occurrences, 101);
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_TRUE(smtp().messages()[1].body.contains(
        QStringLiteral("\r\nOccurrences: 101x (repeats suppressed since first seen)\r\n")));
}

// A message with Fatal crash triggers a send by itself. The cooldown lasts 300 seconds, so 100
// seconds after the first mail the log announces 200 more. After another 199 seconds there must
// still be one mail, and the last second releases the second one. Its body must not repeat the
// first fault, so sent reports have to leave the queue.
TEST_F(ReportingTest, SecondCriticalWaitsForTheCooldownThenGoesOutAlone)
{
    startSmtp();
    configure();
    service().reportError(QStringLiteral("Fatal crash in drawer"), QString(), QStringLiteral("a"));
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[ERROR_SERVICE] Critical error detected, sending immediately")));
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(waitForIdle());

    kbtest::clock().advance(std::chrono::seconds(100));
    service().reportError(QStringLiteral("Fatal crash in printer"), QString(), QStringLiteral("b"));
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[ERROR_SERVICE] Email cooldown active. Waiting 200 seconds before sending.")));
    kbtest::clock().advance(std::chrono::seconds(199));
    kbtest::processEvents();
    EXPECT_EQ(smtp().messages().size(), 1);
    kbtest::clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_TRUE(smtp().messages()[1].body.contains(QStringLiteral("Fatal crash in printer")));
    EXPECT_FALSE(smtp().messages()[1].body.contains(QStringLiteral("Fatal crash in drawer")));
}

// The server holds back its reply to the mail data, which keeps the first send open while a third
// report arrives. The batch is fixed by then: it has the two earlier reports, and success must
// remove those two and not clear the whole queue. The follow-up then runs into the cooldown and
// goes out 300 seconds later with the third report alone.
TEST_F(ReportingTest, AReportQueuedDuringASendGoesInTheNextMail)
{
    SmtpStandIn::Options o;
    o.holdDataReply = true;
    startSmtp(o);
    configure();
    queueOne(QStringLiteral("SqliteException: first"));
    service().reportError(QStringLiteral("Fatal crash: second"), QString(), QStringLiteral("x"));
    // Once a reply is held, the first mail has been built and sent, so the third report can no
    // longer slip into it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return smtp().heldReplies() == 1; }));

    queueOne(QStringLiteral("SqliteException: third"));
    kbtest::wait(service().sendErrorsNow()); // during the send: one follow-up, not a second flight
    smtp().releaseHeld();
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return kbtest::loggedContaining(QStringLiteral("Email cooldown active")); }));
    EXPECT_EQ(smtp().messages()[0].subject,
              QStringLiteral("DirarIZI Bug: Runtime Error (2 errors) — 2026-01-15"));
    ASSERT_EQ(service().queue().size(), 1);
    EXPECT_EQ(service().queue().first().message, QStringLiteral("SqliteException: third"));

    kbtest::clock().advance(std::chrono::seconds(300));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_TRUE(smtp().messages()[1].body.contains(QStringLiteral("SqliteException: third")));
    EXPECT_EQ(smtp().messages()[1].subject,
              QStringLiteral("DirarIZI Bug: Runtime Error (1 error) — 2026-01-15"));
}

// The size limit is 3 x 1024 x 1024 = 3,145,728 bytes and includes that value: exact.bin is
// attached, while over.bin is one byte too long. Of the six paths, the missing file, the empty
// path and the second exact.bin are skipped as well, which leaves two attachments. The Artifacts
// line still lists all six names, so it ends with a comma and an empty name.
TEST_F(ReportingTest, ThreeReportsNameThreeErrorsAndAttachmentsOverTheLimitAreSkipped)
{
    startSmtp();
    configure();
    const QString exact = writeFile(QStringLiteral("exact.bin"), 3'145'728, 'a');
    const QString over = writeFile(QStringLiteral("over.bin"), 3'145'729, 'b');
    const QString snapshot = QDir(kbtest::home()).filePath(QStringLiteral("error_snapshot_1.json"));
    {
        // The inner scope closes the file and so flushes it before the service reads it.
        QFile f(snapshot);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"cart\":[]}");
    }
    const QString missing = QDir(kbtest::home()).filePath(QStringLiteral("gone.png"));
    // Two keys of the data get lines of their own: reason_hint becomes the hint, and occurred_at
    // replaces the clock time, giving 09:59:00 and not 10:00:00. They are then left out of
    // Additional Data, where only row remains.
    service().reportCustomError(
        QStringLiteral("Sale stuck"), QStringLiteral("outbox row 7"), QStringLiteral("Outbox"),
        QJsonObject{{QStringLiteral("reason_hint"), QStringLiteral("terminal offline")},
                    {QStringLiteral("occurred_at"), QStringLiteral("2026-01-15 09:59:00")},
                    {QStringLiteral("row"), 7}},
        {exact, over, snapshot, missing, exact, QString()});
    queueOne();
    queueOne(QStringLiteral("FileSystemException: cannot open"));
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForMessages(1));

    const SmtpReceivedMessage& m = smtp().messages().first();
    // The subject takes its type from the first report in the queue, here the custom one, and its
    // count from all three.
    EXPECT_EQ(m.subject, QStringLiteral("DirarIZI Bug: Custom Error (3 errors) — 2026-01-15"));
    ASSERT_EQ(m.attachments.size(), 2);
    EXPECT_EQ(m.attachments[0].fileName, QStringLiteral("exact.bin"));
    EXPECT_EQ(m.attachments[0].contentType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(m.attachments[0].data, QByteArray(3'145'728, 'a'));
    EXPECT_EQ(m.attachments[1].fileName, QStringLiteral("error_snapshot_1.json"));
    EXPECT_EQ(m.attachments[1].contentType, QStringLiteral("application/json"));
    EXPECT_EQ(m.attachments[1].data, QByteArray("{\"cart\":[]}"));

    const QString body = m.body;
    for (const char* line :
         {"\r\n[1] Custom Error\r\nOccurred At: 2026-01-15 09:59:00\r\n"
          "Error Message: Sale stuck\r\nWhere/Context: Outbox\r\n"
          "Why It Happened / Hint: terminal offline\r\nDetail: outbox row 7\r\n"
          "Artifacts: exact.bin, over.bin, error_snapshot_1.json, gone.png, exact.bin, \r\n"
          "Additional Data: {\"row\":7}\r\n",
          "\r\n[3] Runtime Error\r\n"}) {
        EXPECT_TRUE(body.contains(QString::fromUtf8(line))) << line << "\n" << body.toStdString();
    }
}

// With a business id in the preferences, captureContext() asks for the business, the location and
// the printer. The name from the database, Corner Shop, wins over the one in the preferences.
TEST_F(ReportingTest, ContextComesFromTheSessionAndTheDatabaseAndIsRemembered)
{
    startSmtp();
    configure();
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 12));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 3));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("_name"), QStringLiteral("Mia")));
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("business_name"), QStringLiteral("Prefs Name")));
    s_queries.clear();
    ErrorReportingService::setContextQuery(&fakeContextQuery);
    kbtest::wait(service().captureContext());

    // Signed out: the remembered context still names the shop.
    kbtest::wait(kbtest::prefs().remove(QStringLiteral("bid")));
    queueOne();
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForMessages(1));
    const QString body = smtp().messages().first().body;
    for (const char* line : {"business.{name}: Corner Shop", "business.{id}: 12",
                             "business_locations_{id}: 3", "business_locations.{name}: Main St",
                             "user: Mia", "default_printer: Kitchen (network)"}) {
        EXPECT_TRUE(body.contains(QString::fromUtf8(line) + "\r\n")) << line;
    }
    // Signed out, only the printer is looked up live; the rest is the remembered context.
    EXPECT_EQ(s_queries,
              (QStringList{"business:12", "business_locations:3,12", "printers:", "printers:"}));
}

// Each field falls back separately. The business name comes from the preferences when the query
// fails, and the user comes from username because _name is not set. The location id was never
// stored and the printer is known only to the database, so both stay Unknown. A failed lookup must
// not stop the mail.
TEST_F(ReportingTest, FailedLookupsLeaveNamesUnknownButPreferencesStillCount)
{
    startSmtp();
    configure();
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 12));
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("business_name"), QStringLiteral("Prefs Name")));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("username"), QStringLiteral("mia.k")));
    ErrorReportingService::setContextQuery(&failingContextQuery);
    queueOne();
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForMessages(1));
    const QString body = smtp().messages().first().body;
    for (const char* line :
         {"business.{name}: Prefs Name", "business.{id}: 12", "business_locations_{id}: Unknown",
          "user: mia.k", "default_printer: Unknown"}) {
        EXPECT_TRUE(body.contains(QString::fromUtf8(line) + "\r\n")) << line;
    }
}
