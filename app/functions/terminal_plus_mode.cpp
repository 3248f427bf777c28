// Switching Terminal+ mode: this till's LAN terminal binding, the in-memory flag and the
// lifecycle observer.
#include "functions/terminal_plus.h"

#include "functions/card_terminal_binding.h"
#include "functions/global_terminal_link.h"
#include "models/app_enums.h"
#include "platform/app_lifecycle.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool g_observerRegistered = false;

QCoro::Task<void> announceWhenBack()
{
    const bool announced = co_await TerminalPlus::announceReady();
    (void)announced;
}

// At most one per process, never removed: when the app returns to the foreground in Terminal+
// mode the Payments app is told the till is ready.
void ensureObserver()
{
    if (g_observerRegistered) {
        return;
    }
    g_observerRegistered = true;
    QObject::connect(&AppLifecycle::instance(), &AppLifecycle::changed, &AppLifecycle::instance(),
                     [](AppLifecycleState state) {
                         // The flag is read at each return to the foreground, so after disable the
                         // connection stays in place but does nothing.
                         if (state == AppLifecycleState::Resumed && TerminalPlus::flag()) {
                             // Nobody awaits this task: a QCoro task starts at once and runs on
                             // after its Task object is gone. The coroutine takes no arguments, so
                             // it holds no reference that could dangle.
                             announceWhenBack();
                         }
                     });
}

// No binding at all counts as not loopback.
bool bindingIsLoopback(const std::optional<CardTerminalBinding::Binding>& binding)
{
    return binding && TerminalPlus::isLoopback(binding->value(QStringLiteral("ipAddress")));
}

// The stored previous binding as field → text, or none when it is missing or unreadable.
std::optional<CardTerminalBinding::Binding> storedPreviousBinding()
{
    const std::optional<QString> text =
        platform::preferences().getString(TerminalPlus::kPrevBindingKey);
    if (!text) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    // Text that does not parse gives a null document, so broken JSON and a JSON array both end
    // here as none.
    if (!doc.isObject()) {
        return std::nullopt;
    }
    CardTerminalBinding::Binding out;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        // Each field becomes text whatever its JSON type: a port stored as the number 8080 comes
        // back as "8080", and null as the empty text.
        out.insert(it.key(), v.isNull() || v.isUndefined()
                                 ? QString()
                                 : (v.isString() ? v.toString() : v.toVariant().toString()));
    }
    return out;
}

} // namespace

bool TerminalPlus::hasLifecycleObserver()
{
    return g_observerRegistered;
}

QCoro::Task<bool> TerminalPlus::isEnabled()
{
    if (!platform::preferences().getBool(kEnabledKey).value_or(false)) {
        setFlag(false);
        co_return false;
    }
    // The stored switch is not enough by itself: if the binding has since been pointed at a LAN
    // address, this answers false and lowers the flag, while the preference stays true.
    const bool on = bindingIsLoopback(CardTerminalBinding::binding(CardProcessor::globalPay));
    setFlag(on);
    co_return on;
}

QCoro::Task<void> TerminalPlus::enable(QString ecrId, QString port)
{
    PreferenceStore& prefs = platform::preferences();
    const std::optional<CardTerminalBinding::Binding> current =
        CardTerminalBinding::binding(CardProcessor::globalPay);
    if (current && !bindingIsLoopback(current) && !prefs.contains(kPrevBindingKey)) {
        QJsonObject saved;
        for (auto it = current->begin(); it != current->end(); ++it) {
            saved.insert(it.key(), it.value());
        }
        const QString text = QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact));
        // Stored before setBinding replaces the binding; if the process ends between the two
        // steps, the old address is still on record.
        co_await prefs.setString(kPrevBindingKey, text);
    }
    const CardTerminalBinding::Binding loopback{{QStringLiteral("ipAddress"), kLoopbackAddress},
                                                {QStringLiteral("port"), port.trimmed()},
                                                {QStringLiteral("ecrId"), ecrId.trimmed()}};
    co_await CardTerminalBinding::setBinding(CardProcessor::globalPay, loopback);
    co_await prefs.setBool(kEnabledKey, true);
    setFlag(true);
    ensureObserver();
    // Comes last, when binding, preference and flag all describe the new mode. Dropped earlier, a
    // link reopened during one of the awaits above could still use the old address.
    co_await GlobalTerminalLink::drop();
}

QCoro::Task<void> TerminalPlus::disable()
{
    PreferenceStore& prefs = platform::preferences();
    if (prefs.getBool(kRegisteredKey).value_or(false)) {
        const TerminalPlusHost host = co_await hostInfo();
        (void)host;
        co_await prefs.remove(kRegisteredKey);
    }
    co_await prefs.remove(kLinkedKey);
    const std::optional<CardTerminalBinding::Binding> previous = storedPreviousBinding();
    // A saved loopback address is not put back, since with the mode off it is exactly what
    // isMisconfiguredLoopback reports. In that case, or with nothing readable saved, the till ends
    // up without a binding.
    if (!previous || isLoopback(previous->value(QStringLiteral("ipAddress")))) {
        co_await CardTerminalBinding::clearBinding(CardProcessor::globalPay);
    } else {
        co_await CardTerminalBinding::setBinding(CardProcessor::globalPay, *previous);
    }
    // Removed only after the restore has finished, so an interruption before this point keeps the
    // saved copy. With the key gone, the next enable can save a binding again.
    co_await prefs.remove(kPrevBindingKey);
    co_await prefs.setBool(kEnabledKey, false);
    setFlag(false);
    co_await GlobalTerminalLink::drop();
}
