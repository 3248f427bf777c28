/*
 * Runs reports through the error reporting service and checks what ends up in its queue, its log
 * and its settings, with no mail server started. The parameterised suites feed tables of cases
 * through one test body each, so a new rule is covered by adding a row. Filter tests call
 * reportError() and then read queue() and the captured log, while the signature, text and key
 * suites call functions that need no service object. The setup tests write through
 * ErrorReportingConfig and read back with load(). Queue sizes are counted from zero, so a test
 * needs an empty queue at its start.
 */
#include "reporting_fixture.h"

#include "services/error_report_redaction.h"

// --- Which reports are kept ------------------------------------------------------------------

struct CriticalCase {
    const char* message;
    // Empty for a report that comes without a stack.
    const char* stack;
    bool queued;
};

class CriticalFilterTest : public ReportingTest,
                           public ::testing::WithParamInterface<CriticalCase> {};

// The context goes in as Platform Error while a kept report has the type Runtime Error:
// reportError() sets the type itself and stores the context unchanged. A dropped report must leave
// the queue empty and also write a log line, so a silent drop fails here.
TEST_P(CriticalFilterTest, KeepsOnlyWhatLooksLikeARealFault)
{
    const CriticalCase c = GetParam();
    const QString message = QString::fromUtf8(c.message);
    service().reportError(message, QString::fromUtf8(c.stack), QStringLiteral("Platform Error"));
    if (c.queued) {
        // ASSERT ends the test at this point, because first() must not be called on an empty
        // queue.
        ASSERT_EQ(service().queue().size(), 1);
        EXPECT_EQ(service().queue().first().errorType, QStringLiteral("Runtime Error"));
        EXPECT_EQ(service().queue().first().context, QStringLiteral("Platform Error"));
        EXPECT_TRUE(kbtest::logged(QStringLiteral("[ERROR_SERVICE] Queue length now: 1")));
    } else {
        EXPECT_TRUE(service().queue().isEmpty());
        EXPECT_TRUE(kbtest::logged(QStringLiteral("[ERROR_SERVICE] Ignoring non-critical error: ") +
                                   message.section(QLatin1Char('\n'), 0, 0)));
    }
}

// The PaymentScreen row is dropped although its stack names an application function, so the socket
// text decides before the stack does. Render cache miss has a similar stack and is kept, whereas
// the widget row comes without one and is dropped. The setState() row has a stack too and is still
// dropped. These rows pin the order in which the rules are tried as well as their texts, so look
// at them first when a rule is added or moved.
INSTANTIATE_TEST_SUITE_P(
    Rules, CriticalFilterTest,
    ::testing::Values(
        CriticalCase{"A RenderFlex overflowed by 42 pixels on the right.", "", false},
        CriticalCase{"SqliteException: database disk image is malformed", "", true},
        CriticalCase{"SocketException: Connection refused (errno = 111)",
                     "#0 PaymentScreen.pay (payment_screen.cpp:88:5)", false},
        CriticalCase{"Widget x has no size", "", false},
        CriticalCase{"Something unexpected happened\nsecond line", "", true},
        // The critical list wins over the socket texts; the stack rule over the widget words.
        CriticalCase{"Bad state: connection reset while reading", "", true},
        CriticalCase{"Render cache miss", "#0 OrderList.build (order_list.cpp:12:1)", true},
        CriticalCase{"setState() called after dispose(): x", "#0 payment (p.cpp:1:1)", false},
        CriticalCase{"connection closed before full header was received", "", false}));

struct NetworkCase {
    // Empty when there was no HTTP response to take a code from; the log then prints code=none.
    std::optional<int> status;
    NetworkFailureKind kind;
    const char* line; // nullptr: no line expected
    bool queued;
};

class NetworkFilterTest : public ReportingTest,
                          public ::testing::WithParamInterface<NetworkCase> {};

// Message and context are the same for every row, so the outcome depends on status and kind alone.
// A null line has two meanings. With queued false the log must be completely empty, as for 401,
// which is dropped without a trace. With queued true, as for 404, the log is not checked, because
// keeping a report writes lines of its own.
TEST_P(NetworkFilterTest, DropsAuthAndTransientFailures)
{
    const NetworkCase c = GetParam();
    service().reportError(QStringLiteral("HTTP request to /sell failed"), QString(),
                          QStringLiteral("Platform Error"), NetworkFailureInfo{c.status, c.kind});
    EXPECT_EQ(service().queue().size(), c.queued ? 1 : 0);
    if (c.line) {
        EXPECT_TRUE(kbtest::logged(QString::fromUtf8(c.line)))
            << kbtest::logs().join('\n').toStdString();
    } else if (!c.queued) {
        EXPECT_TRUE(kbtest::logs().isEmpty()) << kbtest::logs().join('\n').toStdString();
    }
}

// Both 401 and 403 are dropped, but only 403 is logged. The 404 row has the same kind,
// BadResponse, as the dropped statuses and is still queued, so dropping goes by the code and not
// by the kind alone. Without a code, the kind is enough: a timeout and a connection error are both
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Statuses, NetworkFilterTest,
    ::testing::Values(
        NetworkCase{401, NetworkFailureKind::BadResponse, nullptr, false},
        NetworkCase{
            500, NetworkFailureKind::BadResponse,
            "[ERROR_SERVICE] Ignoring transient network/auth error (code=500, type=bad response)",
            false},
        NetworkCase{
            503, NetworkFailureKind::BadResponse,
            "[ERROR_SERVICE] Ignoring transient network/auth error (code=503, type=bad response)",
            false},
        NetworkCase{
            403, NetworkFailureKind::BadResponse,
            "[ERROR_SERVICE] Ignoring transient network/auth error (code=403, type=bad response)",
            false},
        NetworkCase{
            408, NetworkFailureKind::BadResponse,
            "[ERROR_SERVICE] Ignoring transient network/auth error (code=408, type=bad response)",
            false},
        NetworkCase{
            429, NetworkFailureKind::BadResponse,
            "[ERROR_SERVICE] Ignoring transient network/auth error (code=429, type=bad response)",
            false},
        NetworkCase{
            std::nullopt, NetworkFailureKind::Timeout,
            "[ERROR_SERVICE] Ignoring transient network/auth error (code=none, type=timeout)",
            false},
        NetworkCase{std::nullopt, NetworkFailureKind::ConnectionError,
                    "[ERROR_SERVICE] Ignoring transient network/auth error (code=none, "
                    "type=connection error)",
                    false},
        NetworkCase{404, NetworkFailureKind::BadResponse, nullptr, true}));

struct SignatureCase {
    const char* message;
    const char* stack;
    // Three parts joined by bars: kind, shape and location.
    const char* signature;
};

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

// The kind is the text before the first colon, the shape is the first line of the message with
// each run of digits replaced by #, and the location is the first file and line found in the
// stack, without the column. Without a colon the whole line is the kind. A stack with no location
// leaves the last part empty but keeps its bar, so "E: 1" gives "E|E: #|".
TEST_P(SignatureTest, KindShapeAndFirstLocation)
{
    const SignatureCase c = GetParam();
    EXPECT_EQ(
        ErrorReportingService::signature(QString::fromUtf8(c.message), QString::fromUtf8(c.stack)),
        QString::fromUtf8(c.signature));
}

// The first two rows share the shape and the location pay.cpp:120, although their columns are 7
// and 9. Their signatures still differ, because digits in the kind are kept: Order 123 failed
// against Order 456 failed. The text after the newline and the second stack frame play no part.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTest,
    ::testing::Values(SignatureCase{"Order 123 failed: timeout\nmore",
                                    "#0 void pay(int) (pay.cpp:120:7)\n#1 x (y.cpp:1:1)",
                                    "Order 123 failed|Order # failed: timeout|pay.cpp:120"},
                      SignatureCase{"Order 456 failed: timeout", "#0 void pay(int) (pay.cpp:120:9)",
                                    "Order 456 failed|Order # failed: timeout|pay.cpp:120"},
                      SignatureCase{"Plain text", "", "Plain text|Plain text|"},
                      SignatureCase{"E: 1", "no location here", "E|E: #|"}));

// Both order messages reduce to the kind SqliteException, the shape "SqliteException: order # not
// saved" and the location order_service.cpp:55, so the second one raises a count instead of adding
// an entry. The log line names the newest message, order 456, with the total seen so far, 2x.
TEST_F(ReportingTest, NumbersAloneDoNotMakeANewRepeat)
{
    const QString stack = QStringLiteral("#0 OrderService.save (order_service.cpp:55:3)");
    service().reportError(QStringLiteral("SqliteException: order 123 not saved"), stack,
                          QStringLiteral("Platform Error"));
    service().reportError(QStringLiteral("SqliteException: order 456 not saved"), stack,
                          QStringLiteral("Platform Error"));
    EXPECT_EQ(service().queue().size(), 1);
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[ERROR_SERVICE] Suppressed repeat (2x): SqliteException: order 456 not saved")));
    // Same text at another place is another fault.
    service().reportError(QStringLiteral("SqliteException: order 789 not saved"),
                          QStringLiteral("#0 Other.save (other.cpp:9:1)"),
                          QStringLiteral("Platform Error"));
    EXPECT_EQ(service().queue().size(), 2);
}

// Two identical calls make two entries, each with its own count of 1, so custom errors are not
// folded as repeats either. The message is of the layout kind that reportError() drops in the
// first table. The SQL text comes back unchanged, as it holds no card number and its key is not a
// sensitive one.
TEST_F(ReportingTest, CustomErrorsSkipEveryFilterAndCarryTheirData)
{
    const QJsonObject data{
        {QStringLiteral("query"), QStringLiteral("SELECT * FROM products WHERE id = ?")}};
    for (int i = 0; i < 2; ++i) {
        service().reportCustomError(QStringLiteral("RenderFlex overflowed"),
                                    QStringLiteral("detail"), QStringLiteral("Database Operation"),
                                    data);
    }
    ASSERT_EQ(service().queue().size(), 2);
    EXPECT_EQ(service().queue()[1].errorType, QStringLiteral("Custom Error"));
    EXPECT_EQ(service().queue()[1].occurrences, 1);
    EXPECT_EQ(service().queue()[1].additionalData, data);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[ERROR_SERVICE] Reporting custom error: RenderFlex overflowed")));
}

// --- Redaction -------------------------------------------------------------------------------

struct TextCase {
    const char* in;
    const char* out;
};

class RedactTextTest : public ::testing::TestWithParam<TextCase> {};

// A number is replaced when it passes the Luhn check; single spaces or dashes between its digits
// do not hide it, and the text around it stays as it was.
TEST_P(RedactTextTest, CardNumbersOnly)
{
    EXPECT_EQ(error_redaction::redactText(QString::fromUtf8(GetParam().in)),
              QString::fromUtf8(GetParam().out));
}

// The Luhn sum of 4111111111111111 is 30 and that of 378282246310005 is 60, both multiples of 10,
// so they are replaced. 4111111111111112 gives 31 and 1768471200000 gives 33, so they stay. In the
// row ending in 2029 that group must be left out of the match: taken as one number, the 20 digits
// would sum to 47 and the card would be kept. Two spaces in a row split a number apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactTextTest,
    ::testing::Values(TextCase{"card 4111111111111111 declined", "card [REDACTED] declined"},
                      TextCase{"pan 4111 1111 1111 1111, exp 12", "pan [REDACTED], exp 12"},
                      TextCase{"pan 4111-1111-1111-1111 2029", "pan [REDACTED] 2029"},
                      TextCase{"amex 378282246310005.", "amex [REDACTED]."},
                      TextCase{"not luhn 4111111111111112", "not luhn 4111111111111112"},
                      TextCase{"stamp 1768471200000 kept", "stamp 1768471200000 kept"},
                      TextCase{"twelve 411111111111 digits", "twelve 411111111111 digits"},
                      TextCase{"double space 4111  1111 1111 1111",
                               "double space 4111  1111 1111 1111"},
                      TextCase{"key 8f2c1e4b-1111-4111", "key 8f2c1e4b-1111-4111"}));

class SensitiveKeyTest : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

// Keys are split into words at underscores, dashes, dots and changes of case, also after a run of
// capitals, so HTTPToken gives HTTP and Token. A word has to match in full: company_name contains
// pan and cardinality starts with card, yet both are false. The plural tokens and the undivided
// track2 do not match either.
TEST_P(SensitiveKeyTest, ByWord)
{
    EXPECT_EQ(error_redaction::isSensitiveKey(QString::fromUtf8(GetParam().first)),
              GetParam().second)
        << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SensitiveKeyTest,
    ::testing::Values(std::make_pair("card_number", true), std::make_pair("cardNumber", true),
                      std::make_pair("PAN", true), std::make_pair("track2", false),
                      std::make_pair("track-data", true), std::make_pair("HTTPToken", true),
                      std::make_pair("Authorization", true), std::make_pair("user.email", true),
                      std::make_pair("smtpPassword", true), std::make_pair("company_name", false),
                      std::make_pair("panel", false), std::make_pair("tokens", false),
                      std::make_pair("cardinality", false),
                      std::make_pair("error.message", false)));

// A sensitive key loses its whole value whatever the type, so the number 123 under cvv becomes a
// string. Under other keys, text and numbers are only searched for card numbers, so amount stays
// 12.5. The same rules reach into nested objects and arrays.
TEST_F(ReportingTest, ReportsAreRedactedBeforeTheyAreQueuedOrLogged)
{
    // Both ids are below 2 to the power of 53, so a double holds them exactly and their digits can
    // be checked like text.
    const QJsonObject data{
        {QStringLiteral("company_name"), QStringLiteral("Acme 4111111111111111")},
        {QStringLiteral("authToken"), QStringLiteral("Bearer abc")},
        {QStringLiteral("payment"),
         QJsonObject{{QStringLiteral("cvv"), 123}, {QStringLiteral("amount"), 12.5}}},
        {QStringLiteral("ids"), QJsonArray{4111111111111111.0, 1768471200000.0}},
    };
    service().reportCustomError(QStringLiteral("Charge for 4111 1111 1111 1111 failed"),
                                QStringLiteral("card 5555555555554444"), QStringLiteral("Pay"),
                                data);
    ASSERT_EQ(service().queue().size(), 1);
    const ErrorReport& r = service().queue().first();
    EXPECT_EQ(r.message, QStringLiteral("Charge for [REDACTED] failed"));
    EXPECT_EQ(r.trace, QStringLiteral("card [REDACTED]"));
    const QJsonObject expected{
        {QStringLiteral("company_name"), QStringLiteral("Acme [REDACTED]")},
        {QStringLiteral("authToken"), QStringLiteral("[REDACTED]")},
        {QStringLiteral("payment"),
         QJsonObject{{QStringLiteral("cvv"), QStringLiteral("[REDACTED]")},
                     {QStringLiteral("amount"), 12.5}}},
        {QStringLiteral("ids"), QJsonArray{QStringLiteral("[REDACTED]"), 1768471200000.0}},
    };
    EXPECT_EQ(r.additionalData, expected);
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(QStringLiteral("4111"))) << line.toStdString();
    }
}

// --- The setup step --------------------------------------------------------------------------

TEST_F(ReportingTest, SetupStoresSettingsAndKeepsThePasswordInTheSecureStore)
{
    // Spaces around a name or an ordinary value are trimmed, but the password keeps its leading
    // and trailing space. Each line is cut at the first equals sign, so the second one belongs to
    // the password.
    const auto r = kbtest::wait(ErrorReportingConfig::applySetup(QStringLiteral(
        "# error reports\nhost = smtp.example.com\nport=2525\nsender=a@example.com\n"
        "recipient=b@example.com\ndisplay_name=Till 3 Reporter\npassword= pa ss=word \n")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The password comes first although it is last in the text. Storing it before the rest is what
    // lets a failing secure store stop the setup with no preference written.
    EXPECT_EQ(r.stored,
              (QStringList{"password", "host", "port", "sender", "recipient", "display_name"}));
    const auto s = kbtest::wait(ErrorReportingConfig::load());
    EXPECT_EQ(s.host, QStringLiteral("smtp.example.com"));
    EXPECT_EQ(s.port, 2525);
    EXPECT_EQ(s.senderName, QStringLiteral("Till 3 Reporter"));
    EXPECT_EQ(s.password, QStringLiteral(" pa ss=word "));
    EXPECT_TRUE(s.isConfigured());
    // Looks at every stored preference, so the password is found under whatever key it might have
    // been saved.
    for (const QString& key : kbtest::prefs().keys()) {
        EXPECT_NE(kbtest::prefs().getString(key).value_or(QString()), s.password);
    }

    // An empty value goes back to the default.
    ASSERT_TRUE(
        kbtest::wait(ErrorReportingConfig::applySetup(QStringLiteral("port=\ndisplay_name=\n")))
            .ok);
    const auto d = kbtest::wait(ErrorReportingConfig::load());
    EXPECT_EQ(d.port, 587);
    EXPECT_EQ(d.senderName, QStringLiteral("DirarIZI Error Reporter"));
}

TEST_F(ReportingTest, SetupRefusesBadInputAndStoresNothing)
{
    // Where a good line such as host=a comes before the bad one, it must not be stored either, so
    // the whole text has to be checked before the first write. 70000 is above the highest TCP
    // port, 65535. Text with no setting in it, as in the last input, is an error too.
    const char* inputs[] = {"host=a\nport=70000\n",
                            "host=a\ncolour=red\n",
                            "host=a\njust text\n",
                            "sender=not-a-mailbox\n",
                            "recipient=x@y.z\nsender=<a@b.c>\n",
                            "\n# nothing\n"};
    for (const char* input : inputs) {
        const auto r = kbtest::wait(ErrorReportingConfig::applySetup(QString::fromUtf8(input)));
        EXPECT_FALSE(r.ok) << input;
        EXPECT_FALSE(r.error.isEmpty()) << input;
    }
    // One check after the loop is enough, since a value stored by any input would still be there.
    // It needs stores that were empty at the start, so configure() must not be called in this
    // test.
    EXPECT_TRUE(kbtest::prefs().keys().isEmpty());
    EXPECT_TRUE(kbtest::secureStore().values.isEmpty());

    // A secure store that refuses the password leaves the other settings unwritten too.
    kbtest::secureStore().failWith = QStringLiteral("locked");
    const auto r =
        kbtest::wait(ErrorReportingConfig::applySetup(QStringLiteral("host=a\npassword=x\n")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("password not stored: locked"));
    EXPECT_TRUE(kbtest::prefs().keys().isEmpty());
}
