#pragma once

#include "database_helper/db_result.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What a payment path knows of an approved charge besides its amount and request id.
struct OutboxApproval {
    // None: taken from the stored `Global_payment_data` / `Global_print_data`. An empty text is
    // stored as it is.
    std::optional<QString> cardJson;
    bool isSplitLeg = false;
    std::optional<QString> printJson;
    QString provider = QStringLiteral("Global");
};

// The durable record of approved card charges whose sale is not recorded yet: one SQLite file
// per machine in the support folder, apart from the company files, written on a connection of
// its own off the UI thread. A row is committed (WAL, synchronous FULL) before recordApproved
// returns, so a charge taken survives a crash right after the approval.
class PaymentOutbox {
public:
    static inline const QString kFileName = QStringLiteral("payment_outbox.sqlite");

    static inline const QString kApprovedUnrecorded = QStringLiteral("approved_unrecorded");
    static inline const QString kRecorded = QStringLiteral("recorded");
    static inline const QString kRecoveredOnline = QStringLiteral("recovered_online");
    static inline const QString kRecoveredOffline = QStringLiteral("recovered_offline");
    // Held with its order: not replayed until the order is paid or voided.
    static inline const QString kHeld = QStringLiteral("held");
    // Voided on the terminal: never replayed.
    static inline const QString kVoided = QStringLiteral("voided");

    // Keys with which a paying screen brackets a recording.
    static inline const QString kPaymentInProgressKey = QStringLiteral("payment_in_progress");
    static inline const QString kPaymentInvoiceRefKey = QStringLiteral("payment_invoice_ref");
    static inline const QString kPaymentStartedAtKey = QStringLiteral("payment_started_at");
    static inline const QString kActiveReqIdKey = QStringLiteral("outbox_active_reqid");

    static constexpr int kDiagnosticRowLimit = 500;

    // Set while a split payment is open: recovery replays nothing meanwhile.
    static bool splitInProgress;

    // Writes one "approved_unrecorded" row with the cart and the order's context; a refund
    // writes nothing. A failure is logged and the payment goes on without the row.
    static QCoro::Task<void> recordApproved(QString amount, bool refund, QString reqId,
                                            OutboxApproval data = OutboxApproval());
    // Settles every pending or held row of that request id as "recorded".
    static QCoro::Task<void> markRecorded(QString reqId);
    // Moves every pending row of the order with that invoice number to "held"; the row count.
    static QCoro::Task<int> markHeld(QString invoiceNo);
    // Voids a pending or held row of that request id; true when one was voided.
    static QCoro::Task<bool> markVoided(QString reqId);
    // Of these request ids, those whose rows are still held.
    static QCoro::Task<QStringList> heldRows(QStringList reqIds);
    // Rows still "approved_unrecorded" of the signed-in business (and rows without a business),
    // newest first. Empty on any failure.
    static QCoro::Task<DbRows> pending();
    // At most 500 rows, newest first, without the card and print data. Empty on any failure.
    static QCoro::Task<DbRows> diagnosticRows();

    // How long a charge is left to its live recording before the recovery takes it.
    static constexpr std::chrono::seconds kRecoveryAge{90};
    static constexpr std::chrono::seconds kRecoveryInterval{120};
    static constexpr std::chrono::seconds kCompactionDelay{180};
    static constexpr int kCompactionDays = 7;
    static constexpr int kVacuumThreshold = 500;
    static constexpr std::chrono::seconds kReplayLimit{20};

    // One recovery pass: every charge of the signed-in business still "approved_unrecorded"
    // after 90 s becomes a sale, posted or queued offline. A pass runs alone, pauses while a
    // split payment is open, and leaves the rows of the order still on the register alone.
    // Never fails its caller.
    static QCoro::Task<void> recoverPending();
    // A pass every 120 s from now on; a second call does nothing.
    static void startPeriodicRecovery();
    // Drops the replay data of rows settled more than 7 days ago; shrinks the file when 500 or
    // more were emptied and no payment is being recorded. Never fails its caller.
    static QCoro::Task<void> compact();

    // The sale the recovery records for one row ({"sells": [sale]}), under `saleKey`.
    static OrderedJson recoverySale(const DbRow& row, const OrderedJson& products,
                                    const QString& taxRateIds, const QString& saleKey);
    // The key a row's sale is recorded under: its order's number (else its request id); a
    // split leg's own, since the legs of one order are separate sales.
    static QString saleKeyOf(const DbRow& row);

    // One statement on the outbox file, on the outbox's own thread.
    struct StatementOutcome {
        DbRows rows;
        int changed = 0;
    };
    static QCoro::Task<DbResult<StatementOutcome>> statement(QString sql, QVariantList args);

    static QString filePath();
    // Local time as the outbox writes it: ISO-8601 without a zone, with fractional seconds.
    static QString timestamp();
    static QString timeText(const QDateTime& t);
};
