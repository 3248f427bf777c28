#pragma once

#include "dialog/line_edit_prefill.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class ButtonRow;
struct CartChange;
class QAbstractButton;
class InputField;
class QComboBox;
class ThemedLabel;

// The five inputs of a line editor, set by the screen that opens it.
struct LineEditInputs {
    QString productName;
    QString quantityText; // formatted by the caller
    QString basePrice;    // the entry's `for_inline_discount_calculation`, read as a number
    int lineIndex = -1;   // position in the legacy cart list
    bool isReturn = false;
};

struct LinePricePreview {
    double original = 0;
    double discount = 0;
    double finalPrice = 0; // not floored: a fixed amount above the base previews below 0
};

// What the line edit dialog decides and stores: the discount type and amount, the note and the
// return flag of one cart line, the preview, and the save into both cart forms.
class EditItemForm {
public:
    static inline const QString kPercentage = QStringLiteral("percentage");
    static inline const QString kFixed = QStringLiteral("fixed");
    static inline const QString kSaveErrorPrefix = QStringLiteral("Error saving changes: ");

    explicit EditItemForm(LineEditInputs inputs);

    const LineEditInputs& inputs() const { return m_inputs; }
    const QString& discountType() const { return m_type; }
    // Sets the type and clears the amount.
    void setDiscountType(const QString& type);
    const QString& amountText() const { return m_amount; }
    void setAmountText(const QString& text) { m_amount = text; }
    const QString& noteText() const { return m_note; }
    void setNoteText(const QString& text) { m_note = text; }
    bool returnFlag() const { return m_return; }
    void setReturnFlag(bool on) { m_return = on; }
    bool isBusy() const { return m_busy; }

    // Fills what is still empty from the stored line; text typed meanwhile stays.
    void applyPrefill(const LineEditPrefill& prefill);

    // The base price read as a number; none when it is not one.
    std::optional<double> basePrice() const;
    // "$" and the base price to 2 decimals, or "—" when it is not a number.
    QString unitPriceText() const;
    // The message under the amount field, none when the amount is acceptable.
    static std::optional<QString> amountError(const QString& type, const QString& text);
    std::optional<QString> amountError() const { return amountError(m_type, m_amount); }
    // Present while the amount reads as a number above 0 and the base price is a number.
    std::optional<LinePricePreview> preview() const;
    // The price saved for the line: base less the discount, floored at 0.
    std::optional<double> discountedPrice() const;

    // Save: validates, then writes the legacy entry and the canonical line in one turn of the
    // cart's write queue. Empty when the dialog may close (saved, or no entry with the serial),
    // else the error's text (the amount's message when it is refused).
    static QCoro::Task<QString> save(std::shared_ptr<EditItemForm> self);
    // What a line edit's replaceLines came to: empty when saved, else the text to show (the cart
    // cleared meanwhile, or not stored).
    static QString replacedLinesError(const CartChange& change, qint64 generation);

private:
    double discountFor(double base, double amount) const;

    LineEditInputs m_inputs;
    QString m_type = kPercentage;
    QString m_amount;
    QString m_note;
    bool m_return = false;
    bool m_busy = false;
};

namespace dialog {

// The line edit dialog of narrow windows: note, per-unit discount and return flag of one line.
// It closes with no result after a save and on cancel.
class edit_item : public ResponsiveDialog {
    Q_OBJECT
public:
    edit_item(LineEditInputs inputs, bool isRetailPos, QWidget* parent = nullptr);

    // Opens the dialog over the window of `context` and waits until it closes.
    static QCoro::Task<void> open(QWidget* context, LineEditInputs inputs);

    EditItemForm& form() const { return *m_form; }
    ButtonRow* buttonRow() const { return m_buttons; }
    InputField* amountField() const { return m_amountField; }
    InputField* noteField() const { return m_noteField; }
    QComboBox* typeBox() const { return m_type; }
    QWidget* previewCard() const { return m_preview; }
    QAbstractButton* returnSwitch() const { return m_returnSwitch; }
    // Fills the fields from a prefill (what opening does once it arrives).
    void takePrefill(const LineEditPrefill& prefill);

private:
    void refresh();
    void onSave();
    void typeChosen(int index);

    std::shared_ptr<EditItemForm> m_form;
    QComboBox* m_type = nullptr;
    InputField* m_amountField = nullptr;
    InputField* m_noteField = nullptr;
    QAbstractButton* m_returnSwitch = nullptr;
    QWidget* m_returnNotice = nullptr;
    QWidget* m_preview = nullptr;
    ThemedLabel* m_previewOriginal = nullptr;
    ThemedLabel* m_previewDiscount = nullptr;
    ThemedLabel* m_previewFinal = nullptr;
    ButtonRow* m_buttons = nullptr;
};

} // namespace dialog
