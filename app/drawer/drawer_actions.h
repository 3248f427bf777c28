#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The side menu's actions as operations of their own, so that the back office's menu commands
// run the very same flows as the menu.
class DrawerActions {
public:
    static inline const QString kClearTitle = QStringLiteral("Clear database & log out?");
    static inline const QString kClearMessage = QStringLiteral(
        "This wipes all local data on this device and signs you out. Data on the server is not "
        "affected.");
    static inline const QString kClearConfirm = QStringLiteral("Clear & Log out");

    // Registered by the back-office shell while it is shown: opens the admin pages inside the
    // shell and answers true when it did.
    static std::function<bool()> booksAdminOpener;
    // Registered by the back-office shell: runs one of its menu commands by name.
    static std::function<void(const QString&)> menuCommandRunner;

    // Asks, then clears the local data and signs out; a cancel does nothing.
    static QCoro::Task<void> clearLocalData(QPointer<QWidget> context);
    // The manual catalogue sync behind a progress dialog; `onDone` runs once it has finished.
    static QCoro::Task<void> syncCompanyData(QPointer<QWidget> context,
                                             std::function<void()> onDone);
    // The admin hub, behind an admin-tile right or an administrator's approval. `onAllowed` runs
    // once access is granted; `onDone` when the hub closes reporting a change.
    static QCoro::Task<void> admin(QPointer<QWidget> context, std::function<void()> onDone,
                                   std::function<void()> onAllowed = {});
    static QCoro::Task<void> about(QPointer<QWidget> context);
    static QCoro::Task<void> appTheme(QPointer<QWidget> context);
    static QCoro::Task<void> weighingScale(QPointer<QWidget> context);
    // The printer setup page on the nearest navigator of `context`.
    static void openPrinterSetup(QWidget* context);
    // The page that holds the place of a screen still to come, pushed on the nearest navigator.
    static void openPlainPage(QWidget* context, const QString& name, const QString& arrivesWith);

    // The footer and about-box texts.
    static QString legalNotice();
    static QString supportEmail();
};
