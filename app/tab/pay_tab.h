#pragma once

#include "functions/printing/receipt_steps.h"
#include "tab/pay_tab_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class AppBarWidget;
class QAbstractButton;
class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
struct SellResult;
struct GlobalPayInputs;
struct MonerisPayInputs;
struct MonerisStart;
namespace GravityRequests {
struct Charge;
}

// The tablet tender screen: the tenders, the payment details (discount, points, shipping, tip,
// the final amount) and the amount handed over, then the payment itself through the chosen
// tender and the sale's completion. PayTabModel holds what it decides; this widget draws it and
// runs the steps that wait (the store, the database, dialogs, terminals, the recording).
class PayTab : public QWidget {
    Q_OBJECT
public:
    // Texts of the screen.
    static inline const QString kAlertTitle = QStringLiteral("Alert !");
    static inline const QString kBelowTotal =
        QStringLiteral("Payment Amount is Less than Invoice Total.");
    static inline const QString kNotEnoughCredit = QStringLiteral("Not Enough Credit Available");
    static inline const QString kAddProducts = QStringLiteral("Please add products in the cart first.");
    static inline const QString kSelectCardType = QStringLiteral("Please select Card Type first.");
    static inline const QString kCustomerNotFound =
        QStringLiteral("Customer Not Found. Select Customer first");
    static inline const QString kConnectFirst = QStringLiteral("Please Connect Internet for this Feature");
    static inline const QString kRefusedDefault = QStringLiteral("The server refused this sale.");
    static inline const QString kChargedNotice = QStringLiteral(
        "The card was charged — void or refund it on the terminal before taking another payment.");
    static inline const QString kVoidedLabel = QStringLiteral("Voided on the terminal");
    static inline const QString kVoidedConfirm = QStringLiteral(
        "Press this only after the charge was voided or refunded on the terminal.");
    static inline const QString kRecordLater = QStringLiteral(
        "Card approved, but the sale could not be recorded. It will be recorded automatically — "
        "do not charge the card again.");

    explicit PayTab(PayTabModel::Args args, QWidget* parent = nullptr);
    // The screen drawn from a given state, without loading or a register behind it (the
    // dialog gallery's frames).
    static PayTab* preview(PayTabModel model, QWidget* parent = nullptr);
    // Shows the notice above the panels; `offerVoided` adds "Voided on the terminal".
    void showNotice(const QString& text, bool offerVoided);
    ~PayTab() override;

    PayTabModel& model() { return m_model; }
    const PayTabModel& model() const { return m_model; }

    // ---- what the screen does (each also reached from its control) ----
    QCoro::Task<QStringList> fetchData();
    // Recomputes the amount owed; its text with 2 decimals.
    QCoro::Task<QString> totalAmount();
    // Pay (false) and Pay & Print (true) as pressed.
    QCoro::Task<void> payPressed(bool printReceipt);
    QCoro::Task<void> payFunction(bool printReceipt);
    QCoro::Task<void> select(QString name);
    void function(const QString& name);
    QCoro::Task<void> payThenRefresh(bool printReceipt);
    QCoro::Task<void> returnThenRefresh(bool printReceipt);
    QCoro::Task<void> calculatePressed();
    QCoro::Task<void> discountPressed();
    QCoro::Task<void> pointsPressed();
    QCoro::Task<void> shippingPressed();
    QCoro::Task<void> splitPressed();
    QCoro::Task<void> printPressed();
    QCoro::Task<void> printQrPressed();
    // A long press on a tender: the size of the tender buttons.
    QCoro::Task<void> buttonSizePressed();
    static constexpr int kLongPressMs = 500;
    // "Voided on the terminal" of the notice, after its confirmation.
    QCoro::Task<void> voidedOnTerminal();

    // ---- the receipt steps: printing, kitchen tickets, warranty slip and the reset ----
    QCoro::Task<void> startPrint(QString businessId, QString locationId, QString orderId);
    QCoro::Task<void> startPrintLocal(QString invoice);
    QCoro::Task<void> printDeclinedReceipt();
    QCoro::Task<QString> holdPrint(QString businessId, QString locationId, QString orderId);

    // ---- parts, for tests and the gallery ----
    QAbstractButton* tenderButton(const QString& label) const;
    QAbstractButton* payButton() const { return m_pay; }
    QAbstractButton* payPrintButton() const { return m_payPrint; }
    QAbstractButton* printButton() const { return m_print; }
    QAbstractButton* calculateButton() const { return m_calculate; }
    QAbstractButton* tile(const QString& name) const;
    QAbstractButton* cardTypeButton(const QString& type) const;
    QLineEdit* amountField() const { return m_amountField; }
    QLineEdit* tipField() const { return m_tipField; }
    QLabel* valueLabel(const QString& caption) const;
    QWidget* notice() const { return m_notice; }
    QLabel* noticeText() const { return m_noticeText; }
    QAbstractButton* voidedButton() const { return m_voided; }
    AppBarWidget* appBar() const { return m_bar; }
    // Loads have ended and the panels show.
    bool isReady() const { return m_loadsDone > 0 && !m_model.loading; }
    // How many card charges the screen has started (terminal dialogs or requests).
    int chargesStarted() const { return m_chargesStarted; }

    // The dialog that opens a Global card charge; the card terminal router's once it exists.
    using GlobalDialog = std::function<QCoro::Task<QVariant>(QWidget*, GlobalPayInputs)>;
    static void setGlobalDialog(GlobalDialog dialog);
    // Opens that dialog over `context` and answers the value it closed with.
    static QCoro::Task<QVariant> openGlobalDialog(QWidget* context, GlobalPayInputs inputs);
    // What the Moneris dialog follows for a started purchase or refund.
    static MonerisPayInputs monerisInputs(const MonerisStart& start, bool refund, const QString& amount,
                                          const QString& symbol, const QString& cardType);

    // The approved part of a charge that covered only part of the balance.
    struct PartApproval {
        QString amount; // two decimals
        QString tip;
        QString cardNumber;
        QString cardType;
        QString approvalCode;
        QString transactionId;
        QString paymentResponseId;
        QString provider;
    };
    // The part approval a stored Moneris result holds, if it is one.
    static std::optional<PartApproval> monerisPartApproval(const QString& stored);
    // The receipt of a stored Moneris result (`data.api_response.receipt`) and its first
    // response (`data.response[0]` of the receipt).
    static QJsonObject monerisReceipt(const QString& stored);
    static QJsonObject monerisResponse(const QJsonObject& receipt);
    // The part approval a stored Gravity result holds, if it is one.
    static std::optional<PartApproval> gravityPartApproval(const QString& stored);

    // ---- shared with the quick-service register's card tenders ----
    // Puts an approved charge in the payment outbox under a new request id, names it the order's
    // active charge and answers the id.
    static QCoro::Task<QString> insureCharge(QString amount, QString provider, QString cardJson);
    // Keeps the approved part as the first leg of a split (`gravitySplitData`) and opens the split
    // screen over the page of `context` for the rest of `balance`.
    static QCoro::Task<void> openSplitAfterPartApproval(QPointer<QWidget> context, PartApproval part,
                                                        double balance, double subTotal,
                                                        QStringList methods);
    // The tenders this location takes, under the business's own labels.
    static QCoro::Task<QStringList> tenderLabels();
    // Asks for the confirmation of "Voided on the terminal"; true when the cashier gave it.
    static QCoro::Task<bool> confirmVoided(QPointer<QWidget> context);

    void rebuild();
    // While pref `split` is set, the amount field takes pref `sum` and the change follows.
    void getSplit();

protected:
    void resizeEvent(QResizeEvent* e) override;

signals:
    void loaded();
    void rebuilt();

private:
    PayTab(QWidget* parent, PayTabModel model);
    void buildLayout();
    QWidget* buildTenderPanel();
    QWidget* buildDetailsPanel();
    QWidget* buildAmountPanel();
    void rebuildTenders();
    void refreshDetails();
    // Runs a change of the state and redraws.
    void refresh(const std::function<void()>& change);
    std::function<void(const std::function<void()>&)> refresher();
    receipt_steps::Finish receiptFinish();
    QCoro::Task<void> initializePaymentData();
    QCoro::Task<void> pushDisplaySummary();
    QCoro::Task<std::optional<QVariant>> showBelowTotalAlert();
    QCoro::Task<void> completion(bool printReceipt, bool postReturns, bool cardCharged);
    QCoro::Task<void> creditSale();
    QCoro::Task<void> regularCard(bool printReceipt);
    QCoro::Task<void> returnCard(bool printReceipt);
    QCoro::Task<void> gravityCharge(GravityRequests::Charge charge, bool printReceipt);
    QCoro::Task<void> gravityResult(bool approved, bool printReceipt);
    QCoro::Task<void> monerisSale(bool printReceipt);
    QCoro::Task<void> monerisReturn(bool printReceipt);
    QCoro::Task<void> globalCharge(QVariantMap inputs, bool printReceipt, bool isReturn);
    QCoro::Task<void> splitAfterPartApproval(PartApproval part);
    QCoro::Task<void> postReturnedLines();
    QCoro::Task<void> showRefused(const SellResult& r, bool cardCharged);
    QCoro::Task<void> releaseCardAfterRefusal();
    void finishReset();

    PayTabModel m_model;
    int m_loadsDone = 0;
    int m_chargesStarted = 0;
    QString m_tenderSignature;
    // The request id of a card charge whose sale was refused, kept for "Voided on the terminal".
    QString m_refusedReqId;

    AppBarWidget* m_bar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QBoxLayout* m_panels = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QAbstractButton* m_voided = nullptr;
    QWidget* m_tenderArea = nullptr;
    QGridLayout* m_tenderGrid = nullptr;
    QList<QAbstractButton*> m_tenderButtons;
    QWidget* m_cardTypeBox = nullptr;
    QAbstractButton* m_debit = nullptr;
    QAbstractButton* m_credit = nullptr;
    QWidget* m_tiles = nullptr;
    QList<QAbstractButton*> m_tileButtons;
    QMap<QString, QLabel*> m_values;
    QLineEdit* m_tipField = nullptr;
    QAbstractButton* m_calculate = nullptr;
    QLineEdit* m_amountField = nullptr;
    QPushButton* m_printQr = nullptr;
    QLabel* m_qrImage = nullptr;
    QAbstractButton* m_pay = nullptr;
    QAbstractButton* m_payPrint = nullptr;
    QAbstractButton* m_print = nullptr;
};
