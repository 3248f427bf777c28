// `KavroBooks --address-lookup-setup`: the place-search key from standard input into the real
// secure store, and nowhere else.

#include "harness.h"
#include "platform/keychain_secure_store.h"
#include "retail/services/address_lookup.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

struct SetupRun {
    int code = -1;
    QByteArray out;
};

// Runs the real program as a separate process and reads the result back through a store object of
// its own. The tests are skipped unless the keyring session's variable is set.
class PlacesKeySetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("KB_KEYRING_SESSION")) {
            GTEST_SKIP() << "needs the keyring session of run_with_keyring.sh";
        }
        ASSERT_TRUE(data.isValid());
    }

    SetupRun run(const QByteArray& input) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The folder and the service name are passed in the environment, which keeps the run apart
        // from the user's own data and entries.
        env.insert(QStringLiteral("KAVROBOOKS_DATA_DIR"), data.path());
        env.insert(QStringLiteral("KAVROBOOKS_KEYCHAIN_SERVICE"), service);
        QProcess p;
        p.setProcessEnvironment(env);
        // Both output channels end up in one buffer, so a key printed on either would be found.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KB_PROGRAM_PATH), {QStringLiteral("--address-lookup-setup")});
        p.write(input);
        // Closing the channel marks the end of the input. Without it the program could wait for
        // more, above all when the input is empty.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60'000));
        return {p.exitCode(), p.readAll()};
    }

    // An entry that does not exist is a successful read without a value, so only a failing store
    // trips the check.
    std::optional<QString> stored() const
    {
        KeychainSecureStore store(service, std::chrono::seconds(5));
        const SecureStoreResult r = kbtest::wait(store.read(AddressLookup::kKeyEntry));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return r.value;
    }

    bool dataHolds(const QByteArray& text) const
    {
        return kbtest::anyFileHolds(data.path(), text);
    }

    QTemporaryDir data;
    // A new name for each test object keeps entries from different runs apart.
    QString service =
        QStringLiteral("kb-places-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

// The steps build on each other: the refused input must leave the first key in place, and empty
// input then removes it with exit code 0.
TEST_F(PlacesKeySetup, StoresReplacesAndRemovesTheKey)
{
    const QByteArray key = "KbDemoPlacesKey_Loopback_Only_000000000";
    const SetupRun first = run(key + "\n");
    EXPECT_EQ(first.code, 0) << first.out.toStdString();
    EXPECT_EQ(stored(), QString::fromLatin1(key));
    EXPECT_FALSE(first.out.contains(key));
    EXPECT_FALSE(dataHolds(key));

    const SetupRun refused = run("a key with spaces\n");
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.contains("nothing was stored")) << refused.out.toStdString();
    EXPECT_EQ(stored(), QString::fromLatin1(key));

    const SetupRun removed = run("");
    EXPECT_EQ(removed.code, 0) << removed.out.toStdString();
    EXPECT_EQ(stored(), std::nullopt);
}

} // namespace
