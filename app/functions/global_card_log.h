#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// One card attempt as the log keeps it: `id` when read from the file, the nineteen text keys of
// entryKeys() (empty when unknown), and `voidedTs` / `batchClosedAt` only when set.
using CardLogEntry = QVariantMap;
using CardLogEntries = QList<CardLogEntry>;

// The till's own record of every card attempt made on it, in `card_log.sqlite` in the support
// folder, apart from the sales so that it outlives whatever happens to a sale. Entries of the
// open batch are "live"; a batch close stamps them all and they become "archived". One
// connection on a thread of its own for the life of the process. No operation lets a failure
// reach its caller: each logs one line and answers its neutral value.
class GlobalCardLog {
public:
    static inline const QString kFileName = QStringLiteral("card_log.sqlite");
    static inline const QString kLegacyLiveKey = QStringLiteral("global_card_log");
    static inline const QString kLegacyArchiveKey = QStringLiteral("global_card_log_archive");
    // Each half of the log keeps at most this many entries.
    static constexpr int kKeepEntries = 2000;
    // Archived entries older than this go.
    static constexpr qint64 kArchivedMaxAgeSeconds = 259200;

    // The text keys of an entry, in order.
    static const QStringList& entryKeys();

    // Appends one entry for a card attempt and prunes. `response` is the terminal's reply, read
    // under "data" → "data" → host / payment / emv; any other shape leaves those values empty.
    static QCoro::Task<void> logAttempt(QString amount, bool approved, QString invoiceNo,
                                        bool isRefund, QVariantMap response,
                                        std::optional<QString> status = std::nullopt);
    // Appends one entry from a Moneris receipt (keys matched without regard to case), then prunes.
    static QCoro::Task<void> logMoneris(QString amount, QString invoiceNo, QVariantMap receipt,
                                        QString status, QString transactionType);
    // Appends an entry built by a card path of its own; `ts` is set to now when empty.
    static QCoro::Task<void> logEntry(CardLogEntry entry);

    // The open batch, newest first (`ts`, then `id`, descending).
    static QCoro::Task<CardLogEntries> all();
    // Closed batches, newest first.
    static QCoro::Task<CardLogEntries> archived();
    // The newest entry of the open batch.
    static QCoro::Task<std::optional<CardLogEntry>> last();
    // Counts and sums of the open batch (see the .cpp); entries logged before `since` are left
    // out of the sums but still counted in "total".
    static QCoro::Task<QVariantMap> totals(std::optional<QDateTime> since = std::nullopt);
    // Open-batch entries that were neither approved nor voided, newest first.
    static QCoro::Task<CardLogEntries> declined();

    // Opens the log at start-up, which runs the one-time move of the legacy preference lists.
    static QCoro::Task<void> warmUp();
    // Closes the card batch: stamps every live entry with now, then prunes.
    static QCoro::Task<void> clear();
    // Marks the open-batch sale that a terminal void reversed; true when one was marked.
    static QCoro::Task<bool> markVoided(QString amount, QString requestId, QString tranNo,
                                        QString responseId = QString());

    // `surchargeAmount` → `surcharge_amount`.
    static QString columnFor(const QString& key);
    // Text of a value: none and the text "null" give the empty text.
    static QString text(const QVariant& value);
    // The log's time form: local ISO-8601 without zone, with milliseconds.
    static QString timeText(const QDateTime& t);
    static QString filePath();
};
