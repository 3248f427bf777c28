#pragma once

#include "functions/printing/esc_pos.h"
#include "utils/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class BluetoothPrinterChannel;

// What a kitchen ticket shows, in the order the ESC/POS builder takes them.
struct KotFacts {
    QString paperWidth;  // "58mm", "72mm" or "80mm"; any other text prints as 80 mm
    QString invoiceNo;   // "Invoice No" row when not empty
    OrderedJson ticket;  // `heading`, `products`, optional `orderFrom`
    QString waiterName;  // "Service Staff" row, else "Waiter" with the signed-in first name
    OrderedJson alreadySent; // entries `prod_id`, `updated_qty`; empty for a first ticket
    QString table;       // "Table" row when not empty
    QString printMode;   // not empty: every line printed in full
    QString orderNote;
    QString orderType;
    QString deliveryType;
};

// A built ticket, or why it could not be built. Empty bytes and no error: nothing to print.
struct KotBuild {
    QByteArray bytes;
    QString error;
};

// The kitchen ticket as ESC/POS bytes.
class OfflineKotTicket {
public:
    static KotBuild testTicket(const KotFacts& facts);
};

// The ticket to a network printer. Answers the build error (the ticket is then not sent), else
// an empty text once the send has started; a printer that does not answer within 5 s shows
// "Printer Not Connected".
class NetworkKot {
public:
    static QCoro::Task<QString> getNetworkPrinters(KotFacts facts, QString host, int port,
                                                   QPointer<QWidget> context);
};

// The ticket to the USB printer of the kitchen ticket's own printer row (`address` vendor id,
// `path` product id, decimal texts). Answers the build error, else empty once the channel has
// answered; "No USB Printer Found" / "Printer Not Connected" as the receipt's USB path.
class USBKot {
public:
    static QCoro::Task<QString> testUsbPrinter(KotFacts facts, QString vendorId, QString productId,
                                               QPointer<QWidget> context);
};

// The ticket on the connected Bluetooth printer: as ESC/POS bytes, or as the character-mode calls
// of the 80 mm and 58 mm layouts. Each does nothing unless the channel reports a connection.
class KotTest {
public:
    explicit KotTest(BluetoothPrinterChannel& channel) : m_channel(channel) {}

    QCoro::Task<QString> kotPrint(KotFacts facts);
    // `fallbackStaff` shows on the "Waiter" row when the waiter name is empty. Answers the reason
    // a line stopped the ticket, else empty.
    QCoro::Task<QString> sample(KotFacts facts, QString fallbackStaff);
    QCoro::Task<QString> kot58Print(KotFacts facts, QString fallbackStaff);

private:
    QCoro::Task<QString> characterMode(KotFacts facts, QString fallbackStaff, bool narrow);

    BluetoothPrinterChannel& m_channel;
};

namespace kot_ticket {

// The ticket styles the kitchen ticket and the warranty slip share: title bold, underlined and
// centred; label plain left; value plain right; note bold left.
const escpos::PosStyles& titleStyle();
const escpos::PosStyles& labelStyle();
const escpos::PosStyles& valueStyle();
const escpos::PosStyles& noteStyle();
// Sends finished bytes to a network printer; "Printer Not Connected" when it does not answer.
QCoro::Task<void> sendToNetworkPrinter(QByteArray bytes, QString host, int port,
                                       QPointer<QWidget> context);

// The text form the ticket compares and prints: a text as it is, 2 → "2", 2.5 → "2.5".
QString textForm(const OrderedJson& v);
// A modifier quantity on the ticket: read as a decimal number and rounded to a whole number;
// none when it is not a number.
std::optional<QString> modifierQuantity(const QString& text);
// The quantity a line prints with against the already-sent entries, and whether any entry
// matched it (the running-order check). Each element is one printed block.
struct LinePlan {
    QStringList runningQuantities; // one block per entry the line grew past
    bool matched = false;
};
LinePlan runningOrderCheck(const OrderedJson& line, const OrderedJson& alreadySent);

} // namespace kot_ticket
