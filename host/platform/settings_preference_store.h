#pragma once

#include "platform/preference_store.h"

#include <QSettings>

#include <memory>

// The preference store on a QSettings file in our own format, which keeps every value's type
// (bool, 64-bit integer, double, text, list of texts) across a restart. QSettings gives us the
// file lock, the merge with other processes' writes and the atomic save.
class SettingsPreferenceStore final : public PreferenceStore {
    Q_OBJECT
public:
    explicit SettingsPreferenceStore(const QString& filePath, QObject* parent = nullptr);
    ~SettingsPreferenceStore() override;

    std::optional<PreferenceValue> value(const QString& key) const override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;
    QCoro::Task<bool> set(const QString& key, PreferenceValue value) override;
    QCoro::Task<bool> remove(const QString& key) override;
    QCoro::Task<bool> clear() override;

    // Re-reads what other processes wrote to the file.
    void reload();
    QString filePath() const;

    static QSettings::Format format();

signals:
    void flushed(bool ok);

private:
    QCoro::Task<bool> flushSoon();
    void flushNow();

    std::unique_ptr<QSettings> m_settings;
    bool m_flushScheduled = false;
};
