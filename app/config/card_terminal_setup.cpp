/*
 * Turns the set-up text into a checked map of values, then writes it in a fixed order: LAN switch,
 * Terminal+ mode, terminal binding, cloud switch. parseSetup() does all the checking, and apply()
 * leans on it by dereferencing switchValue() without a test. A preference write that fails ends
 * the run at once; the steps before it stay written and are the ones named in `stored`.
 */
#include "config/card_terminal_setup.h"

#include "config/setup_lines.h"

#include "functions/card_terminal_binding.h"
#include "functions/global_terminal_service.h"
#include "functions/terminal_plus.h"
#include "models/app_enums.h"
#include "services/global_pay_cloud_service.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QMap>

#include <optional>

namespace {

const QStringList kSetupKeys = {QStringLiteral("lan_enabled"), QStringLiteral("terminal_plus"),
                                QStringLiteral("ip_address"), QStringLiteral("port"),
                                QStringLiteral("ecr_id"), QStringLiteral("cloud_enabled"),
                                QStringLiteral("cloud_user")};

// Letter case does not matter, so "On" and "YES" both give true. Other text, the empty string
// included, gives nullopt, which parseSetup() reports as an error.
std::optional<bool> switchValue(const QString& text)
{
    const QString v = text.toLower();
    if (v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("1") ||
        v == QLatin1String("yes")) {
        return true;
    }
    if (v == QLatin1String("false") || v == QLatin1String("off") || v == QLatin1String("0") ||
        v == QLatin1String("no")) {
        return false;
    }
    return std::nullopt;
}

// The checked lines: key → value, or the first problem.
struct ParsedSetup {
    // A key given twice keeps its last value, because insert() replaces the earlier one; both
    // values must still pass the checks.
    QMap<QString, QString> values;
    QString error;
};

ParsedSetup parseSetup(const QString& input)
{
    ParsedSetup out;
    const SetupLines parsed = parseSetupLines(input);
    for (const SetupLine& line : parsed.lines) {
        const QString& key = line.key;
        const QString& value = line.value;
        if (!kSetupKeys.contains(key)) {
            out.error = QStringLiteral("line %1: unknown key \"%2\"").arg(line.number).arg(key);
            return out;
        }
        if ((key == QLatin1String("lan_enabled") || key == QLatin1String("terminal_plus") ||
             key == QLatin1String("cloud_enabled")) &&
            !switchValue(value)) {
            out.error = QStringLiteral("line %1: %2 is on or off").arg(line.number).arg(key);
            return out;
        }
        if (key == QLatin1String("port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port < 1 || port > 65535) {
                out.error =
                    QStringLiteral("line %1: port is a number from 1 to 65535").arg(line.number);
                return out;
            }
        }
        if (key == QLatin1String("cloud_user")) {
            bool ok = false;
            // The conversion runs first and sets `ok`. Text such as "abc" converts to 0, so it is
            // refused along with zero and negative ids.
            if (value.toLongLong(&ok) < 1 || !ok) {
                out.error = QStringLiteral("line %1: cloud_user is a user id").arg(line.number);
                return out;
            }
        }
        out.values.insert(key, value);
    }
    if (!parsed.error.isEmpty()) {
        out.error = parsed.error;
        return out;
    }
    if (out.values.isEmpty()) {
        out.error = QStringLiteral("no settings given");
        return out;
    }
    // Presence is compared, not the values: the user id completes the preference key and the
    // switch is what gets stored under it, so neither can be written alone.
    if (out.values.contains(QStringLiteral("cloud_enabled")) !=
        out.values.contains(QStringLiteral("cloud_user"))) {
        out.error = QStringLiteral("cloud_enabled and cloud_user go together");
        return out;
    }
    // The contains() test has to come first: a missing key yields an empty string, for which
    // switchValue() returns nullopt, and that must not be dereferenced.
    const bool plusOn = out.values.contains(QStringLiteral("terminal_plus")) &&
                        *switchValue(out.values.value(QStringLiteral("terminal_plus")));
    const QString ip = out.values.value(QStringLiteral("ip_address"));
    // The combinations are tested in one chain, so a single problem is reported. Both
    // terminal_plus=off and a missing terminal_plus count as not on, and with either a loopback
    // address is refused.
    if (plusOn && !ip.isEmpty()) {
        out.error = QStringLiteral("terminal_plus=on sets the address itself; leave out ip_address");
    } else if (!plusOn && TerminalPlus::isLoopback(ip)) {
        out.error = QStringLiteral("a loopback ip_address needs terminal_plus=on");
    } else if ((plusOn || !ip.isEmpty()) && !out.values.contains(QStringLiteral("port"))) {
        out.error = QStringLiteral("port is needed with terminal_plus=on or ip_address");
    }
    return out;
}

} // namespace

QCoro::Task<CardTerminalSetup::Result> CardTerminalSetup::apply(QString input)
{
    Result result;
    const ParsedSetup parsed = parseSetup(input);
    if (!parsed.error.isEmpty()) {
        result.error = parsed.error;
        co_return result;
    }
    // The map lives in the coroutine's own frame, so this reference stays valid across every
    // co_await below.
    const QMap<QString, QString>& v = parsed.values;
    PreferenceStore& prefs = platform::preferences();
    if (v.contains(QStringLiteral("lan_enabled"))) {
        const bool on = *switchValue(v.value(QStringLiteral("lan_enabled")));
        const bool written = co_await prefs.setBool(GlobalTerminalService::kEnabledKey, on);
        if (!written) {
            result.error = QStringLiteral("the preferences could not be written");
            co_return result;
        }
        result.stored << QStringLiteral("lan_enabled");
    }
    // Both values travel with the Terminal+ or binding step. The checks guarantee a port when
    // Terminal+ is switched on or an address is given; ecr_id may still be empty.
    const QString port = v.value(QStringLiteral("port"));
    const QString ecrId = v.value(QStringLiteral("ecr_id"));
    if (v.contains(QStringLiteral("terminal_plus"))) {
        if (*switchValue(v.value(QStringLiteral("terminal_plus")))) {
            co_await TerminalPlus::enable(ecrId, port);
        } else {
            co_await TerminalPlus::disable();
        }
        result.stored << QStringLiteral("terminal_plus");
    }
    // Comes after the Terminal+ step on purpose: terminal_plus=off together with an ip_address
    // first finishes disable() and then writes the new binding.
    if (v.contains(QStringLiteral("ip_address"))) {
        const QMap<QString, QString> binding{{QStringLiteral("ipAddress"), v.value(QStringLiteral("ip_address"))},
                                             {QStringLiteral("port"), port},
                                             {QStringLiteral("ecrId"), ecrId}};
        co_await CardTerminalBinding::setBinding(CardProcessor::globalPay, binding);
        result.stored << QStringLiteral("ip_address");
    }
    if (v.contains(QStringLiteral("cloud_enabled"))) {
        // The per-user switch: sign-in applies it when that user signs in on this till.
        const bool on = *switchValue(v.value(QStringLiteral("cloud_enabled")));
        // The key is the prefix followed by the user id as text, so each user has a separate
        // switch; cloud_user=42 ends the key in 42.
        const bool written = co_await prefs.setBool(
            GlobalPayCloudService::kUserSwitchPrefix + v.value(QStringLiteral("cloud_user")), on);
        if (!written) {
            result.error = QStringLiteral("the preferences could not be written");
            co_return result;
        }
        result.stored << QStringLiteral("cloud_enabled");
    }
    GlobalTerminalService::clearEnabledCache();
    result.ok = true;
    co_return result;
}
