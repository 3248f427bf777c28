#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

// The beeps of a declined card: one alarm for the process, shared by the card dialogs. A
// declined card starts six beeps 450 ms apart; a second decline during an alarm does not
// restart it, and a stop from any dialog silences it for all. Beeps play our own sound through
// the sound service; while it cannot play, each beep is the system's alert sound.
class DeclineAlarm : public QObject {
    Q_OBJECT
public:
    static inline const QString kSound = QStringLiteral("sounds/beep2.mp3");
    static constexpr int kBeeps = 6;
    static constexpr std::chrono::milliseconds kGap{450};

    static DeclineAlarm& instance();

    QCoro::Task<void> start();
    QCoro::Task<void> stop();

    bool isActive() const { return m_active; }
    // Beeps sounded since the process started (either sound).
    int beepsSounded() const { return m_sounded; }

private:
    DeclineAlarm() = default;
    QCoro::Task<void> init();
    void fireOnce();

    bool m_ready = false;
    bool m_initStarted = false;
    int m_timer = 0;
    int m_remaining = 0;
    bool m_active = false;
    int m_sounded = 0;
};
