/*
 * Draws blocks, wrapped text and table rows through one QPainter onto a QPdfWriter that writes
 * into an in-memory buffer. startPage() has to come first: the painter exists only from then on,
 * and the drawing calls return without effect until it does. An item is measured, given room by
 * fit(), painted at y, and y then moves down by its height. bytes() closes the chain from painter
 * to buffer, after which drawing calls and startPage() do nothing.
 */
#include "retail/print/pdf_pack_document.h"

#include "retail/print/pdf_chrome.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

constexpr qreal kCellPad = 4;

} // namespace

// Declaration order matters: members are destroyed in reverse, so the painter goes before the
// writer, the writer before the buffer it writes to, and the buffer before the byte array it
// points at.
struct PdfPackDocument::Parts {
    QByteArray bytes;
    QBuffer buffer{&bytes};
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    QRectF area;
    qreal y = 0;
    int pages = 0;
    bool ended = false;
    QStringList texts;

    // Moves to a new page when `height` does not fit below the current position.
    void fit(qreal height)
    {
        // The y > 0 test keeps an item taller than a page from leaving a blank page before it. A4
        // less the 36-point margins is about 770 high, so y = 700 with a height of 100 reaches 800
        // and breaks.
        if (y > 0 && y + height > area.height()) {
            writer->newPage();
            ++pages;
            y = 0;
        }
    }
};

PdfPackDocument::PdfPackDocument(const QString& title) : m_parts(std::make_unique<Parts>())
{
    m_parts->buffer.open(QIODevice::WriteOnly);
    m_parts->writer = std::make_unique<QPdfWriter>(&m_parts->buffer);
    m_parts->writer->setResolution(72); // one unit is one point
    m_parts->writer->setCreator(QStringLiteral("KavroBooks"));
    m_parts->writer->setTitle(title);
    m_parts->writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                               QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    m_parts->area = m_parts->writer->pageLayout().paintRect(QPageLayout::Point);
}

PdfPackDocument::~PdfPackDocument()
{
    if (m_parts->painter) {
        m_parts->painter->end();
    }
}

void PdfPackDocument::startPage()
{
    if (m_parts->ended) {
        return;
    }
    if (!m_parts->painter) {
        // Starting a painter on the writer already opens the first page, so newPage() is needed
        // only for later ones.
        m_parts->painter = std::make_unique<QPainter>(m_parts->writer.get());
    } else {
        m_parts->writer->newPage();
    }
    ++m_parts->pages;
    m_parts->y = 0;
}

void PdfPackDocument::addBlock(const PdfBlock& block)
{
    if (!m_parts->painter || m_parts->ended) {
        return;
    }
    const qreal width = m_parts->area.width();
    const qreal height = block.heightFor(width, m_parts->writer.get());
    m_parts->fit(height);
    block.paint(*m_parts->painter, QRectF(0, m_parts->y, width, height));
    m_parts->y += height;
    m_parts->texts << block.texts();
}

void PdfPackDocument::addText(const QString& text, const QFont& font)
{
    if (!m_parts->painter || m_parts->ended) {
        return;
    }
    const QString safe = pdfSafeText(text);
    const qreal width = m_parts->area.width();
    // Measured against the writer so the metrics match what is drawn; the height of 1e6 leaves the
    // width as the only limit on wrapping.
    const QRectF box = QFontMetricsF(font, m_parts->writer.get())
                           .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, safe);
    m_parts->fit(box.height());
    QPainter& p = *m_parts->painter;
    p.setFont(font);
    p.setPen(pdfcolour::ink);
    p.drawText(QRectF(0, m_parts->y, width, box.height()), Qt::TextWordWrap, safe);
    m_parts->y += box.height();
    m_parts->texts << safe;
}

void PdfPackDocument::addRow(const QStringList& cells, const QList<qreal>& fractions,
                             const QList<bool>& right, bool heading)
{
    if (!m_parts->painter || m_parts->ended) {
        return;
    }
    const qreal width = m_parts->area.width();
    const QFont font = pdfFont(heading ? 8.5 : 9, heading);
    const QFontMetricsF fm(font, m_parts->writer.get());
    QList<QRectF> boxes;
    QStringList safe;
    // Starting from one line's height keeps a row of empty cells from collapsing.
    qreal height = fm.height();
    qreal x = 0;
    // Stops at the shorter list, so a cell without a fraction is left out. At a width of 523, a
    // fraction of 0.5 gives a 261.5 column with 253.5 for its text.
    for (int i = 0; i < cells.size() && i < fractions.size(); ++i) {
        const qreal w = fractions.at(i) * width;
        safe << pdfSafeText(cells.at(i));
        const QRectF need = fm.boundingRect(QRectF(0, 0, w - 2 * kCellPad, 1e6), Qt::TextWordWrap,
                                            safe.last());
        height = qMax(height, need.height());
        boxes << QRectF(x + kCellPad, 0, w - 2 * kCellPad, 0);
        x += w;
    }
    height += 2 * kCellPad;
    m_parts->fit(height);
    QPainter& p = *m_parts->painter;
    if (heading) {
        p.fillRect(QRectF(0, m_parts->y, width, height), pdfcolour::shade);
    }
    p.setFont(font);
    p.setPen(heading ? pdfcolour::muted : pdfcolour::ink);
    for (int i = 0; i < boxes.size(); ++i) {
        const QRectF cell(boxes.at(i).x(), m_parts->y + kCellPad, boxes.at(i).width(),
                          height - 2 * kCellPad);
        const bool alignRight = i < right.size() && right.at(i);
        p.drawText(cell, Qt::TextWordWrap | (alignRight ? Qt::AlignRight : Qt::AlignLeft), safe.at(i));
    }
    p.setPen(QPen(pdfcolour::rule, 0.6));
    p.drawLine(QPointF(0, m_parts->y + height), QPointF(width, m_parts->y + height));
    m_parts->y += height;
    m_parts->texts << safe;
}

void PdfPackDocument::addSpace(qreal points)
{
    // Not checked against the page end: if the gap passes it, the next item's fit() restarts at y
    // = 0 and the gap is dropped.
    m_parts->y += points;
}

int PdfPackDocument::pageCount() const
{
    return m_parts->pages;
}

QStringList PdfPackDocument::texts() const
{
    return m_parts->texts;
}

QByteArray PdfPackDocument::bytes()
{
    if (!m_parts->ended) {
        m_parts->ended = true;
        if (!m_parts->painter) {
            return {};
        }
        // The painter must end while the writer still exists, since ending it completes the PDF in
        // the buffer. Later calls skip this and return the same bytes.
        m_parts->painter->end();
        m_parts->painter.reset();
        m_parts->writer.reset();
        m_parts->buffer.close();
    }
    return m_parts->pages > 0 ? m_parts->bytes : QByteArray();
}
