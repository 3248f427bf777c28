#pragma once

// Helpers of the cheque tests: cheque payloads, a build that must succeed, the words of a page
// with their boxes (pdftotext -bbox), and page pictures against committed PNGs.

#include "harness.h"
#include "pdf_flow_fixture.h"
#include "retail/print/cheque_pdf.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>

#include <gtest/gtest.h>

namespace chequetest {

// Points the assets at the build's own, so PDFs draw with the fonts the program ships.
void useShippedFonts();

struct Word {
    QString text;
    QRectF box; // points, from the page's top-left corner
};

// Every word of page `page` (from 1) in reading order.
QList<Word> words(const QString& pdf, int page = 1);
// The words equal to `text`.
QList<Word> wordsNamed(const QList<Word>& all, const QString& text);

// A cheque of the payload: number, amount (any JSON value), payee, and `bills` bills of 10.00.
QJsonObject cheque(const QString& number, const QJsonValue& amount,
                   const QString& payee = "Acme Supplies Ltd.", int bills = 1);
// {"run": {"ref_no", "date"}, "cheques": [...]}
QJsonObject payload(const QJsonArray& cheques, const QString& ref = "RUN-7");

// Builds and saves the PDF under `name`; fails the test when the build fails.
QString build(const QJsonObject& data, ChequeStock stock, const ChequePdfOptions& options,
              const QString& name);

// Compares page `page` drawn at 72 dpi in grey with tests/pdf_core/goldens/<name>.png: at most
// 0.5 % of the pixels may differ by more than 16 levels. KB_UPDATE_GOLDENS=1 writes it instead.
void expectMatchesGolden(const QString& pdf, int page, const QString& name);

} // namespace chequetest
