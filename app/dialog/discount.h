#pragma once

#include "dialog/order_keys.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ButtonRow;
class InputField;
class ThemedLabel;
namespace linedlg {
class ChoiceChip;
}

// What the tender screens' discount dialog decides and stores.
class DiscountForm {
public:
    enum class Type { Percentage, Fixed };
    static inline const QList<int> kQuickValues{5, 10, 15, 20};
    static inline const QString kErrorPrefix = QStringLiteral("Error applying discount: ");

    // `amountDue` is stored as `Ammount`; `undiscounted` is shown, the basis of a percentage and
    // the limit of a fixed amount.
    DiscountForm(double amountDue, double undiscounted);

    double amountDue() const { return m_amountDue; }
    double undiscounted() const { return m_undiscounted; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    const QString& currencySymbol() const { return m_symbol; }
    Type type() const { return m_type; }
    // Sets the type; the typed amount stays and changes its meaning.
    void setType(Type type) { m_type = type; }
    const QString& amountText() const { return m_amount; }
    void setAmountText(const QString& text) { m_amount = text; }
    int quickIndex() const { return m_quick; }
    // Selects the chip, or unselects it when selected; either way the field takes its value.
    void pressQuick(int index);
    QString quickLabel(int index) const;

    // The opening step: the stored discount and type, the business's currency symbol (stored
    // under `currency_symbol`; "$" shown when none is found). Always leaves the loading state.
    static QCoro::Task<void> getCurrency(std::shared_ptr<DiscountForm> self);

    // Ends the loading state with `symbol`, without reading the database (previews).
    void setLoaded(const QString& symbol)
    {
        m_symbol = symbol;
        m_loading = false;
    }

    std::optional<QString> amountError(const QString& text) const;
    double calculateDiscount(double x) const;
    // Present while the field reads as a number above 0: the discount and the final amount.
    std::optional<std::pair<double, double>> preview() const;

    static QCoro::Task<DialogOutcome> apply(std::shared_ptr<DiscountForm> self);

private:
    double m_amountDue;
    double m_undiscounted;
    bool m_loading = true;
    bool m_busy = false;
    QString m_symbol;
    Type m_type = Type::Percentage;
    QString m_amount;
    int m_quick = -1;
};

// The tender screens' order discount dialog. Closes with true after Apply and with no result
// from Cancel or the close button.
class Discount : public ResponsiveDialog {
    Q_OBJECT
public:
    explicit Discount(std::shared_ptr<DiscountForm> form, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<bool>> open(QWidget* context, double amountDue, double undiscounted);
    static Discount* create(std::shared_ptr<DiscountForm> form);

    DiscountForm& form() const { return *m_form; }
    ButtonRow* buttonRow() const { return m_buttons; }
    InputField* amountField() const { return m_amountField; }
    QList<linedlg::ChoiceChip*> quickChips() const { return m_quick; }
    linedlg::ChoiceChip* percentButton() const { return m_percent; }
    linedlg::ChoiceChip* fixedButton() const { return m_fixed; }
    QWidget* previewCard() const { return m_preview; }
    QString previewDiscountText() const;
    QString previewFinalText() const;
    void sync();

private:
    void build();
    void onApply();

    std::shared_ptr<DiscountForm> m_form;
    bool m_built = false;
    ThemedLabel* m_original = nullptr;
    linedlg::ChoiceChip* m_percent = nullptr;
    linedlg::ChoiceChip* m_fixed = nullptr;
    InputField* m_amountField = nullptr;
    QList<linedlg::ChoiceChip*> m_quick;
    QWidget* m_preview = nullptr;
    ThemedLabel* m_previewDiscount = nullptr;
    ThemedLabel* m_previewFinal = nullptr;
    ButtonRow* m_buttons = nullptr;
};
