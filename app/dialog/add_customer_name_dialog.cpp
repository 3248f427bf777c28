/*
 * Edits the customer name of an order and writes it to the preference store. The text field passes
 * each edit to a shared form object, which checks and stores the name, while the dialog shows the
 * busy state and the outcome. Saving is a coroutine that shares the form and only watches the
 * dialog, so the write can finish after the dialog has closed.
 */
#include "dialog/add_customer_name_dialog.h"

#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "widgets/dialog_components.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> runCustomerNameSave(QPointer<EditCustomerName> dlg, std::shared_ptr<EditCustomerNameForm> form)
{
    const DialogOutcome outcome = co_await EditCustomerNameForm::save(form);
    // The dialog may have been destroyed while the store was writing; its buttons must not be
    // touched then.
    if (!dlg) {
        co_return;
    }
    linedlg::setBusy(dlg->buttonRow()->confirmButton(), false);
    linedlg::finishOutcome(dlg.data(), outcome, EditCustomerNameForm::kErrorPrefix);
}

} // namespace

std::optional<QString> EditCustomerNameForm::nameError(const QString& text)
{
    if (text.isEmpty()) {
        return QStringLiteral("Please enter customer name");
    }
    // Length is counted without outer spaces: three spaces trim to 0 characters and " A " to 1, so
    // both are refused here, while " Al " passes with 2.
    if (text.trimmed().size() < 2) {
        return QStringLiteral("Name must be at least 2 characters");
    }
    return std::nullopt;
}

// Static with a shared pointer, so the coroutine frame keeps the form alive across the wait. The
// name is checked again here because a caller may not have gone through the field's validator.
QCoro::Task<DialogOutcome> EditCustomerNameForm::save(std::shared_ptr<EditCustomerNameForm> self)
{
    if (self->m_busy || nameError(self->m_name)) {
        co_return DialogOutcome::refused();
    }
    // Set before the wait so that a second call is refused. The trimmed copy is also made first,
    // so edits typed during the write do not alter what is stored.
    self->m_busy = true;
    const QString trimmed = self->m_name.trimmed();
    const bool stored = co_await platform::preferences().setString(OrderKeys::customerName, trimmed);
    self->m_busy = false;
    if (!stored) {
        co_return DialogOutcome::failed(order_keys::kStoreFailedText);
    }
    co_return DialogOutcome::done();
}

EditCustomerName::EditCustomerName(QString currentName, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Customer Information"), std::nullopt, true, parent),
      m_form(std::make_shared<EditCustomerNameForm>(currentName))
{
    using namespace linedlg;
    setObjectName(QStringLiteral("kb_customer_name"));
    auto* col = new QVBoxLayout(content());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    col->addWidget(headerCard(QStringLiteral("person_add"), QStringLiteral("Customer Details"),
                              QStringLiteral("Add or update customer information for this order")));

    auto* nameCard = new DecoratedCard;
    nameCard->column()->addWidget(label(QStringLiteral("Customer Name"), Tone::Title, 15, 600));
    InputFieldOptions options;
    options.validator = [](const QString& text) { return EditCustomerNameForm::nameError(text); };
    m_field = DialogComponents::inputField(QStringLiteral("Enter customer's full name"), QStringLiteral("Full Name"),
                                           icon(QStringLiteral("person")), options);
    m_field->setObjectName(QStringLiteral("kb_customer_name_field"));
    // getCustomer: the name given by the caller.
    m_field->lineEdit()->setText(m_form->name());
    // Connected after the starting text is set, since the form already holds that name. From here
    // on it follows every edit, and save() needs no widget.
    connect(m_field->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) { m_form->setName(t); });
    nameCard->column()->addWidget(m_field);
    nameCard->column()->addWidget(
        iconTextRow(QStringLiteral("info"), QStringLiteral("This information will be saved for future orders")));
    col->addWidget(nameCard);

    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Save Customer"),
        [this] { closeDialog(this, false); },
        [this] { onSave(); });
    col->addWidget(m_buttons);
}

QCoro::Task<std::optional<bool>> EditCustomerName::open(QWidget* context, QString currentName)
{
    // Lives in the coroutine frame, so the builder and its copy of the name last until the modal
    // closes.
    std::function<QWidget*()> builder = [currentName] { return new EditCustomerName(currentName); };
    const std::optional<bool> result = co_await showResponsiveModal<bool>(context, builder, true);
    co_return result;
}

void EditCustomerName::onSave()
{
    if (m_form->isBusy() || !m_field->validate()) {
        return;
    }
    // Has to come before the coroutine starts: a save that finishes at once clears the busy state
    // inside safeRun(), and setting it afterwards would leave the button busy.
    linedlg::setBusy(m_buttons->confirmButton(), true);
    QPointer<EditCustomerName> self(this);
    std::shared_ptr<EditCustomerNameForm> form = m_form;
    diagnostics::safeRun([self, form] { return runCustomerNameSave(self, form); });
}
