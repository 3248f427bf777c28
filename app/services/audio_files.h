#pragma once

#include <QString>

#include <memory>

class AudioPlayer;

// The order-notification sounds: a bell for catalogue orders and a ring for online ones, on the
// second player. Where no player can sound, the overlay shows without a sound.
class AudioFiles {
public:
    static inline const QString kBell = QStringLiteral("notification/notification_bell.mp3");
    static inline const QString kRing = QStringLiteral("notification/ring.mp3");

    static AudioFiles& instance();

    void playCatalogueOrderSound() { playOrderNotificationSound(true); }
    void playOnlineOrderSound() { playOrderNotificationSound(false); }
    // Never fails its caller.
    void playOrderNotificationSound(bool catalogue);

private:
    AudioFiles();
    ~AudioFiles();

    std::unique_ptr<AudioPlayer> m_player;
    QString m_createError;
};
