#pragma once

#include "database_helper/db_result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The stock of one variation at one location.
struct StockRow {
    qint64 variationId = 0;
    qint64 locationId = 0;
    double qty = 0; // quantity available

    // Both ids (their text read as integers) and `qty_available` (0 when absent or not a
    // number); none without both ids.
    static std::optional<StockRow> tryParse(const QJsonObject& object);

    bool operator==(const StockRow& o) const = default;
};

// What one stock request gave: an answer with its status and body, or a failure (a time-out, a
// network error, an address the credential may not go to) in `error`.
struct StockAnswer {
    bool answered = false;
    int status = 0;
    QByteArray body;
    QString error;
};

// Live stock for the back office: per variation and location, filled at once from the till's own
// copy, then from the books backend, and kept current every 25 s for as long as a screen listens.
// When the backend cannot be reached the figures stay and are flagged stale. The figures belong
// to one business: a tick or a first listener under another starts afresh, as does a sign-out.
class RetailStockService : public QObject {
    Q_OBJECT
public:
    // GETs the books API base followed by `pathAndQuery`.
    using Fetcher = std::function<QCoro::Task<StockAnswer>(QString pathAndQuery)>;
    using LocalReader = std::function<QCoro::Task<DbResult<DbRows>>()>;

    struct Collaborators {
        Fetcher fetch;
        LocalReader readLocal;
        std::function<qint64()> businessId;
    };
    static Collaborators defaults();

    explicit RetailStockService(Collaborators collaborators, QObject* parent = nullptr);
    ~RetailStockService() override;

    // The process's one service, made on first use; forgotten at a platform reset.
    static RetailStockService& instance();

    // Counts `listener` once and calls `onChange` (in its context) at every change; the first
    // listener starts the service. A listener that is destroyed is removed.
    void addListener(QObject* listener, std::function<void()> onChange);
    // At zero listeners the periodic poll stops; removing one not counted does nothing.
    void removeListener(QObject* listener);
    int listenerCount() const { return int(m_listeners.size()); }
    bool timerRunning() const { return m_timer != 0; }

    QCoro::Task<void> refresh(bool full = false);
    QCoro::Task<void> seedFromLocal();
    // Forgets everything polls and the seed learnt (the rows, the change mark, whether a full
    // poll ended, the staleness and error, a poll held back or in flight) and lets the seed run
    // again. Listeners and the timer stay.
    void reset();

    // The variation's quantity at exactly that location; 0 when it has none there once a full
    // poll ended, none (not known) before.
    std::optional<double> qtyAt(qint64 variationId, qint64 locationId) const;
    QList<StockRow> rowsFor(qint64 variationId) const;

    std::optional<QDateTime> lastRefresh() const { return m_lastRefresh; }
    bool stale() const { return m_stale; }
    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QString> changeMark() const { return m_changeMark; }
    bool fullyLoaded() const { return m_fullyLoaded; }
    bool polling() const { return m_running; }

    // The production fetcher: the books API base and `pathAndQuery`, two headers, 20 s; only to
    // an address the session credential may go to.
    static QCoro::Task<StockAnswer> fetchFromBooks(QString pathAndQuery);

signals:
    void changed();

private:
    void start();
    void tick();
    void armTimer();
    // Starts afresh when the signed-in business is not the one the figures belong to.
    void followBusiness();
    void land(const StockAnswer& answer, bool full);
    void fail(const QString& error);

    Collaborators m_c;
    QHash<qint64, QList<StockRow>> m_rows;
    std::optional<QDateTime> m_lastRefresh;
    bool m_stale = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_changeMark;
    bool m_fullyLoaded = false;
    QHash<QObject*, QList<QMetaObject::Connection>> m_listeners;
    int m_timer = 0;
    bool m_running = false;
    bool m_seeded = false;
    std::optional<qint64> m_businessId; // the business the figures belong to
    quint64 m_generation = 0;           // moves at every reset; older work lands nothing
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The stock companion of the product editor.
class RetailStock {
public:
    // Live variations of products that are not combos, by product name: each with
    // `variation_id`, `name` (the product's name, with " — " and the variation's unless that is
    // empty or "DUMMY") and `price`.
    static QCoro::Task<QList<QJsonObject>> pickableVariations();
};
