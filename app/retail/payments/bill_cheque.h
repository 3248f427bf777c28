#pragma once

// The cheque of a recorded bill payment: where it stands (to be printed, numbered, printed,
// reprinted) and printing it, or printing it again, on cheque stock through the PDF viewer. The
// books number and record the cheque; these only send the request and draw what comes back.

#include "retail/print/cheque_setup.h"
#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class RButton;

namespace bill_cheque {

inline const QString kViewerFailed = QStringLiteral("Numbered, but the PDF viewer did not open.");
inline const QString kNotPrinted = QStringLiteral("The cheque was not printed.");

// The payment record's `cheque` when it is an object.
std::optional<QJsonObject> chequeOf(const QJsonObject& payment);
// It has a print date.
bool chequePrinted(const std::optional<QJsonObject>& cheque);
// "Cheque 1042 · printed Mar 5, 2026 by A · reprinted 1 time, last Mar 9, 2026 by B."
QString chequeStatus(const QJsonObject& cheque);
// False only when the record says the cheque cannot be printed from here.
bool canPrint(const QJsonObject& cheque);

// What the actions need of the page they run on.
struct Host {
    QPointer<QWidget> page;
    qint64 paymentId = 0;
    QJsonObject cheque;
    std::function<void(bool)> setBusy;
    std::function<void()> reload;
};

// Asks the number (proposing the cheque's own or the account's next), the stock, then prints.
QCoro::Task<void> printCheque(Host host);
// Confirms, asks the stock, then prints again under the same number.
QCoro::Task<void> reprintCheque(Host host);
// Draws the answer of a print call on `stock`, opens it and reports; reloads after a print.
QCoro::Task<void> openCheques(Host host, RetailResult<QJsonObject> result, ChequeStock stock,
                              QString title);

} // namespace bill_cheque

// Puts the panel into the payment receipt page's actions card.
void installBillChequeSection();

// The cheque's status line and its one button ("Print Cheque…" or "Reprint Cheque"), for the
// receipt page to embed. Shows nothing for a payment without a cheque.
class BillChequePanel : public QWidget {
    Q_OBJECT
public:
    // `reload` loads the payment again after a print; `setBusy` tells the page an action runs.
    // An action lives as long as `owner` (the page, which may paint a new panel meanwhile);
    // none: as long as the panel.
    BillChequePanel(std::function<void()> reload, std::function<void(bool)> setBusy,
                    QWidget* owner = nullptr, QWidget* parent = nullptr);

    void setPayment(qint64 paymentId, const QJsonObject& payment);
    // The page's busy flag: the button is disabled while it is set.
    void setBusy(bool busy);

    QLabel* statusLabel() const { return m_status; }
    RButton* button() const { return m_button; }

private:
    void run();

    qint64 m_paymentId = 0;
    std::optional<QJsonObject> m_cheque;
    std::function<void()> m_reload;
    std::function<void(bool)> m_setBusy;
    QPointer<QWidget> m_owner;
    QLabel* m_status = nullptr;
    RButton* m_button = nullptr;
};
