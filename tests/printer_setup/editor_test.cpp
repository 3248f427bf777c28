/*
 * Checks editing a stored printer: validation, the duplicate check, the update of the row and
 * recovery from a failed write. An EditPrinterState is built from a row, its fields are changed
 * and save() is awaited; the outcome tells whether the form may close and which text to show. The
 * tests then read the table again, since a good outcome alone does not prove that the right row
 * changed. Two of them build the whole EditPrinter form to see its paper list and update button as
 * well.
 */
#include "printer_setup_fixture.h"

#include "drawer/add/edit_printer/edit_printer.h"

#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>

using namespace setupfix;

namespace {

class Editor : public PrinterSetupTest {
protected:
    static EditPrinterState::Outcome save(EditPrinterState& s) { return kbtest::wait(s.save()); }
};

TEST_F(Editor, TheValidationTextsComeInOrder)
{
    struct Case {
        QString type, name, address, port, want;
    };
    // Each case breaks one rule while the fields checked before it are valid, which fixes the
    // order name, address, port. Names and addresses made of spaces count as missing, and 70000 is
    // a number but lies above 65535.
    const QList<Case> cases{
        {"network", "  ", "127.0.0.1", "9100", "Please enter printer name"},
        {"network", "Front", " ", "9100", "Please enter IP address"},
        {"network", "Front", "127.0.0.1", "", "Please enter port number"},
        {"network", "Front", "127.0.0.1", "abc", "Please enter a valid port (1-65535)"},
        {"network", "Front", "127.0.0.1", "70000", "Please enter a valid port (1-65535)"},
        {"bluetooth", "Bar", "", "", "Please enter bluetooth address"},
        {"usb", "Desk", "", "", "Please enter usb address"},
    };
    for (const Case& c : cases) {
        // This row exists only in memory, which is enough because the input is refused before
        // anything needs to be written.
        EditPrinterState s(DbRow{{"connection_type", c.type}, {"kb_rowid", 1}});
        s.name = c.name;
        s.address = c.address;
        s.port = c.port;
        EXPECT_EQ(s.validateInputs().value_or(QString()), c.want) << c.want.toStdString();
        // save() must run the same validation itself and return its text with the form kept open,
        // so a caller that skips validateInputs() is still stopped.
        const EditPrinterState::Outcome out = save(s);
        EXPECT_FALSE(out.closed);
        EXPECT_EQ(out.message, c.want);
    }
}

TEST_F(Editor, DuplicatesCountDeletedRowsAndOtherTypesButNeverTheRowItself)
{
    addPrinter({1, "Front", "network", "127.0.0.1"});
    addPrinter({2, "Retired", "network", "127.0.0.2", 9100, "80mm", 0, 1});
    // A null id, as a printer has after being added locally. The duplicate check has to recognise
    // the edited row without it.
    addPrinter({QVariant(), "Pocket", "bluetooth", "AA:BB", QVariant()});
    addPrinter({QVariant(), "Pocket 2", "bluetooth", "CC:DD", QVariant()});
    // A renamed network printer meeting a deleted printer's name.
    EditPrinterState network(printerNamed("Front"));
    network.name = "Retired";
    // Stricter than the add form, where the name of a deleted printer may be used again.
    EXPECT_EQ(save(network).message, QStringLiteral("Printer already exists"));
    // A refused save must clear the saving flag, or the form would stay blocked and the user could
    // not correct the name.
    EXPECT_FALSE(network.saving());
    // A Bluetooth printer without id still takes the test, leaving itself out.
    EditPrinterState bt(printerNamed("Pocket 2"));
    bt.name = "Pocket";
    EXPECT_EQ(save(bt).message, QStringLiteral("Printer name already exists"));
    EditPrinterState same(printerNamed("Pocket 2"));
    // The name and address stay as they are, so a check that did not leave out the row itself
    // would refuse this save.
    same.capabilityProfile = "StarPRNT";
    EXPECT_TRUE(save(same).closed);
    EXPECT_EQ(printerNamed("Pocket 2").value("capability_profile").toString(), "StarPRNT");
}

TEST_F(Editor, ASaveUpdatesThatRowOnlyAndMarksItForUpload)
{
    addPrinter({1, "Front", "network", "127.0.0.1", 9100, "72mm"});
    // Another row at the same address (downloaded twice): the edit must not reach it.
    addPrinter({2, "Twin", "network", "127.0.0.1"});
    EditPrinter form(printerNamed("Front"));
    auto* paper = form.findChild<QComboBox*>("paper");
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->currentIndex(), -1); // 72 mm is not offered for a network printer
    // The fields are set on the state directly, past the widgets, so the paper list stays without
    // a selection until the save.
    EditPrinterState& s = form.state();
    s.name = "Front Desk";
    s.address = "127.0.0.9";
    s.port = "9101";
    const EditPrinterState::Outcome out = save(s);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(out.message, EditPrinterState::kUpdatedText);
    const DbRow row = printerNamed("Front Desk");
    // The empty paper selection must not overwrite the stored value: 72mm survives an edit that
    // never touched it.
    EXPECT_EQ(row.value("char_per_line").toString(), "72mm");
    EXPECT_EQ(row.value("address").toString(), "127.0.0.9");
    EXPECT_EQ(row.value("port").toInt(), 9101);
    // is_offline 1 marks the row for upload. The untouched twin below still has 0.
    EXPECT_EQ(row.value("is_offline").toInt(), 1);
    // The time is stored with a space between date and time, not a T, and with exactly three
    // digits of milliseconds.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                    .match(row.value("updated_at").toString())
                    .hasMatch())
        << row.value("updated_at").toString().toStdString();
    const DbRow twin = printerNamed("Twin");
    EXPECT_EQ(twin.value("address").toString(), "127.0.0.1");
    EXPECT_EQ(twin.value("is_offline").toInt(), 0);
    EXPECT_TRUE(form.updateButton()->isEnabled());
}

TEST_F(Editor, APrinterOfAnotherTypeSavesItsNameAndPaperSize)
{
    // The empty address is deliberate: network, Bluetooth and USB printers are refused without
    // one, but this type must still save.
    addPrinter({3, "Office", "windows", "", QVariant(), "58mm"});
    EditPrinterState s(printerNamed("Office"));
    EXPECT_EQ(s.subtitle(), QStringLiteral("Windows Printer"));
    s.name = "Office Laser";
    s.paperSize = "80mm";
    EXPECT_TRUE(save(s).closed);
    const DbRow row = printerNamed("Office Laser");
    EXPECT_EQ(row.value("char_per_line").toString(), "80mm");
    EXPECT_EQ(row.value("connection_type").toString(), "windows");
    EXPECT_EQ(row.value("is_offline").toInt(), 1);
}

TEST_F(Editor, AFailedUpdateFreesTheButtons)
{
    addPrinter({1, "Front"});
    EditPrinter form(printerNamed("Front"));
    // The update meets a table it cannot write.
    exec("CREATE TRIGGER no_updates BEFORE UPDATE ON printers BEGIN SELECT RAISE(ABORT, 'locked'); END");
    EditPrinterState& s = form.state();
    s.name = "Front 2";
    // The trigger aborts the UPDATE with the text 'locked'. The failure comes back as an outcome
    // with a message, so the caller has no exception to handle.
    const EditPrinterState::Outcome out = save(s);
    EXPECT_FALSE(out.closed);
    EXPECT_TRUE(out.message.startsWith("Could not update printer: ")) << out.message.toStdString();
    // The flag has to be cleared on the failure path too; otherwise the button would stay disabled
    // and the user could not try again.
    EXPECT_FALSE(s.saving());
    EXPECT_TRUE(form.updateButton()->isEnabled());
    EXPECT_EQ(form.updateButton()->text(), QStringLiteral("Update Printer"));
}

} // namespace
