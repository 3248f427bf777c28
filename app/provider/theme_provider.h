#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

struct AppTheme;

// The colour theme the user picked, remembered in the preference `selected_theme`. Starts at
// "corporate_blue" and loads the saved key right after construction (a queued call), telling
// listeners once it arrives.
class ThemeProvider final : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectedThemeKey = QStringLiteral("selected_theme");
    static inline const QString kDefaultKey = QStringLiteral("corporate_blue");

    explicit ThemeProvider(QObject* parent = nullptr);

    // The app's one instance, created on first use.
    static ThemeProvider& instance();

    QString currentThemeKey() const { return m_key; }
    const AppTheme& currentTheme() const { return *m_theme; }
    bool isThemeSelected(const QString& key) const { return key == m_key; }

    // Completes once the key is saved and listeners told; the same key does nothing.
    QCoro::Task<void> setTheme(QString key);

signals:
    void changed();

private:
    void loadTheme();

    QString m_key;
    const AppTheme* m_theme;
};
