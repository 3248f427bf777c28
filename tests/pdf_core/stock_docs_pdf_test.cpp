// The stock adjustment sheet and the transfer slip as a reader of the PDF sees them.
#include "harness.h"
#include "purchase_docs_fixture.h"
#include "retail/print/stock_adjustment_pdf.h"
#include "retail/print/transfer_slip_pdf.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace purchase_docs;

// Text that does not parse gives a null document, whose object() is empty, so a slip in the JSON
// shows up as missing content on the sheet, not as a parse error.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Where `second` follows `first` on one line as its own word, the gap between them in points;
// none when it never does.
std::optional<double> gapBetween(const QList<WordBox>& words, const QString& first,
                                 const QString& second)
{
    // The signed index and the `i + 1` bound make an empty or one-word list skip the loop; the
    // first match wins.
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        // Tops less than a point apart count as one line, since a pair split over two lines would
        // give a meaningless gap.
        if (words[i].text == first && words[i + 1].text == second &&
            qAbs(words[i].top - words[i + 1].top) < 1) {
            return words[i + 1].left - words[i].right;
        }
    }
    return std::nullopt;
}

class StockDocsPdf : public ::testing::Test {
protected:
    void SetUp() override { seedBusiness(); }
};

TEST_F(StockDocsPdf, FoundStockWithNothingElseRecorded)
{
    PURCHASE_DOCS_NEED_POPPLER();
    // The reference is the text "null", not a JSON null, and still has to count as no reference.
    const QByteArray pdf = kbtest::wait(stock_adjustment_pdf::buildStockAdjustmentPdf(
        obj(R"({"direction": "increase", "ref_no": "null"})")));
    EXPECT_EQ(pageCount(pdf), 1);
    const QString text = layoutText(pdf);
    EXPECT_TRUE(inOrder(text, {"Northwind Market", "STOCK ADJUSTMENT", "Stock found", "DETAILS",
                               "REASON GIVEN", "Type: STOCK FOUND", "No reason was recorded."}));
    // A row without a value is left out, label and all. The search is case-sensitive, so the
    // lower-case "items" in the empty-table sentence does not trip the check for ITEM, the table's
    // heading.
    for (const char* absent : {"Reference:", "Recorded:", "Location:", "Recorded by:", "ITEM"}) {
        EXPECT_FALSE(text.contains(absent)) << absent;
    }
    // Missing totals come out as 0 and $0.00. "Recorded by" stands here without the colon that the
    // check above looks for.
    EXPECT_TRUE(inOrder(text, {"No items were recorded against this adjustment.", "Units added",
                               "0", "VALUE ADDED", "$0.00", "Recorded by", "Authorised by",
                               "The quantities above were counted on the shelf"}));
    // value(0) gives an empty string when no line holds the page count, so a missing footer fails
    // the next check instead of indexing past the end.
    const QString footer = text.split('\n').filter("Page 1 of 1").value(0);
    EXPECT_TRUE(footer.contains("STOCK ADJUSTMENT")) << footer.toStdString();
}

TEST_F(StockDocsPdf, RemovedStockAsCorrectionOrDamage)
{
    PURCHASE_DOCS_NEED_POPPLER();
    struct Case {
        const char* type;
        const char* heading;
        const char* typeLabel;
        const char* statement;
    };
    // The type is raw JSON spliced into the payload, hence the inner quotes and the bare null. A
    // decrease with a null type is worded as damage, the same as "abnormal"; of the three only
    // "normal" reads as a correction.
    const QList<Case> cases{
        {"\"normal\"", "Stock corrected", "Type: STOCK CORRECTION",
         "The quantities above have been removed from sellable stock as a correction to the "
         "recorded count."},
        {"\"abnormal\"", "Stock written off", "Type: DAMAGE / LOSS",
         "The quantities above have been removed from sellable stock and the value shown has been "
         "charged as a loss."},
        {"null", "Stock written off", "Type: DAMAGE / LOSS", "charged as a loss."},
    };
    for (const Case& c : cases) {
        // Flour's quantity is a string and must still print as a number, and the "junk" entry is
        // no object and must not upset the rest. The totals agree with the two real lines: 2 +
        // 1234.5 = 1236.5 and 18 + 987.6 = 1005.6.
        const QByteArray payload = QByteArray(R"({
            "ref_no": "ADJ-12", "date": "2025-03-05T09:30:00", "direction": "decrease", "type": )") +
                                   c.type + R"(,
            "note": "Dropped pallet", "location": "Main Warehouse", "recorded_by": "Priya",
            "lines": [{"name": "Blue mug", "sku": "MUG-L", "qty": 2, "unit_cost": 9, "line_total": 18},
                      {"name": "Flour", "qty": "1234.5", "unit_cost": 0.8, "line_total": 987.6},
                      "junk"],
            "totals": {"qty": 1236.5, "value": 1005.6}
        })";
        const QString text = layoutText(kbtest::wait(stock_adjustment_pdf::buildStockAdjustmentPdf(
            QJsonDocument::fromJson(payload).object())));
        EXPECT_TRUE(inOrder(text, {"STOCK ADJUSTMENT", "ADJ-12", c.heading, "Mar 5, 2025",
                                   "Reference: ADJ-12", "Dropped pallet", "Recorded: Mar 5, 2025",
                                   c.typeLabel, "Location: Main Warehouse", "Recorded by: Priya"}))
            << c.type;
        EXPECT_TRUE(
            inOrder(text, {"ITEM", "QTY OUT", "UNIT COST", "VALUE LOST", "Blue mug", "- 2", "$9.00",
                           "$18.00", "SKU MUG-L", "Flour", "- 1,234.5", "$0.80", "$987.60",
                           "Units removed", "1,236.5", "VALUE WRITTEN OFF", "$1,005.60"}))
            << c.type;
        EXPECT_TRUE(flat(text).contains(c.statement)) << c.type;
        EXPECT_FALSE(text.contains("QTY IN")) << c.type;
    }
}

// Line i has quantity i and no batch, so `count` lines add up to count * (count + 1) / 2; 50 lines
// make 1,275.
QList<TransferSlipLine> slipLines(int count)
{
    QList<TransferSlipLine> lines;
    for (int i = 1; i <= count; ++i) {
        // Padding to three digits keeps one code from being the start of another: unpadded, SKU-1
        // would also be found inside SKU-10 and spoil the once-only count.
        lines.append({QStringLiteral("SKU-%1").arg(i, 3, 10, QLatin1Char('0')),
                      QStringLiteral("Item %1").arg(i), double(i), std::nullopt});
    }
    return lines;
}

TEST_F(StockDocsPdf, ATransferSlipWithoutAndWithBatches)
{
    PURCHASE_DOCS_NEED_POPPLER();
    const QDateTime at(QDate(2025, 3, 5), QTime(14, 7));
    // The emoji is expected as "?" on paper, and a batch of blanks counts as no batch.
    QList<TransferSlipLine> lines{
        {"MUG-L", "Blue mug \U0001F600", 1234.567, std::nullopt},
        {"TT-1", "Tea towel", 3.0, QStringLiteral("   ")},
    };
    const QByteArray plainPdf = kbtest::wait(transfer_slip_pdf::buildTransferSlipPdf(
        at, "12 Dock Rd, Dartmouth", "Main Warehouse", lines, "  Fragile: top shelf  ", "",
        "in Transit", "", "Spring Garden Store"));
    const QString plain = layoutText(plainPdf);
    // Two spaces before the time: twice the gap of the one after the day.
    const QList<WordBox> words = wordBoxes(plainPdf);
    // A pair that is not found becomes 0 and fails here; otherwise any gap before the time would
    // beat 0 * 1.7.
    const double oneSpace = gapBetween(words, "5,", "2025").value_or(0);
    EXPECT_GT(oneSpace, 0);
    // 1.7 lies between one space (1.0) and two (2.0): collapsed spaces fail, small rounding of the
    // box edges does not.
    EXPECT_GT(gapBetween(words, "2025", "14:07").value_or(0), oneSpace * 1.7);
    EXPECT_TRUE(inOrder(plain, {"Northwind Market", "-", "STOCK TRANSFER SLIP",
                                "Mar 5, 2025  14:07", "IN TRANSIT", "FROM", "->", "TO",
                                "Main Warehouse", "Spring Garden Store", "12 Dock Rd, Dartmouth"}));
    // Quantities are rounded to two decimals and lose empty ones: 1234.567 prints as 1,234.57 and
    // 3.0 as 3. The total 1237.567 prints as 1,237.57.
    EXPECT_TRUE(inOrder(plain, {"#",
                                "CODE",
                                "ITEM",
                                "QTY",
                                "CHECKED",
                                "1",
                                "MUG-L",
                                "Blue mug ?",
                                "1,234.57",
                                "2",
                                "TT-1",
                                "Tea towel",
                                "3",
                                "2 line(s)",
                                "TOTAL UNITS",
                                "1,237.57",
                                "NOTES",
                                "Fragile: top shelf",
                                "Packed / despatched by",
                                "Received & checked by",
                                "Name \u00B7 Date \u00B7 Signature",
                                "Internal stock movement, not a sale. No prices shown.",
                                "Page 1 of 1"}));
    EXPECT_FALSE(plain.contains("BATCH"));
    EXPECT_FALSE(plain.contains("$"));

    // One line with a real batch is enough to bring in the BATCH column, though the mug still has
    // none.
    lines[1].batch = QStringLiteral("LOT-7");
    const QString batched = layoutText(kbtest::wait(transfer_slip_pdf::buildTransferSlipPdf(
        std::nullopt, "", "", lines, "", "TR-5", "", "", "")));
    EXPECT_TRUE(
        inOrder(batched, {"TR-5", "FROM", "->", "TO", "-", "-", "#", "CODE", "ITEM", "BATCH", "QTY",
                          "CHECKED", "MUG-L", "1,234.57", "TT-1", "Tea towel", "LOT-7", "3"}));
    EXPECT_FALSE(batched.contains("NOTES"));
    EXPECT_FALSE(batched.contains("2025"));
}

TEST_F(StockDocsPdf, FiftyLinesTakeTwoPagesWithTheNoteOnEach)
{
    PURCHASE_DOCS_NEED_POPPLER();
    const QByteArray pdf = kbtest::wait(transfer_slip_pdf::buildTransferSlipPdf(
        QDateTime(QDate(2025, 3, 5), QTime(14, 7)), "", "Main Warehouse", slipLines(50), "",
        "TR-50", "Completed", "", "Spring Garden Store"));
    EXPECT_EQ(pageCount(pdf), 2);
    // Pages are split at form feeds. One after the last page leaves an extra empty piece, so the
    // size is checked as at least 2; it is an ASSERT because pages[1] is indexed below.
    const QStringList pages = layoutText(pdf).split('\f');
    ASSERT_GE(pages.size(), 2);
    for (int p = 0; p < 2; ++p) {
        EXPECT_TRUE(inOrder(pages[p], {"Internal stock movement, not a sale. No prices shown.",
                                       QStringLiteral("Page %1 of 2").arg(p + 1)}))
            << p;
    }
    // Every line once, and the bar only on the first page.
    EXPECT_TRUE(inOrder(pages[0], {"CODE", "SKU-001", "Item 1"}));
    EXPECT_FALSE(pages[1].contains("CODE"));
    EXPECT_TRUE(inOrder(pages[1], {"SKU-050", "Item 50", "50 line(s)", "TOTAL UNITS", "1,275"}));
    const QString all = pages.join('\n');
    // Counting in the joined pages catches a line lost at the page break as well as one printed
    // twice.
    for (int i = 1; i <= 50; ++i) {
        EXPECT_EQ(all.count(QStringLiteral("SKU-%1").arg(i, 3, 10, QLatin1Char('0'))), 1) << i;
    }
}

} // namespace
