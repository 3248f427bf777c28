#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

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

    // Replays approved charges whose sale was never recorded. Never fails its caller.
    static QCoro::Task<void> recoverPending();

    static QString filePath();
    // Local time as the outbox writes it: ISO-8601 without a zone, with fractional seconds.
    static QString timestamp();
};
