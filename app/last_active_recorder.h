#pragma once

#include "platform/app_lifecycle.h"

#include <QObject>
#include <QString>

#include <optional>

class PreferenceStore;

// Stamps `last_active_at` whenever the app stops being the active one (and when it quits), so
// the next start can tell a quick resume.
class LastActiveRecorder final : public QObject {
    Q_OBJECT
public:
    static inline const QString kLastActiveAtKey = QStringLiteral("last_active_at");
    static inline const QString kIsLogoutKey = QStringLiteral("is_logout");

    // Observes the app's lifecycle for the rest of the process (once per process).
    static void install();
    static bool installed();

    // Every state but resumed writes `last_active_at` ← now, not awaited.
    static void didChangeAppLifecycleState(AppLifecycleState state);

    // A start within the hour after the last activity, signed in: not signed out, a session
    // token stored, `last_active_at` a valid time at most an hour ago and not in the future.
    static bool isQuickResume(const PreferenceStore& prefs, const std::optional<QString>& token);

private:
    explicit LastActiveRecorder(QObject* parent = nullptr);
};
