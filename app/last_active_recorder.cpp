/*
 * Writes the current time to the preferences on each lifecycle change except a resume, and once
 * more when the application is about to quit. isQuickResume() later reads that time back and
 * measures its age with the same platform clock. install() needs the application object to exist,
 * since it is both the recorder's parent and the source of the quit signal.
 */
#include "last_active_recorder.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kQuickResumeWindowMs = 3600LL * 1000;

ResetOwned<LastActiveRecorder>& installedRecorder()
{
    static ResetOwned<LastActiveRecorder> recorder;
    return recorder;
}

} // namespace

LastActiveRecorder::LastActiveRecorder(QObject* parent) : QObject(parent)
{
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this,
            [](AppLifecycleState s) { didChangeAppLifecycleState(s); });
    // Closing the last window ends the process: that counts as detaching.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [] { didChangeAppLifecycleState(AppLifecycleState::Detached); });
}

void LastActiveRecorder::install()
{
    // A second recorder would write every stamp twice.
    if (installedRecorder()) {
        return;
    }
    installedRecorder().set(new LastActiveRecorder(QCoreApplication::instance()));
}

bool LastActiveRecorder::installed()
{
    return static_cast<bool>(installedRecorder());
}

void LastActiveRecorder::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state == AppLifecycleState::Resumed) {
        return;
    }
    const QString now = platform::clock().now().toString(Qt::ISODateWithMs);
    platform::preferences().setString(kLastActiveAtKey, now); // not awaited
}

// Each missing or unreadable input answers false, so a quick resume needs all conditions met.
bool LastActiveRecorder::isQuickResume(const PreferenceStore& prefs,
                                       const std::optional<QString>& token)
{
    if (prefs.getBool(kIsLogoutKey).value_or(false)) {
        return false;
    }
    if (!token || token->trimmed().isEmpty()) {
        return false;
    }
    const auto text = prefs.getString(kLastActiveAtKey);
    if (!text) {
        return false;
    }
    // Must use the same format as didChangeAppLifecycleState() writes, or no stamp would parse.
    const QDateTime last = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!last.isValid()) {
        return false;
    }
    // The window is 3,600,000 ms and its end is excluded: 3,599,999 counts, 3,600,000 does not. A
    // negative age means the stamp lies in the future.
    const qint64 elapsed = platform::clock().nowMs() - last.toMSecsSinceEpoch();
    return elapsed >= 0 && elapsed < kQuickResumeWindowMs;
}
