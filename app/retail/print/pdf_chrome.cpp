/*
 * Gives generated PDFs their shared look: font themes, text reduced to characters that can be
 * drawn, and the letterhead, footer, stamp and party blocks. The fonts sit in one process-wide
 * state read by the theme, font and safe-text functions. Blocks fix their fonts and texts when
 * constructed, so pdfTheme has to finish before that for them to use the loaded fonts. Each block
 * measures and paints with the same steps, and a text document hosts blocks through an object
 * handler that keeps them alive. Business details are read from the local database by ids held in
 * the preferences.
 */
#include "retail/print/pdf_chrome.h"

#include "Local_db/local_db.h"
#include "build_info.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QDebug>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QUrl>

const char* const kProductUrl = KB_PRODUCT_URL;

namespace {

const QColor kFooterRule(0xEA, 0xED, 0xF5);
const QColor kFooterNote(0x98, 0xA0, 0xB8);

// ---- fonts ---------------------------------------------------------------------------------

struct LoadedPdfFonts {
    PdfTheme theme;
    // The characters of the regular face, taken to hold for all four. Empty when they could not be
    // read; pdfSafeText then goes by Latin-1.
    QSet<uint> coverage;
    // The handles needed to unregister the faces at a reset.
    QList<int> fontIds;
};

// `loaded` has to be filled before any other family is built, because otherTheme reads it without
// a check.
struct PdfFontState {
    std::optional<LoadedPdfFonts> loaded;
    // The other families, built on first use and kept; in the order they were built.
    QHash<QString, PdfTheme> otherThemes;
    // Kept beside the hash because a QHash has no order of its own.
    QStringList otherOrder;
    QList<int> otherFontIds;
    // Set by tests in place of a load.
    std::optional<std::optional<QSet<uint>>> coverageOverride;
};

PdfFontState& fontState()
{
    static PdfFontState state;
    // Registers the reset hook once, on the first call. The hook unregisters the fonts before it
    // overwrites the state, since the ids held there are the only handles to them.
    static const bool hooked = [] {
        platform::onReset([] {
            if (fontState().loaded) {
                for (int id : fontState().loaded->fontIds) {
                    QFontDatabase::removeApplicationFont(id);
                }
            }
            for (int id : fontState().otherFontIds) {
                QFontDatabase::removeApplicationFont(id);
            }
            // Assigned in place, so references from fontState() stay valid but see an empty state;
            // the next pdfTheme loads the fonts again.
            fontState() = PdfFontState{};
        });
        return true;
    }();
    (void)hooked;
    return state;
}

// The coverage pdfSafeText reads: none before a load.
const QSet<uint>* activeCoverage()
{
    const PdfFontState& s = fontState();
    // Two questions in one value: the outer optional says whether a test has set anything, the
    // inner one whether there is a coverage. An empty inner one acts as if no font were loaded,
    // even when one is.
    if (s.coverageOverride) {
        return *s.coverageOverride ? &**s.coverageOverride : nullptr;
    }
    return s.loaded ? &s.loaded->coverage : nullptr;
}

// The regular face must come first: registerFaces takes the family name and the bytes for the
// coverage from the first entry.
const char* const kPtSansFaces[] = {"ptSans/PTSans-Regular.ttf", "ptSans/PTSans-Bold.ttf",
                                    "ptSans/PTSans-Italic.ttf", "ptSans/PTSans-BoldItalic.ttf"};

// The four faces of one family, read and registered in the order given.
struct RegisteredFaces {
    QString family; // of the first face
    QByteArray first;
    QList<int> ids;
    QString error; // empty when all four are registered
};

// All or nothing: the first face that cannot be read or registered ends the loop, and the faces
// registered before it are removed again. So `ids` is empty whenever `error` is set, and the
// caller has nothing to undo.
RegisteredFaces registerFaces(const QStringList& assets)
{
    RegisteredFaces out;
    for (const QString& name : assets) {
        const std::optional<QByteArray> bytes = platform::assets().read(name);
        if (!bytes || bytes->isEmpty()) {
            out.error = QStringLiteral("cannot read assets/") + name;
            break;
        }
        // Qt answers -1 for data it cannot use as a font, so the family names are asked for only
        // with a valid id.
        const int id = QFontDatabase::addApplicationFontFromData(*bytes);
        const QStringList families =
            id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            out.error = QStringLiteral("not a usable font: assets/") + name;
            break;
        }
        out.ids << id;
        // The other faces are not kept by name: PdfTheme::font reaches them through this family
        // with its bold and italic flags.
        if (out.first.isEmpty()) {
            out.first = *bytes;
            out.family = families.first();
        }
    }
    if (!out.error.isEmpty()) {
        for (int id : out.ids) {
            QFontDatabase::removeApplicationFont(id);
        }
        out.ids.clear();
    }
    return out;
}

// Taking the array by reference with its length makes the compiler refuse a table that does not
// have exactly four faces.
QStringList assetNames(const char* const (&faces)[4])
{
    QStringList out;
    for (const char* face : faces) {
        out << QString::fromLatin1(face);
    }
    return out;
}

// Reads and registers the four PT Sans faces; the error text when one fails.
QString loadPtSans()
{
    const RegisteredFaces faces = registerFaces(assetNames(kPtSansFaces));
    if (!faces.error.isEmpty()) {
        return faces.error;
    }
    LoadedPdfFonts fonts;
    fonts.fontIds = faces.ids;
    fonts.theme.family = faces.family;
    fonts.coverage = pdfTtfCoverage(faces.first);
    // Stored only once all four faces are registered, so `loaded` is never half filled.
    fontState().loaded = std::move(fonts);
    return {};
}

// The faces of the other families: regular, bold, italic, bold italic. Helvetica, Times and
// Courier are drawn with Liberation Sans, Serif and Mono, which keep their metrics, because the
// PDF writer embeds every font it draws with.
const char* const kProductSansFaces[] = {"Product Sans Regular.ttf", "Product Sans Bold.ttf",
                                         "Product Sans Italic.ttf", "Product Sans Bold Italic.ttf"};
const char* const kHelveticaFaces[] = {
    "fonts/LiberationSans-Regular.ttf", "fonts/LiberationSans-Bold.ttf",
    "fonts/LiberationSans-Italic.ttf", "fonts/LiberationSans-BoldItalic.ttf"};
const char* const kTimesFaces[] = {
    "fonts/LiberationSerif-Regular.ttf", "fonts/LiberationSerif-Bold.ttf",
    "fonts/LiberationSerif-Italic.ttf", "fonts/LiberationSerif-BoldItalic.ttf"};
const char* const kCourierFaces[] = {
    "fonts/LiberationMono-Regular.ttf", "fonts/LiberationMono-Bold.ttf",
    "fonts/LiberationMono-Italic.ttf", "fonts/LiberationMono-BoldItalic.ttf"};

// The theme of a family other than PT Sans, built on first use; none for a name outside the
// table or a family that cannot be built (PT Sans is used then).
std::optional<PdfTheme> otherTheme(const QString& name)
{
    // Called by pdfTheme after PT Sans is loaded. A family already built is answered from the hash
    // without reading its files again.
    PdfFontState& state = fontState();
    const auto known = state.otherThemes.constFind(name);
    if (known != state.otherThemes.cend()) {
        return *known;
    }
    QStringList assets;
    if (name == QLatin1String("product_sans")) {
        assets = assetNames(kProductSansFaces);
    } else if (name == QLatin1String("helvetica")) {
        assets = assetNames(kHelveticaFaces);
    } else if (name == QLatin1String("times")) {
        assets = assetNames(kTimesFaces);
    } else if (name == QLatin1String("courier")) {
        assets = assetNames(kCourierFaces);
    } else {
        return std::nullopt;
    }
    const RegisteredFaces faces = registerFaces(assets);
    // A failure is not remembered, so the next request for this family reads its files again.
    if (!faces.error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[PDF_CHROME] font ") + name +
                                  QStringLiteral(" failed, using PT Sans: ") + faces.error;
        return std::nullopt;
    }
    PdfTheme theme;
    theme.name = name;
    theme.family = faces.family;
    // PT Sans draws what this family lacks. That also fits pdfSafeText, which judges characters by
    // the coverage of PT Sans whatever family is in use.
    theme.fallbacks = QStringList{state.loaded->theme.family};
    state.otherFontIds << faces.ids;
    state.otherThemes.insert(name, theme);
    state.otherOrder << name;
    return theme;
}

// ---- safe text -----------------------------------------------------------------------------

const QHash<uint, QString>& oddSpaces()
{
    // Spaces of special width become a plain space, while zero-width characters and direction
    // marks vanish. pdfSafeText applies this before it looks at the coverage, so they are replaced
    // even when the font has them: "1", U+202F, "000" becomes "1 000".
    static const QHash<uint, QString> table{
        {0x00A0, QStringLiteral(" ")}, {0x202F, QStringLiteral(" ")}, {0x2007, QStringLiteral(" ")},
        {0x2009, QStringLiteral(" ")}, {0x200B, QString()},           {0x200E, QString()},
        {0x200F, QString()},           {0xFEFF, QString()},
    };
    return table;
}

const QHash<uint, QString>& lookAlikes()
{
    // Asked only about characters that cannot be kept, so a dash the font covers stays a dash. A
    // replacement may be longer than what it replaces, as U+2026 becomes three dots.
    static const QHash<uint, QString> table{
        {0x2013, QStringLiteral("-")},   {0x2014, QStringLiteral("-")},
        {0x2012, QStringLiteral("-")},   {0x2015, QStringLiteral("-")},
        {0x2011, QStringLiteral("-")},   {0x2018, QStringLiteral("'")},
        {0x2019, QStringLiteral("'")},   {0x201A, QStringLiteral("'")},
        {0x201C, QStringLiteral("\"")},  {0x201D, QStringLiteral("\"")},
        {0x201E, QStringLiteral("\"")},  {0x2026, QStringLiteral("...")},
        {0x2022, QStringLiteral("*")},   {0x25B8, QStringLiteral(">")},
        {0x25BA, QStringLiteral(">")},   {0x2192, QStringLiteral("->")},
        {0x2190, QStringLiteral("<-")},  {0x2191, QStringLiteral("^")},
        {0x2193, QStringLiteral("v")},   {0x21D2, QStringLiteral("=>")},
        {0x2264, QStringLiteral("<=")},  {0x2265, QStringLiteral(">=")},
        {0x2260, QStringLiteral("!=")},  {0x2248, QStringLiteral("~")},
        {0x221E, QStringLiteral("inf")}, {0x2030, QStringLiteral("/1000")},
        {0x2605, QStringLiteral("*")},   {0x2606, QStringLiteral("*")},
        {0x2713, QStringLiteral("Y")},   {0x2714, QStringLiteral("Y")},
        {0x2611, QStringLiteral("Y")},   {0x2717, QStringLiteral("X")},
        {0x2718, QStringLiteral("X")},   {0x22A0, QStringLiteral("X")},
        {0x2610, QStringLiteral("[ ]")}, {0x26A0, QStringLiteral("!")},
        {0x25A0, QStringLiteral("*")},   {0x25A1, QStringLiteral("*")},
        {0x25CF, QStringLiteral("*")},   {0x25CB, QStringLiteral("*")},
        {0x25AA, QStringLiteral("*")},
    };
    return table;
}

// ---- drawing helpers -----------------------------------------------------------------------

QFontMetricsF metricsFor(const QFont& font, QPaintDevice* device)
{
    // With a device the sizes are those of its resolution. Measuring and painting must use the
    // same device, or the heights no longer match what is drawn.
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

QFont spaced(QFont font, qreal spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

qreal absoluteSpacing(const QFont& font)
{
    // Percentage spacing counts as none, so only fonts made by spaced(), or set the same way, take
    // the letter-spaced route.
    return font.letterSpacingType() == QFont::AbsoluteSpacing ? font.letterSpacing() : 0;
}

// Text in a letter-spaced font, laid out so the spacing survives (see pdfSpacedRanges).
struct SpacedLayout {
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
    // The width of the widest line as laid out, not the width it was allowed.
    qreal natural = 0;
};

SpacedLayout spacedLayout(const QString& text, const QFont& font, const QColor& colour,
                          QPaintDevice* device, qreal width, Qt::Alignment align = Qt::AlignLeft)
{
    // The base font loses its spacing because the formats of the single characters bring it in;
    // with both, it would be counted twice.
    QFont plain = font;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    QTextCharFormat format;
    format.setFont(plain);
    format.setForeground(colour);
    SpacedLayout out;
    out.layout = std::make_unique<QTextLayout>(text, plain, device);
    out.layout->setFormats(pdfSpacedRanges(text, 0, format, plain, absoluteSpacing(font), device));
    QTextOption option(align);
    option.setUseDesignMetrics(true);
    // A word wider than the line is broken inside, so it does not run out of the box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    // createLine answers an invalid line once the text is used up, which ends the loop. The width
    // has to be set before the line's height is read, as setting it is what fills the line with
    // text.
    for (QTextLine line = out.layout->createLine(); line.isValid();
         line = out.layout->createLine()) {
        // At least 1, so a zero or negative width still gives a line that can be laid out.
        line.setLineWidth(qMax<qreal>(1, width));
        // Lines are stacked by ascent plus descent, with no leading, and the sum becomes the
        // height that callers reserve.
        line.setPosition(QPointF(0, out.height));
        out.height += line.ascent() + line.descent();
        out.natural = qMax(out.natural, line.naturalTextWidth());
    }
    out.layout->endLayout();
    return out;
}

// Height of `text` wrapped to `width`.
qreal wrappedHeight(const QFont& font, QPaintDevice* device, qreal width, const QString& text)
{
    // Has to agree with drawWrapped, since blocks reserve the height measured here. Empty text
    // still counts as one line.
    const QFontMetricsF fm = metricsFor(font, device);
    if (text.isEmpty()) {
        return fm.height();
    }
    if (absoluteSpacing(font) != 0) {
        return spacedLayout(text, font, Qt::black, device, width).height;
    }
    // The height of 1e6 is there to be out of reach, so only the width limits the text.
    return fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

qreal naturalWidth(const QFont& font, QPaintDevice* device, const QString& text)
{
    if (absoluteSpacing(font) != 0 && !text.isEmpty()) {
        // Laid out 1e6 wide so that it does not wrap and the one line shows its full width.
        return spacedLayout(text, font, Qt::black, device, 1e6).natural;
    }
    return metricsFor(font, device).horizontalAdvance(text);
}

// Draws `text` wrapped in a box at `top` of `width`; returns the height used.
qreal drawWrapped(QPainter& p, const QFont& font, const QColor& colour, qreal left, qreal top,
                  qreal width, const QString& text, Qt::Alignment align = Qt::AlignLeft)
{
    // Letter-spaced text is drawn from the same layout that measured it; the rest goes through the
    // painter's own wrapping, within the height from wrappedHeight.
    if (absoluteSpacing(font) != 0 && !text.isEmpty()) {
        const SpacedLayout spaced = spacedLayout(text, font, colour, p.device(), width, align);
        spaced.layout->draw(&p, QPointF(left, top));
        return spaced.height;
    }
    const qreal h = wrappedHeight(font, p.device(), width, text);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(left, top, width, h), int(align | Qt::AlignTop) | Qt::TextWordWrap, text);
    return h;
}

// A line of text and how it is drawn.
struct ChromeLine {
    QString text;
    QFont font;
    QColor colour;
    // Counted for the first line of a list too, both when measuring and when drawing.
    qreal gapAbove = 0;
};

qreal linesHeight(const QList<ChromeLine>& lines, QPaintDevice* device, qreal width)
{
    // The same sum drawLines goes through, so for equal lines, width and device the reserved and
    // the used height are equal.
    qreal h = 0;
    for (const ChromeLine& l : lines) {
        h += l.gapAbove + wrappedHeight(l.font, device, width, l.text);
    }
    return h;
}

qreal drawLines(QPainter& p, const QList<ChromeLine>& lines, qreal left, qreal top, qreal width,
                Qt::Alignment align = Qt::AlignLeft)
{
    qreal y = top;
    for (const ChromeLine& l : lines) {
        y += l.gapAbove;
        y += drawWrapped(p, l.font, l.colour, left, y, width, l.text, align);
    }
    return y - top;
}

QStringList lineTexts(const QList<ChromeLine>& lines)
{
    QStringList out;
    for (const ChromeLine& l : lines) {
        out << l.text;
    }
    return out;
}

// ---- blocks --------------------------------------------------------------------------------

class LetterheadBlock final : public PdfBlock {
public:
    // Every text passes pdfSafeText here, so heightFor, paint and texts() all see the same
    // characters. Details that are empty add no line and leave no gap.
    LetterheadBlock(const PdfBusiness& b, const QString& kind, const QString& title,
                    const PdfLetterheadOptions& o)
    {
        const QString name = b.name.isEmpty() ? QStringLiteral("Your business") : b.name;
        m_left << ChromeLine{pdfSafeText(name), pdfFont(17, true), pdfcolour::accent};
        const QFont small = pdfFont(8.5);
        if (!b.addressLine.isEmpty()) {
            m_left << ChromeLine{pdfSafeText(b.addressLine), small, pdfcolour::muted};
        }
        if (!b.contactLine.isEmpty()) {
            m_left << ChromeLine{pdfSafeText(b.contactLine), small, pdfcolour::muted};
        }
        if (!b.taxNumber.isEmpty()) {
            m_left << ChromeLine{pdfSafeText(b.taxLabel + QLatin1Char(' ') + b.taxNumber), small,
                                 pdfcolour::muted};
        }
        m_right << ChromeLine{pdfSafeText(kind.toUpper()), spaced(pdfFont(13, true), 1.5),
                              pdfcolour::ink};
        if (!o.reference.isEmpty()) {
            m_right << ChromeLine{pdfSafeText(o.reference), pdfFont(10, true), pdfcolour::accent};
        }
        m_below << ChromeLine{pdfSafeText(title), pdfFont(15, true), pdfcolour::ink};
        if (!o.subtitle.isEmpty()) {
            m_below << ChromeLine{pdfSafeText(o.subtitle), pdfFont(9.5), pdfcolour::slate, 1};
        }
    }

    qreal heightFor(qreal width, QPaintDevice* device) const override
    {
        const qreal rightW = rightWidth(width, device);
        // The left side wraps in what the right side and an 18 point gap leave: of 500 points with
        // 120 on the right, 362. The floor of 1 keeps the width positive in a very narrow row.
        const qreal leftW = qMax<qreal>(1, width - rightW - 18);
        const qreal top =
            qMax(linesHeight(m_left, device, leftW), linesHeight(m_right, device, rightW));
        // 10 above the accent bar, 2 for the bar and 12 below it. paint takes the same steps, so a
        // change to one must be made in the other.
        return top + 10 + 2 + 12 + linesHeight(m_below, device, width);
    }

    void paint(QPainter& p, const QRectF& r) const override
    {
        const qreal rightW = rightWidth(r.width(), p.device());
        const qreal leftW = qMax<qreal>(1, r.width() - rightW - 18);
        const qreal hl = drawLines(p, m_left, r.left(), r.top(), leftW);
        const qreal hr = drawLines(p, m_right, r.right() - rightW, r.top(), rightW, Qt::AlignRight);
        // The taller side decides where the bar goes: sides of 40 and 24 put it 50 below the top.
        qreal y = r.top() + qMax(hl, hr) + 10;
        p.fillRect(QRectF(r.left(), y, r.width(), 2), pdfcolour::accent);
        y += 2 + 12;
        drawLines(p, m_below, r.left(), y, r.width());
    }

    QStringList texts() const override
    {
        return lineTexts(m_left) + lineTexts(m_right) + lineTexts(m_below);
    }

private:
    // The right side keeps its natural width, up to half the row.
    qreal rightWidth(qreal width, QPaintDevice* device) const
    {
        qreal w = 0;
        for (const ChromeLine& l : m_right) {
            // The 2 extra points keep a line from wrapping when its box is exactly as wide as its
            // text.
            w = qMax(w, naturalWidth(l.font, device, l.text) + 2);
        }
        // A text of 300 points in a row of 500 gets 250 and wraps there, so the business details
        // keep their share of the row.
        return qMin(w, width / 2);
    }

    QList<ChromeLine> m_left;
    QList<ChromeLine> m_right;
    QList<ChromeLine> m_below;
};

class FooterBlock final : public PdfBlock {
public:
    // A footer belongs to one page, as its number and the page count are put into the text here.
    // The product line shows only the host of the address; the link drawn in paint carries all of
    // it.
    FooterBlock(const PdfPageContext& page, const QString& note)
        : m_product(QStringLiteral("Powered by KavroBooks  \u00B7  ") +
                    QUrl(QString::fromUtf8(kProductUrl)).host()),
          m_note(pdfSafeText(note)),
          m_page(QStringLiteral("Page %1 of %2").arg(page.pageNumber).arg(page.pageCount))
    {
    }

    qreal heightFor(qreal width, QPaintDevice* device) const override
    {
        Q_UNUSED(width);
        // A rule of 0.5, a gap of 5 and one line of text. Nothing in the footer wraps, so the
        // width does not matter.
        return 0.5 + 5 + metricsFor(pdfFont(7.5, true), device).height();
    }

    void paint(QPainter& p, const QRectF& r) const override
    {
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 0.5), kFooterRule);
        const qreal rowTop = r.top() + 5.5;
        const QFont bold = pdfFont(7.5, true);
        const QFont plain = pdfFont(7.5);
        // The bold height serves all three texts, which then share one bottom edge.
        const qreal rowH = metricsFor(bold, p.device()).height();
        const qreal productW = naturalWidth(bold, p.device(), m_product) + 1;
        const qreal pageW = naturalWidth(plain, p.device(), m_page) + 1;

        // The product line goes through a text document so the PDF gets a link annotation.
        QTextDocument doc;
        // Set before the document is measured, so its layout uses the resolution of the painter it
        // is drawn with.
        doc.documentLayout()->setPaintDevice(p.device());
        doc.setDocumentMargin(0);
        doc.setDefaultFont(bold);
        QTextCharFormat link;
        link.setFont(bold);
        link.setForeground(pdfcolour::accent);
        link.setAnchor(true);
        link.setAnchorHref(QString::fromUtf8(kProductUrl));
        QTextCursor(&doc).insertText(m_product, link);
        p.save();
        // Puts the bottom of the document on the bottom of the row, level with the texts drawn
        // with AlignBottom.
        p.translate(r.left(), rowTop + rowH - doc.size().height());
        doc.drawContents(&p);
        p.restore();

        // The note is centred in what the other two leave: 500 - 180 - 60 = 260 points. With
        // nothing left it is not drawn, though texts() still lists it.
        const qreal noteW = r.width() - productW - pageW;
        if (!m_note.isEmpty() && noteW > 0) {
            p.setFont(plain);
            p.setPen(kFooterNote);
            p.drawText(QRectF(r.left() + productW, rowTop, noteW, rowH),
                       Qt::AlignHCenter | Qt::AlignBottom, m_note);
        }
        p.setFont(plain);
        p.setPen(pdfcolour::muted);
        p.drawText(QRectF(r.right() - pageW, rowTop, pageW, rowH), Qt::AlignRight | Qt::AlignBottom,
                   m_page);
    }

    QStringList texts() const override
    {
        QStringList out{m_product};
        if (!m_note.isEmpty()) {
            out << m_note;
        }
        out << m_page;
        return out;
    }

private:
    QString m_product;
    QString m_note;
    QString m_page;
};

class CopyStampBlock final : public PdfBlock {
public:
    explicit CopyStampBlock(const QString& label)
        : m_label(pdfSafeText(label.toUpper())), m_font(spaced(pdfFont(7.5, true), 1.2))
    {
    }

    qreal heightFor(qreal, QPaintDevice* device) const override
    {
        // 5 of space above the box, then one line of text with 2.5 above and below it. The box in
        // paint has the same height, fm.height() + 5.
        return 5 + 2.5 + metricsFor(m_font, device).height() + 2.5;
    }

    void paint(QPainter& p, const QRectF& r) const override
    {
        const QFontMetricsF fm = metricsFor(m_font, p.device());
        const qreal textW = naturalWidth(m_font, p.device(), m_label);
        // The box follows its text, with 6 points on either side: 40 points of text give a box of
        // 52, whatever width the block was given.
        const QRectF box(r.left(), r.top() + 5, textW + 12, fm.height() + 5);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pdfcolour::muted, 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 2, 2);
        p.restore();
        // One point wider than the text, so rounding does not make it wrap.
        drawWrapped(p, m_font, pdfcolour::slate, box.left() + 6, box.top() + 2.5, textW + 1,
                    m_label);
    }

    QStringList texts() const override { return {m_label}; }

private:
    QString m_label;
    QFont m_font;
};

class PartyBlock final : public PdfBlock {
public:
    PartyBlock(const QString& label, const QStringList& lines, const QString& name)
    {
        m_lines << ChromeLine{pdfSafeText(label.toUpper()), spaced(pdfFont(7, true), 1.0),
                              pdfcolour::muted};
        // Added even when the name is empty; wrappedHeight then still gives it one line. Blank
        // detail lines, in contrast, are left out.
        m_lines << ChromeLine{pdfSafeText(name), pdfFont(11, true), pdfcolour::ink, 2};
        for (const QString& line : lines) {
            if (!line.trimmed().isEmpty()) {
                m_lines << ChromeLine{pdfSafeText(line), pdfFont(8.5), pdfcolour::muted};
            }
        }
    }

    qreal heightFor(qreal width, QPaintDevice* device) const override
    {
        // 12 of space above the box and 8 of padding inside it at top and bottom; the text loses
        // 10 on each side, which is the 20 taken from the width.
        return 12 + 8 + linesHeight(m_lines, device, qMax<qreal>(1, width - 20)) + 8;
    }

    void paint(QPainter& p, const QRectF& r) const override
    {
        // Inset by 0.25, half of the 0.5 pen, so the outline stays within the block's own area.
        const QRectF box(r.left() + 0.25, r.top() + 12 + 0.25, r.width() - 0.5,
                         r.height() - 12 - 0.5);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pdfcolour::rule, 0.5));
        p.setBrush(pdfcolour::shade);
        p.drawRoundedRect(box, 3, 3);
        p.restore();
        drawLines(p, m_lines, r.left() + 10, r.top() + 12 + 8, qMax<qreal>(1, r.width() - 20));
    }

    QStringList texts() const override { return lineTexts(m_lines); }

private:
    QList<ChromeLine> m_lines;
};

// A column of a business_locations row as text: missing, null and "null" are empty.
QString columnText(const DbRow& row, const QString& column)
{
    // A column the row does not have comes back as an invalid QVariant and so reads as empty, not
    // as an error.
    const QVariant v = row.value(column);
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    const QString text = v.toString().trimmed();
    // Only this exact lower-case word counts as empty; "NULL" or "Null" would be kept as text.
    return text == QLatin1String("null") ? QString() : text;
}

// Reads an id stored as an integer, a text or a real number. 0 stands for no id: the key is
// missing, the value is of another type, or the text is not a whole number, for which toLongLong
// answers 0. So " 12 " gives 12 and "12a" gives 0.
qint64 preferenceId(const QString& key)
{
    const std::optional<PreferenceValue> v = platform::preferences().value(key);
    if (!v) {
        return 0;
    }
    if (const auto* i = std::get_if<qint64>(&*v)) {
        return *i;
    }
    if (const auto* s = std::get_if<QString>(&*v)) {
        return s->trimmed().toLongLong();
    }
    if (const auto* d = std::get_if<double>(&*v)) {
        return qint64(*d);
    }
    return 0;
}

QString joinNonEmpty(const QStringList& parts, const QString& separator)
{
    // Leaving out the empty parts avoids doubled separators: "A", "" and "B" give "A, B".
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty()) {
            kept << p;
        }
    }
    return kept.join(separator);
}

// Counted from the bases Qt leaves to applications, so these do not meet its own object types and
// properties. The same numbers must be used when a block is inserted and when it is looked up.
constexpr int kPdfBlockObject = QTextFormat::UserObject + 27;
constexpr int kPdfBlockIndex = QTextFormat::UserProperty + 27;
constexpr int kPdfBlockWidth = QTextFormat::UserProperty + 28;

// Measures and paints the chrome blocks placed in one document.
class PdfBlockObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    // Called by the document's layout. The width is the one stored when the block was inserted;
    // the height is measured for the layout's paint device, so that device should be set before
    // the document is laid out.
    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override
    {
        const PdfBlock* block = blockFor(format);
        const qreal width = format.doubleProperty(kPdfBlockWidth);
        if (!block) {
            return QSizeF(width, 0);
        }
        return QSizeF(width, block->heightFor(width, doc->documentLayout()->paintDevice()));
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat& format) override
    {
        if (const PdfBlock* block = blockFor(format)) {
            // Blocks change the pen and font without putting them back, so the painter's state is
            // kept here for the text that follows.
            painter->save();
            block->paint(*painter, rect);
            painter->restore();
        }
    }

    // The list only grows, so an index written into a format stays right for as long as this
    // handler lives.
    int add(std::shared_ptr<const PdfBlock> block)
    {
        m_blocks.push_back(std::move(block));
        return int(m_blocks.size()) - 1;
    }

private:
    const PdfBlock* blockFor(const QTextFormat& format) const
    {
        const int i = format.intProperty(kPdfBlockIndex);
        // An index this handler does not hold gives no block; such an object takes no height and
        // draws nothing.
        return i >= 0 && i < int(m_blocks.size()) ? m_blocks[size_t(i)].get() : nullptr;
    }

    std::vector<std::shared_ptr<const PdfBlock>> m_blocks;
};

} // namespace

void pdfInsertBlock(QTextCursor& cursor, std::shared_ptr<const PdfBlock> block, qreal width)
{
    QTextDocument* doc = cursor.document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // One handler serves the whole document. It is looked up in the layout first, because a second
    // one would start with an empty list and the indexes of blocks already inserted would no
    // longer fit.
    auto* objects = dynamic_cast<PdfBlockObjects*>(layout->handlerForObject(kPdfBlockObject));
    if (!objects) {
        // The document is its parent and deletes it, and with it go the handler's shares of the
        // blocks.
        objects = new PdfBlockObjects(doc);
        layout->registerHandler(kPdfBlockObject, objects);
    }
    QTextCharFormat format;
    format.setObjectType(kPdfBlockObject);
    format.setProperty(kPdfBlockIndex, objects->add(std::move(block)));
    format.setProperty(kPdfBlockWidth, width);
    // Qt hands this character to the handler registered for the format's object type, so the block
    // sits in the text like one large letter.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

// ---- letter spacing ------------------------------------------------------------------------

QList<QTextLayout::FormatRange> pdfSpacedRanges(const QString& text, int start,
                                                const QTextCharFormat& format, const QFont& font,
                                                qreal spacing, QPaintDevice* device)
{
    // Turns an absolute spacing into a percentage of each character's advance: 1.5 on a character
    // 6 wide gives 100 * 7.5 / 6 = 125 percent. The percentage depends on the advance, which is
    // why every character gets a range of its own.
    const QFontMetricsF fm = metricsFor(font, device);
    QList<QTextLayout::FormatRange> out;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is measured and formatted as one character; splitting it would give two
        // halves that cannot be drawn. A lone surrogate counts as one unit.
        const qsizetype units =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const qreal advance = fm.horizontalAdvance(text.mid(i, units));
        QTextCharFormat f = format;
        // A character without width, such as a combining mark, would mean dividing by zero; it
        // keeps the given format.
        if (advance > 0 && spacing != 0) {
            QFont wider = font;
            wider.setLetterSpacing(QFont::PercentageSpacing, 100 * (advance + spacing) / advance);
            f.setFont(wider);
        }
        // `start` moves the range to its place in the layout when `text` is only a piece of the
        // layout's text.
        out << QTextLayout::FormatRange{start + int(i), int(units), f};
        i += units;
    }
    return out;
}

// ---- theme ---------------------------------------------------------------------------------

QFont PdfTheme::font(qreal points, bool bold, bool italic) const
{
    QFont f(family);
    if (!fallbacks.isEmpty()) {
        // A character the family lacks is drawn with the next family that has it.
        f.setFamilies(QStringList{family} + fallbacks);
    }
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    // No ligatures: a PDF's text must copy and search as typed ("fi", not U+FB01).
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QStringList pdfCachedThemeNames()
{
    // Lists only families built with success, oldest first; PT Sans is not among them.
    return fontState().otherOrder;
}

QCoro::Task<std::optional<PdfTheme>> pdfTheme(QString font)
{
    // Answers none only when PT Sans itself cannot be loaded. An unknown name or another family
    // that fails still gets the PT Sans theme.
    PdfFontState& state = fontState();
    if (!state.loaded) {
        // The faces are read and registered in one go on this thread, so callers never overlap
        // a load; a failure leaves nothing behind and the next call tries again.
        const QString error = loadPtSans();
        if (!error.isEmpty()) {
            qDebug().noquote()
                << QStringLiteral("[PDF_CHROME] font load failed, falling back to Helvetica: ") +
                       error;
            co_return std::nullopt;
        }
    }
    std::optional<PdfTheme> theme;
    if (font != QLatin1String("pt_sans")) {
        theme = otherTheme(font);
    }
    if (!theme) {
        theme = fontState().loaded->theme;
    }
    co_return theme;
}

QFont pdfFont(qreal points, bool bold, bool italic)
{
    // Uses PT Sans once it is loaded, whichever family pdfTheme was last asked for. Before that,
    // or after a failed load, the font is asked for by the name Helvetica.
    if (fontState().loaded) {
        return fontState().loaded->theme.font(points, bold, italic);
    }
    PdfTheme helvetica;
    helvetica.family = QStringLiteral("Helvetica");
    return helvetica.font(points, bold, italic);
}

void pdfSetCoverageForTest(std::optional<QSet<uint>> coverage)
{
    // Sets the outer optional even when `coverage` is empty, so passing none means "no coverage"
    // and does not lift the override. The reset hook in fontState() lifts it.
    fontState().coverageOverride = std::move(coverage);
}

// Walks the font file from its table directory to the cmap table, then to a format 4 subtable and
// its segments. A font without such a subtable gives an empty set and no error.
QSet<uint> pdfTtfCoverage(const QByteArray& font)
{
    QString error;
    // All numbers in the file are read through here. The first read past the end sets `error`, and
    // from then on every read gives 0, so the code below can finish its step and check `error`
    // afterwards.
    auto u16 = [&](qsizetype off) -> quint32 {
        if (!error.isEmpty()) {
            return 0;
        }
        if (off < 0 || off + 2 > font.size()) {
            error = QStringLiteral("read of 2 bytes at %1 past the end (%2 bytes)")
                        .arg(off)
                        .arg(font.size());
            return 0;
        }
        // Font files store the high byte first: bytes 0x01 and 0x02 give 0x0102. The casts to
        // quint8 keep a byte above 127 from turning negative.
        return (quint32(quint8(font[off])) << 8) | quint8(font[off + 1]);
    };
    auto u32 = [&](qsizetype off) -> quint32 { return (u16(off) << 16) | u16(off + 2); };

    QSet<uint> out;
    // The table count is at byte 4. The records begin after a header of 12 bytes and take 16 each:
    // tag, checksum, offset and length, so the offset is 8 bytes into a record.
    const quint32 tables = u16(4);
    qsizetype cmap = -1;
    for (quint32 i = 0; error.isEmpty() && i < tables; ++i) {
        const qsizetype rec = 12 + qsizetype(i) * 16;
        if (rec + 4 > font.size()) {
            u16(rec + 2); // sets the error
            break;
        }
        if (font.mid(rec, 4) == "cmap") {
            cmap = u32(rec + 8);
            break;
        }
    }
    qsizetype sub = -1;
    if (error.isEmpty() && cmap >= 0) {
        const quint32 records = u16(cmap + 2);
        for (quint32 i = 0; error.isEmpty() && i < records; ++i) {
            const qsizetype rec = cmap + 4 + qsizetype(i) * 8;
            const quint32 platformId = u16(rec);
            const quint32 encoding = u16(rec + 2);
            // Subtable offsets count from the start of the cmap table, not of the file.
            const qsizetype offset = cmap + u32(rec + 4);
            // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 is the basic plane
            // and 10 all of Unicode. The first of these in format 4 is taken, and subtables in
            // other formats are passed over.
            const bool qualifies =
                platformId == 0 || (platformId == 3 && (encoding == 1 || encoding == 10));
            if (error.isEmpty() && qualifies && u16(offset) == 4) {
                sub = offset;
                break;
            }
        }
    }
    if (error.isEmpty() && sub >= 0) {
        // Format 4 stores twice the number of segments. The end codes begin at byte 14, and two
        // bytes of padding part them from the start codes, hence 16 + segX2. With 3 segments segX2
        // is 6: the ends are at 14, 16 and 18, the starts at 22, 24 and 26.
        const quint32 segX2 = u16(sub + 6);
        const quint32 segs = segX2 / 2;
        for (quint32 s = 0; error.isEmpty() && s < segs; ++s) {
            const quint32 end = u16(sub + 14 + qsizetype(s) * 2);
            const quint32 start = u16(sub + 16 + segX2 + qsizetype(s) * 2);
            // A start of 0xFFFF marks the closing segment that the format requires; it stands for
            // no character.
            if (!error.isEmpty() || start == 0xFFFF) {
                continue;
            }
            // The whole range counts as covered, without looking up the glyph of each character. A
            // segment whose end lies before its start adds nothing.
            for (quint32 cp = start; cp <= end && cp < 0xFFFF; ++cp) {
                out.insert(cp);
            }
        }
    }
    // What was gathered before the error is dropped, since a partial set would make pdfSafeText
    // replace characters the font does have.
    if (!error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[PDF_CHROME] cmap parse failed: ") + error;
        return {};
    }
    return out;
}

QString pdfSafeText(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    bool plain = true;
    for (QChar c : text) {
        // Printable ASCII is returned as it came, without asking the coverage. A line break or tab
        // takes the longer way below, where both are kept.
        if (c.unicode() < 32 || c.unicode() > 126) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return text;
    }

    QString spaced;
    spaced.reserve(text.size());
    for (QChar c : text) {
        const auto it = oddSpaces().constFind(c.unicode());
        if (it != oddSpaces().cend()) {
            spaced += *it;
        } else {
            spaced += c;
        }
    }

    const QSet<uint>* coverage = activeCoverage();
    // An empty set counts as no coverage; otherwise each character beyond line breaks and tabs
    // would be replaced.
    const bool useCoverage = coverage && !coverage->isEmpty();
    QString out;
    out.reserve(spaced.size());
    for (qsizetype i = 0; i < spaced.size(); ++i) {
        uint cp = spaced[i].unicode();
        qsizetype units = 1;
        // A pair is looked up by its full code point and copied as two units. A lone surrogate is
        // judged by its own value.
        if (spaced[i].isHighSurrogate() && i + 1 < spaced.size() &&
            spaced[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(spaced[i], spaced[i + 1]);
            units = 2;
        }
        // Line feed and tab are kept whatever the font covers, as they shape the text and need no
        // glyph.
        bool keep = cp == 10 || cp == 9;
        if (!keep) {
            // Without a coverage only Latin-1 is kept: U+00E9 stays, while U+20AC is not in the
            // look-alike table either and becomes "?".
            keep = useCoverage ? coverage->contains(cp) : cp <= 255;
        }
        if (keep) {
            out += spaced.mid(i, units);
        } else {
            out += lookAlikes().value(cp, QStringLiteral("?"));
        }
        // Steps over the second half of a pair; the loop itself adds the other 1.
        i += units - 1;
    }
    return out;
}

// ---- business details ----------------------------------------------------------------------

QCoro::Task<PdfBusiness> PdfBusiness::load()
{
    // An id that is missing from the preferences is 0 and is looked up like any other.
    const qint64 location = preferenceId(QStringLiteral("location_id"));
    const qint64 business = preferenceId(QStringLiteral("bid"));
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT * FROM business_locations WHERE id = ? AND business_id = ? LIMIT 1");
    const QVariantList args{location, business};
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    // Neither a failed lookup nor a missing row is passed on as an error: the caller gets a
    // PdfBusiness with its default values and can still make the PDF. The letterhead has a text of
    // its own for an empty name.
    if (r.failed || !r.error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[PDF_CHROME] business lookup failed: ") + r.error;
        co_return PdfBusiness{};
    }
    if (r.value.isEmpty()) {
        co_return PdfBusiness{};
    }
    const DbRow& row = r.value.first();
    // Holds a reference into `r`, so it may be used only while the result is alive, as it is down
    // to the end of this function.
    auto col = [&row](const char* name) { return columnText(row, QString::fromLatin1(name)); };
    PdfBusiness b;
    b.name = col("name");
    b.addressLine =
        joinNonEmpty({col("landmark"), col("city"), col("state"), col("zip_code"), col("country")},
                     QStringLiteral(", "));
    b.contactLine = joinNonEmpty({col("mobile"), col("alternate_number"), col("email")},
                                 QStringLiteral("  |  "));
    const QString taxName = col("tax_name");
    // The label is set even when there is no tax number; the letterhead leaves the line out in
    // that case. A tax name "VAT" gives "VAT No.".
    b.taxLabel = taxName.isEmpty() ? QStringLiteral("Tax No.") : taxName + QStringLiteral(" No.");
    b.taxNumber = col("tax_number");
    b.website = col("website");
    co_return b;
}

// ---- blocks --------------------------------------------------------------------------------

std::unique_ptr<PdfBlock> pdfLetterhead(const PdfBusiness& business, const QString& kind,
                                        const QString& title, const PdfLetterheadOptions& options)
{
    return std::make_unique<LetterheadBlock>(business, kind, title, options);
}

std::unique_ptr<PdfBlock> pdfFooter(const PdfPageContext& page, const QString& note)
{
    return std::make_unique<FooterBlock>(page, note);
}

std::unique_ptr<PdfBlock> pdfCopyStamp(const QString& label)
{
    return std::make_unique<CopyStampBlock>(label);
}

std::unique_ptr<PdfBlock> pdfPartyBlock(const QString& label, const QStringList& lines,
                                        const QString& name)
{
    return std::make_unique<PartyBlock>(label, lines, name);
}

#include "pdf_chrome.moc"
