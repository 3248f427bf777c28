// Two tills of the program itself paired from a script, each with its own data folder and
// secure-store service name in the keyring session: the server till's token passes through a
// pipe only.

#include "books_backend/books_backend.h"
#include "harness.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QString booksUrl()
{
    static books::BooksBackend* backend = [] {
        auto* b = new books::BooksBackend;
        b->start();
        return b;
    }();
    return backend->baseUrl();
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One till: a data folder and a service name of its own.
struct Till {
    QTemporaryDir data;
    QString service = QStringLiteral("kb-till-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("KAVROBOOKS_BOOKS_URL"), booksUrl());
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("KAVROBOOKS_DATA_DIR"), data.path());
        e.insert(QStringLiteral("KAVROBOOKS_KEYCHAIN_SERVICE"), service);
        e.insert(QStringLiteral("KAVROBOOKS_LOCAL_ADDRESS"), QStringLiteral("127.0.0.1"));
        e.insert(QStringLiteral("KAVROBOOKS_LOOPBACK_ONLY"), QStringLiteral("1"));
        return e;
    }

    struct Run {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };
    // A command that ends by itself, `input` on its standard input.
    Run command(const QStringList& args, const QByteArray& input) const
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(kbtest::programPath(), args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60'000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // Whether any file of the data folder holds `text`.
    bool dataHolds(const QByteArray& text) const
    {
        return kbtest::anyFileHolds(data.path(), text);
    }
};

// The program's window, its output gathered.
class Window {
public:
    explicit Window(const Till& till)
    {
        m_process.setProcessEnvironment(till.env());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(kbtest::programPath(), {});
    }
    ~Window()
    {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
    bool waitForLine(const QString& line)
    {
        return kbtest::waitUntil([&] { return output().contains(line); }, 30s);
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};

TEST(TwoTills, TheSecondIsPairedThroughAPipeAndReachesTheFirst)
{
    if (!qEnvironmentVariableIsSet("KB_KEYRING_SESSION")) {
        GTEST_SKIP() << "needs the keyring session of run_with_keyring.sh";
    }
    const int port = freePort();
    const QString url = QStringLiteral("https://127.0.0.1:%1").arg(port);
    Till server;
    Till client;
    Till stranger;

    const QByteArray settings = QStringLiteral("bind_address=127.0.0.1\nport=%1\n").arg(port).toUtf8();
    const Till::Run setup = server.command({QStringLiteral("--server-till-setup")}, settings);
    ASSERT_EQ(setup.code, 0) << setup.err.constData();
    const QByteArray token = setup.out.trimmed();
    ASSERT_EQ(token.size(), 22) << "the token goes to a pipe";
    EXPECT_FALSE(server.dataHolds(token)) << "the token is kept in the secure store only";

    // Standard output into a file: the same token, but not written there.
    {
        QProcess p;
        p.setProcessEnvironment(server.env());
        const QString file = server.data.filePath(QStringLiteral("setup-out.txt"));
        p.setStandardOutputFile(file);
        p.start(kbtest::programPath(), {QStringLiteral("--server-till-setup")});
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60'000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_FALSE(server.dataHolds(token));
    }

    Window first(server);
    ASSERT_TRUE(first.waitForLine("✅ Database server started successfully at: 127.0.0.1:" +
                                  QString::number(port)))
        << qPrintable(first.output());

    // A wrong token is not proven and leaves the till as it was.
    const Till::Run refused = stranger.command({QStringLiteral("--pair-with"),
                                                QStringLiteral("127.0.0.1:%1").arg(port)},
                                               "AAAAAAAAAAAAAAAAAAAAAA\n");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err.trimmed(),
              "pairing: The server at this address did not prove it holds this access token. "
              "Nothing was saved.")
        << refused.err.constData();
    EXPECT_FALSE(stranger.dataHolds("server_url"));

    const Till::Run paired = client.command(
        {QStringLiteral("--pair-with"), QStringLiteral("127.0.0.1:%1").arg(port)}, token + "\n");
    ASSERT_EQ(paired.code, 0) << paired.err.constData();
    EXPECT_EQ(QString::fromUtf8(paired.out.trimmed()),
              "pairing: Paired with the server till at " + url + ".");
    EXPECT_FALSE(client.dataHolds(token));

    Window second(client);
    ASSERT_TRUE(second.waitForLine("✅ Saved server " + url + " is reachable"))
        << qPrintable(second.output());
    for (Window* w : {&first, &second}) {
        EXPECT_FALSE(w->output().toUtf8().contains(token));
    }
    EXPECT_FALSE(setup.err.contains(token));
    EXPECT_FALSE(paired.out.contains(token) || paired.err.contains(token));
    // The link is encrypted: the server till's key is in the Secret Service only, its certificate
    // beside its data, and the client till pinned that certificate when it was paired.
    EXPECT_FALSE(server.dataHolds("PRIVATE KEY"));
    EXPECT_TRUE(server.dataHolds("BEGIN CERTIFICATE"));
    EXPECT_TRUE(client.dataHolds("server_certificate_sha256"));
}

} // namespace
