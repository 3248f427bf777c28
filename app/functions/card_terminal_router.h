#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class QVBoxLayout;

// The extras of a Global Payments card charge that most callers leave as they are.
struct CardDialogExtras {
    // A partly approved cloud charge may offer to take the rest in cash (the kiosk says no).
    bool allowCashBalance = true;
    // The charge is one leg of a split payment.
    bool isSplitLeg = false;
};

// The dialog body a paying screen shows for a Global Payments charge. When shown it asks once
// whether the cloud path is on for this till and shows a spinner until the answer comes; then it
// opens the cloud dialog or the LAN dialog, and never swaps one that has started, so one charge
// never reaches both terminals. It closes with the value of the dialog it opened, unchanged.
class CardPaymentDialogSwitch : public QWidget {
    Q_OBJECT
public:
    enum class Choice { Undecided, Cloud, Lan };

    CardPaymentDialogSwitch(QString amount, QString ecrId, QString requestId, QString ipAddress,
                            bool isReturn, QString port, QString symbol, QString transactionType,
                            CardDialogExtras extras, QWidget* parent = nullptr);

    Choice choice() const { return m_choice; }
    // The dialog opened, or null while undecided.
    QWidget* opened() const { return m_opened; }

    QString amount() const { return m_amount; }
    QString ecrId() const { return m_ecrId; }
    QString requestId() const { return m_requestId; }
    QString ipAddress() const { return m_ipAddress; }
    bool isReturn() const { return m_isReturn; }
    QString port() const { return m_port; }
    QString symbol() const { return m_symbol; }
    QString transactionType() const { return m_transactionType; }
    CardDialogExtras extras() const { return m_extras; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> decide();
    void openChosen(bool cloud);

    QString m_amount;
    QString m_ecrId;
    QString m_requestId;
    QString m_ipAddress;
    bool m_isReturn = false;
    QString m_port;
    QString m_symbol;
    QString m_transactionType;
    CardDialogExtras m_extras;

    Choice m_choice = Choice::Undecided;
    bool m_asked = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_spinner = nullptr;
    QPointer<QWidget> m_opened;
};

// The entry point of the paying screens for a Global Payments card dialog.
class CardTerminalRouter {
public:
    // `amount` is two-decimal text (a refund may carry a leading "-"); the LAN terminal's
    // address, port and ECR id come from the till's bound `global_payment_setting` row.
    static CardPaymentDialogSwitch* paymentDialog(QString amount, QString ecrId, QString requestId,
                                                  QString ipAddress, bool isReturn, QString port,
                                                  QString symbol, QString transactionType,
                                                  CardDialogExtras extras = CardDialogExtras());
    // Shows the switch as a modal dialog over the window of `context` (only its dialog's own
    // buttons close it) and answers the value it closed with: true, false or "cancel_sale".
    static QCoro::Task<QVariant> show(QWidget* context, CardPaymentDialogSwitch* dialog);
};
