#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

struct GlobalTerminalResult;

// What this till knows of the device it runs on; empty: nothing is filled on this platform.
struct TerminalPlusHost {};

// Terminal+ mode: the till runs on the card terminal itself and reaches its Payments app on a
// loopback address. Holds the loopback rules that the LAN link, the service commands and the
// payment dialog follow, and switches the mode by binding this till's LAN terminal fields.
class TerminalPlus {
public:
    static inline const QString kEnabledKey = QStringLiteral("isTerminalPlus");
    static inline const QString kPrevBindingKey = QStringLiteral("terminal_plus_prev_binding");
    static inline const QString kLinkedKey = QStringLiteral("terminal_plus_linked");
    static inline const QString kRegisteredKey = QStringLiteral("terminal_plus_registered");
    static inline const QString kLoopbackAddress = QStringLiteral("127.0.0.1");

    static const QString kUnreachableText; // Terminal+ on, the Payments app did not answer
    static const QString kMisconfiguredText; // a loopback address while Terminal+ is off
    static const QString kPackageNameText;   // "Could not read this app's package name."

    // "localhost", "::1" or anything that begins "127.", after trimming and lower-casing.
    static bool isLoopback(const QString& host);
    // A loopback host while the in-memory flag is off.
    static bool isMisconfiguredLoopback(const QString& host);
    // None unless the host is loopback; else the Terminal+ text (on) or the misconfigured one.
    static std::optional<QString> connectFailureMessage(const QString& host,
                                                        std::optional<bool> terminalPlusOn = {});
    // The readiness signal to the Payments app: not reachable on this platform; answers false.
    static QCoro::Task<bool> announceReady();

    // The in-memory flag: false in every new process until isEnabled, enable or disable ran.
    static bool flag();

    // `isTerminalPlus` and a loopback address in this till's LAN terminal binding; sets the flag.
    static QCoro::Task<bool> isEnabled();
    // Binds this till's LAN terminal to 127.0.0.1 (keeping the binding it replaces once).
    static QCoro::Task<void> enable(QString ecrId, QString port);
    // Puts the binding from before enable back (or clears it).
    static QCoro::Task<void> disable();
    static QCoro::Task<bool> isLinkedWithPaymentApp();
    static QCoro::Task<GlobalTerminalResult> registerWithPaymentApp();
    static QCoro::Task<TerminalPlusHost> hostInfo();
    // Whether an error text means the Payments app could not be reached.
    static bool isUnreachableError(const std::optional<QString>& error);

    // Whether the lifecycle observer was registered (at most one per process).
    static bool hasLifecycleObserver();

private:
    static void setFlag(bool on);
};
