/*
 * Sends pictures of the till's screen to support while a grant is active, and shows a red banner
 * that counts down the time left. A frame timer drives `tick`, which captures and uploads one
 * picture at a time, and a separate one-second timer drives the banner. Viewing ends when the
 * backend declines a frame, the countdown reaches zero or `endViewing` succeeds, and each of these
 * emits `viewingEnded`. All state sits in one process-wide instance, whose generation number lets
 * a coroutine resuming after a reset notice it and leave the new state alone.
 */
#include "support/screen_mirror_service.h"

#include "diagnostics/error_report_diagnostics.h"
#include "navigator.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "services/support_chat_service.h"
#include "widgets/overlay_layer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <exception>

namespace {

// Id 0 stands for no timer. Without a registered clock the call does nothing.
void disarmMirrorTimer(int timerId)
{
    if (timerId != 0 && platform::registry().clock) {
        platform::registry().clock->cancel(timerId);
    }
}

// The dark red strip across the top of the main window while support views the screen.
class ViewingBanner final : public QWidget {
public:
    explicit ViewingBanner(QWidget* host) : QWidget(host), m_host(host)
    {
        setObjectName(QStringLiteral("supportViewingBanner"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#supportViewingBanner { background: #8B0000; }"
                                     "#supportViewingBanner QLabel { color: white; }"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        auto* dot = new QLabel(QStringLiteral("●"), this);
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("supportViewingBannerText"));
        m_end = new QPushButton(QStringLiteral("End"), this);
        m_end->setObjectName(QStringLiteral("supportViewingEnd"));
        m_end->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #8B0000; "
                                            "border-radius: 4px; padding: 4px 14px; }"));
        row->addWidget(dot);
        row->addWidget(m_text, 1);
        row->addWidget(m_end);
        // The task from `endViewing` is not awaited and runs on by itself, so the banner stays up
        // until the backend has confirmed the end.
        connect(m_end, &QPushButton::clicked, this, [] {
            ScreenMirrorService& mirror = ScreenMirrorService::instance();
            if (const auto id = mirror.bannerAccess()) {
                mirror.endViewing(*id);
            }
        });
        host->installEventFilter(this);
        refresh();
    }

    void refresh()
    {
        const ScreenMirrorService& mirror = ScreenMirrorService::instance();
        m_text->setText(ScreenMirrorService::bannerText(mirror.bannerSecondsLeft()));
        setVisible(mirror.bannerShown());
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A resize changes the strip's width, and a newly added sibling would be stacked above it,
        // so both place and raise it again.
        if (watched == m_host &&
            (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
            place();
        }
        // The event is only observed; the host still handles it.
        return false;
    }

private:
    void place()
    {
        setGeometry(0, 0, m_host->width(), sizeHint().height());
        raise();
    }

    QWidget* m_host;
    QLabel* m_text = nullptr;
    QPushButton* m_end = nullptr;
};

// The banner is a child of its host and is destroyed with it. The QPointer then turns null, and
// the next `showBanner` can create a new one.
QPointer<ViewingBanner>& bannerWidgetRef()
{
    static QPointer<ViewingBanner> banner;
    return banner;
}

} // namespace

QCoro::Task<std::optional<RustDeskHelper::Session>> RustDeskHelper::obtainSession()
{
    co_return std::nullopt;
}

ScreenMirrorService& ScreenMirrorService::instance()
{
    static ScreenMirrorService service;
    // The static initializer runs once, so the reset hook is registered a single time however
    // often the instance is fetched.
    static const bool hooked = [] {
        platform::onReset([] { service.resetState(); });
        return true;
    }();
    (void)hooked;
    return service;
}

void ScreenMirrorService::resetState()
{
    disarmMirrorTimer(m_timer);
    disarmMirrorTimer(m_countdown);
    m_timer = 0;
    m_countdown = 0;
    m_accessId.reset();
    m_busy = false;
    // Uploads and end requests still awaiting a reply compare this number when they resume and
    // then change nothing.
    ++m_generation;
    m_capture = nullptr;
    m_consented.clear();
    m_withdrawn.clear();
    m_bannerAccess.reset();
    m_bannerSeconds = 0;
    if (bannerWidgetRef()) {
        delete bannerWidgetRef().data();
    }
}

// While frames are already running, this only switches them to the new grant; the pending timer is
// kept.
void ScreenMirrorService::start(qint64 accessId)
{
    m_accessId = accessId;
    if (m_timer == 0) {
        armFrameTimer();
    }
}

void ScreenMirrorService::armFrameTimer()
{
    m_timer = platform::clock().singleShot(kFrameInterval, QCoreApplication::instance(), [this] {
        // Re-armed before the tick, so that `m_timer` already names the next shot and a `stop`
        // reached from within the tick cancels it.
        armFrameTimer();
        tick();
    });
}

void ScreenMirrorService::stop()
{
    disarmMirrorTimer(m_timer);
    m_timer = 0;
    m_accessId.reset();
}

void ScreenMirrorService::setCapture(Capture capture)
{
    m_capture = std::move(capture);
}

std::optional<QByteArray> ScreenMirrorService::captureRootBoundary()
{
    return ErrorReportDiagnosticsService::renderRootBoundary(kPixelRatio);
}

QCoro::Task<void> ScreenMirrorService::tick()
{
    ScreenMirrorService& self = instance();
    // The busy flag stays set across the upload, so ticks that fire during a slow one are skipped
    // instead of piling up.
    if (self.m_busy || !self.m_accessId) {
        co_return;
    }
    self.m_busy = true;
    const int generation = self.m_generation;
    // Copied, because `start` or `stop` can change the member while the upload is awaited, and the
    // reply concerns this grant.
    const qint64 accessId = *self.m_accessId;
    try {
        const std::optional<QByteArray> frame =
            self.m_capture ? self.m_capture() : captureRootBoundary();
        if (frame) {
            const QByteArray png = *frame;
            const SupportReply<bool> reply =
                co_await SupportChatService::instance().uploadScreenFrame(accessId, png);
            // The reset has already cleared the busy flag, and a newer tick may have set it again,
            // so it is not touched here.
            if (self.m_generation != generation) {
                co_return;
            }
            if (!reply.ok()) {
                // The next tick tries again.
                qWarning().noquote() << QStringLiteral("Screen frame not sent: ") + reply.error;
            } else if (!*reply.value) {
                // The backend no longer wants frames for this grant.
                if (self.m_accessId == accessId) {
                    // Reached only if frames still go to the declined grant; one started during
                    // the upload keeps running.
                    self.stop();
                }
                if (self.m_bannerAccess == accessId) {
                    self.hideBanner();
                }
                emit self.viewingEnded(accessId);
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Screen frame failed: ") +
                                    QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Screen frame failed");
    }
    if (self.m_generation == generation) {
        self.m_busy = false;
    }
}

void ScreenMirrorService::allow(qint64 accessId)
{
    m_consented.insert(accessId);
    // A fresh consent lifts an earlier withdrawal of the same grant.
    m_withdrawn.remove(accessId);
}

void ScreenMirrorService::forgetConsent(qint64 accessId)
{
    m_consented.remove(accessId);
}

bool ScreenMirrorService::hasConsent(qint64 accessId) const
{
    // A withdrawal outranks consent. `endViewing` records it before asking the backend, so consent
    // is gone even if that request fails.
    return m_consented.contains(accessId) && !m_withdrawn.contains(accessId);
}

QString ScreenMirrorService::bannerText(int secondsLeft)
{
    // Negative values show as 0:00; 125 seconds gives 2 minutes and a padded 05, so 2:05.
    const int s = std::max(0, secondsLeft);
    return QStringLiteral("Support is connected to your screen — ends in %1:%2")
        .arg(s / 60)
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void ScreenMirrorService::showBanner(qint64 accessId, int secondsLeft)
{
    const bool fresh = m_bannerAccess != accessId;
    m_bannerAccess = accessId;
    m_bannerSeconds = secondsLeft;
    // A repeated call for the same grant corrects the seconds but leaves the running countdown
    // alone, since re-arming it each time would keep pushing the next second back.
    if (fresh || m_countdown == 0) {
        disarmMirrorTimer(m_countdown);
        armCountdown();
    }
    if (!bannerWidgetRef()) {
        // Without a root window the state and countdown still go on, and a later call tries again
        // to attach the banner.
        if (QWidget* window = rootScreenWindow()) {
            attachBannerTo(window);
        }
    }
    if (bannerWidgetRef()) {
        bannerWidgetRef()->refresh();
    }
    emit bannerChanged();
}

void ScreenMirrorService::armCountdown()
{
    m_countdown =
        platform::clock().singleShot(std::chrono::seconds(1), QCoreApplication::instance(), [this] {
            // This shot has fired, so its id is cleared; `showBanner` reads 0 as no countdown
            // running.
            m_countdown = 0;
            if (!m_bannerAccess) {
                return;
            }
            // Starting values of 0 and 1 both end the viewing at the first shot.
            m_bannerSeconds = std::max(0, m_bannerSeconds - 1);
            if (m_bannerSeconds == 0) {
                // The grant has run out: no more frames for it either.
                const qint64 id = *m_bannerAccess;
                if (m_accessId == id) {
                    stop();
                }
                // Clears `m_bannerAccess`, which is why the id was copied first for the signal.
                hideBanner();
                emit viewingEnded(id);
                return;
            }
            // Armed before the signal, so that a handler calling `hideBanner` cancels the next
            // second too.
            armCountdown();
            if (bannerWidgetRef()) {
                bannerWidgetRef()->refresh();
            }
            emit bannerChanged();
        });
}

void ScreenMirrorService::hideBanner()
{
    disarmMirrorTimer(m_countdown);
    m_countdown = 0;
    m_bannerAccess.reset();
    m_bannerSeconds = 0;
    if (bannerWidgetRef()) {
        // The widget is kept and redrawn from the cleared state, ready for a later grant.
        bannerWidgetRef()->refresh();
    }
    emit bannerChanged();
}

void ScreenMirrorService::attachBannerTo(QWidget* window)
{
    QWidget* host = OverlayLayer::hostOf(window);
    if (!host) {
        return;
    }
    // A banner already on this host is kept; one on another host is deleted and rebuilt, and its
    // constructor picks up the current text and visibility.
    if (bannerWidgetRef() && bannerWidgetRef()->parentWidget() == host) {
        return;
    }
    delete bannerWidgetRef().data();
    bannerWidgetRef() = new ViewingBanner(host);
}

QWidget* ScreenMirrorService::bannerWidget() const
{
    return bannerWidgetRef().data();
}

QCoro::Task<bool> ScreenMirrorService::endViewing(qint64 accessId)
{
    ScreenMirrorService& self = instance();
    // Frames stop and consent is withdrawn before the request is sent, so both hold whatever the
    // backend answers.
    self.stop();
    self.m_withdrawn.insert(accessId);
    const int generation = self.m_generation;
    const SupportReply<bool> reply = co_await SupportChatService::instance().endAccess(accessId);
    if (self.m_generation != generation) {
        co_return false;
    }
    if (!reply.ok()) {
        // The banner stays; a later poll that still shows the grant active tells the backend again.
        co_return false;
    }
    // The banner may have passed to another grant during the wait, and that one must stay visible.
    if (self.m_bannerAccess == accessId) {
        self.hideBanner();
    }
    emit self.viewingEnded(accessId);
    co_return true;
}
