// The wire frames the till writes (golden bytes) and the splitter that cuts received text back
// into messages.

#include "lan_fixture.h"

#include "functions/global_terminal_service.h"
#include "functions/terminal_frames.h"

#include <QFile>
#include <QJsonDocument>

namespace {

// A file that cannot be opened is reported here and gives empty bytes, so the comparison in the
// calling test fails as well.
QByteArray golden(const QString& name)
{
    QFile f(kbtest::testDataPath(QStringLiteral("lan_terminal/data/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

TEST(TerminalFrames, GoldenBytesOfKeepAliveCommandAckAndCancel)
{
    const QByteArray keepAlive = terminal_frames::keepAliveFrame().toUtf8();
    EXPECT_EQ(keepAlive.size(), 56);
    EXPECT_EQ(keepAlive, golden("keepalive.bin"));

    // Hour, minute, second and millisecond are joined without padding: 9, 5, 3 and 7 give "9537".
    // The command and the cancel frame below carry this id, so the golden files depend on it.
    const QString id = GlobalTerminalService::requestIdAt(QTime(9, 5, 3, 7));
    EXPECT_EQ(id, "9537");
    EXPECT_EQ(GlobalTerminalService::frame(
                  GlobalTerminalService::commandBody("GetBatchReport", "7", id))
                  .toUtf8(),
              golden("command_get_batch_report.bin"));
    EXPECT_EQ(GlobalTerminalService::frame(GlobalTerminalService::ackBody()).toUtf8(),
              golden("ack.bin"));
    EXPECT_EQ(GlobalTerminalService::frame(GlobalTerminalService::cancelBody("7", id)).toUtf8(),
              golden("cancel.bin"));
}

TEST(TerminalFrames, RequestIdsHaveNoLeadingZeros)
{
    // A part that is zero still gives one digit, so midnight is "0000" and not an empty id.
    EXPECT_EQ(GlobalTerminalService::requestIdAt(QTime(0, 0, 0, 0)), "0000");
    EXPECT_EQ(GlobalTerminalService::requestIdAt(QTime(23, 59, 58, 999)), "235958999");
    // Without an argument the id comes from the clock's wall time, which the fake clock fixes at
    // the same moment as above.
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 3, 7)));
    EXPECT_EQ(GlobalTerminalService::requestId(), "9537");
}

// One run of the splitter: the chunks go in one after another, and the messages and the leftover
// text are checked at the end.
struct SplitCase {
    const char* name;
    QStringList chunks;
    QStringList messagesAfterLast; // compact JSON of each message, in order
    int messagesBeforeLast;        // messages already out before the last chunk
    QString kept;                  // kept text at the end
    bool decodeFailure = false;
};

// STX and ETX, the control characters that open and close a frame.
const QString S = QString(QChar(0x02));
const QString E = QString(QChar(0x03));

class SplitterTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitterTable, CutsReceivedTextIntoMessages)
{
    const SplitCase& c = GetParam();
    QList<std::pair<qsizetype, QString>> failures;
    // Failures are collected here, so a case can tell a frame that was thrown out from one that
    // did not arrive.
    TerminalFrameSplitter splitter(
        [&](qsizetype length, const QString& error) { failures.append({length, error}); });
    QList<QJsonObject> out;
    for (int i = 0; i < c.chunks.size(); ++i) {
        // Checked just before the last chunk goes in, which shows whether a message came out too
        // early or too late.
        if (i == c.chunks.size() - 1) {
            EXPECT_EQ(out.size(), c.messagesBeforeLast) << c.name;
        }
        splitter.drain(c.chunks[i], out);
    }
    QStringList got;
    for (const QJsonObject& o : out) {
        // Qt writes object keys in sorted order, so "data" stands before "message" in the expected
        // text even where the frame has them the other way round.
        got << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    EXPECT_EQ(got, c.messagesAfterLast) << c.name;
    EXPECT_EQ(splitter.kept(), c.kept) << c.name;
    // Compared both ways: a failure that the case does not announce is an error too.
    EXPECT_EQ(!failures.isEmpty(), c.decodeFailure) << c.name;
}

// A message ends at its ETX or, without one, at the brace that closes the object; braces and
// escaped quotes inside strings do not count. In the back-to-back case the first chunk gives ACK
// and holds the start of READY, and the second completes READY and leaves {"message" as kept text.
// A line break after an ETX stays in the kept text, while one after an object without ETX is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Frames, SplitterTable,
    ::testing::Values(
        SplitCase{"two frames in one chunk",
                  {S + "\n{\"message\":\"ACK\"}\n" + E + "\n" + S + "\n{\"message\":\"READY\"}\n" + E +
                   "\n"},
                  {"{\"message\":\"ACK\"}", "{\"message\":\"READY\"}"},
                  0,
                  "\n"},
        SplitCase{"one frame over three chunks",
                  {S + "\n{\"mess", "age\":\"BU", "SY\"}\n" + E + "\n"},
                  {"{\"message\":\"BUSY\"}"},
                  0,
                  "\n"},
        SplitCase{"STX inside a frame",
                  {S + "\n{\"message\":" + S + "\"ACK\"}" + S + "\n" + E},
                  {"{\"message\":\"ACK\"}"},
                  0,
                  ""},
        SplitCase{"an ETX after white space only", {"  \n\t" + E + "\n"}, {}, 0, "\n"},
        SplitCase{"an object without ETX", {S + "\n{\"message\":\"READY\",\"data\":\"\"}\n"},
                  {"{\"data\":\"\",\"message\":\"READY\"}"},
                  0,
                  ""},
        SplitCase{"an object without ETX arriving in pieces",
                  {S + "\n{\"data\":{\"a\":\"}{\\\"\"}", ",\"message\":\"MSG\"}"},
                  {"{\"data\":{\"a\":\"}{\\\"\"},\"message\":\"MSG\"}"},
                  0,
                  ""},
        SplitCase{"objects without ETX back to back",
                  {"\n{\n\"message\":\"ACK\"\n}\n{\"message\":", "\"READY\"}{\"message\""},
                  {"{\"message\":\"ACK\"}", "{\"message\":\"READY\"}"},
                  1,
                  "{\"message\""},
        SplitCase{"an incomplete object is kept",
                  {S + "\n{\"message\":\"MSG\",\"data\":{\"x\":1}"},
                  {},
                  0,
                  S + "\n{\"message\":\"MSG\",\"data\":{\"x\":1}"},
        SplitCase{"a frame that is not JSON is skipped",
                  {S + "\nnot json\n" + E + "\n", S + "\n{\"message\":\"ACK\"}\n" + E + "\n"},
                  {"{\"message\":\"ACK\"}"},
                  0,
                  "\n",
                  true},
        SplitCase{"a JSON value that is not an object is dropped",
                  {S + "[1,2]" + E + S + "{\"message\":\"ACK\"}" + E},
                  {"{\"message\":\"ACK\"}"},
                  0,
                  ""}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "two frames in one
        // chunk" becomes "two_frames_in_one_chunk". The names must still differ after the
        // replacement.
        QString n = QString::fromLatin1(info.param.name);
        n.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return n.toStdString();
    });

TEST(TerminalFrames, DecodeFailureIsLoggedWithTheMessageLength)
{
    // Built without a handler, the splitter reports the failure to the log instead.
    TerminalFrameSplitter splitter;
    QList<QJsonObject> out;
    kbtest::clearLogs();
    splitter.drain(S + "\n{oops}\n" + E + "\n", out);
    EXPECT_TRUE(out.isEmpty());
    // The length is that of the text without the line breaks around it: "{oops}" has 6 characters.
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_TERMINAL] frame decode failed (6b): "));
}

TEST(TerminalFrames, ALongReplyInSmallChunksComesOutOnce)
{
    const QJsonObject payload = lanterm::LanTerminal::batchReport(1, 300);
    const QString frame = QString::fromUtf8(
        lanterm::LanTerminal::frameOf(QJsonObject{{"message", "MSG"}, {"data", payload}}, {}));
    TerminalFrameSplitter splitter;
    QList<QJsonObject> out;
    for (qsizetype at = 0; at < frame.size(); at += 97) {
        splitter.drain(frame.mid(at, 97), out);
        // at + 97 is the number of characters fed so far. The object is complete at its last
        // brace, before the ETX and the line breaks around it, so the check stops three characters
        // short of the end.
        if (at + 97 < frame.size() - 3) {
            ASSERT_TRUE(out.isEmpty()) << "early message at " << at;
        }
    }
    // The ETX that follows an object already handed out must not bring it out a second time.
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].value("data").toObject(), payload);
}

} // namespace
