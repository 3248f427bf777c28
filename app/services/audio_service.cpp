/*
 * Rings through a chain of fallbacks that stops at the first player to take the sound.
 * playRingSound copies the ring asset to a temporary file and awaits an external process on it,
 * then falls back to the system alert and two in-process players made on first need. Copies are
 * listed in a local Run and removed at the end, except the one recorded in m_copyInUse, which
 * outlives the ring. A reset can delete the service during the await, so the code after it checks
 * that the instance is still the same one.
 */
#include "services/audio_service.h"

#include "platform/app_folders.h"
#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/sound.h"

#include <QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

AudioService*& audioInstance()
{
    static AudioService* instance = nullptr;
    return instance;
}

// One run of the command-line player, ended by the player or by the 15 s limit.
class RingPlayerRun final : public QObject {
    Q_OBJECT
public:
    RingPlayerRun(const QString& program, const QString& file)
    {
        m_process.setProgram(program);
        m_process.setArguments({file});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus st) {
            if (!m_done) {
                // A crashed player gets -1 whatever its code, because played() takes 0 as success.
                m_exitCode = st == QProcess::NormalExit ? code : -1;
                finish();
            }
        });
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            // Only a failed start ends the run here, since QProcess sends no finished signal for
            // it; a crash arrives through finished as well.
            if (e == QProcess::FailedToStart && !m_done) {
                m_error = m_process.errorString();
                finish();
            }
        });
    }
    ~RingPlayerRun() override
    {
        platform::clock().cancel(m_limit);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
        }
    }

    QCoro::Task<void> run(std::chrono::milliseconds limit)
    {
        m_limit = platform::clock().singleShot(limit, this, [this, limit] {
            m_limit = 0;
            if (!m_done) {
                m_error = m_process.program() + QStringLiteral(" did not finish within ") +
                          QString::number(limit.count() / 1000) + QStringLiteral(" s");
                // The kill makes QProcess report finished later; by then finish() has set m_done,
                // so that handler leaves the timeout text alone.
                m_process.kill();
                finish();
            }
        });
        // start() may report a failure before it returns. m_done is then already set and the loop
        // is skipped, so no wait begins for a signal that has passed.
        m_process.start();
        while (!m_done) {
            // Each run ends by the player or its limit; the wait only guards a lost wake-up.
            co_await qCoro(this, &RingPlayerRun::done, std::chrono::seconds(1));
        }
    }

    bool played() const { return m_error.isEmpty() && m_exitCode == 0; }
    QString error() const { return m_error; }

signals:
    void done();

private:
    void finish()
    {
        // The flag goes up before the signal because the waiting coroutine tests it as soon as it
        // resumes.
        m_done = true;
        emit done();
    }

    QProcess m_process;
    int m_limit = 0;
    bool m_done = false;
    int m_exitCode = -1;
    QString m_error;
};

} // namespace

struct AudioService::Run {
    QStringList copies; // temporary copies made during this ring
};

QString AudioService::defaultRingPlayer()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("afplay");
#else
    return QStringLiteral("paplay");
#endif
}

AudioService& AudioService::instance()
{
    AudioService*& instance = audioInstance();
    if (!instance) {
        instance = new AudioService;
        platform::onReset([] {
            delete audioInstance();
            audioInstance() = nullptr;
        });
    }
    return *instance;
}

AudioService::AudioService() = default;

AudioService::~AudioService()
{
    dropLeftoverCopy();
}

void AudioService::dropLeftoverCopy()
{
    // The player is stopped before its file is removed. An empty m_copyInUse means there is
    // nothing to drop, so repeated calls do nothing.
    if (!m_copyInUse.isEmpty()) {
        if (m_first) {
            m_first->stop();
        }
        QFile::remove(m_copyInUse);
        m_copyInUse.clear();
    }
}

QString AudioService::copyRingToTemp()
{
    // Failures are thrown only to reach the one log line below; the caller sees an empty path.
    try {
        const std::optional<QByteArray> bytes = platform::assets().read(kRingAsset);
        if (!bytes) {
            throw std::runtime_error("the ring sound is missing from the assets");
        }
        const QDir dir(platform::appFolders().temporary());
        qint64 ms = platform::clock().nowMs();
        QString path = dir.filePath(QStringLiteral("ring_%1.mp3").arg(ms));
        // An existing name moves the stamp forward: with ring_1000.mp3 present, the copy becomes
        // ring_1001.mp3.
        while (QFile::exists(path)) {
            path = dir.filePath(QStringLiteral("ring_%1.mp3").arg(++ms));
        }
        QFile out(path);
        // A short write counts as a failure, and the partial file is removed so that no player
        // gets a truncated ring.
        if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size()) {
            out.remove();
            throw std::runtime_error(("cannot write " + path).toStdString());
        }
        out.close();
        qInfo().noquote() << QStringLiteral("✅ [AudioService] Asset copied to temp file: ") + path;
        return path;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("❌ [AudioService] Error copying asset to temp: ") +
                                    QString::fromUtf8(e.what());
    }
    return {};
}

QCoro::Task<bool> AudioService::runRingPlayer(QString file)
{
    QString program = platform::preferences().getString(kRingPlayerKey).value_or(QString());
    if (program.trimmed().isEmpty()) {
        program = defaultRingPlayer();
    }
    auto run = std::make_unique<RingPlayerRun>(program, file);
    // The service may be deleted during this wait, so nothing after it in this method may use a
    // member.
    co_await run->run(kPlayerWait);
    const bool played = run->played();
    if (!run->error().isEmpty()) {
        qWarning().noquote() << QStringLiteral("❌ [AudioService] macOS audio error: ") +
                                    run->error();
    }
    run.release()->deleteLater(); // its signal handlers may still be on the stack
    co_return played;
}

void AudioService::systemAlert()
{
    const QString error = platform::sound().playSystemSound(SystemSound::Alert);
    if (error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("✅ [AudioService] System sound played as fallback");
    } else {
        qWarning().noquote() << QStringLiteral("❌ [AudioService] Error playing system sound: ") +
                                    error;
    }
}

void AudioService::preparePlayers()
{
    if (m_playersPrepared) {
        return;
    }
    // Set before the attempts, so a player that could not be created stays null and is not tried
    // again while this instance lives.
    m_playersPrepared = true;
    QString error;
    m_second = platform::sound().createPlayer(AudioPlayerKind::Second, &error);
    m_first = platform::sound().createPlayer(AudioPlayerKind::First, &error);
}

bool AudioService::tryFirstPlayer(Run& run)
{
    if (!m_first) {
        return false;
    }
    for (const QString& asset : {kRingAsset, kNotificationRingAsset}) {
        const QString path = platform::assets().filePath(asset);
        // An empty string from setSource and play means success, and the chain of && keeps play
        // from running on a source that was refused.
        if (!path.isEmpty() && m_first->setSource(path).isEmpty() && m_first->play().isEmpty()) {
            return true;
        }
    }
    const QString copy = copyRingToTemp();
    if (copy.isEmpty()) {
        return false;
    }
    if (m_first->setSource(copy).isEmpty() && m_first->play().isEmpty()) {
        // The player reads it while it plays: it goes at the next ring.
        m_copyInUse = copy;
        return true;
    }
    run.copies.append(copy);
    return false;
}

bool AudioService::trySecondPlayer()
{
    if (!m_second) {
        return false;
    }
    for (const QString& asset :
         {kRingAsset, kNotificationRingAsset, QStringLiteral("ring.mp3")}) {
        const QString path = platform::assets().filePath(asset);
        QString error = path.isEmpty() ? QStringLiteral("no such asset") : QString();
        if (error.isEmpty()) {
            error = m_second->setSource(path);
        }
        if (error.isEmpty()) {
            error = m_second->play();
        }
        if (error.isEmpty()) {
            return true;
        }
        qWarning().noquote() << QStringLiteral("❌ [AudioService] Second player could not play ") +
                                    asset + QStringLiteral(": ") + error;
    }
    return false;
}

QCoro::Task<void> AudioService::playRingSound()
{
    qInfo().noquote() << QStringLiteral("🔊 [AudioService] Playing ring sound (ring.mp3)...");
    Run run;
    try {
        // The copy from the previous ring goes first, which also stops the first player if it is
        // still sounding.
        dropLeftoverCopy();
        const QString file = copyRingToTemp();
        if (!file.isEmpty()) {
            // Listed before the wait, so the loop at the end removes it when the player fails or
            // an exception is thrown.
            run.copies.append(file);
            qInfo().noquote() << QStringLiteral("🔊 [AudioService] Trying macOS system audio...");
            const bool played = co_await runRingPlayer(file);
            // After a reset this object is gone, so the test only compares the pointer and the
            // cleanup uses the local path.
            if (audioInstance() != this) {
                QFile::remove(file); // reset while the player ran
                co_return;
            }
            if (played) {
                qInfo().noquote() << QStringLiteral("✅ [AudioService] Ring.mp3 played with afplay");
                QFile::remove(file);
                co_return;
            }
        }
        systemAlert();
        preparePlayers();
        if (!tryFirstPlayer(run) && !trySecondPlayer()) {
            qInfo().noquote()
                << QStringLiteral("ℹ️ [AudioService] All audio methods failed, using system sound only");
            systemAlert();
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ [AudioService] Ring failed");
    }
    // Reached after exceptions too. A copy that the first player is reading is in m_copyInUse and
    // not in this list, so it survives.
    for (const QString& copy : run.copies) {
        QFile::remove(copy);
    }
}

#include "audio_service.moc"
