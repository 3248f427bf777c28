// The root view with the demo support agent of the stand-in: the greeting opens the panel,
// "screen" brings the consent, Allow makes the stand-in receive PNG frames of the window and
// End stops them.

#include "live_support_fixture.h"

#include "diagnostics/error_report_diagnostics.h"
#include "functions/sign_out_hooks.h"
#include "my_app.h"
#include "my_home_page.h"
#include "navigator.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace livesupport;
using namespace std::chrono_literals;

// Builds the application's root widget in the test window and drives a support session through it.
// SetUp stores what the root view reads before that view is created, and from then on the test
// talks to the process-wide chat and mirror services that the view uses. One test follows a
// session from the first message to the End button; the other starts a viewing directly and checks
// that the sign-out hooks shut both services down.
QCoro::Task<DbCheckOutcome> noCompany()
{
    co_return DbCheckOutcome{false, std::nullopt};
}

class EndToEnd : public LiveSupport {
protected:
    void SetUp() override
    {
        LiveSupport::SetUp();
        desk().setDemoAgent(true);
        navigatorKey().reset();
        kbtest::wait(kbtest::prefs().setInt(HomePageController::kSecondsKey, 0));
        HomePageController::setDatabaseCheck(&noCompany);
        ErrorReportDiagnosticsService::installRootBoundary();
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Comes last, so the credential, preference, company check and root boundary above are in
        // place when its constructor runs. The layout hands ownership to the window.
        layout->addWidget(new MyApp);
    }
};

TEST_F(EndToEnd, TheAgentsGreetingOpensThePanelAndAllowedViewingSendsFramesUntilEnd)
{
    ASSERT_TRUE(kbtest::waitUntil([&] { return panel() && !panel()->isLoading(); }));
    ASSERT_FALSE(panel()->messages().isEmpty());
    EXPECT_EQ(panel()->messages().first().senderType, QStringLiteral("agent"));

    panel()
        ->findChild<QPlainTextEdit*>(QStringLiteral("supportInput"))
        ->setPlainText(QStringLiteral("Can you look at my screen?"));
    kbtest::wait(panel()->send());
    poll();
    ASSERT_TRUE(kbtest::waitUntil([&] { return consentShown(); }));
    press(QStringLiteral("Allow"), [] { return ScreenMirrorService::instance().isRunning(); });

    kbtest::clock().advance(ScreenMirrorService::kFrameInterval);
    ASSERT_TRUE(kbtest::waitUntil([&] { return desk().frames().size() == 1; }));
    const QImage frame = QImage::fromData(desk().frames().first().png, "PNG");
    ASSERT_FALSE(frame.isNull());
    RootBoundary* boundary = ErrorReportDiagnosticsService::rootBoundaryKey();
    ASSERT_NE(boundary, nullptr);
    EXPECT_EQ(frame.width(), qRound(boundary->width() * ScreenMirrorService::kPixelRatio));

    QWidget* banner = ScreenMirrorService::instance().bannerWidget();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(banner->isVisible());
    banner->findChild<QPushButton*>(QStringLiteral("supportViewingEnd"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return desk().endRequests().size() == 1; }));
    // Counted only after the end request has arrived, so a frame already recorded by then is not
    // taken for a new one.
    const auto frames = desk().frames().size();
    kbtest::clock().advance(ScreenMirrorService::kFrameInterval * 3);
    // The condition never holds, so this runs events for the full 200 ms and a stray frame would
    // have time to arrive.
    kbtest::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(desk().frames().size(), frames);
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(EndToEnd, EverySignOutStopsTheBadgePollingAndTheViewing)
{
    ScreenMirrorService& mirror = ScreenMirrorService::instance();
    // Access 7 was never requested at the desk; the mirror is driven directly, without a grant or
    // a dialog.
    mirror.allow(7);
    mirror.start(7);
    mirror.attachBannerTo(&window);
    mirror.showBanner(7, 600);
    // Nothing in this test starts the polling, so the root view must have done it.
    ASSERT_TRUE(SupportChatService::instance().isBadgePolling());
    kbtest::wait(sign_out_hooks::run(sign_out_hooks::Step::Timers));
    EXPECT_FALSE(SupportChatService::instance().isBadgePolling());
    EXPECT_FALSE(mirror.isRunning());
    EXPECT_FALSE(mirror.bannerShown());
}

} // namespace
