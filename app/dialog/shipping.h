#pragma once

#include "dialog/order_keys.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class InputField;
class KitButton;

// What the shipping dialog decides and stores: the order's shipping and packaging charges.
class ShippingForm {
public:
    static inline const QString kErrorPrefix = QStringLiteral("Error saving charges: ");

    // `amountDue` is not used: only the order total is stored.
    ShippingForm(double orderTotal, double amountDue) : m_orderTotal(orderTotal), m_amountDue(amountDue) {}

    double orderTotal() const { return m_orderTotal; }
    bool isLoading() const { return m_loading; }
    const QString& currencySymbol() const { return m_symbol; }
    const QString& shippingText() const { return m_shipping; }
    void setShippingText(const QString& t) { m_shipping = t; }
    const QString& packagingText() const { return m_packaging; }
    void setPackagingText(const QString& t) { m_packaging = t; }

    // Opening: the stored charges into the fields, the business's currency symbol stored under
    // `currency_symbol` when the business row is found.
    static QCoro::Task<void> getCurrency(std::shared_ptr<ShippingForm> self);

    // Shows `symbol` without reading the database (previews).
    void setCurrencySymbol(const QString& symbol) { m_symbol = symbol; }

    std::optional<QString> shippingError(const QString& text) const;
    std::optional<QString> packagingError(const QString& text) const;
    // "Add Charges": stores `Ammount`, `Shipping` and `packing_charge`. The loading state ends on
    // every road.
    static QCoro::Task<DialogOutcome> addCharges(std::shared_ptr<ShippingForm> self);

private:
    static std::optional<QString> costError(const QString& text, const QString& other, const QString& missing);

    double m_orderTotal;
    double m_amountDue;
    bool m_loading = false;
    QString m_symbol;
    QString m_shipping;
    QString m_packaging;
};

// Shipping and packaging charges for the order being tendered. Closes with true from both
// buttons (the caller reads the keys again) and with no result from a tap outside.
class Shipping : public ResponsiveDialog {
    Q_OBJECT
public:
    explicit Shipping(std::shared_ptr<ShippingForm> form, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<bool>> open(QWidget* context, double orderTotal, double amountDue);
    static Shipping* create(std::shared_ptr<ShippingForm> form);

    ShippingForm& form() const { return *m_form; }
    InputField* shippingField() const { return m_shippingField; }
    InputField* packagingField() const { return m_packagingField; }
    KitButton* addButton() const { return m_add; }
    KitButton* cancelButton() const { return m_cancel; }
    QWidget* spinner() const { return m_spinner; }
    void sync();

    QRect placeIn(const QSize& area) override;

private:
    void build();
    void onAdd();

    std::shared_ptr<ShippingForm> m_form;
    QWidget* m_spinner = nullptr;
    QWidget* m_body = nullptr;
    InputField* m_shippingField = nullptr;
    InputField* m_packagingField = nullptr;
    KitButton* m_add = nullptr;
    KitButton* m_cancel = nullptr;
};
