#include "books_backend/books_backend.h"
#include "functions/data_last_synced.h"
#include "helpers/secure_auth_helper.h"
#include "lan_fixture.h"
#include "platform/folder_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

using lantest::ServerTill;

namespace {

const QString kBooksToken = QStringLiteral("Bearer client-till-download");
// Set for the child process only: the server till it is a client of.
const char* const kChildUrl = "KB_TEST_CLIENT_TILL_URL";

class ClientTillDownload : public ServerTill {
protected:
    void SetUp() override
    {
        ServerTill::SetUp();
        ASSERT_NE(books.start(), 0);
        books.addCredential(kBooksToken, {1});
    }

    int count(const QString& sql)
    {
        return rows(sql).first().toObject().value("n").toInt();
    }

    books::BooksBackend books;
};

} // namespace

// A client till in a process of its own downloads the catalogue: it lands in the server till's
// file, where this process reads it through its own server.
TEST_F(ClientTillDownload, FillsTheServerTillsFileFromAnotherProcess)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildUrl), base);
    env.insert(QStringLiteral("KB_TEST_CLIENT_TILL_PIN"), pin);
    env.insert(QStringLiteral("KB_TEST_CLIENT_TILL_TOKEN"), QString::fromUtf8(token));
    env.insert(QStringLiteral("KB_TEST_CLIENT_TILL_BOOKS"), books.baseUrl());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ChildTill.DownloadsThroughItsServerTill")});
    ASSERT_TRUE(kbtest::waitUntil([&] { return child.state() == QProcess::NotRunning; },
                                  std::chrono::seconds(120)));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.constData();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), 42);
    EXPECT_GE(count("SELECT COUNT(*) AS n FROM model_has_roles"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM model_has_roles"),
              count("SELECT COUNT(*) AS n FROM users"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM tabel_last_sync"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_state WHERE complete = 1"), 3);
    // The server till never asked the books for anything: the client did.
    EXPECT_FALSE(books.exchanges("product").isEmpty());
    // The client's incremental sync wrote the destination-tax matrix here.
    EXPECT_EQ(books.exchanges("destination-tax").size(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM destination_tax_rules"), 30);
}

// The child's side of the test above; skipped in an ordinary run.
TEST(ChildTill, DownloadsThroughItsServerTill)
{
    const QString url = qEnvironmentVariable(kChildUrl);
    if (url.isEmpty()) {
        GTEST_SKIP() << "run by ClientTillDownload as its client till";
    }
    installDatabaseLink();
    kbtest::wait(ServerLinkConfig::storeToken(qEnvironmentVariable("KB_TEST_CLIENT_TILL_TOKEN")));
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    kbtest::wait(kbtest::prefs().setBool(AppTypeDetector::kServerModeKey, true));
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kServerUrlKey, url));
    kbtest::wait(kbtest::prefs().setString(ServerLinkConfig::kPinKey,
                                           qEnvironmentVariable("KB_TEST_CLIENT_TILL_PIN")));
    LocalDbManager::instance().initialize();
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"),
                                           qEnvironmentVariable("KB_TEST_CLIENT_TILL_BOOKS")));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    kbtest::wait(SecureAuthHelper::saveToken(kBooksToken));

    DataLastSynced sync;
    kbtest::wait(sync.getDataToLocalDB());
    EXPECT_TRUE(DataLastSynced::lastSyncFailures().isEmpty())
        << DataLastSynced::lastSyncFailures().join(" | ").toStdString();
    // The next sync asks for changes and replaces whole tables in the server till's file too.
    DataLastSynced check;
    const QString recorded = kbtest::wait(check.checkLastSync());
    ASSERT_FALSE(recorded.isEmpty());
    DataLastSynced delta;
    kbtest::wait(delta.updateDataToLocalDB(recorded));
    EXPECT_TRUE(DataLastSynced::lastSyncFailures().isEmpty())
        << DataLastSynced::lastSyncFailures().join(" | ").toStdString();
    // Nothing was written to the client till's own file.
    EXPECT_TRUE(QDir(kbtest::appFolders().support())
                    .entryList({QStringLiteral("*.sqlite")}, QDir::Files)
                    .isEmpty());
}
