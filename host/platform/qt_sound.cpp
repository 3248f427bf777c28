/*
 * Plays sound files through Qt Multimedia and reports problems as text, with an empty string for
 * success. createPlayer() first checks for an audio output, then makes either a WAV-only effect
 * player or a general media player. QtSound::play() makes one media player on first need, keeps
 * it, and takes each asset through setSource(), setVolume() and play(), so a new sound replaces
 * the one still playing.
 */
#include "qt_platform.h"

#include "platform/assets.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace {

// Tested up front because a player may load the file only after setSource() has returned, too late
// to report it there. A directory counts as missing too.
QString missingFile(const QString& filePath)
{
    return QFileInfo(filePath).isFile() ? QString()
                                        : QStringLiteral("no sound file at ") + filePath;
}

// The click: loaded once, replayed from the start on every tap.
class SoundEffectPlayer final : public AudioPlayer {
public:
    QString setSource(const QString& filePath) override
    {
        if (const QString missing = missingFile(filePath); !missing.isEmpty()) {
            return missing;
        }
        // Only the suffix is tested, without regard to case: "click.WAV" passes and "click.mp3"
        // does not. A wrongly named file shows up later as the Error status in play().
        if (!filePath.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
            return QStringLiteral("the low-latency player plays WAV files only");
        }
        m_effect.setSource(QUrl::fromLocalFile(filePath));
        return {};
    }
    QString setVolume(double volume) override
    {
        m_effect.setVolume(static_cast<float>(volume));
        return {};
    }
    QString play() override
    {
        if (m_effect.source().isEmpty()) {
            return QStringLiteral("no source");
        }
        if (m_effect.status() == QSoundEffect::Error) {
            return QStringLiteral("the sound could not be loaded");
        }
        // Stopping first makes a tap during a running sound start it over.
        m_effect.stop();
        m_effect.play();
        return {};
    }
    QString stop() override
    {
        m_effect.stop();
        return {};
    }

private:
    QSoundEffect m_effect;
};

class MediaPlayer final : public AudioPlayer {
public:
    MediaPlayer() { m_player.setAudioOutput(&m_output); }
    QString setSource(const QString& filePath) override
    {
        if (const QString missing = missingFile(filePath); !missing.isEmpty()) {
            return missing;
        }
        m_player.setSource(QUrl::fromLocalFile(filePath));
        // Reports only what is known already; a load failure that comes later is caught by the
        // check in play().
        return lastError();
    }
    QString setVolume(double volume) override
    {
        m_output.setVolume(static_cast<float>(volume));
        return {};
    }
    QString play() override
    {
        if (m_player.source().isEmpty()) {
            return QStringLiteral("no source");
        }
        if (const QString error = lastError(); !error.isEmpty()) {
            return error;
        }
        // Without the rewind, play() on a player that is already running would simply let it go
        // on.
        m_player.setPosition(0);
        m_player.play();
        return lastError();
    }
    QString stop() override
    {
        m_player.stop();
        return {};
    }
    bool isAvailable() const { return m_player.isAvailable(); }

private:
    QString lastError() const
    {
        // An empty string means success to the callers, so an error without a text of its own gets
        // a general one.
        if (m_player.error() == QMediaPlayer::NoError) {
            return {};
        }
        const QString text = m_player.errorString();
        return text.isEmpty() ? QStringLiteral("the player failed") : text;
    }

    // Declared before the player so that it is destroyed after it; the player never holds an
    // output that is already gone.
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

} // namespace

QtSound::QtSound() = default;
QtSound::~QtSound() = default;

std::unique_ptr<AudioPlayer> QtSound::createPlayer(AudioPlayerKind kind, QString* error)
{
    const auto fail = [error](const QString& why) -> std::unique_ptr<AudioPlayer> {
        // The caller may pass null when it does not want the reason.
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        return fail(QStringLiteral("no audio output device"));
    }
    // Any kind other than LowLatency gets the media player, which has the further need of a
    // working back end.
    if (kind == AudioPlayerKind::LowLatency) {
        return std::make_unique<SoundEffectPlayer>();
    }
    auto player = std::make_unique<MediaPlayer>();
    if (!player->isAvailable()) {
        return fail(QStringLiteral("no media back end (the audio plug-in is missing)"));
    }
    return player;
}

QString QtSound::play(const QString& assetName, double volume)
{
    // A failed attempt leaves m_second null, so the next call tries again and can succeed once an
    // output device is present.
    if (!m_second) {
        QString error;
        m_second = createPlayer(AudioPlayerKind::Second, &error);
        if (!m_second) {
            return error;
        }
    }
    const QString path = platform::assets().filePath(assetName);
    if (path.isEmpty()) {
        return QStringLiteral("no such sound: ") + assetName;
    }
    if (QString e = m_second->setSource(path); !e.isEmpty()) {
        return e;
    }
    m_second->setVolume(volume);
    return m_second->play();
}

void QtSound::stop()
{
    if (m_second) {
        m_second->stop();
    }
}

QString QtSound::playSystemSound(SystemSound)
{
    // The desktop offers one bell for both the click and the alert.
    QApplication::beep();
    return {};
}
