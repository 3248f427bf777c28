#pragma once

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

// The last answers of the back-office lists and statements, so a screen paints at once and then
// fetches. Kept in memory for the sign-in and in one file per company and user, so a restarted
// program paints before the backend answers. An entry is used only for a view whose signature
// (its search, dates, sort and filters) equals the one it was put with.
class ListCache {
public:
    // Whose cache it is: company, user and rights. Another identity never sees these entries.
    struct Identity {
        qint64 businessId = 0;
        qint64 userId = 0;
        QString key; // "<bid>|<uid>|<hash of admin flag and rights>"

        // From the session's preferences; none without a business and a user above 0.
        static std::optional<Identity> current();
        // "lc_<bid>_<uid>.json"
        QString fileName() const;
        // 64-bit FNV-1a over the UTF-8 bytes, as signed lower-case hex ("-73e8…" when negative).
        static QString fnv1a(const QString& text);

        friend bool operator==(const Identity& a, const Identity& b) { return a.key == b.key; }
    };

    // The cached list or map for the key when its signature equals `signature`; plain lookups.
    static std::optional<QJsonArray> get(const QString& key, const QString& signature);
    static std::optional<QJsonObject> getMap(const QString& key, const QString& signature);
    static void put(const QString& key, const QString& signature, const QJsonArray& data);
    static void put(const QString& key, const QString& signature, const QJsonObject& data);
    // An entry with that signature was put during this run (not restored from the file).
    static bool isFresh(const QString& key, const QString& signature);
    static void invalidate(const QString& key);

    // Loads this identity's file once per sign-in; later calls wait for that same load.
    static QCoro::Task<void> restore();
    // Entering or leaving a client's books: memory and screen memory empty, the file stays.
    static void clear();
    // Sign-out: everything goes, every cache file included.
    static QCoro::Task<void> forget();

    // An identity is known and no client business is being acted for.
    static bool persisting();
    // Hangs clear() on every change of the acting client business; called once at start-up and
    // again by any use after a reset.
    static void followFirmContext();

    // Seams for tests and benchmarks.
    static void setWriteDelay(std::chrono::milliseconds delay);
    static void setFolder(const QString& folder); // empty: <support>/list_cache
    static QString folder();
    // True while a file write is pending or running.
    static bool writeBusy();
    // How long the worker's last jobs took, in microseconds (for the benchmark).
    struct WorkerTimes {
        qint64 encodeUs = 0; // encoding the changed entries of a write
        qint64 fileUs = 0;   // composing and writing the file
        qint64 decodeUs = 0; // reading and decoding the file at restore
    };
    static WorkerTimes workerTimes();

    static constexpr qsizetype kEntryLimit = 1'500'000;
    static constexpr qsizetype kFileLimit = 8'000'000;
    static constexpr qint64 kMaxAgeMs = 7LL * 24 * 3600 * 1000;
};

// Signatures several screens share. A missing value is written as null.
struct InvoiceListSigArgs {
    QString query;
    std::optional<QString> startDate;
    std::optional<QString> endDate;
    std::optional<QString> sortField;
    bool sortAsc = false;
    int perPage = 100;
};
QString invoiceListSig(const InvoiceListSigArgs& args = {});

QString purchaseListSig(const QString& status = QStringLiteral("all"),
                        const QString& period = QStringLiteral("all"));

struct AccountingViewSigArgs {
    qint64 glAccountId = 0;
    int glWindow = 2000;
    QString glSearch;
    QString compare = QStringLiteral("none");
};
QString accountingViewSig(const QString& viewName, const QDate& start, const QDate& end,
                          const AccountingViewSigArgs& args = {});

// The invoice list without quotations and suspended sales; the invoice list caches only these.
QJsonArray visibleInvoiceRows(const QJsonArray& rows);
// The bank feeds without disconnected ones.
QJsonArray liveBankFeeds(const QJsonArray& feeds);

// Fetches the invoice and purchase lists' default views into the cache unless they are fresh.
QCoro::Task<void> warmUpListCaches();
