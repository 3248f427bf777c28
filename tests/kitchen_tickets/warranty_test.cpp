// Warranty slips: the ESC/POS slip, the character-mode slips and the printer choice.

#include "functions/printing/warranty_function.h"
#include "kitchen_support.h"

using namespace kitchentest;

namespace {

// Both entries are the same line, id 7 included, so the slips have to print a repeated product
// twice, numbered 1 and 2, instead of merging it.
const OrderedJson kTwoWarranties = json(QStringLiteral(
    R"([{"id":7,"name":"Oven care","duration":2,"duration_type":"years","description":"Parts and labour"},)"
    R"({"id":7,"name":"Oven care","duration":2,"duration_type":"years","description":"Parts and labour"}])"));

class Warranty : public KitchenTest {};

} // namespace

TEST_F(Warranty, TheSlipOnTheDefaultNetworkPrinter)
{
    kbtest::wait(WarrantyFunction::startWarrantyPrint(nullptr, kTwoWarranties, QStringLiteral("INV-5")));
    // Fatal on failure, because first() below needs a recorded connection to read from.
    ASSERT_TRUE(printed(*hot, 1));
    const QByteArray bytes = hot->connections().first();
    expectGolden(QStringLiteral("warranty_80mm.txt"), readable(bytes));
    const QString text = plainText(bytes);
    EXPECT_TRUE(text.startsWith(WarrantyFunction::kHeading + "\n"));
    EXPECT_TRUE(text.contains("Invoice No\tINV-5"));
    EXPECT_TRUE(text.contains("1.\tOven care\n"));
    EXPECT_TRUE(text.contains("2.\tOven care\n"));
    EXPECT_EQ(text.count("Description: Parts and labour"), 2);

    // No invoice number: no row. 72 mm: 42-dash rules.
    const QString plain = plainText(OfflineWarrantyTicket::testTicket(
        QStringLiteral("72mm"), WarrantyFunction::slip(kTwoWarranties, QString())));
    EXPECT_FALSE(plain.contains("Invoice No"));
    // The newlines on both sides pin one rule at exactly 42 dashes. The 43-dash check after it
    // covers the rest of the slip, since a longer rule anywhere would contain 43 in a row.
    EXPECT_TRUE(plain.contains("\n" + QString(42, '-') + "\n"));
    EXPECT_FALSE(plain.contains(QString(43, '-')));
}

TEST_F(Warranty, NothingWithoutLinesOrWithADeletedDefault)
{
    kbtest::wait(WarrantyFunction::startWarrantyPrint(nullptr, OrderedJson::array(), "INV-5"));
    exec("UPDATE printers SET is_deleted = 1 WHERE id = 1");
    kbtest::wait(WarrantyFunction::startWarrantyPrint(nullptr, kTwoWarranties, "INV-5"));
    // The predicate can't become true, so this waits out the full 200 ms and gives a late
    // connection time to show up before the list is checked for being empty.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(hot->connections().isEmpty());
    EXPECT_TRUE(OfflineWarrantyTicket::testTicket("80mm", WarrantyFunction::slip(OrderedJson::array(), "x")).isEmpty());
}

TEST_F(Warranty, CharacterModeSlips)
{
    MemoryBluetoothPrinter& channel = kbtest::bluetoothPrinter();
    channel.connected = QStringLiteral("AA:BB");
    WarrantyTest printer(channel);
    kbtest::wait(printer.warranty58Print(WarrantyFunction::slip(kTwoWarranties, QString())));
    kbtest::processEvents();
    const QString narrow = channel.calls.join('\n');
    // The 58 mm slip prints a Products heading in windows-1250 and its item rows in windows-1251.
    // The slip from sample() has no such heading, as the last check of this test shows.
    EXPECT_TRUE(narrow.contains("custom Products 0 1 windows-1250"));
    EXPECT_FALSE(narrow.contains("Invoice No"));
    EXPECT_TRUE(narrow.contains("3column 1.| |Oven care 0 windows-1251"));
    EXPECT_TRUE(narrow.contains("3column 2.| |Oven care 0 windows-1251"));
    EXPECT_TRUE(narrow.endsWith("newline\nnewline\ncut"));

    // Both slips are recorded in the same list, so without this the golden comparison would also
    // see the 58 mm calls.
    channel.calls.clear();
    kbtest::wait(printer.sample(WarrantyFunction::slip(kTwoWarranties, "INV-5")));
    kbtest::processEvents();
    expectGolden(QStringLiteral("warranty_character_80mm.txt"), channel.calls.join('\n'));
    EXPECT_FALSE(channel.calls.join('\n').contains("Products"));
}

TEST_F(Warranty, TheSlipGoesOnlyToTheDefaultBluetoothPrintersAddress)
{
    MemoryBluetoothPrinter& channel = kbtest::bluetoothPrinter();
    // Two printers are bonded, but only 22:22 matches the address given to printer row 1 below, so
    // choosing the first bonded device would fail the test.
    channel.bonded = {{"Kitchen BT", "11:11"}, {"Till BT", "22:22"}};
    exec("UPDATE printers SET connection_type = 'bluetooth', address = '22:22', "
         "capability_profile = 'ESC-POS' WHERE id = 1");
    kbtest::wait(WarrantyFunction::startWarrantyPrint(nullptr, kTwoWarranties, "INV-5"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !channel.writes.isEmpty(); }));
    EXPECT_EQ(channel.writes.size(), 1);
    EXPECT_EQ(channel.writes.first().address, "22:22");
    EXPECT_FALSE(channel.calls.contains("connect 11:11"));
}
