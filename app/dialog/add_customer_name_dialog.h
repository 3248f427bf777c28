#pragma once

#include "dialog/order_keys.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class ButtonRow;
class InputField;

// What the customer name dialog decides and stores: the order's `customer_name` only.
class EditCustomerNameForm {
public:
    static inline const QString kErrorPrefix = QStringLiteral("Error saving customer: ");

    explicit EditCustomerNameForm(QString currentName) : m_name(std::move(currentName)) {}

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool isBusy() const { return m_busy; }

    static std::optional<QString> nameError(const QString& text);
    // Stores the trimmed name and waits until the store has taken it.
    static QCoro::Task<DialogOutcome> save(std::shared_ptr<EditCustomerNameForm> self);

private:
    QString m_name;
    bool m_busy = false;
};

// Sets the customer name of the current order. Closes with true after a save, false on Cancel
// and with no result from the close button.
class EditCustomerName : public ResponsiveDialog {
    Q_OBJECT
public:
    explicit EditCustomerName(QString currentName, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<bool>> open(QWidget* context, QString currentName);

    EditCustomerNameForm& form() const { return *m_form; }
    InputField* nameField() const { return m_field; }
    ButtonRow* buttonRow() const { return m_buttons; }

private:
    void onSave();

    std::shared_ptr<EditCustomerNameForm> m_form;
    InputField* m_field = nullptr;
    ButtonRow* m_buttons = nullptr;
};
