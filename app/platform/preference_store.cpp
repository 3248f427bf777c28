/*
 * Builds the typed reads and the key range search on the virtual value() and keys() that a
 * concrete store supplies. The typed getters share one helper that never converts between types;
 * only getNumber accepts several stored forms.
 */
#include "platform/preference_store.h"

#include <algorithm>

namespace {
template <typename T>
std::optional<T> typedPreference(const PreferenceStore& store, const QString& key)
{
    const auto v = store.value(key);
    if (!v) {
        return std::nullopt;
    }
    // The stored type must match exactly: an integer 3 read through getDouble gives none, not 3.0.
    if (const T* p = std::get_if<T>(&*v)) {
        return *p;
    }
    return std::nullopt;
}
} // namespace

std::optional<bool> PreferenceStore::getBool(const QString& key) const
{
    return typedPreference<bool>(*this, key);
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const
{
    return typedPreference<qint64>(*this, key);
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const
{
    return typedPreference<double>(*this, key);
}

std::optional<QString> PreferenceStore::getString(const QString& key) const
{
    return typedPreference<QString>(*this, key);
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const
{
    return typedPreference<QStringList>(*this, key);
}

std::optional<double> PreferenceStore::getNumber(const QString& key) const
{
    if (const auto d = getDouble(key)) {
        return d;
    }
    if (const auto i = getInt(key)) {
        return static_cast<double>(*i);
    }
    if (const auto s = getString(key)) {
        bool ok = false;
        // Text such as " 12.5 " gives 12.5, while "12 kg" fails the conversion and ends as none.
        const double v = s->trimmed().toDouble(&ok);
        if (ok) {
            return v;
        }
    }
    return std::nullopt;
}

QStringList PreferenceStore::keysInRange(const QString& first, const QString& last) const
{
    QStringList found;
    const QStringList all = keys();
    for (const QString& key : all) {
        // Half-open range: with first "a" and last "c", "a" and "b" match but "c" does not; equal
        // bounds match nothing.
        if (!(key < first) && key < last) {
            found << key;
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}
