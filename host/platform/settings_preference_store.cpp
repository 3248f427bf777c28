/*
 * Keeps preferences in a JSON file through QSettings, with a custom format that tags each value so
 * its type survives the round trip. set(), remove() and clear() change the settings in memory,
 * emit changed() at once and then await flushSoon(). There a single zero-delay timer runs
 * flushNow() for all the waiting calls, and flushed() gives them the same result. So changed()
 * announces a new value in memory, not one already saved.
 */
#include "settings_preference_store.h"

#include <QCoroSignal>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPrefs, "kb.preferences")

namespace {

// On disk: {"key": ["b", true] | ["i", "123"] | ["d", 0.1] | ["s", "text"] | ["l", ["a"]]}.
// 64-bit integers travel as text so no digit is lost to JSON's doubles.
bool readTypedPreferences(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    // An empty or blank file is not valid JSON, but it counts as having no preferences rather than
    // as unreadable.
    if (bytes.trimmed().isEmpty()) {
        return true;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcPrefs) << "preference file unreadable:" << err.errorString();
        // Makes QSettings report a format error through status().
        return false;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonArray pair = it.value().toArray();
        // toArray() gives an empty array for anything that is not one, so this test drops those
        // too. A malformed entry is skipped by itself and the rest still load.
        if (pair.size() != 2) {
            continue;
        }
        const QString tag = pair.at(0).toString();
        const QJsonValue v = pair.at(1);
        if (tag == QLatin1String("b") && v.isBool()) {
            map.insert(it.key(), v.toBool());
        } else if (tag == QLatin1String("i") && v.isString()) {
            bool ok = false;
            // Text such as "12x" leaves ok false and the entry is skipped. As a double,
            // 9007199254740993 would come back as 9007199254740992.
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok) {
                map.insert(it.key(), QVariant::fromValue<qint64>(n));
            }
        } else if (tag == QLatin1String("d") && v.isDouble()) {
            map.insert(it.key(), v.toDouble());
        } else if (tag == QLatin1String("s") && v.isString()) {
            map.insert(it.key(), v.toString());
        } else if (tag == QLatin1String("l") && v.isArray()) {
            QStringList list;
            for (const QJsonValue& e : v.toArray()) {
                list << e.toString();
            }
            map.insert(it.key(), list);
        }
    }
    return true;
}

bool writeTypedPreferences(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject root;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant& v = it.value();
        QJsonArray pair;
        // Narrow types join their wider group: an int is tagged "i" and reads back as a 64-bit
        // integer, a float is tagged "d" and reads back as a double.
        switch (v.typeId()) {
        case QMetaType::Bool:
            pair = {QStringLiteral("b"), v.toBool()};
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            pair = {QStringLiteral("i"), QString::number(v.toLongLong())};
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            pair = {QStringLiteral("d"), v.toDouble()};
            break;
        case QMetaType::QStringList:
            pair = {QStringLiteral("l"), QJsonArray::fromStringList(v.toStringList())};
            break;
        default:
            // Any other type is saved as its text and comes back as a string, so a new kind of
            // value needs its own tag here and in the reader.
            pair = {QStringLiteral("s"), v.toString()};
            break;
        }
        root.insert(it.key(), pair);
    }
    return device.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0;
}

QVariant toVariant(const PreferenceValue& v)
{
    return std::visit(
        [](const auto& x) -> QVariant {
            using T = std::decay_t<decltype(x)>;
            // Stores the number as LongLong, one of the types that the writer tags "i" and that
            // value() turns back into qint64.
            if constexpr (std::is_same_v<T, qint64>) {
                return QVariant::fromValue<qint64>(x);
            } else {
                return QVariant(x);
            }
        },
        v);
}

} // namespace

QSettings::Format SettingsPreferenceStore::format()
{
    // The static makes registration happen once; each further call would take another of the
    // limited custom format slots in Qt. Keys are case-sensitive, so "Theme" and "theme" are two
    // entries.
    static const QSettings::Format f = QSettings::registerFormat(
        QStringLiteral("json"), readTypedPreferences, writeTypedPreferences, Qt::CaseSensitive);
    return f;
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& filePath, QObject* parent)
    : PreferenceStore(parent), m_settings(std::make_unique<QSettings>(filePath, format()))
{
    m_settings->setFallbacksEnabled(false);
}

SettingsPreferenceStore::~SettingsPreferenceStore()
{
    // Saves changes whose scheduled flush has not run yet, since the timer's call is dropped once
    // this object is gone.
    m_settings->sync();
}

QString SettingsPreferenceStore::filePath() const
{
    return m_settings->fileName();
}

// Groups the types as the writer does. A missing key gives an invalid QVariant, which falls to the
// default and returns nullopt.
std::optional<PreferenceValue> SettingsPreferenceStore::value(const QString& key) const
{
    const QVariant v = m_settings->value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return PreferenceValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return PreferenceValue(static_cast<qint64>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return PreferenceValue(v.toDouble());
    case QMetaType::QString:
        return PreferenceValue(v.toString());
    case QMetaType::QStringList:
        return PreferenceValue(v.toStringList());
    default:
        return std::nullopt;
    }
}

bool SettingsPreferenceStore::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QStringList SettingsPreferenceStore::keys() const
{
    return m_settings->allKeys();
}

// The new value is visible to value() before the task is awaited. A false result means that saving
// was not confirmed; the change in memory is not undone.
QCoro::Task<bool> SettingsPreferenceStore::set(const QString& key, PreferenceValue value)
{
    m_settings->setValue(key, toVariant(value));
    emit changed(key);
    const bool ok = co_await flushSoon();
    co_return ok;
}

QCoro::Task<bool> SettingsPreferenceStore::remove(const QString& key)
{
    m_settings->remove(key);
    emit changed(key);
    const bool ok = co_await flushSoon();
    co_return ok;
}

QCoro::Task<bool> SettingsPreferenceStore::clear()
{
    // The keys are copied first because clear() removes them, and the signals follow it so that
    // listeners find the store already empty.
    const QStringList gone = m_settings->allKeys();
    m_settings->clear();
    for (const QString& key : gone) {
        emit changed(key);
    }
    const bool ok = co_await flushSoon();
    co_return ok;
}

void SettingsPreferenceStore::reload()
{
    // sync() works both ways: it takes in changes made to the file by others and writes out
    // pending ones. No changed() is emitted for values that differ afterwards.
    m_settings->sync();
}

// All writes of one event-loop turn share one file write.
QCoro::Task<bool> SettingsPreferenceStore::flushSoon()
{
    // With three set() calls in one turn, the first starts the timer and the other two only wait;
    // one sync() then answers all three.
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QTimer::singleShot(0, this, &SettingsPreferenceStore::flushNow);
    }
    // The store may be destroyed during the wait, so self is tested before the result is used;
    // that case and the timeout both give false.
    QPointer<SettingsPreferenceStore> self(this);
    const auto result = co_await qCoro(this, &SettingsPreferenceStore::flushed,
                                       std::chrono::seconds(30));
    if (!self || !result) {
        co_return false;
    }
    co_return *result;
}

void SettingsPreferenceStore::flushNow()
{
    // Cleared before the sync and the signal, so that a set() made by a resumed waiter schedules a
    // flush of its own instead of waiting for the one that is just ending.
    m_flushScheduled = false;
    m_settings->sync();
    const bool ok = m_settings->status() == QSettings::NoError;
    if (!ok) {
        qCWarning(lcPrefs) << "could not write preferences to" << m_settings->fileName();
    }
    emit flushed(ok);
}
