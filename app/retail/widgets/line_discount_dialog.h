#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class FormSegments;
class QLabel;
class QLineEdit;
class RField;

// A line's discount: a percent of the unit price, a money amount off each unit, or none.
struct LineDiscount {
    QString type; // "percentage", "fixed" or "" (none)
    double amount = 0;

    static LineDiscount none() { return {}; }
    bool operator==(const LineDiscount&) const = default;
};

// What the line discount dialog shows and returns, without a display.
class LineDiscountForm {
public:
    LineDiscountForm(const LineDiscount& present, double quantity, double unitPrice);

    QString type() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    QString amountText() const { return m_amountText; }
    // Keeps only digits and ".".
    void setAmountText(const QString& text);

    double entered() const;
    double discountPerUnit() const;
    double newUnit() const;
    std::optional<QString> warning() const;

    QString fieldLabel() const;
    QString unitPriceText() const;
    // "− $2.00", or "—" without a discount.
    QString discountText() const;
    QString newUnitText() const;
    // "Line total (3)"; none when the quantity is exactly 1.
    std::optional<QString> lineTotalLabel() const;
    QString lineTotalText() const;

    LineDiscount submit() const;

private:
    // The typed value held within what the kind can take.
    double capped() const;

    QString m_type;
    QString m_amountText;
    double m_quantity = 0;
    double m_unitPrice = 0;
};

// The dialog's content; OK (or Enter in the value field) closes it with a LineDiscount.
class LineDiscountDialog : public QWidget {
    Q_OBJECT
public:
    LineDiscountDialog(const LineDiscount& present, double quantity, double unitPrice,
                       QWidget* parent = nullptr);
    const LineDiscountForm& form() const { return m_form; }
    FormSegments* kindChoice() const { return m_kind; }
    QLineEdit* valueField() const { return m_value; }
    QLabel* warningLabel() const { return m_warning; }
    void submit();

private:
    void refresh();

    LineDiscountForm m_form;
    FormSegments* m_kind = nullptr;
    RField* m_field = nullptr;
    QLineEdit* m_value = nullptr;
    QLabel* m_prefix = nullptr;
    QLabel* m_suffix = nullptr;
    QLabel* m_warning = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_unit = nullptr;
    QLabel* m_discount = nullptr;
    QLabel* m_newUnit = nullptr;
    QWidget* m_totalRow = nullptr;
    QLabel* m_totalLabel = nullptr;
    QLabel* m_total = nullptr;
};

// Asks for a line's discount; none on Cancel. Writes nothing.
QCoro::Task<std::optional<LineDiscount>> showLineDiscountDialog(QWidget* context,
                                                                LineDiscount present,
                                                                QString productName,
                                                                double quantity, double unitPrice);
