#include "Local_db/lan_pairing.h"
#include "lan_fixture.h"
#include "screens/database_settings.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QLineEdit>

using lantest::ServerTill;

namespace {

TEST(DatabaseSettingsAddress, TypedAddressesBecomeServerUrls)
{
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.20", "https://192.168.1.20:19091"},
        {" 127.0.0.1:5000/ ", "https://127.0.0.1:5000"},
        {"http://till-1:8080", "https://till-1:8080"}, // the link is always encrypted
        {"https://till-1", "https://till-1:19091"},
        {"", ""},
        {"ftp://127.0.0.1:5000", ""},
        {"http://127.0.0.1:5000/api", ""},
        {"http://user@127.0.0.1:5000", ""},
        {"not an address", ""},
    };
    for (const auto& [typed, url] : cases) {
        EXPECT_EQ(DatabaseSettings::serverUrlFrom(typed), url) << typed;
    }
}

class Settings : public ServerTill {};

TEST_F(Settings, OnlyAPassedCheckOfWhatIsEnteredAllowsSaving)
{
    LocalDbManager::setDatabaseServerStopper([] { return lantest::noStop(); });
    DatabaseSettings s;
    s.setAddress(base.mid(QStringLiteral("https://").size()));
    s.setToken(ServerLinkConfig::_generateToken());
    EXPECT_FALSE(s.canSave());
    EXPECT_EQ(kbtest::wait(s.check()), LanPairing::kNotProvenText);
    EXPECT_FALSE(s.canSave());
    EXPECT_FALSE(kbtest::wait(s.save()));

    s.setToken(QString::fromUtf8(token));
    EXPECT_EQ(kbtest::wait(s.check()), LanPairing::pairedText(base));
    EXPECT_TRUE(s.canSave());
    s.setAddress("127.0.0.1:1");
    EXPECT_FALSE(s.canSave()); // edited after the check
    s.setAddress(base);
    ASSERT_TRUE(s.canSave());
    ASSERT_TRUE(kbtest::wait(s.save()));
    EXPECT_EQ(LocalDbManager::instance().serverUrl(), base);
    EXPECT_EQ(kbtest::prefs().getString(AppTypeDetector::kAppTypeKey), AppTypeDetector::kClient);
    EXPECT_FALSE(kbtest::prefs().getString(ServerLinkConfig::kTokenKey).has_value());
    EXPECT_EQ(ServerLinkConfig::pin(), pin);
}

TEST_F(Settings, TheServerTillShowsItsAddressAndTokenOthersTheFormWithSaveOff)
{
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kServer));
    {
        DatabaseSettingsPage page;
        auto* address = page.findChild<QLabel*>("serverAddress");
        auto* shown = page.findChild<QLabel*>("serverToken");
        ASSERT_TRUE(address && shown);
        EXPECT_TRUE(address->text().endsWith(base.mid(QStringLiteral("https://").size())));
        EXPECT_TRUE(
            kbtest::waitUntil([&] { return shown->text().contains(QString::fromUtf8(token)); }));
        EXPECT_EQ(page.findChild<QLineEdit*>("token"), nullptr);
    }
    kbtest::wait(
        kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kStandalone));
    DatabaseSettingsPage page;
    auto* save = page.findChild<KitButton*>("save");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(page.findChild<QLineEdit*>("token")->echoMode(), QLineEdit::Password);
    QStringList texts;
    for (const QLabel* l : page.findChildren<QLabel*>()) {
        const auto* themed = qobject_cast<const ThemedLabel*>(l);
        texts << (themed ? themed->styledText() : l->text());
    }
    EXPECT_TRUE(texts.contains(DatabaseSettings::kTokenLabel));
    EXPECT_TRUE(texts.contains(DatabaseSettings::kTokenHelp));
    EXPECT_TRUE(texts.contains(DatabaseSettings::kCheckHelp));
    EXPECT_EQ(page.findChild<QLabel*>("serverToken"), nullptr);
}

} // namespace
