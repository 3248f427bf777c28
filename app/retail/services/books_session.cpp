/*
 * Looks the ids up in the preference store on each call and keeps no copy, so a new sign-in is
 * seen at once. Each is tried as an integer, then a double cut to its whole part, then trimmed
 * text; text that does not parse counts as absent.
 */
#include "retail/services/books_session.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

namespace {

// Integers may have been stored as text by older builds.
std::optional<qint64> integerPreference(const QString& key)
{
    const PreferenceStore& prefs = platform::preferences();
    if (const auto v = prefs.getInt(key)) {
        return v;
    }
    if (const auto d = prefs.getDouble(key)) {
        return static_cast<qint64>(*d);
    }
    if (const auto s = prefs.getString(key)) {
        bool ok = false;
        const qint64 v = s->trimmed().toLongLong(&ok);
        if (ok) {
            return v;
        }
    }
    return std::nullopt;
}

} // namespace

namespace BooksSession {

std::optional<qint64> businessId()
{
    return integerPreference(kBusinessIdKey);
}

std::optional<qint64> userId()
{
    return integerPreference(kUserIdKey);
}

qint64 tillLocationId()
{
    return integerPreference(kLocationIdKey).value_or(0);
}

} // namespace BooksSession
