#pragma once

#include "retail/sales/shipping_info.h"
#include "retail/services/tax_catalog.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The shipment status codes and their texts. The empty code means nothing has been shipped;
// an unknown code reads as "Not shipped" and is never gone.
namespace ShipStatus {
// The known codes in the order the status list offers them.
const QStringList& codes();
QString label(const QString& code);
bool isGone(const QString& code);
// The part of the label before " — " ("Ordered", "Packed").
QString shortLabel(const QString& code);
} // namespace ShipStatus

// One entry of the tax choice: no id for "None — untaxed".
struct ShippingTaxChoice {
    std::optional<qint64> id;
    QString text;
};

// What the shipping dialog shows and returns, without a display.
class DocShippingForm {
public:
    DocShippingForm(const ShippingInfo& info, std::optional<qint64> defaultTaxId, double defaultPct,
                 QHash<qint64, TaxRateInfo> rates);

    QString amountText() const { return m_amountText; }
    // Keeps only digits and ".".
    void setAmountText(const QString& text);
    // Letters A to Z only, at most 4; the field shows them in capitals.
    static QString scacText(const QString& typed);

    double entered() const;
    double pct() const;
    double tax() const;
    QString shippingText() const;
    QString taxText() const;
    QString addsText() const;

    // "None — untaxed", then the catalog's rates by name without regard to case.
    QList<ShippingTaxChoice> taxChoices() const;
    // The entry the list shows: the chosen rate when the catalog has it, else "None — untaxed".
    int shownTaxIndex() const;
    std::optional<qint64> taxId() const { return m_taxId; }
    void chooseTax(std::optional<qint64> id) { m_taxId = id; }

    // The six known codes, then the present code when it is none of them.
    QStringList statusChoices() const;
    QString status() const { return m_status; }
    void setStatus(const QString& code) { m_status = code; }
    bool showsEdiNote() const { return ShipStatus::isGone(m_status); }

    std::optional<QDate> expected() const { return m_expected; }
    void setExpected(std::optional<QDate> date) { m_expected = date; }
    // "Mar 5, 2027", or "Not promised".
    QString expectedText() const;

    QString carrier, carrierCode, tracking, bol, deliveredTo;

    ShippingInfo submit() const;

private:
    QString m_amountText;
    std::optional<qint64> m_taxId;
    std::optional<qint64> m_defaultTaxId;
    double m_defaultPct = 0;
    QHash<qint64, TaxRateInfo> m_rates;
    QString m_status;
    std::optional<QDate> m_expected;
};

// The dialog's content: the charge and the shipment details; OK closes with a ShippingInfo.
class ShippingDialog : public QWidget {
    Q_OBJECT
public:
    ShippingDialog(const ShippingInfo& info, std::optional<qint64> defaultTaxId, double defaultPct,
                   QWidget* parent = nullptr);
    const DocShippingForm& form() const { return m_form; }
    QLineEdit* amountField() const { return m_amount; }
    QComboBox* taxField() const { return m_tax; }
    QComboBox* statusField() const { return m_status; }
    QLineEdit* scacField() const { return m_scac; }
    QWidget* ediNote() const { return m_ediNote; }
    QLabel* expectedLabel() const { return m_expected; }
    QToolButton* clearDateButton() const { return m_clearDate; }
    // OK: closes the dialog with the form's result.
    void submit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void pickDate();

    DocShippingForm m_form;
    QLineEdit* m_amount = nullptr;
    QComboBox* m_tax = nullptr;
    QLabel* m_shipping = nullptr;
    QLabel* m_taxAmount = nullptr;
    QLabel* m_adds = nullptr;
    QComboBox* m_status = nullptr;
    QWidget* m_ediNote = nullptr;
    QLineEdit* m_scac = nullptr;
    QLabel* m_expected = nullptr;
    QToolButton* m_clearDate = nullptr;
};

// Awaits the tax catalog's load, then asks for the document's shipping; none on Cancel or when
// `context` went away meanwhile. Writes nothing.
QCoro::Task<std::optional<ShippingInfo>> showShippingDialog(QWidget* context, ShippingInfo info,
                                                            std::optional<qint64> defaultTaxId,
                                                            double defaultPct);
