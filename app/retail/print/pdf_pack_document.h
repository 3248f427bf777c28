#pragma once

// One PDF several builders draw into, page after page: the invoice copies and the packing list
// of a print pack come out as a single document. A builder starts a page for each document it
// adds and lays out blocks, text and table rows top to bottom; a row that does not fit moves to
// a new page. bytes() ends the document and gives the file.

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class PdfBlock;

class PdfPackDocument {
public:
    explicit PdfPackDocument(const QString& title = {});
    ~PdfPackDocument();
    PdfPackDocument(const PdfPackDocument&) = delete;
    PdfPackDocument& operator=(const PdfPackDocument&) = delete;

    // Begins a new A4 page; the layout continues at its top.
    void startPage();
    // Lays out a chrome block across the page width.
    void addBlock(const PdfBlock& block);
    // A line of text in `font`, wrapped to the page width.
    void addText(const QString& text, const QFont& font);
    // One table row: cells in columns of the given width fractions (numbers right-aligned where
    // `right` says so); a heading row is bold on a shaded band.
    void addRow(const QStringList& cells, const QList<qreal>& fractions, const QList<bool>& right,
                bool heading = false);
    // Space below the last item, in points.
    void addSpace(qreal points);

    int pageCount() const;
    // Every text laid out, in order (what a reader of the file would find).
    QStringList texts() const;

    // Ends the document and gives its bytes; empty when no page was started. Nothing can be
    // drawn afterwards.
    QByteArray bytes();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
