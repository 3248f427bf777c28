/*
 * Decides what a loopback host means for the card terminal and which message a failed connect to
 * it gets. The rules read one in-memory flag, which starts false and returns to false on a
 * platform reset, so isEnabled has to run first where the answer must match the stored settings.
 * The calls meant for the Payments app give fixed answers here: readiness is false, the host is
 * empty and registration fails with the package name text.
 */
#include "functions/terminal_plus.h"

#include "functions/global_terminal_service.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

namespace {

bool& terminalPlusFlag()
{
    static bool on = false;
    return on;
}

const bool g_terminalPlusReset = [] {
    platform::onReset([] { terminalPlusFlag() = false; });
    return true;
}();

} // namespace

const QString TerminalPlus::kUnreachableText = QStringLiteral(
    "DirarIZI could not reach the Payments app on this terminal.\n\nMake sure the Payments app is "
    "running (open it from the home screen if needed), then Try Again. If this is a new setup, "
    "Global Payments must switch the terminal to same-device mode (Semi-Integrated Internal) "
    "before DirarIZI can take payments on it.");

const QString TerminalPlus::kMisconfiguredText = QStringLiteral(
    "This till is set to reach the card terminal at 127.0.0.1. That address only works when "
    "DirarIZI is installed on the terminal itself (Terminal+).\n\nOpen Settings > Global Pay and "
    "enter the card terminal's IP address, or turn on Terminal+ if DirarIZI is running on the "
    "terminal.");

const QString TerminalPlus::kPackageNameText =
    QStringLiteral("Could not read this app's package name.");

bool TerminalPlus::isLoopback(const QString& host)
{
    const QString h = host.trimmed().toLower();
    return h == QLatin1String("localhost") || h == QLatin1String("::1") ||
           h.startsWith(QLatin1String("127."));
}

bool TerminalPlus::isMisconfiguredLoopback(const QString& host)
{
    return isLoopback(host) && !flag();
}

std::optional<QString> TerminalPlus::connectFailureMessage(const QString& host,
                                                           std::optional<bool> terminalPlusOn)
{
    if (!isLoopback(host)) {
        return std::nullopt;
    }
    return terminalPlusOn.value_or(flag()) ? kUnreachableText : kMisconfiguredText;
}

QCoro::Task<bool> TerminalPlus::announceReady()
{
    co_return false;
}

bool TerminalPlus::flag()
{
    return terminalPlusFlag();
}

void TerminalPlus::setFlag(bool on)
{
    terminalPlusFlag() = on;
}

QCoro::Task<bool> TerminalPlus::isLinkedWithPaymentApp()
{
    co_return platform::preferences().getBool(kLinkedKey).value_or(false);
}

QCoro::Task<TerminalPlusHost> TerminalPlus::hostInfo()
{
    co_return TerminalPlusHost{};
}

QCoro::Task<GlobalTerminalResult> TerminalPlus::registerWithPaymentApp()
{
    const TerminalPlusHost host = co_await hostInfo();
    (void)host;
    GlobalTerminalResult r;
    r.success = false;
    r.errorMessage = kPackageNameText;
    co_return r;
}

bool TerminalPlus::isUnreachableError(const std::optional<QString>& error)
{
    const QString text = error.value_or(QString()).toLower();
    // A failure that carries no text, absent or empty, counts as unreachable.
    if (text.isEmpty()) {
        return true;
    }
    // This text holds none of the fragments searched for below, so it needs its own comparison.
    if (text == kUnreachableText.toLower()) {
        return true;
    }
    // The fragments must stay lower case because the error was lowered first: "Connection refused"
    // matches "connection". kMisconfiguredText contains none of them and gives false.
    for (const char* part : {"did not respond", "connection", "unreachable", "not configured"}) {
        if (text.contains(QLatin1String(part))) {
            return true;
        }
    }
    return false;
}
