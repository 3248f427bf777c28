#pragma once

#include <QString>

#include <optional>

class PreferenceStore;

// Readers of order keys that different writers store as text, whole number, decimal or flag.
namespace stored_values {

// The stored value's text whatever its type; none when absent.
std::optional<QString> text(const PreferenceStore& prefs, const QString& key);
// The text, empty when absent.
QString textOr(const PreferenceStore& prefs, const QString& key, const QString& fallback = QString());
// A whole number stored as one, or as text or a decimal that reads as one; none otherwise.
std::optional<qint64> integer(const PreferenceStore& prefs, const QString& key);
// A finite number stored as one or as text that reads as one; 0 otherwise.
double numberOr0(const PreferenceStore& prefs, const QString& key);

} // namespace stored_values
