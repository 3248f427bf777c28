#pragma once

// The receipt page of one recorded payment: the document it settled, a rail of figures and the
// actions (edit by three routes, void or delete, the deposit account). `openPaymentReceipt` is
// the way in from every screen.

#include "retail/payments/payment_receipt.h"
#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <functional>
#include <optional>

class QVBoxLayout;
class RetailNavState;

// Opens a payment's receipt page ("Receipt"). The payments screens install the real page; until
// they do, a plain page naming the payment is shown.
using PaymentReceiptOpener =
    std::function<void(QWidget* context, qint64 paymentId, RetailNavState* nav)>;

// Replaces the opener; an empty function brings back the plain page.
void setPaymentReceiptOpener(PaymentReceiptOpener opener);

// `nav` is the navigation state to drill into; none takes the one around `context`.
void openPaymentReceipt(QWidget* context, qint64 paymentId, RetailNavState* nav = nullptr);

// Installs `PaymentReceiptPage` as the opener (the payments module does it once).
void installPaymentReceiptPage();

// What the page asks of the books and of the user; `books()` talks to the backend and shows the
// real dialogs, tests answer from memory.
struct PaymentReceiptCalls {
    std::function<QCoro::Task<RetailResult<QJsonObject>>(qint64 id)> payment;
    std::function<QCoro::Task<RetailResult<QJsonArray>>(QString contactId)> openInvoices;
    std::function<QCoro::Task<RetailResult<bool>>(qint64 id)> voidRow;
    std::function<QCoro::Task<RetailResult<bool>>(QString id)> deleteRow;
    std::function<QCoro::Task<RetailResult<QJsonObject>>(qint64 id, qint64 accountId,
                                                         bool confirmDeposited)>
        changeDepositTo;
    // The books right (module payments) for `subTab`.`action`.
    std::function<QCoro::Task<bool>(QPointer<QWidget> page, QString subTab, QString action)>
        ensureRight;
    // Dialogs: "void", "delete" or empty; the account picked or none; OK on the deposited
    // question.
    std::function<QCoro::Task<QString>(QPointer<QWidget> page, QString title, QStringList lines)>
        askVoidOrDelete;
    std::function<QCoro::Task<std::optional<qint64>>(QPointer<QWidget> page, bool paidOut,
                                                     std::optional<qint64> current)>
        pickAccount;
    std::function<QCoro::Task<bool>(QPointer<QWidget> page)> confirmDeposited;
    // The attachments card (it reads the payment's files from the books).
    bool showAttachments = true;

    static PaymentReceiptCalls books();
};

class PaymentReceiptPage : public QWidget {
    Q_OBJECT
public:
    explicit PaymentReceiptPage(qint64 paymentId,
                                PaymentReceiptCalls calls = PaymentReceiptCalls::books(),
                                QWidget* parent = nullptr);
    ~PaymentReceiptPage() override;

    // The cheque part of the actions card (status line, print and reprint): built for each
    // painting of a record carrying a `cheque` object; none installed shows nothing.
    using ChequeSection = std::function<QWidget*(PaymentReceiptPage* page)>;
    static void setChequeSection(ChequeSection section);

    qint64 paymentId() const { return m_paymentId; }
    const PaymentReceipt& receipt() const { return m_receipt; }
    const QJsonObject& payment() const { return m_receipt.record(); }
    const QList<QJsonObject>& stillOpen() const { return m_stillOpen; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    QString lastToast() const { return m_lastToast; }
    bool lastToastIsError() const { return m_lastToastError; }

    // Loads the record (and the contact's invoices it left open) and paints it.
    QCoro::Task<void> load();
    // Runs `load` again showing the spinner first (after a replacing edit or account change).
    QCoro::Task<void> reload();
    // The actions of the rail.
    QCoro::Task<void> deleteReceipt();
    QCoro::Task<void> changeDepositTo();
    void editInReceivePayments();
    void editInPayBills();
    // After an edit replaced the payment: shows the replacing one.
    void replacedBy(qint64 paymentId);

    // Disables every action while a request runs; the cheque section uses it too.
    void setBusy(bool busy);
    // A snack bar: red with `error`, else green.
    void toast(const QString& text, bool error = false);
    // The page is still on screen: steps after an await stop when it is not.
    bool isOpen() const;

    // Draws the page again from its state.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* documentCard();
    QWidget* rail();
    QWidget* actionsCard();
    QWidget* depositFact();
    void openDocument(const QJsonValue& id);
    void leavePage();

    PaymentReceiptCalls m_calls;
    qint64 m_paymentId = 0;
    PaymentReceipt m_receipt;
    QList<QJsonObject> m_stillOpen;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_busy = false;
    bool m_started = false;
    bool m_openingDocument = false;
    QVBoxLayout* m_root = nullptr;
    QPointer<QWidget> m_view;
    QString m_lastToast;
    bool m_lastToastError = false;
};
