#pragma once

#include "dialog/global_pay_link.h"
#include "functions/terminal_frames.h"
#include "services/pay_stopwatch.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

// What the caller hands the LAN payment dialog; fixed for its life.
struct GlobalPayInputs {
    bool isReturn = false;
    QString symbol;
    QString ipAddress;
    QString port;
    QString ecrId;
    QString requestId;
    QString amount; // decimal text, two decimals
    QString transactionType;
    bool isSplitLeg = false;
};

// Everything the LAN payment dialog decides: the exchange with the terminal over a borrowed link
// connection (ACK guard, silent reconnects, BUSY and READY, the silence cap), the verdicts and
// the stored card result, the recovery of a lost answer and the cashier's cancel. The widget
// (GlobalPaymentStatus) only draws it and forwards its buttons. Timers run on the platform clock.
//
// It closes (closed()) with true when the card was approved and stored, false otherwise, or the
// text "cancel_sale".
// A wait for the terminal's READY after an ACK: woken by the idle report or by the time limit.
struct IdleWait {
    bool done = false;
    std::coroutine_handle<> handle;
};
// Holds a plain pointer: the waiting coroutine keeps the wait alive in a local of its own.
struct IdleAwaiter {
    IdleWait* wait;
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { wait->handle = h; }
    void await_resume() const noexcept {}
};
void wakeIdleWait(const std::shared_ptr<IdleWait>& wait);

class GlobalPaymentStatusState final : public QObject {
    Q_OBJECT
public:
    using Fields = QList<QPair<QString, QVariant>>;

    static constexpr std::chrono::milliseconds kAckGuard{4'000};
    static constexpr std::chrono::milliseconds kReconnectPause{1'500};
    static constexpr std::chrono::milliseconds kAuthCap{120'000};
    static constexpr std::chrono::milliseconds kLateGrace{30'000};
    static constexpr std::chrono::milliseconds kBusyWait{30'000};
    static constexpr std::chrono::milliseconds kIdleWait{800};
    static constexpr std::chrono::milliseconds kCancelConfirm{12'000};
    static constexpr std::chrono::milliseconds kCancelDrainCap{3'000};
    static constexpr std::chrono::milliseconds kForceCloseAfterAck{90'000};
    static constexpr std::chrono::milliseconds kForceCloseHolding{45'000};
    static constexpr std::chrono::milliseconds kForceCloseAfterCancel{3'000};
    static constexpr std::chrono::milliseconds kApprovedClose{250};
    static constexpr std::chrono::milliseconds kRecoveredClose{2'600};
    static constexpr int kMaxBusyWaits = 3;
    static constexpr int kMaxSilentReconnects = 2;
    static constexpr int kMaxAckResends = 3;
    static constexpr qint64 kReceiptProbeSeconds = 604'800;
    // Received text that has not formed a frame may not grow past this.
    static constexpr qsizetype kMaxReceiveBuffer = 4 * 1024 * 1024;

    static inline const QString kUnsupportedKey =
        QStringLiteral("gp_predefined_receipt_unsupported");
    static inline const QString kProbedAtKey = QStringLiteral("gp_predefined_receipt_probed_at");
    static inline const QString kPaymentDataKey = QStringLiteral("Global_payment_data");
    static inline const QString kPrintDataKey = QStringLiteral("Global_print_data");

    static const QString kRefusedText;
    static const QString kNoAckText;
    static const QString kConnectionLostText;
    static const QString kNoClearResponseText;
    static const QString kBusyText;
    static const QString kDuplicateText;
    static const QString kNotChargedText;
    static const QString kUndecidedText;

    // The connector defaults to the product's link.
    explicit GlobalPaymentStatusState(GlobalPayInputs inputs,
                                      std::unique_ptr<GlobalPayConnector> connector = nullptr,
                                      QObject* parent = nullptr);
    ~GlobalPaymentStatusState() override;

    // The dialog's start: currency, outbox recovery, watchdog, then the sale (or refund).
    void start();
    // The dialog's end when it leaves the screen: alarm off, forced-close timer off, ticker off,
    // and the exchange ended. No step runs after it. With `deleteAfter` the state deletes itself
    // once the terminal is released.
    void dispose(bool deleteAfter = false);

    // The buttons.
    void userCancelSale();
    void forceCloseStuckSale();
    QCoro::Task<void> retryPayment();
    QCoro::Task<void> replayForVerdict();
    QCoro::Task<void> verifyOnTerminal();
    void closeKeepOrder();
    QCoro::Task<void> finishCancelSale();

    // A sale attempt; also the target of reconnects and retries.
    QCoro::Task<void> payFunction();
    // A refund attempt; also the target of the refund's reconnects and re-sends.
    QCoro::Task<void> returnFunction();
    // The refund request of the running attempt (with the receipt field while the terminal takes it).
    QString buildRefundPayload(bool withReceiptField) const;
    // One decoded frame of a refund exchange.
    void handleReturnFrame(const QJsonObject& frame);

    // Process-wide: whether the requests carry "preDefinedReceipt"; forget the remembered probe.
    static bool sendPreDefinedReceipt();
    static void resetReceiptProbe();

    // Wire texts (frames, without STX/ETX: see terminal_frames::frame).
    static QString saleRequestJson(const QString& ecrId, const QString& requestId,
                                   const QString& amount, bool withReceiptField);
    // The refund request: its own spacing (a blank after the colons of "message", "data",
    // "command", "EcrId", "params" and "transaction"), the request id as the caller gave it.
    static QString refundRequestJson(const QString& ecrId, const QString& requestId,
                                     const QString& clerkId, const QString& amount,
                                     const QString& invoiceNbr, bool withReceiptField);
    // The void of a sale: one member per line, a line feed after every brace (no leading one).
    static QString voidRequestJson(const QString& ecrId, const QString& requestId,
                                   const QString& clerkId, const QString& tranNo);
    // The clerk of a terminal request: the selected waiter, else the signed-in user, else "0".
    static QString clerkIdText();
    static QString ackJson();
    static QString cancelJson(const QString& ecrId, const QString& requestId);

    // The stored card result of a terminal answer, both in key order.
    static QString paymentDataJson(const QJsonObject& frame, const QString& requestId);
    static QString printDataJson(const QJsonObject& frame, const QString& currency);
    // Reads a path of a JSON value; missing steps, none and "null" give the empty text.
    static QString dig(const QJsonObject& root, const QStringList& path);
    static QString normalizeAmount(const QString& value);

    const GlobalPayInputs& inputs() const { return m_in; }
    QString cleanRequestId() const { return m_requestId; }
    QString clerkId() const { return m_clerkId; }
    QString refundAmount() const { return m_refundAmount; }
    QString invoiceNbr() const { return m_invoiceNbr; }
    QString resultMsg() const { return m_resultMsg; }
    QString message() const { return m_message; }
    bool declined() const { return m_declined; }
    QString declineText() const { return m_declineText; }
    bool outcomeInDoubt() const { return m_outcomeInDoubt; }
    bool verifying() const { return m_verifying; }
    bool safeRetryHidden() const { return m_safeRetryHidden; }
    bool recoveredCharge() const { return m_recoveredCharge; }
    bool cancelRequested() const { return m_cancelRequested; }
    bool terminalHolding() const { return m_terminalHolding; }
    bool forceCloseOffered() const { return m_forceCloseOffered; }
    bool acked() const { return m_acked; }
    bool handled() const { return m_handled; }
    bool dialogClosed() const { return m_dialogClosed; }
    QString recoveryNote() const { return m_recoveryNote; }
    int waitSeconds() const { return m_waitSeconds; }
    bool lateGraceRunning() const { return m_lateGraceTimer != 0; }
    QString currency() const { return m_currency; }
    QString idleSource() const { return m_idleSource.value_or(QString()); }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    int busyAttempts() const { return m_busyAttempts; }
    bool hasClosed() const { return m_closedValue.isValid(); }
    QVariant closedValue() const { return m_closedValue; }

    // A shown condition without any exchange, for drawing samples (the dialog gallery).
    struct Sample {
        bool acked = false;
        int waitSeconds = 0;
        bool outcomeInDoubt = false;
        QString message;
    };
    void presentSample(const Sample& sample);

    // The waiting texts of the status view.
    QString waitGuidance() const;
    QString waitElapsedLabel() const;
    static QString elapsedLabel(int seconds);

signals:
    // Something shown changed.
    void changed();
    // The dialog closes with this value.
    void closed(const QVariant& value);

private:
    bool isOpen() const { return !m_dialogClosed && !m_disposed; }
    bool mounted() const { return !m_disposed; }
    void redraw();
    void debug(const QString& event, const Fields& extra = {});
    int arm(std::chrono::milliseconds after, std::function<void()> fn);
    void disarm(int& timer);
    void mark(const QString& step);

    // The exchange.
    QCoro::Task<void> loadReceiptProbe();
    QCoro::Task<void> connectAndSend();
    bool retrySilentlyBeforeRefusedError();
    void startAckGuard();
    void onAckGuardFired();
    void onTerminalAck();
    void touchAuthCap();
    void onSocketError(const QString& error);
    void onChunk(const QString& chunk);
    void logChunk(const QString& chunk);
    static QString previewChunk(const QString& text);
    void noteInboundFrame();
    void handlePayFrame(const QJsonObject& frame);
    void onReturnAnswer(const QJsonObject& frame);
    bool handleIdleOrPing(const QString& response);
    void refundLostInDoubt();
    bool isStaleExchange(const QJsonObject& frame, bool hasCmdResult) const;
    void handleTerminalError(const QString& text);
    void failWithTimeout(const QString& text, bool keepListening = false);
    void waitForReadyAfterBusy();
    void resendOnReady();
    void sendBareAck();
    QCoro::Task<void> sendAckAndAwaitReady();
    void completeIdleWait(const QString& source);
    QCoro::Task<void> rememberReceiptUnsupported();
    QCoro::Task<void> resendWithoutReceipt();
    QCoro::Task<void> disposeTerminalSession();
    QCoro::Task<void> releaseAfterDispose();
    void detachTerminalListeners();
    void cancelSaleTimers();
    void cancelLivenessProbe();
    QCoro::Task<void> finishWithResult(bool approved);
    void startWaitTicker();
    void stopWaitTicker();
    void onWaitTick();
    void setRecoveryNote(const QString& text);
    void alertNonApproval(bool printReceipt);
    void endWatchdog(const QString& outcome);
    void closeWith(const QVariant& value);
    void listenToLink();
    QCoro::Task<void> reconnectLater();
    QCoro::Task<void> resendAfterNoAck();
    QCoro::Task<void> runAttempt();
    void onCancelConfirmTimeout();
    QJsonObject verifiedFrame(const QString& amount) const;
    static QJsonObject recoveredFrame(const QJsonObject& duplicate, const QString& ref);

    // The verdicts.
    void onSaleAnswer(const QJsonObject& frame);
    bool isReceiptRejection(const QJsonObject& data) const;
    void classifySuccess(const QJsonObject& frame, const QString& hostText);
    static bool hostApprovedInsideFailure(const QJsonObject& frame, const QString& hostText);
    QCoro::Task<void> hostApprovedInFailure(QJsonObject frame, QString hostText);
    QCoro::Task<void> runSaveAndRefresh(QString verdict, QJsonObject frame);
    QCoro::Task<void> saveAndRefresh(QString verdict, QJsonObject frame);
    QCoro::Task<void> storeCardData(QJsonObject frame);
    void showDeclined(const QJsonObject& frame);

    // Recovery and cancel.
    QCoro::Task<void> onLateGraceExpired();
    void onLinkStateChanged(TerminalLinkState state);
    QCoro::Task<void> onLinkProvenDead(QString why);
    QCoro::Task<void> finishCancelledAfterLinkLoss();
    bool maybeHandleDuplicate(const QJsonObject& frame);
    QCoro::Task<void> decideDuplicate(QJsonObject frame);
    void noteTerminalStillHolding();
    void armForceClose(std::chrono::milliseconds after);
    bool handleCancelFrame(const QJsonObject& frame);
    QCoro::Task<void> finishCancelAfterAck();
    void armCancelDrainCap();

    GlobalPayInputs m_in;
    QString m_requestId;
    QString m_flowLabel;
    std::unique_ptr<GlobalPayConnector> m_link;
    PayStopwatch m_stopwatch;

    QString m_resultMsg;
    QString m_message;
    bool m_declined = false;
    QString m_declineText;
    bool m_outcomeInDoubt = false;
    bool m_verifying = false;
    bool m_safeRetryHidden = false;
    QString m_recoveryNote;
    bool m_handled = false;
    bool m_dialogClosed = false;
    bool m_disposed = false;
    bool m_acked = false;
    bool m_ackSent = false;
    bool m_alreadyClosed = false;
    bool m_cancelRequested = false;
    bool m_terminalHolding = false;
    bool m_forceCloseOffered = false;
    bool m_awaitingReadyAfterBusy = false;
    int m_busyAttempts = 0;
    int m_reconnectAttempts = 0;
    bool m_alertRaised = false;
    bool m_recoveredCharge = false;
    bool m_linkLossHandled = false;
    bool m_autoReplayDone = false;
    bool m_approvalLikeSeen = false;
    int m_chunkCount = 0;
    QString m_lastChunk;
    std::unique_ptr<TerminalFrameSplitter> m_payBuffer;
    std::unique_ptr<TerminalFrameSplitter> m_returnBuffer;
    QString m_clerkId;
    QString m_refundAmount;
    QString m_invoiceNbr;
    std::optional<QString> m_idleSource;
    std::shared_ptr<IdleWait> m_idleWaiter;
    bool m_inTransaction = false;
    bool m_deleteWhenReleased = false;
    bool m_probeMarks = false;
    std::optional<qint64> m_waitStartedAt;
    int m_waitSeconds = 0;
    int m_waitTicker = 0;
    int m_ackGuardTimer = 0;
    int m_authCapTimer = 0;
    int m_lateGraceTimer = 0;
    int m_busyWaitTimer = 0;
    int m_cancelConfirmTimer = 0;
    int m_cancelDrainCapTimer = 0;
    int m_forceCloseTimer = 0;
    QString m_currency;
    QVariant m_closedValue;
};
