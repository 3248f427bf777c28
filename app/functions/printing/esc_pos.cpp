/*
 * Builds ESC/POS command bytes for receipt printers: styled text, rows of columns, rules, images,
 * barcodes, cuts and drawer pulses. The methods return bytes and send nothing; the caller joins
 * them and passes them on. The generator remembers in m_sent the style the printer was last told,
 * and styleChange emits only the differences. The pieces must therefore reach the printer in the
 * order they were made, with none left out, or its real style drifts away from m_sent.
 */
#include "functions/printing/esc_pos.h"

#include <QImage>

#include <cmath>
#include <initializer_list>

namespace escpos {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char LF = 0x0A;
constexpr char kCp1252Table = 16;

// The length is passed explicitly because commands may contain zero bytes, such as the 0 that
// turns bold off; a plain C string would end there.
QByteArray cmd(std::initializer_list<char> bytes)
{
    return QByteArray(bytes.begin(), qsizetype(bytes.size()));
}

// In Chinese mode a printer reads bytes from 0x80 up as halves of two-byte characters, which would
// garble accented Latin letters. It is therefore switched off before each piece of text.
QByteArray chineseModeOff()
{
    return cmd({FS, '.'});
}

bool isCode39Char(QChar c)
{
    static const QString extra = QStringLiteral(" $%*+-./");
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || extra.contains(c);
}

} // namespace

// Gives the characters per line and the printable dots. The match is exact, so "58 mm" with a
// space falls through to the 80 mm values.
PaperSize PaperSize::fromWidth(const QString& width)
{
    if (width == QLatin1String("58mm")) {
        return {width, 32, 372};
    }
    if (width == QLatin1String("72mm")) {
        return {width, 42, 503};
    }
    return {QStringLiteral("80mm"), 48, 558};
}

QByteArray Generator::encode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\u2019':
        case u'\u00B4':
            out.append('\'');
            continue;
        case u'\u00BB':
            out.append('"');
            continue;
        case u'\u00A0':
            out.append(' ');
            continue;
        case u'\u2022':
            out.append('.');
            continue;
        default:
            break;
        }
        out.append(u <= 0xFF ? char(u) : '?');
    }
    return out;
}

QByteArray Generator::styleChange(const PosStyles& s)
{
    QByteArray out;
    if (s.align != m_sent.align) {
        const char n = s.align == PosAlign::Center ? '1' : s.align == PosAlign::Right ? '2' : '0';
        out.append(cmd({ESC, 'a', n}));
    }
    if (s.bold != m_sent.bold) {
        out.append(cmd({ESC, 'E', char(s.bold ? 1 : 0)}));
    }
    if (s.underline != m_sent.underline) {
        out.append(cmd({ESC, '-', char(s.underline ? 1 : 0)}));
    }
    if (s.reverse != m_sent.reverse) {
        out.append(cmd({GS, 'B', char(s.reverse ? 1 : 0)}));
    }
    if (s.height != m_sent.height || s.width != m_sent.width) {
        const int w = qBound(1, s.width, 8) - 1;
        const int h = qBound(1, s.height, 8) - 1;
        // Width goes in the high four bits and height in the low four, each stored as the factor
        // less one: width 2 and height 3 give 0x12. The clamp to 1..8 keeps one from spilling into
        // the other.
        out.append(cmd({GS, '!', char((w << 4) | h)}));
    }
    if (s.cp1252 && !m_sent.cp1252) {
        out.append(cmd({ESC, 't', kCp1252Table}));
    }
    // The code table stays selected on the printer once chosen.
    const bool keepTable = m_sent.cp1252 || s.cp1252;
    m_sent = s;
    m_sent.cp1252 = keepTable;
    return out;
}

QByteArray Generator::text(const QString& text, const PosStyles& styles, int linesAfter)
{
    QByteArray out = styleChange(styles);
    out.append(chineseModeOff());
    out.append(encode(text));
    out.append(LF);
    out.append(QByteArray(qMax(0, linesAfter), LF));
    return out;
}

// Turns a twelfth of the paper width into a dot position. On 80 mm paper unit 6 gives 558 * 6 / 12
// - 1 = 278 and unit 12 gives 557.
int Generator::unitStart(int unit) const
{
    if (unit <= 0) {
        return 0;
    }
    return int(std::floor(double(m_paper.dots) * unit / 12.0 - 1.0));
}

int Generator::columnCapacity(int startUnit, int width) const
{
    const int start = unitStart(startUnit);
    const int end = unitStart(startUnit + width);
    const double charDots = double(m_paper.dots) / m_paper.charsPerLine;
    // Five dots stay free as a gap to the next column. On 80 mm paper the first 6 units hold (278
    // - 5 - 0) / 11.625, so 23 characters. The minimum of 1 matters because row steps through the
    // text by this number, and a step of 0 would never end.
    return qMax(1, int(std::floor((end - 5 - start) / charDots)));
}

// Prints columns side by side and wraps long texts within their own column, cutting by character
// count and not at words. Widths outside 1..12, or a sum other than 12, give no bytes at all; this
// is checked before any style is touched, so m_sent stays right.
QByteArray Generator::row(const QList<PosColumn>& columns)
{
    int total = 0;
    for (const PosColumn& c : columns) {
        if (c.width < 1 || c.width > 12) {
            return {};
        }
        total += c.width;
    }
    if (total != 12) {
        return {};
    }
    // Each column's text cut into pieces of its capacity.
    QList<QStringList> pieces;
    QList<int> starts;
    int unit = 0;
    // Starts at 1, so a row whose texts are all empty still prints one blank line.
    int lines = 1;
    for (const PosColumn& c : columns) {
        const int capacity = columnCapacity(unit, c.width);
        QStringList parts;
        for (qsizetype i = 0; i < c.text.size(); i += capacity) {
            parts << c.text.mid(i, capacity);
        }
        lines = qMax(lines, int(parts.size()));
        pieces << parts;
        starts << unit;
        unit += c.width;
    }
    const double charDots = double(m_paper.dots) / m_paper.charsPerLine;
    QByteArray out;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < columns.size(); ++i) {
            if (line >= pieces[i].size()) {
                continue;
            }
            const PosColumn& c = columns[i];
            const QString piece = pieces[i][line];
            const int start = unitStart(starts[i]);
            const int room = unitStart(starts[i] + c.width) - 5 - start;
            const int used = int(std::ceil(piece.size() * charDots * qBound(1, c.styles.width, 8)));
            int at = start;
            if (c.styles.align == PosAlign::Right) {
                // A right-aligned "2.50" in the second half of 80 mm paper: the column starts at
                // 278 with 274 dots of room, the text takes 47, so it is printed from dot 505. A
                // text wider than the room starts at the column's left edge.
                at = start + qMax(0, room - used);
            } else if (c.styles.align == PosAlign::Center) {
                at = start + qMax(0, (room - used) / 2);
            }
            // Columns are placed by position; the line's alignment stays left.
            PosStyles styles = c.styles;
            styles.align = PosAlign::Left;
            out.append(styleChange(styles));
            // The position goes out as two bytes, low byte first: 505 becomes 249 and 1.
            out.append(cmd({ESC, '$', char(at & 0xFF), char((at >> 8) & 0xFF)}));
            out.append(chineseModeOff());
            out.append(encode(piece));
        }
        out.append(LF);
    }
    return out;
}

QByteArray Generator::hr()
{
    // Goes through text with the default styles, so a rule also ends any bold, underline or
    // centring left by the piece before.
    return text(QString(m_paper.charsPerLine, QLatin1Char('-')));
}

QByteArray Generator::feed(int lines)
{
    return cmd({ESC, 'd', char(qBound(0, lines, 255))});
}

QByteArray Generator::emptyLines(int lines)
{
    return QByteArray(qMax(0, lines), LF);
}

QByteArray Generator::cut()
{
    // The cutter sits above the print head, so the paper is moved on first; without these feeds
    // the cut would go through the last lines.
    QByteArray out(5, LF);
    out.append(cmd({GS, 'V', '0'}));
    return out;
}

// Differs from drawerPin5 only in the third byte, which selects the connector pin that gets the
// pulse.
QByteArray Generator::drawer()
{
    return QByteArray("\x1B\x70\x30\x33\x30", 5);
}

QByteArray Generator::drawerPin5()
{
    return QByteArray("\x1B\x70\x31\x33\x30", 5);
}

QByteArray Generator::image(const QImage& source)
{
    if (source.isNull()) {
        return {};
    }
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    // Only wider images are scaled, down to the paper width with their proportions kept; smaller
    // ones keep their size.
    if (img.width() > m_paper.dots) {
        img = img.scaledToWidth(m_paper.dots);
    }
    PosStyles centred;
    centred.align = PosAlign::Center;
    QByteArray out = styleChange(centred);
    // Zero line spacing lets the bands of 24 dot rows meet without white stripes. The default
    // spacing is restored at the end, or later text lines would print too close together.
    out.append(cmd({ESC, '3', 0}));
    const int w = img.width();
    const int h = img.height();
    for (int band = 0; band < h; band += 24) {
        out.append(cmd({ESC, '*', 33, char(w & 0xFF), char((w >> 8) & 0xFF)}));
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                unsigned char byte = 0;
                for (int b = 0; b < 8; ++b) {
                    // Each column of a band is three bytes from top to bottom, highest bit first.
                    // For band 24, k = 1 and b = 2 this is pixel row 34. Rows past the image's end
                    // stay white, which fills up the last band.
                    const int y = band + k * 8 + b;
                    if (y >= h) {
                        continue;
                    }
                    const QRgb p = img.pixel(x, y);
                    // Mostly transparent pixels count as white; their colour is often stored as
                    // black, and a transparent background would otherwise print as a solid block.
                    const bool dark = qAlpha(p) >= 128 && qGray(p) < 128;
                    if (dark) {
                        byte |= static_cast<unsigned char>(0x80 >> b);
                    }
                }
                out.append(char(byte));
            }
        }
        out.append(LF);
    }
    out.append(cmd({ESC, '2'}));
    return out;
}

QByteArray Generator::barcode(char system, const QString& data)
{
    PosStyles centred;
    centred.align = PosAlign::Center;
    QByteArray out = styleChange(centred);
    out.append(cmd({GS, 'H', 2})); // the digits below the bars
    out.append(cmd({GS, 'k', system}));
    out.append(data.toLatin1());
    // This barcode command carries no length, so the zero byte tells the printer where the data
    // ends.
    out.append('\0');
    return out;
}

// Accepts digits, capital letters and a few signs; small letters are refused, not converted. On
// failure it returns no bytes and writes the reason to `error`, which must point to a string. On
// success `error` is left untouched.
QByteArray Generator::barcode39(const QString& data, QString* error)
{
    if (data.size() < 2) {
        *error = QStringLiteral("CODE39 needs at least two characters");
        return {};
    }
    for (const QChar c : data) {
        if (!isCode39Char(c)) {
            *error = QStringLiteral("CODE39 cannot print the character '%1'").arg(c);
            return {};
        }
    }
    return barcode(4, data);
}

// The digits are passed on without a check of their number or content, so the caller must supply
// exactly eleven.
QByteArray Generator::upcA(const QString& elevenDigits)
{
    return barcode(0, elevenDigits);
}

} // namespace escpos
