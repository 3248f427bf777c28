// Cheques as PDF: where the face and the stubs land on each stock, the single cheque's page, the
// remittance list, the empty run, the words' fill and box sizes, dates, and the runs that must
// not print at all; page pictures against committed goldens.
#include "cheque_fixture.h"
#include "harness.h"
#include "pdf_flow_fixture.h"
#include "retail/print/cheque_pdf.h"
#include "retail/print/pdf_chrome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using chequetest::build;
using chequetest::cheque;
using chequetest::payload;
using chequetest::words;
using chequetest::wordsNamed;

// PDF points per millimetre, about 2.835, so 20 mm are 56.7 pt.
constexpr double kMm = 72.0 / 25.4;

// Both values are in points. The default tolerance of 0.3 pt is about a tenth of a millimetre.
bool near(double a, double b, double tolerance = 0.3)
{
    return std::abs(a - b) <= tolerance;
}

// Leaves the other options at their defaults; tests that want outlines or a ruler set them on the
// result.
ChequePdfOptions withSetup(const ChequeSetup& setup)
{
    ChequePdfOptions o;
    o.setup = setup;
    return o;
}

// Every cheque test draws with the fonts the program ships.
class ChequePdf : public ::testing::Test {
protected:
    void SetUp() override { chequetest::useShippedFonts(); }
};

QString allText(const QString& pdf)
{
    // Joins with a form feed, so a search cannot match text that runs from one page into the next.
    return pdftest::pageTexts(pdf).join(QChar('\f'));
}

TEST_F(ChequePdf, FaceAndStubsSitInTheirThirds)
{
    PDF_NEED_TOOL("pdftotext");
    const QJsonObject data = payload({cheque("1001", 1234.5)});
    struct Case {
        ChequeStock stock;
        // Top edges in points. The sheet is cut into sections of 252 pt, which is 88.9 mm, so they
        // start at 0, 252 and 504, and the stock decides which of them is the face.
        double face;
        QList<double> stubs;
    };
    for (const Case& c : QList<Case>{{ChequeStock::top, 0, {252, 504}},
                                     {ChequeStock::middle, 252, {0, 504}},
                                     {ChequeStock::bottom, 504, {0, 252}}}) {
        SCOPED_TRACE(int(c.stock));
        // The same data is built twice, with and without the nudge, so any shift between the two
        // can only come from the nudge.
        const auto plain = words(build(data, c.stock, withSetup({}), "cheque_third.pdf"));
        ChequeSetup nudged;
        nudged.nudgeX = 3;
        nudged.nudgeY = -2;
        const auto moved =
            words(build(data, c.stock, withSetup(nudged), "cheque_third_nudged.pdf"));

        // The signature label is on the face only; the stubs' heading on each stub.
        const auto face = wordsNamed(plain, "AUTHORISED");
        ASSERT_EQ(face.size(), 1);
        // The whole label has to lie within the face's own 252 pt.
        EXPECT_TRUE(face[0].box.top() > c.face && face[0].box.bottom() < c.face + 252);
        const auto stubs = wordsNamed(plain, "REMITTANCE");
        ASSERT_EQ(stubs.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The heading starts within the first 30 pt of its stub. The index relies on the words
            // coming from the top of the page down, so stubs[0] is the upper one.
            EXPECT_TRUE(stubs[i].box.top() > c.stubs[i] && stubs[i].box.top() < c.stubs[i] + 30)
                << stubs[i].box.top();
        }
        // 3 mm right and 2 mm up: 8.50 pt and 5.67 pt, face and stubs alike.
        const auto faceMoved = wordsNamed(moved, "AUTHORISED");
        const auto stubsMoved = wordsNamed(moved, "REMITTANCE");
        ASSERT_EQ(faceMoved.size(), 1);
        ASSERT_EQ(stubsMoved.size(), 2);
        EXPECT_TRUE(near(faceMoved[0].box.left() - face[0].box.left(), 8.50));
        // The operands are swapped compared with the line above, because y grows downwards: moving
        // up makes `top` smaller.
        EXPECT_TRUE(near(face[0].box.top() - faceMoved[0].box.top(), 5.67));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(near(stubsMoved[i].box.left() - stubs[i].box.left(), 8.50));
            EXPECT_TRUE(near(stubs[i].box.top() - stubsMoved[i].box.top(), 5.67));
        }
    }
}

TEST_F(ChequePdf, BuiltInFacePlacesItsFields)
{
    PDF_NEED_TOOL("pdftotext");
    const auto w = words(build(payload({cheque("1001", 1234.5)}), ChequeStock::top, withSetup({}),
                               "cheque_face.pdf"));
    // The number's right edge 20 mm inside the section, its top at 8 mm.
    const auto number = wordsNamed(w, "1001");
    // The number may also occur on the stubs, so more than one match is fine. With the top stock
    // the first match is the one on the face.
    ASSERT_GE(number.size(), 1);
    // 215.9 mm less 20 mm is 195.9 mm, or about 555.3 pt.
    EXPECT_TRUE(near(number[0].box.right(), (215.9 - 20) * kMm, 1.0)) << number[0].box.right();
    const auto payee = wordsNamed(w, "Acme");
    ASSERT_GE(payee.size(), 1);
    EXPECT_TRUE(near(payee[0].box.left(), 36 * kMm, 1.0)) << payee[0].box.left();
    const auto date = wordsNamed(w, "Mar");
    ASSERT_GE(date.size(), 1);
    // The date's box starts at 21 mm, about 59.5 pt. The text sits somewhat below that edge, so
    // its top may lie anywhere from 58.5 to 65.5 pt.
    EXPECT_TRUE(date[0].box.top() > 21 * kMm - 1 && date[0].box.top() < 21 * kMm + 6);
}

TEST_F(ChequePdf, SingleChequeIsAPageOfItsOwnSize)
{
    PDF_NEED_TOOL("pdfinfo");
    const QString pdf = build(payload({cheque("1001", 1234.5)}), ChequeStock::single, withSetup({}),
                              "cheque_single.pdf");
    const QList<QSizeF> sizes = pdftest::pageSizes(pdf);
    ASSERT_EQ(sizes.size(), 1);
    // The default single cheque is 152 by 70 mm, which gives 430.87 by 198.43 pt.
    EXPECT_TRUE(near(sizes[0].width(), 430.87, 0.01))
        << sizes[0].width() << " x " << sizes[0].height();
    EXPECT_TRUE(near(sizes[0].height(), 198.43, 0.01))
        << sizes[0].width() << " x " << sizes[0].height();
    const QString text = allText(pdf);
    EXPECT_TRUE(text.contains("**1,234.50")) << text.toStdString();
    EXPECT_FALSE(text.contains("REMITTANCE"));
    EXPECT_FALSE(text.contains("No. 1001")) << "a single cheque carries no number";
    // The payee at its field, 22 mm across and 24 mm down.
    const auto payee = wordsNamed(words(pdf), "Acme");
    // Exactly one match, as a page without stubs does not repeat the payee.
    ASSERT_EQ(payee.size(), 1);
    EXPECT_TRUE(near(payee[0].box.left(), 22 * kMm, 1.0)) << payee[0].box.left();
}

TEST_F(ChequePdf, StubListsTenBillsThenCountsTheRest)
{
    PDF_NEED_TOOL("pdftotext");
    // Thirteen bills are three more than a stub lists, so BILL-10 is the last one shown and the
    // remaining three are only counted. The counts of 2 below stand for the two stubs of the page.
    const QString pdf = build(payload({cheque("1001", 1234.5, "Acme", 13)}), ChequeStock::top,
                              withSetup({}), "cheque_bills.pdf");
    const QString text = allText(pdf);
    // Drawn through the text filter, as every text is.
    EXPECT_EQ(text.count(pdfSafeText("and 3 more bill(s) — the full list is on the payment run")),
              2);
    EXPECT_EQ(text.count("BILL-10"), 2);
    EXPECT_EQ(text.count("BILL-11"), 0);
    // The total is the cheque's amount, not the 130.00 of its bills.
    EXPECT_EQ(text.count("$1,234.50"), 3) << text.toStdString();
    EXPECT_FALSE(text.contains("$130.00"));
}

TEST_F(ChequePdf, PagesPerCheque)
{
    PDF_NEED_TOOL("pdftotext");
    // An empty run still yields one page with an explanation, not a document without pages.
    const QString none = build(payload({}), ChequeStock::top, withSetup({}), "cheque_none.pdf");
    const QStringList pages = pdftest::pageTexts(none);
    ASSERT_EQ(pages.size(), 1);
    // simplified() turns the line breaks of the wrapped sentence into single spaces, so the check
    // does not depend on where the lines break.
    EXPECT_TRUE(pages[0].simplified().contains(
        "This run produced no cheques. A run paid by bank transfer or cash records the payments "
        "without writing any."))
        << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains("Payment run RUN-7"));
    // A "cheques" value that is not an array is treated like an empty run, even with the run's own
    // data absent.
    const QString missing =
        build(QJsonObject{{"cheques", "x"}}, ChequeStock::top, withSetup({}), "cheque_missing.pdf");
    EXPECT_EQ(pdftest::pageTexts(missing).size(), 1);

    // The string between the two cheques is skipped: three entries give two pages.
    const QString two = build(payload({cheque("1", 5.0), "a string", cheque("2", 6.0)}),
                              ChequeStock::single, withSetup({}), "cheque_two.pdf");
    EXPECT_EQ(pdftest::pageTexts(two).size(), 2);
}

TEST_F(ChequePdf, ChequesWithoutAnAmountStopTheRun)
{
    // Unreadable text, a negative number, zero and null are all refused.
    for (const QJsonValue& amount :
         {QJsonValue("abc"), QJsonValue(-5), QJsonValue(0), QJsonValue()}) {
        // The first cheque is valid on purpose. One bad cheque stops the whole run, so the good
        // one must not be printed either.
        const QJsonObject data = payload({cheque("1001", 10.0), cheque("1002", amount)});
        const ChequePdfResult r =
            kbtest::wait(buildChequePdf(data, ChequeStock::top, withSetup({})));
        EXPECT_TRUE(r.bytes.isEmpty());
        EXPECT_EQ(r.error, "Cheque 1002 has no amount to print — nothing was printed.");
    }
    // The spaces around the number are ignored, and the text is read as 12.50.
    const ChequePdfResult text = kbtest::wait(
        buildChequePdf(payload({cheque("7", " 12.50 ")}), ChequeStock::top, withSetup({})));
    EXPECT_TRUE(text.ok()) << "numeric text is an amount";
}

TEST_F(ChequePdf, LongPayeeShrinksAndPrintsWhole)
{
    PDF_NEED_TOOL("pdftotext");
    const QString payee80 = QStringLiteral(
        "Northern Lights Industrial Fasteners and Hardware Wholesale Cooperative Limited.");
    // Guards the length the test is about, should someone edit the text.
    ASSERT_EQ(payee80.size(), 80);
    for (const ChequeStock stock : {ChequeStock::top, ChequeStock::single}) {
        const QString pdf = build(payload({cheque("1001", 10.0, payee80)}), stock, withSetup({}),
                                  "cheque_payee.pdf");
        EXPECT_TRUE(pdftest::pageTexts(pdf).value(0).simplified().contains(payee80));
        const auto w = words(pdf);
        const auto last = wordsNamed(w, "Limited.");
        ASSERT_GE(last.size(), 1);
        const auto first = wordsNamed(w, "Northern");
        // One line: the first and last words on the same baseline.
        EXPECT_TRUE(near(first[0].box.bottom(), last[0].box.bottom(), 0.5));
    }
    // A payee that cannot fit even at 4 pt: a single cheque whose payee place is 20 mm.
    ChequeSetup narrow;
    // The payee's width depends on where the amount begins. With the amount at 30 mm and the payee
    // at 22 mm only 8 mm lie between them, so the width falls to its lower bound of 20 mm.
    narrow.fields.find("amount")->x = 30;
    // Calls the builder directly, because build() would report the expected error as a failure.
    const ChequePdfResult r = kbtest::wait(buildChequePdf(payload({cheque("1001", 10.0, payee80)}),
                                                          ChequeStock::single, withSetup(narrow)));
    EXPECT_TRUE(r.bytes.isEmpty());
    EXPECT_EQ(r.error,
              "Cheque 1001: the payee or amount in words does not fit — nothing was printed.");
}

TEST_F(ChequePdf, WordsAreFilledAndSizedByTheirBox)
{
    using chequepdf::_fillLine;
    const QString w48(48, 'w');
    // The line is filled to 92 characters: 48 of words, one space and 43 stars.
    EXPECT_EQ(_fillLine(w48), w48 + " " + QString(43, '*'));
    // The space brings 91 characters up to 92, which leaves no room for a star; at 92 not even the
    // space is added.
    EXPECT_EQ(_fillLine(QString(91, 'w')), QString(91, 'w') + " ");
    EXPECT_EQ(_fillLine(QString(92, 'w')), QString(92, 'w'));
    // Blank words stay empty, so no line of stars appears without words in front of it.
    EXPECT_EQ(_fillLine("   "), "");
    // 8 mm are 22.68 pt, and 9.07 is four tenths of that. By the same share 1 mm would give 1.13
    // and is raised to the minimum of 4, while 10 mm would give 11.34 and is held at 10.
    EXPECT_NEAR(chequepdf::boxTextSize(8, 0, 2, 10), 9.07, 0.005);
    EXPECT_EQ(chequepdf::boxTextSize(1, 0, 2, 10), 4);
    EXPECT_EQ(chequepdf::boxTextSize(10, 0, 2, 10), 10);
    // Smaller type has room for more characters: 92 × 10 / 9.07 is 101.4, cut down to 101.
    EXPECT_EQ(chequepdf::wordsTarget(168, 9.0708661), 101);
    EXPECT_EQ(chequepdf::wordsTarget(10, 10), 10);

    PDF_NEED_TOOL("pdftotext");
    // On the page: an 8 mm words box fills the words to 101 characters in smaller type.
    ChequeSetup boxes;
    // Sets the default boxes explicitly, so the second build differs from the first only in the
    // height of the words box.
    boxes.voucher = ChequeSetup::defaultVoucher();
    const QString builtIn = build(payload({cheque("1", 10.0)}), ChequeStock::top, withSetup(boxes),
                                  "cheque_words_default.pdf");
    boxes.voucher->find("words")->h = 8;
    const QString small = build(payload({cheque("1", 10.0)}), ChequeStock::top, withSetup(boxes),
                                "cheque_words_small.pdf");
    const QString words47 = "One thousand two hundred thirty-four and 50/100";
    // 92 less 47 characters of words and one space leaves 44 stars. A run of 44 would also be
    // found inside a longer one, so the next line rules out 45, and together they pin the exact
    // number. The small box works the same way with 53 and 54.
    EXPECT_TRUE(allText(builtIn).contains(QString(92 - 47 - 1, '*')));
    EXPECT_FALSE(allText(builtIn).contains(QString(92 - 47, '*')));
    EXPECT_TRUE(allText(small).contains(QString(101 - 47 - 1, '*')));
    EXPECT_FALSE(allText(small).contains(QString(101 - 47, '*')));
    const auto big = wordsNamed(words(builtIn), "thousand");
    const auto little = wordsNamed(words(small), "thousand");
    ASSERT_EQ(big.size(), 1);
    ASSERT_EQ(little.size(), 1);
    // The height of the word follows the type size, and 9.07 over 10 is 0.907.
    EXPECT_NEAR(little[0].box.height() / big[0].box.height(), 0.907, 0.02);
}

TEST_F(ChequePdf, DatesPrintTheirOwnCalendarDate)
{
    using chequepdf::dateText;
    EXPECT_EQ(dateText("2025-03-05"), "Mar 5, 2025");
    // This moment is already 04:30 on March 6 in UTC, yet the date is printed as written.
    // Converting it to another zone would put a different day on the cheque.
    EXPECT_EQ(dateText("2025-03-05T23:30:00-05:00"), "Mar 5, 2025");
    EXPECT_EQ(dateText("2025-03-05T23:30:00Z"), "Mar 5, 2025");
    EXPECT_EQ(dateText("2025-12-25T08:00:00"), "Dec 25, 2025");
    // Text that is not an ISO date is passed through unchanged.
    EXPECT_EQ(dateText("05/03/2025"), "05/03/2025");

    PDF_NEED_TOOL("pdftotext");
    QJsonObject zoned = cheque("1", 10.0);
    // insert() replaces the date the helper has already set.
    zoned.insert("date", "2025-03-05T23:30:00-05:00");
    QJsonObject undated = cheque("2", 10.0);
    // With null for its own date, the cheque falls back to the date of the run, March 1.
    undated.insert("date", QJsonValue::Null);
    const QString pdf =
        build(payload({zoned, undated}), ChequeStock::top, withSetup({}), "cheque_dates.pdf");
    const QStringList pages = pdftest::pageTexts(pdf);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("Mar 5, 2025"));
    EXPECT_FALSE(pages[0].contains("Mar 6, 2025"));
    EXPECT_TRUE(pages[1].contains("Mar 1, 2025")) << "the run's date";
}

TEST_F(ChequePdf, PrePrintedStockPrintsOnlyTheVariableData)
{
    PDF_NEED_TOOL("pdftotext");
    ChequeSetup pre;
    pre.preprinted = true;
    ChequePdfOptions o = withSetup(pre);
    // This is the text of the whole page, stubs included, so the fixed labels have to be missing
    // everywhere on it. value(0) gives an empty string if there is no page, and then the positive
    // checks fail instead of reading past the end.
    const QString face = pdftest::pageTexts(build(payload({cheque("1001", 10.0)}), ChequeStock::top,
                                                  o, "cheque_pre.pdf"))
                             .value(0);
    EXPECT_FALSE(face.contains("No. 1001"));
    EXPECT_FALSE(face.contains("PAY TO THE"));
    EXPECT_FALSE(face.contains("AUTHORISED"));
    EXPECT_FALSE(face.contains("MEMO"));
    EXPECT_TRUE(face.contains("Ref RUN-7"));
    // Address lines one and three of the first three.
    EXPECT_TRUE(face.contains("12 Dock Road"));
    // The second address line is empty; it does not stop the third from being printed.
    EXPECT_TRUE(face.contains("Port Town"));
}

TEST_F(ChequePdf, OutlinesAndRulerOnRequest)
{
    PDF_NEED_TOOL("pdftotext");
    const QJsonObject data = payload({cheque("1", 10.0)});
    ChequePdfOptions ruler = withSetup({});
    // Asking for the ruler alone changes nothing on a sheet; only the single cheque draws it, as
    // the three checks below show.
    ruler.ruler = true;
    EXPECT_FALSE(allText(build(data, ChequeStock::top, ruler, "cheque_ruler.pdf"))
                     .contains("Signature line"));
    EXPECT_FALSE(allText(build(data, ChequeStock::top, ruler, "cheque_ruler.pdf")).contains(" 80"));
    EXPECT_TRUE(
        allText(build(data, ChequeStock::single, ruler, "cheque_ruler1.pdf")).contains("150"));
    ChequePdfOptions outlines = withSetup({});
    outlines.outlines = true;
    const QString sheet = allText(build(data, ChequeStock::top, outlines, "cheque_outlines.pdf"));
    EXPECT_TRUE(sheet.contains("Signature line"));
    EXPECT_TRUE(sheet.contains("210")) << "a sheet's ruler comes with its outlines";
}

TEST_F(ChequePdf, PagesMatchTheirGoldens)
{
    PDF_NEED_TOOL("pdftoppm");
    // Thirteen bills bring both the full list and the line counting the rest into the sheet's
    // picture.
    const QJsonObject data = payload({cheque("1001", 1234.5, "Acme Supplies Ltd.", 13)});
    chequetest::expectMatchesGolden(
        build(data, ChequeStock::top, withSetup({}), "cheque_golden_sheet.pdf"), 1,
        "cheque_sheet_top");
    chequetest::expectMatchesGolden(
        build(data, ChequeStock::single, withSetup({}), "cheque_golden_single.pdf"), 1,
        "cheque_single");
}

} // namespace
