/*
 * Turns PDF bytes into things a test can assert on: text, page counts, word positions and a grey
 * picture of page 1. Poppler tools read files, so the helpers that take bytes save them through
 * writePdf and run a tool on the path. seedBusiness has to run before a document is built, because
 * the business name and addresses the tests look for come from what it stores. Text from
 * layoutText is then searched with inOrder, or passed through flat when a sentence may wrap.
 */
#include "purchase_docs_fixture.h"

#include "Local_db/local_db.h"
#include "harness.h"
#include "pdf_flow_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

namespace purchase_docs {

namespace {

QString writePdf(const QByteArray& pdf)
{
    // The counter lives as long as the process, so a second call writes purchase_docs_2.pdf and
    // leaves the first file in place.
    static int made = 0;
    return pdftest::save(pdf, QStringLiteral("purchase_docs_%1.pdf").arg(++made));
}

} // namespace

void seedBusiness()
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 4));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 1));
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("business_name"),
                                           QStringLiteral("Northwind Market")));
    LocalDB db;
    const QString sql = QStringLiteral(
        "INSERT INTO business_locations (id, business_id, name, landmark, city, state, zip_code, "
        "country, mobile, email) VALUES (?, 4, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Values bind in the order of the columns above without business_id, which the SQL fixes at 4,
    // the same id as the bid preference. Location 3 has no landmark, postcode or country, so its
    // printed address has gaps to close.
    const QList<QVariantList> rows{
        {1, "Northwind Market", "Unit 4", "Halifax", "NS", "B3H 2Y9", "Canada", "902-555-0100",
         "books@northwind.example"},
        {2, "Main Warehouse", "12 Dock Rd", "Dartmouth", "NS", "B2Y 4K1", "Canada", "", ""},
        {3, "Spring Garden Store", "", "Halifax", "NS", "", "", "", ""},
    };
    for (const QVariantList& row : rows) {
        // A failed insert leaves this function at once; when that happens in SetUp, gtest does not
        // run the test body.
        ASSERT_FALSE(kbtest::wait(db.updateTable(sql, row)).failed);
    }
}

QString layoutText(const QByteArray& pdf)
{
    const QStringList pages = pdftest::pageTexts(writePdf(pdf), true);
    if (pages.isEmpty()) {
        ADD_FAILURE() << "pdftotext could not read the PDF";
    }
    return pages.join(QLatin1Char('\f'));
}

int pageCount(const QByteArray& pdf)
{
    return int(pdftest::pageSizes(writePdf(pdf)).size());
}

::testing::AssertionResult inOrder(const QString& text, const QStringList& words)
{
    qsizetype from = 0;
    for (const QString& w : words) {
        // pdftotext -layout writes a gap of spaces as one space, or none after a lone sign.
        QString pattern;
        // The sign and the amount in "- $4.00" are escaped apart and joined by " *", so "-$4.00"
        // matches as well. Only spaces may fill the gap, so a phrase broken over two lines does
        // not match.
        for (const QString& part : w.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            pattern += (pattern.isEmpty() ? QString() : QStringLiteral(" *")) +
                       QRegularExpression::escape(part);
        }
        const QRegularExpression re(pattern);
        const QRegularExpressionMatch m = re.match(text, from);
        if (!m.hasMatch()) {
            return ::testing::AssertionFailure()
                   << "\"" << w.toStdString() << "\" missing"
                   << (re.match(text).hasMatch() ? " after the words before it" : "") << " in:\n"
                   << text.toStdString();
        }
        // Moving past the match makes a repeated word need a second occurrence. Words match inside
        // longer ones too: "2" is found in "12".
        from = m.capturedEnd();
    }
    return ::testing::AssertionSuccess();
}

QList<WordBox> wordBoxes(const QByteArray& pdf)
{
    const kbtest::ToolRun r =
        kbtest::runTool(QStringLiteral("pdftotext"),
                        {QStringLiteral("-bbox"), writePdf(pdf), QStringLiteral("-")}, 60);
    if (!r.ok) {
        ADD_FAILURE() << "pdftotext -bbox: " << r.output.toStdString();
        return {};
    }
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                       "yMax=\"[0-9.]+\">([^<]*)</word>"));
    QList<WordBox> out;
    for (auto it = word.globalMatch(r.output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.captured(4), m.captured(1).toDouble(), m.captured(3).toDouble(),
                    m.captured(2).toDouble()});
    }
    return out;
}

QString flat(const QString& text)
{
    return text.simplified();
}

::testing::AssertionResult matchesGolden(const QByteArray& pdf, const QString& name, int dpi,
                                         const QString& area)
{
    const QString prefix = QDir(kbtest::home()).filePath(name);
    const kbtest::ToolRun r = kbtest::runTool(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
         QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
         QStringLiteral("1"), QStringLiteral("-singlefile"), writePdf(pdf), prefix},
        60);
    if (!r.ok) {
        return ::testing::AssertionFailure() << "pdftoppm: " << r.output.toStdString();
    }
    const QImage page =
        QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
    const QString golden =
        kbtest::testDataPath(area + QStringLiteral("/golden/") + name + QStringLiteral(".png"));
    // Tested before the golden picture is loaded, so the first run can create one that does not
    // exist yet.
    if (qEnvironmentVariable("KB_UPDATE_GOLDEN") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(golden).path());
        if (!page.save(golden)) {
            return ::testing::AssertionFailure() << "cannot write " << golden.toStdString();
        }
        return ::testing::AssertionSuccess() << "wrote " << golden.toStdString();
    }
    const QImage want = QImage(golden).convertToFormat(QImage::Format_Grayscale8);
    if (want.isNull()) {
        return ::testing::AssertionFailure() << "no golden picture " << golden.toStdString();
    }
    // The sizes must agree, since the loop below walks both pictures with one width and height. A
    // page picture that did not load has no size and stops here too, which keeps the share below
    // from dividing by zero.
    if (want.size() != page.size()) {
        return ::testing::AssertionFailure() << "page is " << page.width() << "x" << page.height()
                                             << ", golden " << want.width() << "x" << want.height();
    }
    qint64 off = 0;
    for (int y = 0; y < page.height(); ++y) {
        const uchar* a = page.constScanLine(y);
        const uchar* b = want.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            off += std::abs(int(a[x]) - int(b[x])) > 16 ? 1 : 0;
        }
    }
    const double share = double(off) / (double(page.width()) * page.height());
    // On a page of 425 by 550 pixels, 233750 in all, 1168 differing pixels pass and 1169 fail.
    if (share > 0.005) {
        const QString kept = QDir::temp().filePath(name + QStringLiteral("-differs.png"));
        page.save(kept);
        return ::testing::AssertionFailure()
               << share * 100 << " % of the pixels differ (page kept at " << kept.toStdString()
               << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace purchase_docs
