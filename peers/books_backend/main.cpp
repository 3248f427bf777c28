// The books backend stand-in for the demo: listens on loopback with the demo company.
//   kb_peer_books_backend [--port N] [--credential "Bearer <token>"] [--catalogue-products N]
//                         [--printer-ports FRONT,KITCHEN] [--grow-after-download N]
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_gp_relay.h"
#include "books_backend/books_support.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QTextStream>
#include <QUrlQuery>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8790"));
    const QCommandLineOption credentialOption(
        QStringLiteral("credential"), QStringLiteral("An accepted Authorization value."),
        QStringLiteral("value"), QStringLiteral("Bearer demo-token"));
    const QCommandLineOption sizeOption(
        QStringLiteral("catalogue-products"),
        QStringLiteral("A made-up catalogue of N products (two sizes each) instead of the café."),
        QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption printerOption(
        QStringLiteral("printer-ports"),
        QStringLiteral("The ports of the café's Front Counter and Kitchen printers on 127.0.0.1."),
        QStringLiteral("front,kitchen"), QStringLiteral("9100,9101"));
    const QCommandLineOption growOption(
        QStringLiteral("grow-after-download"),
        QStringLiteral("Once the first download has read the last variations, the catalogue grows "
                       "to N products (the café's and made-up ones), so the till finds it "
                       "incomplete and downloads the rest."),
        QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption shellDemoOption(
        QStringLiteral("books-shell-demo"),
        QStringLiteral("The owner's café opens on the books side (edition \"Both\"); its Amazon "
                       "link answers without \"connected\" and its EDI link fails."));
    const QCommandLineOption manyInvoicesOption(
        QStringLiteral("many-open-invoices"),
        QStringLiteral("N more due invoices of 10.00 for one customer, so that the receivables "
                       "screen reads a full page (300 or more: its FLOOR notice)."),
        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOption(manyInvoicesOption);
    const QCommandLineOption manyBillsOption(
        QStringLiteral("many-due-bills"),
        QStringLiteral("N more due bills of 10.00 from one supplier (Coastal Foods), so that the "
                       "payables screen reads a full page (200 or more: its FLOOR notice)."),
        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOption(manyBillsOption);
    parser.addOption(shellDemoOption);
    parser.addOption(growOption);
    parser.addOption(sizeOption);
    parser.addOption(printerOption);
    parser.addOption(portOption);
    parser.addOption(credentialOption);
    parser.process(app);

    books::BooksBackend backend;
    // The demo user keeps the books of business 1.
    backend.addCredential(parser.value(credentialOption), {1});
    // Sign-in users (see BooksBackend::addDemoUsers), e.g. owner@demo.test / demo-owner-1.
    backend.addDemoUsers();
    // The sales editor's demo rows: an item below cost and a serial-tracked item.
    backend.catalogue().setEditorDemo(true);
    // The owner may open the second company's books too.
    backend.addCompanyFor(QStringLiteral("owner@demo.test"), books::kSecondCompany,
                          QStringLiteral("Harbour Books Ltd"));
    const QStringList printerPorts = parser.value(printerOption).split(QLatin1Char(','));
    backend.setPrinterPorts(printerPorts.value(0).toInt(), printerPorts.value(1).toInt());
    backend.catalogue().resize(parser.value(sizeOption).toInt());
    if (parser.isSet(shellDemoOption)) {
        backend.setEditionOf(QStringLiteral("owner@demo.test"), QStringLiteral("Both"));
        backend.setAmazonHealth(books::LinkHealth::NotConnected);
        backend.setSpsHealth(books::LinkHealth::Failing);
    }
    // An accepted online order waiting to be held by a till.
    backend.addDemoOnlineOrder();
    backend.addDemoRecentSales();
    // The café's services, charged by the hour, and what Amazon holds of three sizes.
    backend.addDemoServices();
    // The drip coffee's item 360 sheet, full.
    backend.addDemoProduct360();
    // A year of purchases and sales of three café items, their stock cards and lots.
    backend.addDemoItemHistory();
    // A sales order invoiced in part and an invoice paid by card with a refund.
    backend.addDemoLoaderSales();
    // An accepted estimate, a sales order delivered in part and a credit note for their PDFs.
    backend.addDemoSalesDocuments();
    // The card terminal relay: one terminal, which a till signing in takes as its own; sales are
    // approved, amounts ending in .51 declined and in .52 approved in part.
    backend.gpRelay().addDemo();
    // Live support: an agent greets each signed-in user once, answers every message, asks to
    // view the screen when a message says "screen" and for diagnostics when one says "log".
    backend.support().setDemoAgent(true);
    // The sales editor's pricing and credit demo: groups, a reseller and credit limits.
    backend.addDemoPricing();
    // The sales editor's trace demo: the phone's serials and a batch item with an expired batch.
    backend.addDemoTrace();
    // An invoice to correct: paid 30.00 by card and 70.00 in cash.
    backend.addDemoCorrectionInvoice();
    // An estimate with two attached files and an open sales order.
    backend.addDemoEstimates();
    // Avery Chen's unbilled time and costs.
    backend.addDemoBillables();
    // A year of the demo company's books: sales, payments, bills and journals.
    backend.addDemoBooks(QDate::currentDate());
    // The expense grid's "5300 · Supplies" with the 13 % rate as its default tax.
    backend.addDemoExpenseAccounts();
    // A business customer and an employee for the classic forms' name fields.
    backend.addDemoNames();
    // Two stores three hours apart for the consolidated day, around yesterday in UTC.
    backend.addDemoConsolidatedDay(QDateTime::currentDateTimeUtc().addDays(-1).date());
    // Open invoices of every age, journal charges, credits and a terms discount for the payment
    // screens (Olivia Martin, Liam Roy, Ethan Gagnon and the walk-in customer).
    backend.addDemoOpenItems();
    // A receipt already banked in a deposit: changing its account asks first.
    backend.addDemoDepositedReceipt();
    if (const int many = parser.value(manyInvoicesOption).toInt(); many > 0) {
        backend.addManyDueInvoices(many);
    }
    // A customer holding credit on account, to pay back from Receive Payment.
    backend.addDemoCreditOnAccount();
    // The invoice design and colour, and sales to print as invoices: taxed shipping with child
    // lines, one billed in USD, one part refunded.
    backend.addDemoInvoicePdfs();
    // The café's suppliers: bills of every age, a goods receipt, a journal item, a debit note and
    // a bill in EUR, for Pay Bills and Payables.
    backend.addDemoBills();
    backend.addDemoPostDatedCheques();
    if (const int many = parser.value(manyBillsOption).toInt(); many > 0) {
        backend.billBook().addManyDueBills(books::paybills::kCoastalFoods, many);
    }
    // A saved shelf-label design on 38.1 × 21.2 mm sheet labels.
    backend.addDemoLabelTemplate();
    const quint16 port = backend.start(QHostAddress::LocalHost, parser.value(portOption).toUShort());
    QTextStream out(stdout);
    if (port == 0) {
        out << "books_backend: cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    out << "books_backend: listening at " << backend.baseUrl() << "\n";
    out.flush();
    // A bill payment whose cheque waits to be printed from its receipt page.
    backend.addDemoChequeToPrint(parser.value(credentialOption));
    const int growTo = parser.value(growOption).toInt();
    bool grown = growTo <= 0;
    QObject::connect(&backend, &books::BooksBackend::exchanged, &backend, [&](int id) {
        const books::Exchange e = backend.exchanges().value(id - 1);
        if (!grown && e.path == QStringLiteral("variation") && e.status == 200) {
            const QUrlQuery q(e.query);
            const int perPage = q.queryItemValue(QStringLiteral("per_page")).toInt();
            const int page = q.queryItemValue(QStringLiteral("page")).toInt();
            if (perPage > 1 && page * perPage >= backend.catalogue().variationCount()) {
                grown = true;
                backend.catalogue().growProducts(growTo);
                QTextStream(stdout) << "books_backend: the catalogue grew to " << growTo
                                    << " products\n";
            }
        }
        QTextStream log(stdout);
        log << e.method << " " << e.path << " -> " << (e.dropped ? QStringLiteral("dropped")
                                                                 : QString::number(e.status))
            << "\n";
    });
    return app.exec();
}
