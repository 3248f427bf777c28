#pragma once

#include "functions/printing/receipt_steps.h"
#include "tab/split_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// The split payment screen over the tender screen: "CREATE SPLIT" (the total, the split type,
// the number of legs), "SPLIT ROWS" (one row per leg) and "SPLIT PAYMENTS" (the leg's method,
// card type, tip, due, payment, change, "Pay", and "Continue"/"Hold" and " Print"). While it is
// open the payment outbox replays nothing; every approved card leg has its outbox row before it
// reads "Paid", and the split is kept in `splitData` after every paid leg.
class SplitPayTab : public QWidget {
    Q_OBJECT
public:
    SplitPayTab(QVariantList products, double totalAmount, double subTotal,
                QStringList paymentMethods, QWidget* parent = nullptr);
    ~SplitPayTab() override;

    double totalAmount() const { return m_model.total; }
    double subTotal() const { return m_model.subTotal; }
    QVariantList products() const { return m_products; }
    // The tenders a leg may take: the tender screen's without "Credit".
    QStringList paymentMethods() const { return m_model.methods; }

    SplitModel& model() { return m_model; }
    // Draws the model again (after a change made on it directly).
    void redraw() { rebuild(); }
    bool isReady() const { return m_ready; }

    // ---- the look by the window's width ----
    // Panel height as a share of the window's height: below 650 wide 0.70, from 650 up to 1100
    // 0.72, above 1100 up to 1400 0.75, above 1400 0.80.
    static double panelHeightFactor(int width);
    // The panels' title size in points for the same four width classes: 18, 20, 21, 22.
    static int titlePointSize(int width);
    // The finishing buttons carry their icons on windows at least this wide.
    static constexpr int kIconWidth = 900;

    // ---- the controls' steps ----
    void typeChosen(const QString& type);
    void clearPressed();
    void createPressed();
    void selectPressed(int leg);
    QCoro::Task<void> selectProductPressed(int leg);
    void methodTapped(const QString& name);
    void cardTypeTapped(const QString& type);
    // "Pay": the chosen leg, by cash or on the first card terminal switched on.
    QCoro::Task<void> payPressed();
    // "Continue"/"Hold" (print off) and " Print" (print on).
    QCoro::Task<void> payFunction(bool print);
    // The back arrow: refused while a leg is paid.
    void backPressed();

    // ---- parts, for tests and the gallery ----
    QComboBox* typeBox() const { return m_type; }
    // The progress shown instead of the panels until the symbol and a stored split are read.
    QWidget* spinner() const { return m_spinner; }
    QLineEdit* numberField() const { return m_number; }
    QWidget* rowsPanel() const { return m_rows; }
    QLineEdit* tipField() const { return m_tip; }
    QLineEdit* dueField() const { return m_due; }
    QLineEdit* paymentField() const { return m_payment; }
    QLineEdit* changeField() const { return m_change; }
    QAbstractButton* payButton() const { return m_pay; }
    QAbstractButton* finishButton() const { return m_finish; }
    QAbstractButton* printButton() const { return m_print; }
    QAbstractButton* createButton() const { return m_create; }
    // The three panels: "CREATE SPLIT", "SPLIT ROWS" and "SPLIT PAYMENTS".
    QWidget* formPanel() const { return m_formPanel; }
    QWidget* legsPanel() const { return m_legsPanel; }
    QWidget* paymentsPanel() const { return m_paymentsPanel; }

    // The charge seams of the card legs (tests put stand-ins here). Each answers whether the
    // terminal approved; the result is left in the terminal's preference as the dialogs do.
    using GlobalLeg = std::function<QCoro::Task<QVariant>(QWidget*, QString amount, QString requestId)>;
    static void setGlobalLeg(GlobalLeg leg);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sizes, title sizes and the finishing buttons' icons from the window's width.
    void applySizes();
    QCoro::Task<void> load();
    QCoro::Task<void> checkSplit();
    QCoro::Task<void> saveSplit();
    QCoro::Task<void> cashLeg();
    QCoro::Task<void> gravityLeg();
    QCoro::Task<void> globalLeg();
    QCoro::Task<void> monerisLeg();
    QCoro::Task<void> finishSale(bool print);
    receipt_steps::Finish receiptFinish();
    void rebuild();
    void rebuildRows();
    void toast(const QString& text);

    SplitModel m_model;
    QVariantList m_products;
    QString m_hasInvoice;
    OrderedJson m_kotJson;
    bool m_ready = false;
    bool m_busy = false;

    QWidget* m_body = nullptr;
    QWidget* m_spinner = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_number = nullptr;
    QLabel* m_totalLabel = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_methods = nullptr;
    QWidget* m_cardTypes = nullptr;
    QWidget* m_tipRow = nullptr;
    QWidget* m_payRow = nullptr;
    QLineEdit* m_tip = nullptr;
    QLineEdit* m_due = nullptr;
    QLineEdit* m_payment = nullptr;
    QLineEdit* m_change = nullptr;
    QAbstractButton* m_pay = nullptr;
    QAbstractButton* m_finish = nullptr;
    QAbstractButton* m_print = nullptr;
    QAbstractButton* m_create = nullptr;
    QWidget* m_formPanel = nullptr;
    QWidget* m_legsPanel = nullptr;
    QWidget* m_paymentsPanel = nullptr;
    QList<QLabel*> m_titles;
    QList<QAbstractButton*> m_methodButtons;
    QList<QAbstractButton*> m_cardTypeButtons;
};
