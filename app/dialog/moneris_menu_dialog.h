#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class ResponsiveDialog;
class QVBoxLayout;

// The till's menu for its Moneris cloud terminal: the card transaction history, a reprint of the
// last card receipt, a terminal sync and a terminal reboot (these two behind a busy view).
class MonerisMenuDialog : public QWidget {
    Q_OBJECT
public:
    // In place of the card log's history dialog and receipt reprint (tests).
    struct Hooks {
        // Opens the card transaction history over `window`.
        std::function<void(QWidget* window)> openHistory;
        // Prints the newest card-log entry's receipt on the default POS printer; true when it
        // printed.
        std::function<QCoro::Task<bool>()> printLatest;
    };
    static void setHooks(Hooks hooks);

    static inline const QString kTitle = QStringLiteral("Moneris Terminal");
    static inline const QString kSyncBusyText = QStringLiteral(
        "Syncing with Moneris — the terminal may restart its screen. Up to 2 minutes…");
    static inline const QString kRebootBusyText = QStringLiteral("Sending reboot…");
    static inline const QString kPrintedText = QStringLiteral("Receipt sent to the printer.");
    static inline const QString kNothingToPrintText = QStringLiteral(
        "Nothing to print — no card payment recorded yet, or no default POS printer set.");

    explicit MonerisMenuDialog(QWidget* parent = nullptr);

    // Builds the menu in its frame, for the window of `context`.
    static ResponsiveDialog* build();
    // Shows the menu over the window of `context`.
    static QCoro::Task<void> open(QWidget* context);

    bool isBusy() const { return m_busy; }
    QString busyText() const { return m_busyText; }
    QStringList buttonLabels() const;
    QWidget* buttonFor(const QString& label) const;

    QCoro::Task<void> runSync();
    QCoro::Task<void> runReboot();

private:
    QCoro::Task<void> printLast();
    void showHistory();
    void setBusy(bool busy, const QString& text);
    void rebuild();
    ResponsiveDialog* frame() const;
    void closeMenu();

    bool m_busy = false;
    QString m_busyText;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    QList<QPointer<QWidget>> m_buttons;
};
