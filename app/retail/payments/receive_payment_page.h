#pragma once

// The Receive Payment form: money received from one customer, applied to that customer's open
// invoices and journal charges, with credit notes, discounts, the card surcharge and a foreign
// currency. The widget draws `ReceivePaymentState` and forwards the user's input to it;
// `ReceivePaymentPosting` records (or, in edit mode, saves the recorded receipt again).

#include "retail/payments/payment_form_page.h"
#include "retail/payments/receive_payment_state.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class F9SavesForm;
class QLineEdit;
class ReceivePaymentPosting;
class RetailDrillPage;
class RetailNavState;
struct ReceivePaymentHost;

// Who the form is for and what it does when done.
struct ReceivePaymentParams {
    QString contactId;
    QString contactName;
    // A recorded receipt (the payment record) to edit; none for a new payment.
    std::optional<QJsonObject> receipt;
    // After a successful recording of a new payment.
    std::function<void()> onRecorded;
    // After an edited receipt was replaced: the new payment id.
    std::function<void(qint64 paymentId)> onReplaced;
};

class ReceivePaymentPage : public PaymentFormPage {
    Q_OBJECT
public:
    explicit ReceivePaymentPage(ReceivePaymentParams params,
                                ReceivePaymentReads reads = ReceivePaymentReads::books(),
                                QWidget* parent = nullptr);
    ~ReceivePaymentPage() override;

    // A drill page "Receive · <name>" holding a new form.
    static RetailDrillPage page(ReceivePaymentParams params);

    ReceivePaymentState* state() const { return m_state; }
    const ReceivePaymentParams& params() const { return m_params; }

    // Records the payment as the main button does (F9 and Ctrl+S come here); nothing while
    // loading or busy.
    void saveFromF9();
    // "Save & New": records, then stays open, loaded again for the same customer.
    QCoro::Task<void> record(bool andNew = false);

    // The form's busy flag: the record buttons, the discount ticks and "Refund it…" wait.
    void setBusy(bool busy);
    // The form is still on screen (not closed): steps after an await stop when it is not.
    bool isOpen() const;
    // The books right to record payments ("receive_payment" "record"), as the recording asks.
    QCoro::Task<bool> ensureRecordRight();

    // --- Credit on account (filled in by the refund of credit) ----------------------------------
    // The footer shows "<name> has <money> on account." and "Refund it…" while
    // `state()->creditOnAccount` exceeds 0.004. The refund code installs both steps once: `load`
    // runs whenever the form has loaded (it sets `state()->creditOnAccount` and calls rebuild);
    // `refund` runs when "Refund it…" is pressed. Until installed, no line shows.
    struct CreditOnAccountHooks {
        std::function<QCoro::Task<void>(QPointer<ReceivePaymentPage> page)> load;
        std::function<QCoro::Task<void>(QPointer<ReceivePaymentPage> page)> refund;
    };
    static void setCreditOnAccountHooks(CreditOnAccountHooks hooks);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Ui;

    QString viewStructure() const override;
    bool showsForm() const override;
    void buildView() override;
    QWidget* loadingView();
    QWidget* errorView();
    QWidget* formView();
    QWidget* headerCard();
    QWidget* surchargeRow();
    QWidget* fxRow();
    QWidget* invoicesGrid();
    QWidget* creditsGrid();
    QWidget* footer();
    void refreshFigures() override;
    QCoro::Task<void> customSurcharge();
    QCoro::Task<void> loadAndFill(bool first);
    void installHost(ReceivePaymentHost& host);

    ReceivePaymentParams m_params;
    ReceivePaymentState* m_state = nullptr;
    std::unique_ptr<ReceivePaymentPosting> m_posting;
    F9SavesForm* m_f9 = nullptr;
    std::unique_ptr<Ui> m_ui;
    bool m_andNew = false; // the running recording stays on the form
    bool m_narrow = false;
    bool m_focusedOnce = false; // the amount field took the focus when the form came up
};

// Opens the Receive Payment form for one customer as the drill page "Receive · <name>" of the
// navigation around `from` (or `nav`); without a navigation, as a window of its own. With
// `receipt` the form edits that recorded receipt.
void openReceivePayment(QWidget* from, const QString& contactId, const QString& contactName,
                        std::optional<QJsonObject> receipt = std::nullopt,
                        std::function<void()> onRecorded = {}, RetailNavState* nav = nullptr);
