#pragma once

#include "dialog/status_buttons.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class KitButton;
class QVBoxLayout;

// What the caller of a started Moneris request hands the status dialog.
struct MonerisPayInputs {
    bool isRefund = false;
    QString currencySymbol;
    QString pollUrl;
    QString dataId;
    QString amount; // two decimals
    QString transactionType;
    QString kind; // empty for a sale; "Refund", "Independent Refund" or "Void"
    QString originalCard;
    QString receiptUrl;
};

// One answer examined for a verdict.
struct MonerisVerdict {
    QString source; // "server" or "cloud"
    QString code;
    QString status;
    bool approved = false;
    bool completed = false;
    OrderedJson answer;                  // as the source sent it
    OrderedJson receipt;
    std::optional<OrderedJson> response; // the receipt's first response
};

// The modal that follows an accepted Moneris request to its verdict: polls the books backend
// (and the request's cloud receipt) every 2 s, shows the terminal instructions, then the
// approved, declined, terminal-problem or cancelled outcome. It closes with true (approved and
// stored), false, "cancel_sale", "independent_refund" or "refund_instead".
class MonerisPaymentStatus : public QWidget {
    Q_OBJECT
public:
    enum class View { Status, Declined, Cancelled, Error };

    // What the dialog asks of the rest of the till, when set in place of the defaults: the decline
    // alarm (DeclineAlarm), and following a request the cashier stopped watching so a late
    // approval is not lost (LateCardVerdict).
    struct Hooks {
        std::function<void()> startAlarm;
        std::function<void()> stopAlarm;
        std::function<void(const QString& dataId, const QString& kind, const QString& amount)>
            followUnsettled;
    };
    static void setHooks(Hooks hooks);

    static inline const QString kTitle = QStringLiteral("Moneris Payment");
    static constexpr int kPollMs = 2000;
    static constexpr int kStuckMs = 120'000;
    static constexpr int kCloseDelayMs = 700;
    static constexpr int kFailuresShown = 10;

    explicit MonerisPaymentStatus(MonerisPayInputs inputs, QWidget* parent = nullptr);
    ~MonerisPaymentStatus() override;

    // Shows the dialog over the window of `context` (a tap outside does not close it) and
    // answers the value it closed with.
    static QCoro::Task<QVariant> open(QWidget* context, MonerisPayInputs inputs);

    // The verdict an answer carries, or none when it is still pending or has no receipt.
    static std::optional<MonerisVerdict> examine(const OrderedJson& answer, const QString& source);
    static QString guidanceFor(const QString& kind, const QString& iso);
    static bool isPendingCode(const QString& code);
    static bool isApprovedCode(const QString& code);
    static bool isCancelledCode(const QString& code);
    static bool isTerminalProblemCode(const QString& code);

    QString kind() const;
    View view() const;
    QString dataId() const { return m_dataId; }
    QString resultStatus() const { return m_resultStatus; }
    QString reason() const { return m_reason; }
    QString guidance() const { return m_guidance; }
    QString errorText() const { return m_errorText; }
    QString viewTitle() const { return m_viewTitle; }
    bool isStuck() const { return m_stuck; }
    bool terminalProblem() const { return m_terminalProblem; }
    bool hasClosed() const { return m_closedValue.isValid(); }
    QVariant closedValue() const { return m_closedValue; }
    // The shown buttons by label (null when not shown), and their labels in order.
    KitButton* button(const QString& label) const;
    QStringList buttonLabels() const;
    QStringList shownTexts() const;

    void requestCancel();
    QCoro::Task<void> retryPayment();

signals:
    void closedWith(const QVariant& value);

private:
    QCoro::Task<void> checkMonerisPayStatus();
    void schedulePoll();
    void cancelTimers();
    void armStuckTimer();
    void notePollFailure(const QString& text);
    void onVerdict(const MonerisVerdict& v);
    QCoro::Task<void> approve(MonerisVerdict v);
    void logCard(const QString& word, const std::optional<OrderedJson>& response);
    void logVerdictTiming(const OrderedJson& answer, const QString& label);
    void closeWith(const QVariant& value);
    void stopAlarm();
    void startAlarm();
    void followUnsettled();
    void rebuild();
    KitButton* addButton(QVBoxLayout* column, const QString& label, bool primary, bool destructive,
                         std::function<void()> action);

    MonerisPayInputs m_in;
    QString m_dataId;
    QString m_receiptUrl;
    qint64 m_startedAt = 0;
    int m_pollTimer = 0;
    int m_stuckTimer = 0;
    int m_pollFailures = 0;
    bool m_stuck = false;
    QString m_resultStatus;
    QString m_errorText;
    QString m_paymentData;
    bool m_closing = false;
    bool m_declined = false;
    bool m_cancelled = false;
    bool m_terminalProblem = false;
    QString m_reason;
    QString m_guidance;
    bool m_offerIndependentRefund = false;
    bool m_cancelRequested = false;
    QString m_cancelHint;
    QString m_viewTitle;
    QVariant m_closedValue;
    StatusButtons m_buttons;
    QStringList m_texts;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
};
