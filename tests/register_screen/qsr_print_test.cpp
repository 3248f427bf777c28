// The quick-service register on paper: receipt copies per payment line, the card terminal's
// result on a receipt, printing off, printers of every kind (and none), the reprint with each of
// its refusals, the receipt of a sale kept on the till, and the kitchen tickets of a recorded
// sale. Receipts go to the ESC/POS printer stand-in or the memory Bluetooth channel.

#include "printer_jobs.h"
#include "functions/kot_function.h"
#include "functions/printing/receipt_steps.h"
#include "functions/printing/warranty_function.h"
#include "platform/memory_platform.h"
#include "register_b_support.h"
#include "tab/qsr_quick_pay_service.h"
#include "tab/waiter_picker.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterBTest;

// The surcharge is a string here and comes out as the number 0.30 in kTerminalCard, so that
// comparison also pins the conversion.
const QString kTerminalResult = QStringLiteral(
    R"({"cardNum":"XXXXXXXXXXXX4242","cardType":"VISA","approvalCode":"A7731",)"
    R"("paymentResponseId":"PR-9","creditTransactionId":"CT-4","cardMethod":"Chip",)"
    R"("pinVerified":1,"surcharge_amount":"0.30"})");

// The response id is left out entirely unless given, and its absence is what marks a card line the
// terminal has not reached: payment("Debit") gets replaced by the terminal's result, while
// payment("card", "R-1") is kept.
QJsonObject payment(const char* method, const char* responseId = nullptr)
{
    QJsonObject p{{"method", method}, {"amount", "5.00"}, {"credit_card_no", "XXXX1111"}};
    if (responseId) {
        p.insert("payment_response_id", responseId);
    }
    return p;
}

// Text that does not parse becomes an empty OrderedJson without failing the test, so a slip in a
// literal shows up only through the expectations that follow.
OrderedJson json(const char* text)
{
    return OrderedJson::parse(QString::fromUtf8(text)).value_or(OrderedJson());
}

// What the caller of `task` catches; empty when it ends well.
QCoro::Task<QString> failureOf(QCoro::Task<void> task)
{
    // Only exceptions derived from std::exception are turned into text; anything else passes on to
    // the waiting test. An exception with an empty message would look like success, which is why
    // callers check for the transaction's id in the text.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// A Bluetooth entry point that only notes it was reached.
QCoro::Task<void> note(QStringList* called, QString entry)
{
    *called << entry;
    // This makes the function a coroutine, so the lambdas standing in for the entry points can
    // return the task type they are declared with. The entry is taken by value and lives in the
    // coroutine's frame; the list is only pointed to and must outlive the call.
    co_return;
}

// An undefined value leaves the `payments` key out, which is a different case from an empty list:
// the card adjustment adds a line to an empty list but leaves a record without the key untouched.
// The total of 10.30 is the amount such an added line is expected to carry.
QJsonObject recordWith(const QJsonValue& payments)
{
    QJsonObject data{{"invoice_no", "INV-31"}, {"total", "10.30"}};
    if (!payments.isUndefined()) {
        data.insert("payments", payments);
    }
    return QJsonObject{{"data", data}};
}

class QsrPrint : public RegisterBTest {
protected:
    void SetUp() override
    {
        RegisterBTest::SetUp();
        // Port 0 lets the system choose a free port. The chosen one is kept because printerRow
        // writes it into the printer's row and the reprint test looks for it in the log.
        port = printer.start(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        kbtest::wait(kbtest::prefs().setBool("isPrintEnabled", true));
        kbtest::wait(kbtest::prefs().setInt("location_id", 1));
        // Ids 7 and 8 are the ones warrantiedCart refers to, and the two names are what the
        // warranty slip is searched for.
        regtest::exec("INSERT INTO warranty (id, business_id, name, description, duration, "
                      "duration_type) VALUES (7, 1, 'One Year', 'Parts', '1', 'years'), "
                      "(8, 1, 'Two Years', 'Parts and labour', '2', 'years')");
    }

    void TearDown() override
    {
        // The failure is static state of KOTFunction, so without this the failure set by one test
        // would reach the kitchen calls of the next.
        KOTFunction::setFailure(std::nullopt);
        RegisterBTest::TearDown();
    }

    void printerRow(const QString& type, const QString& address = QStringLiteral("127.0.0.1"),
                    const QString& profile = QStringLiteral("ESC-POS"),
                    const QString& width = QStringLiteral("80mm"))
    {
        regtest::exec(QStringLiteral("INSERT INTO printers (id, business_id, name, connection_type, "
                                     "capability_profile, char_per_line, address, port, is_default) "
                                     "VALUES (1, 1, 'Front', '%1', '%2', '%3', '%4', '%5', 1)")
                          .arg(type, profile, width, address, QString::number(port)));
    }

    // The jobs the printer stand-in has finished once `count` have come (or 8 s passed).
    QStringList jobs(int count) { return kbtest::printedJobs(printer, count); }

    // Counting rather than setting a flag lets a test tell a single call from one call per
    // receipt. The callback holds the fixture's pointer, so it is valid only during the test.
    std::function<void()> done()
    {
        return [this] { ++doneCalls; };
    }

    void startPrint(const QString& id)
    {
        kbtest::wait(service.startPrint("1", &window, "1", done(), id));
    }

    void answerInvoice(const QJsonObject& record)
    {
        backend.setAnswer("invoice-flutter", books::Answer::json(200, record));
    }

    // Two lines under one warranty and one under another.
    void warrantiedCart()
    {
        // Warranty 7 appears once as a number and once as a string, so a slip that compared the
        // raw values would list One Year twice. Both spellings have to count as the same warranty.
        kbtest::wait(kbtest::prefs().setString(
            "products", R"([{"product_sr_no":1,"warranty_id":7},{"product_sr_no":2,"warranty_id":"7"},)"
                        R"({"product_sr_no":3,"warranty_id":8}])"));
    }

    escpos::EscPosPrinter printer;
    quint16 port = 0;
    QsrPayService service;
    int doneCalls = 0;
};

TEST_F(QsrPrint, OneReceiptPerPaymentLineTheChangeLineNotCounted)
{
    printerRow("network");
    struct Case {
        const char* name;
        QJsonValue payments;
        int receipts;
    };
    // A line with the method "Cash ()(-)" is the change given back and earns no receipt. Two cards
    // and change therefore make 2 copies, not 3, and a record with no payment list still makes 1.
    const QList<Case> cases{
        {"cash and its change", QJsonArray{payment("cash"), payment("Cash ()(-)")}, 1},
        {"two cards and change",
         QJsonArray{payment("card", "R1"), payment("card", "R2"), payment("Cash ()(-)")}, 2},
        {"no payment list", QJsonValue(QJsonValue::Undefined), 1},
    };
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerInvoice(recordWith(c.payments));
        startPrint("501");
        const QStringList printed = jobs(before + c.receipts);
        EXPECT_EQ(printed.size(), before + c.receipts);
        before = int(printed.size());
    }
    // The callback runs once for a sale, not once for a copy: 3 calls against 4 receipts.
    EXPECT_EQ(doneCalls, int(cases.size()));
}

TEST_F(QsrPrint, TheTerminalsCardResultPaysASaleThatCameBackWithoutPayments)
{
    printerRow("network");
    // The terminal's result reaches the receipt through this preference; nothing about the card is
    // passed to startPrint.
    kbtest::wait(kbtest::prefs().setString("Global_payment_data", kTerminalResult));
    startPrint("9002"); // the stand-in's sale without payments, 21.00 due
    const QStringList printed = jobs(1);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains("XXXXXXXXXXXX4242"));
    EXPECT_TRUE(printed[0].contains("A7731"));
    EXPECT_TRUE(printed[0].contains("Paid"));
    // The sale arrives with 21.00 due, so the word must be gone once the card line has paid it.
    // The whole receipt is shown on failure because the word could come from any of its lines.
    EXPECT_FALSE(printed[0].contains("Due")) << printed[0].toStdString();
}

// The terminal's result as a payment line, on a sale whose total is 10.30.
const QJsonObject kTerminalCard{{"method", "Card"},
                                {"amount", "10.30"},
                                {"credit_card_no", "XXXXXXXXXXXX4242"},
                                {"credit_card_type", "VISA"},
                                {"approval_code", "A7731"},
                                {"payment_response_id", "PR-9"},
                                {"credit_transaction_id", "CT-4"},
                                {"credit_extra", "EXTRA"},
                                {"credit_method", "Chip"},
                                {"credit_pin", 1},
                                {"surcharge", 0.30}};

// The record as the printer gets it: the terminal's result in place of the first card line it
// has not reached, added to a sale without payments, or the chosen method without a result.
TEST_F(QsrPrint, TheCardAdjustmentOfAReceiptRecord)
{
    // The expected methods give both the number and the order of the lines afterwards, so a
    // terminal result added beside a card line instead of replacing it would fail.
    struct Case {
        const char* name;
        QJsonValue payments;
        QString terminal;
        QString method;
        QJsonArray expectedMethods;
        int cardAt; // the line that carries the terminal's result; -1: none
        bool paidInFull;
    };
    // In the second case the cash line stays at index 0 and the Debit line at index 1 becomes the
    // terminal's Card. Only a sale that had no payments is marked as paid in full; replacing a
    // line leaves the record's totals alone.
    const QList<Case> cases{
        {"no payments, a terminal result", QJsonArray{}, kTerminalResult, "credit",
         QJsonArray{"Card"}, 0, true},
        {"a card line the terminal has not reached", QJsonArray{payment("cash"), payment("Debit")},
         kTerminalResult, "", QJsonArray{"cash", "Card"}, 1, false},
        {"a card line with its response id is kept", QJsonArray{payment("card", "R-1")},
         kTerminalResult, "", QJsonArray{"card"}, -1, false},
        {"no payments, no result: the chosen method", QJsonArray{}, "", "Voucher",
         QJsonArray{"Voucher"}, -1, true},
        {"no payments, no result, no method", QJsonArray{}, "", "", QJsonArray{"Card"}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject record = recordWith(c.payments);
        // The extra text is passed in every case, yet it may appear only on a line made from the
        // terminal's result.
        receipt_steps::addTerminalCardPayment(record, c.terminal, QStringLiteral("EXTRA"), c.method);
        const QJsonObject data = record.value("data").toObject();
        const QJsonArray payments = data.value("payments").toArray();
        QJsonArray methods;
        for (const QJsonValue& p : payments) {
            methods.append(p.toObject().value("method"));
        }
        EXPECT_EQ(methods, c.expectedMethods);
        if (c.cardAt >= 0) {
            // The whole object is compared, so a missing field, an additional one or a changed
            // type fails here.
            EXPECT_EQ(payments.at(c.cardAt).toObject(), kTerminalCard);
        } else if (c.terminal.isEmpty()) {
            // isNull() is false for a missing key, so the line must hold an explicit null although
            // "EXTRA" was passed in.
            EXPECT_TRUE(payments.at(0).toObject().value("credit_extra").isNull());
            // Without a terminal result the method's name doubles as the card type: "Voucher" for
            // the chosen method and "Card" when no method was chosen.
            EXPECT_EQ(payments.at(0).toObject().value("credit_card_type"), c.expectedMethods.at(0));
        } else {
            EXPECT_EQ(payments.at(0).toObject().value("payment_response_id").toString(), "R-1");
        }
        // toString() gives an empty string for a missing key, so the empty expectations mean these
        // fields were not written. When they are, the paid total is the record's own 10.30 and the
        // due is the string "0".
        EXPECT_EQ(data.value("payment_method").toString(), c.paidInFull ? "Paid" : "");
        EXPECT_EQ(data.value("total_due").toString(), c.paidInFull ? "0" : "");
        EXPECT_EQ(data.value("total_paid").toString(), c.paidInFull ? "10.30" : "");
    }
    // A record without a payment list is left as it is.
    QJsonObject bare = recordWith(QJsonValue(QJsonValue::Undefined));
    // QJsonObject is a value type, so this copy keeps the old content while `bare` is passed for
    // changing.
    const QJsonObject before = bare;
    receipt_steps::addTerminalCardPayment(bare, kTerminalResult, QString(), QString());
    EXPECT_EQ(bare, before);
}

TEST_F(QsrPrint, PrintingOffPrintsNoReceiptButCallsDoneAndEachWarrantyOnce)
{
    printerRow("network");
    warrantiedCart();
    // This overrides the setting from SetUp. The switch stops receipts only, so the warranty slip
    // is still the one job expected.
    kbtest::wait(kbtest::prefs().setBool("isPrintEnabled", false));
    // The picker is shared by the whole process. The flag is raised first so that the check below
    // proves startPrint lowered it.
    WaiterPickerState::instance().setWaiterChosen(true);
    startPrint("9001");
    const QStringList printed = jobs(1);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(WarrantyFunction::kHeading));
    // The cart has two lines under this warranty, so a count of 1 shows that the slip lists
    // warranties and not cart lines.
    EXPECT_EQ(printed[0].count("One Year"), 1);
    EXPECT_EQ(printed[0].count("Two Years"), 1);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_FALSE(WaiterPickerState::instance().waiterChosen());
    // Printing off is a normal setting here, so the cashier is told nothing; the reprint, by
    // contrast, does say so.
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(QsrPrint, AnUnknownConnectionTypePrintsNothingAndSkipsDoneAndTheSlip)
{
    printerRow("serial");
    warrantiedCart();
    startPrint("9001");
    // Work queued on the event loop gets its turn before the checks that nothing was sent; without
    // it they could pass merely by being early.
    kbtest::processEvents();
    // Connections are checked instead of finished jobs, so a job that was opened and never
    // completed would be caught too.
    EXPECT_TRUE(printer.connections().isEmpty());
    // This differs from having no default printer, where the callback is still called.
    EXPECT_EQ(doneCalls, 0);
    EXPECT_TRUE(kbtest::loggedContaining("receipt_printed"));
}

TEST_F(QsrPrint, NoDefaultPrinterIsToldAndTheOrderStillEnds)
{
    // No printer row is inserted, so the lookup finds none. The cart has warranties, which means a
    // slip would be wanted if there were somewhere to print it.
    warrantiedCart();
    startPrint("9001");
    EXPECT_TRUE(toastText().contains(receipt_steps::kNoDefaultPrinter));
    EXPECT_EQ(doneCalls, 1);
    kbtest::processEvents();
    EXPECT_TRUE(printer.connections().isEmpty());
}

TEST_F(QsrPrint, AReceiptRecordThatCannotBeHadFailsTheCallWithNothingPrinted)
{
    printerRow("network");
    warrantiedCart();
    // 9007: the stand-in answers without `data`.
    const QString failure = kbtest::wait(failureOf(service.startPrint("1", &window, "1", done(), "9007")));
    // The error has to name the transaction, and this also proves the call threw, since failureOf
    // gives an empty string for a call that ends well.
    EXPECT_TRUE(failure.contains("9007")) << failure.toStdString();
    kbtest::processEvents();
    EXPECT_TRUE(printer.connections().isEmpty());
    // The order is not ended when its record could not be had, so the caller has to handle the
    // exception instead of relying on the callback.
    EXPECT_EQ(doneCalls, 0);
}

TEST_F(QsrPrint, ABluetoothReceiptPrintsOnceOnTheDefaultRowsDevice)
{
    printerRow("bluetooth", "AA:02");
    MemoryBluetoothPrinter& bt = kbtest::bluetoothPrinter();
    // The wanted device sits between two others, so taking the first or the last bonded device
    // would print at the wrong address.
    bt.bonded = {{QStringLiteral("Bar"), QStringLiteral("AA:01")},
                 {QStringLiteral("Front"), QStringLiteral("AA:02")},
                 {QStringLiteral("Kitchen"), QStringLiteral("AA:03")}};
    // Two card lines mean two copies, which is why two writes are expected from a single call.
    answerInvoice(recordWith(QJsonArray{payment("card", "R1"), payment("card", "R2")}));
    startPrint("502");
    ASSERT_TRUE(kbtest::waitUntil([&] { return bt.writes.size() == 2; }));
    // The wait ends as soon as two writes exist. Running the event loop once more and counting
    // again catches a third that was still queued.
    kbtest::processEvents();
    EXPECT_EQ(bt.writes.size(), 2);
    for (const MemoryBluetoothPrinter::Write& w : bt.writes) {
        EXPECT_EQ(w.address, "AA:02");
    }
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(QsrPrint, BluetoothProfilesAndWidthsPickTheirEntryPoint)
{
    // Each entry point is replaced by one that records its name, so the cases test only the choice
    // between them. The lambdas hold `called` by reference, and it has to outlive the prints
    // started below.
    auto entries = std::make_shared<QsrPayService::BluetoothReceipts>();
    QStringList called;
    entries->ticketPrint = [&called](QString width, int, QJsonObject, QString, qint64, QString) {
        return note(&called, "ticketPrint " + width);
    };
    entries->sample = [&called](int, QJsonObject, QString, qint64, QString) {
        return note(&called, "sample");
    };
    entries->online58mm = [&called](int, QJsonObject, QString, qint64, QString) {
        return note(&called, "online58mm");
    };
    entries->offlineTicketPrint = [&called](QString width, QJsonArray, qint64, QString) {
        return note(&called, "offlineTicketPrint " + width);
    };
    entries->sample2 = [&called](QJsonArray, qint64, QString) { return note(&called, "sample2"); };
    entries->offline58mm = [&called](QJsonArray, qint64, QString) {
        return note(&called, "offline58mm");
    };
    auto channel = std::make_shared<MemoryBluetoothPrinter>();
    channel->bonded = {{QStringLiteral("Front"), QStringLiteral("AA:02")}};
    QsrPayService own(QsrPayService::Collaborators{channel, entries, nullptr});
    struct Case {
        const char* profile;
        const char* width;
        const char* mode;
        QString expected; // empty: nothing prints
    };
    // ESC-POS passes its width on to one entry point per mode. Non ESC-POS has a separate entry
    // point for 80mm and for 58mm, so 72mm finds none there, and an unknown profile finds none at
    // any width.
    const QList<Case> cases{
        {"ESC-POS", "72mm", "online", "ticketPrint 72mm"},
        {"ESC-POS", "58mm", "offline", "offlineTicketPrint 58mm"},
        {"Non ESC-POS", "80mm", "online", "sample"},
        {"Non ESC-POS", "80mm", "offline", "sample2"},
        {"Non ESC-POS", "58mm", "online", "online58mm"},
        {"Non ESC-POS", "58mm", "offline", "offline58mm"},
        {"Non ESC-POS", "72mm", "online", ""},
        {"Star", "80mm", "online", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.width + " " + c.mode);
        called.clear();
        // The two modes take different shapes: an online receipt is an object with `data`, an
        // offline one a list of sales. The matching entry points are typed accordingly.
        const QJsonValue data = QLatin1String(c.mode) == QLatin1String("online")
                                    ? QJsonValue(QJsonObject{{"data", QJsonObject{}}})
                                    : QJsonValue(QJsonArray{QJsonObject{}});
        // The returned text is empty for every case, including those that print nothing, so the
        // choice can be seen only in `called`.
        EXPECT_TRUE(own.getPrinter(c.profile, c.width, c.mode, 0, data, "", 0, "AA:02").isEmpty());
        // A case that should print nothing can only be given time to go wrong, so it waits 100 ms;
        // the others may take up to 3 s and end at once when called. The result is ignored because
        // the comparison below reports a miss.
        kbtest::waitUntil([&] { return !called.isEmpty(); }, std::chrono::milliseconds(c.expected.isEmpty() ? 100 : 3000));
        EXPECT_EQ(called, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
    }
}

TEST_F(QsrPrint, TheReprintRefusesWithItsReasons)
{
    struct Case {
        const char* name;
        const char* printerType; // nullptr: no default printer
        bool printEnabled;
        const char* transaction;
        QString told;
        QString logged;
    };
    const QList<Case> cases{
        {"printing off", "network", false, "9001", "Printing is disabled in settings.",
         "[reprintOnline] printer: connection=network paperSize=80mm isPOS=ESC-POS isPrintEnabled=false"},
        {"no such invoice", "network", true, "9007", "Invoice not found on server.",
         "[reprintOnline] ✖ data is null — invoice not found"},
        {"no printer", nullptr, true, "9001", receipt_steps::kNoDefaultPrinter,
         "[reprintOnline] defaultPrinter count=0 NONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row from the previous case has to go, both because printerRow reuses id 1 and
        // because the last case needs the table empty.
        regtest::exec("DELETE FROM printers");
        if (c.printerType) {
            printerRow(c.printerType);
        }
        kbtest::wait(kbtest::prefs().setBool("isPrintEnabled", c.printEnabled));
        // Without clearing, a line logged by an earlier case could satisfy this one.
        kbtest::clearLogs();
        kbtest::wait(service.reprintOnline("1", &window, "1", c.transaction));
        EXPECT_TRUE(kbtest::logged(c.logged)) << kbtest::logs().join('\n').toStdString();
        EXPECT_TRUE(toastText().contains(c.told)) << toastText().toStdString();
        kbtest::processEvents();
        EXPECT_TRUE(printer.connections().isEmpty());
    }
}

TEST_F(QsrPrint, TheReprintPrintsEveryCopyAndLogsEachStep)
{
    printerRow("network");
    kbtest::clearLogs();
    kbtest::wait(service.reprintOnline("1", &window, "1", "9001")); // card, cash and change
    // Sale 9001 has a card, a cash and a change line; the change line is not counted, which leaves
    // the two copies that the log reports as x2.
    const QStringList printed = jobs(2);
    EXPECT_EQ(printed.size(), 2);
    EXPECT_TRUE(kbtest::logged("[reprintOnline] ▶ START txId=9001 bizId=1 locId=1"));
    EXPECT_TRUE(kbtest::logged("[reprintOnline] isPrintEnabled=true typeOfService=0"));
    EXPECT_TRUE(kbtest::loggedContaining("[reprintOnline] HTTP 200 body="));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[reprintOnline] → network print x2 127.0.0.1:%1").arg(port)));
    EXPECT_TRUE(kbtest::logged("[reprintOnline] ✔ DONE"));
    // The session token goes along with the request, and this keeps it out of every line the
    // reprint logs.
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(regtest::kSession)) << line.toStdString();
    }
}

TEST_F(QsrPrint, TheReprintOfAnUnknownPrinterKindSaysSoAndPrintsNothing)
{
    printerRow("serial");
    kbtest::wait(service.reprintOnline("1", &window, "1", "9001"));
    EXPECT_TRUE(kbtest::logged("[reprintOnline] ✖ unknown connection type: serial"));
    // The run is logged as done even though nothing was printed, so the DONE line alone does not
    // prove that a receipt came out.
    EXPECT_TRUE(kbtest::logged("[reprintOnline] ✔ DONE"));
    kbtest::processEvents();
    EXPECT_TRUE(printer.connections().isEmpty());
}

TEST_F(QsrPrint, ASaleKeptOnTheTillPrintsOneReceiptAndAnUnknownOneFails)
{
    printerRow("network");
    // The sale exists only in the local table and is found by its token number L-77. L-78 is never
    // inserted and stands for the unknown sale.
    regtest::exec("INSERT INTO local_invoice_json (invoice_token_no, sell_json, subtotal, "
                  "total_amount, invoice_date, is_sent) VALUES ('L-77', '{\"sells\":[]}', 10, 10.5, "
                  "'2026-12-17', 0)");
    kbtest::wait(service.startPrintLocal(&window, done(), "L-77"));
    EXPECT_EQ(jobs(1).size(), 1);
    EXPECT_EQ(doneCalls, 1);
    const QString failure = kbtest::wait(failureOf(service.startPrintLocal(&window, done(), "L-78")));
    EXPECT_TRUE(failure.contains("L-78")) << failure.toStdString();
    kbtest::processEvents();
    // The count still includes the connection made for L-77, so 1 means the failed call opened
    // none; doneCalls stays at 1 for the same reason.
    EXPECT_EQ(printer.connections().size(), 1);
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(QsrPrint, TheKitchenGetsTheRecordedSalesLinesOnly)
{
    kbtest::wait(kbtest::prefs().setString("selected_waiter", "Sam"));
    kbtest::wait(kbtest::prefs().setString("flutter_invoice_no", "F-12"));
    // These are the lines both printable payloads contain. The kitchen has to receive them
    // unchanged, which the comparison of the whole value checks.
    const OrderedJson lines = json(R"([{"product_id":10,"quantity":2}])");
    struct Case {
        const char* name;
        const char* payload;
        const char* kdsInvoice;
        int calls;
    };
    // The last two cases vary two things together: the fourth has a table and no kitchen number,
    // the fifth a kitchen number and a null table. The checks below rely on that pairing when they
    // derive the table from kdsInvoice.
    const QList<Case> cases{
        {"no sells", R"({"other":1})", "", 0},
        {"an empty payload", "{}", "", 0},
        {"no products", R"({"sells":[{"products":[]}]})", "", 0},
        {"lines, flutter number", R"({"sells":[{"products":[{"product_id":10,"quantity":2}],"res_table_id":7}]})", "", 1},
        {"lines, kitchen number", R"({"sells":[{"products":[{"product_id":10,"quantity":2}],"res_table_id":null}]})", "K-3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kbtest::wait(kbtest::prefs().setString("kds_invoice_no", c.kdsInvoice));
        // The recorded calls are static and may include those of earlier cases, so only the growth
        // is compared.
        const qsizetype before = KOTFunction::calls().size();
        kbtest::wait(service.dispatchKitchen(&window, json(c.payload)));
        // This has to stop the test on a mismatch, because last() on an empty list is undefined.
        ASSERT_EQ(KOTFunction::calls().size() - before, c.calls);
        if (c.calls == 1) {
            const KOTFunction::Call& call = KOTFunction::calls().last();
            // The kitchen's own number wins when it is set, giving K-3; an empty one falls back to
            // the flutter number F-12.
            EXPECT_EQ(call.invoiceNo, *c.kdsInvoice ? QString(c.kdsInvoice) : QString("F-12"));
            EXPECT_EQ(call.waiterName, "Sam");
            EXPECT_EQ(call.lines, lines);
            // The numeric table id 7 arrives as the string "7", and a null one as an empty string,
            // not as "0" or "null".
            EXPECT_EQ(call.tableId, *c.kdsInvoice ? QString() : QString("7"));
        }
    }
}

TEST_F(QsrPrint, AKitchenFailureIsLoggedAndIgnored)
{
    // The payload below has a product line on purpose: without one the kitchen would never be
    // called and the failure would not be reached.
    KOTFunction::setFailure(QStringLiteral("kitchen printer unplugged"));
    kbtest::clearLogs();
    EXPECT_NO_THROW(kbtest::wait(service.dispatchKitchen(
        &window, json(R"({"sells":[{"products":[{"product_id":10}]}]})"))));
    EXPECT_TRUE(kbtest::loggedContaining("[QSR_KOT] dispatchKitchen failed (ignored): "));
}

} // namespace
