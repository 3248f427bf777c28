// The receipt of a recorded sale: its record from the books stand-in, the copies per tender, the
// money prefix, the item table's forms, the logo and barcode failures that must not lose a
// receipt, and the bytes the printer stand-in receives.
#include "books_backend/books_backend.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/invoice_function.h"
#include "helpers/secure_auth_helper.h"
#include "printing_fixture.h"
#include "retail/services/pooled_http.h"

#include <QRegularExpression>

namespace {

using printfix::decoded;

class Receipt : public printfix::Till {
protected:
    void SetUp() override
    {
        Till::SetUp();
        // The base URL stored below comes from the running backend, so a failed start has to end
        // the test here.
        ASSERT_NE(backend.start(), 0);
        backend.addCredential(QStringLiteral("Bearer print-test"), {1});
        printfix::setPref("books_base_url", backend.baseUrl());
        // This must be the same text as the credential registered with the backend above. If only
        // one of the two is changed, the record requests no longer match it.
        kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer print-test")));
        printfix::setPref("currencyCode", QStringLiteral("CAD"));
        printfix::setPref("currency_symbol", QStringLiteral("$"));
        printfix::setPref("_name", QStringLiteral("Sam"));
    }

    // A failed fetch marks the test as failed but does not stop it: the caller goes on with an
    // empty object, so later failures in the same test may only follow from this one. The fetch
    // writes its reason into the shared string, which is shown with the failure.
    QJsonObject record(int id)
    {
        auto error = std::make_shared<QString>();
        const auto r = kbtest::wait(OnlinePrintTicket::fetchRecord("1", "1", QString::number(id), error));
        EXPECT_TRUE(r.has_value()) << error->toStdString();
        return r.value_or(QJsonObject());
    }

    // The index is the copy to build, counted from 0 as in copyIndexes(). The result is the
    // complete byte stream for that copy, which decoded() turns into text for the checks.
    static QByteArray build(const QString& paper, int index, const QJsonObject& record,
                            const QString& source = QString(), qint64 serviceType = 0)
    {
        return kbtest::wait(OnlinePrintTicket::testTicket(paper, index, record, source,
                                                          serviceType, QString()));
    }

    books::BooksBackend backend;
};

TEST_F(Receipt, CardCashAndChangePrintTwoCopiesEachWithItsOwnTender)
{
    const QJsonObject sale = record(9001);
    // Sale 9001 was paid with two tenders, so there are two copies: index 0 for the card and index
    // 1 for the cash.
    ASSERT_EQ(OnlinePrintTicket::copyIndexes(sale), QList<int>({0, 1}));

    const QString card = decoded(build("80mm", 0, sale));
    EXPECT_TRUE(card.contains("Card Type:")) << card.toStdString();
    EXPECT_TRUE(card.contains("Ref No: PR-77102"));
    EXPECT_TRUE(card.contains("Pin Verified:"));
    EXPECT_TRUE(card.contains("Sequence:0042"));
    EXPECT_FALSE(card.contains("TSI:")); // empty in the terminal's answer
    // Labels and amounts are padded apart to fill the paper's width, so the patterns accept any
    // run of white space between them.
    EXPECT_TRUE(card.contains(QRegularExpression("Payment :\\s+CAD \\$12\\.50")));
    EXPECT_FALSE(card.contains("Change Return:"));
    EXPECT_TRUE(card.contains("[IMAGE 300x120]")); // the logo, 300 x 100 dots in 24-dot bands

    const QString cash = decoded(build("80mm", 1, sale));
    // The card rows belong to the tender and not to the sale, so the cash copy of the same record
    // must not repeat them. The change row works the other way round and appears on this copy
    // only.
    EXPECT_FALSE(cash.contains("Card Type:"));
    EXPECT_FALSE(cash.contains("Ref No: "));
    EXPECT_TRUE(cash.contains(QRegularExpression("Payment :\\s+CAD \\$10\\.00")));
    EXPECT_TRUE(cash.contains(QRegularExpression("Change Return:\\s+CAD \\$1\\.50")));

    // Contact lines: the first two, "Mobile No:" read as "Phone: ".
    EXPECT_TRUE(cash.contains("Phone: 604-555-0142"));
    EXPECT_TRUE(cash.contains("frontdesk@demo.test"));
    EXPECT_FALSE(cash.contains("www.demo.test"));
    // Footer: the first two lines that are not empty.
    EXPECT_TRUE(cash.contains("See you soon"));
    EXPECT_TRUE(cash.contains("[CODE39 INV-9001]"));
}

TEST_F(Receipt, GoldensOfBothCopiesOnWideAndNarrowPaper)
{
    const QJsonObject sale = record(9001);
    // Two papers with two copies each give four goldens. The file name counts copies from 1 while
    // the index counts from 0, so index 1 on 58mm is receipt_card_cash_58mm_copy2.
    for (const char* paper : {"80mm", "58mm"}) {
        for (int index : {0, 1}) {
            printfix::expectGolden(QStringLiteral("receipt_card_cash_%1_copy%2").arg(paper).arg(index + 1),
                                   build(QString::fromLatin1(paper), index, sale));
        }
    }
}

TEST_F(Receipt, LinesShowTheQuantitySoldAndWhatWasCharged)
{
    const QJsonObject sale = record(9001);
    // The pattern accepts whatever follows "Bea" up to the next space, so it does not fix where a
    // long product name is cut.
    const QString wide = decoded(build("80mm", 0, sale));
    // 1.5 kg at 4.00 is 6.00, not 2 x 4.00.
    EXPECT_TRUE(wide.contains(QRegularExpression("House Blend Bea\\S*\\s+1\\.5\\s+4\\.00\\s+6\\.00")))
        << wide.toStdString();
    EXPECT_TRUE(wide.contains(QRegularExpression("Product\\s+Qty\\s+Price\\s+Subtotal")));
    // Below 80mm the Price column is dropped and only the quantity and the subtotal stay beside
    // the name.
    for (const char* paper : {"72mm", "58mm"}) {
        const QString narrow = decoded(build(QString::fromLatin1(paper), 0, sale));
        EXPECT_TRUE(narrow.contains(QRegularExpression("Product\\s+Qty\\s+Subtotal"))) << paper;
        EXPECT_FALSE(narrow.contains("Price")) << paper;
    }
}

TEST_F(Receipt, WithoutTendersThereAreNoCardRowsNoPaymentRowAndOneCopy)
{
    const QJsonObject sale = record(9002);
    // A sale without tenders still yields index 0, otherwise it would print no receipt at all.
    EXPECT_EQ(OnlinePrintTicket::copyIndexes(sale), QList<int>({0}));
    const QString text = decoded(build("80mm", 0, sale));
    EXPECT_FALSE(text.contains("Card Type:"));
    EXPECT_FALSE(text.contains("Payment :"));
    EXPECT_TRUE(text.contains(QRegularExpression("Total Due:\\s+CAD \\$21\\.00")));
    // The paid total is printed even at zero, unlike the payment row, which needs a tender.
    EXPECT_TRUE(text.contains(QRegularExpression("Total Paid:\\s+CAD \\$0\\.00")));
}

TEST_F(Receipt, GroupRowsAndTheTaxRowWhenTheRecordHasNoTaxes)
{
    // The group row and the plain tax row are independent: this record must show both, 0.94 for
    // GST and 2.25 for the tax.
    const QString text = decoded(build("80mm", 0, record(9004)));
    EXPECT_TRUE(text.contains(QRegularExpression("GST\\s+CAD \\$0\\.94")));
    EXPECT_TRUE(text.contains(QRegularExpression("Tax\\s+CAD \\$2\\.25")));
}

TEST_F(Receipt, ACatalogueOrderPrintsItsStatusOnTopAndTheSecondAddressLine)
{
    const QString text = decoded(build("80mm", 0, record(9003), "catalogue"));
    // The status has to be the very first text of the ticket, ahead of the shop's own heading
    // lines.
    EXPECT_TRUE(text.startsWith("Paid\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Locality:\\s+88 Pier Rd")));
    EXPECT_TRUE(text.contains(QRegularExpression("City:\\s+Victoria")));
}

TEST_F(Receipt, NoReceiptIsLostToALogoABarcodeOrAForeignLetter)
{
    for (int id : {9005, 9006}) {
        const QByteArray bytes = build("80mm", 0, record(id));
        // The cut and the drawer pulse are the last bytes of a ticket, so finding them at the end
        // shows that the build ran through after the logo failed.
        EXPECT_TRUE(bytes.endsWith(printfix::kCutThenPulse)) << id;
        EXPECT_FALSE(decoded(bytes).contains("[IMAGE")) << id;
    }
    EXPECT_TRUE(kbtest::loggedContaining("[INVOICE_PRINT] logo left out: HTTP 404"));

    QJsonObject sale = record(9002);
    // value() hands out a copy of the nested object, so the edited data has to be inserted back
    // into the sale before it has an effect.
    QJsonObject data = sale.value("data").toObject();
    data.insert("barcode", "x");
    data.insert("customer_name", QStringLiteral("Zoë Łukasz"));
    data.insert("logo", "file:///etc/passwd");
    sale.insert("data", data);
    const QByteArray bytes = build("80mm", 0, sale);
    // The record holds a small "x" but the log names "X": the text is put in upper case before the
    // barcode is tried and skipped.
    EXPECT_TRUE(kbtest::loggedContaining("[PRINT] barcode skipped for \"X\": "));
    // The name is sent in a single-byte code page. There ë has the byte EB, while Ł has none and
    // becomes a question mark; the rest of the name stays readable.
    EXPECT_TRUE(bytes.contains(QByteArray("Zo\xEB ?ukasz")));
    EXPECT_TRUE(bytes.endsWith(printfix::kCutThenPulse));
    EXPECT_FALSE(decoded(bytes).contains("[CODE39"));
}

TEST_F(Receipt, NonEscPosBluetoothOn72mmPrintsNothingAndAReceiptCarriesNoHeading)
{
    MemoryBluetoothPrinter& bt = kbtest::bluetoothPrinter();
    bt.bonded = {{QStringLiteral("Counter"), QStringLiteral("AA:01")}};
    const QJsonObject sale = record(9002);
    BlueToothPrint::getPrinter(QStringLiteral("Non ESC-POS"), QStringLiteral("72mm"),
                               QStringLiteral("AA:01"), 0, sale, QString(), 0);
    // getPrinter() does its work in the background, so pending events must run before an empty
    // call list means anything.
    kbtest::processEvents();
    EXPECT_TRUE(bt.calls.isEmpty());
    BlueToothPrint::getPrinter(QStringLiteral("Non ESC-POS"), QStringLiteral("58mm"),
                               QStringLiteral("AA:01"), 0, sale, QString(), 0);
    // The same call with 58mm does write, which shows that the paper width stopped the first one
    // and not the device or the sale.
    ASSERT_TRUE(kbtest::waitUntil([&] { return bt.writes.size() == 1; }));
    EXPECT_TRUE(decoded(bt.writes.first().bytes).startsWith("Receipt\n"));
}

TEST_F(Receipt, ARecordedSalePrintsACopyPerTenderOnTheNetworkPrinter)
{
    printfix::defaultPrinter("network", "127.0.0.1", QString::number(port));
    printfix::setFlag("isPrintEnabled", true);
    kbtest::wait(OnlinePrintTicket::printRecordedSale(QStringLiteral("9001"), &window));
    // Each copy arrives as a connection of its own, in the order of the copy indexes: the card
    // first, then the cash.
    ASSERT_TRUE(waitForJobs(2));
    ASSERT_EQ(printer.connections().size(), 2);
    for (const QByteArray& job : printer.connections()) {
        EXPECT_TRUE(job.endsWith(printfix::kCutThenPulse));
    }
    EXPECT_TRUE(decoded(printer.connections().at(0)).contains("Card Type:"));
    EXPECT_TRUE(decoded(printer.connections().at(1)).contains("Change Return:"));
}

TEST_F(Receipt, ASaleRecordedThroughSellHasItsOwnReceiptRecord)
{
    // The raw string needs its J delimiter because the method "Cash ()(-)" contains a bracket
    // followed by a quote, which would end a plain raw string. That second payment is the change:
    // 10.00 given for 9.00 leaves 1.00.
    const QByteArray body = R"J({"sells":[{"products":[{"product_name":"Latte","quantity":2,
        "unit_price_inc_tax":"4.50"}],"payments":[{"method":"Cash","amount":"10.00"},
        {"method":"Cash ()(-)","amount":"1.00"}],"final_total":"9.00"}]})J";
    HttpCall call;
    call.verb = "POST";
    call.url = QUrl(backend.baseUrl() + "sell");
    call.headers = {{"Authorization", "Bearer print-test"}, {"Content-Type", "application/json"}};
    call.body = body;
    // Without a 201 there is no sale to fetch. The backend is new for this test, so the first sale
    // recorded gets the id 1 that is asked for below.
    ASSERT_EQ(kbtest::wait(PooledHttp::instance().send(call, std::chrono::seconds(5))).status, 201);
    const QString text = decoded(build("80mm", 0, record(1)));
    EXPECT_TRUE(text.contains(QRegularExpression("Latte\\s+2\\s+4\\.50\\s+9\\.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Change Return:\\s+CAD \\$1\\.00")));
}

} // namespace
