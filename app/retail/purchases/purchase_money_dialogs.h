#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;

// The bill discount as the editor keeps it: the typed text and whether it is a percentage.
struct BillDiscountEdit {
    QString text;
    bool isPct = false;
    bool operator==(const BillDiscountEdit&) const = default;
};

// The bill's shipping: the typed charge, the carrier and tracking, and the charge's tax rate.
struct BillShippingEdit {
    QString amountText;
    QString details;
    std::optional<qint64> taxId;
    double taxPct = 0;
    QString taxName;
    bool operator==(const BillShippingEdit&) const = default;
};

namespace purchase_money {

// The note under the discount field and the preview line of a percentage ("−$12.50 off this
// bill"; none in amount mode or for nothing typed).
QString discountNote(bool isPct, double subtotal, const QString& vendor = QStringLiteral("vendor"));
std::optional<QString> discountPreview(const BillDiscountEdit& working, double subtotal);

// The unresolved-rate card's text for `n` lines, and the toast after a refetch named `count`.
QString unresolvedTaxText(int n);
QString refetchedTaxText(int count);

// The frame of the rail's edit dialogs: `content` 360 wide under `title`, then "Cancel"
// (false), the remove button when `removeLabel` is given (runs `remove`, then true) and
// "Apply" (true). Dismissed otherwise: none.
QCoro::Task<std::optional<bool>> railDialog(QWidget* context, QWidget* content,
                                            std::function<void()> remove,
                                            std::optional<QString> removeLabel, QString title);

} // namespace purchase_money

// The bill discount dialog's content, working on a copy of the discount that outlives it.
class BillDiscountDialog : public QWidget {
    Q_OBJECT
public:
    BillDiscountDialog(std::shared_ptr<BillDiscountEdit> working, double subtotal,
                       QWidget* parent = nullptr);
    const BillDiscountEdit& working() const { return *m_working; }
    void setPercent(bool isPct);
    void clear();
    QLineEdit* field() const { return m_field; }
    QLabel* note() const { return m_note; }
    QLabel* preview() const { return m_preview; }

private:
    void rebuildChips();
    void refresh();

    std::shared_ptr<BillDiscountEdit> m_working;
    double m_subtotal = 0;
    QHBoxLayout* m_chips = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_preview = nullptr;
};

// The shipping dialog's content, working on a copy of the shipping that outlives it.
class BillShippingDialog : public QWidget {
    Q_OBJECT
public:
    explicit BillShippingDialog(std::shared_ptr<BillShippingEdit> working,
                                QWidget* parent = nullptr);
    const BillShippingEdit& working() const { return *m_working; }
    // As the tax picker picks: a rate and its percentage, or none and 0 for "No tax".
    void pickTax(std::optional<qint64> id, double pct);
    void clear();
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* carrierField() const { return m_carrier; }

private:
    void rebuildTax();

    std::shared_ptr<BillShippingEdit> m_working;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_carrier = nullptr;
    QHBoxLayout* m_taxBox = nullptr;
    QWidget* m_taxPicker = nullptr;
};

// The dialogs of the DISCOUNT and SHIPPING tiles: the edited value on Apply or Remove, none
// when cancelled or when `context` went away. `currentMoney` is the discount now in force.
QCoro::Task<std::optional<BillDiscountEdit>>
editBillDiscount(QWidget* context, BillDiscountEdit current, double subtotal, double currentMoney);
QCoro::Task<std::optional<BillShippingEdit>> editBillShipping(QWidget* context,
                                                              BillShippingEdit current);
