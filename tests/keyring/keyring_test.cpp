/*
 * Stores, reads back and removes text through the platform keychain, checking the ok flag, value
 * or error text of the results. Each store call is waited for through one timing helper, so a slow
 * call counts as a failure of its own. The fixture's tests skip unless KB_KEYRING_SESSION is set.
 * The case without a secret service starts this same executable again with a changed bus address
 * and a filter; the second process makes the store checks, and the parent judges it by its exit
 * code and its output.
 */
#include "harness.h"
#include "platform/keychain_secure_store.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Handed to each store as its own limit. The timing helper allows 5500 ms, so a call that gives up
// at exactly 5 seconds still has half a second to return.
constexpr auto kTestDeadline = std::chrono::seconds(5);

KeychainSecureStore makeStore()
{
    return KeychainSecureStore(QStringLiteral("KavroBooks test"), kTestDeadline);
}

// Every call must end well inside its deadline; a hung job fails the test rather than the run.
SecureStoreResult timed(QCoro::Task<SecureStoreResult>&& task)
{
    QElapsedTimer t;
    t.start();
    SecureStoreResult r = kbtest::wait(std::move(task));
    // Not a fatal check: the result is still returned, so the caller's own expectations run even
    // after a slow call.
    EXPECT_LT(t.elapsed(), 5500) << "secure store call took too long";
    return r;
}

class Keyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("KB_KEYRING_SESSION")) {
            GTEST_SKIP() << "needs the keyring session of run_with_keyring.sh";
        }
    }
};

TEST_F(Keyring, WriteReadOverwriteRemove)
{
    auto store = makeStore();
    const QString key = QStringLiteral("secure_auth_token");
    ASSERT_TRUE(timed(store.write(key, QStringLiteral("Bearer abc"))).ok);
    auto r = timed(store.read(key));
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.value, QStringLiteral("Bearer abc"));

    ASSERT_TRUE(timed(store.write(key, QStringLiteral("Bearer def"))).ok);
    EXPECT_EQ(timed(store.read(key)).value, QStringLiteral("Bearer def"));

    ASSERT_TRUE(timed(store.remove(key)).ok);
    r = timed(store.read(key));
    // A removed key reads as a success without a value; absence is not reported as an error.
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.value.has_value());
}

TEST_F(Keyring, MissingKeyReadsAsNone)
{
    auto store = makeStore();
    const auto r = timed(store.read(QStringLiteral("never_written")));
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_FALSE(r.value.has_value());
    // Removing a key that holds nothing succeeds too, so removal can be repeated without reading
    // first.
    EXPECT_TRUE(timed(store.remove(QStringLiteral("never_written"))).ok);
}

TEST_F(Keyring, LargeJsonAndNonAsciiSurviveIntact)
{
    auto store = makeStore();
    QJsonArray companies;
    // toJson gives UTF-8 bytes, so the limit is in bytes, not characters; the loop stops at the
    // first array of 4096 bytes or more.
    while (QJsonDocument(companies).toJson(QJsonDocument::Compact).size() < 4096) {
        companies.append(QJsonObject{{"bid", companies.size() + 1},
                                     {"name", QStringLiteral("Café Ünïcode № %1 — 東京").arg(
                                                  companies.size())}});
    }
    const QString json = QString::fromUtf8(QJsonDocument(companies).toJson(QJsonDocument::Compact));
    ASSERT_GE(json.toUtf8().size(), 4096);
    ASSERT_TRUE(timed(store.write(QStringLiteral("kavrobooks_companies_v1"), json)).ok);
    EXPECT_EQ(timed(store.read(QStringLiteral("kavrobooks_companies_v1"))).value, json);

    const QString pw = QStringLiteral("pässwörd-✓");
    ASSERT_TRUE(timed(store.write(QStringLiteral("company_pw_12"), pw)).ok);
    EXPECT_EQ(timed(store.read(QStringLiteral("company_pw_12"))).value, pw);
}

// With no session bus every call fails quickly with the fixed text, and the value is kept
// nowhere. The bus address is read once per process, so this runs in a child process.
TEST_F(Keyring, NoSecretServiceFailsEveryCallAndKeepsNothing)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces just the bus address. The rest of the environment, HOME included, is inherited, and
    // the child searches that home for the secret.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + kbtest::home() + QStringLiteral("/no-such-socket"));
    env.insert(QStringLiteral("KB_KEYRING_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeyringChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(out);
    // Exit code 0 is not enough, since a skipped test exits with 0 as well; the count shows that
    // the child's test really ran.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(out);
}

TEST(KeyringChild, EveryCallFailsWithTheFixedText)
{
    if (!qEnvironmentVariableIsSet("KB_KEYRING_CHILD")) {
        GTEST_SKIP() << "runs only as the child of the no-bus test";
    }
    auto store = makeStore();
    const QString secret = QStringLiteral("child-secret-8f3a91");
    const auto w = timed(store.write(QStringLiteral("secure_password"), secret));
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, SecureStore::kUnavailableText);
    const auto r = timed(store.read(QStringLiteral("secure_password")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, SecureStore::kUnavailableText);
    // Removal must fail here, although removing an absent key succeeds when the service is there:
    // the two situations stay distinguishable.
    const auto d = timed(store.remove(QStringLiteral("secure_password")));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, SecureStore::kUnavailableText);

    // No plain-text fallback: nothing under the home holds the value.
    const QString home = qEnvironmentVariable("HOME");
    // Hidden is needed to enter dot-directories and see dot-files, where settings under a home
    // usually lie.
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains(secret.toUtf8())) << qPrintable(f.fileName());
        }
    }
}

} // namespace
