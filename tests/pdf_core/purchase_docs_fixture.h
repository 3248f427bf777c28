#pragma once

// The purchase and stock documents read back as a reader sees them: their text by pdftotext,
// their first page as a grey picture by pdftoppm, compared with a committed one.

#include "harness.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

// Skips the test when a poppler tool is missing (fails under CI=true).
#define PURCHASE_DOCS_NEED_POPPLER()                                                               \
    if (!kbtest::findTool(QStringLiteral("pdftotext")) ||                                          \
        !kbtest::findTool(QStringLiteral("pdftoppm"))) {                                           \
        if (kbtest::requireTools()) {                                                              \
            FAIL() << "poppler-utils are missing";                                                 \
        }                                                                                          \
        GTEST_SKIP() << "poppler-utils are missing";                                               \
    }

namespace purchase_docs {

// The business the documents are for: business 4, the till at its location 1 (Northwind
// Market), with receiving locations 2 and 3.
void seedBusiness();

// The text of the PDF by `pdftotext -layout` (pages split by form feeds); empty on failure,
// which is reported.
QString layoutText(const QByteArray& pdf);
// The page count, by pdfinfo.
int pageCount(const QByteArray& pdf);

// Whether every word occurs, each after the one before (a run of spaces in a word may be any run
// of spaces in the text, or none).
::testing::AssertionResult inOrder(const QString& text, const QStringList& words);
// One word as pdftotext -bbox places it, in points.
struct WordBox {
    QString text;
    double left = 0;
    double right = 0;
    double top = 0;
};
QList<WordBox> wordBoxes(const QByteArray& pdf);

// The text with every run of white space as one space (sentences wrapped over lines).
QString flat(const QString& text);

// Page 1 at `dpi` (50 unless told) in grey against tests/<area>/golden/<name>.png: passes when
// at most 0.5 % of the pixels differ by more than 16 levels. With KB_UPDATE_GOLDEN=1 it writes
// the picture instead.
::testing::AssertionResult matchesGolden(const QByteArray& pdf, const QString& name, int dpi = 50,
                                         const QString& area = QStringLiteral("pdf_core"));

} // namespace purchase_docs
