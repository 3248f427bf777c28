/*
 * Reads a printer byte stream in one pass and rebuilds the paper as lines of text. The loop looks
 * at the byte under `i`, lets a command or a run of text consume its own length, and moves `i`
 * past it. The current line and its column are shared by the text, line feed and mark steps, so a
 * mark first ends a line that has text. hexDiff stands apart and compares two raw byte strings.
 */
#include "escpos_printer/escpos_decode.h"

#include <QStringList>

#include <cmath>

namespace escpos {

namespace {

// An index past the end reads as 0, so a command cut off at the end of the data needs no length
// check of its own.
unsigned char at(const QByteArray& b, qsizetype i)
{
    return i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
}

// The text of a line at a column, blanks before it.
void place(QString& line, int column, const QString& text)
{
    if (line.size() < column) {
        line += QString(column - line.size(), QLatin1Char(' '));
    }
    // Text already under the new text is replaced, not pushed right: "abcd" with "X" at column 1
    // gives "aXcd".
    line = line.left(column) + text + line.mid(column + text.size());
}

} // namespace

QString decodeToText(const QByteArray& b, double dotsPerChar)
{
    QStringList lines;
    QString line;
    int column = 0;
    const auto endLine = [&] {
        lines << line;
        line.clear();
        column = 0;
    };
    const auto mark = [&](const QString& m) {
        if (!line.isEmpty()) {
            endLine();
        }
        lines << QLatin1Char('[') + m + QLatin1Char(']');
    };
    qsizetype i = 0;
    while (i < b.size()) {
        const unsigned char c = at(b, i);
        if (c == 0x0A) {
            endLine();
            ++i;
        } else if (c == 0x1B) {
            const unsigned char op = at(b, i + 1);
            switch (op) {
            case 'a': case 'E': case '-': case '3': case 't':
                // Code page 16 alone leaves a mark; the other commands of this group are skipped
                // with their one operand.
                if (op == 't' && at(b, i + 2) == 16) {
                    mark(QStringLiteral("CP1252"));
                }
                i += 3;
                break;
            case '2':
                i += 2;
                break;
            case 'd':
                mark(QStringLiteral("FEED %1").arg(at(b, i + 2)));
                i += 3;
                break;
            case '$': {
                // Low byte first: 0x2D 0x01 is 301 dots, and 301 / 11.625 = 25.9 rounds to column
                // 26.
                const int dots = at(b, i + 2) | (at(b, i + 3) << 8);
                column = int(std::lround(dots / dotsPerChar));
                i += 4;
                break;
            }
            case 'p':
                mark(QStringLiteral("DRAWER"));
                i += 5;
                break;
            case '*': {
                const int width = at(b, i + 3) | (at(b, i + 4) << 8);
                // Bands of 24 dots, each followed by a line feed.
                qsizetype j = i;
                int bands = 0;
                // A band is 5 command bytes, 3 bytes for each dot column and its line feed, so
                // width 300 takes 906 bytes. Taking the line feed here keeps blank lines out of
                // the text; two such bands give one [IMAGE 300x48].
                while (at(b, j) == 0x1B && at(b, j + 1) == '*') {
                    j += 5 + qsizetype(width) * 3 + 1;
                    ++bands;
                }
                mark(QStringLiteral("IMAGE %1x%2").arg(width).arg(bands * 24));
                i = j;
                break;
            }
            default:
                i += 2;
                break;
            }
        } else if (c == 0x1D) {
            const unsigned char op = at(b, i + 1);
            if (op == 'V') {
                mark(QStringLiteral("CUT"));
                i += 3;
            } else if (op == 'k') {
                const unsigned char system = at(b, i + 2);
                qsizetype j = i + 3;
                QByteArray data;
                while (j < b.size() && at(b, j) != 0) {
                    data.append(b[j++]);
                }
                mark((system == 4 ? QStringLiteral("CODE39 ") : QStringLiteral("UPC-A ")) +
                     QString::fromLatin1(data));
                // Steps over the zero byte that ends the barcode data.
                i = j + 1;
            } else {
                i += 3; // GS ! n, GS B n, GS H n
            }
        } else if (c == 0x1C) {
            i += 2; // FS .
        } else {
            qsizetype j = i;
            while (j < b.size() && at(b, j) >= 0x20) {
                ++j;
            }
            // Without this step a control byte not handled above would keep the loop in place
            // forever.
            if (j == i) {
                ++i; // another control byte
                continue;
            }
            const QString text = QString::fromLatin1(b.mid(i, j - i));
            place(line, column, text);
            column += int(text.size());
            i = j;
        }
    }
    // Text after the last line feed still counts as a line.
    if (!line.isEmpty()) {
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString hexDiff(const QByteArray& expected, const QByteArray& actual)
{
    if (expected == actual) {
        return QString();
    }
    // When one side is the start of the other, this stops at the shorter length.
    qsizetype first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) {
        ++first;
    }
    // Shows up to 8 bytes before the difference: for offset 20 the 24 bytes start at 12.
    const qsizetype from = qMax<qsizetype>(0, first - 8);
    return QStringLiteral("sizes %1 and %2, first difference at byte %3\nexpected: %4\nactual:   %5")
        .arg(expected.size())
        .arg(actual.size())
        .arg(first)
        .arg(QString::fromLatin1(expected.mid(from, 24).toHex(' ')),
             QString::fromLatin1(actual.mid(from, 24).toHex(' ')));
}

} // namespace escpos
