/*
 * Tests the building blocks of printed PDFs: which characters a font covers, how text is adapted
 * to that coverage, how the theme font loads, and what the letterhead, footer, stamp and party
 * block say. Small fonts are assembled byte by byte for the coverage reader, while blocks are
 * compared through texts(). The coverage is shared state, set by pdfSetCoverageForTest or by
 * loading the theme, and pdfSafeText depends on it. A test of safe text must therefore set it or
 * load the font first.
 */
#include "Local_db/local_db.h"
#include "build_info.h"
#include "harness.h"
#include "platform/folder_services.h"
#include "retail/print/pdf_chrome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ---- a TrueType file holding only a cmap, in the shapes the coverage reader must handle ----

void put16(QByteArray& b, quint32 v)
{
    // High byte first, as TrueType files require. Bits above the sixteenth are dropped.
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

// Two big-endian halves: 0x1F600 is written as 00 01 F6 00.
void put32(QByteArray& b, quint32 v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// A format 4 subtable of the given (start, end) segments, the closing 0xFFFF one added.
QByteArray format4(QList<QPair<quint32, quint32>> segments)
{
    // The list is passed by value, so the caller's copy is unchanged. The closing segment is part
    // of the format, and the caller must give the others in ascending order.
    segments.append({0xFFFF, 0xFFFF});
    const quint32 segX2 = quint32(segments.size()) * 2;
    QByteArray b;
    put16(b, 4);
    // The length in bytes: seven fields and the padding take 16, then come four arrays of segX2
    // bytes. Two ranges plus the closing one give segX2 = 6 and a length of 40.
    put16(b, 16 + segX2 * 4);
    put16(b, 0);
    put16(b, segX2);
    // The three binary search hints are left at zero, so the reader must work from the segment
    // count alone.
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    for (const auto& s : segments) {
        put16(b, s.second); // end codes
    }
    // The format's padding word between end and start codes; without it every start code would be
    // read two bytes off.
    put16(b, 0);
    for (const auto& s : segments) {
        put16(b, s.first); // start codes
    }
    for (int i = 0; i < segments.size() * 2; ++i) {
        put16(b, 0); // idDelta, idRangeOffset
    }
    return b;
}

// One group only. The length of 28 is a 16-byte header plus 12 bytes for the group.
QByteArray format12(quint32 start, quint32 end)
{
    QByteArray b;
    put16(b, 12);
    put16(b, 0);
    put32(b, 28);
    put32(b, 0);
    put32(b, 1);
    put32(b, start);
    put32(b, end);
    put32(b, 0);
    return b;
}

// One cmap record with its subtable. The offset is not stored, because fontWith works it out from
// the order of the list.
struct Encoding {
    quint32 platformId;
    quint32 encodingId;
    QByteArray subtable;
};

QByteArray fontWith(const QList<Encoding>& encodings)
{
    QByteArray cmap;
    put16(cmap, 0);
    put16(cmap, quint32(encodings.size()));
    // Offsets count from the start of the cmap: 4 bytes of header and 8 for each record. With two
    // encodings the first subtable is at 20, and after a 28-byte format 12 table the second is at
    // 48.
    quint32 offset = 4 + 8 * quint32(encodings.size());
    for (const Encoding& e : encodings) {
        put16(cmap, e.platformId);
        put16(cmap, e.encodingId);
        put32(cmap, offset);
        offset += quint32(e.subtable.size());
    }
    for (const Encoding& e : encodings) {
        cmap += e.subtable;
    }
    QByteArray font;
    put32(font, 0x00010000);
    put16(font, 2);
    put16(font, 0);
    put16(font, 0);
    put16(font, 0);
    // An empty head entry stands before cmap, so the reader has to search by tag and cannot just
    // take the first entry. Both offsets are 44: a 12-byte header plus two 16-byte entries.
    font += "head";
    put32(font, 0);
    put32(font, 44);
    put32(font, 0);
    font += "cmap";
    put32(font, 0);
    put32(font, 44);
    put32(font, quint32(cmap.size()));
    return font + cmap;
}

QSet<uint> set(std::initializer_list<uint> cps)
{
    return QSet<uint>(cps);
}

class PdfChromeTest : public ::testing::Test {};

TEST_F(PdfChromeTest, CoverageReadsTheFirstQualifyingFormat4Table)
{
    const QByteArray f4 = format4({{0x41, 0x43}, {0x2013, 0x2013}});
    struct Case {
        const char* name;
        QByteArray font;
        QSet<uint> expected;
        bool failureLine;
    };
    // Only format 4 under platform 0 or 3 counts here; finding none gives an empty set without a
    // log line. Broken data gives an empty set with one. The cut at 60 bytes falls inside the
    // subtable, which starts at 44 + 4 + 8 = 56, so only its format and length remain. QByteArray
    // gets an explicit size because the five bytes contain zeros.
    const QList<Case> cases{
        {"format 12 before format 4", fontWith({{3, 10, format12(0x41, 0x1F600)}, {3, 1, f4}}),
         set({0x41, 0x42, 0x43, 0x2013}), false},
        {"unicode platform, any encoding", fontWith({{0, 3, f4}}), set({0x41, 0x42, 0x43, 0x2013}),
         false},
        {"no format 4 table", fontWith({{3, 10, format12(0x41, 0x5A)}}), {}, false},
        {"Macintosh platform only", fontWith({{1, 0, f4}}), {}, false},
        {"a segment up to 0xFFFE", fontWith({{3, 1, format4({{0xFFFD, 0xFFFE}})}}),
         set({0xFFFD, 0xFFFE}), false},
        {"five bytes", QByteArray("\0\1\0\0\0", 5), {}, true},
        {"cut cmap", fontWith({{3, 1, f4}}).left(60), {}, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count below covers this font alone.
        kbtest::clearLogs();
        const QSet<uint> got = pdfTtfCoverage(c.font);
        EXPECT_EQ(got, c.expected) << c.name;
        // The closing segment ends the list and must not be reported as a covered character.
        EXPECT_FALSE(got.contains(0xFFFF)) << c.name;
        const int failures =
            int(kbtest::logs().filter(QStringLiteral("[PDF_CHROME] cmap parse failed: ")).size());
        EXPECT_EQ(failures, c.failureLine ? 1 : 0) << c.name;
    }
}

TEST_F(PdfChromeTest, SafeTextWithoutAndWithACoverage)
{
    const QString plain = QStringLiteral("Total 12.50");
    pdfSetCoverageForTest(std::nullopt);
    // Equal data pointers show that clean text is returned as the same shared string.
    EXPECT_EQ(pdfSafeText(plain).constData(), plain.constData()); // no copy
    EXPECT_EQ(pdfSafeText(QString()), QString());

    // Replacements such as '-' and '?' are left out on purpose of neither expectation: they appear
    // in results although this set lacks them. Tab and newline are absent too, yet must survive.
    // The 13 in the second set is the carriage return.
    const QSet<uint> lacking = set({'a', 'b', 'c', ' ', '1', '2', 'C', 'A', 'D', 0x00E9});
    const QSet<uint> covering = lacking + set({0x2013, 0x0141, 13});
    struct Case {
        const char* name;
        QString in;
        QString noFont; // before any font is loaded
        QString lacks;  // a coverage without the character
        QString covers; // a coverage with it
    };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // Each input is tried in three states. Without a font, characters up to 255 are kept, so a
    // carriage return stays; a loaded coverage that lacks it turns it into "?". An en dash becomes
    // "-" unless covered. No-break spaces and zero-width marks are changed in every state.
    const QList<Case> cases{
        {"no-break space", QStringLiteral("12\u00A0CAD"), QStringLiteral("12 CAD"),
         QStringLiteral("12 CAD"), QStringLiteral("12 CAD")},
        {"zero-width and byte order marks", QStringLiteral("a\u200Bb\uFEFFc\u200E"),
         QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("abc")},
        {"tab and newline", QStringLiteral("a\tb\nc\u00E9"), QStringLiteral("a\tb\nc\u00E9"),
         QStringLiteral("a\tb\nc\u00E9"), QStringLiteral("a\tb\nc\u00E9")},
        {"en dash", QStringLiteral("1\u20132"), QStringLiteral("1-2"), QStringLiteral("1-2"),
         QStringLiteral("1\u20132")},
        {"L with stroke", QStringLiteral("\u0141"), QStringLiteral("?"), QStringLiteral("?"),
         QStringLiteral("\u0141")},
        {"emoji is one character", QStringLiteral("a") + emoji + QStringLiteral("b"),
         QStringLiteral("a?b"), QStringLiteral("a?b"), QStringLiteral("a?b")},
        {"lone surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
         QStringLiteral("a?b"), QStringLiteral("a?b"), QStringLiteral("a?b")},
        {"carriage return", QStringLiteral("a\rb"), QStringLiteral("a\rb"), QStringLiteral("a?b"),
         QStringLiteral("a\rb")},
        {"look-alikes", QStringLiteral("\u2192\u2264\u2026\u2610\u2030"),
         QStringLiteral("-><=...[ ]/1000"), QStringLiteral("-><=...[ ]/1000"),
         QStringLiteral("-><=...[ ]/1000")},
    };
    for (const Case& c : cases) {
        pdfSetCoverageForTest(std::nullopt);
        EXPECT_EQ(pdfSafeText(c.in), c.noFont) << c.name;
        pdfSetCoverageForTest(lacking);
        EXPECT_EQ(pdfSafeText(c.in), c.lacks) << c.name;
        pdfSetCoverageForTest(covering);
        EXPECT_EQ(pdfSafeText(c.in), c.covers) << c.name;
    }
    // An empty coverage (a font whose cmap could not be read) keeps the up-to-255 rule.
    pdfSetCoverageForTest(QSet<uint>());
    // 0x00E9 is 233 and stays, while 0x0141 is 321 and becomes "?".
    EXPECT_EQ(pdfSafeText(QStringLiteral("\u00E9\u0141")), QStringLiteral("\u00E9?"));
}

TEST_F(PdfChromeTest, ThemeLoadsPtSansOnceAndRetriesAfterAFailure)
{
    QTemporaryDir empty;
    // The failing load has to come first: once a font has loaded it is kept, and an empty folder
    // would no longer matter.
    kbtest::useAssetsDir(empty.path());
    EXPECT_FALSE(kbtest::wait(pdfTheme()).has_value());
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[PDF_CHROME] font load failed, falling back to Helvetica: ")));
    // After the failed load the text still follows the rule for no font.
    EXPECT_EQ(pdfSafeText(QStringLiteral("\u0141")), QStringLiteral("?"));

    // The same call now succeeds, so a failure is not remembered.
    kbtest::useAssetsDir(QStringLiteral(KB_ASSETS_BUILD_DIR));
    const std::optional<PdfTheme> theme = kbtest::wait(pdfTheme());
    ASSERT_TRUE(theme.has_value());
    EXPECT_EQ(theme->family, QStringLiteral("PT Sans"));
    // Read from our copy of PT Sans Regular: Polish letters yes, arrows no.
    EXPECT_EQ(pdfSafeText(QStringLiteral("\u0141\u2013\u2192")), QStringLiteral("\u0141\u2013->"));

    // Loaded once: later calls need no assets; a name outside the families gives PT Sans.
    kbtest::useAssetsDir(empty.path());
    for (const QString& name : {QStringLiteral("Times"), QStringLiteral("garamond")}) {
        const std::optional<PdfTheme> again = kbtest::wait(pdfTheme(name));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->family, theme->family);
    }
}

// ---- business details and blocks -----------------------------------------------------------

class PdfBusinessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Selects business 12 and location 3. The rows inserted by the tests match on both ids,
        // except where a mismatch is the point.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 12));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 3));
        // The test schema starts without the two tax columns. Adding a column twice is an error,
        // so each test needs a fresh database.
        exec(QStringLiteral("ALTER TABLE business_locations ADD COLUMN tax_name TEXT"));
        exec(QStringLiteral("ALTER TABLE business_locations ADD COLUMN tax_number TEXT"));
    }
    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql, args));
        // ASSERT returns from exec only. The failure is recorded, but the calling test runs on.
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
    // Takes exactly fourteen values in the order of the column list, with id and business_id
    // first.
    static void location(const QVariantList& values)
    {
        exec(QStringLiteral(
                 "INSERT INTO business_locations (id, business_id, name, landmark, city, "
                 "state, zip_code, country, mobile, alternate_number, email, website, "
                 "tax_name, tax_number) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             values);
    }
};

TEST_F(PdfBusinessTest, LoadsTheTillsLocationRow)
{
    // A default QVariant is bound as SQL NULL.
    const QVariant null;
    struct Case {
        const char* name;
        QVariantList row;
        PdfBusiness expected;
        bool empty;
    };
    // NULL, empty text, blanks and the word "null" all count as missing, and names are trimmed. A
    // tax name GST gives the label "GST No.", none gives "Tax No.". isEmpty() is true for a row
    // with only a website and a tax number, although both are loaded. The last row has the right
    // id but business 13, so nothing is taken from it.
    const QList<Case> cases{
        {"name and city only",
         {3, 12, "Main St", null, "Calgary", "", "  ", "null", null, null, null, null, null, null},
         {"Main St", "Calgary", "", "Tax No.", "", ""},
         false},
        {"everything",
         {3, 12, " Main St ", "Unit 4", "Calgary", "AB", "T2P 1J9", "Canada", "403-555-0100",
          "403-555-0101", "a@b.example", "https://b.example", "GST", "123456789RT0001"},
         {"Main St", "Unit 4, Calgary, AB, T2P 1J9, Canada",
          "403-555-0100  |  403-555-0101  |  a@b.example", "GST No.", "123456789RT0001",
          "https://b.example"},
         false},
        {"only a website and a tax number",
         {3, 12, "null", null, null, null, null, null, null, null, null, "https://b.example", "",
          "99"},
         {"", "", "", "Tax No.", "99", "https://b.example"},
         true},
        {"another business's location",
         {3, 13, "Elsewhere", null, null, null, null, null, null, null, null, null, null, null},
         {},
         true},
    };
    for (const Case& c : cases) {
        // Every case inserts id 3, so the row of the case before has to go first.
        exec(QStringLiteral("DELETE FROM business_locations"));
        location(c.row);
        const PdfBusiness b = kbtest::wait(PdfBusiness::load());
        EXPECT_EQ(b.name, c.expected.name) << c.name;
        EXPECT_EQ(b.addressLine, c.expected.addressLine) << c.name;
        EXPECT_EQ(b.contactLine, c.expected.contactLine) << c.name;
        EXPECT_EQ(b.taxLabel, c.expected.taxLabel) << c.name;
        EXPECT_EQ(b.taxNumber, c.expected.taxNumber) << c.name;
        EXPECT_EQ(b.website, c.expected.website) << c.name;
        EXPECT_EQ(b.isEmpty(), c.empty) << c.name;
    }
}

TEST_F(PdfBusinessTest, LetterheadShowsTheBusinessOrYourBusiness)
{
    // No location row has been inserted, which must give an empty business and not an error.
    const PdfBusiness none = kbtest::wait(PdfBusiness::load());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(pdfLetterhead(none, QStringLiteral("Report"), QStringLiteral("Sales"))->texts(),
              (QStringList{"Your business", "REPORT", "Sales"}));

    // There is a tax label but no number yet, so no tax line is printed. Once the number is set
    // below, the line reads "GST No. 123".
    PdfBusiness b{"Main St", "Calgary", "", "GST No.", "", ""};
    PdfLetterheadOptions o;
    o.subtitle = QStringLiteral("1 Jan 2026");
    EXPECT_EQ(
        pdfLetterhead(b, QStringLiteral("Debit note"), QStringLiteral("Returned"), o)->texts(),
        (QStringList{"Main St", "Calgary", "DEBIT NOTE", "Returned", "1 Jan 2026"}));
    b.taxNumber = QStringLiteral("123");
    // The reference is printed between the upper-cased heading and the text that follows it.
    o.reference = QStringLiteral("DN-7");
    EXPECT_EQ(
        pdfLetterhead(b, QStringLiteral("Debit note"), QStringLiteral("Returned"), o)->texts(),
        (QStringList{"Main St", "Calgary", "GST No. 123", "DEBIT NOTE", "DN-7", "Returned",
                     "1 Jan 2026"}));
}

TEST_F(PdfChromeTest, FooterStampAndPartyBlockTexts)
{
    // The host is taken from kProductUrl, so the expected line follows a change of that constant.
    const QString product = QStringLiteral("Powered by KavroBooks  \u00B7  ") +
                            QUrl(QString::fromUtf8(kProductUrl)).host();
    EXPECT_TRUE(QString::fromUtf8(kProductUrl).startsWith(QStringLiteral("https://")));
    // The pair is the page number and the page count. An extra text, when given, comes between the
    // product line and the page line.
    EXPECT_EQ(pdfFooter({1, 1})->texts(), (QStringList{product, "Page 1 of 1"}));
    EXPECT_EQ(pdfFooter({3, 5}, QStringLiteral("Thank you"))->texts(),
              (QStringList{product, "Thank you", "Page 3 of 5"}));
    EXPECT_EQ(pdfCopyStamp(QStringLiteral("customer copy"))->texts(), QStringList{"CUSTOMER COPY"});
    // The name is passed last but printed directly under the heading. Blank lines are dropped,
    // while " Unit 4 " keeps its spaces: the lines are tested for content, not trimmed.
    EXPECT_EQ(pdfPartyBlock(QStringLiteral("Bill to"), {"12 King St", "", "   ", " Unit 4 "},
                            QStringLiteral("Ada Shop"))
                  ->texts(),
              (QStringList{"BILL TO", "Ada Shop", "12 King St", " Unit 4 "}));
}

} // namespace
