#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// The hook for a remote-desktop session. No remote-desktop program is run or fetched here, so
// it never yields a session and screen viewing is always the path.
class RustDeskHelper {
public:
    struct Session {
        QString id;
        std::optional<QString> password;
    };
    static QCoro::Task<std::optional<Session>> obtainSession();
};

// Sends pictures of the app's own window (the root boundary, never the rest of the desktop) to
// the support team while a viewing grant runs: one every 1.5 s, at most one in flight.
//
// Frames go only for grants the user allowed in this process; the End button withdraws that
// consent for good. It also keeps the banner that tells the user the screen is being viewed:
// it stands from the consent until End succeeds, the grant is seen over or its countdown ends,
// on the main window's overlay, so it outlives the Live Support panel.
class ScreenMirrorService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameInterval{1500};
    static constexpr double kPixelRatio = 0.6;

    static ScreenMirrorService& instance();

    // Serves `accessId` (replacing any earlier one); starts the frame timer when none runs.
    void start(qint64 accessId);
    void stop();
    bool isRunning() const { return m_timer != 0; }
    std::optional<qint64> accessId() const { return m_accessId; }

    // One tick: capture and upload a frame unless one is in flight. Public for tests.
    QCoro::Task<void> tick();

    // The picture of the root boundary as PNG; none when there is no boundary or it fails.
    static std::optional<QByteArray> captureRootBoundary();
    // Tests replace the capture.
    using Capture = std::function<std::optional<QByteArray>()>;
    void setCapture(Capture capture);

    // Consent given in this run, and withdrawn by End.
    void allow(qint64 accessId);
    void forgetConsent(qint64 accessId);
    bool hasConsent(qint64 accessId) const;
    bool isWithdrawn(qint64 accessId) const { return m_withdrawn.contains(accessId); }

    // The banner: shown for `accessId` with `secondsLeft`, counting down each second.
    void showBanner(qint64 accessId, int secondsLeft);
    void hideBanner();
    bool bannerShown() const { return m_bannerAccess.has_value(); }
    std::optional<qint64> bannerAccess() const { return m_bannerAccess; }
    int bannerSecondsLeft() const { return m_bannerSeconds; }
    // "Support is connected to your screen — ends in M:SS".
    static QString bannerText(int secondsLeft);
    // Shows the banner widget over `window`'s content (the main window).
    void attachBannerTo(QWidget* window);
    QWidget* bannerWidget() const;

    // End: frames stop at once, the consent is withdrawn, then the backend is told; the banner
    // goes only when it heard.
    QCoro::Task<bool> endViewing(qint64 accessId);

signals:
    void bannerChanged();
    // A frame's answer or the countdown showed the grant over.
    void viewingEnded(qint64 accessId);

private:
    ScreenMirrorService() = default;
    void armFrameTimer();
    void armCountdown();
    void resetState();

    int m_timer = 0;
    std::optional<qint64> m_accessId;
    bool m_busy = false;
    int m_generation = 0;
    Capture m_capture;
    QSet<qint64> m_consented;
    QSet<qint64> m_withdrawn;
    std::optional<qint64> m_bannerAccess;
    int m_bannerSeconds = 0;
    int m_countdown = 0;
};
