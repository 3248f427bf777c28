#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class AudioPlayer;

// The key click. One instance for the process; the quick-service settings (saved on this till or
// downloaded with the catalogue) switch it on and off at once through `setEnabled`. The click
// player stays loaded, so a click is a seek to the start and a resume; a player that fails is
// replaced by the system click and rebuilt, at most once every 20 s.
class BeepService {
public:
    static inline const QString kEnabledKey = QStringLiteral("beep_sound_enabled");
    // The low-latency player plays WAV only.
    static inline const QString kClickAsset = QStringLiteral("sounds/beep.wav");
    static constexpr qint64 kMinGapMs = 90;
    static constexpr qint64 kRecoveryGapMs = 20000;

    static BeepService& instance();

    // Prepares the click player once; later calls return at once.
    QCoro::Task<void> init();
    // Returns at once. A click within 90 ms of the previous one is dropped, not delayed.
    void beep();

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }

    // How many clicks passed the flag and the gate.
    int clicks() const { return m_clicks; }
    bool soundAvailable() const { return m_soundAvailable; }
    int failures() const { return m_failures; }
    int rebuilds() const { return m_rebuilds; }

private:
    BeepService();
    ~BeepService();
    void prepare();
    void play();
    void recover(const QString& reason);
    void rebuild(const QString& reason, quint64 generation);
    void reset();

    bool m_enabled = true;
    bool m_prepared = false;
    std::unique_ptr<AudioPlayer> m_player;
    bool m_soundAvailable = false;
    std::optional<qint64> m_lastBeepMs;
    std::optional<qint64> m_lastRecoveryMs;
    bool m_recovering = false;
    int m_rebuilds = 0;
    int m_failures = 0;
    int m_clicks = 0;
    // Raised by every reset, so a rebuild queued before it does nothing.
    quint64 m_generation = 0;
};
