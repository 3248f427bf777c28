#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class AudioPlayer;

// The ring of new catalogue orders. It tries the system's command-line player first, then sounds
// the system alert, then the app's own players, and ends with the alert when nothing played.
// Every temporary copy of the ring goes when the ring ends (a copy a player is still reading,
// at the next ring).
class AudioService {
public:
    // The command-line player: program name or path, run with the sound file as its only
    // argument, never through a shell.
    static inline const QString kRingPlayerKey = QStringLiteral("ring_player_command");
    static QString defaultRingPlayer();
    static inline const QString kRingAsset = QStringLiteral("sounds/ring.mp3");
    static inline const QString kNotificationRingAsset =
        QStringLiteral("sounds/notification/ring.mp3");
    static constexpr std::chrono::seconds kPlayerWait{15};

    static AudioService& instance();

    // Never fails its caller.
    QCoro::Task<void> playRingSound();

private:
    AudioService();
    ~AudioService();
    struct Run;
    QCoro::Task<bool> runRingPlayer(QString file);
    QString copyRingToTemp();
    void preparePlayers();
    bool tryFirstPlayer(Run& run);
    bool trySecondPlayer();
    void systemAlert();
    void dropLeftoverCopy();

    std::unique_ptr<AudioPlayer> m_first;
    std::unique_ptr<AudioPlayer> m_second;
    bool m_playersPrepared = false;
    QString m_copyInUse; // the copy the first player was last given
};
