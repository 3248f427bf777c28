#pragma once

#include "dialog/terminal_menu.h"

#include <QCoroTask>
#include <QIcon>
#include <QString>

class ResponsiveDialog;

// The LAN card terminal's menu: the card history, a reprint of the last card receipt, the batch
// summary without a close, the batch close with its day-end report, and a restart of the
// terminal's payment app. Every entry first closes the menu and then runs over the window.
class GlobalPayMenuDialog : public TerminalMenu {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Global Pay Terminal");
    static inline const QString kRestartedTitle = QStringLiteral("Terminal is restarting");
    static inline const QString kUnreachableTitle = QStringLiteral("Could not reach the terminal");

    explicit GlobalPayMenuDialog(QWidget* parent = nullptr);

    static ResponsiveDialog* build();
    // Shows the menu over the window of `context`.
    static QCoro::Task<void> open(QWidget* context);

    // Asks, restarts the terminal's payment app behind a spinner and tells how it went.
    static QCoro::Task<void> restartTerminalApp(QWidget* context);
    // A message with one "OK" button: a sheet on a phone width, a dialog otherwise.
    static QCoro::Task<void> infoModal(QWidget* context, QIcon icon, QString message, QString title);
    // The restart's failure text for the terminal's answer (none: "no response").
    static QString unreachableMessage(const QString& failure);

protected:
    void runEntry(const QString& label, QWidget* window) override;
};
