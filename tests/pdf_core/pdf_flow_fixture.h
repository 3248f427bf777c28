#pragma once

// Reading back the PDFs the flow writes, with poppler's tools: the text of each page, the page
// sizes, the fonts and the pixels of a page.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace pdftest {

// Skips the test (or fails it under CI=true) when a poppler tool is missing.
#define PDF_NEED_TOOL(name)                                                                        \
    if (!kbtest::findTool(QStringLiteral(name))) {                                                 \
        if (kbtest::requireTools()) {                                                              \
            FAIL() << name << " is missing";                                                       \
        }                                                                                          \
        GTEST_SKIP() << name << " is missing";                                                     \
    }

// Writes `bytes` into the test's home as `name` (and into $KB_TEST_PDF_DIR when set, to look
// at); the path.
QString save(const QByteArray& bytes, const QString& name);

// The text of each page (pdftotext, with -layout when asked); empty when the tool failed.
QStringList pageTexts(const QString& pdf, bool layout = false);

// The width in points of each word `word` on page 1 (pdftotext -bbox), in reading order.
QList<qreal> wordWidths(const QString& pdf, const QString& word);

// Each page's size in points (pdfinfo).
QList<QSizeF> pageSizes(const QString& pdf);

// The lines of pdffonts below its heading.
QStringList fonts(const QString& pdf);

// Page `page` (from 1) drawn at `dpi` (pdftoppm); null when the tool failed.
QImage render(const QString& pdf, int page, int dpi);

} // namespace pdftest
