// Writes a sample report (7 columns, sections, subtotals, a grand total, outline depths, a party
// block, a summary, notes and 120 rows) as CSV, XLSX and PDF, and renders the PDF's pages to PNG
// with pdftoppm, for reviewing the exports by eye.
//
//   build/tools/kb_export_sample [output folder]   (default: export_sample/)
#include "Local_db/local_db.h"
#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/services/retail_export.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Builds the table by hand. rows, rowStyles and depths run in parallel, so an append to rows must
// come with one to each of the others, and each row has seven cells to match the columns. Four
// sections of 1 + 28 + 1 rows give 120, and the two closing totals make 122.
RetailExportTable sampleReport()
{
    RetailExportTable t;
    t.title = QStringLiteral("Sales by Category \u2014 Q1 2026");
    t.subtitle = QStringLiteral("1 Jan 2026 \u2013 31 Mar 2026 \u00B7 All locations");
    t.columns = {QStringLiteral("Category / Item"),
                 QStringLiteral("SKU"),
                 QStringLiteral("Qty"),
                 QStringLiteral("Net sales"),
                 QStringLiteral("Tax"),
                 QStringLiteral("Returns"),
                 QStringLiteral("Total")};
    t.partyLabel = QStringLiteral("Prepared for");
    t.partyName = QStringLiteral("Harbour Street Grocers");
    // One party line is empty here and one note below holds spaces alone, so the exporters meet
    // blank entries between filled ones.
    t.partyLines = {QStringLiteral("118 Harbour St, Halifax, NS B3J 1A1"), QString(),
                    QStringLiteral("orders@harbourgrocers.example  |  902-555-0147")};
    // Fixed texts, not worked out from the rows below, so they do not follow a change to the rows.
    t.summary = {{QStringLiteral("Net sales"), QStringLiteral("$48,210.40")},
                 {QStringLiteral("Tax"), QStringLiteral("$7,231.56")},
                 {QStringLiteral("Returns"), QStringLiteral("($1,204.00)")},
                 {QStringLiteral("Items sold"), QStringLiteral("3,482")}};
    t.notes = {QStringLiteral("Figures are in Canadian dollars; returns are shown in brackets."),
               QStringLiteral("   "),
               QStringLiteral("Gift cards are excluded \u2192 see the liability report.")};
    const QStringList categories{QStringLiteral("Bakery"), QStringLiteral("Dairy"),
                                 QStringLiteral("Produce"), QStringLiteral("Pantry")};
    // Counts items across all categories, 0 to 111, while i starts again at 0 in each; the SKUs
    // run from SKU-01000 to SKU-01111 without a repeat.
    int made = 0;
    double grand = 0;
    for (int c = 0; c < categories.size(); ++c) {
        t.rows.append(
            {categories[c], QString(), QString(), QString(), QString(), QString(), QString()});
        t.rowStyles << RetailExportRowStyle::section;
        t.depths << 0;
        double sub = 0;
        for (int i = 0; i < 28; ++i, ++made) {
            // The figures come from made, so each run gives the same report. qty stays within 3 to
            // 42. For made = 0, qty is 3, net 3 x 2.25 = 6.75, ret -0.675 and total 6.75 x 1.15 -
            // 0.675 = 7.0875, shown as 7.09.
            const int qty = 3 + (made * 7) % 40;
            const double net = qty * (2.25 + (made % 9) * 1.1);
            // Every sixth item has a return of a tenth of its net, kept negative so that adding it
            // lowers the total.
            const double ret = (made % 6 == 0) ? -(net * 0.1) : 0;
            const double total = net * 1.15 + ret;
            // Adds the unrounded total, so a subtotal can differ by some cents from the sum of the
            // printed cells.
            sub += total;
            // A return is printed in brackets without its minus sign; an item without one gets a
            // dash.
            t.rows.append(
                {categories[c] + QStringLiteral(" item %1").arg(i + 1),
                 QStringLiteral("SKU-%1").arg(1000 + made, 5, 10, QLatin1Char('0')),
                 QString::number(qty), QString::number(net, 'f', 2),
                 QString::number(net * 0.15, 'f', 2),
                 ret < 0 ? QStringLiteral("(%1)").arg(-ret, 0, 'f', 2) : QStringLiteral("\u2014"),
                 QString::number(total, 'f', 2)});
            t.rowStyles << RetailExportRowStyle::normal;
            // Items 5, 10, 15, 20 and 25 of a category sit one level deeper than the others.
            t.depths << (i % 5 == 4 ? 2 : 1);
        }
        t.rows.append({QStringLiteral("Subtotal ") + categories[c], QString(), QString(), QString(),
                       QString(), QString(), QString::number(sub, 'f', 2)});
        t.rowStyles << RetailExportRowStyle::subtotal;
        t.depths << 0;
        grand += sub;
    }
    // 4 sections, 112 items, 4 subtotals; bring it to 120 rows with a total pair and the grand
    // total.
    t.rows.append({QStringLiteral("Total before adjustments"), QString(), QString(), QString(),
                   QString(), QString(), QString::number(grand, 'f', 2)});
    t.rowStyles << RetailExportRowStyle::total;
    t.depths << 0;
    t.rows.append({QStringLiteral("Grand total"), QString(), QString(), QString(), QString(),
                   QString(), QString::number(grand, 'f', 2)});
    t.rowStyles << RetailExportRowStyle::grand;
    t.depths << 0;
    return t;
}

// Inserts one business location, then exports one table in three formats. A failed insert is
// reported and the exports still go ahead; a failed export ends the run with 1.
QCoro::Task<int> writeSamples(QString outDir)
{
    LocalDB db;
    const QString insert = QStringLiteral(
        "INSERT INTO business_locations (id, business_id, name, landmark, city, state, zip_code, "
        "country, mobile, email, website) VALUES (1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QVariantList args{QStringLiteral("Northwind Market"),
                            QStringLiteral("Unit 4"),
                            QStringLiteral("Halifax"),
                            QStringLiteral("NS"),
                            QStringLiteral("B3H 2Y9"),
                            QStringLiteral("Canada"),
                            QStringLiteral("902-555-0100"),
                            QStringLiteral("books@northwind.example"),
                            QStringLiteral("https://northwind.example")};
    const auto inserted = co_await db.insertToDB(insert, args);
    if (inserted.failed) {
        fprintf(stderr, "business row: %s\n", qPrintable(inserted.error));
    }
    const RetailExportTable table = sampleReport();
    const QList<RetailExportFormat> formats{RetailExportFormat::csv, RetailExportFormat::excel,
                                            RetailExportFormat::pdf};
    for (RetailExportFormat f : formats) {
        const QByteArray bytes = co_await RetailExport::bytesFor(f, table);
        const QString path =
            QDir(outDir).filePath(QStringLiteral("sample_report.") + RetailExport::extension(f));
        QFile file(path);
        // Empty bytes are caught before the file is opened, so they leave no empty file behind.
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size()) {
            fprintf(stderr, "could not write %s\n", qPrintable(path));
            co_return 1;
        }
        printf("%s\n", qPrintable(path));
    }
    co_return 0;
}

} // namespace

// Sets up the platform services, writes the exports, then renders the PDF's pages. The rendering
// reads sample_report.pdf from the disk, so it starts only after writeSamples() has succeeded.
int main(int argc, char** argv)
{
    // Read by QGuiApplication when it is constructed, so it has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString outDir = QDir().absoluteFilePath(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                                            : QStringLiteral("export_sample"));
    QDir().mkpath(outDir);

    QTemporaryDir home;
    PlatformServices& r = platform::registry();
    r.clock = std::make_shared<SystemClock>();
    auto prefs = std::make_shared<MemoryPreferenceStore>();
    r.preferences = prefs;
    r.secureStore = std::make_shared<MemorySecureStore>();
    r.appFolders = std::make_shared<RootedAppFolders>(home.path());
    r.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
    // The two preferences match business_id 1 and id 1 of the row that writeSamples() inserts.
    QCoro::waitFor(prefs->setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(prefs->setInt(QStringLiteral("location_id"), 1));

    const int rc = QCoro::waitFor(writeSamples(outDir));
    if (rc != 0) {
        return rc;
    }
    QProcess render;
    const QString pdf = QDir(outDir).filePath(QStringLiteral("sample_report.pdf"));
    // Renders at 80 dots per inch; the last argument is a name prefix to which pdftoppm adds the
    // page number and ".png".
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-png"), pdf,
                  QDir(outDir).filePath(QStringLiteral("sample_report"))});
    // waitForFinished() is false when the program could not be started or takes over 60 seconds;
    // exitCode() catches a run that ended with an error.
    if (!render.waitForFinished(60000) || render.exitCode() != 0) {
        fprintf(stderr, "pdftoppm failed: %s\n", qPrintable(render.errorString()));
        return 1;
    }
    // The number of pages depends on the PDF, so the pictures are found by pattern.
    for (const QString& png : QDir(outDir).entryList({QStringLiteral("sample_report*.png")})) {
        printf("%s\n", qPrintable(QDir(outDir).filePath(png)));
    }
    platform::runResetHooks();
    return 0;
}
