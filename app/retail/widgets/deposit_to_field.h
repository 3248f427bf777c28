#pragma once

#include "retail/payments/payment_accounts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

// The drop-down in which a money form names the account money goes into ("Deposit To") or comes
// out of ("Payment Account"). The host keeps the chosen id and hands it back on every change.
class DepositToField : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<PaymentAccount> accounts;
        MoneyDirection direction = MoneyDirection::received;
        std::function<void(qint64)> onChanged;
        std::optional<qint64> value;
        bool enabled = true;
        bool labelAbove = false;
    };

    explicit DepositToField(Inputs inputs, QWidget* parent = nullptr);
    // New inputs from the host. The drop-down is made anew whenever its identity (the label and
    // the shown value) changes, so a value set by the form shows at once.
    void setInputs(Inputs inputs);

    static QString labelFor(MoneyDirection direction);
    QString label() const { return labelFor(m_in.direction); }
    // `value` when one of the accounts has it; none otherwise.
    std::optional<qint64> shownValue() const;
    // "deposit-to-" + label + "-" + the shown value ("null" when none).
    QString identity() const;
    QComboBox* box() const { return m_box; }
    QLabel* caption() const { return m_caption; }

private:
    void rebuild();

    Inputs m_in;
    QString m_identity;
    QComboBox* m_box = nullptr;
    QLabel* m_caption = nullptr;
};
