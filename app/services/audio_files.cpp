/*
 * Plays a bundled sound on one player that is made together with the lazily created instance and
 * reused for every call. A play carries its outcome as an error string, where empty means success,
 * and the outcome only goes to the log. A platform reset deletes the instance, so the next call to
 * instance() builds a new player and a new creation error.
 */
#include "services/audio_files.h"

#include "platform/assets.h"
#include "platform/platform_services.h"
#include "platform/sound.h"

#include <QDebug>

namespace {

AudioFiles*& filesInstance()
{
    static AudioFiles* instance = nullptr;
    return instance;
}

// Our sounds sit in the assets' sound folder.
const QString kSoundsFolder = QStringLiteral("sounds/");

} // namespace

AudioFiles& AudioFiles::instance()
{
    AudioFiles*& instance = filesInstance();
    if (!instance) {
        instance = new AudioFiles;
        platform::onReset([] {
            delete filesInstance();
            filesInstance() = nullptr;
        });
    }
    return *instance;
}

AudioFiles::AudioFiles()
{
    // A failed creation is not reported here; its text waits in m_createError and is used by every
    // later play.
    m_player = platform::sound().createPlayer(AudioPlayerKind::Second, &m_createError);
}

AudioFiles::~AudioFiles() = default;

void AudioFiles::playOrderNotificationSound(bool catalogue)
{
    const QString file = catalogue ? kBell : kRing;
    QString error;
    try {
        if (!m_player) {
            // The fallback text matters: an empty error would be logged as a sound that played.
            error = m_createError.isEmpty() ? QStringLiteral("no player") : m_createError;
        } else {
            m_player->stop();
            m_player->setVolume(1.0);
            const QString path = platform::assets().filePath(kSoundsFolder + file);
            error = path.isEmpty() ? QStringLiteral("no such asset: ") + file
                                   : m_player->setSource(path);
            if (error.isEmpty()) {
                error = m_player->play();
            }
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("Playing notification sound: ") + file;
        return;
    }
    if (error.contains(QStringLiteral("plug-in"), Qt::CaseInsensitive) ||
        error.contains(QStringLiteral("plugin"), Qt::CaseInsensitive)) {
        qInfo().noquote() << QStringLiteral("Audio plug-in not available on this platform");
    } else {
        qWarning().noquote() << QStringLiteral("Error playing notification sound: ") + error;
    }
    qInfo().noquote() << QStringLiteral("Using system notification sound (desktop)");
}
