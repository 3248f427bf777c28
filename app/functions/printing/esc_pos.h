#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QImage;

// Our ESC/POS command builder. Every ticket is built by a fresh Generator from plain,
// left-aligned, normal-size style; a style command goes out only when the style differs from
// the one last sent. Text is Latin-1 after a few typographic substitutions; a character that
// still has no Latin-1 byte prints as "?" rather than losing the ticket.
namespace escpos {

enum class PosAlign { Left, Center, Right };

struct PosStyles {
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    PosAlign align = PosAlign::Left;
    int height = 1; // 1 to 8
    int width = 1;  // 1 to 8
    bool cp1252 = false; // selects the code table CP1252 for the text

    bool operator==(const PosStyles&) const = default;
};

// A paper width text: "58mm", "72mm" or "80mm"; any other text prints as 80 mm.
struct PaperSize {
    QString label;
    int charsPerLine = 48;
    int dots = 558;

    static PaperSize fromWidth(const QString& width);
    bool isWide() const { return charsPerLine == 48; }
};

// One column of a row: its share of the line in twelfths (1 to 12).
struct PosColumn {
    QString text;
    int width = 12;
    PosStyles styles;
};

class Generator {
public:
    explicit Generator(PaperSize paper) : m_paper(std::move(paper)) {}

    const PaperSize& paper() const { return m_paper; }

    // A whole line: style commands, FS ., the text, one line feed, then `linesAfter` empty lines.
    QByteArray text(const QString& text, const PosStyles& styles = {}, int linesAfter = 0);
    // A row of columns whose widths add up to 12; a text longer than its column continues on the
    // following lines of the same column. Rows whose widths do not add up print nothing.
    QByteArray row(const QList<PosColumn>& columns);
    // The '-' rule across the paper.
    QByteArray hr();
    // ESC d n.
    QByteArray feed(int lines);
    QByteArray emptyLines(int lines);
    // Five line feeds, then a full cut.
    QByteArray cut();
    // The drawer pulse: pin 2, 102 ms on, 96 ms off.
    static QByteArray drawer();
    // The same pulse on pin 5, for drawers wired to the second connector.
    static QByteArray drawerPin5();
    // A centred raster image as 24-dot double-density bands (light pixels print nothing).
    QByteArray image(const QImage& image);
    // A centred CODE39 barcode with its text below; empty with `error` set when the data is
    // shorter than two characters or holds one outside 0-9 A-Z space $ % * + - . /.
    QByteArray barcode39(const QString& data, QString* error);
    // A centred UPC-A barcode of eleven digits (the printer adds the check digit).
    QByteArray upcA(const QString& elevenDigits);

    // Column arithmetic on this paper.
    int unitStart(int unit) const;
    int columnCapacity(int startUnit, int width) const;

    // The text as the printer gets it.
    static QByteArray encode(const QString& text);

private:
    QByteArray styleChange(const PosStyles& styles);
    QByteArray barcode(char system, const QString& data);

    PaperSize m_paper;
    PosStyles m_sent;
};

} // namespace escpos
