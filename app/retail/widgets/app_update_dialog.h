#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QWidget>

// The top bar's slot for an available update: empty while the updater holds none (nothing in
// this program sets one, so the slot stays empty); otherwise a button naming the version, which
// shows where updates come from.
class AppUpdateButton : public QWidget {
    Q_OBJECT
public:
    explicit AppUpdateButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The button shown while an update is offered; null otherwise.
    QWidget* button() const { return m_button; }

private:
    void refresh();
    QWidget* m_button = nullptr;
};

// Where this copy's updates come from: the setting, else the program's web site with
// /public/KavroBooks.msix.
inline const QString kUpdateDownloadKey = QStringLiteral("update_download_url");
QUrl updateDownloadUrl();
QString updateNoticeText();

// The "Updates" notice; nothing is checked or downloaded. Completes when it is closed.
QCoro::Task<void> checkForUpdatesNow(QWidget* context);
