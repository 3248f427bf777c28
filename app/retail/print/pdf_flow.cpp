/*
 * Turns nested text, rows, columns, boxes, images and tables into PDF bytes with page breaks.
 * Builders collect settings in a shared data block and pass it to a node when they become a
 * PdfItem; a flow queues such items and moves the queue into a document. The document's finish()
 * divides the flows into pages with paginate(), repeats that until the page count settles, and
 * then paints the placed boxes through a QPainter on a QPdfWriter. The writer also supplies the
 * font metrics, so it must exist, with its resolution set, before layout starts.
 */
#include "retail/print/pdf_flow.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <variant>

// Items are laid out in two steps: a node (what the builder made) is laid out at a width into a
// laid box, which knows its height, paints itself into a rectangle, and can be cut in two for
// a page break. Pagination then only moves laid boxes around, so the second pass (once the
// page count is known) costs no text layout.

namespace {

// What measuring needs: the device metrics come from, and the theme's fonts.
struct PdfContext {
    QPaintDevice* device = nullptr;
    // Points into the flow being laid out, which has to outlive the context. A null pointer and an
    // empty optional both lead to the Helvetica fallback in font().
    const std::optional<PdfTheme>* theme = nullptr;

    // Letter spacing is applied here when the style has it, but TextNode::prepare() clears it
    // first and hands it to pdfSpacedRanges() instead.
    QFont font(const PdfStyle& style) const
    {
        QFont f;
        if (theme && *theme) {
            f = (*theme)->font(style.size, style.bold, style.italic);
        } else {
            PdfTheme helvetica;
            helvetica.family = QStringLiteral("Helvetica");
            f = helvetica.font(style.size, style.bold, style.italic);
        }
        if (style.letterSpacing != 0) {
            f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
        }
        f.setUnderline(style.underline);
        return f;
    }
};

class PdfLaid;
using LaidPtr = std::shared_ptr<const PdfLaid>;
// Laid boxes are shared as pointers to const: a cut makes new boxes that refer to the old content,
// so the layout cached for an item stays whole for the next pass.
struct LaidSplit {
    LaidPtr head;
    LaidPtr rest;
};

// An item laid out at a width.
class PdfLaid {
public:
    explicit PdfLaid(qreal height) : m_height(height) {}
    virtual ~PdfLaid() = default;

    qreal height() const { return m_height; }

    // Paints into `rect` (as wide as laid out, at least as tall); appends the texts drawn.
    virtual void paint(QPainter& painter, const QRectF& rect, QStringList& texts) const = 0;

    // Cuts so the head is at most `room` tall and not empty. `force`: the item stands at the top
    // of a page and does not fit it, so even a block that is kept whole may be cut. None: no
    // such cut.
    virtual std::optional<LaidSplit> split(qreal room, bool force) const
    {
        Q_UNUSED(room);
        Q_UNUSED(force);
        return std::nullopt;
    }

private:
    // Fixed at construction. Columns, rows, boxes and tables compute it in the base initialiser,
    // which runs before their arguments are moved into members.
    qreal m_height;
};

// Lets a split part take only the parts that fit.
bool usableSplit(const std::optional<LaidSplit>& s, qreal room)
{
    // The 0.01 pt slack absorbs rounding from added heights: in a room of 100, a head of 100.005
    // passes and one of 100.02 does not. A head of zero height is refused because placing it would
    // use up nothing and the rest would be as tall as before.
    return s && s->head && s->rest && s->head->height() > 0 && s->head->height() <= room + 0.01;
}

} // namespace

// The builder's settings behind an item, not yet tied to a width. A container may first ask for
// naturalWidth() and then call layout() with the width it has settled on.
class PdfNode {
public:
    virtual ~PdfNode() = default;
    virtual LaidPtr layout(qreal width, const PdfContext& ctx) const = 0;
    // The width the content wants unwrapped; 0 for content that takes any width.
    virtual qreal naturalWidth(const PdfContext& ctx) const
    {
        Q_UNUSED(ctx);
        return 0;
    }
};

namespace {

// Containers lay out their children through this, so a null item reaches them as an empty box and
// not as a null pointer.
LaidPtr layoutItem(const PdfItem& item, qreal width, const PdfContext& ctx);

qreal naturalOf(const PdfItem& item, const PdfContext& ctx)
{
    return item.isNull() ? 0 : item.node()->naturalWidth(ctx);
}

// A builder's data, shared with the items already made from it until the builder changes.
template <typename D> D& detached(std::shared_ptr<D>& d)
{
    // A moved-from builder has no data; it starts again from the defaults.
    if (!d) {
        d = std::make_shared<D>();
    } else if (d.use_count() > 1) {
        // Copy on write: a node made from the builder holds a second reference, so after
        // converting a text to an item, a later bold() changes a fresh copy and the item keeps its
        // look. LaidRow relies on this as well, since it points at rows inside the table's data.
        d = std::make_shared<D>(*d);
    }
    return *d;
}

// ---- slices: a vertical window on a laid box (the fallback cut of what cannot break) -------

class SliceLaid final : public PdfLaid {
public:
    SliceLaid(LaidPtr whole, qreal offset, qreal height)
        : PdfLaid(height), m_whole(std::move(whole)), m_offset(offset)
    {
    }

    // Paints the entire box shifted up by the offset and lets the clip hide what lies outside this
    // slice. The clip is set before translate(), so it stays in place on the page while the
    // content moves under it.
    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        QStringList inner;
        p.save();
        p.setClipRect(QRectF(r.left(), r.top(), r.width(), height()), Qt::IntersectClip);
        p.translate(0, -m_offset);
        m_whole->paint(p, QRectF(r.left(), r.top(), r.width(), m_whole->height()), inner);
        p.restore();
        // The top slice alone reports the texts, so a box cut over three pages lists them once, on
        // the first of them.
        if (m_offset <= 0) {
            texts << inner;
        }
    }

    const LaidPtr& whole() const { return m_whole; }
    qreal offset() const { return m_offset; }

private:
    LaidPtr m_whole;
    qreal m_offset;
};

// Cuts at a height without regard to the content. A box 1800 tall cut at 700 gives the windows
// 0-700 and 700-1800; cutting the second at 700 again gives 700-1400 and 1400-1800 of the same
// box.
LaidSplit sliceAt(const LaidPtr& laid, qreal cut)
{
    LaidPtr whole = laid;
    qreal offset = 0;
    // A slice of a slice is rebuilt on the original box, so clips and shifts do not nest however
    // many pages the box covers.
    if (const auto* s = dynamic_cast<const SliceLaid*>(laid.get())) {
        whole = s->whole();
        offset = s->offset();
    }
    return {std::make_shared<SliceLaid>(whole, offset, cut),
            std::make_shared<SliceLaid>(whole, offset + cut, laid->height() - cut)};
}

// ---- nothing and space ---------------------------------------------------------------------

class EmptyLaid final : public PdfLaid {
public:
    // With height 0 it stands in for a null item, a missing table cell, or the child of a cut row
    // that was already finished on the page before.
    explicit EmptyLaid(qreal height = 0) : PdfLaid(height) {}
    void paint(QPainter&, const QRectF&, QStringList&) const override {}
};

// The width counts for natural-width measuring alone; layout ignores it and uses the height,
// raised to 0 when negative.
class SpaceNode final : public PdfNode {
public:
    SpaceNode(qreal height, qreal width) : m_height(height), m_width(width) {}
    LaidPtr layout(qreal, const PdfContext&) const override
    {
        return std::make_shared<EmptyLaid>(qMax<qreal>(0, m_height));
    }
    qreal naturalWidth(const PdfContext&) const override { return m_width; }

private:
    qreal m_height;
    qreal m_width;
};

// ---- rule ----------------------------------------------------------------------------------

class RuleLaid final : public PdfLaid {
public:
    RuleLaid(qreal thickness, QColor colour) : PdfLaid(thickness), m_colour(std::move(colour)) {}
    void paint(QPainter& p, const QRectF& r, QStringList&) const override
    {
        p.fillRect(QRectF(r.left(), r.top(), r.width(), height()), m_colour);
    }

private:
    QColor m_colour;
};

// Keeps the default natural width of 0: a rule fills the width it gets but does not widen a
// shrinking box around it.
class RuleNode final : public PdfNode {
public:
    RuleNode(qreal thickness, QColor colour) : m_thickness(thickness), m_colour(std::move(colour))
    {
    }
    LaidPtr layout(qreal, const PdfContext&) const override
    {
        return std::make_shared<RuleLaid>(qMax<qreal>(0, m_thickness), m_colour);
    }

private:
    qreal m_thickness;
    QColor m_colour;
};

// ---- chrome blocks -------------------------------------------------------------------------

class BlockLaid final : public PdfLaid {
public:
    BlockLaid(std::shared_ptr<const PdfBlock> block, qreal height)
        : PdfLaid(height), m_block(std::move(block))
    {
    }
    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        // Keeps the block's pen, font and transform from leaking into what is painted after it.
        p.save();
        m_block->paint(p, QRectF(r.left(), r.top(), r.width(), height()));
        p.restore();
        texts << m_block->texts();
    }

private:
    std::shared_ptr<const PdfBlock> m_block;
};

// Adapts a PdfBlock to the node interface. It keeps the default natural width of 0, and its laid
// box keeps the default split() that refuses, so a block is moved whole to the next page unless it
// is taller than a page.
class BlockNode final : public PdfNode {
public:
    explicit BlockNode(std::shared_ptr<const PdfBlock> block) : m_block(std::move(block)) {}
    LaidPtr layout(qreal width, const PdfContext& ctx) const override
    {
        return std::make_shared<BlockLaid>(m_block, m_block->heightFor(width, ctx.device));
    }

private:
    std::shared_ptr<const PdfBlock> m_block;
};

// ---- hand-drawn ----------------------------------------------------------------------------

class PaintLaid final : public PdfLaid {
public:
    PaintLaid(qreal height, PdfPaint::Painter paint) : PdfLaid(height), m_paint(std::move(paint)) {}
    void paint(QPainter& p, const QRectF& r, QStringList&) const override
    {
        // An empty function draws nothing but its height stays reserved. Text drawn by the
        // callback is not reported, so pageTexts() does not contain it.
        if (m_paint) {
            p.save();
            m_paint(p, QRectF(r.left(), r.top(), r.width(), height()));
            p.restore();
        }
    }

private:
    PdfPaint::Painter m_paint;
};

class PaintNode final : public PdfNode {
public:
    PaintNode(qreal height, qreal width, PdfPaint::Painter paint)
        : m_height(height), m_width(width), m_paint(std::move(paint))
    {
    }
    LaidPtr layout(qreal, const PdfContext&) const override
    {
        return std::make_shared<PaintLaid>(qMax<qreal>(0, m_height), m_paint);
    }
    qreal naturalWidth(const PdfContext&) const override { return m_width; }

private:
    qreal m_height;
    qreal m_width;
    PdfPaint::Painter m_paint;
};

} // namespace

// ---- text ----------------------------------------------------------------------------------

struct PdfText::Data {
    struct Run {
        QString text;
        PdfStyle style;
        QString link;
    };
    QList<Run> runs;
    PdfStyle style; // for runs added by span() without a style of their own
    Qt::Alignment align = Qt::AlignLeft;
    // 0 means no limit.
    int maxLines = 0;
    bool wrap = true;
    qreal lineSpacing = 0;
    // Set, the runs skip pdfSafeText() and are drawn as given.
    bool raw = false;
};

namespace {

// A paragraph laid out once; its lines [first, last) are one page's part of it.
struct TextLayoutData {
    std::unique_ptr<QTextLayout> layout;
    QList<qreal> tops; // each line's top, from the paragraph's top
    QStringList texts;
    bool clip = false; // unwrapped lines stop at the width
};

class TextLaid final : public PdfLaid {
public:
    TextLaid(std::shared_ptr<const TextLayoutData> data, int first, int last, qreal height)
        : PdfLaid(height), m_data(std::move(data)), m_first(first), m_last(last)
    {
    }

    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        // Tops are measured from the start of the paragraph, so a part that begins at a later line
        // subtracts that line's top to start at the top of its own rectangle.
        const qreal top = m_first < m_data->tops.size() ? m_data->tops[m_first] : 0;
        if (m_data->clip) {
            p.save();
            p.setClipRect(QRectF(r.left(), r.top(), r.width(), height()), Qt::IntersectClip);
        }
        for (int i = m_first; i < m_last; ++i) {
            const QTextLine line = m_data->layout->lineAt(i);
            // draw() adds the line's own position to the point it gets; taking line.y() off keeps
            // the offset from counting twice.
            line.draw(&p, QPointF(r.left(), r.top() + m_data->tops[i] - top - line.y()));
        }
        if (m_data->clip) {
            p.restore();
        }
        // A paragraph spread over pages reports its texts once, with its first line.
        if (m_first == 0) {
            texts << m_data->texts;
        }
    }

    std::optional<LaidSplit> split(qreal room, bool force) const override
    {
        // Without force the paragraph refuses and moves to the next page whole. With it, the cut
        // falls before the first line that does not fit: three 12 pt lines with 2 pt spacing have
        // tops 0, 14 and 28, so a room of 30 takes two lines, the head is 28 tall and the rest 12.
        if (!force) {
            return std::nullopt;
        }
        const qreal top = m_data->tops[m_first];
        int cut = m_first;
        while (cut < m_last) {
            const QTextLine line = m_data->layout->lineAt(cut);
            if (m_data->tops[cut] - top + line.height() > room) {
                break;
            }
            ++cut;
        }
        // Either no line fits or they all do; in both cases one part would have no lines.
        if (cut == m_first || cut == m_last) {
            return std::nullopt;
        }
        const qreal headH = m_data->tops[cut] - top;
        return LaidSplit{std::make_shared<TextLaid>(m_data, m_first, cut, headH),
                         std::make_shared<TextLaid>(m_data, cut, m_last, height() - headH)};
    }

private:
    std::shared_ptr<const TextLayoutData> m_data;
    int m_first;
    int m_last;
};

class TextNode final : public PdfNode {
public:
    explicit TextNode(std::shared_ptr<const PdfText::Data> data) : m_data(std::move(data)) {}

    LaidPtr layout(qreal width, const PdfContext& ctx) const override
    {
        auto out = std::make_shared<TextLayoutData>();
        out->layout = prepare(ctx, out->texts);
        out->clip = !m_data->wrap;
        QTextLayout& l = *out->layout;
        QTextOption option(m_data->align);
        // The wrapping mode may break inside a word that is wider than the line, so a long code
        // stays within a narrow cell. Unwrapped text is clipped at the width by paint() instead.
        option.setWrapMode(m_data->wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                        : QTextOption::NoWrap);
        l.setTextOption(option);
        l.beginLayout();
        qreal y = 0;
        for (;;) {
            // Once the limit is reached no further line is created: the remaining text is not
            // drawn and no ellipsis marks it, though the reported texts still hold it in full.
            if (m_data->maxLines > 0 && l.lineCount() >= m_data->maxLines) {
                break;
            }
            QTextLine line = l.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(qMax<qreal>(0, width));
            // Spacing goes between lines, not above the first or below the last, so n lines
            // contain n - 1 gaps.
            if (!out->tops.isEmpty()) {
                y += m_data->lineSpacing;
            }
            line.setPosition(QPointF(0, y));
            out->tops << y;
            y += line.height();
        }
        l.endLayout();
        const int lines = l.lineCount();
        // The bottom of the text goes in as one extra entry, so tops[0] exists even when no line
        // was made; split() reads it without a check.
        out->tops << y;
        return std::make_shared<TextLaid>(std::move(out), 0, lines, y);
    }

    qreal naturalWidth(const PdfContext& ctx) const override
    {
        // Measures in a separate layout without wrapping and takes the widest line. Line
        // separators still end a line, so a text of two lines is as wide as the longer one.
        QStringList ignored;
        std::unique_ptr<QTextLayout> l = prepare(ctx, ignored);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        l->setTextOption(option);
        l->beginLayout();
        qreal w = 0;
        for (;;) {
            QTextLine line = l->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(1e6);
            w = qMax(w, line.naturalTextWidth());
        }
        l->endLayout();
        // 41.237 is rounded up to 41.24 and becomes 41.25. Without the margin, laying the text out
        // at its own natural width could wrap the last word.
        return std::ceil(w * 100) / 100 + 0.01; // never one hair too narrow for itself
    }

private:
    // Joins the runs into one string and describes their looks with format ranges, because a
    // QTextLayout wraps one paragraph as a whole; separate layouts could not wrap across the
    // border between two runs. The first run's font becomes the base font.
    std::unique_ptr<QTextLayout> prepare(const PdfContext& ctx, QStringList& texts) const
    {
        QString all;
        QList<QTextLayout::FormatRange> formats;
        QFont base;
        for (qsizetype i = 0; i < m_data->runs.size(); ++i) {
            const PdfText::Data::Run& run = m_data->runs[i];
            // Converted before any length is taken, so the ranges below match the text that is
            // really laid out even if the conversion changes its length.
            const QString text = m_data->raw ? run.text : pdfSafeText(run.text);
            texts << text;
            PdfStyle plain = run.style;
            // The spacing is left out of the run's font and passed to pdfSpacedRanges() below,
            // which returns the ranges for a spaced run.
            plain.letterSpacing = 0;
            const QFont font = ctx.font(plain);
            if (i == 0) {
                base = font;
            }
            QTextCharFormat format;
            format.setFont(font);
            format.setForeground(run.style.colour);
            if (!run.link.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(run.link);
            }
            if (run.style.letterSpacing != 0) {
                formats << pdfSpacedRanges(text, int(all.size()), format, font,
                                           run.style.letterSpacing, ctx.device);
            } else {
                // The range starts at the length collected so far, which is why `all` grows only
                // after the range is made.
                formats << QTextLayout::FormatRange{int(all.size()), int(text.size()), format};
            }
            all += text;
        }
        // Without a run there is no first font, so the paragraph's own style provides it.
        if (m_data->runs.isEmpty()) {
            base = ctx.font(m_data->style);
        }
        // QTextLayout breaks lines at the line separator, not at a line feed.
        all.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // The line feeds were replaced one character for one, so the ranges collected above still
        // fit. The device makes the layout use the writer's metrics rather than the screen's.
        auto l = std::make_unique<QTextLayout>(all, base, ctx.device);
        l->setFormats(formats);
        // Keeps the layout information after endLayout(), since the lines are drawn much later
        // than they are laid out, possibly on several pages.
        l->setCacheEnabled(true);
        return l;
    }

    std::shared_ptr<const PdfText::Data> m_data;
};

} // namespace

PdfText::PdfText(const QString& text, const PdfStyle& style) : d(std::make_shared<Data>())
{
    d->style = style;
    d->runs.append({text, style, {}});
}

PdfText::PdfText(const char* text, const PdfStyle& style) : PdfText(QString::fromUtf8(text), style)
{
}

PdfText::Data& PdfText::edit()
{
    return detached(d);
}

PdfText& PdfText::span(const QString& text, const PdfStyle& style, const QString& link)
{
    // The run takes the style passed in, not what earlier setters chose, but a setter called
    // afterwards changes it too: size(9) before span() leaves the new run alone, size(9) after it
    // makes the run 9 pt.
    edit().runs.append({text, style, link});
    return *this;
}

// The body of the style setters: detaches the data, then writes one style member into the
// paragraph style and into the runs present so far. It declares a local named `data` and returns,
// so it has to be the entire body of the function.
#define KB_PDF_TEXT_STYLE(member, value)                                                           \
    Data& data = edit();                                                                           \
    data.style.member = value;                                                                     \
    for (Data::Run & run : data.runs) {                                                            \
        run.style.member = value;                                                                  \
    }                                                                                              \
    return *this

PdfText& PdfText::size(qreal points)
{
    KB_PDF_TEXT_STYLE(size, points);
}
PdfText& PdfText::bold(bool on)
{
    KB_PDF_TEXT_STYLE(bold, on);
}
PdfText& PdfText::italic(bool on)
{
    KB_PDF_TEXT_STYLE(italic, on);
}
PdfText& PdfText::colour(const QColor& colour)
{
    KB_PDF_TEXT_STYLE(colour, colour);
}
PdfText& PdfText::letterSpacing(qreal points)
{
    KB_PDF_TEXT_STYLE(letterSpacing, points);
}
PdfText& PdfText::underline(bool on)
{
    KB_PDF_TEXT_STYLE(underline, on);
}
#undef KB_PDF_TEXT_STYLE

PdfText& PdfText::align(Qt::Alignment horizontal)
{
    // The mask drops vertical flags: AlignRight | AlignBottom is kept as AlignRight.
    edit().align = horizontal & Qt::AlignHorizontal_Mask;
    return *this;
}
PdfText& PdfText::maxLines(int lines)
{
    // A negative limit becomes 0, which layout() reads as unlimited.
    edit().maxLines = qMax(0, lines);
    return *this;
}
PdfText& PdfText::noWrap()
{
    // This also turns on clipping, as TextNode::layout() derives `clip` from it.
    edit().wrap = false;
    return *this;
}
PdfText& PdfText::lineSpacing(qreal points)
{
    edit().lineSpacing = points;
    return *this;
}
PdfText& PdfText::link(const QString& url)
{
    // Covers the runs present at the call; a span added later keeps the link given to span().
    for (Data::Run& run : edit().runs) {
        run.link = url;
    }
    return *this;
}
PdfText& PdfText::raw()
{
    edit().raw = true;
    return *this;
}
PdfText::operator PdfItem() const
{
    // The node shares the data without a copy; the copy is made if the builder is changed
    // afterwards. A moved-from text becomes an empty paragraph.
    return PdfItem(std::make_shared<TextNode>(d ? d : std::make_shared<Data>()));
}

// ---- column --------------------------------------------------------------------------------

struct PdfColumn::Data {
    QList<PdfItem> children;
    qreal spacing = 0;
};

namespace {

class ColumnLaid final : public PdfLaid {
public:
    // Base classes are initialised before members, so total() still sees the full list; measuring
    // after the move would find it empty.
    ColumnLaid(QList<LaidPtr> children, qreal spacing)
        : PdfLaid(total(children, spacing)), m_children(std::move(children)), m_spacing(spacing)
    {
    }

    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        qreal y = r.top();
        for (const LaidPtr& c : m_children) {
            c->paint(p, QRectF(r.left(), y, r.width(), c->height()), texts);
            y += c->height() + m_spacing;
        }
    }

    std::optional<LaidSplit> split(qreal room, bool force) const override
    {
        // Finds the first child that does not fit and cuts there. Children of 20, 30 and 40 with
        // spacing 5 in a room of 60: the first two end at 55, the third would start at 60 and is
        // split or moved on.
        qreal y = 0;
        for (qsizetype i = 0; i < m_children.size(); ++i) {
            const LaidPtr& c = m_children[i];
            if (y + c->height() <= room) {
                y += c->height() + m_spacing;
                continue;
            }
            QList<LaidPtr> head = m_children.mid(0, i);
            QList<LaidPtr> rest;
            // Asked even without force, so a column that holds a table can break between the
            // table's rows. `room - y` is what the children above have left.
            const std::optional<LaidSplit> inner = c->split(room - y, force);
            if (usableSplit(inner, room - y)) {
                head << inner->head;
                // The lower part of the cut child comes first in the rest, ahead of the untouched
                // children.
                rest << inner->rest;
            } else if (force && i > 0) {
                rest << c;
            } else {
                return std::nullopt;
            }
            rest << m_children.mid(i + 1);
            // The gap at the cut disappears, since total() counts gaps between the children of one
            // part.
            return LaidSplit{std::make_shared<ColumnLaid>(head, m_spacing),
                             std::make_shared<ColumnLaid>(rest, m_spacing)};
        }
        return std::nullopt;
    }

private:
    static qreal total(const QList<LaidPtr>& children, qreal spacing)
    {
        qreal h = 0;
        for (const LaidPtr& c : children) {
            h += c->height();
        }
        // Children of 20, 30 and 40 with spacing 5 make 100: two gaps, not three.
        return h + (children.isEmpty() ? 0 : spacing * qreal(children.size() - 1));
    }

    QList<LaidPtr> m_children;
    qreal m_spacing;
};

class ColumnNode final : public PdfNode {
public:
    explicit ColumnNode(std::shared_ptr<const PdfColumn::Data> data) : m_data(std::move(data)) {}

    LaidPtr layout(qreal width, const PdfContext& ctx) const override
    {
        QList<LaidPtr> children;
        for (const PdfItem& c : m_data->children) {
            children << layoutItem(c, width, ctx);
        }
        return std::make_shared<ColumnLaid>(std::move(children), m_data->spacing);
    }

    qreal naturalWidth(const PdfContext& ctx) const override
    {
        // As wide as its widest child; spacing is vertical and does not count.
        qreal w = 0;
        for (const PdfItem& c : m_data->children) {
            w = qMax(w, naturalOf(c, ctx));
        }
        return w;
    }

private:
    std::shared_ptr<const PdfColumn::Data> m_data;
};

} // namespace

PdfColumn::PdfColumn(QList<PdfItem> children) : d(std::make_shared<Data>())
{
    d->children = std::move(children);
}

PdfColumn::Data& PdfColumn::edit()
{
    return detached(d);
}

PdfColumn& PdfColumn::add(const PdfItem& child)
{
    // Null items are dropped here, so an optional child that is missing leaves no double spacing
    // behind.
    if (!child.isNull()) {
        edit().children << child;
    }
    return *this;
}
PdfColumn& PdfColumn::space(qreal points)
{
    // The space is a child like the others, so spacing() is added next to it as well.
    edit().children << PdfItem(PdfSpace(points));
    return *this;
}
PdfColumn& PdfColumn::spacing(qreal points)
{
    edit().spacing = points;
    return *this;
}
bool PdfColumn::isEmpty() const
{
    return !d || d->children.isEmpty();
}
PdfColumn::operator PdfItem() const
{
    return PdfItem(std::make_shared<ColumnNode>(d ? d : std::make_shared<Data>()));
}

// ---- row -----------------------------------------------------------------------------------

struct PdfRow::Data {
    // Each item with the rule for its slot's width. Null items are kept here, as gap() is made of
    // them.
    QList<QPair<PdfItem, PdfWidth>> slotList;
    qreal spacing = 0;
    Qt::Alignment vertical = Qt::AlignTop;
    bool stretch = false;
};

namespace {

// Widths of slotList in `width`: fixed and natural first, flex shares of the rest.
QList<qreal> resolveWidths(const QList<PdfWidth>& widths, const QList<qreal>& naturals, qreal width)
{
    // In 500 pt, a fixed 60 and a natural 90 leave 350, which flex shares of 2 and 1 divide into
    // 233.3 and 116.7.
    QList<qreal> out(widths.size(), 0);
    qreal used = 0;
    qreal shares = 0;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        switch (widths[i].kind) {
        case PdfWidth::Kind::fixed:
            out[i] = qMax<qreal>(0, widths[i].value);
            used += out[i];
            break;
        case PdfWidth::Kind::natural:
            // Natural slots are served in order and capped at what the fixed and natural slots
            // before them left: in 100 pt, naturals of 70 and 50 become 70 and 30.
            out[i] = qMax<qreal>(0, qMin(naturals.value(i), qMax<qreal>(0, width - used)));
            used += out[i];
            break;
        case PdfWidth::Kind::flex:
            shares += qMax<qreal>(0, widths[i].value);
            break;
        }
    }
    const qreal rest = qMax<qreal>(0, width - used);
    for (qsizetype i = 0; i < widths.size(); ++i) {
        // With no positive share the flex slots stay at 0, which also avoids dividing by zero.
        if (widths[i].kind == PdfWidth::Kind::flex && shares > 0) {
            out[i] = rest * qMax<qreal>(0, widths[i].value) / shares;
        }
    }
    return out;
}

class RowLaid final : public PdfLaid {
public:
    RowLaid(QList<LaidPtr> children, QList<qreal> widths, qreal spacing, Qt::Alignment vertical,
            bool stretch)
        : PdfLaid(tallest(children)), m_children(std::move(children)), m_widths(std::move(widths)),
          m_spacing(spacing), m_vertical(vertical), m_stretch(stretch)
    {
    }

    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        qreal x = r.left();
        for (qsizetype i = 0; i < m_children.size(); ++i) {
            const LaidPtr& c = m_children[i];
            const qreal w = m_widths[i];
            qreal top = r.top();
            qreal h = c->height();
            // Stretching overrides the vertical alignment. The child gets the row's height, and a
            // box then paints its frame that tall, so neighbouring boxes end on one line.
            if (m_stretch) {
                h = r.height();
            } else if (m_vertical & Qt::AlignBottom) {
                top = r.bottom() - h;
            } else if (m_vertical & Qt::AlignVCenter) {
                top = r.top() + (r.height() - h) / 2;
            }
            c->paint(p, QRectF(x, top, w, h), texts);
            x += w + m_spacing;
        }
    }

    std::optional<LaidSplit> split(qreal room, bool force) const override
    {
        // Cuts at one height across the row: children that fit stay whole in the head, taller ones
        // are split at `room`, and one child that refuses stops the cut for the whole row.
        QList<LaidPtr> heads;
        QList<LaidPtr> rests;
        bool cut = false;
        for (const LaidPtr& c : m_children) {
            if (c->height() <= room) {
                heads << c;
                // Keeps the slot's place, so children and widths still match by index in the rest.
                rests << std::make_shared<EmptyLaid>();
                continue;
            }
            const std::optional<LaidSplit> s = c->split(room, force);
            if (!usableSplit(s, room)) {
                return std::nullopt;
            }
            heads << s->head;
            rests << s->rest;
            cut = true;
        }
        // Reached when the row fits as a whole; there would be nothing to put in the rest.
        if (!cut) {
            return std::nullopt;
        }
        return LaidSplit{
            std::make_shared<RowLaid>(heads, m_widths, m_spacing, m_vertical, m_stretch),
            std::make_shared<RowLaid>(rests, m_widths, m_spacing, m_vertical, m_stretch)};
    }

private:
    static qreal tallest(const QList<LaidPtr>& children)
    {
        qreal h = 0;
        for (const LaidPtr& c : children) {
            h = qMax(h, c->height());
        }
        return h;
    }

    QList<LaidPtr> m_children;
    QList<qreal> m_widths;
    qreal m_spacing;
    Qt::Alignment m_vertical;
    bool m_stretch;
};

class RowNode final : public PdfNode {
public:
    explicit RowNode(std::shared_ptr<const PdfRow::Data> data) : m_data(std::move(data)) {}

    LaidPtr layout(qreal width, const PdfContext& ctx) const override
    {
        const qsizetype n = m_data->slotList.size();
        QList<PdfWidth> widths;
        QList<qreal> naturals;
        for (const auto& [item, w] : m_data->slotList) {
            widths << w;
            // Measured for natural slots alone, because measuring a text means laying it out an
            // extra time.
            naturals << (w.kind == PdfWidth::Kind::natural ? naturalOf(item, ctx) : 0);
        }
        const qreal gaps = n > 1 ? m_data->spacing * qreal(n - 1) : 0;
        // Spacing is taken off before the widths are shared out: three slots with spacing 10 in
        // 539 pt divide 519 among them.
        const QList<qreal> resolved = resolveWidths(widths, naturals, width - gaps);
        QList<LaidPtr> children;
        for (qsizetype i = 0; i < n; ++i) {
            children << layoutItem(m_data->slotList[i].first, resolved[i], ctx);
        }
        return std::make_shared<RowLaid>(std::move(children), resolved, m_data->spacing,
                                         m_data->vertical, m_data->stretch);
    }

    qreal naturalWidth(const PdfContext& ctx) const override
    {
        qreal w = 0;
        for (const auto& [item, width] : m_data->slotList) {
            // There is no width to share yet, so a flex slot counts with the natural width of its
            // item.
            w += width.kind == PdfWidth::Kind::fixed ? width.value : naturalOf(item, ctx);
        }
        const qsizetype n = m_data->slotList.size();
        return w + (n > 1 ? m_data->spacing * qreal(n - 1) : 0);
    }

private:
    std::shared_ptr<const PdfRow::Data> m_data;
};

} // namespace

PdfRow::Data& PdfRow::edit()
{
    return detached(d);
}

PdfRow& PdfRow::add(const PdfItem& child, PdfWidth width)
{
    // Unlike PdfColumn::add(), this keeps a null child, since its slot still takes up width.
    edit().slotList.append({child, width});
    return *this;
}
PdfRow& PdfRow::gap(qreal points)
{
    // The gap is a slot of its own, so spacing() applies next to it too.
    return add(PdfItem(), PdfWidth::fixed(points));
}
PdfRow& PdfRow::spacing(qreal points)
{
    edit().spacing = points;
    return *this;
}
PdfRow& PdfRow::align(Qt::Alignment vertical)
{
    edit().vertical = vertical & Qt::AlignVertical_Mask;
    return *this;
}
PdfRow& PdfRow::stretch()
{
    edit().stretch = true;
    return *this;
}
PdfRow::operator PdfItem() const
{
    return PdfItem(std::make_shared<RowNode>(d ? d : std::make_shared<Data>()));
}

// ---- box -----------------------------------------------------------------------------------

struct PdfBox::Data {
    PdfItem child;
    QMarginsF padding;
    QMarginsF margin;
    std::optional<QColor> fill;
    qreal borderWidth = 0;
    QColor borderColour;
    qreal radius = 0;
    // The outer width of the frame, padding included and margin not. It takes precedence over
    // `shrink`.
    std::optional<qreal> width;
    bool shrink = false;
    Qt::Alignment align = Qt::AlignLeft;
    // Counts the padding but not the margin.
    qreal minHeight = 0;
};

namespace {

// Paints a box's fill and border inside `box`.
void paintFrame(QPainter& p, const QRectF& box, const std::optional<QColor>& fill,
                qreal borderWidth, const QColor& borderColour, qreal radius)
{
    if (!fill && borderWidth <= 0) {
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(borderWidth > 0 ? QPen(borderColour, borderWidth) : QPen(Qt::NoPen));
    p.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
    // A pen paints half its width on either side of the outline, so the outline moves in by half:
    // a 1 pt border on a box 100 wide follows a rectangle 99 wide and ends at the box's edge.
    const qreal inset = borderWidth > 0 ? borderWidth / 2 : 0;
    const QRectF r = box.adjusted(inset, inset, -inset, -inset);
    if (radius > 0) {
        p.drawRoundedRect(r, radius, radius);
    } else {
        p.drawRect(r);
    }
    p.restore();
}

class BoxLaid final : public PdfLaid {
public:
    // The margin is a parameter of its own, though `data` has one, because split() gives the two
    // parts different margins while they share the same data.
    BoxLaid(std::shared_ptr<const PdfBox::Data> data, LaidPtr child, qreal boxWidth,
            QMarginsF margin)
        : PdfLaid(margin.top() +
                  qMax(data->minHeight,
                       data->padding.top() + child->height() + data->padding.bottom()) +
                  margin.bottom()),
          m_data(std::move(data)), m_child(std::move(child)), m_boxWidth(boxWidth), m_margin(margin)
    {
    }

    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        // The box is placed within the width left by the margins. With 539 pt and a box 220 wide,
        // AlignRight moves it 319 to the right.
        const qreal room = r.width() - m_margin.left() - m_margin.right();
        qreal x = r.left() + m_margin.left();
        if (m_data->align & Qt::AlignRight) {
            x += room - m_boxWidth;
        } else if (m_data->align & Qt::AlignHCenter) {
            x += (room - m_boxWidth) / 2;
        }
        // The height comes from the rectangle and not from height(), so a stretching row can make
        // the frame taller than its content.
        const QRectF box(x, r.top() + m_margin.top(), m_boxWidth,
                         r.height() - m_margin.top() - m_margin.bottom());
        paintFrame(p, box, m_data->fill, m_data->borderWidth, m_data->borderColour, m_data->radius);
        const QMarginsF& pad = m_data->padding;
        // The child gets the stretched height as well, which lets a stretched box pass it on to a
        // box inside it.
        m_child->paint(p,
                       QRectF(box.left() + pad.left(), box.top() + pad.top(),
                              qMax<qreal>(0, m_boxWidth - pad.left() - pad.right()),
                              qMax(m_child->height(), box.height() - pad.top() - pad.bottom())),
                       texts);
    }

    std::optional<LaidSplit> split(qreal room, bool force) const override
    {
        const QMarginsF& pad = m_data->padding;
        // Both parts repeat the padding, so it is taken off in full: a room of 100 with a top
        // margin of 10 and padding of 8 leaves 74 for the child.
        const qreal inner = room - m_margin.top() - pad.top() - pad.bottom();
        if (inner <= 0) {
            return std::nullopt;
        }
        const std::optional<LaidSplit> s = m_child->split(inner, force);
        if (!usableSplit(s, inner)) {
            return std::nullopt;
        }
        // The outer margin stays above the first part and below the last. The two parts are full
        // boxes otherwise, each with its own fill and closed border.
        QMarginsF headMargin = m_margin;
        headMargin.setBottom(0);
        QMarginsF restMargin = m_margin;
        restMargin.setTop(0);
        return LaidSplit{std::make_shared<BoxLaid>(m_data, s->head, m_boxWidth, headMargin),
                         std::make_shared<BoxLaid>(m_data, s->rest, m_boxWidth, restMargin)};
    }

private:
    std::shared_ptr<const PdfBox::Data> m_data;
    LaidPtr m_child;
    qreal m_boxWidth;
    QMarginsF m_margin;
};

class BoxNode final : public PdfNode {
public:
    explicit BoxNode(std::shared_ptr<const PdfBox::Data> data) : m_data(std::move(data)) {}

    LaidPtr layout(qreal width, const PdfContext& ctx) const override
    {
        const QMarginsF& pad = m_data->padding;
        const qreal room = qMax<qreal>(0, width - m_data->margin.left() - m_data->margin.right());
        qreal boxWidth = room;
        // A set width wins over shrink(), and both are capped at the room. A width of 220 with 8
        // pt padding lays the child out at 204.
        if (m_data->width) {
            boxWidth = qMin(room, qMax<qreal>(0, *m_data->width));
        } else if (m_data->shrink) {
            boxWidth = qMin(room, naturalOf(m_data->child, ctx) + pad.left() + pad.right());
        }
        const qreal inner = qMax<qreal>(0, boxWidth - pad.left() - pad.right());
        return std::make_shared<BoxLaid>(m_data, layoutItem(m_data->child, inner, ctx), boxWidth,
                                         m_data->margin);
    }

    qreal naturalWidth(const PdfContext& ctx) const override
    {
        const qreal outer = m_data->margin.left() + m_data->margin.right();
        if (m_data->width) {
            return *m_data->width + outer;
        }
        // Adds the padding and margin that layout() takes off again, so a box laid out at this
        // width gives its child the natural width back.
        return naturalOf(m_data->child, ctx) + m_data->padding.left() + m_data->padding.right() +
               outer;
    }

private:
    std::shared_ptr<const PdfBox::Data> m_data;
};

} // namespace

PdfBox::PdfBox(const PdfItem& child) : d(std::make_shared<Data>())
{
    d->child = child;
}

PdfBox::Data& PdfBox::edit()
{
    return detached(d);
}

PdfBox& PdfBox::padding(qreal all)
{
    return padding(QMarginsF(all, all, all, all));
}
PdfBox& PdfBox::padding(qreal horizontal, qreal vertical)
{
    return padding(QMarginsF(horizontal, vertical, horizontal, vertical));
}
PdfBox& PdfBox::padding(QMarginsF inner)
{
    edit().padding = inner;
    return *this;
}
PdfBox& PdfBox::margin(QMarginsF outer)
{
    edit().margin = outer;
    return *this;
}
PdfBox& PdfBox::fill(const QColor& colour)
{
    edit().fill = colour;
    return *this;
}
PdfBox& PdfBox::border(qreal width, const QColor& colour)
{
    Data& data = edit();
    data.borderWidth = width;
    data.borderColour = colour;
    return *this;
}
PdfBox& PdfBox::radius(qreal points)
{
    edit().radius = points;
    return *this;
}
PdfBox& PdfBox::width(qreal points)
{
    edit().width = points;
    return *this;
}
PdfBox& PdfBox::shrink()
{
    edit().shrink = true;
    return *this;
}
PdfBox& PdfBox::align(Qt::Alignment where)
{
    edit().align = where & Qt::AlignHorizontal_Mask;
    return *this;
}
PdfBox& PdfBox::minHeight(qreal points)
{
    edit().minHeight = points;
    return *this;
}
PdfBox::operator PdfItem() const
{
    return PdfItem(std::make_shared<BoxNode>(d ? d : std::make_shared<Data>()));
}

PdfSpace::operator PdfItem() const
{
    return PdfItem(std::make_shared<SpaceNode>(m_height, m_width));
}

PdfRule::operator PdfItem() const
{
    return PdfItem(std::make_shared<RuleNode>(m_thickness, m_colour));
}

// ---- image ---------------------------------------------------------------------------------

struct PdfImage::Data {
    QImage image;
    // In points; a side of 0 or less counts as not given.
    QSizeF size;
    Qt::Alignment align = Qt::AlignLeft;
};

namespace {

class ImageLaid final : public PdfLaid {
public:
    ImageLaid(std::shared_ptr<const PdfImage::Data> data, QSizeF size)
        : PdfLaid(size.height()), m_data(std::move(data)), m_size(size)
    {
    }
    void paint(QPainter& p, const QRectF& r, QStringList&) const override
    {
        qreal x = r.left();
        if (m_data->align & Qt::AlignRight) {
            x = r.right() - m_size.width();
        } else if (m_data->align & Qt::AlignHCenter) {
            x = r.left() + (r.width() - m_size.width()) / 2;
        }
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(x, r.top()), m_size), m_data->image);
        p.restore();
    }

private:
    std::shared_ptr<const PdfImage::Data> m_data;
    QSizeF m_size;
};

class ImageNode final : public PdfNode {
public:
    explicit ImageNode(std::shared_ptr<const PdfImage::Data> data) : m_data(std::move(data)) {}

    // The drawn size: as asked, a width keeping the proportions, 1 px = 1 pt, and never wider
    // than the room.
    QSizeF sizeIn(qreal width) const
    {
        const QSizeF px = m_data->image.size();
        QSizeF s = m_data->size;
        if (px.isEmpty()) {
            return {};
        }
        // A 400 x 200 px image asked for at width 100 becomes 100 x 50, and 80 x 40 in a slot 80
        // wide. When both sides are given they are used as they are, even if that changes the
        // proportions.
        if (s.width() <= 0 && s.height() <= 0) {
            s = px;
        } else if (s.height() <= 0) {
            s.setHeight(s.width() * px.height() / px.width());
        } else if (s.width() <= 0) {
            s.setWidth(s.height() * px.width() / px.height());
        }
        // A width of 0 means no limit; naturalWidth() passes it to get the size before capping.
        if (width > 0 && s.width() > width) {
            s = QSizeF(width, s.height() * width / s.width());
        }
        return s;
    }

    LaidPtr layout(qreal width, const PdfContext&) const override
    {
        return std::make_shared<ImageLaid>(m_data, sizeIn(width));
    }
    qreal naturalWidth(const PdfContext&) const override { return sizeIn(0).width(); }

private:
    std::shared_ptr<const PdfImage::Data> m_data;
};

} // namespace

PdfImage::PdfImage(QImage image, QSizeF points) : d(std::make_shared<Data>())
{
    d->image = std::move(image);
    d->size = points;
}
PdfImage& PdfImage::align(Qt::Alignment horizontal)
{
    detached(d).align = horizontal & Qt::AlignHorizontal_Mask;
    return *this;
}
PdfImage::operator PdfItem() const
{
    return PdfItem(std::make_shared<ImageNode>(d));
}

PdfPaint::PdfPaint(qreal height, Painter paint, qreal naturalWidth)
    : m_height(height), m_width(naturalWidth), m_paint(std::move(paint))
{
}
PdfPaint::operator PdfItem() const
{
    return PdfItem(std::make_shared<PaintNode>(m_height, m_width, m_paint));
}

// ---- rich text -----------------------------------------------------------------------------

namespace {

// A window [offset, offset + height) of a laid-out rich text document.
class RichTextLaid final : public PdfLaid {
public:
    RichTextLaid(std::shared_ptr<QTextDocument> doc, qreal offset, qreal height)
        : PdfLaid(height), m_doc(std::move(doc)), m_offset(offset)
    {
    }

    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        p.save();
        // From here on the painter works in document coordinates, in which the clip, the layout
        // and the block rectangles are expressed.
        p.translate(r.left(), r.top() - m_offset);
        const QRectF window(0, m_offset, r.width(), height());
        p.setClipRect(window, Qt::IntersectClip);
        // Only the lines of this window are drawn, so each is in the file once: a line that
        // only touches the window belongs to the page next to it.
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = window.adjusted(0, 0.5, 0, -0.5);
        context.palette.setColor(QPalette::Text, Qt::black);
        m_doc->documentLayout()->draw(&p, context);
        p.restore();
        QAbstractTextDocumentLayout* layout = m_doc->documentLayout();
        for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
            const QRectF rect = layout->blockBoundingRect(b);
            const qreal mid = rect.top() + rect.height() / 2;
            // A block that straddles a cut is listed by the window that holds its middle. The
            // range is half open, so a middle exactly on the cut belongs to the lower window
            // alone.
            if (mid >= m_offset && mid < m_offset + height() && !b.text().trimmed().isEmpty()) {
                texts << b.text();
            }
        }
    }

    // Cuts between lines, wherever no line (of any block, in any table cell) is crossed.
    std::optional<LaidSplit> split(qreal room, bool force) const override
    {
        if (!force) {
            return std::nullopt;
        }
        // Top and bottom of the lines that touch this window, measured from the window's top.
        QList<QPair<qreal, qreal>> spans;
        QAbstractTextDocumentLayout* layout = m_doc->documentLayout();
        for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
            const QTextLayout* l = b.layout();
            if (!l) {
                continue;
            }
            const QRectF block = layout->blockBoundingRect(b);
            // Line positions are relative to their own block's layout; this origin brings them
            // into the window's coordinates.
            const qreal origin = block.top() - l->boundingRect().top() - m_offset;
            for (int i = 0; i < l->lineCount(); ++i) {
                const QTextLine line = l->lineAt(i);
                const qreal top = origin + line.y();
                if (top + line.height() > 0 && top < height()) {
                    spans.append({top, top + line.height()});
                }
            }
        }
        // Sorted by top, one pass can join lines that overlap across table cells into runs. Lines
        // at 0-12, 12-24 and 24-36 with a room of 30 give a cut at 24; a line at 20-32 in the next
        // cell bridges the last two, and the cut goes back to 12.
        std::sort(spans.begin(), spans.end());
        qreal cut = room;
        qreal reach = -1e9;
        qreal start = 0;
        for (const auto& [top, bottom] : spans) {
            if (top >= reach) {
                start = top; // a new run of overlapping lines
            }
            reach = qMax(reach, bottom);
            // The room ends inside a run, so the cut moves up to the run's start. When the room
            // ends between runs the cut stays at `room`.
            if (start < room && room < reach) {
                cut = start;
            }
        }
        // There is no gap to cut in, or the window ends before it. When the document stands
        // directly in the flow, paginate() then falls back to sliceAt().
        if (cut <= 0.5 || cut >= height()) {
            return std::nullopt;
        }
        return LaidSplit{std::make_shared<RichTextLaid>(m_doc, m_offset, cut),
                         std::make_shared<RichTextLaid>(m_doc, m_offset + cut, height() - cut)};
    }

private:
    std::shared_ptr<QTextDocument> m_doc;
    qreal m_offset;
};

class RichTextNode final : public PdfNode {
public:
    explicit RichTextNode(std::shared_ptr<QTextDocument> doc) : m_doc(std::move(doc)) {}

    LaidPtr layout(qreal width, const PdfContext& ctx) const override
    {
        // Set before the size is read, because line heights depend on the device's metrics.
        m_doc->documentLayout()->setPaintDevice(ctx.device);
        // This changes the shared document itself, and the laid boxes draw from it later. Laying
        // the same document out again at another width would reflow boxes that already exist, so
        // one document belongs in one place.
        m_doc->setTextWidth(width);
        return std::make_shared<RichTextLaid>(m_doc, 0, m_doc->size().height());
    }

    qreal naturalWidth(const PdfContext& ctx) const override
    {
        m_doc->documentLayout()->setPaintDevice(ctx.device);
        return m_doc->idealWidth();
    }

private:
    std::shared_ptr<QTextDocument> m_doc;
};

} // namespace

PdfRichText::PdfRichText(std::shared_ptr<QTextDocument> document) : m_document(std::move(document))
{
}
PdfRichText::operator PdfItem() const
{
    if (!m_document) {
        // A missing document becomes an item of no height rather than a node without a document.
        return PdfItem(PdfSpace(0));
    }
    return PdfItem(std::make_shared<RichTextNode>(m_document));
}

// ---- tables --------------------------------------------------------------------------------

PdfCell& PdfCell::padding(QMarginsF inner)
{
    // Replaces the table's padding on all four sides; paddingOf() does not merge the two.
    paddingOverride = inner;
    return *this;
}
PdfCell& PdfCell::fill(const QColor& colour)
{
    fillColour = colour;
    return *this;
}
PdfCell& PdfCell::valign(Qt::Alignment v)
{
    vertical = v & Qt::AlignVertical_Mask;
    return *this;
}

PdfTableRow& PdfTableRow::cell(const PdfCell& c)
{
    cells << c;
    return *this;
}
PdfTableRow& PdfTableRow::fill(const QColor& colour)
{
    fillColour = colour;
    return *this;
}
PdfTableRow& PdfTableRow::topRule(qreal width, const QColor& colour)
{
    topRuleWidth = width;
    topRuleColour = colour;
    return *this;
}
PdfTableRow& PdfTableRow::bottomRule(qreal width, const QColor& colour)
{
    bottomRuleWidth = width;
    bottomRuleColour = colour;
    return *this;
}

struct PdfTable::Data {
    QList<PdfWidth> columns;
    qreal gridWidth = 0;
    QColor gridColour = pdfcolour::rule;
    qreal ruleWidth = 0;
    QColor ruleColour = pdfcolour::rule;
    QMarginsF padding{6, 4, 6, 4};
    QList<PdfTableRow> header;
    bool repeatHeader = true;
    QList<PdfTableRow> rows;
};

namespace {

// One laid table row: its cells at their column widths.
struct LaidRow {
    // Points into PdfTable::Data. The geometry held by the laid table keeps that data alive, and
    // copy on write keeps it unchanged.
    const PdfTableRow* row = nullptr;
    QList<LaidPtr> cells;
    qreal height = 0;
};

// Shared by the parts of a split table, so the columns keep their widths from page to page.
struct TableGeometry {
    std::shared_ptr<const PdfTable::Data> data;
    QList<qreal> widths;
};

QMarginsF paddingOf(const PdfTable::Data& t, const PdfTableRow& row, qsizetype column)
{
    // A column past the row's last cell gets the table's padding.
    if (column < row.cells.size() && row.cells[column].paddingOverride) {
        return *row.cells[column].paddingOverride;
    }
    return t.padding;
}

LaidRow layoutRow(const TableGeometry& g, const PdfTableRow& row, const PdfContext& ctx)
{
    LaidRow out;
    out.row = &row;
    // Runs over the columns and not the cells: a short row is filled up with empty boxes, and
    // cells past the last column are not laid out.
    for (qsizetype c = 0; c < g.widths.size(); ++c) {
        const QMarginsF pad = paddingOf(*g.data, row, c);
        const qreal inner = qMax<qreal>(0, g.widths[c] - pad.left() - pad.right());
        LaidPtr cell = c < row.cells.size() ? layoutItem(row.cells[c].content, inner, ctx)
                                            : std::make_shared<EmptyLaid>();
        // The tallest cell, counted with its own padding, sets the height of the row.
        out.height = qMax(out.height, cell->height() + pad.top() + pad.bottom());
        out.cells << cell;
    }
    return out;
}

// Splits a row that is taller than a page at the same height in every cell.
std::optional<QPair<LaidRow, LaidRow>> splitRow(const TableGeometry& g, const LaidRow& r,
                                                qreal room)
{
    QPair<LaidRow, LaidRow> out;
    out.first.row = out.second.row = r.row;
    bool cut = false;
    for (qsizetype c = 0; c < r.cells.size(); ++c) {
        const QMarginsF pad = paddingOf(*g.data, *r.row, c);
        // Both parts repeat the padding. With a room of 300 and 5 pt above and below, a cell has
        // 290: one of 400 is cut there, while a neighbour of 50 stays in the upper part and leaves
        // an empty cell below.
        const qreal inner = room - pad.top() - pad.bottom();
        const LaidPtr& cell = r.cells[c];
        LaidPtr head = cell;
        LaidPtr rest = std::make_shared<EmptyLaid>();
        if (cell->height() > inner) {
            const std::optional<LaidSplit> s = cell->split(inner, true);
            // One cell that cannot be cut keeps the whole row uncut, since the parts have to line
            // up.
            if (!usableSplit(s, inner)) {
                return std::nullopt;
            }
            head = s->head;
            rest = s->rest;
            cut = true;
        }
        out.first.cells << head;
        out.second.cells << rest;
        out.first.height = qMax(out.first.height, head->height() + pad.top() + pad.bottom());
        out.second.height = qMax(out.second.height, rest->height() + pad.top() + pad.bottom());
    }
    if (!cut) {
        return std::nullopt;
    }
    return out;
}

class TableLaid final : public PdfLaid {
public:
    // The header is shared by pointer because the parts of a split table paint the same laid rows;
    // `showHeader` says whether this part does so.
    TableLaid(std::shared_ptr<const TableGeometry> geometry, std::shared_ptr<QList<LaidRow>> header,
              QList<LaidRow> rows, bool showHeader)
        : PdfLaid(total(*header, rows, showHeader)), m_g(std::move(geometry)),
          m_header(std::move(header)), m_rows(std::move(rows)), m_showHeader(showHeader)
    {
    }

    void paint(QPainter& p, const QRectF& r, QStringList& texts) const override
    {
        qreal y = r.top();
        // Marks the topmost row of this part, header or not. After a page break the first row on
        // the new page draws the grid's top line again.
        bool first = true;
        if (m_showHeader) {
            for (const LaidRow& row : *m_header) {
                paintRow(p, row, r.left(), y, first, texts);
                y += row.height;
                first = false;
            }
        }
        for (const LaidRow& row : m_rows) {
            paintRow(p, row, r.left(), y, first, texts);
            y += row.height;
            first = false;
        }
    }

    std::optional<LaidSplit> split(qreal room, bool force) const override
    {
        const qreal headerH = m_showHeader ? rowsHeight(*m_header) : 0;
        qreal y = headerH;
        qsizetype fit = 0;
        // A header of 20 and rows of 30 in a room of 100: two rows end at 80, a third would need
        // 110, so the cut comes after the second.
        while (fit < m_rows.size() && y + m_rows[fit].height <= room) {
            y += m_rows[fit].height;
            ++fit;
        }
        const bool repeat = m_g->data->repeatHeader && !m_header->isEmpty();
        // Breaking between rows needs no force. The header uses up height but is not counted as a
        // fitting row, so it is not left alone at the foot of a page.
        if (fit > 0) {
            return LaidSplit{
                std::make_shared<TableLaid>(m_g, m_header, m_rows.mid(0, fit), m_showHeader),
                std::make_shared<TableLaid>(m_g, m_header, m_rows.mid(fit), repeat)};
        }
        // Not one row fits: only a row taller than a page is cut, at the top of a page.
        if (!force || m_rows.isEmpty()) {
            return std::nullopt;
        }
        // The header stays above the upper part, so the row can use only the height under it.
        const std::optional<QPair<LaidRow, LaidRow>> parts =
            splitRow(*m_g, m_rows.first(), room - headerH);
        if (!parts) {
            return std::nullopt;
        }
        // The lower part of the cut row leads the rest and can be cut again on the next page if it
        // is still too tall.
        QList<LaidRow> rest{parts->second};
        rest << m_rows.mid(1);
        return LaidSplit{
            std::make_shared<TableLaid>(m_g, m_header, QList<LaidRow>{parts->first}, m_showHeader),
            std::make_shared<TableLaid>(m_g, m_header, rest, repeat)};
    }

private:
    static qreal rowsHeight(const QList<LaidRow>& rows)
    {
        qreal h = 0;
        for (const LaidRow& r : rows) {
            h += r.height;
        }
        return h;
    }
    static qreal total(const QList<LaidRow>& header, const QList<LaidRow>& rows, bool showHeader)
    {
        return (showHeader ? rowsHeight(header) : 0) + rowsHeight(rows);
    }

    void paintRow(QPainter& p, const LaidRow& row, qreal left, qreal top, bool first,
                  QStringList& texts) const
    {
        // Within a row, the fills go first, then the contents, then the rules and grid, so a fill
        // hides neither the row's text nor its own lines.
        const PdfTable::Data& t = *m_g->data;
        const PdfTableRow& rowLook = *row.row;
        qreal tableW = 0;
        for (qreal w : m_g->widths) {
            tableW += w;
        }
        const QRectF rect(left, top, tableW, row.height);
        if (rowLook.fillColour) {
            p.fillRect(rect, *rowLook.fillColour);
        }
        qreal x = left;
        for (qsizetype c = 0; c < row.cells.size(); ++c) {
            const qreal w = m_g->widths[c];
            const PdfCell* cell = c < rowLook.cells.size() ? &rowLook.cells[c] : nullptr;
            if (cell && cell->fillColour) {
                p.fillRect(QRectF(x, top, w, row.height), *cell->fillColour);
            }
            const QMarginsF pad = paddingOf(t, rowLook, c);
            const LaidPtr& laid = row.cells[c];
            // The room between the cell's paddings; a shorter content is moved down within it
            // according to the cell's alignment.
            const qreal innerH = row.height - pad.top() - pad.bottom();
            qreal y = top + pad.top();
            if (cell && (cell->vertical & Qt::AlignBottom)) {
                y += innerH - laid->height();
            } else if (cell && (cell->vertical & Qt::AlignVCenter)) {
                y += (innerH - laid->height()) / 2;
            }
            laid->paint(p,
                        QRectF(x + pad.left(), y, qMax<qreal>(0, w - pad.left() - pad.right()),
                               laid->height()),
                        texts);
            x += w;
        }
        if (rowLook.topRuleWidth > 0) {
            p.fillRect(QRectF(left, top, tableW, rowLook.topRuleWidth), rowLook.topRuleColour);
        }
        if (rowLook.bottomRuleWidth > 0) {
            // The row's own rules lie inside its height, while the table's rule below is centred
            // on the edge between two rows.
            p.fillRect(QRectF(left, rect.bottom() - rowLook.bottomRuleWidth, tableW,
                              rowLook.bottomRuleWidth),
                       rowLook.bottomRuleColour);
        }
        if (t.ruleWidth > 0) {
            p.fillRect(QRectF(left, rect.bottom() - t.ruleWidth / 2, tableW, t.ruleWidth),
                       t.ruleColour);
        }
        if (t.gridWidth > 0) {
            p.save();
            // Square caps lengthen the lines by half their width, which closes the outer corners
            // of the grid.
            p.setPen(QPen(t.gridColour, t.gridWidth, Qt::SolidLine, Qt::SquareCap));
            // The bottom line of a row serves as the top line of the next, so only the topmost row
            // needs one of its own.
            if (first) {
                p.drawLine(QPointF(left, top), QPointF(left + tableW, top));
            }
            p.drawLine(QPointF(left, rect.bottom()), QPointF(left + tableW, rect.bottom()));
            qreal edge = left;
            p.drawLine(QPointF(edge, top), QPointF(edge, rect.bottom()));
            for (qreal w : m_g->widths) {
                edge += w;
                p.drawLine(QPointF(edge, top), QPointF(edge, rect.bottom()));
            }
            p.restore();
        }
    }

    std::shared_ptr<const TableGeometry> m_g;
    std::shared_ptr<QList<LaidRow>> m_header;
    QList<LaidRow> m_rows;
    bool m_showHeader;
};

class TableNode final : public PdfNode {
public:
    explicit TableNode(std::shared_ptr<const PdfTable::Data> data) : m_data(std::move(data)) {}

    LaidPtr layout(qreal width, const PdfContext& ctx) const override
    {
        auto g = std::make_shared<TableGeometry>();
        g->data = m_data;
        QList<qreal> naturals;
        for (qsizetype c = 0; c < m_data->columns.size(); ++c) {
            // Measured for natural columns alone, as it goes through the column's cells in the
            // header and the body.
            naturals << (m_data->columns[c].kind == PdfWidth::Kind::natural ? naturalColumn(c, ctx)
                                                                            : 0);
        }
        // Widths are settled once for the whole table before its rows are laid out, so the cells
        // of a column line up.
        g->widths = resolveWidths(m_data->columns, naturals, width);
        auto header = std::make_shared<QList<LaidRow>>();
        for (const PdfTableRow& row : m_data->header) {
            header->append(layoutRow(*g, row, ctx));
        }
        QList<LaidRow> rows;
        rows.reserve(m_data->rows.size());
        for (const PdfTableRow& row : m_data->rows) {
            rows.append(layoutRow(*g, row, ctx));
        }
        return std::make_shared<TableLaid>(std::move(g), std::move(header), std::move(rows), true);
    }

    qreal naturalWidth(const PdfContext& ctx) const override
    {
        qreal w = 0;
        for (qsizetype c = 0; c < m_data->columns.size(); ++c) {
            w += m_data->columns[c].kind == PdfWidth::Kind::fixed ? m_data->columns[c].value
                                                                  : naturalColumn(c, ctx);
        }
        return w;
    }

private:
    qreal naturalColumn(qsizetype c, const PdfContext& ctx) const
    {
        qreal w = 0;
        auto take = [&](const PdfTableRow& row) {
            if (c < row.cells.size()) {
                const QMarginsF pad = paddingOf(*m_data, row, c);
                // Padding is included because layoutRow() takes it off the column's width again.
                w = qMax(w, naturalOf(row.cells[c].content, ctx) + pad.left() + pad.right());
            }
        };
        for (const PdfTableRow& row : m_data->header) {
            take(row);
        }
        for (const PdfTableRow& row : m_data->rows) {
            take(row);
        }
        return w;
    }

    std::shared_ptr<const PdfTable::Data> m_data;
};

} // namespace

PdfTable::PdfTable(QList<PdfWidth> columns) : d(std::make_shared<Data>())
{
    d->columns = std::move(columns);
}

PdfTable::Data& PdfTable::edit()
{
    return detached(d);
}

PdfTable& PdfTable::grid(qreal width, const QColor& colour)
{
    Data& data = edit();
    data.gridWidth = width;
    data.gridColour = colour;
    return *this;
}
PdfTable& PdfTable::rowRules(qreal width, const QColor& colour)
{
    Data& data = edit();
    data.ruleWidth = width;
    data.ruleColour = colour;
    return *this;
}
PdfTable& PdfTable::cellPadding(qreal horizontal, qreal vertical)
{
    return cellPadding(QMarginsF(horizontal, vertical, horizontal, vertical));
}
PdfTable& PdfTable::cellPadding(QMarginsF inner)
{
    edit().padding = inner;
    return *this;
}
PdfTable& PdfTable::header(const PdfTableRow& row, bool repeat)
{
    Data& data = edit();
    // Header rows add up, but there is one repeat flag for them all, and the last call decides it.
    data.header << row;
    data.repeatHeader = repeat;
    return *this;
}
PdfTable& PdfTable::row(const PdfTableRow& row)
{
    edit().rows << row;
    return *this;
}
int PdfTable::rowCount() const
{
    // Counts the body rows; header rows are kept in a list of their own.
    return int(d->rows.size());
}
int PdfTable::columnCount() const
{
    return int(d->columns.size());
}
PdfTable::operator PdfItem() const
{
    return PdfItem(std::make_shared<TableNode>(d));
}

// ---- items ---------------------------------------------------------------------------------

PdfItem PdfItem::fromBlock(std::shared_ptr<const PdfBlock> block)
{
    if (!block) {
        return {};
    }
    return PdfItem(std::make_shared<BlockNode>(std::move(block)));
}

namespace {

LaidPtr layoutItem(const PdfItem& item, qreal width, const PdfContext& ctx)
{
    // An empty box lets containers use the height and paint the child without testing for null.
    if (item.isNull()) {
        return std::make_shared<EmptyLaid>();
    }
    // Negative widths, which padding or gaps larger than the room could produce, are raised to 0
    // before they reach a node.
    return item.node()->layout(qMax<qreal>(0, width), ctx);
}

} // namespace

// ---- page setup ----------------------------------------------------------------------------

PdfPage PdfPage::a4(qreal margin)
{
    // The sheet is 595 x 842 pt, so a margin of 28 leaves a body of 539 x 786.
    return PdfPage(QPageSize(QPageSize::A4), QMarginsF(margin, margin, margin, margin));
}

PdfPage PdfPage::letter(qreal margin)
{
    return PdfPage(QPageSize(QPageSize::Letter), QMarginsF(margin, margin, margin, margin));
}

PdfPage PdfPage::custom(QSizeF points, qreal margin)
{
    // Exactly the size asked for: a label is not a near standard size.
    return PdfPage(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                   QMarginsF(margin, margin, margin, margin));
}

PdfPage PdfPage::withMargins(qreal all) const
{
    return withMargins(QMarginsF(all, all, all, all));
}

PdfPage PdfPage::withMargins(QMarginsF margins) const
{
    // The setters return a changed copy, so a page setup already given to a flow is not affected.
    PdfPage p = *this;
    p.m_margins = margins;
    return p;
}

PdfPage PdfPage::landscape(bool on) const
{
    PdfPage p = *this;
    p.m_landscape = on;
    return p;
}

QSizeF PdfPage::size() const
{
    const QSizeF s = m_size.size(QPageSize::Point);
    // The stored size stays unturned and is turned on reading: A4 in landscape is 842 x 595. The
    // margins are not turned with it, so the top margin stays at the top.
    return m_landscape ? s.transposed() : s;
}

QRectF PdfPage::body() const
{
    return QRectF(QPointF(0, 0), size()).marginsRemoved(m_margins);
}

// Passes the unturned size together with the orientation, because QPageLayout turns the size
// itself; passing size() would turn it twice.
QPageLayout PdfPage::layout() const
{
    // No writer margins: the flow keeps its own, so the painter's origin is the page corner.
    return QPageLayout(m_size, m_landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// ---- the flow ------------------------------------------------------------------------------

namespace {

struct FlowBreak {};
// Kept apart from PdfSpace, which is an item and stays where it is put, so that paginate() can
// drop a gap at the top of a page.
struct FlowSpace {
    qreal points = 0;
};
using FlowEntry = std::variant<PdfItem, FlowSpace, FlowBreak>;

struct PlacedItem {
    LaidPtr laid;
    qreal y = 0; // from the body's top
};

// One page as laid out.
struct PageLayout {
    PdfPage page = PdfPage::a4();
    // Points at the theme inside the flow's data, which the document's parts keep alive until
    // painting is done.
    const std::optional<PdfTheme>* theme = nullptr;
    // Kept as functions and not as laid boxes, since they are called again for painting, when the
    // final counts are known.
    PdfPageItem header;
    PdfPageItem footer;
    QList<PlacedItem> items;
    int flowNumber = 1;
    int flowCount = 1;
    qsizetype flowStart = 0;          // index of the flow's first page
    // When this is set, finish() calls it and leaves out the header, footer and items.
    PdfDocument::PagePainter painter; // a hand-drawn page
};

} // namespace

struct PdfFlow::Data {
    std::optional<PdfTheme> theme;
    PdfPage page = PdfPage::a4();
    PdfPageItem header;
    PdfPageItem footer;
    QString title;
    QList<FlowEntry> entries;
};

PdfFlow::PdfFlow(std::optional<PdfTheme> theme, PdfPage page) : d(std::make_unique<Data>())
{
    d->theme = std::move(theme);
    d->page = std::move(page);
}

// Defined here because unique_ptr needs the complete Data to destroy it, and Data is completed in
// this file.
PdfFlow::~PdfFlow() = default;
PdfFlow::PdfFlow(PdfFlow&&) noexcept = default;
PdfFlow& PdfFlow::operator=(PdfFlow&&) noexcept = default;

PdfFlow& PdfFlow::add(const PdfItem& item)
{
    if (!item.isNull()) {
        d->entries << FlowEntry(item);
    }
    return *this;
}

PdfFlow& PdfFlow::space(qreal points)
{
    d->entries << FlowEntry(FlowSpace{points});
    return *this;
}

PdfFlow& PdfFlow::newPage()
{
    d->entries << FlowEntry(FlowBreak{});
    return *this;
}

PdfFlow& PdfFlow::header(PdfPageItem build)
{
    // Called during each layout pass and once more for painting, so the function should depend on
    // its argument alone.
    d->header = std::move(build);
    return *this;
}

PdfFlow& PdfFlow::footer(PdfPageItem build)
{
    d->footer = std::move(build);
    return *this;
}

PdfFlow& PdfFlow::title(const QString& title)
{
    d->title = title;
    return *this;
}

const PdfPage& PdfFlow::page() const
{
    return d->page;
}

const std::optional<PdfTheme>& PdfFlow::theme() const
{
    return d->theme;
}

void PdfFlow::into(PdfDocument& document)
{
    // The flow stays usable after its entries have been handed over: it keeps theme, page, header,
    // footer and title and starts with an empty queue. These are copied before the data is moved
    // away.
    auto fresh = std::make_unique<Data>();
    fresh->theme = d->theme;
    fresh->page = d->page;
    fresh->header = d->header;
    fresh->footer = d->footer;
    fresh->title = d->title;
    document.append(std::move(*d));
    d = std::move(fresh);
}

QByteArray PdfFlow::finish()
{
    // A flow without entries still gives one page, because paginate() opens a page before it looks
    // at them. Calling this again therefore writes a page with at most the header and footer.
    PdfDocument document(d->title);
    into(document);
    return document.finish();
}

// ---- the document --------------------------------------------------------------------------

namespace {

struct HandPage {
    PdfPage page;
    PdfDocument::PagePainter paint;
};

} // namespace

struct PdfDocument::Data {
    QString title;
    // In page order; a part's pages are numbered on from those of the parts before it.
    std::vector<std::variant<std::shared_ptr<PdfFlow::Data>, HandPage>> parts;
    // Set by the first finish(), whether it succeeds or not. After that, append() and addPage() do
    // nothing.
    bool finished = false;
    // Stays 0 until a finish() has written the whole document.
    int pageCount = 0;
    QList<QStringList> pageTexts;

    // Lays out one flow from page index `start`, given the document's page count as far as
    // known; the flow's pages.
    // `laid` keeps the flow's items laid out between passes.
    QList<PageLayout> paginate(const PdfFlow::Data& flow, QPaintDevice* device, int start,
                               int countHint, std::vector<LaidPtr>& laid) const;
};

namespace {

LaidPtr pageItem(const PdfPageItem& build, const PdfPageInfo& info, qreal width,
                 const PdfContext& ctx)
{
    // A null result means no header or footer, and the callers then reserve no height for it.
    if (!build) {
        return nullptr;
    }
    const PdfItem item = build(info);
    if (item.isNull()) {
        return nullptr;
    }
    return layoutItem(item, width, ctx);
}

PdfPageInfo infoFor(const PageLayout& page, int number, int count)
{
    return PdfPageInfo{number, count, page.flowNumber, page.flowCount, page.page.size()};
}

} // namespace

QList<PageLayout> PdfDocument::Data::paginate(const PdfFlow::Data& flow, QPaintDevice* device,
                                              int start, int countHint,
                                              std::vector<LaidPtr>& cache) const
{
    // One slot for each entry; those of breaks and spaces stay null. On the next pass the filled
    // slots are reused, so the items are not laid out again.
    cache.resize(size_t(flow.entries.size()));
    const PdfContext ctx{device, &flow.theme};
    const QRectF body = flow.page.body();
    const qreal width = qMax<qreal>(0, body.width());

    QList<PageLayout> pages;
    qreal room = 0; // the page body's height between header and footer
    qreal y = 0;
    // Starts a page and measures its header and footer: a body of 786 with a footer of 20 and no
    // header leaves a room of 766. On the first pass the hint is 0, so the page's own number
    // stands in for the count.
    auto open = [&] {
        PageLayout p;
        p.page = flow.page;
        p.theme = &flow.theme;
        p.header = flow.header;
        p.footer = flow.footer;
        pages << p;
        // The page has just been added, so the size is its place in the flow counted from 1. With
        // two pages before the flow, `start` is 2 and its first page is number 3.
        const int number = start + int(pages.size());
        const PdfPageInfo info{number, qMax(countHint, number), int(pages.size()),
                               int(pages.size()), flow.page.size()};
        const LaidPtr h = pageItem(flow.header, info, width, ctx);
        const LaidPtr f = pageItem(flow.footer, info, width, ctx);
        room = body.height() - (h ? h->height() : 0) - (f ? f->height() : 0);
        y = 0;
    };
    open();
    auto place = [&](const LaidPtr& laid) {
        pages.last().items << PlacedItem{laid, y};
        y += laid->height();
    };

    for (qsizetype e = 0; e < flow.entries.size(); ++e) {
        const FlowEntry& entry = flow.entries[e];
        if (std::holds_alternative<FlowBreak>(entry)) {
            // A break on an untouched page is ignored, so newPage() at the start or twice in a row
            // makes no blank page.
            if (!pages.last().items.isEmpty() || y > 0) {
                open();
            }
            continue;
        }
        if (const auto* space = std::get_if<FlowSpace>(&entry)) {
            if (!pages.last().items.isEmpty()) { // dropped at the top of a page
                // A negative gap counts as 0, so it cannot pull an item up over the one before.
                y += qMax<qreal>(0, space->points);
            }
            continue;
        }
        LaidPtr& cached = cache[size_t(e)];
        if (!cached) {
            cached = layoutItem(std::get<PdfItem>(entry), width, ctx);
        }
        // Moves on to the rest as parts are placed, while the cached box stays whole for the next
        // pass.
        LaidPtr laid = cached;
        // Each pass either places the item or moves on a page, and a page only ever holds a
        // part that fits it, so this ends; a page too small for anything takes the item whole.
        for (int guard = 0;; ++guard) {
            // At the top of a page, or taller than a whole page body, an item may be cut: it
            // fits no page whole.
            const bool atTop = pages.last().items.isEmpty() || laid->height() > room;
            // With a room of 700 and 600 used, a paragraph of 300 goes to the next page, while one
            // of 900 may start here and lose its first 100. The 0.01 keeps rounding from pushing
            // an exact fit off the page.
            if (y + laid->height() <= room + 0.01 || room < 1 || guard > 100000) {
                place(laid);
                break;
            }
            const qreal left = room - y;
            // Tried before moving on even when force is off: a table, or a column or box with one
            // inside, can then leave the rows that fit on this page.
            const std::optional<LaidSplit> parts = laid->split(left, atTop);
            if (usableSplit(parts, left)) {
                place(parts->head);
                open();
                laid = parts->rest;
                continue;
            }
            // The item would fit on a page of its own, so it is tried again at the top of the next
            // one.
            if (!atTop) {
                open();
                continue;
            }
            // Taller than a page and no break: cut through it.
            const LaidSplit cut = sliceAt(laid, left);
            place(cut.head);
            open();
            laid = cut.rest;
        }
    }
    // The flow's page count is known only now. The header and footer were measured with the count
    // so far and are built again with these numbers for painting.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        pages[i].flowNumber = int(i) + 1;
        pages[i].flowCount = int(pages.size());
        pages[i].flowStart = start;
    }
    return pages;
}

PdfDocument::PdfDocument(const QString& title) : d(std::make_unique<Data>())
{
    d->title = title;
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::append(PdfFlow::Data&& flow)
{
    if (d->finished) {
        return;
    }
    // The first flow with a title names a document that was created without one.
    if (d->title.isEmpty()) {
        d->title = flow.title;
    }
    d->parts.emplace_back(std::make_shared<PdfFlow::Data>(std::move(flow)));
}

PdfDocument& PdfDocument::addPage(const PdfPage& page, PagePainter paint)
{
    if (!d->finished) {
        d->parts.emplace_back(HandPage{page, std::move(paint)});
    }
    return *this;
}

QByteArray PdfDocument::finish()
{
    // Empty bytes stand for "nothing written", both for a document without parts and for a second
    // call; finishOrThrow() turns them into an exception.
    if (d->finished || d->parts.empty()) {
        d->finished = true;
        return {};
    }
    d->finished = true;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Set before the first layout, because the items are measured on this writer.
    writer.setResolution(72); // one unit is one point
    writer.setCreator(QStringLiteral("KavroBooks"));
    writer.setTitle(d->title);

    // Lay out until the page count is stable: a header or footer may take another height once
    // it knows the count (it should not; this only keeps such a page honest).
    QList<PageLayout> pages;
    int count = 0;
    // One list for each part, kept across the passes; a hand-drawn part leaves its list empty.
    std::vector<std::vector<LaidPtr>> laid(d->parts.size());
    // A document of three pages goes from 0 to 3 in the first pass and stops in the second, when
    // the count repeats. If it still changes in the third, that pass's pages and count are used.
    for (int pass = 0; pass < 3; ++pass) {
        pages.clear();
        for (size_t part = 0; part < d->parts.size(); ++part) {
            if (const auto* flow = std::get_if<std::shared_ptr<PdfFlow::Data>>(&d->parts[part])) {
                pages << d->paginate(**flow, &writer, int(pages.size()), count, laid[part]);
            } else {
                const HandPage& hand = std::get<HandPage>(d->parts[part]);
                PageLayout p;
                p.page = hand.page;
                p.painter = hand.paint;
                p.flowStart = pages.size();
                pages << p;
            }
        }
        if (int(pages.size()) == count) {
            break;
        }
        count = int(pages.size());
    }

    QPainter painter;
    d->pageTexts.clear();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const PageLayout& page = pages[i];
        // Set before begin() or newPage(), since the layout applies to the page that is started
        // next. This lets the parts of one document differ in size.
        writer.setPageLayout(page.page.layout());
        if (i == 0) {
            // begin() opens the first page itself, so newPage() is called from the second page on.
            if (!painter.begin(&writer)) {
                return {};
            }
        } else if (!writer.newPage()) {
            painter.end();
            return {};
        }
        const PdfPageInfo info = infoFor(page, int(i) + 1, count);
        QStringList texts;
        if (page.painter) {
            // Undoes the pen, font and transform changes of the callback before the next page.
            painter.save();
            page.painter(painter, info);
            painter.restore();
            // The empty entry keeps the list in step with the page numbers.
            d->pageTexts << texts;
            continue;
        }
        const PdfContext ctx{&writer, page.theme};
        const QRectF body = page.page.body();
        // Built with the final count. The height should match the one paginate() reserved, because
        // the items' positions were set for it: a taller header here would push them down towards
        // the footer.
        const LaidPtr header = pageItem(page.header, info, body.width(), ctx);
        const LaidPtr footer = pageItem(page.footer, info, body.width(), ctx);
        const qreal top = body.top() + (header ? header->height() : 0);
        if (header) {
            header->paint(painter, QRectF(body.left(), body.top(), body.width(), header->height()),
                          texts);
        }
        for (const PlacedItem& item : page.items) {
            item.laid->paint(painter,
                             QRectF(body.left(), top + item.y, body.width(), item.laid->height()),
                             texts);
        }
        // Anchored to the lower edge of the body, however little of the page the items fill.
        if (footer) {
            footer->paint(painter,
                          QRectF(body.left(), body.bottom() - footer->height(), body.width(),
                                 footer->height()),
                          texts);
        }
        d->pageTexts << texts;
    }
    // Ending the painter completes the PDF, so it comes before the buffer is closed and the bytes
    // are returned.
    painter.end();
    d->pageCount = count;
    buffer.close();
    return bytes;
}

int PdfDocument::pageCount() const
{
    return d->pageCount;
}

QList<QStringList> PdfDocument::pageTexts() const
{
    return d->pageTexts;
}
