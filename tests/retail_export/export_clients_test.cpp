// The exports read back by real clients: LibreOffice for the workbook and the CSV, poppler for
// the PDF.
#include "Local_db/local_db.h"
#include "export_fixture.h"
#include "harness.h"
#include "retail/services/retail_export.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Declares var in the test's own scope, so that the body can use *var afterwards. FAIL and
// GTEST_SKIP both return from the enclosing function, so this must stand directly in a test body;
// inside a helper it would end only the helper and the test would run on. requireTools() decides
// whether a missing tool is a failure or a skip.
#define NEED_TOOL(var, name)                                                                       \
    const std::optional<QString> var = findTool(QStringLiteral(name));                             \
    if (!var) {                                                                                    \
        if (requireTools()) {                                                                      \
            FAIL() << name << " is missing";                                                       \
        }                                                                                          \
        GTEST_SKIP() << name << " is missing";                                                     \
    }

// The path is returned even after a failure, so that a call can be nested in an argument list;
// ADD_FAILURE is used because FAIL cannot return from a function with a result. The QFile closes
// on return, which flushes the bytes before an outside tool opens the file.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    return path;
}

// A file that cannot be opened reads as an empty string, so a missing tool output shows up in the
// caller's expectations.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Headings and items count from 1, the other cells hold r * c: with four columns the third row is
// "Item 3", 2, 4, 6. Zero rows leaves a table with headings only. The PDF tests search for these
// exact texts, so a change here must be carried over to them.
RetailExportTable tableOf(int columns, int rows)
{
    RetailExportTable t;
    t.title = QStringLiteral("Stock by bin");
    for (int c = 0; c < columns; ++c) {
        t.columns << QStringLiteral("Col %1").arg(c + 1);
    }
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c) {
            row << (c == 0 ? QStringLiteral("Item %1").arg(r + 1) : QString::number(r * c));
        }
        t.rows.append(row);
    }
    return t;
}

QByteArray pdfOf(const RetailExportTable& t)
{
    return kbtest::wait(RetailExport::bytesFor(RetailExportFormat::pdf, t));
}

TEST(ExportClients, LibreOfficeReadsNumbersAndNeverAFormula)
{
    NEED_TOOL(soffice, "soffice");
    RetailExportTable t;
    t.columns = {"Item", "Amount", "Memo"};
    // "(1,234.50)" is a negative amount in accounting style, while "=1+2" and "@A1" begin with
    // characters a spreadsheet may take as the start of a formula.
    t.rows = {{"Refund", "(1,234.50)", "=1+2"}, {"Sale", "12", "@A1"}};
    const QString dir = kbtest::home();
    const QString xlsx = writeFile(dir + "/book.xlsx", RetailExport::xlsxBytes(t));
    const QString csv = writeFile(dir + "/plain.csv", RetailExport::csvBytes(t));
    // A profile of its own keeps the run apart from the user's settings and from a LibreOffice
    // that is already open. The directory has to be absolute for the joined text to be a valid
    // file URL.
    const QString profile = QStringLiteral("-env:UserInstallation=file://") + dir + "/lo_profile";

    // As shown: the workbook's number formats apply.
    const QString asShown =
        QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true");
    const ToolRun fromXlsx = runTool(
        *soffice,
        {profile, "--headless", "--convert-to", asShown, "--outdir", dir + "/from_xlsx", xlsx},
        180);
    ASSERT_TRUE(fromXlsx.ok) << fromXlsx.output.toStdString();
    // The result is again called plain.csv, so it needs another output folder than the one holding
    // the input, or it would be written over it.
    const ToolRun fromCsv = runTool(*soffice,
                                    {profile, "--headless", "--infilter=CSV:44,34,76,1",
                                     "--convert-to", "csv", "--outdir", dir + "/from_csv", csv},
                                    180);
    ASSERT_TRUE(fromCsv.ok) << fromCsv.output.toStdString();

    const QStringList xlsxLines = readText(dir + "/from_xlsx/book.csv").split('\n');
    const QStringList csvLines = readText(dir + "/from_csv/plain.csv").split('\n');
    // Row 1 is the empty spacer, row 2 the headings.
    ASSERT_GE(xlsxLines.size(), 4) << xlsxLines.join('|').toStdString();
    EXPECT_EQ(xlsxLines[1], QStringLiteral("Item,Amount,Memo"));
    // The parentheses have become a minus sign, so the cell was stored as a number. The quotes are
    // there because the shown amount contains the separator. The memo is still its literal text;
    // an evaluated formula would read 3.
    EXPECT_EQ(xlsxLines[2], QStringLiteral("Refund,\"-1,234.50\",=1+2"));
    // 12 comes out as 12.00 because the export applies the cell's two-decimal format.
    EXPECT_EQ(xlsxLines[3], QStringLiteral("Sale,12.00,@A1"));
    // Looked up by content, so lines above the data do not matter. value(0) gives an empty string
    // when nothing matches, which fails the check below instead of indexing past the end.
    const QString refund = csvLines.filter(QStringLiteral("Refund")).value(0);
    // Read back as text (the apostrophe kept), never evaluated.
    EXPECT_TRUE(refund.endsWith(QStringLiteral(",\"'=1+2\""))) << refund.toStdString();
    EXPECT_TRUE(
        csvLines.filter(QStringLiteral("Sale")).value(0).endsWith(QStringLiteral(",\"'@A1\"")));
}

TEST(ExportClients, PdfPagesTurnLandscapeAtSevenColumns)
{
    NEED_TOOL(pdftoppm, "pdftoppm");
    const QString dir = kbtest::home();
    // The two sides of the limit: six columns must still be portrait, seven must be landscape.
    for (int columns : {6, 7}) {
        const QString pdf =
            writeFile(dir + QStringLiteral("/cols%1.pdf").arg(columns), pdfOf(tableOf(columns, 5)));
        const QString prefix = dir + QStringLiteral("/cols%1").arg(columns);
        // With -singlefile the image is named exactly prefix.png, without a page number. A low
        // resolution is enough, as only width against height is compared.
        const ToolRun r = runTool(*pdftoppm, {"-r", "20", "-png", "-singlefile", pdf, prefix}, 60);
        ASSERT_TRUE(r.ok) << r.output.toStdString();
        const QImage page(prefix + ".png");
        ASSERT_FALSE(page.isNull());
        if (columns == 6) {
            EXPECT_LT(page.width(), page.height());
        } else {
            EXPECT_GT(page.width(), page.height());
        }
    }
}

TEST(ExportClients, PdfTextHeaderFooterAndEmptyTable)
{
    NEED_TOOL(pdftotext, "pdftotext");
    // The two preferences select the location whose name the PDF prints. They must match the row
    // inserted below (id 9, business_id 4) and be set before the first export.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 4));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 9));
    {
        LocalDB db;
        const QString sql = QStringLiteral(
            "INSERT INTO business_locations (id, business_id, name, city) VALUES (9, 4, ?, ?)");
        const QVariantList args{QStringLiteral("Northwind Market"), QStringLiteral("Halifax")};
        ASSERT_FALSE(kbtest::wait(db.updateTable(sql, args)).failed);
    }
    const QString dir = kbtest::home();

    // With no rows the PDF must still carry the message, the notes, the business name and a page
    // count, not come out blank.
    RetailExportTable empty = tableOf(3, 0);
    empty.notes = {QStringLiteral("Filtered to bin A")};
    writeFile(dir + "/empty.pdf", pdfOf(empty));
    // "-" as the output name sends the text to standard output, where runTool collects it.
    const ToolRun e = runTool(*pdftotext, {dir + "/empty.pdf", "-"}, 60);
    ASSERT_TRUE(e.ok) << e.output.toStdString();
    EXPECT_TRUE(e.output.contains(QStringLiteral("Nothing matched these filters.")))
        << e.output.toStdString();
    EXPECT_TRUE(e.output.contains(QStringLiteral("NOTES")));
    EXPECT_TRUE(e.output.contains(QStringLiteral("Page 1 of 1")));
    EXPECT_TRUE(e.output.contains(QStringLiteral("Northwind Market")));

    // Enough rows for three portrait pages.
    const QByteArray bytes = pdfOf(tableOf(4, 80));
    EXPECT_TRUE(bytes.contains("/URI (https://")); // the footer's product line is a link
    writeFile(dir + "/long.pdf", bytes);
    const ToolRun all = runTool(*pdftotext, {dir + "/long.pdf", "-"}, 60);
    ASSERT_TRUE(all.ok) << all.output.toStdString();
    // pdftotext ends each page with a form feed, so three of them mean three pages.
    EXPECT_EQ(all.output.count(QChar('\f')), 3) << all.output.toStdString();
    EXPECT_TRUE(all.output.contains(QStringLiteral("Page 2 of 3")));
    EXPECT_TRUE(all.output.contains(QStringLiteral("Powered by KavroBooks")));
    // Every row once, and the heading row on each of the three pages.
    static const QRegularExpression item(QStringLiteral("\\bItem (\\d+)\\b"));
    QList<int> seen;
    for (auto m = item.globalMatch(all.output); m.hasNext();) {
        seen << m.next().captured(1).toInt();
    }
    // Extracted text need not follow row order, so the numbers are sorted first. Comparing the
    // whole list with 1 to 80 catches both a lost row and one printed twice at a page break.
    std::sort(seen.begin(), seen.end());
    QList<int> expected;
    for (int i = 1; i <= 80; ++i) {
        expected << i;
    }
    EXPECT_EQ(seen, expected);
    // Counts pages reliably only while the table has fewer than ten columns, since "Col 10" would
    // match as well.
    EXPECT_EQ(all.output.count(QStringLiteral("Col 1")), 3);

    // -f and -l restrict the output to page two, and -layout keeps texts printed side by side on
    // one line, so the title and the business name can be checked together.
    const ToolRun second =
        runTool(*pdftotext, {"-f", "2", "-l", "2", "-layout", dir + "/long.pdf", "-"}, 60);
    ASSERT_TRUE(second.ok);
    // simplified() collapses the run of spaces that -layout puts between the left and right texts.
    const QString firstLine = second.output.split('\n', Qt::SkipEmptyParts).value(0).simplified();
    EXPECT_TRUE(firstLine.startsWith(QStringLiteral("Stock by bin"))) << firstLine.toStdString();
    EXPECT_TRUE(firstLine.endsWith(QStringLiteral("Northwind Market"))) << firstLine.toStdString();
    // The heading row repeats under the running header.
    EXPECT_TRUE(second.output.contains(QStringLiteral("Col 1"))) << second.output.toStdString();
}

} // namespace

namespace {

TEST(ExportClients, RowTallerThanAPageLosesNothing)
{
    NEED_TOOL(pdftotext, "pdftotext");
    RetailExportTable t = tableOf(2, 3);
    // Replaces "Item 2" with about 12,500 characters in one cell. ENDMARK proves that the cell's
    // end was printed, and "Item 3" below proves that the row after it was too.
    t.rows[1][0] = QStringLiteral("memo ").repeated(2500) + QStringLiteral("ENDMARK");
    const QString path = writeFile(kbtest::home() + "/tall.pdf", pdfOf(t));
    const ToolRun r = runTool(*pdftotext, {path, "-"}, 60);
    ASSERT_TRUE(r.ok) << r.output.toStdString();
    // Nothing lost. (Qt splits the row itself; a line at a page break may be drawn on both pages.)
    EXPECT_GE(r.output.count(QStringLiteral("memo")), 2500);
    EXPECT_TRUE(r.output.contains(QStringLiteral("ENDMARK")));
    EXPECT_TRUE(r.output.contains(QStringLiteral("Item 3")));
    // A lower bound, because the exact number of pages depends on font and line breaks.
    EXPECT_GE(r.output.count(QChar('\f')), 3);
}

} // namespace
