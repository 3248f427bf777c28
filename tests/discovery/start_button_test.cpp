/*
 * Clicks the database settings page's own buttons and judges the result by the snack bar and by
 * the state of the server and discovery singletons. Starting is tried with a free port and with a
 * held one, and renewing is first cancelled and then confirmed. A page opened while the server
 * runs must have no start button. Till supplies the loopback settings and preference helpers, and
 * each test writes its preferences before it builds the page.
 */
#include "Local_db/server_initialization_service.h"
#include "discovery_fixture.h"
#include "screens/database_settings.h"
#include "widgets/kit_widgets.h"
#include "admin/modal_action_bar.h"

#include <QTest>

#include <QLabel>
#include <QPointer>

using namespace disctest;

namespace {

// The snack bar's text in `page`'s window, empty when none shows.
QString snackText(QWidget& page)
{
    // A label still in the widget tree but hidden is passed over, so a snack bar that has been
    // hidden counts as gone.
    for (QLabel* l : page.window()->findChildren<QLabel*>(QStringLiteral("kb_snack_text"))) {
        if (l->isVisible()) {
            return l->text();
        }
    }
    return {};
}

struct StartCase {
    bool portHeld;
    QString text;
    // Fake-clock milliseconds the text stays up: with 2'000 it must still show at 1'999 and be
    // gone at 2'000.
    int shownMs;
};

class StartButton : public Till, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartButton, StartsTheServerAndSaysHowItWent)
{
    const StartCase c = GetParam();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // The holder listens in both cases, but only the held case points the server at its port. The
    // other case stores 0, which lets the server take a free one.
    setInt(ServerInitializationService::kServerPortKey, c.portHeld ? holder.serverPort() : 0);
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kServer);

    DatabaseSettingsPage page;
    page.resize(800, 600);
    page.show();
    auto* start = page.findChild<KitButton*>(QStringLiteral("startServer"));
    ASSERT_NE(start, nullptr);
    start->click();
    // Each attempt also takes real time (its certificate, its bind), so on a loaded machine the
    // three attempts may need many turns: up to 20 s of real time, ending as soon as it answers.
    for (int i = 0; i < 2000 && snackText(page).isEmpty(); ++i) {
        kbtest::waitUntil([&] { return !snackText(page).isEmpty(); }, std::chrono::milliseconds(10));
        // Checked again after the wait so that the clock stands still once the text shows. Another
        // 100 ms here would be taken from the display time measured below.
        if (snackText(page).isEmpty()) {
            kbtest::clock().advance(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(snackText(page), c.text);
    EXPECT_EQ(DatabaseServer::instance().isRunning(), !c.portHeld);
    EXPECT_EQ(ServerDiscoveryService::instance().isBroadcasting(), !c.portHeld);
    kbtest::clock().advance(std::chrono::milliseconds(c.shownMs - 1));
    kbtest::processEvents();
    EXPECT_EQ(snackText(page), c.text);
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(kbtest::waitUntil([&] { return snackText(page).isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    ServerTill, StartButton,
    ::testing::Values(StartCase{false, DatabaseSettingsPage::kStartedText, 2'000},
                      StartCase{true, DatabaseSettingsPage::kStartFailedText, 3'000}));

// Renewing asks first; only a confirmed renewal serves a new certificate.
TEST_F(Till, RenewCertificateAsksFirstAndThenServesANewOne)
{
    startServer();
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kServer);
    const QString before = DatabaseServer::instance().certificateFingerprint();
    DatabaseSettingsPage page;
    page.resize(800, 600);
    page.show();
    auto* renew = page.findChild<KitButton*>(QStringLiteral("renewCertificate"));
    ASSERT_NE(renew, nullptr);
    auto bar = [&] {
        return page.window()->findChild<ModalActionBar*>(QStringLiteral("kb_modal_action_bar"));
    };
    renew->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return bar() != nullptr; }));
    QStringList texts;
    for (const QLabel* l : page.window()->findChildren<QLabel*>()) {
        texts << l->text();
    }
    EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(DatabaseSettingsPage::kRenewQuestion));
    QTest::mouseClick(bar()->cancelButton(), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_EQ(DatabaseServer::instance().certificateFingerprint(), before);

    // The cancelled bar may still be in the tree. Without this wait bar() could return it, and the
    // confirm click would land on the old question.
    ASSERT_TRUE(kbtest::waitUntil([&] { return bar() == nullptr || !bar()->isVisible(); }));
    renew->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return bar() != nullptr && bar()->isVisible(); }));
    QTest::mouseClick(bar()->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return snackText(page) == DatabaseSettingsPage::kRenewedText; }));
    EXPECT_TRUE(DatabaseServer::instance().isRunning());
    EXPECT_NE(DatabaseServer::instance().certificateFingerprint(), before);
}

TEST_F(Till, ARunningServerOffersNoStartButton)
{
    startServer();
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kServer);
    DatabaseSettingsPage page;
    // findChild also finds hidden widgets, so a null result means the button was not created at
    // all.
    EXPECT_EQ(page.findChild<KitButton*>(QStringLiteral("startServer")), nullptr);
}

} // namespace
