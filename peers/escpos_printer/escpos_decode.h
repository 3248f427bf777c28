#pragma once

#include <QByteArray>
#include <QString>

namespace escpos {

// Reads ESC/POS bytes back as the paper would show them: one text line per line feed, text
// placed by ESC $ at its character column, and the other commands as marks in square brackets
// ([CUT], [DRAWER], [IMAGE 300x100], [CODE39 ABC], [UPC-A 12345678904], [FEED 2], [CP1252]).
// `dotsPerChar` turns dot positions into columns (11.625 on 58 and 80 mm paper).
QString decodeToText(const QByteArray& bytes, double dotsPerChar = 558.0 / 48.0);

// A readable difference of two byte strings: the first differing offset with 16 bytes of hex of
// each side around it; empty when they are equal.
QString hexDiff(const QByteArray& expected, const QByteArray& actual);

} // namespace escpos
