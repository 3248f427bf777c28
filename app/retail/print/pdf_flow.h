#pragma once

// The page flow every document PDF is laid out with: items stacked top to bottom across the
// page body, moved to the next page when they do not fit, tables broken between their rows, and
// a header and footer painted on every page once the page count is known.
//
// Geometry is in PDF points (1/72 inch) throughout; font sizes are points too.
//
// A document builder reads like this:
//
//     const std::optional<PdfTheme> theme = co_await pdfTheme(); // none: the writer's Helvetica
//     const PdfBusiness business = co_await PdfBusiness::load();
//     PdfFlow flow(theme, PdfPage::a4(28));
//     flow.title(QStringLiteral("Purchase order PO-7"));
//     flow.footer([](const PdfPageInfo& page) {
//         return PdfItem(pdfFooter({page.number, page.count}, QStringLiteral("PURCHASE ORDER")));
//     });
//     flow.add(pdfLetterhead(business, QStringLiteral("PURCHASE ORDER"), headline));
//     flow.space(12);
//     PdfTable lines({PdfWidth::flex(3.8), PdfWidth::flex(0.85), PdfWidth::fixed(60)});
//     lines.grid(0.5, pdfcolour::rule).cellPadding(6, 5);
//     lines.header(PdfTableRow({PdfText("ITEM").size(7.5).bold().colour(pdfcolour::muted),
//                               PdfText("QTY").size(7.5).bold().align(Qt::AlignRight),
//                               PdfText("TOTAL").size(7.5).bold().align(Qt::AlignRight)})
//                      .fill(pdfcolour::shade),
//                  /*repeat=*/false);
//     lines.row(PdfTableRow({PdfColumn({PdfText(name).bold(), PdfText(sku).size(7.5)}),
//                            PdfText(qty).align(Qt::AlignRight),
//                            PdfText(total).bold().align(Qt::AlignRight)}));
//     flow.add(lines);
//     flow.add(PdfBox(PdfColumn({totalRows...})).width(250).align(Qt::AlignRight)
//                  .fill(pdfcolour::shade).padding(8));
//     const QByteArray bytes = flow.finish();
//
// Items are small values: build them, chain their setters, and hand them to add() (or nest them
// in a PdfColumn, PdfRow, PdfBox or a table cell). Every builder converts to PdfItem, and so does
// any PdfBlock of the chrome (letterhead, footer, copy stamp, party block, or a block of your
// own: implement PdfBlock for custom drawing that should flow; use PdfPaint for a fixed-height
// drawing).
//
// Paging rules:
// - Items are kept whole: one that does not fit below the previous one starts the next page.
//   Only an item taller than a whole page body is cut, between its lines (text), between its
//   children (column), at the same line in every cell (row), or between its rows (table).
// - A table breaks between rows; its header rows open every page it continues on when the
//   header repeats. A row is kept whole unless it is taller than a page body.
// - header() and footer() build the page's header and footer from its PdfPageInfo; they are
//   called once per page after the whole document is laid out, so page.count is the final
//   page count. The body of each page is the area between them (inside the margins); a builder
//   that returns a null PdfItem leaves that page without a header (or footer) and the body
//   takes the room. Their height must not depend on page.count (it is measured before the
//   count is known, and re-measured once after).
// - newPage() forces a break; space() adds vertical room, dropped at the top of a page.
//
// Several flows can make one file: flow.into(doc) appends a flow to an open PdfDocument; pages
// are numbered over the whole document (PdfPageInfo::number and ::count), and each flow also
// knows its own pages (flowNumber, flowCount). PdfDocument::addPage adds a page drawn by hand
// (a label, a test page). doc.finish() lays out every flow, paints and gives the bytes.
//
// Metrics: a text line is as tall as Qt's text layout makes it (its font's height rounded up to
// a whole point); letter spacing is kept at the PDF's 72 dpi (see pdfSpacedRanges).
//
// Texts pass through pdfSafeText() unless an item says raw(), so data may be handed in as it
// comes. Links are on text only (the PDF link annotation is made by the writer for text).

#include "retail/print/pdf_chrome.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QPainter;
class QTextDocument;
class PdfDocument;

// ---- page setup --------------------------------------------------------------------------

// A page size, orientation and margins.
class PdfPage {
public:
    // A4 and Letter (612 x 792 pt), portrait, with equal margins. Qt writes a standard size in
    // whole points: A4 is 595 x 842.
    static PdfPage a4(qreal margin = 28);
    static PdfPage letter(qreal margin = 36);
    // Any size in points (a label, a cheque).
    static PdfPage custom(QSizeF points, qreal margin = 0);

    PdfPage withMargins(qreal all) const;
    PdfPage withMargins(QMarginsF margins) const;
    PdfPage landscape(bool on = true) const;

    // The page's size in points, as turned.
    QSizeF size() const;
    QMarginsF margins() const { return m_margins; }
    bool isLandscape() const { return m_landscape; }
    // The area inside the margins, in page coordinates.
    QRectF body() const;
    QPageLayout layout() const;

private:
    PdfPage(QPageSize size, QMarginsF margins) : m_size(std::move(size)), m_margins(margins) {}
    QPageSize m_size;
    QMarginsF m_margins;
    bool m_landscape = false;
};

// Where a page sits: in the whole document and in the flow that laid it out (from 1).
struct PdfPageInfo {
    int number = 1;
    int count = 1;
    int flowNumber = 1;
    int flowCount = 1;
    QSizeF size; // the page in points
};

// ---- items ---------------------------------------------------------------------------------

class PdfNode; // the laid-out form of an item, private to the flow

// One thing on a page. Null when default-constructed.
class PdfItem {
public:
    PdfItem() = default;
    explicit PdfItem(std::shared_ptr<const PdfNode> node) : m_node(std::move(node)) {}

    // Any chrome block, shared or owned.
    template <typename B, typename = std::enable_if_t<std::is_base_of_v<PdfBlock, B>>>
    PdfItem(std::shared_ptr<B> block) : PdfItem(fromBlock(std::shared_ptr<const PdfBlock>(block)))
    {
    }
    template <typename B, typename = std::enable_if_t<std::is_base_of_v<PdfBlock, B>>>
    PdfItem(std::unique_ptr<B> block)
        : PdfItem(fromBlock(std::shared_ptr<const PdfBlock>(std::move(block))))
    {
    }

    bool isNull() const { return !m_node; }
    const std::shared_ptr<const PdfNode>& node() const { return m_node; }

private:
    static PdfItem fromBlock(std::shared_ptr<const PdfBlock> block);
    std::shared_ptr<const PdfNode> m_node;
};

// How a text is drawn. Colour defaults to ink; sizes are points.
struct PdfStyle {
    qreal size = 9;
    bool bold = false;
    bool italic = false;
    QColor colour = pdfcolour::ink;
    qreal letterSpacing = 0; // points added after every character
    bool underline = false;
};

// A paragraph, wrapped to the width it is given, in the flow's theme. Its natural width (in a
// row's natural slot, a shrunk box) is its longest line unwrapped.
class PdfText {
public:
    PdfText() = default;
    PdfText(const QString& text, const PdfStyle& style = {});
    PdfText(const char* text, const PdfStyle& style = {});

    // Appends a run in its own style (and link), on the same lines.
    PdfText& span(const QString& text, const PdfStyle& style, const QString& link = {});

    // These set the style of every run so far and of the runs added after.
    PdfText& size(qreal points);
    PdfText& bold(bool on = true);
    PdfText& italic(bool on = true);
    PdfText& colour(const QColor& colour);
    PdfText& letterSpacing(qreal points);
    PdfText& underline(bool on = true);

    PdfText& align(Qt::Alignment horizontal); // left (default), right, centre, justify
    PdfText& maxLines(int lines);             // later lines are dropped; 0 = no limit
    PdfText& noWrap();                        // one line per paragraph, cut at the width
    PdfText& lineSpacing(qreal points);       // extra space between lines
    PdfText& link(const QString& url);        // the whole text links to url
    PdfText& raw();                           // drawn as given, not through pdfSafeText

    operator PdfItem() const;

    struct Data;

private:
    std::shared_ptr<Data> d;
    Data& edit();
};

// A width in a row or a table: fixed points, a share of what is left, or the content's own.
struct PdfWidth {
    enum class Kind { fixed, flex, natural };
    Kind kind = Kind::flex;
    qreal value = 1;

    static PdfWidth fixed(qreal points) { return {Kind::fixed, points}; }
    static PdfWidth flex(qreal share = 1) { return {Kind::flex, share}; }
    static PdfWidth natural() { return {Kind::natural, 0}; }
};

// Children stacked top to bottom, each as wide as the column.
class PdfColumn {
public:
    PdfColumn() = default;
    PdfColumn(QList<PdfItem> children);

    PdfColumn& add(const PdfItem& child);
    PdfColumn& space(qreal points);   // a gap after the last child
    PdfColumn& spacing(qreal points); // a gap between every two children

    bool isEmpty() const;
    operator PdfItem() const;

    struct Data;

private:
    std::shared_ptr<Data> d;
    Data& edit();
};

// Children side by side. Fixed and natural slots take their width first; flex slots share the
// rest by their shares. The row is as tall as its tallest child.
class PdfRow {
public:
    PdfRow() = default;

    PdfRow& add(const PdfItem& child, PdfWidth width = PdfWidth::flex());
    PdfRow& flex(qreal share, const PdfItem& child) { return add(child, PdfWidth::flex(share)); }
    PdfRow& fixed(qreal points, const PdfItem& child)
    {
        return add(child, PdfWidth::fixed(points));
    }
    PdfRow& natural(const PdfItem& child) { return add(child, PdfWidth::natural()); }
    PdfRow& gap(qreal points); // empty fixed slot

    PdfRow& spacing(qreal points);         // between every two slots
    PdfRow& align(Qt::Alignment vertical); // top (default), bottom or vcentre in the row
    PdfRow& stretch();                     // every child as tall as the row (boxes fill)

    operator PdfItem() const;

    struct Data;

private:
    std::shared_ptr<Data> d;
    Data& edit();
};

// A child with padding, a fill, a border and rounded corners, and space around it.
class PdfBox {
public:
    PdfBox() = default;
    explicit PdfBox(const PdfItem& child);

    PdfBox& padding(qreal all);
    PdfBox& padding(qreal horizontal, qreal vertical);
    PdfBox& padding(QMarginsF inner);
    PdfBox& margin(QMarginsF outer); // space outside the border (top: space above the box)
    PdfBox& fill(const QColor& colour);
    PdfBox& border(qreal width, const QColor& colour);
    PdfBox& radius(qreal points);
    PdfBox& width(qreal points);        // a fixed width instead of the full width
    PdfBox& shrink();                   // as wide as its content's natural width
    PdfBox& align(Qt::Alignment where); // where a narrower box sits: left (default), right, centre
    PdfBox& minHeight(qreal points);

    operator PdfItem() const;

    struct Data;

private:
    std::shared_ptr<Data> d;
    Data& edit();
};

// Vertical room (in a column or the flow), or horizontal room in a row's natural slot.
class PdfSpace {
public:
    explicit PdfSpace(qreal height, qreal width = 0) : m_height(height), m_width(width) {}
    operator PdfItem() const;

private:
    qreal m_height;
    qreal m_width;
};

// A horizontal line across the width.
class PdfRule {
public:
    explicit PdfRule(qreal thickness = 0.5, const QColor& colour = pdfcolour::rule)
        : m_thickness(thickness), m_colour(colour)
    {
    }
    operator PdfItem() const;

private:
    qreal m_thickness;
    QColor m_colour;
};

// A picture drawn at a size in points: width only keeps its proportions; none gives 1 px =
// 1 pt. Smooth-scaled into the PDF.
class PdfImage {
public:
    explicit PdfImage(QImage image, QSizeF points = {});
    PdfImage& align(Qt::Alignment horizontal);
    operator PdfItem() const;

    struct Data;

private:
    std::shared_ptr<Data> d;
};

// A drawing of a fixed height (and a natural width, 0 = the full width) painted by hand into
// its rectangle: tick boxes, signature lines, codes.
class PdfPaint {
public:
    using Painter = std::function<void(QPainter& painter, const QRectF& rect)>;
    PdfPaint(qreal height, Painter paint, qreal naturalWidth = 0);
    operator PdfItem() const;

private:
    qreal m_height;
    qreal m_width;
    Painter m_paint;
};

// A rich text document (chrome blocks placed with pdfInsertBlock included), laid out at the
// width it is given. It breaks between its lines like text. The flow owns a copy of the
// pointer and lays the document out for its device; do not change it afterwards.
class PdfRichText {
public:
    explicit PdfRichText(std::shared_ptr<QTextDocument> document);
    operator PdfItem() const;

private:
    std::shared_ptr<QTextDocument> m_document;
};

// ---- tables --------------------------------------------------------------------------------

// One cell: its content, and its own padding or fill when they differ from the table's.
class PdfCell {
public:
    PdfCell(const PdfItem& content) : content(content) {}
    // Anything that makes an item (a PdfText, PdfColumn, PdfBox, a chrome block...).
    template <typename T, typename = std::enable_if_t<std::is_convertible_v<T&&, PdfItem> &&
                                                      !std::is_same_v<std::decay_t<T>, PdfItem> &&
                                                      !std::is_same_v<std::decay_t<T>, PdfCell>>>
    PdfCell(T&& content) : content(PdfItem(std::forward<T>(content)))
    {
    }
    PdfCell(const QString& text) : content(PdfText(text)) {}
    PdfCell(const char* text) : content(PdfText(text)) {}

    PdfCell& padding(QMarginsF inner);
    PdfCell& fill(const QColor& colour);
    PdfCell& valign(Qt::Alignment vertical); // top (default), bottom or vcentre

    PdfItem content;
    std::optional<QMarginsF> paddingOverride;
    std::optional<QColor> fillColour;
    Qt::Alignment vertical = Qt::AlignTop;
};

// One row of a table: its cells, column by column (missing cells are empty), and its own
// fill and rules.
class PdfTableRow {
public:
    PdfTableRow() = default;
    PdfTableRow(QList<PdfCell> cells) : cells(std::move(cells)) {}

    PdfTableRow& cell(const PdfCell& cell);
    PdfTableRow& fill(const QColor& colour);
    PdfTableRow& topRule(qreal width, const QColor& colour);
    PdfTableRow& bottomRule(qreal width, const QColor& colour);

    QList<PdfCell> cells;
    std::optional<QColor> fillColour;
    qreal topRuleWidth = 0;
    QColor topRuleColour;
    qreal bottomRuleWidth = 0;
    QColor bottomRuleColour;
};

// Rows of cells in columns of fixed, flex or natural widths. It breaks between rows; its
// header rows open every page it continues on, unless told not to repeat.
class PdfTable {
public:
    explicit PdfTable(QList<PdfWidth> columns);

    // Lines around and between every cell (0: none, the default).
    PdfTable& grid(qreal width, const QColor& colour = pdfcolour::rule);
    // A line under every row, header rows included (0: none).
    PdfTable& rowRules(qreal width, const QColor& colour = pdfcolour::rule);
    // Padding of every cell without its own (default 4 above and below, 6 at the sides).
    PdfTable& cellPadding(qreal horizontal, qreal vertical);
    PdfTable& cellPadding(QMarginsF inner);

    // Header rows, in order; `repeat` is for the whole header.
    PdfTable& header(const PdfTableRow& row, bool repeat = true);
    PdfTable& row(const PdfTableRow& row);

    int rowCount() const;
    int columnCount() const;
    operator PdfItem() const;

    struct Data;

private:
    std::shared_ptr<Data> d;
    Data& edit();
};

// ---- the flow and the document -------------------------------------------------------------

// Builds the header or footer of one page; a null item: none on that page.
using PdfPageItem = std::function<PdfItem(const PdfPageInfo& page)>;

// One run of pages of one page setup.
class PdfFlow {
public:
    explicit PdfFlow(std::optional<PdfTheme> theme, PdfPage page = PdfPage::a4());
    ~PdfFlow();
    PdfFlow(PdfFlow&&) noexcept;
    PdfFlow& operator=(PdfFlow&&) noexcept;

    PdfFlow& add(const PdfItem& item);
    PdfFlow& space(qreal points);
    PdfFlow& newPage();

    PdfFlow& header(PdfPageItem build);
    PdfFlow& footer(PdfPageItem build);
    // The PDF's title (its metadata) when the flow makes a file of its own.
    PdfFlow& title(const QString& title);

    const PdfPage& page() const;
    const std::optional<PdfTheme>& theme() const;

    // Appends the flow to an open document; the flow is empty afterwards.
    void into(PdfDocument& document);
    // The flow as a file of its own.
    QByteArray finish();

    struct Data;

private:
    std::unique_ptr<Data> d;
};

// An open PDF file: flows and hand-drawn pages in order, written to bytes by finish().
class PdfDocument {
public:
    explicit PdfDocument(const QString& title = {});
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // A page drawn by hand: the painter's origin is the page's top-left corner, in points.
    using PagePainter = std::function<void(QPainter& painter, const PdfPageInfo& page)>;
    PdfDocument& addPage(const PdfPage& page, PagePainter paint);

    // Lays out every flow, paints every page and gives the file. Empty when nothing was added
    // or the writer failed. Nothing can be added afterwards.
    QByteArray finish();

    // After finish(): the number of pages, and every text drawn on each page in drawing order
    // (hand-drawn pages give none).
    int pageCount() const;
    QList<QStringList> pageTexts() const;

private:
    friend class PdfFlow;
    void append(PdfFlow::Data&& flow);

    struct Data;
    std::unique_ptr<Data> d;
};
