/*
 * Lets a user add a receipt printer by network address, Bluetooth or USB, test it and store it in
 * the local database. AddPrinterState holds the typed values, the device list and the chosen
 * device; the AddPrinter page draws them and redraws on its changed signal. Form edits go straight
 * into the state, and the save and test buttons run coroutines that check the input first and
 * answer with a message for a toast. The state is a child of the page and can vanish during an
 * await, so code that resumes checks a QPointer before it touches members.
 */
#include "drawer/add/edit_printer/add_printer.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "drawer/add/edit_printer/printer_rows.h"
#include "functions/common_functions.h"
#include "functions/printing/printer_senders.h"
#include "functions/printing/test_printer_ticket.h"
#include "platform/bluetooth_printer.h"
#include "platform/platform_services.h"
#include "platform/usb_printer.h"
#include "tab/tab_navigator.h"
#include "navigator.h"
#include "ui_widgets/app_bar_widget.h"
#include "utils/retail_pos.h"

#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

AddPrinterState::AddPrinterState(QString type, QObject* parent)
    : QObject(parent), connectionType(std::move(type))
{
}

QStringList AddPrinterState::paperSizes() const
{
    return printer_rows::paperSizesFor(connectionType);
}

// Network printers match neither branch, so for them the call ends without a scan or a signal. The
// page can therefore start it for each connection type.
QCoro::Task<void> AddPrinterState::getPrinterList()
{
    QPointer<AddPrinterState> self(this);
    if (connectionType == QLatin1String("bluetooth")) {
        // Set and announced before the await so the Scan button reads "Scanning…" while the bonded
        // devices are fetched.
        m_scanning = true;
        emit changed();
        const QList<BluetoothDevice> bonded = co_await platform::bluetoothPrinter().getBondedDevices();
        // Closing the page during the await deletes this object; writing m_devices or emitting
        // after that would touch freed memory.
        if (!self) {
            co_return;
        }
        // Bluetooth replaces the list even with an empty answer, unlike the USB branch. The two
        // zeros are the vendor and product ids, which onDeviceChanged does not read for Bluetooth.
        QList<AddPrinterDevice> list;
        for (const BluetoothDevice& d : bonded) {
            list.append({d.name, d.address, 0, 0, false});
        }
        m_devices = list;
        m_scanning = false;
        emit changed();
    } else if (connectionType == QLatin1String("usb")) {
        const QList<UsbPrinterDevice> attached = co_await platform::usbPrinter().getUSBDeviceList();
        if (!self) {
            co_return;
        }
        // An empty USB answer leaves the earlier list in place.
        if (!attached.isEmpty()) {
            QList<AddPrinterDevice> list;
            for (const UsbPrinterDevice& d : attached) {
                // The address here is display text that joins both ids: vendor 1208 and product
                // 514 give "1208:514". What gets saved is taken from the separate id fields in
                // onDeviceChanged.
                list.append({d.deviceName,
                             QString::number(d.vendorId) + QLatin1Char(':') + QString::number(d.productId),
                             d.vendorId, d.productId, false});
            }
            m_devices = list;
        }
        qInfo().noquote() << QStringLiteral(" length: ") + QString::number(attached.size());
        emit changed();
    }
}

// Keeps at most one device selected by clearing every flag and the stored choice before applying
// the new one. Passing false, or an index outside the list, therefore leaves nothing chosen.
void AddPrinterState::onDeviceChanged(int index, bool selected)
{
    for (AddPrinterDevice& d : m_devices) {
        d.selected = false;
    }
    m_chosen = false;
    m_chosenAddress.clear();
    m_chosenPath.clear();
    if (index >= 0 && index < m_devices.size()) {
        AddPrinterDevice& d = m_devices[index];
        d.selected = selected;
        if (selected) {
            m_chosen = true;
            if (connectionType == QLatin1String("bluetooth")) {
                m_chosenAddress = d.address;
            } else {
                // For USB the vendor id takes the place of the address and the product id that of
                // the path, for example "1208" and "514". The test print, the duplicate check and
                // the stored row all rely on this pairing.
                m_chosenAddress = QString::number(d.vendorId);
                m_chosenPath = QString::number(d.productId);
            }
        }
    }
    emit changed();
}

// Returns the text to show when the form may not be saved, or nullopt when it may. The case where
// both fields are empty comes first, since either single check would otherwise catch it and name
// just one field.
std::optional<QString> AddPrinterState::networkSaveRefusal() const
{
    if (name.isEmpty() && ipAddress.isEmpty()) {
        return QStringLiteral("Please add printer name & ip address");
    }
    if (name.isEmpty()) {
        return QStringLiteral("Please add printer name");
    }
    if (ipAddress.isEmpty()) {
        return QStringLiteral("Please add ip address");
    }
    // An empty port is accepted because addPrinterToLocalDB replaces it with 9100; text that
    // parsePort cannot read is refused here, so that fallback does not hide a typing error.
    if (!port.isEmpty() && !printer_rows::parsePort(port)) {
        return printer_rows::kBadPortText;
    }
    return std::nullopt;
}

std::optional<QString> AddPrinterState::networkTestRefusal() const
{
    // With name and address present only the port can still refuse the test, and an empty one
    // passes because onNetworkTest then uses 9100.
    if (!name.isEmpty() && !ipAddress.isEmpty()) {
        if (!port.isEmpty() && !printer_rows::parsePort(port)) {
            return printer_rows::kBadPortText;
        }
        return std::nullopt;
    }
    if (name.isEmpty() && !ipAddress.isEmpty() && !port.isEmpty()) {
        return QStringLiteral("Please add printer name");
    }
    if (!name.isEmpty() && ipAddress.isEmpty() && !port.isEmpty()) {
        return QStringLiteral("Please add ip address");
    }
    return QStringLiteral("Please add printer name & ip address");
}

std::optional<QString> AddPrinterState::deviceRefusal() const
{
    if (!name.isEmpty() && m_chosen) {
        return std::nullopt;
    }
    if (name.isEmpty() && m_chosen) {
        return QStringLiteral("Please add printer name");
    }
    if (name.isEmpty()) {
        return QStringLiteral("Please add printer name & select printer");
    }
    // Reached only with a name typed and no device chosen; the checks above have covered the other
    // three combinations.
    return QStringLiteral("Please select printer");
}

QCoro::Task<AddPrinterState::Outcome> AddPrinterState::onNetworkSave()
{
    if (const std::optional<QString> refusal = networkSaveRefusal()) {
        co_return Outcome{false, *refusal};
    }
    const QString noPath;
    const Outcome out = co_await addPrinterToLocalDB(ipAddress, name, noPath);
    co_return out;
}

QCoro::Task<AddPrinterState::Outcome> AddPrinterState::onDeviceSave()
{
    if (const std::optional<QString> refusal = deviceRefusal()) {
        co_return Outcome{false, *refusal};
    }
    const Outcome out = co_await addPrinterToLocalDB(m_chosenAddress, name, m_chosenPath);
    co_return out;
}

// Answers the refusal text, or an empty string once the test call has finished. An empty answer
// means only that the input was accepted, not that paper came out.
QCoro::Task<QString> AddPrinterState::onNetworkTest(QWidget* context)
{
    if (const std::optional<QString> refusal = networkTestRefusal()) {
        co_return *refusal;
    }
    const int testPort = printer_rows::parsePort(port).value_or(9100);
    const QString kind = QStringLiteral("test");
    const QJsonValue noData;
    const QString noHeading;
    co_await NetworkTest::getNetworkPrinters(paperSize, kind, ipAddress, testPort, noData, 0, context,
                                             noHeading);
    co_return QString();
}

// Serves USB and, through the else branch, Bluetooth. As in onNetworkTest, an empty answer means
// there is no refusal to show.
QCoro::Task<QString> AddPrinterState::onDeviceTest(QWidget* context)
{
    if (const std::optional<QString> refusal = deviceRefusal()) {
        co_return *refusal;
    }
    if (connectionType == QLatin1String("usb")) {
        // "path" carries the product id and "address" the vendor id, as onDeviceChanged stored
        // them.
        const QJsonObject device{{QStringLiteral("path"), m_chosenPath},
                                 {QStringLiteral("address"), m_chosenAddress}};
        const QString kind = QStringLiteral("test");
        const QString noHeading;
        co_await USBTest::testUsbPrinter(paperSize, kind, device, 0, context, noHeading);
    } else {
        // A printer without ESC/POS formats gets the 80 mm page; either goes to the chosen
        // device only.
        const QString width = printFormat == QLatin1String("ESC-POS") ? paperSize : QStringLiteral("80mm");
        co_await BluetoothTest::testBluetoothPrinter(width, m_chosenAddress);
    }
    co_return QString();
}

namespace {

} // namespace

// Checks for a duplicate, decides whether the printer becomes the default, then inserts it. The
// arguments are taken by value so the coroutine frame owns them and they outlast the page's fields
// across the awaits.
QCoro::Task<AddPrinterState::Outcome> AddPrinterState::addPrinterToLocalDB(QString address, QString printerName,
                                                                           QString path)
{
    // A second save while one is running ends here with no message, so save() shows no toast for
    // it.
    if (m_saving) {
        co_return Outcome{};
    }
    QPointer<AddPrinterState> self(this);
    printer_rows::BusyFlag<AddPrinterState> flag(self, m_saving);
    // Copied before the first await, because the member cannot be read once this object is gone,
    // while the queries below still need the type.
    const QString type = connectionType;
    LocalDB db;
    co_await db.getDB();
    // A USB printer is the same device when both its vendor and product id match: two printers
    // of one make share the vendor id.
    QString dupSql = QStringLiteral("SELECT COUNT(*) AS n FROM printers WHERE connection_type = ? AND %1 AND (name = ?")
                         .arg(printer_rows::kLive);
    // The arguments must follow the order of the question marks: type and name first, then address
    // and, for USB, path. The type applies to the whole condition, so a network and a USB printer
    // may share a name.
    QVariantList dupArgs{type, printerName};
    if (type == QLatin1String("usb")) {
        // With 1208/514 stored, 1208/515 under a new name passes and 1208/514 is refused. COALESCE
        // makes a stored NULL path compare as an empty string; a plain comparison with NULL would
        // never match.
        dupSql += QStringLiteral(" OR (address = ? AND COALESCE(path, '') = ?)");
        dupArgs << address << path;
    } else if (!address.isEmpty()) {
        // Only the address is compared, so the same network address with a different port still
        // counts as a duplicate.
        dupSql += QStringLiteral(" OR address = ?");
        dupArgs << address;
    }
    dupSql += QLatin1Char(')');
    const DbResult<DbRows> dup = co_await db.getDataTable(dupSql, dupArgs);
    // COUNT(*) yields one row even when nothing matches, so an empty result does not mean "no
    // duplicate". Without a usable answer nothing is inserted.
    if (dup.failed || !dup.error.isEmpty() || dup.value.isEmpty()) {
        co_return Outcome{};
    }
    if (dup.value.first().value(QStringLiteral("n")).toLongLong() > 0) {
        co_return Outcome{false, kExistsText};
    }
    // A count of 0 makes the new printer the default; with 1 or more it is stored as a non-default
    // one. A missing count stops the save, since that choice could not be made.
    const std::optional<qint64> live = co_await printer_rows::liveCount(db);
    if (!live) {
        co_return Outcome{};
    }
    printer_rows::NewPrinter p;
    p.name = printerName;
    p.connectionType = type;
    // The awaits above may have outlasted this object, so paper size, port and print format are
    // read through self, each with a fallback value.
    p.paper = self ? paperSize : QStringLiteral("58mm");
    p.address = address;
    p.isDefault = *live == 0;
    if (type == QLatin1String("network")) {
        p.port = printer_rows::parsePort(self ? port : QString()).value_or(9100);
    } else if (type == QLatin1String("bluetooth")) {
        p.capabilityProfile = self ? printFormat : QStringLiteral("ESC-POS");
    } else {
        p.path = path;
    }
    const DbResult<std::optional<qint64>> inserted = co_await printer_rows::insertNew(db, p);
    if (inserted.failed) {
        co_return Outcome{false, QStringLiteral("Could not save printer: ") + inserted.error};
    }
    co_return Outcome{true, kSavedText};
}

// Prints a test page on the one bonded device whose address matches. If none matches, nothing is
// connected or printed.
QCoro::Task<void> BluetoothTest::testBluetoothPrinter(QString paperSize, QString address)
{
    const QByteArray page = co_await TestPrinterTicket::testTicket(paperSize);
    BluetoothPrinterChannel& channel = platform::bluetoothPrinter();
    const bool connected = co_await channel.isConnected();
    // An open connection may belong to another printer, so it is dropped before connecting to the
    // chosen one.
    if (connected) {
        co_await channel.disconnect();
    }
    const QList<BluetoothDevice> bonded = co_await channel.getBondedDevices();
    for (const BluetoothDevice& device : bonded) {
        if (device.address != address) {
            continue;
        }
        // The channel connects to a BluetoothDevice rather than an address, which is why the
        // bonded list is searched. The page is written before the cut, and both are skipped when
        // the connection fails.
        const bool on = co_await channel.connect(device);
        if (on) {
            co_await channel.writeBytes(page);
            co_await channel.paperCut();
        }
        break;
    }
}

// ---------------------------------------------------------------- the page

namespace {

// Takes the pointer by value so it lives in the coroutine frame. The click lambdas merely call
// this function; were a lambda itself the coroutine, its captures would live in the lambda object
// and could be gone on resuming. A page already deleted makes it a no-op.
QCoro::Task<void> runAddSave(QPointer<AddPrinter> page)
{
    if (page) {
        co_await page->save();
    }
}

QCoro::Task<void> runAddTest(QPointer<AddPrinter> page)
{
    if (page) {
        co_await page->test();
    }
}

QCoro::Task<void> runScan(QPointer<AddPrinterState> state)
{
    if (state) {
        co_await state->getPrinterList();
    }
}

// Any type other than "bluetooth" or "usb" gets the network title.
QString titleFor(const QString& type)
{
    if (type == QLatin1String("bluetooth")) {
        return QStringLiteral("Bluetooth Printer");
    }
    if (type == QLatin1String("usb")) {
        return QStringLiteral("USB Printer");
    }
    return QStringLiteral("Network Printer");
}

} // namespace

AddPrinter::AddPrinter(const QString& connectionType, QWidget* parent)
    : QWidget(parent), m_state(new AddPrinterState(connectionType, this))
{
    setObjectName(QStringLiteral("AddPrinter"));
    setWindowTitle(titleFor(connectionType));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    if (AppBarWidget* bar = AppBarWidget::widget(this, QStringLiteral("add_edit_printer"))) {
        col->addWidget(bar);
    }
    auto* body = new QWidget(this);
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(16, 16, 16, 16);
    col->addWidget(body, 1);
    QPointer<AddPrinterState> state(m_state);
    // Network printers are typed in, so they get no Scan button and m_scan has to be tested before
    // use elsewhere.
    if (connectionType != QLatin1String("network")) {
        m_scan = new QPushButton(QStringLiteral("Scan"), this);
        m_scan->setObjectName(QStringLiteral("scan"));
        col->addWidget(m_scan, 0, Qt::AlignRight);
        connect(m_scan, &QPushButton::clicked, this,
                [state] { diagnostics::safeRun([state] { return runScan(state); }); });
    }
    // Connected before the scan starts, so the signals the scan emits reach rebuild. The direct
    // call that follows draws the first form without waiting for one.
    connect(m_state, &AddPrinterState::changed, this, &AddPrinter::rebuild);
    rebuild();
    diagnostics::safeRun([state] { return runScan(state); });
}

// Picks one of three forms from the state: the device form as soon as devices are listed,
// otherwise the network or the empty form. It runs on each changed signal.
void AddPrinter::rebuild()
{
    // The form is kept while its kind stays, so typing is not disturbed by a redraw.
    const QString kind = !m_state->devices().isEmpty()                          ? QStringLiteral("device")
                         : m_state->connectionType == QLatin1String("network") ? QStringLiteral("network")
                                                                                : QStringLiteral("empty");
    // The form's object name records its kind, so "network" matches "networkForm" and just the
    // buttons are refreshed. The device form is always rebuilt, because its tiles must follow the
    // list and the selection.
    if (m_current && m_current->objectName() == kind + QStringLiteral("Form") && kind != QLatin1String("device")) {
        renderButtons();
        return;
    }
    if (m_current) {
        // Deletion is deferred because a tap on a device tile leads here while that tile, a child
        // of this form, is still emitting clicked. Deleting it at once would destroy the sender
        // inside its own signal.
        m_current->deleteLater();
        m_body->removeWidget(m_current);
    }
    // Both buttons belong to the old form and die with it. They are cleared before the new form is
    // built, since addButtons sets them again and the empty form has none.
    m_save = nullptr;
    m_test = nullptr;
    m_current = kind == QLatin1String("device")    ? deviceForm()
                : kind == QLatin1String("network") ? networkForm()
                                                   : emptyForm();
    m_current->setObjectName(kind + QStringLiteral("Form"));
    m_body->addWidget(m_current);
    renderButtons();
    if (m_scan) {
        m_scan->setText(m_state->scanning() ? QStringLiteral("Scanning…") : QStringLiteral("Scan"));
    }
}

void AddPrinter::renderButtons()
{
    if (m_save) {
        m_save->setEnabled(!m_state->saving());
    }
    if (m_scan) {
        m_scan->setText(m_state->scanning() ? QStringLiteral("Scanning…") : QStringLiteral("Scan"));
    }
}

namespace {

QWidget* heading(const QString& type, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(titleFor(type), box);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(16);
    title->setFont(f);
    col->addWidget(title);
    col->addWidget(new QLabel(type == QLatin1String("network")
                                  ? QStringLiteral("Enter the printer's name, paper size and network address.")
                                  : QStringLiteral("Name it, choose the paper size, then pick the device below."),
                              box));
    return box;
}

} // namespace

QLineEdit* AddPrinter::nameField(QWidget* form)
{
    auto* name = new QLineEdit(m_state->name, form);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(retail_pos::isRetailPos(this) ? QStringLiteral("e.g. Front Counter Printer")
                                                           : QStringLiteral("e.g. Kitchen Printer"));
    AddPrinterState* s = m_state;
    // Each edit is stored in the state, so a rebuilt device form can show the name again.
    // textEdited fires for user input only, and using the state as context drops the connection
    // when it is destroyed.
    connect(name, &QLineEdit::textEdited, s, [s](const QString& t) { s->name = t; });
    return name;
}

// Called last by the network and device forms, it puts the buttons below the fields and sets
// m_test and m_save for renderButtons.
void AddPrinter::addButtons(QWidget* form, QVBoxLayout* col)
{
    auto* buttons = new QHBoxLayout;
    m_test = new QPushButton(QStringLiteral("Test Printer"), form);
    m_test->setObjectName(QStringLiteral("test"));
    m_save = new QPushButton(QStringLiteral("Save Printer"), form);
    m_save->setObjectName(QStringLiteral("save"));
    buttons->addWidget(m_test);
    buttons->addWidget(m_save);
    col->addLayout(buttons);
    col->addStretch(1);
    QPointer<AddPrinter> self(this);
    connect(m_save, &QPushButton::clicked, this, [self] { diagnostics::safeRun([self] { return runAddSave(self); }); });
    connect(m_test, &QPushButton::clicked, this, [self] { diagnostics::safeRun([self] { return runAddTest(self); }); });
}

QWidget* AddPrinter::networkForm()
{
    auto* form = new QWidget(this);
    auto* col = new QVBoxLayout(form);
    col->addWidget(heading(m_state->connectionType, form));
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Printer Name"), nameField(form));
    auto* paper = new QComboBox(form);
    paper->setObjectName(QStringLiteral("paper"));
    paper->addItems(m_state->paperSizes());
    paper->setCurrentText(m_state->paperSize);
    fields->addRow(QStringLiteral("Paper Size"), paper);
    auto* ip = new QLineEdit(m_state->ipAddress, form);
    ip->setObjectName(QStringLiteral("ipAddress"));
    ip->setPlaceholderText(QStringLiteral("e.g. 192.168.1.100"));
    fields->addRow(QStringLiteral("IP Address"), ip);
    auto* port = new QLineEdit(m_state->port, form);
    port->setObjectName(QStringLiteral("port"));
    port->setPlaceholderText(QStringLiteral("Default 9100"));
    // This is only a hint for on-screen keyboards; other characters can still be typed or pasted,
    // so the refusal checks parse the port.
    port->setInputMethodHints(Qt::ImhDigitsOnly);
    fields->addRow(QStringLiteral("Port"), port);
    col->addLayout(fields);
    AddPrinterState* s = m_state;
    connect(ip, &QLineEdit::textEdited, s, [s](const QString& t) { s->ipAddress = t; });
    connect(port, &QLineEdit::textEdited, s, [s](const QString& t) { s->port = t; });
    connect(paper, &QComboBox::textActivated, s, [s](const QString& t) { s->paperSize = t; });
    addButtons(form, col);
    return form;
}

QWidget* AddPrinter::deviceForm()
{
    auto* form = new QWidget(this);
    auto* col = new QVBoxLayout(form);
    col->addWidget(heading(m_state->connectionType, form));
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Printer Name"), nameField(form));
    AddPrinterState* s = m_state;
    // Print format is offered for Bluetooth alone; saving stores it as the capability profile, and
    // the test uses it to choose the page width.
    if (m_state->connectionType == QLatin1String("bluetooth")) {
        auto* format = new QComboBox(form);
        format->setObjectName(QStringLiteral("format"));
        format->addItems({QStringLiteral("ESC-POS"), QStringLiteral("Non ESC-POS")});
        format->setCurrentText(m_state->printFormat);
        fields->addRow(QStringLiteral("Print Format"), format);
        connect(format, &QComboBox::textActivated, s, [s](const QString& t) { s->printFormat = t; });
    }
    auto* paper = new QComboBox(form);
    paper->setObjectName(QStringLiteral("paper"));
    paper->addItems(m_state->paperSizes());
    paper->setCurrentText(m_state->paperSize);
    fields->addRow(QStringLiteral("Paper Size"), paper);
    connect(paper, &QComboBox::textActivated, s, [s](const QString& t) { s->paperSize = t; });
    col->addLayout(fields);
    col->addWidget(new QLabel(QStringLiteral("Available Devices"), form));
    col->addWidget(new QLabel(QStringLiteral("Tap to select"), form));
    const bool bluetooth = m_state->connectionType == QLatin1String("bluetooth");
    for (int i = 0; i < m_state->devices().size(); ++i) {
        const AddPrinterDevice& d = m_state->devices().at(i);
        QString text = d.name.isEmpty() ? QStringLiteral("Printer") : d.name;
        // Bluetooth shows the full address, USB the last five characters of the joined ids:
        // "1208:514" appears as "8:514".
        const QString second = bluetooth ? d.address : d.address.right(5);
        if (!second.isEmpty()) {
            text += QLatin1Char('\n') + second;
        }
        auto* tile = new QRadioButton(text, form);
        tile->setObjectName(QStringLiteral("device_%1").arg(i));
        // An auto-exclusive radio button cannot be unchecked by tapping it. With this off a second
        // tap clears the choice, and onDeviceChanged keeps the selection single instead.
        tile->setAutoExclusive(false);
        tile->setChecked(d.selected);
        col->addWidget(tile);
        // The new value is the opposite of the state's flag, not read from the tile. With device 0
        // selected, a tap on 1 clears 0 and selects 1; another tap on 1 leaves nothing chosen. The
        // tile captures an index, which both value() and onDeviceChanged tolerate when out of
        // range.
        connect(tile, &QRadioButton::clicked, s, [s, i] {
            s->onDeviceChanged(i, !s->devices().value(i).selected);
        });
    }
    addButtons(form, col);
    return form;
}

QWidget* AddPrinter::emptyForm()
{
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->addStretch(1);
    auto* title = new QLabel(m_state->scanning() ? QStringLiteral("Scanning for devices…")
                                                 : QStringLiteral("No device available"),
                             box);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* hint = new QLabel(m_state->connectionType == QLatin1String("bluetooth")
                                ? QStringLiteral("Make sure the printer is paired in Bluetooth settings, then tap Scan.")
                                : QStringLiteral("Connect the printer, then tap Scan to search again."),
                            box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    col->addWidget(hint);
    col->addStretch(1);
    return box;
}

// Runs the save that fits the connection type, shows its message, whether refusal or success, and
// leaves the page only when the printer was saved.
QCoro::Task<void> AddPrinter::save()
{
    QPointer<AddPrinter> self(this);
    const bool network = m_state->connectionType == QLatin1String("network");
    AddPrinterState::Outcome out;
    if (network) {
        out = co_await m_state->onNetworkSave();
    } else {
        out = co_await m_state->onDeviceSave();
    }
    // The page may have been closed while the database worked; the toast and the navigation below
    // both need it.
    if (!self) {
        co_return;
    }
    if (!out.message.isEmpty()) {
        CommonFunctions::toastMsg(out.message, self);
    }
    if (out.saved) {
        Navigator& nav = TabNavigator::nearestNavigator(self);
        // Pops only while this page is the current screen, as another screen may have opened on
        // top during the save and would be removed instead. A page shown as its own window is
        // closed.
        if (nav.currentScreen() == self.data()) {
            nav.pop();
        } else if (self->isWindow()) {
            self->close();
        }
    }
}

QCoro::Task<void> AddPrinter::test()
{
    QPointer<AddPrinter> self(this);
    const bool network = m_state->connectionType == QLatin1String("network");
    QString refusal;
    if (network) {
        refusal = co_await m_state->onNetworkTest(this);
    } else {
        refusal = co_await m_state->onDeviceTest(this);
    }
    // Only a refusal is shown, and the page stays open either way so the printer can still be
    // saved after a test.
    if (self && !refusal.isEmpty()) {
        CommonFunctions::toastMsg(refusal, self);
    }
}
