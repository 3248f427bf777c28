/*
 * Loads the mail settings for error reports and stores new ones from set-up text. The kSetupKeys
 * table ties each set-up name to its preference key, and a null key sends the value to the secure
 * store instead. applySetup() first collects checked entries, then writes them one after another
 * and stops at the first failure. load() reads the same keys back and fills gaps with defaults.
 */
#include "config/error_reporting_config.h"

#include "config/setup_lines.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <algorithm>

namespace {

// A missing preference and one holding only spaces both come back empty, so callers test for
// emptiness alone.
QString storedText(const QString& key)
{
    return platform::preferences().getString(key).value_or(QString()).trimmed();
}

struct SetupKey {
    const char* name;
    const QString* preference; // null: the password
};

// The rows hold the addresses of the key constants, not copies, so the table does not depend on
// those strings being constructed first.
const SetupKey kSetupKeys[] = {
    {"host", &ErrorReportingConfig::kHostKey},
    {"port", &ErrorReportingConfig::kPortKey},
    {"sender", &ErrorReportingConfig::kSenderKey},
    {"display_name", &ErrorReportingConfig::kSenderNameKey},
    {"recipient", &ErrorReportingConfig::kRecipientKey},
    {"ca_file", &ErrorReportingConfig::kCaFileKey},
    {"password", nullptr},
};

// The result points into the static table, so applySetup() can keep it in its entries across
// suspensions.
const SetupKey* findSetupKey(const QString& name)
{
    for (const SetupKey& k : kSetupKeys) {
        if (name == QLatin1String(k.name)) {
            return &k;
        }
    }
    return nullptr;
}

bool looksLikeMailbox(const QString& v)
{
    // A shape check only: "a@b" passes, while "@b", "a@" and text without "@" fail. Refusing
    // spaces and angle brackets keeps out the form with a display name.
    const qsizetype at = v.indexOf(QLatin1Char('@'));
    return at > 0 && at < v.size() - 1 && !v.contains(QLatin1Char(' ')) &&
           !v.contains(QLatin1Char('<')) && !v.contains(QLatin1Char('>'));
}

// The reason a value is refused, or empty.
QString setupValueError(const QString& key, const QString& value)
{
    // Empty passes for every key, port and mailboxes included, since it asks for the setting to be
    // removed.
    if (value.isEmpty()) {
        return {};
    }
    if (key == QLatin1String("port")) {
        bool ok = false;
        const int port = value.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            return QStringLiteral("port must be a number from 1 to 65535");
        }
    } else if (key == QLatin1String("sender") || key == QLatin1String("recipient")) {
        if (!looksLikeMailbox(value)) {
            return key + QStringLiteral(" must be a mailbox address like name@example.com");
        }
    }
    return {};
}

} // namespace

bool ErrorReportingConfig::Settings::isConfigured() const
{
    // Port, sender name and CA file are left out because each has a usable default.
    return !host.isEmpty() && !sender.isEmpty() && !recipient.isEmpty() && !password.isEmpty();
}

QCoro::Task<ErrorReportingConfig::Settings> ErrorReportingConfig::load()
{
    Settings s;
    s.host = storedText(kHostKey);
    const QString port = storedText(kPortKey);
    // With nothing stored the port stays at 587; the sender name below keeps its default in the
    // same way.
    if (!port.isEmpty()) {
        s.port = port.toInt();
    }
    s.sender = storedText(kSenderKey);
    const QString name = storedText(kSenderNameKey);
    if (!name.isEmpty()) {
        s.senderName = name;
    }
    s.recipient = storedText(kRecipientKey);
    s.caFile = storedText(kCaFileKey);
    const SecureStoreResult r = co_await platform::secureStore().read(kPasswordEntry);
    // A failed read and an absent entry both leave the password empty, which makes isConfigured()
    // false.
    if (r.ok && r.value) {
        s.password = *r.value;
    }
    co_return s;
}

QString ErrorReportingConfig::getEmailSubject(int count, const QString& type)
{
    // A count of 1 gives "1 error", while 0 and 3 give "0 errors" and "3 errors". The date comes
    // from the platform clock.
    return QStringLiteral("DirarIZI Bug: %1 (%2 error%3) — %4")
        .arg(type)
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"))
        .arg(platform::clock().now().date().toString(QStringLiteral("yyyy-MM-dd")));
}

QCoro::Task<ErrorReportingConfig::SetupResult> ErrorReportingConfig::applySetup(QString input)
{
    SetupResult result;
    QList<QPair<const SetupKey*, QString>> entries;
    const SetupLines parsed = parseSetupLines(input);
    for (const SetupLine& line : parsed.lines) {
        const SetupKey* known = findSetupKey(line.key);
        if (!known) {
            result.error = QStringLiteral("line %1: unknown key \"%2\"").arg(line.number).arg(line.key);
            co_return result;
        }
        // The password is taken as written (only the line break is dropped).
        const QString value = known->preference ? line.value : line.rawValue;
        const QString problem = setupValueError(line.key, value);
        if (!problem.isEmpty()) {
            result.error = QStringLiteral("line %1: %2").arg(line.number).arg(problem);
            co_return result;
        }
        // Nothing is written in this loop, so a bad last line still leaves the earlier settings as
        // they were.
        entries.append({known, value});
    }
    if (!parsed.error.isEmpty()) {
        result.error = parsed.error;
        co_return result;
    }
    if (entries.isEmpty()) {
        result.error = QStringLiteral("no settings given");
        co_return result;
    }

    // The secure store is the likeliest to refuse: write the password before the rest.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Two entries of the same kind compare as equal and keep their input order: host,
        // password, port becomes password, host, port. Of two host lines the later is therefore
        // written last and wins.
        return !a.first->preference && b.first->preference;
    });
    for (const auto& [key, value] : std::as_const(entries)) {
        bool ok = false;
        if (key->preference) {
            if (value.isEmpty()) {
                ok = co_await platform::preferences().remove(*key->preference);
            } else {
                ok = co_await platform::preferences().setString(*key->preference, value);
            }
        } else {
            SecureStoreResult r;
            if (value.isEmpty()) {
                r = co_await platform::secureStore().remove(kPasswordEntry);
            } else {
                r = co_await platform::secureStore().write(kPasswordEntry, value);
            }
            ok = r.ok;
            // With one password line this is the first write, so a refusal here leaves the
            // preferences unchanged.
            if (!ok) {
                result.error = QStringLiteral("password not stored: ") + r.error;
                co_return result;
            }
        }
        // Entries written before this one stay stored and are listed in `stored`, although `ok`
        // remains false.
        if (!ok) {
            result.error = QStringLiteral("could not store ") + QLatin1String(key->name);
            co_return result;
        }
        result.stored << QLatin1String(key->name);
    }
    result.ok = true;
    co_return result;
}
