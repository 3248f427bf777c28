#pragma once

#include <QString>

#include <memory>

// One player object of the host's audio services. Every call answers an empty text when it
// worked, else why not.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // A sound file on disk (an asset's file or a copy of it).
    virtual QString setSource(const QString& filePath) = 0;
    virtual QString setVolume(double volume) = 0;
    // Plays from the start (a seek to the start and a resume); does not wait for the end.
    virtual QString play() = 0;
    virtual QString stop() = 0;
};

enum class AudioPlayerKind {
    // The first player in low-latency mode: WAV only, the source stays loaded after playing.
    LowLatency,
    // The first player for longer sounds.
    First,
    // The second player, with an audio session of its own.
    Second,
};

enum class SystemSound { Click, Alert };

// Plays short sounds from the assets.
class Sound {
public:
    virtual ~Sound() = default;
    // Plays an asset on the second player. Returns an empty text when the sound started, else
    // why not.
    virtual QString play(const QString& assetName, double volume = 1.0) = 0;
    virtual void stop() = 0;

    // A new player object; none (and why not in `error`) when the host cannot make one.
    virtual std::unique_ptr<AudioPlayer> createPlayer(AudioPlayerKind kind, QString* error) = 0;
    // Sounds one of the system's own sounds at once; empty when it sounded.
    virtual QString playSystemSound(SystemSound which) = 0;
};
