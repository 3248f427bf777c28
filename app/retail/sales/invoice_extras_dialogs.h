#pragma once

// The sales editor's document extras that have dialogs of their own: the bill discounts, and the
// job and class questions.

#include "retail/sales/retail_class.h"
#include "retail/widgets/project_picker.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class FormSegments;
class QLabel;
class QLineEdit;
class RField;

// The document's two discounts: discount 1 as a percentage or, when `disc1Flat` is above 0, as
// an amount; discount 2 a percentage taken after discount 1.
struct BillDiscounts {
    double disc1Pct = 0;
    double disc1Flat = 0;
    double disc2Pct = 0;
    bool operator==(const BillDiscounts&) const = default;
};

// What the "Bill Discounts" dialog shows and returns, without a display.
class BillDiscountForm {
public:
    enum class Mode { percent, amount };

    // `subtotal`: the document's subtotal the preview counts from.
    BillDiscountForm(const BillDiscounts& present, double subtotal);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    QString text1() const { return m_text1; }
    QString text2() const { return m_text2; }
    void setText1(const QString& text) { m_text1 = text; }
    void setText2(const QString& text) { m_text2 = text; }

    // "Discount 1 (%)" or "Discount 1 (" + the currency symbol + ")".
    QString field1Label() const;
    // The line under discount 1; none while there is nothing to preview.
    std::optional<QString> preview() const;
    // What is wrong with the typed texts ("Discount 1 is not a number."), none when both read.
    std::optional<QString> error() const;
    // The discounts to apply; none while a text does not read as a number.
    std::optional<BillDiscounts> result() const;

    // A typed discount: every "," dropped and trimmed; empty reads as 0; none when it is not a
    // number.
    static std::optional<double> read(const QString& text);
    // A number as a field starts with: without decimals when whole, else its shortest form;
    // empty for 0.
    static QString startText(double value);

private:
    Mode m_mode = Mode::percent;
    QString m_text1;
    QString m_text2;
    double m_subtotal = 0;
};

// The dialog's content; Apply (or Enter in a field) closes it with the discounts, unless a field
// does not read as a number, which the error line then says.
class BillDiscountsDialog : public QWidget {
    Q_OBJECT
public:
    BillDiscountsDialog(const BillDiscounts& present, double subtotal, QWidget* parent = nullptr);
    const BillDiscountForm& form() const { return m_form; }
    FormSegments* modeChoice() const { return m_mode; }
    QLineEdit* field1() const { return m_field1; }
    QLineEdit* field2() const { return m_field2; }
    QLabel* previewLabel() const { return m_preview; }
    QLabel* errorLabel() const { return m_error; }
    void submit();

private:
    void refresh();

    BillDiscountForm m_form;
    FormSegments* m_mode = nullptr;
    RField* m_box1 = nullptr;
    QLineEdit* m_field1 = nullptr;
    QLineEdit* m_field2 = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_error = nullptr;
    bool m_tried = false;
};

// Asks for the document's discounts; none on Cancel. Writes nothing.
QCoro::Task<std::optional<BillDiscounts>> showBillDiscountsDialog(QWidget* context,
                                                                  BillDiscounts present,
                                                                  double subtotal);

// What the job or class question closed with: an id, or `none` for the first entry.
struct PickedTag {
    std::optional<qint64> id;
};

// "Which job is this for?": closes at once with the chosen project (none for "No job — general
// trading"); none on Cancel. `contactId`: none for the walk-in, which lists every project.
QCoro::Task<std::optional<PickedTag>> showJobDialog(QWidget* context,
                                                    QList<RetailProject> projects,
                                                    std::optional<qint64> projectId,
                                                    std::optional<qint64> contactId);
// "Which class is this?": the same shape for the document's class.
QCoro::Task<std::optional<PickedTag>> showClassDialog(QWidget* context, QList<RetailClass> classes,
                                                      std::optional<qint64> classId);

// The dialogs' contents, as the ask functions show them (the gallery draws them).
QWidget* makeJobDialogContent(const QList<RetailProject>& projects,
                              std::optional<qint64> projectId, std::optional<qint64> contactId);
QWidget* makeClassDialogContent(const QList<RetailClass>& classes, std::optional<qint64> classId);
