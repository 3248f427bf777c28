// Consented screen viewing on the fake clock: consent in this run, frames one at a time, End,
// and the banner that outlives the panel.

#include "live_support_fixture.h"

#include <QJsonObject>
#include <QPushButton>

namespace {

using namespace livesupport;
using namespace std::chrono_literals;
using books::Answer;

class Viewing : public LiveSupport {
protected:
    void SetUp() override
    {
        LiveSupport::SetUp();
        mirror().setCapture([] { return std::optional<QByteArray>(QByteArray("\x89PNG frame")); });
        desk().addAgentMessage(kCredential, QStringLiteral("May I look?"));
        openPanel();
        access = desk().requestAccess(desk().conversationOf(kCredential), 10);
    }

    static ScreenMirrorService& mirror() { return ScreenMirrorService::instance(); }

    QString path(const char* what) const
    {
        return QStringLiteral("support/access/%1/%2").arg(access).arg(what);
    }

    int frameRequests() { return static_cast<int>(backend.exchanges(path("frame")).size()); }

    // One frame tick on the clock, and its upload answered.
    void frameTick()
    {
        const int before = frameRequests();
        kbtest::clock().advance(ScreenMirrorService::kFrameInterval);
        kbtest::waitUntil(
            [&] {
                return frameRequests() > before &&
                       backend.exchanges(path("frame")).last().status != 0;
            },
            5s);
        kbtest::processEvents();
    }

    // The consent dialog answered with Allow: the backend grants, viewing starts at once.
    void allow()
    {
        poll();
        ASSERT_TRUE(kbtest::waitUntil([&] { return consentShown(); }));
        press(QStringLiteral("Allow"), [&] { return mirror().isRunning(); });
    }

    bool bannerVisible() const
    {
        return mirror().bannerWidget() && mirror().bannerWidget()->isVisible();
    }

    qint64 access = 0;
};

TEST_F(Viewing, AllowAnswersTheBackendAndStartsFramesAtOnce)
{
    allow();
    ASSERT_EQ(desk().responses().size(), 1);
    EXPECT_EQ(desk().responses().first().body,
              (QJsonObject{{"decision", "allow"}, {"platform", "macos"}}));
    EXPECT_EQ(mirror().accessId(), access);
    EXPECT_TRUE(bannerVisible());
    frameTick();
    ASSERT_EQ(desk().frames().size(), 1);
    EXPECT_EQ(desk().frames().first().png, QByteArray("\x89PNG frame"));
    EXPECT_TRUE(desk().frames().first().active);
}

TEST_F(Viewing, NotNowDeniesWithoutAPlatform)
{
    poll();
    ASSERT_TRUE(kbtest::waitUntil([&] { return consentShown(); }));
    press(QStringLiteral("Not now"), [&] { return desk().responses().size() == 1; });
    EXPECT_EQ(desk().responses().first().body, (QJsonObject{{"decision", "deny"}}));
    EXPECT_FALSE(mirror().isRunning());
}

// The backend did not take the consent: frames stop and the user is asked again.
TEST_F(Viewing, ConsentWhileTheNextPollStillSaysPendingAsksAgain)
{
    allow();
    desk().setAccessStatus(access, QStringLiteral("pending"));
    poll();
    EXPECT_FALSE(mirror().isRunning());
    EXPECT_FALSE(bannerVisible());
    ASSERT_TRUE(kbtest::waitUntil([&] { return consentShown(); }));
    frameTick();
    EXPECT_TRUE(desk().frames().isEmpty());
}

TEST_F(Viewing, AnInactiveFrameAnswerStopsAndTheNextConsentedActiveGrantRestarts)
{
    allow();
    desk().setFramesWanted(false);
    frameTick();
    // The answer is read on a later turn of the event loop than the one that recorded it.
    EXPECT_TRUE(kbtest::waitUntil([&] { return !mirror().isRunning(); }));
    EXPECT_FALSE(bannerVisible()); // the frame said the grant is over
    frameTick();
    EXPECT_EQ(frameRequests(), 1);

    desk().setFramesWanted(true);
    poll(); // still granted, consented in this run
    EXPECT_TRUE(mirror().isRunning());
    frameTick();
    EXPECT_EQ(frameRequests(), 2);
}

TEST_F(Viewing, ATickDuringAnUploadSendsNothing)
{
    allow();
    backend.setAnswer(path("frame"), Answer::json(200, QJsonObject{{"active", true}}).after(300));
    auto first = mirror().tick();
    ASSERT_TRUE(kbtest::waitUntil([&] { return frameRequests() == 1; }));
    kbtest::wait(mirror().tick()); // in flight: skipped
    kbtest::wait(std::move(first));
    EXPECT_EQ(frameRequests(), 1);
    kbtest::wait(mirror().tick());
    EXPECT_EQ(frameRequests(), 2);
}

// End while the backend cannot be reached: frames stop at once, the banner stays, and a later
// poll that still shows the grant tells the backend again instead of sending frames.
TEST_F(Viewing, EndWithTheNetworkDownStopsFramesAndTellsTheBackendLater)
{
    allow();
    backend.setAnswer(path("end"), Answer::json(503, QJsonObject{}));
    mirror().bannerWidget()->findChild<QPushButton*>(QStringLiteral("supportViewingEnd"))->click();
    EXPECT_FALSE(mirror().isRunning());
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend.exchanges(path("end")).size() == 1; }));
    kbtest::waitUntil([] { return false; }, 50ms);
    EXPECT_TRUE(bannerVisible());
    EXPECT_TRUE(desk().endRequests().isEmpty()); // the stand-in never heard it

    backend.clearAnswer(path("end"));
    poll(); // the grant is still active at the backend
    ASSERT_TRUE(kbtest::waitUntil([&] { return desk().endRequests().size() == 1; }));
    kbtest::waitUntil([&] { return !bannerVisible(); }, 500ms);
    EXPECT_FALSE(bannerVisible());
    frameTick();
    EXPECT_EQ(frameRequests(), 0);
    EXPECT_FALSE(mirror().isRunning());
}

TEST_F(Viewing, AGrantActiveWithoutConsentInThisRunGetsNoFrame)
{
    desk().setAccessStatus(access, QStringLiteral("granted"), 600);
    poll();
    EXPECT_FALSE(mirror().isRunning());
    EXPECT_FALSE(bannerVisible());
    ASSERT_TRUE(kbtest::waitUntil([&] { return consentShown(); }));
    frameTick();
    EXPECT_EQ(frameRequests(), 0);
    press(QStringLiteral("Not now"), [&] { return desk().endRequests().size() == 1; });
    EXPECT_TRUE(desk().responses().isEmpty());
}

TEST_F(Viewing, TheBannerOutlivesThePanelUntilTheGrantIsOver)
{
    allow();
    ModalRoute::of(panel())->pop();
    kbtest::processEvents();
    EXPECT_FALSE(isSupportChatPanelOpen());
    EXPECT_TRUE(bannerVisible());
    EXPECT_TRUE(mirror().isRunning());

    // Its countdown: from the grant's time, each second.
    mirror().showBanner(access, 2);
    EXPECT_EQ(mirror()
                  .bannerWidget()
                  ->findChild<QLabel*>(QStringLiteral("supportViewingBannerText"))
                  ->text(),
              QStringLiteral("Support is connected to your screen — ends in 0:02"));
    kbtest::clock().advance(1s);
    EXPECT_EQ(mirror().bannerSecondsLeft(), 1);
    kbtest::clock().advance(1s);
    EXPECT_FALSE(bannerVisible());
    EXPECT_FALSE(mirror().isRunning());
}

TEST_F(Viewing, BannerTextShowsMinutesAndTwoDigitSeconds)
{
    const std::pair<int, const char*> cases[] = {{605, "10:05"}, {59, "0:59"}, {0, "0:00"}};
    for (const auto& [seconds, shown] : cases) {
        EXPECT_EQ(ScreenMirrorService::bannerText(seconds),
                  QStringLiteral("Support is connected to your screen — ends in ") +
                      QLatin1String(shown));
    }
}

} // namespace
