#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// The recommended-update dialog: closes on a tap outside; "Later" or "Update".
struct OptionalUpdateDialogSpec {
    QString title;
    QString message;
    QStringList buttons; // index 0 "Later", 1 "Update"
    bool dismissOnTapOutside = true;

    static constexpr int kUpdate = 1;
};

// The required-update dialog: cannot be closed; its one full-width button (with a download icon)
// calls `onPress` and the dialog stays.
struct ForcedUpdateDialogSpec {
    QString icon;   // "system_update", before the title
    QString title;
    QString message;
    QString button;
    QString buttonIcon; // "download"
    bool fullWidthButton = true;
    std::function<void()> onPress;
};

// Asks the books backend, before the first screen routes, whether this version may still run.
// The backend decides: it can require an update (a dialog that never closes, and the routing
// stops behind it) or recommend one (offered once per new version). Both dialogs only open the
// store page the backend names, and only an https:// page.
class AppUpdateChecker {
public:
    // Shows the optional dialog; completes with the index of the button that closed it, or -1.
    using OptionalPresenter = std::function<QCoro::Task<int>(OptionalUpdateDialogSpec spec)>;
    // Shows the forced dialog over the first screen; it stays until the process ends.
    using ForcedPresenter = std::function<void(ForcedUpdateDialogSpec spec)>;

    static constexpr std::chrono::seconds kTimeout{6};
    static inline const QString kPath = QStringLiteral("app-version");
    static inline const QString kPromptedKeyPrefix = QStringLiteral("update_prompted_");

    // True when a forced update blocks the app; false in every other case, failures included.
    static QCoro::Task<bool> enforce(QWidget* context);

    // How the dialogs are shown; the defaults (also after a reset) are the dialog kit's, over the
    // window of the root navigator's current screen.
    static void setOptionalPresenter(OptionalPresenter presenter);
    static void setForcedPresenter(ForcedPresenter presenter);

    // The store page as it may be opened: an absolute https:// address, else none.
    static std::optional<QUrl> storePage(const QString& storeUrl);
};

// An update the back office could offer from its own button.
struct AvailableUpdate {
    QString version;
    QString storeUrl;
};

// The available-update notifier the back office's update button listens to. Nothing fills it in
// this build (updates come through AppUpdateChecker only), so that button never shows.
class AppUpdater final : public QObject {
    Q_OBJECT
public:
    static AppUpdater& available();
    std::optional<AvailableUpdate> value() const { return m_value; }

signals:
    void changed();

private:
    AppUpdater() = default;
    std::optional<AvailableUpdate> m_value;
};
