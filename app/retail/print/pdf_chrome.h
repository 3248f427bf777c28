#pragma once

// The chrome every document PDF shares: the page theme and its fonts, the text filter that keeps
// every character drawable, the business details, and the letterhead, footer, copy stamp and
// party block. Builders await pdfTheme() before laying out a page, then draw every text through
// pdfSafeText().
//
// Geometry is in PDF points: builders paint on a QPdfWriter set to 72 dots per inch, so one
// painter unit is one point.

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;
class QTextCursor;
class QPaintDevice;
class QRectF;

// The palette document PDFs share.
namespace pdfcolour {
inline const QColor accent{0x2C, 0x3A, 0xA8};
inline const QColor ink{0x14, 0x1A, 0x2E};
inline const QColor muted{0x6B, 0x74, 0x90};
inline const QColor slate{0x3A, 0x42, 0x58};
inline const QColor rule{0xDF, 0xE3, 0xEF};  // rules, grids, the party block's border
inline const QColor shade{0xF4, 0xF6, 0xFB}; // shaded fills
} // namespace pdfcolour

// The secure web address of the product's site (a build setting); the footer links to it.
extern const char* const kProductUrl;

// The fonts a document is drawn with: one family with its four faces, and the families a
// character the first lacks is drawn with instead.
struct PdfTheme {
    QString name = QStringLiteral("pt_sans"); // the name it was asked for by
    QString family;                           // the registered family of its faces
    QStringList fallbacks;                    // PT Sans for every family but PT Sans

    // The theme's face at `points`, bold and/or italic.
    QFont font(qreal points, bool bold = false, bool italic = false) const;
};

// The theme of the named family: "pt_sans" (the default), "product_sans", "helvetica", "times"
// or "courier", names compared exactly; any other name gives PT Sans. Helvetica, Times and
// Courier are drawn with the metric-compatible Liberation Sans, Serif and Mono, embedded like
// every font; each family falls back to PT Sans Regular. A family that cannot be built gives PT
// Sans (and is tried again next time); none when PT Sans itself cannot be loaded (the writer's
// Helvetica is used then). PT Sans and each other family are loaded once per process.
QCoro::Task<std::optional<PdfTheme>> pdfTheme(QString font = QStringLiteral("pt_sans"));

// The names of the other families built and kept so far, in the order they were first built.
QStringList pdfCachedThemeNames();

// The font chrome blocks draw with: the loaded theme's face, else Helvetica.
QFont pdfFont(qreal points, bool bold = false, bool italic = false);

// `text` made drawable by the loaded font: odd spaces normalised, invisible marks removed, and
// each character the font lacks replaced by an ASCII look-alike or "?". Line feeds and tabs stay.
QString pdfSafeText(const QString& text);

// The code points the cmap (format 4) of a TrueType or OpenType file lists; empty when it has
// none or cannot be read.
QSet<uint> pdfTtfCoverage(const QByteArray& font);

// Lets tests put a coverage in place (none: no font loaded yet).
void pdfSetCoverageForTest(std::optional<QSet<uint>> coverage);

// The business details documents show, from the till's business_locations row.
struct PdfBusiness {
    QString name;
    QString addressLine;
    QString contactLine;
    QString taxLabel;
    QString taxNumber;
    QString website;

    bool isEmpty() const
    {
        return name.isEmpty() && addressLine.isEmpty() && contactLine.isEmpty();
    }

    // Never fails: no row, or any failure, gives the empty business.
    static QCoro::Task<PdfBusiness> load();
};

// A block of chrome: measured for a width, then painted into a rectangle of that width.
class PdfBlock {
public:
    virtual ~PdfBlock() = default;
    virtual qreal heightFor(qreal width, QPaintDevice* device) const = 0;
    virtual void paint(QPainter& painter, const QRectF& rect) const = 0;
    // The texts the block shows, in drawing order, as drawn.
    virtual QStringList texts() const = 0;
};

struct PdfLetterheadOptions {
    QString subtitle;
    QString reference;
};

// The business at the left ("Your business" without a name), the document kind in capitals at
// the right, a rule, then the title and the subtitle.
std::unique_ptr<PdfBlock> pdfLetterhead(const PdfBusiness& business, const QString& kind,
                                        const QString& title,
                                        const PdfLetterheadOptions& options = {});

// Where the footer of one page goes.
struct PdfPageContext {
    int pageNumber = 1; // from 1
    int pageCount = 1;
};

// The footer of one page: a rule, the linked product line, the note, "Page N of M".
std::unique_ptr<PdfBlock> pdfFooter(const PdfPageContext& page, const QString& note = {});

// A small boxed label (a reprint's copy name) in capitals.
std::unique_ptr<PdfBlock> pdfCopyStamp(const QString& label);

// The shaded box of the other party: the label in capitals, the name, each non-blank line.
std::unique_ptr<PdfBlock> pdfPartyBlock(const QString& label, const QStringList& lines,
                                        const QString& name);

// Qt scales an absolute letter spacing by the device's resolution over 96 dpi, rounded down, so
// at the 72 dpi of our PDFs it is lost. These ranges give each character of `text` (placed at
// `start` of a layout's text) a percentage spacing that widens its own advance by `spacing`
// points, in `format` with `font` (itself without letter spacing).
QList<QTextLayout::FormatRange> pdfSpacedRanges(const QString& text, int start,
                                                const QTextCharFormat& format, const QFont& font,
                                                qreal spacing, QPaintDevice* device);

// Puts `block` into a text document at the cursor as one object `width` wide, so it flows with
// the document's pages.
void pdfInsertBlock(QTextCursor& cursor, std::shared_ptr<const PdfBlock> block, qreal width);
