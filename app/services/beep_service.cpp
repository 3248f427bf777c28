/*
 * Plays a click from a preloaded player and answers a failed play with the system click and a
 * request for a rebuild. A beep passes the enabled flag and the time gate, prepares on first use
 * and then plays; a failure leads through recover() to a rebuild queued on the event loop. The
 * members are shared without a lock, so calls must stay on one thread.
 */
#include "services/beep_service.h"

#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/sound.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

BeepService& BeepService::instance()
{
    static BeepService service;
    // The static initialiser registers the hook once per process, since the object itself is kept
    // and only its state is reset.
    static const bool hooked = [] {
        platform::onReset([] { service.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return service;
}

BeepService::BeepService() = default;
BeepService::~BeepService() = default;

void BeepService::reset()
{
    ++m_generation;
    m_player.reset();
    m_enabled = true;
    m_prepared = false;
    m_soundAvailable = false;
    m_lastBeepMs.reset();
    m_lastRecoveryMs.reset();
    m_recovering = false;
    m_rebuilds = 0;
    m_failures = 0;
}

QCoro::Task<void> BeepService::init()
{
    // The preparation does not yield, so calls that overlap share the first one.
    if (!m_prepared) {
        prepare();
    }
    co_return;
}

void BeepService::prepare()
{
    try {
        m_enabled = platform::preferences().getBool(kEnabledKey).value_or(true);
    } catch (...) {
        // Keep the flag as it is.
    }
    m_player.reset();
    m_soundAvailable = false;
    try {
        QString error;
        std::unique_ptr<AudioPlayer> player =
            platform::sound().createPlayer(AudioPlayerKind::LowLatency, &error);
        const QString path = platform::assets().filePath(kClickAsset);
        if (player && !path.isEmpty() && player->setSource(path).isEmpty() &&
            player->setVolume(1.0).isEmpty()) {
            m_player = std::move(player);
            m_soundAvailable = true;
        }
    } catch (...) {
        m_player.reset();
    }
    // Set even when no player could be loaded, so clicks do not repeat the attempt; recover()
    // clears it again.
    m_prepared = true;
}

void BeepService::beep()
{
    if (!m_enabled) {
        return;
    }
    const qint64 now = platform::clock().monotonicMs();
    // A dropped click does not move m_lastBeepMs: after one at 1000 ms, 1060 is dropped and 1095
    // passes, being 95 ms after the last accepted.
    if (m_lastBeepMs && now - *m_lastBeepMs < kMinGapMs) {
        return;
    }
    m_lastBeepMs = now;
    if (!m_prepared) {
        prepare();
        // prepare() may just have read a stored false, so the flag needs a second look.
        if (!m_enabled) {
            return;
        }
    }
    ++m_clicks;
    play();
}

void BeepService::play()
{
    if (!m_player || !m_soundAvailable) {
        platform::sound().playSystemSound(SystemSound::Click);
        recover(QStringLiteral("no player"));
        return;
    }
    const QString error = m_player->play();
    if (!error.isEmpty()) {
        ++m_failures;
        platform::sound().playSystemSound(SystemSound::Click);
        recover(error);
    }
}

void BeepService::recover(const QString& reason)
{
    const qint64 now = platform::clock().monotonicMs();
    // With a recovery begun at 5000 ms, a failure at 24999 is ignored and one at 25000 may start
    // the next.
    if (m_recovering || (m_lastRecoveryMs && now - *m_lastRecoveryMs < kRecoveryGapMs)) {
        return;
    }
    m_lastRecoveryMs = now;
    m_recovering = true;
    // Detached at once: clicks until the rebuild ends take the system click.
    std::unique_ptr<AudioPlayer> old = std::move(m_player);
    m_soundAvailable = false;
    m_prepared = false;
    old.reset();
    const quint64 generation = m_generation;
    // The rebuild waits for the event loop, so the click that failed returns without loading a
    // player.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [this, reason, generation] { rebuild(reason, generation); });
}

void BeepService::rebuild(const QString& reason, quint64 generation)
{
    if (generation != m_generation) {
        return;
    }
    prepare();
    ++m_rebuilds;
    m_recovering = false;
    qInfo().noquote() << QStringLiteral("[BEEP] player rebuilt after failure (") + reason +
                             QStringLiteral(") — rebuilds=") + QString::number(m_rebuilds) +
                             QStringLiteral(" failures=") + QString::number(m_failures) +
                             QStringLiteral(" soundAvailable=") +
                             (m_soundAvailable ? QStringLiteral("true") : QStringLiteral("false"));
}
