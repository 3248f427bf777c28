#include "two_step_fixture.h"

#include "helpers/secure_auth_helper.h"
#include "security/device_identity.h"

#include <QRegularExpression>

namespace {

using books::Answer;
using twosteptest::BackendTest;

// A generated key is recognised by its shape, exactly 40 ASCII letters or digits. The keys seeded
// in these tests have 31, 32 or 36 characters, so none of them can pass for a new one.
bool isNewKey(const QString& key)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9]{40}$"));
    return rule.match(key).hasMatch();
}

TEST(DeviceKey, StoredKeyIsKeptFromThirtyTwoCharacters)
{
    // One character short of the limit, so key() must replace it; the next test takes the other
    // side with 32.
    const QString short31(31, QLatin1Char('k'));
    kbtest::secureStore().values.insert(DeviceIdentity::kDeviceKeyEntry, short31);
    const QString replaced = kbtest::wait(DeviceIdentity::key());
    EXPECT_TRUE(isNewKey(replaced)) << replaced.toStdString();
    // The replacement has to be written back, or the next start would present yet another key.
    EXPECT_EQ(kbtest::secureStore().values.value(DeviceIdentity::kDeviceKeyEntry), replaced);
    EXPECT_EQ(kbtest::wait(DeviceIdentity::key()), replaced);
}

TEST(DeviceKey, KeyOfThirtyTwoCharactersIsUsedAsItIs)
{
    const QString long32(32, QLatin1Char('m'));
    // A stored key need not have the 40-character form of a new one: with 32 it is returned and
    // its entry stays untouched.
    kbtest::secureStore().values.insert(DeviceIdentity::kDeviceKeyEntry, long32);
    EXPECT_EQ(kbtest::wait(DeviceIdentity::key()), long32);
    EXPECT_EQ(kbtest::secureStore().values.value(DeviceIdentity::kDeviceKeyEntry), long32);
}

TEST(DeviceKey, FallbackPreferenceMovesIntoTheSecureStore)
{
    const QString old = QStringLiteral("Fallback0Key0Of0Thirty0Six0Chars0000");
    // Only the preference is seeded. The key must be moved, not copied: afterwards the secure
    // store holds it and the preference is gone.
    kbtest::wait(kbtest::prefs().setString(DeviceIdentity::kFallbackKey, old));
    EXPECT_EQ(kbtest::wait(DeviceIdentity::key()), old);
    EXPECT_EQ(kbtest::secureStore().values.value(DeviceIdentity::kDeviceKeyEntry), old);
    EXPECT_FALSE(kbtest::prefs().getString(DeviceIdentity::kFallbackKey));
}

TEST(DeviceKey, RefusingStoreKeepsOneKeyForTheRunAndNeverInThePreferences)
{
    // While the store refuses, the new key can live only in memory, yet later calls and the
    // sign-in fields must still give the same one.
    kbtest::secureStore().failWith = QStringLiteral("keychain locked");
    const QString first = kbtest::wait(DeviceIdentity::key());
    EXPECT_TRUE(isNewKey(first));
    EXPECT_EQ(kbtest::wait(DeviceIdentity::key()), first);
    const auto fields = kbtest::wait(DeviceIdentity::signInFields());
    EXPECT_EQ(fields.at(0), std::make_pair(QStringLiteral("device_key"), first));
    // Looks through all preferences, not just the fallback entry, so a copy under another name
    // would show up too.
    for (const QString& key : kbtest::prefs().keys()) {
        EXPECT_NE(kbtest::prefs().getString(key), first) << key.toStdString();
    }
}

// QCoro tasks start running when they are called. Creating both before awaiting either lets the
// second call arrive while the first may still be waiting for the store.
QCoro::Task<std::pair<QString, QString>> twoFirstCalls()
{
    auto a = DeviceIdentity::key();
    auto b = DeviceIdentity::key();
    const QString first = co_await std::move(a);
    const QString second = co_await std::move(b);
    co_return std::make_pair(first, second);
}

TEST(DeviceKey, OverlappingFirstCallsGiveOneKey)
{
    const auto [a, b] = kbtest::wait(twoFirstCalls());
    EXPECT_TRUE(isNewKey(a));
    EXPECT_EQ(a, b);
    // Two equal results are not enough: the key left in the store must be that same one.
    EXPECT_EQ(kbtest::secureStore().values.value(DeviceIdentity::kDeviceKeyEntry), a);
}

TEST(DeviceKey, NameAndPlatform)
{
    // An empty host name or "localhost", in any case and with outer spaces, becomes "Mac"; a name
    // such as "till-2" passes unchanged.
    for (const char* host : {"LOCALHOST", "", "  localhost "}) {
        EXPECT_EQ(DeviceIdentity::deviceName(QString::fromLatin1(host)), QStringLiteral("Mac"))
            << host;
    }
    EXPECT_EQ(DeviceIdentity::deviceName(QStringLiteral("till-2")), QStringLiteral("till-2"));
    // The fields form an ordered list of pairs, so key, name and platform are checked by position.
    const auto fields = kbtest::wait(DeviceIdentity::signInFields());
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields.at(1).first, QStringLiteral("device_name"));
    EXPECT_EQ(fields.at(2), std::make_pair(QStringLiteral("device_platform"), QStringLiteral("Mac")));
}

class SwitchProof : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        backend.addCredential(kCredential, {1});
        kbtest::wait(SecureAuthHelper::saveToken(kCredential));
    }
    // An empty `proof` still makes a 200 answer with "ok" true, which is how the case of an empty
    // proof is set up.
    void answerProof(const QString& proof, const QString& user)
    {
        backend.setAnswer(QStringLiteral("security/link-proof"),
                          Answer::json(200, QJsonObject{{"ok", true}, {"proof", proof},
                                                        {"username", user}}));
    }
    const QString kCredential = QStringLiteral("Bearer proof-test");
};

TEST_F(SwitchProof, LastsFourteenMinutesForAnotherLoginOnly)
{
    answerProof(QStringLiteral("proof-1"), QStringLiteral("anna@north"));
    kbtest::wait(CompanySwitchProof::take());
    const auto sent = QJsonDocument::fromJson(
                          backend.exchanges(QStringLiteral("security/link-proof")).last().body)
                          .object();
    EXPECT_EQ(sent.value("device_key").toString(), kbtest::wait(DeviceIdentity::key()));

    // The login the proof belongs to, compared without case or outer spaces, gets none, as that is
    // no switch.
    EXPECT_FALSE(CompanySwitchProof::forSignIn(QStringLiteral("  ANNA@North ")));
    // 14 minutes are 840 s: at 839 s the proof is still handed out, and 2 s later, at 841 s, it is
    // gone.
    kbtest::clock().advance(std::chrono::seconds(839));
    const auto pair = CompanySwitchProof::forSignIn(QStringLiteral("anna@south"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->proof, QStringLiteral("proof-1"));
    EXPECT_EQ(pair->username, QStringLiteral("anna@north"));
    kbtest::clock().advance(std::chrono::seconds(2));
    EXPECT_FALSE(CompanySwitchProof::forSignIn(QStringLiteral("anna@south")));
}

TEST_F(SwitchProof, AnEmptyOrFailedProofDropsTheEarlierOne)
{
    answerProof(QStringLiteral("proof-1"), QStringLiteral("anna@north"));
    kbtest::wait(CompanySwitchProof::take());
    // Shows that the first proof was there, so its absence below can only come from the second
    // take().
    ASSERT_TRUE(CompanySwitchProof::forSignIn(QStringLiteral("anna@south")));
    answerProof(QString(), QStringLiteral("anna@north"));
    kbtest::wait(CompanySwitchProof::take());
    EXPECT_FALSE(CompanySwitchProof::forSignIn(QStringLiteral("anna@south")));

    answerProof(QStringLiteral("proof-2"), QStringLiteral("anna@north"));
    kbtest::wait(CompanySwitchProof::take());
    // proof-2 is taken beforehand so that there is something to drop when this request gets no
    // answer at all.
    backend.setAnswer(QStringLiteral("security/link-proof"), Answer::dropped());
    kbtest::wait(CompanySwitchProof::take());
    EXPECT_FALSE(CompanySwitchProof::forSignIn(QStringLiteral("anna@south")));
}

} // namespace
