#pragma once

#include "functions/gravity_settings.h"
#include "services/late_card_verdict.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <chrono>

class QVBoxLayout;
class KitButton;

// Follows a card transaction started on a Gravity Payments terminal: asks the gateway for it at
// once and every 20 s, and closes with true when it is approved (in full or in part) and false
// when it is declined. A 404 means the gateway does not know it yet. After 120 s without a
// verdict the cashier may close it with false; a dialog closed without a verdict leaves the
// request to LateCardVerdict, so a late approval is still seen.
class GravityPaymentStatus : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval{20};
    static constexpr std::chrono::seconds kStuckAfter{120};
    static constexpr std::chrono::seconds kVerdictShown{3};
    static inline const QString kStoredKey = QStringLiteral("Gravity_payment_data");
    static inline const QString kErrorText = QStringLiteral("Error Occurred! Please Try Again..");
    static inline const QString kStuckCloseLabel =
        QStringLiteral("Close — Check Terminal Before Charging Again");

    explicit GravityPaymentStatus(GravityPayInputs inputs, QWidget* parent = nullptr);
    ~GravityPaymentStatus() override;

    // Shows the dialog over the window holding `context`; true when approved.
    static QCoro::Task<bool> open(QWidget* context, GravityPayInputs inputs);
    // The dialog frame around a new status.
    static QWidget* frame(GravityPayInputs inputs);

    // One look at the transaction.
    QCoro::Task<void> checkGravityPayStatus();

    QString resultMessage() const { return m_resultMessage; }
    QString errorText() const { return m_errorText; }
    bool stuckCloseOffered() const { return m_stuckOffered; }
    // The button on show that closes without a verdict ("Try Again" or the stuck close), if any.
    KitButton* closeButton() const { return m_closeButton; }

    // What a gateway answer says of the transaction.
    static LateCardAnswer verdictOf(const QJsonObject& answer, const GravityPayInputs& inputs);

signals:
    void closedWith(bool approved);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void begin();
    void stopTimers();
    void schedulePoll();
    void rebuild();
    void closeWithoutVerdict();
    void finish(bool approved);
    static QCoro::Task<void> pollOnce(QPointer<GravityPaymentStatus> self);

    GravityPayInputs m_in;
    QString m_resultMessage;
    QString m_errorText;
    bool m_started = false;
    bool m_stuckOffered = false;
    bool m_closing = false;
    int m_pollTimer = 0;
    int m_stuckTimer = 0;
    QVBoxLayout* m_body = nullptr;
    KitButton* m_closeButton = nullptr;
};
