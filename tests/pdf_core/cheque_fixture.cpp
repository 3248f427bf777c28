/*
 * Builds sample cheque data, turns it into PDFs and inspects the result with the Poppler command
 * line tools. A test makes its data with cheque() and payload(), passes it to build(), which saves
 * the PDF and returns its path, and hands that path to words() or expectMatchesGolden(). The
 * shipped fonts have to be selected before building, since positions, sizes and pictures all
 * depend on them. A failed word extraction yields an empty list, so callers check the count before
 * they index.
 */
#include "cheque_fixture.h"

#include "build_info.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace chequetest {

void useShippedFonts()
{
    kbtest::useAssetsDir(QString::fromUtf8(KB_ASSETS_BUILD_DIR));
}

QList<Word> words(const QString& pdf, int page)
{
    // Falls back to the bare name, so a tool that is not found shows up as a failed run further
    // down.
    const QString tool =
        kbtest::findTool(QStringLiteral("pdftotext")).value_or(QStringLiteral("pdftotext"));
    const QString p = QString::number(page);
    // Giving the same page as first and last limits the output to that page, and the final "-"
    // sends it to standard output, where the pattern below reads it.
    const kbtest::ToolRun r = kbtest::runTool(tool,
                                              {QStringLiteral("-bbox"), QStringLiteral("-f"), p,
                                               QStringLiteral("-l"), p, pdf, QStringLiteral("-")},
                                              60);
    QList<Word> out;
    if (!r.ok) {
        return out;
    }
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(r.output); it.hasNext();) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble();
        const double y0 = m.captured(2).toDouble();
        // The tool writes its words HTML-escaped, so "&amp;" has to become "&" again before a test
        // can compare the text.
        out.append(
            {QTextDocumentFragment::fromHtml(m.captured(5)).toPlainText(),
             QRectF(QPointF(x0, y0), QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// Matches a single extracted word exactly, case included, and keeps the order of `all`. A phrase
// with spaces finds nothing, because its parts are separate words.
QList<Word> wordsNamed(const QList<Word>& all, const QString& text)
{
    QList<Word> out;
    for (const Word& w : all) {
        if (w.text == text) {
            out << w;
        }
    }
    return out;
}

// The amount in words is fixed at 47 characters whatever `amount` is, and the tests of the star
// filling count on that length. The bills add up to 10.00 each, so 13 bills make 130.00 and can be
// told apart from the cheque's own amount. The address has an empty second line and two lines
// beyond the third, for the tests of what gets printed.
QJsonObject cheque(const QString& number, const QJsonValue& amount, const QString& payee, int bills)
{
    QJsonArray list;
    for (int i = 1; i <= bills; ++i) {
        list.append(QJsonObject{{"ref_no", QStringLiteral("BILL-%1").arg(i)},
                                {"date", "2025-02-10"},
                                {"amount", 10.0}});
    }
    return QJsonObject{
        {"cheque_no", number},
        {"date", "2025-03-05"},
        {"payee", payee},
        {"address", QJsonArray{"12 Dock Road", "", "Port Town, ON  P1A 1A1", "x", "y"}},
        {"amount", amount},
        {"amount_in_words", "One thousand two hundred thirty-four and 50/100"},
        {"bills", list}};
}

QJsonObject payload(const QJsonArray& cheques, const QString& ref)
{
    // The run is dated March 1 and the cheques March 5, so a printed date tells which of the two
    // was used.
    return QJsonObject{{"run", QJsonObject{{"ref_no", ref}, {"date", "2025-03-01"}}},
                       {"cheques", cheques}};
}

QString build(const QJsonObject& data, ChequeStock stock, const ChequePdfOptions& options,
              const QString& name)
{
    const ChequePdfResult result = kbtest::wait(buildChequePdf(data, stock, options));
    // A function that returns a value cannot use ASSERT, so a failed build is recorded here and
    // the test carries on with whatever bytes there are.
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    return pdftest::save(result.bytes, name);
}

void expectMatchesGolden(const QString& pdf, int page, const QString& name)
{
    const QString tool =
        kbtest::findTool(QStringLiteral("pdftoppm")).value_or(QStringLiteral("pdftoppm"));
    const QString prefix = QDir(kbtest::home()).filePath(name);
    const QString p = QString::number(page);
    // With -singlefile the picture is written to exactly `prefix` plus ".png", without a page
    // number, which is the name read back below.
    const kbtest::ToolRun r =
        kbtest::runTool(tool,
                        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                         QStringLiteral("-png"), QStringLiteral("-singlefile"),
                         QStringLiteral("-f"), p, QStringLiteral("-l"), p, pdf, prefix},
                        60);
    ASSERT_TRUE(r.ok) << r.output.toStdString();
    const QImage got =
        QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(got.isNull());
    const QString golden =
        kbtest::testDataPath(QStringLiteral("pdf_core/goldens/") + name + ".png");
    // Update mode writes the picture and returns before any comparison.
    if (qEnvironmentVariable("KB_UPDATE_GOLDENS") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(golden).absolutePath());
        ASSERT_TRUE(got.save(golden));
        return;
    }
    const QImage want = QImage(golden).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(want.isNull()) << "no golden " << golden.toStdString()
                                << " (KB_UPDATE_GOLDENS=1 writes it)";
    // The loop walks both pictures with the size of `got`, so unequal sizes have to stop the test
    // here.
    ASSERT_EQ(got.size(), want.size());
    qint64 off = 0;
    for (int y = 0; y < got.height(); ++y) {
        const uchar* a = got.constScanLine(y);
        const uchar* b = want.constScanLine(y);
        for (int x = 0; x < got.width(); ++x) {
            // Counts a pixel only beyond 16 levels: 200 against 184 still passes, 200 against 183
            // does not.
            off += std::abs(int(a[x]) - int(b[x])) > 16 ? 1 : 0;
        }
    }
    const double share = double(off) / (double(got.width()) * got.height());
    // For a single cheque, about 431 by 199 pixels, the limit comes to roughly 430 differing
    // pixels.
    EXPECT_LE(share, 0.005) << name.toStdString() << ": " << off << " pixels differ";
}

} // namespace chequetest
