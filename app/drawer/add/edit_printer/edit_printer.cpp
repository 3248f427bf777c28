/*
 * Lets a user change one stored printer: a modal form fills itself from a database row, hands each
 * typed value to a state object, and the state checks the values and writes them back. The widgets
 * do not touch the database; a click on the update button runs runSave, which awaits the state's
 * save and turns its outcome into a notice and, on success, a closed dialog. Inside save the order
 * is validation, then the duplicate query, then one UPDATE picked by connection type. The form can
 * go away while a query is pending, so code after a wait uses local copies or checks a QPointer.
 */
#include "drawer/add/edit_printer/edit_printer.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "drawer/add/edit_printer/printer_rows.h"
#include "functions/common_functions.h"
#include "functions/sync_values.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

EditPrinterState::EditPrinterState(const DbRow& row, QObject* parent) : QObject(parent)
{
    using printer_rows::text;
    // The columns are held as text, port included, because the line edits show and change them
    // directly; save turns the port into a number.
    id = text(row, QStringLiteral("id"));
    connectionType = text(row, QStringLiteral("connection_type"));
    capabilityProfile = text(row, QStringLiteral("capability_profile"));
    // A row without a profile is edited as ESC-POS, and for a Bluetooth printer the next save
    // stores that value.
    if (capabilityProfile.isEmpty()) {
        capabilityProfile = QStringLiteral("ESC-POS");
    }
    // The paper size lives in the char_per_line column, here and in the UPDATE statements below.
    paperSize = text(row, QStringLiteral("char_per_line"));
    name = text(row, QStringLiteral("name"));
    address = text(row, QStringLiteral("address"));
    port = text(row, QStringLiteral("port"));
    // The rowid, not the backend id, picks the row to update and keeps that row out of its own
    // duplicate test.
    rowid = printer_rows::rowidOf(row);
}

QString EditPrinterState::subtitle() const
{
    if (connectionType == QLatin1String("network")) {
        return QStringLiteral("Network Connection");
    }
    if (connectionType == QLatin1String("bluetooth")) {
        return QStringLiteral("Bluetooth Connection");
    }
    if (connectionType == QLatin1String("usb")) {
        return QStringLiteral("USB Connection");
    }
    if (connectionType == QLatin1String("windows")) {
        return QStringLiteral("Windows Printer");
    }
    // The comparisons are exact and case-sensitive, so an empty type ends here, and so would "USB"
    // in capitals.
    return QStringLiteral("Unknown Connection");
}

QStringList EditPrinterState::paperSizes() const
{
    return printer_rows::paperSizesFor(connectionType);
}

// Stops at the first broken rule, so the user gets one message at a time. A network printer needs
// a name, an address and a valid port; Bluetooth and USB need a name and an address; another type
// needs only a name.
std::optional<QString> EditPrinterState::validateInputs() const
{
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("Please enter printer name");
    }
    const bool network = connectionType == QLatin1String("network");
    if (network && address.trimmed().isEmpty()) {
        return QStringLiteral("Please enter IP address");
    }
    if (network && port.trimmed().isEmpty()) {
        return QStringLiteral("Please enter port number");
    }
    // A blank port was answered above with its own message, so this one is for text that parsePort
    // turns down.
    if (network && !printer_rows::parsePort(port)) {
        return printer_rows::kBadPortText;
    }
    if ((connectionType == QLatin1String("bluetooth") || connectionType == QLatin1String("usb")) &&
        address.trimmed().isEmpty()) {
        // The type goes into the message as stored, which gives "Please enter usb address" for a
        // USB printer.
        return QStringLiteral("Please enter ") + connectionType + QStringLiteral(" address");
    }
    return std::nullopt;
}

QCoro::Task<EditPrinterState::Outcome> EditPrinterState::save()
{
    Outcome out;
    // A second call during a running save gets the default outcome, neither closed nor with a
    // message, so runSave shows nothing and leaves the form open.
    if (m_saving) {
        co_return out;
    }
    if (const std::optional<QString> refusal = validateInputs()) {
        out.message = *refusal;
        co_return out;
    }
    // The values are copied before the first wait. The form may be edited or destroyed while a
    // query runs, and the statements below must use what was validated, so nothing after the waits
    // reads a member.
    const QString newName = name.trimmed();
    const QString newAddress = address.trimmed();
    // The 9100 fallback never reaches the table: only the network branch stores the port, and
    // validation has already refused a network port that does not parse.
    const int newPort = printer_rows::parsePort(port).value_or(9100);
    const QString type = connectionType;
    const QString paper = paperSize;
    const QString profile = capabilityProfile;
    const qint64 self = rowid;
    QPointer<EditPrinterState> guard(this);
    printer_rows::BusyFlag<EditPrinterState> flag(guard, m_saving);

    // Duplicates among every other row, deleted ones too: a USB printer by name, the others by
    // name or (when one is typed) address.
    LocalDB db;
    QString dupSql = QStringLiteral("SELECT COUNT(*) AS n FROM printers WHERE rowid <> ? AND (name = ?");
    QVariantList dupArgs{self, newName};
    if (type != QLatin1String("usb") && !newAddress.isEmpty()) {
        dupSql += QStringLiteral(" OR address = ?");
        dupArgs << newAddress;
    }
    dupSql += QLatin1Char(')');
    const DbResult<DbRows> dup = co_await db.getDataTable(dupSql, dupArgs);
    if (!dup.value.isEmpty() && dup.value.first().value(QStringLiteral("n")).toLongLong() > 0) {
        out.message = type == QLatin1String("bluetooth") ? QStringLiteral("Printer name already exists")
                                                         : QStringLiteral("Printer already exists");
        co_return out;
    }

    QString sql;
    QVariantList args;
    const QString stamp = syncvalues::nowStamp();
    // Each branch writes only the columns its form offers, so a network or USB save leaves
    // capability_profile as stored, and a Bluetooth or USB save leaves the port. The argument
    // order must follow the question marks, with the rowid last.
    if (type == QLatin1String("network")) {
        sql = QStringLiteral("UPDATE printers SET name = ?, address = ?, char_per_line = ?, port = ?, "
                             "is_offline = 1, updated_at = ? WHERE rowid = ?");
        args = {newName, newAddress, paper, newPort, stamp, self};
    } else if (type == QLatin1String("bluetooth")) {
        sql = QStringLiteral("UPDATE printers SET name = ?, address = ?, capability_profile = ?, "
                             "char_per_line = ?, is_offline = 1, updated_at = ? WHERE rowid = ?");
        args = {newName, newAddress, profile, paper, stamp, self};
    } else if (type == QLatin1String("usb")) {
        sql = QStringLiteral("UPDATE printers SET name = ?, address = ?, char_per_line = ?, "
                             "is_offline = 1, updated_at = ? WHERE rowid = ?");
        args = {newName, newAddress, paper, stamp, self};
    } else {
        // A printer of another type (from the backend) keeps its connection; its name and paper
        // size are what the form edits.
        sql = QStringLiteral("UPDATE printers SET name = ?, char_per_line = ?, is_offline = 1, "
                             "updated_at = ? WHERE rowid = ?");
        args = {newName, paper, stamp, self};
    }
    const DbResult<DbNothing> updated = co_await db.updateTable(sql, args);
    // On failure closed stays false, so the form remains open with the typed values and the user
    // can try again.
    if (updated.failed) {
        out.message = QStringLiteral("Could not update printer: ") + updated.error;
        co_return out;
    }
    out.closed = true;
    out.message = kUpdatedText;
    co_return out;
}

// ---------------------------------------------------------------- the form

namespace {

// A free coroutine that takes the pointer by value keeps its own copy in its frame, so it does not
// depend on the lambda that started it.
QCoro::Task<void> runEditSave(QPointer<EditPrinter> form)
{
    if (form) {
        co_await form->runSave();
    }
}

} // namespace

// Builds only the fields the connection type uses; m_address, m_port and m_profile stay null for
// the others. The state is a child of the form and dies with it.
EditPrinter::EditPrinter(const DbRow& row, QWidget* parent)
    : QWidget(parent), m_state(new EditPrinterState(row, this))
{
    setObjectName(QStringLiteral("kb_edit_printer"));
    setMaximumWidth(560);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    auto* title = new QLabel(QStringLiteral("Edit Printer"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(16);
    title->setFont(f);
    col->addWidget(title);
    auto* subtitle = new QLabel(m_state->subtitle(), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    col->addWidget(subtitle);
    auto* form = new QFormLayout;
    auto* nameEdit = new QLineEdit(m_state->name, this);
    nameEdit->setObjectName(QStringLiteral("name"));
    nameEdit->setPlaceholderText(QStringLiteral("Enter printer name"));
    form->addRow(QStringLiteral("Printer Name"), nameEdit);
    m_name = nameEdit;
    connect(nameEdit, &QLineEdit::textEdited, this, [this](const QString& t) { m_state->name = t; });
    const QString type = m_state->connectionType;
    // The lambda captures the local layout by reference, so it may run only inside this
    // constructor. The connection it makes captures just the form.
    auto addressField = [&](const QString& label, const QString& hint) {
        m_address = new QLineEdit(m_state->address, this);
        m_address->setObjectName(QStringLiteral("address"));
        m_address->setPlaceholderText(hint);
        form->addRow(label, m_address);
        connect(m_address, &QLineEdit::textEdited, this, [this](const QString& t) { m_state->address = t; });
    };
    if (type == QLatin1String("network")) {
        addressField(QStringLiteral("IP Address"), QStringLiteral("192.168.1.100"));
        m_port = new QLineEdit(m_state->port, this);
        m_port->setObjectName(QStringLiteral("port"));
        m_port->setPlaceholderText(QStringLiteral("9100"));
        m_port->setInputMethodHints(Qt::ImhDigitsOnly);
        form->addRow(QStringLiteral("Port"), m_port);
        connect(m_port, &QLineEdit::textEdited, this, [this](const QString& t) { m_state->port = t; });
    } else if (type == QLatin1String("bluetooth")) {
        addressField(QStringLiteral("Bluetooth Address"), QStringLiteral("XX:XX:XX:XX:XX:XX"));
        m_profile = new QComboBox(this);
        m_profile->setObjectName(QStringLiteral("profile"));
        m_profile->addItems({QStringLiteral("ESC-POS"), QStringLiteral("StarPRNT"), QStringLiteral("TSC")});
        // A profile missing from the list gives index -1, an empty box. textActivated fires only
        // on a user's choice, so setting the index here does not overwrite the stored value.
        m_profile->setCurrentIndex(m_profile->findText(m_state->capabilityProfile));
        form->addRow(QStringLiteral("Capability Profile"), m_profile);
        connect(m_profile, &QComboBox::textActivated, this,
                [this](const QString& t) { m_state->capabilityProfile = t; });
    } else if (type == QLatin1String("usb")) {
        addressField(QStringLiteral("USB Device Path"), QStringLiteral("Enter device path"));
    }
    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("paper"));
    m_paper->addItems(m_state->paperSizes());
    // A stored size this type does not offer ("72mm" on a network printer) shows no choice and
    // is kept unless one is made.
    m_paper->setCurrentIndex(m_paper->findText(m_state->paperSize));
    form->addRow(QStringLiteral("Paper Size"), m_paper);
    connect(m_paper, &QComboBox::textActivated, this, [this](const QString& t) { m_state->paperSize = t; });
    col->addLayout(form);
    auto* footer = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_update = new QPushButton(QStringLiteral("Update Printer"), this);
    m_update->setObjectName(QStringLiteral("update"));
    footer->addWidget(m_cancel, 1);
    footer->addWidget(m_update, 2);
    col->addLayout(footer);
    // Cancel drops the typed values with the form. Without a modal route around the form the click
    // does nothing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->pop();
        }
    });
    QPointer<EditPrinter> self(this);
    connect(m_update, &QPushButton::clicked, this, [self] {
        diagnostics::safeRun([self] { return runEditSave(self); });
    });
    connect(m_state, &EditPrinterState::changed, this, &EditPrinter::render);
    render();
}

// Cancel is disabled along with the update button, so neither can be clicked while the state
// reports a save in progress.
void EditPrinter::render()
{
    const bool busy = m_state->saving();
    m_update->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    m_update->setText(busy ? QStringLiteral("…") : QStringLiteral("Update Printer"));
}

QCoro::Task<void> EditPrinter::runSave()
{
    QPointer<EditPrinter> self(this);
    const EditPrinterState::Outcome out = co_await m_state->save();
    // The dialog may have been closed during the save; the row is then already handled and there
    // is no form left to notify or close.
    if (!self) {
        co_return;
    }
    if (!out.message.isEmpty()) {
        // The notice comes before the pop because it uses the form as its context, and popping the
        // route may take the form away.
        CommonFunctions::toastMsg(out.message, self);
    }
    if (out.closed) {
        if (ModalRoute* route = ModalRoute::of(self)) {
            route->pop();
        }
    }
}

QCoro::Task<void> EditPrinter::open(QWidget* context, DbRow row)
{
    // The row is captured by value, so the form is built from this copy whatever the caller does
    // with its list. The dialog width matches the form's own maximum of 560.
    std::function<QWidget*()> builder = [row] {
        return new ResponsiveDialog(new EditPrinter(row), std::nullopt, 560.0, false);
    };
    co_await showResponsiveModalValue(context, builder, true);
}
