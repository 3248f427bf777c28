#pragma once

#include "services/master_sync_state.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The in-memory status of one master list; never stored.
struct MasterTableStatus {
    MasterTable table = MasterTable::contacts;
    qint64 local = 0;
    std::optional<qint64> server;
    std::optional<bool> complete;
    bool downloading = false;
    int failures = 0;
    std::optional<QString> lastError;

    // Each value given replaces its field; an absent one keeps it.
    struct Change {
        std::optional<qint64> local;
        std::optional<qint64> server;
        std::optional<bool> complete;
        std::optional<bool> downloading;
        std::optional<int> failures;
        std::optional<QString> lastError;
    };
    MasterTableStatus copyWith(const Change& c) const;
    // "1,200 of 5,000", or "1,200 so far" while the server total is unknown.
    QString progress() const;
};

// One downloaded page of a master list.
struct MasterPage {
    QList<QJsonValue> data;
    std::optional<qint64> total;
    std::optional<qint64> lastPage;
};

// What one fetch gave: a page, nothing (an answer that is not a page), or an error (a time-out,
// a network or decoding error) in `error`.
struct MasterFetch {
    std::optional<MasterPage> page;
    QString error;
};

// Keeps contacts, products and variations whole on this computer: compares the live rows here
// with the backend's totals, downloads the missing pages one at a time (resuming where a failed
// download stopped), retries with a growing wait and publishes a status per table. Passes,
// re-downloads and newest-row pulls run one at a time, in the order asked.
class MasterDataCompleteness : public QObject {
    Q_OBJECT
public:
    using PageFetcher = std::function<QCoro::Task<MasterFetch>(QString path, qint64 page,
                                                               int pageSize)>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    struct Collaborators {
        std::shared_ptr<CompletenessStore> store;
        QList<MasterTableSpec> specs;
        PageFetcher fetch;
        std::function<qint64()> businessId;
        std::function<QCoro::Task<bool>()> isClientTill;
        Delay delay;
        int triesPerPage = 3;
    };
    static Collaborators defaults();

    explicit MasterDataCompleteness(Collaborators collaborators, QObject* parent = nullptr);
    ~MasterDataCompleteness() override;

    // The process's one checker, made on first use; forgotten at a platform reset.
    static MasterDataCompleteness& instance();

    void start();
    QCoro::Task<bool> checkNow();
    QCoro::Task<bool> reconcile(MasterTable table);
    QCoro::Task<bool> reconcile(QString tableName);
    void pullNewest(QList<MasterTable> tables);
    // The same, for a caller that waits until the pull has ended (its failures are only logged).
    QCoro::Task<void> pullNewestAndWait(QList<MasterTable> tables);
    void nudge();

    MasterTableStatus status(MasterTable table) const;
    QList<MasterTableStatus> statuses() const;
    std::optional<MasterTableStatus> headline() const;
    qint64 businessId() const { return m_businessId; }
    bool allComplete() const;

    // The production fetcher: the books API base, the session token, three headers, 180 s.
    static QCoro::Task<MasterFetch> fetchPage(QString path, qint64 page, int pageSize);

    // How often each was asked of the process's checker since the last reset.
    static int reconcileCount();
    static int checkNowCount();
    static int startCount();
    static int nudgeCount();

signals:
    void changed();
    // An operation of the queue ended (the next one may run).
    void turnEnded();

private:
    struct Ensured {
        bool ok = false;
        QString error; // a failure of the store: the caller's
    };

    // A pass, or a wait for the running one; what checkNow and the timers run.
    QCoro::Task<bool> check();
    QCoro::Task<void> waitTurn();
    void endTurn();
    QCoro::Task<bool> runPass();
    QCoro::Task<std::optional<MasterPage>> page(QString path, qint64 number, int size);
    QCoro::Task<Ensured> ensure(MasterTableSpec spec, qint64 businessId, bool reconciling);
    QCoro::Task<Ensured> download(MasterTableSpec spec, qint64 businessId, bool reconciling,
                                  MasterSyncState state);
    QCoro::Task<void> pullNewestNow(QList<MasterTable> tables);
    void switchTo(qint64 businessId);
    void publish(MasterTable table, const MasterTableStatus::Change& change);
    void publishWhole(MasterTable table, qint64 local, std::optional<qint64> total);
    static void markWhole(MasterSyncState& state, std::optional<qint64> total);
    void scheduleRetry();
    void schedulePeriodic();
    const MasterTableSpec* specOf(MasterTable table) const;

    Collaborators m_c;
    QMap<MasterTable, MasterTableStatus> m_statuses;
    qint64 m_businessId = 0;
    int m_retryAttempt = 0;
    int m_retryTimer = 0;
    int m_periodicTimer = 0;
    bool m_passRunning = false;
    std::optional<qint64> m_lastPassStartMs;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_starts = 0;
    int m_nudges = 0;
    int m_reconciles = 0;
    int m_checks = 0;
};
