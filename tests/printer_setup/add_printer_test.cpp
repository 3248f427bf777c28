/*
 * Checks adding a printer by hand, by comparing the outcome a save returns with the rows it leaves
 * in the printers table. All but the last test work on AddPrinterState without a widget: they seed
 * rows or fake devices, fill the state's public fields and block on its coroutines through
 * kbtest::wait. The USB and Bluetooth cases load the device list before choosing, because a choice
 * is an index into that list. The last test goes through the real page, to cover what the buttons
 * do while a save is running.
 */
#include "printer_setup_fixture.h"

#include "drawer/add/edit_printer/add_printer.h"
#include "functions/printing/printer_link.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTest>

using namespace setupfix;

namespace {

class AddPrinterScreen : public PrinterSetupTest {
protected:
    // Sets all three fields on each call, so a state reused for several saves carries nothing over
    // from the one before. Leaving out port gives a null string, which stands for an empty Port
    // field.
    static AddPrinterState::Outcome networkSave(AddPrinterState& s, const QString& name, const QString& ip,
                                                const QString& port = QString())
    {
        s.name = name;
        s.ipAddress = ip;
        s.port = port;
        return kbtest::wait(s.onNetworkSave());
    }
};

TEST_F(AddPrinterScreen, TheFirstPrinterIntoATableOfDeletedRowsBecomesTheDefault)
{
    // The seeded row is both default and deleted. A check that counted deleted rows would find a
    // default already there and save "Front" with is_default 0.
    addPrinter({1, "Old", "network", "127.0.0.2", 9100, "80mm", 1, 1});
    AddPrinterState first(QStringLiteral("network"));
    const AddPrinterState::Outcome saved = networkSave(first, "Front", "127.0.0.1");
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(saved.message, AddPrinterState::kSavedText);
    const DbRow row = printerNamed("Front");
    EXPECT_EQ(row.value("is_default").toInt(), 1);
    EXPECT_EQ(row.value("port").toInt(), 9100); // an empty Port field saves 9100
    EXPECT_EQ(row.value("is_offline").toInt(), 1);
    EXPECT_EQ(row.value("is_deleted").toInt(), 0);
    EXPECT_EQ(row.value("created_by").toString(), "owner@demo.test");
    EXPECT_EQ(row.value("business_id").toInt(), 1);
    EXPECT_EQ(row.value("location_id").toInt(), 2);
    // A printer saved here has a null id, so code that needs to find the row again cannot rely on
    // id.
    EXPECT_TRUE(row.value("id").isNull());
    // "Front" is now a live printer, so the second save must leave the default where it is.
    AddPrinterState second(QStringLiteral("network"));
    EXPECT_TRUE(networkSave(second, "Kitchen", "127.0.0.3").saved);
    EXPECT_EQ(printerNamed("Kitchen").value("is_default").toInt(), 0);
}

TEST_F(AddPrinterScreen, DuplicatesAreJudgedWithinTheTypeAmongLivePrinters)
{
    // One live network printer, one deleted network printer and one live Bluetooth printer: each
    // save below collides with one of them, or would if type or deletion were ignored.
    addPrinter({1, "Front", "network", "127.0.0.1", 9100});
    addPrinter({2, "Gone", "network", "127.0.0.5", 9100, "80mm", 0, 1});
    addPrinter({3, "Pocket", "bluetooth", "AA:BB", QVariant()});
    AddPrinterState s(QStringLiteral("network"));
    // The same IP on another port is the same printer.
    EXPECT_EQ(networkSave(s, "Other", "127.0.0.1", "9101").message, AddPrinterState::kExistsText);
    // The address is new here, so the name alone is enough to refuse the save.
    EXPECT_EQ(networkSave(s, "Front", "127.0.0.9").message, AddPrinterState::kExistsText);
    // Another type's name, and a deleted printer's name and address, are free.
    EXPECT_TRUE(networkSave(s, "Pocket", "127.0.0.6").saved);
    EXPECT_TRUE(networkSave(s, "Gone", "127.0.0.5").saved);
    // The seeded "Front" plus the saved "Pocket" and "Gone" make 3. The two refused saves added
    // nothing, and the query leaves out the deleted "Gone" and the Bluetooth "Pocket".
    EXPECT_EQ(rows("SELECT * FROM printers WHERE connection_type = 'network' AND is_deleted = 0").size(), 3);
}

TEST_F(AddPrinterScreen, USBPrintersAreTheSameOnlyWithVendorAndProductId)
{
    // For a USB printer the address column holds the vendor id and path holds the product id, here
    // 1208 and 514.
    addPrinter({1, "Desk", "usb", "1208", QVariant(), "80mm", 0, 0, 0, "514"});
    // Both devices share vendor 1208 and differ only in product id, so comparing addresses alone
    // would wrongly treat the second as a duplicate of "Desk".
    kbtest::usbPrinter().devices = {{"TM-T20", 1208, 514}, {"TM-T88", 1208, 3624}};
    AddPrinterState s(QStringLiteral("usb"));
    kbtest::wait(s.getPrinterList());
    ASSERT_EQ(s.devices().size(), 2);
    s.name = "Counter";
    // Index 0 is 1208/514, the same pair as "Desk". The save is refused although the name
    // "Counter" is new.
    s.onDeviceChanged(0, true);
    EXPECT_EQ(kbtest::wait(s.onDeviceSave()).message, AddPrinterState::kExistsText);
    // The same state is used again after the refusal, so a refused save must leave it able to take
    // another choice and save.
    s.onDeviceChanged(1, true);
    EXPECT_EQ(s.chosenAddress(), "1208");
    EXPECT_EQ(s.chosenPath(), "3624");
    EXPECT_TRUE(kbtest::wait(s.onDeviceSave()).saved);
    EXPECT_EQ(printerNamed("Counter", "usb").value("path").toString(), "3624");
}

TEST_F(AddPrinterScreen, PortsAreTestedAsTypedOrAt9100)
{
    kbtest::useSystemClock();
    QStringList dialled;
    // Replaces the real dialling: it notes host and port and reports failure, so the test needs no
    // listener and opens no connection of its own.
    PrinterLink::setConnector([&dialled](std::shared_ptr<QTcpSocket>, QString host, quint16 port) -> QCoro::Task<bool> {
        dialled << host + ':' + QString::number(port);
        co_return false;
    });
    AddPrinterState s(QStringLiteral("network"));
    s.name = "Front";
    s.ipAddress = "127.0.0.1";
    // The returned text is empty even though the connector reports failure. It tells whether the
    // input was refused, not whether the printer answered.
    EXPECT_EQ(kbtest::wait(s.onNetworkTest(nullptr)), QString());
    // The dial may come after onNetworkTest has returned, so the list is polled before it is
    // compared.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !dialled.isEmpty(); }));
    EXPECT_EQ(dialled, QStringList{"127.0.0.1:9100"});
    // Test and Save must refuse the same input with the same text. Neither may fall back to 9100,
    // which is for an empty port only.
    s.port = "abc";
    EXPECT_EQ(kbtest::wait(s.onNetworkTest(nullptr)), QStringLiteral("Please enter a valid port (1-65535)"));
    EXPECT_EQ(kbtest::wait(s.onNetworkSave()).message, QStringLiteral("Please enter a valid port (1-65535)"));
    EXPECT_TRUE(printers().isEmpty());
}

TEST_F(AddPrinterScreen, PaperSizesAndTheRefusalsOfEachForm)
{
    // Only the USB form offers 72mm.
    EXPECT_EQ(AddPrinterState(QStringLiteral("usb")).paperSizes(), (QStringList{"58mm", "72mm", "80mm"}));
    EXPECT_EQ(AddPrinterState(QStringLiteral("network")).paperSizes(), (QStringList{"58mm", "80mm"}));
    EXPECT_EQ(AddPrinterState(QStringLiteral("bluetooth")).paperSizes(), (QStringList{"58mm", "80mm"}));

    AddPrinterState net(QStringLiteral("network"));
    // Each entry is ((name, IP address), expected text). The last one shows that two missing
    // fields give one combined text, not the first of the two.
    const QList<std::pair<std::pair<QString, QString>, QString>> saves{
        {{"", "127.0.0.1"}, "Please add printer name"},
        {{"Front", ""}, "Please add ip address"},
        {{"", ""}, "Please add printer name & ip address"}};
    for (const auto& [typed, want] : saves) {
        net.name = typed.first;
        net.ipAddress = typed.second;
        // value_or turns "no refusal" into an empty string, which matches none of the expected
        // texts, so a missing refusal fails the test.
        EXPECT_EQ(net.networkSaveRefusal().value_or(QString()), want);
    }

    kbtest::bluetoothPrinter().bonded = {{"Kitchen BT", "11:11"}, {"Bar BT", "22:22"}};
    AddPrinterState bt(QStringLiteral("bluetooth"));
    kbtest::wait(bt.getPrinterList());
    bt.name = "Bar";
    bt.onDeviceChanged(1, true);
    // std::nullopt means nothing stands in the way: a name is typed and a device is chosen.
    EXPECT_EQ(bt.deviceRefusal(), std::nullopt);
    bt.onDeviceChanged(1, false); // tapping the selected tile deselects it
    EXPECT_FALSE(bt.deviceChosen());
    EXPECT_EQ(bt.deviceRefusal().value_or(QString()), QStringLiteral("Please select printer"));
    // With the device already deselected, clearing the name leaves both missing, and the text
    // changes to the combined one.
    bt.name.clear();
    EXPECT_EQ(bt.deviceRefusal().value_or(QString()), QStringLiteral("Please add printer name & select printer"));
}

TEST_F(AddPrinterScreen, TheBluetoothTestGoesToTheChosenDeviceOfTwo)
{
    MemoryBluetoothPrinter& channel = kbtest::bluetoothPrinter();
    channel.bonded = {{"Kitchen BT", "11:11"}, {"Bar BT", "22:22"}};
    AddPrinterState bt(QStringLiteral("bluetooth"));
    kbtest::wait(bt.getPrinterList());
    bt.name = "Bar";
    // Two devices are chosen one after the other without deselecting the first. The second choice
    // has to clear it, or the test print could go to the wrong printer.
    bt.onDeviceChanged(0, true);
    bt.onDeviceChanged(1, true);
    EXPECT_FALSE(bt.devices().at(0).selected);
    EXPECT_EQ(kbtest::wait(bt.onDeviceTest(nullptr)), QString());
    // The channel's call log is printed on failure, to show which connects and writes took place.
    ASSERT_EQ(channel.writes.size(), 1) << channel.calls.join(", ").toStdString();
    EXPECT_EQ(channel.writes.first().address, "22:22");
    // Checking the write alone would miss a connection opened to the deselected device and then
    // dropped.
    EXPECT_FALSE(channel.calls.contains("connect 11:11"));
}

TEST_F(AddPrinterScreen, ADoubleSaveOnThePageMakesOneRow)
{
    AddPrinter page(QStringLiteral("network"));
    page.resize(600, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // findChild looks up the object name, so "name" and "ipAddress" must stay in step with the
    // names the page gives its fields.
    QTest::keyClicks(page.findChild<QLineEdit*>("name"), "Front");
    QTest::keyClicks(page.findChild<QLineEdit*>("ipAddress"), "127.0.0.1");
    QPushButton* save = page.saveButton();
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    // The flag must already be set when the click returns. If it were set later, a quick second
    // press could start another save.
    EXPECT_TRUE(page.state().saving());
    EXPECT_FALSE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    // A second press that reaches the state while the first save runs does nothing.
    const AddPrinterState::Outcome second = kbtest::wait(page.state().onNetworkSave());
    // An empty message tells an ignored press apart from a refused one: had the second save run,
    // it could have come back with the duplicate text.
    EXPECT_FALSE(second.saved);
    EXPECT_TRUE(second.message.isEmpty());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page.state().saving() && !printers().isEmpty(); }));
    // Lets pending events run before counting, so that a second save still waiting in the queue
    // has a chance to show up as a second row.
    kbtest::processEvents();
    EXPECT_EQ(printers().size(), 1);
}

} // namespace
