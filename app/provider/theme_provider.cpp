/*
 * Keeps the chosen theme as a key and a pointer that are set together, restores both from the
 * preferences and writes a new choice back. Listeners get changed() after a successful load or
 * save and can then read the new state.
 */
#include "provider/theme_provider.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "themes/app_themes.h"

#include <QDebug>
#include <QPointer>

ThemeProvider::ThemeProvider(QObject* parent)
    : QObject(parent), m_key(kDefaultKey), m_theme(&AppThemes::corporateBlue())
{
    // Queued, so it runs from the event loop, after the constructor has returned and its caller
    // could connect to changed().
    QMetaObject::invokeMethod(this, &ThemeProvider::loadTheme, Qt::QueuedConnection);
}

ThemeProvider& ThemeProvider::instance()
{
    static ResetOwned<ThemeProvider> provider;
    if (!provider) {
        provider.set(new ThemeProvider);
    }
    return *provider.get();
}

void ThemeProvider::loadTheme()
{
    PreferenceStore& prefs = platform::preferences();
    if (prefs.contains(kSelectedThemeKey) && !prefs.getString(kSelectedThemeKey)) {
        qWarning().noquote() << QStringLiteral("Error loading theme: ") + kSelectedThemeKey +
                                    QStringLiteral(" does not hold a text");
        m_key = kDefaultKey;
        m_theme = &AppThemes::corporateBlue();
        return;
    }
    m_key = prefs.getString(kSelectedThemeKey).value_or(kDefaultKey);
    m_theme = &AppThemes::getTheme(m_key);
    emit changed();
}

QCoro::Task<void> ThemeProvider::setTheme(QString key)
{
    if (key == m_key) {
        co_return;
    }
    m_key = key;
    m_theme = &AppThemes::getTheme(key);
    // The provider can be destroyed while the save is awaited, so this pointer is tested before
    // members are used again.
    QPointer<ThemeProvider> self(this);
    const bool saved = co_await platform::preferences().setString(kSelectedThemeKey, key);
    if (!self) {
        co_return;
    }
    if (!saved) {
        qWarning().noquote() << QStringLiteral(
            "Error setting theme: the preference store could not save it");
        co_return;
    }
    emit changed();
}
