/*
 * Runs poppler's command-line tools on a saved PDF and turns their output, or the PNG they draw,
 * into Qt values that tests can compare. A test saves its bytes first and hands the returned path
 * to the readers, and each reader starts one tool and parses what it wrote. The text and pixel
 * readers look at whether the tool succeeded, while the others parse whatever output came back.
 */
#include "pdf_flow_fixture.h"

#include "harness.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace pdftest {

namespace {

QString tool(const char* name)
{
    // A tool that findTool does not locate keeps its bare name, so runTool gets a program name
    // either way.
    return kbtest::findTool(QString::fromLatin1(name)).value_or(QString::fromLatin1(name));
}

} // namespace

QString save(const QByteArray& bytes, const QString& name)
{
    const QString path = QDir(kbtest::home()).filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.close(); // written out before the copy below
    }
    // KB_TEST_PDF_DIR keeps a copy to look at.
    const QString keep = qEnvironmentVariable("KB_TEST_PDF_DIR");
    if (!keep.isEmpty()) {
        // QFile::copy refuses to overwrite, so the copy from an earlier run has to go first.
        QFile::remove(QDir(keep).filePath(name));
        QFile::copy(path, QDir(keep).filePath(name));
    }
    return path;
}

QStringList pageTexts(const QString& pdf, bool layout)
{
    QStringList args;
    if (layout) {
        args << QStringLiteral("-layout");
    }
    // The "-" makes pdftotext write to standard output instead of to a text file beside the PDF.
    args << pdf << QStringLiteral("-");
    const kbtest::ToolRun r = kbtest::runTool(tool("pdftotext"), args, 60);
    if (!r.ok) {
        return {};
    }
    // pdftotext ends each page with a form feed, so two pages split into three pieces, the last of
    // them blank. Only that one is dropped: a blank page elsewhere stays, which keeps index n on
    // page n + 1.
    QStringList pages = r.output.split(QChar('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
        pages.removeLast(); // after the last form feed
    }
    return pages;
}

QList<qreal> wordWidths(const QString& pdf, const QString& word)
{
    const kbtest::ToolRun r =
        kbtest::runTool(tool("pdftotext"),
                        {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                         QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")},
                        60);
    // The groups are the left edge, the right edge and the word itself; the y values are matched
    // but not kept. Whatever the tool escapes in a word is compared in its escaped form.
    static const QRegularExpression box(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" "
                       "yMax=\"[0-9.]+\">([^<]*)</word>"));
    QList<qreal> out;
    for (auto m = box.globalMatch(r.output); m.hasNext();) {
        const auto hit = m.next();
        if (hit.captured(3) == word) {
            out << hit.captured(2).toDouble() - hit.captured(1).toDouble();
        }
    }
    return out;
}

QList<QSizeF> pageSizes(const QString& pdf)
{
    // The range makes pdfinfo print one numbered size line per page, up to page 1000. Without it
    // there is a single "Page size" line, which the pattern below does not match because it wants
    // a page number.
    const kbtest::ToolRun r = kbtest::runTool(tool("pdfinfo"),
                                              {QStringLiteral("-f"), QStringLiteral("1"),
                                               QStringLiteral("-l"), QStringLiteral("1000"), pdf},
                                              60);
    static const QRegularExpression size(
        QStringLiteral("Page\\s+\\d+ size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    QList<QSizeF> out;
    for (auto m = size.globalMatch(r.output); m.hasNext();) {
        const auto hit = m.next();
        out << QSizeF(hit.captured(1).toDouble(), hit.captured(2).toDouble());
    }
    return out;
}

QStringList fonts(const QString& pdf)
{
    const kbtest::ToolRun r = kbtest::runTool(tool("pdffonts"), {pdf}, 60);
    QStringList lines = r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // mid() past the end gives an empty list, so output without any font line is no special case.
    return lines.mid(2); // the heading and its underline
}

QImage render(const QString& pdf, int page, int dpi)
{
    // With -singlefile pdftoppm adds no page number to the name, so the prefix carries it: page 1
    // of a.pdf becomes a.pdf-p1.png. Drawing the same page again replaces that file.
    const QString prefix = pdf + QStringLiteral("-p%1").arg(page);
    const kbtest::ToolRun r =
        kbtest::runTool(tool("pdftoppm"),
                        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix},
                        60);
    return r.ok ? QImage(prefix + QStringLiteral(".png")) : QImage();
}

} // namespace pdftest
