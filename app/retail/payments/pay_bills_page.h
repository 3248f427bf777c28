#pragma once

// The Pay Bills form: one supplier's open bills and journal items paid in one go, with
// early-payment discounts, the supplier's open credits, a foreign-currency rate and the cheque
// number; in edit mode it replaces a recorded bill payment. The widget draws `PayBillsState` and
// forwards the user's input to it; `PayBillsPosting` pays (or saves the edit).

#include "retail/payments/pay_bills_state.h"
#include "retail/payments/payment_form_page.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class F9SavesForm;
class PayBillsPosting;
class RetailDrillPage;
class RetailNavState;
class RUnsavedWork;
struct PayBill;
struct PayBillsHost;

// Who the form is for and what it does when done.
struct PayBillsParams {
    QString contactId;
    QString contactName;
    // A recorded bill payment (the payment record) to edit; none for a new payment.
    std::optional<QJsonObject> payment;
    // After an edited payment was replaced: the new payment id.
    std::function<void(qint64 paymentId)> onReplaced;
};

// "Pay Bills · " and the supplier's name: the title of the form's drill page.
QString payBillsTitle(const QString& contactName);

class PayBillsPage : public PaymentFormPage {
    Q_OBJECT
public:
    explicit PayBillsPage(PayBillsParams params, PayBillsReads reads = PayBillsReads::books(),
                          QWidget* parent = nullptr);
    ~PayBillsPage() override;

    // A drill page "Pay Bills · <name>" holding a new form.
    static RetailDrillPage page(PayBillsParams params);

    PayBillsState* state() const { return m_state; }
    const PayBillsParams& params() const { return m_params; }
    bool editing() const { return m_params.payment.has_value(); }

    // F9 and Ctrl+S: pays as the main button does, only while not busy and a bill is ticked.
    void saveFromF9();
    // The main button: pays the ticked bills (or saves the edit).
    QCoro::Task<void> pay();

    // The form is still on screen (not closed): steps after an await stop when it is not.
    bool isOpen() const;

    // --- Reactions of the controls (the screen's handlers call these) ---------------------------
    void tickBill(qint64 id, bool on);
    void billAmountTyped(qint64 id, const QString& text);
    void selectAll();
    void clearSelections();
    void discountTicked(qint64 id, bool on);
    void creditTicked(const QString& creditId, bool on);
    void methodPicked(const QString& key);
    void accountPicked(qint64 accountId);
    void toBePrintedTicked(bool on);
    void referenceTyped(const QString& text);
    void rateTyped(const QString& text);
    void dateChanged(const QDateTime& when);

    // The text under a foreign bill's label.
    QString _fxLineFor(const PayBill& bill) const;

private:
    struct Ui;

    QString viewStructure() const override;
    bool showsForm() const override;
    void buildView() override;
    QWidget* loadingView();
    QWidget* errorView();
    QWidget* formView();
    QWidget* _header();
    QWidget* _grid();
    QWidget* _discountCard();
    QWidget* _creditsCard();
    QWidget* _footer();
    QWidget* _total(const QString& key, const QString& label, double amount, bool strong = false);
    void refreshFigures() override;
    void installHost(PayBillsHost& host);
    // After a change of ticks, amounts, discounts or credits: the amount follows, and a repaint.
    void amountsChanged();

    PayBillsParams m_params;
    PayBillsState* m_state = nullptr;
    std::unique_ptr<PayBillsPosting> m_posting;
    F9SavesForm* m_f9 = nullptr;
    RUnsavedWork* m_unsaved = nullptr;
    std::unique_ptr<Ui> m_ui;
};

// Opens the form as the drill page "Pay Bills · <name>" of the navigation around `from` (or
// `nav`); without a navigation, as a window of its own.
void openPayBills(QWidget* from, PayBillsParams params, RetailNavState* nav = nullptr);
