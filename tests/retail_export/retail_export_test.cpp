/*
 * Pins down the retail export from single values up to whole files: how displayed text is read as
 * a number, when a column counts as numeric, how names are built, and what the CSV and XLSX output
 * contains. CSV is compared byte for byte, while XLSX is unpacked by readWorkbook and checked cell
 * by cell. The number rules come first because they explain the cell types expected in the
 * workbook tests.
 */
#include "export_fixture.h"
#include "harness.h"
#include "retail/services/retail_export.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

using Style = RetailExportRowStyle;

TEST(RetailExportNumbers, AsNumberReadsDisplayedNumbers)
{
    // Parentheses and the Unicode minus or en dash mean negative, and commas, spaces and a dollar
    // sign are dropped wherever the cases place them, so 1,2,3 reads as 123. Text that could be a
    // code or a formula gives no value: 007 keeps its zeros by staying text. The doubles can be
    // compared exactly because these fractions have exact binary forms.
    const QList<QPair<QString, std::optional<double>>> cases{
        {"(1,234.50)", -1234.5},
        {"$12", 12},
        {"\u221212", -12},
        {"\u201312", -12},
        {"1,2,3", 123},
        {" -12.50 ", -12.5},
        {"$ 1 000", 1000},
        {"0", 0},
        {"0.75", 0.75},
        {"12%", {}},
        {"007", {}},
        {"1e5", {}},
        {"1.2.3", {}},
        {"\u2014", {}},
        {"-", {}},
        {"", {}},
        {"$", {}},
        {".5", {}},
        {"12.", {}},
        {"+1 604", {}},
        {"=1+2", {}},
        {"\u0661\u0662", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(RetailExport::asNumber(text), expected) << text.toStdString();
    }
}

TEST(RetailExportNumbers, ColumnIsNumericAtSevenInTen)
{
    // Builds a table whose column 1 has the given mix of cells, while column 0 holds only x or the
    // short row's text.
    auto tableOf = [](int numbers, int words, int blanks) {
        RetailExportTable t;
        t.columns = {"A", "B"};
        for (int i = 0; i < numbers; ++i) {
            t.rows.append(QStringList{"x", QString::number(i)});
        }
        for (int i = 0; i < words; ++i) {
            t.rows.append(QStringList{"x", "word"});
        }
        for (int i = 0; i < blanks; ++i) {
            // Even turns give an em dash and odd turns a space, so both kinds of blank are
            // covered.
            t.rows.append(QStringList{"x", i % 2 ? QString(" ") : QStringLiteral("\u2014")});
        }
        // This row has no column 1 and must not count. If it did, 7 numbers and 3 words would give
        // 7 of 11, about 0.64, and miss the 0.7 limit.
        t.rows.append(QStringList{"short row"});
        return t;
    };
    EXPECT_TRUE(RetailExport::columnIsNumeric(tableOf(7, 3, 0), 1));
    EXPECT_FALSE(RetailExport::columnIsNumeric(tableOf(6, 4, 0), 1));
    EXPECT_TRUE(RetailExport::columnIsNumeric(tableOf(7, 3, 20), 1)); // blanks do not count
    // With nothing but blanks there is no share to work out, and the column is treated as text.
    EXPECT_FALSE(RetailExport::columnIsNumeric(tableOf(0, 0, 4), 1));
    EXPECT_FALSE(RetailExport::columnIsNumeric(tableOf(7, 3, 0), 0));
}

TEST(RetailExportNames, FileAndSheetNames)
{
    // File names carry this time as 20260309-0705, so it must be set before fileNameFor is called.
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 9), QTime(7, 5)));
    struct Case {
        QString title;
        QString stem;
        QString sheet;
    };
    // The two names clean a title differently. The file stem drops punctuation and the tab and
    // turns a run of spaces into one hyphen, while the sheet name puts a space in place of each
    // forbidden character and keeps the other spacing. With nothing usable left the stem is empty
    // but the sheet becomes Sheet1, since a sheet needs a name.
    const QList<Case> cases{
        {"Q1: A/B", "Q1-AB", "Q1  A B"},
        {"Sales  by\tday", "Sales-byday", "Sales  by\tday"},
        {":/?*[]", "", "Sheet1"},
        {"Aged receivables for every customer 2026", "Aged-receivables-for-every-customer-2026",
         "Aged receivables for every cust"},
        {"", "", "Sheet1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RetailExport::safeName(c.title), c.stem) << c.title.toStdString();
        EXPECT_EQ(RetailExport::sheetName(c.title), c.sheet) << c.title.toStdString();
    }
    // Excel allows at most 31 characters in a sheet name, so this 40-character title is cut in the
    // middle of a word.
    EXPECT_EQ(RetailExport::sheetName(cases[3].title).size(), 31);
    EXPECT_EQ(RetailExport::fileNameFor(RetailExportFormat::excel, "Q1: A/B"),
              QStringLiteral("Q1-AB-20260309-0705.xlsx"));
    // An empty stem is accepted here, and the name then starts with the hyphen before the date.
    EXPECT_EQ(RetailExport::fileNameFor(RetailExportFormat::csv, ":/?*"),
              QStringLiteral("-20260309-0705.csv"));
    // Indexes start at 0 and there is no zero digit: 26 one-letter and 676 two-letter names make
    // 702, so 701 is ZZ and 702 starts the three-letter names.
    EXPECT_EQ(RetailExport::colName(0), QStringLiteral("A"));
    EXPECT_EQ(RetailExport::colName(25), QStringLiteral("Z"));
    EXPECT_EQ(RetailExport::colName(26), QStringLiteral("AA"));
    EXPECT_EQ(RetailExport::colName(27), QStringLiteral("AB"));
    EXPECT_EQ(RetailExport::colName(701), QStringLiteral("ZZ"));
    EXPECT_EQ(RetailExport::colName(702), QStringLiteral("AAA"));
}

// ---- CSV ------------------------------------------------------------------------------------

TEST(RetailExportCsv, GoldenFile)
{
    RetailExportTable t;
    t.title = "Customer statement";
    t.subtitle = "As of 31 Mar 2026";
    t.partyName = "Ada, Inc.";
    // The blank line is left out of the output, but the leading space of the last one is kept.
    t.partyLines = {"12 King St", "  ", " Unit 4"};
    t.notes = {"Pay by the 30th", "   "};
    t.summary = {{"Balance due", "$1,200.00"}, {"Say \"hi\"", "x"}};
    t.columns = {"Item", "Memo", "Amount"};
    // Cells starting with =, +, @ or a carriage return get an apostrophe in front, so a
    // spreadsheet shows them as text instead of running a formula. A plain negative amount and a
    // lone hyphen go out unchanged. The short row is not padded with commas.
    t.rows = {
        {"a,b", "He said \"no\"", "-12.50"},
        {"\r", "=1+2", "+1 604"},
        {"-", "@SUM(A1)", "(1,234.50)"},
        {"short"},
    };
    // The file starts with the UTF-8 byte order mark, and an empty line parts the heading block
    // from the table. Quotes appear only around fields with a comma, a quote or a carriage return,
    // and inner quotes are doubled.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "Customer statement\n"
                                "As of 31 Mar 2026\n"
                                "\"For: Ada, Inc.\"\n"
                                "12 King St\n"
                                " Unit 4\n"
                                "NOTE: Pay by the 30th\n"
                                "Balance due,\"$1,200.00\"\n"
                                "\"Say \"\"hi\"\"\",x\n"
                                "\n"
                                "Item,Memo,Amount\n"
                                "\"a,b\",\"He said \"\"no\"\"\",-12.50\n"
                                "\"'\r\",'=1+2,'+1 604\n"
                                "-,'@SUM(A1),\"(1,234.50)\"\n"
                                "short\n";
    EXPECT_EQ(RetailExport::csvBytes(t), expected);
}

TEST(RetailExportCsv, NoRowsEndsWithTheHeadings)
{
    RetailExportTable t;
    t.columns = {"Date", "Total"};
    // The separating empty line is written even when there is no title or other heading text above
    // it.
    EXPECT_EQ(RetailExport::csvBytes(t), QByteArray("\xEF\xBB\xBF\nDate,Total\n"));
    const QByteArray viaBytesFor = kbtest::wait(RetailExport::bytesFor(RetailExportFormat::csv, t));
    EXPECT_EQ(viaBytesFor, RetailExport::csvBytes(t));
}

// ---- XLSX -----------------------------------------------------------------------------------

TEST(RetailExportXlsx, PackageAndCells)
{
    RetailExportTable t;
    t.title = "P&L";
    t.subtitle = "2026";
    t.partyLabel = "Client";
    t.partyName = "Ada";
    t.partyLines = {"Unit 4", "  ", "2024"};
    t.notes = {"Check <this>", " "};
    t.summary = {{"Net", "(1,234.50)"}, {"Status", "Open"}};
    t.columns = {"Account", "Q1", "Q2", "Memo"};
    t.rows = {
        {"2024", "", "", ""},                    // section
        {"Sales", "(1,234.50)", "1,2,3", "12%"}, // depth 2
        {"Deep", "1", "2", "007"},               // depth 6
        {"Subtotal", "10", "20", "\u2014"},
        {"Grand", "100", "200", "x\x01y"},
    };
    t.rowStyles = {Style::section, Style::normal, Style::normal, Style::subtotal, Style::grand};
    // This list is shorter than the rows, so the subtotal and grand rows also test a missing
    // depth.
    t.depths = {0, 2, 6};
    const Workbook wb = readWorkbook(RetailExport::xlsxBytes(t));
    ASSERT_TRUE(wb.ok) << wb.error.toStdString();
    EXPECT_EQ(wb.names, (QStringList{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                     "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                     "xl/worksheets/sheet1.xml"}));
    for (const QString& name : wb.names) {
        EXPECT_TRUE(wb.parts[name].startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                              "standalone=\"yes\"?>"))
            << name.toStdString();
        EXPECT_EQ(wb.compression[name], ZIP_CM_DEFLATE) << name.toStdString();
    }
    // Values are written as plain cells, with no formula element in the sheet.
    EXPECT_FALSE(wb.parts["xl/worksheets/sheet1.xml"].contains("<f>"));

    // Rows: title 1, subtitle 2, party 3 + lines 4, 5; note 6; summary 7, 8; blank 9; heading 10.
    const auto& c = wb.cells;
    // A Cell here holds the type (s for text, n for number), the style index and the value as
    // written.
    EXPECT_EQ(c["A1"], (Cell{"s", 3, "P&L"}));
    EXPECT_EQ(c["A2"], (Cell{"n", 4, "2026.0"})); // only the style is forced
    EXPECT_EQ(c["A3"], (Cell{"s", 8, "Client: Ada"}));
    EXPECT_EQ(c["A4"], (Cell{"s", 0, "Unit 4"}));
    EXPECT_EQ(c["A5"], (Cell{"n", 5, "2024.0"}));
    EXPECT_EQ(c["A6"], (Cell{"s", 15, "NOTE: Check <this>"}));
    // The second note is blank and takes no row, which is why the summary starts at row 7.
    EXPECT_FALSE(c.contains("A7") && c["A7"].value.startsWith("NOTE"));
    EXPECT_EQ(c["A7"], (Cell{"s", 8, "Net"}));
    EXPECT_EQ(c["B7"], (Cell{"n", 6, "-1234.5"}));
    EXPECT_EQ(c["B8"], (Cell{"s", 8, "Open"}));
    EXPECT_EQ(c["A9"], (Cell{"s", 0, ""}));
    EXPECT_EQ(c["A10"], (Cell{"s", 1, "Account"}));
    // The filled cells of Q1 are all numbers, so its heading has style 2. In Account only 2024 is
    // a number, one of five, and it keeps style 1 like Memo.
    EXPECT_EQ(c["B10"], (Cell{"s", 2, "Q1"}));
    EXPECT_EQ(c["D10"], (Cell{"s", 1, "Memo"}));
    // The same text became a number in A5. In a section row it stays text.
    EXPECT_EQ(c["A11"], (Cell{"s", 8, "2024"}));   // section: text, style 8
    EXPECT_EQ(c["A12"], (Cell{"s", 12, "Sales"})); // depth 2
    EXPECT_EQ(c["B12"], (Cell{"n", 5, "-1234.5"}));
    EXPECT_EQ(c["C12"], (Cell{"n", 5, "123.0"}));
    EXPECT_EQ(c["D12"], (Cell{"s", 0, "12%"}));
    // Depth 2 gave style 12, but depth 6 gives 14 and not 16, which would lie past the last of the
    // 16 styles.
    EXPECT_EQ(c["A13"], (Cell{"s", 14, "Deep"})); // depth 6
    EXPECT_EQ(c["D13"], (Cell{"s", 0, "007"}));
    EXPECT_EQ(c["A14"], (Cell{"s", 9, "Subtotal"}));
    EXPECT_EQ(c["B14"], (Cell{"n", 6, "10.0"}));
    EXPECT_EQ(c["D14"], (Cell{"s", 9, "\u2014"}));
    EXPECT_EQ(c["B15"], (Cell{"n", 7, "100.0"}));
    EXPECT_EQ(c["D15"], (Cell{"s", 10, "xy"})); // control character dropped

    // Ten rows stay frozen, down to the headings, and scrolling starts at A11. Print titles repeat
    // row 10 for the same reason.
    EXPECT_EQ(wb.pane, (QStringList{"10", "A11", "bottomLeft", "frozen"}));
    EXPECT_EQ(wb.printTitles, QStringLiteral("'P&L'!$10:$10"));
    EXPECT_EQ(wb.sheetName, QStringLiteral("P&L"));
    EXPECT_EQ(wb.orientation, QStringLiteral("portrait"));
    EXPECT_TRUE(wb.autoFilter.isEmpty());
    // In header codes a single ampersand starts a command, such as &C for centre and &B for bold,
    // so the one in the title has to be doubled.
    EXPECT_EQ(wb.oddHeader, QStringLiteral("&C&BP&&L"));
    EXPECT_EQ(wb.oddFooter, QStringLiteral("&L&8Printed &D&R&8Page &P of &N"));
    EXPECT_EQ(wb.colWidths.size(), 4);
    EXPECT_EQ(wb.colWidths.value(0), QStringLiteral("18.0")); // "Deep" + 2 + 2 × depth 6
    EXPECT_EQ(wb.styleCount, 16);
    EXPECT_TRUE(wb.parts["xl/styles.xml"].contains(
        "<numFmt numFmtId=\"164\" formatCode=\"#,##0.00;\\-#,##0.00\"/>"));
}

TEST(RetailExportXlsx, AutoFilterAndOrientation)
{
    auto table = [](int columns, int rows) {
        RetailExportTable t;
        t.title = "Sheet's title";
        for (int c = 0; c < columns; ++c) {
            t.columns << QStringLiteral("C%1").arg(c);
        }
        for (int r = 0; r < rows; ++r) {
            t.rows.append(QStringList(columns, QStringLiteral("v")));
        }
        return t;
    };
    struct Case {
        const char* name;
        RetailExportTable t;
        QString autoFilter;
        QString orientation;
    };
    // One normal style is enough to switch the filter off: it is the list being given that counts,
    // not what it holds. For depths it is the other way round, as the flat table below shows.
    RetailExportTable styled = table(3, 2);
    styled.rowStyles = {Style::normal};
    RetailExportTable deep = table(3, 2);
    deep.depths = {0, 1};
    RetailExportTable flat = table(3, 2);
    flat.depths = {0, 0};
    // With only a title above, row 2 is blank and the headings are in row 3, so three data rows
    // end the filter at row 6. Six columns still print upright and seven turn the page.
    const QList<Case> cases{
        {"plain", table(6, 3), "A3:F6", "portrait"},
        {"seven columns", table(7, 1), "A3:G4", "landscape"},
        {"row styles given", styled, "", "portrait"},
        {"a depth above 0", deep, "", "portrait"},
        {"depths all 0", flat, "A3:C5", "portrait"},
        {"no rows", table(3, 0), "", "portrait"},
        {"no columns", table(0, 0), "", "portrait"},
    };
    for (const Case& c : cases) {
        const Workbook wb = readWorkbook(RetailExport::xlsxBytes(c.t));
        ASSERT_TRUE(wb.ok) << c.name << ": " << wb.error.toStdString();
        EXPECT_EQ(wb.autoFilter, c.autoFilter) << c.name;
        EXPECT_EQ(wb.orientation, c.orientation) << c.name;
        // A sheet reference in quotes needs its own apostrophes doubled. The headings stay in row
        // 3 in every case, even with no columns.
        EXPECT_EQ(wb.printTitles, QStringLiteral("'Sheet''s title'!$3:$3")) << c.name;
        EXPECT_EQ(wb.pane.value(0), QStringLiteral("3")) << c.name;
    }
}

} // namespace
