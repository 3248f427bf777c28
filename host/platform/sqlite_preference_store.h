#pragma once

#include "platform/preference_store.h"

#include <QMap>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>
#include <vector>

class EngineThread;

// The preference store on a SQLite file of its own: one table of key, type and value, in WAL
// mode with full syncs, so a write costs what it changes whatever else the file holds.
//
// Reads are answered from memory. Writes change memory at once and are committed by the store's
// own thread, all writes of one event-loop turn in one transaction; the awaited task resolves once
// that transaction is on disk. A failed commit resolves false, puts memory back to what the file
// holds (with the store's later writes still on top) and emits no `changed`.
//
// Several processes may share the file: SQLite's locks order their writes (a busy writer is
// waited for, up to busyTimeoutMs), and what another process commits reaches this store's memory
// within kWatchIntervalMs (or at once through reload()), with `changed` for each key.
//
// On first open, a preference file of the earlier JSON format given as `importFrom` is imported
// whole in the same transaction that creates the table, checked key by key, then renamed with
// ".imported". A JSON file that cannot be read is renamed with ".corrupt" and the store starts
// empty.
class SqlitePreferenceStore final : public PreferenceStore {
    Q_OBJECT
public:
    static constexpr int kWatchIntervalMs = 250;
    static constexpr int kDefaultBusyTimeoutMs = 10000;

    explicit SqlitePreferenceStore(const QString& filePath, const QString& importFrom = {},
                                   QObject* parent = nullptr);
    ~SqlitePreferenceStore() override;

    std::optional<PreferenceValue> value(const QString& key) const override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;
    QStringList keysInRange(const QString& first, const QString& last) const override;
    QCoro::Task<bool> set(const QString& key, PreferenceValue value) override;
    QCoro::Task<bool> remove(const QString& key) override;
    QCoro::Task<bool> clear() override;

    // Takes in what other processes committed, now rather than at the next watch.
    QCoro::Task<void> reload();
    QString filePath() const { return m_path; }
    // Why the file could not be opened or the last commit failed; empty when neither happened.
    QString lastError() const { return m_lastError; }
    // How long a commit waits for another process's write before it fails.
    void setBusyTimeout(int ms);

signals:
    // Once per transaction, with its outcome.
    void flushed(bool ok);

private:
    using Op = std::optional<PreferenceValue>; // none: the key is removed
    struct Batch;
    struct Worker;
    class BatchWait;

    Batch& pending();
    QCoro::Task<bool> awaitBatch(std::shared_ptr<Batch> batch);
    void commitPending();
    void finishBatch(const std::shared_ptr<Batch>& batch, const QString& error);
    void applyExternal(const QList<QPair<QString, Op>>& changes);
    void watch();
    Op overlaid(const QString& key) const;
    bool touchedByQueuedWrites(const QString& key) const;

    QString m_path;
    QString m_lastError;
    std::shared_ptr<Worker> m_worker;
    std::unique_ptr<EngineThread> m_thread;
    QMap<QString, PreferenceValue> m_memory;  // what reads answer
    QMap<QString, PreferenceValue> m_durable; // what the file holds, as far as this store knows
    std::shared_ptr<Batch> m_pending;
    std::deque<std::shared_ptr<Batch>> m_inFlight;
    QTimer m_watch;
    bool m_watchPosted = false;
};
