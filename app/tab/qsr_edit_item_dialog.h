#pragma once

#include "dialog/modifier_selection.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class ButtonRow;
class KitButton;
class QAbstractButton;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class ThemedLabel;

// What the quick-service "Edit Item" dialog decides for one cart line: the price and discount
// texts with the keypad's rule, the note, the return flag, the modifier options, and the save
// into the canonical cart (which rewrites the legacy list from it).
class QsrEditItemForm {
public:
    enum class Target { Price, Discount };

    static inline const QString kPercentage = QStringLiteral("percentage");
    static inline const QString kFixed = QStringLiteral("fixed");
    static inline const QString kInvalidPriceText = QStringLiteral("Please enter a valid price");
    static inline const QString kSaveErrorPrefix = QStringLiteral("Error saving: ");

    QsrEditItemForm(int itemIndex, QVariantMap productMap, QString productName);

    int itemIndex() const { return m_itemIndex; }
    const QVariantMap& productMap() const { return m_productMap; }
    const QString& productName() const { return m_productName; }
    double originalPrice() const { return m_originalPrice; }
    qint64 serialNumber() const { return m_serialNumber; }
    const QString& productId() const { return m_productId; }

    QString priceText;
    QString discountText;
    QString noteText;
    QString discountType = kPercentage;
    bool isReturn = false;
    Target active = Target::Price;

    // One keypad key on a text: digits, ".", "⌫" and "C".
    static QString keyTap(const QString& text, const QString& key);
    // The key on the active field; true when its text changed.
    bool tapKey(const QString& key);

    // The price field's hint: the line's `price_inc_tax` with 2 decimals.
    QString priceHint() const;

    // The options of the line's product; the line's own names are selected.
    void setOptions(QList<Modifiers> options);
    // The options could not be read: none shown, and the save keeps the line's own.
    void setOptionsFailed();
    bool keepsLineOptions() const { return m_keepLineOptions; }
    bool optionsLoaded() const { return m_optionsLoaded; }
    const QList<Modifiers>& options() const { return m_options; }
    const QList<Modifiers>& selected() const { return m_selected; }
    bool isSelected(const Modifiers& m) const;
    void toggle(const Modifiers& m);
    // "Modifiers (n / m selected)" or "Add Modifiers  (m available)".
    QString toggleText() const;

    // How the line's price comes out of the fields for a base price `b`.
    struct Pricing {
        double unitPrice = 0;                 // u, at least 0
        std::optional<double> baseUnitPrice;  // set on a price override
        QString storedType;
        QString storedText;
        double entryUnitPrice = 0;
    };
    // None when the price text is neither empty nor a number of at least 0.
    std::optional<Pricing> pricing(double b) const;

    // Save waits for the options, so a line keeps them; never two at once.
    bool canSave() const { return m_optionsLoaded && !m_saving; }
    bool saving() const { return m_saving; }
    // Empty on success, else the text to show (the invalid price, or the error).
    static QCoro::Task<QString> save(std::shared_ptr<QsrEditItemForm> self);

private:
    int m_itemIndex;
    QVariantMap m_productMap;
    QString m_productName;
    double m_originalPrice = 0;
    qint64 m_serialNumber = 0;
    QString m_productId;
    QStringList m_lineNames;
    QList<Modifiers> m_options;
    QList<Modifiers> m_selected;
    bool m_optionsLoaded = false;
    bool m_keepLineOptions = false;
    bool m_saving = false;
};

// The dialog over the form: the title row with the Return switch, price / type / discount, the
// note, the modifier options, the buttons, and on a wide window the keypad.
class QsrEditItemDialog : public ResponsiveDialog {
    Q_OBJECT
public:
    QsrEditItemDialog(int itemIndex, QVariantMap productMap, QString productName, bool wide,
                      QWidget* parent = nullptr);

    // Opens the dialog over the window of `context` and waits until it closes.
    static QCoro::Task<void> open(QWidget* context, int itemIndex, QVariantMap productMap,
                                  QString productName);

    QsrEditItemForm& form() const { return *m_form; }
    std::shared_ptr<QsrEditItemForm> sharedForm() const { return m_form; }
    QLineEdit* priceField() const { return m_price; }
    QLineEdit* discountField() const { return m_discount; }
    QComboBox* typeBox() const { return m_type; }
    QPlainTextEdit* noteField() const { return m_note; }
    QAbstractButton* returnSwitch() const { return m_return; }
    ButtonRow* buttonRow() const { return m_buttons; }
    QAbstractButton* keypadKey(const QString& key) const;
    QAbstractButton* optionChip(const QString& name) const;
    ThemedLabel* nowLabel() const { return m_now; }

    void refresh();
    void takeOptions(QList<Modifiers> options);
    void optionsFailed();
    void setNowPrice(double price);

private:
    void onSave();
    void rebuildOptions();
    QWidget* buildKeypad();

    std::shared_ptr<QsrEditItemForm> m_form;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_discount = nullptr;
    QComboBox* m_type = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QAbstractButton* m_return = nullptr;
    ThemedLabel* m_now = nullptr;
    ThemedLabel* m_toggle = nullptr;
    QWidget* m_modifierSection = nullptr;
    QWidget* m_optionGrid = nullptr;
    QVBoxLayout* m_optionColumn = nullptr;
    bool m_showOptions = false;
    ButtonRow* m_buttons = nullptr;
    QList<std::pair<QString, QAbstractButton*>> m_keys;
    QList<std::pair<QString, QAbstractButton*>> m_chips;
    QString m_currency = QStringLiteral("$");
};
