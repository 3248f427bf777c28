// The picture of a Paytm QR code as the payment service serves it: a 1,000-pixel square PNG of
// black modules on white, wider than any receipt paper.
#include "books_backend/books_catalogue.h"

#include <QtEndian>

#include <array>

namespace books {
namespace {

quint32 pngCrc(const QByteArray& bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes) {
        c = table[(c ^ static_cast<quint8>(b)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian(static_cast<quint32>(data.size())) + typed + bigEndian(pngCrc(typed));
}

} // namespace

QByteArray Catalogue::qrPicturePng()
{
    constexpr int side = 1000;
    constexpr int module = 40; // 25 modules a side
    QByteArray raw;
    raw.reserve((side / 8 + 1) * side);
    for (int y = 0; y < side; ++y) {
        raw.append('\0'); // no filter
        for (int x = 0; x < side; x += 8) {
            quint8 byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int mx = (x + bit) / module;
                const int my = y / module;
                // A fixed pattern of dark modules (bit 1 is white in a 1-bit grey PNG).
                const bool dark = ((mx * 7 + my * 11) % 5 < 2) || mx == 0 || my == 0;
                if (!dark) {
                    byte |= static_cast<quint8>(0x80 >> bit);
                }
            }
            raw.append(static_cast<char>(byte));
        }
    }
    // qCompress gives a zlib stream behind a 4-byte length.
    const QByteArray zlib = qCompress(raw, 9).mid(4);
    QByteArray header;
    header += bigEndian(side);
    header += bigEndian(side);
    header += QByteArray("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, no interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", QByteArray());
}

} // namespace books
