/*
 * Keeps the place of the report buttons in one shared value and in the preferences, under a key
 * per user. load passes the stored text through parse into that value; set updates the value first
 * and then writes its name. Both take the key from _keyFor, so they follow the user id stored at
 * that moment.
 */
#include "retail/reports/report_buttons_pref.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>

#include <variant>

namespace {

// A stored value of any type as text: numbers without a fraction as whole numbers.
QString preferenceText(const PreferenceValue& value)
{
    if (const auto* b = std::get_if<bool>(&value)) {
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (const auto* i = std::get_if<qint64>(&value)) {
        return QString::number(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        // A whole double prints without a fraction, so an id stored as 42.0 gives "42", the same
        // key as the integer 42.
        return QString::number(*d, 'g', 17);
    }
    if (const auto* s = std::get_if<QString>(&value)) {
        return *s;
    }
    return std::get<QStringList>(value).join(QLatin1Char(','));
}

} // namespace

QString reportButtonPlaceName(ReportButtonPlace place)
{
    return place == ReportButtonPlace::left ? QStringLiteral("left") : QStringLiteral("top");
}

void ReportButtonPlaceValue::setValue(ReportButtonPlace place)
{
    if (place == m_value) {
        return;
    }
    // Assigned before the signal, so a slot that reads the value sees the new place.
    m_value = place;
    emit changed();
}

ReportButtonPlaceValue& ReportButtonsPref::place()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends.
    static ReportButtonPlaceValue* value = new ReportButtonPlaceValue;
    return *value;
}

ReportButtonPlace ReportButtonsPref::parse(const QString& text)
{
    return text == QLatin1String("left") ? ReportButtonPlace::left : ReportButtonPlace::top;
}

QString ReportButtonsPref::_keyFor(const PreferenceStore& prefs)
{
    const std::optional<PreferenceValue> stored = prefs.value(QStringLiteral("user_id"));
    const QString user = stored ? preferenceText(*stored).trimmed() : QString();
    // Without a usable id the plain key serves; an id of 42 appends ":42".
    if (user.isEmpty() || user == QLatin1String("null")) {
        return kPrefsKey;
    }
    return kPrefsKey + QLatin1Char(':') + user;
}

QCoro::Task<void> ReportButtonsPref::load()
{
    const PreferenceStore& prefs = platform::preferences();
    const QString key = _keyFor(prefs);
    // Nothing stored is the top strip; a value of another type is unreadable and changes nothing.
    if (!prefs.contains(key)) {
        place().setValue(ReportButtonPlace::top);
    } else if (const std::optional<QString> text = prefs.getString(key)) {
        place().setValue(parse(*text));
    }
    co_return;
}

QCoro::Task<void> ReportButtonsPref::set(ReportButtonPlace chosen)
{
    // Listeners hear of the change before the write, and a failed write does not undo it.
    place().setValue(chosen);
    PreferenceStore& prefs = platform::preferences();
    const QString key = _keyFor(prefs);
    const QString name = reportButtonPlaceName(chosen);
    const bool ok = co_await prefs.setString(key, name);
    if (!ok) {
        qWarning().noquote() << "[report] button place not saved: the preferences could not be "
                                "written";
    }
}
