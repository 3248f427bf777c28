// The display page in a real browser: headless Chromium on loopback, read through its DevTools
// protocol.

#include "cart/repository/cart_keys.h"
#include "display_support.h"
#include "harness.h"
#include "services/customer_display_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The bound on one wait, not on a whole test: start() may use it three times, for the port file,
// for the target list and for the socket.
constexpr std::chrono::seconds kStepLimit{20};

// Owns one browser process with a profile folder of its own and a DevTools socket to its page.
// start() must return an empty string before bodyText() or waitForText() is called, since both
// send through that socket.
class BrowserPage {
public:
    ~BrowserPage() { stop(); }

    // Starts the browser on `url`; the reason when it cannot.
    QString start(const QString& program, const QString& url)
    {
        if (!m_profile.isValid()) {
            return QStringLiteral("no profile folder");
        }
        // Port 0 lets the browser choose a free debugging port, which it writes into its profile
        // folder. The folder is new for each object, so a port file found there cannot come from
        // an earlier run.
        m_process.setProgram(program);
        m_process.setArguments({QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                                QStringLiteral("--no-first-run"),
                                QStringLiteral("--disable-background-networking"),
                                QStringLiteral("--disable-component-update"),
                                QStringLiteral("--disable-sync"),
                                QStringLiteral("--user-data-dir=") + m_profile.path(),
                                QStringLiteral("--remote-debugging-port=0"), url});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            return QStringLiteral("the browser did not start: ") + m_process.errorString();
        }
        QFile portFile(m_profile.filePath(QStringLiteral("DevToolsActivePort")));
        quint16 devtools = 0;
        // The file appears only some time after the process starts, so each try opens it anew. A
        // missing or still empty first line leaves the port at 0, and the polling goes on.
        kbtest::waitUntil(
            [&] {
                if (portFile.open(QIODevice::ReadOnly)) {
                    devtools = QString::fromUtf8(portFile.readLine()).trimmed().toUShort();
                    portFile.close();
                }
                return devtools != 0;
            },
            kStepLimit);
        if (devtools == 0) {
            return QStringLiteral("no DevToolsActivePort");
        }
        QString target;
        // A failed fetch gives an empty body, which parses to an empty array, so the target stays
        // empty and the list is asked for again.
        kbtest::waitUntil(
            [&] {
                const auto list = displaytest::fetch(devtools, "GET", QStringLiteral("/json/list"));
                for (const QJsonValue& t : QJsonDocument::fromJson(list.body).array()) {
                    if (t[QStringLiteral("type")].toString() == QStringLiteral("page")) {
                        target = t[QStringLiteral("webSocketDebuggerUrl")].toString();
                    }
                }
                return !target.isEmpty();
            },
            kStepLimit);
        if (target.isEmpty()) {
            return QStringLiteral("no page target");
        }
        // Connected before open() so that no reply is missed. Protocol events carry no id and are
        // dropped; replies wait in m_replies until the call with their id takes them.
        QObject::connect(&m_devtools, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
            if (reply.contains(QStringLiteral("id"))) {
                m_replies.insert(reply[QStringLiteral("id")].toInt(), reply);
            }
        });
        m_devtools.open(QUrl(target));
        if (!kbtest::waitUntil(
                [&] { return m_devtools.state() == QAbstractSocket::ConnectedState; }, kStepLimit)) {
            return QStringLiteral("could not reach the page target");
        }
        return {};
    }

    // The page's visible text, or none when the browser does not answer in time.
    std::optional<QString> bodyText()
    {
        // Ids start at 1 and are not reused, so a late answer to a call that timed out cannot be
        // taken for the answer to a newer one.
        const int id = ++m_nextId;
        const QJsonObject call{
            {QStringLiteral("id"), id},
            {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("expression"), QStringLiteral("document.body.innerText")},
                         {QStringLiteral("returnByValue"), true}}}};
        m_devtools.sendTextMessage(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
        if (!kbtest::waitUntil([&] { return m_replies.contains(id); }, kStepLimit)) {
            return std::nullopt;
        }
        // The protocol's own result wraps the evaluated one, as in
        // {"id":1,"result":{"result":{"value":"Live"}}}. A missing member on the way gives an
        // empty string, not nullopt.
        return m_replies.take(id)[QStringLiteral("result")][QStringLiteral("result")]
                                 [QStringLiteral("value")].toString();
    }

    // Waits until the text shows every part (and none of `absent`); the last text seen.
    QString waitForText(const QStringList& parts, const QStringList& absent = {})
    {
        // Also returned when the time runs out, so callers must check the text again.
        QString last;
        QDeadlineTimer deadline(kStepLimit);
        while (!deadline.hasExpired()) {
            last = bodyText().value_or(QString());
            bool done = true;
            for (const QString& p : parts) {
                done = done && last.contains(p);
            }
            for (const QString& a : absent) {
                done = done && !last.contains(a);
            }
            if (done) {
                return last;
            }
            // The condition is never true, so this is a pause of 100 ms that keeps events running.
            // The display server lives in this process and needs them to answer the browser.
            kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(100));
        }
        return last;
    }

    // Can be called again, or without a successful start: a process that is not running ends it
    // early. The socket is aborted first, so no reply reaches m_replies while the members are
    // being destroyed.
    void stop()
    {
        m_devtools.abort();
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        // The browser gets 10 seconds to close by itself before it is killed.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    // Declared before the process so that it is destroyed after it: the folder is removed once the
    // browser that writes to it has gone.
    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_devtools;
    QHash<int, QJsonObject> m_replies;
    int m_nextId = 0;
};

bool containsAll(const QString& text, const QStringList& parts)
{
    for (const QString& p : parts) {
        if (!text.contains(p)) {
            return false;
        }
    }
    return true;
}

TEST(DisplayBrowser, ShowsTheOrderAndThePayment)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (program.isEmpty()) {
        // On CI a missing browser is a failure, so the test cannot drop out unnoticed there;
        // elsewhere it is skipped.
        if (qEnvironmentVariable("CI") == QStringLiteral("true")) {
            FAIL() << "chromium is not installed (scripts/setup installs it)";
        }
        GTEST_SKIP() << "chromium is not installed; scripts/setup installs it";
    }
    kbtest::wait(kbtest::prefs().setString(CustomerDisplayServer::kBindAddressKey,
                                           QStringLiteral("127.0.0.1")));
    kbtest::wait(kbtest::prefs().setString(CustomerDisplayServer::kCurrencyCodeKey,
                                           QStringLiteral("CAD")));
    CustomerDisplayServer& server = CustomerDisplayServer::instance();
    ASSERT_TRUE(kbtest::wait(server.startServer(0)).has_value());

    BrowserPage browser;
    const QString failure = browser.start(
        program, QStringLiteral("http://127.0.0.1:%1/display").arg(server.serverPort()));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Waits for the page's WebSocket, since the messages below are meant for a connected page.
    ASSERT_TRUE(kbtest::waitUntil([&] { return server.clientCount() == 1; }, kStepLimit));
    const QString idle = browser.waitForText({QStringLiteral("Live"), QStringLiteral("Waiting for order…")});
    ASSERT_TRUE(containsAll(idle, {QStringLiteral("Live"), QStringLiteral("Waiting for order…")}))
        << idle.toStdString();

    // The tags must show up as text: a page that inserted the name as markup would display only
    // Tea. The total is 2 × 6 = 12.00.
    kbtest::wait(kbtest::prefs().setString(
        CartKeys::products,
        QStringLiteral(R"([{"product_name":"<b>Tea</b>","quantity":2,"unit_price":6}])")));
    // The server polls on the fake clock, so this step triggers one poll; the browser itself runs
    // in real time.
    kbtest::clock().advance(std::chrono::milliseconds(500));
    const QStringList order = {QStringLiteral("YOUR ORDER"), QStringLiteral("<b>Tea</b>"),
                               QStringLiteral("CAD 12.00")};
    const QString shown = browser.waitForText(order);
    EXPECT_TRUE(containsAll(shown, order)) << shown.toStdString();

    // The event and the emptied cart are both stored before the clock moves, so one poll finds
    // them together, as after a sale.
    kbtest::wait(kbtest::prefs().setString(
        CustomerDisplayServer::kEventKey,
        QStringLiteral(R"({"type":"payment","total":"12.00","currency":"CAD"})")));
    kbtest::wait(kbtest::prefs().setString(CartKeys::products, QStringLiteral("[]")));
    kbtest::clock().advance(std::chrono::milliseconds(500));
    const QStringList paid = {QStringLiteral("Thank You!"), QStringLiteral("Total Paid: CAD 12.00")};
    const QString thanks = browser.waitForText(paid);
    EXPECT_TRUE(containsAll(thanks, paid)) << thanks.toStdString();
    // Nothing is stored and the clock is not advanced here, so the page has to leave the thank-you
    // view by itself within the step limit.
    const QString after =
        browser.waitForText({QStringLiteral("Waiting for order…")}, {QStringLiteral("Thank You!")});
    EXPECT_TRUE(after.contains(QStringLiteral("Waiting for order…")) &&
                !after.contains(QStringLiteral("Thank You!")))
        << after.toStdString();
    browser.stop();
}

} // namespace
