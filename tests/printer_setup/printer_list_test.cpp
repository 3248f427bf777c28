/*
 * Checks the printer list at three levels: the formatting helpers alone, AddEditPrinterState over
 * the local database, and the finished widgets. The state tests insert rows first, then call
 * loaded(), then act on the state by list index. They read the result back twice, from the table
 * through the fixture and from the list the state holds, because a change has to reach both. An
 * index is valid only for the list it was taken from, so it is looked up after loading.
 */
#include "printer_setup_fixture.h"

#include "drawer/add/edit_printer/printer_list.h"
#include "drawer/add/edit_printer/printer_rows.h"
#include "drawer/add/edit_printer/select_type_dialog.h"

#include <QAbstractButton>

using namespace setupfix;

namespace {

class PrinterList : public PrinterSetupTest {
protected:
    // Blocks until getPrinters() has finished, so printers() holds the rows when this returns.
    // Insert the rows before calling it, since the tests index straight into the result of this
    // read.
    AddEditPrinterState& loaded()
    {
        kbtest::wait(state.getPrinters());
        return state;
    }
    // Gives a position in the loaded list, not a printer id, and -1 when nothing matches. The type
    // defaults to network, so a Bluetooth "Bar" is not found by name alone. The first match wins,
    // which is why rows sharing both name and type need another way to be told apart.
    int indexOf(const QString& name, const QString& type = QStringLiteral("network"))
    {
        for (int i = 0; i < state.printers().size(); ++i) {
            const DbRow& r = state.printers().at(i);
            if (r.value("name").toString() == name && r.value("connection_type").toString() == type) {
                return i;
            }
        }
        return -1;
    }
    AddEditPrinterState state;
};

// Covers both sides of the limit. The 21-character address loses its first four characters,
// "prin", and becomes "...ter-front.local:1", which is 20 characters again. An empty address stays
// empty and gets no dots.
TEST(PrinterRows, AddressesUpToTwentyCharactersShowWholeLongerOnesTheirLastSeventeen)
{
    const QString twenty = QStringLiteral("192.168.100.200:9100");
    ASSERT_EQ(twenty.size(), 20);
    EXPECT_EQ(printer_rows::formatAddress(twenty), twenty);
    const QString twentyOne = QStringLiteral("printer-front.local:1");
    ASSERT_EQ(twentyOne.size(), 21);
    EXPECT_EQ(printer_rows::formatAddress(twentyOne), QStringLiteral("...") + twentyOne.right(17));
    EXPECT_EQ(printer_rows::formatAddress(QString()), QString());
}

// The pairs 1 and 65535, 0 and 65536 sit on either side of both limits. Spaces around the number
// are accepted, but a stray letter, a sign or a fraction rejects the whole text instead of
// yielding its leading digits.
TEST(PrinterRows, PortsAreWholeNumbersFromOneTo65535)
{
    const QList<std::pair<QString, std::optional<int>>> cases{
        {"9100", 9100}, {" 9100 ", 9100}, {"1", 1},          {"65535", 65535}, {"0", std::nullopt},
        {"65536", std::nullopt}, {"abc", std::nullopt}, {"91a0", std::nullopt}, {"-5", std::nullopt},
        {"", std::nullopt}, {"9100.5", std::nullopt}};
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(printer_rows::parsePort(text), want) << text.toStdString();
    }
}

TEST_F(PrinterList, ListsLiveRowsAlsoThoseWithoutADeletedValue)
{
    addPrinter({1, "Front"});
    addPrinter({2, "Gone", "network", "127.0.0.2", 9100, "80mm", 0, 1});
    addPrinter({3, "Nulled", "network", "127.0.0.3", 9100, "80mm", 0, QVariant()});
    // Makes certain the column is NULL. In SQL a plain `is_deleted = 0` is not true for NULL, so a
    // query filtering that way would lose this printer; the list has to count NULL as live.
    exec("UPDATE printers SET is_deleted = NULL WHERE name = 'Nulled'");
    AddEditPrinterState& s = loaded();
    EXPECT_FALSE(s.loading());
    QStringList names;
    for (const DbRow& r : s.printers()) {
        names << r.value("name").toString();
    }
    EXPECT_EQ(names, (QStringList{"Front", "Nulled"}));
}

TEST_F(PrinterList, TheStarOnTheDefaultLeavesNoneAndMarksNothingForUpload)
{
    addPrinter({1, "Front", "network", "127.0.0.1", 9100, "80mm", 1});
    // Deleted and still flagged as default. The list does not show it, but printers() below reads
    // the whole table, so clearing the default must reach deleted rows too.
    addPrinter({2, "Old", "network", "127.0.0.2", 9100, "80mm", 1, 1});
    addPrinter({3, "Kitchen", "network", "127.0.0.3"});
    loaded();
    kbtest::wait(state.toggleDefault(indexOf("Front")));
    for (const DbRow& r : printers()) {
        EXPECT_EQ(r.value("is_default").toInt(), 0) << r.value("name").toString().toStdString();
        // The default is not something to upload: is_offline is the mark the upload looks for, and
        // changing the star must leave it at 0.
        EXPECT_EQ(r.value("is_offline").toInt(), 0);
    }
    for (const DbRow& r : state.printers()) {
        EXPECT_EQ(r.value("is_default").toInt(), 0);
    }
}

TEST_F(PrinterList, ARowWithoutIdBecomesTheDefaultByItsOwnRowOnly)
{
    addPrinter({1, "Front", "network", "127.0.0.1", 9100, "80mm", 1});
    // Two rows of one name and type, neither uploaded yet: only the tapped one is made default.
    addPrinter({QVariant(), "Bar", "network", "127.0.0.4"});
    addPrinter({QVariant(), "Bar", "network", "127.0.0.5"});
    loaded();
    // indexOf() would return the first "Bar", so the row is found by its address, the one value
    // that differs between the two.
    int second = -1;
    for (int i = 0; i < state.printers().size(); ++i) {
        if (state.printers().at(i).value("address").toString() == "127.0.0.5") {
            second = i;
        }
    }
    // Stops the test before -1 could be used as an index below.
    ASSERT_GE(second, 0);
    kbtest::wait(state.toggleDefault(second));
    QStringList defaults;
    for (const DbRow& r : printers()) {
        if (r.value("is_default").toInt() == 1) {
            defaults << r.value("address").toString();
        }
        EXPECT_EQ(r.value("is_offline").toInt(), 0);
    }
    // One entry proves two things: the twin "Bar" was left alone, and "Front" lost the default it
    // had before the tap.
    EXPECT_EQ(defaults, QStringList{"127.0.0.5"});
    EXPECT_EQ(state.printers().at(second).value("is_default").toInt(), 1);
}

TEST_F(PrinterList, AStationsPrinterByIdOrByNameCannotBeDeleted)
{
    addPrinter({7, "Hot"});
    addPrinter({QVariant(), "Cold", "network", "127.0.0.8"});
    // Tied to the printer by id alone: 7 is "Hot", while the stored name 'Other' matches no
    // printer here.
    exec("INSERT INTO kots (id, name, printer_id, printer_name, is_deleted) VALUES (1, 'Grill', 7, 'Other', 0)");
    // Tied by name alone, as printer_id is NULL. Its is_deleted is NULL as well, which has to
    // count as a live station.
    exec("INSERT INTO kots (id, name, printer_id, printer_name, is_deleted) VALUES (2, 'Salad', NULL, 'Cold', NULL)");
    // A deleted station keeps nothing.
    exec("INSERT INTO kots (id, name, printer_id, printer_name, is_deleted) VALUES (3, 'Old', 9, 'Nine', 1)");
    addPrinter({9, "Nine", "network", "127.0.0.9"});
    loaded();
    for (const QString& name : {QStringLiteral("Hot"), QStringLiteral("Cold")}) {
        EXPECT_EQ(kbtest::wait(state.deleteConfirmed(indexOf(name))), AddEditPrinterState::kMappedText)
            << name.toStdString();
        // A refused deletion must leave the row live, not just return the refusal text.
        EXPECT_EQ(printerNamed(name).value("is_deleted").toInt(), 0);
    }
    // The station 'Old' matches this printer by both id 9 and name, so its own deleted flag is the
    // sole reason the deletion goes through.
    EXPECT_EQ(kbtest::wait(state.deleteConfirmed(indexOf("Nine"))), AddEditPrinterState::kDeletedText);
    EXPECT_EQ(printerNamed("Nine").value("is_deleted").toInt(), 1);
}

TEST_F(PrinterList, DeletingANetworkPrinterLeavesTheBluetoothOneOfThatName)
{
    // Starts as the default so that the deletion can be seen to take that flag away.
    addPrinter({4, "Bar", "network", "127.0.0.4", 9100, "80mm", 1});
    addPrinter({5, "Bar", "bluetooth", "AA:BB:CC:DD:EE:FF", QVariant()});
    loaded();
    EXPECT_EQ(state.deleteQuestion(indexOf("Bar")),
              QStringLiteral("Are you sure you want to delete 'Bar'? This action cannot be undone."));
    EXPECT_EQ(kbtest::wait(state.deleteConfirmed(indexOf("Bar"))), AddEditPrinterState::kDeletedText);
    const DbRow network = printerNamed("Bar", "network");
    // Deletion keeps the row and flags it. is_offline becomes 1 so that a later upload can tell
    // the server, and a deleted printer may not remain the default.
    EXPECT_EQ(network.value("is_deleted").toInt(), 1);
    EXPECT_EQ(network.value("is_offline").toInt(), 1);
    EXPECT_EQ(network.value("is_default").toInt(), 0);
    // The fixture inserts a fixed updated_at in this same shape, so this checks the format of the
    // stamp after deletion, with three or six fraction digits, not that the time moved.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$")
                    .match(network.value("updated_at").toString())
                    .hasMatch())
        << network.value("updated_at").toString().toStdString();
    const DbRow bluetooth = printerNamed("Bar", "bluetooth");
    EXPECT_EQ(bluetooth.value("is_deleted").toInt(), 0);
    EXPECT_EQ(bluetooth.value("is_offline").toInt(), 0);
    // The list was read again: the Bluetooth printer alone remains.
    ASSERT_EQ(state.printers().size(), 1);
    EXPECT_EQ(state.printers().first().value("connection_type").toString(), "bluetooth");
}

TEST_F(PrinterList, TheTypeChooserOpensOnNetworkAndContinueAnswersTheChoice)
{
    PrinterType chooser;
    EXPECT_EQ(chooser.selected(), QStringLiteral("network"));
    EXPECT_TRUE(chooser.optionButton("network")->isChecked());
    EXPECT_FALSE(chooser.optionButton("usb")->isChecked());
    QStringList titles;
    for (const PrinterTypeOption& o : PrinterType::options()) {
        titles << o.title;
    }
    EXPECT_EQ(titles, (QStringList{"Network Printer", "Bluetooth Printer", "USB Printer"}));
    // The buttons exclude one another, and selected() follows the click at once, before the dialog
    // is confirmed.
    chooser.optionButton("usb")->click();
    EXPECT_EQ(chooser.selected(), QStringLiteral("usb"));
    EXPECT_FALSE(chooser.optionButton("network")->isChecked());
}

TEST_F(PrinterList, TheScreenShowsTheDocumentSectionsThenTheEmptyState)
{
    AddEditPrinter screen;
    screen.resize(800, 900);
    // The screen loads its list by itself and asynchronously. Looking for widgets earlier could
    // find the state before loading instead of the empty one.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.state().loading(); }));
    kbtest::processEvents();
    EXPECT_NE(screen.findChild<QWidget*>("documentPrinterSection"), nullptr);
    EXPECT_NE(screen.findChild<QWidget*>("labelPrinterSection"), nullptr);
    EXPECT_NE(screen.findChild<QWidget*>("emptyState"), nullptr);
    // The table has no printers in this test, so the empty state must stand in place of cards, not
    // beside them.
    EXPECT_EQ(screen.findChild<QWidget*>("printerCard"), nullptr);
}

} // namespace
