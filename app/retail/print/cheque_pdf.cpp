/*
 * Turns a payment run's JSON into a PDF with one page per cheque, either a single cheque at its
 * own size or a letter sheet with the cheque in one third and remittance stubs in the other two.
 * Entries are read, checked and fitted first, and one bad cheque ends the whole build with an
 * error and no bytes. Fitting stores text sizes and the filled words in each cheque, and the
 * painters draw with those, so both stages must use the same widths. Layout is kept in millimetres
 * and converted to points when drawn. The alignment sample feeds made-up data through this same
 * path.
 */
#include "retail/print/cheque_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/retail_fmt.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QLocale>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <memory>

using chequepdf::kPointsPerMm;

namespace {

// The sheet and section sizes are held twice, in points for clipping and the stub, in millimetres
// for the face and ruler. 215.9 mm is 612 pt and 88.9 mm is 252 pt, so a change to one form needs
// the same change to the other.
constexpr double kSheetW = 612;
constexpr double kSectionH = 252;
constexpr double kSectionWMm = 215.9;
constexpr double kSectionHMm = 88.9;
const QColor kOutline{0x42, 0xA5, 0xF5};
const QColor kOutlineLabel{0x1E, 0x88, 0xE5};

double pt(double mm)
{
    return mm * kPointsPerMm;
}

// Text is measured before any page is drawn (a cheque that does not fit stops the run), on a
// device of the PDF's 72 dpi.
QPaintDevice* measureDevice()
{
    // Built on first use and shared by every later measurement; one pixel is enough because only
    // its resolution matters, never its contents.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(72 / 0.0254));
        image.setDotsPerMeterY(qRound(72 / 0.0254));
        return image;
    }();
    return &device;
}

double advance(const QString& text, const QFont& font)
{
    return QFontMetricsF(font, measureDevice()).horizontalAdvance(text);
}

// A line is a quarter taller than its font size, so 8 pt text steps by 10 pt. boxTextSize divides
// by the same 1.25, and changing one alone would make text overrun its box.
double lineHeight(double size)
{
    return size * 1.25;
}

// Greedy lines at spaces; a word wider than the width takes a line of its own.
QStringList wrap(const QString& text, const QFont& font, std::optional<double> width)
{
    // Without a width the text comes back untouched, including leading or repeated spaces; the
    // splitting below would collapse them.
    if (!width) {
        return {text};
    }
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The check for an empty line keeps a too-wide first word from pushing out a blank line
        // ahead of itself.
        if (!line.isEmpty() && advance(candidate, font) > *width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    // Empty text still gives one empty line, so callers can count on at least one entry.
    if (!line.isEmpty() || lines.isEmpty()) {
        lines << line;
    }
    return lines;
}

// One piece of text and how to set it, used by draw. With no width there is no wrapping and no
// clipping; a maxLines of zero or less lifts the line limit.
struct Text {
    Text(QString text, double size, bool bold = false, QColor colour = pdfcolour::ink,
         int maxLines = 1, std::optional<double> width = std::nullopt, bool right = false,
         double spacing = 0)
        : text(std::move(text)), size(size), bold(bold), colour(std::move(colour)),
          maxLines(maxLines), width(width), right(right), spacing(spacing)
    {
    }
    QString text;
    double size;
    bool bold;
    QColor colour;
    int maxLines;
    std::optional<double> width; // points; none: one line as long as it needs
    bool right;                  // right-aligned: in the width, or ending at x without one
    double spacing;              // points after every character
};

// Wrapping alone does not prove a fit, because an overlong word is given a line of its own. Both
// the line count and the width of each line are therefore checked, with 0.01 pt of slack for
// rounding.
bool fits(const QString& text, double size, bool bold, double width, int maxLines)
{
    const QFont font = pdfFont(size, bold);
    const QStringList lines = wrap(text, font, width);
    if (lines.size() > maxLines) {
        return false;
    }
    return std::all_of(lines.begin(), lines.end(),
                       [&](const QString& l) { return advance(l, font) <= width + 0.01; });
}

// The largest size from `base` down to 4 pt at which the text fits whole, in quarter points.
std::optional<double> fitSize(const QString& text, bool bold, double base, double width,
                              int maxLines)
{
    // Nothing to fit, so an empty payee or amount in words passes at the full size rather than
    // failing the cheque.
    if (text.isEmpty()) {
        return base;
    }
    // The small tolerance keeps the minimum size itself in the loop despite floating-point error.
    for (double s = base; s >= chequepdf::kMinTextSize - 1e-9; s -= 0.25) {
        if (fits(text, s, bold, width, maxLines)) {
            return s;
        }
    }
    // Quarter steps can miss the minimum: from 7.1 pt they reach 4.1 and then drop below 4. This
    // last try covers that, and also a base that starts below the minimum, which is then raised to
    // it.
    if (fits(text, chequepdf::kMinTextSize, bold, width, maxLines)) {
        return chequepdf::kMinTextSize;
    }
    return std::nullopt;
}

// Draws a text with its top-left corner (top-right when right-aligned without a width) at x, y;
// lines beyond the limit are dropped and anything wider than the width is cut at its edge.
double draw(QPainter& p, double x, double y, const Text& t)
{
    if (t.text.isEmpty()) {
        return 0;
    }
    // The text is made safe before it is wrapped. fitCheque measures the same converted form, so
    // the lines checked there are the lines drawn here.
    const QString safe = pdfSafeText(t.text);
    const QFont font = pdfFont(t.size, t.bold);
    p.setFont(font);
    p.setPen(t.colour);
    const double lh = lineHeight(t.size);
    QStringList lines = wrap(safe, font, t.width);
    if (t.maxLines > 0 && lines.size() > t.maxLines) {
        lines = lines.mid(0, t.maxLines);
    }
    const QFontMetricsF fm(font, p.device());
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Spaced text is placed one character at a time, so its width is the plain width plus one
        // gap per character. The gap after the last character counts too, so right-aligned spaced
        // text ends one gap short of the edge.
        const double w = t.spacing > 0 ? advance(line, font) + t.spacing * line.size()
                                       : fm.horizontalAdvance(line);
        double left = x;
        if (t.right) {
            // With a width, x is the left edge of the slot and the text is pushed to its far side;
            // without one, x is itself the right edge.
            left = t.width ? x + *t.width - w : x - w;
        }
        const double top = y + i * lh;
        // Centres the font's own height within the 1.25 line and then goes down to the baseline,
        // which is where drawText expects its point.
        const double baseline = top + (lh - fm.height()) / 2 + fm.ascent();
        p.save();
        if (t.width) {
            // Intersecting keeps any clip already set, such as the sheet section's. The extra
            // point above and below leaves room for tall letters and descenders, so only the sides
            // cut closely.
            p.setClipRect(QRectF(x, top - 1, *t.width, lh + 2), Qt::IntersectClip);
        }
        if (t.spacing > 0) {
            double cx = left;
            for (const QChar c : line) {
                p.drawText(QPointF(cx, baseline), QString(c));
                cx += advance(QString(c), font) + t.spacing;
            }
        } else {
            p.drawText(QPointF(left, baseline), line);
        }
        p.restore();
    }
    return lines.size() * lh;
}

// Measures the converted text, as draw will set it, so frames and centred numbers match what is
// printed.
double textWidth(const QString& text, double size, bool bold)
{
    return advance(pdfSafeText(text), pdfFont(size, bold));
}

// Fills a rectangle whose top-left corner is x, y. A small length with a large thickness gives a
// vertical stroke, which is how the ruler's top ticks are made.
void rule(QPainter& p, double x, double y, double length, double thickness,
          const QColor& colour = pdfcolour::rule)
{
    p.fillRect(QRectF(x, y, length, thickness), colour);
}

// ---- the payload ---------------------------------------------------------------------------

QString textOf(const QJsonValue& v)
{
    // Anything that is not a string, number or boolean, such as a missing key, an object or an
    // array, stays empty.
    QString t;
    if (v.isString()) {
        t = v.toString().trimmed();
    } else if (v.isDouble()) {
        // Fifteen significant digits print a whole number without a decimal tail, so a cheque
        // number sent as 1042.0 reads 1042.
        t = QString::number(v.toDouble(), 'g', 15);
    } else if (v.isBool()) {
        t = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // A string holding the word null counts as no value, so it cannot end up printed as a payee or
    // reference.
    return t == QLatin1String("null") ? QString() : t;
}

std::optional<double> numberOf(const QJsonValue& v)
{
    bool ok = false;
    const double n = v.isDouble() ? (ok = true, v.toDouble()) : textOf(v).toDouble(&ok);
    if (!ok || !std::isfinite(n)) {
        return std::nullopt;
    }
    return n;
}

struct Bill {
    QString ref;
    QString date;
    double amount = 0;
};

// One cheque as read from the payload. The sizes and filledWords below are placeholders until
// fitCheque sets them, so it has to run before a cheque is drawn.
struct Cheque {
    QString number;
    QString date;
    QString payee;
    QStringList address; // the first three entries, empty ones left out
    double amount = 0;
    QString words;
    QList<Bill> bills;
    // Fitted at validation, so the page draws what was checked.
    double payeeSize = 12;
    double wordsSize = 10;
    QString filledWords;
};

// The payment run the cheques belong to. Its reference appears on the stubs and in the default
// memo, and its date stands in for a cheque that has none.
struct Run {
    QString ref;
    QString date;
};

// Everything one page needs, copied into its painter.
struct Page {
    Cheque cheque;
    Run run;
    QString memo;
    QString business;
    ChequeSetup setup;
    ChequeStock stock = ChequeStock::top;
    bool outlines = false;
    bool ruler = false;
};

// Names a cheque in error messages, so one without a number can still be reported.
QString numberLabel(const Cheque& c)
{
    return c.number.isEmpty() ? QStringLiteral("(no number)") : c.number;
}

// ---- the alignment aids --------------------------------------------------------------------

void _outlines(QPainter& p, const ChequeBoxes& boxes, double dxMm = 0, double dyMm = 0)
{
    for (const auto& [key, box] : boxes) {
        // The offsets are for the single cheque, whose painter is not shifted. On a sheet the
        // origin already includes the nudges, so they stay zero there to avoid applying them
        // twice.
        const QRectF r(pt(box.x + dxMm), pt(box.y + dyMm), pt(box.w), pt(box.h));
        p.save();
        p.setPen(QPen(kOutline, 0.4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        p.setClipRect(r, Qt::IntersectClip);
        const double lh = lineHeight(4.5);
        // The field's name sits one small line up from the bottom edge, away from the field's
        // text, which starts at the top. The clip set above keeps it inside a narrow or low box.
        draw(p, r.left() + 0.5, r.bottom() - lh,
             Text{chequeFieldLabel(key), 4.5, false, kOutlineLabel, 1, r.width() - 0.5});
        p.restore();
    }
}

void _ruler(QPainter& p, double widthMm, double heightMm, double left, double top)
{
    // Ticks fall every 5 mm, long and numbered every 10, with no number at zero where the two
    // scales meet. A width of 215.9 mm ends with a tick at 215.
    for (int mm = 0; mm <= widthMm + 1e-9; mm += 5) {
        const bool ten = mm % 10 == 0;
        const double x = left + pt(mm);
        // Shifted back by half its 0.4 pt thickness, so the middle of the tick marks the exact
        // millimetre.
        rule(p, x - 0.2, top, 0.4, pt(ten ? 3 : 1.5));
        if (ten && mm != 0) {
            const QString n = QString::number(mm);
            draw(p, x - textWidth(n, 5, false) / 2, top + pt(3),
                 Text{n, 5, false, pdfcolour::muted});
        }
    }
    for (int mm = 0; mm <= heightMm + 1e-9; mm += 5) {
        const bool ten = mm % 10 == 0;
        const double y = top + pt(mm);
        rule(p, left, y - 0.2, pt(ten ? 3 : 1.5), 0.4);
        if (ten && mm != 0) {
            // The leading space keeps the digits clear of the tick; it survives because text
            // without a width is not split into words.
            draw(p, left + pt(3), y - lineHeight(5) / 2,
                 Text{QStringLiteral(" ") + QString::number(mm), 5, false, pdfcolour::muted});
        }
    }
}

// ---- the voucher cheque --------------------------------------------------------------------

// The amount in its frame, the frame's right edge at `right`.
void amountFrame(QPainter& p, double right, double top, const QString& money, double size,
                 bool framed)
{
    // The 12 pt are 6 of padding on each side, matching the 6 used when the figures are drawn; the
    // height likewise holds 3 pt above and below. The frame grows leftwards with the amount while
    // its right edge stays put.
    const double w = textWidth(money, size, true) + 12;
    const double h = lineHeight(size) + 6;
    if (framed) {
        p.save();
        p.setPen(QPen(pdfcolour::rule, 1));
        p.setBrush(Qt::NoBrush);
        // Moved in by half the pen's width, so the 1 pt stroke stays wholly inside the frame's
        // size.
        p.drawRect(QRectF(right - w + 0.5, top + 0.5, w - 1, h - 1));
        p.restore();
    }
    // Placed the same with or without the frame, so figures land alike on plain and preprinted
    // stock.
    draw(p, right - 6, top + 3, Text{money, size, true, pdfcolour::ink, 1, std::nullopt, true});
}

void payToLabel(QPainter& p, double x, double y)
{
    draw(p, x, y, Text{QStringLiteral("PAY TO THE"), 6, false, pdfcolour::muted});
    draw(p, x, y + lineHeight(6), Text{QStringLiteral("ORDER OF"), 6, false, pdfcolour::muted});
}

// Shared by both voucher faces at fixed places, since the company name and cheque number have no
// box in the layout. Preprinted stock gets neither.
void headerOfFace(QPainter& p, const Page& pg)
{
    const bool plain = !pg.setup.preprinted;
    if (plain && pg.setup.companyName) {
        draw(p, pt(18), pt(8), Text{pg.business, 10, true});
    }
    if (plain && !pg.cheque.number.isEmpty()) {
        draw(p, pt(kSectionWMm - 20), pt(8),
             Text{QStringLiteral("No. ") + pg.cheque.number, 11, true, pdfcolour::ink, 1,
                  std::nullopt, true});
    }
}

// Each entry is held to one line, so a long address line is cut at the width, if there is one,
// instead of pushing the next one down.
void addressLines(QPainter& p, double x, double y, const QStringList& lines, double size,
                  const QColor& colour, std::optional<double> width)
{
    for (int i = 0; i < lines.size(); ++i) {
        draw(p, x, y + i * lineHeight(size), Text{lines[i], size, false, colour, 1, width});
    }
}

// The built-in voucher face; the painter's origin is the section's corner (nudges applied).
void _chequeFace(QPainter& p, const Page& pg)
{
    const Cheque& c = pg.cheque;
    const bool plain = !pg.setup.preprinted;
    const double right = pt(kSectionWMm - 20);
    headerOfFace(p, pg);
    draw(p, right, pt(21), Text{c.date, 11, false, pdfcolour::ink, 1, std::nullopt, true});
    if (plain) {
        payToLabel(p, pt(14), pt(33));
    }
    // The 110 mm here and the 168 mm for the words below are the widths fitCheque assumes for this
    // face; change them in both places or checked text may be cut.
    draw(p, pt(36), pt(34), Text{c.payee, c.payeeSize, true, pdfcolour::ink, 1, pt(110)});
    amountFrame(p, right, pt(32), RetailFmt::money(c.amount), 12, plain);
    draw(p, pt(18), pt(45), Text{c.filledWords, c.wordsSize, false, pdfcolour::ink, 2, pt(168)});
    const QString memo = plain ? QStringLiteral("MEMO  ") + pg.memo : pg.memo;
    if (plain) {
        rule(p, pt(18), pt(66), pt(70), 0.7);
        rule(p, right - pt(75), pt(66), pt(75), 0.7);
        draw(p, right, pt(66) + 2.7,
             Text{QStringLiteral("AUTHORISED SIGNATURE"), 7, false, pdfcolour::muted, 1,
                  std::nullopt, true});
    }
    // On plain paper the memo drops 2.7 pt to clear its line: 0.7 for the line's thickness and 2
    // of gap. With no line drawn it starts at 66 mm exactly.
    draw(p, pt(18), pt(66) + (plain ? 2.7 : 0), Text{memo, 7.5, false, pdfcolour::muted});
    addressLines(p, pt(22), pt(55), c.address, 8, pdfcolour::muted, std::nullopt);
}

// How a box's height becomes a text size: points taken off for a frame or line, the number of text
// lines that share the rest, and the size it may not exceed.
struct BoxStyle {
    double allowance;
    int lines;
    double largest;
};

BoxStyle boxStyle(const QString& key)
{
    if (key == QLatin1String("date"))
        return {0, 1, 11};
    if (key == QLatin1String("payee"))
        return {0, 1, 12};
    if (key == QLatin1String("amount"))
        return {6, 1, 12};
    if (key == QLatin1String("words"))
        return {0, 2, 10};
    if (key == QLatin1String("memo"))
        return {2.7, 1, 7.5};
    if (key == QLatin1String("signature"))
        return {2.7, 1, 7};
    return {0, 3, 8}; // address
}

// A box absent from the setup falls back to the default voucher's. That default is read without a
// check, so the key must be one it contains.
ChequeBox boxOf(const ChequeSetup& setup, const QString& key)
{
    if (setup.voucher) {
        if (const auto b = setup.voucher->value(key)) {
            return *b;
        }
    }
    return *ChequeSetup::defaultVoucher().value(key);
}

// Depends only on the box and the field, not on the text. For the payee and the words it is just
// the starting size, which fitCheque may reduce.
double sizeOf(const ChequeSetup& setup, const QString& key)
{
    const BoxStyle s = boxStyle(key);
    return chequepdf::boxTextSize(boxOf(setup, key).h, s.allowance, s.lines, s.largest);
}

// The voucher face in the setup's boxes.
void _chequeFaceBoxes(QPainter& p, const Page& pg)
{
    const Cheque& c = pg.cheque;
    const ChequeSetup& s = pg.setup;
    const bool plain = !s.preprinted;
    headerOfFace(p, pg);

    const ChequeBox date = boxOf(s, QStringLiteral("date"));
    draw(p, pt(date.x), pt(date.y),
         Text{c.date, sizeOf(s, QStringLiteral("date")), false, pdfcolour::ink, 1, pt(date.w),
              true});

    const ChequeBox payee = boxOf(s, QStringLiteral("payee"));
    if (plain) {
        // Keeps the built-in face's spacing, where a payee at 36, 34 mm has its label at 14, 33. A
        // payee dragged to 10 mm would put the label at -12, so it is held at 0.
        payToLabel(p, pt(std::clamp(payee.x - 22, 0.0, 400.0)),
                   pt(std::clamp(payee.y - 1, 0.0, 400.0)));
    }
    draw(p, pt(payee.x), pt(payee.y),
         Text{c.payee, c.payeeSize, true, pdfcolour::ink, 1, pt(payee.w)});

    const ChequeBox amount = boxOf(s, QStringLiteral("amount"));
    // The box gives the right edge, the top and, through its height, the text size. Its width does
    // not limit the frame, which follows the length of the figures.
    amountFrame(p, pt(amount.x + amount.w), pt(amount.y), RetailFmt::money(c.amount),
                sizeOf(s, QStringLiteral("amount")), plain);

    const ChequeBox words = boxOf(s, QStringLiteral("words"));
    // The size was fitted to this same box width, so the words are whole here; anything cut is
    // asterisk filler.
    draw(p, pt(words.x), pt(words.y),
         Text{c.filledWords, c.wordsSize, false, pdfcolour::ink, 2, pt(words.w)});

    const ChequeBox memoBox = boxOf(s, QStringLiteral("memo"));
    if (plain) {
        rule(p, pt(memoBox.x), pt(memoBox.y), pt(memoBox.w), 0.7);
    }
    const QString memo = plain ? QStringLiteral("MEMO  ") + pg.memo : pg.memo;
    draw(p, pt(memoBox.x), pt(memoBox.y) + (plain ? 2.7 : 0),
         Text{memo, sizeOf(s, QStringLiteral("memo")), false, pdfcolour::muted, 1, pt(memoBox.w)});

    if (plain) {
        const ChequeBox sig = boxOf(s, QStringLiteral("signature"));
        rule(p, pt(sig.x), pt(sig.y), pt(sig.w), 0.7);
        draw(p, pt(sig.x), pt(sig.y) + 2.7,
             Text{QStringLiteral("AUTHORISED SIGNATURE"), sizeOf(s, QStringLiteral("signature")),
                  false, pdfcolour::muted, 1, pt(sig.w), true});
    }

    const ChequeBox address = boxOf(s, QStringLiteral("address"));
    addressLines(p, pt(address.x), pt(address.y), c.address, sizeOf(s, QStringLiteral("address")),
                 pdfcolour::muted, pt(address.w));
}

// ---- the remittance stub -------------------------------------------------------------------

// A capitalised label over its value, in a slot `width` wide.
void _stubField(QPainter& p, double x, double y, double width, const QString& label,
                const QString& value)
{
    // Label and value are both cut at the slot's width, so a long payee cannot run into the date
    // beside it.
    draw(p, x, y, Text{label.toUpper(), 6.5, false, pdfcolour::muted, 1, width});
    draw(p, x, y + lineHeight(6.5), Text{value, 9, false, pdfcolour::ink, 1, width});
}

// The remittance advice; the painter's origin is the section's corner (nudges applied).
void _stub(QPainter& p, const Page& pg)
{
    const Cheque& c = pg.cheque;
    const double left = 20;
    const double width = kSheetW - 40;
    // A running position down the stub; each block adds its own height. The total at the end
    // ignores it and is placed from the bottom.
    double y = 14;

    // Limited to 60 percent of the width, 343.2 of 572 pt, to leave room for the right-aligned
    // heading on the same line.
    draw(p, left, y, Text{pg.business, 9, true, pdfcolour::ink, 1, width * 0.6});
    draw(p, left + width, y,
         Text{QStringLiteral("REMITTANCE ADVICE"), 7.5, false, pdfcolour::muted, 1, std::nullopt,
              true, 1});
    y += lineHeight(9) + 5;

    // The four slots take 4, 2, 2 and 2 tenths of the width and so fill it exactly; a wider slot
    // must take its share from another.
    const double unit = width / 10;
    _stubField(p, left, y, unit * 4, QStringLiteral("Payee"), c.payee);
    _stubField(p, left + unit * 4, y, unit * 2, QStringLiteral("Date"), c.date);
    _stubField(p, left + unit * 6, y, unit * 2, QStringLiteral("Cheque"),
               c.number.isEmpty() ? QStringLiteral("—") : c.number);
    _stubField(p, left + unit * 8, y, unit * 2, QStringLiteral("Run"), pg.run.ref);
    y += lineHeight(6.5) + lineHeight(9) + 6;
    rule(p, left, y, width, 0.7);
    y += 0.7 + 4;

    const double col = width / 10;
    draw(p, left, y, Text{QStringLiteral("BILL"), 6.5, false, pdfcolour::muted, 1, col * 4});
    draw(p, left + col * 4, y,
         Text{QStringLiteral("DATED"), 6.5, false, pdfcolour::muted, 1, col * 3});
    draw(p, left + col * 7, y,
         Text{QStringLiteral("PAID"), 6.5, false, pdfcolour::muted, 1, col * 3, true});
    y += lineHeight(6.5);

    // Ten rows is what the section holds: the first starts near 68 pt, each takes 12, and the
    // "more" line ends near 200, above the total's rule at 225.8. More rows or larger text would
    // have to fit in that gap.
    const int shown = std::min<int>(10, int(c.bills.size()));
    for (int i = 0; i < shown; ++i) {
        const Bill& b = c.bills[i];
        y += 2;
        draw(p, left, y,
             Text{b.ref.isEmpty() ? QStringLiteral("—") : b.ref, 8, false, pdfcolour::slate, 1,
                  col * 4});
        draw(p, left + col * 4, y, Text{b.date, 8, false, pdfcolour::slate, 1, col * 3});
        draw(p, left + col * 7, y,
             Text{RetailFmt::money(b.amount), 8, false, pdfcolour::slate, 1, col * 3, true});
        y += lineHeight(8);
    }
    if (c.bills.size() > 10) {
        y += 3;
        // With 14 bills, ten are listed and this line reads "and 4 more bill(s)".
        draw(p, left, y,
             Text{QStringLiteral("and %1 more bill(s) — the full list is on the payment run")
                      .arg(c.bills.size() - 10),
                  7, false, pdfcolour::muted, 1, width});
    }

    const double totalRow = lineHeight(10);
    const double bottom = kSectionH - 10;
    // Measured up from the section's bottom edge, so the total stays in one place however many
    // bills are listed.
    const double ruleY = bottom - totalRow - 3 - 0.7;
    rule(p, left, ruleY, width, 0.7);
    const double rowY = ruleY + 0.7 + 3;
    draw(p, left, rowY + (totalRow - lineHeight(8)) / 2,
         Text{QStringLiteral("TOTAL PAID"), 8, true});
    // This is the amount of the cheque itself, not a sum of the rows, so it also covers bills that
    // are not listed.
    draw(p, left + width, rowY,
         Text{RetailFmt::money(c.amount), 10, true, pdfcolour::ink, 1, std::nullopt, true});
}

// The two thirds the cheque leaves free, counted from 0 at the top. A single cheque has no stubs.
QList<int> _stubSlots(ChequeStock stock)
{
    switch (stock) {
    case ChequeStock::top:
        return {1, 2};
    case ChequeStock::middle:
        return {0, 2};
    case ChequeStock::bottom:
        return {0, 1};
    case ChequeStock::single:
        break;
    }
    return {};
}

void voucherSheet(QPainter& p, const Page& pg)
{
    // The stock's value doubles as the section number, so top, middle and bottom must stay 0, 1
    // and 2, in step with _stubSlots.
    const int chequeSlot = int(pg.stock);
    const auto inSection = [&](int slot, auto&& paint) {
        p.save();
        // The clip is set before the shift, so it stays on the real section while the content
        // moves. A nudge of 2 mm down moves everything about 5.7 pt, and what passes the edge is
        // cut instead of printing on the neighbour.
        p.setClipRect(QRectF(0, slot * kSectionH, kSheetW, kSectionH));
        p.translate(pt(pg.setup.nudgeX), slot * kSectionH + pt(pg.setup.nudgeY));
        paint();
        p.restore();
    };
    inSection(chequeSlot, [&] {
        if (pg.setup.voucher) {
            _chequeFaceBoxes(p, pg);
        } else {
            _chequeFace(p, pg);
        }
        // Drawn inside the shifted section, so ruler and outlines move with the fields they
        // describe. On a sheet the ruler comes with the outlines.
        if (pg.outlines) {
            _ruler(p, kSectionWMm, kSectionHMm, 0, 0);
            _outlines(p, pg.setup.voucher ? *pg.setup.voucher : ChequeSetup::defaultVoucher());
        }
    });
    for (const int slot : _stubSlots(pg.stock)) {
        inSection(slot, [&] { _stub(p, pg); });
    }
}

// ---- the single cheque ---------------------------------------------------------------------

double singlePayeeWidth(const ChequeSetup& s)
{
    // In millimetres: the field's own width if set, then that of its box, then 40. Fitting and
    // drawing both ask here, which keeps them in agreement.
    const ChequeFieldPos* payee = s.fields.find(QStringLiteral("payee"));
    if (payee && payee->w) {
        return *payee->w;
    }
    return s.singleBoxes().value(QStringLiteral("payee")).value_or(ChequeBox{0, 0, 40, 6}).w;
}

double singleWordsWidth(const ChequeSetup& s)
{
    // Follows the same fallbacks as the payee's width, and is likewise shared by fitCheque and the
    // painter.
    const ChequeFieldPos* words = s.fields.find(QStringLiteral("words"));
    if (words && words->w) {
        return *words->w;
    }
    return s.singleBoxes().value(QStringLiteral("words")).value_or(ChequeBox{0, 0, 40, 6}).w;
}

void _singleFace(QPainter& p, const Page& pg)
{
    const ChequeSetup& s = pg.setup;
    const Cheque& c = pg.cheque;
    const double base = s.fontSize;
    // Looks up a field, applies the nudges and hands over points. A field missing from the setup
    // is skipped, so it is simply not printed.
    const auto at = [&](const char* key, auto&& paint) {
        const ChequeFieldPos* pos = s.fields.find(QLatin1String(key));
        if (!pos) {
            return;
        }
        const std::optional<double> w = pos->w ? std::optional<double>(pt(*pos->w)) : std::nullopt;
        paint(pt(pos->x + s.nudgeX), pt(pos->y + s.nudgeY), w);
    };
    at("date", [&](double x, double y, std::optional<double> w) {
        draw(p, x, y, Text{c.date, base, false, pdfcolour::ink, 1, w});
    });
    // The field's own optional width is ignored because singlePayeeWidth gives one in all cases,
    // the one the payee was fitted to.
    at("payee", [&](double x, double y, std::optional<double>) {
        draw(p, x, y, Text{c.payee, c.payeeSize, true, pdfcolour::ink, 1, pt(singlePayeeWidth(s))});
    });
    at("amount", [&](double x, double y, std::optional<double> w) {
        draw(p, x, y,
             Text{QStringLiteral("**") + RetailFmt::amount(c.amount), base, true, pdfcolour::ink, 1,
                  w});
    });
    at("words", [&](double x, double y, std::optional<double>) {
        draw(p, x, y,
             Text{c.filledWords, c.wordsSize, false, pdfcolour::ink, 2, pt(singleWordsWidth(s))});
    });
    if (!pg.memo.isEmpty()) {
        at("memo", [&](double x, double y, std::optional<double> w) {
            draw(p, x, y, Text{pg.memo, base - 1, false, pdfcolour::ink, 1, w});
        });
    }
    if (!c.address.isEmpty()) {
        at("address", [&](double x, double y, std::optional<double> w) {
            addressLines(p, x, y, c.address, base - 2, pdfcolour::ink, w);
        });
    }
}

void singlePage(QPainter& p, const Page& pg)
{
    if (pg.ruler) {
        // The ruler measures from the corner of the paper and ignores the nudges, while the
        // outlines below take them, so the shift can be read off against it.
        _ruler(p, pg.setup.width, pg.setup.height, 0, 0);
    }
    _singleFace(p, pg);
    if (pg.outlines) {
        _outlines(p, pg.setup.singleBoxes(), pg.setup.nudgeX, pg.setup.nudgeY);
    }
}

// ---- checking a cheque before anything prints ----------------------------------------------

// Fits the payee and the words of one cheque to their places; the error when they cannot.
QString fitCheque(Cheque& c, const ChequeSetup& s, ChequeStock stock)
{
    // The starting values describe the built-in voucher face and hold when the stock is a sheet
    // and the setup has no boxes of its own.
    double payeeBase = 12;
    double payeeWidth = pt(110);
    double wordsBase = 10;
    double wordsWidth = pt(168);
    bool boxes = false;
    double wordsBoxW = 168;
    if (stock == ChequeStock::single) {
        payeeBase = wordsBase = s.fontSize;
        payeeWidth = pt(singlePayeeWidth(s));
        wordsWidth = pt(singleWordsWidth(s));
    } else if (s.voucher) {
        boxes = true;
        payeeBase = sizeOf(s, QStringLiteral("payee"));
        payeeWidth = pt(boxOf(s, QStringLiteral("payee")).w);
        wordsBase = sizeOf(s, QStringLiteral("words"));
        wordsBoxW = boxOf(s, QStringLiteral("words")).w;
        wordsWidth = pt(wordsBoxW);
    }
    const QString failed =
        QStringLiteral(
            "Cheque %1: the payee or amount in words does not fit — nothing was printed.")
            .arg(numberLabel(c));
    const auto payee = fitSize(pdfSafeText(c.payee), true, payeeBase, payeeWidth, 1);
    // The asterisks are filler: the words themselves must fit whole; the fill takes what is left.
    const auto words = fitSize(pdfSafeText(c.words), false, wordsBase, wordsWidth, 2);
    // Leaves before anything is stored, so a cheque that fails keeps its default sizes and has no
    // filled words.
    if (!payee || !words) {
        return failed;
    }
    c.payeeSize = *payee;
    c.wordsSize = *words;
    // The fill length follows the box's starting size, not the fitted one. The filler is one
    // unbroken word and is not measured: draw may move it to the second line, cut it at the width
    // or drop it with a third line, without touching the words.
    const int target = boxes ? chequepdf::wordsTarget(wordsBoxW, wordsBase) : 92;
    c.filledWords = chequepdf::_fillLine(c.words, target);
    return {};
}

QStringList addressOf(const QJsonValue& v)
{
    QStringList out;
    const QJsonArray lines = v.toArray();
    // The limit counts entries before empty ones are dropped, so "A", "", "B", "C" gives A and B
    // only. A value that is not an array gives no lines.
    for (int i = 0; i < std::min<int>(3, int(lines.size())); ++i) {
        const QString line = textOf(lines[i]);
        if (!line.isEmpty()) {
            out << line;
        }
    }
    return out;
}

// Qt writes a page's media box in whole points, so a cheque of 152 x 70 mm would come out
// 431 x 198 pt. The box is rewritten in place, in the same number of bytes (the file's offsets
// stay right): as wide as asked, and as tall, its top edge kept where Qt's drawing starts.
void exactPageSize(QByteArray& pdf, QSizeF points)
{
    const int w = qRound(points.width());
    const int h = qRound(points.height());
    // Has to match Qt's own text byte for byte; if it does not, the replacement below finds
    // nothing and the page keeps its rounded size.
    const QByteArray written = "/MediaBox [0 0 " + QByteArray::number(w, 'f', 6) + ' ' +
                               QByteArray::number(h, 'f', 6) + ']';
    QByteArray exact;
    // Starts with six decimals and gives up one at a time until the new box is no longer than the
    // old. For 152 x 70 mm the first try, [0 -.425197 430.866142 198], already has the same length
    // as [0 0 431.000000 198.000000].
    for (int decimals = 6; decimals >= 0; --decimals) {
        const auto num = [decimals](double v) {
            QByteArray t = QByteArray::number(v, 'f', decimals);
            // PDF allows a number without its leading zero, and each byte saved leaves room for
            // another decimal.
            if (t.startsWith("0.")) {
                t.remove(0, 1);
            } else if (t.startsWith("-0.")) {
                t.remove(1, 1);
            }
            return t;
        };
        // The missing fraction of height goes below zero: 198 plus 0.425 makes 198.425 pt, while
        // the top stays at 198, where the drawing starts.
        exact = "/MediaBox [0 " + num(h - points.height()) + ' ' + num(points.width()) + ' ' +
                QByteArray::number(h) + ']';
        if (exact.size() <= written.size()) {
            break;
        }
    }
    if (exact.size() > written.size()) {
        return;
    }
    // Spaces before the closing bracket make up the difference, since a change in length would
    // shift the later objects away from their recorded offsets.
    exact.insert(exact.size() - 1, QByteArray(written.size() - exact.size(), ' '));
    // Replaces each occurrence, which suits a document whose pages all have this one size.
    pdf.replace(written, exact);
}

} // namespace

namespace chequepdf {

QString _fillLine(const QString& words, int target)
{
    const QString t = words.trimmed();
    if (t.isEmpty() || t.size() >= target) {
        return t;
    }
    // One space and then asterisks up to exactly target characters: 47 characters of words with a
    // target of 92 get 44 asterisks. Empty words return early, so a line of bare asterisks is not
    // produced.
    return t + QLatin1Char(' ') + QString(target - t.size() - 1, QLatin1Char('*'));
}

double boxTextSize(double heightMm, double allowance, int lines, double largest)
{
    // An amount box 7 mm high is 19.84 pt; less 6 for the frame and divided by 1.25 that gives
    // about 11.1 pt. The result is held between the minimum and largest, so largest must not be
    // below the minimum.
    const double size = (heightMm * kPointsPerMm - allowance) / std::max(1, lines) / 1.25;
    return std::clamp(size, kMinTextSize, largest);
}

int wordsTarget(double widthMm, double size)
{
    // Scaled from 92 characters on 168 mm at 10 pt: half the width gives 46, half the size gives
    // 184. The size must be above zero.
    const double t = widthMm / 168.0 * 92.0 * (10.0 / size);
    return int(std::clamp(std::round(t), 10.0, 400.0));
}

QString dateText(const QString& text)
{
    const QString t = text.trimmed();
    QDate date = QDate::fromString(t, Qt::ISODate);
    if (!date.isValid() && QDateTime::fromString(t, Qt::ISODateWithMs).isValid()) {
        // The calendar date as written: 23:30 at -05:00 is still that day where it was written.
        date = QDate::fromString(t.left(10), Qt::ISODate);
    }
    // Text that is no date is printed as it came, so an unusual format is not lost.
    if (!date.isValid()) {
        return text;
    }
    // A fixed locale keeps the month in English whatever the computer's settings: 2025-03-09
    // becomes Mar 9, 2025.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(date, QStringLiteral("MMM d, yyyy"));
}

} // namespace chequepdf

QCoro::Task<ChequePdfResult> buildChequePdf(QJsonObject data, ChequeStock stock,
                                            ChequePdfOptions options)
{
    const PdfBusiness business = co_await PdfBusiness::load();
    ChequeSetup setup;
    // A setup passed in replaces the stored one, which allows a layout to be printed before it is
    // saved.
    if (options.setup) {
        setup = *options.setup;
    } else {
        setup = co_await ChequeSetup::load();
    }
    const std::optional<PdfTheme> theme = co_await pdfTheme();

    const QJsonObject runObject = data.value(QStringLiteral("run")).toObject();
    const Run run{textOf(runObject.value(QStringLiteral("ref_no"))),
                  textOf(runObject.value(QStringLiteral("date")))};
    // No memo given means the run's reference is used; a memo given as empty text stays empty.
    const QString memo = options.memo ? *options.memo : QStringLiteral("Ref ") + run.ref;

    QList<Cheque> cheques;
    for (const QJsonValue& entry : data.value(QStringLiteral("cheques")).toArray()) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject o = entry.toObject();
        Cheque c;
        c.number = textOf(o.value(QStringLiteral("cheque_no")));
        const QString ownDate = textOf(o.value(QStringLiteral("date")));
        c.date = chequepdf::dateText(ownDate.isEmpty() ? run.date : ownDate);
        c.payee = textOf(o.value(QStringLiteral("payee")));
        c.address = addressOf(o.value(QStringLiteral("address")));
        c.words = textOf(o.value(QStringLiteral("amount_in_words")));
        // A cheque is never written for a wrong amount: none readable above zero stops the run.
        const std::optional<double> amount = numberOf(o.value(QStringLiteral("amount")));
        if (!amount || *amount <= 0) {
            ChequePdfResult failed;
            failed.error = QStringLiteral("Cheque %1 has no amount to print — nothing was printed.")
                               .arg(numberLabel(c));
            co_return failed;
        }
        c.amount = *amount;
        for (const QJsonValue& b : o.value(QStringLiteral("bills")).toArray()) {
            if (b.isObject()) {
                const QJsonObject bo = b.toObject();
                // An unreadable bill amount becomes 0 instead of stopping the run, as it shows
                // only in the stub's list and does not change the cheque's amount.
                c.bills.append(Bill{textOf(bo.value(QStringLiteral("ref_no"))),
                                    chequepdf::dateText(textOf(bo.value(QStringLiteral("date")))),
                                    numberOf(bo.value(QStringLiteral("amount"))).value_or(0)});
            }
        }
        // Needs the payee, words and setup already read. Leaving here also discards the cheques
        // accepted so far, so a run prints completely or not at all.
        const QString error = fitCheque(c, setup, stock);
        if (!error.isEmpty()) {
            ChequePdfResult failed;
            failed.error = error;
            co_return failed;
        }
        cheques.append(c);
    }

    ChequePdfResult result;
    // Reached when the payload has no usable cheque entries. The result is an ordinary letter page
    // saying so, not an error.
    if (cheques.isEmpty()) {
        PdfFlow flow(theme, PdfPage::letter(72));
        flow.title(QStringLiteral("Cheques"));
        PdfLetterheadOptions head;
        head.reference = run.ref;
        flow.add(PdfBox(PdfColumn({pdfLetterhead(business, QStringLiteral("Cheques"),
                                                 QStringLiteral("Payment run ") + run.ref, head),
                                   PdfSpace(20),
                                   PdfText(QStringLiteral(
                                               "This run produced no cheques. A run paid by bank "
                                               "transfer or cash records the payments without "
                                               "writing any."))
                                       .size(11)
                                       .colour(pdfcolour::muted)}))
                     .padding(40));
        result.bytes = flow.finish();
        co_return result;
    }

    PdfDocument document(QStringLiteral("Cheques"));
    // The three sections take up 756 of the sheet's 792 pt, leaving a 36 pt strip blank at the
    // bottom.
    const PdfPage page = stock == ChequeStock::single
                             ? PdfPage::custom(QSizeF(pt(setup.width), pt(setup.height)))
                             : PdfPage::custom(QSizeF(612, 792));
    for (const Cheque& c : cheques) {
        // Each page owns its copy of the data, so the callback does not depend on the loop
        // variable or on when the document calls it.
        auto pg = std::make_shared<Page>(
            Page{c, run, memo, business.name, setup, stock, options.outlines, options.ruler});
        document.addPage(page, [pg](QPainter& painter, const PdfPageInfo&) {
            if (pg->stock == ChequeStock::single) {
                singlePage(painter, *pg);
            } else {
                voucherSheet(painter, *pg);
            }
        });
    }
    result.bytes = document.finish();
    if (stock == ChequeStock::single) {
        // Possible only once the document is finished, because it edits the written bytes.
        exactPageSize(result.bytes, QSizeF(pt(setup.width), pt(setup.height)));
    }
    if (result.bytes.isEmpty()) {
        result.error = QStringLiteral("The cheques could not be written — nothing was printed.");
    }
    co_return result;
}

QCoro::Task<ChequePdfResult> buildChequeAlignmentPdf(ChequeStock stock, bool outlines,
                                                     std::optional<ChequeSetup> setup)
{
    // One date serves the run, the cheque and the bill, so the sample's face and stubs agree.
    const QString today = QDate::currentDate().toString(Qt::ISODate).left(10);
    QJsonObject bill{{QStringLiteral("ref_no"), QStringLiteral("SAMPLE-1")},
                     {QStringLiteral("date"), today},
                     {QStringLiteral("amount"), 1234.56}};
    QJsonObject cheque{
        {QStringLiteral("cheque_no"), QStringLiteral("000000")},
        {QStringLiteral("date"), today},
        {QStringLiteral("payee"), QStringLiteral("Alignment Test Payee Ltd.")},
        {QStringLiteral("address"), QJsonArray{QStringLiteral("123 Sample Street"),
                                               QStringLiteral("Springfield, ON  A1B 2C3")}},
        {QStringLiteral("amount"), 1234.56},
        {QStringLiteral("amount_in_words"),
         QStringLiteral("One thousand two hundred thirty-four and 56/100")},
        {QStringLiteral("bills"), QJsonArray{bill}}};
    QJsonObject data{
        {QStringLiteral("run"), QJsonObject{{QStringLiteral("ref_no"), QStringLiteral("TEST")},
                                            {QStringLiteral("date"), today}}},
        {QStringLiteral("cheques"), QJsonArray{cheque}}};
    ChequePdfOptions options;
    options.memo = QStringLiteral("Alignment test");
    options.ruler = true;
    options.outlines = outlines;
    // Left unset, this makes buildChequePdf load the stored setup; the sample is then fitted and
    // placed exactly as a real cheque would be.
    options.setup = setup;
    const ChequePdfResult result = co_await buildChequePdf(data, stock, options);
    co_return result;
}

QString _mmText(double value)
{
    // Whole values lose their decimals and others keep one: 12.0 gives 12 and 12.5 gives 12.5.
    // Infinity is excluded first, since it equals its own rounding and cannot be converted to an
    // integer.
    if (std::isfinite(value) && value == std::round(value)) {
        return QString::number(qint64(value));
    }
    return QString::number(value, 'f', 1);
}
