#pragma once
// Reading label PDFs back: the words of every page with where they sit (pdftotext -bbox), and
// the codes a scanner finds on a page drawn at 300 dpi (pdftoppm, then zbarimg).

#include "harness.h"
#include "pdf_flow_fixture.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace labeltest {

#define LABEL_NEED_SCANNER()                                                                       \
    PDF_NEED_TOOL("pdftoppm");                                                                     \
    PDF_NEED_TOOL("zbarimg")

struct Word {
    int page = 0; // from 1
    QString text;
    double x = 0; // points from the page's top left
    double y = 0;
};

inline QList<Word> words(const QString& pdf)
{
    const QString tool = kbtest::findTool(QStringLiteral("pdftotext")).value_or("pdftotext");
    const kbtest::ToolRun r =
        kbtest::runTool(tool, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}, 60);
    static const QRegularExpression token(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    QList<Word> out;
    int page = 0;
    for (auto m = token.globalMatch(r.output); m.hasNext();) {
        const auto hit = m.next();
        if (hit.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        out << Word{page, hit.captured(3), hit.captured(1).toDouble(), hit.captured(2).toDouble()};
    }
    return out;
}

inline QList<Word> wordsOnPage(const QList<Word>& all, int page)
{
    QList<Word> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [&](const Word& w) { return w.page == page; });
    return out;
}

// An image as zbarimg reads it: "TYPE:data" per code found, sorted.
inline QStringList scanImage(const QImage& image, const QString& name)
{
    const QString png = QDir(kbtest::home()).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(png)) {
        return {QStringLiteral("(no image)")};
    }
    const QString tool = kbtest::findTool(QStringLiteral("zbarimg")).value_or("zbarimg");
    // zbarimg exits 4 when it finds nothing; the output is what counts.
    const kbtest::ToolRun r = kbtest::runTool(tool, {QStringLiteral("--quiet"), png}, 60);
    QStringList codes;
    for (const QString& line : r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Its own notes (a missing D-Bus, say) have spaces before the colon.
        static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9/-]+:"));
        if (code.match(line).hasMatch()) {
            codes << line.trimmed();
        }
    }
    codes.sort();
    return codes;
}

// The share of dark pixels of an image (0 when there is none).
inline double inkShare(const QImage& image)
{
    if (image.isNull()) {
        return 0;
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    qint64 dark = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            dark += line[x] < 128 ? 1 : 0;
        }
    }
    return double(dark) / (double(grey.width()) * grey.height());
}

// For messages: "a | b".
inline std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

inline QStringList scanPage(const QString& pdf, int page, const QString& name)
{
    return scanImage(pdftest::render(pdf, page, 300), name);
}

} // namespace labeltest
