#pragma once

#include "functions/cloud_tenders.h"
#include "services/gp_cloud_result.h"
#include "services/pay_stopwatch.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class KitButton;
class QVBoxLayout;
class ResponsiveDialog;

// What the card dialog router hands the cloud payment dialog.
struct GlobalPayCloudInputs {
    QString symbol;
    // Two-decimal text without a sign.
    QString amount;
    // The till's reference of the sale: its invoice number on the relay and in the outbox.
    QString requestId;
    bool isReturn = false;
    // The payment method as the paying screen names it (credit, debit or empty).
    QString transactionType;
    bool isSplitLeg = false;
    // After a partial approval the balance may be taken in cash or left owing.
    bool allowCashBalance = true;
};

// Takes one card sale or refund through the cloud terminal relay: starts the command, follows
// it until the relay has a final verdict, and when money moved stores the card result (the four
// card-result preferences, the outbox row, the card log). A card approved only in part turns the
// dialog into a balance collector: further cards on the same terminal, cash, or the balance left
// owing, kept as the order's cloud tenders. It closes with true when the charge is approved (or
// the collection finished) and false otherwise; only its own buttons close it. A leg left
// without a verdict is handed to LateCardVerdict, so a late approval is still seen.
class GlobalPayCloudStatus : public QWidget {
    Q_OBJECT
public:
    enum class View { Waiting, Approved, Declined, Cancelled, Technical, StartFailed, Balance };

    static constexpr std::chrono::seconds kTick{1};
    static constexpr std::chrono::seconds kCancelOfferAfter{3};
    static constexpr std::chrono::seconds kLongWaitAfter{90};
    static constexpr std::chrono::milliseconds kApprovedShown{400};
    // A poll cycle never turns faster than this, whatever the relay does.
    static constexpr std::chrono::milliseconds kPollFloor{1000};
    static constexpr int kTroubleAfterEmptyPolls = 5;
    static constexpr int kWaitingShownFrom = 20;

    static inline const QString kCloudPaymentDataKey = QStringLiteral("GlobalCloud_payment_data");
    static inline const QString kCloudPrintDataKey = QStringLiteral("GlobalCloud_print_data");
    static inline const QString kPaymentDataKey = QStringLiteral("Global_payment_data");
    static inline const QString kPrintDataKey = QStringLiteral("Global_print_data");
    static inline const QString kVoidParamKey = QStringLiteral("voidParam");
    static inline const QString kProvider = QStringLiteral("GlobalCloud");

    static inline const QString kTroubleText = QStringLiteral(
        "Trouble reaching the server — still watching for the verdict. The payment is safe "
        "either way; it is recorded on the server, not on this till.");
    static inline const QString kLongWaitText = QStringLiteral(
        "This is taking longer than usual. You can close this and keep the order — if the card "
        "did go through, the sale is on the server and will be reconciled.");
    static inline const QString kCancelSaleLabel = QStringLiteral("Cancel — Card Not Tapped Yet");
    static inline const QString kCancelRefundLabel = QStringLiteral("Cancel this Refund");
    static inline const QString kPressRedXTitle = QStringLiteral("Press the red ✗ on the terminal");
    static inline const QString kNothingChargedText = QStringLiteral("No card has been charged.");
    static inline const QString kAbandonedCardNote = QStringLiteral(
        "Stopped waiting for that card. If it did go through it will show in the batch — check "
        "before taking the balance another way.");

    explicit GlobalPayCloudStatus(GlobalPayCloudInputs inputs, QWidget* parent = nullptr);
    ~GlobalPayCloudStatus() override;

    // The dialog's frame title: "Global Pay Refund" or "Global Pay Payment".
    static QString titleFor(bool isReturn);
    // The framed dialog around a new status.
    static ResponsiveDialog* frame(GlobalPayCloudInputs inputs);
    // Shows the dialog over the window of `context`; true when approved (or collected).
    static QCoro::Task<bool> open(QWidget* context, GlobalPayCloudInputs inputs);

    // The balance left after a further card approved `approvedCents`: a remainder of half a
    // cent or less counts as paid.
    static double balanceAfter(double balanceLeft, qint64 approvedCents);
    // The label of a tender line of the balance view.
    static QString tenderLabel(const OrderedJson& tender);

    // The balance view's buttons.
    void chargeBalance();
    QCoro::Task<void> takeCashBalance();
    void leaveBalanceDue();

    // What is on show, for tests and the gallery.
    View view() const;
    QStringList shownTexts() const { return m_texts; }
    QStringList buttonLabels() const { return m_buttons.keys(); }
    KitButton* button(const QString& label) const { return m_buttons.value(label); }
    bool collecting() const { return !m_tenders.empty(); }
    double balanceLeft() const { return m_balanceLeft; }
    const CloudTenders::List& tenders() const { return m_tenders; }
    int elapsedSeconds() const { return m_elapsed; }
    int leg() const { return m_leg; }
    bool ownsSplitFlag() const { return m_ownsSplitFlag; }

    // For the gallery: shows `result` as if the relay had answered it, without starting.
    void showForGallery(std::optional<GpCloudResult> result, bool sending, int elapsed,
                        const QString& startError = QString());

signals:
    void closedWith(bool approved);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> startSequence();
    QCoro::Task<void> resolveOriginal();
    QCoro::Task<void> startCharge();
    QCoro::Task<void> pollLoop();
    QCoro::Task<void> settle(GpCloudResult result);
    QCoro::Task<void> settleBalanceLeg(GpCloudResult result);
    QCoro::Task<void> finishCollecting();
    void startTimers();
    void scheduleTick();
    void cancelTimers();
    void beginCollecting(const GpCloudResult& result);
    void stopWaitingForBalanceCard();
    void closeDialog();
    void finish(bool value);
    void followLate(const QString& dvcId, const QString& invoiceNo, const QString& amount);
    bool hasFinalVerdict() const { return m_result && m_result->finished; }
    QString legInvoiceNo() const;
    void guardRoute();

    void rebuild();
    void buildWaiting();
    void buildVerdict(View v);
    void buildBalance();
    void addStatusPanel(const QString& title, const QString& icon,
                        std::function<QColor()> colour, bool spinner);
    void addDetails();
    void addMessage(const QString& text, bool small = false);
    void addLine(const QString& label, const QString& value,
                 std::function<QColor()> colour = nullptr);
    KitButton* addButton(const QString& label, std::function<void()> action, bool primary,
                         bool destructive, bool enabled = true);
    void addBranding();

    GlobalPayCloudInputs m_in;
    PayStopwatch m_watch;
    QString m_pollId;
    std::optional<GpCloudResult> m_result;
    bool m_sending = true;
    bool m_polling = false;
    bool m_settled = false;
    bool m_cancelOffered = false;
    bool m_cancelAsked = false;
    bool m_longWait = false;
    QString m_startError;
    bool m_startSent = false;
    qint64 m_startedAtMs = 0;
    int m_elapsed = 0;
    int m_pollFailures = 0;
    int m_generation = 0;
    int m_ticker = 0;
    int m_cancelTimer = 0;
    int m_longWaitTimer = 0;
    int m_leg = 1;
    QString m_chargeAmount;
    QString m_originalTrnId;
    QString m_sellInvoiceNo;
    std::optional<GpCloudResult> m_original;
    CloudTenders::List m_tenders;
    double m_balanceLeft = 0;
    bool m_legInFlight = false;
    QString m_balanceNote;
    bool m_ownsSplitFlag = false;

    bool m_started = false;
    bool m_done = false;
    QVBoxLayout* m_column = nullptr;
    QStringList m_texts;
    QMap<QString, KitButton*> m_buttons;
};
