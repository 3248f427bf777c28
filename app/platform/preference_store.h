#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The preference store: small typed values that survive a restart (the user defaults of the
// original platform). A typed read of an absent key, or of a key holding another type, answers
// none. Writes change memory at once; awaiting the returned task waits until the value is on disk.
// `changed` follows each write (a durable store emits it once the write is on disk).
using PreferenceValue = std::variant<bool, qint64, double, QString, QStringList>;

class PreferenceStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PreferenceStore() override = default;

    virtual std::optional<PreferenceValue> value(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
    // The keys from `first` (included) up to `last` (excluded), in order. The stores keep their
    // keys ordered, so this costs the keys found rather than the store's size.
    virtual QStringList keysInRange(const QString& first, const QString& last) const;

    // Each write resolves true once persisted, false when the store could not write its file.
    virtual QCoro::Task<bool> set(const QString& key, PreferenceValue value) = 0;
    virtual QCoro::Task<bool> remove(const QString& key) = 0;
    virtual QCoro::Task<bool> clear() = 0;

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    // A number however it was stored: a double, an integer or its text; none otherwise.
    std::optional<double> getNumber(const QString& key) const;

    QCoro::Task<bool> setBool(const QString& key, bool v) { return set(key, PreferenceValue(v)); }
    QCoro::Task<bool> setInt(const QString& key, qint64 v) { return set(key, PreferenceValue(v)); }
    QCoro::Task<bool> setDouble(const QString& key, double v)
    {
        return set(key, PreferenceValue(v));
    }
    QCoro::Task<bool> setString(const QString& key, const QString& v)
    {
        return set(key, PreferenceValue(v));
    }
    QCoro::Task<bool> setStringList(const QString& key, const QStringList& v)
    {
        return set(key, PreferenceValue(v));
    }

signals:
    // Emitted after any key changes through this store.
    void changed(const QString& key);
};
