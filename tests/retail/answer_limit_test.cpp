/*
 * Runs the pooled HTTP client against a loopback server whose raw reply is chosen by each case,
 * and checks two parts of the result: that a body over the call's limit is withheld, and that the
 * sent mark tells whether the request went out. Each case builds a server on the stack, points an
 * HttpCall at its address and waits for the answer while that server is still alive. Both tests
 * end by checking that the shared client has no call left in flight, after failures as well as
 * after answers.
 */
#include "harness.h"
#include "retail/services/pooled_http.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A loopback server that answers every request with the same raw bytes (an empty answer
// closes the connection without a word; `silent` keeps it open and says nothing).
class RawAnswerServer {
public:
    explicit RawAnswerServer(QByteArray answer, bool silent = false)
        : m_answer(std::move(answer)), m_silent(silent)
    {
        // The handlers have the server and the socket as their context objects, so they are
        // disconnected when those objects go.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // One buffer per connection, kept alive by the readyRead handler that holds a copy
                // of the pointer. A request may arrive in several reads, so the whole buffer is
                // searched for the blank line, which may itself be split between two of them.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (request->contains("\r\n\r\n") && !m_silent) {
                        socket->write(m_answer);
                        // disconnectFromHost() closes only after the pending bytes are written, so
                        // a large answer is not cut off. With an empty answer nothing is pending
                        // and the peer just sees the connection end.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        // Port 0 lets the system pick a free port; url() and port() read back the one it chose.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/list").arg(m_server.serverPort()));
    }

    quint16 port() const { return m_server.serverPort(); }
    void close() { m_server.close(); }

private:
    QByteArray m_answer;
    bool m_silent = false;
    // Declared last, so it is destroyed first: its sockets are its children, and their handlers
    // read m_answer and m_silent.
    QTcpServer m_server;
};

QByteArray sized(qint64 bodyBytes)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(bodyBytes) + "\r\nConnection: close\r\n\r\n" +
           QByteArray(bodyBytes, 'x');
}

// Announces no total length, so the receiver can only find out that the body is too large by
// counting what arrives. chunked(3000) gives six chunks of 500, each headed by its size in hex
// (1f4), then the zero chunk that ends the body.
QByteArray chunked(qint64 bodyBytes)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (qint64 sent = 0; sent < bodyBytes; sent += 500) {
        // The last chunk carries the remainder when the size is not a multiple of 500.
        const qint64 n = std::min<qint64>(500, bodyBytes - sent);
        out += QByteArray::number(n, 16) + "\r\n" + QByteArray(n, 'y') + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// An answer over the call's limit is never handed on, whether its length is announced or not;
// one at the limit is.
TEST(AnswerLimit, LargerAnswersFailWithoutTheirBody)
{
    struct Case {
        const char* name;
        QByteArray raw;
        bool taken;
    };
    // The announced pair sits on both sides of the boundary: 4000 bytes pass a limit of 4000 and
    // 4001 do not. The headers are sent on top of those 4000 bytes, so they do not count towards
    // the limit.
    const Case cases[] = {
        {"announced, at the limit", sized(4000), true},
        {"announced, one byte over", sized(4001), false},
        {"chunked, under the limit", chunked(3000), true},
        {"chunked, over the limit", chunked(20000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawAnswerServer server(c.raw);
        HttpCall call;
        call.verb = QByteArrayLiteral("GET");
        call.url = server.url();
        call.maxAnswerBytes = 4000;
        const HttpAnswer a =
            kbtest::wait(PooledHttp::instance().send(call, std::chrono::seconds(10)));
        if (c.taken) {
            EXPECT_EQ(a.outcome, HttpAnswer::Outcome::Answered);
            EXPECT_EQ(a.status, 200);
            EXPECT_FALSE(a.body.isEmpty());
        } else {
            // A refused answer must look like a failed call, with no partial body that a caller
            // could mistake for a short but complete one.
            EXPECT_EQ(a.outcome, HttpAnswer::Outcome::Failed);
            EXPECT_TRUE(a.body.isEmpty());
            EXPECT_EQ(a.error, PooledHttp::answerTooLargeText(4000));
        }
    }
    EXPECT_EQ(PooledHttp::instance().inFlightCount(), 0);
}

// Whether a request reached the peer decides whether a failed charge may be sent blind again:
// a dropped answer or a time-out after the request left is marked sent, a refused connection not.
TEST(AnswerLimit, TheSentMarkSaysWhetherTheRequestLeft)
{
    // The silent case ends only when its 800 ms run out, and nothing in this test advances a test
    // clock.
    kbtest::useSystemClock();
    struct Case {
        const char* name;
        QByteArray raw;
        bool silent;
        bool refused;
        HttpAnswer::Outcome outcome;
        bool sent;
    };
    // Two cases end as Failed but differ in the sent mark, so the outcome alone cannot tell a
    // caller whether the request went out.
    const Case cases[] = {
        {"answered", sized(10), false, false, HttpAnswer::Outcome::Answered, true},
        {"dropped after the request", QByteArray(), false, false, HttpAnswer::Outcome::Failed,
         true},
        {"no answer in time", QByteArray(), true, false, HttpAnswer::Outcome::TimedOut, true},
        {"connection refused", QByteArray(), false, true, HttpAnswer::Outcome::Failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawAnswerServer server(c.raw, c.silent);
        HttpCall call;
        call.verb = QByteArrayLiteral("POST");
        call.url = server.url();
        call.body = QByteArrayLiteral("{\"amount\":1}");
        call.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        // The server has to listen first so that the URL holds a real port, and is closed only
        // after the URL was taken, because a closed QTcpServer reports port 0. Nobody listens
        // there any more, so the connection is refused.
        if (c.refused) {
            server.close();
        }
        const HttpAnswer a =
            kbtest::wait(PooledHttp::instance().send(call, std::chrono::milliseconds(800)));
        EXPECT_EQ(a.outcome, c.outcome);
        EXPECT_EQ(a.sent, c.sent);
    }
    EXPECT_EQ(PooledHttp::instance().inFlightCount(), 0);
}

} // namespace
