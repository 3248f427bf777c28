// The daily sales (Z) ticket: its layout on 58 and 80 mm paper, the money and count formats,
// the print trigger's messages and the network send.

#include "functions/printing/dsr_print.h"
#include "printing_fixture.h"
#include "provider/drawer_provider.h"
#include "provider/dsr_report.h"

#include <QCborArray>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

dsr::CategorySale sale(const char* name, const char* quantity, const char* amount)
{
    dsr::CategorySale row;
    row.name = QString::fromUtf8(name);
    row.quantity = QLatin1String(quantity);
    row.amount = QLatin1String(amount);
    return row;
}

// A small day: two category rows (one with a long, dashed name), every other section empty.
dsr::Report smallDay()
{
    dsr::Report r;
    r.categorySales = {sale("Flat White \u2014 large cup", "3.0", "-12"), sale("Croissant", "2.5", "4.5")};
    r.categorySum = QStringLiteral("-7.5");
    r.categoryCount = QStringLiteral("5.5");
    r.productSum = QStringLiteral("-7.5");
    r.paymentSum = QStringLiteral("-7.50");
    r.closingTime = QStringLiteral("02:00:00");
    r.stats = QVariantMap{{QStringLiteral("no_of_tickets"), 12}, {QStringLiteral("net_sale"), "-7.5"}};
    return r;
}

class DsrTicketTest : public printfix::Till {
protected:
    QCborMap payload() const
    {
        return smallDay().buildDsrReportPayload(QStringLiteral("lastWeek"), QStringLiteral("$"),
                                                QStringLiteral("Harbour Front"),
                                                QDateTime(QDate(2024, 5, 15), QTime(14, 5)));
    }
};

TEST_F(DsrTicketTest, GoldenTicketsAt58And80mm)
{
    for (const char* paper : {"58mm", "80mm"}) {
        const QByteArray bytes = DSRFormatClass::createDSR(QString::fromLatin1(paper), payload());
        printfix::expectGolden(QStringLiteral("dsr_") + QString::fromLatin1(paper), bytes);
        const QString text = printfix::decoded(bytes);
        // Empty sections print nothing, not even their title.
        EXPECT_TRUE(text.contains(QStringLiteral("CATEGORY SALES")));
        EXPECT_FALSE(text.contains(QStringLiteral("CATEGORY RETURNS")));
        EXPECT_FALSE(text.contains(QStringLiteral("PAYOUTS\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("LASTWEEK")));
        EXPECT_TRUE(text.contains(QStringLiteral("$-12.00")));
        EXPECT_TRUE(text.contains(QStringLiteral("$4.50")));
        EXPECT_TRUE(text.contains(QStringLiteral("2.50")));
        EXPECT_FALSE(text.contains(QStringLiteral("3.00")));
        EXPECT_FALSE(text.contains(QStringLiteral("\u2014")));
        EXPECT_TRUE(text.contains(QStringLiteral("Flat White - ")));
        EXPECT_FALSE(bytes.contains(QByteArray("\x1B\x70", 2))) << "the drawer stays shut";
        EXPECT_TRUE(bytes.endsWith(QByteArray("\x1D\x56\x30", 3)));
    }
    // "Bills" is printed as it came, with no symbol.
    const QStringList lines =
        printfix::decoded(DSRFormatClass::createDSR(QStringLiteral("80mm"), payload())).split('\n');
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^Bills +12$"))).size() == 2)
        << lines.join('\n').toStdString();
    // On 58 mm the quantity heading wraps after seven characters, in its own column.
    const QStringList narrow =
        printfix::decoded(DSRFormatClass::createDSR(QStringLiteral("58mm"), payload())).split('\n');
    const qsizetype header = narrow.indexOf(QRegularExpression(QStringLiteral("^# .*QUANTIT .*")));
    ASSERT_GE(header, 0) << narrow.join('\n').toStdString();
    EXPECT_EQ(narrow.at(header + 1).trimmed(), QStringLiteral("Y"));
    EXPECT_EQ(narrow.at(header + 1).indexOf('Y'), narrow.at(header).indexOf(QStringLiteral("QUANTIT")));
}

TEST_F(DsrTicketTest, QuantitiesAndAmounts)
{
    const struct {
        QCborValue value;
        const char* quantity;
        const char* money;
    } cases[] = {
        {QStringLiteral("3.0"), "3", "$3.00"},
        {QStringLiteral("2.5"), "2.50", "$2.50"},
        {QStringLiteral("n/a"), "n/a", "$n/a"},
        {QCborValue(), "0", "$0.00"},
        {QStringLiteral("1234.5"), "1234.50", "$1234.50"},
        {QStringLiteral("-12"), "-12", "$-12.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DSRFormatClass::normalizeQuantity(c.value), QLatin1String(c.quantity));
        EXPECT_EQ(DSRFormatClass::money(QStringLiteral("$"), c.value), QLatin1String(c.money));
    }
    const QCborValue clean = sanitizeDsr(QCborMap{{QStringLiteral("a"), QStringLiteral("x \u2014 \u201Cy\u201D \u4E2D")},
                                                  {QStringLiteral("n"), 3}});
    EXPECT_EQ(clean.toMap().value(QStringLiteral("a")).toString(), QStringLiteral("x - \"y\" ?"));
    EXPECT_EQ(clean.toMap().value(QStringLiteral("n")).toInteger(), 3);
}

TEST_F(DsrTicketTest, TheTriggerSaysWhatBecameOfThePrint)
{
    DrawerProvider provider;
    // No default printer: said only on a till that prints.
    printfix::setFlag("isPrintEnabled", true);
    kbtest::wait(dsr_print::printDsrReport(&provider, QStringLiteral("today"), QString(), &window));
    EXPECT_TRUE(waitForToast(QStringLiteral("No default printer set")));

    printfix::defaultPrinter(QStringLiteral("network"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("abc"));
    kbtest::wait(dsr_print::printDsrReport(&provider, QStringLiteral("today"), QString(), &window));
    EXPECT_TRUE(waitForToast(QStringLiteral("Could not print Z-Report \u2014 check the default printer.")));
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[DSR_PRINT] failed: the printer's port \"abc\" is not a number")));
    EXPECT_EQ(printer.closedCount(), 0);

    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    printfix::exec(QStringLiteral("UPDATE printers SET port = ?"), {QString::number(deadPort)});
    kbtest::wait(dsr_print::printDsrReport(&provider, QStringLiteral("today"), QString(), &window));
    EXPECT_TRUE(waitForToast(QStringLiteral("Printer Not Connected")));

    printfix::exec(QStringLiteral("UPDATE printers SET port = ?"), {QString::number(port)});
    kbtest::wait(dsr_print::printDsrReport(&provider, QStringLiteral("today"), QString(), &window));
    ASSERT_TRUE(waitForJobs(1));
    const QString text = printfix::decoded(printer.connections().last());
    EXPECT_TRUE(text.contains(QStringLiteral("DAILY SALES REPORT / Z REPORT")));
    EXPECT_TRUE(text.contains(QStringLiteral("TODAY")));
}

} // namespace
