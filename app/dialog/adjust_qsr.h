#pragma once

#include "dialog/order_keys.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class ButtonRow;
class InputField;
class QBoxLayout;
class ThemedLabel;
namespace linedlg {
class ChoiceChip;
}

// The amounts the quick-service register hands the adjustment dialog.
struct AdjustQsrInputs {
    double orderTotal = 0;     // the limit of a fixed discount; the final total starts here
    double subTotal = 0;       // the basis of a percentage
    double currentDiscount = 0;
    double currentTip = 0;
    double currentRedeemed = 0; // money redeemed from points
};

// What the order adjustment dialog decides and stores: discount, tip and loyalty redemption.
class AdjustQsrForm {
public:
    enum class Type { Percentage, Fixed };
    static inline const QList<int> kPresets{5, 10, 15, 20};
    static inline const QString kErrorPrefix = QStringLiteral("Error: ");

    explicit AdjustQsrForm(AdjustQsrInputs inputs);

    const AdjustQsrInputs& inputs() const { return m_in; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    const QString& currencySymbol() const { return m_symbol; }
    Type type() const { return m_type; }
    // Sets the type, clears the chip and the discount field.
    void setType(Type type);
    int presetIndex() const { return m_preset; }
    // Selects the chip and puts its value in the field.
    void pressPreset(int index);
    QString presetLabel(int index) const;

    const QString& discountText() const { return m_discount; }
    void setDiscountText(const QString& t) { m_discount = t; }
    const QString& tipText() const { return m_tip; }
    void setTipText(const QString& t) { m_tip = t; }
    const QString& pointsText() const { return m_points; }
    void setPointsText(const QString& t) { m_points = t; }

    bool hasLoyalty() const { return m_loyalty; }
    qint64 totalPoints() const { return m_totalPoints; }
    double pointValue() const { return m_pointValue; }
    const QString& pointsError() const { return m_pointsError; }

    // The initial load: stored discount and tip, the currency symbol, the customer's points and
    // the value of a point of the signed-in business, the points field. Failures leave defaults.
    static QCoro::Task<void> loadInitial(std::shared_ptr<AdjustQsrForm> self);
    // Ends the loading state with `symbol`, without reading the database (previews).
    void setLoaded(const QString& symbol)
    {
        m_symbol = symbol;
        m_loading = false;
    }
    // Loyalty figures as the load would set them.
    void setLoyalty(qint64 totalPoints, double pointValue);

    double discountInput() const;
    double discountAmt() const;
    double tipAmt() const;
    qint64 redeemPts() const;
    double redeemAmt() const;
    double finalAmt() const;
    bool showsPreview() const;

    std::optional<QString> discountError(const QString& text) const;
    static std::optional<QString> tipError(const QString& text);

    // Apply: checks the fields and the points, then stores the order's keys.
    static QCoro::Task<DialogOutcome> apply(std::shared_ptr<AdjustQsrForm> self);

private:
    void fillPointsField(std::optional<double> storedPoints);

    AdjustQsrInputs m_in;
    bool m_loading = true;
    bool m_busy = false;
    QString m_symbol = QStringLiteral("$");
    Type m_type = Type::Percentage;
    QString m_discount;
    QString m_tip;
    QString m_points;
    int m_preset = -1;
    bool m_loyalty = false;
    qint64 m_totalPoints = 0;
    double m_pointValue = 0;
    QString m_pointsError;
};

// The quick-service register's order adjustment dialog. Closes with true after Apply and with
// no result from Cancel or the close button.
class AdjustQsr : public ResponsiveDialog {
    Q_OBJECT
public:
    explicit AdjustQsr(std::shared_ptr<AdjustQsrForm> form, QWidget* parent = nullptr);

    // Opens the dialog (loading its figures) over the window of `context`.
    static QCoro::Task<std::optional<bool>> open(QWidget* context, AdjustQsrInputs inputs);
    // A dialog over `form`, loading it when it still loads.
    static AdjustQsr* create(std::shared_ptr<AdjustQsrForm> form);

    AdjustQsrForm& form() const { return *m_form; }
    ButtonRow* buttonRow() const { return m_buttons; }
    InputField* discountField() const { return m_discountField; }
    InputField* tipField() const { return m_tipField; }
    InputField* pointsField() const { return m_pointsField; }
    QList<linedlg::ChoiceChip*> presetChips() const { return m_presets; }
    QWidget* previewCard() const { return m_preview; }
    // The preview's value beside `caption` ("Final Total"); empty when the row is hidden.
    QString previewValue(const QString& caption) const;
    // Shows the loaded figures (what the load does once it ends).
    void sync();

private:
    void build();
    void onApply();

    std::shared_ptr<AdjustQsrForm> m_form;
    bool m_built = false;
    linedlg::ChoiceChip* m_percentButton = nullptr;
    linedlg::ChoiceChip* m_fixedButton = nullptr;
    QList<linedlg::ChoiceChip*> m_presets;
    InputField* m_discountField = nullptr;
    InputField* m_tipField = nullptr;
    InputField* m_pointsField = nullptr;
    ThemedLabel* m_totalChip = nullptr;
    ThemedLabel* m_discountLine = nullptr;
    ThemedLabel* m_tipLine = nullptr;
    ThemedLabel* m_redeemLine = nullptr;
    ThemedLabel* m_pointsErrorLabel = nullptr;
    QWidget* m_preview = nullptr;
    QMap<QString, QWidget*> m_previewRows;
    QMap<QString, ThemedLabel*> m_previewValues;
    ButtonRow* m_buttons = nullptr;
};
