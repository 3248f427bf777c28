#pragma once

#include "Local_db/local_db.h"
#include "retail/services/http_headers.h"
#include "services/master_rows.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class PreferenceStore;

// The master-data sync of the register: the first-time catalogue download with its table
// writes, the request helpers and bookkeeping it shares with the other syncs, the settings
// syncs (card surcharge, quick-service layout, register menus, till location, modifier links)
// and the floor-plan exchange. A new instance per run, each with its own database facade.
//
// Syncs of the catalogue (this download, the incremental sync, the product pull) take turns:
// one runs at a time, later callers wait. A run whose company (`bid`) or session token changed
// since it began writes and stamps nothing more.
class DataLastSynced {
public:
    // One answer of a sync request: the backend's, or one made up for a failure (408 after the
    // time limit, 599 for any other failure, each with the body "{}").
    struct SyncAnswer {
        int status = 0;
        QByteArray body;
    };

    // Time limits and bounds, in one place so tests and benchmarks can see them.
    struct Limits {
        std::chrono::milliseconds guarded{90'000};
        std::chrono::milliseconds page{180'000};
        // Settings, menus, floor plans and the table refresh.
        std::chrono::milliseconds settings{30'000};
        int maxPages = 400;
        int pagesAtOnce = 3;
        qint64 slowAnswerMs = 5'000;
        // Bodies written to the log are cut to this many bytes.
        int loggedBodyBytes = 1'024;
    };
    static const Limits& limits();

    static inline const QString kGravityTokenPrefix = QStringLiteral("gravity_terminal_token_");
    static inline const QString kCustomLabelsKey = QStringLiteral("custom_labels_json");

    DataLastSynced();
    ~DataLastSynced();
    DataLastSynced(const DataLastSynced&) = delete;
    DataLastSynced& operator=(const DataLastSynced&) = delete;

    // One entry per failure of the running download; the download stamps only when it is empty.
    static QStringList& lastSyncFailures();

    // The recorded sync time, or an empty text when a full download is due (nothing recorded,
    // or a time recorded over an empty catalogue, which is then forgotten).
    QCoro::Task<QString> checkLastSync();
    // The first-time download: counts 22 tables, fetches what is missing (all at once), writes
    // the answers in a fixed order, runs the settings steps and stamps the start time when no
    // failure was recorded. A failure to open, count, relink roles or stamp ends it with an entry.
    QCoro::Task<void> getDataToLocalDB();
    // The incremental sync: asks for what changed since `lastSync` (less kSinceMargin) and for
    // the small whole lists, writes them family by family and records its start time when no
    // failure was recorded. A failure to open the database or record the time is an entry.
    QCoro::Task<void> updateDataToLocalDB(QString lastSync);

    // ---- incremental sync ----
    // One request of a group handed to `_bounded`.
    struct DeltaRequest {
        QString url;
        HttpHeaders headers;
    };
    struct DeltaLimits {
        std::chrono::milliseconds request{90'000};
        std::chrono::milliseconds image{10'000};
        // Product details and pictures in flight at once: no more than the connections HTTP
        // opens to one host (six), so every request's limit runs while it is really on the wire.
        int detailsAtOnce = 6;
        int imagesAtOnce = 6;
        // Product requests of the product pull in flight at once.
        int pulledProductsAtOnce = 8;
    };
    static const DeltaLimits& deltaLimits();
    // Tests and benchmarks set other bounds; a platform reset restores these.
    static void setDeltaLimits(const DeltaLimits& limits);
    // Asked for from the recorded time less this, so a till whose clock runs ahead of the
    // backend's misses no change; the writes are idempotent.
    static constexpr qint64 kSinceMarginSeconds = 600;
    // The 25 fetch names in request order.
    static const QStringList& deltaFetchNames();

    // Runs the requests, at most `atOnce` in flight, each limited to 90 s from its own start.
    // One answer per request, in order: the backend's, or the substitute (body "{}", 408 after
    // the limit, 599 after any other failure) with its failure entry. Error statuses are entries
    // too (401 also ends the session), as in the first download.
    QCoro::Task<QList<SyncAnswer>> _bounded(QStringList names, QList<DeltaRequest> requests,
                                            int atOnce);
    // The picture under `base` as Base64 text: the name is one path segment of that host, and
    // only a 200 answer that decodes as an image counts; no name gives the default picture.
    // The empty text on any failure; never fails.
    static QCoro::Task<QString> _fetchImageBase64(std::optional<QString> name, QString base);
    static QCoro::Task<QStringList> fetchImagesBase64(QList<std::optional<QString>> names,
                                                      QString base);

    // ---- product pull ----
    // The products changed since the recorded sync (less kSinceMarginSeconds): the change list,
    // then each product's details (at most pulledProductsAtOnce in flight, `request` each), each
    // product with all its product variations, their variations and its modifier links, then
    // the floor-plan exchange and the quick-service and surcharge settings. Runs in the
    // catalogue syncs' turn. Fails when the list cannot be had or read, or when one product
    // request gets no answer: then nothing is stored. A product that cannot be read or stored
    // is left where it stands; the next goes on.
    QCoro::Task<DbResult<DbNothing>> syncProducts();
    // One product of the pull: its row (the warranty only on insert), every product variation
    // (its creation time only on insert) with its variations, and its modifier links.
    QCoro::Task<DbResult<DbNothing>> _storePulledProduct(QJsonObject product);

    static bool rolePermissionsAreAuthoritative(const QJsonValue& decoded);
    static std::optional<QList<qint64>> roleIdsForUser(const QJsonValue& user);
    // The business's tax mode, its country and its destination-tax matrix (status 200 only).
    QCoro::Task<void> _syncDestinationTax(QByteArray body, int status);
    // The group prices and brands, from the two answers' bodies (first download and delta).
    QCoro::Task<void> writeGroupPrices(QByteArray body);
    QCoro::Task<void> writeBrands(QByteArray body);

    // ---- request helpers ----
    QCoro::Task<SyncAnswer> _syncGet(QString label, QString url, HttpHeaders headers,
                                     std::chrono::milliseconds timeout);
    QCoro::Task<SyncAnswer> _syncGetPaged(QString label, QString url, HttpHeaders headers,
                                          int perPage);
    // The rows kept for `label` (taken), else the answer's `data` list, else none.
    QList<QJsonValue> _rowsOf(const QString& label, const SyncAnswer& answer);
    QCoro::Task<void> _storeWhole(MasterTable table, QString label, SyncAnswer answer,
                                  qint64 businessId);
    static std::optional<qint64> _asInt(const QJsonValue& value);
    // Whether the first row of a count query says the table is empty.
    static bool countIsEmpty(const DbResult<DbRows>& counted);

    // ---- record upsert and table refresh ----
    QCoro::Task<DbResult<DbNothing>> _upsertRecord(QVariant id, DbStatement insert, QString table,
                                                   DbStatement update);
    QCoro::Task<void> refreshTables();

    // ---- floor-plan exchange ----
    QCoro::Task<void> syncFloorPlansFromServer();
    QCoro::Task<void> pushLocalFloorPlansToServer();

    // ---- settings syncs ----
    QCoro::Task<void> _syncSurchargeSettings(QString token);
    // A network or decoding failure comes back as a failure.
    QCoro::Task<DbResult<DbNothing>> _syncQsrSettings(QString token);
    QCoro::Task<DbResult<DbNothing>> _syncPosMenus(QString token, std::optional<QString> since);
    QCoro::Task<void> _setTillLocationIfUnset(PreferenceStore& preferences, qint64 businessId);
    // Replaces the product's modifier-set links in one transaction; an empty list keeps them.
    QCoro::Task<DbResult<DbNothing>> _syncProductModifiers(QJsonObject product);

    LocalDB& db() { return m_db; }

    // The request's Authorization value when the run began, and whether the company and session
    // are still the ones it began with.
    QString runToken() const { return m_runToken; }
    bool stillSameCompany() const;
    // The log form of a body: at most Limits::loggedBodyBytes.
    static QString loggedBody(const QByteArray& body);
    // The connector base of the books backend ("…/connector/api/").
    static QString baseUrl();

    struct Run;
    struct DeltaRun;

private:
    QCoro::Task<void> deltaInTurn(QString lastSync);
    QCoro::Task<DbResult<DbNothing>> productsInTurn();
    QCoro::Task<void> writeDelta(DeltaRun& run);
    QCoro::Task<void> downloadGroupPricesAndBrands(qint64 bid, QString token);
    QCoro::Task<void> downloadInTurn();
    QCoro::Task<DbResult<DbNothing>> writeFetched(Run& run);
    QCoro::Task<void> writeGravity(QByteArray body, qint64 bid);
    QCoro::Task<void> writeBusiness(QByteArray body, qint64 bid);
    QCoro::Task<void> writeLocations(QByteArray body, qint64 bid);
    QCoro::Task<DbResult<DbNothing>> writeUsers(QByteArray body, qint64 bid);

    LocalDB m_db;
    QHash<QString, QList<QJsonValue>> m_pagedRows;
    QHash<QString, qint64> m_serverTotals;
    qint64 m_runBid = 0;
    QString m_runToken;
};

// The text form a text-or-empty column receives: null gives the empty text, a text is kept as
// it is (quotes included).
QString _esc(const QJsonValue& value);

// What a flag column receives: 1, 0, or SQL NULL (a null QVariant) for null, "" and "null".
QVariant _intOrNull(const QJsonValue& value);

// Holds the turn of the catalogue syncs: at most one runs; later ones wait in order.
class CatalogueSyncTurn {
public:
    // Completes when this caller's turn has come.
    static QCoro::Task<void> take();
    // Ends the turn; the next waiter starts.
    static void release();
    static bool busy();
    static int waiting();
};
